/*
 * Converts seconds to hour, minute, second and frame fields and back, with text conversion layered
 * on top. Both directions first look up a drop-frame table: if one is found, the time becomes a
 * frame count whose numbering skips or adds values, otherwise the fields are split off directly.
 * The text functions pass through a TimecodeRecord, so their fields are limited to 8 bits. The two
 * directions must use the same table and rules, or a time will not survive a round trip.
 */
#include "TimecodeUtilities.h"

#include "VideoFormat.h"

#include <cmath>
#include <cstring>

namespace {

// One drop-frame rule. For 30, two numbers are dropped in nine of every ten minutes: perMinute is
// 1800 - 2 = 1798, perTenMinutes is 18000 - 18 = 17982, and addedPerTenMinutes is 9 * 2 = 18.
struct DropFrameTable {
  int64_t roundedRate;
  int64_t nominal;
  int64_t perTenMinutes;
  int64_t perMinute;
  int64_t addedPerTenMinutes;
  int64_t droppedPerMinute;
};

constexpr DropFrameTable kDropFrameTables[] = {
    {30, 30, 17982, 1798, 18, 2},
    {60, 60, 35964, 3596, 36, 4},
    {24, 24, 14385, 1438, 1, 0},
};

// The table for a drop-frame count, or none: then the count is not dropped.
const DropFrameTable* dropFrameTable(double framesPerSecond, bool dropFrame) {
  if (!dropFrame || !std::isfinite(framesPerSecond)) return nullptr;
  // Rounding lets 29.97 find the 30 row and 59.94 the 60 row; 25 matches nothing and returns null.
  const double rounded = std::round(framesPerSecond);
  for (const DropFrameTable& table : kDropFrameTables) {
    if (double(table.roundedRate) == rounded) return &table;
  }
  return nullptr;
}

// Keeps the low 8 bits, so 256 becomes 0; going through unsigned makes the mask well defined for
// negative values too.
uint8_t byteOf(int64_t value) { return static_cast<uint8_t>(static_cast<uint64_t>(value) & 0xFF); }

TimecodeTime nonDropTime(float t, double framesPerSecond) {
  // Whole hours fit easily; beyond that the 8-bit field wraps anyway.
  t = std::fmin(t, 3600.0f * 1e6f);
  const float hours = std::trunc(t / 3600);
  t -= 3600 * hours;
  const float minutes = std::trunc(t / 60);
  t -= 60 * minutes;
  const float seconds = std::trunc(t);
  t -= seconds;
  // An unusable rate becomes 0, which makes the frame field 0 and skips the carry below.
  const float rate = framesPerSecond > 0 && std::isfinite(framesPerSecond) ? float(framesPerSecond) : 0.0f;
  int64_t frames = std::lround(t * rate);
  int64_t s = int64_t(seconds), m = int64_t(minutes), h = int64_t(hours);

  // A fraction close to 1 rounds up to a whole second: carry it.
  const auto nominal = int64_t(std::ceil(rate));
  // At 25 fps, 1.99 s leaves 0.99 * 25 = 24.75, which rounds to 25 and carries to 00:00:02:00
  // instead of showing a frame 25.
  if (nominal > 0 && frames >= nominal) {
    frames -= nominal;
    if (++s == 60) {
      s = 0;
      if (++m == 60) {
        m = 0;
        ++h;
      }
    }
  }
  return {byteOf(h), byteOf(m), byteOf(s), byteOf(frames)};
}

// Turns the real frame count into a number with the dropped values put back, then splits it at the
// nominal rate. In the 30 row, count 1799 stays 1799 (00:00:59;29), while 1800 gains 2 * (1798 /
// 1798) = 2 and reads 00:01:00;02. Count 17982 gains 18 and reads 00:10:00;00.
TimecodeTime dropFrameTime(float t, double framesPerSecond, const DropFrameTable& table) {
  // The small addition lifts products that land just under a whole frame, which truncation would
  // otherwise lose.
  const double count = std::trunc(double(t) * (framesPerSecond + 0.00001));
  // The cap keeps the cast defined for huge or infinite counts and leaves room for the additions
  // that follow.
  int64_t v = count < 9e15 ? int64_t(count) : int64_t(9e15);
  // Signed on purpose: below `dropped` frames the remainder is negative and truncates toward 0.
  v = v + table.addedPerTenMinutes * (v / table.perTenMinutes) +
      table.droppedPerMinute * ((v % table.perTenMinutes - table.droppedPerMinute) / table.perMinute);
  const int64_t secs = v / table.nominal;
  return {byteOf((secs / 3600) % 24), byteOf((secs / 60) % 60), byteOf(secs % 60), byteOf(v % table.nominal)};
}

}  // namespace

