// The live playlist item: its defaults, its status as its source changes, the rate and size its
// input's mode gives it, its binding by name as sources come and go, its stored form and copy, and
// what the document and the player do with it.
#include "ApplicationDelegateProtocol.h"
#include "DevicePlaybackController.h"
#include "DictionaryCompareDescription.h"
#include "EnginePlaybackStatus.h"
#include "FakeDeviceInput.h"
#include "LivePlaylistItem.h"
#include "NotificationCenter.h"
#include "PlaylistDocument.h"
#include "PlaylistItem.h"
#include "PlaylistItemTypes.h"
#include "UserDefaults.h"
#include "VNKDeviceControllerProtocol.h"
#include "VNKDisplayMode.h"
#include "VNKItemKeys.h"
#include "VNKLiveSource.h"
#include "VNKLiveSourceController.h"

#include "PlayerHarness.h"
#include "RecordingApplicationDelegate.h"
#include "RecordingPlaylistWindow.h"
#include "StubPlaybackController.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QDataStream>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

namespace {

using ModePtr = std::shared_ptr<const VNKDeviceDisplayMode>;

ModePtr mode(int64_t timeScale, int64_t frameDuration, int32_t width = 1920, int32_t height = 1080) {
  return std::make_shared<VNKDisplayMode>(QStringLiteral("test mode"), frameDuration, timeScale, width, height,
                                          VNKFieldDominanceProgressive);
}

// A capture input whose running state and display mode the test sets, telling its observers as a
// device does. Starting a capture makes it run unless it is set to refuse.
using TestInput = FakeDeviceInput;

// Every key an object tells, in order.
class KeyRecorder {
 public:
  // Keys told before the recorder is made are not in its list, so a test makes one just before the
  // step it watches. The direct connection appends a key while the object is still telling it, on
  // the telling thread, so no event loop has to run before the list is read. There is no lock.
  explicit KeyRecorder(ObservableObject& object) {
    QObject::connect(&object, &ObservableObject::valueChanged, &context_, [this](const QString& key) { keys << key; },
                     Qt::DirectConnection);
  }
  // Repeats are kept, so count() shows how often a key was told.
  QStringList keys;

 private:
  // The connection lives as long as this object. Declared after the keys, it is destroyed before
  // them, so no late signal can append to a list that is gone.
  QObject context_;
};

// A live-source list of the test's own, in place of the shared one, with in-memory defaults and a
// private notification centre; a stubbed player of a 1920 × 1080 output behind the application
// delegate.
class LivePlaylistItemTest : public ::testing::Test {
 protected:
  // The delegate and its player are in place before a test makes an item, because an item's status
  // depends on the size of the player's output. The shared controller is installed for the same
  // reason: stored items look there for the source of their name.
  void SetUp() override {
    application.player = &player;
    ApplicationDelegateProtocol::setApplicationDelegate(&application);
    VNKLiveSourceController::Environment environment;
    environment.defaults = &defaults;
    environment.notificationCenter = &center;
    // The map is searched at the time of the call, so inputs that a test makes after SetUp are
    // found too. A name that is not in it gives null.
    environment.inputWithName = [this](const QString& name) -> std::shared_ptr<VNKDeviceInput> {
      const auto found = inputs.find(name);
      return found == inputs.end() ? nullptr : found->second;
    };
    controller = std::make_unique<VNKLiveSourceController>(environment);
    VNKLiveSourceController::setSharedLiveSourceController(controller.get());
  }
  // The shared pointer is cleared before the controller it points to is destroyed. The main queue
  // is drained last, while the fixture's members still exist, since changes made on other threads
  // reach the items through that queue.
  void TearDown() override {
    VNKLiveSourceController::setSharedLiveSourceController(nullptr);
    controller.reset();
    ApplicationDelegateProtocol::setApplicationDelegate(nullptr);
    TestSupport::drainMainQueue();
  }

