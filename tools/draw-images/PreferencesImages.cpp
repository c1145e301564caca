// The preferences window's toolbar symbols, 32 x 32 on a clear background.
#include "DrawImages.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRadialGradient>
#include <QRectF>
#include <QString>

#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <utility>

namespace {

// Paints the toolbar symbols and two status lights as PNG files. Each symbol function gets a fresh
// 32 x 32 canvas, lays down the dark or coloured body first and puts lighter details over it. The
// two lights come from one function that takes the colour and makes its own smaller image. A table
// of file names and functions drives the loop that draws and saves them.
const QColor kDark(0x4a, 0x4a, 0x4a);
const QColor kLight(0xf4, 0xf4, 0xf4);

QImage canvas() {
  QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// A toothed wheel with a hole.
QImage general() {
  QImage image = canvas();
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x78, 0x78, 0x80));
  for (int tooth = 0; tooth < 8; ++tooth) {
    // Each tooth is drawn in a frame moved to the centre and turned by 45 degrees times its
    // number. Without save and restore these moves would add up from tooth to tooth.
    painter.save();
    painter.translate(16, 16);
    painter.rotate(45.0 * tooth);
    // The tooth reaches from 15 down to 7 units from the centre, and the disc drawn next has
    // radius 11, so the inner 4 units are hidden and 4 stick out.
    painter.drawRoundedRect(QRectF(-3, -15, 6, 8), 1.5, 1.5);
    painter.restore();
  }
  painter.drawEllipse(QRectF(5, 5, 22, 22));
  // The hole is painted in the light colour, not cut out, so it stays light on any background.
  painter.setBrush(kLight);
  painter.drawEllipse(QRectF(11.5, 11.5, 9, 9));
  return image;
}

// A screen on a foot with a play triangle.
QImage playback() {
  QImage image = canvas();
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kDark);
  painter.drawRoundedRect(QRectF(2, 4, 28, 19), 2, 2);
  painter.drawRect(QRectF(13, 23, 6, 3));
  painter.drawRoundedRect(QRectF(8, 26, 16, 3), 1.5, 1.5);
  painter.setBrush(QColor(0x2f, 0x6f, 0xc9));
  // Inset by 2 on each side of the 28 x 19 body, which leaves an even dark frame.
  painter.drawRect(QRectF(4, 6, 24, 15));
  QPainterPath play;
  play.moveTo(13, 9);
  play.lineTo(21, 13.5);
  play.lineTo(13, 18);
  play.closeSubpath();
  painter.setBrush(kLight);
  painter.drawPath(play);
  return image;
}

// A box with a row of sockets and a red and a green light.
QImage tallyvox() {
  QImage image = canvas();
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kDark);
  painter.drawRoundedRect(QRectF(2, 8, 28, 16), 3, 3);
  painter.setBrush(kLight);
  // Sockets start at x 5, 11, 17 and 23, so the last ends at 27, inside the box's right edge at
  // 30.
  for (int socket = 0; socket < 4; ++socket) painter.drawEllipse(QRectF(5 + socket * 6, 17, 4, 4));
  painter.setBrush(QColor(0xe0, 0x30, 0x30));
  painter.drawEllipse(QRectF(6, 10.5, 5, 5));
  painter.setBrush(QColor(0x30, 0xc0, 0x40));
  painter.drawEllipse(QRectF(13, 10.5, 5, 5));
  return image;
}

// A switcher panel: two rows of buttons and a fader.
QImage atem() {
  QImage image = canvas();
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kDark);
  painter.drawRoundedRect(QRectF(1, 7, 30, 18), 2.5, 2.5);
  for (int column = 0; column < 4; ++column) {
    // The brush is set twice per column because the rows light different buttons: the second in
    // the upper row is red, the third in the lower row is green.
    painter.setBrush(column == 1 ? QColor(0xe0, 0x30, 0x30) : kLight);
    painter.drawRoundedRect(QRectF(3.5 + column * 5, 10, 3.5, 3.5), 0.8, 0.8);
    painter.setBrush(column == 2 ? QColor(0x30, 0xc0, 0x40) : kLight);
    painter.drawRoundedRect(QRectF(3.5 + column * 5, 17, 3.5, 3.5), 0.8, 0.8);
  }
  painter.setBrush(QColor(0x90, 0x90, 0x90));
  painter.drawRect(QRectF(25.5, 9.5, 2, 13));
  painter.setBrush(kLight);
  painter.drawRoundedRect(QRectF(23.5, 13, 6, 3.5), 1, 1);
  return image;
}

