/*
 * Turns the sample buffers of one or more inputs into a single PCM stream for a callback or a
 * caller's ring buffer. Inputs and the output format have to be in place before start(), which
 * chooses between a direct path and a mixing path and builds the converters and rings for it.
 * processBuffer() then lines each buffer up with the sync time and converts it where needed. On
 * the direct path the result goes straight to the output; on the mixing path it waits in rings
 * until every input has frames, and processGraph() mixes, converts and hands them on.
 */
#include "VNKAudioEngine.h"

#include "VNKLogController.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr uint32_t kAAC = fourCC("aac ");
constexpr uint32_t kAppleLossless = fourCC("alac");
// Silence handed to an output callback in pieces of this many frames.
constexpr uint32_t kSilenceFrames = 4096;

void log(const QString& message, int level, bool show) {
  VNKLogController::sharedLogController().logMessage(message, level, show);
}

// NaN is the one value not equal to itself; it becomes 0, since std::clamp would let it through.
// Otherwise 3.0 gives 2.0 and -1.0 gives 0.0.
double clampedVolume(double volume) { return volume == volume ? std::clamp(volume, 0.0, 2.0) : 0.0; }

// The packed flag, when the bytes of a linear PCM format hold nothing but its samples.
AudioStreamBasicDescription withPackedFlag(AudioStreamBasicDescription format) {
  // 16-bit stereo in 4-byte packets gets the flag, as 16 / 8 * 2 = 4; 24-bit stereo in 8-byte
  // packets does not, as 3 * 2 = 6. The comparisons below include the flags, so a missing one
  // would make equal formats look different and cost a converter.
  if (format.mFormatID == kAudioFormatLinearPCM &&
      format.mBitsPerChannel / 8 * format.mChannelsPerFrame == format.mBytesPerPacket) {
    format.mFormatFlags |= kAudioFormatFlagIsPacked;
  }
  return format;
}

bool sameFormat(const AudioStreamBasicDescription& a, const AudioStreamBasicDescription& b) {
  return a.mFormatID == b.mFormatID && a.mBitsPerChannel == b.mBitsPerChannel &&
         a.mBytesPerPacket == b.mBytesPerPacket && a.mFormatFlags == b.mFormatFlags && a.mSampleRate == b.mSampleRate &&
         a.mChannelsPerFrame == b.mChannelsPerFrame;
}

// Equal apart from the channel count.
bool sameMixerFormat(const AudioStreamBasicDescription& a, const AudioStreamBasicDescription& b) {
  return a.mFormatID == b.mFormatID && a.mSampleRate == b.mSampleRate && a.mFormatFlags == b.mFormatFlags &&
         a.mBytesPerFrame == b.mBytesPerFrame && a.mBytesPerPacket == b.mBytesPerPacket &&
         a.mBitsPerChannel == b.mBitsPerChannel && a.mFramesPerPacket == b.mFramesPerPacket;
}

// The upper limit exists because outputRate() passes the rate on as a 32-bit timescale. A NaN rate
// fails both comparisons and is refused.
bool usableOutputFormat(const AudioStreamBasicDescription& format) {
  return format.mFormatID == kAudioFormatLinearPCM && format.mChannelsPerFrame > 0 && format.mBytesPerPacket > 0 &&
         format.mSampleRate >= 1 && format.mSampleRate <= double(std::numeric_limits<int32_t>::max());
}

}  // namespace

VNKAudioEngine::VNKAudioEngine() = default;

VNKAudioEngine::~VNKAudioEngine() = default;

void VNKAudioEngine::setOutputVolume(double volume) { outputVolume_ = clampedVolume(volume); }

bool VNKAudioEngine::addInputWithFormatDescription(const FormatDescription::Ptr& formatDescription, double volume) {
  // The default offset is the number of channels added so far, which puts inputs side by side: a
  // stereo input takes offset 0 and the next one offset 2.
  return addInputWithFormatDescription(formatDescription, volume, numberOfInputChannels_);
}

