#pragma once

#include <QString>

#include <cstdint>

// Seconds, frame numbers and timecode text for playlist items. Drop frame here takes out 2 frame
// numbers a minute except every tenth minute at every rate; stored in and out points rely on it.
// Seconds are expected to be 0 or more (less counts as 0).
class VideoFormat {
 public:
  // The fields of timecode text, split by digit count (see splitTimecodeDigits).
  struct TimecodeDigits {
    uint32_t hours = 0;
    uint32_t minutes = 0;
    uint32_t seconds = 0;
    uint32_t frames = 0;
  };

  static int64_t frameNumberWithDurationInSeconds(double seconds, double frameRate, bool dropFrame);
  // The count with the dropped numbers added back (unchanged without drop frame).
  static int64_t modifiedFrameNumberWithFrameNumber(int64_t frameNumber, double frameRate, bool dropFrame);
  // With drop frame this is the timecode's reading, not elapsed time.
  static double durationInSecondsWithFrameNumber(int64_t frameNumber, double frameRate, bool dropFrame);
  static QString timeCodeStringWithSeconds(double seconds, double frameRate, bool dropFrame);
  // The distance from the first to the second time; a second time before the first gives zero.
  static QString durationTimeCodeStringWithBetween(double firstTimeInSeconds, double secondTimeInSeconds,
                                                   double frameRate, bool dropFrame);

  // Both parsers ignore the drop-frame flag.
  static double durationInSecondsWithString(const QString& string, double framesPerSecond, bool dropFrame);
  static int64_t frameNumberWithString(const QString& string, double framesPerSecond, bool dropFrame);

  // Keeps the decimal digits and splits them by count: 1-2 frames; 3-4 seconds and frames;
  // 5-6 adds minutes; 7-8 adds hours. No digits or more than 8 gives all zeros.
  static TimecodeDigits splitTimecodeDigits(const QString& string);

  // Frames per timecode second: the rate rounded up (0 for a rate that is not positive).
  static int64_t nominalFrameRate(double frameRate);
};
