/*
 * Checks VNKTimeValue, which holds one time as clock fields, text and frame number and converts
 * between them at a given rate. A value can start from text, a frame number, seconds, packed data,
 * a dictionary or an SMPTETime, and the tests compare the forms derived from it. Drop-frame
 * counting and the table tying type numbers to rates underlie most expected numbers. Copies take
 * their rate from the type alone, so a rate without its own type changes when copied. The last
 * test reads one value from several threads.
 */
#include "VNKTimeValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {

// Kept as exact ratios because the tests compare rates with EXPECT_DOUBLE_EQ, which the shortened
// 29.97 would fail.
constexpr double k2997 = 30000.0 / 1001.0;
constexpr double k5994 = 60000.0 / 1001.0;
constexpr double k23976 = 24000.0 / 1001.0;

std::string str(const QString& text) { return text.toStdString(); }

SMPTETime fields(int16_t h, int16_t m, int16_t s, int16_t f, uint32_t type = 0) {
  SMPTETime t;
  t.mHours = h;
  t.mMinutes = m;
  t.mSeconds = s;
  t.mFrames = f;
  t.mType = type;
  return t;
}

// Compares just the four clock fields; type, flags, counter and subframes need checks of their
// own.
void expectFields(const SMPTETime& t, int h, int m, int s, int f) {
  EXPECT_EQ(t.mHours, h);
  EXPECT_EQ(t.mMinutes, m);
  EXPECT_EQ(t.mSeconds, s);
  EXPECT_EQ(t.mFrames, f);
}

TEST(TimeValue, DropFrameTextToFrameNumberAndBack) {
  const VNKTimeValue parsed = VNKTimeValue::withStringFramesPerSecond("01:00:00;00", k2997, true);
  // An hour has 108000 numbers at 30 a second. Two are skipped in each minute except every tenth,
  // so 54 * 2 = 108 are missing and 107892 frames remain.
  EXPECT_EQ(parsed.frameNumber(), 107892);
  EXPECT_EQ(parsed.smpteTime().mType, 5u);

  const VNKTimeValue back = VNKTimeValue::withFrameNumber(107892, k2997, true);
  expectFields(back.smpteTime(), 1, 0, 0, 0);
  EXPECT_EQ(str(back.string()), "01:00:00;00");
  EXPECT_EQ(back.frameNumber(), 107892);

  // 4 numbers a minute at 59.94.
  EXPECT_EQ(VNKTimeValue::withStringFramesPerSecond("01:00:00;00", k5994, true).frameNumber(), 215784);
  EXPECT_EQ(str(VNKTimeValue::withFrameNumber(215784, k5994, true).string()), "01:00:00;00");
}

struct FrameCase {
  int32_t frameNumber;
  double rate;
  bool dropFrame;
  const char* text;
};

TEST(TimeValue, FrameNumberToText) {
  // Frame 1800 at 29.97 is the first of minute 1, where numbers 00 and 01 are skipped, hence ;02.
  // Frame -90025 is 3601 s at 25 fps, written with one leading minus.
  const FrameCase cases[] = {
      {0, 25, false, "00:00:00:00"},
      {-1, 25, false, "-00:00:00:01"},
      {-90025, 25, false, "-01:00:01:00"},
      {2160000 + 25, 25, false, "00:00:01:00"},  // hours wrap at 24
      {1800, k2997, true, "00:01:00;02"},
      {-1800, k2997, true, "-00:01:00;02"},
      {17982, k2997, true, "00:10:00;00"},
      {3600, k5994, true, "00:01:00;04"},
      {1440, k23976, true, "00:01:00;02"},  // 2 a minute at 23.976 as well
      {1440, k23976, false, "00:01:00:00"},
      {12345, 0, false, "00:00:00:00"},  // no rate, no time
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frameNumber << " at " << c.rate << (c.dropFrame ? " DF" : ""));
    const VNKTimeValue value = VNKTimeValue::withFrameNumber(c.frameNumber, c.rate, c.dropFrame);
    EXPECT_EQ(str(value.string()), c.text);
    // The original number is kept even where the text cannot show it: after the wrap at 24 hours,
    // and with a rate of 0.
    EXPECT_EQ(value.frameNumber(), c.frameNumber);
    // 2160000 frames are 24 hours at 25 fps. A wrapped text would read back as frame 25, and
    // without a rate the text holds no frame at all, so both cases are left out.
    if (c.rate > 0 && std::abs(c.frameNumber) < 2160000) {
      // Reading the text back gives the same frame.
      EXPECT_EQ(VNKTimeValue::withStringFramesPerSecond(c.text, c.rate, c.dropFrame).frameNumber(), c.frameNumber);
    }
  }
  const SMPTETime negative = VNKTimeValue::withFrameNumber(-90026, 25, false).smpteTime();
  // Every nonzero field carries the sign, although the text writes it once: 90026 frames are 1 h,
  // 1 s and 1 frame.
  expectFields(negative, -1, 0, -1, -1);
}

