// Draws the program's built-in images into a folder: the default thumbnails, the device-type
// badges, the live item's images, the transport symbols, the playlist row's badges and icons and
// the search's wrap arrows.
// Run once by hand (QT_QPA_PLATFORM=offscreen caldrane-draw-images resources/images); the
// resulting files are committed.
#include "DrawImages.h"

#include <QBrush>
#include <QColor>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <utility>
#include <vector>

namespace {

// Shared by the thumbnails and the badges. movieDefault() also paints its sprocket holes in this
// colour, so they look cut through the strip; a separate shade there would break that effect.
const QColor kBackground(0x2b, 0x2b, 0x2b);
const QColor kForeground(0xc8, 0xc8, 0xc8);

// A failed write is reported on stderr and returned as false, so the caller can go on with the
// other images and still fail at the end. The format is passed explicitly and not taken from the
// name's suffix; a quality of -1 asks Qt for its default.
bool saveImage(const QImage& image, const QDir& folder, const QString& name, const char* format, int quality) {
  const QString path = folder.filePath(name);
  if (!image.save(path, format, quality)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

// An opaque format, since JPEG stores no alpha. The fill is needed because a new QImage has
// uninitialised pixels.
QImage thumbnailCanvas() {
  QImage image(120, 68, QImage::Format_RGB32);
  image.fill(kBackground);
  return image;
}

// Two note heads joined by a beam.
QImage musicNote() {
  QImage image = thumbnailCanvas();
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kForeground);
  painter.save();
  // Moving the origin to the head's centre before rotating tilts the ellipse about its own middle.
  // The save and restore round each head keep the second head, the stems and the beam in plain
  // image coordinates.
  painter.translate(50, 48);
  painter.rotate(-20);
  painter.drawEllipse(QRectF(-7, -5, 14, 10));
  painter.restore();
  painter.save();
  painter.translate(74, 44);
  painter.rotate(-20);
  painter.drawEllipse(QRectF(-7, -5, 14, 10));
  painter.restore();
  // Each stem overlaps the right edge of its head. The second note is the first moved 24 right and
  // 4 up: head 50, 48 to 74, 44 and stem 54.5, 16 to 78.5, 12. Move head and stem together.
  painter.drawRect(QRectF(54.5, 16, 3, 31));
  painter.drawRect(QRectF(78.5, 12, 3, 31));
  QPainterPath beam;
  // The beam runs from the left stem's outer edge, 54.5, to the right stem's, 78.5 + 3 = 81.5. It
  // is 7 thick and rises by the same 4 as the notes.
  beam.moveTo(54.5, 16);
  beam.lineTo(81.5, 12);
  beam.lineTo(81.5, 19);
  beam.lineTo(54.5, 23);
  beam.closeSubpath();
  painter.drawPath(beam);
  return image;
}

// A film frame: a strip with sprocket holes above and below a picture area.
QImage movieDefault() {
  QImage image = thumbnailCanvas();
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kForeground);
  const QRectF strip(24, 10, 72, 48);
  painter.drawRoundedRect(strip, 3, 3);
  painter.setBrush(kBackground);
  for (int i = 0; i < 6; ++i) {
    // The holes start at 24 + 5 = 29 and the sixth ends at 29 + 5 * 11.5 + 6 = 92.5, inside the
    // strip's right edge at 96.
    const qreal x = strip.left() + 5 + i * 11.5;
    painter.drawRoundedRect(QRectF(x, strip.top() + 3, 6, 5), 1, 1);
    // QRectF's bottom() is top plus height, here 58, without the off-by-one of QRect. The lower
    // holes span y 50 to 55, leaving the same margin of 3 as the upper ones at 13 to 18.
    painter.drawRoundedRect(QRectF(x, strip.bottom() - 8, 6, 5), 1, 1);
  }
  painter.setBrush(QColor(0x50, 0x50, 0x50));
  // The picture area spans y 21 to 47, which leaves 3 pixels to the holes on both sides.
  painter.drawRect(QRectF(strip.left() + 6, strip.top() + 11, strip.width() - 12, strip.height() - 22));
  return image;
}

// A rounded rectangle with a short label on a dark background.
QImage badge(const QString& label) {
  QImage image(64, 32, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setPen(QPen(kForeground, 1.5));
  painter.setBrush(kBackground);
  // The inset of 1 keeps the outer half of the 1.5 wide outline, 0.75, within the 64 x 32 image.
  painter.drawRoundedRect(QRectF(1, 1, 62, 30), 6, 6);
  QFont font(QStringLiteral("DejaVu Sans"));
  // Labels of more than 8 characters get the smaller type to fit the 60 wide text box: "Graphics
  // S" has 10 and is set at 9 pixels, while "Software" has 8 and stays at 11.
  font.setPixelSize(label.size() > 8 ? 9 : 11);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(kForeground);
  painter.drawText(QRectF(2, 2, 60, 28), Qt::AlignCenter, label);
  return image;
}

// A video camera: a body with its lens cone and a reel on top, drawn in `box`.
void drawCamera(QPainter& painter, const QRectF& box) {
  // The parts are fractions of the box, so one routine serves both the thumbnail and the 16 pixel
  // icon. It sets neither pen nor brush; the caller must do so first.
  const qreal w = box.width();
  const qreal h = box.height();
  const QRectF body(box.left(), box.top() + h * 0.35, w * 0.64, h * 0.65);
  painter.drawRoundedRect(body, h * 0.08, h * 0.08);
  QPainterPath lens;
  // The cone starts half a pixel inside the body so that no antialiased seam shows between them.
  // It widens outwards: its inset from the body's top and bottom falls from 35% of the body's
  // height to 10%.
  lens.moveTo(body.right() - 0.5, body.top() + body.height() * 0.35);
  lens.lineTo(box.right(), body.top() + body.height() * 0.1);
  lens.lineTo(box.right(), body.bottom() - body.height() * 0.1);
  lens.lineTo(body.right() - 0.5, body.bottom() - body.height() * 0.35);
  lens.closeSubpath();
  painter.drawPath(lens);
  // The reels are 0.34 of the height and the body starts at 0.35, so they stand just clear of it:
  // in a box 32 high they end 10.88 down and the body begins at 11.2.
  const qreal reel = h * 0.34;
  painter.drawEllipse(QRectF(body.left() + w * 0.04, box.top(), reel, reel));
  painter.drawEllipse(QRectF(body.left() + w * 0.04 + reel * 1.05, box.top(), reel, reel));
}

// The live item's thumbnail: a camera and the word LIVE beside a dot.
QImage liveThumbnail() {
  QImage image = thumbnailCanvas();
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kForeground);
  drawCamera(painter, QRectF(36, 8, 48, 32));
  // The dot spans y 49 to 57 and the text box 45 to 61, so both are centred on y 53. Moving one
  // means moving the other.
  painter.drawEllipse(QRectF(38, 49, 8, 8));
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(12);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(kForeground);
  painter.drawText(QRectF(50, 45, 40, 16), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("LIVE"));
  return image;
}

// The live item's row icon: the camera alone on a clear background.
QImage smallLiveClipImage() {
  QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kForeground);
  drawCamera(painter, QRectF(1, 2, 14, 12));
  return image;
}

