/*
 * Checks how a queue of sample buffers orders them, adds up their durations and fires triggers
 * when its count rises. picture() makes the input and drain() empties a queue, so that a test can
 * compare the whole order at once. The first three tests look at order and totals; the trigger
 * tests then move the count up and down across a threshold and note each firing. The last test
 * holds a callback open with a mutex and a condition variable, to see which thread it runs on and
 * whether removal waits for it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "BufferQueue.h"
#include "FourCC.h"

namespace {

// Each buffer holds one sample. The default duration of 1/25 serves the tests that look only at
// order or count; the third time in the timing entry is left invalid.
SampleBuffer::Ptr picture(const MediaTime& presentationTime, const MediaTime& duration = MediaTime::make(1, 25)) {
  static const auto format = FormatDescription::createVideo(fourCC("2vuy"), 2, 2);
  // A 2 × 2 picture at 2 bytes a pixel takes 2 × 2 × 2 = 8 bytes.
  return SampleBuffer::create(format, BlockBuffer::fromBytes(QByteArray(8, '\0')), 1,
                              {{duration, presentationTime, MediaTime::invalid()}});
}

// Ends when dequeue() gives null, so the queue is empty afterwards.
std::vector<SampleBuffer::Ptr> drain(BufferQueue& queue) {
  std::vector<SampleBuffer::Ptr> out;
  while (auto buffer = queue.dequeue()) out.push_back(buffer);
  return out;
}

TEST(BufferQueueTest, SortedQueueHandsOutByPresentationTimeAndEqualTimesInArrivalOrder) {
  auto queue = BufferQueue::create(BufferQueue::Ordering::SortedByOutputPresentationTime);
  const auto third = picture(MediaTime::make(3, 25));
  const auto first = picture(MediaTime::make(1, 25));
  const auto untimed = picture(MediaTime::invalid());
  const auto second = picture(MediaTime::make(80, 1000));  // 2/25 in another scale
  // 40/1000 equals 1/25, so this one ties with `first` and has to come out after it, having
  // arrived later.
  const auto alsoFirst = picture(MediaTime::make(40, 1000));
  for (const auto& buffer : {third, first, untimed, second, alsoFirst}) ASSERT_TRUE(queue->enqueue(buffer));

  EXPECT_EQ(queue->bufferCount(), 5);
  EXPECT_EQ(queue->head(), first);
  EXPECT_EQ(queue->bufferCount(), 5);  // the head stays in place
  // In units of 1/25 the times are 1, 1, 2, 3; the buffer without a valid time goes last although
  // it arrived third.
  EXPECT_EQ(drain(*queue), (std::vector<SampleBuffer::Ptr>{first, alsoFirst, second, third, untimed}));
  EXPECT_TRUE(queue->isEmpty());
  EXPECT_EQ(queue->dequeue(), nullptr);
  EXPECT_EQ(queue->head(), nullptr);
}

TEST(BufferQueueTest, UnsortedQueueKeepsArrivalOrder) {
  auto queue = BufferQueue::create(BufferQueue::Ordering::Unsorted);
  const auto late = picture(MediaTime::make(9, 25));
  const auto early = picture(MediaTime::make(1, 25));
  queue->enqueue(late);
  queue->enqueue(early);
  // A null buffer is refused and leaves no entry behind, as the drained order below shows.
  EXPECT_FALSE(queue->enqueue(nullptr));
  EXPECT_EQ(drain(*queue), (std::vector<SampleBuffer::Ptr>{late, early}));
}

TEST(BufferQueueTest, DurationSumsTheNumericDurationsAndResetEmpties) {
  auto queue = BufferQueue::create(BufferQueue::Ordering::Unsorted);
  EXPECT_EQ(queue->duration(), MediaTime::zero());
  queue->enqueue(picture(MediaTime::make(0, 25), MediaTime::make(1, 25)));
  queue->enqueue(picture(MediaTime::make(1, 25), MediaTime::make(1001, 30000)));
  queue->enqueue(picture(MediaTime::make(2, 25), MediaTime::invalid()));
  // 1/25 is 1200/30000, so the sum is 2201/30000. The invalid duration adds nothing and does not
  // make the total invalid.
  EXPECT_EQ(queue->duration(), MediaTime::make(1200 + 1001, 30000));
  queue->reset();
  EXPECT_TRUE(queue->isEmpty());
  EXPECT_EQ(queue->duration(), MediaTime::zero());
}

TEST(BufferQueueTest, CountTriggerFiresEachTimeTheCountRisesAboveItsThreshold) {
  auto queue = BufferQueue::create(BufferQueue::Ordering::SortedByOutputPresentationTime);
  std::vector<int64_t> countsSeen;
  const auto token =
      queue->installTrigger(BufferQueue::TriggerCondition::WhenBufferCountBecomesGreaterThan, 0,
                            [&](BufferQueue::TriggerToken) { countsSeen.push_back(queue->bufferCount()); });
  ASSERT_NE(token, 0u);

  queue->enqueue(picture(MediaTime::make(0, 25)));
  queue->enqueue(picture(MediaTime::make(1, 25)));  // still above: no new firing
  // The callback saw a count of 1, so it runs after the buffer has been added.
  EXPECT_EQ(countsSeen, (std::vector<int64_t>{1}));
  queue->dequeue();
  queue->dequeue();
  queue->enqueue(picture(MediaTime::make(2, 25)));
  // Emptying by reset() arms the trigger again just as the two dequeues did: the next enqueue
  // takes the count from 0 to 1 and fires.
  queue->reset();
  queue->enqueue(picture(MediaTime::make(3, 25)));
  EXPECT_EQ(countsSeen, (std::vector<int64_t>{1, 1, 1}));

  queue->removeTrigger(token);
  queue->reset();
  queue->enqueue(picture(MediaTime::make(4, 25)));
  EXPECT_EQ(countsSeen.size(), 3u);
  queue->removeTrigger(token);  // unknown by now: nothing
}

TEST(BufferQueueTest, TriggerInstalledWhileItsConditionHoldsWaitsForTheNextRise) {
  auto queue = BufferQueue::create(BufferQueue::Ordering::Unsorted);
  queue->enqueue(picture(MediaTime::make(0, 25)));
  queue->enqueue(picture(MediaTime::make(1, 25)));
  int fired = 0;
  // The count is already 2, above the threshold of 1. The next enqueue makes it 3 without crossing
  // the threshold; only after two dequeues bring it to 1 does a rise to 2 fire.
  queue->installTrigger(BufferQueue::TriggerCondition::WhenBufferCountBecomesGreaterThan, 1,
                        [&](BufferQueue::TriggerToken) { ++fired; });
  queue->enqueue(picture(MediaTime::make(2, 25)));
  EXPECT_EQ(fired, 0);
  queue->dequeue();
  queue->dequeue();  // count 1: no longer above 1
  queue->enqueue(picture(MediaTime::make(3, 25)));
  EXPECT_EQ(fired, 1);
  // Without a callback nothing is installed, and token 0 says so; a real token is never 0.
  EXPECT_EQ(queue->installTrigger(BufferQueue::TriggerCondition::WhenBufferCountBecomesGreaterThan, 0, nullptr), 0u);
}

TEST(BufferQueueTest, CallbackMayUseTheQueueAndRemoveItsOwnTrigger) {
  auto queue = BufferQueue::create(BufferQueue::Ordering::SortedByOutputPresentationTime);
  SampleBuffer::Ptr headSeen;
  int fired = 0;
  // The callback calls back into the queue from inside enqueue(). This would deadlock if the queue
  // held a plain lock around the callback, or if removeTrigger() waited for the very run it is
  // called from.
  queue->installTrigger(BufferQueue::TriggerCondition::WhenBufferCountBecomesGreaterThan, 0,
                        [&](BufferQueue::TriggerToken token) {
                          ++fired;
                          headSeen = queue->head();
                          queue->removeTrigger(token);
                        });
  const auto first = picture(MediaTime::make(5, 25));
  queue->enqueue(first);
  queue->dequeue();
  queue->enqueue(picture(MediaTime::make(6, 25)));
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(headSeen, first);
}

TEST(BufferQueueTest, TriggerRunsOnTheEnqueuingThreadAndRemovalWaitsForIt) {
  auto queue = BufferQueue::create(BufferQueue::Ordering::Unsorted);
  std::mutex mutex;
  std::condition_variable changed;
  bool started = false;
  bool release = false;
  std::atomic<bool> finished{false};
  std::thread::id firedOn;

  const auto token = queue->installTrigger(BufferQueue::TriggerCondition::WhenBufferCountBecomesGreaterThan, 0,
                                           [&](BufferQueue::TriggerToken) {
                                             std::unique_lock lock(mutex);
                                             firedOn = std::this_thread::get_id();
                                             started = true;
                                             changed.notify_all();
                                             // Waiting gives up the mutex, which lets the test see
                                             // `started` and set `release`. The time limit keeps a
                                             // failed run from hanging.
                                             changed.wait_for(lock, std::chrono::seconds(30), [&] { return release; });
                                             finished = true;
                                           });
  std::thread producer([&] { queue->enqueue(picture(MediaTime::make(0, 25))); });
  // Read before the join, since a joined std::thread no longer has the id of its thread.
  const std::thread::id producerId = producer.get_id();
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return started; }));
  }
  std::atomic<bool> finishedWhenRemoved{false};
  std::thread remover([&] {
    queue->removeTrigger(token);
    // Read straight after removal returns: it is true only if removeTrigger() waited until the
    // callback had got to its end.
    finishedWhenRemoved = finished.load();
  });
  // Gives the remover a chance to reach the wait; the outcome does not depend on it.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  remover.join();
  producer.join();
  EXPECT_TRUE(finishedWhenRemoved);
  EXPECT_EQ(firedOn, producerId);
}

}  // namespace
