/*
 * Turns a number of seconds into display text and then styles it: the plain string is built first,
 * the colour comes from the signed number, and the faded range is measured on the finished string.
 */
#include "CountdownFormatter.h"

#include <cmath>

namespace {
constexpr float kLongestShown = 356400;  // 99 hours
}

QString CountdownFormatter::stringForObjectValue(const QVariant& value) const {
  if (!isNumber(value) || value.toDouble() == 0) return QStringLiteral("00:00:00");
  const float magnitude = std::fabs(static_cast<float>(value.toDouble()));
  // NaN fails every comparison, so it needs its own test; both tests must come before the int
  // casts, which are undefined for NaN and for huge values.
  if (std::isnan(magnitude) || magnitude > kLongestShown) return QStringLiteral("--:--:--");
  const int hours = static_cast<int>(magnitude / 3600);
  const int minutes = static_cast<int>((magnitude - 3600.0f * hours) / 60);
  const int seconds = static_cast<int>(magnitude - 3600.0f * hours - 60.0f * minutes);
  return QString::asprintf("%02d:%02d:%02d", hours, minutes, seconds);
}

qsizetype CountdownFormatter::fadedLength(const QString& text) {
  // "00:00:07" fades 5 characters and keeps ":07" bright, while "00:01:15" goes through the loop
  // and fades the 4 characters "00:0".
  if (text.startsWith(QLatin1String("00:00"))) return 5;
  qsizetype faded = 0;
  while (faded < text.size() && (text.at(faded) == QLatin1Char('0') || text.at(faded) == QLatin1Char(':'))) ++faded;
  return faded == text.size() ? 0 : faded;
}

StyledText CountdownFormatter::attributedStringForObjectValue(const QVariant& value, const TextAttributes& defaultAttributes) const {
  const QString text = stringForObjectValue(value);
  const double seconds = isNumber(value) ? value.toDouble() : 0;
  Color color = grayColor_;
  // Negative values match neither range and stay grey, although their text shows no sign.
  if (seconds > 0 && seconds < 10) {
    color = redColor_;
  } else if (seconds >= 10 && seconds < 30) {
    color = orangeColor_;
  }
  const qsizetype faded = fadedLength(text);
  TextAttributes attributes = defaultAttributes;
  attributes.foregroundColor = color;
  StyledText styled(text, attributes);
  styled.setForegroundColor(color.withAlpha(0.1), 0, faded);
  return styled;
}

bool CountdownFormatter::getObjectValue(QVariant*, const QString&, QString*) const { return false; }
