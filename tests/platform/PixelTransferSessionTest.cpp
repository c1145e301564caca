/*
 * Tests the conversion of pictures and FFmpeg frames into pixel buffers of five packed formats,
 * with placement, scaling and black fill. The helpers build sources and read a row of any of these
 * formats back as four-number pixels, so one check works for 8-bit, 10-bit and RGB data. Expected
 * pictures come from a second route: the source itself, a whole-picture conversion, FFmpeg's
 * encoder or libswscale called directly. Exactly sized memory with a guard behind it catches
 * writes past the end. Later tests vary the band count and run transfers through a pipeline,
 * expecting unchanged bytes.
 */
#include "PixelTransferSession.h"

#include "PixelBuffer.h"
#include "V210.h"

#include "FrameTestSupport.h"
#include "TestSupport.h"

#include <QByteArray>
#include <QStringList>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace {

using Pixel = std::array<int, 4>;  // Y Cb Cr 0 for the YUV formats, R G B A for the RGB ones
using Placement = PixelTransferSession::Placement;

const uint32_t kAllFormats[] = {kPixelFormat_422YpCbCr8, kPixelFormat_422YpCbCr10, kPixelFormat_32BGRA,
                                kPixelFormat_32ARGB, kPixelFormat_32RGBA};

std::string formatName(uint32_t format) { return format == kPixelFormat_32ARGB ? "ARGB" : fourCCString(format); }

// The pixels of one row, whatever the format.
std::vector<Pixel> rowPixels(const PixelBuffer& buffer, int y) {
  const int width = buffer.width();
  const uint8_t* row = buffer.row(y);
  std::vector<Pixel> pixels(static_cast<size_t>(width));
  switch (buffer.pixelFormat()) {
    case kPixelFormat_422YpCbCr8:
      // The bytes of a pair lie as Cb Y Cr Y, and both pixels share the chroma. Pixel 3 is in pair
      // 1, so its luma is byte 7 and its chroma bytes 4 and 6.
      for (int x = 0; x < width; ++x) pixels[x] = {row[2 * x + 1], row[4 * (x / 2)], row[4 * (x / 2) + 2], 0};
      break;
    case kPixelFormat_422YpCbCr10: {
      // The chroma count rounds up so that the last column of an odd width has its samples: 7
      // columns need 4 of each.
      std::vector<uint16_t> luma(static_cast<size_t>(width)), cb((width + 1) / 2), cr((width + 1) / 2);
      V210::unpackRow(row, width, luma.data(), cb.data(), cr.data());
      for (int x = 0; x < width; ++x) pixels[x] = {luma[x], cb[x / 2], cr[x / 2], 0};
      break;
    }
    case kPixelFormat_32ARGB:
      // Moves alpha from the first byte to the last place, so that RGB pixels compare the same way
      // whatever their byte order.
      for (int x = 0; x < width; ++x) pixels[x] = {row[4 * x + 1], row[4 * x + 2], row[4 * x + 3], row[4 * x]};
      break;
    case kPixelFormat_32BGRA:
      for (int x = 0; x < width; ++x) pixels[x] = {row[4 * x + 2], row[4 * x + 1], row[4 * x], row[4 * x + 3]};
      break;
    default:
      for (int x = 0; x < width; ++x) pixels[x] = {row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]};
      break;
  }
  return pixels;
}

// Takes black from fillBlack itself, so the placement tests compare against the session's own
// border. The actual numbers are checked in the fillBlack test. Two columns make one whole 4:2:2
// pair.
Pixel blackPixel(uint32_t format) {
  auto buffer = PixelBuffer::create(2, 1, format);
  PixelTransferSession::fillBlack(*buffer);
  return rowPixels(*buffer, 0)[0];
}

// A buffer over memory of exactly its rows (no padding) followed by a guard that must stay as it is.
struct TightBuffer {
  static constexpr size_t kGuard = 64;
  // Declared before buffer, so it is destroyed after it: the buffer points into this memory. The
  // vector must not be resized once the buffer exists, because that could move the bytes.
  std::vector<uint8_t> memory;
  std::shared_ptr<PixelBuffer> buffer;
  size_t rowBytes = 0;

  TightBuffer(int32_t width, int32_t height, uint32_t format) {
    rowBytes = PixelBuffer::minimumBytesPerRow(format, width);
    // Rows lie back to back, so an overrun in an inner row damages the next row, and one in the
    // last row damages the guard.
    memory.assign(rowBytes * size_t(height) + kGuard, 0x5A);
    buffer = PixelBuffer::createWithBytes(width, height, format, memory.data(), rowBytes, nullptr);
  }
  bool guardIntact() const {
    for (size_t i = memory.size() - kGuard; i < memory.size(); ++i) {
      if (memory[i] != 0x5A) return false;
    }
    return true;
  }
};