  // The input is also entered in the map under its name, where a second one of the same name takes
  // the first one's place. The mode is selected before the input is handed out, so a source bound
  // to it has the mode from the start. A null mode makes an input without one.
  std::shared_ptr<TestInput> makeInput(const QString& name, ModePtr selected = mode(30000, 1001)) {
    auto input = std::make_shared<TestInput>(name, name + QStringLiteral("-id"));
    input->selectDisplayMode(std::move(selected));
    inputs[name] = input;
    return input;
  }
  // A source of that name on `input` (none: unbound), enabled when asked; not in the list.
  static VNKLiveSource::Ptr makeSource(const QString& name, const std::shared_ptr<TestInput>& input,
                                       bool enabled = true) {
    VNKLiveSource::Ptr source = VNKLiveSource::create();
    source->setDisplayName(name);
    if (input) source->setInput(input, true);
    // Enabling a source that has an input starts the capture, which is why tests need no
    // setRunning(true) to get a valid item. An input that should refuse must therefore be told so
    // before this call.
    source->setEnabled(enabled);
    return source;
  }
  // The index set is the one position just past the end, so the source is appended: with two
  // sources listed it goes in at index 2.
  void addToList(const VNKLiveSource::Ptr& source) {
    controller->insertLiveSources({source}, indexSetWithIndexesInRange(size_t(controller->liveSources().size()), 1));
  }
  // The source must be in the list. For one that is not, indexOf answers -1, which the cast turns
  // into the largest index.
  void removeFromList(const VNKLiveSource::Ptr& source) {
    controller->removeLiveSourcesAtIndexes({size_t(controller->liveSources().indexOf(source))});
  }
  // An item whose stored name is `name`, bound to the listed source of that name if there is one.
  static LivePlaylistItem::Ptr storedItem(const QString& name) {
    // The form of a new item supplies the other keys with their usual values, and the name alone
    // is replaced. Reading goes through the base class, so the form itself has to lead to a live
    // item; if it led to a plain one, the cast would give null.
    QVariantMap form = LivePlaylistItem::create()->dictionary();
    form.insert(kLivePlaylistItemLiveSourceNameKey, name);
    return std::dynamic_pointer_cast<LivePlaylistItem>(PlaylistItem::createWithDictionary(form));
  }

