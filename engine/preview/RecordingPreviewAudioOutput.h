#pragma once

#include "PreviewAudioOutput.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A sound output without a device: it plays its queued buffers out at real time on its own thread
// (a buffer comes back once its length of sound has passed while started) and records every
// buffer queued. For tests and the probe.
class RecordingPreviewAudioOutput : public PreviewAudioOutput {
 public:
  struct Queued {
    uint32_t frames = 0;
    int32_t peak = 0;  // the largest sample, as an absolute value
    std::vector<int16_t> samples;
  };
  // What a run of the output records, shared with whoever made it.
  struct Record {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Queued> queued;  // in the order queued
    uint64_t returned = 0;       // buffers handed back
    uint32_t starts = 0;
    uint32_t pauses = 0;
    uint32_t stops = 0;
    uint32_t resets = 0;
    bool disposed = false;
    // While set, nothing plays and no buffer comes back (set before starting; for tests).
    std::atomic<bool> holding{false};
    // Waits until `done` holds (under the mutex) or the timeout passes; returns `done()`.
    template <typename Done>
    bool waitFor(Done done, std::chrono::milliseconds timeout) {
      std::unique_lock lock(mutex);
      return changed.wait_for(lock, timeout, [&] { return done(*this); });
    }
  };

  RecordingPreviewAudioOutput(const AudioStreamBasicDescription& format, BufferReturned bufferReturned,
                              std::shared_ptr<Record> record);
  ~RecordingPreviewAudioOutput() override;

  // A factory whose outputs record into `record` (a new record per output when null).
  static PreviewAudioOutputFactory factory(std::shared_ptr<Record> record);

  Buffer* allocateBuffer(uint32_t capacity) override;
  bool enqueueBuffer(Buffer* buffer) override;
  bool start() override;
  void pause() override;
  void stop() override;
  void reset() override;
  void dispose() override;

 private:
  using Clock = std::chrono::steady_clock;
  void run();
  Clock::duration lengthOf(const Buffer& buffer) const;

  const AudioStreamBasicDescription format_;
  const BufferReturned bufferReturned_;
  const std::shared_ptr<Record> record_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::unique_ptr<Buffer>> buffers_;
  std::deque<Buffer*> queue_;
  std::deque<Buffer*> dropped_;   // reset's buffers, on their way back
  uint64_t resetsAsked_ = 0;
  uint64_t resetsDone_ = 0;
  bool started_ = false;
  bool paused_ = false;
  bool stopWhenEmpty_ = false;
  bool ending_ = false;
  // The head buffer's time left to play; counted down only while playing.
  Clock::duration headLeft_{};
  bool headTimed_ = false;
  std::thread thread_;
  std::thread::id threadId_;
};
