// The clip preview's class operations: the audio cadence, the frame duration it runs at and the
// size it decodes at.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "VNKAssetPlayerLayer.h"

namespace {

// One frame duration and the samples expected for its first pictures; the length of the list
// decides how many pictures are asked for.
struct CadenceCase {
  const char* name;
  MediaTime frameDuration;
  std::vector<uint64_t> frames;  // of pictures 0, 1, …
};

class ClipPreviewCadenceTest : public ::testing::TestWithParam<CadenceCase> {};

TEST_P(ClipPreviewCadenceTest, GivesEachPictureItsShareOf48kHz) {
  const CadenceCase& c = GetParam();
  std::vector<uint64_t> frames;
  for (int64_t k = 0; k < int64_t(c.frames.size()); ++k) {
    // The picture index matters, because a duration that is no whole number of samples gives
    // pictures of unequal length.
    frames.push_back(VNKAssetPlayerLayer::audioSamplesPerFrameForFrameDuration(c.frameDuration, k));
  }
  EXPECT_EQ(frames, c.frames);
  // The offsets add the frames up from 0.
  EXPECT_EQ(VNKAssetPlayerLayer::audioSampleOffsetForFrameDuration(c.frameDuration, 0), 0u);
  // The offset of picture n is the sum of the pictures before it, so the index one past the list
  // must give the total, 8008 for the five pictures at 29_97.
  EXPECT_EQ(VNKAssetPlayerLayer::audioSampleOffsetForFrameDuration(c.frameDuration, int64_t(c.frames.size())),
            std::accumulate(c.frames.begin(), c.frames.end(), uint64_t(0)));
}

// At 29_97 a picture lasts 48000 * 1001 / 30000 = 1601.6 samples. The running totals rounded down
// are 1601, 3203, 4804, 6406 and 8008, and their differences are the expected 1601, 1602, 1601,
// 1602 and 1602. Rounding each picture by itself would let the sound drift away from the picture.
INSTANTIATE_TEST_SUITE_P(
    Rates, ClipPreviewCadenceTest,
    ::testing::Values(CadenceCase{"29_97", MediaTime::make(1001, 30000), {1601, 1602, 1601, 1602, 1602}},
                      CadenceCase{"25", MediaTime::make(1, 25), {1920, 1920, 1920, 1920, 1920}},
                      CadenceCase{"23_976", MediaTime::make(1001, 24000), {2001, 2002, 2002, 2002, 2002}},
                      CadenceCase{"59_94", MediaTime::make(1001, 60000), {800, 801, 801, 801, 801}},
                      CadenceCase{"50", MediaTime::make(1, 50), {960, 960, 960}},
                      CadenceCase{"1", MediaTime::make(1, 1), {48000, 48000}},
                      // Durations that are not a positive number give no audio rather than a fault.
                      CadenceCase{"zero", MediaTime::make(0, 25), {0, 0}},
                      CadenceCase{"invalid", MediaTime::invalid(), {0, 0}}),
    [](const ::testing::TestParamInfo<CadenceCase>& info) { return std::string(info.param.name); });

// The rate is held as a fraction, so 30000/1001 stands for 29.97 frames per second and its inverse
// 1001/30000 is the duration.
struct RateCase {
  const char* name;
  MediaTime rate;  // frames per second
  MediaTime frameDuration;
};

class ClipPreviewFrameDurationTest : public ::testing::TestWithParam<RateCase> {};

TEST_P(ClipPreviewFrameDurationTest, InvertsTheRateWithin1To120FramesPerSecond) {
  const RateCase& c = GetParam();
  const MediaTime duration = VNKAssetPlayerLayer::previewFrameDuration(c.rate);
  // Must hold even for a zero or invalid rate, so the comparison below has a real number to work
  // on.
  ASSERT_TRUE(duration.isNumeric());
  // Equality is judged by compare(), so the test does not insist on a particular value and
  // timescale.
  EXPECT_EQ(MediaTime::compare(duration, c.frameDuration), 0)
      << duration.value() << "/" << duration.timescale();
  // No picture's audio can overrun a buffer of one second.
  for (int64_t k = 0; k < 4; ++k) {
    // One frame per second is the slowest rate allowed, and its picture takes exactly 48000
    // samples, the upper limit here.
    EXPECT_LE(VNKAssetPlayerLayer::audioSamplesPerFrameForFrameDuration(duration, k), 48000u);
  }
}

// Rates below 1, including zero and a half, are raised to 1 and give one second; 1000 is lowered
// to 120 and gives 1/120. An invalid rate is treated like the slowest one.
INSTANTIATE_TEST_SUITE_P(
    Rates, ClipPreviewFrameDurationTest,
    ::testing::Values(RateCase{"25", MediaTime::make(25, 1), MediaTime::make(1, 25)},
                      RateCase{"29_97", MediaTime::make(30000, 1001), MediaTime::make(1001, 30000)},
                      RateCase{"one", MediaTime::make(1, 1), MediaTime::make(1, 1)},
                      RateCase{"zero", MediaTime::make(0, 1), MediaTime::make(1, 1)},
                      RateCase{"half", MediaTime::make(1, 2), MediaTime::make(1, 1)},
                      RateCase{"thousand", MediaTime::make(1000, 1), MediaTime::make(1, 120)},
                      RateCase{"invalid", MediaTime::invalid(), MediaTime::make(1, 1)}),
    [](const ::testing::TestParamInfo<RateCase>& info) { return std::string(info.param.name); });

// The display size is the one with pixel aspect already applied, as in 768x576 for 4:3 PAL.
struct SizeCase {
  const char* name;
  QSizeF displaySize;
  bool audioOnly;
  QSizeF decodeSize;
};

class ClipPreviewDecodeSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ClipPreviewDecodeSizeTest, FitsTheDisplayAspectInside1280x720) {
  const SizeCase& c = GetParam();
  // Qt compares QSizeF values with a small tolerance, so rounding in the scaling does not fail the
  // test.
  EXPECT_EQ(VNKAssetPlayerLayer::decodeSizeForDisplaySize(c.displaySize, c.audioOnly), c.decodeSize);
}

// The scale is the smaller of 1280/width and 720/height. For 768x576 these are 1.67 and 1.25,
// giving 960x720; for 4096x1024 the width decides and gives 1280x320. Small pictures are enlarged
// too, so 100x100 becomes 720x720. With no size to go by, sound alone gets 640x480 and anything
// else the full 1280x720.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ClipPreviewDecodeSizeTest,
    ::testing::Values(SizeCase{"hd", {1920, 1080}, false, {1280, 720}}, SizeCase{"pal_4_3", {768, 576}, false, {960, 720}},
                      SizeCase{"pal_16_9", {1024, 576}, false, {1280, 720}},
                      SizeCase{"ntsc_4_3", {640, 480}, false, {960, 720}},
                      SizeCase{"wide", {4096, 1024}, false, {1280, 320}},
                      SizeCase{"tall", {1080, 1920}, false, {405, 720}},
                      SizeCase{"small_square", {100, 100}, false, {720, 720}},
                      SizeCase{"audio_only", {0, 0}, true, {640, 480}},
                      SizeCase{"unknown", {0, 0}, false, {1280, 720}}),
    [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

}  // namespace
