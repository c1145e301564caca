#pragma once

#include <cstdint>

#include "FourCC.h"
#include "MediaTime.h"
#include "SampleBuffer.h"

// Subtype of closed-caption samples that carry CEA-708 caption data packets.
inline constexpr uint32_t kClosedCaptionFormatType_CEA708 = fourCC("c708");

// Closed-caption samples made by the system itself.
class VNKCCUtilities {
 public:
  VNKCCUtilities() = delete;

  // A caption sample (media type closed caption, subtype 'c708') that says nothing: one CEA-708
  // caption data packet numbered `sequenceCounter`, with a caption data section of no triplets.
  // The packet's frame rate code follows `duration` (the nearest standard rate; 0 when the
  // duration is not a positive number). The sample is timed at `presentationTime` for `duration`.
  static SampleBuffer::Ptr emptyClosedCaptionSampleBuffer(uint16_t sequenceCounter, const MediaTime& presentationTime,
                                                          const MediaTime& duration);

  // The frame rate code of a caption data packet for pictures of `duration`: 1 (23.976) to 8 (60),
  // the nearest of the eight; 0 when the duration is not a positive number.
  static uint8_t cdpFrameRateCode(const MediaTime& duration);
};
