/*
 * Tests the packing of planar 4:2:2 pictures into v210 rows and back. In v210 three 10-bit samples
 * share a little-endian 32-bit word, and four words, 16 bytes, hold six pixels. The row tests
 * check word layout, clipping, padding and the round trip; the picture tests add several lines,
 * with a stride for each plane and a row length for the packed buffer. Packing from 8-bit samples
 * is checked against the 10-bit path and against single rows instead of literal words.
 */
#include "V210.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// Joins the bytes low one first, whatever the byte order of the machine. The casts come before the
// shifts because a plain byte would become a signed int, and one of 128 or more shifted by 24
// would reach its sign bit.
uint32_t wordAt(const std::vector<uint8_t>& row, size_t index) {
  return uint32_t(row[4 * index]) | uint32_t(row[4 * index + 1]) << 8 | uint32_t(row[4 * index + 2]) << 16 |
         uint32_t(row[4 * index + 3]) << 24;
}

// One row of samples in three planes. Two pixels share a chroma sample, rounded up so that the
// last pixel of an odd width has one too: width 7 gives 7 luma samples and 4 in each chroma plane.
struct Samples {
  std::vector<uint16_t> y, cb, cr;
  explicit Samples(int32_t width) : y(size_t(width)), cb(size_t(width + 1) / 2), cr(size_t(width + 1) / 2) {}
};

}  // namespace

TEST(V210Test, RowLengthIsWholeBlocksOf48Pixels) {
  EXPECT_EQ(V210::bytesPerRow(0), 0u);
  EXPECT_EQ(V210::bytesPerRow(1), 128u);
  EXPECT_EQ(V210::bytesPerRow(48), 128u);
  EXPECT_EQ(V210::bytesPerRow(49), 256u);
  // A block of 48 pixels is eight groups of 16 bytes, 128 in all. 1280 pixels fill 26 blocks and
  // part of another, so the row takes 27 * 128 = 3456 bytes.
  EXPECT_EQ(V210::bytesPerRow(1280), 3456u);
  EXPECT_EQ(V210::bytesPerRow(1920), 5120u);
}

TEST(V210Test, WordLayoutOfOneGroup) {
  Samples s(6);
  s.y = {100, 101, 102, 103, 104, 105};
  s.cb = {200, 201, 202};
  s.cr = {300, 301, 302};
  // The fill is not zero, so the zeros checked after the first 16 bytes prove that packRow writes
  // the padding itself.
  std::vector<uint8_t> row(128, 0xAA);
  V210::packRow(s.y.data(), s.cb.data(), s.cr.data(), 6, row.data());
  // The first sample takes bits 0 to 9, the second bits 10 to 19 and the third bits 20 to 29; the
  // top two bits stay zero.
  auto w = [](uint32_t a, uint32_t b, uint32_t c) { return a | b << 10 | c << 20; };
  EXPECT_EQ(wordAt(row, 0), w(200, 100, 300));  // Cb0 Y0 Cr0
  EXPECT_EQ(wordAt(row, 1), w(101, 201, 102));  // Y1 Cb1 Y2
  EXPECT_EQ(wordAt(row, 2), w(301, 103, 202));  // Cr1 Y3 Cb2
  EXPECT_EQ(wordAt(row, 3), w(104, 302, 105));  // Y4 Cr2 Y5
  for (size_t i = 16; i < row.size(); ++i) ASSERT_EQ(row[i], 0) << i;
}

TEST(V210Test, ReservedCodesAreClippedAndMissingPlacesStayZero) {
  Samples s(2);
  // The 10-bit codes 0 to 3 and 1020 to 1023 are reserved. So 0 and 3 are packed as 4, and 1020
  // and 1023 as 1019.
  s.y = {0, 1023};
  s.cb = {3};
  s.cr = {1020};
  std::vector<uint8_t> row(128, 0xAA);
  V210::packRow(s.y.data(), s.cb.data(), s.cr.data(), 2, row.data());
  EXPECT_EQ(wordAt(row, 0), 4u | 4u << 10 | 1019u << 20);
  EXPECT_EQ(wordAt(row, 1), 1019u);  // Y1 only: Cb1 and Y2 lie past the picture
  for (size_t i = 8; i < row.size(); ++i) ASSERT_EQ(row[i], 0) << i;
}

