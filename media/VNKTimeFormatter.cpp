/*
 * Turns a number of seconds into display text, and typed text back into seconds, in a layout
 * chosen by format_. Formatting replaces values outside the string limits with placeholder text,
 * while parsing clamps its result to maximum_ and minimum_; the two pairs are independent. Parsing
 * tries a strict pattern for the format first and otherwise reads the bare digits from the right.
 * The styled variant builds on the plain text, dims its leading zeros and can colour low values
 * for a countdown.
 */
#include "VNKTimeFormatter.h"

#include "VNKTimeValue.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

// Whole units of a non-negative magnitude, kept inside 64 bits.
unsigned long wholeUnits(double value) {
  // Written as a negated test so that NaN also gives 0, as zero and negative values do.
  if (!(value > 0)) return 0;
  return static_cast<unsigned long>(std::fmin(std::floor(value), 1.8e19));
}

// Doubles, so that a long run of typed digits cannot overflow a field.
struct ParsedFields {
  double hours = 0;
  double minutes = 0;
  double seconds = 0;
  double frames = 0;
};

// From the right: two digits each of frames, seconds and minutes, then all the rest as hours.
ParsedFields fieldsFromDigits(const QString& digits) {
  ParsedFields fields;
  double* groups[] = {&fields.frames, &fields.seconds, &fields.minutes};
  qsizetype end = digits.size();
  for (double* group : groups) {
    if (end <= 0) return fields;
    // The last group may have a single digit: "130" gives frames 30 and seconds 1, and the
    // remaining fields stay 0.
    const qsizetype start = std::max<qsizetype>(end - 2, 0);
    *group = digits.mid(start, end - start).toDouble();
    end = start;
  }
  if (end > 0) fields.hours = digits.left(end).toDouble();
  return fields;
}

// Only ASCII 0 to 9 count; QChar::isDigit would also accept digits of other scripts.
bool isDecimalDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

}  // namespace

VNKTimeFormatter::VNKTimeFormatter() { setupInit(); }

void VNKTimeFormatter::setupInit() {
  format_ = 2;
  dropFrame_ = true;
  framesPerSeconds_ = 30000.0 / 1001.0;
  make0Lighter_ = true;
  makeCountDownColor_ = false;
  allowMoreThan24Hours_ = true;
  // 359819 s is 99:56:59; a larger magnitude is shown as the placeholder.
  maxForStringValue_ = 359819.0;
  minForStringValue_ = -359819.0;
  aboveMaxString_ = QStringLiteral("--:--:--");
  belowMinString_ = QStringLiteral("--:--:--");
  // Unset, so parsed values are not clamped until a limit is given.
  maximum_.reset();
  minimum_.reset();
  greenColor_ = {0, 0.8, 0, 1};
  redColor_ = {1, 0, 0, 1};
  orangeColor_ = {1, 0.5, 0, 1};
  grayColor_ = {0.4, 0.4, 0.4, 1};
}

// One instance for all callers, created on first use and never destroyed. A setting changed
// through the reference is seen by every other user.
VNKTimeFormatter& VNKTimeFormatter::sharedTimeFormatter() {
  static VNKTimeFormatter* shared = [] {
    auto* formatter = new VNKTimeFormatter;
    formatter->setFormat(0);
    return formatter;
  }();
  return *shared;
}

QString VNKTimeFormatter::stringKeepingCharactersFromCharacterSet(const CharacterPredicate& characterSet,
                                                                  const QString& fromString) {
  QString result;
  for (QChar c : fromString) {
    if (characterSet(c)) result.append(c);
  }
  return result;
}

QString VNKTimeFormatter::stringRemovingCharactersFromCharacterSet(const CharacterPredicate& characterSet,
                                                                   const QString& fromString) {
  QString result;
  for (QChar c : fromString) {
    if (!characterSet(c)) result.append(c);
  }
  return result;
}

