// The clip inspector's toolbar symbols and its warning cross.
#include "DrawImages.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <QString>

#include <cstdio>
#include <functional>
#include <utility>

namespace {

// Draws five small PNG pictures with QPainter and writes them into a folder. Each drawing function
// starts from a clear square canvas, paints from back to front and returns the finished image by
// value. One table pairs each file name with its drawing function, and a single loop draws, saves
// and reports.
const QColor kSymbol(0x50, 0x50, 0x50);

QImage canvas(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised pixels, so this fill is what makes the background clear.
  image.fill(Qt::transparent);
  return image;
}

// A circle holding a small i.
QImage info() {
  QImage image = canvas(32);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x3a, 0x7b, 0xd5));
  painter.drawEllipse(QRectF(2, 2, 28, 28));
  painter.setBrush(Qt::white);
  painter.drawEllipse(QRectF(14, 7.5, 4, 4));
  painter.drawRoundedRect(QRectF(14, 13.5, 4, 11.5), 1, 1);
  return image;
}

// A bar between an in and an out bracket.
QImage inOutPoints() {
  QImage image = canvas(32);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xa0, 0xa0, 0xa0));
  painter.drawRoundedRect(QRectF(2, 14, 28, 4), 2, 2);
  painter.setBrush(QColor(0xe0, 0xb0, 0x20));
  // The yellow part runs from x 9 to 23; the bracket strokes at x 8 and 24 are 2.5 wide and drawn
  // later, so they cover both of its ends.
  painter.drawRect(QRectF(9, 14, 14, 4));
  QPen pen(kSymbol, 2.5);
  pen.setJoinStyle(Qt::MiterJoin);
  painter.setPen(pen);
  // drawPath also fills an open path with the current brush, so the yellow left from the bar would
  // flood the brackets.
  painter.setBrush(Qt::NoBrush);
  QPainterPath in;
  in.moveTo(12, 7);
  in.lineTo(8, 7);
  in.lineTo(8, 25);
  in.lineTo(12, 25);
  painter.drawPath(in);
  QPainterPath out;
  out.moveTo(20, 7);
  out.lineTo(24, 7);
  out.lineTo(24, 25);
  out.lineTo(20, 25);
  painter.drawPath(out);
  return image;
}

// A label tag with a hole, beside lines of text.
QImage category() {
  QImage image = canvas(32);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kSymbol);
  // Rows step by 6.5, so the dots start at 5.5, 12, 18.5 and 25 and the last ends at 29. Dot and
  // bar share a centre line, 7.5 in the first row.
  for (int row = 0; row < 4; ++row) {
    painter.drawEllipse(QRectF(3, 5.5 + row * 6.5, 4, 4));
    painter.drawRoundedRect(QRectF(10, 6 + row * 6.5, 19, 3), 1.5, 1.5);
  }
  return image;
}

// Three sliders with their knobs at different heights.
QImage attributes() {
  QImage image = canvas(32);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const double knobs[] = {20, 9, 15};
  for (int column = 0; column < 3; ++column) {
    // Columns are centred on 7, 16 and 25; with knobs 8 wide the drawing spans 3 to 29.
    const double x = 7 + column * 9;
    painter.setBrush(QColor(0x90, 0x90, 0x90));
    painter.drawRoundedRect(QRectF(x - 1.25, 4, 2.5, 24), 1.25, 1.25);
    painter.setBrush(kSymbol);
    painter.drawRoundedRect(QRectF(x - 4, knobs[column] - 2.5, 8, 5), 1.5, 1.5);
  }
  return image;
}

// A white cross on a red disc.
QImage newCross() {
  QImage image = canvas(16);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0xd8, 0x2c, 0x2c));
  painter.drawEllipse(QRectF(0.5, 0.5, 15, 15));
  QPen pen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap);
  painter.setPen(pen);
  painter.drawLine(QPointF(5, 5), QPointF(11, 11));
  painter.drawLine(QPointF(11, 5), QPointF(5, 11));
  return image;
}

}  // namespace

bool drawInspectorImages(const QDir& folder) {
  const std::pair<const char*, std::function<QImage()>> images[] = {
      {"NSInfo.png", info},           {"InOutPoints.png", inOutPoints}, {"CategoryIcon.png", category},
      {"AttributesInspectorIcon.png", attributes}, {"NewCross.png", newCross},
  };
  bool ok = true;
  for (const auto& [name, draw] : images) {
    const QString path = folder.filePath(QString::fromLatin1(name));
    // A failed save is reported and remembered, but the loop goes on, so the other pictures are
    // still written. The folder must exist already, since saving does not create it.
    if (!draw().save(path, "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
      ok = false;
    }
  }
  return ok;
}