// A transport segment's symbol, 24 x 18, dark on a clear background; lighter in the "_KeyOff"
// form a window shows while it is not the main window.
QImage transportSymbol(int segment, bool keyOff) {
  // The segment number picks the shape, and main() pairs the same number with a file name, so the
  // case order and that list must agree.
  QImage image(24, 18, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(keyOff ? QColor(0x9a, 0x9a, 0x9a) : QColor(0x30, 0x30, 0x30));
  // The tip lies at y 9, half the image's height. The order of the arguments gives the direction:
  // a tip to the right of the base points right, as in (18, 7), and one to the left points left,
  // as in (8, 17).
  const auto triangle = [&](double tipX, double baseX) {
    QPainterPath path;
    path.moveTo(baseX, 3);
    path.lineTo(tipX, 9);
    path.lineTo(baseX, 15);
    path.closeSubpath();
    painter.drawPath(path);
  };
  switch (segment) {
    case 0:  // previous
      // The bar spans x 6 to 8 and the triangle's tip touches it at 8. The next symbol is the
      // exact mirror in the 24 wide image: tip 24 - 8 = 16, base 24 - 17 = 7, bar 16 to 18.
      painter.drawRect(QRectF(6, 3, 2, 12));
      triangle(8, 17);
      break;
    case 1:  // stop
      painter.drawRect(QRectF(7, 4, 10, 10));
      break;
    case 2:  // pause
      painter.drawRect(QRectF(7, 3, 3.5, 12));
      painter.drawRect(QRectF(13.5, 3, 3.5, 12));
      break;
    case 3:  // play
      triangle(18, 7);
      break;
    // Segment 4 lands here, and so would any other number outside 0 to 3.
    default:  // next
      triangle(16, 7);
      painter.drawRect(QRectF(16, 3, 2, 12));
      break;
  }
  return image;
}

// The playlist row's pictures: dark symbols on a clear background, readable on the row's light
// state colours (grey, green, orange, red, blue).
const QColor kGlyph(0x26, 0x26, 0x26);
// For marks laid over a dark shape. A drawer must switch to it after painting that shape, because
// glyph() starts with the dark brush.
const QColor kGlyphLight(0xf4, 0xf4, 0xf4);
const QColor kMarkYellow(0xf2, 0xc4, 0x1a);
const QColor kStrike(0xd0, 0x10, 0x10);

using GlyphDrawer = std::function<void(QPainter&, double size)>;

// Gives each picture a fresh painter with no pen and a kGlyph brush, so a drawer may change either
// without affecting the next picture. An outline therefore needs its own pen. The callback runs
// before the return, so lambdas may capture locals by reference.
QImage glyph(int width, int height, const std::function<void(QPainter&)>& draw) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kGlyph);
  draw(painter);
  return image;
}