  UserDefaults defaults{QString()};
  NotificationCenter center;
  std::map<QString, std::shared_ptr<VNKDeviceInput>> inputs;
  // It is given plain pointers to the defaults and the notification centre, so both are declared
  // before it and outlive it.
  std::unique_ptr<VNKLiveSourceController> controller;
  StubPlaybackController player;
  RecordingApplicationDelegate application;
};

::testing::AssertionResult hasStatus(const PlaylistItem& item, int32_t status, int32_t reason) {
  // This reads what the item holds and does not ask it to validate again. Where a test has made no
  // such request either, a match shows that the item kept its status up to date itself.
  if (item.validationStatus() == status && item.validationErrorReason() == reason)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "status " << item.validationStatus() << " reason "
                                       << item.validationErrorReason() << ", expected " << status << " reason "
                                       << reason;
}

// ---- defaults ----

TEST_F(LivePlaylistItemTest, EveryWayOfMakingAnItemEndsWithTheLiveDefaults) {
  struct Case {
    const char* name;
    std::function<LivePlaylistItem::Ptr()> make;
    const char* videoCodec;
    const char* audioCodec;
  };
  // The form is a plain item's and claims to be valid. Read as a live item it must still end up
  // offline, because the stored status says nothing about whether a source is there now.
  QVariantMap validForm = PlaylistItem::create()->dictionary();
  validForm.insert(kPlaylistItemValidationStatusKey, ValidationStatusValid);
  validForm.insert(kPlaylistItemValidationErrorReasonKey, ValidationErrorReasonNone);
  validForm.remove(kPlaylistItemVideoCodecDescriptionKey);
  validForm.remove(kPlaylistItemAudioCodecDescriptionKey);
  const std::vector<Case> cases{
      {"new item", [] { return LivePlaylistItem::create(); }, "Live Input", "PCM"},
      {"from a media path", [] { return LivePlaylistItem::createWithMediaFilePath("/media/Camera.mov"); },
       "Live Input", "PCM"},
      // The form reads missing codec texts as empty ones, which stay.
      {"from a stored valid form without codec texts",
       [&] { return LivePlaylistItem::createWithDictionary(validForm); }, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LivePlaylistItem::Ptr item = c.make();
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->isLiveClip());
    EXPECT_TRUE(hasStatus(*item, ValidationStatusOffline, ValidationErrorReasonLiveInputNotPresent));
    EXPECT_EQ(item->liveSourceName(), "Untitled Source");
    EXPECT_EQ(item->subTitle(), "Untitled Source");
    EXPECT_EQ(item->liveSource(), nullptr);
    EXPECT_EQ(item->videoCodecDescription(), c.videoCodec);
    EXPECT_EQ(item->audioCodecDescription(), c.audioCodec);
    EXPECT_EQ(item->contentDescription(), "");
    EXPECT_FALSE(item->uniqueID().isEmpty());
  }
}

TEST_F(LivePlaylistItemTest, ShowsTheLiveImages) {
  const QImage big = LivePlaylistItem::bigLiveClipImage();
  const QImage small = LivePlaylistItem::smallLiveClipImage();
  ASSERT_FALSE(big.isNull());
  ASSERT_FALSE(small.isNull());
  EXPECT_EQ(big.size(), QSize(120, 68));
  EXPECT_EQ(small.size(), QSize(16, 16));
  // QImage compares pixels, so this holds whether or not the two share their data.
  EXPECT_EQ(LivePlaylistItem::create()->thumbnailImage(), big);
}

// ---- status ----

TEST_F(LivePlaylistItemTest, StatusTakesTheFirstReasonThatApplies) {
  // The rows go in the order in which the reasons are tried: 12 without a source or input, 13 when
  // disabled, 14 when not capturing, 15 when the input's size cannot be matched to the output's.
  // Rows to which two reasons apply fix which one wins.
  struct Case {
    const char* name;
    bool source;
    bool input;
    bool enabled;
    // Whether the input captures by the time the status is read. It has no effect in rows without
    // an input.
    bool running;
    ModePtr inputMode;
    bool player;
    int32_t status;
    int32_t reason;
  };
  const ModePtr hd = mode(30000, 1001, 1920, 1080);
  const ModePtr sd = mode(25, 1, 720, 576);
  const std::vector<Case> cases{
      {"no source", false, false, false, false, hd, true, ValidationStatusOffline, 12},
      {"a source without input", true, false, true, false, hd, true, ValidationStatusOffline, 12},
      {"no input beats disabled", true, false, false, false, hd, true, ValidationStatusOffline, 12},
      {"disabled", true, true, false, false, hd, true, ValidationStatusOffline, 13},
      {"disabled beats a wrong size", true, true, false, true, sd, true, ValidationStatusOffline, 13},
      {"not capturing", true, true, true, false, hd, true, ValidationStatusOffline, 14},
      {"720 x 576 on a 1920 x 1080 output", true, true, true, true, sd, true, ValidationStatusOffline, 15},
      {"no player", true, true, true, true, hd, false, ValidationStatusOffline, 15},
      {"an input without a mode", true, true, true, true, nullptr, true, ValidationStatusOffline, 15},
      {"enabled, capturing, the output's size", true, true, true, true, hd, true, ValidationStatusValid, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the item is made, so that no earlier row's player has a part in the result.
    // Without a player there is no output size to compare with, which counts as a mismatch, reason
    // 15.
    application.player = c.player ? &player : nullptr;
    std::shared_ptr<TestInput> input;
    if (c.input) {
      input = makeInput(QStringLiteral("Input 1"), c.inputMode);
      // This has to come before makeSource, whose enabling would otherwise start the input. In the
      // "not capturing" row the start is refused, so the source is enabled while its input stands
      // still, and the reason is 14.
      input->refusesToStart.store(!c.running);
      if (c.running && !c.enabled) input->setRunning(true);  // captured for another source
    }
    const LivePlaylistItem::Ptr item = LivePlaylistItem::create();
    if (c.source) item->setLiveSource(makeSource(QStringLiteral("Camera 1"), input, c.enabled));
    // Asked for outright, since in the row without a source nothing is bound that could prompt the
    // item to look.
    item->updateValidationStatus();
    EXPECT_TRUE(hasStatus(*item, c.status, c.reason));
  }
}

// Nothing here calls updateValidationStatus, so each new status has to come from the item's
// watching of its source.
TEST_F(LivePlaylistItemTest, StatusFollowsTheSourceAndItsInput) {
  const std::shared_ptr<TestInput> input = makeInput(QStringLiteral("Input 1"));
  const VNKLiveSource::Ptr source = makeSource(QStringLiteral("Camera 1"), input);
  const LivePlaylistItem::Ptr item = LivePlaylistItem::create();
  item->setLiveSource(source);
  EXPECT_TRUE(hasStatus(*item, ValidationStatusValid, 0));

  source->setEnabled(false);
  EXPECT_TRUE(hasStatus(*item, ValidationStatusOffline, 13));
  source->setEnabled(true);
  EXPECT_TRUE(hasStatus(*item, ValidationStatusValid, 0));

  // The device stops capturing on a thread of its own; the source tells the item on the main queue.
  std::thread device([&] { input->setRunning(false); });
  // After the join the input has stopped, but the item may not know yet: the news waits for the
  // main queue, which the next line runs until the reason changes.
  device.join();
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return item->validationErrorReason() == 14; }));
  EXPECT_TRUE(hasStatus(*item, ValidationStatusOffline, 14));
  // This change is made on the test's own thread, so the item has its new status at once and the
  // queue need not be run.
  input->setRunning(true);
  EXPECT_TRUE(hasStatus(*item, ValidationStatusValid, 0));

  // The input is still capturing and its source enabled, so only the size is left to object to:
  // 720 × 576 against 1920 × 1080.
  input->selectDisplayMode(mode(25, 1, 720, 576));
  EXPECT_TRUE(hasStatus(*item, ValidationStatusOffline, 15));

  // Another input of the output's size.
  source->setInput(makeInput(QStringLiteral("Input 2")), true);
  // The source stayed enabled through the exchange, so the new input must have been started by it;
  // otherwise the reason would be 14.
  EXPECT_TRUE(hasStatus(*item, ValidationStatusValid, 0));
  // An enabled source that loses its input falls back to the first reason, 12, like one that never
  // had any.
  source->setInput(nullptr);
  EXPECT_TRUE(hasStatus(*item, ValidationStatusOffline, 12));
}

