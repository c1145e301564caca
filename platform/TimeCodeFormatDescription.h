#pragma once

#include <cstdint>

// What a timecode track says about its counting: the subtype ('tmcd' for SMPTE timecode), the
// frames per timecode second, the counting flags and the duration of one frame.
struct TimeCodeFormatDescription {
  // timeCodeFlags
  static constexpr uint32_t kFlagDropFrame = 1u << 0;
  static constexpr uint32_t kFlag24HourMax = 1u << 1;
  static constexpr uint32_t kFlagNegTimesOK = 1u << 2;

  uint32_t mediaSubType = 0;
  uint32_t frameQuanta = 0;
  uint32_t timeCodeFlags = 0;
  int64_t frameDurationValue = 0;
  int32_t frameDurationTimescale = 0;
};
