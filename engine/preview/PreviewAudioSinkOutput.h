#pragma once

#include "PreviewAudioOutput.h"

#include <memory>

// The preview's sound on the default sound device: a Qt audio sink in push mode on a thread of its
// own, which writes the queued buffers into the sink as it takes them and hands each buffer back
// once it is written. Without a sound device, or one that does not take the format, no output is
// made.
class PreviewAudioSinkOutput : public PreviewAudioOutput {
 public:
  static PreviewAudioOutputFactory factory();
  static std::unique_ptr<PreviewAudioOutput> create(const AudioStreamBasicDescription& format,
                                                    BufferReturned bufferReturned);
  ~PreviewAudioSinkOutput() override;

  Buffer* allocateBuffer(uint32_t capacity) override;
  bool enqueueBuffer(Buffer* buffer) override;
  bool start() override;
  void pause() override;
  void stop() override;
  void reset() override;
  void dispose() override;

  struct Worker;

 private:
  explicit PreviewAudioSinkOutput(std::unique_ptr<Worker> worker);
  std::unique_ptr<Worker> worker_;
};
