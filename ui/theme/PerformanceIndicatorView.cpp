/*
 * Keeps the latest value and the highest one, and has PerformanceIndicatorDrawing::make() work out
 * the picture afresh at each paint.
 */
#include "PerformanceIndicatorView.h"

#include "PerformanceIndicatorDrawing.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

PerformanceIndicatorView::PerformanceIndicatorView(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PerformanceIndicatorView::setDoubleValue(double value) {
  // Without the finite test an infinite value would become a peak that no later value could
  // exceed.
  if (std::isfinite(value) && value > peakValue_) peakValue_ = value;
  doubleValue_ = value;
  update();
}

void PerformanceIndicatorView::mousePressEvent(QMouseEvent* event) {
  // The value on show does not become the new peak by itself: peakValue() stays -1 until
  // setDoubleValue() next receives a finite value above -1.
  peakValue_ = -1;
  QWidget::mousePressEvent(event);
  update();
}

void PerformanceIndicatorView::paintEvent(QPaintEvent*) {
  const PerformanceIndicatorDrawing drawing =
      PerformanceIndicatorDrawing::make(doubleValue_, peakValue_, size(), warningLevel_, criticalLevel_);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.fillRect(drawing.background, drawing.backgroundColor);
  if (drawing.peakMark) {
    painter.setPen(QPen(drawing.peakMark->color, 1));
    painter.drawLine(QPointF(drawing.peakMark->x, drawing.background.y()),
                     QPointF(drawing.peakMark->x, drawing.background.height() + 1));
  }
  if (drawing.bar) painter.fillRect(*drawing.bar, drawing.barColor);
}