// ---- the input's mode ----

TEST_F(LivePlaylistItemTest, TheInputsModeGivesRateDropFrameAndSize) {
  struct Case {
    int64_t timeScale;
    int64_t frameDuration;
    QSize size;
    double rate;
    bool dropFrame;
  };
  // A fractional rate alone does not mean drop-frame: 30000/1001 (29.97) and 60000/1001 (59.94)
  // have it, while 24000/1001 (23.976) does not, nor does the whole rate 25.
  const std::vector<Case> cases{
      {30000, 1001, {1920, 1080}, 30000.0 / 1001.0, true},
      {60000, 1001, {1280, 720}, 60000.0 / 1001.0, true},
      {25, 1, {720, 576}, 25.0, false},
      {24000, 1001, {1920, 1080}, 24000.0 / 1001.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.timeScale) + "/" + std::to_string(c.frameDuration));
    const LivePlaylistItem::Ptr item = LivePlaylistItem::create();
    // The starting values differ from what every row expects: 50 is none of the rates, 640 × 480
    // none of the sizes, and the flag is the opposite one. A value that binding failed to write
    // would show.
    item->setFramesPerSecond(50.0);
    item->setDropFrame(!c.dropFrame);
    item->setMediaFileDisplaySize(QSizeF(640, 480));

    // Binding takes the current mode.
    const std::shared_ptr<TestInput> input =
        makeInput(QStringLiteral("Input 1"), mode(c.timeScale, c.frameDuration, c.size.width(), c.size.height()));
    item->setLiveSource(makeSource(QStringLiteral("Camera 1"), input));
    EXPECT_DOUBLE_EQ(item->framesPerSecond(), c.rate);
    EXPECT_EQ(item->dropFrame(), c.dropFrame);
    EXPECT_EQ(item->mediaFileDisplaySize(), QSizeF(c.size));

    // A later change of the input's mode, too.
    const LivePlaylistItem::Ptr following = LivePlaylistItem::create();
    // Binding gives this item 50 frames a second at 640 × 480, again unlike any row, so the rate
    // and size checked below can only come from the later change of mode.
    const std::shared_ptr<TestInput> other = makeInput(QStringLiteral("Input 2"), mode(50, 1, 640, 480));
    following->setLiveSource(makeSource(QStringLiteral("Camera 2"), other));
    other->selectDisplayMode(mode(c.timeScale, c.frameDuration, c.size.width(), c.size.height()));
    EXPECT_DOUBLE_EQ(following->framesPerSecond(), c.rate);
    EXPECT_EQ(following->dropFrame(), c.dropFrame);
    EXPECT_EQ(following->mediaFileDisplaySize(), QSizeF(c.size));
  }
}

