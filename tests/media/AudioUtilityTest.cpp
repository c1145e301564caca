/*
 * Checks how VNKAudioUtility compares audio formats, turns them into dictionaries and back, and
 * shares out audio samples over video frames. The format tests start from one 16-bit stereo PCM
 * description and change a field at a time, so a failure points at that field. The round trip
 * feeds the result of one conversion into the other and compares with isAudioFormat, so it relies
 * on the equality rules tested first. The frame tests tie two calls together: the offset of a
 * frame has to be the sum of the counts of the frames before it.
 */
#include "VNKAudioUtility.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

AudioStreamBasicDescription stereo16(double rate) { return TestSupport::linearPCM(rate, 2, 16); }

TEST(AudioUtilityTest, EqualityComparesEveryFieldButReserved) {
  const AudioStreamBasicDescription base = stereo16(48000);
  EXPECT_TRUE(VNKAudioUtility::isAudioFormat(base, base));

  AudioStreamBasicDescription reserved = base;
  reserved.mReserved = 7;
  EXPECT_TRUE(VNKAudioUtility::isAudioFormat(base, reserved));

  // Pointers to members let one loop alter each 32-bit field in turn. The sample rate is a double
  // and cannot be in this array, so it gets its own check after the loop.
  uint32_t AudioStreamBasicDescription::*fields[] = {
      &AudioStreamBasicDescription::mFormatID,        &AudioStreamBasicDescription::mFormatFlags,
      &AudioStreamBasicDescription::mBytesPerPacket,  &AudioStreamBasicDescription::mFramesPerPacket,
      &AudioStreamBasicDescription::mBytesPerFrame,   &AudioStreamBasicDescription::mChannelsPerFrame,
      &AudioStreamBasicDescription::mBitsPerChannel,
  };
  for (auto field : fields) {
    AudioStreamBasicDescription other = base;
    other.*field += 1;
    EXPECT_FALSE(VNKAudioUtility::isAudioFormat(base, other));
  }
  EXPECT_FALSE(VNKAudioUtility::isAudioFormat(base, stereo16(44100)));
  // NaN is unequal to itself, so a format with such a rate does not even match itself. A
  // comparison of raw bytes would call the two equal.
  const AudioStreamBasicDescription nan = stereo16(std::numeric_limits<double>::quiet_NaN());
  EXPECT_FALSE(VNKAudioUtility::isAudioFormat(nan, nan));
}

TEST(AudioUtilityTest, DictionaryKeysAndTypes) {
  AudioStreamBasicDescription d = stereo16(48000);
  // Read as a signed 32-bit number this value would be -1, so it shows whether the flags keep
  // their unsigned type in the dictionary.
  d.mFormatFlags = 0xFFFFFFFFu;  // needs all 32 unsigned bits
  const QVariantMap dictionary = VNKAudioUtility::dictionaryFromAudioStreamBasicDescription(d);
  EXPECT_EQ(dictionary.size(), 8);
  EXPECT_EQ(dictionary.value("SampleRate").typeId(), QMetaType::Double);
  EXPECT_EQ(dictionary.value("SampleRate").toDouble(), 48000.0);
  const std::pair<const char*, uint32_t> expected[] = {
      {"AudioFormatID", kAudioFormatLinearPCM}, {"FormatFlags", 0xFFFFFFFFu}, {"BytesPerPacket", 4},
      {"FramesPerPacket", 1},                  {"BytesPerFrame", 4},         {"ChannelsPerFrame", 2},
      {"BitsPerChannel", 16},
  };
  for (const auto& [key, value] : expected) {
    EXPECT_EQ(dictionary.value(key).typeId(), QMetaType::UInt) << key;
    EXPECT_EQ(dictionary.value(key).toUInt(), value) << key;
  }
}

