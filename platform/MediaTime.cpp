/*
 * Does exact arithmetic on times held as a 64-bit value over a 32-bit timescale, with flags for
 * the special states. Operations settle invalid, indefinite and infinite operands first, then
 * compute in 128 bits, where the products cannot overflow. Results are narrowed to 64 bits only
 * after a range check, and one that does not fit becomes an infinity of its sign. Where a result
 * had to be rounded, HasBeenRounded is set and carried along by later operations.
 */
#include "MediaTime.h"

#include <cmath>
#include <limits>
#include <numeric>

namespace {

using Int128 = __int128;

constexpr Int128 kInt64Max = std::numeric_limits<int64_t>::max();
constexpr Int128 kInt64Min = std::numeric_limits<int64_t>::min();

bool fitsInt64(Int128 v) { return v >= kInt64Min && v <= kInt64Max; }

// inexact is true whenever there was a remainder, even if the value was merely truncated.
struct Quotient {
  Int128 value;
  bool inexact;
};

// num / den for den > 0, rounded by `method`; `towardLargerScale` steers the QuickTime rule.
Quotient divideRounded(Int128 num, Int128 den, MediaTime::RoundingMethod method, bool towardLargerScale) {
  using RM = MediaTime::RoundingMethod;
  Int128 q = num / den;  // truncates toward zero
  Int128 r = num % den;
  if (r == 0) return {q, false};
  // The direction comes from num, as q may be 0 and carry no sign: -1/3 has q = 0 and away = -1.
  Int128 away = num < 0 ? q - 1 : q + 1;
  switch (method) {
    case RM::RoundHalfAwayFromZero:
      // Doubling the remainder avoids a fraction: for 5/2, q = 2 and r = 1, and 2 >= 2 gives 3;
      // -5/2 gives -3.
      if ((r < 0 ? -r : r) * 2 >= den) q = away;
      break;
    case RM::RoundTowardZero:
      break;
    case RM::RoundAwayFromZero:
      q = away;
      break;
    case RM::QuickTime:
      // Rounds away from zero when going to a larger scale and toward zero otherwise, except that
      // a negative amount never vanishes: 1/3 becomes 0 but -1/3 becomes -1.
      if (towardLargerScale) q = away;
      if (num < 0 && q == 0) q = -1;
      break;
    case RM::RoundTowardPositiveInfinity:
      // A negative quotient was already moved up by truncation: -7/2 gives -3.
      if (num > 0) q = away;
      break;
    case RM::RoundTowardNegativeInfinity:
      if (num < 0) q = away;
      break;
  }
  return {q, true};
}

// 0 for negative infinity, 1 numeric, 2 indefinite, 3 positive infinity, 4 invalid.
int orderRank(const MediaTime& t) {
  if (!t.isValid()) return 4;
  if (t.isPositiveInfinity()) return 3;
  if (t.isIndefinite()) return 2;
  if (t.isNegativeInfinity()) return 0;
  return 1;
}

// Zero would count as positive, but callers come here only with values out of range.
MediaTime infinityOfSign(Int128 v) { return v < 0 ? MediaTime::negativeInfinity() : MediaTime::positiveInfinity(); }

}  // namespace

MediaTime MediaTime::make(int64_t value, int32_t timescale) {
  // Comparison and rounding below rely on a timescale above zero.
  if (timescale <= 0) return invalid();
  return MediaTime(value, timescale, Valid);
}

// Tries the preferred scale and halves it until the value fits. For 1e10 seconds at scale
// 1000000000 the value 1e19 is too large, so the result is 5e18 at scale 500000000.
MediaTime MediaTime::makeWithSeconds(double seconds, int32_t preferredTimescale) {
  if (std::isnan(seconds) || preferredTimescale <= 0) return invalid();
  if (std::isinf(seconds)) return seconds > 0 ? positiveInfinity() : negativeInfinity();

  // seconds == mantissa × 2^exponent exactly, so the product with the scale is exact in 128 bits.
  int exponent = 0;
  const double fraction = std::frexp(seconds, &exponent);
  // A double has 53 significant bits, so the scaled fraction is a whole number and the cast loses
  // nothing.
  const int64_t mantissa = static_cast<int64_t>(std::ldexp(fraction, 53));
  exponent -= 53;
  for (int32_t scale = preferredTimescale; scale >= 1; scale /= 2) {
    const Int128 product = Int128(mantissa) * scale;  // below 2^84 in magnitude
    const bool negative = product < 0;
    // Working on the magnitude makes halves round away from zero for both signs.
    const Int128 magnitude = negative ? -product : product;
    Int128 q = 0;
    bool inexact = false;
    if (exponent >= 0) {
      // The limit is shifted right instead of the magnitude left, so the test itself cannot
      // overflow; the exponent is checked first because it can exceed the width of Int128.
      if (exponent > 62 || magnitude > (kInt64Max >> exponent)) continue;
      q = magnitude << exponent;
    } else if (-exponent >= 100) {
      // The exponent can also be too negative for a valid shift, so q stays 0 without shifting.
      inexact = magnitude != 0;  // far below half a unit
    } else {
      const int shift = -exponent;
      q = magnitude >> shift;
      const Int128 remainder = magnitude - (q << shift);
      inexact = remainder != 0;
      // Half a unit or more rounds up: 0.5 seconds at scale 1 has shift 53 and remainder 2^52,
      // which gives 1/1, marked as rounded.
      if (remainder >= (Int128(1) << (shift - 1))) ++q;
    }
    if (q > kInt64Max) continue;
    return MediaTime(static_cast<int64_t>(negative ? -q : q), scale, Valid | (inexact ? HasBeenRounded : 0u));
  }
  // Even whole seconds do not fit, as with 1e19.
  return seconds > 0 ? positiveInfinity() : negativeInfinity();
}

