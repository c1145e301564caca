/*
 * Turns a value and a peak into rectangles, a mark position and colours, without painting anything
 * itself.
 */
#include "PerformanceIndicatorDrawing.h"

#include <cmath>

PerformanceIndicatorDrawing::Level PerformanceIndicatorDrawing::levelOf(double value, double warning, double critical) {
  // The critical limit is tested first and both limits are inclusive: with 70 and 85, a value of
  // 70 is orange and 85 is red.
  if (value >= critical) return Level::Red;
  if (value >= warning) return Level::Orange;
  return Level::Green;
}

QColor PerformanceIndicatorDrawing::flatColor(Level level) {
  switch (level) {
    case Level::Red:
      return QColor(255, 80, 69);
    case Level::Orange:
      return QColor(255, 163, 77);
    case Level::Green:
      break;
  }
  return QColor(71, 210, 114);
}

QColor PerformanceIndicatorDrawing::markColor(Level level) {
  switch (level) {
    case Level::Red:
      return QColor::fromRgbF(1.0f, 0.076f, 0.076f);
    case Level::Orange:
      return QColor::fromRgbF(1.0f, 0.417f, 0.0f);
    case Level::Green:
      break;
  }
  return QColor::fromRgbF(0.282f, 0.716f, 0.332f);
}

PerformanceIndicatorDrawing PerformanceIndicatorDrawing::make(double value, double peak, QSizeF size, double warning,
                                                              double critical) {
  PerformanceIndicatorDrawing drawing;
  const double w = size.width();
  const double h = size.height();
  drawing.background = QRectF(0.5, 0.5, w - 1, h - 1);
  drawing.backgroundColor = QColor::fromRgbF(0.9f, 0.9f, 0.9f);
  // Tested after the background is set, so that part is still returned.
  if (!std::isfinite(value)) return drawing;

  if (peak > 2 && std::isfinite(peak)) {
    double px = peak / 100 * w;
    const double vx = value / 100 * w;
    // The mark needs a gap of 2 from the bar's end. At width 120 and value 50 the bar ends at 60:
    // a peak of 51 (61.2) gets no mark, a peak of 60 gets one at 72, and a peak of 100 is pulled
    // back from 120 to 118.
    if (px >= vx + 2) {
      if (px >= w - 2) px = w - 2;
      drawing.peakMark = Mark{px, markColor(levelOf(peak, warning, critical))};
    }
  }
  if (value > 0) {
    const QRectF& r = drawing.background;
    drawing.bar = QRectF(r.x(), r.y(), value / 100 * w, r.height());
    drawing.barColor = flatColor(levelOf(value, warning, critical));
  }
  return drawing;
}
