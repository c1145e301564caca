#include "GrayGradientView.h"

#include "VNKGradient.h"

#include <QPainter>
#include <QPainterPath>

void GrayGradientView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QPainterPath bounds;
  bounds.addRect(rect());
  const VNKGradient gradient(QColor::fromRgbF(0.9f, 0.9f, 0.9f), QColor::fromRgbF(0.95f, 0.95f, 0.95f));
  gradient.drawInPath(painter, bounds, 90);

  // A line of width 1 centred on the bottom edge: its upper half shows.
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor::fromRgbF(0.2f, 0.2f, 0.2f), 1.0, Qt::SolidLine, Qt::FlatCap));
  painter.drawLine(QPointF(0, height()), QPointF(width(), height()));
}
