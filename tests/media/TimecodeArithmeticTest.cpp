/*
 * Checks how frame numbers, seconds and timecode text turn into one another, with and without drop
 * frame. Hand-worked tables come first; the later tests compare against libavutil over a whole day
 * of frame numbers, so that minute and ten-minute boundaries are met. The classes under test do
 * not share one rule: at 59.94 some skip 2 numbers a minute and others 4, and half a frame is cut
 * off in one place and rounded up in another. Expected values therefore cannot be carried from one
 * table to another.
 */
#include "FourCC.h"
#include "MediaTime.h"
#include "TimeCodeFormatDescription.h"
#include "TimecodeUtilities.h"
#include "VNKTimeCodeUtilities.h"
#include "VNKTimeCodeUtility.h"
#include "VNKTimeValue.h"
#include "VideoFormat.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/timecode.h>
}

#include <set>
#include <string>
#include <vector>

namespace {

// The exact NTSC ratios rather than 29.97 and the like, since the difference adds up: a day at
// 30000/1001 is about 2589410.6 frames, at 29.97 it is 2589408.
constexpr double k2997 = 30000.0 / 1001.0;
constexpr double k5994 = 60000.0 / 1001.0;
constexpr double k23976 = 24000.0 / 1001.0;

// Gives gtest a type it can compare with a C string and print readably when a case fails.
std::string str(const QString& text) { return text.toStdString(); }

// ---------------------------------------------------------------------------------------------
// VideoFormat

struct SecondsCase {
  double seconds;
  double rate;
  bool dropFrame;
  // Counts real frames, with the skipped numbers already taken out: 17982 and not 18000 at ten
  // minutes.
  int64_t frameNumber;
  const char* text;
};

// The expected numbers are the seconds times the whole rate, cut to an integer, less 2 for each
// minute that is not a multiple of ten. At 29.97, 60 s gives 1800 - 2 = 1798 and 600 s gives 18000
// - 18 = 17982; at 59.94, 60 s gives 3600 - 2 = 3598. At 25, 1.5 s is 37.5 frames and becomes 37.
// Negative seconds and a rate of 0 give frame 0.
TEST(TimecodeVideoFormat, SecondsToFrameNumberAndText) {
  const SecondsCase cases[] = {
      {600, k2997, true, 17982, "00:10:00;00"},
      {3600, k2997, true, 107892, "01:00:00;00"},
      {60.0, k2997, true, 1798, "00:00:59;28"},
      {59.99, k2997, true, 1799, "00:00:59;29"},  // the count falls back by one at the minute
      {90061, 25, false, 2251525, "01:01:01:00"},   // hours wrap at 24
      {1.5, 25, false, 37, "00:00:01:12"},
      {0, 25, false, 0, "00:00:00:00"},
      {-3, 25, false, 0, "00:00:00:00"},
      // 2 numbers a minute at 59.94 as well: the stored in and out points rely on it.
      {60.0, k5994, true, 3598, "00:00:59;58"},
      {600, k5994, true, 35982, "00:10:00;00"},
      {10, 0, false, 0, "00:00:00:00"},
      {10, 0, true, 0, "00:00:00;00"},
  };
  for (const SecondsCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.seconds << " s at " << c.rate << (c.dropFrame ? " DF" : ""));
    // Both classes must agree on every row, so a change to the rule in one has to hold in the
    // other.
    EXPECT_EQ(VideoFormat::frameNumberWithDurationInSeconds(c.seconds, c.rate, c.dropFrame), c.frameNumber);
    EXPECT_EQ(str(VideoFormat::timeCodeStringWithSeconds(c.seconds, c.rate, c.dropFrame)), c.text);
    EXPECT_EQ(VNKTimeCodeUtility::frameNumberWithDurationInSeconds(c.seconds, c.rate, c.dropFrame), c.frameNumber);
    EXPECT_EQ(str(VNKTimeCodeUtility::timeCodeStringWithSeconds(c.seconds, c.rate, c.dropFrame)), c.text);
  }
}

