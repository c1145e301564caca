#pragma once

#include <optional>

// Where the in/out viewer draws its bar: the playing range and the two marks' left edges, over a
// bar `width` wide standing for `duration` seconds. A point of 0 has no mark; without a duration
// there is no mark at all. Toolkit-free.
struct InOutPointViewerGeometry {
  static constexpr double kBarOpacity = 0.4;
  static constexpr double kRangeOpacity = 0.8;

  double rangeStart = 0;
  double rangeEnd = 0;
  std::optional<double> inMarkX;
  std::optional<double> outMarkX;

  static InOutPointViewerGeometry make(double width, double inPoint, double outPoint, double duration);
};