TEST_F(LivePlaylistItemTest, AnInputWithoutAModeLeavesRateAndSizeAsTheyWere) {
  const std::shared_ptr<TestInput> input = makeInput(QStringLiteral("Input 1"), mode(30000, 1001));
  const LivePlaylistItem::Ptr item = LivePlaylistItem::create();
  item->setLiveSource(makeSource(QStringLiteral("Camera 1"), input));
  // The item keeps the values it took when it was bound, but its status does not rest on them:
  // with no current mode there is no size to compare, and the reason becomes 15.
  input->selectDisplayMode(nullptr);
  EXPECT_DOUBLE_EQ(item->framesPerSecond(), 30000.0 / 1001.0);
  EXPECT_TRUE(item->dropFrame());
  EXPECT_EQ(item->mediaFileDisplaySize(), QSizeF(1920, 1080));
  EXPECT_TRUE(hasStatus(*item, ValidationStatusOffline, 15));
}

// ---- binding by name ----

TEST_F(LivePlaylistItemTest, AStoredItemBindsToTheSourceOfItsNameAsSourcesComeAndGo) {
  // Read while the list is still empty, so the item starts out with a name and no source. From
  // here on the test changes the list and never binds the item itself.
  const LivePlaylistItem::Ptr item = storedItem(QStringLiteral("Camera 1"));
  ASSERT_TRUE(item);
  EXPECT_EQ(item->liveSource(), nullptr);
  EXPECT_TRUE(hasStatus(*item, ValidationStatusOffline, 12));
  EXPECT_EQ(item->liveSourceName(), "Camera 1");

  const VNKLiveSource::Ptr other = makeSource(QStringLiteral("Camera 2"), makeInput(QStringLiteral("Input 2")));
  addToList(other);
  EXPECT_EQ(item->liveSource(), nullptr);

  const VNKLiveSource::Ptr camera = makeSource(QStringLiteral("Camera 1"), makeInput(QStringLiteral("Input 1")));
  addToList(camera);
  EXPECT_EQ(item->liveSource(), camera);
  EXPECT_TRUE(hasStatus(*item, ValidationStatusValid, 0));

  // Removing another source leaves the binding alone.
  removeFromList(other);
  EXPECT_EQ(item->liveSource(), camera);

  removeFromList(camera);
  EXPECT_EQ(item->liveSource(), nullptr);
  EXPECT_TRUE(hasStatus(*item, ValidationStatusOffline, 12));
  // The name outlives the binding, in the item and in its stored form. It is what lets the item
  // find the source again later.
  EXPECT_EQ(item->liveSourceName(), "Camera 1");
  EXPECT_EQ(item->dictionary().value(kLivePlaylistItemLiveSourceNameKey), "Camera 1");

  // Removal disabled it; enabled again and back in the list, it binds again.
  camera->setEnabled(true);
  addToList(camera);
  EXPECT_EQ(item->liveSource(), camera);
  EXPECT_TRUE(hasStatus(*item, ValidationStatusValid, 0));

  // A new list binds too.
  removeFromList(camera);
  camera->setEnabled(true);
  // This replaces the list as a whole rather than inserting into it. The wanted source stands
  // second, so taking the first one would fail.
  controller->setLiveSources({other, camera});
  EXPECT_EQ(item->liveSource(), camera);
}

