/*
 * Computes the scrubber's geometry in static functions and paints from it: the frame and its lines
 * first, then the knob over them. The slider supplies the value, and the stored knob width changes
 * as its animation runs.
 */
#include "VNKCustomTouchSliderCell.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <cmath>

QRectF VNKCustomTouchSliderCell::insetFrame(const QRectF& frame) {
  QRectF reduced = frame;
  const double whole = std::floor(frame.width());
  // Width 200 loses 200 mod 3 = 2 and becomes 198, then the inset takes 3 from each side and
  // leaves 192.
  reduced.setWidth(frame.width() - std::fmod(whole, kLineSpacing));
  return reduced.adjusted(kInset, kInset, -kInset, -kInset);
}

std::vector<double> VNKCustomTouchSliderCell::lineXs(const QRectF& frame) {
  const QRectF inset = insetFrame(frame);
  std::vector<double> xs;
  // For x 0 and width 200 the inset's right edge is 195: the lines run 3, 6, up to 192, and 195 is
  // left to the frame's own edge.
  for (double x = std::floor(frame.x() + kInset); x < inset.right(); x += kLineSpacing) xs.push_back(x);
  return xs;
}

QRectF VNKCustomTouchSliderCell::knobRect(const QRectF& bounds, double knobWidth, double value, double minimum,
                                          double maximum) {
  const double span = maximum - minimum;
  // An empty range or a non-finite value puts the knob at the left end.
  const double share = span > 0 && std::isfinite(value) ? (value - minimum) / span : 0;
  // Rounded to whole points: width 206, knob 6 and share 0.5 give x 100.
  const double x = std::round((bounds.width() - knobWidth) * share);
  return QRectF(x, std::round(bounds.y()), knobWidth, bounds.height());
}

void VNKCustomTouchSliderCell::drawWithFrame(QPainter& painter, const QRectF& frame, const QRectF& bounds, double value,
                                             double minimum, double maximum) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  const QRectF inset = insetFrame(frame);
  QPen pen(Qt::black);
  pen.setWidthF(1);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(inset);
  for (const double x : lineXs(frame)) painter.drawLine(QPointF(x, inset.top()), QPointF(x, inset.bottom()));
  painter.restore();
  drawKnob(painter, knobRect(bounds, knobWidth_, value, minimum, maximum));
}

void VNKCustomTouchSliderCell::drawKnob(QPainter& painter, const QRectF& knob) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  QPainterPath path;
  path.addRoundedRect(knob, kKnobRadius, kKnobRadius);
  painter.drawPath(path);
  painter.restore();
}