double MediaTime::seconds() const {
  if (isPositiveInfinity()) return std::numeric_limits<double>::infinity();
  if (isNegativeInfinity()) return -std::numeric_limits<double>::infinity();
  // Invalid and indefinite times both end up as NaN.
  if (!isNumeric()) return std::numeric_limits<double>::quiet_NaN();
  return static_cast<double>(value_) / static_cast<double>(timescale_);
}

MediaTime MediaTime::convertScale(int32_t newTimescale, RoundingMethod method) const {
  if (!isNumeric()) return *this;
  if (newTimescale <= 0) return invalid();
  // Nothing to convert, so the flags stay as they are.
  if (newTimescale == timescale_) return *this;
  const Int128 num = Int128(value_) * newTimescale;
  const Quotient q = divideRounded(num, timescale_, method, newTimescale > timescale_);
  if (!fitsInt64(q.value)) return infinityOfSign(num);
  // An earlier rounding mark survives an exact conversion.
  const uint32_t rounded = (flags_ & HasBeenRounded) | (q.inexact ? HasBeenRounded : 0u);
  return MediaTime(static_cast<int64_t>(q.value), newTimescale, Valid | rounded);
}

int MediaTime::compare(const MediaTime& a, const MediaTime& b) {
  const int rankA = orderRank(a);
  const int rankB = orderRank(b);
  if (rankA != rankB) return rankA < rankB ? -1 : 1;
  // Two times of the same special kind are equal; an invalid one sorts above everything else.
  if (rankA != 1) return 0;
  // Cross-multiplying compares without division: 1/2 and 500/1000 both give 1000. The direction
  // holds because timescales are positive.
  const Int128 left = Int128(a.value_) * b.timescale_;
  const Int128 right = Int128(b.value_) * a.timescale_;
  return left < right ? -1 : (left > right ? 1 : 0);
}

MediaTime MediaTime::combine(const MediaTime& a, const MediaTime& b, bool subtract) {
  if (!a.isValid() || !b.isValid()) return invalid();
  if (a.isIndefinite() || b.isIndefinite()) return indefinite();
  // Subtracting an infinity is adding the opposite one, so infinity minus itself comes out
  // indefinite.
  const bool bPositive = subtract ? b.isNegativeInfinity() : b.isPositiveInfinity();
  const bool bNegative = subtract ? b.isPositiveInfinity() : b.isNegativeInfinity();
  if ((a.isPositiveInfinity() && bNegative) || (a.isNegativeInfinity() && bPositive)) return indefinite();
  if (a.isPositiveInfinity() || bPositive) return positiveInfinity();
  if (a.isNegativeInfinity() || bNegative) return negativeInfinity();

  uint32_t rounded = (a.flags_ | b.flags_) & HasBeenRounded;
  // Negated in 128 bits, since the smallest int64_t has no positive counterpart.
  const Int128 bValue = subtract ? -Int128(b.value_) : Int128(b.value_);
  // Captures rounded by reference, so a mark set further down still reaches the result.
  auto finish = [&rounded](Int128 sum, int32_t scale) {
    if (!fitsInt64(sum)) return infinityOfSign(sum);
    return MediaTime(static_cast<int64_t>(sum), scale, Valid | rounded);
  };

  if (a.timescale_ == b.timescale_) return finish(Int128(a.value_) + bValue, a.timescale_);

  // The common scale keeps the sum exact: 1/600 + 1/1000 becomes 5/3000 + 3/3000 = 8/3000.
  const int64_t common = std::lcm(int64_t(a.timescale_), int64_t(b.timescale_));
  if (common <= std::numeric_limits<int32_t>::max()) {
    const Int128 aAtCommon = Int128(a.value_) * (common / a.timescale_);
    const Int128 bAtCommon = bValue * (common / b.timescale_);
    if (fitsInt64(aAtCommon) && fitsInt64(bAtCommon)) {
      return finish(aAtCommon + bAtCommon, static_cast<int32_t>(common));
    }
  }

  // Fall back to the larger scale; the other operand is rounded into it.
  const bool aLarger = a.timescale_ > b.timescale_;
  const int32_t scale = aLarger ? a.timescale_ : b.timescale_;
  const Int128 smallerValue = aLarger ? bValue : Int128(a.value_);
  const int32_t smallerScale = aLarger ? b.timescale_ : a.timescale_;
  // Passing true makes the QuickTime rule round any remainder away from zero.
  const Quotient converted = divideRounded(smallerValue * scale, smallerScale, RoundingMethod::QuickTime, true);
  if (!fitsInt64(converted.value)) return infinityOfSign(converted.value);
  if (converted.inexact) rounded = HasBeenRounded;
  return finish(converted.value + (aLarger ? Int128(a.value_) : bValue), scale);
}

