#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "MediaTime.h"
#include "SampleBuffer.h"

// A thread-safe queue of sample buffers, in arrival order or sorted by presentation time, with
// triggers that run a callback when a condition on the queue becomes true.
//  - A sorted queue orders by each buffer's presentation time (a sample buffer's output time
//    here), placing a buffer after every buffer whose time is earlier or equal, so buffers of
//    equal time leave in arrival order; a buffer without a valid time goes last.
//  - A trigger fires only when its condition goes from false to true, on the thread that changed
//    the queue, after the queue's lock is released (the callback may use the queue, and may remove
//    its own trigger). A trigger installed while its condition already holds waits for the next
//    change from false to true.
class BufferQueue {
 public:
  using Ptr = std::shared_ptr<BufferQueue>;

  enum class Ordering { Unsorted, SortedByOutputPresentationTime };
  enum class TriggerCondition { WhenBufferCountBecomesGreaterThan };

  // 0 is never a token.
  using TriggerToken = uint64_t;
  using TriggerCallback = std::function<void(TriggerToken token)>;

  static Ptr create(Ordering ordering);

  BufferQueue(const BufferQueue&) = delete;
  BufferQueue& operator=(const BufferQueue&) = delete;

  // False for a null buffer.
  bool enqueue(SampleBuffer::Ptr buffer);
  // The head, removed; null when empty.
  SampleBuffer::Ptr dequeue();
  // The head, left in place; null when empty.
  SampleBuffer::Ptr head() const;
  int64_t bufferCount() const;
  bool isEmpty() const;
  // Sum of the numeric durations of the buffers in the queue; 0/1 when there are none.
  MediaTime duration() const;
  // Removes every buffer.
  void reset();

  // 0 for a missing callback.
  TriggerToken installTrigger(TriggerCondition condition, int64_t threshold, TriggerCallback callback);
  // After this returns the trigger fires no more; a callback under way on another thread has
  // finished. Unknown tokens are ignored.
  void removeTrigger(TriggerToken token);

 private:
  struct Trigger {
    TriggerToken token = 0;
    TriggerCondition condition = TriggerCondition::WhenBufferCountBecomesGreaterThan;
    int64_t threshold = 0;
    TriggerCallback callback;
    bool lastState = false;  // under the queue's lock
    bool removed = false;    // under fireLock
    std::recursive_mutex fireLock;
  };

  explicit BufferQueue(Ordering ordering) : ordering_(ordering) {}
  bool holds(const Trigger& trigger) const;  // under the queue's lock
  // Under the queue's lock: the triggers whose condition has just become true.
  std::vector<std::shared_ptr<Trigger>> collectFiringTriggers();
  static void fire(const std::vector<std::shared_ptr<Trigger>>& triggers);

  const Ordering ordering_;
  mutable std::mutex mutex_;
  std::deque<SampleBuffer::Ptr> buffers_;
  std::vector<std::shared_ptr<Trigger>> triggers_;
  TriggerToken nextToken_ = 1;
};
