/*
 * Scales pictures in bands and asks for the same bytes that one libswscale call over the whole
 * picture gives. A patterned source goes through singlePass for the reference and through banded
 * for the picture under test, and rowsOf strips the padding before the two are compared. The
 * scaler is used in a fixed order: configure, then any colour details, then scale. Further tests
 * look at band counts, the row callback and when scalers are remade.
 */
#include "SlicedScaler.h"

#include "FrameTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

using FrameTestSupport::Frame;
using FrameTestSupport::makeFrame;

// Detail in every plane and row, legal for the format's depth.
Frame patterned(AVPixelFormat format, int width, int height) {
  Frame frame = makeFrame(format, width, height);
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  const bool wide = desc->comp[0].depth > 8;
  for (int plane = 0; plane < 4 && frame->data[plane]; ++plane) {
    // Rounded up, because an odd height still has a chroma row for its last line: 361 rows of
    // 4:2:0 have 181 chroma rows.
    const int rows = (plane == 1 || plane == 2) ? AV_CEIL_RSHIFT(height, desc->log2_chroma_h) : height;
    for (int y = 0; y < rows; ++y) {
      uint8_t* row = frame->data[plane] + ptrdiff_t(y) * frame->linesize[plane];
      for (int x = 0; x < frame->linesize[plane] / (wide ? 2 : 1); ++x) {
        // The value stays within 16 to 235, and the product term makes rows differ by more than a
        // shift. For x = 8, y = 4 in plane 0 the sum is 56 + 52 + 0 + 1 = 109, which gives 125. A
        // wide sample then holds 125 * 4 + 0 = 500; the largest is 235 * 4 + 3 = 943, which fits
        // 10 bits.
        const int value = (x * 7 + y * 13 + plane * 101 + (x >> 3) * (y >> 2)) % 220 + 16;
        if (wide) {
          reinterpret_cast<uint16_t*>(row)[x] = uint16_t(value * 4 + (x & 3));
        } else {
          row[x] = uint8_t(value);
        }
      }
    }
  }
  return frame;
}

Frame blankLike(AVPixelFormat format, int width, int height, uint8_t fill) {
  Frame frame = makeFrame(format, width, height);
  for (int plane = 0; plane < 4 && frame->data[plane]; ++plane) {
    // The full height is filled in each plane, padding included, so the format must not subsample
    // its chroma vertically. The output formats used here are packed or 4:2:2, so this holds.
    std::memset(frame->data[plane], fill, size_t(frame->linesize[plane]) * size_t(height));
  }
  return frame;
}

// The bytes of each row of each plane, without the padding after them.
std::vector<std::vector<uint8_t>> rowsOf(const AVFrame& frame) {
  const auto format = AVPixelFormat(frame.format);
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  int bytes[4] = {};
  // These are the bytes the format needs for the width, not the frame's strides, so frames with
  // different padding compare equal. A UYVY row of 1920 pixels is 3840 bytes.
  av_image_fill_linesizes(bytes, format, frame.width);
  std::vector<std::vector<uint8_t>> rows;
  for (int plane = 0; plane < 4 && frame.data[plane]; ++plane) {
    const int count = (plane == 1 || plane == 2) ? AV_CEIL_RSHIFT(frame.height, desc->log2_chroma_h) : frame.height;
    for (int y = 0; y < count; ++y) {
      const uint8_t* row = frame.data[plane] + ptrdiff_t(y) * frame.linesize[plane];
      rows.emplace_back(row, row + bytes[plane]);
    }
  }
  return rows;
}

// Left empty, it means the BT.709 matrix and limited range on both sides; a range of 1 is full
// range. The matrix serves source and destination alike.
struct Colour {
  int matrix = SWS_CS_ITU709;
  int sourceRange = 0;
  int destinationRange = 0;
};

// One libswscale call over the whole picture: what the bands must give.
Frame singlePass(const AVFrame& source, AVPixelFormat format, int width, int height, int flags, const Colour& colour) {
  // The fill differs from the one in banded, so a byte that neither scaler writes cannot compare
  // equal.
  Frame out = blankLike(format, width, height, 0xA5);
  SwsContext* scaler = sws_getContext(source.width, source.height, AVPixelFormat(source.format), width, height, format,
                                      flags, nullptr, nullptr, nullptr);
  EXPECT_NE(scaler, nullptr);
  // gtest's ASSERT macros need a function that returns void, so the failure is recorded above and
  // the blank picture is returned.
  if (!scaler) return out;
  const int* coefficients = sws_getCoefficients(colour.matrix);
  // Brightness 0 with contrast and saturation at 1 << 16, which is 1.0 in 16.16 fixed point,
  // leaves the levels alone, so just the matrix and ranges count.
  sws_setColorspaceDetails(scaler, coefficients, colour.sourceRange, coefficients, colour.destinationRange, 0, 1 << 16,
                           1 << 16);
  EXPECT_EQ(sws_scale(scaler, source.data, source.linesize, 0, source.height, out->data, out->linesize), height);
  sws_freeContext(scaler);
  return out;
}

