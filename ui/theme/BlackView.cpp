/*
 * Fills just the area needing repaint with the palette's dark colour.
 */
#include "BlackView.h"

#include "VNKBlackColors.h"

#include <QPaintEvent>
#include <QPainter>

void BlackView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(event->rect(), VNKBlackColors::darkBlackColor());
}
