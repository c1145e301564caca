// The rules read the list on the playback queue while the main thread edits it: run both at once,
// for ThreadSanitizer to see.
#include "ApplicationDelegateProtocol.h"
#include "PlaylistDocument.h"
#include "PlaylistItem.h"
#include "RecordingPlaylistWindow.h"
#include "UndoManager.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Items = PlaylistDocument::Items;

class CountingAsRun : public ApplicationDelegateProtocol {
 public:
  std::atomic<int> lines{0};
  void writeStringToAsRunLog(const QString&, const QString&, bool, bool) override { ++lines; }
};

// Validation stays out of the way: no media-information service here.
class QuietDocument : public PlaylistDocument {
 public:
  bool validatePlaylistItem(const PlaylistItem::Ptr&) override { return false; }
};

class PlaylistConcurrencyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlaylistDocument::setWindowControllerFactory(
        [](PlaylistDocument&) { return std::make_shared<RecordingPlaylistWindow>(); });
    ApplicationDelegateProtocol::setApplicationDelegate(&asRun);
  }
  void TearDown() override {
    ApplicationDelegateProtocol::setApplicationDelegate(nullptr);
    PlaylistDocument::setWindowControllerFactory(nullptr);
    TestSupport::drainMainQueue();
  }
  CountingAsRun asRun;
};

TEST_F(PlaylistConcurrencyTest, RulesReadWhileTheMainThreadEdits) {
  constexpr int kRounds = 3000;
  constexpr std::size_t kPoolSize = 16;

  // Every item lives in the pool for the whole test, so none ends on the reader's thread.
  Items pool;
  for (std::size_t i = 0; i < kPoolSize; ++i) {
    auto item = PlaylistItem::create();
    item->setDisplayName(QString::number(i));
    item->setMediaFileDurationInSeconds(1.0 + static_cast<double>(i % 5));
    item->updateDuration();
    item->setPlaybackMode(static_cast<int32_t>(i % 6) - 1);
    item->setValidationStatus(static_cast<int32_t>(i % 4));
    pool.push_back(item);
  }

  QuietDocument document;
  document.makeWindowControllers();
  document.undoManager()->disableUndoRegistration();
  document.addClips(Items(pool.begin(), pool.begin() + kPoolSize / 2));

  std::atomic<bool> stop{false};
  std::atomic<uint64_t> readerRounds{0};
  std::atomic<uint64_t> found{0};
  std::thread reader([&] {
    uint64_t round = 0;
    while (!stop.load()) {
      Items snapshot = document.playlistItems();
      PlaylistItem::Ptr item = snapshot.empty() ? nullptr : snapshot[round % snapshot.size()];
      PlaylistItem::Ptr next = document.nextValidItemAfterItem(item);
      document.shouldHoldLastFrameForItem(item);
      document.forcedNextValidItemAfterItem(item);
      document.forcedPreviousValidItemBeforeItem(next);
      document.firstPlayableItem();
      document.lastPlayableItem();
      document.indexOfPlaylistItem(item);
      document.playlistItemAtIndex(round % kPoolSize);
      PlaylistItem::Ptr at;
      double offset = 0;
      if (document.findValidPlaylistItem(&at, static_cast<double>(round % 97), &offset)) ++found;
      if (item) {
        (void)item->playbackMode();
        (void)item->durationInSeconds();
        (void)item->relativeStartTimeInSeconds();
        (void)item->timeUntilNextStopOrEndOfPlaylist();
      }
      ++round;
      readerRounds.store(round);
    }
  });
  ASSERT_TRUE(TestSupport::waitUntil([&] { return readerRounds.load() > 0; }));

  for (int round = 0; round < kRounds; ++round) {
    const std::size_t count = document.playlistItemsCount();
    PlaylistItem::Ptr outside;
    for (std::size_t i = 0; i < kPoolSize && !outside; ++i) {
      const auto& candidate = pool[(static_cast<std::size_t>(round) + i) % kPoolSize];
      if (document.indexOfPlaylistItem(candidate) == kNotFoundIndex) outside = candidate;
    }
    switch (round % 6) {
      case 0:
        if (outside) document.insertClips({outside}, {static_cast<std::size_t>(round) % (count + 1)}, std::nullopt, true);
        break;
      case 1:
        if (count > 1) document.removeClipsAtIndexes({static_cast<std::size_t>(round) % count}, std::nullopt, true);
        break;
      case 2:
        if (outside && count > 0) document.replaceClipAtIndex(static_cast<std::size_t>(round) % count, outside);
        break;
      case 3:
        document.setChain(!document.chain());
        break;
      case 4:
        document.setLoop(!document.loop());
        document.setCueMode(round % 4 == 0);
        break;
      case 5:
        pool[static_cast<std::size_t>(round) % kPoolSize]->setPlaybackMode(round % 6 - 1);
        pool[static_cast<std::size_t>(round + 3) % kPoolSize]->setValidationStatus(round % 4);
        break;
    }
  }
  const uint64_t roundsWhileEditing = readerRounds.load();
  stop.store(true);
  reader.join();

  EXPECT_GT(roundsWhileEditing, 0u);
  // The list stayed whole: each item once, each owned by the document.
  Items items = document.playlistItems();
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(document.indexOfPlaylistItem(items[i]), i);
    EXPECT_EQ(items[i]->document(), &document);
  }
  document.undoManager()->enableUndoRegistration();
}

}  // namespace