// Eight vertical bars of 100 % colours in ARGB, alpha 255.
std::shared_ptr<PixelBuffer> colourBars(int32_t width, int32_t height) {
  static const uint8_t colours[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                        {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
  auto buffer = PixelBuffer::create(width, height, kPixelFormat_32ARGB);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = buffer->row(y);
    for (int x = 0; x < width; ++x) {
      // x * 8 / width gives the bar: at 320 columns, 39 still gives 0 and 40 gives 1. The last
      // column stays below 8, so the index remains in the table.
      const uint8_t* c = colours[x * 8 / width];
      row[4 * x] = 255;
      std::memcpy(row + 4 * x + 1, c, 3);
    }
  }
  return buffer;
}

std::shared_ptr<PixelBuffer> convert(const PixelBuffer& source, uint32_t format, int32_t width = 0,
                                     int32_t height = 0) {
  // A width or height of 0 stands for the source's own, so a plain call converts without scaling.
  auto out = PixelBuffer::create(width ? width : source.width(), height ? height : source.height(), format);
  PixelTransferSession session;
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns one.
  EXPECT_EQ(session.transferImage(source, *out), 0) << formatName(source.pixelFormat()) << " to " << formatName(format);
  return out;
}

// Rows that differ per line and columns that differ per pixel, in the format asked for.
std::shared_ptr<PixelBuffer> gradient(int32_t width, int32_t height, uint32_t format) {
  auto argb = PixelBuffer::create(width, height, kPixelFormat_32ARGB);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = argb->row(y) + 4 * x;
      p[0] = 255;
      // Wraps at 256, from row 37 on (37 × 7 = 259), so neighbouring rows still differ. The blue
      // value stays between 51 and 200.
      p[1] = uint8_t(y * 7);
      p[2] = uint8_t(x * 5);
      p[3] = uint8_t(200 - (x + y) % 150);
    }
  }
  return format == kPixelFormat_32ARGB ? argb : convert(*argb, format);
}

using FrameTestSupport::Frame;
using FrameTestSupport::makeFrame;
using TestSupport::runFFmpeg;

// Planar 8-bit frame of one luma and one chroma value.
Frame flatFrame(AVPixelFormat format, int width, int height, uint8_t luma, uint8_t chroma) {
  Frame frame = makeFrame(format, width, height);
  for (int plane = 0; plane < 3; ++plane) {
    // Only 4:2:0 halves the chroma rows, rounding up for odd heights; 4:2:2 keeps one chroma row
    // per line.
    const int rows = plane == 0 || format != AV_PIX_FMT_YUV420P ? height : (height + 1) / 2;
    for (int y = 0; y < rows; ++y) {
      // Fills the whole line including its padding, so a scaler that reads a little past the width
      // still sees the flat value.
      std::memset(frame->data[plane] + y * frame->linesize[plane], plane == 0 ? luma : chroma,
                  size_t(frame->linesize[plane]));
    }
  }
  return frame;
}

}  // namespace

TEST(PixelTransferSessionTest, ColourBarsSurviveEveryConversion) {
  const int width = 320, height = 16;  // bars of 40 pixels
  auto bars = colourBars(width, height);
  for (uint32_t from : kAllFormats) {
    auto source = convert(*bars, from);
    for (uint32_t to : kAllFormats) {
      SCOPED_TRACE(formatName(from) + " to " + formatName(to));
      // The picture goes from ARGB to the first format, to the second and back to ARGB, so all 25
      // pairs are compared in one common format.
      auto back = convert(*convert(*source, to), kPixelFormat_32ARGB);
      const auto expected = rowPixels(*bars, height / 2);
      const auto actual = rowPixels(*back, height / 2);
      for (int bar = 0; bar < 8; ++bar) {
        // The middle of the bar: 20, 60 and so on. Near an edge, 4:2:2 chroma may mix the colours
        // of two bars.
        const int x = bar * 40 + 20;
        // Up to three conversions each round to whole levels, which the margin of 4 allows for.
        // Alpha has no such margin below: the YUV formats carry none, so it must come back as 255.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(actual[x][c], expected[x][c], 4) << "bar " << bar << " channel " << c;
        EXPECT_EQ(actual[x][3], 255) << "bar " << bar;
      }
    }
  }
}

TEST(PixelTransferSessionTest, RGBBecomesVideoLevelsOfTheMatrixOfItsSize) {
  struct Case {
    int width, height;
    int bar;  // 0 white, 5 red, 7 black
    Pixel yuv;
  };
  const Case cases[] = {
      {1920, 1080, 0, {235, 128, 128, 0}},
      {1920, 1080, 7, {16, 128, 128, 0}},
      {1920, 1080, 5, {63, 102, 240, 0}},  // BT.709
      {720, 576, 5, {81, 90, 240, 0}},     // BT.601
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " bar " + std::to_string(c.bar));
    // The pictures are only 4 rows high in each case, so what sets the two matrices apart here is
    // the width, 720 against 1920.
    auto bars = colourBars(c.width, 4);
    // The start of the bar plus half its width: bar 5 at 1920 columns starts at 1200 and is
    // sampled at 1320.
    const int x = c.bar * c.width / 8 + c.width / 16;
    const Pixel eight = rowPixels(*convert(*bars, kPixelFormat_422YpCbCr8), 1)[x];
    const Pixel ten = rowPixels(*convert(*bars, kPixelFormat_422YpCbCr10), 1)[x];
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(eight[i], c.yuv[i], 1) << i;
      // Ten-bit levels are four times the 8-bit ones, so white luma 235 becomes 940. The margin is
      // wider because the 8-bit reference is itself rounded: half a level there is 2 here.
      EXPECT_NEAR(ten[i], c.yuv[i] * 4, 6) << i;
    }
  }
}

