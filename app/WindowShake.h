#pragma once

#include <QPointF>
#include <QString>

#include <vector>

// The refusal shake of a window, without widgets: the positions it passes through and what moves.
namespace WindowShake {

inline constexpr int kDurationMilliseconds = 200;
inline constexpr double kWidthFraction = 0.02;

struct KeyFrame {
  double at;  // 0 to 1 of the duration
  QPointF position;
};

// From the origin twice to 0.02 x width left of it and on to as far right of it, then back:
// six key frames evenly spread over the duration.
std::vector<KeyFrame> keyFrames(QPointF origin, double width);

// A Wayland client cannot place its own window: there the window's contents move instead.
bool movesContents(const QString& platformName);

}  // namespace WindowShake
