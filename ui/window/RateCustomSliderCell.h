#pragma once

#include <QColor>
#include <QRectF>

#include <functional>

class QPainter;

// The speed slider's drawing and drag reports: the normal-speed mark under the bar, at position
// 9.21 whatever the slider's limits, when `drawSpecialMark` is on; the start and the end of a
// drag reported to the controller's handlers, when it has them.
class RateCustomSliderCell {
 public:
  // The controller's handlers; an empty one is not called.
  struct Controller {
    std::function<void()> userStartedDraggingSlider;
    std::function<void()> userStoppedDraggingSlider;
  };

  // The mark's x on the bar: ((9.21 − minimum) / (maximum − minimum)), in single precision,
  // times the bar's width plus its x, minus 2.
  static double specialMarkX(double minimum, double maximum, const QRectF& bar);
  static QColor specialMarkColor() { return QColor(170, 170, 170); }

  void setController(Controller controller) { controller_ = std::move(controller); }
  bool drawSpecialMark() const { return drawSpecialMark_; }
  void setDrawSpecialMark(bool draw) { drawSpecialMark_ = draw; }

  // A drag starts (always taken) and ends.
  bool startTracking();
  void stopTracking();
  // Before the standard bar: the mark, a light grey line from 12 to 30 points below the bar's
  // top, not antialiased.
  void drawBarInside(QPainter& painter, const QRectF& bar, double minimum, double maximum) const;

 private:
  Controller controller_;
  bool drawSpecialMark_ = false;
};
