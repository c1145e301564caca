// The converter under the audio engine: sample types, byte orders, channel counts and rates.
#include "AudioConverter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <vector>

namespace {

// Feeds hand-written bytes through an AudioConverter and compares what comes out byte by byte or
// frame by frame. The `pcm` helper describes the formats, and `convert` does one fill: it supplies
// the input once, then reports that there is no more. The format table runs one such fill on a new
// converter for each case. The last two tests call `convert` repeatedly on the same converter,
// because they check what it carries from fill to fill: the position of the resampler and the
// frames not yet asked for.
AudioStreamBasicDescription pcm(double rate, uint32_t channels, uint32_t bits, uint32_t flags, uint32_t bytes = 0) {
  return TestSupport::linearPCM(rate, channels, bits, flags, bytes);
}

// Without the big-endian flag the samples are little-endian, so the bytes 0x34, 0x12 in the tables
// below are the value 0x1234.
constexpr uint32_t kSigned = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
constexpr uint32_t kFloat = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;

// Converts `input` (interleaved bytes) in one fill and answers the produced bytes.
std::vector<uint8_t> convert(AudioConverter& converter, std::vector<uint8_t> input, uint32_t frames) {
  const AudioStreamBasicDescription& source = converter.sourceFormat();
  // The buffer points into `input`, and `supply` captures it by reference, so both have to live
  // until the fill returns.
  AudioBuffer in{source.mChannelsPerFrame, uint32_t(input.size()), input.data()};
  // The converter may call for more input while it still lacks output. The second call then gets
  // -1 instead of the same bytes again, which would come out twice.
  bool given = false;
  auto supply = [&](AudioConverterInputData& data) -> int32_t {
    if (given) return -1;
    given = true;
    data.buffers = std::span<const AudioBuffer>(&in, 1);
    // In linear PCM a packet is one frame: the 8 bytes of the S16ToS24 case at 4 bytes per frame
    // are 2 packets.
    data.numberOfPackets = uint32_t(input.size() / source.mBytesPerFrame);
    return 0;
  };
  const uint32_t bytesPerFrame = converter.destinationFormat().mBytesPerFrame;
  // The 0xAA filling differs from the zeros of silence and padding, so bytes that the converter
  // leaves unwritten do not pass for output. The 64 extra bytes lie beyond the size that `out`
  // announces.
  std::vector<uint8_t> output(size_t(frames) * bytesPerFrame + 64, 0xAA);
  AudioBuffer out{converter.destinationFormat().mChannelsPerFrame, uint32_t(frames * bytesPerFrame), output.data()};
  // Goes in as the number of frames wanted and comes back as the number made.
  uint32_t produced = frames;
  const int32_t status = converter.fillComplexBuffer(supply, &produced, std::span<AudioBuffer>(&out, 1));
  // -1 is the supply's own answer when it has run dry, so it counts as a normal end here; any
  // other code fails the test.
  EXPECT_TRUE(status == 0 || status == -1) << status;
  // Cut to what was made, so a short fill shows up as a size that differs from the expected one.
  output.resize(size_t(produced) * bytesPerFrame);
  return output;
}

// One row of the table. The formats describe the bytes next to them, and PrintTo makes a failure
// show the name of the case instead of a dump of the struct.
struct FormatCase {
  const char* name;
  AudioStreamBasicDescription source;
  std::vector<uint8_t> input;
  AudioStreamBasicDescription destination;
  std::vector<uint8_t> expected;
  friend void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }
};

class AudioConverterFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(AudioConverterFormats, GivesTheExpectedBytes) {
  const FormatCase& c = GetParam();
  // Starts at a value other than 0, so the check below holds only if create() itself reports
  // success.
  int32_t status = 1;
  auto converter = AudioConverter::create(c.source, c.destination, &status);
  ASSERT_NE(converter, nullptr) << status;
  EXPECT_EQ(status, 0);
  // The expected bytes decide how much is asked for: 12 bytes at 6 per frame are 2 frames in
  // S16ToS24.
  const uint32_t frames = uint32_t(c.expected.size() / c.destination.mBytesPerFrame);
  EXPECT_EQ(convert(*converter, c.input, frames), c.expected);
}

