/*
 * Tests the MPEG-2 header walk on hand-built headers and on the first video packets of media
 * files. Small builders return the bytes of single headers, and operator+ joins them into buffers
 * whose header offsets follow from the builders' lengths. Parsed runs the parse operations and the
 * header searches on one buffer and keeps the answers, which are compared with fixed values or, in
 * expectEveryPrefixSafe, with the answers for shortened copies. The walk under test starts at byte
 * 0, steps from header to header and gives up at a slice or at bytes that are no start code, so
 * the builders' lengths matter as much as their contents.
 */
#include "VNKMPEG2Utilities.h"

#include "TestSupport.h"
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

using Bytes = std::vector<uint8_t>;

// Takes the left side by value, so a chain of + grows a temporary and leaves named operands as
// they were.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Header builders (ISO/IEC 13818-2 layouts).
Bytes sequenceHeader(int width, int height, int frameRateCode, int bitRate, bool intraMatrix = false,
                     bool nonIntraMatrix = false) {
  // Width and height take 12 bits each and share byte 5: 720 × 608 is 0x2D0 and 0x260, which gives
  // 0x2D, 0x02, 0x60. The bit rate's 18 bits spread over bytes 8, 9 and the top two bits of byte
  // 10. The last byte ends in the two flags that announce matrices.
  Bytes b = {0x00, 0x00, 0x01, 0xB3, uint8_t(width >> 4), uint8_t(((width & 15) << 4) | (height >> 8)),
             uint8_t(height & 0xFF), uint8_t(0x10 | frameRateCode), uint8_t(bitRate >> 10),
             uint8_t((bitRate >> 2) & 0xFF), uint8_t(((bitRate & 3) << 6) | 0x20), 0x00};
  // Matrix bytes are not zero, so a walk that lands inside one fails.
  if (intraMatrix) {
    b[11] |= 0x02;
    // These 64 bytes take up indexes 12 to 75. The flag for the second matrix then sits in the low
    // bit of byte 75 instead of byte 11, and 0x22 leaves that bit clear unless it is set on
    // purpose.
    b.insert(b.end(), 64, 0x22);
    if (nonIntraMatrix) b[75] |= 0x01;
  } else if (nonIntraMatrix) {
    b[11] |= 0x01;
  }
  // Adds another 64 bytes, so the header is 12, 76 or 140 bytes long.
  if (nonIntraMatrix) b.insert(b.end(), 64, 0x44);
  return b;
}
Bytes sequenceExtension(uint8_t identifierByte = 0x14) {
  // The upper four bits of identifierByte tell the extensions apart: 1 by default, while one test
  // passes 0x30 to get identifier 3.
  return {0x00, 0x00, 0x01, 0xB5, identifierByte, 0x8A, 0x00, 0x01, 0x00, 0x00};
}
Bytes sequenceDisplayExtension(bool colour) {
  // The low bit of 0x23 announces three colour bytes, which make the extension 12 bytes long; 0x22
  // has the bit clear and the length is 9.
  if (colour) return {0x00, 0x00, 0x01, 0xB5, 0x23, 0x01, 0x01, 0x01, 0x2D, 0x02, 0x48, 0x80};
  return {0x00, 0x00, 0x01, 0xB5, 0x22, 0x2D, 0x02, 0x48, 0x80};
}
Bytes groupOfPictures() { return {0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x40}; }
// I pictures have an 8-byte header; P and B pictures carry f-codes and take 9.
Bytes pictureHeader(int temporalReference, int type) {
  // The ten bits of the temporal reference are split 8 and 2, with the type in the three bits
  // after them. For 514 and type 1 that gives 0x80 and then 0x80 | 0x08 | 0x07 = 0x8F.
  Bytes b = {0x00, 0x00, 0x01, 0x00, uint8_t(temporalReference >> 2),
             uint8_t(((temporalReference & 3) << 6) | (type << 3) | 0x07), 0xFF, 0xF8};
  if (type != 1) b.push_back(0x40);
  return b;
}
Bytes pictureCodingExtension(bool topFieldFirst, bool progressive, bool composite = false) {
  Bytes b = {0x00, 0x00, 0x01, 0xB5, 0x8F, 0xFF, 0xF3, uint8_t((topFieldFirst ? 0x80 : 0) | 0x01),
             uint8_t((progressive ? 0x80 : 0) | (composite ? 0x40 : 0))};
  // The composite flag in byte 8 announces two more bytes, so the length goes from 9 to 11.
  if (composite) {
    b.push_back(0x12);
    b.push_back(0x34);
  }
  return b;
}
// Nine bytes with nothing that tells their length; the walk has to look for the next start code to
// get past them.
Bytes userData() { return {0x00, 0x00, 0x01, 0xB2, 'C', 'L', 'D', 'R', 0x01}; }
Bytes slice() { return {0x00, 0x00, 0x01, 0x01, 0x13, 0xF8, 0x7D, 0x29, 0x48, 0x8B, 0x94, 0xA5}; }

