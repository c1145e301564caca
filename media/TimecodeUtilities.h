#pragma once

#include <QString>

#include <cstdint>

// Hours, minutes, seconds and frames, in this order in the first four bytes of a record.
struct TimecodeTime {
  uint8_t hours = 0;
  uint8_t minutes = 0;
  uint8_t seconds = 0;
  uint8_t frames = 0;
  friend bool operator==(const TimecodeTime&, const TimecodeTime&) = default;
};

// One signed 64-bit counter over the whole record.
struct TimecodeCounter {
  int64_t counter = 0;
};

// Eight bytes read either as a TimecodeTime (then the last four bytes are 0) or as a counter.
class TimecodeRecord {
 public:
  TimecodeTime time() const;
  void setTime(const TimecodeTime& time);  // clears the four bytes after the time
  TimecodeCounter counter() const;
  void setCounter(const TimecodeCounter& counter);
  const uint8_t* bytes() const { return bytes_; }

 private:
  alignas(8) uint8_t bytes_[8] = {};
};
static_assert(sizeof(TimecodeRecord) == 8);

// Seconds to timecode records and text for the playlist counters. Drop frame uses fixed tables
// for rates that round to 30, 60 and 24; other rates count without drop frame.
class TimecodeUtilities {
 public:
  // Negative or NaN seconds count as 0. Hours are not wrapped without drop frame (8 bits).
  static void time(double time, TimecodeRecord* toTimecodeRecord, double framesPerSecond, bool dropFrame);
  static double timecodeRecordToTime(TimecodeRecord record, double framesPerSecond, bool dropFrame);
  // At a whole rate the drop-frame flag is ignored.
  static QString timecodeStringWithTime(double time, double framesPerSecond, bool dropFrame);
  static double timeWithTimecodeString(const QString& string, double framesPerSecond, bool dropFrame);
};
