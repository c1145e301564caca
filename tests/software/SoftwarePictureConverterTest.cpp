// The monitor's picture conversion of each format the software output takes, against libswscale.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <QImage>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "PixelBuffer.h"
#include "VNKSoftwarePictureConverter.h"

namespace {

constexpr int32_t kBarWidth = 8;

// Y'CbCr 8-bit values of bar `bar` on row `y`: a spread of colours, saturated ones and the ends of
// the limited range among them, each row a little different.
struct YCbCr {
  int y, cb, cr;
};
YCbCr barValue(int32_t bar, int32_t y) {
  static const YCbCr kBars[] = {{16, 128, 128},  {235, 128, 128}, {81, 90, 240},  {145, 54, 34},  {41, 240, 110},
                                {170, 166, 16},  {106, 202, 222}, {210, 16, 146}, {126, 128, 128}, {60, 200, 60},
                                {200, 60, 200},  {30, 30, 30},    {240, 240, 240}};
  const YCbCr base = kBars[size_t(bar) % std::size(kBars)];
  return {std::clamp(base.y + (y % 5), 1, 254), base.cb, base.cr};
}

std::shared_ptr<PixelBuffer> bars2vuy(int32_t width, int32_t height) {
  auto picture = PixelBuffer::create(width, height, kPixelFormat_422YpCbCr8);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = picture->row(y);
    for (int32_t x = 0; x < width; x += 2) {
      const YCbCr v = barValue(x / kBarWidth, y);
      row[x * 2] = uint8_t(v.cb);
      row[x * 2 + 1] = uint8_t(v.y);
      row[x * 2 + 2] = uint8_t(v.cr);
      row[x * 2 + 3] = uint8_t(v.y);
    }
  }
  return picture;
}

// The same bars in 10 bits: each 8-bit value times four, packed six pixels to four words in the
// order Cb Y Cr Y Cb Y Cr Y Cb Y Cr Y.
std::shared_ptr<PixelBuffer> barsV210(int32_t width, int32_t height) {
  auto picture = PixelBuffer::create(width, height, kPixelFormat_422YpCbCr10);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = picture->row(y);
    for (int32_t group = 0; group * 6 < width; ++group) {
      uint32_t components[12] = {};
      for (int32_t pair = 0; pair < 3; ++pair) {
        const YCbCr v = barValue((group * 6 + pair * 2) / kBarWidth, y);
        components[pair * 4] = uint32_t(v.cb * 4);
        components[pair * 4 + 1] = uint32_t(v.y * 4);
        components[pair * 4 + 2] = uint32_t(v.cr * 4);
        components[pair * 4 + 3] = uint32_t(v.y * 4);
      }
      for (int32_t word = 0; word < 4; ++word) {
        const uint32_t packed =
            components[word * 3] | components[word * 3 + 1] << 10 | components[word * 3 + 2] << 20;
        std::memcpy(row + group * 16 + word * 4, &packed, 4);  // little-endian machine
      }
    }
  }
  return picture;
}

// libswscale's conversion of a '2vuy' picture to BGRA, limited-range input in the given matrix.
QImage swscaleReference(const PixelBuffer& picture, int colorspace) {
  SwsContext* context =
      sws_getContext(picture.width(), picture.height(), AV_PIX_FMT_UYVY422, picture.width(), picture.height(),
                     AV_PIX_FMT_BGRA, SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
  if (!context) return {};
  sws_setColorspaceDetails(context, sws_getCoefficients(colorspace), 0, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                           1 << 16, 1 << 16);
  QImage image(picture.width(), picture.height(), QImage::Format_RGB32);
  const uint8_t* source[] = {picture.baseAddress()};
  const int sourceStride[] = {int(picture.bytesPerRow())};
  uint8_t* destination[] = {image.bits()};
  const int destinationStride[] = {int(image.bytesPerLine())};
  sws_scale(context, source, sourceStride, 0, picture.height(), destination, destinationStride);
  sws_freeContext(context);
  return image;
}

// The largest difference of a colour component over the pixels away from the bars' edges.
int largestDifference(const QImage& a, const QImage& b) {
  int largest = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      if (x % kBarWidth < 2 || x % kBarWidth >= kBarWidth - 2) continue;
      const QRgb p = a.pixel(x, y);
      const QRgb q = b.pixel(x, y);
      largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q))});
    }
  }
  return largest;
}

