#pragma once

#include "MediaTime.h"

#include <QString>

#include <cstdint>

// VideoFormat's numeric operations, the named rate types and the 48 kHz audio samples per frame.
class VNKTimeCodeUtility {
 public:
  static int64_t frameNumberWithDurationInSeconds(double seconds, double frameRate, bool dropFrame);
  static int64_t modifiedFrameNumberWithFrameNumber(int64_t frameNumber, double frameRate, bool dropFrame);
  static double durationInSecondsWithFrameNumber(int64_t frameNumber, double frameRate, bool dropFrame);
  static QString timeCodeStringWithSeconds(double seconds, double frameRate, bool dropFrame);
  static QString durationTimeCodeStringWithBetween(double firstTimeInSeconds, double secondTimeInSeconds,
                                                   double frameRate, bool dropFrame);

  // Rate types: 24, 25, 251 (25i), 30, 301 (30i), 50, 60, 2398, 23381 (23.98i), 2997, 29971 (29.97i), 5994.
  static double frameRateForRateType(uint64_t rateType);  // 1.0 for an unknown code
  static uint64_t videoRateTypeWithDouble(double frameRate, bool interlaced);  // 2398 when nothing matches
  static QString stringFromFrameRate(uint64_t rateType);  // "unsupported frame rate" for an unknown code
  static uint64_t frameRateFromString(const QString& string);  // 2398 for unknown text
  static bool dropFrameAvailableForRate(uint64_t rateType);

  // Index of the first 48 kHz sample of a frame, and the samples in that frame.
  static uint64_t audioSampleOffsetForFrameDuration(const MediaTime& frameDuration, uint64_t frameNumber);
  static uint64_t audioSamplesPerFrameForFrameDuration(const MediaTime& frameDuration, uint64_t frameNumber);
};