TEST(PixelTransferSessionTest, V210EqualsFFmpegsEncoderRowByRow) {
  for (auto [width, height] : {std::pair{1280, 720}, std::pair{1920, 1080}}) {
    SCOPED_TRACE(width);
    const QString size = QString("testsrc2=s=%1x%2").arg(width).arg(height);
    const QStringList input{"-f", "lavfi", "-i", size, "-frames", "1", "-pix_fmt", "yuv422p10le"};
    // The same generated picture is fetched twice, once as planar samples to feed the session and
    // once through FFmpeg's v210 encoder as the expected bytes.
    const QByteArray planar = runFFmpeg(input + QStringList{"-f", "rawvideo", "-"});
    const QByteArray encoded = runFFmpeg(input + QStringList{"-c:v", "v210", "-f", "rawvideo", "-"});
    const size_t rowBytes = V210::bytesPerRow(width);
    // Two bytes of luma per pixel plus two chroma planes of half the width, also 2 bytes a sample,
    // make 4 bytes per pixel. These size checks must come first, as the copies below trust the
    // lengths.
    ASSERT_EQ(size_t(planar.size()), size_t(width) * height * 4);
    ASSERT_EQ(size_t(encoded.size()), rowBytes * height);

    Frame frame = makeFrame(AV_PIX_FMT_YUV422P10LE, width, height);
    const char* bytes = planar.constData();
    for (int plane = 0; plane < 3; ++plane) {
      // The raw output has its planes one after the other without padding, 2560 bytes per luma
      // line at 1280 columns. The frame's own lines may be longer, so each line is copied
      // separately.
      const size_t line = size_t(plane == 0 ? width : width / 2) * 2;
      for (int y = 0; y < height; ++y, bytes += line)
        std::memcpy(frame->data[plane] + y * frame->linesize[plane], bytes, line);
    }
    auto out = PixelBuffer::create(width, height, kPixelFormat_422YpCbCr10);
    PixelTransferSession session;
    ASSERT_EQ(session.transferFrame(*frame, *out), 0);
    for (int y = 0; y < height; ++y) {
      // Compares the encoded row length; any further alignment padding in the buffer's row is left
      // out.
      ASSERT_EQ(std::memcmp(out->row(y), encoded.constData() + rowBytes * y, rowBytes), 0) << "row " << y;
    }
  }
}

TEST(PixelTransferSessionTest, V210ToV210AtItsSizeIsExact) {
  // Widths around the v210 units, 6 pixels in 16 bytes and rows padded to 48 pixels: 47 ends just
  // inside a block, 48 fills it and 1 leaves almost all of it unused.
  for (int32_t width : {1, 2, 6, 47, 48, 720, 1280, 1920}) {
    SCOPED_TRACE(width);
    auto source = gradient(width, 3, kPixelFormat_422YpCbCr10);
    TightBuffer out(width, 3, kPixelFormat_422YpCbCr10);
    PixelTransferSession session;
    ASSERT_EQ(session.transferImage(*source, *out.buffer), 0);
    // Compares whole rows with the unused end of the last block, not just the visible pixels.
    for (int y = 0; y < 3; ++y) EXPECT_EQ(std::memcmp(out.buffer->row(y), source->row(y), out.rowBytes), 0) << y;
    EXPECT_TRUE(out.guardIntact());
  }
}

// Pictures moved up or down by whole lines, the way field placement and line trimming use it.
TEST(PixelTransferSessionTest, VerticalPlacementMovesRowsAndBlackensTheRest) {
  struct Case {
    int sourceHeight, destinationHeight, y;
  };
  // With 480 rows at 3 in 486, rows 0 to 2 and 483 to 485 are black. With 512 rows at -14, output
  // row 0 shows source row 14. The last case lies wholly below the picture, so the output is all
  // black and the transfer still succeeds.
  const Case cases[] = {{480, 486, 3}, {480, 486, 4}, {512, 486, -14}, {576, 577, 1}, {10, 10, 12}};
  for (uint32_t format : {kPixelFormat_422YpCbCr8, kPixelFormat_422YpCbCr10, kPixelFormat_32BGRA}) {
    const Pixel black = blackPixel(format);
    for (const Case& c : cases) {
      SCOPED_TRACE(formatName(format) + " y " + std::to_string(c.y));
      auto source = gradient(720, c.sourceHeight, format);
      auto out = PixelBuffer::create(720, c.destinationHeight, format);
      PixelTransferSession session;
      // The placement has the source's own size, so nothing is scaled and the rows can be compared
      // exactly.
      session.setPlacement(Placement{720, c.sourceHeight, 0, c.y});
      ASSERT_EQ(session.transferImage(*source, *out), 0);
      for (int y = 0; y < c.destinationHeight; ++y) {
        const int from = y - c.y;
        if (from >= 0 && from < c.sourceHeight) {
          ASSERT_EQ(rowPixels(*out, y), rowPixels(*source, from)) << "row " << y;
        } else {
          ASSERT_EQ(rowPixels(*out, y), std::vector<Pixel>(720, black)) << "row " << y;
        }
      }
    }
  }
}

TEST(PixelTransferSessionTest, HorizontalOffsetsClipAtBothEdges) {
  const int width = 64;
  for (uint32_t format : kAllFormats) {
    const Pixel black = blackPixel(format);
    auto source = gradient(width, 2, format);
    const auto sourceRow = rowPixels(*source, 1);
    // All offsets are even, so whole 4:2:2 pairs move and chroma compares exactly. At 62 two
    // columns remain, at 64 none; the negative values do the same at the left edge.
    for (int x : {10, -10, 62, -62, 64, -64}) {
      SCOPED_TRACE(formatName(format) + " x " + std::to_string(x));
      auto out = PixelBuffer::create(width, 2, format);
      PixelTransferSession session;
      session.setPlacement(Placement{width, 2, x, 0});
      ASSERT_EQ(session.transferImage(*source, *out), 0);
      const auto row = rowPixels(*out, 1);
      for (int column = 0; column < width; ++column) {
        // At offset -10, output column 0 shows source column 10; at offset 10, columns 0 to 9 fall
        // before the source and are black.
        const int from = column - x;
        ASSERT_EQ(row[column], from >= 0 && from < width ? sourceRow[from] : black) << "column " << column;
      }
    }
  }
}

