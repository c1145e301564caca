/*
 * Paints flat grey over the area needing repaint; the stored brush and gradient play no part in
 * it.
 */
#include "PatternView.h"

#include <QPaintEvent>
#include <QPainter>

PatternView::PatternView(QWidget* parent)
    : QWidget(parent), customBackgroundColor_(QPixmap(QStringLiteral(":/images/PlaylistBackGround.png"))) {}

void PatternView::setPaternImage(const QPixmap& image) {
  customBackgroundColor_ = QBrush(image);
  update();
}

const VNKGradient& PatternView::gradient() {
  // Filled once and never replaced, so the returned reference lasts as long as the view.
  if (!gradient_) gradient_ = VNKGradient(QColor::fromRgbF(0.0f, 0.0f, 0.0f, 0.5f), QColor(Qt::transparent));
  return *gradient_;
}

void PatternView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(event->rect(), QColor::fromRgbF(0.96f, 0.96f, 0.96f));
}
