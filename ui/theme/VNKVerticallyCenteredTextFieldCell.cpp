/*
 * Draws the label's text itself, in a frame inset by the same whole number of pixels above and
 * below.
 */
#include "VNKVerticallyCenteredTextFieldCell.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>

#include <cmath>

int VNKVerticallyCenteredTextFieldCell::verticalInset(double frameHeight, double fontHeight) {
  const float textHeight = std::ceil(float(fontHeight));
  // A frame of 30 and a font of 16.3 give (30 - 17) / 2 = 6.5, so 6. A frame of 10 gives -3.5, so
  // -4, and the frame grows instead.
  return int(std::floor((frameHeight - double(textHeight)) * 0.5));
}

QRectF VNKVerticallyCenteredTextFieldCell::adjustedFrameToVerticallyCenterText(const QRectF& frame) const {
  const int inset = verticalInset(frame.height(), QFontMetricsF(font()).height());
  return frame.adjusted(0, inset, 0, -inset);
}

void VNKVerticallyCenteredTextFieldCell::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect frame = adjustedFrameToVerticallyCenterText(contentsRect()).toRect();
  // The inset already centres the text, so only the label's horizontal alignment is kept.
  const int alignment = int((this->alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignTop);
  style()->drawItemText(&painter, frame, alignment, palette(), isEnabled(), text(), foregroundRole());
}