// Two frames each: full scale positive and negative, or small values, so that every byte shows.
INSTANTIATE_TEST_SUITE_P(
    Table, AudioConverterFormats,
    ::testing::Values(
        FormatCase{"S16ToS24",
                   pcm(48000, 2, 16, kSigned),
                   {0x34, 0x12, 0x00, 0x80, 0xFF, 0x7F, 0x01, 0x00},
                   pcm(48000, 2, 24, kSigned),
                   {0x00, 0x34, 0x12, 0x00, 0x00, 0x80, 0x00, 0xFF, 0x7F, 0x00, 0x01, 0x00}},
        FormatCase{"S24BigEndianToS16",
                   pcm(48000, 1, 24, kSigned | kAudioFormatFlagIsBigEndian),
                   {0x12, 0x34, 0x56, 0xFF, 0xFF, 0x00},
                   pcm(48000, 1, 16, kSigned),
                   {0x34, 0x12, 0xFF, 0xFF}},
        // Five samples: four at a time, then one alone.
        FormatCase{"S24ToS32",
                   pcm(48000, 1, 24, kSigned),
                   {0x01, 0x02, 0x03, 0x04, 0x05, 0x86, 0x07, 0x08, 0x09, 0xFA, 0xFB, 0xFC, 0x0D, 0x0E, 0x8F},
                   pcm(48000, 1, 32, kSigned),
                   {0x00, 0x01, 0x02, 0x03, 0x00, 0x04, 0x05, 0x86, 0x00, 0x07,
                    0x08, 0x09, 0x00, 0xFA, 0xFB, 0xFC, 0x00, 0x0D, 0x0E, 0x8F}},
        FormatCase{"S32ToS24",
                   pcm(48000, 1, 32, kSigned),
                   {0xFF, 0x01, 0x02, 0x03, 0x00, 0x04, 0x05, 0x86, 0x80, 0x07,
                    0x08, 0x09, 0x00, 0xFA, 0xFB, 0xFC, 0x7F, 0x0D, 0x0E, 0x8F},
                   pcm(48000, 1, 24, kSigned),
                   {0x01, 0x02, 0x03, 0x04, 0x05, 0x86, 0x07, 0x08, 0x09, 0xFA, 0xFB, 0xFC, 0x0D, 0x0E, 0x8F}},
        FormatCase{"S16ToS32",
                   pcm(48000, 1, 16, kSigned),
                   {0x34, 0x12, 0x00, 0x80},
                   pcm(48000, 1, 32, kSigned),
                   {0x00, 0x00, 0x34, 0x12, 0x00, 0x00, 0x00, 0x80}},
        FormatCase{"U8ToS16",
                   pcm(48000, 1, 8, kAudioFormatFlagIsPacked),
                   {0x80, 0xFF},
                   pcm(48000, 1, 16, kSigned),
                   {0x00, 0x00, 0x00, 0x7F}},
        // 0.5 and -1.0
        FormatCase{"FloatToS16",
                   pcm(48000, 1, 32, kFloat),
                   {0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x80, 0xBF},
                   pcm(48000, 1, 16, kSigned),
                   {0x00, 0x40, 0x00, 0x80}},
        FormatCase{"S16ToPlanarFloat",
                   pcm(48000, 1, 16, kSigned),
                   {0x00, 0x40, 0x00, 0x80},
                   pcm(48000, 1, 32, kFloat | kAudioFormatFlagIsNonInterleaved),
                   {0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x80, 0xBF}},
        // 20 significant bits at the top of three bytes.
        FormatCase{"S16To20BitsAlignedHigh",
                   pcm(48000, 1, 16, kSigned),
                   {0x34, 0x12},
                   pcm(48000, 1, 20, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsAlignedHigh, 3),
                   {0x00, 0x34, 0x12}},
        FormatCase{"MonoToStereoPlaysOnBoth",
                   pcm(48000, 1, 16, kSigned),
                   {0x34, 0x12},
                   pcm(48000, 2, 16, kSigned),
                   {0x34, 0x12, 0x34, 0x12}},
        FormatCase{"MonoOnFourChannelsTakesTheFirstTwo",
                   pcm(48000, 1, 16, kSigned),
                   {0x34, 0x12},
                   pcm(48000, 4, 16, kSigned),
                   {0x34, 0x12, 0x34, 0x12, 0x00, 0x00, 0x00, 0x00}},
        FormatCase{"StereoToMonoKeepsTheFirst",
                   pcm(48000, 2, 16, kSigned),
                   {0x34, 0x12, 0x78, 0x56},
                   pcm(48000, 1, 16, kSigned),
                   {0x34, 0x12}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each refusal has one cause. The AAC description fails as a destination but is accepted as a
// source at the end, and the unknown source differs from it in the format ID alone.
TEST(AudioConverter, RefusesADestinationThatIsNotLinearPCMAndAnUnknownSource) {
  AudioStreamBasicDescription aac;
  aac.mSampleRate = 48000;
  aac.mFormatID = fourCC("aac ");
  aac.mChannelsPerFrame = 2;
  aac.mFramesPerPacket = 1024;
  int32_t status = 0;
  EXPECT_EQ(AudioConverter::create(pcm(48000, 2, 16, kSigned), aac, &status), nullptr);
  EXPECT_EQ(status, kAudioConverterErr_FormatNotSupported);
  AudioStreamBasicDescription unknown = aac;
  unknown.mFormatID = fourCC("zzzz");
  EXPECT_EQ(AudioConverter::create(unknown, pcm(48000, 2, 16, kSigned), &status), nullptr);
  EXPECT_EQ(status, kAudioConverterErr_FormatNotSupported);
  EXPECT_NE(AudioConverter::create(aac, pcm(48000, 2, 16, kSigned)), nullptr);
}

// A resampler that held back frames to fill its filter would come up short on the first fill. Here
// the total has to be exact after every one.
TEST(AudioConverter, AResamplerGivesExactlyWhatItsInputIsWorthFromTheFirstFill) {
  auto converter = AudioConverter::create(pcm(44100, 1, 16, kSigned), pcm(48000, 1, 16, kSigned));
  ASSERT_NE(converter, nullptr);
  int64_t inputFrames = 0;
  int64_t outputFrames = 0;
  for (int i = 0; i < 100; ++i) {
    // 882 frames at 44100 Hz last 20 ms, which is exactly 960 frames at 48000 Hz. They are silent
    // because the test counts frames and does not look at their values.
    std::vector<uint8_t> input(882 * 2, 0);
    inputFrames += 882;
    // Worked out from the running totals, not from one block, so rounding could not add up over
    // the hundred fills.
    const int64_t worth = inputFrames * 48000 / 44100 - outputFrames;
    outputFrames += int64_t(convert(*converter, input, uint32_t(worth)).size() / 2);
    ASSERT_EQ(outputFrames, inputFrames * 48000 / 44100) << "fill " << i;
  }
  // After a reset the converter has to behave like a new one: nothing kept, and a full 960 frames
  // from the first block.
  converter->reset();
  EXPECT_EQ(converter->framesKept(), 0u);
  EXPECT_EQ(convert(*converter, std::vector<uint8_t>(882 * 2, 0), 960).size(), 960u * 2);
}

// The first fill supplies ten frames but asks for four, so the converter has to hold six. The
// second asks for eight and gets those six followed by two of the new input.
TEST(AudioConverter, FramesNotAskedForWaitForTheNextFill) {
  auto converter = AudioConverter::create(pcm(48000, 1, 16, kSigned), pcm(48000, 1, 32, kSigned));
  ASSERT_NE(converter, nullptr);
  std::vector<uint8_t> input;
  for (int16_t n = 1; n <= 10; ++n) {
    // The low byte carries the frame number and the high byte is zero, so a single output byte
    // tells which frame it came from.
    input.push_back(uint8_t(n));
    input.push_back(0);
  }
  EXPECT_EQ(convert(*converter, input, 4).size(), 16u);
  EXPECT_EQ(converter->framesKept(), 6u);
  // Nothing new: the six kept frames come out first, then the next input.
  const std::vector<uint8_t> next = convert(*converter, input, 8);
  ASSERT_EQ(next.size(), 32u);
  // A 16-bit sample lands in the upper two of its four bytes, so its low byte is at offset 2. The
  // frame after the six kept ones starts at byte 24, which puts its number at 26.
  EXPECT_EQ(next[2], 5);   // frame 5 of the first input
  EXPECT_EQ(next[26], 1);  // frame 1 of the second
}

}  // namespace
