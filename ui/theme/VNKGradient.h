#pragma once

#include <QColor>
#include <QGradientStops>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QVariantMap>

#include <cmath>
#include <numbers>
#include <optional>

// A colour gradient as stops from 0 (start) to 1 (end).
class VNKGradient {
 public:
  VNKGradient() = default;
  VNKGradient(const QColor& start, const QColor& end) : stops_{{0.0, start}, {1.0, end}} {}
  explicit VNKGradient(QGradientStops stops) : stops_(std::move(stops)) {}

  const QGradientStops& stops() const { return stops_; }

  // Equal: as many stops, at exactly the same locations, with alike colours.
  bool isEqualToGradient(const VNKGradient& other) const;
  // Alike: the same colour model and every component (alpha included) within 0.001.
  static bool isColor(const QColor& color, const QColor& likeColor);

  // From {"colors": colour dictionaries, "locations": numbers}; none (and a console line) when the
  // counts differ or a colour can't be made.
  static std::optional<VNKGradient> initWithDictionary(const QVariantMap& dictionary);
  QVariantMap dictionaryRepresentation() const;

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

  void myDrawInBezierPath(QPainter& painter, const QPainterPath& path, double angleDegrees) const {
    drawInPath(painter, path, angleDegrees);
  }

 private:
  QGradientStops stops_;
};
