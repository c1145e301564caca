/*
 * Pins down the arithmetic of a rational time, a 64-bit value over a 32-bit scale, together with
 * its non-numeric kinds: invalid, indefinite and the two infinities. The table tests compare the
 * text made by shown(), so value, scale and rounded flag must all match; equality of times alone
 * would accept 1/2 for 300/600. Results too large for 64 bits become infinities instead of
 * wrapping, and a rounded flag carries on into later conversions and sums. The extremes kMin and
 * kMax reach the places where 64-bit intermediates would overflow.
 */
#include "MediaTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using RM = MediaTime::RoundingMethod;

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// Value, scale and rounded flag in one comparable text.
std::string shown(const MediaTime& t) { return t.debugString() + (t.hasBeenRounded() ? " r" : ""); }

// Serves the failure messages. The return after the switch covers a value that matches no
// enumerator, which a C++ enum can hold.
const char* methodName(RM method) {
  switch (method) {
    case RM::RoundHalfAwayFromZero: return "half away from zero";
    case RM::RoundTowardZero: return "toward zero";
    case RM::RoundAwayFromZero: return "away from zero";
    case RM::QuickTime: return "QuickTime";
    case RM::RoundTowardPositiveInfinity: return "toward +inf";
    case RM::RoundTowardNegativeInfinity: return "toward -inf";
  }
  return "?";
}

TEST(MediaTimeTest, ConvertScaleRoundsAndFlags) {
  struct Case {
    int64_t value;
    int32_t scale;
    int32_t newScale;
    RM method;
    const char* expected;
  };
  // The new value is value × newScale / scale, rounded by the method. QuickTime rounds away from
  // zero into a larger scale and toward zero into a smaller one, except that a negative time does
  // not become 0: 1001/30000 at scale 25 is 0.83 units and gives 0, while -1001/30000 gives -1.
  // For kMax over the largest scale the division gives 4294967298 with remainder 1, hence the
  // flag. A new scale of 0 makes the result invalid.
  const Case cases[] = {
      // 1/3 s into a larger scale: 3.33 units.
      {1, 3, 10, RM::RoundHalfAwayFromZero, "3/10 r"},
      {1, 3, 10, RM::RoundTowardZero, "3/10 r"},
      {1, 3, 10, RM::RoundAwayFromZero, "4/10 r"},
      {1, 3, 10, RM::QuickTime, "4/10 r"},
      {1, 3, 10, RM::RoundTowardPositiveInfinity, "4/10 r"},
      {1, 3, 10, RM::RoundTowardNegativeInfinity, "3/10 r"},
      {-1, 3, 10, RM::RoundHalfAwayFromZero, "-3/10 r"},
      {-1, 3, 10, RM::RoundTowardZero, "-3/10 r"},
      {-1, 3, 10, RM::RoundAwayFromZero, "-4/10 r"},
      {-1, 3, 10, RM::QuickTime, "-4/10 r"},
      {-1, 3, 10, RM::RoundTowardPositiveInfinity, "-3/10 r"},
      {-1, 3, 10, RM::RoundTowardNegativeInfinity, "-4/10 r"},
      // One NTSC frame into 25 units: 0.834 units; QuickTime truncates into a smaller scale.
      {1001, 30000, 25, RM::RoundHalfAwayFromZero, "1/25 r"},
      {1001, 30000, 25, RM::QuickTime, "0/25 r"},
      {-1001, 30000, 25, RM::QuickTime, "-1/25 r"},
      // A negative time never rounds to 0 with QuickTime; a positive one may.
      {-1, 600, 30, RM::QuickTime, "-1/30 r"},
      {1, 600, 30, RM::QuickTime, "0/30 r"},
      {-1, 600, 30, RM::RoundTowardZero, "0/30 r"},
      {-1, 600, 30, RM::RoundHalfAwayFromZero, "0/30 r"},
      {-1, 600, 30, RM::RoundTowardNegativeInfinity, "-1/30 r"},
      // Exact halves go away from zero.
      {25, 50, 1, RM::RoundHalfAwayFromZero, "1/1 r"},
      {-25, 50, 1, RM::RoundHalfAwayFromZero, "-1/1 r"},
      {24, 50, 1, RM::RoundHalfAwayFromZero, "0/1 r"},
      // Exact conversions are not marked, whatever the method.
      {60, 600, 30, RM::QuickTime, "3/30"},
      {-60, 600, 30, RM::RoundAwayFromZero, "-3/30"},
      {1, 25, 1000, RM::QuickTime, "40/1000"},
      // Values that leave 64 bits become infinite; the intermediate product must not wrap.
      {kMax, 1, 2, RM::RoundHalfAwayFromZero, "+INFINITY"},
      {kMin, 1, 2, RM::RoundHalfAwayFromZero, "-INFINITY"},
      {kMax, std::numeric_limits<int32_t>::max(), 1, RM::RoundTowardZero, "4294967298/1 r"},
      {5, 25, 0, RM::QuickTime, "INVALID"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown(MediaTime::make(c.value, c.scale).convertScale(c.newScale, c.method)), c.expected)
        << c.value << "/" << c.scale << " -> " << c.newScale << " by " << methodName(c.method);
  }
}

