#pragma once

#include <QRectF>

#include <vector>

class QPainter;

// The drawing of the touch strip's scrubber: a black frame with a black vertical line every 3
// points, and a white knob whose width grows while the slider is touched. The geometry is plain
// functions.
class VNKCustomTouchSliderCell {
 public:
  static constexpr double kRestingKnobWidth = 6.0;
  static constexpr double kInset = 3.0;
  static constexpr double kLineSpacing = 3.0;
  static constexpr double kKnobRadius = 2.5;

  bool isBeingTouched() const { return isBeingTouched_; }
  void setIsBeingTouched(bool touched) { isBeingTouched_ = touched; }
  double knobWidth() const { return knobWidth_; }
  void setKnobWidth(double width) { knobWidth_ = width; }

  // The frame drawn for F: its width less (its whole part modulo 3), then inset by 3 points.
  static QRectF insetFrame(const QRectF& frame);
  // The x of each vertical line: the whole part of (F's x + 3), then every 3 points while below
  // the inset frame's right edge.
  static std::vector<double> lineXs(const QRectF& frame);
  // The knob in the control's bounds for `value` between the limits.
  static QRectF knobRect(const QRectF& bounds, double knobWidth, double value, double minimum, double maximum);

  void drawWithFrame(QPainter& painter, const QRectF& frame, const QRectF& bounds, double value, double minimum,
                     double maximum) const;
  static void drawKnob(QPainter& painter, const QRectF& knob);

 private:
  bool isBeingTouched_ = false;  // kept for the slider; the drawing does not use it
  double knobWidth_ = kRestingKnobWidth;
};