// Hands the side to the drawer as a double, so a drawer written in fractions of it can be used at
// several sizes, such as drawHoldLast at 12, 13 and 16.
QImage squareGlyph(int size, const GlyphDrawer& draw) {
  return glyph(size, size, [&](QPainter& painter) { draw(painter, double(size)); });
}

// Fills the box with a triangle pointing right, its tip halfway down the right edge, using the
// painter's current pen and brush.
void playTriangle(QPainter& painter, const QRectF& box) {
  QPainterPath path;
  path.moveTo(box.left(), box.top());
  path.lineTo(box.right(), box.center().y());
  path.lineTo(box.left(), box.bottom());
  path.closeSubpath();
  painter.drawPath(path);
}

// At 16 the triangle spans x 3.52 to 13.44 and y 2.4 to 13.6.
void drawPlaying(QPainter& painter, double s) {
  playTriangle(painter, QRectF(s * 0.22, s * 0.15, s * 0.62, s * 0.7));
}

// The bars run from 0.2 to 0.42 and from 0.58 to 0.8 of the side, so the pair is centred.
void drawPaused(QPainter& painter, double s) {
  painter.drawRect(QRectF(s * 0.2, s * 0.15, s * 0.22, s * 0.7));
  painter.drawRect(QRectF(s * 0.58, s * 0.15, s * 0.22, s * 0.7));
}

// A triangle stopped against a bar.
void drawHoldLast(QPainter& painter, double s) {
  playTriangle(painter, QRectF(s * 0.12, s * 0.15, s * 0.52, s * 0.7));
  // The tip ends at 0.12 + 0.52 = 0.64 and the bar starts at 0.68, which leaves a gap of about
  // half a pixel at 12.
  painter.drawRect(QRectF(s * 0.68, s * 0.15, s * 0.18, s * 0.7));
}

// A dark disc with a light exclamation mark.
void drawOffline(QPainter& painter, double s) {
  painter.drawEllipse(QRectF(s * 0.06, s * 0.06, s * 0.88, s * 0.88));
  // The disc has to be painted before this change of brush; the stroke and the dot of the mark
  // then go over it.
  painter.setBrush(kGlyphLight);
  painter.drawRoundedRect(QRectF(s * 0.43, s * 0.2, s * 0.14, s * 0.4), s * 0.05, s * 0.05);
  painter.drawEllipse(QRectF(s * 0.42, s * 0.66, s * 0.16, s * 0.16));
}

