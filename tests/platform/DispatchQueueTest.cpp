/*
 * Exercises dispatch queues, groups, semaphores and timers with real threads and real time. Serial
 * and concurrent queues run blocks on workers, while blocks for the main queue run only when the
 * test spins the event loop, so those tests post first and spin afterwards. Blocks mostly write to
 * locals of the test by reference, so a test waits for them with a semaphore, a group or an empty
 * sync() before it reads the results or returns. Waits are bounded by a generous patience, and
 * time checks are mostly lower bounds, which a slow machine cannot break.
 */
#include "DispatchQueue.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <iterator>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Collects numbers from several threads. snapshot() copies under the lock, so a test can look at
// the order while blocks are still adding to it.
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

using Clock = std::chrono::steady_clock;

// Runs every block `queue` holds now, delayed ones due by `delay` from now included: the marker
// comes after them in deadline order.
bool passedOnQueue(DispatchQueue& queue, DispatchDuration delay) {
  // Shared with the block, because the block may still run after the wait below has timed out and
  // this function has returned.
  auto reached = std::make_shared<DispatchSemaphore>();
  queue.after(delay, [reached] { reached->signal(); });
  return reached->wait(delay + TestSupport::kPatience);
}

}  // namespace

TEST(DispatchQueueSerial, RunsBlocksInOrderOneAtATime) {
  auto queue = DispatchQueue::createSerial("com.varnokmedia.test.order");
  Recorder recorder;
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  for (int i = 0; i < 200; ++i) {
    queue->async([&, i] {
      // fetch_add() gives the value before the addition, so anything but 0 means that another
      // block is still between its two counter steps.
      if (running.fetch_add(1) != 0) overlapped = true;
      recorder.add(i);
      running.fetch_sub(1);
    });
  }
  // An empty sync() serves as a barrier: on a serial queue it returns once the blocks queued
  // before it have run.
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
    // Slow only to widen the window in which a sync that did not wait would be caught.
    std::this_thread::sleep_for(20ms);
    earlierDone = true;
  });
  std::thread::id ranOn;
  bool sawEarlier = false;
  bool wasCurrent = false;
  // The block runs on the calling thread, yet the queue counts as current there while it runs. The
  // mark has to be gone once sync() returns, as the last check asks.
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
  std::atomic<bool> insideSync{false};
  std::atomic<bool> ranInsideSync{false};
  DispatchSemaphore laterRan;
  queue->sync([&] {
    insideSync = true;
    // Queued from within the sync block, so it has to wait until that block returns, even though
    // the worker itself has nothing to do.
    queue->async([&] {
      ranInsideSync = insideSync.load();
      laterRan.signal();
    });
    // Long enough for a busy worker to take the block; a correct queue never does.
    std::this_thread::sleep_for(20ms);
    insideSync = false;
  });
  ASSERT_TRUE(laterRan.wait(TestSupport::kPatience));
  EXPECT_FALSE(ranInsideSync.load());
}

TEST(DispatchQueueSerial, ReentrantSyncRunsInlineInsteadOfDeadlocking) {
  auto queue = DispatchQueue::createSerial("com.varnokmedia.test.reentrant");
  std::atomic<int> depth{0};
  queue->sync([&] {
    depth = 1;
    // The outer sync already holds the queue, so waiting for a turn here would never end. The
    // inner block runs at once and is counted as reentrant; the outer one is not, hence a count of
    // 1.
    queue->sync([&] { depth = 2; });
  });
  EXPECT_EQ(depth.load(), 2);
  EXPECT_EQ(queue->reentrantSyncCount(), 1u);

  std::atomic<bool> inner{false};
  DispatchSemaphore done;
  queue->async([&] {
    // The same case on the worker thread: a block started by async() also makes its queue current,
    // and this raises the count to 2.
    queue->sync([&] { inner = true; });
    done.signal();
  });
  ASSERT_TRUE(done.wait(TestSupport::kPatience));
  EXPECT_TRUE(inner);
  EXPECT_EQ(queue->reentrantSyncCount(), 2u);
}