TEST(TimecodeVideoFormat, FrameNumberToTimecodeReading) {
  // Without the flag the number passes through. With it the skipped numbers are added back: 18 for
  // ten minutes, 17982 + 18 = 18000, and 2 for frame 1800, the first of minute one.
  EXPECT_EQ(VideoFormat::modifiedFrameNumberWithFrameNumber(17982, k2997, false), 17982);
  EXPECT_EQ(VideoFormat::modifiedFrameNumberWithFrameNumber(17982, k2997, true), 18000);
  EXPECT_EQ(VideoFormat::modifiedFrameNumberWithFrameNumber(1800, k2997, true), 1802);
  // With drop frame the seconds are the timecode's reading, not elapsed time.
  EXPECT_DOUBLE_EQ(VideoFormat::durationInSecondsWithFrameNumber(17982, k2997, true), 600.0);
  // Frame 1799 comes before the first skip, so the count is 59 * 30 + 29. The whole seconds come
  // from the nominal 30, while the frames left over are divided by the true rate.
  EXPECT_DOUBLE_EQ(VideoFormat::durationInSecondsWithFrameNumber(1799, k2997, true), 59 + 29 / k2997);
  EXPECT_DOUBLE_EQ(VideoFormat::durationInSecondsWithFrameNumber(37, 25, false), 1.48);
  EXPECT_DOUBLE_EQ(VNKTimeCodeUtility::durationInSecondsWithFrameNumber(17982, k2997, true), 600.0);
  EXPECT_EQ(VNKTimeCodeUtility::modifiedFrameNumberWithFrameNumber(1800, k2997, true), 1802);
}

// The difference of the two times is formatted with the same cut and the same wrap as above:
// 3601.5 - 3600 = 1.5 s is frame 37, or 1 s and 12 frames, and 90071 - 10 = 90061 s shows its 25
// hours as 01.
TEST(TimecodeVideoFormat, DurationBetweenTwoTimes) {
  EXPECT_EQ(str(VideoFormat::durationTimeCodeStringWithBetween(0, 600, k2997, true)), "00:10:00;00");
  EXPECT_EQ(str(VideoFormat::durationTimeCodeStringWithBetween(3600, 3601.5, 25, false)), "00:00:01:12");
  EXPECT_EQ(str(VideoFormat::durationTimeCodeStringWithBetween(10, 90071, 25, false)), "01:01:01:00");
  // A second time before the first is not a distance.
  EXPECT_EQ(str(VideoFormat::durationTimeCodeStringWithBetween(10, 5, 25, false)), "00:00:00:00");
  // A rate of 0 leaves nothing to count, but the separator still follows the drop-frame flag.
  EXPECT_EQ(str(VideoFormat::durationTimeCodeStringWithBetween(1, 2, 0, true)), "00:00:00;00");
  EXPECT_EQ(str(VNKTimeCodeUtility::durationTimeCodeStringWithBetween(0, 600, k2997, true)), "00:10:00;00");
}

struct ParseCase {
  const char* text;
  double rate;
  double seconds;
  int64_t frameNumber;
};

