#include "DispatchQueue.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

struct Recorder {
  std::mutex mutex;
  std::vector<int> order;
  void add(int n) {
    std::lock_guard lock(mutex);
    order.push_back(n);
  }
  std::vector<int> snapshot() {
    std::lock_guard lock(mutex);
    return order;
  }
};

}  // namespace

TEST(DispatchQueueSerial, RunsBlocksInOrderOneAtATime) {
  auto queue = DispatchQueue::createSerial("com.varnokmedia.test.order");
  Recorder recorder;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  for (int i = 0; i < 200; ++i) {
    queue->async([&, i] {
      if (running.fetch_add(1) != 0) overlapped = true;
      recorder.add(i);
      running.fetch_sub(1);
    });
  }
  queue->sync([] {});
  auto order = recorder.snapshot();
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
  EXPECT_FALSE(overlapped);
}

TEST(DispatchQueueSerial, SyncRunsOnCallerThreadAfterEarlierBlocks) {
  auto queue = DispatchQueue::createSerial("com.varnokmedia.test.sync");
  std::atomic<bool> earlierDone{false};
  queue->async([&] {
    std::this_thread::sleep_for(20ms);
    earlierDone = true;
  });
  std::thread::id ranOn;
  bool sawEarlier = false;
  bool wasCurrent = false;
  queue->sync([&] {
    ranOn = std::this_thread::get_id();
    sawEarlier = earlierDone.load();
    wasCurrent = queue->isCurrent() && DispatchQueue::current() == queue.get();
  });
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_TRUE(sawEarlier);
  EXPECT_TRUE(wasCurrent);
  EXPECT_FALSE(queue->isCurrent());
}

TEST(DispatchQueueSerial, QueueStaysIdleWhileSyncBlockRuns) {
  auto queue = DispatchQueue::createSerial("com.varnokmedia.test.idle");
  std::atomic<bool> laterRan{false};
  queue->sync([&] {
    queue->async([&] { laterRan = true; });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(laterRan.load());
  });
  queue->sync([] {});
  EXPECT_TRUE(laterRan.load());
}

TEST(DispatchQueueSerial, ReentrantSyncRunsInlineInsteadOfDeadlocking) {
  auto queue = DispatchQueue::createSerial("com.varnokmedia.test.reentrant");
  std::atomic<int> depth{0};
  queue->sync([&] {
    depth = 1;
    queue->sync([&] { depth = 2; });
  });
  EXPECT_EQ(depth.load(), 2);
  EXPECT_EQ(queue->reentrantSyncCount(), 1u);

  std::atomic<bool> inner{false};
  DispatchSemaphore done;
  queue->async([&] {
    queue->sync([&] { inner = true; });
    done.signal();
  });
  ASSERT_TRUE(done.wait(5s));
  EXPECT_TRUE(inner);
  EXPECT_EQ(queue->reentrantSyncCount(), 2u);
}

TEST(DispatchQueueSerial, NestedSyncAcrossQueuesMarksBoth) {
  auto outer = DispatchQueue::createSerial("com.varnokmedia.test.outer");
  auto inner = DispatchQueue::createSerial("com.varnokmedia.test.inner");
  bool bothCurrent = false;
  outer->sync([&] { inner->sync([&] { bothCurrent = outer->isCurrent() && inner->isCurrent(); }); });
  EXPECT_TRUE(bothCurrent);
}

TEST(DispatchQueueSerial, AfterRunsInDeadlineOrderNotSubmissionOrder) {
  auto queue = DispatchQueue::createSerial("com.varnokmedia.test.after");
  Recorder recorder;
  DispatchSemaphore done;
  queue->after(60ms, [&] {
    recorder.add(3);
    done.signal();
  });
  queue->after(10ms, [&] { recorder.add(1); });
  queue->after(30ms, [&] { recorder.add(2); });
  queue->async([&] { recorder.add(0); });
  ASSERT_TRUE(done.wait(5s));
  EXPECT_EQ(recorder.snapshot(), (std::vector<int>{0, 1, 2, 3}));
}

TEST(DispatchQueueSerial, ReleasedFromItsOwnBlock) {
  auto queue = DispatchQueue::createSerial("com.varnokmedia.test.selfrelease");
  DispatchSemaphore done;
  auto* raw = queue.get();
  raw->async([q = std::move(queue), &done]() mutable {
    q.reset();
    done.signal();
  });
  EXPECT_TRUE(done.wait(5s));
}

TEST(DispatchQueueSerial, PendingBlocksRunBeforeRelease) {
  std::atomic<int> count{0};
  {
    auto queue = DispatchQueue::createSerial("com.varnokmedia.test.drain");
    for (int i = 0; i < 50; ++i) queue->async([&] { count.fetch_add(1); });
  }
  EXPECT_EQ(count.load(), 50);
}

TEST(DispatchQueueConcurrent, RunsBlocksInParallel) {
  auto queue = DispatchQueue::createConcurrent("com.varnokmedia.test.concurrent", 4);
  std::atomic<int> running{0};
  std::atomic<int> peak{0};
  DispatchGroup group;
  for (int i = 0; i < 8; ++i) {
    group.async(*queue, [&] {
      int now = running.fetch_add(1) + 1;
      int seen = peak.load();
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(30ms);
      running.fetch_sub(1);
    });
  }
  ASSERT_TRUE(group.wait(5s));
  EXPECT_GT(peak.load(), 1);
  EXPECT_LE(peak.load(), 4);
}