TimecodeTime TimecodeRecord::time() const {
  return {bytes_[0], bytes_[1], bytes_[2], bytes_[3]};
}

void TimecodeRecord::setTime(const TimecodeTime& time) {
  std::memset(bytes_, 0, sizeof bytes_);
  bytes_[0] = time.hours;
  bytes_[1] = time.minutes;
  bytes_[2] = time.seconds;
  bytes_[3] = time.frames;
}

TimecodeCounter TimecodeRecord::counter() const {
  TimecodeCounter counter;
  // Copies the bytes in the machine's own order, so the counter value of a given time depends on
  // the platform.
  std::memcpy(&counter.counter, bytes_, sizeof bytes_);
  return counter;
}

void TimecodeRecord::setCounter(const TimecodeCounter& counter) {
  std::memcpy(bytes_, &counter.counter, sizeof bytes_);
}

void TimecodeUtilities::time(double time, TimecodeRecord* toTimecodeRecord, double framesPerSecond, bool dropFrame) {
  if (!toTimecodeRecord) return;
  float t = static_cast<float>(time);
  if (!(t > 0)) t = 0;
  const DropFrameTable* table = dropFrameTable(framesPerSecond, dropFrame);
  toTimecodeRecord->setTime(table ? dropFrameTime(t, framesPerSecond, *table) : nonDropTime(t, framesPerSecond));
}

double TimecodeUtilities::timecodeRecordToTime(TimecodeRecord record, double framesPerSecond, bool dropFrame) {
  const TimecodeTime tc = record.time();
  const int64_t hours = tc.hours, minutes = tc.minutes, seconds = tc.seconds;
  int64_t frames = tc.frames;
  // Without a usable rate the frames cannot be converted, so only the whole seconds count.
  if (!(framesPerSecond > 0) || !std::isfinite(framesPerSecond)) return seconds + 60.0 * minutes + 3600.0 * hours;

  const DropFrameTable* table = dropFrameTable(framesPerSecond, dropFrame);
  if (!table) return frames / framesPerSecond + seconds + 60.0 * minutes + 3600.0 * hours;

  const int64_t nominalCount = table->nominal * (3600 * hours + 60 * minutes + seconds);
  if (table->droppedPerMinute == 0) {
    // Only whole numbers are added, once per ten-minute period: take them out again.
    const int64_t counted = nominalCount + frames;
    // The 24 row has 14385 + 1 = 14386 numbers per period, so number 14386 maps back to frame
    // 14385.
    const int64_t period = table->perTenMinutes + table->addedPerTenMinutes;
    return double(counted - table->addedPerTenMinutes * (counted / period)) / framesPerSecond;
  }
  const int64_t dropped = table->droppedPerMinute;
  // The first numbers of a minute that is not a tenth minute do not exist: read them as the first that does.
  if (seconds == 0 && minutes != 0 && minutes % 10 != 0 && frames < dropped) frames = dropped;
  const int64_t totalMinutes = 60 * hours + minutes;
  // Every minute except each tenth one dropped numbers: 00:01:00;02 gives 1800 + 2 - 2 * (1 - 0) =
  // 1800, the count it came from.
  const int64_t count = nominalCount + frames - dropped * (totalMinutes - totalMinutes / 10);
  return double(count) / framesPerSecond;
}

QString TimecodeUtilities::timecodeStringWithTime(double time, double framesPerSecond, bool dropFrame) {
  // This must precede the lookup, because `dropping` selects both the counting rule and the ";"
  // separator.
  if (framesPerSecond == std::floor(framesPerSecond)) dropFrame = false;
  const bool dropping = dropFrameTable(framesPerSecond, dropFrame) != nullptr;
  TimecodeRecord record;
  TimecodeUtilities::time(time, &record, framesPerSecond, dropping);
  const TimecodeTime tc = record.time();
  // The modulo holds each field to two digits: 123 hours print as 23.
  return QString::asprintf("%02d:%02d:%02d%s%02d", tc.hours % 100, tc.minutes % 100, tc.seconds % 100,
                           dropping ? ";" : ":", tc.frames % 100);
}

double TimecodeUtilities::timeWithTimecodeString(const QString& string, double framesPerSecond, bool dropFrame) {
  const VideoFormat::TimecodeDigits digits = VideoFormat::splitTimecodeDigits(string);
  TimecodeRecord record;
  // Each field is cut to 8 bits here, so a parsed 300 would be stored as 44.
  record.setTime({byteOf(digits.hours), byteOf(digits.minutes), byteOf(digits.seconds), byteOf(digits.frames)});
  return timecodeRecordToTime(record, framesPerSecond, dropFrame);
}
