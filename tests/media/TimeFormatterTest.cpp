/*
 * Pins down how VNKTimeFormatter, TimecodeFormatter, CountdownFormatter and ElapsedFormatter turn
 * seconds into text, and how the first two turn text back into seconds. Most tests walk a table of
 * inputs and expected results. Styled output is reduced to pairs of run length and colour, then
 * compared with a faded head and a bright rest. The formatters differ on purpose-built edges such
 * as limits, signs, colour thresholds and fade strength, so an expectation for one cannot be
 * carried over to another. The last test covers the splitting and merging of StyledText runs that
 * those comparisons depend on.
 */
#include "CountdownFormatter.h"
#include "ElapsedFormatter.h"
#include "StyledText.h"
#include "TimecodeFormatter.h"
#include "VNKTimeFormatter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

// Readable colours in failure messages.
static void PrintTo(const Color& color, std::ostream* out) {
  *out << "rgba(" << color.r << ", " << color.g << ", " << color.b << ", " << color.a << ")";
}

namespace {

std::string str(const QString& text) { return text.toStdString(); }

const Color kRed{1, 0, 0, 1};
const Color kOrange{1, 0.5, 0, 1};
const Color kGray{0.4, 0.4, 0.4, 1};
// Differs from the red, orange and grey above, so a run that kept its default colour can be told
// from one the formatter painted.
const Color kText{0.1, 0.2, 0.3, 1};
const TextAttributes kDefaults{kText};

// The runs as (length, colour) pairs, to compare in one go.
std::vector<std::pair<qsizetype, std::optional<Color>>> runsOf(const StyledText& styled) {
  std::vector<std::pair<qsizetype, std::optional<Color>>> runs;
  // Tracks where the next run has to begin. For runs of 2, 2 and 2 over "abcdef" it goes 0, 2, 4,
  // 6, and the final check compares that 6 with the text length, so a missing tail is noticed too.
  qsizetype next = 0;
  for (const StyledText::Run& run : styled.runs()) {
    EXPECT_EQ(run.start, next) << "runs must cover the text without gaps";
    next = run.start + run.length;
    runs.emplace_back(run.length, run.attributes.foregroundColor);
  }
  EXPECT_EQ(next, styled.text().size());
  return runs;
}

using Runs = std::vector<std::pair<qsizetype, std::optional<Color>>>;

// A faded head of `faded` characters in `color` at `alpha`, the rest in `color` itself.
Runs fadedRuns(qsizetype faded, qsizetype length, const Color& color, double alpha) {
  Runs runs;
  // Empty runs are left out, since StyledText is expected to hold none: a fully faded text is one
  // run, and so is a text with nothing faded.
  if (faded > 0) runs.emplace_back(faded, color.withAlpha(alpha));
  if (length > faded) runs.emplace_back(length - faded, color);
  return runs;
}

// ---------------------------------------------------------------------------------------------
// VNKTimeFormatter

class TimeFormatter : public ::testing::Test {
 protected:
  // The format stays set on the fixture's formatter after the call. Each test gets a fresh
  // fixture, so it does not carry over between tests.
  QString format(int32_t format, const QVariant& value) {
    formatter.setFormat(format);
    return formatter.stringForObjectValue(value);
  }
  VNKTimeFormatter formatter;
};

TEST_F(TimeFormatter, Defaults) {
  EXPECT_EQ(formatter.format(), 2);
  EXPECT_TRUE(formatter.dropFrame());
  EXPECT_DOUBLE_EQ(formatter.framesPerSeconds(), 30000.0 / 1001.0);
  EXPECT_TRUE(formatter.make0Lighter());
  EXPECT_FALSE(formatter.makeCountDownColor());
  EXPECT_TRUE(formatter.allowMoreThan24Hours());
  // 359819 s is 99:56:59, and the lower limit is the same value with a minus sign.
  EXPECT_EQ(formatter.maxForStringValue(), 359819.0);
  EXPECT_EQ(formatter.minForStringValue(), -359819.0);
  EXPECT_EQ(str(formatter.aboveMaxString()), "--:--:--");
  EXPECT_EQ(str(formatter.belowMinString()), "--:--:--");
  EXPECT_FALSE(formatter.maximum());
  EXPECT_FALSE(formatter.minimum());
  EXPECT_EQ(formatter.redColor(), kRed);
  EXPECT_EQ(formatter.orangeColor(), kOrange);
  EXPECT_EQ(formatter.greenColor(), (Color{0, 0.8, 0, 1}));
  EXPECT_EQ(formatter.grayColor(), kGray);

  EXPECT_EQ(VNKTimeFormatter::sharedTimeFormatter().format(), 0);
  // Comparing addresses shows that both calls return the same object. Its format is 0, whereas a
  // newly made formatter starts at 2.
  EXPECT_EQ(&VNKTimeFormatter::sharedTimeFormatter(), &VNKTimeFormatter::sharedTimeFormatter());
}

TEST_F(TimeFormatter, Formats) {
  struct Case {
    int32_t format;
    double seconds;
    const char* text;
  };
  // Format 3 counts drop-frame numbers at 29.97. 3725.46 s is frame 111652; in 62 minutes, 56 drop
  // two numbers each, and 111652 + 112 = 111764 = 3725 * 30 + 14, hence 01:02:05;14. Format 1 runs
  // the hours into the minutes, and format 0 cuts the fraction off, so 59.96 stays at 59.
  const Case cases[] = {
      {0, 3725.46, "01:02:05"},
      {1, 3725.46, "62:05.5"},
      {2, 3725.46, "01:02:05.5"},
      {3, 3725.46, "01:02:05;14"},
      {4, 3725.46, "01:02"},
      {5, 3725.46, ""},
      {0, -90, "-00:01:30"},
      {2, -90, "-00:01:30.0"},
      {3, -90, "00:01:29;29"},  // timecode has no sign
      {0, 359819, "99:56:59"},
      // One decimal: rounded before splitting, so the seconds never read 60.
      {2, 59.96, "00:01:00.0"},
      {1, 59.96, "01:00.0"},
      {2, 3599.96, "01:00:00.0"},
      {2, 59.94, "00:00:59.9"},
      {0, 59.96, "00:00:59"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << ", " << c.seconds << " s");
    EXPECT_EQ(str(format(c.format, c.seconds)), c.text);
  }
}

TEST_F(TimeFormatter, Objects) {
  formatter.setFormat(0);
  EXPECT_EQ(str(formatter.stringForObjectValue(QStringLiteral("as it is"))), "as it is");
  EXPECT_EQ(str(formatter.stringForObjectValue(61)), "00:01:01");
  // An invalid variant counts as zero here, while the styled version of the same call gives empty
  // text.
  EXPECT_EQ(str(formatter.stringForObjectValue(QVariant())), "00:00:00");
  EXPECT_EQ(str(formatter.stringForObjectValue(QByteArray("75"))), "00:01:15");  // its integer value
}

TEST_F(TimeFormatter, Limits) {
  formatter.setFormat(0);
  // One second past the limit is enough for the replacement text; 359819 itself still prints in
  // the Formats test.
  EXPECT_EQ(str(formatter.stringForObjectValue(359820.0)), "--:--:--");
  EXPECT_EQ(str(formatter.stringForObjectValue(-359820.0)), "--:--:--");

  formatter.setAboveMaxString("above");
  formatter.setBelowMinString("below");
  EXPECT_EQ(str(formatter.stringForObjectValue(359820.0)), "above");
  EXPECT_EQ(str(formatter.stringForObjectValue(-359820.0)), "below");
  // NaN takes the below-minimum text, and still does once both limits are removed at the end of
  // this test.
  EXPECT_EQ(str(formatter.stringForObjectValue(std::nan(""))), "below");
  EXPECT_EQ(str(formatter.stringForObjectValue(std::numeric_limits<double>::infinity())), "above");

  // The limits are removed one at a time because the upper one also tests the magnitude of
  // negative values. It has to go as well before -359820 prints as -99:57:00.
  formatter.setMinForStringValue(std::nullopt);
  EXPECT_EQ(str(formatter.stringForObjectValue(-359820.0)), "above");  // the magnitude is too large
  formatter.setMaxForStringValue(std::nullopt);
  EXPECT_EQ(str(formatter.stringForObjectValue(-359820.0)), "-99:57:00");
  EXPECT_EQ(str(formatter.stringForObjectValue(std::nan(""))), "below");
}

// Whole days are taken off and the sign is kept: 90000 - 86400 = 3600 gives one hour, and -90000
// gives minus one hour. In the last check 359820 + 3 days leaves 14220 s, or 3 h 57 min, which is
// under the limit although the input is far above it.
TEST_F(TimeFormatter, WrapsAt24Hours) {
  formatter.setFormat(0);
  formatter.setAllowMoreThan24Hours(false);
  EXPECT_EQ(str(formatter.stringForObjectValue(90000.0)), "01:00:00");
  EXPECT_EQ(str(formatter.stringForObjectValue(-90000.0)), "-01:00:00");
  EXPECT_EQ(str(formatter.stringForObjectValue(86400.0)), "00:00:00");
  formatter.setFormat(2);
  EXPECT_EQ(str(formatter.stringForObjectValue(86399.96)), "00:00:00.0");  // rounds up into the next day
  formatter.setFormat(0);
  // The limit applies after the wrap.
  EXPECT_EQ(str(formatter.stringForObjectValue(359820.0 + 86400 * 3)), "03:57:00");
}

TEST_F(TimeFormatter, Parsing) {
  struct Case {
    int32_t format;
    const char* text;
    double seconds;
  };
  // Read as digits, the text is split from the right into pairs: "1:75:00" becomes 17500, so 0
  // seconds, 75 minutes and 1 hour make 3600 + 4500 = 8100. In format 4 the last pair is minutes,
  // so "1230" is 12 h 30 min = 45000 s. In format 3 "01:00:00;00" is frame 108000 - 54 * 2 =
  // 107892.
  const Case cases[] = {
      {0, "1:2:3", 3723},
      {0, "10203", 3723},       // no separators: the digits end in seconds
      {0, "1:75:00", 8100},     // no match, read as digits: 1 h 75 min
      {0, "01:02", 62},         // digits end in seconds: 1 min 2 s
      {0, "123:00:00", 442800}, // hours beyond two digits
      {4, "12", 720},
      {4, "1230", 45000},
      {4, "1:30", 5400},
      {4, "100:00", 360000},
      {3, "00:00:01:15", 45 / (30000.0 / 1001.0)},  // frame 45 at 29.97
      {3, "01:00:00;00", 107892 / (30000.0 / 1001.0)},
      {1, "01:30.5", 0},
      {2, "00:01:30.5", 0},
      {0, "nothing", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << ", " << c.text);
    formatter.setFormat(c.format);
    EXPECT_NEAR(formatter.durationValueForString(c.text), c.seconds, 1e-9);
    QVariant value;
    // Text that yields no time still reports success, with 0 as the value, so the return value
    // does not tell a caller whether anything was parsed.
    EXPECT_TRUE(formatter.getObjectValue(&value, c.text, nullptr));
    EXPECT_NEAR(value.toDouble(), c.seconds, 1e-9);
  }

  formatter.setFormat(3);
  formatter.setFramesPerSeconds(25);
  formatter.setDropFrame(false);
  // Without dropped numbers at 25 fps, 12 frames are 12 / 25 = 0.48 s on top of the hour.
  EXPECT_DOUBLE_EQ(formatter.durationValueForString("01:00:00:12"), 3600.48);

  // Starts with a valid value to show that empty text clears it, rather than leaving it alone or
  // setting 0.
  QVariant value = 5;
  EXPECT_TRUE(formatter.getObjectValue(&value, QString(), nullptr));
  EXPECT_FALSE(value.isValid());
}

TEST_F(TimeFormatter, ParsedValuesAreClamped) {
  formatter.setFormat(0);
  formatter.setMaximum(100.0);
  formatter.setMinimum(5.0);
  // 1:2:3 is 3723 s and is cut to 100, while 0:0:1 is raised to 5. Text without a time parses as 0
  // and is raised to 5 as well.
  EXPECT_EQ(formatter.durationValueForString("1:2:3"), 100);
  EXPECT_EQ(formatter.durationValueForString("0:0:1"), 5);
  EXPECT_EQ(formatter.durationValueForString("0:1:0"), 60);
  EXPECT_EQ(formatter.durationValueForString("none"), 5);
  // This call does not raise the unparsed 0 to the minimum of 5, unlike durationValueForString
  // just above.
  EXPECT_EQ(formatter.doubleValueFromString("none", nullptr), 0);  // nothing parsed
  EXPECT_EQ(formatter.doubleValueFromString("0:1:0", nullptr), 60);
}

TEST_F(TimeFormatter, CharacterSets) {
  auto digit = [](QChar c) { return c.isDigit(); };
  // The set is a predicate on single characters. The two functions split the text between them,
  // each keeping the original order.
  EXPECT_EQ(str(VNKTimeFormatter::stringKeepingCharactersFromCharacterSet(digit, "01:02;3x")), "01023");
  EXPECT_EQ(str(VNKTimeFormatter::stringRemovingCharactersFromCharacterSet(digit, "01:02;3x")), ":;x");
  EXPECT_EQ(str(VNKTimeFormatter::stringKeepingCharactersFromCharacterSet(digit, "")), "");
}

TEST_F(TimeFormatter, FadesLeadingZerosAndSeparators) {
  struct Case {
    int32_t format;
    double seconds;
    qsizetype faded;
  };
  // Counting stops at the first character that is neither a zero nor a separator: 00:10:00 fades
  // "00:" and stops at the 1, while a leading minus stops it at once. Dashes do fade in the
  // above-maximum text, which is treated as a whole.
  const Case cases[] = {
      {0, 3725, 1},      // 01:02:05
      {0, 5, 7},         // 00:00:05
      {0, 0, 8},         // 00:00:00
      {0, 600, 3},       // 00:10:00
      {2, 5, 7},         // 00:00:05.0
      {2, 0, 10},        // 00:00:00.0: the '.' sits at a separator position
      {0, -5, 0},        // -00:00:05
      {0, 359820, 8},    // the above-maximum text fades whole
      {0, 36000, 0},     // 10:00:00
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << ", " << c.seconds << " s");
    formatter.setFormat(c.format);
    const StyledText styled = formatter.attributedStringForObjectValue(c.seconds, kDefaults);
    EXPECT_EQ(styled.text(), formatter.stringForObjectValue(c.seconds));
    const Runs expected = c.faded ? fadedRuns(c.faded, styled.text().size(), kText, 0.2)
                                  : Runs{{styled.text().size(), kText}};
    EXPECT_EQ(runsOf(styled), expected);
  }