bool VNKAudioEngine::addInputWithFormatDescription(const FormatDescription::Ptr& formatDescription, double volume,
                                                   uint64_t outputChannelOffset) {
  if (!formatDescription || !formatDescription->audioStreamBasicDescription()) return false;
  const AudioStreamBasicDescription& format = *formatDescription->audioStreamBasicDescription();
  if (!addInputWithAudioStreamBasicDescription(format, volume, outputChannelOffset)) return false;
  if ((format.mFormatID == kAAC || format.mFormatID == kAppleLossless) && !formatDescription->magicCookie().isEmpty()) {
    // back() is the input that the call above has just appended. The cookie must be stored before
    // start(), which passes it to the converter.
    inputs_.back()->setMagicCookie(formatDescription->magicCookie());
  }
  return true;
}

bool VNKAudioEngine::addInputWithAudioStreamBasicDescription(const AudioStreamBasicDescription& format, double volume,
                                                             uint64_t outputChannelOffset) {
  // Rings, converters and mixer are sized for the inputs present at start(), so none can join
  // later.
  if (started_) return false;
  auto input = std::make_unique<VNKAudioInputContext>(format, clampedVolume(volume), outputChannelOffset);
  numberOfInputChannels_ += format.mChannelsPerFrame;
  // The direct path applies no gain, so a single input with a volume other than 1.0 is enough to
  // require the mixer.
  shouldUseGraph_ = shouldUseGraph_ || input->volume() != 1.0;
  inputs_.push_back(std::move(input));
  return true;
}

// Frames per second used as the timescale for sync times and durations. A fraction is cut off, so
// 44100.5 gives 44100; a rate outside the 32-bit range gives the mixer's rate.
int32_t VNKAudioEngine::outputRate() const {
  return outputFormat_.mSampleRate >= 1 && outputFormat_.mSampleRate <= double(std::numeric_limits<int32_t>::max())
             ? int32_t(outputFormat_.mSampleRate)
             : int32_t(kMixerSampleRate);
}

bool VNKAudioEngine::start() {
  if (started_ || !usableOutputFormat(outputFormat_)) return false;
  // Mixing is needed for an output volume other than 1.0 or for a second input. Volumes are read
  // while the graph is built, so they have to be set before this.
  shouldUseGraph_ = shouldUseGraph_ || outputVolume_ != 1.0 || inputs_.size() > 1;
  const bool started = shouldUseGraph_ ? startWithGraph() : startWithoutGraph();
  if (!started) return false;
  silence_.assign(size_t(kSilenceFrames) * outputBytesPerFrame(), 0);
  started_ = true;
  return true;
}

bool VNKAudioEngine::startWithoutGraph() {
  // The inputs get the same treatment below; sameFormat() compares the flags, so both sides need
  // it.
  if (outputFormat_.mBytesPerPacket == outputFormat_.mChannelsPerFrame * (outputFormat_.mBitsPerChannel / 8)) {
    outputFormat_.mFormatFlags |= kAudioFormatFlagIsPacked;
  }
  // Room for kDirectRingFrames samples of one output channel, then multiplied by the input's
  // channel count. With 16-bit stereo output that is 2 bytes per frame for a mono input and 4 for
  // a stereo one.
  const uint32_t perChannel = outputFormat_.mBytesPerPacket * kDirectRingFrames / outputFormat_.mChannelsPerFrame;
  for (const auto& input : inputs_) {
    input->addCircularBuffer(std::make_unique<VNKCircularBuffer>(
        QString(), uint64_t(uint32_t(perChannel * input->format().mChannelsPerFrame))));
    input->setFormat(withPackedFlag(input->format()));
    // Without a converter, processBuffer() takes the route that hands the input's bytes on
    // unchanged.
    if (sameFormat(input->format(), outputFormat_)) continue;
    input->setOutputFormat(outputFormat_);
    int32_t status = 0;
    auto converter = AudioConverter::create(input->format(), outputFormat_, &status);
    if (!converter) {
      log(QStringLiteral("Failed to create AudioConverter. Error: %1").arg(status), VNKLogLevelError, true);
      return false;
    }
    if (!input->magicCookie().isEmpty()) {
      // A refused cookie is only logged here and the start goes on, whereas startWithGraph() gives
      // up on it.
      if (const int32_t result = converter->setDecompressionMagicCookie(input->magicCookie()); result != 0) {
        log(QStringLiteral("Failed to set magic cookie for AudioConverter. Error: %1").arg(result), VNKLogLevelError,
            true);
      }
    }
    input->setAudioConverter(std::move(converter));
  }
  convertBuffers_.assign(1, AudioBuffer{});
  return true;
}