// An intra packet: every header type once, packed, then the first slice.
struct Layout {
  uint64_t header;
  size_t offset;
  // The number of bytes that must be there for the header to be found. For the display extension
  // this is 9, although its colour bytes make it 12 long in this packet, so it is found before its
  // end has arrived.
  size_t fixedLength;
};
const Bytes kIntraPacket = sequenceHeader(720, 608, 3, 125000) + sequenceExtension() + sequenceDisplayExtension(true) +
                           groupOfPictures() + pictureHeader(0, 1) + pictureCodingExtension(true, false) + slice();
// The offsets are running sums of the builders' lengths: 12, then 12 + 10 = 22, 22 + 12 = 34, 34 +
// 8 = 42 and 42 + 8 = 50. The slice follows at 59.
constexpr Layout kIntraLayout[] = {
    {VNKMPEG2HeaderSequence, 0, 12},
    {VNKMPEG2HeaderSequenceExtension, 12, 10},
    {VNKMPEG2HeaderSequenceDisplayExtension, 22, 9},
    {VNKMPEG2HeaderGroupOfPictures, 34, 8},
    {VNKMPEG2HeaderPicture, 42, 8},
    {VNKMPEG2HeaderPictureCodingExtension, 50, 9},
};

std::optional<size_t> find(uint64_t header, const uint8_t* data, size_t size) {
  const uint8_t* at = data;
  size_t left = size;
  if (!VNKMPEG2Utilities::searchHeader(header, &at, &left)) return std::nullopt;
  // On success the search moves the pointer and lowers the remaining length by the same amount, so
  // the two must still add up to the whole buffer.
  EXPECT_EQ(size_t(at - data) + left, size);
  return size_t(at - data);
}
std::optional<size_t> find(uint64_t header, const Bytes& bytes) { return find(header, bytes.data(), bytes.size()); }

// Everything the parse operations answer for one buffer; outputs start at sentinels, which must
// survive a failure.
struct Parsed {
  bool fieldOrderFound, sizeFound, durationFound, typeFound;
  // Values the builders cannot produce, so an output written in spite of a failure shows up.
  int32_t fieldOrder = -7;
  int32_t width = -7, height = -7, bitrate = -7;
  MediaTime frameDuration = MediaTime::make(-7, 1);
  uint64_t frameType = 77;
  int32_t temporalReference = -7;
  std::optional<size_t> found[6];

