/*
 * Converts SMPTE times between their fields, a running frame count, seconds, text, a dictionary
 * and packed integers. The with... factories fill a record and pass it to the private constructor
 * along with whatever is already known, such as the frame number or the source text. frameNumber()
 * and string() work out what is still missing on first request and cache it under mutex_, which is
 * why these const methods write to members. Copies start again from the record, taking rate and
 * drop-frame flag from its type.
 */
#include "VNKTimeValue.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>

namespace {

// The leading integer of a text: optional spaces and sign, then digits; 0 when there are none.
int integerValue(const QString& text) {
  qsizetype i = 0;
  while (i < text.size() && text.at(i).isSpace()) ++i;
  bool negative = false;
  if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
    negative = text.at(i) == QLatin1Char('-');
    ++i;
  }
  int64_t value = 0;
  for (; i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i) {
    // The cap keeps the int64 sum from overflowing however many digits follow, yet stays above the
    // int range so that the checks below still see an overflow. For example, 99999999999 is held
    // at 4294967296 and comes back as 2147483647.
    value = std::min<int64_t>(value * 10 + (text.at(i).unicode() - '0'), int64_t(1) << 32);
  }
  value = negative ? -value : value;
  if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return int(value);
}

// Keeps the low 16 bits without clamping, so 70000 becomes 4464.
int16_t narrow16(int64_t value) { return static_cast<int16_t>(value); }

// Packs the last two decimal digits into one byte and drops the sign: -37 gives 0x37 and 123 gives
// 0x23. Widening to int first lets abs handle -32768.
uint32_t bcd(int16_t value) {
  const uint32_t magnitude = uint32_t(std::abs(int(value))) % 100;
  return ((magnitude / 10) << 4) | (magnitude % 10);
}

// Frame labels skipped in each minute that drops: 29.97 * 0.066666 is about 1.998, giving 2, and
// 59.94 gives 4. The finite check is needed because llround has no defined result for NaN or
// infinity.
int64_t droppedPerMinute(double framesPerSecond) {
  return std::isfinite(framesPerSecond) ? std::llround(framesPerSecond * 0.066666) : 0;
}

}  // namespace

VNKTimeValue::VNKTimeValue() = default;

// The string is passed by pointer to tell "no text" from an empty text: any non-null pointer sets
// hasString_, and string() then returns that text without formatting the fields.
VNKTimeValue::VNKTimeValue(const SMPTETime& smpteTime, double framesPerSecond, bool isDropFrame,
                           int32_t frameNumber, const QString* string)
    : framesPerSecond_(framesPerSecond),
      isDropFrame_(isDropFrame),
      frameNumber_(frameNumber),
      string_(string ? *string : QString()),
      hasString_(string != nullptr),
      smpteTime_(smpteTime) {}

// The source is locked because its string() may be filling the cached text on another thread. The
// frame number is not copied, so it stays uncomputed and is later derived from the fields at the
// rate of the type. A value made at 48 frames per second has type 0, so its copy runs at 24.
VNKTimeValue::VNKTimeValue(const VNKTimeValue& other) {
  std::lock_guard lock(other.mutex_);
  smpteTime_ = other.smpteTime_;
  string_ = other.string_;
  hasString_ = other.hasString_;
  SMPTETypeInfo(smpteTime_.mType, &framesPerSecond_, &isDropFrame_);
}

VNKTimeValue& VNKTimeValue::operator=(const VNKTimeValue& other) {
  // Needed before locking: on self-assignment the scoped_lock below would take the same
  // non-recursive mutex twice. For two different objects it acquires both without deadlock, even
  // if another thread assigns in the opposite direction.
  if (this == &other) return *this;
  std::scoped_lock lock(mutex_, other.mutex_);
  smpteTime_ = other.smpteTime_;
  string_ = other.string_;
  hasString_ = other.hasString_;
  // SMPTETypeInfo leaves its outputs alone for an unknown type, so without this reset the old rate
  // and flag would survive the assignment.
  framesPerSecond_ = 0;
  isDropFrame_ = false;
  SMPTETypeInfo(smpteTime_.mType, &framesPerSecond_, &isDropFrame_);
  // The cached number belongs to the previous record and has to be computed again.
  frameNumber_ = kFrameNumberNotComputed;
  return *this;
}

VNKTimeValue::~VNKTimeValue() = default;

