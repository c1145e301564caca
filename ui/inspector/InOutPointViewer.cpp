/*
 * Paints the bar in three layers: the whole width in faint grey, the playing range over it in
 * stronger grey, then the in and out marks. The setters only store a value and schedule a repaint;
 * the positions are worked out afresh in each paintEvent from the points, the duration and the
 * current width.
 */
#include "InOutPointViewer.h"

#include "InOutPointViewerGeometry.h"

#include <QColor>
#include <QPainter>
#include <QPointF>
#include <QRectF>

InOutPointViewer::InOutPointViewer(QWidget* parent)
    : QWidget(parent),
      inPointImage_(QStringLiteral(":/images/In Point 2.png")),
      outPointImage_(QStringLiteral(":/images/Out Point 2.png")) {
  setObjectName(QStringLiteral("inOutPointViewer"));
}

void InOutPointViewer::setInPointValue(double seconds) {
  inPointValue_ = seconds;
  update();
}

void InOutPointViewer::setOutPointValue(double seconds) {
  outPointValue_ = seconds;
  update();
}

void InOutPointViewer::paintEvent(QPaintEvent* event) {
  (void)event;
  const QRectF bounds = rect();
  const InOutPointViewerGeometry geometry =
      InOutPointViewerGeometry::make(bounds.width(), inPointValue_, outPointValue_, durationValue_);
  QPainter painter(this);
  QColor grey(Qt::gray);
  grey.setAlphaF(float(InOutPointViewerGeometry::kBarOpacity));
  painter.fillRect(bounds, grey);
  grey.setAlphaF(float(InOutPointViewerGeometry::kRangeOpacity));
  painter.fillRect(QRectF(geometry.rangeStart, 0, geometry.rangeEnd - geometry.rangeStart, bounds.height()), grey);
  if (geometry.inMarkX && !inPointImage_.isNull()) {
    // The image's height is subtracted so that the mark stands on the bar's bottom edge, whatever
    // the widget's height.
    painter.drawImage(QPointF(*geometry.inMarkX, bounds.height() - inPointImage_.height()), inPointImage_);
  }
  if (geometry.outMarkX && !outPointImage_.isNull()) {
    painter.drawImage(QPointF(*geometry.outMarkX, bounds.height() - outPointImage_.height()), outPointImage_);
  }
}