// A dark disc with a light cross.
void drawInvalid(QPainter& painter, double s) {
  painter.drawEllipse(QRectF(s * 0.06, s * 0.06, s * 0.88, s * 0.88));
  // The floor of 1.5 keeps the cross visible on very small images. At 12 the width is already
  // 1.56, so it takes effect below a side of about 11.5.
  painter.setPen(QPen(kGlyphLight, std::max(1.5, s * 0.13), Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(QPointF(s * 0.32, s * 0.32), QPointF(s * 0.68, s * 0.68));
  painter.drawLine(QPointF(s * 0.68, s * 0.32), QPointF(s * 0.32, s * 0.68));
}

// A filled body with an outlined shackle. The brush is cleared between the two, as the later
// shapes are meant to be strokes.
void drawLocked(QPainter& painter, double s) {
  painter.drawRoundedRect(QRectF(s * 0.18, s * 0.45, s * 0.64, s * 0.48), s * 0.06, s * 0.06);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(kGlyph, std::max(1.2, s * 0.11)));
  // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so this is
  // the upper half of the ellipse. Its ends lie at the rectangle's middle, 0.1 + 0.3 = 0.4, where
  // the two legs take over and run to 0.47, just inside the body's top at 0.45.
  painter.drawArc(QRectF(s * 0.3, s * 0.1, s * 0.4, s * 0.6), 0, 180 * 16);
  painter.drawLine(QPointF(s * 0.3, s * 0.4), QPointF(s * 0.3, s * 0.47));
  painter.drawLine(QPointF(s * 0.7, s * 0.4), QPointF(s * 0.7, s * 0.47));
}

// The lock open: the shackle raised and swung to the right.
void drawUnlocked(QPainter& painter, double s) {
  painter.drawRoundedRect(QRectF(s * 0.18, s * 0.45, s * 0.64, s * 0.48), s * 0.06, s * 0.06);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(kGlyph, std::max(1.2, s * 0.11)));
  // The arc's ends are at y 0.02 + 0.25 = 0.27. The right one, at x 0.82, gets a leg down towards
  // the body; the left one, at 0.42, is left hanging, which makes the lock read as open.
  painter.drawArc(QRectF(s * 0.42, s * 0.02, s * 0.4, s * 0.5), 0, 180 * 16);
  painter.drawLine(QPointF(s * 0.82, s * 0.27), QPointF(s * 0.82, s * 0.4));
}

// The empty playlist's invitation: a dashed frame round a film frame and an arrow into it.
QImage dropVideoPlaylistHere() {
  return glyph(220, 150, [](QPainter& painter) {
    const QColor line(0x9a, 0x9a, 0x9a);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(line, 3, Qt::DashLine, Qt::RoundCap));
    // The frame is inset by 4, so the outer half of the 3 wide pen stays within the image.
    painter.drawRoundedRect(QRectF(4, 4, 212, 142), 16, 16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(line);
    painter.drawRoundedRect(QRectF(76, 62, 68, 44), 4, 4);
    painter.setBrush(QColor(0xf0, 0xf0, 0xf0));
    for (int hole = 0; hole < 5; ++hole) {
      // The fifth hole ends at 80 + 4 * 13 + 7 = 139, inside the film's right edge at 144. The
      // rows keep 3 pixels from the film's edges and 3 from the picture area between them.
      painter.drawRect(QRectF(80 + hole * 13, 65, 7, 5));
      painter.drawRect(QRectF(80 + hole * 13, 98, 7, 5));
    }
    painter.drawRect(QRectF(80, 73, 60, 22));
    painter.setBrush(line);
    QPainterPath arrow;
    // The arrow is symmetrical about x 110, the middle of both the image and the film. Its tip at
    // y 56 stops 6 above the film's top.
    arrow.moveTo(103, 18);
    arrow.lineTo(117, 18);
    arrow.lineTo(117, 38);
    arrow.lineTo(128, 38);
    arrow.lineTo(110, 56);
    arrow.lineTo(92, 38);
    arrow.lineTo(103, 38);
    arrow.closeSubpath();
    painter.drawPath(arrow);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(line);
    painter.drawText(QRectF(0, 112, 220, 26), Qt::AlignCenter, QStringLiteral("Drop clips here"));
  });
}