TEST_F(LivePlaylistItemTest, TellsItsDerivedKeysWhenTheSourceChanges) {
  const std::shared_ptr<TestInput> input = makeInput(QStringLiteral("Input 1"));
  const VNKLiveSource::Ptr source = makeSource(QStringLiteral("Camera 1"), input);
  const LivePlaylistItem::Ptr item = LivePlaylistItem::create();
  // Binding may tell a key more than once, so the checks ask only that it was told. Renaming and
  // new settings, below, must tell theirs exactly once.
  KeyRecorder binding(*item);
  item->setLiveSource(source);
  EXPECT_TRUE(binding.keys.contains("subTitle"));
  EXPECT_TRUE(binding.keys.contains("contentDescription"));

  // A recorder of its own for this step starts from an empty list, so what binding told is not
  // counted.
  KeyRecorder renaming(*item);
  source->setDisplayName(QStringLiteral("Stage"));
  EXPECT_EQ(renaming.keys.count("subTitle"), 1);
  EXPECT_EQ(item->subTitle(), "Stage");
  EXPECT_EQ(item->liveSourceName(), "Stage");

  const QString before = item->contentDescription();
  KeyRecorder describing(*item);
  // The mode's name in the description is taken from the source's settings, not from the input,
  // whose selected mode is called "test mode". Joined to the input's name it gives "Input 1 (1080i
  // 50)".
  source->setSettings({{kLiveInputDisplayModeNameKey, QStringLiteral("1080i 50")}});
  EXPECT_EQ(describing.keys.count("contentDescription"), 1);
  EXPECT_EQ(item->contentDescription(), "Input 1 (1080i 50)");
  EXPECT_NE(item->contentDescription(), before);
}

// ---- stored form and copy ----

TEST_F(LivePlaylistItemTest, TheStoredFormKeepsTheNameAndBindsAgainWhenRead) {
  const VNKLiveSource::Ptr camera = makeSource(QStringLiteral("Camera 1"), makeInput(QStringLiteral("Input 1")));
  addToList(camera);
  const LivePlaylistItem::Ptr item = LivePlaylistItem::create();
  item->setLiveSource(camera);
  // Unlike the source's name, so a form that mixed up the two names would be noticed.
  item->setDisplayName(QStringLiteral("Studio"));

  const QVariantMap form = item->dictionary();
  EXPECT_TRUE(form.value(kPlaylistItemIsLiveClipKey).toBool());
  EXPECT_EQ(form.value(kLivePlaylistItemLiveSourceNameKey), "Camera 1");

  // The base class reads the form, as a caller would who does not know what kind of item it holds.
  const PlaylistItem::Ptr read = PlaylistItem::createWithDictionary(form);
  const auto live = std::dynamic_pointer_cast<LivePlaylistItem>(read);
  ASSERT_TRUE(live);
  EXPECT_EQ(live->liveSource(), camera);
  EXPECT_EQ(live->displayName(), "Studio");
  EXPECT_TRUE(hasStatus(*live, ValidationStatusValid, 0));
  // Everything else comes back as written; a live item has no file to date.
  QVariantMap reread = live->dictionary();
  QVariantMap written = form;
  // The item was written with this key or without it; the one read back must not have it, so it is
  // taken out before the two are compared.
  written.remove(kPlaylistItemFileLastModificationDateKey);
  EXPECT_FALSE(reread.contains(kPlaylistItemFileLastModificationDateKey));
  EXPECT_EQ(reread, written) << comparisonDescriptionToDictionary(written, reread).toStdString();

  // The archive, as the pasteboard carries it.
  QByteArray archive;
  {
    // The inner block ends the writing stream before the archive is opened for reading.
    QDataStream encoder(&archive, QIODevice::WriteOnly);
    item->encodeWithCoder(encoder);
  }
  QDataStream decoder(archive);
  const auto decoded = std::dynamic_pointer_cast<LivePlaylistItem>(PlaylistItem::createWithCoder(decoder));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->liveSource(), camera);

  // Without a source of that name the item waits for one, keeping the name.
  removeFromList(camera);
  // The form was taken while the source was listed, but it holds the name and not the source, so
  // reading it now finds nothing to bind to.
  const auto waiting = std::dynamic_pointer_cast<LivePlaylistItem>(PlaylistItem::createWithDictionary(form));
  ASSERT_TRUE(waiting);
  EXPECT_EQ(waiting->liveSource(), nullptr);
  EXPECT_EQ(waiting->liveSourceName(), "Camera 1");
  EXPECT_TRUE(hasStatus(*waiting, ValidationStatusOffline, 12));

  // A plain item's form stays a plain item.
  const PlaylistItem::Ptr plain = PlaylistItem::createWithDictionary(PlaylistItem::create()->dictionary());
  // typeid of a reference to a polymorphic object gives the type it was made as, so a live item
  // would be caught here, though it is a PlaylistItem too.
  const PlaylistItem& plainItem = *plain;
  EXPECT_EQ(typeid(plainItem), typeid(PlaylistItem));
}

