#pragma once

#include "AudioStreamBasicDescription.h"

#include <cstdint>
#include <functional>
#include <memory>

// A sound output fed with rotating buffers, in the manner of an audio output queue: the owner
// allocates buffers, fills and queues them; each buffer comes back through the callback, on the
// output's own thread, once it has been played (or dropped by reset). Nothing plays before start.
class PreviewAudioOutput {
 public:
  struct Buffer {
    std::unique_ptr<uint8_t[]> data;
    uint32_t capacity = 0;  // bytes
    uint32_t size = 0;      // bytes to play
  };
  // Called with a buffer the output has finished with; the owner may queue it again.
  using BufferReturned = std::function<void(Buffer* buffer)>;

  virtual ~PreviewAudioOutput() = default;

  // A buffer of `capacity` bytes, owned by the output until dispose; null when it cannot be made.
  virtual Buffer* allocateBuffer(uint32_t capacity) = 0;
  // Queues the buffer's first `size` bytes; false when the output does not take it.
  virtual bool enqueueBuffer(Buffer* buffer) = 0;
  virtual bool start() = 0;
  // Holds playback where it is; start resumes.
  virtual void pause() = 0;
  // Plays out what is queued, then stops (not immediately).
  virtual void stop() = 0;
  // Drops everything queued: each dropped buffer comes back through the callback before this
  // returns. The output stays started or paused as it was.
  virtual void reset() = 0;
  // Ends the output now: no callback runs after this returns, and the buffers are freed.
  virtual void dispose() = 0;
};

// Makes an output for the format, calling back on the output's own thread; null when none can be
// made (no sound device).
using PreviewAudioOutputFactory = std::function<std::unique_ptr<PreviewAudioOutput>(
    const AudioStreamBasicDescription& format, PreviewAudioOutput::BufferReturned bufferReturned)>;
