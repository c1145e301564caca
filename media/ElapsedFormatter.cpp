/*
 * Prints elapsed seconds as text and greys it, borrowing CountdownFormatter's fade rule so that
 * both displays dim leading zeros alike.
 */
#include "ElapsedFormatter.h"

#include "CountdownFormatter.h"

#include <cmath>

namespace {
constexpr double kLongestShown = 356400;  // 99 hours
}

QString ElapsedFormatter::stringForObjectValue(const QVariant& value) const {
  const double seconds = value.toDouble();
  // Positive infinity ends here too, which keeps the casts to long below within range.
  if (std::isnan(seconds) || seconds > kLongestShown) return QStringLiteral("--:--:--:--");
  // Below 0 every field is out of range.
  if (seconds < 0) return QStringLiteral("00:00:00");
  auto inRange = [](long field, long largest) { return field >= 0 && field <= largest ? field : 0; };
  // 3661.9 gives 1 hour, 1 minute (61.9 / 60) and 1 second, so "01:01:01"; fractions are cut, not
  // rounded.
  const auto hours = static_cast<long>(seconds / 3600);
  const auto minutes = static_cast<long>((seconds - 3600.0 * hours) / 60);
  const auto wholeSeconds = static_cast<long>(seconds - 3600.0 * hours - 60.0 * minutes);
  return QString::asprintf("%02ld:%02ld:%02ld", inRange(hours, 99), inRange(minutes, 59), inRange(wholeSeconds, 59));
}

StyledText ElapsedFormatter::attributedStringForObjectValue(const QVariant& value, const TextAttributes& defaultAttributes) const {
  const QString text = stringForObjectValue(value);
  TextAttributes attributes = defaultAttributes;
  attributes.foregroundColor = grayColor_;
  StyledText styled(text, attributes);
  styled.setForegroundColor(grayColor_.withAlpha(0.1), 0, CountdownFormatter::fadedLength(text));
  return styled;
}

bool ElapsedFormatter::getObjectValue(QVariant*, const QString&, QString*) const { return false; }
