// Real-time priority stays with the threads that ask for it: the queues a real-time thread makes
// run their blocks at ordinary priority.
#include <gtest/gtest.h>

#include <sched.h>

#include <thread>

#include "DispatchQueue.h"
#include "ThreadPriority.h"

namespace {

int policyOfThisThread() {
  int policy = -1;
  sched_param parameters{};
  pthread_getschedparam(pthread_self(), &policy, &parameters);
  return policy;
}

TEST(ThreadPriorityTest, AQueueMadeByARealTimeThreadRunsAtOrdinaryPriority) {
  bool raised = false;
  int queuePolicy = -1;
  std::thread maker([&] {
    raised = raiseCurrentThreadToRealTime(1);
    if (!raised) return;
    const auto queue = DispatchQueue::createSerial(QStringLiteral("com.varnokmedia.test.priority"));
    queue->async([&] { queuePolicy = policyOfThisThread(); });
    queue->sync([] {});  // the caller runs this one itself: the async block ran on the worker
  });
  maker.join();
  if (!raised) GTEST_SKIP() << "this system does not allow real-time priority";
  EXPECT_EQ(queuePolicy, SCHED_OTHER);
}

TEST(ThreadPriorityTest, DroppingLeavesAnOrdinaryThreadAlone) {
  std::thread ordinary([] {
    dropCurrentThreadToOrdinaryPriority();
    EXPECT_EQ(policyOfThisThread(), SCHED_OTHER);
  });
  ordinary.join();
}

}  // namespace