std::unique_ptr<VNKTimeValue> VNKTimeValue::copy() const { return std::make_unique<VNKTimeValue>(*this); }

VNKTimeValue VNKTimeValue::withSMPTETime(const SMPTETime& smpteTime) {
  double framesPerSecond = 0;
  bool dropFrame = false;
  SMPTETypeInfo(smpteTime.mType, &framesPerSecond, &dropFrame);
  return VNKTimeValue(smpteTime, framesPerSecond, dropFrame, kFrameNumberNotComputed, nullptr);
}

VNKTimeValue VNKTimeValue::withStringFramesPerSecond(const QString& string, double framesPerSecond,
                                                     bool isDropFrame) {
  SMPTETime time;
  time.mType = typeWithFramesPerSecond(framesPerSecond, isDropFrame);
  const QStringList parts = string.split(QRegularExpression(QStringLiteral("[:;]")));
  if (parts.size() == 4) {
    // intValue keeps a sign only on its own part; a leading '-' marks the whole time negative.
    const bool negative = string.trimmed().startsWith(QLatin1Char('-'));
    int16_t* fields[] = {&time.mHours, &time.mMinutes, &time.mSeconds, &time.mFrames};
    for (int i = 0; i < 4; ++i) {
      // Without a leading minus each part keeps its own sign, so "01:-02:03:04" makes only the
      // minutes negative. With one, "-01:02:03:04" gives -1, -2, -3 and -4. The magnitude is taken
      // in 64 bits because integerValue can return the smallest int, whose absolute value does not
      // fit in an int.
      const int value = integerValue(parts.at(i));
      *fields[i] = negative ? narrow16(-std::abs(int64_t(value))) : narrow16(value);
    }
  }
  // The caller's rate is kept even when it has no type of its own, so seconds() uses it rather
  // than the rate of type 0.
  return VNKTimeValue(time, framesPerSecond, isDropFrame, kFrameNumberNotComputed, &string);
}

VNKTimeValue VNKTimeValue::withStringSmpteTimeType(const QString& string, uint32_t smpteTimeType) {
  double framesPerSecond = 0;
  bool dropFrame = false;
  SMPTETypeInfo(smpteTimeType, &framesPerSecond, &dropFrame);
  return withStringFramesPerSecond(string, framesPerSecond, dropFrame);
}

// The given number goes straight into the cache, so it survives the 24-hour wrap of the fields. At
// 25 frames per second, frame 2160025 reads 00:00:01:00 while frameNumber() still returns 2160025.
VNKTimeValue VNKTimeValue::withFrameNumber(int32_t frameNumber, double framesPerSecond, bool isDropFrame) {
  return VNKTimeValue(SMPTETimeForFrameNumber(frameNumber, framesPerSecond, isDropFrame), framesPerSecond,
                      isDropFrame, frameNumber, nullptr);
}

VNKTimeValue VNKTimeValue::withSeconds(double seconds, double framesPerSecond, bool isDropFrame) {
  // Halves round away from zero: 1.5 seconds at 25 frames per second is 37.5 and becomes frame 38.
  // NaN has to be replaced before the clamp, which would let it through to an undefined integer
  // conversion; infinities are caught by the clamp.
  double frames = std::round(seconds * framesPerSecond);
  if (std::isnan(frames)) frames = 0;
  // Out-of-range times stop at the last representable frame (one below "not computed").
  frames = std::clamp(frames, double(std::numeric_limits<int32_t>::min()), double(kFrameNumberNotComputed - 1));
  return withFrameNumber(int32_t(frames), framesPerSecond, isDropFrame);
}

// The rate follows from "type" alone. A dictionary without that key gets type 0, which means 24
// frames per second without drop frame.
VNKTimeValue VNKTimeValue::withDictionary(const QVariantMap& dictionary) {
  SMPTETime time;
  time.mSubframes = narrow16(dictionary.value(QStringLiteral("subframes")).toInt());
  time.mSubframeDivisor = narrow16(dictionary.value(QStringLiteral("subframeDivisor")).toInt());
  time.mCounter = dictionary.value(QStringLiteral("counter")).toUInt();
  time.mType = dictionary.value(QStringLiteral("type")).toUInt();
  time.mFlags = dictionary.value(QStringLiteral("flags")).toUInt();
  time.mHours = narrow16(dictionary.value(QStringLiteral("hours")).toInt());
  time.mMinutes = narrow16(dictionary.value(QStringLiteral("minutes")).toInt());
  time.mSeconds = narrow16(dictionary.value(QStringLiteral("seconds")).toInt());
  time.mFrames = narrow16(dictionary.value(QStringLiteral("frames")).toInt());
  return withSMPTETime(time);
}

