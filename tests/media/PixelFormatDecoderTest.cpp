/*
 * Feeds a still picture through VNKPixelFormatDecoder and checks what its delegate receives. A
 * reader supplies both the still and the video format description; the decoder is built from that
 * description, given a delegate, set up, and then handed the sample. The recorder keeps delivered
 * pictures and failed presentation times in separate lists, so a test can show that one was filled
 * and the other stayed empty. Colours are compared only at points where scaling cannot mix
 * neighbours, against luma values computed here.
 */
#include "VNKPixelFormatDecoder.h"

#include "AssetReaderTestSupport.h"
#include "DecoderTestSupport.h"
#include "LogRecorder.h"
#include "PixelBuffer.h"
#include "TestSupport.h"
#include "VNKImageAssetReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace AssetReaderTestSupport;

namespace {

using RecordingDecoderDelegate = DecoderTestSupport::PictureRecorder;

// Runs loadInfo before handing the reader over, because the tests ask for the format description
// and the first sample with no further preparation.
std::shared_ptr<VNKImageAssetReader> loadedStill(const QString& name) {
  auto reader = std::make_shared<VNKImageAssetReader>(fixtureURL(name));
  loadInfo(*reader);
  return reader;
}

// Points of the still whose 5 × 5 neighbourhood is one colour: their scaled picture is that colour.
std::vector<std::pair<int, int>> flatPoints(const PixelBuffer& argb) {
  std::vector<std::pair<int, int>> points;
  // Starting at 2 and stopping 2 short of the edge keeps the 5 × 5 window inside the picture. The
  // step of 7 thins the samples out.
  for (int y = 2; y + 2 < argb.height(); y += 7) {
    for (int x = 2; x + 2 < argb.width(); x += 7) {
      const uint8_t* centre = argb.row(y) + 4 * x;
      bool flat = true;
      for (int dy = -2; dy <= 2 && flat; ++dy) {
        for (int dx = -2; dx <= 2 && flat; ++dx) flat = std::memcmp(argb.row(y + dy) + 4 * (x + dx), centre, 4) == 0;
      }
      if (flat) points.emplace_back(x, y);
    }
  }
  return points;
}

// Video-range luma of an RGB colour in BT.709 (HD) or BT.601.
double expectedLuma(const uint8_t* argb, bool hd) {
  // The green weight is what remains of 1 after red and blue, so white gives exactly 16 + 219 =
  // 235 and black gives 16. The input bytes are A, R, G, B, which is why index 0 is left out.
  const double kr = hd ? 0.2126 : 0.299, kb = hd ? 0.0722 : 0.114;
  return 16 + 219 * (kr * argb[1] + (1 - kr - kb) * argb[2] + kb * argb[3]) / 255.0;
}

}  // namespace

TEST(PixelFormatDecoderTest, StillIsScaledOrOnlyConverted) {
  struct Case {
    VNKOutputDimensions output;  // {0, 0}: the source's own size
    uint32_t pixelFormat;
  };
  const Case cases[] = {{{1920, 1080}, kPixelFormat_422YpCbCr8},
                        {{0, 0}, kPixelFormat_422YpCbCr8},
                        {{720, 486}, kPixelFormat_422YpCbCr10},
                        {{0, 0}, kPixelFormat_32BGRA}};
  auto reader = loadedStill("cover.png");
  ASSERT_TRUE(reader->isValid());
  const SampleBuffer::Ptr still = reader->nextSampleBufferForTrackIndex(nullptr);
  ASSERT_TRUE(still && still->imageBuffer());
  const PixelBuffer& argb = *still->imageBuffer();
  const auto points = flatPoints(argb);
  // Without this guard a still with no flat areas would let the colour loop below pass without
  // comparing anything.
  ASSERT_GT(points.size(), 20u);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.output.width);
    VNKPixelFormatDecoder decoder(reader->videoFormatDescription());
    RecordingDecoderDelegate delegate;
    if (c.output.width) decoder.setOutputDimensions(c.output);
    decoder.setPixelFormat(c.pixelFormat);
    decoder.setDelegate(&delegate);
    ASSERT_TRUE(decoder.setup());
    EXPECT_EQ(decoder.framesNeededForPlayback(), 1);
    decoder.decodeSampleBuffer(still, true);

    ASSERT_EQ(delegate.pictures.size(), 1u);
    EXPECT_TRUE(delegate.failures.empty());
    const auto& [picture, decodeTime] = delegate.pictures.front();
    const PixelBuffer& image = *picture->imageBuffer();
    const int width = c.output.width ? c.output.width : argb.width();
    const int height = c.output.height ? c.output.height : argb.height();
    EXPECT_EQ(image.width(), width);
    EXPECT_EQ(image.height(), height);
    EXPECT_EQ(image.pixelFormat(), c.pixelFormat);
    EXPECT_EQ(picture->formatDescription()->mediaSubType(), c.pixelFormat);
    EXPECT_EQ(picture->presentationTimeStamp(), still->presentationTimeStamp());
    EXPECT_EQ(picture->duration(), still->duration());
    // The delivered sample carries no decode time of its own; the still's decode time reaches the
    // delegate as a separate argument.
    EXPECT_FALSE(picture->decodeTimeStamp().isValid());
    EXPECT_EQ(decodeTime, still->decodeTimeStamp());

    // Flat parts of the still keep their colour where the scale puts them.
    const bool hd = width > 1024 || height > 576;
    for (auto [x, y] : points) {
      // Maps pixel centres rather than corners: scaling a width of 100 to 200 sends x = 2 to
      // int(2.5 * 2) = 5. With the source's own size the result is x itself.
      const int tx = int((x + 0.5) * width / argb.width());
      const int ty = int((y + 0.5) * height / argb.height());
      const uint8_t* source = argb.row(y) + 4 * x;
      const uint8_t* row = image.row(ty);
      if (c.pixelFormat == kPixelFormat_422YpCbCr8) {
        // In this packed 4:2:2 layout each pixel takes two bytes, chroma first, so luma sits at
        // the odd offsets.
        ASSERT_NEAR(row[2 * tx + 1], expectedLuma(source, hd), 2.0) << x << "," << y;
      } else if (c.pixelFormat == kPixelFormat_422YpCbCr10) {
        // Where the luma of pixel tx lies in its group of six.
        const uint8_t* group = row + 16 * (tx / 6);
        // Six pixels fill four 32-bit words, or 16 bytes, with three 10-bit values in each word.
        // For tx = 8 the group starts at byte 16 and tx % 6 is 2, so the luma is in word 1, bits
        // 20 to 29.
        static const int word[6] = {0, 1, 1, 2, 3, 3}, shift[6] = {10, 0, 20, 10, 0, 20};
        uint32_t w;
        std::memcpy(&w, group + 4 * word[tx % 6], 4);
        // Ten-bit luma is four times the eight-bit scale, so a tolerance of 8 here equals the 2
        // allowed in the eight-bit branch.
        ASSERT_NEAR(double((w >> shift[tx % 6]) & 0x3FF), 4 * expectedLuma(source, hd), 8.0) << x << "," << y;
      } else {
        for (int channel = 0; channel < 3; ++channel) {
          // Exact equality is possible because the BGRA case keeps the source size: bytes are
          // reordered, with no scaling and no colour matrix.
          ASSERT_EQ(row[4 * tx + 2 - channel], source[1 + channel]) << x << "," << y;  // BGRA from ARGB
        }
        ASSERT_EQ(row[4 * tx + 3], 255);
      }
    }
  }
}

