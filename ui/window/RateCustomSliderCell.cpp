/*
 * Places and paints the normal-speed mark of the speed slider and passes the start and end of a
 * drag to the controller's handlers, skipping an empty one.
 */
#include "RateCustomSliderCell.h"

#include "PlaylistWindowJogShuttle.h"

#include <QPainter>
#include <QPen>

double RateCustomSliderCell::specialMarkX(double minimum, double maximum, const QRectF& bar) {
  // With limits 0 and 18.42 the fraction is 9.21 / 18.42 = 0.5, so a bar 200 wide at x 0 gets its
  // mark at 98.
  const float fraction = float((PlaylistWindowJogShuttle::kNormalSpeedPosition - minimum) / (maximum - minimum));
  return double(fraction) * bar.width() + bar.x() - 2;
}

bool RateCustomSliderCell::startTracking() {
  if (controller_.userStartedDraggingSlider) controller_.userStartedDraggingSlider();
  return true;
}

void RateCustomSliderCell::stopTracking() {
  if (controller_.userStoppedDraggingSlider) controller_.userStoppedDraggingSlider();
}

void RateCustomSliderCell::drawBarInside(QPainter& painter, const QRectF& bar, double minimum, double maximum) const {
  // Equal limits would divide by zero in specialMarkX; the negated test also turns away NaN
  // limits.
  if (!drawSpecialMark_ || !(maximum > minimum)) return;
  const double x = specialMarkX(minimum, maximum, bar);
  const bool antialiased = painter.testRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(specialMarkColor(), 1));
  painter.drawLine(QPointF(x, bar.y() + 12), QPointF(x, bar.y() + 30));
  painter.setRenderHint(QPainter::Antialiasing, antialiased);
}
