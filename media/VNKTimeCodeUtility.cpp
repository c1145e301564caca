/*
 * Forwards time code arithmetic to VideoFormat, maps numeric rate codes to rates and names, and
 * counts 48 kHz audio samples per video frame. Lookups by code and by text share one constant
 * table, so a new rate needs an entry there. Recognising it from a measured rate also needs a line
 * in videoRateTypeWithDouble, which does not read the table. No state is kept between calls.
 */
#include "VNKTimeCodeUtility.h"

#include "VideoFormat.h"

#include <cmath>

namespace {

struct RateType {
  uint64_t code;
  double rate;
  const char* name;
  const char* bareNumber;  // also accepted by frameRateFromString (progressive codes only)
  bool dropFrameAvailable;
};

// Codes and texts are unique, so the order of entries does not matter to the lookups. Interlaced
// entries have no bare number: "25" gives 25, never 251.
constexpr RateType kRateTypes[] = {
    {24, 24.0, "24p", "24", false},
    {25, 25.0, "25p", "25", false},
    {251, 25.0, "25i", nullptr, false},
    {30, 30.0, "30p", "30", false},
    {301, 30.0, "30i", nullptr, false},
    {50, 50.0, "50p", "50", false},
    {60, 60.0, "60p", "60", false},
    {2398, 24000.0 / 1001.0, "23.98p", "23.98", false},
    {23381, 24000.0 / 1001.0, "23.98i", nullptr, false},
    {2997, 30000.0 / 1001.0, "29.97p", "29.97", true},
    {29971, 30000.0 / 1001.0, "29.97i", nullptr, true},
    {5994, 60000.0 / 1001.0, "59.94p", "59.94", true},
};

// Null for a code outside the table; each caller supplies its own fallback.
const RateType* findRateType(uint64_t code) {
  for (const RateType& type : kRateTypes) {
    if (type.code == code) return &type;
  }
  return nullptr;
}

}  // namespace

int64_t VNKTimeCodeUtility::frameNumberWithDurationInSeconds(double seconds, double frameRate, bool dropFrame) {
  return VideoFormat::frameNumberWithDurationInSeconds(seconds, frameRate, dropFrame);
}

int64_t VNKTimeCodeUtility::modifiedFrameNumberWithFrameNumber(int64_t frameNumber, double frameRate, bool dropFrame) {
  return VideoFormat::modifiedFrameNumberWithFrameNumber(frameNumber, frameRate, dropFrame);
}

double VNKTimeCodeUtility::durationInSecondsWithFrameNumber(int64_t frameNumber, double frameRate, bool dropFrame) {
  return VideoFormat::durationInSecondsWithFrameNumber(frameNumber, frameRate, dropFrame);
}

QString VNKTimeCodeUtility::timeCodeStringWithSeconds(double seconds, double frameRate, bool dropFrame) {
  return VideoFormat::timeCodeStringWithSeconds(seconds, frameRate, dropFrame);
}

QString VNKTimeCodeUtility::durationTimeCodeStringWithBetween(double firstTimeInSeconds, double secondTimeInSeconds,
                                                              double frameRate, bool dropFrame) {
  return VideoFormat::durationTimeCodeStringWithBetween(firstTimeInSeconds, secondTimeInSeconds, frameRate, dropFrame);
}

double VNKTimeCodeUtility::frameRateForRateType(uint64_t rateType) {
  const RateType* type = findRateType(rateType);
  return type ? type->rate : 1.0;
}

uint64_t VNKTimeCodeUtility::videoRateTypeWithDouble(double frameRate, bool interlaced) {
  // The tolerance takes in both the rounded and the exact rate: 24000/1001 is about 23.976, which
  // is 0.004 from 23.98. NaN matches nothing and ends at 2398.
  auto near = [frameRate](double rate) { return std::fabs(frameRate - rate) < 0.01; };
  // The table has no interlaced code for 60, 59.94, 50 or 24, so the interlaced argument is
  // ignored for them.
  if (near(60)) return 60;
  if (near(59.94)) return 5994;
  if (near(30)) return interlaced ? 301 : 30;
  if (near(29.97)) return interlaced ? 29971 : 2997;
  if (near(25)) return interlaced ? 251 : 25;
  if (near(50)) return 50;
  if (near(24)) return 24;
  if (near(23.98)) return interlaced ? 23381 : 2398;
  return 2398;
}

QString VNKTimeCodeUtility::stringFromFrameRate(uint64_t rateType) {
  const RateType* type = findRateType(rateType);
  return type ? QString::fromLatin1(type->name) : QStringLiteral("unsupported frame rate");
}

// The match is exact: case and surrounding spaces count.
uint64_t VNKTimeCodeUtility::frameRateFromString(const QString& string) {
  for (const RateType& type : kRateTypes) {
    if (string == QLatin1String(type.name)) return type.code;
    if (type.bareNumber && string == QLatin1String(type.bareNumber)) return type.code;
  }
  return 2398;
}

bool VNKTimeCodeUtility::dropFrameAvailableForRate(uint64_t rateType) {
  const RateType* type = findRateType(rateType);
  return type && type->dropFrameAvailable;
}

uint64_t VNKTimeCodeUtility::audioSampleOffsetForFrameDuration(const MediaTime& frameDuration, uint64_t frameNumber) {
  // A duration that is not positive has no samples.
  if (frameDuration.value() <= 0 || frameDuration.timescale() <= 0) return 0;
  const double frameRate = double(frameDuration.timescale()) / double(frameDuration.value());
  // With a frame duration of 1001/30000 s, frame 1 begins at 1601.6 and so at sample 1601, frame 2
  // at 3203.2 and so at 3203.
  const double offset = std::floor(double(frameNumber) * 48000.0 / frameRate);
  // Converting a double outside the range of uint64_t is undefined; 1.8e19 lies just below 2^64.
  if (!std::isfinite(offset) || offset < 0 || offset >= 1.8e19) return 0;
  return static_cast<uint64_t>(offset);
}

uint64_t VNKTimeCodeUtility::audioSamplesPerFrameForFrameDuration(const MediaTime& frameDuration, uint64_t frameNumber) {
  // Subtracting two floored offsets keeps the counts from drifting: at 1001/30000 s, frame 0 has
  // 1601 samples and frame 1 has 1602.
  const uint64_t first = audioSampleOffsetForFrameDuration(frameDuration, frameNumber);
  const uint64_t next = audioSampleOffsetForFrameDuration(frameDuration, frameNumber + 1);
  // An offset that is out of range comes back as 0, and the unsigned subtraction would then wrap
  // around.
  return next > first ? next - first : 0;
}