  Parsed(const uint8_t* data, size_t size) {
    fieldOrderFound = VNKMPEG2Utilities::parseBufferForFieldOrder(data, size, &fieldOrder);
    sizeFound = VNKMPEG2Utilities::parseBufferForWidth(data, size, &width, &height, &bitrate);
    durationFound = VNKMPEG2Utilities::parseBufferForFrameDuration(data, size, &frameDuration);
    typeFound = VNKMPEG2Utilities::parseBufferForFrameType(data, size, &frameType, &temporalReference);
    // The header number doubles as the index, so this relies on the six header constants being 0
    // to 5.
    for (uint64_t header = 0; header < 6; ++header) found[header] = find(header, data, size);
  }
  void expectUntouchedWhereNotFound() const {
    if (!fieldOrderFound) {
      EXPECT_EQ(fieldOrder, -7);
    }
    if (!sizeFound) {
      EXPECT_TRUE(width == -7 && height == -7 && bitrate == -7);
    }
    if (!durationFound) {
      EXPECT_EQ(frameDuration, MediaTime::make(-7, 1));
    }
    if (!typeFound) {
      EXPECT_TRUE(frameType == 77 && temporalReference == -7);
    }
  }
};

// Runs every operation on every prefix of `bytes`, each copied into a buffer of exactly that size
// (so the address sanitizer sees any read past it). Each answer is either "not found" or the full
// buffer's answer.
void expectEveryPrefixSafe(const Bytes& bytes, size_t limit = SIZE_MAX) {
  // The whole buffer's answers are the yardstick, so this shows that prefixes agree with it, not
  // that the answers are right; other tests compare with fixed values.
  const Parsed full(bytes.data(), bytes.size());
  // Stops short of the full size, which is already covered by the line above. The limit bounds the
  // work on large packets, as each length is copied and parsed anew.
  for (size_t n = 0; n < std::min(bytes.size(), limit); ++n) {
    SCOPED_TRACE(n);
    std::unique_ptr<uint8_t[]> prefix(new uint8_t[n]);
    std::copy(bytes.begin(), bytes.begin() + ptrdiff_t(n), prefix.get());
    // Length 0 is passed with a null pointer, so that pair is exercised as well.
    const Parsed part(n ? prefix.get() : nullptr, n);
    part.expectUntouchedWhereNotFound();
    if (part.fieldOrderFound) {
      EXPECT_EQ(part.fieldOrder, full.fieldOrder);
    }
    if (part.sizeFound) {
      EXPECT_TRUE(part.width == full.width && part.height == full.height && part.bitrate == full.bitrate);
    }
    if (part.durationFound) {
      EXPECT_EQ(part.frameDuration, full.frameDuration);
    }
    if (part.typeFound) {
      EXPECT_TRUE(part.frameType == full.frameType && part.temporalReference == full.temporalReference);
    }
    for (int header = 0; header < 6; ++header) {
      // A header missing from a prefix is fine; one that is found must lie at the same offset as
      // in the whole buffer.
      if (part.found[header]) {
        EXPECT_EQ(part.found[header], full.found[header]) << "header " << header;
      }
    }
  }
}

}  // namespace

TEST(MPEG2UtilitiesTest, FindsEveryHeaderOfAnIntraPacket) {
  for (const Layout& layout : kIntraLayout) {
    SCOPED_TRACE(layout.header);
    EXPECT_EQ(find(layout.header, kIntraPacket), layout.offset);
  }
}