Frame banded(SlicedScaler& scaler, const AVFrame& source, AVPixelFormat format, int width, int height, int flags,
             const Colour& colour) {
  Frame out = blankLike(format, width, height, 0x5A);
  EXPECT_TRUE(scaler.configure(SlicedScaler::Geometry{source.width, source.height, AVPixelFormat(source.format), width,
                                                      height, format, flags}));
  const int* coefficients = sws_getCoefficients(colour.matrix);
  scaler.setColorspaceDetails(coefficients, colour.sourceRange, coefficients, colour.destinationRange, 0, 1 << 16,
                              1 << 16);
  EXPECT_EQ(scaler.scale(source.data, source.linesize, out->data, out->linesize), 0);
  return out;
}

// The format must be one libavutil knows: for others the call returns null, and a std::string
// cannot be made from that.
std::string name(AVPixelFormat format) { return av_get_pix_fmt_name(format); }

}  // namespace

// Each output format, unscaled and scaled 1440 to 1920, at heights that cut into bands unevenly:
// the bands give the single scaler's picture to the byte.
TEST(SlicedScalerTest, BandsGiveTheSinglePassPicture) {
  struct Case {
    AVPixelFormat source;
    int sourceWidth, sourceHeight;
    int width, height;
    int32_t bands;
  };
  const Case cases[] = {
      {AV_PIX_FMT_YUV422P10LE, 1920, 1080, 1920, 1080, 16}, {AV_PIX_FMT_YUV422P, 1440, 1080, 1920, 1080, 7},
      {AV_PIX_FMT_YUV420P, 1920, 270, 1920, 270, 16},       {AV_PIX_FMT_YUV422P, 720, 577, 720, 577, 7},
      {AV_PIX_FMT_YUV420P, 640, 361, 640, 361, 5},          {AV_PIX_FMT_YUV420P, 960, 541, 640, 361, 16},
      {AV_PIX_FMT_UYVY422, 1440, 99, 1920, 99, 3},
  };
  const AVPixelFormat outputs[] = {AV_PIX_FMT_UYVY422, AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_BGRA, AV_PIX_FMT_ARGB,
                                   AV_PIX_FMT_RGBA};
  for (const Case& c : cases) {
    const Frame source = patterned(c.source, c.sourceWidth, c.sourceHeight);
    for (AVPixelFormat output : outputs) {
      SCOPED_TRACE(name(c.source) + " " + std::to_string(c.sourceWidth) + "x" + std::to_string(c.sourceHeight) +
                   " to " + name(output) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) + " in " +
                   std::to_string(c.bands));
      RowBands pool(3);
      SlicedScaler scaler(pool, c.bands);
      const Frame expected = singlePass(*source, output, c.width, c.height, SWS_BILINEAR, {});
      const Frame actual = banded(scaler, *source, output, c.width, c.height, SWS_BILINEAR, {});
      // The alignment is asked after configure, for the geometry just scaled. If it is 2, a height
      // of 1080 leaves no remainder and must be cut, while 577 leaves 1 and must go in one band.
      if (c.height % scaler.alignment() == 0) {
        EXPECT_GT(scaler.bandCount(), 1);
      } else {
        EXPECT_EQ(scaler.bandCount(), 1);
      }
      ASSERT_TRUE(rowsOf(*actual) == rowsOf(*expected));
    }
  }
}

// The DNxHD library's RGB set-up (full chroma, accurate rounding, its matrix and ranges) and a
// full-range source: the colour details reach every band's scaler.
TEST(SlicedScalerTest, ColourDetailsReachEveryBand) {
  const int rgbFlags = SWS_BICUBIC | SWS_FULL_CHR_H_INT | SWS_ACCURATE_RND;
  struct Case {
    AVPixelFormat source;
    AVPixelFormat output;
    int flags;
    Colour colour;
  };
  // Each colour differs from the default in its matrix or a range, which the last check in the
  // loop needs.
  const Case cases[] = {
      {AV_PIX_FMT_YUV422P, AV_PIX_FMT_BGRA, rgbFlags, {SWS_CS_ITU601, 0, 1}},
      {AV_PIX_FMT_YUV422P, AV_PIX_FMT_ARGB, rgbFlags, {SWS_CS_ITU601, 1, 1}},
      {AV_PIX_FMT_YUV420P, AV_PIX_FMT_UYVY422, SWS_BILINEAR, {SWS_CS_ITU709, 1, 0}},
      {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P10LE, SWS_BICUBIC, {SWS_CS_ITU601, 1, 0}},
  };
  RowBands pool(4);
  SlicedScaler scaler(pool);
  for (const Case& c : cases) {
    SCOPED_TRACE(name(c.source) + " to " + name(c.output) + " matrix " + std::to_string(c.colour.matrix) + " range " +
                 std::to_string(c.colour.sourceRange));
    const Frame source = patterned(c.source, 1920, 1080);
    const Frame expected = singlePass(*source, c.output, 1920, 1080, c.flags, c.colour);
    const Frame actual = banded(scaler, *source, c.output, 1920, 1080, c.flags, c.colour);
    EXPECT_GT(scaler.bandCount(), 1);
    ASSERT_TRUE(rowsOf(*actual) == rowsOf(*expected));
    // The details make a difference, so that the comparison above says something.
    const Frame plain = singlePass(*source, c.output, 1920, 1080, c.flags, {});
    EXPECT_FALSE(rowsOf(*plain) == rowsOf(*expected));
  }
}