QString VNKTimeFormatter::stringForObjectValue(const QVariant& object) const {
  // Text passes through unchanged, without limits or format.
  if (object.typeId() == QMetaType::QString) return object.toString();
  double value = 0;
  if (isNumber(object)) {
    value = object.toDouble();
  } else {
    bool ok = false;
    const qlonglong integer = object.toLongLong(&ok);
    value = ok ? double(integer) : 0;
  }

  if (std::isnan(value) || (minForStringValue_ && value < *minForStringValue_)) return belowMinString_;
  double magnitude = std::fabs(value);
  if (!allowMoreThan24Hours_) magnitude = std::fmod(magnitude, 86400);
  // The wrap comes before this test, so with it on the maximum is compared with a value below
  // 86400. It also turns an infinite value into NaN, which is caught here.
  if (std::isnan(magnitude) || (maxForStringValue_ && magnitude > *maxForStringValue_)) return aboveMaxString_;

  const char* sign = value < 0 ? "-" : "";
  // One decimal is shown in formats 1 and 2: round first, so that 59.96 s reads 00:01:00.0, not 00:00:60.0.
  if (format_ == 1 || format_ == 2) {
    magnitude = std::round(magnitude * 10) / 10;
    // Rounding can reach a full day again: 86399.96 becomes 86400.0 and must wrap to 0.
    if (!allowMoreThan24Hours_) magnitude = std::fmod(magnitude, 86400);
  }
  const double hours = std::floor(magnitude / 3600);
  const double minutes = std::floor((magnitude - 3600 * hours) / 60);
  const double seconds = magnitude - 3600 * hours - 60 * minutes;

  switch (format_) {
    case 0:
      return QString::asprintf("%s%02lu:%02lu:%02lu", sign, wholeUnits(hours), wholeUnits(minutes), wholeUnits(seconds));
    case 1: {
      // Minutes run past 59 here because no hours are shown: 3725.5 s reads 62:05.5, where format
      // 2 gives 01:02:05.5.
      const double allMinutes = std::floor(magnitude / 60);
      return QString::asprintf("%s%02lu:%04.1f", sign, wholeUnits(allMinutes), magnitude - 60 * allMinutes);
    }
    case 2:
      return QString::asprintf("%s%02lu:%02lu:%04.1f", sign, wholeUnits(hours), wholeUnits(minutes), seconds);
    case 3:
      return VNKTimeValue::withSeconds(magnitude, framesPerSeconds_, dropFrame_).string();
    case 4:
      return QString::asprintf("%s%02lu:%02lu", sign, wholeUnits(hours), wholeUnits(minutes));
    default:
      return QString();
  }
}