TEST(MPEG2UtilitiesTest, SkipsQuantiserMatricesDisplayAndCompositeFields) {
  struct Case {
    const char* name;
    Bytes bytes;
    uint64_t header;
    std::optional<size_t> offset;
  };
  // The offset is the length of what the walk has to skip: 12 + 64 + 64 = 140 with both matrices,
  // 12 + 64 = 76 with one, 9 + 2 = 11 past the composite fields and 12 + 9 = 21 past user data. An
  // offset without a value means that the walk ends before it reaches the header.
  const Case cases[] = {
      {"both matrices", sequenceHeader(720, 608, 3, 125000, true, true) + sequenceExtension(),
       VNKMPEG2HeaderSequenceExtension, 140},
      {"intra matrix", sequenceHeader(720, 608, 3, 125000, true, false) + sequenceExtension(),
       VNKMPEG2HeaderSequenceExtension, 76},
      {"non-intra matrix", sequenceHeader(720, 608, 3, 125000, false, true) + sequenceExtension(),
       VNKMPEG2HeaderSequenceExtension, 76},
      {"display without colour", sequenceDisplayExtension(false) + groupOfPictures(), VNKMPEG2HeaderGroupOfPictures, 9},
      {"display with colour", sequenceDisplayExtension(true) + groupOfPictures(), VNKMPEG2HeaderGroupOfPictures, 12},
      {"composite display", pictureCodingExtension(true, false, true) + groupOfPictures(),
       VNKMPEG2HeaderGroupOfPictures, 11},
      {"user data", sequenceHeader(720, 576, 3, 1000) + userData() + sequenceExtension(),
       VNKMPEG2HeaderSequenceExtension, 21},
      // A quantiser matrix extension (identifier 3) passes the sequence extension's bit test.
      {"quant matrix extension", sequenceHeader(720, 576, 3, 1000) + sequenceExtension(0x30),
       VNKMPEG2HeaderSequenceExtension, 12},
      // A P picture's header is longer than the 8 bytes skipped.
      {"P picture", groupOfPictures() + pictureHeader(3, 2) + pictureCodingExtension(true, false),
       VNKMPEG2HeaderPictureCodingExtension, std::nullopt},
      {"slice ends the walk", sequenceHeader(720, 576, 3, 1000) + slice() + groupOfPictures(),
       VNKMPEG2HeaderGroupOfPictures, std::nullopt},
      {"user data without a next start code", sequenceHeader(720, 576, 3, 1000) + userData(),
       VNKMPEG2HeaderSequenceExtension, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(find(c.header, c.bytes), c.offset);
  }
}

TEST(MPEG2UtilitiesTest, BuffersThatDoNotOpenWithAHeaderFindNothing) {
  // A slice in front, a stray byte, one zero too many before the start code, and no bytes at all.
  // Valid headers further on do not help in the first two, because the walk does not search ahead
  // for a place to start.
  const Bytes cases[] = {slice() + kIntraPacket, Bytes{0x01} + kIntraPacket, Bytes{0x00, 0x00, 0x00, 0x01, 0xB3}, {}};
  for (const Bytes& bytes : cases) {
    const Parsed parsed(bytes.data(), bytes.size());
    EXPECT_FALSE(parsed.fieldOrderFound || parsed.sizeFound || parsed.durationFound || parsed.typeFound);
    for (const auto& found : parsed.found) EXPECT_FALSE(found);
    parsed.expectUntouchedWhereNotFound();
  }
  // The length is 0 too, so the search must report failure without reading through the null
  // pointer.
  const uint8_t* none = nullptr;
  size_t length = 0;
  EXPECT_FALSE(VNKMPEG2Utilities::searchHeader(VNKMPEG2HeaderSequence, &none, &length));
}

TEST(MPEG2UtilitiesTest, ReadsSizeAndBitRateFromTheSequenceHeader) {
  const Parsed imx(kIntraPacket.data(), kIntraPacket.size());
  ASSERT_TRUE(imx.sizeFound);
  EXPECT_EQ(imx.width, 720);
  EXPECT_EQ(imx.height, 608);
  EXPECT_EQ(imx.bitrate, 125000);

  // The largest values that 12 and 18 bits can hold. With all their bits set, a lost bit or a
  // wrong shift would give a smaller number.
  const Bytes large = sequenceHeader(4095, 4095, 3, (1 << 18) - 1);
  const Parsed largest(large.data(), large.size());
  ASSERT_TRUE(largest.sizeFound);
  EXPECT_EQ(largest.width, 4095);
  EXPECT_EQ(largest.height, 4095);
  EXPECT_EQ(largest.bitrate, (1 << 18) - 1);
}

TEST(MPEG2UtilitiesTest, FrameDurationByFrameRateCode) {
  struct Case {
    int code;
    std::optional<MediaTime> duration;
  };
  // Codes 1 to 8 have a duration. Codes 0, 9 and 15 lie outside that range and must fail with the
  // output left alone.
  const Case cases[] = {
      {0, std::nullopt},
      {1, MediaTime::make(1001, 24000)},
      {2, MediaTime::make(1000, 24000)},
      {3, MediaTime::make(1000, 25000)},
      {4, MediaTime::make(1001, 30000)},
      {5, MediaTime::make(1000, 30000)},
      {6, MediaTime::make(1000, 50000)},
      {7, MediaTime::make(1001, 60000)},
      {8, MediaTime::make(1000, 60000)},
      {9, std::nullopt},
      {15, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const Bytes bytes = sequenceHeader(720, 576, c.code, 1000);
    MediaTime duration = MediaTime::make(-7, 1);
    const bool found = VNKMPEG2Utilities::parseBufferForFrameDuration(bytes.data(), bytes.size(), &duration);
    EXPECT_EQ(found, c.duration.has_value());
    if (c.duration) {
      // Value and timescale are compared one by one, so 1/25 in place of 1000/25000 would fail
      // here.
      EXPECT_EQ(duration.value(), c.duration->value());
      EXPECT_EQ(duration.timescale(), c.duration->timescale());
    } else {
      EXPECT_EQ(duration, MediaTime::make(-7, 1));
    }
  }
}

TEST(MPEG2UtilitiesTest, FieldOrderFromThePictureCodingExtension) {
  struct Case {
    bool topFieldFirst, progressive;
    int32_t fieldOrder;
  };
  // Progressive pictures give 1 whatever the field flag says. For the others the flag decides: 2
  // with the top field first, 3 without.
  const Case cases[] = {{false, true, 1}, {true, true, 1}, {true, false, 2}, {false, false, 3}};
  for (const Case& c : cases) {
    const Bytes bytes = sequenceHeader(720, 576, 3, 1000) + sequenceExtension() + groupOfPictures() +
                        pictureHeader(0, 1) + pictureCodingExtension(c.topFieldFirst, c.progressive) + slice();
    int32_t fieldOrder = -7;
    EXPECT_TRUE(VNKMPEG2Utilities::parseBufferForFieldOrder(bytes.data(), bytes.size(), &fieldOrder));
    EXPECT_EQ(fieldOrder, c.fieldOrder);
  }
}

TEST(MPEG2UtilitiesTest, PictureTypeAndTemporalReference) {
  struct Case {
    int temporalReference, type;
  };
  // 1023 is the largest ten-bit reference. 514 has bits in both bytes that hold it, so the two
  // parts must be put together correctly.
  const Case cases[] = {{0, 1}, {5, 2}, {1023, 3}, {514, 1}};
  for (const Case& c : cases) {
    // Opens with a group of pictures, so the walk has to manage without a sequence header.
    const Bytes bytes = groupOfPictures() + pictureHeader(c.temporalReference, c.type) + slice();
    uint64_t type = 77;
    int32_t temporalReference = -7;
    EXPECT_TRUE(VNKMPEG2Utilities::parseBufferForFrameType(bytes.data(), bytes.size(), &type, &temporalReference));
    EXPECT_EQ(type, uint64_t(c.type));
    EXPECT_EQ(temporalReference, c.temporalReference);
  }
}

TEST(MPEG2UtilitiesTest, TruncatedBuffersFindOnlyWholeHeaders) {
  // Goes up to and including the full size, unlike expectEveryPrefixSafe, so the uncut packet is
  // checked as well.
  for (size_t n = 0; n <= kIntraPacket.size(); ++n) {
    SCOPED_TRACE(n);
    std::unique_ptr<uint8_t[]> prefix(new uint8_t[n]);
    std::copy(kIntraPacket.begin(), kIntraPacket.begin() + ptrdiff_t(n), prefix.get());
    for (const Layout& layout : kIntraLayout) {
      // The picture coding extension at 50 needs 50 + 9 = 59 bytes: with 58 it must not be found,
      // with 59 it must.
      const bool whole = n >= layout.offset + layout.fixedLength;
      EXPECT_EQ(find(layout.header, prefix.get(), n), whole ? std::optional<size_t>(layout.offset) : std::nullopt)
          << "header " << layout.header;
    }
  }
  // The loop above covers the searches; this adds the parsed values and the sentinels for the same
  // packet.
  expectEveryPrefixSafe(kIntraPacket);
  // The walk reads byte 75 and skips 140 bytes here.
  expectEveryPrefixSafe(sequenceHeader(720, 608, 3, 125000, true, true) + sequenceExtension() +
                        pictureCodingExtension(true, false, true) + groupOfPictures() + pictureHeader(0, 1));
  // Cuts that fall within the user data leave the walk without a next start code to find.
  expectEveryPrefixSafe(sequenceHeader(720, 576, 3, 1000) + userData() + sequenceExtension());
}

// ---------------------------------------------------------------------------------------------
// First packets of the generated MPEG-2 files.

namespace {

// Returns a copy of the first packet of the best video stream, or nothing if the file does not
// open, has no usable video stream or yields no packet from it.
std::optional<Bytes> firstVideoPacket(const QString& name) {
  const QString path = TestSupport::mediaFixture(name);
  AVFormatContext* context = nullptr;
  // avformat_open_input frees the context itself when it fails, so returning at once leaks
  // nothing.
  if (avformat_open_input(&context, path.toUtf8().constData(), nullptr, nullptr) < 0) return std::nullopt;
  std::optional<Bytes> bytes;
  // A failed probe gives -1 and a failed stream search a negative error code; either way the read
  // loop is skipped and the cleanup below still runs.
  const int index = avformat_find_stream_info(context, nullptr) >= 0
                        ? av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
                        : -1;
  AVPacket* packet = av_packet_alloc();
  while (index >= 0 && av_read_frame(context, packet) >= 0) {
    const bool wanted = packet->stream_index == index;
    // Copied before the unref on the next line, which gives up the packet's data. Packets of other
    // streams are released there too, before the next read.
    if (wanted) bytes = Bytes(packet->data, packet->data + packet->size);
    av_packet_unref(packet);
    if (wanted) break;
  }
  av_packet_free(&packet);
  avformat_close_input(&context);
  return bytes;
}

}  // namespace

TEST(MPEG2UtilitiesTest, ReadsTheFirstPacketsOfGeneratedFiles) {
  struct Case {
    const char* file;
    int32_t width, height, bitrate;
    MediaTime frameDuration;
    int32_t fieldOrder;
  };
  // 262143 is the all-ones bit-rate value that variable-rate streams carry.
  const Case cases[] = {
      {"imx50.mxf", 720, 608, 125000, MediaTime::make(1000, 25000), 2},
      {"xdcam.mxf", 1920, 1080, 262143, MediaTime::make(1000, 25000), 2},
      {"mpeg2.ts", 1920, 1080, 262143, MediaTime::make(1000, 25000), 2},
      {"tc5994df.mov", 1280, 720, 262143, MediaTime::make(1001, 60000), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::optional<Bytes> packet = firstVideoPacket(c.file);
    // Ends the test here when there is no packet, because the lines below dereference it.
    ASSERT_TRUE(packet && !packet->empty());
    const Parsed parsed(packet->data(), packet->size());
    ASSERT_TRUE(parsed.sizeFound && parsed.durationFound && parsed.fieldOrderFound && parsed.typeFound);
    EXPECT_EQ(parsed.width, c.width);
    EXPECT_EQ(parsed.height, c.height);
    EXPECT_EQ(parsed.bitrate, c.bitrate);
    EXPECT_EQ(parsed.frameDuration.value(), c.frameDuration.value());
    EXPECT_EQ(parsed.frameDuration.timescale(), c.frameDuration.timescale());
    EXPECT_EQ(parsed.fieldOrder, c.fieldOrder);
    EXPECT_EQ(parsed.frameType, uint64_t(VNKMPEG2PictureTypeI));
    EXPECT_EQ(parsed.temporalReference, 0);
    // Prefixes of up to 255 bytes are tried, which keeps the number of copies and parses down for
    // whole coded pictures.
    expectEveryPrefixSafe(*packet, 256);
  }
}