bool VNKAudioEngine::startWithGraph() {
  const uint32_t outputChannels = outputFormat_.mChannelsPerFrame;
  mixerFormat_ = AudioStreamBasicDescription{};
  mixerFormat_.mSampleRate = kMixerSampleRate;
  mixerFormat_.mFormatID = kAudioFormatLinearPCM;
  // Non-interleaved means one buffer per channel, so the 4 bytes per frame set below describe a
  // single channel whatever the channel count.
  mixerFormat_.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kAudioFormatFlagIsNonInterleaved;
  mixerFormat_.mBytesPerPacket = mixerFormat_.mBytesPerFrame = sizeof(float);
  mixerFormat_.mFramesPerPacket = 1;
  mixerFormat_.mChannelsPerFrame = outputChannels;
  mixerFormat_.mBitsPerChannel = 32;

  int32_t status = 0;
  outputConverter_ = AudioConverter::create(mixerFormat_, outputFormat_, &status);
  if (!outputConverter_) {
    log(QStringLiteral("Could not set output format on Output AU. Error: %1").arg(status), VNKLogLevelError, true);
    return false;
  }

  // All inputs share convertBuffers_, so it is sized for the one with the most channels.
  uint32_t largestChannels = 1;
  for (const auto& input : inputs_) {
    input->setFormat(withPackedFlag(input->format()));
    if (sameMixerFormat(input->format(), mixerFormat_)) {
      input->setOutputFormat(input->format());
    } else {
      AudioStreamBasicDescription target = mixerFormat_;
      // The converter changes sample type and rate but keeps the input's channel count; spreading
      // channels over the outputs is left to the mixer.
      target.mChannelsPerFrame = input->format().mChannelsPerFrame;
      auto converter = AudioConverter::create(input->format(), target, &status);
      if (!converter) {
        log(QStringLiteral("Failed to create AudioConverter. Error: %1").arg(status), VNKLogLevelError, true);
        return false;
      }
      if (!input->magicCookie().isEmpty() && converter->setDecompressionMagicCookie(input->magicCookie()) != 0) {
        return false;
      }
      input->setAudioConverter(std::move(converter));
      input->setOutputFormat(target);
    }
    const uint32_t channels = input->outputFormat().mChannelsPerFrame;
    largestChannels = std::max(largestChannels, channels);
    // One ring per channel, matching the non-interleaved layout. processGraph() gives the mixer a
    // read pointer into each of them.
    for (uint32_t k = 0; k < channels; ++k) {
      input->addCircularBuffer(
          std::make_unique<VNKCircularBuffer>(QString(), uint64_t(input->bytesPerFrame()) * kMixerRingFrames));
    }
  }

  uint32_t inputChannels = 0;
  for (const auto& input : inputs_) inputChannels += input->outputFormat().mChannelsPerFrame;
  mixer_ = std::make_unique<VNKMatrixMixer>(inputChannels, outputChannels);
  // One row per input channel and one column per output channel, plus an extra row and column. Two
  // inputs and two outputs give 3 * 3 = 9 cells, with the corner at 2 * 3 + 2 = 8. Cells left at
  // zero pass nothing.
  std::vector<float> levels(size_t(inputChannels + 1) * (outputChannels + 1), 0.0f);
  auto at = [&](uint64_t row, uint64_t column) -> float& {
    return levels[size_t(row * (outputChannels + 1) + column)];
  };
  at(inputChannels, outputChannels) = float(outputVolume_);
  uint64_t base = 0;
  for (const auto& input : inputs_) {
    const uint64_t offset = input->outputChannelOffset();
    for (uint32_t j = 0; j < input->outputFormat().mChannelsPerFrame; ++j) {
      at(base + j, outputChannels) = 1.0f;
      // Channels beyond the last output get no connection. A stereo input at offset 1 with two
      // outputs sends its first channel to output 1, while its second would need output 2 and is
      // left out.
      if (offset + j < outputChannels) at(base + j, offset + j) = 1.0f;
      if (base + j < outputChannels) at(inputChannels, base + j) = float(input->volume());
    }
    base += input->outputFormat().mChannelsPerFrame;
  }
  mixer_->setLevels(levels);

  mixInputs_.assign(inputChannels, nullptr);
  mixSamples_.assign(size_t(outputChannels) * kMaximumFramesPerRender, 0.0f);
  mixOutputs_.resize(outputChannels);
  mixBuffers_.resize(outputChannels);
  // The pointers lead into mixSamples_, one stretch of kMaximumFramesPerRender samples per
  // channel, so that vector must not be resized afterwards without setting them again.
  for (uint32_t o = 0; o < outputChannels; ++o)
    mixOutputs_[o] = mixSamples_.data() + size_t(o) * kMaximumFramesPerRender;
  // The largest slice the mixer renders, scaled to the output rate, with 64 frames to spare. An
  // output at twice the mixer's rate gets 2 * kMaximumFramesPerRender + 64 frames.
  const double ratio = outputFormat_.mSampleRate / kMixerSampleRate;
  renderBytes_.assign((size_t(std::ceil(kMaximumFramesPerRender * ratio)) + 64) * outputBytesPerFrame(), 0);
  convertBuffers_.assign(largestChannels, AudioBuffer{});
  return true;
}

