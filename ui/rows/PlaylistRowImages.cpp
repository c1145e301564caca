#include "PlaylistRowImages.h"

#include "CaldraneResources.h"

#include <QHash>

namespace PlaylistRowImages {

const QPixmap& image(const QString& name) {
  static QHash<QString, QPixmap> images;
  const auto found = images.constFind(name);
  if (found != images.constEnd()) return *found;
  initCaldraneResources();
  QPixmap pixmap;
  if (!name.isEmpty()) pixmap.load(QStringLiteral(":/images/") + name + QStringLiteral(".png"));
  return *images.insert(name, pixmap);
}

}  // namespace PlaylistRowImages
