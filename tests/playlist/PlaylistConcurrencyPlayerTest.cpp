// The engine asks the player for items on its playback queue while the operator's commands run on
// the main thread: run both at once, for ThreadSanitizer to see, and check that no play request is
// lost, served twice or mixed with another's position or cue.
#include "ApplicationDelegateProtocol.h"
#include "DevicePlaybackController.h"
#include "EnginePlaybackStatus.h"
#include "PlaylistDocument.h"
#include "PlaylistItem.h"
#include "PlaylistItemTypes.h"
#include "VNKItemKeys.h"

#include "PlayerHarness.h"
#include "RecordingPlaylistWindow.h"
#include "ScriptedEngine.h"
#include "TestSupport.h"

#include <QList>
#include <QVariant>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

class PlaylistConcurrencyPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlaylistDocument::setWindowControllerFactory(
        [](PlaylistDocument&) { return std::make_shared<RecordingPlaylistWindow>(); });
  }
  void TearDown() override {
    harness.destroyPlayer();
    PlaylistDocument::setWindowControllerFactory(nullptr);
    TestSupport::drainMainQueue();
  }
  PlayerHarness harness;
};

TEST_F(PlaylistConcurrencyPlayerTest, RequestsTakenOnTwoThreadsAreServedOnceAndWhole) {
  constexpr int kRounds = 2000;
  constexpr std::size_t kPoolSize = 8;

  // A playlist that neither chains nor loops: after a requested item nothing follows, so every
  // item answered is a request's. The pool outlives both threads.
  PlaylistDocument document;
  document.makeWindowControllers();
  document.setChain(false);
  document.setLoop(false);
  PlaylistDocument::Items pool;
  for (std::size_t i = 0; i < kPoolSize; ++i) {
    auto item = PlaylistItem::create();
    item->setDisplayName(QString::number(i));
    item->setMediaFileDurationInSeconds(10);
    item->updateDuration();
    item->setValidationStatus(ValidationStatusValid);
    pool.push_back(item);
  }
  document.addClips(pool);
  TestSupport::drainMainQueue();

  auto output = PlayerHarness::makeOutput("Out1", "U1", {PlayerHarness::mode("1080i 50", 1, 25)});
  harness.setOffered({output});
  DevicePlaybackController& player = harness.makePlayer(QVariantMap{{kPlayerSettingsSelectedOutputUniqueIDKey, "U1"}});
  ASSERT_TRUE(player.startOutput());
  player.playbackStatusDidChange(EnginePlaybackStatusPlaying);
  // As the real engine does, startPlayback and forceNextItem ask for the next item at once, on
  // the main thread: a player that called them under its own lock would deadlock here.
  harness.engine->setAsksForItems(true);

  std::atomic<bool> stop{false};
  std::vector<QVariantMap> readerAnswers;
  std::thread playbackQueue([&] {
    while (!stop.load()) {
      if (std::optional<QVariantMap> answer = player.nextItem()) readerAnswers.push_back(*answer);
      (void)player.hasQueuedItemFromDocument(&document);
    }
  });

  const int32_t statuses[] = {EnginePlaybackStatusPlaying, EnginePlaybackStatusStopped, EnginePlaybackStatusPaused,
                              EnginePlaybackStatusHoldLastFrame, EnginePlaybackStatusHoldFirstFrame};
  for (int round = 0; round < kRounds; ++round) {
    player.playbackStatusDidChange(statuses[round % 5]);
    const PlaylistItem::Ptr& item = pool[std::size_t(round) % kPoolSize];
    EXPECT_TRUE(player.playItem(item, round + 1, round % 2 == 1, false)) << round;
    if (round % 5 == 0) {
      player.queuedItemsDidChange({QVariantMap{{kEngineItemPlaylistItemKey, QVariant::fromValue(item)}}});
    }
    if (round % 7 == 0) player.stop();
  }
  stop = true;
  playbackQueue.join();
  player.queuedItemsDidChange({});

  std::vector<QVariantMap> answers = readerAnswers;
  for (const auto& answer : harness.engine->answers()) {
    if (answer) answers.push_back(*answer);
  }
  // Each request is answered once, on whichever thread took it, with its own position and cue.
  std::map<int, int> served;
  for (const QVariantMap& answer : answers) {
    const double position = answer.value(kItemStartPositionKey).toDouble();
    const int round = int(std::lround(position)) - 1;
    ASSERT_TRUE(round >= 0 && round < kRounds && position == round + 1) << "position " << position;
    EXPECT_EQ(answer.value(kEngineItemPlaylistItemKey).value<PlaylistItem::Ptr>(), pool[std::size_t(round) % kPoolSize])
        << "round " << round;
    EXPECT_EQ(answer.value(kItemHoldFirstFrameKey).toBool(), round % 2 == 1) << "round " << round;
    ++served[round];
  }
  int lost = 0;
  int twice = 0;
  for (int round = 0; round < kRounds; ++round) {
    const int count = served.count(round) ? served[round] : 0;
    if (count == 0) ++lost;
    if (count > 1) ++twice;
  }
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(twice, 0);
  for (const auto& item : pool) EXPECT_FALSE(item->isLocked());
}

// The main thread closes documents while the playback queue asks for the items after theirs:
// the queue finds either the document whole or no document, never a freed one (AddressSanitizer
// sees any use after free).
TEST_F(PlaylistConcurrencyPlayerTest, DocumentsClosedWhileTheEngineAsksForTheirNextItems) {
  constexpr int kRounds = 1000;
  DevicePlaybackController& player = harness.makePlayer();
  for (int round = 0; round < kRounds; ++round) {
    auto document = std::make_unique<PlaylistDocument>();
    document->setChain(true);
    document->setLoop(true);
    PlaylistDocument::Items items;
    for (int i = 0; i < 3; ++i) {
      auto item = PlaylistItem::create();
      item->setMediaFileDurationInSeconds(1);
      item->updateDuration();
      item->setValidationStatus(ValidationStatusValid);
      items.push_back(item);
    }
    document->addClips(items);
    // The first item comes as the playlist loaded next; each one after it from the document.
    player.setNextCuedPlaylistItem(items.front());
    ASSERT_TRUE(player.nextItem()) << round;

    std::atomic<int> answered{0};
    std::thread playbackQueue([&] {
      // A chained, looping playlist has a next item for as long as its document is there.
      while (player.nextItem()) answered.fetch_add(1);
    });
    while (answered.load() == 0) std::this_thread::yield();
    document.reset();
    playbackQueue.join();
    EXPECT_FALSE(player.nextItem()) << round;
    // The engine still holds the items; they no longer name a document.
    for (const auto& item : items) EXPECT_EQ(item->document(), nullptr) << round;
  }
}

}  // namespace
