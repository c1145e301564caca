// The test signal's frame-number stamp and its sound, checked against pictures written and read
// here pixel by pixel (v210 through the platform's own packer).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "FourCC.h"
#include "PixelBuffer.h"
#include "V210.h"
#include "VNKTestSignal.h"

namespace {

constexpr uint32_t k2vuy = kPixelFormat_422YpCbCr8;
constexpr uint32_t kV210 = kPixelFormat_422YpCbCr10;
constexpr uint32_t kBGRA = kPixelFormat_32BGRA;
constexpr uint16_t kMarker = 0xC5A3;

// One pixel in 8-bit terms: luma and chroma for the YUV formats (v210 samples divided by four),
// blue, green, red and alpha for BGRA.
struct Pixel {
  int a = 0;
  int b = 0;
  int c = 0;
  int d = 0;
  friend bool operator==(const Pixel&, const Pixel&) = default;
};

Pixel pixelAt(const PixelBuffer& picture, int32_t x, int32_t y) {
  const uint8_t* row = picture.row(y);
  switch (picture.pixelFormat()) {
    case k2vuy:
      return {row[2 * x + 1], row[4 * (x / 2)], row[4 * (x / 2) + 2], 0};
    case kV210: {
      auto luma = std::vector<uint16_t>(size_t(picture.width()));
      auto cb = std::vector<uint16_t>(size_t(picture.width() + 1) / 2);
      auto cr = std::vector<uint16_t>(size_t(picture.width() + 1) / 2);
      V210::unpackRow(row, picture.width(), luma.data(), cb.data(), cr.data());
      return {luma[size_t(x)] / 4, cb[size_t(x / 2)] / 4, cr[size_t(x / 2)] / 4, 0};
    }
    case kBGRA:
      return {row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]};
    default:
      return {};
  }
}

// The pixel of that luma (video range for YUV, full range grey for BGRA) with neutral chroma.
Pixel expectedPixel(uint32_t format, int luma8, int rgb) {
  if (format == kBGRA) return {rgb, rgb, rgb, 255};
  return {luma8, 128, 128, 0};
}

// Paints the rectangle [x0, x1) × [y0, y1) with a luma (YUV, chroma neutral) or grey (BGRA).
void paint(PixelBuffer& picture, int32_t x0, int32_t x1, int32_t y0, int32_t y1, uint8_t luma8, uint8_t rgb) {
  const int32_t width = picture.width();
  for (int32_t y = y0; y < y1; ++y) {
    uint8_t* row = picture.row(y);
    switch (picture.pixelFormat()) {
      case k2vuy:
        for (int32_t x = x0; x < x1; ++x) {
          row[2 * x] = 128;
          row[2 * x + 1] = luma8;
        }
        break;
      case kV210: {
        auto luma = std::vector<uint16_t>(size_t(width));
        auto cb = std::vector<uint16_t>(size_t(width + 1) / 2);
        auto cr = std::vector<uint16_t>(size_t(width + 1) / 2);
        V210::unpackRow(row, width, luma.data(), cb.data(), cr.data());
        for (int32_t x = x0; x < x1; ++x) {
          luma[size_t(x)] = uint16_t(luma8 * 4);
          cb[size_t(x / 2)] = cr[size_t(x / 2)] = 512;
        }
        V210::packRow(luma.data(), cb.data(), cr.data(), width, row);
        break;
      }
      case kBGRA:
        for (int32_t x = x0; x < x1; ++x) {
          row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = rgb;
          row[4 * x + 3] = 255;
        }
        break;
      default:
        break;
    }
  }
}

// The 48 blocks of a stamp carrying `marker` and `number`, written here.
void paintStamp(PixelBuffer& picture, uint16_t marker, uint32_t number) {
  const uint64_t bits = (uint64_t(marker) << 32) | number;
  for (int32_t block = 0; block < 48; ++block) {
    const bool one = (bits >> (47 - block)) & 1;
    paint(picture, 8 * block, 8 * block + 8, 0, 8, one ? 235 : 16, one ? 255 : 0);
  }
}

std::shared_ptr<PixelBuffer> greyPicture(int32_t width, int32_t height, uint32_t format) {
  auto picture = PixelBuffer::create(width, height, format);
  if (picture) paint(*picture, 0, width, 0, height, 126, 128);
  return picture;
}

std::string formatName(uint32_t format) { return format == kBGRA ? "BGRA" : fourCCString(format); }

// --- Stamp and read back -------------------------------------------------------------------------

struct Size {
  int32_t width;
  int32_t height;
};

using StampCase = std::tuple<uint32_t, uint32_t, Size>;

std::string stampCaseName(const ::testing::TestParamInfo<StampCase>& info) {
  const auto [format, number, size] = info.param;
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08X", number);
  return formatName(format) + "_" + hex + "_" + std::to_string(size.width) + "x" + std::to_string(size.height);
}