TEST(V210Test, PackThenUnpackIsExactForEveryWidth) {
  std::mt19937 random(7);
  // Reserved codes would come back clipped and break the exact comparison, so the samples stay
  // within 4 to 1019.
  std::uniform_int_distribution<int> legal(4, 1019);
  for (int32_t width : {1, 2, 3, 5, 6, 7, 13, 14, 19, 20, 21, 47, 48, 49, 720, 1280, 1920}) {
    SCOPED_TRACE(width);
    Samples in(width), out(width);
    for (auto* plane : {&in.y, &in.cb, &in.cr}) {
      for (auto& v : *plane) v = uint16_t(legal(random));
    }
    // Exactly the row's bytes: a read or write past them is an ASan report.
    std::vector<uint8_t> row(V210::bytesPerRow(width));
    V210::packRow(in.y.data(), in.cb.data(), in.cr.data(), width, row.data());
    V210::unpackRow(row.data(), width, out.y.data(), out.cb.data(), out.cr.data());
    EXPECT_EQ(out.y, in.y);
    EXPECT_EQ(out.cb, in.cb);
    EXPECT_EQ(out.cr, in.cr);
    // Everything after the last group of the picture is padding.
    const size_t used = size_t(width + 5) / 6 * 16;
    // Width 7 needs two groups, (7 + 5) / 6 * 16 = 32 bytes in whole numbers, so bytes 32 to 127
    // of its row must be zero.
    for (size_t i = used; i < row.size(); ++i) ASSERT_EQ(row[i], 0) << i;
  }
}

TEST(V210Test, WholePicturesFollowTheirStrides) {
  const int32_t width = 50, height = 3;
  const ptrdiff_t strides[3] = {128, 64, 64};  // in bytes, wider than the rows
  // The strides count bytes and these vectors hold two-byte samples: 128 bytes are 64 luma samples
  // and 64 bytes are 32 chroma samples, the factors used with line below.
  std::vector<uint16_t> y(64 * height), cb(32 * height), cr(32 * height);
  for (int line = 0; line < height; ++line) {
    // Lines start 100 apart and are 50 samples wide, so no luma value occurs in two lines and a
    // row taken from the wrong line is noticed.
    for (int x = 0; x < width; ++x) y[size_t(line * 64 + x)] = uint16_t(64 + line * 100 + x);
    for (int x = 0; x < (width + 1) / 2; ++x) {
      cb[size_t(line * 32 + x)] = uint16_t(300 + line);
      cr[size_t(line * 32 + x)] = uint16_t(700 - line);
    }
  }
  // Width 50 needs two blocks, 256 bytes. The 64 added bytes make each buffer row 320 long and
  // keep their 0xEE fill unless something writes past the row.
  const size_t bytesPerRow = V210::bytesPerRow(width) + 64;
  std::vector<uint8_t> packed(bytesPerRow * height, 0xEE);
  const uint16_t* planes[3] = {y.data(), cb.data(), cr.data()};
  V210::pack(planes, strides, width, height, packed.data(), bytesPerRow);
  for (int line = 0; line < height; ++line) {
    // The bytes between the v210 row and the buffer's row length are not the packer's.
    for (size_t i = V210::bytesPerRow(width); i < bytesPerRow; ++i) ASSERT_EQ(packed[line * bytesPerRow + i], 0xEE);
  }

  std::vector<uint16_t> y2(y.size()), cb2(cb.size()), cr2(cr.size());
  uint16_t* outPlanes[3] = {y2.data(), cb2.data(), cr2.data()};
  V210::unpack(packed.data(), bytesPerRow, width, height, outPlanes, strides);
  for (int line = 0; line < height; ++line) {
    for (int x = 0; x < width; ++x) ASSERT_EQ(y2[size_t(line * 64 + x)], y[size_t(line * 64 + x)]);
    for (int x = 0; x < (width + 1) / 2; ++x) {
      ASSERT_EQ(cb2[size_t(line * 32 + x)], cb[size_t(line * 32 + x)]);
      ASSERT_EQ(cr2[size_t(line * 32 + x)], cr[size_t(line * 32 + x)]);
    }
  }
}

