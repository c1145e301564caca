/*
 * Formats durations and timecode for display and reads edited text back as seconds, through the
 * Formatter interface. An instance carries its own settings (layout, frame rate, limits, strings
 * and colours), and the inline setters only store them. stringForObjectValue and
 * attributedStringForObjectValue turn a value into text, while durationValueForString and
 * doubleValueFromString go the other way. sharedTimeFormatter hands out a mutable reference to one
 * object, so a setting changed through it is seen by its other users too.
 */
#pragma once

#include "Formatter.h"

#include <QString>

#include <functional>
#include <optional>

// The general formatter of counters and time fields. Formats:
//   0 "HH:MM:SS", 1 "MM:SS.s" (all minutes), 2 "HH:MM:SS.s", 3 timecode, 4 "HH:MM".
// Formats 0, 3 and 4 parse text back; 1 and 2 parse to 0.
class VNKTimeFormatter : public Formatter {
 public:
  using CharacterPredicate = std::function<bool(QChar)>;

  VNKTimeFormatter();

  // Made on first use, with format 0.
  static VNKTimeFormatter& sharedTimeFormatter();

  // The predicate must hold a callable, since invoking an empty std::function throws
  // std::bad_function_call.
  static QString stringKeepingCharactersFromCharacterSet(const CharacterPredicate& characterSet, const QString& fromString);
  static QString stringRemovingCharactersFromCharacterSet(const CharacterPredicate& characterSet, const QString& fromString);

  // Text is returned as it is; numbers give their value, other values their integer value or 0.
  QString stringForObjectValue(const QVariant& value) const override;
  StyledText attributedStringForObjectValue(const QVariant& value, const TextAttributes& defaultAttributes) const override;
  // Always true; empty text gives no value.
  bool getObjectValue(QVariant* out, const QString& string, QString* error) const override;
  // Seconds, clamped to maximum and then minimum when set.
  double durationValueForString(const QString& string) const;
  // As durationValueForString, but 0 when the text holds no digit.
  double doubleValueFromString(const QString& string, QString* errorDescription) const;

  int32_t format() const { return format_; }
  // Stores the number without a range check, so callers have to keep to 0 to 4.
  void setFormat(int32_t format) { format_ = format; }
  bool dropFrame() const { return dropFrame_; }
  void setDropFrame(bool dropFrame) { dropFrame_ = dropFrame; }
  double framesPerSeconds() const { return framesPerSeconds_; }
  void setFramesPerSeconds(double framesPerSeconds) { framesPerSeconds_ = framesPerSeconds; }
  bool make0Lighter() const { return make0Lighter_; }
  void setMake0Lighter(bool make0Lighter) { make0Lighter_ = make0Lighter; }
  bool makeCountDownColor() const { return makeCountDownColor_; }
  void setMakeCountDownColor(bool makeCountDownColor) { makeCountDownColor_ = makeCountDownColor; }
  bool allowMoreThan24Hours() const { return allowMoreThan24Hours_; }
  void setAllowMoreThan24Hours(bool allowMoreThan24Hours) { allowMoreThan24Hours_ = allowMoreThan24Hours; }
  // An empty optional means that no limit is set, which differs from a limit of 0. This pair is
  // stored apart from maximum and minimum, the limits that clamp parsed text.
  std::optional<double> maxForStringValue() const { return maxForStringValue_; }
  void setMaxForStringValue(std::optional<double> maxForStringValue) { maxForStringValue_ = maxForStringValue; }
  std::optional<double> minForStringValue() const { return minForStringValue_; }
  void setMinForStringValue(std::optional<double> minForStringValue) { minForStringValue_ = minForStringValue; }
  QString aboveMaxString() const { return aboveMaxString_; }
  void setAboveMaxString(const QString& aboveMaxString) { aboveMaxString_ = aboveMaxString; }
  QString belowMinString() const { return belowMinString_; }
  void setBelowMinString(const QString& belowMinString) { belowMinString_ = belowMinString; }
  std::optional<double> maximum() const { return maximum_; }
  // The minimum is applied after the maximum, so it wins if the two cross: with maximum 10 and
  // minimum 20, a parsed 15 becomes 10 and then 20.
  void setMaximum(std::optional<double> maximum) { maximum_ = maximum; }
  std::optional<double> minimum() const { return minimum_; }
  void setMinimum(std::optional<double> minimum) { minimum_ = minimum; }
  Color greenColor() const { return greenColor_; }
  void setGreenColor(const Color& greenColor) { greenColor_ = greenColor; }
  Color redColor() const { return redColor_; }
  void setRedColor(const Color& redColor) { redColor_ = redColor; }
  Color orangeColor() const { return orangeColor_; }
  void setOrangeColor(const Color& orangeColor) { orangeColor_ = orangeColor; }
  Color grayColor() const { return grayColor_; }
  void setGrayColor(const Color& grayColor) { grayColor_ = grayColor; }

 private:
  void setupInit();

  // Format 2 is one of those that parse to 0, so a formatter for editable text needs 0, 3 or 4
  // instead.
  int32_t format_ = 2;
  bool dropFrame_ = true;
  // About 29.97 frames per second. Together with dropFrame_ true this describes drop-frame
  // timecode, whose skipped labels keep it close to the clock.
  double framesPerSeconds_ = 30000.0 / 1001.0;
  bool make0Lighter_ = true;
  bool makeCountDownColor_ = false;
  bool allowMoreThan24Hours_ = true;
  std::optional<double> maxForStringValue_;
  std::optional<double> minForStringValue_;
  QString aboveMaxString_;
  QString belowMinString_;
  std::optional<double> maximum_;
  std::optional<double> minimum_;
  Color greenColor_;
  Color redColor_;
  Color orangeColor_;
  Color grayColor_;
};
