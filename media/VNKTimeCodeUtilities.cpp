/*
 * Converts a running frame count into hours, minutes, seconds and frames, and such a time into
 * text. Skipped drop-frame numbers are added back to the count first, so that plain division by
 * the frame quanta gives the fields. The text function learns of drop frame only through the
 * time's mType.
 */
#include "VNKTimeCodeUtilities.h"

#include "FourCC.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr uint32_t kTimeCodeSubType = fourCC("tmcd");
constexpr uint32_t kSMPTETimeType30Drop = 2;
constexpr uint32_t kSMPTETimeType2997Drop = 5;
constexpr int16_t kNegativeMinutesBit = 0x80;

}  // namespace

SMPTETime VNKTimeCodeUtilities::SMPTETimeFromFrameNumber(int32_t frameNumber,
                                                         const TimeCodeFormatDescription& timeCodeFormatDescription) {
  SMPTETime result;
  const TimeCodeFormatDescription& description = timeCodeFormatDescription;
  if (description.mediaSubType != kTimeCodeSubType || description.frameQuanta == 0) return result;

  const int64_t quanta = description.frameQuanta;
  const uint32_t flags = description.timeCodeFlags;
  const bool dropFrame = flags & TimeCodeFormatDescription::kFlagDropFrame;
  const bool wrapsAt24Hours = flags & TimeCodeFormatDescription::kFlag24HourMax;
  const bool negativeAllowed = flags & TimeCodeFormatDescription::kFlagNegTimesOK;

  // Quanta 30 gives 2 and 60 gives 4; at 30 a shortened minute holds 1798 frames and ten minutes
  // hold 17982.
  const int64_t dropped = dropFrame ? std::llround(double(quanta) * 0.066666) : 0;
  const int64_t perMinute = 60 * quanta - dropped;
  const int64_t perTenMinutes = 600 * quanta - 9 * dropped;

  bool negative = frameNumber < 0;
  int64_t n = std::llabs(int64_t(frameNumber));
  if (negative && wrapsAt24Hours && !negativeAllowed) {
    // Before midnight on a 24-hour clock: count back from the end of the day.
    const int64_t perDay = 144 * perTenMinutes;
    // At quanta 30 with drop frame a day has 2589408 frames, so -1 becomes 2589407, read as
    // 23:59:59;29. The outer modulo turns a whole number of days into 0 instead of perDay.
    n = (perDay - n % perDay) % perDay;
    negative = false;
  }

  if (dropFrame) {
    const int64_t remainder = n % perTenMinutes;
    int64_t extra = 9 * dropped * (n / perTenMinutes);
    // The first minute of each ten keeps all its numbers. At quanta 30, frame 1799 is 00:00:59;29,
    // while frame 1800 gets 2 added and becomes 00:01:00;02.
    if (remainder >= 60 * quanta) extra += dropped + dropped * ((remainder - 60 * quanta) / perMinute);
    n += extra;
    result.mType = kSMPTETimeType30Drop;
  }

  const int64_t seconds = n / quanta;
  int64_t hours = seconds / 3600;
  if (wrapsAt24Hours) hours %= 24;
  result.mFrames = int16_t(n % quanta);
  result.mSeconds = int16_t(seconds % 60);
  result.mMinutes = int16_t((seconds / 60) % 60);
  result.mHours = int16_t(hours);
  // Minutes stay below 60, so bit 7 is free for the sign.
  if (negative) result.mMinutes = int16_t(result.mMinutes | kNegativeMinutesBit);
  result.mFlags = SMPTETime::kFlagValid;
  return result;
}

QString VNKTimeCodeUtilities::timeCodeStringFromSMPTETime(const SMPTETime& smpteTime) {
  const bool dropFrame = smpteTime.mType == kSMPTETimeType30Drop || smpteTime.mType == kSMPTETimeType2997Drop;
  return QString::asprintf("%02i:%02i:%02i%s%02i", smpteTime.mHours, smpteTime.mMinutes, smpteTime.mSeconds,
                           dropFrame ? ";" : ":", smpteTime.mFrames);
}
