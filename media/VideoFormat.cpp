#include "VideoFormat.h"

#include <algorithm>
#include <cmath>

namespace {

// About 31,700 years: keeps every count inside 64 bits.
constexpr double kLongestSeconds = 1e12;

QString timeCodeText(int64_t count, int64_t nominal, bool dropFrame) {
  const QString separator = dropFrame ? QStringLiteral(";") : QStringLiteral(":");
  if (nominal <= 0) return QStringLiteral("00:00:00") + separator + QStringLiteral("00");
  if (count < 0) count = 0;
  const int64_t frames = count % nominal;
  const int64_t seconds = count / nominal;
  return QString::asprintf("%02lu:%02lu:%02lu", static_cast<unsigned long>((seconds / 3600) % 24),
                           static_cast<unsigned long>((seconds / 60) % 60),
                           static_cast<unsigned long>(seconds % 60)) +
         separator + QString::asprintf("%02lu", static_cast<unsigned long>(frames));
}

int64_t timecodeCount(double seconds, double frameRate, bool dropFrame) {
  return VideoFormat::modifiedFrameNumberWithFrameNumber(
      VideoFormat::frameNumberWithDurationInSeconds(seconds, frameRate, dropFrame), frameRate, dropFrame);
}

}  // namespace

int64_t VideoFormat::nominalFrameRate(double frameRate) {
  if (!(frameRate > 0) || !std::isfinite(frameRate)) return 0;
  return static_cast<int64_t>(std::ceil(frameRate));
}

int64_t VideoFormat::frameNumberWithDurationInSeconds(double seconds, double frameRate, bool dropFrame) {
  const int64_t nominal = nominalFrameRate(frameRate);
  if (nominal == 0 || !(seconds > 0) || !std::isfinite(seconds)) return 0;
  seconds = std::min(seconds, kLongestSeconds);

  const double s = seconds + 0.0001;
  const double hours = std::floor(s / 3600);
  const double minutes = std::floor((s - 3600 * hours) / 60);
  const double withinMinute = s - 3600 * hours - 60 * minutes;
  const double fraction = withinMinute - std::floor(withinMinute);

  const auto wholeSeconds = static_cast<uint64_t>(std::floor(s));
  double count = std::trunc(fraction * frameRate) + double(uint64_t(nominal) * wholeSeconds);
  if (dropFrame) {
    const auto totalMinutes = static_cast<uint64_t>(60 * hours + minutes);
    count -= double(2 * (totalMinutes - totalMinutes / 10));
  }
  return static_cast<int64_t>(count);
}

int64_t VideoFormat::modifiedFrameNumberWithFrameNumber(int64_t frameNumber, double frameRate, bool dropFrame) {
  if (!dropFrame) return frameNumber;
  const int64_t perTenMinutes = frameNumberWithDurationInSeconds(600, frameRate, true);
  const int64_t perMinute = frameNumberWithDurationInSeconds(60, frameRate, true);
  if (perTenMinutes <= 0 || perMinute <= 0) return frameNumber;

  const auto tens = static_cast<int64_t>(std::floor(double(frameNumber) / double(perTenMinutes)));
  int64_t remainder = frameNumber % perTenMinutes - 2;
  if (remainder < 0) remainder = 0;
  return frameNumber + 18 * tens + 2 * (remainder / perMinute);
}

double VideoFormat::durationInSecondsWithFrameNumber(int64_t frameNumber, double frameRate, bool dropFrame) {
  const int64_t nominal = nominalFrameRate(frameRate);
  if (nominal == 0) return 0;
  const int64_t count = modifiedFrameNumberWithFrameNumber(frameNumber, frameRate, dropFrame);
  return std::floor(double(count) / double(nominal)) + double(count % nominal) / frameRate;
}

QString VideoFormat::timeCodeStringWithSeconds(double seconds, double frameRate, bool dropFrame) {
  return timeCodeText(timecodeCount(seconds, frameRate, dropFrame), nominalFrameRate(frameRate), dropFrame);
}

QString VideoFormat::durationTimeCodeStringWithBetween(double firstTimeInSeconds, double secondTimeInSeconds,
                                                       double frameRate, bool dropFrame) {
  const int64_t distance = timecodeCount(secondTimeInSeconds, frameRate, dropFrame) -
                           timecodeCount(firstTimeInSeconds, frameRate, dropFrame);
  return timeCodeText(distance, nominalFrameRate(frameRate), dropFrame);
}

VideoFormat::TimecodeDigits VideoFormat::splitTimecodeDigits(const QString& string) {
  QString digits;
  for (QChar c : string) {
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits.append(c);
  }
  TimecodeDigits fields;
  const qsizetype count = digits.size();
  if (count == 0 || count > 8) return fields;

  // Groups from the right: frames (2), seconds (2), minutes (2), hours (2); the leftmost may be short.
  auto group = [&](qsizetype fromRight) -> uint32_t {
    const qsizetype end = count - fromRight;
    if (end <= 0) return 0;
    const qsizetype start = end >= 2 ? end - 2 : 0;
    return digits.mid(start, end - start).toUInt();
  };
  fields.frames = group(0);
  fields.seconds = group(2);
  fields.minutes = group(4);
  fields.hours = group(6);
  return fields;
}

double VideoFormat::durationInSecondsWithString(const QString& string, double framesPerSecond, bool) {
  const TimecodeDigits f = splitTimecodeDigits(string);
  const double frames = framesPerSecond > 0 ? f.frames / framesPerSecond : 0;
  return frames + f.seconds + 60.0 * f.minutes + 3600.0 * f.hours;
}

int64_t VideoFormat::frameNumberWithString(const QString& string, double framesPerSecond, bool) {
  const TimecodeDigits f = splitTimecodeDigits(string);
  const double r = framesPerSecond;
  const double count = f.frames + r * f.seconds + 60 * r * f.minutes + 3600 * r * f.hours;
  if (!std::isfinite(count)) return 0;
  return static_cast<int64_t>(std::trunc(count));
}
