#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

// Stereo 16-bit sample frames from the output's frame thread (the producer) to the sound device
// (the consumer), lock-free, one of each. Neither side ever waits.
//
// The consumer keeps the fill near a target by its own smoothed reading of it: above the target
// by more than the tolerance, it drops samples, below by more, it repeats samples, at most one in
// every `kCorrectionDivisor` of a read, spread evenly through it. That absorbs the drift between
// the output's clock and the sound device's. A push that finds the ring full keeps what fits and
// drops the rest. Until the fill first reaches the target, and again after the ring ran empty, the
// consumer reads silence.
class VNKSoftwareAudioRing {
 public:
  static constexpr uint32_t kChannels = 2;
  static constexpr size_t kCorrectionDivisor = 200;

  // `capacity` sample frames, rounded up to a power of two; target and tolerance in sample frames.
  VNKSoftwareAudioRing(size_t capacity, size_t target, size_t tolerance);

  // Producer. `frames` sample frames of `channels` interleaved signed little-endian samples of
  // `bytesPerSample` bytes (2, 3 or 4); the first two channels are kept.
  void push(const uint8_t* samples, size_t frames, uint32_t channels, uint32_t bytesPerSample);
  // Producer: frames already in the ring's format.
  void pushStereo(const int16_t* samples, size_t frames);

  // Consumer. Fills `frames` stereo sample frames into `out`.
  void read(int16_t* out, size_t frames);

  // From any thread.
  size_t fill() const;
  size_t capacity() const { return capacity_; }
  uint64_t droppedSamples() const { return dropped_.load(std::memory_order_relaxed); }
  uint64_t repeatedSamples() const { return repeated_.load(std::memory_order_relaxed); }
  uint64_t overflowSamples() const { return overflow_.load(std::memory_order_relaxed); }
  uint64_t silentSamples() const { return silent_.load(std::memory_order_relaxed); }

 private:
  size_t write(size_t frames, const auto& frameAt);

  const size_t capacity_;
  const size_t mask_;
  const size_t target_;
  const size_t tolerance_;
  std::vector<int16_t> samples_;
  alignas(64) std::atomic<uint64_t> writeIndex_{0};
  alignas(64) std::atomic<uint64_t> readIndex_{0};
  // Consumer's own.
  bool primed_ = false;
  double smoothedFill_ = 0;
  std::atomic<uint64_t> dropped_{0};
  std::atomic<uint64_t> repeated_{0};
  std::atomic<uint64_t> overflow_{0};
  std::atomic<uint64_t> silent_{0};
};