struct YCbCrCase {
  const char* name;
  int32_t width;
  int32_t height;
  int colorspace;
};

class SoftwarePictureConverterYCbCr : public ::testing::TestWithParam<YCbCrCase> {};

TEST_P(SoftwarePictureConverterYCbCr, TwoVuyAndV210MatchLibswscale) {
  const YCbCrCase& c = GetParam();
  const auto picture8 = bars2vuy(c.width, c.height);
  const QImage reference = swscaleReference(*picture8, c.colorspace);
  ASSERT_FALSE(reference.isNull());

  const QImage from8 = VNKSoftwarePictureConverter::imageFromPixelBuffer(*picture8);
  ASSERT_EQ(from8.size(), QSize(c.width, c.height));
  EXPECT_LE(largestDifference(from8, reference), 2);

  const auto picture10 = barsV210(c.width, c.height);
  const QImage from10 = VNKSoftwarePictureConverter::imageFromPixelBuffer(*picture10);
  ASSERT_EQ(from10.size(), QSize(c.width, c.height));
  EXPECT_LE(largestDifference(from10, reference), 2);
  // The last pixel of a row whose last v210 group is partly used.
  EXPECT_EQ(from10.pixel(c.width - 1, 0), from8.pixel(c.width - 1, 0));
}

INSTANTIATE_TEST_SUITE_P(Matrices, SoftwarePictureConverterYCbCr,
                         ::testing::Values(YCbCrCase{"hd_bt709", 100, 720, SWS_CS_ITU709},
                                           YCbCrCase{"sd_bt601", 104, 576, SWS_CS_ITU601}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SoftwarePictureConverter, RGBFormatsKeepTheirColoursAndIgnoreAlpha) {
  struct Case {
    uint32_t format;
    int red, green, blue, alpha;  // byte offsets
  };
  for (const Case c : {Case{kPixelFormat_32BGRA, 2, 1, 0, 3}, Case{kPixelFormat_32ARGB, 1, 2, 3, 0},
                       Case{kPixelFormat_32RGBA, 0, 1, 2, 3}}) {
    SCOPED_TRACE(c.format);
    auto picture = PixelBuffer::create(7, 3, c.format);
    for (int32_t y = 0; y < 3; ++y) {
      for (int32_t x = 0; x < 7; ++x) {
        uint8_t* pixel = picture->row(y) + x * 4;
        pixel[c.red] = uint8_t(x * 30);
        pixel[c.green] = uint8_t(y * 100);
        pixel[c.blue] = uint8_t(255 - x);
        pixel[c.alpha] = uint8_t(x * 10);  // a key that the monitor does not show
      }
    }
    const QImage image = VNKSoftwarePictureConverter::imageFromPixelBuffer(*picture);
    ASSERT_EQ(image.size(), QSize(7, 3));
    for (int32_t y = 0; y < 3; ++y) {
      for (int32_t x = 0; x < 7; ++x) {
        EXPECT_EQ(image.pixel(x, y), qRgb(x * 30, y * 100, 255 - x)) << x << "," << y;
      }
    }
  }
}

TEST(SoftwarePictureConverter, AFormatItDoesNotKnowGivesNoImage) {
  EXPECT_FALSE(VNKSoftwarePictureConverter::canConvert(fourCC("yuvs")));
  EXPECT_TRUE(VNKSoftwarePictureConverter::canConvert(kPixelFormat_422YpCbCr10));
}

}  // namespace