// "CC" in a dark rounded box; struck through in red when the captions are not kept.
QImage closedCaption(bool notPreserved) {
  return glyph(20, 12, [&](QPainter& painter) {
    painter.setBrush(notPreserved ? QColor(0x70, 0x70, 0x70) : kGlyph);
    painter.drawRoundedRect(QRectF(0.5, 0.5, 19, 11), 2.5, 2.5);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(9);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(kGlyphLight);
    painter.drawText(QRectF(0, 0, 20, 12), Qt::AlignCenter, QStringLiteral("CC"));
    if (notPreserved) {
      // Drawn last so that it crosses the letters. With a width of 1.6 the round ends reach 0.8
      // further, to y 0.2 and 11.8, and still fit the height of 12.
      painter.setPen(QPen(kStrike, 1.6, Qt::SolidLine, Qt::RoundCap));
      painter.drawLine(QPointF(2, 11), QPointF(18, 1));
    }
  });
}

// A yellow triangle with a dark exclamation mark.
QImage warning() {
  return squareGlyph(12, [](QPainter& painter, double s) {
    QPainterPath path;
    path.moveTo(s / 2, 0.6);
    path.lineTo(s - 0.6, s - 0.8);
    path.lineTo(0.6, s - 0.8);
    path.closeSubpath();
    // This outline is for the triangle alone. The pen is cleared again before the exclamation
    // mark, whose 1.5 wide strokes would otherwise grow by 0.4 on each side.
    painter.setPen(QPen(kGlyph, 0.8));
    painter.setBrush(kMarkYellow);
    painter.drawPath(path);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kGlyph);
    painter.drawRect(QRectF(s / 2 - 0.75, s * 0.33, 1.5, s * 0.32));
    painter.drawRect(QRectF(s / 2 - 0.75, s * 0.72, 1.5, 1.5));
  });
}

// An edit point's mark: a yellow bracket, "[" for the in point and "]" for the out point.
QImage editPoint(bool in) {
  return glyph(9, 13, [&](QPainter& painter) {
    QPainterPath path;
    // The direction depends on the upright alone: x 1 to 4 for the in point, 5 to 8 for the out
    // point. The arms span 1 to 8 in both.
    path.addRect(QRectF(in ? 1 : 5, 0.5, 3, 12));
    path.addRect(QRectF(1, 0.5, 7, 2.5));
    path.addRect(QRectF(1, 10, 7, 2.5));
    painter.setPen(QPen(kGlyph, 0.8));
    painter.setBrush(kMarkYellow);
    // The upright and the arms overlap. Merging them gives one outline; without it the pen would
    // trace the inner edges, and the path's default odd-even rule would leave the overlaps
    // unfilled.
    painter.drawPath(path.simplified());
  });
}

// A centred square, 2.6 to 10.4 when the side is 13.
void drawStopAtEnd(QPainter& painter, double s) {
  painter.drawRect(QRectF(s * 0.2, s * 0.2, s * 0.6, s * 0.6));
}

// An open ring whose end carries an arrow head.
void drawLoop(QPainter& painter, double s) {
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(kGlyph, s * 0.13, Qt::SolidLine, Qt::FlatCap));
  const QRectF ring(s * 0.18, s * 0.18, s * 0.64, s * 0.64);
  // The arc starts at 100 degrees, just left of the top, and runs 290 anticlockwise to 390, that
  // is 30. The gap of 70 degrees is at the upper right. Flat caps keep the stroke from reaching
  // into it.
  painter.drawArc(ring, 100 * 16, 290 * 16);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kGlyph);
  QPainterPath head;
  // The head sits level with the ring's top, at 0.18, and points right into the gap. It is filled,
  // so the pen and brush are swapped first.
  head.moveTo(s * 0.5, s * 0.02);
  head.lineTo(s * 0.72, s * 0.18);
  head.lineTo(s * 0.5, s * 0.36);
  head.closeSubpath();
  painter.drawPath(head);
}

// Two links of a chain.
void drawChain(QPainter& painter, double s) {
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(kGlyph, s * 0.12));
  painter.save();
  // With the origin at the centre, the links can be laid out along a horizontal axis and tilted
  // together, rising to the right.
  painter.translate(s / 2, s / 2);
  painter.rotate(-45);
  // The corner radius is half the link's height, which makes the ends semicircles. The links span
  // -0.46 to 0.06 and -0.06 to 0.46, mirror images that overlap by 0.12 of the side, the same as
  // the stroke's width.
  painter.drawRoundedRect(QRectF(-s * 0.46, -s * 0.16, s * 0.52, s * 0.32), s * 0.16, s * 0.16);
  painter.drawRoundedRect(QRectF(-s * 0.06, -s * 0.16, s * 0.52, s * 0.32), s * 0.16, s * 0.16);
  painter.restore();
}