  formatter.setFormat(0);
  formatter.setMake0Lighter(false);
  EXPECT_EQ(runsOf(formatter.attributedStringForObjectValue(5.0, kDefaults)), (Runs{{8, kText}}));
}

TEST_F(TimeFormatter, CountDownColours) {
  formatter.setFormat(0);
  formatter.setMakeCountDownColor(true);
  struct Case {
    double seconds;
    Color color;
  };
  // Both bounds belong to the more urgent colour: 10 is still red and 30 still orange. The value
  // decides and not the text, as 10.5 prints 00:00:10 but is orange.
  const Case cases[] = {
      {1, kRed}, {5, kRed}, {10, kRed}, {10.5, kOrange}, {30, kOrange}, {30.5, kText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    const StyledText styled = formatter.attributedStringForObjectValue(c.seconds, kDefaults);
    ASSERT_FALSE(styled.runs().empty());
    // The texts in this table begin with zeros, so the first run is the faded head and the last
    // run shows the full colour.
    EXPECT_EQ(styled.runs().front().attributes.foregroundColor, c.color.withAlpha(0.2));
    EXPECT_EQ(styled.runs().back().attributes.foregroundColor, c.color);
  }
  // Below the lower limit there is no count-down colour.
  const StyledText below = formatter.attributedStringForObjectValue(-359820.0, kDefaults);
  EXPECT_EQ(runsOf(below), (Runs{{8, kText.withAlpha(0.2)}}));

  // Without a default colour the view's black is faded.
  formatter.setMakeCountDownColor(false);
  const StyledText plain = formatter.attributedStringForObjectValue(5.0, TextAttributes{});
  EXPECT_EQ(runsOf(plain), fadedRuns(7, 8, Color{0, 0, 0, 1}, 0.2));
}

TEST_F(TimeFormatter, StyledTextOfOtherObjects) {
  formatter.setFormat(0);
  // A string is styled by its characters: the seven before the 7 fade just as they would for a
  // number.
  const StyledText text = formatter.attributedStringForObjectValue(QStringLiteral("00:00:07"), kDefaults);
  EXPECT_EQ(str(text.text()), "00:00:07");
  EXPECT_EQ(runsOf(text), fadedRuns(7, 8, kText, 0.2));
  EXPECT_TRUE(formatter.attributedStringForObjectValue(QVariant(), kDefaults).text().isEmpty());
}

// ---------------------------------------------------------------------------------------------
// TimecodeFormatter

TEST(TimecodeFormatter, TextAndParsing) {
  const TimecodeFormatter pal(25, false);
  // 1.5 * 25 = 37.5 is cut to frame 37, that is 1 s and 12 frames; VNKTimeValue::withSeconds
  // rounds the same input to 38. The next value, 90061 s, is 25:01:01 and wraps at 24 hours.
  EXPECT_EQ(str(pal.stringForObjectValue(1.5)), "00:00:01:12");
  EXPECT_EQ(str(pal.stringForObjectValue(90061.0)), "01:01:01:00");
  QVariant value;
  EXPECT_TRUE(pal.getObjectValue(&value, "1:02:03:04", nullptr));
  // 3600 + 2 * 60 + 3 + 4 / 25 = 3723.16.
  EXPECT_NEAR(value.toDouble(), 3723.16, 1e-9);
  EXPECT_TRUE(pal.getObjectValue(&value, "nothing", nullptr));
  EXPECT_EQ(value.toDouble(), 0);

  const TimecodeFormatter ntsc(30000.0 / 1001.0, true);
  // 600 s at 29.97 is frame 17982. Nine of the ten minutes drop two numbers, and 17982 + 18 =
  // 18000 gives an even ten minutes.
  EXPECT_EQ(str(ntsc.stringForObjectValue(600.0)), "00:10:00;00");
  EXPECT_EQ(ntsc.framesPerSecond(), 30000.0 / 1001.0);
  EXPECT_TRUE(ntsc.dropFrame());
}

TEST(TimecodeFormatter, FadesLeadingZeros) {
  struct Case {
    double seconds;
    bool dropFrame;
    qsizetype faded;
  };
  const Case cases[] = {
      {1.5, false, 7},    // 00:00:01:12
      {3600, false, 1},   // 01:00:00:00
      {0, false, 7},      // 00:00:00:00: the last four stay bright
      {0, true, 8},       // 00:00:00;00: the ';' stops the count
      {0.4, false, 9},    // 00:00:00:10
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.seconds << (c.dropFrame ? " DF" : ""));
    const TimecodeFormatter formatter(25, c.dropFrame);
    const StyledText styled = formatter.attributedStringWithSeconds(c.seconds, kDefaults);
    Runs expected;
    if (c.faded) expected.emplace_back(c.faded, kText.withAlpha(0.1));
    // The text has 11 characters, eight digits and three separators. The faded part here uses an
    // alpha of 0.1, where VNKTimeFormatter uses 0.2.
    expected.emplace_back(11 - c.faded, kText);
    EXPECT_EQ(runsOf(styled), expected);
  }
}