// Callback and ring buffer exclude each other: setting one clears the other, together with the
// write observer.
void VNKAudioEngine::setOutputCallback(OutputCallback callback) {
  outputCallback_ = std::move(callback);
  outputBuffer_ = nullptr;
  didWrite_ = nullptr;
}

// The buffer is kept as a plain pointer and not owned, so it must outlive its use here. A null
// buffer leaves no output at all, and handOn() then discards the audio.
void VNKAudioEngine::setOutputBuffer(VNKCircularBuffer* buffer, WriteObserver didWrite) {
  outputBuffer_ = buffer;
  didWrite_ = buffer ? std::move(didWrite) : WriteObserver();
  outputCallback_ = nullptr;
}

void VNKAudioEngine::setSyncTime(const MediaTime& time) {
  // Stored in output frames, so that processBuffer() can compare it directly with a presentation
  // time converted to the same scale.
  syncTime_ = time.convertScale(outputRate(), MediaTime::RoundingMethod::QuickTime);
  for (const auto& input : inputs_) {
    input->clearSyncToken();
    input->setSamplesToDrop(0);
    if (input->rateConversionRemainder() != 0) {
      input->setRateConversionRemainder(0);
      if (AudioConverter* converter = input->audioConverter()) converter->reset();
    }
    // Audio queued for the old position must not be mixed with audio for the new one.
    for (const auto& ring : input->circularBuffers()) ring->reset();
  }
}

void VNKAudioEngine::logSyncIssue(int64_t presentation) const {
  log(QStringLiteral("Error: Audio sync issue. Asked to sync to time %1/%2 and received audio with time %3/%4")
          .arg(syncTime_.value())
          .arg(syncTime_.timescale())
          .arg(presentation)
          .arg(outputRate()),
      VNKLogLevelError, true);
}