// Digits are taken in pairs from the right, frames first, and it makes no difference whether a
// colon or a semicolon stands between them. "3:04" at 25 is 3 s and 4 frames: 3 + 4 / 25 = 3.16 s,
// and 3 * 25 + 4 = 79. Nine digits do not fit the four pairs and give 0, like text without digits.
TEST(TimecodeVideoFormat, ParsesDigitGroupsByCount) {
  const ParseCase cases[] = {
      {"1:02:03:04", 25, 3723.16, 93079},  // 7 digits
      {"01:02:03;04", 25, 3723.16, 93079},
      {"12", 25, 0.48, 12},
      {"7", 25, 0.28, 7},
      {"3:04", 25, 3.16, 79},        // 3 digits: seconds 1, frames 2
      {"2:03:04", 25, 123.16, 3079},  // 5 digits
      {"123456789", 25, 0, 0},        // more than 8 digits
      {"", 25, 0, 0},
      {"no digits", 25, 0, 0},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    for (bool dropFrame : {false, true}) {  // both ignore the flag
      EXPECT_NEAR(VideoFormat::durationInSecondsWithString(c.text, c.rate, dropFrame), c.seconds, 1e-9);
      EXPECT_EQ(VideoFormat::frameNumberWithString(c.text, c.rate, dropFrame), c.frameNumber);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// VNKTimeCodeUtility: rate types and audio samples

struct RateTypeCase {
  uint64_t code;
  // 1.0 is the answer for a code that is not recognized, and marks such rows in the table.
  double rate;
  const char* name;
  bool dropFrameAvailable;
};

TEST(TimecodeRateTypes, Table) {
  const RateTypeCase cases[] = {
      {24, 24, "24p", false},        {25, 25, "25p", false},          {251, 25, "25i", false},
      {30, 30, "30p", false},        {301, 30, "30i", false},         {50, 50, "50p", false},
      {60, 60, "60p", false},        {2398, k23976, "23.98p", false}, {23381, k23976, "23.98i", false},
      {2997, k2997, "29.97p", true}, {29971, k2997, "29.97i", true},  {5994, k5994, "59.94p", true},
      // 23981 is not the interlaced 23.98 code.
      {23981, 1.0, "unsupported frame rate", false},
      {0, 1.0, "unsupported frame rate", false},
  };
  for (const RateTypeCase& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_DOUBLE_EQ(VNKTimeCodeUtility::frameRateForRateType(c.code), c.rate);
    EXPECT_EQ(str(VNKTimeCodeUtility::stringFromFrameRate(c.code)), c.name);
    EXPECT_EQ(VNKTimeCodeUtility::dropFrameAvailableForRate(c.code), c.dropFrameAvailable);
    // Unrecognized codes share one text, which cannot lead back to a code: text that matches no
    // name gives 2398. The way back is checked for recognized rows alone.
    if (c.rate != 1.0) {
      EXPECT_EQ(VNKTimeCodeUtility::frameRateFromString(c.name), c.code);
    }
  }
}

// The spelling is matched, not the value: "29.970" equals 29.97 as a number and still falls back
// to 2398.
TEST(TimecodeRateTypes, FromText) {
  const std::pair<const char*, uint64_t> cases[] = {
      {"23.98", 2398}, {"24", 24},     {"25", 25},     {"29.97", 2997}, {"30", 30},     {"50", 50},
      {"59.94", 5994}, {"60", 60},     {"25i", 251},   {"30i", 301},    {"29.97i", 29971},
      {"23.98i", 23381},
      // Bare numbers only name progressive codes; anything else is 23.98.
      {"59.94i", 2398}, {"29.970", 2398}, {"", 2398}, {"pal", 2398},
  };
  for (const auto& [text, code] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(VNKTimeCodeUtility::frameRateFromString(text), code);
  }
}

TEST(TimecodeRateTypes, FromRate) {
  struct Case {
    double rate;
    bool interlaced;
    uint64_t code;
  };
  const Case cases[] = {
      {60, true, 60},        {k5994, true, 5994},    {59.94, false, 5994}, {30, false, 30},
      {30, true, 301},       {k2997, false, 2997},   {k2997, true, 29971}, {25, false, 25},
      {25.005, true, 251},   {50, true, 50},         {24, true, 24},       {k23976, false, 2398},
      {k23976, true, 23381}, {12.5, false, 2398},    {29.95, false, 2398},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << (c.interlaced ? "i" : "p"));
    EXPECT_EQ(VNKTimeCodeUtility::videoRateTypeWithDouble(c.rate, c.interlaced), c.code);
  }
}

// A 29.97 frame lasts 48000 * 1001 / 30000 = 1601.6 samples. Offsets are that product cut to an
// integer, 0, 1601, 3203, 4804, 6406, 8008, and a frame's sample count is the gap to the next
// offset. This gives the pattern of five below.
TEST(TimecodeAudioSamples, FrameCadenceAt48kHz) {
  const MediaTime ntsc = MediaTime::make(1001, 30000);
  const uint64_t expected[] = {1601, 1602, 1601, 1602, 1602};
  uint64_t total = 0;
  for (uint64_t frame = 0; frame < 10; ++frame) {
    SCOPED_TRACE(frame);
    // A frame's offset must equal the sum of all counts before it; otherwise the audio of
    // neighbouring frames would overlap or leave a gap.
    EXPECT_EQ(VNKTimeCodeUtility::audioSampleOffsetForFrameDuration(ntsc, frame), total);
    const uint64_t samples = VNKTimeCodeUtility::audioSamplesPerFrameForFrameDuration(ntsc, frame);
    EXPECT_EQ(samples, expected[frame % 5]);
    total += samples;
  }
  // Ten frames are two patterns of 8008 samples, so the fractions cancel out and nothing drifts.
  EXPECT_EQ(total, 16016u);

  const MediaTime pal = MediaTime::make(1, 25);
  // 48000 / 25 = 1920 is whole, so the count stays the same however far into the stream the frame
  // lies.
  for (uint64_t frame : {0u, 1u, 2u, 24u, 1000u}) {
    EXPECT_EQ(VNKTimeCodeUtility::audioSamplesPerFrameForFrameDuration(pal, frame), 1920u);
  }
  // No duration, no samples (and no undefined conversion).
  EXPECT_EQ(VNKTimeCodeUtility::audioSamplesPerFrameForFrameDuration(MediaTime::make(0, 25), 3), 0u);
  EXPECT_EQ(VNKTimeCodeUtility::audioSampleOffsetForFrameDuration(MediaTime(), 3), 0u);
}

// ---------------------------------------------------------------------------------------------
// TimecodeUtilities

struct CounterCase {
  double seconds;
  double rate;
  bool dropFrame;
  const char* text;
};

// With drop frame the seconds are multiplied by the true rate: 60 s at 29.97 is 1798.2 frames, so
// 1798, still before the first skip and shown as 59;28. 600 s gives 17982, and 18 skipped numbers
// bring it to 18000. At 59.94 four numbers go each minute, and 60 s is frame 3596, or 59;56.
// Without drop frame the fraction of the second is rounded by itself: 0.5 * 25 = 12.5 becomes 13,
// where VideoFormat shows 12.
TEST(TimecodeCounterText, FromSeconds) {
  const CounterCase cases[] = {
      {90061, 25, false, "25:01:01:00"},  // hours are not wrapped
      {1.5, 25, false, "00:00:01:13"},
      {600, k23976, true, "00:09:59;10"},
      {60, k2997, true, "00:00:59;28"},
      {600, k2997, true, "00:10:00;00"},
      {3600, k2997, true, "01:00:00;00"},
      {60, k5994, true, "00:00:59;56"},
      {600, k5994, true, "00:10:00;00"},
      {3600, k5994, true, "01:00:00;00"},
      // A fraction that rounds up to a whole second carries into the seconds and beyond.
      {3.999, 25, false, "00:00:04:00"},
      {59.999, 25, false, "00:01:00:00"},
      {3599.999, 25, false, "01:00:00:00"},
      {0.9999, k2997, false, "00:00:01:00"},
      // At a whole rate the flag is ignored.
      {1.5, 25, true, "00:00:01:13"},
      {60, 30, true, "00:01:00:00"},
      // Under `dropped` frames into the count the remainder is negative and truncates to 0.
      {0.03, k2997, true, "00:00:00;00"},
      {0.05, k2997, true, "00:00:00;01"},
      {0.05, k5994, true, "00:00:00;02"},
      // A rate without a drop-frame table counts without drop frame.
      {1.5, 12.5, true, "00:00:01:06"},
      {10, 47.952, true, "00:00:10:00"},
      {-5, 25, false, "00:00:00:00"},
  };
  for (const CounterCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.seconds << " s at " << c.rate << (c.dropFrame ? " DF" : ""));
    EXPECT_EQ(str(TimecodeUtilities::timecodeStringWithTime(c.seconds, c.rate, c.dropFrame)), c.text);
  }
}

TEST(TimecodeCounterRecord, HoldsFourFieldsAndZeros) {
  TimecodeRecord record;
  // Sets every bit beforehand, so that a byte the next call leaves alone fails the check for
  // zeros.
  record.setCounter({-1});
  TimecodeUtilities::time(3723.5, &record, 25, false);
  // 3723.5 s is 1 h, 2 min and 3 s, and the half second is 12.5 frames, rounded to 13.
  const TimecodeTime expected{1, 2, 3, 13};
  EXPECT_EQ(record.time(), expected);
  const uint8_t bytes[8] = {1, 2, 3, 13, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(record.bytes(), record.bytes() + 8), std::vector<uint8_t>(bytes, bytes + 8));

  // The whole-rate rule belongs to the text operation; the record at 30 DF uses the table.
  TimecodeUtilities::time(60, &record, 30, true);
  // 60 * 30 = 1800 is the first frame of minute one, so 2 is added and 1802 splits into one minute
  // and frame 2.
  EXPECT_EQ(record.time(), (TimecodeTime{0, 1, 0, 2}));
  // 25 has no table: plain count, not doubled.
  TimecodeUtilities::time(2, &record, 25, true);
  EXPECT_EQ(record.time(), (TimecodeTime{0, 0, 2, 0}));
  TimecodeUtilities::time(1, nullptr, 25, false);  // nothing to fill
}

struct RecordTimeCase {
  TimecodeTime time;
  double rate;
  bool dropFrame;
  double seconds;
};

// The result is elapsed time. The fields make a count at the whole rate, the skipped numbers are
// subtracted and the rest is divided by the true rate: 00:10:00;00 is 18000 - 18 = 17982 frames at
// 29.97 and 36000 - 36 = 35964 at 59.94. VideoFormat differs here and reads frame 17982 as exactly
// 600 s.
TEST(TimecodeCounterRecord, ToSeconds) {
  const RecordTimeCase cases[] = {
      {{1, 2, 3, 4}, 25, false, 3723.16},
      {{0, 10, 0, 0}, k2997, true, 17982 / k2997},
      {{1, 0, 0, 0}, k2997, true, 107892 / k2997},
      {{0, 1, 0, 0}, k2997, true, 1800 / k2997},  // ;00 and ;01 do not exist: read as ;02
      {{0, 1, 0, 1}, k2997, true, 1800 / k2997},
      {{0, 1, 0, 2}, k2997, true, 1800 / k2997},
      {{0, 10, 0, 0}, k5994, true, 35964 / k5994},
      {{0, 1, 0, 0}, k5994, true, 3600 / k5994},
      // Rates without a table count without drop frame; 60 DF uses the 60 table.
      {{0, 0, 1, 0}, 25, true, 1.0},
      {{0, 1, 0, 4}, 60, true, 60.0},
      // The 23.976 table only adds one number per ten-minute period.
      {{0, 9, 59, 10}, k23976, true, 14385 / k23976},
      {{0, 0, 0, 3}, 0, false, 0},
  };
  for (const RecordTimeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.time.hours) << ":" << int(c.time.minutes) << ":"
                                    << int(c.time.seconds) << ":" << int(c.time.frames) << " at " << c.rate);
    TimecodeRecord record;
    record.setTime(c.time);
    EXPECT_NEAR(TimecodeUtilities::timecodeRecordToTime(record, c.rate, c.dropFrame), c.seconds, 1e-9);
  }
  // Text follows the rule of the record table: one hour is six ten-minute periods, 6 * 17982 =
  // 107892 frames.
  EXPECT_NEAR(TimecodeUtilities::timeWithTimecodeString("01:00:00;00", k2997, true), 107892 / k2997, 1e-9);
  EXPECT_NEAR(TimecodeUtilities::timeWithTimecodeString("1:02:03:04", 25, false), 3723.16, 1e-9);
  EXPECT_EQ(TimecodeUtilities::timeWithTimecodeString("123456789", 25, false), 0);
}