VNKTimeValue VNKTimeValue::withData(uint32_t data) {
  SMPTETime time;
  time.mHours = narrow16(data / 100000000);
  time.mMinutes = narrow16((data % 100000000) / 1000000);
  time.mSeconds = narrow16((data % 1000000) / 10000);
  time.mFrames = narrow16((data % 10000) / 100);
  time.mType = data % 100;
  return withSMPTETime(time);
}

SMPTETime VNKTimeValue::smpteTime() const {
  std::lock_guard lock(mutex_);
  return smpteTime_;
}

int32_t VNKTimeValue::frameNumber() const {
  std::lock_guard lock(mutex_);
  if (frameNumber_ == kFrameNumberNotComputed) {
    const SMPTETime& t = smpteTime_;
    const int64_t nominal = std::isfinite(framesPerSecond_) ? std::llround(framesPerSecond_) : 0;
    // Counts as if no label were ever skipped, at the whole-number rate used for labels (30 for
    // 29.97). Subframes do not take part.
    int64_t count = t.mFrames + nominal * (3600 * int64_t(t.mHours) + 60 * int64_t(t.mMinutes) + t.mSeconds);
    if (isDropFrame_) {
      const int64_t totalMinutes = 60 * int64_t(t.mHours) + t.mMinutes;
      // Takes out the labels that drop frame skips in every minute except each tenth. For
      // 00:01:00;02 at 29.97 the count is 1802, less 2 * (1 - 0), which gives frame 1800. Negative
      // times work alike, because integer division truncates toward zero.
      count -= droppedPerMinute(framesPerSecond_) * (totalMinutes - totalMinutes / 10);
    }
    frameNumber_ = static_cast<int32_t>(count);
  }
  return frameNumber_;
}

double VNKTimeValue::seconds() const {
  // frameNumber() takes the mutex itself, so it must not be held here. The division uses the exact
  // rate, not the rounded one: frame 1800 at 30000/1001 lies at 60.06 seconds.
  const int32_t frames = frameNumber();
  if (framesPerSecond_ == 0) return std::numeric_limits<double>::quiet_NaN();
  return frames / framesPerSecond_;
}

QString VNKTimeValue::string() const {
  std::lock_guard lock(mutex_);
  if (!hasString_) {
    const SMPTETime& t = smpteTime_;
    // One negative field is enough for a single minus in front; the fields themselves print as
    // magnitudes cut to two digits. With drop frame, -1, -2, -3 and -4 give "-01:02:03;04".
    const bool negative = t.mHours < 0 || t.mMinutes < 0 || t.mSeconds < 0 || t.mFrames < 0 || t.mSubframes < 0;
    auto field = [](int16_t value) { return std::abs(int(value)) % 100; };
    string_ = QString::asprintf("%s%02i:%02i:%02i%c%02i", negative ? "-" : "", field(t.mHours), field(t.mMinutes),
                                field(t.mSeconds), isDropFrame_ ? ';' : ':', field(t.mFrames));
    hasString_ = true;
  }
  return string_;
}

// Holds the record only. The text and a rate that the type cannot express are lost on the way
// through withDictionary.
QVariantMap VNKTimeValue::dictionaryRepresentation() const {
  const SMPTETime t = smpteTime();
  return {
      {QStringLiteral("subframes"), int(t.mSubframes)},
      {QStringLiteral("subframeDivisor"), int(t.mSubframeDivisor)},
      {QStringLiteral("counter"), uint(t.mCounter)},
      {QStringLiteral("type"), uint(t.mType)},
      {QStringLiteral("flags"), uint(t.mFlags)},
      {QStringLiteral("hours"), int(t.mHours)},
      {QStringLiteral("minutes"), int(t.mMinutes)},
      {QStringLiteral("seconds"), int(t.mSeconds)},
      {QStringLiteral("frames"), int(t.mFrames)},
  };
}

// The inverse of withData: 01:02:03:04 with type 5 gives 102030405. Hours from 0 to 42 fit when
// the other fields are in their normal ranges; 43 hours already exceed 32 bits.
uint32_t VNKTimeValue::dataRepresentation() const {
  const SMPTETime t = smpteTime();
  // Unsigned arithmetic: out-of-range fields wrap instead of overflowing.
  return uint32_t(t.mHours) * 100000000u + uint32_t(t.mMinutes) * 1000000u + uint32_t(t.mSeconds) * 10000u +
         uint32_t(t.mFrames) * 100u + t.mType;
}

