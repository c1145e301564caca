#pragma once

#include <QColor>
#include <QGradientStops>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>

#include <cmath>
#include <numbers>

// A colour gradient as stops from 0 (start) to 1 (end).
class VNKGradient {
 public:
  VNKGradient() = default;
  VNKGradient(const QColor& start, const QColor& end) : stops_{{0.0, start}, {1.0, end}} {}
  explicit VNKGradient(QGradientStops stops) : stops_(std::move(stops)) {}

  const QGradientStops& stops() const { return stops_; }

  // The same stops, every colour with that alpha.
  VNKGradient gradientWithAlphaComponent(double alpha) const {
    QGradientStops stops = stops_;
    for (auto& stop : stops) stop.second.setAlphaF(static_cast<float>(alpha));
    return VNKGradient(std::move(stops));
  }

  // Fills `path` with the gradient running at `angleDegrees` (0: left to right, 90: bottom to
  // top, -90: top to bottom) across the path's bounds.
  void drawInPath(QPainter& painter, const QPainterPath& path, double angleDegrees) const {
    const QRectF bounds = path.boundingRect();
    const double radians = angleDegrees * std::numbers::pi / 180.0;
    const double dx = std::cos(radians);
    const double dy = -std::sin(radians);  // y grows downwards
    const double halfLength = (std::abs(dx) * bounds.width() + std::abs(dy) * bounds.height()) / 2.0;
    const QPointF centre = bounds.center();
    QLinearGradient gradient(centre - QPointF(dx, dy) * halfLength, centre + QPointF(dx, dy) * halfLength);
    gradient.setStops(stops_);
    painter.fillPath(path, gradient);
  }

 private:
  QGradientStops stops_;
};
