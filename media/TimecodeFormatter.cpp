/*
 * Converts between seconds and timecode text in both directions by handing the stored rate and
 * drop-frame flag to VideoFormat, and fades the leading part of the styled text.
 */
#include "TimecodeFormatter.h"

#include "VideoFormat.h"

TimecodeFormatter::TimecodeFormatter(double framesPerSecond, bool dropFrame)
    : framesPerSecond_(framesPerSecond), dropFrame_(dropFrame) {}

QString TimecodeFormatter::stringForObjectValue(const QVariant& value) const {
  return VideoFormat::timeCodeStringWithSeconds(value.toDouble(), framesPerSecond_, dropFrame_);
}

bool TimecodeFormatter::getObjectValue(QVariant* out, const QString& string, QString*) const {
  // With a null `out` the text is not parsed at all, yet the call still reports success.
  if (out) *out = VideoFormat::durationInSecondsWithString(string, framesPerSecond_, dropFrame_);
  return true;
}

StyledText TimecodeFormatter::attributedStringWithSeconds(double seconds, const TextAttributes& defaultAttributes) const {
  const QString text = VideoFormat::timeCodeStringWithSeconds(seconds, framesPerSecond_, dropFrame_);
  qsizetype faded = 0;
  while (faded < text.size() && (text.at(faded) == QLatin1Char('0') || text.at(faded) == QLatin1Char(':'))) ++faded;
  // "00:00:00:00" fades 7 of its 11 characters and keeps "0:00"; the max stops texts shorter than
  // four from giving a negative length.
  if (faded == text.size()) faded = std::max<qsizetype>(text.size() - 4, 0);

  StyledText styled(text, defaultAttributes);
  const Color color = defaultAttributes.foregroundColor.value_or(Color{});
  styled.setForegroundColor(color.withAlpha(0.1), 0, faded);
  return styled;
}