TEST_F(LivePlaylistItemTest, ACopyIsBoundToTheSameSource) {
  // This source is never put in the list, so the copy cannot have found it by name: copying must
  // hand over the binding itself.
  const VNKLiveSource::Ptr camera = makeSource(QStringLiteral("Camera 1"), makeInput(QStringLiteral("Input 1")));
  const LivePlaylistItem::Ptr item = LivePlaylistItem::create();
  item->setLiveSource(camera);
  const PlaylistItem::Ptr copy = item->copy();
  const auto live = std::dynamic_pointer_cast<LivePlaylistItem>(copy);
  ASSERT_TRUE(live);
  EXPECT_EQ(live->liveSource(), camera);
  EXPECT_EQ(live->liveSourceName(), "Camera 1");
  // The copy keeps the identifier, so the two cannot be told apart by it.
  EXPECT_EQ(live->uniqueID(), item->uniqueID());
  EXPECT_TRUE(hasStatus(*live, ValidationStatusValid, 0));
  // It follows the source on its own.
  camera->setEnabled(false);
  EXPECT_TRUE(hasStatus(*live, ValidationStatusOffline, 13));

  // An unbound item's copy keeps its name and binds when the source comes.
  const LivePlaylistItem::Ptr waiting = storedItem(QStringLiteral("Camera 2"));
  const auto waitingCopy = std::dynamic_pointer_cast<LivePlaylistItem>(waiting->copy());
  ASSERT_TRUE(waitingCopy);
  EXPECT_EQ(waitingCopy->liveSource(), nullptr);
  EXPECT_EQ(waitingCopy->liveSourceName(), "Camera 2");
  const VNKLiveSource::Ptr second = makeSource(QStringLiteral("Camera 2"), makeInput(QStringLiteral("Input 2")));
  addToList(second);
  EXPECT_EQ(waitingCopy->liveSource(), second);
}

// ---- the document and the player ----

TEST_F(LivePlaylistItemTest, TheDocumentValidatesALiveItemAgainstItsSource) {
  // The factory belongs to the class and not to one document, so it is taken away again at the
  // end. The inner block sees to it that the document is gone by then.
  PlaylistDocument::setWindowControllerFactory(
      [](PlaylistDocument&) { return std::make_shared<RecordingPlaylistWindow>(); });
  {
    PlaylistDocument document;
    document.makeWindowControllers();
    const LivePlaylistItem::Ptr item = LivePlaylistItem::create();
    item->setLiveSource(makeSource(QStringLiteral("Camera 1"), makeInput(QStringLiteral("Input 1"))));
    document.addClips({item});
    ASSERT_TRUE(hasStatus(*item, ValidationStatusValid, 0));

    // The output changes size without the item hearing of it; validation asks again.
    player.outputModeSize = QSize(720, 576);
    // True does not mean that the item can be played: the call succeeds and the item is offline
    // after it. The status carries the verdict.
    EXPECT_TRUE(document.validatePlaylistItem(item));
    EXPECT_TRUE(hasStatus(*item, ValidationStatusOffline, 15));
    // The document settles a live item's status without sending the player a validation request.
    EXPECT_TRUE(player.validations.empty());
  }
  PlaylistDocument::setWindowControllerFactory(nullptr);
}