// Times are compared in output frames. With sync time 1000, a buffer at 1200 may be preceded by
// 200 frames of silence; one at 900 lasting 1024 loses its first 100; one at 400 lasting 512 ends
// at 912 and is dropped whole. Without sync or a numeric time stamp, nothing is inserted or
// trimmed.
void VNKAudioEngine::processBuffer(const SampleBuffer::Ptr& buffer, uint64_t forInput, bool sync) {
  if (!started_ || !buffer || forInput >= inputs_.size()) return;
  VNKAudioInputContext& input = *inputs_[forInput];
  bool dropAll = false;
  uint64_t dropLeading = 0;
  const MediaTime presentation = buffer->presentationTimeStamp();
  if (sync && presentation.isNumeric()) {
    const int32_t rate = outputRate();
    const int64_t p = presentation.convertScale(rate, MediaTime::RoundingMethod::QuickTime).value();
    const int64_t s = syncTime_.value();
    // The silence has to go out before the buffer's own audio, so this comes ahead of any
    // processing.
    if (input.takeSyncToken() && p > s) insertLeadingSilence(input, p - s, p);
    if (p < s) {
      const int64_t d = buffer->duration().convertScale(rate, MediaTime::RoundingMethod::QuickTime).value();
      const uint64_t f = uint64_t(s - p);
      if (input.format().mFormatID == kAAC && input.audioConverter()) {
        // libavcodec decodes each AAC packet from the one before it, and the demuxer has already
        // placed the packets in time (edit list, skip samples): decode the packets before the
        // sync time too, and drop what they and a straddling packet give before it.
        if (d <= 0 || int64_t(f) >= d) {
          dropAll = true;
        } else {
          dropLeading = f;
        }
      } else {
        // A buffer that ends by the sync time, or has no positive duration, is left out before any
        // conversion.
        if (d <= 0 || int64_t(f) >= d) return;
        input.setSamplesToDrop(f);
      }
    }
  }
  if (input.audioConverter()) {
    processWithConverter(input, buffer, dropAll, dropLeading);
  } else {
    processWithoutConverter(input, *buffer);
  }
}

void VNKAudioEngine::insertLeadingSilence(VNKAudioInputContext& input, int64_t frames, int64_t presentation) {
  // With several inputs the silence goes into this input's own rings, so that it delays this input
  // alone. A single input has nothing to be aligned with, and its silence goes straight to the
  // output.
  if ((input.audioConverter() || shouldUseGraph_) && inputs_.size() > 1) {
    const uint32_t bytesPerFrame = input.bytesPerFrame();
    const uint64_t wanted = uint64_t(frames) * bytesPerFrame;
    for (const auto& ring : input.circularBuffers()) {
      uint64_t length = wanted;
      // Rounded down to whole frames: 1001 free bytes with 4-byte frames count as 1000. If the gap
      // does not fit, the issue is logged and as much silence as possible is written.
      const uint64_t free = ring->availableBytesForWriting() / bytesPerFrame * bytesPerFrame;
      if (free < length) {
        logSyncIssue(presentation);
        length = free;
      }
      std::memset(ring->getWritePointer(), 0, length);
      ring->advanceWritePointer(length);
    }
    return;
  }
  if (!handOnSilence(uint64_t(frames) * outputBytesPerFrame())) logSyncIssue(presentation);
}

