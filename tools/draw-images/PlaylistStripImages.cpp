// The playlist window's touch strip images: the transport segments it adds to the Timeline
// pane's play and pause, its mode buttons and its timeline button (white on transparent; the
// strip tints them as templates).
#include "DrawImages.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QString>

#include <cstdio>
#include <functional>

namespace {

const QColor kTemplate(Qt::white);

QImage canvas(int width, int height, const std::function<void(QPainter&, double, double)>& draw) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kTemplate);
  draw(painter, width, height);
  return image;
}

QPen stroke(double width) {
  QPen pen(kTemplate);
  pen.setWidthF(width);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

// A bar and a triangle pointing at it: to the start (left) or to the end (right).
QImage skipSymbol(bool toStart) {
  return canvas(18, 18, [toStart](QPainter& painter, double w, double h) {
    const double barX = toStart ? w * 0.22 : w * 0.68;
    painter.drawRect(QRectF(barX, h * 0.22, w * 0.1, h * 0.56));
    QPolygonF triangle;
    if (toStart) {
      triangle << QPointF(w * 0.78, h * 0.22) << QPointF(w * 0.34, h * 0.5) << QPointF(w * 0.78, h * 0.78);
    } else {
      triangle << QPointF(w * 0.22, h * 0.22) << QPointF(w * 0.66, h * 0.5) << QPointF(w * 0.22, h * 0.78);
    }
    painter.drawPolygon(triangle);
  });
}

QImage stopSymbol() {
  return canvas(18, 18, [](QPainter& painter, double w, double h) {
    painter.drawRoundedRect(QRectF(w * 0.25, h * 0.25, w * 0.5, h * 0.5), 1.5, 1.5);
  });
}

// Two links of a chain, slanted.
QImage chainSymbol() {
  return canvas(24, 18, [](QPainter& painter, double w, double h) {
    painter.setPen(stroke(2));
    painter.setBrush(Qt::NoBrush);
    painter.translate(w / 2, h / 2);
    painter.rotate(-30);
    painter.drawRoundedRect(QRectF(-9.5, -3.5, 11, 7), 3.5, 3.5);
    painter.drawRoundedRect(QRectF(-1.5, -3.5, 11, 7), 3.5, 3.5);
  });
}

// A circle of arrows: an open ring with an arrow head at its gap.
QImage loopSymbol() {
  return canvas(20, 18, [](QPainter& painter, double w, double h) {
    painter.setPen(stroke(2));
    painter.setBrush(Qt::NoBrush);
    const QRectF ring(w * 0.2, h * 0.2, w * 0.6, h * 0.6);
    painter.drawArc(ring, 60 * 16, 290 * 16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kTemplate);
    const QPointF tip(ring.center().x() + ring.width() / 2 * 0.5, ring.top() - 0.5);
    painter.drawPolygon(QPolygonF() << QPointF(tip.x() - 4, tip.y() - 3.5) << QPointF(tip.x() + 2.5, tip.y() + 0.5)
                                    << QPointF(tip.x() - 3.5, tip.y() + 4.5));
  });
}

QImage cueSymbol() {
  return canvas(28, 18, [](QPainter& painter, double w, double h) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(11);
    painter.setFont(font);
    painter.setPen(kTemplate);
    painter.drawText(QRectF(0, 0, w, h), Qt::AlignCenter, QStringLiteral("CUE"));
  });
}

// A key: a ring for the bow, a shaft and two teeth.
QImage keySymbol() {
  return canvas(22, 18, [](QPainter& painter, double w, double h) {
    painter.setPen(stroke(2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(w * 0.27, h * 0.5), 3.6, 3.6);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kTemplate);
    painter.drawRect(QRectF(w * 0.27 + 3.6, h * 0.5 - 1, w * 0.5, 2));
    painter.drawRect(QRectF(w * 0.74, h * 0.5, 2, 4));
    painter.drawRect(QRectF(w * 0.62, h * 0.5, 2, 3));
  });
}

// A track with ticks and a play head across it.
QImage timelineSymbol() {
  return canvas(24, 18, [](QPainter& painter, double w, double h) {
    painter.drawRect(QRectF(w * 0.1, h * 0.5 - 1, w * 0.8, 2));
    for (int tick = 0; tick < 5; ++tick) painter.drawRect(QRectF(w * 0.1 + tick * w * 0.2 - 0.5, h * 0.62, 1, 3));
    painter.drawRoundedRect(QRectF(w * 0.56, h * 0.18, 3, h * 0.64), 1, 1);
  });
}

bool save(const QImage& image, const QDir& folder, const char* name) {
  const QString path = folder.filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
  if (!image.save(path, "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

}  // namespace

bool drawPlaylistStripImages(const QDir& folder) {
  bool ok = save(skipSymbol(true), folder, "NSTouchBarSkipToStartTemplate");
  ok = save(stopSymbol(), folder, "NSTouchBarRecordStopTemplate") && ok;
  ok = save(skipSymbol(false), folder, "NSTouchBarSkipToEndTemplate") && ok;
  ok = save(chainSymbol(), folder, "ChainTemplate") && ok;
  ok = save(loopSymbol(), folder, "LoopTemplate") && ok;
  ok = save(cueSymbol(), folder, "CUETemplate") && ok;
  ok = save(keySymbol(), folder, "KeyTemplate") && ok;
  ok = save(timelineSymbol(), folder, "TimelineTemplate") && ok;
  return ok;
}
