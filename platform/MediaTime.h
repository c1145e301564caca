#pragma once

#include <cstdint>
#include <string>

// A rational time: a 64-bit value over a 32-bit time scale (units per second), with flags for the
// non-numeric times. Comparison is exact; arithmetic keeps the value exact where it can and marks
// the result as rounded where it cannot.
class MediaTime {
 public:
  enum Flag : uint32_t {
    Valid = 1u << 0,
    HasBeenRounded = 1u << 1,
    PositiveInfinity = 1u << 2,
    NegativeInfinity = 1u << 3,
    Indefinite = 1u << 4,
  };

  enum class RoundingMethod {
    RoundHalfAwayFromZero,
    RoundTowardZero,
    RoundAwayFromZero,
    // Toward zero into a smaller scale, away from zero into a larger one; a negative time never
    // becomes 0 (it becomes -1 of the new scale).
    QuickTime,
    RoundTowardPositiveInfinity,
    RoundTowardNegativeInfinity,
  };

  // The invalid time.
  constexpr MediaTime() = default;

  // A scale of 0 or less gives the invalid time.
  static MediaTime make(int64_t value, int32_t timescale);
  // Rounds half away from zero to the preferred scale; when the value would not fit, the scale is
  // halved until it does. NaN or a scale of 0 or less gives invalid, ±inf the matching infinity.
  static MediaTime makeWithSeconds(double seconds, int32_t preferredTimescale);
  static MediaTime invalid() { return MediaTime(); }
  static MediaTime zero() { return make(0, 1); }
  static MediaTime positiveInfinity() { return MediaTime(0, 0, Valid | PositiveInfinity); }
  static MediaTime negativeInfinity() { return MediaTime(0, 0, Valid | NegativeInfinity); }
  static MediaTime indefinite() { return MediaTime(0, 0, Valid | Indefinite); }

  int64_t value() const { return value_; }
  int32_t timescale() const { return timescale_; }
  uint32_t flags() const { return flags_; }

  bool isValid() const { return flags_ & Valid; }
  bool isPositiveInfinity() const { return isValid() && (flags_ & PositiveInfinity); }
  bool isNegativeInfinity() const { return isValid() && (flags_ & NegativeInfinity); }
  bool isIndefinite() const { return isValid() && (flags_ & Indefinite); }
  bool isNumeric() const { return (flags_ & (Valid | PositiveInfinity | NegativeInfinity | Indefinite)) == Valid; }
  bool hasBeenRounded() const { return flags_ & HasBeenRounded; }

  // ±inf for the infinities, NaN for invalid and indefinite.
  double seconds() const;

  // Non-numeric times come back unchanged; a scale of 0 or less gives invalid; a value that does
  // not fit gives the infinity of its sign.
  MediaTime convertScale(int32_t newTimescale, RoundingMethod method) const;

  // -1, 0 or 1. Order: negative infinity < numeric < indefinite < positive infinity < invalid;
  // invalid equals invalid. The rounded flag takes no part.
  static int compare(const MediaTime& a, const MediaTime& b);

  static MediaTime add(const MediaTime& a, const MediaTime& b);
  static MediaTime subtract(const MediaTime& a, const MediaTime& b);
  static MediaTime multiply(const MediaTime& time, int32_t multiplier);
  // time × multiplier / divisor at the same scale; a divisor of 0 gives invalid.
  static MediaTime multiplyByRatio(const MediaTime& time, int32_t multiplier, int32_t divisor);
  static MediaTime absoluteValue(const MediaTime& time);
  // Either operand invalid gives invalid.
  static MediaTime minimum(const MediaTime& a, const MediaTime& b);
  static MediaTime maximum(const MediaTime& a, const MediaTime& b);

  // "value/scale" for numeric times, else "INVALID", "+INFINITY", "-INFINITY" or "INDEFINITE".
  std::string debugString() const;

  friend bool operator==(const MediaTime& a, const MediaTime& b) { return compare(a, b) == 0; }
  friend bool operator!=(const MediaTime& a, const MediaTime& b) { return compare(a, b) != 0; }
  friend bool operator<(const MediaTime& a, const MediaTime& b) { return compare(a, b) < 0; }
  friend bool operator<=(const MediaTime& a, const MediaTime& b) { return compare(a, b) <= 0; }
  friend bool operator>(const MediaTime& a, const MediaTime& b) { return compare(a, b) > 0; }
  friend bool operator>=(const MediaTime& a, const MediaTime& b) { return compare(a, b) >= 0; }
  friend MediaTime operator+(const MediaTime& a, const MediaTime& b) { return add(a, b); }
  friend MediaTime operator-(const MediaTime& a, const MediaTime& b) { return subtract(a, b); }

 private:
  constexpr MediaTime(int64_t value, int32_t timescale, uint32_t flags)
      : value_(value), timescale_(timescale), flags_(flags) {}
  static MediaTime combine(const MediaTime& a, const MediaTime& b, bool subtract);

  int64_t value_ = 0;
  int32_t timescale_ = 0;
  uint32_t flags_ = 0;
};