// 01:02:03:04 becomes 0x04030201. Sign, type and drop-frame flag leave no trace in the result.
uint32_t VNKTimeValue::SMPTE12MRepresentation() const {
  const SMPTETime t = smpteTime();
  return bcd(t.mHours) | (bcd(t.mMinutes) << 8) | (bcd(t.mSeconds) << 16) | (bcd(t.mFrames) << 24);
}

SMPTETime VNKTimeValue::SMPTETimeForFrameNumber(int32_t frameNumber, double framePerSecond, bool isDropFrame) {
  SMPTETime result;
  // Written as a negated comparison so that NaN is rejected along with zero and negative rates.
  // The caller then gets a default record.
  if (!(framePerSecond > 0) || !std::isfinite(framePerSecond)) return result;

  const auto nominal = static_cast<int64_t>(std::ceil(framePerSecond));
  int64_t n = std::llabs(int64_t(frameNumber));
  if (isDropFrame) {
    const int64_t dropped = droppedPerMinute(framePerSecond);
    // With drop frame, the first minute of each ten is full and the other nine lack the dropped
    // labels. At 29.97 that makes 600 * 30 - 9 * 2 = 17982 frames per ten minutes.
    const int64_t perTenMinutes = 600 * nominal - 9 * dropped;
    const int64_t remainder = n % perTenMinutes;
    int64_t extra = 9 * dropped * (n / perTenMinutes);
    // Adds back the labels skipped so far, so that the plain division below yields the right
    // fields. Frame 1799 gets nothing and reads 00:00:59;29; frame 1800 gets 2 and reads
    // 00:01:00;02; frame 17982 gets 18 and reads 00:10:00;00.
    if (remainder >= 60 * nominal) extra += dropped * ((remainder - 60 * nominal) / (60 * nominal - dropped) + 1);
    n += extra;
  }
  const int64_t seconds = n / nominal;
  // The split ran on the magnitude, so the sign goes back onto each field, and hours wrap at 24.
  const int sign = frameNumber < 0 ? -1 : 1;
  result.mFrames = narrow16(sign * (n % nominal));
  result.mSeconds = narrow16(sign * (seconds % 60));
  result.mMinutes = narrow16(sign * ((seconds / 60) % 60));
  result.mHours = narrow16(sign * ((seconds / 3600) % 24));
  result.mType = typeWithFramesPerSecond(framePerSecond, isDropFrame);
  return result;
}

uint32_t VNKTimeValue::typeWithFramesPerSecond(double framesPerSecond, bool dropFrame) {
  if (!std::isfinite(framesPerSecond) || std::fabs(framesPerSecond) > 1e6) return 0;
  // Comparing hundredths lets 29.97 and 30000/1001 both match 2997. Rates not listed give 0, the
  // same number that stands for 24, and the flag matters only at 29.97, 30, 59.94 and 60.
  switch (std::llround(framesPerSecond * 100)) {
    case 2398: return 11;
    case 2500: return 1;
    case 2997: return dropFrame ? 5 : 4;
    case 3000: return dropFrame ? 2 : 3;
    case 5000: return 10;
    case 5994: return dropFrame ? 9 : 7;
    case 6000: return dropFrame ? 8 : 6;
    default: return 0;
  }
}

void VNKTimeValue::SMPTETypeInfo(uint32_t type, double* framesPerSecond, bool* dropFrame) {
  struct Info {
    double rate;
    bool dropFrame;
  };
  // The index is the type number, so the order must agree with the numbers returned by
  // typeWithFramesPerSecond; entry 5, for instance, is 29.97 with drop frame.
  static constexpr Info kTypes[] = {
      {24, false}, {25, false}, {30, true}, {30, false}, {30000.0 / 1001, false}, {30000.0 / 1001, true},
      {60, false}, {60000.0 / 1001, false}, {60, true}, {60000.0 / 1001, true}, {50, false}, {24000.0 / 1001, false},
  };
  if (type >= std::size(kTypes)) return;
  if (framesPerSecond) *framesPerSecond = kTypes[type].rate;
  if (dropFrame) *dropFrame = kTypes[type].dropFrame;
}
