#pragma once

#include "AudioConverter.h"
#include "AudioStreamBasicDescription.h"
#include "FormatDescription.h"
#include "MediaTime.h"
#include "SampleBuffer.h"
#include "VNKAudioInputContext.h"
#include "VNKCircularBuffer.h"
#include "VNKMatrixMixer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Turns the audio tracks of one media file into interleaved PCM of one output format, offline:
// everything happens inside processBuffer, which converts one track's buffer, lines it up with
// the sync time, mixes the tracks side by side over the output channels and hands what is ready
// on before it returns. Calls must not overlap; the engine takes no locks.
class VNKAudioEngine {
 public:
  // Receives produced output bytes, synchronously, in time order.
  using OutputCallback = std::function<void(const uint8_t* bytes, uint64_t length)>;
  // Told the length of every write into the output ring buffer.
  using WriteObserver = std::function<void(uint64_t length)>;

  static constexpr uint32_t kMaximumFramesPerRender = 2048;
  static constexpr uint32_t kMixerSampleRate = 48000;
  // Input ring buffers: one second of output frames without mixing, three seconds per channel
  // with it.
  static constexpr uint32_t kDirectRingFrames = 48000;
  static constexpr uint32_t kMixerRingFrames = 144000;

  VNKAudioEngine();
  ~VNKAudioEngine();
  VNKAudioEngine(const VNKAudioEngine&) = delete;
  VNKAudioEngine& operator=(const VNKAudioEngine&) = delete;

  // Master gain, clamped to 0..2; it enters the mix only when set before start.
  void setOutputVolume(double volume);
  double outputVolume() const { return outputVolume_; }
  void setOutputFormat(const AudioStreamBasicDescription& format) { outputFormat_ = format; }
  const AudioStreamBasicDescription& outputFormat() const { return outputFormat_; }

  // One input per track, before start: its first output channel follows the channels of the
  // inputs added so far. False (nothing added) without an audio description or after start.
  bool addInputWithFormatDescription(const FormatDescription::Ptr& formatDescription, double volume);
  // Keeps the decoder configuration of an AAC or Apple Lossless track.
  bool addInputWithFormatDescription(const FormatDescription::Ptr& formatDescription, double volume,
                                     uint64_t outputChannelOffset);
  bool addInputWithAudioStreamBasicDescription(const AudioStreamBasicDescription& format, double volume,
                                               uint64_t outputChannelOffset);

  // Builds the conversion and mixing path, once; false when it cannot (the owner then drops the
  // engine). Mixing is needed for more than one input, any gain other than 1 or a master gain set
  // before; without it a buffer already in the output format is handed on without a copy.
  bool start();

  // Where output goes: a callback, or a ring buffer that gets it in pieces no larger than its free
  // space (what does not fit is dropped and logged). Each replaces the other; with neither, output
  // is discarded.
  void setOutputCallback(OutputCallback callback);
  const OutputCallback& outputCallback() const { return outputCallback_; }
  void setOutputBuffer(VNKCircularBuffer* buffer, WriteObserver didWrite = {});
  VNKCircularBuffer* outputBuffer() const { return outputBuffer_; }

  // The position output starts at, as output frames; forgets every input's buffered state.
  void setSyncTime(const MediaTime& time);
  const MediaTime& syncTime() const { return syncTime_; }

  // Converts, aligns and mixes one buffer of one input and hands on what is ready. With sync, the
  // buffer's presentation time places it against the sync time: audio before it is dropped, audio
  // that starts after it is preceded by silence. An input index out of range does nothing.
  void processBuffer(const SampleBuffer::Ptr& buffer, uint64_t forInput, bool sync);

  // Mixing path: renders, in slices, as much as every input can supply.
  void processGraph();
  // Frames every input can supply now (0 without mixing).
  uint64_t samplesAvailableForProcessing() const;

  bool isStarted() const { return started_; }
  bool shouldUseGraph() const { return shouldUseGraph_; }
  uint64_t numberOfInputChannels() const { return numberOfInputChannels_; }
  const std::vector<std::unique_ptr<VNKAudioInputContext>>& inputs() const { return inputs_; }
  // Present once start has built the mixing path.
  const VNKMatrixMixer* mixer() const { return mixer_.get(); }
  // Output frames rendered by the mixing path since creation.
  int64_t sampleTime() const { return sampleTime_; }

 private:
  bool startWithoutGraph();
  bool startWithGraph();
  void processWithoutConverter(VNKAudioInputContext& input, const SampleBuffer& buffer);
  void processWithConverter(VNKAudioInputContext& input, const SampleBuffer::Ptr& buffer, bool dropAll,
                            uint64_t dropLeading);
  void insertLeadingSilence(VNKAudioInputContext& input, int64_t frames, int64_t presentation);
  int64_t expectedFrames(VNKAudioInputContext& input, const MediaTime& duration) const;
  int32_t outputRate() const;
  uint32_t outputBytesPerFrame() const { return outputFormat_.mBytesPerPacket; }
  void logSyncIssue(int64_t presentation) const;

  // Output.
  void handOn(const uint8_t* bytes, uint64_t length);
  // Silence, as much as the output can take; false when not all of it fitted.
  bool handOnSilence(uint64_t length);
  uint64_t writeToOutputBuffer(const uint8_t* bytes, uint64_t length);

  std::vector<std::unique_ptr<VNKAudioInputContext>> inputs_;
  uint64_t numberOfInputChannels_ = 0;
  AudioStreamBasicDescription outputFormat_;
  MediaTime syncTime_ = MediaTime::make(0, 48000);
  int64_t sampleTime_ = 0;
  bool shouldUseGraph_ = false;
  bool started_ = false;
  double outputVolume_ = 1.0;
  OutputCallback outputCallback_;
  VNKCircularBuffer* outputBuffer_ = nullptr;
  WriteObserver didWrite_;
  std::vector<uint8_t> silence_;

  // Conversion into the input rings, reused by every buffer.
  std::vector<AudioBuffer> convertBuffers_;

  // Mixing path: non-interleaved float at 48 kHz into the mixer, its output converted to the
  // output format.
  AudioStreamBasicDescription mixerFormat_;
  std::unique_ptr<VNKMatrixMixer> mixer_;
  std::unique_ptr<AudioConverter> outputConverter_;
  std::vector<const float*> mixInputs_;
  std::vector<float> mixSamples_;
  std::vector<float*> mixOutputs_;
  std::vector<AudioBuffer> mixBuffers_;
  std::vector<uint8_t> renderBytes_;
};
