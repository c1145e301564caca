/*
 * Passes stereo sample frames through a power-of-two buffer addressed by two counters that only
 * grow and are masked on access. Both push methods go through write(), which copies first and then
 * publishes writeIndex_; read() copies out and then publishes readIndex_. Each side loads the
 * other's counter with acquire, so the copies behind it are complete before the space or the
 * samples are used.
 */
#include "VNKSoftwareAudioRing.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// The top 16 bits of a signed little-endian sample of `bytes` bytes.
int16_t top16(const uint8_t* sample, uint32_t bytes) {
  // A 3-byte 0x123456, stored as 56 34 12, gives 0x1234: the low byte is cut off, not rounded.
  return int16_t(uint16_t(sample[bytes - 2]) | uint16_t(sample[bytes - 1]) << 8);
}

}  // namespace

// A capacity of 1000 becomes 1024 with mask 1023. The target is capped at the capacity, because a
// fill above it could never be reached and read() would stay silent.
VNKSoftwareAudioRing::VNKSoftwareAudioRing(size_t capacity, size_t target, size_t tolerance)
    : capacity_(std::bit_ceil(std::max<size_t>(capacity, 2))),
      mask_(capacity_ - 1),
      target_(std::min(target, capacity_)),
      tolerance_(tolerance),
      samples_(capacity_ * kChannels, 0),
      smoothedFill_(0) {}

size_t VNKSoftwareAudioRing::write(size_t frames, const auto& frameAt) {
  const uint64_t writeIndex = writeIndex_.load(std::memory_order_relaxed);
  const uint64_t readIndex = readIndex_.load(std::memory_order_acquire);
  // A readIndex that has moved on meanwhile only makes the room look smaller than it is, so unread
  // frames are not overwritten.
  const size_t room = capacity_ - size_t(writeIndex - readIndex);
  const size_t kept = std::min(frames, room);
  for (size_t i = 0; i < kept; ++i) {
    int16_t* frame = &samples_[((writeIndex + i) & mask_) * kChannels];
    frameAt(i, frame);
  }
  writeIndex_.store(writeIndex + kept, std::memory_order_release);
  if (kept < frames) overflow_.fetch_add(frames - kept, std::memory_order_relaxed);
  return kept;
}

void VNKSoftwareAudioRing::push(const uint8_t* samples, size_t frames, uint32_t channels, uint32_t bytesPerSample) {
  if (!samples || channels == 0 || bytesPerSample < 2 || bytesPerSample > 4) return;
  const size_t stride = size_t(channels) * bytesPerSample;
  const bool mono = channels == 1;
  write(frames, [&](size_t i, int16_t* frame) {
    const uint8_t* source = samples + i * stride;
    frame[0] = top16(source, bytesPerSample);
    frame[1] = mono ? frame[0] : top16(source + bytesPerSample, bytesPerSample);
  });
}

void VNKSoftwareAudioRing::pushStereo(const int16_t* samples, size_t frames) {
  if (!samples) return;
  write(frames, [&](size_t i, int16_t* frame) { std::memcpy(frame, samples + i * kChannels, sizeof(int16_t) * kChannels); });
}

size_t VNKSoftwareAudioRing::fill() const {
  // The read index is loaded first: the write index loaded after it cannot be behind it, so the
  // difference does not wrap below zero.
  const uint64_t readIndex = readIndex_.load(std::memory_order_acquire);
  return size_t(writeIndex_.load(std::memory_order_acquire) - readIndex);
}

void VNKSoftwareAudioRing::read(int16_t* out, size_t frames) {
  if (frames == 0) return;
  const uint64_t readIndex = readIndex_.load(std::memory_order_relaxed);
  const size_t available = size_t(writeIndex_.load(std::memory_order_acquire) - readIndex);
  auto silence = [&](size_t from) {
    std::memset(out + from * kChannels, 0, (frames - from) * kChannels * sizeof(int16_t));
    silent_.fetch_add(frames - from, std::memory_order_relaxed);
  };
  if (!primed_) {
    // With a target of 0, the minimum of 1 still keeps an empty ring from counting as primed.
    if (available < std::max<size_t>(target_, 1)) {
      silence(0);
      return;
    }
    primed_ = true;
    // Starting from the real fill avoids a false correction while the average would climb from
    // zero.
    smoothedFill_ = double(available);
  }
  if (available == 0) {
    // Ran empty: silence until the fill has reached the target again.
    primed_ = false;
    silence(0);
    return;
  }

  smoothedFill_ += (double(available) - smoothedFill_) / 16.0;
  // A read of 512 frames corrects by 2; one shorter than 200 still corrects by 1.
  const size_t step = std::max<size_t>(1, frames / kCorrectionDivisor);
  size_t consumed = frames;
  if (smoothedFill_ > double(target_ + tolerance_)) {
    consumed = frames + step;
  } else if (smoothedFill_ + double(tolerance_) < double(target_) && frames > step) {
    consumed = frames - step;
  }
  size_t produced = frames;
  if (consumed > available) {
    // Not enough: what there is at the plain rate, then silence.
    consumed = available;
    produced = available;
  }
  // Output frame i takes source frame i × consumed / produced: drops or repeats spread evenly.
  for (size_t i = 0; i < produced; ++i) {
    // With 514 consumed for 512 produced, output 255 takes source 255 and output 256 takes 257, so
    // source 256 is dropped.
    const size_t source = produced == consumed ? i : i * consumed / produced;
    std::memcpy(out + i * kChannels, &samples_[((readIndex + source) & mask_) * kChannels],
                sizeof(int16_t) * kChannels);
  }
  // Stored only after the copies, since it lets the producer overwrite these frames.
  readIndex_.store(readIndex + consumed, std::memory_order_release);
  if (consumed > produced) dropped_.fetch_add(consumed - produced, std::memory_order_relaxed);
  if (produced > consumed) repeated_.fetch_add(produced - consumed, std::memory_order_relaxed);
  if (produced < frames) {
    primed_ = false;
    silence(produced);
  }
}