// Text back to seconds lands within one frame of the time shown, with and without drop frame.
TEST(TimecodeCounterRecord, TextRoundTripsWithinAFrame) {
  struct Rate {
    double rate;
    bool dropFrame;
  };
  for (const Rate r : {Rate{k2997, true}, Rate{k5994, true}, Rate{k23976, true}, Rate{25, false}, Rate{k2997, false}}) {
    // The step is not a whole number of frames, and 4000 s goes past six ten-minute marks and the
    // hour.
    for (double t = 0; t < 4000; t += 7.37) {
      SCOPED_TRACE(testing::Message() << t << " s at " << r.rate << (r.dropFrame ? " DF" : ""));
      const QString text = TimecodeUtilities::timecodeStringWithTime(t, r.rate, r.dropFrame);
      const double back = TimecodeUtilities::timeWithTimecodeString(text, r.rate, r.dropFrame);
      // The text holds whole frames, so up to one frame may be lost; the 1e-6 allows for
      // floating-point error.
      EXPECT_NEAR(back, t, 1.0 / r.rate + 1e-6) << str(text);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// VNKTimeCodeUtilities

TimeCodeFormatDescription trackDescription(uint32_t quanta, uint32_t flags) {
  TimeCodeFormatDescription description;
  // This subtype is needed for a conversion to take place; another one gives an empty time, as
  // OnlySMPTETimecodeTracks checks.
  description.mediaSubType = fourCC("tmcd");
  description.frameQuanta = quanta;
  description.timeCodeFlags = flags;
  return description;
}

constexpr uint32_t kDF = TimeCodeFormatDescription::kFlagDropFrame;
constexpr uint32_t k24 = TimeCodeFormatDescription::kFlag24HourMax;
constexpr uint32_t kNeg = TimeCodeFormatDescription::kFlagNegTimesOK;

struct TrackCase {
  // Signed, because a track may start before zero.
  int32_t frameNumber;
  uint32_t quanta;
  uint32_t flags;
  SMPTETime expected;  // hours, minutes (0x80 when negative), seconds, frames, type
  const char* text;
};

// Builds an expected value that is flagged valid; any field not set here keeps its default.
SMPTETime smpte(int16_t h, int16_t m, int16_t s, int16_t f, uint32_t type) {
  SMPTETime t;
  t.mHours = h;
  t.mMinutes = m;
  t.mSeconds = s;
  t.mFrames = f;
  t.mType = type;
  t.mFlags = SMPTETime::kFlagValid;
  return t;
}

// The number counts real frames, so drop frame adds the skipped numbers before the split into
// fields: 1800 at 30 becomes 1802, and 3600 at 60 becomes 3604. The type is 2 with drop frame and
// 0 without it, whatever the quanta.
TEST(TimecodeTrack, FrameNumberToSMPTETime) {
  // A negative number on a 24-hour clock has a day's frames added: -1 at 25 becomes 2160000 - 1 =
  // 2159999, the last frame of the day. Otherwise its magnitude is split: -90001 at 25 is one hour
  // and one frame, with 0x80 set in the minutes.
  const TrackCase cases[] = {
      {90000, 25, 0, smpte(1, 0, 0, 0, 0), "01:00:00:00"},
      {2250000, 25, k24, smpte(1, 0, 0, 0, 0), "01:00:00:00"},  // 25 h wraps
      {2250000, 25, 0, smpte(25, 0, 0, 0, 0), "25:00:00:00"},
      {107892, 30, kDF | k24, smpte(1, 0, 0, 0, 2), "01:00:00;00"},
      {1800, 30, kDF, smpte(0, 1, 0, 2, 2), "00:01:00;02"},
      // 59.94 drop frame drops 4 numbers a minute: the file's 01:00:00;00 reads back as itself.
      {215784, 60, kDF | k24, smpte(1, 0, 0, 0, 2), "01:00:00;00"},
      {3600, 60, kDF, smpte(0, 1, 0, 4, 2), "00:01:00;04"},
      {35964, 60, kDF, smpte(0, 10, 0, 0, 2), "00:10:00;00"},
      // 23.976 "drop frame" keeps its 2 numbers a minute.
      {1440, 24, kDF, smpte(0, 1, 0, 2, 2), "00:01:00;02"},
      // Before midnight on a 24-hour clock: the last frames of the day, not marked negative.
      {-1, 30, k24, smpte(23, 59, 59, 29, 0), "23:59:59:29"},
      {-1, 25, k24, smpte(23, 59, 59, 24, 0), "23:59:59:24"},
      {-1, 30, kDF | k24, smpte(23, 59, 59, 29, 2), "23:59:59;29"},
      {-2, 60, kDF | k24, smpte(23, 59, 59, 58, 2), "23:59:59;58"},
      {-2160000, 25, k24, smpte(0, 0, 0, 0, 0), "00:00:00:00"},  // exactly one day back
      // Negative times allowed, or no 24-hour clock: the magnitude, marked in the minutes.
      {-1, 30, k24 | kNeg, smpte(0, 0x80, 0, 1, 0), "00:128:00:01"},
      {-90001, 25, 0, smpte(1, 0x80, 0, 1, 0), "01:128:00:01"},
  };
  for (const TrackCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frameNumber << " at " << c.quanta << " flags " << c.flags);
    const SMPTETime t = VNKTimeCodeUtilities::SMPTETimeFromFrameNumber(c.frameNumber, trackDescription(c.quanta, c.flags));
    EXPECT_EQ(t, c.expected) << t.mHours << ":" << t.mMinutes << ":" << t.mSeconds << ":" << t.mFrames;
    // The text prints the minutes as they are stored, so the mark for a negative time shows up as
    // 128.
    EXPECT_EQ(str(VNKTimeCodeUtilities::timeCodeStringFromSMPTETime(t)), c.text);
  }
}

// Input that cannot be converted gives a default SMPTETime: a subtype other than the timecode one,
// or a quanta of 0, which leaves no frames per second to count with.
TEST(TimecodeTrack, OnlySMPTETimecodeTracks) {
  TimeCodeFormatDescription other = trackDescription(25, 0);
  other.mediaSubType = fourCC("tc64");
  EXPECT_EQ(VNKTimeCodeUtilities::SMPTETimeFromFrameNumber(90000, other), SMPTETime{});
  EXPECT_EQ(VNKTimeCodeUtilities::SMPTETimeFromFrameNumber(90000, trackDescription(0, 0)), SMPTETime{});
}

TEST(TimecodeTrack, SeparatorFollowsType) {
  for (uint32_t type : {0u, 1u, 2u, 3u, 4u, 5u, 9u}) {
    SCOPED_TRACE(type);
    // Types 2 and 5 are CoreAudio's two drop-frame types, 30 and 29.97; the others, even the
    // unknown 9, get a colon.
    const bool dropFrame = type == 2 || type == 5;
    EXPECT_EQ(str(VNKTimeCodeUtilities::timeCodeStringFromSMPTETime(smpte(1, 2, 3, 4, type))),
              dropFrame ? "01:02:03;04" : "01:02:03:04");
  }
}

// ---------------------------------------------------------------------------------------------
// Drop-frame arithmetic against libavutil's timecode functions.

class TimecodeDropFrameOracle : public ::testing::TestWithParam<int> {
 protected:
  // Derives the drop-frame sizes from the nominal rate. For 30: 2 numbers skipped, 1798 frames a
  // minute, 17982 in ten minutes, 2589408 a day. For 60: 4, 3596, 35964 and 5178816.
  void SetUp() override {
    quanta = GetParam();
    rate = quanta * 1000.0 / 1001.0;
    dropped = quanta / 15;
    perMinute = 60 * quanta - dropped;
    perTenMinutes = 600 * quanta - 9 * dropped;
    perDay = 144 * perTenMinutes;
    // A fatal failure in SetUp keeps gtest from running the test body with an unusable tc.
    ASSERT_EQ(av_timecode_init(&tc, AVRational{quanta * 1000, 1001},
                               AV_TIMECODE_FLAG_DROPFRAME | AV_TIMECODE_FLAG_24HOURSMAX, 0, nullptr),
              0);
  }

  std::string oracle(int frameNumber) {
    char buffer[AV_TIMECODE_STR_SIZE];
    // The returned pointer leads into the local buffer, so the text is copied into the std::string
    // before the buffer goes away.
    return av_timecode_make_string(&tc, buffer, frameNumber);
  }

  // Every 997th frame of a day, and the frames around each minute and ten-minute start.
  std::set<int> frameNumbers() const {
    std::set<int> numbers;
    // 997 shares no factor with 30 or 60, so the frame field differs from one step to the next.
    for (int n = 0; n < perDay; n += 997) numbers.insert(n);
    // Block 144 begins at midnight, where the range check lets through just the last two frames of
    // the day.
    for (int block = 0; block <= 144; ++block) {
      for (int minute = 0; minute < 10; ++minute) {
        // Minute 0 of a block skips nothing and has 60 * quanta frames; each later one has
        // perMinute. At 30, minute 1 starts at 1800 and minute 2 at 1800 + 1798 = 3598.
        const int start = block * perTenMinutes + (minute == 0 ? 0 : 60 * quanta + (minute - 1) * perMinute);
        for (int delta = -2; delta <= dropped + 1; ++delta) {
          if (start + delta >= 0 && start + delta < perDay) numbers.insert(start + delta);
        }
      }
    }
    return numbers;
  }

  AVTimecode tc{};
  int quanta = 0;
  double rate = 0;
  // Numbers skipped at the start of each minute that is not a multiple of ten.
  int dropped = 0;
  // Real frames in a minute that skips numbers.
  int perMinute = 0;
  int perTenMinutes = 0;
  int perDay = 0;
};

TEST_P(TimecodeDropFrameOracle, TrackTimecodeText) {
  // The 24-hour flag is what makes the negative numbers further down wrap to the end of the day
  // instead of being marked negative.
  const TimeCodeFormatDescription description = trackDescription(quanta, kDF | k24);
  for (int n : frameNumbers()) {
    SCOPED_TRACE(n);
    const SMPTETime t = VNKTimeCodeUtilities::SMPTETimeFromFrameNumber(n, description);
    // Stops at the first wrong frame, since one mistake in the rule would otherwise repeat for
    // thousands of numbers.
    ASSERT_EQ(str(VNKTimeCodeUtilities::timeCodeStringFromSMPTETime(t)), oracle(n));
  }
  // Counting back from midnight lands on the same frames as counting forward.
  for (int back : {1, 2, dropped, perMinute, perTenMinutes + 1, perDay - 1}) {
    SCOPED_TRACE(-back);
    // For example, -1 at 29.97 must read like frame 2589408 - 1 = 2589407.
    const SMPTETime t = VNKTimeCodeUtilities::SMPTETimeFromFrameNumber(-back, description);
    EXPECT_EQ(str(VNKTimeCodeUtilities::timeCodeStringFromSMPTETime(t)), oracle(perDay - back));
  }
}

TEST_P(TimecodeDropFrameOracle, TimeValueTextAndFrameNumber) {
  for (int n : frameNumbers()) {
    SCOPED_TRACE(n);
    const std::string expected = oracle(n);
    ASSERT_EQ(str(VNKTimeValue::withFrameNumber(n, rate, true).string()), expected);
    // Parsing the text must return the very same number: drop-frame labels are unique within a
    // day, so there is no tolerance.
    ASSERT_EQ(VNKTimeValue::withStringFramesPerSecond(QString::fromStdString(expected), rate, true).frameNumber(), n);
  }
}

// The parameter is the nominal rate; SetUp turns 30 into 29.97 and 60 into 59.94.
INSTANTIATE_TEST_SUITE_P(Ntsc, TimecodeDropFrameOracle, ::testing::Values(30, 60),
                         [](const auto& info) { return info.param == 30 ? "At2997" : "At5994"; });

// VideoFormat's 2-a-minute rule is the standard one at 29.97.
TEST(TimecodeVideoFormatOracle, MatchesStandardAt2997) {
  AVTimecode tc{};
  ASSERT_EQ(av_timecode_init(&tc, AVRational{30000, 1001}, AV_TIMECODE_FLAG_DROPFRAME | AV_TIMECODE_FLAG_24HOURSMAX,
                             0, nullptr),
            0);
  std::vector<int> numbers;
  // 2589408 is one day of 29.97 drop frame, 144 periods of 17982 frames.
  for (int n = 0; n < 2589408; n += 997) numbers.push_back(n);
  for (int minute = 1; minute < 1440; ++minute) {
    // Minute 12, for example, starts at 17982 + 1800 + 1798 = 21580. Beginning with minute 1 keeps
    // the two frames before each start from going below zero.
    const int start = (minute / 10) * 17982 + (minute % 10 == 0 ? 0 : 1800 + (minute % 10 - 1) * 1798);
    for (int delta = -2; delta <= 2; ++delta) numbers.push_back(start + delta);
  }
  for (int n : numbers) {
    SCOPED_TRACE(n);
    const int64_t count = VideoFormat::modifiedFrameNumberWithFrameNumber(n, k2997, true);
    // Both sides add the skipped numbers back, so frame 1800 must become 1802 on each.
    ASSERT_EQ(count, av_timecode_adjust_ntsc_framenum2(n, 30));
    // The adjusted count is split at the nominal 30: 1802 is 60 s and frame 2, which reads
    // 00:01:00;02.
    const int64_t secs = count / 30;
    const std::string text = QString::asprintf("%02d:%02d:%02d;%02d", int(secs / 3600 % 24), int(secs / 60 % 60),
                                               int(secs % 60), int(count % 30))
                                 .toStdString();
    char buffer[AV_TIMECODE_STR_SIZE];
    ASSERT_EQ(text, av_timecode_make_string(&tc, buffer, n));
  }
}

// Non-drop counts agree as well, at 25 and 30.
TEST(TimecodeTrackOracle, NonDropMatchesStandard) {
  for (int quanta : {25, 30}) {
    AVTimecode tc{};
    ASSERT_EQ(av_timecode_init(&tc, AVRational{quanta, 1}, AV_TIMECODE_FLAG_24HOURSMAX, 0, nullptr), 0);
    // Without skipped numbers a day is 86400 * quanta frames, 2160000 at 25 and 2592000 at 30.
    for (int n = 0; n < 86400 * quanta; n += 997) {
      SCOPED_TRACE(testing::Message() << n << " at " << quanta);
      char buffer[AV_TIMECODE_STR_SIZE];
      const std::string expected = av_timecode_make_string(&tc, buffer, n);
      const SMPTETime t = VNKTimeCodeUtilities::SMPTETimeFromFrameNumber(n, trackDescription(quanta, k24));
      ASSERT_EQ(str(VNKTimeCodeUtilities::timeCodeStringFromSMPTETime(t)), expected);
      // The track conversion and VNKTimeValue are held to the same text, so the two cannot drift
      // apart.
      ASSERT_EQ(str(VNKTimeValue::withFrameNumber(n, quanta, false).string()), expected);
    }
  }
}

}  // namespace