TEST(DispatchQueueMain, AsyncRunsOnMainThreadInOrder) {
  Recorder recorder;
  std::thread poster([&] {
    for (int i = 0; i < 20; ++i) {
      DispatchQueue::main().async([&, i] {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        EXPECT_TRUE(DispatchQueue::main().isCurrent());
        recorder.add(i);
      });
    }
  });
  poster.join();
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return recorder.snapshot().size() == 20; }));
  auto order = recorder.snapshot();
  for (int i = 0; i < 20; ++i) EXPECT_EQ(order[i], i);
}

TEST(DispatchQueueMain, SyncFromWorkerWaitsForMainThread) {
  std::atomic<bool> done{false};
  std::atomic<bool> mainBusyDuringSync{false};
  std::thread worker([&] {
    DispatchQueue::main().sync([&] { mainBusyDuringSync = DispatchQueue::main().isCurrent(); });
    done = true;
  });
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_TRUE(mainBusyDuringSync);
  EXPECT_FALSE(DispatchQueue::main().isCurrent() && QThread::currentThread() != QCoreApplication::instance()->thread());
}

TEST(DispatchQueueMain, AfterFiresOnMainThread) {
  std::atomic<bool> fired{false};
  DispatchQueue::main().after(20ms, [&] { fired = true; });
  EXPECT_FALSE(fired.load());
  EXPECT_TRUE(TestSupport::spinMainQueueUntil([&] { return fired.load(); }));
}

TEST(DispatchQueueMain, BlockSpinningTheEventLoopDoesNotRunLaterBlocks) {
  Recorder recorder;
  DispatchQueue::main().async([&] {
    recorder.add(1);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    recorder.add(2);
  });
  DispatchQueue::main().async([&] { recorder.add(3); });
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return recorder.snapshot().size() == 3; }));
  EXPECT_EQ(recorder.snapshot(), (std::vector<int>{1, 2, 3}));
}

TEST(DispatchSemaphoreTest, CountsSignalsAndTimesOut) {
  DispatchSemaphore semaphore(2);
  EXPECT_TRUE(semaphore.wait(1ms));
  EXPECT_TRUE(semaphore.wait(1ms));
  EXPECT_FALSE(semaphore.wait(5ms));
  EXPECT_FALSE(semaphore.signal());  // nobody waiting
  EXPECT_TRUE(semaphore.wait(1ms));
}

TEST(DispatchSemaphoreTest, CountOneIsMutualExclusion) {
  DispatchSemaphore semaphore(1);
  int shared = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        semaphore.wait();
        ++shared;
        semaphore.signal();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(shared, 16000);
}

TEST(DispatchGroupTest, NotifyRunsOnceAfterAllLeave) {
  auto queue = DispatchQueue::createSerial("com.varnokmedia.test.group");
  DispatchGroup group;
  std::atomic<int> finished{0};
  std::atomic<int> notified{0};
  std::atomic<int> finishedAtNotify{-1};
  for (int i = 0; i < 5; ++i) group.async(DispatchQueue::global(), [&] {
      std::this_thread::sleep_for(5ms);
      finished.fetch_add(1);
    });
  group.notify(*queue, [&] {
    finishedAtNotify = finished.load();
    notified.fetch_add(1);
  });
  ASSERT_TRUE(group.wait(5s));
  queue->sync([] {});
  EXPECT_EQ(notified.load(), 1);
  EXPECT_EQ(finishedAtNotify.load(), 5);

  // Notify on an empty group runs at once; an unbalanced leave is ignored.
  group.leave();
  group.notify(*queue, [&] { notified.fetch_add(1); });
  queue->sync([] {});
  EXPECT_EQ(notified.load(), 2);
}

TEST(DispatchTimerTest, FiresRepeatedlyAndStopsAfterCancel) {
  auto queue = DispatchQueue::createSerial("com.varnokmedia.test.timer");
  std::atomic<int> fired{0};
  auto timer = DispatchTimer::create(*queue, 5ms, 1ms, [&] { fired.fetch_add(1); });
  timer->start(1ms);
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (fired.load() < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_GE(fired.load(), 3);
  queue->sync([&] { timer->cancel(); });
  int atCancel = fired.load();
  std::this_thread::sleep_for(30ms);
  queue->sync([] {});
  EXPECT_EQ(fired.load(), atCancel);
  EXPECT_TRUE(timer->isCancelled());
}

TEST(DispatchTimerTest, ReleasedTimerNeverFires) {
  auto queue = DispatchQueue::createSerial("com.varnokmedia.test.timer2");
  std::atomic<int> fired{0};
  {
    auto timer = DispatchTimer::create(*queue, 5ms, 0ms, [&] { fired.fetch_add(1); });
    timer->start(10ms);
  }
  std::this_thread::sleep_for(40ms);
  queue->sync([] {});
  EXPECT_EQ(fired.load(), 0);
}
