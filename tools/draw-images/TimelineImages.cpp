// The Timeline pane's images: the in and out marks of its bar, its play and pause buttons, and
// the touch strip's template images (white on transparent).
#include "DrawImages.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QString>

#include <cstdio>
#include <functional>

namespace {

const QColor kMark(0xf2, 0xc0, 0x1e);
const QColor kGrey(0x9a, 0x9a, 0x9a);
const QColor kTemplate(Qt::white);

QImage canvas(int width, int height, const std::function<void(QPainter&)>& draw) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  draw(painter);
  return image;
}

// A post two points wide at the left edge with a flag: towards the range for the in mark (to the
// right), away from it for the out mark (a flag hanging below the post's top, to the right too,
// but cut back to a hook).
QImage mark(bool in) {
  return canvas(7, 12, [in](QPainter& painter) {
    painter.setBrush(kMark);
    painter.drawRect(QRectF(0, 0, 2, 12));
    QPolygonF flag;
    if (in) {
      flag << QPointF(2, 0) << QPointF(7, 0) << QPointF(2, 5);
    } else {
      flag << QPointF(2, 7) << QPointF(7, 12) << QPointF(2, 12);
    }
    painter.drawPolygon(flag);
  });
}

QImage playSymbol(int size, const QColor& color) {
  return canvas(size, size, [size, color](QPainter& painter) {
    const double s = size;
    painter.setBrush(color);
    painter.drawPolygon(QPolygonF() << QPointF(s * 0.3, s * 0.2) << QPointF(s * 0.8, s * 0.5) << QPointF(s * 0.3, s * 0.8));
  });
}

QImage pauseSymbol(int size, const QColor& color) {
  return canvas(size, size, [size, color](QPainter& painter) {
    const double s = size;
    painter.setBrush(color);
    painter.drawRect(QRectF(s * 0.27, s * 0.2, s * 0.16, s * 0.6));
    painter.drawRect(QRectF(s * 0.57, s * 0.2, s * 0.16, s * 0.6));
  });
}

QImage addSymbol(int size, const QColor& color) {
  return canvas(size, size, [size, color](QPainter& painter) {
    const double s = size;
    painter.setBrush(color);
    painter.drawRect(QRectF(s * 0.44, s * 0.2, s * 0.12, s * 0.6));
    painter.drawRect(QRectF(s * 0.2, s * 0.44, s * 0.6, s * 0.12));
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

bool drawTimelineImages(const QDir& folder) {
  bool ok = save(mark(true), folder, "In Point 2");
  ok = save(mark(false), folder, "Out Point 2") && ok;
  ok = save(playSymbol(20, kGrey), folder, "PlaySmallGrey") && ok;
  ok = save(pauseSymbol(20, kGrey), folder, "PausedSmallGrey") && ok;
  ok = save(playSymbol(18, kTemplate), folder, "NSTouchBarPlayTemplate") && ok;
  ok = save(pauseSymbol(18, kTemplate), folder, "NSTouchBarPauseTemplate") && ok;
  ok = save(addSymbol(18, kTemplate), folder, "NSTouchBarAddTemplate") && ok;
  return ok;
}
