#include "NavigationContentView.h"

#include <QPainter>

void NavigationContentView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor::fromRgbF(250.0f / 255.0f, 250.0f / 255.0f, 250.0f / 255.0f, 0.8f));
  // The frame is centred on the bounds' edges: its inner half shows.
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Qt::black, 1.0));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(QRectF(rect()));
}