// ---------------------------------------------------------------------------------------------
// CountdownFormatter and ElapsedFormatter

TEST(CountdownFormatter, Text) {
  // Negative values print their magnitude, strings count as zero even when they hold a number, and
  // exactly 99 hours (356400 s) is the last value shown.
  const CountdownFormatter formatter;
  const std::pair<QVariant, const char*> cases[] = {
      {0.0, "00:00:00"},        {QStringLiteral("12"), "00:00:00"}, {QVariant(), "00:00:00"},
      {3725.9, "01:02:05"},     {-75.0, "00:01:15"},                {356400.0, "99:00:00"},
      {356401.0, "--:--:--"},   {std::nan(""), "--:--:--"},         {45, "00:00:45"},
  };
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(str(formatter.stringForObjectValue(value)), text);
  }
  QVariant out;
  // Parsing is refused outright, even for text this formatter could have produced.
  EXPECT_FALSE(formatter.getObjectValue(&out, "00:00:10", nullptr));
}

TEST(CountdownFormatter, ColoursAndFading) {
  const CountdownFormatter formatter;
  struct Case {
    double seconds;
    Color color;
    qsizetype faded;
  };
  // The thresholds belong to the calmer colour here: 10 is already orange and 30 already grey,
  // unlike in VNKTimeFormatter. Zero and negative values are grey. At most five characters fade,
  // so 00:00:05 keeps ":05" bright.
  const Case cases[] = {
      {5, kRed, 5},           // 00:00:05
      {9.9, kRed, 5},
      {10, kOrange, 5},       // orange from 10 s
      {29.9, kOrange, 5},
      {30, kGray, 5},         // grey from 30 s
      {0, kGray, 5},          // 00:00:00
      {-5, kGray, 5},
      {3725, kGray, 1},       // 01:02:05
      {600, kGray, 3},        // 00:10:00
      {36000, kGray, 0},      // 10:00:00
      {356401, kGray, 0},     // --:--:--
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    const StyledText styled = formatter.attributedStringForObjectValue(c.seconds, kDefaults);
    EXPECT_EQ(runsOf(styled), fadedRuns(c.faded, 8, c.color, 0.1));
  }
}