// Passing false as the second argument does not suppress delivery: two calls give two pictures.
// The decoder also runs here without setOutputDimensions or setPixelFormat, so it relies on its
// defaults.
TEST(PixelFormatDecoderTest, ShouldOutputFalseStillDelivers) {
  auto reader = loadedStill("cover.png");
  const SampleBuffer::Ptr still = reader->nextSampleBufferForTrackIndex(nullptr);
  ASSERT_TRUE(still);
  VNKPixelFormatDecoder decoder(reader->videoFormatDescription());
  RecordingDecoderDelegate delegate;
  decoder.setDelegate(&delegate);
  ASSERT_TRUE(decoder.setup());
  decoder.decodeSampleBuffer(still, false);
  decoder.decodeSampleBuffer(still, false);
  ASSERT_EQ(delegate.pictures.size(), 2u);
  // One output description for all pictures.
  EXPECT_EQ(delegate.pictures[0].sample->formatDescription(), delegate.pictures[1].sample->formatDescription());
}

// Each case must produce exactly one failure, no picture and a log line. A sample without an image
// fails in the conversion, while skipping setup() leaves no pool to take a buffer from.
TEST(PixelFormatDecoderTest, FailuresAreLoggedAndReported) {
  struct Case {
    const char* name;
    bool setUp;
    bool withImage;
    const char* logLine;
  };
  const Case cases[] = {
      {"no image buffer", true, false, "Could not resize and/or convert pixel buffer (-22: Invalid argument)"},
      {"no pool", false, true, "Could not create pixel buffer for PixelFormatDecoder (-12)"},
  };
  auto reader = loadedStill("cover.png");
  const SampleBuffer::Ptr still = reader->nextSampleBufferForTrackIndex(nullptr);
  ASSERT_TRUE(still);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedLogRecorder log;
    // The three times differ, so reporting anything but the sample's presentation time would fail
    // the check below. The case that uses the still ignores them.
    SampleTimingInfo timing{MediaTime::make(1, 25), MediaTime::make(7, 25), MediaTime::make(6, 25)};
    SampleBuffer::Ptr sample =
        c.withImage ? still : SampleBuffer::create(reader->videoFormatDescription(), BlockBuffer(), 1, {timing});
    ASSERT_TRUE(sample);
    VNKPixelFormatDecoder decoder(reader->videoFormatDescription());
    RecordingDecoderDelegate delegate;
    decoder.setDelegate(&delegate);
    if (c.setUp) {
      ASSERT_TRUE(decoder.setup());
    }
    decoder.decodeSampleBuffer(sample, true);
    EXPECT_TRUE(delegate.pictures.empty());
    ASSERT_EQ(delegate.failures.size(), 1u);
    EXPECT_EQ(delegate.failures[0], sample->presentationTimeStamp());
    EXPECT_FALSE(log.writtenMatching(c.logLine).isEmpty()) << log.written().join('\n').toStdString();
    EXPECT_TRUE(log.shown().empty());  // information only, never shown
  }
}
