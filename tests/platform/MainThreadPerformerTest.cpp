#include "MainThreadPerformer.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace {

bool isMainThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

TEST(MainThreadPerformerTest, OnTheMainThreadTheBlockRunsAtOnce) {
  bool ran = false;
  EXPECT_TRUE(MainThreadPerformer::performAndWait([&] { ran = isMainThread(); }));
  EXPECT_TRUE(ran);
}

TEST(MainThreadPerformerTest, AnotherThreadWaitsUntilTheMainThreadRanTheBlock) {
  std::atomic<bool> ranOnMain{false};
  std::atomic<bool> returned{false};
  bool answer = false;
  std::thread worker([&] {
    answer = MainThreadPerformer::performAndWait([&] { ranOnMain = isMainThread(); });
    // The block has run by the time the wait returns.
    returned = ranOnMain.load();
  });
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return ranOnMain.load(); }));
  worker.join();
  EXPECT_TRUE(answer);
  EXPECT_TRUE(returned);
}

// A library thread whose owner tears it down while it waits for a main thread that is busy with
// that very teardown: the wait ends, and the block never runs afterwards.
TEST(MainThreadPerformerThreads, AnAbandonedWaitReturnsAndItsBlockNeverRuns) {
  MainThreadWaitToken token;
  std::promise<void> waiting;
  std::atomic<bool> ran{false};
  bool answer = true;
  std::thread worker([&] {
    MainThreadWaitToken::Scope scope(token);
    waiting.set_value();
    answer = MainThreadPerformer::performAndWait([&] { ran = true; });
  });
  waiting.get_future().wait();
  // Abandoning before or during the wait: either way the worker comes back without the block.
  token.abandon();
  worker.join();
  EXPECT_FALSE(answer);
  TestSupport::drainMainQueue();
  EXPECT_FALSE(ran.load());
  EXPECT_TRUE(token.isAbandoned());
}

// The block the main thread runs for a library thread ends that library (a switcher released
// from inside its own event): abandoning from inside the block lets the thread go, so joining it
// there does not hang.
TEST(MainThreadPerformerThreads, AbandonedFromInsideItsRunningBlockTheWaitEnds) {
  MainThreadWaitToken token;
  std::atomic<bool> answered{false};
  std::atomic<bool> joined{false};
  bool answer = false;
  std::thread worker;
  worker = std::thread([&] {
    MainThreadWaitToken::Scope scope(token);
    answer = MainThreadPerformer::performAndWait([&token, &worker, &joined] {
      token.abandon();
      worker.join();
      joined = true;
    });
    answered = true;
  });
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return joined.load(); }));
  EXPECT_TRUE(answered.load());
  EXPECT_TRUE(answer);
}

TEST(MainThreadPerformerThreads, AfterAbandonLaterWaitsReturnAtOnce) {
  MainThreadWaitToken token;
  token.abandon();
  bool answer = true;
  std::atomic<bool> ran{false};
  std::thread worker([&] {
    MainThreadWaitToken::Scope scope(token);
    answer = MainThreadPerformer::performAndWait([&] { ran = true; });
  });
  worker.join();
  EXPECT_FALSE(answer);
  TestSupport::drainMainQueue();
  EXPECT_FALSE(ran.load());
}

TEST(MainThreadPerformerThreads, ManyThreadsEachGetTheirBlockRunOnce) {
  constexpr int kThreads = 8;
  constexpr int kHops = 50;
  std::atomic<int> runs{0};
  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t)
    workers.emplace_back([&] {
      for (int i = 0; i < kHops; ++i) MainThreadPerformer::performAndWait([&] { runs.fetch_add(1); });
      finished.fetch_add(1);
    });
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return finished.load() == kThreads; }));
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(runs.load(), kThreads * kHops);
}

}  // namespace