void VNKAudioEngine::processWithoutConverter(VNKAudioInputContext& input, const SampleBuffer& buffer) {
  const BlockBuffer& data = buffer.dataBuffer();
  const uint32_t bytesPerFrame = input.format().mBytesPerPacket;
  if (data.isEmpty() || bytesPerFrame == 0) return;
  // The frames before the sync time go here too.
  const uint64_t frames = data.size() / bytesPerFrame;
  // The count can last over several buffers. With 1500 left to drop and 1024 frames per buffer,
  // the first is dropped whole and leaves 476, and the second passes on its last 548.
  const uint64_t dropped = std::min(frames, input.samplesToDrop());
  input.setSamplesToDrop(input.samplesToDrop() - dropped);
  const uint8_t* bytes = data.data() + dropped * bytesPerFrame;
  const uint64_t length = data.size() - dropped * bytesPerFrame;
  if (length == 0) return;
  if (!shouldUseGraph_) {
    handOn(bytes, length);
    return;
  }
  // A single write may not exceed the ring's capacity.
  VNKCircularBuffer& ring = *input.circularBuffers().front();
  const uint64_t piece = ring.bufferSize() / bytesPerFrame * bytesPerFrame;
  for (uint64_t done = 0; done < length && piece > 0;) {
    const uint64_t chunk = std::min(piece, length - done);
    std::memcpy(ring.getWritePointer(), bytes + done, chunk);
    ring.advanceWritePointer(chunk);
    done += chunk;
  }
  processGraph();
}

// Converts a duration to output frames and carries the fraction to the next buffer, so that
// rounding doesn't add up. For 1024/44100 at 48000, the first call gives 1114 with remainder
// 24600; the second reaches 49200, which is over 44100, so it gives 1115 and keeps 5100. The
// product is taken in 128 bits to avoid overflow.
int64_t VNKAudioEngine::expectedFrames(VNKAudioInputContext& input, const MediaTime& duration) const {
  if (!duration.isNumeric() || duration.value() <= 0) return 0;
  const int32_t rate = outputRate();
  if (duration.timescale() == rate) return duration.value();
  int64_t frames = duration.convertScale(rate, MediaTime::RoundingMethod::RoundTowardZero).value();
  const uint64_t scale = uint64_t(duration.timescale());
  uint64_t remainder =
      input.rateConversionRemainder() + uint64_t((__int128(rate) * duration.value()) % __int128(scale));
  // A remainder of exactly one frame is a frame too.
  if (remainder >= scale) {
    frames += int64_t(remainder / scale);
    remainder %= scale;
  }
  input.setRateConversionRemainder(remainder);
  return frames;
}

void VNKAudioEngine::processWithConverter(VNKAudioInputContext& input, const SampleBuffer::Ptr& buffer, bool dropAll,
                                          uint64_t dropLeading) {
  const int64_t expected = expectedFrames(input, buffer->duration());
  const auto& rings = input.circularBuffers();
  const uint32_t bytesPerFrame = input.bytesPerFrame();
  if (expected <= 0 || rings.empty() || bytesPerFrame == 0) return;
  // One write stays within a ring's capacity; what the converter cannot hand over now it keeps.
  const uint64_t capacity = rings.front()->bufferSize() / bytesPerFrame;
  // The last limit keeps frames * bytesPerFrame within the 32-bit size field of an AudioBuffer.
  const uint32_t frames = uint32_t(std::min<uint64_t>({uint64_t(expected), capacity, UINT32_MAX / bytesPerFrame}));
  if (dropAll) {
    // Added to the count, not replacing it, because frames owed from earlier packets may not have
    // come out of the converter yet.
    input.setSamplesToDrop(input.samplesToDrop() + frames);
  } else if (dropLeading > 0) {
    input.setSamplesToDrop(input.samplesToDrop() + dropLeading);
  }
  // Must come before the fill, whose callback asks this same input for its data.
  input.setNextSampleBuffer(buffer);

  const size_t count = std::min(rings.size(), convertBuffers_.size());
  for (size_t k = 0; k < count; ++k) {
    // The converter writes directly into the rings' free space. Nothing there becomes readable
    // until the write pointers are advanced by what was really produced.
    convertBuffers_[k] = AudioBuffer{1, frames * bytesPerFrame, rings[k]->getWritePointer()};
  }
  // Goes in as the number of frames wanted and comes back as the number delivered.
  uint32_t produced = frames;
  const int32_t status = input.audioConverter()->fillComplexBuffer(
      [&input](AudioConverterInputData& data) { return input.supplyInput(data); }, &produced,
      std::span<AudioBuffer>(convertBuffers_.data(), count));
  if (status != 0 && status != -1) {
    log(QStringLiteral("Could not convert audio to output format. AudioConverter error: %1").arg(status),
        VNKLogLevelWarning, true);
  } else if (produced > 0) {
    for (size_t k = 0; k < count; ++k) rings[k]->advanceWritePointer(uint64_t(produced) * bytesPerFrame);
    if (input.samplesToDrop() > 0) {
      const uint64_t dropped = std::min<uint64_t>(produced, input.samplesToDrop());
      // Dropped frames were still decoded, which keeps the decoder's state right; they are skipped
      // by moving the read pointers past them. All channels move equally, or they would drift
      // apart.
      for (size_t k = 0; k < count; ++k) rings[k]->advanceReadPointer(dropped * bytesPerFrame);
      input.setSamplesToDrop(input.samplesToDrop() - dropped);
    }
  }
  if (shouldUseGraph_) {
    processGraph();
    return;
  }
  VNKCircularBuffer& ring = *rings.front();
  const uint64_t readable = ring.availableBytesForReading();
  if (readable == 0) return;
  // The read pointer is advanced only after handOn() returns, as the bytes are used in place.
  handOn(ring.getReadPointer(), readable);
  ring.advanceReadPointer(readable);
}

