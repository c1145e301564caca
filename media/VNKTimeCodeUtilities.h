#pragma once

#include "SMPTETime.h"
#include "TimeCodeFormatDescription.h"

#include <QString>

#include <cstdint>

// Timecode-track frame numbers to SMPTE times and text. Drop frame follows the track's flags and
// takes out round(quanta / 15) numbers a minute except every tenth minute.
class VNKTimeCodeUtilities {
 public:
  // All zeros unless the subtype is 'tmcd'. Type 2 with drop frame, else 0; flags "valid".
  // A negative time is marked by bit 7 of the minutes.
  static SMPTETime SMPTETimeFromFrameNumber(int32_t frameNumber, const TimeCodeFormatDescription& timeCodeFormatDescription);
  // ";" before the frames for types 2 and 5, else ":".
  static QString timeCodeStringFromSMPTETime(const SMPTETime& smpteTime);
};