// A camera body with a red recording dot.
QImage liveIcon() {
  QImage image = canvas();
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kDark);
  painter.drawRoundedRect(QRectF(2, 9, 20, 15), 2.5, 2.5);
  QPainterPath lens;
  // The lens starts at x 22, exactly the body's right edge, so the two shapes join without a gap.
  lens.moveTo(22, 14);
  lens.lineTo(30, 10);
  lens.lineTo(30, 23);
  lens.lineTo(22, 19);
  lens.closeSubpath();
  painter.drawPath(lens);
  painter.setBrush(QColor(0xe0, 0x30, 0x30));
  painter.drawEllipse(QRectF(5, 12, 5, 5));
  return image;
}

// The letters "CG" on a rounded tile.
QImage cg() {
  QImage image = canvas();
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x8a, 0x3f, 0xc0));
  painter.drawRoundedRect(QRectF(2, 4, 28, 24), 4, 4);
  // No family is named, so the application's default font is used and the letter shapes can differ
  // between machines. The pixel size keeps the height independent of the screen's resolution.
  QFont font;
  font.setPixelSize(15);
  font.setBold(true);
  painter.setFont(font);
  // Text is drawn with the pen, so the NoPen used for the tile would leave the letters invisible.
  painter.setPen(kLight);
  painter.drawText(QRectF(2, 4, 28, 24), Qt::AlignCenter, QStringLiteral("CG"));
  return image;
}

// Three linked nodes.
QImage node() {
  QImage image = canvas();
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPointF points[] = {{16, 6}, {6, 25}, {26, 25}};
  painter.setPen(QPen(kDark, 2.5));
  // The lines go first so that the discs cover their ends and corners.
  painter.drawLine(points[0], points[1]);
  painter.drawLine(points[1], points[2]);
  painter.drawLine(points[2], points[0]);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x2f, 0x9f, 0x8f));
  for (const QPointF& point : points) painter.drawEllipse(point, 4.5, 4.5);
  return image;
}

// A round status light, 16 x 16: a lit dome with a darker rim and a highlight.
QImage statusLight(const QColor& colour) {
  QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // darker(160) divides the colour's brightness by 1.6 for the rim, and lighter(150) below
  // multiplies it by 1.5 for the centre of the dome.
  painter.setPen(QPen(colour.darker(160), 1));
  // The gradient's centre lies up and to the left of the disc's centre at 8, 8, which makes the
  // light seem to fall from there.
  QRadialGradient dome(QPointF(6.5, 6), 8);
  dome.setColorAt(0, colour.lighter(150));
  dome.setColorAt(1, colour);
  painter.setBrush(dome);
  // The pen is 1 wide and centred on the outline, so the rim covers 1 to 15 and stays clear of the
  // image's edge.
  painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(255, 255, 255, 150));
  painter.drawEllipse(QRectF(4.5, 3.5, 4, 3));
  return image;
}

QImage green() { return statusLight(QColor(0x2e, 0xb8, 0x3e)); }
QImage red() { return statusLight(QColor(0xd8, 0x2c, 0x2c)); }

}  // namespace

bool drawPreferencesImages(const QDir& folder) {
  const std::pair<const char*, std::function<QImage()>> images[] = {
      {"NSPreferencesGeneral.png", general}, {"Playback.png", playback}, {"Tallyvox.png", tallyvox},
      {"ATEM.png", atem}, {"LiveIcon.png", liveIcon}, {"cg.png", cg}, {"Caldrane_Node.png", node},
      {"Green.png", green}, {"Red.png", red},
  };
  bool ok = true;
  for (const auto& [name, draw] : images) {
    const QString path = folder.filePath(QString::fromLatin1(name));
    // One failed file makes the result false without stopping the rest.
    if (!draw().save(path, "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
      ok = false;
    }
  }
  return ok;
}