// The emptiest ring sets the pace: 1000 frames in one and 300 in another allow 300. An input with
// nothing queued therefore holds up the whole mix.
uint64_t VNKAudioEngine::samplesAvailableForProcessing() const {
  if (!mixer_ || inputs_.empty()) return 0;
  uint64_t available = std::numeric_limits<uint64_t>::max();
  for (const auto& input : inputs_) {
    const auto& rings = input->circularBuffers();
    if (rings.empty() || input->bytesPerFrame() == 0) return 0;
    for (const auto& ring : rings)
      available = std::min(available, ring->availableBytesForReading() / input->bytesPerFrame());
  }
  return available;
}

// Mixes in slices of at most kMaximumFramesPerRender until some ring runs empty. Each pass
// consumes its frames whether or not the converter gives output, so the loop comes to an end.
void VNKAudioEngine::processGraph() {
  if (!mixer_ || !outputConverter_) return;
  const uint32_t outputChannels = mixerFormat_.mChannelsPerFrame;
  for (uint64_t available = samplesAvailableForProcessing(); available > 0;
       available = samplesAvailableForProcessing()) {
    const uint32_t frames = uint32_t(std::min<uint64_t>(available, kMaximumFramesPerRender));
    // Every input channel, read in place.
    size_t channel = 0;
    // The order of inputs and rings must be the one in which startWithGraph() numbered the mixer's
    // rows.
    for (const auto& input : inputs_) {
      for (const auto& ring : input->circularBuffers()) {
        if (channel < mixInputs_.size()) mixInputs_[channel++] = reinterpret_cast<const float*>(ring->getReadPointer());
      }
    }
    mixer_->mix(mixInputs_, mixOutputs_, frames);
    // Only after mixing, since the mixer reads from the rings. From here on the slice lives in
    // mixSamples_.
    for (const auto& input : inputs_) {
      for (const auto& ring : input->circularBuffers())
        ring->advanceReadPointer(uint64_t(frames) * input->bytesPerFrame());
    }

    bool supplied = false;
    auto supplyMix = [&](AudioConverterInputData& data) -> int32_t {
      // The converter may ask again because the output has room for more than this slice. The -1
      // means no more input for now, and the check after the fill accepts it, so frames already
      // produced are kept.
      if (supplied) return -1;
      supplied = true;
      for (uint32_t o = 0; o < outputChannels; ++o) {
        mixBuffers_[o] = AudioBuffer{1, uint32_t(frames * sizeof(float)), mixOutputs_[o]};
      }
      data.buffers = std::span<const AudioBuffer>(mixBuffers_.data(), outputChannels);
      data.numberOfPackets = frames;
      return 0;
    };
    // Straight into the output ring buffer when the slice fits there.
    const bool intoRing = outputBuffer_ && outputBuffer_->availableBytesForWriting() >= renderBytes_.size();
    uint8_t* target = intoRing ? outputBuffer_->getWritePointer() : renderBytes_.data();
    AudioBuffer rendered{outputFormat_.mChannelsPerFrame, uint32_t(renderBytes_.size()), target};
    uint32_t produced = uint32_t(renderBytes_.size() / outputBytesPerFrame());
    const int32_t status =
        outputConverter_->fillComplexBuffer(supplyMix, &produced, std::span<AudioBuffer>(&rendered, 1));
    if (status != 0 && status != -1) {
      log(QStringLiteral("AudioUnit rendering failed. Error: %1").arg(status), VNKLogLevelError, true);
      produced = 0;
    }
    sampleTime_ += produced;
    const uint64_t bytes = uint64_t(produced) * outputBytesPerFrame();
    // The converter can hold frames back for a later slice, so an empty result doesn't end the
    // loop.
    if (bytes == 0) continue;
    if (intoRing) {
      // The bytes are committed before the observer hears of them, so it can already read them.
      outputBuffer_->advanceWritePointer(bytes);
      if (didWrite_) didWrite_(bytes);
    } else {
      handOn(renderBytes_.data(), bytes);
    }
  }
}