// A frame with a diagonal double arrow.
void drawResize(QPainter& painter, double s) {
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(kGlyph, 1));
  // A 1 wide pen centred on half pixels covers exactly the outermost pixels, so the frame stays
  // crisp: at 13 the lines run along 0.5 and 12.5.
  painter.drawRect(QRectF(0.5, 0.5, s - 1, s - 1));
  painter.setPen(QPen(kGlyph, 1.3));
  painter.drawLine(QPointF(s * 0.28, s * 0.72), QPointF(s * 0.72, s * 0.28));
  painter.setPen(Qt::NoPen);
  painter.setBrush(kGlyph);
  QPainterPath heads;
  // Each head is a right-angled triangle with its corner on the diagonal, the second being the
  // first turned half round. The line's ends at 0.28 and 0.72 lie inside the heads, which hides
  // them.
  heads.moveTo(s * 0.8, s * 0.2);
  heads.lineTo(s * 0.8, s * 0.5);
  heads.lineTo(s * 0.5, s * 0.2);
  heads.closeSubpath();
  heads.moveTo(s * 0.2, s * 0.8);
  heads.lineTo(s * 0.2, s * 0.5);
  heads.lineTo(s * 0.5, s * 0.8);
  heads.closeSubpath();
  painter.drawPath(heads);
}

// A lightning bolt.
void drawAction(QPainter& painter, double s) {
  QPainterPath bolt;
  // The two level steps, at 0.56 on the left and 0.4 on the right, give the outline its zigzag.
  bolt.moveTo(s * 0.6, s * 0.02);
  bolt.lineTo(s * 0.2, s * 0.56);
  bolt.lineTo(s * 0.48, s * 0.56);
  bolt.lineTo(s * 0.36, s * 0.98);
  bolt.lineTo(s * 0.8, s * 0.4);
  bolt.lineTo(s * 0.52, s * 0.4);
  bolt.closeSubpath();
  painter.drawPath(bolt);
}

// A loudspeaker with a plus.
void drawAudioGain(QPainter& painter, double s) {
  QPainterPath speaker;
  speaker.moveTo(s * 0.05, s * 0.36);
  speaker.lineTo(s * 0.22, s * 0.36);
  speaker.lineTo(s * 0.46, s * 0.14);
  speaker.lineTo(s * 0.46, s * 0.86);
  speaker.lineTo(s * 0.22, s * 0.64);
  speaker.lineTo(s * 0.05, s * 0.64);
  speaker.closeSubpath();
  painter.drawPath(speaker);
  // Both bars of the plus are 0.4 by 0.12 and centred on 0.76, 0.51; shift them together.
  painter.drawRect(QRectF(s * 0.56, s * 0.45, s * 0.4, s * 0.12));
  painter.drawRect(QRectF(s * 0.7, s * 0.31, s * 0.12, s * 0.4));
}

// Two arrows pointing opposite ways: the fields swap places.
void drawReverseField(QPainter& painter, double s) {
  const auto arrow = [&](double x, bool up) {
    QPainterPath head;
    const double tip = up ? s * 0.05 : s * 0.95;
    const double base = up ? s * 0.42 : s * 0.58;
    head.moveTo(x, tip);
    head.lineTo(x + s * 0.2, base);
    head.lineTo(x - s * 0.2, base);
    head.closeSubpath();
    painter.drawPath(head);
    // The shaft is half the side long and has to meet the head's base. Upwards it runs from 0.42
    // to 0.92; downwards it starts at 0.08 and ends at the base, 0.58.
    const double shaftTop = up ? base : s * 0.08;
    painter.drawRect(QRectF(x - s * 0.06, shaftTop, s * 0.12, s * 0.5));
  };
  // The heads reach 0.2 to each side, so they span 0.08 to 0.48 and 0.52 to 0.92 and do not touch.
  arrow(s * 0.28, true);
  arrow(s * 0.72, false);
}