// The same fixture with a real DevicePlaybackController in place of the stub, so that the output's
// size comes from the mode of a running output, here "1080i 50", rather than from a value the test
// sets.
class LiveItemPlayerTest : public LivePlaylistItemTest {
 protected:
  void SetUp() override {
    // This goes first because it installs the stub as the application's player, which the last
    // line here replaces.
    LivePlaylistItemTest::SetUp();
    harness.setOffered({PlayerHarness::makeOutput("Out1", "U1", {PlayerHarness::mode("1080i 50", 1, 25)})});
    // "U1" is the identifier of the output offered just above; the settings have to name it for
    // startOutput to have an output to start.
    DevicePlaybackController& made = harness.makePlayer(QVariantMap{{kPlayerSettingsSelectedOutputUniqueIDKey, "U1"}});
    ASSERT_TRUE(made.startOutput());
    made.playbackStatusDidChange(EnginePlaybackStatusStopped);
    application.player = &made;
  }
  void TearDown() override {
    // The application lets go of the player before the harness destroys it, so the base class's
    // clean-up, which still has the delegate installed, cannot reach a player that is gone.
    application.player = nullptr;
    harness.destroyPlayer();
    LivePlaylistItemTest::TearDown();
  }

  PlayerHarness harness;
};

// Both inputs run at 25 frames a second, so the size is all that sets them apart: the first takes
// the default 1920 × 1080, the second is 720 × 576.
TEST_F(LiveItemPlayerTest, ThePlayerJudgesTheInputsSizeByItsOutput) {
  const LivePlaylistItem::Ptr hd = LivePlaylistItem::create();
  hd->setLiveSource(makeSource(QStringLiteral("Camera 1"), makeInput(QStringLiteral("Input 1"), mode(25, 1))));
  EXPECT_TRUE(hasStatus(*hd, ValidationStatusValid, 0));
  const LivePlaylistItem::Ptr sd = LivePlaylistItem::create();
  sd->setLiveSource(
      makeSource(QStringLiteral("Camera 2"), makeInput(QStringLiteral("Input 2"), mode(25, 1, 720, 576))));
  EXPECT_TRUE(hasStatus(*sd, ValidationStatusOffline, 15));
}

TEST_F(LiveItemPlayerTest, TheEngineItemCarriesTheSource) {
  const VNKLiveSource::Ptr camera = makeSource(QStringLiteral("Camera 1"), makeInput(QStringLiteral("Input 1")));
  const LivePlaylistItem::Ptr bound = LivePlaylistItem::create();
  bound->setLiveSource(camera);
  // No source of this name is ever listed, so the item stays unbound.
  const LivePlaylistItem::Ptr unbound = storedItem(QStringLiteral("Camera 9"));
  for (const LivePlaylistItem::Ptr& item : {bound, unbound}) {
    SCOPED_TRACE(item == bound ? "bound" : "unbound");
    // A live item has no file to take a length from, so it is given one here; the 30 seconds come
    // back as the duration in the engine's item.
    item->setMediaFileDurationInSeconds(30);
    item->updateDuration();
    // The unbound item is accepted as well, although it is offline.
    ASSERT_TRUE(harness.player().playItem(item, 0, false, false));
    // The harness's engine asks as a real one would when it needs something to play. An empty
    // optional would mean that the player had nothing to offer.
    const std::optional<QVariantMap> answer = harness.engine->askNextItem();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->value(kEngineItemPlaylistItemKey).value<PlaylistItem::Ptr>(), item);
    EXPECT_TRUE(answer->value(kItemIsLiveInputKey).toBool());
    EXPECT_DOUBLE_EQ(answer->value(kItemDurationKey).toDouble(), 30.0);
    EXPECT_FALSE(answer->contains(kItemURLKey));
    if (item == bound) {
      EXPECT_EQ(answer->value(kItemLiveSourceKey).value<VNKLiveSource::Ptr>(), camera);
    } else {
      // The key is left out altogether rather than present with a null source, so whoever reads
      // the engine item can test for the key.
      EXPECT_FALSE(answer->contains(kItemLiveSourceKey));
    }
  }
}

}  // namespace