MediaTime MediaTime::add(const MediaTime& a, const MediaTime& b) { return combine(a, b, false); }

MediaTime MediaTime::subtract(const MediaTime& a, const MediaTime& b) { return combine(a, b, true); }

MediaTime MediaTime::multiply(const MediaTime& time, int32_t multiplier) {
  if (!time.isValid()) return invalid();
  if (time.isIndefinite()) return indefinite();
  // A multiplier of 0 leaves an infinity as it is.
  if (time.isPositiveInfinity()) return multiplier < 0 ? negativeInfinity() : positiveInfinity();
  if (time.isNegativeInfinity()) return multiplier < 0 ? positiveInfinity() : negativeInfinity();
  const Int128 product = Int128(time.value_) * multiplier;
  if (!fitsInt64(product)) return infinityOfSign(product);
  return MediaTime(static_cast<int64_t>(product), time.timescale_, time.flags_);
}

MediaTime MediaTime::multiplyByRatio(const MediaTime& time, int32_t multiplier, int32_t divisor) {
  if (!time.isValid() || divisor == 0) return invalid();
  if (time.isIndefinite()) return indefinite();
  const bool flipsSign = multiplier != 0 && ((multiplier < 0) != (divisor < 0));
  if (time.isPositiveInfinity()) return flipsSign ? negativeInfinity() : positiveInfinity();
  if (time.isNegativeInfinity()) return flipsSign ? positiveInfinity() : negativeInfinity();
  Int128 num = Int128(time.value_) * multiplier;
  Int128 den = divisor;
  // divideRounded needs a positive divisor, so the sign moves to the numerator.
  if (den < 0) {
    num = -num;
    den = -den;
  }
  // Multiplying before dividing means a single rounding: 100/600 times 2/3 is 200/3, which gives
  // 67/600, marked as rounded.
  const Quotient q = divideRounded(num, den, RoundingMethod::RoundHalfAwayFromZero, false);
  if (!fitsInt64(q.value)) return infinityOfSign(num);
  return MediaTime(static_cast<int64_t>(q.value), time.timescale_, time.flags_ | (q.inexact ? HasBeenRounded : 0u));
}

MediaTime MediaTime::absoluteValue(const MediaTime& time) {
  if (time.isNegativeInfinity()) return positiveInfinity();
  if (!time.isNumeric() || time.value_ >= 0) return time;
  // This value cannot be negated in 64 bits, so it is treated as overflow.
  if (time.value_ == std::numeric_limits<int64_t>::min()) return positiveInfinity();
  return MediaTime(-time.value_, time.timescale_, time.flags_);
}

MediaTime MediaTime::minimum(const MediaTime& a, const MediaTime& b) {
  // Checked first because compare would rank an invalid time as the largest.
  if (!a.isValid() || !b.isValid()) return invalid();
  // On a tie a is returned, which matters for equal times with different scales, such as 1/2 and
  // 2/4.
  return compare(b, a) < 0 ? b : a;
}

MediaTime MediaTime::maximum(const MediaTime& a, const MediaTime& b) {
  if (!a.isValid() || !b.isValid()) return invalid();
  return compare(b, a) > 0 ? b : a;
}

std::string MediaTime::debugString() const {
  if (!isValid()) return "INVALID";
  if (isPositiveInfinity()) return "+INFINITY";
  if (isNegativeInfinity()) return "-INFINITY";
  if (isIndefinite()) return "INDEFINITE";
  // The fraction is not reduced, and the rounding mark is not shown.
  return std::to_string(value_) + "/" + std::to_string(timescale_);
}