double VNKTimeFormatter::durationValueForString(const QString& string) const {
  static const QRegularExpression hoursMinutesSeconds(QStringLiteral("^(\\d+):([0-5]?[0-9]):([0-5]?[0-9])$"));
  static const QRegularExpression hoursMinutes(QStringLiteral("^(\\d+):([0-5]?[0-9])$"));
  static const QRegularExpression timecode(QStringLiteral("^(\\d+):([0-5]?[0-9]):([0-5]?[0-9]):([0-5]?[0-9])$"));

  ParsedFields fields;
  bool matched = false;
  const QRegularExpression* pattern = format_ == 0 ? &hoursMinutesSeconds
                                      : format_ == 4 ? &hoursMinutes
                                      : format_ == 3 ? &timecode
                                                     : nullptr;
  if (pattern) {
    const QRegularExpressionMatch match = pattern->match(string);
    if (match.hasMatch()) {
      matched = true;
      fields.hours = match.captured(1).toDouble();
      fields.minutes = match.captured(2).toDouble();
      // The hours and minutes pattern has no third group, and only the timecode pattern has a
      // fourth.
      if (format_ != 4) fields.seconds = match.captured(3).toDouble();
      if (format_ == 3) fields.frames = match.captured(4).toDouble();
    }
  }
  if (!matched) {
    QString digits = stringKeepingCharactersFromCharacterSet(isDecimalDigit, string);
    // fieldsFromDigits expects frames last, so the fields this format lacks are filled with zeros.
    // In format 0 "130" becomes "13000", 1 minute 30 seconds; in format 4 it becomes "1300000", 1
    // hour 30 minutes.
    if (format_ == 0) digits += QStringLiteral("00");
    if (format_ == 4) digits += QStringLiteral("0000");
    fields = fieldsFromDigits(digits);
  }

  double result = 0;
  if (format_ == 3) {
    SMPTETime time;
    // Capped first, because converting a double beyond the int16_t range is undefined.
    auto field16 = [](double value) { return static_cast<int16_t>(std::fmin(value, 32767)); };
    time.mHours = field16(fields.hours);
    time.mMinutes = field16(fields.minutes);
    time.mSeconds = field16(fields.seconds);
    time.mFrames = field16(fields.frames);
    // The type carries the frame rate and drop-frame choice into the conversion to seconds.
    time.mType = VNKTimeValue::typeWithFramesPerSecond(framesPerSeconds_, dropFrame_);
    result = VNKTimeValue::withSMPTETime(time).seconds();
  } else if (format_ == 0 || format_ == 4) {
    result = 3600 * fields.hours + 60 * fields.minutes + fields.seconds;
  }

  // The minimum is applied last, so it wins if the two limits cross.
  if (maximum_ && result > *maximum_) result = *maximum_;
  if (minimum_ && result < *minimum_) result = *minimum_;
  return result;
}

double VNKTimeFormatter::doubleValueFromString(const QString& string, QString*) const {
  // Text without a digit gives 0 directly, and the limits are not applied to it.
  const bool hasDigit = std::any_of(string.begin(), string.end(), isDecimalDigit);
  return hasDigit ? durationValueForString(string) : 0;
}

bool VNKTimeFormatter::getObjectValue(QVariant* out, const QString& string, QString*) const {
  // Empty text gives an invalid QVariant, which keeps "no value" distinct from 0.
  if (out) *out = string.isEmpty() ? QVariant() : QVariant(durationValueForString(string));
  return true;
}

StyledText VNKTimeFormatter::attributedStringForObjectValue(const QVariant& object,
                                                            const TextAttributes& defaultAttributes) const {
  QString text;
  if (isNumber(object)) {
    text = stringForObjectValue(object);
  } else if (object.canConvert<QString>()) {
    text = object.toString();
  }

  qsizetype faded = 0;
  // A placeholder is dimmed as a whole; its dashes would stop the zero scan at the first
  // character.
  if (text == aboveMaxString_ || text == belowMinString_) {
    faded = text.size();
  } else {
    // Leading zeros, and whatever sits at a separator position (every third character).
    while (faded < text.size() && (text.at(faded) == QLatin1Char('0') || (faded + 1) % 3 == 0)) ++faded;
  }

  StyledText styled(text, defaultAttributes);
  // The countdown colours come after this return, so they need make0Lighter_ and at least one
  // dimmed character.
  if (faded == 0 || !make0Lighter_) return styled;

  Color color = defaultAttributes.foregroundColor.value_or(Color{});
  const double value = object.toDouble();
  // Up to and including 10 is red, above that up to 30 orange. A value below the string minimum
  // shows the placeholder and keeps the default colour.
  if (makeCountDownColor_ && !(minForStringValue_ && value < *minForStringValue_)) {
    if (value <= 10) {
      color = redColor_;
    } else if (value <= 30) {
      color = orangeColor_;
    }
  }
  // Both parts share one colour and differ only in alpha: in "00:01:05.0" the first four
  // characters are faint and "1:05.0" is in full colour.
  styled.setForegroundColor(color.withAlpha(0.2), 0, faded);
  styled.setForegroundColor(color, faded, text.size() - faded);
  return styled;
}