TEST(MediaTimeTest, ConvertKeepsNonNumericAndEarlierRounding) {
  // A scale means nothing to the non-numeric kinds, so they must come back unchanged.
  for (const MediaTime& t : {MediaTime::invalid(), MediaTime::indefinite(), MediaTime::positiveInfinity(),
                             MediaTime::negativeInfinity()}) {
    EXPECT_EQ(shown(t.convertScale(600, RM::QuickTime)), shown(t));
  }
  // 1/3 becomes 3/10 with the flag. The step to 6/20 is exact, so the flag seen there can only
  // come from the first conversion.
  const MediaTime rounded = MediaTime::make(1, 3).convertScale(10, RM::RoundTowardZero);
  EXPECT_EQ(shown(rounded.convertScale(20, RM::RoundTowardZero)), "6/20 r");
}

TEST(MediaTimeTest, FactoriesAndSeconds) {
  EXPECT_FALSE(MediaTime().isValid());
  EXPECT_FALSE(MediaTime::make(1, 0).isValid());
  EXPECT_FALSE(MediaTime::make(1, -25).isValid());
  EXPECT_TRUE(MediaTime::zero().isNumeric());
  EXPECT_FALSE(MediaTime::positiveInfinity().isNumeric());
  EXPECT_FALSE(MediaTime::indefinite().isNumeric());
  EXPECT_DOUBLE_EQ(MediaTime::make(-1, 4).seconds(), -0.25);
  EXPECT_EQ(MediaTime::positiveInfinity().seconds(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(MediaTime::negativeInfinity().seconds(), -std::numeric_limits<double>::infinity());
  // isnan is needed because NaN is unequal even to itself.
  EXPECT_TRUE(std::isnan(MediaTime::invalid().seconds()));
  EXPECT_TRUE(std::isnan(MediaTime::indefinite().seconds()));
  EXPECT_EQ(MediaTime::make(1001, 30000).debugString(), "1001/30000");
}

TEST(MediaTimeTest, MakeWithSeconds) {
  struct Case {
    double seconds;
    int32_t scale;
    const char* expected;
  };
  // The value is seconds × scale with halves away from zero, so 2.5 gives 3. The flag follows the
  // exact value of the double, not the product in double arithmetic: 1.0 / 3.0 × 3 comes out as
  // 1.0 there, yet the flag is expected. A product that is too large halves the scale: 1e16 at
  // 1000 would be 1e19, above the limit of about 9.22e18, and becomes 5e18 at 500. 1e300 does not
  // fit even at scale 1 and turns infinite.
  const Case cases[] = {
      {0.5, 600, "300/600"},
      {0.1, 600, "60/600 r"},  // 0.1 is not exact in binary
      {2.5, 1, "3/1 r"},
      {-2.5, 1, "-3/1 r"},
      {-0.0, 30, "0/30"},
      {1.0 / 3.0, 3, "1/3 r"},
      {1e-300, 600, "0/600 r"},
      {9007199254740993.0, 1, "9007199254740992/1"},  // the double itself is 2^53
      {1e16, 1000, "5000000000000000000/500"},       // 1e19 does not fit: the scale halves
      {1e300, 600, "+INFINITY"},
      {-1e300, 600, "-INFINITY"},
      {std::numeric_limits<double>::infinity(), 600, "+INFINITY"},
      {-std::numeric_limits<double>::infinity(), 600, "-INFINITY"},
      {std::nan(""), 600, "INVALID"},
      {1.0, 0, "INVALID"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown(MediaTime::makeWithSeconds(c.seconds, c.scale)), c.expected) << c.seconds << " @ " << c.scale;
  }
}

TEST(MediaTimeTest, OrderingOfAllKinds) {
  // Ascending; every pair must compare by position.
  const std::vector<MediaTime> ascending = {
      MediaTime::negativeInfinity(),
      MediaTime::make(kMin, 1),
      MediaTime::make(kMin, std::numeric_limits<int32_t>::max()),
      MediaTime::make(-1, 1),
      MediaTime::make(-1, 600),
      MediaTime::zero(),
      MediaTime::make(1, std::numeric_limits<int32_t>::max()),
      MediaTime::make(1001, 30000),
      MediaTime::make(1, 25),
      MediaTime::make(kMax, 2),
      MediaTime::make(kMax, 1),
      MediaTime::indefinite(),
      MediaTime::positiveInfinity(),
      MediaTime::invalid(),
  };
  // Takes each pair in both directions and each entry against itself. Besides the numbers this
  // fixes the places of the other kinds: indefinite lies above all numeric times but below
  // positive infinity, and invalid comes last.
  for (size_t i = 0; i < ascending.size(); ++i) {
    for (size_t j = 0; j < ascending.size(); ++j) {
      const int expected = i < j ? -1 : (i > j ? 1 : 0);
      EXPECT_EQ(MediaTime::compare(ascending[i], ascending[j]), expected) << i << " vs " << j;
    }
  }
}

TEST(MediaTimeTest, ComparisonIsExactWhereDoublesAreNot) {
  // 2^53 + 1 over 1 against 2^53 + 0.5: equal as doubles, not as times.
  const MediaTime a = MediaTime::make(9007199254740993, 1);
  // 18014398509481985 is 2^54 + 1. Neither this value nor the one in a fits the 53-bit significand
  // of a double, and both times round to 2^53 seconds.
  const MediaTime b = MediaTime::make(18014398509481985, 2);
  // A precondition: if the doubles differed, the checks below would not show that the comparison
  // goes beyond double precision.
  ASSERT_EQ(a.seconds(), b.seconds());
  EXPECT_GT(a, b);
  EXPECT_NE(a, b);
  EXPECT_EQ(a, MediaTime::make(18014398509481986, 2));
  EXPECT_EQ(MediaTime::make(1, 2), MediaTime::make(300, 600));
  // The rounded flag takes no part.
  EXPECT_EQ(MediaTime::makeWithSeconds(1.0 / 3.0, 3), MediaTime::make(1, 3));
  // Unlike NaN, an invalid time equals itself.
  EXPECT_EQ(MediaTime::invalid(), MediaTime::invalid());
  EXPECT_LE(MediaTime::indefinite(), MediaTime::indefinite());
  EXPECT_LT(MediaTime::make(kMax - 1, 1), MediaTime::make(kMax, 1));
}

TEST(MediaTimeTest, AddAndSubtractNumeric) {
  struct Case {
    MediaTime a;
    MediaTime b;
    bool subtract;
    const char* expected;
  };
  // The sum is taken at the least common multiple of the scales: 1/24 + 1/25 is 25 + 24 = 49 over
  // 600. If that scale or the value at it does not fit, the larger operand scale is used and
  // rounds away from zero: 1/999983 + 1/1000003 is about 2.00002 units and gives 3. No smaller
  // scale is tried, so kMax/2 + kMax/3 turns infinite. kMin - kMin must give 0 although -kMin does
  // not fit 64 bits, so b cannot simply be negated in 64 bits first.
  const Case cases[] = {
      {MediaTime::make(1, 600), MediaTime::make(2, 600), false, "3/600"},
      {MediaTime::make(1001, 30000), MediaTime::make(1, 25), false, "2201/30000"},
      {MediaTime::make(1, 25), MediaTime::make(1001, 30000), true, "199/30000"},
      {MediaTime::make(1, 24), MediaTime::make(1, 25), false, "49/600"},
      // Prime scales: their common multiple does not fit 32 bits, so the larger scale is used.
      {MediaTime::make(999983, 999983), MediaTime::make(0, 1000003), false, "1000003/1000003"},
      {MediaTime::make(1, 999983), MediaTime::make(1, 1000003), false, "3/1000003 r"},
      {MediaTime::make(1, 1000003), MediaTime::make(1, 999983), true, "-1/1000003 r"},
      // Fits at the common scale 6 only as a 65-bit value: falls back to scale 3 (x.5 rounds away).
      {MediaTime::make(kMax / 2, 2), MediaTime::make(1, 3), false, "6917529027641081856/3 r"},
      // Beyond 64 bits at any scale.
      {MediaTime::make(kMax, 1), MediaTime::make(1, 1), false, "+INFINITY"},
      {MediaTime::make(kMin, 1), MediaTime::make(1, 1), true, "-INFINITY"},
      {MediaTime::make(kMax, 2), MediaTime::make(kMax, 3), false, "+INFINITY"},
      {MediaTime::make(kMin, 1), MediaTime::make(kMin, 1), true, "0/1"},
      // Rounding carries into the sum.
      {MediaTime::makeWithSeconds(0.1, 600), MediaTime::make(1, 600), false, "61/600 r"},
  };
  for (const Case& c : cases) {
    const MediaTime result = c.subtract ? c.a - c.b : c.a + c.b;
    EXPECT_EQ(shown(result), c.expected) << shown(c.a) << (c.subtract ? " - " : " + ") << shown(c.b);
  }
}

TEST(MediaTimeTest, AddAndSubtractNonNumeric) {
  const MediaTime one = MediaTime::make(1, 1);
  const MediaTime pos = MediaTime::positiveInfinity();
  const MediaTime neg = MediaTime::negativeInfinity();
  const MediaTime ind = MediaTime::indefinite();
  const MediaTime inv = MediaTime::invalid();
  struct Case {
    MediaTime a;
    MediaTime b;
    const char* sum;
    const char* difference;
  };
  // Invalid wins over everything, then indefinite. Infinities that cancel have no answer: pos +
  // neg and pos - pos are indefinite, while an infinity absorbs a number. Subtracting an infinity
  // flips its sign, so one - pos is negative infinity.
  const Case cases[] = {
      {inv, one, "INVALID", "INVALID"},        {pos, inv, "INVALID", "INVALID"},
      {ind, inv, "INVALID", "INVALID"},        {ind, one, "INDEFINITE", "INDEFINITE"},
      {pos, ind, "INDEFINITE", "INDEFINITE"},  {pos, neg, "INDEFINITE", "+INFINITY"},
      {neg, pos, "INDEFINITE", "-INFINITY"},   {pos, pos, "+INFINITY", "INDEFINITE"},
      {neg, neg, "-INFINITY", "INDEFINITE"},   {pos, one, "+INFINITY", "+INFINITY"},
      {one, pos, "+INFINITY", "-INFINITY"},    {neg, one, "-INFINITY", "-INFINITY"},
      {one, neg, "-INFINITY", "+INFINITY"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown(c.a + c.b), c.sum) << shown(c.a) << " + " << shown(c.b);
    EXPECT_EQ(shown(c.a - c.b), c.difference) << shown(c.a) << " - " << shown(c.b);
  }
}

TEST(MediaTimeTest, Multiply) {
  EXPECT_EQ(shown(MediaTime::multiply(MediaTime::make(3, 25), -2)), "-6/25");
  // kMax / 2 + 1 is 2^62. Times -2 it is exactly kMin and still fits; times 2 it is 2^63, one more
  // than kMax, and turns infinite.
  EXPECT_EQ(shown(MediaTime::multiply(MediaTime::make(kMax / 2 + 1, 1), -2)), std::to_string(kMin) + "/1");
  EXPECT_EQ(shown(MediaTime::multiply(MediaTime::make(kMax / 2 + 1, 1), 2)), "+INFINITY");
  EXPECT_EQ(shown(MediaTime::multiply(MediaTime::make(kMax, 1), -2)), "-INFINITY");
  EXPECT_EQ(shown(MediaTime::multiply(MediaTime::positiveInfinity(), -1)), "-INFINITY");
  EXPECT_EQ(shown(MediaTime::multiply(MediaTime::negativeInfinity(), -3)), "+INFINITY");
  EXPECT_EQ(shown(MediaTime::multiply(MediaTime::indefinite(), 2)), "INDEFINITE");
  EXPECT_EQ(shown(MediaTime::multiply(MediaTime::invalid(), 2)), "INVALID");
}

TEST(MediaTimeTest, MultiplyByRatio) {
  struct Case {
    MediaTime time;
    int32_t multiplier;
    int32_t divisor;
    const char* expected;
  };
  // The result is value × multiplier / divisor at the time's own scale, halves away from zero:
  // 1001 × 3 / 2 = 1501.5 gives 1502. The signs of multiplier and divisor combine, so -1 / -2
  // leaves negative infinity negative. A divisor of 0 gives an invalid time.
  const Case cases[] = {
      {MediaTime::make(1000, 25000), 1, 4, "250/25000"},
      {MediaTime::make(1001, 30000), 3, 2, "1502/30000 r"},
      {MediaTime::make(-1001, 30000), 3, 2, "-1502/30000 r"},
      {MediaTime::make(10, 1), 1, -4, "-3/1 r"},
      {MediaTime::make(10, 1), -1, -4, "3/1 r"},
      // Needs the 128-bit intermediate: kMax × 2 does not fit, kMax × 2 / 3 does.
      {MediaTime::make(kMax, 1), 2, 3, "6148914691236517205/1 r"},
      {MediaTime::make(kMax, 1), 3, 2, "+INFINITY"},
      {MediaTime::make(kMax, 1), -3, 2, "-INFINITY"},
      {MediaTime::make(5, 1), 1, 0, "INVALID"},
      {MediaTime::positiveInfinity(), -1, 2, "-INFINITY"},
      {MediaTime::negativeInfinity(), -1, -2, "-INFINITY"},
      {MediaTime::indefinite(), 3, 2, "INDEFINITE"},
      {MediaTime::invalid(), 3, 2, "INVALID"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown(MediaTime::multiplyByRatio(c.time, c.multiplier, c.divisor)), c.expected)
        << shown(c.time) << " * " << c.multiplier << "/" << c.divisor;
  }
}

TEST(MediaTimeTest, AbsoluteMinimumMaximum) {
  EXPECT_EQ(shown(MediaTime::absoluteValue(MediaTime::make(-5, 25))), "5/25");
  // The magnitude of kMin is 2^63, one more than kMax.
  EXPECT_EQ(shown(MediaTime::absoluteValue(MediaTime::make(kMin, 1))), "+INFINITY");
  EXPECT_EQ(shown(MediaTime::absoluteValue(MediaTime::negativeInfinity())), "+INFINITY");
  EXPECT_EQ(shown(MediaTime::absoluteValue(MediaTime::indefinite())), "INDEFINITE");

  const MediaTime frame = MediaTime::make(1001, 30000);
  const MediaTime pal = MediaTime::make(1, 25);
  EXPECT_EQ(shown(MediaTime::minimum(pal, frame)), "1001/30000");
  EXPECT_EQ(shown(MediaTime::maximum(frame, pal)), "1/25");
  EXPECT_EQ(shown(MediaTime::minimum(MediaTime::negativeInfinity(), frame)), "-INFINITY");
  EXPECT_EQ(shown(MediaTime::maximum(MediaTime::indefinite(), frame)), "INDEFINITE");
  // The ordering puts invalid last, so a plain comparison would pick frame here; minimum has to
  // treat an invalid operand separately.
  EXPECT_EQ(shown(MediaTime::minimum(MediaTime::invalid(), frame)), "INVALID");
  EXPECT_EQ(shown(MediaTime::maximum(frame, MediaTime::invalid())), "INVALID");
}

}  // namespace