TEST(PixelTransferSessionTest, ScaledPlacementShowsTheMatchingPartOfTheWholeScale) {
  const int width = 100, height = 60;
  const Placement placements[] = {
      {200, 120, -50, -30},  // scaled and cut on both axes
      {50, 60, 10, -10},     // scaled across, cut at the top
      {100, 30, -20, 5},     // cut at the left, scaled down
      {40, 20, 30, 20},      // inside, smaller
  };
  for (uint32_t format : {kPixelFormat_422YpCbCr8, kPixelFormat_422YpCbCr10, kPixelFormat_32ARGB}) {
    const Pixel black = blackPixel(format);
    auto source = gradient(width, height, kPixelFormat_32ARGB);
    for (const Placement& p : placements) {
      SCOPED_TRACE(formatName(format) + " " + std::to_string(p.width) + "x" + std::to_string(p.height) + "@" +
                   std::to_string(p.x) + "," + std::to_string(p.y));
      // The reference is the full scaled picture, cut afterwards by the test. The session may skip
      // the hidden part, but its scaling must keep the phase of the whole: scaling a cropped
      // source on its own would give other pixels near the cut.
      auto whole = convert(*source, format, p.width, p.height);
      auto out = PixelBuffer::create(width, height, format);
      PixelTransferSession session;
      session.setPlacement(p);
      ASSERT_EQ(session.transferImage(*source, *out), 0);
      for (int y = 0; y < height; ++y) {
        const auto row = rowPixels(*out, y);
        // For the placement at -50, -30 the output's top left pixel is pixel 50, 30 of the scaled
        // picture. An empty row marks a line outside it.
        const int fromY = y - p.y;
        const auto wholeRow = fromY >= 0 && fromY < p.height ? rowPixels(*whole, fromY) : std::vector<Pixel>();
        for (int x = 0; x < width; ++x) {
          const int fromX = x - p.x;
          const bool inside = !wholeRow.empty() && fromX >= 0 && fromX < p.width;
          ASSERT_EQ(row[x], inside ? wholeRow[fromX] : black) << x << "," << y;
        }
      }
    }
  }
}

TEST(PixelTransferSessionTest, OddWidthsKeepTheirLastColumnAndTheirRowBounds) {
  for (uint32_t format : kAllFormats) {
    // With an odd width the last 4:2:2 pair holds a single real column, which is easily lost or
    // written too far. Width 1 is nothing but such a pair.
    for (int32_t width : {1, 721, 1919}) {
      SCOPED_TRACE(formatName(format) + " " + std::to_string(width));
      auto bars = colourBars(width, 4);
      TightBuffer out(width, 4, format);
      PixelTransferSession session;
      ASSERT_EQ(session.transferImage(*bars, *out.buffer), 0);
      EXPECT_TRUE(out.guardIntact());
      TightBuffer back(width, 4, kPixelFormat_32ARGB);
      // The same session now converts back from another format, so nothing kept from the first
      // transfer may carry over.
      ASSERT_EQ(session.transferImage(*out.buffer, *back.buffer), 0);
      EXPECT_TRUE(back.guardIntact());
      const Pixel expected = rowPixels(*bars, 2)[width - 1];
      const Pixel actual = rowPixels(*back.buffer, 2)[width - 1];
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(actual[c], expected[c], 4) << c;
    }
  }
}

TEST(PixelTransferSessionTest, EveryPathStaysInsideTightRows) {
  // For a 9 by 5 output: the whole picture, shifts to either side by odd amounts, enlarged and
  // cut, reduced inside, and wholly outside.
  const Placement placements[] = {{9, 5, 0, 0},     {9, 5, 3, 1}, {9, 5, -3, -2},
                                  {20, 11, -6, -3}, {5, 3, 2, 1}, {9, 5, 20, 0}};
  auto source = gradient(9, 5, kPixelFormat_32ARGB);
  for (uint32_t format : kAllFormats) {
    const Pixel black = blackPixel(format);
    for (const Placement& p : placements) {
      SCOPED_TRACE(formatName(format) + " " + std::to_string(p.width) + "@" + std::to_string(p.x));
      TightBuffer out(9, 5, format);
      PixelTransferSession session;
      session.setPlacement(p);
      ASSERT_EQ(session.transferImage(*source, *out.buffer), 0);
      EXPECT_TRUE(out.guardIntact());
      // The pixel after a picture that ends inside a 4:2:2 pair is black in luma.
      if (p.x == 2 && (format == kPixelFormat_422YpCbCr8 || format == kPixelFormat_422YpCbCr10)) {
        // The 5 columns placed at 2 end with column 6, the first of a pair, so column 7 is border
        // but shares its chroma. Its chroma may therefore carry picture colour, and only the luma
        // is compared.
        EXPECT_EQ(rowPixels(*out.buffer, 2)[7][0], black[0]);
      }
    }
  }
}

