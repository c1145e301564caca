/*
 * Times queued buffers against a steady clock on one thread, run(), which is also where the buffer
 * callback is called. The owner's calls change the state under mutex_ and signal wake_, then note
 * the call in the shared Record under its own mutex and signal its `changed` condition. The two
 * mutexes are never held together, so someone waiting on the record cannot block playback. dispose
 * ends the thread and must come before the object's members go, which the destructor sees to.
 */
#include "RecordingPreviewAudioOutput.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

RecordingPreviewAudioOutput::RecordingPreviewAudioOutput(const AudioStreamBasicDescription& format,
                                                         BufferReturned bufferReturned, std::shared_ptr<Record> record)
    : format_(format),
      bufferReturned_(std::move(bufferReturned)),
      record_(record ? std::move(record) : std::make_shared<Record>()) {
  thread_ = std::thread([this] { run(); });
  // The thread may already be running; reset compares threadId_ under this mutex.
  std::lock_guard lock(mutex_);
  threadId_ = thread_.get_id();
}

RecordingPreviewAudioOutput::~RecordingPreviewAudioOutput() { dispose(); }

PreviewAudioOutputFactory RecordingPreviewAudioOutput::factory(std::shared_ptr<Record> record) {
  return [record](const AudioStreamBasicDescription& format,
                  BufferReturned bufferReturned) -> std::unique_ptr<PreviewAudioOutput> {
    return std::make_unique<RecordingPreviewAudioOutput>(format, std::move(bufferReturned), record);
  };
}

RecordingPreviewAudioOutput::Clock::duration RecordingPreviewAudioOutput::lengthOf(const Buffer& buffer) const {
  const uint32_t bytesPerFrame = std::max<uint32_t>(1, format_.mBytesPerFrame);
  const double rate = format_.mSampleRate > 0 ? format_.mSampleRate : 48000;
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(double(buffer.size / bytesPerFrame) / rate));
}

PreviewAudioOutput::Buffer* RecordingPreviewAudioOutput::allocateBuffer(uint32_t capacity) {
  auto buffer = std::make_unique<Buffer>();
  buffer->data = std::make_unique<uint8_t[]>(capacity);
  buffer->capacity = capacity;
  std::lock_guard lock(mutex_);
  // After dispose has begun no more buffers are made, and the one just built is freed on return.
  if (ending_) return nullptr;
  buffers_.push_back(std::move(buffer));
  return buffers_.back().get();
}

bool RecordingPreviewAudioOutput::enqueueBuffer(Buffer* buffer) {
  if (!buffer || buffer->size > buffer->capacity) return false;
  Queued queued;
  const uint32_t bytesPerFrame = std::max<uint32_t>(1, format_.mBytesPerFrame);
  queued.frames = buffer->size / bytesPerFrame;
  if (format_.mBitsPerChannel == 16) {
    // Copied before the buffer enters the queue: from then on the thread may hand it back and the
    // owner may refill it.
    queued.samples.resize(buffer->size / 2);
    std::memcpy(queued.samples.data(), buffer->data.get(), queued.samples.size() * 2);
    // Widened to 32 bits first, because the absolute value of -32768 does not fit in 16.
    for (int16_t sample : queued.samples) queued.peak = std::max(queued.peak, std::abs(int32_t(sample)));
  }
  {
    std::lock_guard lock(mutex_);
    if (ending_) return false;
    queue_.push_back(buffer);
  }
  wake_.notify_all();
  {
    std::lock_guard lock(record_->mutex);
    record_->queued.push_back(std::move(queued));
  }
  record_->changed.notify_all();
  return true;
}

bool RecordingPreviewAudioOutput::start() {
  {
    std::lock_guard lock(mutex_);
    if (ending_) return false;
    started_ = true;
    paused_ = false;
    // Starting again cancels a stop that is still waiting for the queue to run empty.
    stopWhenEmpty_ = false;
  }
  wake_.notify_all();
  {
    std::lock_guard lock(record_->mutex);
    ++record_->starts;
  }
  record_->changed.notify_all();
  return true;
}

