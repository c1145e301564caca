#pragma once

#include "AudioConverter.h"
#include "AudioStreamBasicDescription.h"
#include "SampleBuffer.h"
#include "VNKCircularBuffer.h"

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <vector>

// The state of one input (one audio track) of the audio engine: its format and the format its
// converted samples take, its gain and first output channel, its converter, the buffers waiting
// for the converter, the converted samples waiting to be mixed or handed on, and the bookkeeping
// that lines it up with the sync time.
class VNKAudioInputContext {
 public:
  VNKAudioInputContext(const AudioStreamBasicDescription& format, double volume, uint64_t outputChannelOffset);
  VNKAudioInputContext(const VNKAudioInputContext&) = delete;
  VNKAudioInputContext& operator=(const VNKAudioInputContext&) = delete;

  const AudioStreamBasicDescription& format() const { return format_; }
  void setFormat(const AudioStreamBasicDescription& format) { format_ = format; }
  // The format the converter produces and the ring buffers hold; all zero while unset.
  const AudioStreamBasicDescription& outputFormat() const { return outputFormat_; }
  void setOutputFormat(const AudioStreamBasicDescription& format) { outputFormat_ = format; }
  // Bytes of one sample frame in the ring buffers (of one channel when they hold one each).
  uint32_t bytesPerFrame() const { return outputFormat_.mBytesPerPacket; }

  // Clamped to 0..2.
  double volume() const { return volume_; }
  void setVolume(double volume);
  uint64_t outputChannelOffset() const { return outputChannelOffset_; }
  void setOutputChannelOffset(uint64_t offset) { outputChannelOffset_ = offset; }
  const QByteArray& magicCookie() const { return magicCookie_; }
  void setMagicCookie(const QByteArray& cookie) { magicCookie_ = cookie; }

  AudioConverter* audioConverter() const { return audioConverter_.get(); }
  void setAudioConverter(std::unique_ptr<AudioConverter> converter) { audioConverter_ = std::move(converter); }

  // Carried fraction of output frames, in units of 1/(the buffers' duration time scale).
  uint64_t rateConversionRemainder() const { return rateConversionRemainder_; }
  void setRateConversionRemainder(uint64_t remainder) { rateConversionRemainder_ = remainder; }
  // Converted frames still to discard before the sync time.
  uint64_t samplesToDrop() const { return samplesToDrop_; }
  void setSamplesToDrop(uint64_t samples) { samplesToDrop_ = samples; }

  const std::vector<std::unique_ptr<VNKCircularBuffer>>& circularBuffers() const { return circularBuffers_; }
  void addCircularBuffer(std::unique_ptr<VNKCircularBuffer> buffer) { circularBuffers_.push_back(std::move(buffer)); }

  // True once after each clearSyncToken (and once from the start): the gap step runs then.
  bool takeSyncToken();
  void clearSyncToken() { audioSyncToken_ = false; }

  // The buffer the converter takes on its next pull.
  void setNextSampleBuffer(SampleBuffer::Ptr sampleBuffer) { nextSampleBuffer_ = std::move(sampleBuffer); }
  const SampleBuffer::Ptr& currentSampleBuffer() const { return currentSampleBuffer_; }
  // The converter's input procedure: lets the current buffer go, hands over the waiting one (if
  // any) and answers 0, else answers -1 with no data.
  int32_t supplyInput(AudioConverterInputData& data);

 private:
  bool audioSyncToken_ = false;
  QByteArray magicCookie_;
  double volume_ = 0.5;
  uint64_t outputChannelOffset_ = 0;
  std::unique_ptr<AudioConverter> audioConverter_;
  uint64_t rateConversionRemainder_ = 0;
  SampleBuffer::Ptr currentSampleBuffer_;
  SampleBuffer::Ptr nextSampleBuffer_;
  std::vector<std::unique_ptr<VNKCircularBuffer>> circularBuffers_;
  uint64_t samplesToDrop_ = 0;
  AudioStreamBasicDescription format_;
  AudioStreamBasicDescription outputFormat_;
  AudioBuffer inputBuffer_;
};
