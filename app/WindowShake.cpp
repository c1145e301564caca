/*
 * Turns the shake into plain data, times and positions, which the caller applies to the window or
 * to its contents.
 */
#include "WindowShake.h"

namespace WindowShake {

std::vector<KeyFrame> keyFrames(QPointF origin, double width) {
  const QPointF offset(kWidthFraction * width, 0);
  const QPointF path[] = {origin, origin - offset, origin + offset, origin - offset, origin + offset, origin};
  constexpr int count = int(std::size(path));
  std::vector<KeyFrame> frames;
  frames.reserve(count);
  // Dividing by count - 1 ends at exactly 1: 0, 0.2, 0.4, 0.6, 0.8, 1.
  for (int index = 0; index < count; ++index) frames.push_back({index / double(count - 1), path[index]});
  return frames;
}

bool movesContents(const QString& platformName) {
  return platformName.startsWith(QLatin1String("wayland"), Qt::CaseInsensitive);
}

}  // namespace WindowShake
