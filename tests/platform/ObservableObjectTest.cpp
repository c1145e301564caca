#include "ObservableObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

namespace {

// "title" is derived from "name" and "number"; "summary" from "name" only. Counts how often its
// dependencies are asked for, by all objects of the class.
class Clip : public ObservableObject {
 public:
  static inline std::atomic<int> dependencyQuestions{0};
  void change(const QString& key) { didChangeValueForKey(key); }
  QSet<QString> keyPathsForValuesAffectingValueForKey(const QString& key) const override {
    ++dependencyQuestions;
    if (key == QLatin1String("title")) return {QStringLiteral("name"), QStringLiteral("number")};
    if (key == QLatin1String("summary")) return {QStringLiteral("name")};
    return {};
  }
  QStringList derivedKeys() const override { return {QStringLiteral("title"), QStringLiteral("summary")}; }
};

// Same key names, other dependencies: "title" follows "number" only.
class Reel : public Clip {
 public:
  QSet<QString> keyPathsForValuesAffectingValueForKey(const QString& key) const override {
    if (key == QLatin1String("title")) return {QStringLiteral("number")};
    return {};
  }
};

QStringList notifiedOn(ObservableObject& object, const std::function<void()>& change) {
  QStringList seen;
  QObject context;
  QObject::connect(&object, &ObservableObject::valueChanged, &context, [&](const QString& key) { seen << key; });
  change();
  return seen;
}

}  // namespace

TEST(ObservableObjectTest, ChangeNotifiesTheKeyThenTheDerivedKeysOfItsClass) {
  Clip clip;
  Reel reel;
  const struct {
    ObservableObject* object;
    Clip* changer;
    QString key;
    QStringList expected;
  } cases[] = {
      {&clip, &clip, "name", {"name", "title", "summary"}},
      {&clip, &clip, "number", {"number", "title"}},
      {&clip, &clip, "volume", {"volume"}},
      {&reel, &reel, "name", {"name"}},
      {&reel, &reel, "number", {"number", "title"}},
      // Asked again after the other class: each class keeps its own answers.
      {&clip, &clip, "name", {"name", "title", "summary"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(notifiedOn(*c.object, [&] { c.changer->change(c.key); }), c.expected) << c.key.toStdString();
  }
}

TEST(ObservableObjectTest, DependenciesAreAskedOncePerClassAndKeyNotPerChange) {
  // A long playlist changes the same keys of thousands of items: the dependency sets are built once.
  std::vector<std::unique_ptr<Clip>> clips;
  for (int i = 0; i < 50; ++i) clips.push_back(std::make_unique<Clip>());
  QObject context;
  int notifications = 0;
  for (const auto& clip : clips)
    QObject::connect(clip.get(), &ObservableObject::valueChanged, &context, [&](const QString&) { ++notifications; });
  // A key not changed before in this program: its dependencies are not known yet.
  const QString key = QStringLiteral("name");
  const QString other = QStringLiteral("startTime");
  Clip::dependencyQuestions = 0;
  for (int round = 0; round < 20; ++round) {
    for (const auto& clip : clips) {
      clip->change(key);
      clip->change(other);
    }
  }
  EXPECT_EQ(notifications, 50 * 20 * (3 + 1));
  // Two derived keys, each asked once for each of the two changed keys, however many changes.
  EXPECT_LE(Clip::dependencyQuestions.load(), 2 * 2);
}

TEST(ObservableObjectTest, ChangesOnManyThreadsNotifyEachDerivedKey) {
  std::vector<std::unique_ptr<Clip>> clips;
  for (int i = 0; i < 8; ++i) clips.push_back(std::make_unique<Clip>());
  std::atomic<int> titles{0};
  QObject context;
  for (const auto& clip : clips) {
    QObject::connect(
        clip.get(), &ObservableObject::valueChanged, &context,
        [&](const QString& key) {
          if (key == QLatin1String("title")) ++titles;
        },
        Qt::DirectConnection);
  }
  std::vector<std::thread> threads;
  for (const auto& clip : clips) {
    threads.emplace_back([&clip] {
      for (int i = 0; i < 200; ++i) clip->change(i % 2 ? QStringLiteral("number") : QStringLiteral("weight%1").arg(i));
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(titles.load(), 8 * 100);
}
