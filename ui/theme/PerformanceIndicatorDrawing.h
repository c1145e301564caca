#pragma once

#include <QColor>
#include <QRectF>
#include <QSizeF>

#include <optional>

// What a load meter draws for a value and a peak (percent) on a meter of a size: the background
// in its inner rectangle, the peak's mark and the bar, each in its level's flat colour. Qt's
// coordinates: y grows downwards, the mark spans the whole height.
struct PerformanceIndicatorDrawing {
  enum class Level { Green, Orange, Red };

  struct Mark {
    double x = 0;
    QColor color;
  };

  QRectF background;
  QColor backgroundColor;
  std::optional<Mark> peakMark;
  std::optional<QRectF> bar;
  QColor barColor;

  // Red from `critical`, orange from `warning`, green below.
  static Level levelOf(double value, double warning, double critical);
  // The bar's flat colours and the mark's colours, by level.
  static QColor flatColor(Level level);
  static QColor markColor(Level level);
  // A value that is not finite draws the background alone.
  static PerformanceIndicatorDrawing make(double value, double peak, QSizeF size, double warning, double critical);
};
