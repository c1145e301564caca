// Draws the program's built-in images into a folder: the default thumbnails, the device-type
// badges and the live item's images. Run once by hand (QT_QPA_PLATFORM=offscreen
// caldrane-draw-images resources/images); the resulting files are committed.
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

#include <cstdio>
#include <utility>
#include <vector>

namespace {

const QColor kBackground(0x2b, 0x2b, 0x2b);
const QColor kForeground(0xc8, 0xc8, 0xc8);

bool saveImage(const QImage& image, const QDir& folder, const QString& name, const char* format, int quality) {
  const QString path = folder.filePath(name);
  if (!image.save(path, format, quality)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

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
  painter.translate(50, 48);
  painter.rotate(-20);
  painter.drawEllipse(QRectF(-7, -5, 14, 10));
  painter.restore();
  painter.save();
  painter.translate(74, 44);
  painter.rotate(-20);
  painter.drawEllipse(QRectF(-7, -5, 14, 10));
  painter.restore();
  painter.drawRect(QRectF(54.5, 16, 3, 31));
  painter.drawRect(QRectF(78.5, 12, 3, 31));
  QPainterPath beam;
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
    const qreal x = strip.left() + 5 + i * 11.5;
    painter.drawRoundedRect(QRectF(x, strip.top() + 3, 6, 5), 1, 1);
    painter.drawRoundedRect(QRectF(x, strip.bottom() - 8, 6, 5), 1, 1);
  }
  painter.setBrush(QColor(0x50, 0x50, 0x50));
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
  painter.drawRoundedRect(QRectF(1, 1, 62, 30), 6, 6);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(label.size() > 8 ? 9 : 11);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(kForeground);
  painter.drawText(QRectF(2, 2, 60, 28), Qt::AlignCenter, label);
  return image;
}

// A video camera: a body with its lens cone and a reel on top, drawn in `box`.
void drawCamera(QPainter& painter, const QRectF& box) {
  const qreal w = box.width();
  const qreal h = box.height();
  const QRectF body(box.left(), box.top() + h * 0.35, w * 0.64, h * 0.65);
  painter.drawRoundedRect(body, h * 0.08, h * 0.08);
  QPainterPath lens;
  lens.moveTo(body.right() - 0.5, body.top() + body.height() * 0.35);
  lens.lineTo(box.right(), body.top() + body.height() * 0.1);
  lens.lineTo(box.right(), body.bottom() - body.height() * 0.1);
  lens.lineTo(body.right() - 0.5, body.bottom() - body.height() * 0.35);
  lens.closeSubpath();
  painter.drawPath(lens);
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
  QImage image(24, 18, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(keyOff ? QColor(0x9a, 0x9a, 0x9a) : QColor(0x30, 0x30, 0x30));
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
    default:  // next
      triangle(16, 7);
      painter.drawRect(QRectF(16, 3, 2, 12));
      break;
  }
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: caldrane-draw-images FOLDER\n");
    return 2;
  }
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  if (!folder.exists()) {
    std::fprintf(stderr, "no folder %s\n", argv[1]);
    return 1;
  }
  bool ok = saveImage(musicNote(), folder, QStringLiteral("MusicNote.jpg"), "JPEG", 85);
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
  for (int segment = 0; segment < int(transport.size()); ++segment) {
    ok = saveImage(transportSymbol(segment, false), folder, transport[segment] + ".png", "PNG", -1) && ok;
    ok = saveImage(transportSymbol(segment, true), folder, transport[segment] + "_KeyOff.png", "PNG", -1) && ok;
  }
  return ok ? 0 : 1;
}