// What does not fit in the ring buffer is lost and logged, not kept for later.
void VNKAudioEngine::handOn(const uint8_t* bytes, uint64_t length) {
  if (length == 0) return;
  if (outputBuffer_) {
    if (writeToOutputBuffer(bytes, length) < length) {
      log(QStringLiteral("Error: Circular Buffer '%1' is full").arg(outputBuffer_->name()), VNKLogLevelError, false);
    }
    return;
  }
  if (outputCallback_) outputCallback_(bytes, length);
}

// False only when the ring buffer could not take all of it. For a callback, 10000 frames go out as
// 4096, 4096 and 1808. The check for an empty silence_ matters because pieces of size zero would
// keep the loop from advancing.
bool VNKAudioEngine::handOnSilence(uint64_t length) {
  if (length == 0) return true;
  if (outputBuffer_) return writeToOutputBuffer(nullptr, length) == length;
  if (!outputCallback_ || silence_.empty()) return true;
  for (uint64_t done = 0; done < length;) {
    const uint64_t piece = std::min<uint64_t>(silence_.size(), length - done);
    outputCallback_(silence_.data(), piece);
    done += piece;
  }
  return true;
}

// In pieces no larger than the free space, whole frames each; null bytes write silence.
uint64_t VNKAudioEngine::writeToOutputBuffer(const uint8_t* bytes, uint64_t length) {
  const uint64_t bytesPerFrame = std::max<uint64_t>(outputBytesPerFrame(), 1);
  uint64_t written = 0;
  while (written < length) {
    // Free space is asked for again on each round, so room made by the observer in the meantime is
    // used. With 4-byte frames, 1002 free bytes give a piece of 1000; less than one frame free
    // ends the loop, and the caller sees a short count.
    uint64_t piece = std::min(length - written, outputBuffer_->availableBytesForWriting());
    piece -= piece % bytesPerFrame;
    if (piece == 0) break;
    uint8_t* at = outputBuffer_->getWritePointer();
    if (bytes) {
      std::memcpy(at, bytes + written, piece);
    } else {
      std::memset(at, 0, piece);
    }
    outputBuffer_->advanceWritePointer(piece);
    written += piece;
    if (didWrite_) didWrite_(piece);
  }
  return written;
}