// A round five-pin socket: the pins on an arc below a notch.
void drawMIDI(QPainter& painter, double s) {
  painter.drawEllipse(QRectF(s * 0.04, s * 0.04, s * 0.92, s * 0.92));
  painter.setBrush(kGlyphLight);
  const double r = s * 0.28;
  for (int pin = 0; pin < 5; ++pin) {
    const double angle = std::numbers::pi * pin / 4.0;  // 0 right, pi/2 bottom, pi left
    // Since y grows downwards, a positive sine puts the pins in the lower half. Pin 0 is at 0.78,
    // 0.5, pin 2 at 0.5, 0.78 and pin 4 at 0.22, 0.5. The light brush stays set for the notch.
    const QPointF centre(s / 2 + r * std::cos(angle), s / 2 + r * std::sin(angle));
    painter.drawEllipse(centre, s * 0.07, s * 0.07);
  }
  painter.drawRect(QRectF(s * 0.42, s * 0.1, s * 0.16, s * 0.12));
}

// Pairs each picture with its file name less the ".png" that main() adds. The names must differ,
// or a later picture would overwrite an earlier one. The same drawing may appear under two names,
// as the closed lock does.
std::vector<std::pair<QString, QImage>> rowImages() {
  return {
      {QStringLiteral("Playing"), squareGlyph(16, drawPlaying)},
      {QStringLiteral("Paused"), squareGlyph(16, drawPaused)},
      {QStringLiteral("HoldLastFrameBadge"), squareGlyph(16, drawHoldLast)},
      {QStringLiteral("HoldLastSmall"), squareGlyph(12, drawHoldLast)},
      {QStringLiteral("Offline"), squareGlyph(16, drawOffline)},
      {QStringLiteral("OfflineSmall"), squareGlyph(12, drawOffline)},
      {QStringLiteral("Locked"), squareGlyph(16, drawLocked)},
      {QStringLiteral("LockedSmall"), squareGlyph(12, drawLocked)},
      {QStringLiteral("Invalid"), squareGlyph(16, drawInvalid)},
      {QStringLiteral("SmallInvalid"), squareGlyph(12, drawInvalid)},
      {QStringLiteral("CC"), closedCaption(false)},
      {QStringLiteral("CCNotPreserved"), closedCaption(true)},
      {QStringLiteral("Warning"), warning()},
      {QStringLiteral("InPoint_Yellow"), editPoint(true)},
      {QStringLiteral("OutPoint_Yellow"), editPoint(false)},
      {QStringLiteral("StopAtEnd"), squareGlyph(13, drawStopAtEnd)},
      {QStringLiteral("HoldLastFrame"), squareGlyph(13, drawHoldLast)},
      {QStringLiteral("Chain"), squareGlyph(13, drawChain)},
      {QStringLiteral("Loop"), squareGlyph(13, drawLoop)},
      {QStringLiteral("resize"), squareGlyph(13, drawResize)},
      {QStringLiteral("Action"), squareGlyph(13, drawAction)},
      {QStringLiteral("AudioVolumeGain"), squareGlyph(13, drawAudioGain)},
      {QStringLiteral("ReverseFieldBadge"), squareGlyph(13, drawReverseField)},
      {QStringLiteral("MIDI"), squareGlyph(13, drawMIDI)},
      {QStringLiteral("NSLockLockedTemplate"), squareGlyph(16, drawLocked)},
      {QStringLiteral("NSLockUnlockedTemplate"), squareGlyph(16, drawUnlocked)},
      {QStringLiteral("DropVideoPlaylistHere"), dropVideoPlaylistHere()},
  };
}

// The search's wrap overlay: a light arrow that turns back to a bar, up to the top of the list
// ("returnToBeginning") or down to its end ("returnToEnding"), 80 x 80 on a clear background.
QImage returnArrow(bool toBeginning) {
  QImage image(80, 80, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!toBeginning) {
    // Maps y to 80 - y, so the code below describes the upward form alone: the bar at y 10 to 16
    // comes out at 64 to 70. The translation must come before the flip, or everything would land
    // outside the image.
    painter.translate(0, 80);
    painter.scale(1, -1);
  }
  const QColor light(0xf0, 0xf0, 0xf0);
  painter.setPen(Qt::NoPen);
  painter.setBrush(light);
  painter.drawRoundedRect(QRectF(14, 10, 52, 6), 3, 3);
  QPen pen(light, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  QPainterPath tail;
  tail.moveTo(40, 34);
  tail.lineTo(40, 56);
  // The circle's centre is 52, 56 with radius 12, so its 180 degree point is the current point,
  // 40, 56, and no joining line is added. The sweep goes anticlockwise through the bottom to 64,
  // 56, from where the short leg rises.
  tail.arcTo(QRectF(40, 44, 24, 24), 180, 180);
  tail.lineTo(64, 46);
  painter.drawPath(tail);
  painter.setPen(Qt::NoPen);
  painter.setBrush(light);
  QPainterPath head;
  // The head covers the tail's upper end: the round cap reaches y 30.5, where the head is already
  // wider than the 7 wide stroke. The tip stops 6 short of the bar.
  head.moveTo(40, 22);
  head.lineTo(53, 38);
  head.lineTo(27, 38);
  head.closeSubpath();
  painter.drawPath(head);
  return image;
}

}  // namespace

