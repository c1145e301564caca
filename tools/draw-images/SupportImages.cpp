// The contact-support window's "Verified" tick, 32 x 32 on a clear background.
#include "DrawImages.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QString>

#include <cstdio>

// Paints a white tick on a green disc and saves it as Verified.png in the folder, returning false
// with a message when the file cannot be written. The drawing sits in its own block so that the
// painter is finished with the image before it is saved.
bool drawSupportImages(const QDir& folder) {
  QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(1, 123, 2));
    painter.drawEllipse(QRectF(1, 1, 30, 30));
    QPen tick(Qt::white);
    tick.setWidthF(3.6);
    tick.setCapStyle(Qt::RoundCap);
    tick.setJoinStyle(Qt::RoundJoin);
    painter.setPen(tick);
    // Without this the open tick would be filled with green as if its ends were joined.
    painter.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(8.5, 16.5);
    path.lineTo(13.5, 21.5);
    path.lineTo(23.5, 10.5);
    painter.drawPath(path);
  }
  const QString path = folder.filePath(QStringLiteral("Verified.png"));
  if (!image.save(path, "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  return true;
}