TEST(TimeValue, FromSeconds) {
  const VNKTimeValue value = VNKTimeValue::withSeconds(3600, k2997, true);
  EXPECT_EQ(value.frameNumber(), 107892);
  EXPECT_EQ(str(value.string()), "01:00:00;00");
  // The seconds come from the whole frame and not from the input: 3600 went in, and 107892 /
  // 29.97… gives about 3599.9964.
  EXPECT_DOUBLE_EQ(value.seconds(), 107892 / k2997);
  EXPECT_EQ(VNKTimeValue::withSeconds(1.5, 25, false).frameNumber(), 38);  // rounded, not truncated
  EXPECT_EQ(VNKTimeValue::withSeconds(std::nan(""), 25, false).frameNumber(), 0);
}

TEST(TimeValue, TextKeptAsGiven) {
  // Three groups are not a timecode, so the fields and the frame number stay zero while string()
  // still returns the given text.
  const VNKTimeValue threeParts = VNKTimeValue::withStringFramesPerSecond("10:20:30", 25, false);
  expectFields(threeParts.smpteTime(), 0, 0, 0, 0);
  EXPECT_EQ(str(threeParts.string()), "10:20:30");
  EXPECT_EQ(threeParts.frameNumber(), 0);

  const VNKTimeValue mixed = VNKTimeValue::withStringFramesPerSecond("1;2:3;4", 25, false);
  expectFields(mixed.smpteTime(), 1, 2, 3, 4);
  EXPECT_EQ(str(mixed.string()), "1;2:3;4");

  // The sign belongs to the whole time, as the value itself writes it.
  const VNKTimeValue negative = VNKTimeValue::withStringFramesPerSecond("-00:00:00:01", 25, false);
  EXPECT_EQ(negative.frameNumber(), -1);
  expectFields(negative.smpteTime(), 0, 0, 0, -1);
}

TEST(TimeValue, PackedDecimalAndSMPTE12M) {
  const VNKTimeValue value = VNKTimeValue::withStringFramesPerSecond("10:20:30:15", 25, false);
  // Ten decimal digits in pairs: 10 hours, 20 minutes, 30 seconds, 15 frames and type 01, which is
  // 25 fps.
  EXPECT_EQ(value.dataRepresentation(), 1020301501u);
  // One byte for each field, with hours in the lowest byte. Each decimal digit fills four bits, so
  // 15 frames appear as 0x15 and not as 0x0F.
  const uint32_t bcd = value.SMPTE12MRepresentation();
  EXPECT_EQ(bcd & 0xFF, 0x10u);
  EXPECT_EQ((bcd >> 8) & 0xFF, 0x20u);
  EXPECT_EQ((bcd >> 16) & 0xFF, 0x30u);
  EXPECT_EQ((bcd >> 24) & 0xFF, 0x15u);

  const VNKTimeValue unpacked = VNKTimeValue::withData(1020301501u);
  expectFields(unpacked.smpteTime(), 10, 20, 30, 15);
  EXPECT_EQ(unpacked.smpteTime().mType, 1u);
  EXPECT_EQ(unpacked.framesPerSecond(), 25);
  EXPECT_EQ(str(unpacked.string()), "10:20:30:15");

  const VNKTimeValue dropFrame = VNKTimeValue::withData(1592905);  // 00:01:59;29, type 29.97 drop
  EXPECT_TRUE(dropFrame.isDropFrame());
  EXPECT_EQ(str(dropFrame.string()), "00:01:59;29");
  EXPECT_EQ(dropFrame.dataRepresentation(), 1592905u);
}

TEST(TimeValue, DictionaryRoundTrip) {
  SMPTETime time = fields(1, 2, 3, 4, 9);
  time.mSubframes = 7;
  time.mSubframeDivisor = 80;
  time.mCounter = 123456;
  time.mFlags = 3;
  const QVariantMap dictionary = VNKTimeValue::withSMPTETime(time).dictionaryRepresentation();
  // QVariantMap keeps its keys sorted, so the expected list has to be alphabetical.
  EXPECT_EQ(dictionary.keys(), (QStringList{"counter", "flags", "frames", "hours", "minutes", "seconds", "subframeDivisor",
                                            "subframes", "type"}));
  EXPECT_EQ(dictionary.value("counter").toUInt(), 123456u);
  EXPECT_EQ(dictionary.value("subframeDivisor").toInt(), 80);

  const VNKTimeValue back = VNKTimeValue::withDictionary(dictionary);
  EXPECT_EQ(back.smpteTime(), time);
  EXPECT_DOUBLE_EQ(back.framesPerSecond(), k5994);
  EXPECT_TRUE(back.isDropFrame());

  // Keys that are absent leave their fields at zero.
  EXPECT_EQ(VNKTimeValue::withDictionary({{"hours", 2}}).smpteTime(), fields(2, 0, 0, 0));
}

