/*
 * Tests a settings store kept in an ini file. A stored value hides the default registered under
 * the same key, and removing it brings the default back; only the stored layer is expected to come
 * back from the file. Observers of a key get the value now in force, on the changing thread, or on
 * the main thread if they were added with an owner, whose end is also theirs. The fixture gives
 * the tests a file in a temporary folder, while the last test checks only the standard path.
 */
#include "UserDefaults.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include <thread>
#include <vector>

namespace {

class UserDefaultsTest : public ::testing::Test {
 protected:
  // gtest builds a new fixture object for each test, so makeTempDir is called afresh for each.
  QString path = TestSupport::makeTempDir("defaults") + "/Caldrane.ini";
};

}  // namespace

TEST_F(UserDefaultsTest, StoredValueOverridesRegisteredAndRemovalFallsBack) {
  UserDefaults defaults(path);
  defaults.registerDefaults({{"technicalLogLevel", 2}});
  EXPECT_EQ(defaults.integerForKey("technicalLogLevel"), 2);
  EXPECT_FALSE(defaults.hasStoredValue("technicalLogLevel"));
  defaults.setInteger("technicalLogLevel", 3);
  EXPECT_EQ(defaults.integerForKey("technicalLogLevel"), 3);
  defaults.removeObjectForKey("technicalLogLevel");
  EXPECT_EQ(defaults.integerForKey("technicalLogLevel"), 2);
  EXPECT_FALSE(defaults.objectForKey("neverSet").isValid());
  EXPECT_EQ(defaults.integerForKey("neverSet"), 0);
  EXPECT_FALSE(defaults.boolForKey("neverSet"));
}

TEST_F(UserDefaultsTest, StoredLayerSurvivesReopenWithTypesReadBack) {
  QVariantMap player{{"name", "Player 1"}, {"resizeMode", 2}};
  {
    // The inner scope destroys the first store before the second opens the same path, so its
    // values must have reached the file by then.
    UserDefaults defaults(path);
    defaults.setInteger("liveInputBufferSize", 7);
    defaults.setBool("ShowThumbnails", false);
    defaults.setDouble("StillImagesDefaultDuration", 12.5);
    defaults.setObject("technicalLogFolderPath", "/tmp/a b/ç");
    defaults.setObject("newV3Players", QVariantList{player});
  }
  UserDefaults reopened(path);
  // The stored false has to win over the registered true. A store that took false for a missing
  // value would answer true here.
  reopened.registerDefaults({{"ShowThumbnails", true}});
  EXPECT_EQ(reopened.integerForKey("liveInputBufferSize"), 7);
  EXPECT_FALSE(reopened.boolForKey("ShowThumbnails"));
  EXPECT_DOUBLE_EQ(reopened.doubleForKey("StillImagesDefaultDuration"), 12.5);
  EXPECT_EQ(reopened.stringForKey("technicalLogFolderPath"), "/tmp/a b/ç");
  QVariantList players = reopened.arrayForKey("newV3Players");
  ASSERT_EQ(players.size(), 1);
  EXPECT_EQ(players[0].toMap().value("name").toString(), "Player 1");
  EXPECT_EQ(players[0].toMap().value("resizeMode").toInt(), 2);
}

TEST_F(UserDefaultsTest, ObserversGetNewValueOnChangingThreadUntilRemoved) {
  UserDefaults defaults(path);
  defaults.registerDefaults({{"technicalLogLevel", 2}});
  std::vector<QVariant> values;
  std::thread::id observedOn;
  auto token = defaults.addObserver("technicalLogLevel", [&](const QString& key, const QVariant& value) {
    EXPECT_EQ(key, "technicalLogLevel");
    values.push_back(value);
    observedOn = std::this_thread::get_id();
  });
  int otherKeyCalls = 0;
  defaults.addObserver("somethingElse", [&](const QString&, const QVariant&) { ++otherKeyCalls; });

  std::thread::id changer;
  // join makes the writes of values and observedOn on that thread visible here, so the test may
  // read them without a lock.
  std::thread([&] {
    changer = std::this_thread::get_id();
    defaults.setInteger("technicalLogLevel", 3);
  }).join();
  EXPECT_EQ(observedOn, changer);
  // A removal is told as a change too, with the value that takes over: the registered 2 and not an
  // invalid QVariant.
  defaults.removeObjectForKey("technicalLogLevel");  // back to the registered 2
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].toInt(), 3);
  EXPECT_EQ(values[1].toInt(), 2);

  defaults.removeObserver(token);
  defaults.setInteger("technicalLogLevel", 1);
  EXPECT_EQ(values.size(), 2u);
  EXPECT_EQ(otherKeyCalls, 0);
}

