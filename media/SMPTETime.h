#pragma once

#include <cstdint>

// An SMPTE time record as device plug-ins exchange it. A negative time has negative fields.
struct SMPTETime {
  // mFlags
  static constexpr uint32_t kFlagValid = 1u << 0;
  static constexpr uint32_t kFlagRunning = 1u << 1;

  int16_t mSubframes = 0;
  int16_t mSubframeDivisor = 0;
  uint32_t mCounter = 0;
  uint32_t mType = 0;
  uint32_t mFlags = 0;
  int16_t mHours = 0;
  int16_t mMinutes = 0;
  int16_t mSeconds = 0;
  int16_t mFrames = 0;

  friend bool operator==(const SMPTETime&, const SMPTETime&) = default;
};