TEST(TimeValue, CopyTakesRateFromType) {
  // 12.5 fps has no type of its own: the copy counts at 24.
  const VNKTimeValue odd = VNKTimeValue::withStringFramesPerSecond("00:00:01:06", 12.5, false);
  ASSERT_EQ(odd.frameNumber(), 19);  // 6 + round(12.5)
  // Copying rebuilds the rate from the type and drops the cached frame number. Type 0 stands for
  // 24 fps, so the same text now counts 24 + 6 = 30 frames instead of 19.
  const VNKTimeValue copy(odd);
  EXPECT_EQ(copy.framesPerSecond(), 24);
  EXPECT_FALSE(copy.isDropFrame());
  EXPECT_EQ(str(copy.string()), "00:00:01:06");
  EXPECT_EQ(copy.frameNumber(), 30);  // recomputed at the copy's rate

  const auto pointer = odd.copy();
  EXPECT_EQ(pointer->framesPerSecond(), 24);

  VNKTimeValue assigned;
  // 29.97 drop frame has a type of its own, 5, so here the rate and the frame number survive the
  // assignment.
  assigned = VNKTimeValue::withFrameNumber(1800, k2997, true);
  EXPECT_DOUBLE_EQ(assigned.framesPerSecond(), k2997);
  EXPECT_TRUE(assigned.isDropFrame());
  EXPECT_EQ(assigned.frameNumber(), 1800);
}

TEST(TimeValue, UnknownTypeHasNoRate) {
  const VNKTimeValue value = VNKTimeValue::withStringSmpteTimeType("00:00:00:00", 99);
  EXPECT_EQ(value.framesPerSecond(), 0);
  EXPECT_FALSE(value.isDropFrame());
  // With no rate a frame cannot be turned into time, so the result is NaN rather than 0.
  EXPECT_TRUE(std::isnan(value.seconds()));
  EXPECT_EQ(str(value.string()), "00:00:00:00");

  const VNKTimeValue typed = VNKTimeValue::withStringSmpteTimeType("01:00:00;00", 5);
  EXPECT_EQ(typed.frameNumber(), 107892);
}

TEST(TimeValue, TypeTable) {
  struct Case {
    uint32_t type;
    double rate;
    bool dropFrame;
  };
  const Case cases[] = {
      {0, 24, false},     {1, 25, false},      {2, 30, true},      {3, 30, false},
      {4, k2997, false},  {5, k2997, true},    {6, 60, false},     {7, k5994, false},
      {8, 60, true},      {9, k5994, true},    {10, 50, false},    {11, k23976, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    double rate = -1;
    // Starts as the opposite of the expected value, so a call that failed to write it would be
    // noticed. The rate starts at -1 for the same reason.
    bool dropFrame = !c.dropFrame;
    VNKTimeValue::SMPTETypeInfo(c.type, &rate, &dropFrame);
    EXPECT_DOUBLE_EQ(rate, c.rate);
    EXPECT_EQ(dropFrame, c.dropFrame);
    // 24 fps shares type 0 with every rate that has no type.
    EXPECT_EQ(VNKTimeValue::typeWithFramesPerSecond(c.rate, c.dropFrame), c.type);
  }
  double rate = 7;
  bool dropFrame = true;
  // An unknown type leaves both outputs as they were, so callers have to initialise them.
  VNKTimeValue::SMPTETypeInfo(12, &rate, &dropFrame);
  EXPECT_EQ(rate, 7);
  EXPECT_TRUE(dropFrame);
  VNKTimeValue::SMPTETypeInfo(5, nullptr, nullptr);

  // There is no drop-frame type for 25 fps, so the flag is ignored and the plain 25 fps type is
  // returned.
  EXPECT_EQ(VNKTimeValue::typeWithFramesPerSecond(25, true), 1u);
  EXPECT_EQ(VNKTimeValue::typeWithFramesPerSecond(12.5, false), 0u);
  EXPECT_EQ(VNKTimeValue::typeWithFramesPerSecond(std::nan(""), false), 0u);
}

TEST(TimeValue, NoRateGivesZeroRecord) {
  // A rate of zero or below gives an all-zero record, whatever the frame number and the drop-frame
  // flag.
  EXPECT_EQ(VNKTimeValue::SMPTETimeForFrameNumber(1234, 0, true), SMPTETime{});
  EXPECT_EQ(VNKTimeValue::SMPTETimeForFrameNumber(1234, -25, false), SMPTETime{});
}

// The caches fill under the value's own lock: many readers of a fresh value agree.
TEST(TimeValue, CachesFilledOnceAcrossThreads) {
  // Built from fields alone and not read before the threads start, so the frame number and the
  // text are first requested concurrently.
  const VNKTimeValue value = VNKTimeValue::withSMPTETime(fields(1, 0, 0, 0, 5));
  std::vector<std::thread> readers;
  // Sized in advance so that each thread writes only its own element and the vectors never
  // reallocate.
  std::vector<int32_t> frames(8);
  std::vector<QString> texts(8);
  for (int i = 0; i < 8; ++i) {
    readers.emplace_back([&, i] {
      frames[i] = value.frameNumber();
      texts[i] = value.string();
    });
  }
  // The results may be read only after all threads have been joined; a std::thread destroyed while
  // still joinable would also end the program.
  for (std::thread& reader : readers) reader.join();
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(frames[i], 107892);
    EXPECT_EQ(str(texts[i]), "01:00:00;00");
  }
}

}  // namespace