// Too few rows for bands: one band, and the same picture.
TEST(SlicedScalerTest, PicturesTooShortForBandsGoInOnePiece) {
  RowBands pool(3);
  SlicedScaler scaler(pool, 64);
  for (int height : {1, 2, 17, 31}) {
    SCOPED_TRACE(height);
    const Frame source = patterned(AV_PIX_FMT_YUV420P, 100, height);
    const Frame expected = singlePass(*source, AV_PIX_FMT_UYVY422, 100, height, SWS_BILINEAR, {});
    const Frame actual = banded(scaler, *source, AV_PIX_FMT_UYVY422, 100, height, SWS_BILINEAR, {});
    // Integer division gives 0 for a height below the minimum, and max turns that into one band.
    EXPECT_EQ(scaler.bandCount(), std::max(1, height / SlicedScaler::kMinimumBandHeight));
    ASSERT_TRUE(rowsOf(*actual) == rowsOf(*expected));
  }
}

// Each band's rows are written when its callback runs; the bands cover the picture once.
TEST(SlicedScalerTest, RowsDoneComesAfterEachBandIsWritten) {
  RowBands pool(3);
  SlicedScaler scaler(pool, 9);
  const Frame source = patterned(AV_PIX_FMT_YUV422P10LE, 1280, 720);
  const Frame expected = singlePass(*source, AV_PIX_FMT_UYVY422, 1280, 720, SWS_BILINEAR, {});
  Frame out = blankLike(AV_PIX_FMT_UYVY422, 1280, 720, 0);
  ASSERT_TRUE(scaler.configure({1280, 720, AV_PIX_FMT_YUV422P10LE, 1280, 720, AV_PIX_FMT_UYVY422, SWS_BILINEAR}));
  // The counters are atomic because callbacks can run on the pool's threads at the same time. The
  // vector gets its full size at once, since atomics can be neither copied nor moved.
  std::vector<std::atomic<int>> seen(720);
  std::atomic<int> unwritten{0};
  auto done = [&](const RowBands::Band& band) {
    for (int y = band.begin; y < band.end; ++y) {
      seen[size_t(y)].fetch_add(1);
      // UYVY has 2 bytes per pixel, so 2560 bytes are compared. A row reported too early still
      // holds the zero fill and is counted here; the count is checked once scale has returned.
      if (std::memcmp(out->data[0] + ptrdiff_t(y) * out->linesize[0],
                      expected->data[0] + ptrdiff_t(y) * expected->linesize[0], 1280 * 2) != 0) {
        unwritten.fetch_add(1);
      }
    }
  };
  ASSERT_EQ(scaler.scale(source->data, source->linesize, out->data, out->linesize, done), 0);
  EXPECT_EQ(unwritten.load(), 0);
  // A count of 0 would be a gap between bands, and 2 an overlap.
  for (int y = 0; y < 720; ++y) ASSERT_EQ(seen[size_t(y)].load(), 1) << y;
}

TEST(SlicedScalerTest, ScalersAreKeptForTheSameGeometryAndRemadeForAnother) {
  RowBands pool(2);
  SlicedScaler scaler(pool);
  const SlicedScaler::Geometry hd{1920, 1080, AV_PIX_FMT_YUV422P, 1920, 1080, AV_PIX_FMT_UYVY422, SWS_BILINEAR};
  bool remade = false;
  ASSERT_TRUE(scaler.configure(hd, &remade));
  EXPECT_TRUE(remade);
  // remade still holds true from the first call, so configure has to write false and not just
  // leave it alone.
  ASSERT_TRUE(scaler.configure(hd, &remade));
  EXPECT_FALSE(remade);
  SlicedScaler::Geometry other = hd;
  other.destinationHeight = 720;
  ASSERT_TRUE(scaler.configure(other, &remade));
  EXPECT_TRUE(remade);
  EXPECT_EQ(scaler.geometry(), other);
  scaler.setMaximumBands(1);
  // The geometry is the same as before, but the new limit on bands has to take effect, so the
  // scalers are made again.
  ASSERT_TRUE(scaler.configure(other, &remade));
  EXPECT_TRUE(remade);
  EXPECT_EQ(scaler.bandCount(), 1);

  SlicedScaler::Geometry bad = hd;
  bad.sourceFormat = AV_PIX_FMT_NONE;
  EXPECT_FALSE(scaler.configure(bad));
  // A failed configure leaves no bands of the earlier geometry behind, so scale below has to
  // report an error before it reads the null planes.
  EXPECT_EQ(scaler.bandCount(), 0);
  uint8_t* planes[4] = {};
  int strides[4] = {};
  EXPECT_LT(scaler.scale(planes, strides, planes, strides), 0);
}