TEST(DispatchQueueSerial, NestedSyncAcrossQueuesMarksBoth) {
  auto outer = DispatchQueue::createSerial("com.varnokmedia.test.outer");
  auto inner = DispatchQueue::createSerial("com.varnokmedia.test.inner");
  bool bothCurrent = false;
  // Entering the second queue must not hide the first: the calling thread is inside both, so a
  // sync back to either would be reentrant.
  outer->sync([&] { inner->sync([&] { bothCurrent = outer->isCurrent() && inner->isCurrent(); }); });
  EXPECT_TRUE(bothCurrent);
}

TEST(DispatchQueueSerial, AfterRunsInDeadlineOrderNotSubmissionOrder) {
  auto queue = DispatchQueue::createSerial("com.varnokmedia.test.after");
  // The worker waits until every block is queued, so none is due before the others exist.
  TestSupport::QueueGate queued(*queue);
  struct Delayed {
    DispatchDuration delay;
    Clock::time_point submitted;
    Clock::time_point ran;
  };
  std::vector<Delayed> delayed{{60ms, {}, {}}, {10ms, {}, {}}, {30ms, {}, {}}};
  Recorder recorder;
  DispatchGroup group;
  for (int i = 0; i < int(delayed.size()); ++i) {
    group.enter();
    // Taken before after() is called, so the queue's own deadline cannot be earlier than submitted
    // + delay. This keeps the final check on elapsed time sound.
    delayed[size_t(i)].submitted = Clock::now();
    queue->after(delayed[size_t(i)].delay, [&, i] {
      delayed[size_t(i)].ran = Clock::now();
      recorder.add(i);
      group.leave();
    });
  }
  // Submitted last but due at once, so it comes before the three delayed blocks.
  queue->async([&] { recorder.add(-1); });
  queued.open();
  ASSERT_TRUE(group.wait(TestSupport::kPatience));
  // The last block leaves the group while it is still running. This returns only after that block
  // has ended, so none still uses the locals.
  queue->sync([] {});

  // Ready work first, then the delayed blocks by deadline (as the test saw them submitted).
  std::vector<int> expected(delayed.size());
  std::iota(expected.begin(), expected.end(), 0);
  // Sorts by deadline rather than by delay alone. With quick submissions the order is 1, 2, 0 for
  // 10, 30 and 60 ms; a long pause between two submissions can change it, and the expectation
  // changes with it.
  std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
    return delayed[size_t(a)].submitted + delayed[size_t(a)].delay < delayed[size_t(b)].submitted + delayed[size_t(b)].delay;
  });
  expected.insert(expected.begin(), -1);
  EXPECT_EQ(recorder.snapshot(), expected);
  for (const Delayed& d : delayed) EXPECT_GE(d.ran - d.submitted, d.delay) << "ran before its deadline";
}

TEST(DispatchQueueSerial, ReleasedFromItsOwnBlock) {
  auto queue = DispatchQueue::createSerial("com.varnokmedia.test.selfrelease");
  DispatchSemaphore done;
  // The raw pointer makes the call, because `queue` is empty once it has been moved into the
  // block.
  auto* raw = queue.get();
  raw->async([q = std::move(queue), &done]() mutable {
    // Drops the last reference from inside a block the queue is running, so the teardown must not
    // wait for that same block to end.
    q.reset();
    done.signal();
  });
  EXPECT_TRUE(done.wait(TestSupport::kPatience));
}

TEST(DispatchQueueSerial, PendingBlocksRunBeforeRelease) {
  std::atomic<int> count{0};
  {
    auto queue = DispatchQueue::createSerial("com.varnokmedia.test.drain");
    for (int i = 0; i < 50; ++i) queue->async([&] { count.fetch_add(1); });
  }
  // Read right after the last reference is gone, with no other wait: releasing the queue has to
  // run the 50 pending blocks first.
  EXPECT_EQ(count.load(), 50);
}

