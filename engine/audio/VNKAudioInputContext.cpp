/*
 * Feeds one track's buffers to its converter through two slots. setNextSampleBuffer parks a
 * buffer, and the converter's pull in supplyInput moves it to the current slot, whose memory the
 * converter then reads in place until the next pull.
 */
#include "VNKAudioInputContext.h"

#include <algorithm>

VNKAudioInputContext::VNKAudioInputContext(const AudioStreamBasicDescription& format, double volume,
                                           uint64_t outputChannelOffset)
    : outputChannelOffset_(outputChannelOffset), format_(format) {
  setVolume(volume);
}

// NaN is the one value unequal to itself; it becomes 0 here because clamp would let it through.
void VNKAudioInputContext::setVolume(double volume) { volume_ = volume == volume ? std::clamp(volume, 0.0, 2.0) : 0.0; }

bool VNKAudioInputContext::takeSyncToken() {
  if (audioSyncToken_) return false;
  audioSyncToken_ = true;
  return true;
}

int32_t VNKAudioInputContext::supplyInput(AudioConverterInputData& data) {
  currentSampleBuffer_ = std::move(nextSampleBuffer_);
  nextSampleBuffer_.reset();
  if (!currentSampleBuffer_) {
    data = AudioConverterInputData{};
    return -1;
  }
  const BlockBuffer& bytes = currentSampleBuffer_->dataBuffer();
  // Sizes are 32-bit here, so larger counts are cut to UINT32_MAX.
  inputBuffer_ = AudioBuffer{format_.mChannelsPerFrame, uint32_t(std::min<size_t>(bytes.size(), UINT32_MAX)),
                             const_cast<uint8_t*>(bytes.data())};
  data.buffers = std::span<const AudioBuffer>(&inputBuffer_, 1);
  data.numberOfPackets = uint32_t(std::clamp<int64_t>(currentSampleBuffer_->numSamples(), 0, UINT32_MAX));
  data.packetDescriptions = currentSampleBuffer_->packetDescriptions();
  return 0;
}
