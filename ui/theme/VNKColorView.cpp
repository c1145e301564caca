/*
 * Fills the redrawn area with one colour, orange until setColor() is called. The setters only
 * store their values and request a repaint.
 */
#include "VNKColorView.h"

#include "NamedColors.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

VNKColorView::VNKColorView(QWidget* parent) : QWidget(parent), color_(NamedColors::orangeColor()) {}

void VNKColorView::setColor(const QColor& color, double alpha) {
  color_ = color;
  // Replaces the alpha that came with the colour; the two are not multiplied.
  color_.setAlphaF(float(alpha));
  update();
}

void VNKColorView::setRoundedPath(bool roundedPath, float radius) {
  roundedPath_ = roundedPath;
  radius_ = radius;
  update();
}

void VNKColorView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  // The area being redrawn is what gets the rounded corners.
  const QRectF area = event->rect();
  if (!roundedPath_) {
    painter.fillRect(area, color_);
    return;
  }
  QPainterPath path;
  path.addRoundedRect(area, radius_, radius_);
  // Smooths the curved corners; the plain fill above returns before this point.
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(path, color_);
}