class TestSignalStampTest : public ::testing::TestWithParam<StampCase> {};

// Over a stamp of the opposite bits, so that every block must be written: the number reads back,
// and each block is 8 × 8 pixels of exactly white or black with neutral chroma.
TEST_P(TestSignalStampTest, StampedNumberReadsBackAndEveryBlockIsWhiteOrBlack) {
  const auto [format, number, size] = GetParam();
  const auto picture = greyPicture(size.width, size.height, format);
  ASSERT_TRUE(picture);
  paintStamp(*picture, uint16_t(~kMarker), ~number);

  ASSERT_TRUE(VNKTestSignal::stampFrameNumber(*picture, number));
  EXPECT_EQ(VNKTestSignal::readFrameNumber(*picture), std::optional<uint32_t>(number));

  const uint64_t bits = (uint64_t(kMarker) << 32) | number;
  const Pixel white = expectedPixel(format, 235, 255);
  const Pixel black = expectedPixel(format, 16, 0);
  for (int32_t block = 0; block < 48; ++block) {
    const Pixel expected = ((bits >> (47 - block)) & 1) ? white : black;
    for (int32_t y = 0; y < 8; ++y) {
      for (int32_t x = 8 * block; x < 8 * block + 8; ++x) {
        ASSERT_EQ(pixelAt(*picture, x, y), expected) << "block " << block << " at " << x << "," << y;
      }
    }
  }
  // Beside and below the stamp the picture is as it was.
  const Pixel grey = expectedPixel(format, 126, 128);
  if (size.height > 8) {
    EXPECT_EQ(pixelAt(*picture, 0, 8), grey);
  }
  if (size.width > 384) {
    EXPECT_EQ(pixelAt(*picture, 384, 0), grey);
  }
}

INSTANTIATE_TEST_SUITE_P(FormatsNumbersSizes, TestSignalStampTest,
                         ::testing::Combine(::testing::Values(k2vuy, kV210, kBGRA),
                                            ::testing::Values(0u, 1u, 0x12345678u, 0xFFFFFFFFu),
                                            ::testing::Values(Size{384, 8}, Size{1282, 720})),
                         stampCaseName);

// --- Reading -------------------------------------------------------------------------------------

class TestSignalReadTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(TestSignalReadTest, OnlyTheMarkerMakesANumber) {
  const uint32_t format = GetParam();
  struct Case {
    const char* what;
    std::optional<uint16_t> marker;  // none: no stamp
    uint32_t number;
    std::optional<uint32_t> expected;
  };
  const Case cases[] = {
      {"grey", std::nullopt, 0, std::nullopt},
      {"the marker", kMarker, 0x0BADF00D, 0x0BADF00D},
      {"one marker bit off", uint16_t(kMarker ^ 0x0001), 0x0BADF00D, std::nullopt},
      {"the first marker bit off", uint16_t(kMarker ^ 0x8000), 0x0BADF00D, std::nullopt},
      {"the inverted marker", uint16_t(~kMarker), 0x0BADF00D, std::nullopt},
      {"all white", 0xFFFF, 0xFFFFFFFF, std::nullopt},
      {"all black", 0x0000, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto picture = greyPicture(720, 486, format);
    ASSERT_TRUE(picture);
    if (c.marker) paintStamp(*picture, *c.marker, c.number);
    EXPECT_EQ(VNKTestSignal::readFrameNumber(*picture), c.expected);
  }
  // New memory: black, or all zero bytes in the YUV formats.
  const auto blank = PixelBuffer::create(720, 486, format);
  ASSERT_TRUE(blank);
  EXPECT_EQ(VNKTestSignal::readFrameNumber(*blank), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Formats, TestSignalReadTest, ::testing::Values(k2vuy, kV210, kBGRA),
                         [](const ::testing::TestParamInfo<uint32_t>& info) { return formatName(info.param); });

// A refused stamp leaves the picture as it was.
TEST(TestSignal, PicturesTooSmallOrOfAnotherFormatAreRefused) {
  struct Case {
    int32_t width;
    int32_t height;
    uint32_t format;
  };
  const Case cases[] = {{383, 8, k2vuy},
                        {384, 7, k2vuy},
                        {383, 720, kV210},
                        {1920, 7, kBGRA},
                        {1, 1, kBGRA},
                        {1920, 1080, kPixelFormat_32RGBA},
                        {1920, 1080, kPixelFormat_32ARGB}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + formatName(c.format));
    const auto picture = PixelBuffer::create(c.width, c.height, c.format);
    ASSERT_TRUE(picture);
    std::memset(picture->baseAddress(), 0x5A, picture->dataSize());
    const std::vector<uint8_t> before(picture->baseAddress(), picture->baseAddress() + picture->dataSize());
    EXPECT_FALSE(VNKTestSignal::stampFrameNumber(*picture, 7));
    EXPECT_FALSE(VNKTestSignal::drawPicture(*picture, 7));
    EXPECT_EQ(VNKTestSignal::readFrameNumber(*picture), std::nullopt);
    EXPECT_EQ(std::memcmp(picture->baseAddress(), before.data(), before.size()), 0);
  }
}

// --- The test picture ----------------------------------------------------------------------------

class TestSignalPictureTest : public ::testing::TestWithParam<uint32_t> {};

// x of the first white pixel of a row, or -1.
int32_t firstWhite(const PixelBuffer& picture, int32_t y) {
  const Pixel white = expectedPixel(picture.pixelFormat(), 235, 255);
  for (int32_t x = 0; x < picture.width(); ++x) {
    if (pixelAt(picture, x, y) == white) return x;
  }
  return -1;
}

TEST_P(TestSignalPictureTest, GreyWithAMovingWhiteBarAndItsNumber) {
  const uint32_t format = GetParam();
  const auto picture = PixelBuffer::create(1280, 720, format);
  ASSERT_TRUE(picture);
  std::vector<int32_t> barX;
  for (uint64_t frame : {0u, 1u, 2u}) {
    ASSERT_TRUE(VNKTestSignal::drawPicture(*picture, frame));
    EXPECT_EQ(VNKTestSignal::readFrameNumber(*picture), std::optional<uint32_t>(uint32_t(frame)));
    barX.push_back(firstWhite(*picture, 360));
    EXPECT_EQ(firstWhite(*picture, 719), barX.back()) << "the bar is vertical";
  }
  EXPECT_GE(barX[0], 0);
  EXPECT_GT(barX[1], barX[0]);
  EXPECT_GT(barX[2], barX[1]);
  const Pixel grey = expectedPixel(format, 126, 128);
  EXPECT_EQ(pixelAt(*picture, 1279, 360), grey);
  EXPECT_EQ(pixelAt(*picture, 0, 719), grey);
}

INSTANTIATE_TEST_SUITE_P(Formats, TestSignalPictureTest, ::testing::Values(k2vuy, kV210, kBGRA),
                         [](const ::testing::TestParamInfo<uint32_t>& info) { return formatName(info.param); });

// --- Sound ---------------------------------------------------------------------------------------

// Odd channels step by one from each sample to the next, through the 16-bit wrap and far into a run.
TEST(TestSignal, TheRampChannelsAreContinuous) {
  const uint64_t starts[] = {0, 65530, 48000ull * 3600 * 24 * 365, (1ull << 32) - 3, (1ull << 48) - 3};
  for (uint64_t start : starts) {
    for (uint64_t n = start; n < start + 100; ++n) {
      for (uint32_t channel : {1u, 3u, 15u}) {
        const auto step = uint16_t(uint16_t(VNKTestSignal::audioSample(n + 1, channel, 48000)) -
                                   uint16_t(VNKTestSignal::audioSample(n, channel, 48000)));
        ASSERT_EQ(step, 1u) << "index " << n << " channel " << channel;
      }
    }
  }
  EXPECT_EQ(VNKTestSignal::audioSample(0, 1, 44100), 0);
  EXPECT_EQ(VNKTestSignal::audioSample(0xFFFF, 1, 44100), -1);
}

// Even channels: 1 kHz at a quarter of full scale, the same period after a year of samples.
TEST(TestSignal, TheToneChannelsAreAQuarterScale1kHzSine) {
  struct Case {
    double rate;
    uint64_t period;  // samples of a whole number of cycles
  };
  for (const Case& c : {Case{48000, 48}, Case{44100, 441}}) {
    SCOPED_TRACE(c.rate);
    int peak = 0;
    for (uint64_t n = 0; n < c.period; ++n) {
      peak = std::max(peak, std::abs(int(VNKTestSignal::audioSample(n, 0, c.rate))));
    }
    EXPECT_GE(peak, 8150);
    EXPECT_LE(peak, 8192);
    const uint64_t late = uint64_t(c.rate) * 3600 * 24 * 365;
    for (uint64_t n = 0; n < c.period; ++n) {
      const int16_t early = VNKTestSignal::audioSample(n, 0, c.rate);
      ASSERT_EQ(VNKTestSignal::audioSample(n + c.period, 0, c.rate), early) << n;
      ASSERT_EQ(VNKTestSignal::audioSample(n + late, 0, c.rate), early) << n;
      ASSERT_EQ(VNKTestSignal::audioSample(n, 2, c.rate), early) << n;
    }
  }
  EXPECT_EQ(VNKTestSignal::audioSample(0, 0, 48000), 0);
  EXPECT_EQ(VNKTestSignal::audioSample(12, 0, 48000), 8192);   // a quarter cycle
  EXPECT_EQ(VNKTestSignal::audioSample(36, 0, 48000), -8192);  // three quarters
}

}  // namespace
