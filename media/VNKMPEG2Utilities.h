#pragma once

#include "MediaTime.h"

#include <cstddef>
#include <cstdint>

// Headers that the search understands (ISO/IEC 13818-2 start codes).
enum VNKMPEG2Header : uint64_t {
  VNKMPEG2HeaderPicture = 0,                    // 00 00 01 00
  VNKMPEG2HeaderSequence = 1,                   // 00 00 01 B3
  VNKMPEG2HeaderSequenceExtension = 2,          // 00 00 01 B5, identifier bit 4 set
  VNKMPEG2HeaderSequenceDisplayExtension = 3,   // 00 00 01 B5, bit 4 clear, bit 5 set
  VNKMPEG2HeaderPictureCodingExtension = 4,     // 00 00 01 B5, bits 4 and 5 clear, bit 7 set
  VNKMPEG2HeaderGroupOfPictures = 5,            // 00 00 01 B8
};

// Picture coding types of the picture header.
enum VNKMPEG2PictureType : uint64_t {
  VNKMPEG2PictureTypeI = 1,
  VNKMPEG2PictureTypeP = 2,
  VNKMPEG2PictureTypeB = 3,
};

// Reads facts from the headers at the start of an MPEG-2 video packet without decoding it. The walk
// goes from header to header (no byte scan) and never reads past `length`; a header is found only
// when its fixed part lies whole inside the buffer. A failed search leaves the outputs untouched.
class VNKMPEG2Utilities {
 public:
  // On true, *buffer points at the start code of the header found and *length holds the bytes left
  // from there.
  static bool searchHeader(uint64_t header, const uint8_t** buffer, size_t* length);

  // From the picture coding extension: 1 progressive, 2 top field first, 3 bottom field first.
  static bool parseBufferForFieldOrder(const uint8_t* buffer, size_t length, int32_t* fieldOrder);
  // From the sequence header; the bit rate is the 18-bit value in units of 400 bit/s.
  static bool parseBufferForWidth(const uint8_t* buffer, size_t length, int32_t* width, int32_t* height,
                                  int32_t* bitrate);
  // From the sequence header's frame-rate code (1 to 8).
  static bool parseBufferForFrameDuration(const uint8_t* buffer, size_t length, MediaTime* frameDuration);
  // From the picture header: the picture coding type (VNKMPEG2PictureType) and the 10-bit temporal
  // reference.
  static bool parseBufferForFrameType(const uint8_t* buffer, size_t length, uint64_t* frameType,
                                      int32_t* temporalOrder);
};
