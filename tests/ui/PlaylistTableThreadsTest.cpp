// The table's model while items change on other threads, as the player and the validation change
// them: repaints arrive on the main thread, and a model freed meanwhile is never called.

#include "PlaylistDocument.h"
#include "PlaylistItemListModel.h"
#include "PlaylistItemTypes.h"
#include "TestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using TestSupport::spinMainQueueUntil;

PlaylistDocument::Items makeItems(int count) {
  PlaylistDocument::Items items;
  for (int index = 0; index < count; ++index) {
    PlaylistItem::Ptr item = PlaylistItem::createWithMediaFilePath(QStringLiteral("/nonexistent/%1.mov").arg(index));
    item->setValidationStatus(ValidationStatusValid);
    items.push_back(item);
  }
  return items;
}

TEST(PlaylistTableThreads, ChangesFromPlayerThreadsRepaintRowsUntilTheModelGoes) {
  PlaylistDocument document;
  constexpr int kItems = 50;
  document.insertClips(makeItems(kItems), indexSetWithIndexesInRange(0, kItems), std::nullopt, true);
  const PlaylistDocument::Items items = document.playlistItems();

  for (int round = 0; round < 20; ++round) {
    auto model = std::make_unique<PlaylistItemListModel>(document, nullptr);
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    std::atomic<bool> stop{false};
    std::atomic<int> changes{0};
    std::vector<std::thread> players;
    for (int thread = 0; thread < 3; ++thread) {
      players.emplace_back([&, thread] {
        for (int step = 0; !stop.load(); ++step) {
          const auto& item = items[size_t((step * 7 + thread) % kItems)];
          item->setPlaybackStatus(step % 2 ? PlaylistItemPlaybackStatusPlaying : PlaylistItemPlaybackStatusIdle);
          changes.fetch_add(1);
        }
      });
    }
    // Repaints come while the threads go on; then the model goes with changes still arriving.
    ASSERT_TRUE(spinMainQueueUntil([&] { return changed.count() >= 3 && changes.load() > 100; }));
    if (round % 2) model->detach();
    model.reset();
    const int before = changes.load();
    ASSERT_TRUE(spinMainQueueUntil([&] { return changes.load() > before + 100; }));
    stop.store(true);
    for (auto& player : players) player.join();
    TestSupport::drainMainQueue();
  }
}

}  // namespace