TEST(ElapsedFormatter, Text) {
  // In contrast to the countdown, negative values print as zero and a numeric string is converted.
  // The text above 99 hours has four groups instead of three.
  const ElapsedFormatter formatter;
  const std::pair<QVariant, const char*> cases[] = {
      {0.0, "00:00:00"},          {3725.9, "01:02:05"},       {356400.0, "99:00:00"},
      {356401.0, "--:--:--:--"},  {-5.0, "00:00:00"},         {-3725.0, "00:00:00"},
      {QStringLiteral("61"), "00:01:01"},                     {std::nan(""), "--:--:--:--"},
  };
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(str(formatter.stringForObjectValue(value)), text);
  }
  QVariant out;
  EXPECT_FALSE(formatter.getObjectValue(&out, "00:00:10", nullptr));
}

TEST(ElapsedFormatter, AlwaysGrey) {
  const ElapsedFormatter formatter;
  EXPECT_EQ(runsOf(formatter.attributedStringForObjectValue(5.0, kDefaults)), fadedRuns(5, 8, kGray, 0.1));
  EXPECT_EQ(runsOf(formatter.attributedStringForObjectValue(3725.0, kDefaults)), fadedRuns(1, 8, kGray, 0.1));
  // The four-group dash text is 11 characters long and has nothing to fade, so it forms a single
  // grey run.
  EXPECT_EQ(runsOf(formatter.attributedStringForObjectValue(356401.0, kDefaults)), fadedRuns(0, 11, kGray, 0.1));
}

// ---------------------------------------------------------------------------------------------
// StyledText runs

TEST(FormatterStyledText, RunsSplitAndMerge) {
  StyledText styled("abcdef", kDefaults);
  styled.setForegroundColor(kRed, 2, 2);
  EXPECT_EQ(runsOf(styled), (Runs{{2, kText}, {2, kRed}, {2, kText}}));
  // The range starts inside the red run at 2 to 3 and is cut at the end of the text. The touching
  // red runs must merge into one of length 4, or equal styling would compare as different.
  styled.setForegroundColor(kRed, 3, 10);  // clipped to the text
  EXPECT_EQ(runsOf(styled), (Runs{{2, kText}, {4, kRed}}));
  styled.setAttributes(kDefaults, 0, 6);
  EXPECT_EQ(runsOf(styled), (Runs{{6, kText}}));
  EXPECT_EQ(styled.attributesAt(3), kDefaults);
  // Index 6 is one past the last character and gives empty attributes.
  EXPECT_EQ(styled.attributesAt(6), TextAttributes{});
  EXPECT_TRUE(StyledText("", kDefaults).runs().empty());
}

}  // namespace