TEST(AudioUtilityTest, RoundTripGoesThroughSinglePrecision) {
  // These rates are whole numbers below 2^24, which a float holds exactly, so they survive the
  // trip unchanged.
  for (double rate : {48000.0, 44100.0, 96000.0}) {
    AudioStreamBasicDescription d = stereo16(rate);
    d.mReserved = 9;
    const AudioStreamBasicDescription back = VNKAudioUtility::audioStreamBasicDescriptionFromDictionary(
        VNKAudioUtility::dictionaryFromAudioStreamBasicDescription(d));
    EXPECT_TRUE(VNKAudioUtility::isAudioFormat(d, back)) << rate;
    EXPECT_EQ(back.mReserved, 0u);
  }
  // 48000 / 1.001 does not fit a float: it comes back rounded and compares unequal.
  const AudioStreamBasicDescription pulldown = stereo16(48000.0 / 1.001);
  const AudioStreamBasicDescription back = VNKAudioUtility::audioStreamBasicDescriptionFromDictionary(
      VNKAudioUtility::dictionaryFromAudioStreamBasicDescription(pulldown));
  // The rate is about 47952.04795. Floats of this size lie 1/256 apart, so the nearest one is
  // 47952.046875.
  EXPECT_EQ(back.mSampleRate, static_cast<double>(static_cast<float>(pulldown.mSampleRate)));
  EXPECT_NE(back.mSampleRate, pulldown.mSampleRate);
  EXPECT_FALSE(VNKAudioUtility::isAudioFormat(pulldown, back));
}

TEST(AudioUtilityTest, MissingKeysReadAsZero) {
  const AudioStreamBasicDescription d =
      VNKAudioUtility::audioStreamBasicDescriptionFromDictionary({{"ChannelsPerFrame", 6}});
  EXPECT_EQ(d.mChannelsPerFrame, 6u);
  EXPECT_EQ(d.mSampleRate, 0.0);
  EXPECT_EQ(d.mFormatID, 0u);
  EXPECT_EQ(d.mBitsPerChannel, 0u);
}

TEST(AudioUtilityTest, SamplesPerFrameRoundDown) {
  struct Case {
    int32_t sampleRate;
    double fps;
    int32_t counts[5];
  };
  // 48000 Hz at 30000/1001 fps gives 1601.6 samples per frame. The rounded-down offsets are 0,
  // 1601, 3203, 4804, 6406 and 8008, and their differences are the counts 1601, 1602, 1601, 1602,
  // 1602.
  const Case cases[] = {
      {48000, 30000.0 / 1001.0, {1601, 1602, 1601, 1602, 1602}},  // floor, unlike the display-mode rule
      {48000, 25.0, {1920, 1920, 1920, 1920, 1920}},
      {44100, 30000.0 / 1001.0, {1471, 1471, 1472, 1471, 1472}},
      {48000, 60000.0 / 1001.0, {800, 801, 801, 801, 801}},
  };
  for (const Case& c : cases) {
    int32_t total = 0;
    for (int32_t n = 0; n < 5; ++n) {
      EXPECT_EQ(VNKAudioUtility::audioSamplesCountForFrameNumber(n, c.sampleRate, c.fps), c.counts[n])
          << c.sampleRate << " @ " << c.fps << " frame " << n;
      // The running total is compared before this frame's count is added, so frame 0 has to start
      // at 0 and no sample may be lost or used twice between frames.
      EXPECT_EQ(VNKAudioUtility::audioSampleOffsetForFrameNumber(n, c.sampleRate, c.fps), total);
      total += c.counts[n];
    }
  }
  // Degenerate input stays defined.
  EXPECT_EQ(VNKAudioUtility::audioSampleOffsetForFrameNumber(1, 48000, 0.0), INT32_MAX);
  // At 1920 samples per frame the true offset of this frame is far beyond 32 bits, and the
  // expected count there is 0.
  EXPECT_EQ(VNKAudioUtility::audioSamplesCountForFrameNumber(INT32_MAX, 48000, 25.0), 0);
}

}  // namespace
