/*
 * Holds sample buffers in a deque and calls triggers when the buffer count crosses their
 * thresholds. Enqueue, dequeue and reset share one pattern: change the deque under mutex_, collect
 * the triggers that just became true in the same locked section, then run their callbacks once the
 * lock is gone. Two locks divide the work: mutex_ guards the queue and the trigger list, while
 * each trigger's own fireLock orders its callback against its removal.
 */
#include "BufferQueue.h"

#include <algorithm>

BufferQueue::Ptr BufferQueue::create(Ordering ordering) { return Ptr(new BufferQueue(ordering)); }

bool BufferQueue::enqueue(SampleBuffer::Ptr buffer) {
  if (!buffer) return false;
  std::vector<std::shared_ptr<Trigger>> firing;
  {
    std::lock_guard lock(mutex_);
    if (ordering_ == Ordering::SortedByOutputPresentationTime) {
      const MediaTime time = buffer->presentationTimeStamp();
      // The search relies on the deque being sorted already, which holds because this is the sole
      // insertion for this ordering. With times 1, 2, 2, 3 queued, a new 2 lands just before the
      // 3.
      auto at = std::upper_bound(buffers_.begin(), buffers_.end(), time,
                                 [](const MediaTime& t, const SampleBuffer::Ptr& queued) {
                                   return MediaTime::compare(t, queued->presentationTimeStamp()) < 0;
                                 });
      buffers_.insert(at, std::move(buffer));
    } else {
      buffers_.push_back(std::move(buffer));
    }
    firing = collectFiringTriggers();
  }
  fire(firing);
  return true;
}

SampleBuffer::Ptr BufferQueue::dequeue() {
  SampleBuffer::Ptr buffer;
  std::vector<std::shared_ptr<Trigger>> firing;
  {
    std::lock_guard lock(mutex_);
    if (buffers_.empty()) return nullptr;
    buffer = std::move(buffers_.front());
    buffers_.pop_front();
    firing = collectFiringTriggers();
  }
  fire(firing);
  return buffer;
}

SampleBuffer::Ptr BufferQueue::head() const {
  std::lock_guard lock(mutex_);
  return buffers_.empty() ? nullptr : buffers_.front();
}

int64_t BufferQueue::bufferCount() const {
  std::lock_guard lock(mutex_);
  return int64_t(buffers_.size());
}

bool BufferQueue::isEmpty() const {
  std::lock_guard lock(mutex_);
  return buffers_.empty();
}

MediaTime BufferQueue::duration() const {
  std::lock_guard lock(mutex_);
  MediaTime total = MediaTime::zero();
  for (const auto& buffer : buffers_) {
    const MediaTime d = buffer->duration();
    if (d.isNumeric()) total = total + d;
  }
  return total;
}

void BufferQueue::reset() {
  std::deque<SampleBuffer::Ptr> released;
  std::vector<std::shared_ptr<Trigger>> firing;
  {
    std::lock_guard lock(mutex_);
    released.swap(buffers_);
    // Emptying the queue makes a count condition with a threshold of 0 or more false; recording
    // that here lets the trigger fire again on the next rise.
    firing = collectFiringTriggers();
  }
  fire(firing);
  // The buffers go here, outside the lock.
}

BufferQueue::TriggerToken BufferQueue::installTrigger(TriggerCondition condition, int64_t threshold,
                                                      TriggerCallback callback) {
  if (!callback) return 0;
  auto trigger = std::make_shared<Trigger>();
  trigger->condition = condition;
  trigger->threshold = threshold;
  trigger->callback = std::move(callback);
  std::lock_guard lock(mutex_);
  trigger->token = nextToken_++;
  // With threshold 2 and three buffers queued this starts as true, so the first callback needs a
  // fall to two buffers and a rise back to three.
  trigger->lastState = holds(*trigger);
  triggers_.push_back(trigger);
  return trigger->token;
}

void BufferQueue::removeTrigger(TriggerToken token) {
  std::shared_ptr<Trigger> trigger;
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(triggers_.begin(), triggers_.end(), [token](const auto& t) { return t->token == token; });
    if (it == triggers_.end()) return;
    trigger = *it;
    triggers_.erase(it);
  }
  // Waits for a callback under way on another thread; from inside the callback itself the lock
  // is already ours.
  std::lock_guard fireLock(trigger->fireLock);
  // A thread may have collected this trigger before it left the list; fire() reads the flag under
  // the same lock and skips the callback.
  trigger->removed = true;
}

bool BufferQueue::holds(const Trigger& trigger) const {
  switch (trigger.condition) {
    case TriggerCondition::WhenBufferCountBecomesGreaterThan:
      return int64_t(buffers_.size()) > trigger.threshold;
  }
  return false;
}

// Stores the new state of every trigger, fired or not, so it must run once after each change to
// the deque, before mutex_ is released.
std::vector<std::shared_ptr<BufferQueue::Trigger>> BufferQueue::collectFiringTriggers() {
  std::vector<std::shared_ptr<Trigger>> firing;
  for (const auto& trigger : triggers_) {
    const bool state = holds(*trigger);
    if (state && !trigger->lastState) firing.push_back(trigger);
    trigger->lastState = state;
  }
  return firing;
}

void BufferQueue::fire(const std::vector<std::shared_ptr<Trigger>>& triggers) {
  for (const auto& trigger : triggers) {
    // Held during the callback so that removal elsewhere waits; being recursive, it lets the
    // callback remove its own trigger.
    std::lock_guard fireLock(trigger->fireLock);
    if (!trigger->removed) trigger->callback(trigger->token);
  }
}
