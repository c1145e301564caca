/*
 * Computes the bezel's geometry, styles and caches the title, and draws both with a painter the
 * caller supplies. The owner sets the state first; drawBezel() reads it without changing it, while
 * drawTitle() goes through attributedTitle() and may refresh the cache. The bezel has to be drawn
 * before the title, or its fill would cover the text.
 */
#include "BlackPopUpButtonButtonCell.h"

#include "BlackGradient.h"
#include "NamedColors.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace {

QColor white(double value) { return QColor::fromRgbF(float(value), float(value), float(value), 1.0f); }

QColor enabledColor(bool enabled) { return enabled ? QColor(Qt::white) : NamedColors::lightGrayColor(); }

QColor halfAlpha(QColor color) {
  color.setAlphaF(0.5f);
  return color;
}

QPainterPath roundedRect(const QRectF& rect) {
  QPainterPath path;
  path.addRoundedRect(rect, 3, 3);
  return path;
}

}  // namespace

QColor BlackPopUpButtonButtonCell::titleColor(bool enabled, bool isUndefined, bool mouseEntered) {
  // The order of the tests is the priority: a disabled, undefined cell under the pointer still
  // gets 0.9.
  if (mouseEntered) return white(0.9);
  if (isUndefined) return white(0.32);
  return enabledColor(enabled);
}

// In the regular size a frame of (0, 0, 100, 26) becomes (1, 2, 96, 20), then an outer rectangle
// of (1.5, 2.5, 95, 19) and an inner one of (2.5, 3.5, 93, 17). The up arrow then has its base at
// y 10.5 from x 84 to 89 and its tip at (86.5, 6.5); the down arrow's base is at y 13.5 and its
// tip at 17.5.
BlackPopUpButtonButtonCell::BezelGeometry BlackPopUpButtonButtonCell::bezelGeometry(const QRectF& frame,
                                                                                    ControlSize size) {
  QRectF rect = frame;
  float scale = 1.0f;
  switch (size) {
    case ControlSize::Regular:
      rect.adjust(1, 2, 1 - 4, 2 - 6);
      break;
    case ControlSize::Small:
      rect.adjust(2, 2, 2 - 5, 2 - 5);
      scale = 0.9f;
      break;
    case ControlSize::Mini:
      rect.setWidth(rect.width() - 2);
      scale = 0.7f;
      break;
  }
  // Moves whole-number edges to pixel centres, so the 0.5 wide outlines stay within one pixel row
  // or column.
  rect.adjust(0.5, 0.5, 0.5 - 1, 0.5 - 1);

  BezelGeometry geometry;
  geometry.outer = rect;
  geometry.inner = rect.adjusted(1, 1, -1, -1);
  // The arrows' x is measured from 0, not from the frame's x.
  const double width = geometry.inner.width();
  const double y = geometry.inner.y();
  // The scale changes only the arrows' y. For a mini frame at y 0 the inner y is 1.5, so the up
  // arrow's base is at (1.5 + 7) * 0.7 = 5.95.
  const double s = scale;
  geometry.upArrow << QPointF(width - 9, (y + 7) * s) << QPointF(width - 4, (y + 7) * s)
                   << QPointF(width - 6.5, (y + 3) * s);
  geometry.downArrow << QPointF(width - 9, (y + 10) * s) << QPointF(width - 4, (y + 10) * s)
                     << QPointF(width - 6.5, (y + 14) * s);
  return geometry;
}

QRectF BlackPopUpButtonButtonCell::focusRingRect(const QRectF& frame) {
  // Only the frame's size counts, not its origin: 100 by 26 gives (3, 2, 93, 23).
  return QRectF(3, 2, frame.width() - 7, frame.height() - 3);
}

void BlackPopUpButtonButtonCell::setEnabled(bool enabled) {
  enabled_ = enabled;
  // The cached title is recoloured in place because attributedTitle() compares the text alone and
  // would not notice this change on a bordered cell.
  attributedTitle_.foregroundColor = enabledColor(enabled);
}

const BlackPopUpButtonButtonCell::StyledTitle& BlackPopUpButtonButtonCell::attributedTitle() {
  if (bordered_ && attributedTitle_.text == title_) return attributedTitle_;
  StyledTitle styled;
  styled.text = title_;
  styled.font = font_;
  // A QFont is sized in points or in pixels, and the unused measure reads -1. The title is one
  // unit smaller than the cell's font, 13 becoming 12; a pixel size of 1 is kept, as 0 is not a
  // valid size.
  if (font_.pointSizeF() > 0) {
    styled.font.setPointSizeF(font_.pointSizeF() - 1);
  } else if (font_.pixelSize() > 1) {
    styled.font.setPixelSize(font_.pixelSize() - 1);
  }
  styled.foregroundColor = titleColor(enabled_, isUndefined_, mouseEntered_);
  styled.alignment = alignment_;
  styled.truncation = Qt::ElideRight;
  attributedTitle_ = styled;
  return attributedTitle_;
}

void BlackPopUpButtonButtonCell::setAttributedTitle(const StyledTitle& title) {
  // A caller may pass back the reference that attributedTitle() returned, and then there is
  // nothing to copy.
  if (&title != &attributedTitle_) attributedTitle_ = title;
}

QRectF BlackPopUpButtonButtonCell::drawTitle(QPainter& painter, const QRectF& frame) {
  QRectF titleFrame = frame;
  if (controlSize_ == ControlSize::Regular) titleFrame.translate(0, -1);
  const StyledTitle& styled = attributedTitle();
  // Measured with the styled font, not font_, since that smaller one is what gets drawn.
  const QString text =
      QFontMetricsF(styled.font).elidedText(styled.text, styled.truncation, titleFrame.width());
  painter.save();
  painter.setFont(styled.font);
  painter.setPen(styled.foregroundColor);
  painter.drawText(titleFrame, int(styled.alignment | Qt::AlignVCenter), text);
  painter.restore();
  return titleFrame;
}

void BlackPopUpButtonButtonCell::drawBezel(QPainter& painter, const QRectF& frame) const {
  const BezelGeometry geometry = bezelGeometry(frame, controlSize_);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);

  const QPainterPath outer = roundedRect(geometry.outer);
  // The view is drawn top-down: the gradient's start is at the top.
  BlackGradient::gradientHighlighted(highlighted_).drawInPath(painter, outer, -90);
  painter.strokePath(outer, QPen(Qt::black, 0.5));

  const QColor innerColor = highlighted_ ? QColor(117, 146, 206) : halfAlpha(NamedColors::grayColor());
  painter.strokePath(roundedRect(geometry.inner), QPen(innerColor, 0.5));

  QPainterPath arrows;
  arrows.addPolygon(geometry.upArrow);
  arrows.closeSubpath();
  arrows.addPolygon(geometry.downArrow);
  arrows.closeSubpath();
  painter.fillPath(arrows, NamedColors::grayColor());
  painter.restore();
}