TEST(PixelTransferSessionTest, FillBlackWritesVideoBlackInTheRowsOnly) {
  struct Case {
    uint32_t format;
    std::vector<uint8_t> firstBytes;
  };
  // Each pattern is 8 bytes long and repeats along the row. 4:2:2 black is 0x80 in the chroma
  // bytes and 0x10 in luma; the RGB formats have zero colours and full alpha, at each format's own
  // position.
  const Case cases[] = {
      {kPixelFormat_422YpCbCr8, {0x80, 0x10, 0x80, 0x10, 0x80, 0x10, 0x80, 0x10}},
      {kPixelFormat_32ARGB, {0xFF, 0, 0, 0, 0xFF, 0, 0, 0}},
      {kPixelFormat_32BGRA, {0, 0, 0, 0xFF, 0, 0, 0, 0xFF}},
      {kPixelFormat_32RGBA, {0, 0, 0, 0xFF, 0, 0, 0, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(formatName(c.format));
    TightBuffer buffer(7, 3, c.format);
    PixelTransferSession::fillBlack(*buffer.buffer);
    EXPECT_TRUE(buffer.guardIntact());
    for (int y = 0; y < 3; ++y) {
      // Runs over the tight row, not the visible width: 7 columns of 4:2:2 take 16 bytes, and the
      // unused eighth pixel must be black too.
      for (size_t i = 0; i < buffer.rowBytes; ++i) {
        ASSERT_EQ(buffer.buffer->row(y)[i], c.firstBytes[i % c.firstBytes.size()]) << y << ":" << i;
      }
    }
  }
  TightBuffer v210(7, 3, kPixelFormat_422YpCbCr10);
  PixelTransferSession::fillBlack(*v210.buffer);
  EXPECT_TRUE(v210.guardIntact());
  // The 10-bit samples straddle bytes, so the row is unpacked before comparing. The levels are
  // four times the 8-bit ones: 16 × 4 = 64 and 128 × 4 = 512.
  for (int y = 0; y < 3; ++y) EXPECT_EQ(rowPixels(*v210.buffer, y), std::vector<Pixel>(7, Pixel{64, 512, 512, 0}));
}

TEST(PixelTransferSessionTest, EachFrameIsScaledFromItsOwnSizeAndFormat) {
  Frame frames[] = {flatFrame(AV_PIX_FMT_YUV420P, 64, 48, 100, 90), flatFrame(AV_PIX_FMT_YUV422P, 16, 8, 200, 160),
                    flatFrame(AV_PIX_FMT_YUV420P, 1280, 720, 50, 128)};
  PixelTransferSession session;
  // The second round returns to the first frame after two others, so a scaler kept from an earlier
  // size or format would show.
  for (int round = 0; round < 2; ++round) {
    for (const Frame& frame : frames) {
      SCOPED_TRACE(frame->width);
      auto out = PixelBuffer::create(32, 32, kPixelFormat_422YpCbCr8);
      ASSERT_EQ(session.transferFrame(*frame, *out), 0);
      const uint8_t luma = frame->data[0][0], chroma = frame->data[1][0];
      for (int y = 0; y < 32; ++y) {
        // A flat picture stays flat under any scaling, so the exact values can be expected
        // although each source has another size.
        ASSERT_EQ(rowPixels(*out, y), std::vector<Pixel>(32, Pixel{luma, chroma, chroma, 0})) << "row " << y;
      }
    }
  }
}

TEST(PixelTransferSessionTest, RefusesWhatItCannotRead) {
  auto out = PixelBuffer::create(16, 16, kPixelFormat_422YpCbCr8);
  PixelTransferSession session;

  Frame hardware(av_frame_alloc());
  uint8_t dummy[64] = {};
  hardware->format = AV_PIX_FMT_VAAPI;
  hardware->width = hardware->height = 16;
  // Gives the frame a non-null data pointer, so the refusal has to come from the format: a VAAPI
  // frame refers to a surface, not to pixels in memory.
  hardware->data[0] = dummy;
  EXPECT_LT(session.transferFrame(*hardware, *out), 0);

  // A freshly allocated frame has no format, no size and no data.
  Frame empty(av_frame_alloc());
  EXPECT_LT(session.transferFrame(*empty, *out), 0);

  auto source = gradient(16, 16, kPixelFormat_32ARGB);
  session.setPlacement(Placement{0, 16, 0, 0});
  EXPECT_LT(session.transferImage(*source, *out), 0);
  // Removing the placement makes the same session usable again: a failed transfer leaves no
  // lasting error.
  session.setPlacement(std::nullopt);
  EXPECT_EQ(session.transferImage(*source, *out), 0);
}

namespace {

// A frame of `format` with detail in every plane: every 8-bit value appears in every plane.
Frame detailedFrame(AVPixelFormat format, int width, int height) {
  Frame frame = makeFrame(format, width, height);
  const bool wide = format == AV_PIX_FMT_YUV422P10LE;
  for (int plane = 0; plane < 3; ++plane) {
    const int rows = plane == 0 || format != AV_PIX_FMT_YUV420P ? height : (height + 1) / 2;
    for (int y = 0; y < rows; ++y) {
      uint8_t* row = frame->data[plane] + ptrdiff_t(y) * frame->linesize[plane];
      // linesize counts bytes, so it is halved for 16-bit samples. The padding is filled as well,
      // which gives it known content.
      for (int x = 0; x < frame->linesize[plane] / (wide ? 2 : 1); ++x) {
        const int value = (x + y * 37 + plane * 11) % 256;
        if (wide) {
          // The low two bits vary too, so real 10-bit detail is present; the largest sample is 255
          // × 4 + 3 = 1023.
          reinterpret_cast<uint16_t*>(row)[x] = uint16_t(value * 4 + (x + y) % 4);
        } else {
          row[x] = uint8_t(value);
        }
      }
    }
  }
  return frame;
}

QByteArray allRows(const PixelBuffer& buffer) {
  // Leaves the alignment padding out, so pictures compare by content even if their row lengths
  // differ.
  const size_t bytes = PixelBuffer::minimumBytesPerRow(buffer.pixelFormat(), buffer.width());
  QByteArray rows;
  for (int y = 0; y < buffer.height(); ++y) rows.append(reinterpret_cast<const char*>(buffer.row(y)), qsizetype(bytes));
  return rows;
}

struct TransferCase {
  const char* label;
  AVPixelFormat source;
  int sourceWidth, sourceHeight;
  uint32_t format;
  int width, height;
  // When empty, the picture fills the whole destination, scaled if the sizes differ.
  std::optional<Placement> placement;
};

// The pipeline test takes entries 5 and 6 by position, so new cases belong at the end.
const TransferCase kTransferCases[] = {
    {"10-bit 4:2:2 packed", AV_PIX_FMT_YUV422P10LE, 1920, 1080, kPixelFormat_422YpCbCr10, 1920, 1080, {}},
    {"8-bit 4:2:2 packed", AV_PIX_FMT_YUV422P, 720, 577, kPixelFormat_422YpCbCr10, 720, 577, {}},
    {"10-bit to 2vuy", AV_PIX_FMT_YUV422P10LE, 1920, 1080, kPixelFormat_422YpCbCr8, 1920, 1080, {}},
    {"4:2:0 to v210", AV_PIX_FMT_YUV420P, 1280, 720, kPixelFormat_422YpCbCr10, 1280, 720, {}},
    {"1440 to 1920 2vuy", AV_PIX_FMT_YUV422P, 1440, 1080, kPixelFormat_422YpCbCr8, 1920, 1080, {}},
    {"1440 to 1920 v210", AV_PIX_FMT_YUV422P, 1440, 1080, kPixelFormat_422YpCbCr10, 1920, 1080, {}},
    {"placed v210", AV_PIX_FMT_YUV422P10LE, 720, 576, kPixelFormat_422YpCbCr10, 720, 577, Placement{720, 576, 0, 1}},
    {"placed 2vuy", AV_PIX_FMT_YUV420P, 720, 480, kPixelFormat_422YpCbCr8, 720, 486, Placement{720, 480, 0, 3}},
    {"scaled and cut", AV_PIX_FMT_YUV422P, 1440, 1080, kPixelFormat_422YpCbCr10, 1920, 1080,
     Placement{2000, 1100, -40, -10}},
    {"to BGRA", AV_PIX_FMT_YUV422P10LE, 1280, 720, kPixelFormat_32BGRA, 1280, 720, {}},
    {"odd height", AV_PIX_FMT_YUV420P, 641, 363, kPixelFormat_422YpCbCr8, 641, 363, {}},
};

}  // namespace

// However a transfer is cut into bands, the picture is the same.
TEST(PixelTransferSessionTest, BandsDoNotChangeThePicture) {
  for (const TransferCase& c : kTransferCases) {
    SCOPED_TRACE(c.label);
    const Frame frame = detailedFrame(c.source, c.sourceWidth, c.sourceHeight);
    QByteArray first;
    // One band comes first and becomes the reference for the other two settings. Five bands do not
    // divide 577 rows evenly, so uneven cuts are covered as well.
    for (int32_t bands : {1, 0, 5}) {
      auto out = PixelBuffer::create(c.width, c.height, c.format);
      PixelTransferSession session;
      session.setMaximumBands(bands);
      session.setPlacement(c.placement);
      ASSERT_EQ(session.transferFrame(*frame, *out), 0) << bands;
      const QByteArray rows = allRows(*out);
      if (first.isEmpty()) {
        first = rows;
      } else {
        // A plain comparison inside ASSERT_TRUE keeps a differing picture of several megabytes out
        // of the failure message.
        ASSERT_TRUE(rows == first) << bands << " bands";
      }
    }
  }
}

// 8-bit 4:2:2 goes to v210 as libswscale's 10-bit picture packed, whatever its range.
TEST(PixelTransferSessionTest, EightBitToV210IsLibswscalesTenBitPicture) {
  for (const AVColorRange range : {AVCOL_RANGE_UNSPECIFIED, AVCOL_RANGE_MPEG, AVCOL_RANGE_JPEG}) {
    SCOPED_TRACE(int(range));
    Frame frame = detailedFrame(AV_PIX_FMT_YUV422P, 1920, 1080);
    frame->color_range = range;
    Frame ten = makeFrame(AV_PIX_FMT_YUV422P10LE, 1920, 1080);
    SwsContext* scaler = sws_getContext(1920, 1080, AV_PIX_FMT_YUV422P, 1920, 1080, AV_PIX_FMT_YUV422P10LE,
                                        SWS_BILINEAR, nullptr, nullptr, nullptr);
    ASSERT_NE(scaler, nullptr);
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
    // The source counts as full range only for AVCOL_RANGE_JPEG, so an unspecified range is
    // treated as video levels. The destination is always at video levels. Brightness 0 with
    // contrast and saturation at 1 << 16, which is 1.0 in 16.16 fixed point, leaves the picture
    // otherwise unchanged.
    sws_setColorspaceDetails(scaler, coefficients, range == AVCOL_RANGE_JPEG, coefficients, 0, 0, 1 << 16, 1 << 16);
    ASSERT_EQ(sws_scale(scaler, frame->data, frame->linesize, 0, 1080, ten->data, ten->linesize), 1080);
    sws_freeContext(scaler);
    auto expected = PixelBuffer::create(1920, 1080, kPixelFormat_422YpCbCr10);
    const uint16_t* planes[3] = {reinterpret_cast<const uint16_t*>(ten->data[0]),
                                 reinterpret_cast<const uint16_t*>(ten->data[1]),
                                 reinterpret_cast<const uint16_t*>(ten->data[2])};
    // Strides stay in bytes, as FFmpeg gives them, although the plane pointers are typed as 16-bit
    // samples.
    const ptrdiff_t strides[3] = {ten->linesize[0], ten->linesize[1], ten->linesize[2]};
    V210::pack(planes, strides, 1920, 1080, expected->baseAddress(), expected->bytesPerRow());

    auto out = PixelBuffer::create(1920, 1080, kPixelFormat_422YpCbCr10);
    PixelTransferSession session;
    ASSERT_EQ(session.transferFrame(*frame, *out), 0);
    ASSERT_TRUE(allRows(*out) == allRows(*expected));
  }
}

// The pipeline gives each frame's transfer, oldest first, as a session of its own would.
TEST(PixelTransferSessionTest, PipelineHandsBackEachTransferInOrder) {
  // The two cases differ in source size, source format and placement, so alternating them shows
  // whether a pipeline slot keeps anything from an earlier transfer.
  const TransferCase& scaled = kTransferCases[5];
  const TransferCase& placed = kTransferCases[6];
  std::vector<QByteArray> expected;
  std::vector<Frame> frames;
  // Seven pictures through a depth of 3 make each slot serve more than once.
  for (int i = 0; i < 7; ++i) {
    const TransferCase& c = i % 2 ? placed : scaled;
    Frame frame = detailedFrame(c.source, c.sourceWidth, c.sourceHeight);
    frame->data[0][0] = uint8_t(i);  // every picture its own
    auto out = PixelBuffer::create(c.width, c.height, c.format);
    PixelTransferSession session;
    session.setPlacement(c.placement);
    ASSERT_EQ(session.transferFrame(*frame, *out), 0);
    expected.push_back(allRows(*out));
    frames.push_back(std::move(frame));
  }

  PixelTransferSession::Pipeline pipeline(3);
  EXPECT_EQ(pipeline.depth(), 3);
  size_t taken = 0;
  // ASSERT works here because the lambda returns nothing, but it leaves only the lambda and not
  // the test.
  auto takeOne = [&] {
    std::shared_ptr<PixelBuffer> picture;
    ASSERT_EQ(pipeline.takeOldest(picture), 0);
    ASSERT_TRUE(picture);
    // A picture handed back must no longer be locked by the transfer that filled it.
    EXPECT_EQ(picture->lockCount(), 0);
    EXPECT_TRUE(allRows(*picture) == expected[taken]) << "picture " << taken;
    ++taken;
  };
  for (size_t i = 0; i < frames.size(); ++i) {
    // Room has to be made before starting: the first three frames go straight in, and the fourth
    // waits until picture 0 is taken.
    if (pipeline.isFull()) takeOne();
    const TransferCase& c = i % 2 ? placed : scaled;
    // nextSession is the one the following start will use, so its placement has to be set first,
    // and set anew for each frame.
    pipeline.nextSession().setPlacement(c.placement);
    ASSERT_EQ(pipeline.start(*frames[i], PixelBuffer::create(c.width, c.height, c.format)), 0);
    // The pipeline holds the frame's buffers: the caller's may go.
    av_frame_unref(frames[i].get());
  }
  // Seven were started and four taken along the way, which leaves three. The extra start below
  // must be refused without disturbing them.
  EXPECT_TRUE(pipeline.isFull());
  EXPECT_LT(pipeline.start(*detailedFrame(AV_PIX_FMT_YUV422P, 16, 16), PixelBuffer::create(16, 16, kPixelFormat_422YpCbCr8)), 0);
  while (pipeline.count() > 0) takeOne();
  EXPECT_EQ(taken, frames.size());
  std::shared_ptr<PixelBuffer> none;
  EXPECT_LT(pipeline.takeOldest(none), 0);
  EXPECT_FALSE(none);
}

TEST(PixelTransferSessionTest, PipelineReportsFailuresAndClearDropsWhatIsLeft) {
  PixelTransferSession::Pipeline pipeline(2);
  pipeline.setPlacement(Placement{0, 0, 0, 0});  // no area: every transfer fails
  Frame frame = detailedFrame(AV_PIX_FMT_YUV422P, 64, 32);
  // Starting succeeds although the transfer cannot: the error belongs to the picture and is
  // reported when it is taken, with no picture handed out.
  ASSERT_EQ(pipeline.start(*frame, PixelBuffer::create(64, 32, kPixelFormat_422YpCbCr8)), 0);
  std::shared_ptr<PixelBuffer> picture;
  EXPECT_LT(pipeline.takeOldest(picture), 0);
  EXPECT_FALSE(picture);

  pipeline.setPlacement(std::nullopt);
  auto kept = PixelBuffer::create(64, 32, kPixelFormat_422YpCbCr8);
  // The test keeps a second reference to this output, so that it can look at it after the pipeline
  // has dropped its own.
  ASSERT_EQ(pipeline.start(*frame, kept), 0);
  ASSERT_EQ(pipeline.start(*frame, PixelBuffer::create(64, 32, kPixelFormat_422YpCbCr8)), 0);
  pipeline.clear();
  EXPECT_EQ(pipeline.count(), 0);
  // One reference and no lock left: clear must end the work on the picture before letting go of
  // it, not merely forget the entry.
  EXPECT_EQ(kept.use_count(), 1);
  EXPECT_EQ(kept->lockCount(), 0);
  Frame empty(av_frame_alloc());
  // A frame that cannot be read is refused at once, unlike the bad placement above, and takes no
  // slot.
  EXPECT_LT(pipeline.start(*empty, PixelBuffer::create(64, 32, kPixelFormat_422YpCbCr8)), 0);
  EXPECT_EQ(pipeline.count(), 0);
}

// 10-bit 4:2:2, 12-bit 4:4:4 and 8-bit 4:2:0 into '2vuy' of their size are libswscale's bilinear
// picture, byte for byte, at every band count (6 rows of 4:2:0 and 6 columns of 4:4:4 take
// libswscale's general path).
TEST(PixelTransferSessionTest, TwoVuyAtTheSourceSizeIsLibswscalesPicture) {
  struct Case {
    AVPixelFormat format;
    int width, height;
  };
  // Besides common video sizes there are very small pictures and odd row counts, down to 2 x 1,
  // where there are fewer rows than bands. All widths are even, so the compared rows hold whole
  // pairs.
  const Case cases[] = {{AV_PIX_FMT_YUVA444P12LE, 1920, 1080}, {AV_PIX_FMT_YUV444P12LE, 1280, 720},
                        {AV_PIX_FMT_YUV444P12LE, 38, 4},      {AV_PIX_FMT_YUV444P12LE, 8, 2}, {AV_PIX_FMT_YUV444P12LE, 6, 2},
                        {AV_PIX_FMT_YUV422P10LE, 1920, 1080}, {AV_PIX_FMT_YUV422P10LE, 720, 486},
                        {AV_PIX_FMT_YUV422P10LE, 64, 7},      {AV_PIX_FMT_YUV420P, 1920, 1080},
                        {AV_PIX_FMT_YUV420P, 1280, 720},      {AV_PIX_FMT_YUV420P, 720, 576},
                        {AV_PIX_FMT_YUV420P, 34, 8},
                        {AV_PIX_FMT_YUV420P, 34, 486},        {AV_PIX_FMT_YUV420P, 34, 6},
                        {AV_PIX_FMT_YUV422P, 1920, 1080},     {AV_PIX_FMT_YUV422P, 720, 486},
                        {AV_PIX_FMT_YUV422P, 38, 3},          {AV_PIX_FMT_YUV422P, 2, 1}};
  uint32_t seed = 12345;
  auto next = [&seed] {
    // A fixed seed and unsigned arithmetic, which wraps by definition, give the same samples on
    // each run. The low bits of such a generator repeat quickly, so they are shifted out.
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " " << av_get_pix_fmt_name(c.format));
    Frame frame = makeFrame(c.format, c.width, c.height);
    const bool wide = c.format != AV_PIX_FMT_YUV420P && c.format != AV_PIX_FMT_YUV422P;
    // Keeps the samples within their depth, 10 bits for YUV422P10LE and 12 for the 4:4:4 formats.
    // The 8-bit formats do not use it.
    const uint32_t range = c.format == AV_PIX_FMT_YUV422P10LE ? 1024 : 4096;
    // The YUVA format has a fourth plane for alpha. It is filled with noise too, though the
    // destination has no alpha to take it.
    for (int plane = 0; plane < (c.format == AV_PIX_FMT_YUVA444P12LE ? 4 : 3); ++plane) {
      const int rows = plane == 0 || c.format != AV_PIX_FMT_YUV420P ? c.height : (c.height + 1) / 2;
      for (int y = 0; y < rows; ++y) {
        uint8_t* row = frame->data[plane] + ptrdiff_t(y) * frame->linesize[plane];
        for (int x = 0; x < frame->linesize[plane] / (wide ? 2 : 1); ++x) {
          if (wide) {
            reinterpret_cast<uint16_t*>(row)[x] = uint16_t(next() % range);
          } else {
            row[x] = uint8_t(next());
          }
        }
      }
    }
    SwsContext* scaler = sws_getContext(c.width, c.height, c.format, c.width, c.height, AV_PIX_FMT_UYVY422,
                                        SWS_BILINEAR, nullptr, nullptr, nullptr);
    ASSERT_NE(scaler, nullptr);
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(scaler, coefficients, 0, coefficients, 0, 0, 1 << 16, 1 << 16);
    auto expected = PixelBuffer::create(c.width, c.height, kPixelFormat_422YpCbCr8);
    // UYVY422 is packed into a single plane with the byte order of the destination format, so
    // libswscale can write straight into the expected buffer.
    uint8_t* planes[4] = {expected->baseAddress(), nullptr, nullptr, nullptr};
    const int strides[4] = {int(expected->bytesPerRow()), 0, 0, 0};
    ASSERT_EQ(sws_scale(scaler, frame->data, frame->linesize, 0, c.height, planes, strides), c.height);
    sws_freeContext(scaler);
    for (int32_t bands : {1, 0, 3}) {
      auto out = PixelBuffer::create(c.width, c.height, kPixelFormat_422YpCbCr8);
      PixelTransferSession session;
      session.setMaximumBands(bands);
      ASSERT_EQ(session.transferFrame(*frame, *out), 0);
      for (int y = 0; y < c.height; ++y) {
        // Noise in the source makes neighbouring samples differ, so a shifted chroma sample or
        // other rounding shows up here as a differing byte.
        ASSERT_EQ(std::memcmp(out->row(y), expected->row(y), size_t(c.width) * 2), 0) << "row " << y << ", " << bands
                                                                                       << " bands";
      }
    }
  }
}