void RecordingPreviewAudioOutput::pause() {
  {
    std::lock_guard lock(mutex_);
    paused_ = true;
  }
  wake_.notify_all();
  {
    std::lock_guard lock(record_->mutex);
    ++record_->pauses;
  }
  record_->changed.notify_all();
}

void RecordingPreviewAudioOutput::stop() {
  {
    std::lock_guard lock(mutex_);
    // Only a mark: run() goes on playing and clears started_ once the queue is empty.
    stopWhenEmpty_ = true;
  }
  wake_.notify_all();
  {
    std::lock_guard lock(record_->mutex);
    ++record_->stops;
  }
  record_->changed.notify_all();
}

void RecordingPreviewAudioOutput::reset() {
  {
    std::unique_lock lock(mutex_);
    if (ending_) return;
    for (Buffer* buffer : queue_) dropped_.push_back(buffer);
    queue_.clear();
    // Tells run() that the buffer it was timing is gone, even if the same buffer is soon at the
    // head again.
    headTimed_ = false;
    // run() hands back the dropped buffers before it raises resetsDone_ to resetsAsked_, so
    // reaching the ticket means this call's buffers are back. If two threads hold tickets 1 and 2,
    // one step to 2 releases both.
    const uint64_t ticket = ++resetsAsked_;
    wake_.notify_all();
    // From the output's own thread the buffers go back at its next turn.
    if (std::this_thread::get_id() != threadId_) {
      wake_.wait(lock, [&] { return resetsDone_ >= ticket || ending_; });
    }
  }
  {
    std::lock_guard lock(record_->mutex);
    ++record_->resets;
  }
  record_->changed.notify_all();
}

void RecordingPreviewAudioOutput::dispose() {
  {
    std::lock_guard lock(mutex_);
    if (ending_ && !thread_.joinable()) return;
    ending_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) {
    if (std::this_thread::get_id() == thread_.get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
  {
    // The buffers still queued are forgotten, not handed back.
    std::lock_guard lock(mutex_);
    queue_.clear();
    dropped_.clear();
  }
  {
    std::lock_guard lock(record_->mutex);
    record_->disposed = true;
  }
  record_->changed.notify_all();
}

void RecordingPreviewAudioOutput::run() {
  std::unique_lock lock(mutex_);
  auto handBack = [&](Buffer* buffer) {
    // Released around the callback, because the owner may call enqueueBuffer from it, which takes
    // the same mutex.
    lock.unlock();
    if (bufferReturned_) bufferReturned_(buffer);
    {
      std::lock_guard recordLock(record_->mutex);
      ++record_->returned;
    }
    record_->changed.notify_all();
    lock.lock();
  };
  while (!ending_) {
    // Dropped buffers go first, one per round, and only when none is left is the reset below
    // reported as done.
    if (!dropped_.empty()) {
      Buffer* buffer = dropped_.front();
      dropped_.pop_front();
      handBack(buffer);
      continue;
    }
    if (resetsDone_ < resetsAsked_) {
      resetsDone_ = resetsAsked_;
      wake_.notify_all();
      continue;
    }
    const bool playing = started_ && !paused_ && !queue_.empty() && !record_->holding.load();
    if (!playing) {
      // A stop takes effect here, when the last queued buffer has been played.
      if (started_ && stopWhenEmpty_ && queue_.empty()) {
        started_ = false;
        stopWhenEmpty_ = false;
      }
      wake_.wait(lock);
      continue;
    }
    if (!headTimed_) {
      headLeft_ = lengthOf(*queue_.front());
      headTimed_ = true;
    }
    const Clock::time_point began = Clock::now();
    const Buffer* head = queue_.front();
    // The wait ends early on each signal, so the time really spent is subtracted afterwards. If a
    // 20 ms buffer is paused after 5 ms, headLeft_ keeps 15 ms, and playback resumes with those.
    wake_.wait_until(lock, began + headLeft_);
    headLeft_ -= Clock::now() - began;
    // The mutex was released during the wait, so a reset may have taken the head away or put
    // another buffer there.
    if (ending_ || queue_.empty() || queue_.front() != head || !headTimed_) continue;
    if (headLeft_ > Clock::duration::zero()) continue;  // paused or woken early
    Buffer* played = queue_.front();
    queue_.pop_front();
    headTimed_ = false;
    handBack(played);
  }
}
