// The monitor's sound ring: drift between the output's clock and the sound device's absorbed by
// dropping or repeating samples, silence on underrun, and never a wait on either side.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "VNKSoftwareAudioRing.h"

namespace {

constexpr size_t kCapacity = 16384;
constexpr size_t kTarget = 4000;
constexpr size_t kTolerance = 1000;

// Pushes a ramp (both channels carry the running frame number) and reads it back, checking that
// what comes out is the ramp with frames dropped or repeated here and there, never reordered.
class RingRun {
 public:
  RingRun() : ring_(kCapacity, kTarget, kTolerance) {}

  void push(size_t frames) {
    std::vector<int16_t> samples(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
      samples[2 * i] = samples[2 * i + 1] = int16_t(next_++ & 0x7fff);
    }
    ring_.pushStereo(samples.data(), frames);
  }
  // Reads `frames`; false when the output was not the ramp going forward by at most `maxStep` a
  // frame (2: one repeat or one drop at a time), leaving out silence.
  bool read(size_t frames, int maxStep = 2) {
    std::vector<int16_t> out(frames * 2, -1);
    ring_.read(out.data(), frames);
    for (size_t i = 0; i < frames; ++i) {
      const int16_t value = out[2 * i];
      if (out[2 * i + 1] != value) return false;
      if (value == 0) {  // silence (or the ramp passing 0, which the next step then spans)
        skipped_ = true;
        continue;
      }
      const int step = (value - last_ + 0x8000) & 0x7fff;
      if (step > maxStep + (skipped_ ? 1 : 0)) return false;
      last_ = value;
      skipped_ = false;
    }
    return true;
  }

  VNKSoftwareAudioRing ring_;

 private:
  uint32_t next_ = 1;
  int16_t last_ = 0;
  bool skipped_ = false;
};

struct DriftCase {
  const char* name;
  size_t pushed;  // per step
  size_t read;    // per step
  bool drops;
  bool repeats;
};

class SoftwareAudioRingDrift : public ::testing::TestWithParam<DriftCase> {};

TEST_P(SoftwareAudioRingDrift, TheFillStaysNearTheTarget) {
  const DriftCase& c = GetParam();
  RingRun run;
  // Two seconds of 40 ms frames at 48 kHz scaled to the step, after the ring was primed.
  run.push(kTarget - 500);
  for (int step = 0; step < 2000; ++step) {
    run.push(c.pushed);
    ASSERT_TRUE(run.read(c.read)) << "step " << step;
  }
  const VNKSoftwareAudioRing& ring = run.ring_;
  EXPECT_EQ(ring.droppedSamples() > 0, c.drops);
  EXPECT_EQ(ring.repeatedSamples() > 0, c.repeats);
  EXPECT_EQ(ring.overflowSamples(), 0u) << "the ring never filled up";
  EXPECT_EQ(ring.silentSamples(), 0u) << "the ring never ran empty";
  EXPECT_LE(ring.fill(), kTarget + 2 * kTolerance + c.pushed);
  EXPECT_GE(ring.fill() + 2 * kTolerance, kTarget);
  // What went in came out, but for the corrections.
  const int64_t pushed = int64_t(kTarget - 500 + 2000 * c.pushed);
  const int64_t read = int64_t(2000 * c.read);
  EXPECT_EQ(pushed - int64_t(ring.fill()),
            read + int64_t(ring.droppedSamples()) - int64_t(ring.repeatedSamples()));
}

INSTANTIATE_TEST_SUITE_P(Rates, SoftwareAudioRingDrift,
                         ::testing::Values(DriftCase{"producer_faster", 1003, 1000, true, false},
                                           DriftCase{"producer_slower", 997, 1000, false, true},
                                           DriftCase{"same_rate", 1000, 1000, false, false},
                                           DriftCase{"uneven_chunks_faster", 1924, 1918, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SoftwareAudioRing, ReadsSilenceUntilPrimedAndAfterRunningEmpty) {
  VNKSoftwareAudioRing ring(kCapacity, kTarget, kTolerance);
  std::vector<int16_t> out(2000, 7);
  ring.read(out.data(), 1000);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 0; }));
  EXPECT_EQ(ring.silentSamples(), 1000u);

  // Below the target: still silence, and what was pushed stays.
  std::vector<int16_t> tone(2 * kTarget, 1000);
  ring.pushStereo(tone.data(), kTarget / 2);
  ring.read(out.data(), 1000);
  EXPECT_EQ(ring.fill(), kTarget / 2);
  EXPECT_EQ(ring.silentSamples(), 2000u);