// Several workers wait for the earliest deadline while others take due blocks out: each waiting
// worker must keep its own copy of the deadline it waits for.
TEST(DispatchQueueConcurrent, DelayedBlocksOnManyWorkersAllRun) {
  auto queue = DispatchQueue::createConcurrent("com.varnokmedia.test.delayed", 8);
  constexpr int kBlocks = 64;
  std::atomic<int> ran{0};
  for (int i = 0; i < kBlocks; ++i) {
    // Delays go from 1 to 8 ms and repeat, so 8 blocks share each delay and deadlines keep falling
    // due while workers wait for others.
    queue->after(std::chrono::milliseconds(1 + (i % 8)), [&ran] { ran.fetch_add(1); });
  }
  EXPECT_TRUE(TestSupport::waitUntil([&] { return ran.load() == kBlocks; }));
}

TEST(DispatchQueueConcurrent, RunsAsManyBlocksAtOnceAsItHasWorkers) {
  constexpr int kWidth = 4;
  auto queue = DispatchQueue::createConcurrent("com.varnokmedia.test.concurrent", kWidth);
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0;
  int peak = 0;
  int begun = 0;
  // One deadline for every block: if too few run side by side, they all give up at the same
  // moment. The group then waits 5 s longer, so that they end before the locals go.
  const auto deadline = Clock::now() + TestSupport::kPatience;
  DispatchGroup group;
  for (int i = 0; i < 2 * kWidth; ++i) {
    group.async(*queue, [&] {
      std::unique_lock lock(mutex);
      peak = std::max(peak, ++running);
      ++begun;
      changed.notify_all();
      // The first blocks meet here: only workers running side by side get past.
      changed.wait_until(lock, deadline, [&] { return begun >= kWidth; });
      --running;
    });
  }
  ASSERT_TRUE(group.wait(TestSupport::kPatience + 5s));
  // Less than 4 means that workers did not run together, more means that the queue has more of
  // them than asked for.
  EXPECT_EQ(peak, kWidth);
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
  // The posts are all in before the main queue is spun, so the 20 blocks run in one go from a full
  // queue.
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
  // The worker is stuck in sync() until the main queue is spun, so joining it before this line
  // would deadlock.
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_TRUE(mainBusyDuringSync);
  EXPECT_FALSE(DispatchQueue::main().isCurrent() && QThread::currentThread() != QCoreApplication::instance()->thread());
}

TEST(DispatchQueueMain, AfterFiresOnMainThreadNotBeforeItsDeadline) {
  std::atomic<bool> fired{false};
  std::atomic<bool> onMainThread{false};
  Clock::time_point firedAt;
  // Taken before after() is called, so the measured time can only be longer than the real delay.
  const Clock::time_point posted = Clock::now();
  DispatchQueue::main().after(20ms, [&] {
    firedAt = Clock::now();
    onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    fired = true;
  });
  // after() only posts the block; nothing on the main queue runs before the loop is spun below.
  EXPECT_FALSE(fired.load());
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return fired.load(); }));
  EXPECT_TRUE(onMainThread.load());
  EXPECT_GE(firedAt - posted, 20ms);
}

TEST(DispatchQueueMain, BlockSpinningTheEventLoopDoesNotRunLaterBlocks) {
  Recorder recorder;
  DispatchQueue::main().async([&] {
    recorder.add(1);
    // Handles events from inside a main queue block. Block 3 is already queued, but must not start
    // within block 1, or the order would be 1, 3, 2.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    recorder.add(2);
  });
  DispatchQueue::main().async([&] { recorder.add(3); });
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return recorder.snapshot().size() == 3; }));
  EXPECT_EQ(recorder.snapshot(), (std::vector<int>{1, 2, 3}));
}