// Exit status 2 means wrong usage, 1 a missing folder or at least one image that could not be
// written, and 0 that everything was written.
int main(int argc, char** argv) {
  // Needed before any text is drawn, as Qt's fonts depend on it. It also removes the options Qt
  // itself understands from argc and argv, so the count below must be checked after it.
  QGuiApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: caldrane-draw-images FOLDER\n");
    return 2;
  }
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  // The folder is not created, so a mistyped path stops the run before anything is drawn.
  if (!folder.exists()) {
    std::fprintf(stderr, "no folder %s\n", argv[1]);
    return 1;
  }
  bool ok = saveImage(musicNote(), folder, QStringLiteral("MusicNote.jpg"), "JPEG", 85);
  // The call stands to the left of && here and below, so each image is still attempted after a
  // failure. With ok first, one failure would skip the rest.
  ok = saveImage(movieDefault(), folder, QStringLiteral("MovieDefault.jpg"), "JPEG", 85) && ok;
  const std::vector<std::pair<QString, QString>> badges = {
      {QStringLiteral("Source_AJA.png"), QStringLiteral("Card A")},
      {QStringLiteral("Source_DeckLink.png"), QStringLiteral("Card B")},
      {QStringLiteral("Source_Deltacast.png"), QStringLiteral("Card C")},
      {QStringLiteral("Source_KLDV.png"), QStringLiteral("Software")},
      {QStringLiteral("Source_KLDN.png"), QStringLiteral("Network")},
      {QStringLiteral("Source_KLDCGS.png"), QStringLiteral("Graphics S")},
      {QStringLiteral("Source_KLDCG.png"), QStringLiteral("Graphics")},
  };
  for (const auto& [name, label] : badges) ok = saveImage(badge(label), folder, name, "PNG", -1) && ok;
  ok = saveImage(liveThumbnail(), folder, QStringLiteral("Live.png"), "PNG", -1) && ok;
  ok = saveImage(smallLiveClipImage(), folder, QStringLiteral("SmallLiveClipImage.png"), "PNG", -1) && ok;
  const QStringList transport = {QStringLiteral("PreviousSmall"), QStringLiteral("StopSmall"),
                                 QStringLiteral("PausedSmall"), QStringLiteral("PlaySmall"),
                                 QStringLiteral("NextSmall")};
  // The index chooses both the name and the symbol: 3 gives PlaySmall.png and
  // PlaySmall_KeyOff.png. A sixth name would fall into the default case and repeat the next
  // symbol.
  for (int segment = 0; segment < int(transport.size()); ++segment) {
    ok = saveImage(transportSymbol(segment, false), folder, transport[segment] + ".png", "PNG", -1) && ok;
    ok = saveImage(transportSymbol(segment, true), folder, transport[segment] + "_KeyOff.png", "PNG", -1) && ok;
  }
  for (const auto& [name, image] : rowImages()) ok = saveImage(image, folder, name + ".png", "PNG", -1) && ok;
  ok = saveImage(returnArrow(true), folder, QStringLiteral("returnToBeginning.png"), "PNG", -1) && ok;
  ok = saveImage(returnArrow(false), folder, QStringLiteral("returnToEnding.png"), "PNG", -1) && ok;
  // These groups write into the same folder and report success the same way, so their failures
  // count towards the exit status too.
  ok = drawInspectorImages(folder) && ok;
  ok = drawTimelineImages(folder) && ok;
  ok = drawPreferencesImages(folder) && ok;
  ok = drawPlaylistStripImages(folder) && ok;
  ok = drawSupportImages(folder) && ok;
  return ok ? 0 : 1;
}
