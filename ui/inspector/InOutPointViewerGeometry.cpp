/*
 * Scales the points from seconds to bar coordinates, starting from a range that covers the whole
 * bar.
 */
#include "InOutPointViewerGeometry.h"

#include <cmath>

InOutPointViewerGeometry InOutPointViewerGeometry::make(double width, double inPoint, double outPoint, double duration) {
  InOutPointViewerGeometry geometry;
  geometry.rangeEnd = width;
  const bool hasDuration = duration > 0 && std::isfinite(duration);
  const bool hasIn = hasDuration && inPoint > 0;
  const bool hasOut = hasDuration && outPoint > 0;
  // With width 200, duration 10 and in point 2.5, the range starts at 50 and the mark at 49.
  if (hasIn) {
    geometry.rangeStart = inPoint / duration * width;
    geometry.inMarkX = geometry.rangeStart - 1;
  }
  if (hasOut) {
    geometry.rangeEnd = outPoint / duration * width;
    geometry.outMarkX = geometry.rangeEnd - 1;
  }
  return geometry;
}
