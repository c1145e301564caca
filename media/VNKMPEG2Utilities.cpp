/*
 * Walks an MPEG-2 packet from one start code to the next and reads a few bit fields out of the
 * header where the walk stops. The parse methods hand searchHeader their own copies of pointer and
 * length, and a successful search moves these to the header found. Their fixed byte offsets
 * therefore count from that header's start code, and they need no bounds checks because the search
 * has already checked the fixed part.
 */
#include "VNKMPEG2Utilities.h"

namespace {

// Bytes of each header's fixed part, start code included.
constexpr size_t kPictureHeaderLength = 8;
constexpr size_t kSequenceHeaderLength = 12;
constexpr size_t kQuantiserMatrixLength = 64;
constexpr size_t kSequenceExtensionLength = 10;
constexpr size_t kSequenceDisplayExtensionLength = 9;
constexpr size_t kColourDescriptionLength = 3;
constexpr size_t kPictureCodingExtensionLength = 9;
constexpr size_t kCompositeDisplayLength = 2;
constexpr size_t kGroupOfPicturesLength = 8;

}  // namespace

bool VNKMPEG2Utilities::searchHeader(uint64_t header, const uint8_t** buffer, size_t* length) {
  // Null arguments count as a failed search.
  if (!buffer || !*buffer || !length) return false;
  const uint8_t* bytes = *buffer;
  const size_t size = *length;
  // True when bytes [position, position + count) lie inside the buffer.
  auto has = [size](size_t position, size_t count) { return position <= size && count <= size - position; };

  size_t position = 0;
  // The buffer must open on a start code; an empty one fails here too.
  if (!has(position, 1) || bytes[position] != 0) return false;
  for (;;) {
    if (!has(position, 4) || bytes[position + 1] != 0x00 || bytes[position + 2] != 0x01) return false;
    const uint8_t* at = bytes + position;
    size_t found = 0;  // the fixed length of the wanted header found here, else 0
    size_t skip = 0;
    switch (at[3]) {
      case 0xB2: {  // user data: on to the next start code
        // User data carries no length, so this is the one place that scans byte by byte for the
        // next 00 00 01.
        size_t next = position + 4;
        while (has(next, 3) && !(bytes[next] == 0 && bytes[next + 1] == 0 && bytes[next + 2] == 1)) ++next;
        if (!has(next, 3)) return false;
        skip = next - position;
        break;
      }
      case 0xB3:
        // A wanted sequence header needs just its 12 fixed bytes; the matrices matter only when it
        // is stepped over.
        if (header == VNKMPEG2HeaderSequence) {
          found = kSequenceHeaderLength;
          break;
        }
        if (!has(position, kSequenceHeaderLength)) return false;
        skip = kSequenceHeaderLength;
        if (at[11] & 0x02) {
          skip += kQuantiserMatrixLength;
          if (!has(position, skip)) return false;
          // The first matrix starts one bit early, in byte 11, so the flag for the second is the
          // last bit of byte 75. With both present the step is 12 + 64 + 64 = 140 bytes.
          if (at[75] & 0x01) skip += kQuantiserMatrixLength;
        } else if (at[11] & 0x01) {
          skip += kQuantiserMatrixLength;
        }
        break;
      case 0xB5: {
        if (!has(position, 5)) return false;
        const uint8_t identifier = at[4];
        if (identifier & 0x10) {
          if (header == VNKMPEG2HeaderSequenceExtension) found = kSequenceExtensionLength;
          else skip = kSequenceExtensionLength;
        } else if (identifier & 0x20) {
          if (header == VNKMPEG2HeaderSequenceDisplayExtension) found = kSequenceDisplayExtensionLength;
          else skip = kSequenceDisplayExtensionLength + ((identifier & 0x01) ? kColourDescriptionLength : 0);
        } else if (identifier & 0x80) {
          if (header == VNKMPEG2HeaderPictureCodingExtension) {
            found = kPictureCodingExtensionLength;
          } else {
            if (!has(position, kPictureCodingExtensionLength)) return false;
            skip = kPictureCodingExtensionLength + ((at[8] & 0x40) ? kCompositeDisplayLength : 0);
          }
        } else {
          skip = 1;
        }
        break;
      }
      case 0xB8:
        if (header == VNKMPEG2HeaderGroupOfPictures) found = kGroupOfPicturesLength;
        else skip = kGroupOfPicturesLength;
        break;
      case 0x00:
        if (header == VNKMPEG2HeaderPicture) found = kPictureHeaderLength;
        else skip = kPictureHeaderLength;
        break;
      default:
        // One byte further the data reads 00 01, which fails the start-code test of the next
        // round, so an unlisted code such as a slice ends the search with false.
        skip = 1;
        break;
    }
    if (found) {
      if (!has(position, found)) return false;
      *buffer = at;
      *length = size - position;
      return true;
    }
    // The step is at least 1, so the loop ends. It may pass the end of the buffer, which the next
    // test catches.
    position += skip;
    if (!has(position, 1) || bytes[position] != 0) return false;
  }
}

bool VNKMPEG2Utilities::parseBufferForFieldOrder(const uint8_t* buffer, size_t length, int32_t* fieldOrder) {
  if (!searchHeader(VNKMPEG2HeaderPictureCodingExtension, &buffer, &length)) return false;
  if (buffer[8] & 0x80) *fieldOrder = 1;
  else if (buffer[7] & 0x80) *fieldOrder = 2;
  else *fieldOrder = 3;
  return true;
}

bool VNKMPEG2Utilities::parseBufferForWidth(const uint8_t* buffer, size_t length, int32_t* width, int32_t* height,
                                            int32_t* bitrate) {
  // Both sizes are 12 bits wide and share byte 5: bytes 2D 02 60 give 45 * 16 + 0 = 720 and 2 *
  // 256 + 96 = 608.
  if (!searchHeader(VNKMPEG2HeaderSequence, &buffer, &length)) return false;
  *width = buffer[4] * 16 + buffer[5] / 16;
  *height = (buffer[5] % 16) * 256 + buffer[6];
  *bitrate = buffer[8] * 1024 + buffer[9] * 4 + buffer[10] / 64;
  return true;
}

bool VNKMPEG2Utilities::parseBufferForFrameDuration(const uint8_t* buffer, size_t length, MediaTime* frameDuration) {
  if (!searchHeader(VNKMPEG2HeaderSequence, &buffer, &length)) return false;
  struct Rate {
    int64_t value;
    int32_t timescale;
  };
  // Frame-rate codes 1 to 8.
  static constexpr Rate kRates[] = {{1001, 24000}, {1000, 24000}, {1000, 25000}, {1001, 30000},
                                    {1000, 30000}, {1000, 50000}, {1001, 60000}, {1000, 60000}};
  const int code = buffer[7] & 0x0F;
  // Codes 0 and 9 to 15 have no table entry and must be refused before the lookup.
  if (code < 1 || code > 8) return false;
  *frameDuration = MediaTime::make(kRates[code - 1].value, kRates[code - 1].timescale);
  return true;
}

bool VNKMPEG2Utilities::parseBufferForFrameType(const uint8_t* buffer, size_t length, uint64_t* frameType,
                                                int32_t* temporalOrder) {
  // Bytes 01 50 after the start code give temporal reference 1 * 4 + 1 = 5 and picture type 2, a P
  // picture.
  if (!searchHeader(VNKMPEG2HeaderPicture, &buffer, &length)) return false;
  *temporalOrder = buffer[4] * 4 + buffer[5] / 64;
  *frameType = (buffer[5] >> 3) & 0x07;
  return true;
}