  // At the target it plays; then the producer stops and the reads run it dry.
  ring.pushStereo(tone.data(), kTarget / 2);
  std::fill(out.begin(), out.end(), 7);
  ring.read(out.data(), 1000);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 1000; }));
  for (int i = 0; i < 3; ++i) ring.read(out.data(), 1000);
  EXPECT_EQ(ring.fill(), 0u);
  ring.read(out.data(), 1000);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 0; }));

  // Primed again only once the fill is back at the target.
  ring.pushStereo(tone.data(), 100);
  ring.read(out.data(), 1000);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 0; }));
  EXPECT_EQ(ring.fill(), 100u);
}

TEST(SoftwareAudioRing, AFullRingKeepsWhatFitsAndCountsTheRest) {
  VNKSoftwareAudioRing ring(1000, 500, 100);  // rounded up to 1024
  EXPECT_EQ(ring.capacity(), 1024u);
  std::vector<int16_t> samples(2 * 1500, 3);
  ring.pushStereo(samples.data(), 1500);
  EXPECT_EQ(ring.fill(), 1024u);
  EXPECT_EQ(ring.overflowSamples(), 1500u - 1024u);
}

TEST(SoftwareAudioRing, KeepsTheTopSixteenBitsOfTheFirstTwoChannels) {
  struct Case {
    uint32_t channels;
    uint32_t bytes;
  };
  for (const Case c : {Case{2, 2}, Case{8, 3}, Case{16, 4}}) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels of " << c.bytes << " bytes");
    VNKSoftwareAudioRing ring(64, 4, 1);
    constexpr size_t kFrames = 4;
    std::vector<uint8_t> input(kFrames * c.channels * c.bytes, 0x11);
    for (size_t f = 0; f < kFrames; ++f) {
      for (uint32_t ch = 0; ch < c.channels; ++ch) {
        uint8_t* sample = &input[(f * c.channels + ch) * c.bytes];
        // Top two bytes: the frame in the high byte, the channel in the low one; negative for ch 1.
        sample[c.bytes - 2] = uint8_t(ch);
        sample[c.bytes - 1] = uint8_t(ch == 1 ? 0x80 | f : f);
      }
    }
    ring.push(input.data(), kFrames, c.channels, c.bytes);
    std::vector<int16_t> out(2 * kFrames);
    ring.read(out.data(), kFrames);
    for (size_t f = 0; f < kFrames; ++f) {
      EXPECT_EQ(out[2 * f], int16_t(f << 8)) << "frame " << f;
      EXPECT_EQ(out[2 * f + 1], int16_t(uint16_t((0x80 | f) << 8 | 1))) << "frame " << f;
    }
  }
}

TEST(SoftwareAudioRing, ProducerAndConsumerOnTheirOwnThreadsNeverWaitAndKeepTheOrder) {
  // Each frame carries a 32-bit count, low half left, high half right: what comes out never goes
  // back, whatever the ring had to drop, repeat or fill with silence.
  VNKSoftwareAudioRing ring(4096, 1024, 256);
  std::atomic<bool> done{false};
  bool ordered = true;
  uint64_t heard = 0;
  std::thread consumer([&] {
    std::vector<int16_t> out(2 * 256);
    uint32_t last = 0;
    while (!done.load()) {
      ring.read(out.data(), 256);
      for (size_t i = 0; i < 256; ++i) {
        const uint32_t value = uint32_t(uint16_t(out[2 * i])) | uint32_t(uint16_t(out[2 * i + 1])) << 16;
        if (value == 0) continue;
        ordered = ordered && value >= last;
        last = value;
        ++heard;
      }
    }
  });
  std::vector<int16_t> chunk(2 * 240);
  uint32_t next = 1;
  for (int i = 0; i < 20000; ++i) {
    for (size_t f = 0; f < 240; ++f, ++next) {
      chunk[2 * f] = int16_t(uint16_t(next & 0xffff));
      chunk[2 * f + 1] = int16_t(uint16_t(next >> 16));
    }
    ring.pushStereo(chunk.data(), 240);
  }
  done.store(true);
  consumer.join();
  EXPECT_TRUE(ordered);
  EXPECT_EQ(ring.fill() + ring.overflowSamples() + heard - ring.repeatedSamples() + ring.droppedSamples(),
            uint64_t(20000 * 240));
}

}  // namespace
