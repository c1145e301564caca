#include "CountersBackgroundView.h"

#include "NamedColors.h"

#include <QPainter>
#include <QPainterPath>

CountersBackgroundView::CountersBackgroundView(QWidget* parent)
    : QWidget(parent),
      gradientColor_(QColor::fromRgbF(1.0f, 1.0f, 0.91f)),
      gradientColor2_(QColor::fromRgbF(0.95f, 0.96f, 0.86f)),
      gradient_(gradientColor_, gradientColor2_) {}

void CountersBackgroundView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Half a point in from the left and bottom edges, a point and a half from the right and top.
  const QRectF panel(0.5, 1.5, width() - 2.0, height() - 2.0);
  QPainterPath path;
  path.addRoundedRect(panel, 6, 6);
  gradient_.drawInPath(painter, path, -90);
  painter.strokePath(path, QPen(NamedColors::lightGrayColor(), 1.0));
}
