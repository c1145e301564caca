// The rules read the list on the playback queue while the main thread edits it: run both at once,
// for ThreadSanitizer to see.
#include "ApplicationDelegateProtocol.h"
#include "DispatchQueue.h"
#include "PlaylistDocument.h"
#include "PlaylistItem.h"
#include "RecordingPlaylistWindow.h"
#include "UndoManager.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Items = PlaylistDocument::Items;

// Two stress tests of a PlaylistDocument whose list is read on one thread and edited on another.
// In the first, a plain thread loops over the document's queries while the main thread makes one
// of six kinds of change per round, and the list is checked for consistency once the reader has
// joined. In the second, the reads run on a serial dispatch queue, and window calls and item
// changes post one more read there and wait for it, so a lock held during a callback shows as a
// read that does not finish. Both take their items from a fixed pool that keeps them alive
// throughout.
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

// Items of durations 1 s and up (`durations` of them in turn) in every playback mode, each with
// the status `statusOf` gives its number.
Items itemPool(std::size_t size, std::size_t durations, const std::function<int32_t(std::size_t)>& statusOf) {
  Items pool;
  for (std::size_t i = 0; i < size; ++i) {
    auto item = PlaylistItem::create();
    item->setDisplayName(QString::number(i));
    // With `durations` 5, items 0 to 4 last 1 to 5 s and item 5 is back at 1 s.
    item->setMediaFileDurationInSeconds(1.0 + static_cast<double>(i % durations));
    item->updateDuration();
    // The modes run from -1 to 4 in turn: item 0 has -1, item 5 has 4, item 6 has -1 again.
    item->setPlaybackMode(static_cast<int32_t>(i % 6) - 1);
    item->setValidationStatus(statusOf(i));
    pool.push_back(item);
  }
  return pool;
}

class PlaylistConcurrencyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlaylistDocument::setWindowControllerFactory(
        [](PlaylistDocument&) { return std::make_shared<RecordingPlaylistWindow>(); });
    ApplicationDelegateProtocol::setApplicationDelegate(&asRun);
  }
  // The global delegate points into the fixture, so it is taken away before `asRun` is destroyed.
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
  const Items pool = itemPool(kPoolSize, 5, [](std::size_t i) { return static_cast<int32_t>(i % 4); });

  QuietDocument document;
  document.makeWindowControllers();
  // Thousands of edits follow and none should leave an undo step; registration is turned on again
  // at the end.
  document.undoManager()->disableUndoRegistration();
  document.addClips(Items(pool.begin(), pool.begin() + kPoolSize / 2));

  std::atomic<bool> stop{false};
  std::atomic<uint64_t> readerRounds{0};
  std::atomic<uint64_t> found{0};
  std::thread reader([&] {
    uint64_t round = 0;
    while (!stop.load()) {
      // The copy keeps its items alive, but the main thread may take one out of the document
      // before the queries below run, so they must also cope with an item that has just left.
      Items snapshot = document.playlistItems();
      PlaylistItem::Ptr item = snapshot.empty() ? nullptr : snapshot[round % snapshot.size()];
      PlaylistItem::Ptr next = document.nextValidItemAfterItem(item);
      document.shouldHoldLastFrameForItem(item);
      document.forcedNextValidItemAfterItem(item);
      document.forcedPreviousValidItemBeforeItem(next);
      document.firstPlayableItem();
      document.lastPlayableItem();
      document.indexOfPlaylistItem(item);
      // Indexes 0 to 15 against a list of 8 or 9 items: some lie past the end.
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
  // Without this wait the edits could be over before the reader thread has started, and nothing
  // would overlap.
  ASSERT_TRUE(TestSupport::waitUntil([&] { return readerRounds.load() > 0; }));

  for (int round = 0; round < kRounds; ++round) {
    const std::size_t count = document.playlistItemsCount();
    PlaylistItem::Ptr outside;
    // Finds a pool item the document does not hold, starting at another one each round so that the
    // items take turns.
    for (std::size_t i = 0; i < kPoolSize && !outside; ++i) {
      const auto& candidate = pool[(static_cast<std::size_t>(round) + i) % kPoolSize];
      if (document.indexOfPlaylistItem(candidate) == kNotFoundIndex) outside = candidate;
    }
    switch (round % 6) {
      case 0:
        // The modulus is count + 1 because inserting at `count`, the end, is valid. The list
        // starts with 8 items, grows to 9 here and returns to 8 in the next round, so it neither
        // fills up nor runs empty.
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
        // Rounds 4, 10, 16 and 22 give true, false, true, false, so the cue mode really changes.
        document.setCueMode(round % 4 == 0);
        break;
      case 5:
        pool[static_cast<std::size_t>(round) % kPoolSize]->setPlaybackMode(round % 6 - 1);
        pool[static_cast<std::size_t>(round + 3) % kPoolSize]->setValidationStatus(round % 4);
        break;
    }
  }
  const uint64_t roundsWhileEditing = readerRounds.load();
  // The reader uses locals of this test by reference, so it has to end before they do, and before
  // the list is checked.
  stop.store(true);
  reader.join();

  EXPECT_GT(roundsWhileEditing, 0u);
  // The list stayed whole: each item once, each owned by the document.
  Items items = document.playlistItems();
  // An item present twice, say at 2 and 5, has one index for both places and fails at one of them.
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(document.indexOfPlaylistItem(items[i]), i);
    EXPECT_EQ(items[i]->document(), &document);
  }
  document.undoManager()->enableUndoRegistration();
}

// A window that, at every call the document makes and at every change of an item, has the
// playback queue read the list and waits for it: a call made while the document holds its items
// lock finds the queue stuck behind that lock.
class ProbingWindow : public RecordingPlaylistWindow {
 public:
  ProbingWindow(const PlaylistDocument& document, DispatchQueue& queue) : document_(document), queue_(queue) {}

  // Far beyond a read of the list, also under ThreadSanitizer; reached only behind a held lock.
  static constexpr std::chrono::seconds kPatience{20};

  // Must not be called on the playback queue itself: the queue is serial, so the posted read could
  // not start until the wait had run out.
  void probe(const std::string& where) {
    if (!blockedAt().empty()) return;  // one finding is enough
    // Shared with the posted block, because after a timeout this function returns while the block
    // may still be waiting to run.
    auto read = std::make_shared<std::promise<void>>();
    std::future<void> done = read->get_future();
    queue_.async([&document = document_, read] {
      (void)document.playlistItemsCount();
      read->set_value();
    });
    ++probes;
    // A read stuck behind the items lock, or queued after a walk that is stuck there, leaves the
    // future unready; the place of the call is then kept for the test's message.
    if (done.wait_for(kPatience) != std::future_status::ready) {
      std::lock_guard lock(mutex_);
      blockedAt_ = where;
    }
  }
  std::string blockedAt() const {
    std::lock_guard lock(mutex_);
    return blockedAt_;
  }
  std::atomic<uint64_t> probes{0};

  // Probes before recording, while the document is still inside its call; the overrides below do
  // the same.
  void playlistDidChangeForItem(const PlaylistItem::Ptr& item, int32_t changeType) override {
    probe("playlistDidChangeForItem");
    RecordingPlaylistWindow::playlistDidChangeForItem(item, changeType);
  }
  void reloadDurationAndInOutPoints() override {
    probe("reloadDurationAndInOutPoints");
    RecordingPlaylistWindow::reloadDurationAndInOutPoints();
  }
  void selectRowsAtIndexes(const IndexSet& rows) override {
    probe("selectRowsAtIndexes");
    RecordingPlaylistWindow::selectRowsAtIndexes(rows);
  }
  void setCurrentlyPlayingClip(const PlaylistItem::Ptr& item) override {
    probe("setCurrentlyPlayingClip");
    RecordingPlaylistWindow::setCurrentlyPlayingClip(item);
  }
  void stopPlaybackButtonPushed() override {
    probe("stopPlaybackButtonPushed");
    RecordingPlaylistWindow::stopPlaybackButtonPushed();
  }

 private:
  const PlaylistDocument& document_;
  DispatchQueue& queue_;
  mutable std::mutex mutex_;
  std::string blockedAt_;
};

TEST_F(PlaylistConcurrencyTest, NothingIsCalledWithTheItemsLockHeldWhileThePlaybackQueueWalksTheRules) {
  constexpr int kRounds = 600;
  constexpr std::size_t kPoolSize = 12;
  const Items pool = itemPool(kPoolSize, 4, [](std::size_t i) {
    return i % 3 == 0 ? ValidationStatusNotYetValidated : ValidationStatusValid;
  });

  const std::shared_ptr<DispatchQueue> playbackQueue = DispatchQueue::createSerial("com.varnokmedia.playbackQueue");
  QuietDocument document;
  auto window = std::make_shared<ProbingWindow>(document, *playbackQueue);
  // Replaces the fixture's factory so that the document gets this very window, which the test also
  // keeps to read its findings.
  PlaylistDocument::setWindowControllerFactory([window](PlaylistDocument&) { return window; });
  document.makeWindowControllers();
  document.undoManager()->disableUndoRegistration();
  document.addClips(Items(pool.begin(), pool.begin() + kPoolSize / 2));

  // Every change of an item the main thread makes is looked at by an observer there.
  QObject observers;
  // The direct connection runs the probe inside the change, on the thread that makes it; a queued
  // one would run later, when a lock might already be released. `observers` is declared after the
  // document and the window and so goes first, which ends the connections before either is
  // destroyed.
  for (const PlaylistItem::Ptr& item : pool) {
    QObject::connect(item.get(), &ObservableObject::valueChanged, &observers,
                     [&window](const QString& key) {
                       std::string where = "the observer of ";
                       where += key.toStdString();
                       window->probe(where);
                     },
                     Qt::DirectConnection);
  }

  // The engine's side: the playback queue asks the rules, again and again, as it queues items.
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> walks{0};
  std::function<void()> walk;
  walk = [&] {
    if (stop.load()) return;
    const Items snapshot = document.playlistItems();
    const uint64_t round = walks.load();
    const PlaylistItem::Ptr item = snapshot.empty() ? nullptr : snapshot[round % snapshot.size()];
    const PlaylistItem::Ptr next = document.nextValidItemAfterItem(item);
    document.shouldHoldLastFrameForItem(next ? next : item);
    document.forcedNextValidItemAfterItem(item);
    document.forcedPreviousValidItemBeforeItem(item);
    document.indexOfPlaylistItem(next);
    walks.store(round + 1);
    // Posts itself again instead of looping, so that probes get their turn between two walks. A
    // loop would keep the serial queue busy and make the probes time out.
    playbackQueue->async(walk);
  };
  playbackQueue->async(walk);
  ASSERT_TRUE(TestSupport::waitUntil([&] { return walks.load() > 0; }));

  // Stops at the first finding, since the rounds after it would have nothing more to report.
  for (int round = 0; round < kRounds && window->blockedAt().empty(); ++round) {
    const std::size_t count = document.playlistItemsCount();
    PlaylistItem::Ptr outside;
    for (std::size_t i = 0; i < kPoolSize && !outside; ++i) {
      const auto& candidate = pool[(static_cast<std::size_t>(round) + i) % kPoolSize];
      if (document.indexOfPlaylistItem(candidate) == kNotFoundIndex) outside = candidate;
    }
    // The window shows one of the items as playing, so edits also stop it and clear it.
    if (count > 0 && round % 5 == 0) window->showAsPlaying(document.playlistItemAtIndex(round % count), 2);
    switch (round % 6) {
      case 0:
        if (outside) document.insertClips({outside}, {static_cast<std::size_t>(round) % (count + 1)}, IndexSet{0}, true);
        break;
      case 1:
        if (count > 1) document.removeClipsAtIndexes({static_cast<std::size_t>(round) % count}, IndexSet{}, true);
        break;
      case 2:
        if (outside && count > 0) document.replaceClipAtIndex(static_cast<std::size_t>(round) % count, outside);
        break;
      case 3:
        document.setChain(!document.chain());
        break;
      case 4:
        document.updatePlaylistItemsRelativeStartTimes();
        break;
      case 5:
        // Takes the first and the last item in one call. From 6 items the list shrinks to 4 and
        // then 2 over the first two cycles of six rounds; after that the guard keeps it at 2 or 3.
        if (count > 2) document.removeClipsAtIndexes({0, count - 1}, std::nullopt, false);
        break;
    }
  }
  stop.store(true);
  playbackQueue->sync([] {});

  EXPECT_EQ(window->blockedAt(), "") << "called with the items lock held";
  // More than one probe a round on average, so an empty finding does not come from a lack of
  // calls.
  EXPECT_GT(window->probes.load(), static_cast<uint64_t>(kRounds));
  EXPECT_GT(walks.load(), 0u);
  document.undoManager()->enableUndoRegistration();
}

}  // namespace