// 8-bit 4:2:2 is packed as the 10-bit samples four times its values, for every value and every
// place of a row (the vector loop and the groups after it), reserved codes clipped as usual.
TEST(V210Test, EightBitSamplesPackAsFourTimesTheirValue) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> any(0, 255);
  std::vector<int32_t> widths{47, 48, 49, 720, 1919, 1920};
  for (int32_t width = 1; width <= 40; ++width) widths.push_back(width);  // around the vector loops' ends
  for (int32_t width : widths) {
    SCOPED_TRACE(width);
    const size_t chroma = size_t(width + 1) / 2;
    std::vector<uint8_t> y(static_cast<size_t>(width)), cb(chroma), cr(chroma);
    // The first 256 pixels count through the 8-bit values in order, so the rows of 720 pixels and
    // more contain each of them.
    for (size_t i = 0; i < y.size(); ++i) y[i] = uint8_t(i < 256 ? i : any(random));
    for (size_t i = 0; i < chroma; ++i) {
      cb[i] = uint8_t(any(random));
      cr[i] = uint8_t(255 - i % 256);
    }
    // The extremes sit at both ends of the row: 0 and 255 become 0 and 1020, which are clipped to
    // 4 and 1019. At width 1 both lines set the same sample and 255 stays.
    y[0] = 0;
    y[size_t(width) - 1] = 255;
    Samples wide(width);
    for (size_t i = 0; i < y.size(); ++i) wide.y[i] = uint16_t(y[i] << 2);
    for (size_t i = 0; i < chroma; ++i) {
      wide.cb[i] = uint16_t(cb[i] << 2);
      wide.cr[i] = uint16_t(cr[i] << 2);
    }
    // Exactly the row's bytes: a read or write past them is an ASan report.
    std::vector<uint8_t> fromEight(V210::bytesPerRow(width), 0xAA), fromTen(V210::bytesPerRow(width), 0x55);
    V210::packRow(y.data(), cb.data(), cr.data(), width, fromEight.data());
    V210::packRow(wide.y.data(), wide.cb.data(), wide.cr.data(), width, fromTen.data());
    ASSERT_EQ(fromEight, fromTen);
  }
}

TEST(V210Test, EightBitPicturesFollowTheirStrides) {
  const int32_t width = 50, height = 3;
  // Each plane has a stride of its own, so using one plane's stride for another would be noticed.
  // With one-byte samples these are sample counts as well.
  const ptrdiff_t strides[3] = {64, 32, 40};
  std::vector<uint8_t> y(64 * height), cb(32 * height), cr(40 * height);
  for (size_t i = 0; i < y.size(); ++i) y[i] = uint8_t(i * 3);
  for (size_t i = 0; i < cb.size(); ++i) cb[i] = uint8_t(100 + i);
  for (size_t i = 0; i < cr.size(); ++i) cr[i] = uint8_t(200 - i);
  const size_t bytesPerRow = V210::bytesPerRow(width) + 32;
  std::vector<uint8_t> packed(bytesPerRow * height, 0xEE);
  const uint8_t* planes[3] = {y.data(), cb.data(), cr.data()};
  V210::pack(planes, strides, width, height, packed.data(), bytesPerRow);
  for (int line = 0; line < height; ++line) {
    std::vector<uint8_t> row(V210::bytesPerRow(width));
    // The expected bytes come from packing each line by itself at its own offset, so pack must
    // agree with packRow line by line.
    V210::packRow(y.data() + 64 * line, cb.data() + 32 * line, cr.data() + 40 * line, width, row.data());
    EXPECT_EQ(std::memcmp(packed.data() + bytesPerRow * line, row.data(), row.size()), 0) << line;
    for (size_t i = row.size(); i < bytesPerRow; ++i) ASSERT_EQ(packed[line * bytesPerRow + i], 0xEE);
  }
}
