#pragma once

#include "Formatter.h"

// Timecode text of seconds through VideoFormat, for the clip inspector's time fields.
class TimecodeFormatter : public Formatter {
 public:
  TimecodeFormatter() = default;
  TimecodeFormatter(double framesPerSecond, bool dropFrame);

  QString stringForObjectValue(const QVariant& value) const override;
  // Always succeeds: text without digits reads as 0 s.
  bool getObjectValue(QVariant* out, const QString& string, QString* error) const override;
  // Leading zeros and colons are faded (alpha 0.1 of the default colour); an all-zero text keeps
  // its last four characters bright.
  StyledText attributedStringWithSeconds(double seconds, const TextAttributes& defaultAttributes) const;

  double framesPerSecond() const { return framesPerSecond_; }
  void setFramesPerSecond(double framesPerSecond) { framesPerSecond_ = framesPerSecond; }
  bool dropFrame() const { return dropFrame_; }
  void setDropFrame(bool dropFrame) { dropFrame_ = dropFrame; }

 private:
  double framesPerSecond_ = 0;
  bool dropFrame_ = false;
};