TEST_F(UserDefaultsTest, RegisteringNewValueNotifiesOnlyWhenNothingStored) {
  UserDefaults defaults(path);
  int calls = 0;
  defaults.addObserver("k", [&](const QString&, const QVariant&) { ++calls; });
  // What counts is the value in force. It goes from nothing to 1 here, which makes one call, and
  // the second registration leaves it at 1, which makes none.
  defaults.registerDefaults({{"k", 1}});
  defaults.registerDefaults({{"k", 1}});
  EXPECT_EQ(calls, 1);
  defaults.setInteger("k", 5);
  // The stored 5 hides the new default of 9, so the value in force stays the same and the count
  // stays at 2.
  defaults.registerDefaults({{"k", 9}});
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(defaults.integerForKey("k"), 5);
}

TEST_F(UserDefaultsTest, ObserverRemovingItselfDuringDelivery) {
  UserDefaults defaults(path);
  int calls = 0;
  UserDefaults::ObserverToken token = 0;
  token = defaults.addObserver("k", [&](const QString&, const QVariant&) {
    ++calls;
    // The store is in the middle of calling this very callback, so it has to cope with its list of
    // observers changing during delivery.
    defaults.removeObserver(token);
  });
  defaults.setInteger("k", 1);
  defaults.setInteger("k", 2);
  EXPECT_EQ(calls, 1);
}

// An observer with an owner runs on the main thread whatever thread changed the value, and ends
// with its owner: a change still on its way when the owner goes is dropped, and a later one is
// not told at all.
TEST_F(UserDefaultsTest, OwnedObserversRunOnTheMainThreadAndEndWithTheirOwner) {
  UserDefaults defaults(path);
  struct Owner : QObject {
    std::vector<std::pair<QVariant, bool>> told;  // value, on the main thread
  };
  auto owner = std::make_unique<Owner>();
  // The callback holds a bare pointer, which does not keep the owner alive. A call made after the
  // owner is destroyed would write to freed memory, so the store must drop such calls.
  Owner* const target = owner.get();
  defaults.addObserver("showThumbnails", owner.get(), [target](const QString&, const QVariant& value) {
    target->told.emplace_back(value, QThread::currentThread() == QCoreApplication::instance()->thread());
  });

  defaults.setBool("showThumbnails", true);  // on the main thread: at once
  ASSERT_EQ(target->told.size(), 1u);
  EXPECT_TRUE(target->told[0].second);

  // The thread is joined before the count is checked, so the change has been made by then and its
  // call is waiting for the main queue to be drained.
  std::thread([&] { defaults.setBool("showThumbnails", false); }).join();
  EXPECT_EQ(target->told.size(), 1u) << "not on the changing thread";
  TestSupport::drainMainQueue();
  ASSERT_EQ(target->told.size(), 2u);
  EXPECT_EQ(target->told[1].first, QVariant(false));
  EXPECT_TRUE(target->told[1].second);

  // On its way when the owner goes: dropped, and nothing reaches the freed owner.
  std::thread([&] { defaults.setBool("showThumbnails", true); }).join();
  owner.reset();
  TestSupport::drainMainQueue();
  std::thread([&] { defaults.setBool("showThumbnails", false); }).join();
  defaults.setBool("showThumbnails", true);
  TestSupport::drainMainQueue();
}

TEST(UserDefaultsStandard, LivesUnderXdgConfigFolder) {
  // The expected path is built from the environment of the test process, so XDG_CONFIG_HOME must
  // be set there; unset, the path would begin at the root folder.
  QString expected = qEnvironmentVariable("XDG_CONFIG_HOME") + "/Varnok/Caldrane Video.ini";
  EXPECT_EQ(UserDefaults::standardFilePath(), expected);
}