// With a time slice, a long run of slow blocks lets the event loop in between turns: an event
// posted by the first block is handled before the last block runs.
TEST(DispatchQueueMain, TimeSliceLetsTheEventLoopInBetweenSlowBlocks) {
  constexpr int kBlocks = 30;
  DispatchQueue::setMainQueueTimeSlice(10ms);
  Recorder recorder;
  for (int i = 0; i < kBlocks; ++i) {
    DispatchQueue::main().async([&, i] {
      if (i == 0) QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { recorder.add(-1); }, Qt::QueuedConnection);
      const Clock::time_point until = Clock::now() + 5ms;
      // Keeps the main thread busy for 5 ms a block: 30 blocks take about 150 ms, many times the
      // slice of 10 ms.
      while (Clock::now() < until) {
      }
      recorder.add(i);
    });
  }
  const bool finished = TestSupport::spinMainQueueUntil([&] { return recorder.snapshot().size() == kBlocks + 1; });
  // Put back before the assertion, which leaves the test on failure; the slice is a static setting
  // and would otherwise carry over to later tests.
  DispatchQueue::setMainQueueTimeSlice(0ms);
  ASSERT_TRUE(finished);
  const std::vector<int> order = recorder.snapshot();
  const auto event = std::find(order.begin(), order.end(), -1);
  ASSERT_NE(event, order.end());
  // The order has 31 entries, at 0 to 30. An event at 30 would have waited for all the blocks, so
  // its place has to be below 30.
  EXPECT_LT(event - order.begin(), kBlocks);
  std::vector<int> blocks;
  std::copy_if(order.begin(), order.end(), std::back_inserter(blocks), [](int value) { return value >= 0; });
  for (int i = 0; i < kBlocks; ++i) EXPECT_EQ(blocks[i], i);
}

TEST(DispatchSemaphoreTest, CountsSignalsAndTimesOut) {
  DispatchSemaphore semaphore(2);
  EXPECT_TRUE(semaphore.wait(1ms));
  EXPECT_TRUE(semaphore.wait(1ms));
  // Both counts are taken, so this times out. The failed wait takes nothing: the one signal that
  // follows is enough for the next wait to succeed.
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
        // A plain int on purpose: only the semaphore keeps the threads apart. Updates that
        // overlapped could get lost and leave less than 8 × 2000 = 16000.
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
  // The blocks wait until the notification is registered, so it always comes after them.
  std::promise<void> registered;
  std::shared_future<void> go = registered.get_future().share();
  for (int i = 0; i < 5; ++i) group.async(DispatchQueue::global(), [&, go] {
      go.wait_for(TestSupport::kPatience);
      finished.fetch_add(1);
    });
  // Registered after the five blocks have joined the group; on an empty group it would run at
  // once.
  group.notify(*queue, [&] {
    finishedAtNotify = finished.load();
    notified.fetch_add(1);
  });
  // Flushes the queue: had the notification been sent too early, it would have run by now and the
  // count would not be 0.
  queue->sync([] {});
  EXPECT_EQ(notified.load(), 0);
  registered.set_value();
  ASSERT_TRUE(group.wait(TestSupport::kPatience));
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
  DispatchSemaphore thirdFiring;
  const Clock::time_point started = Clock::now();
  std::atomic<Clock::time_point> thirdAt{};
  auto timer = DispatchTimer::create(*queue, 5ms, 1ms, [&] {
    // The count after this firing, so the time and the signal come from the third firing alone.
    if (fired.fetch_add(1) + 1 == 3) {
      thirdAt = Clock::now();
      thirdFiring.signal();
    }
  });
  timer->start(1ms);
  ASSERT_TRUE(thirdFiring.wait(TestSupport::kPatience));
  // Deadlines are start + k × interval: the third is due 1 + 2 × 5 ms after the start.
  EXPECT_GE(thirdAt.load() - started, 11ms);
  // Cancelled on the timer's own queue, where no firing can be under way. The count read next is
  // therefore final.
  queue->sync([&] { timer->cancel(); });
  const int atCancel = fired.load();
  // Several intervals' worth of deadlines pass on the queue; none of them fires.
  ASSERT_TRUE(passedOnQueue(*queue, 30ms));
  EXPECT_EQ(fired.load(), atCancel);
  EXPECT_TRUE(timer->isCancelled());
}

TEST(DispatchTimerTest, ReleasedTimerNeverFires) {
  auto queue = DispatchQueue::createSerial("com.varnokmedia.test.timer2");
  std::atomic<int> fired{0};
  {
    // The timer goes out of scope long before its first deadline at 10 ms, while the queue lives
    // on and passes the deadlines at 10, 15, 20 ms and so on without a firing.
    auto timer = DispatchTimer::create(*queue, 5ms, 0ms, [&] { fired.fetch_add(1); });
    timer->start(10ms);
  }
  // Past the first deadline and a few after it.
  ASSERT_TRUE(passedOnQueue(*queue, 40ms));
  EXPECT_EQ(fired.load(), 0);
}
