#include "PlaylistRowImages.h"

#include <QHash>

#include "CaldraneResources.h"

namespace PlaylistRowImages {

QPixmap image(const QString& name) {
  // Kept past the application's end, as pixmaps must not outlive it.
  static auto& images = *new QHash<QString, QPixmap>;
  const auto found = images.constFind(name);
  if (found != images.constEnd()) return *found;
  initCaldraneResources();
  QPixmap pixmap;
  if (!name.isEmpty()) pixmap.load(QStringLiteral(":/images/") + name + QStringLiteral(".png"));
  return *images.insert(name, pixmap);
}

}  // namespace PlaylistRowImages
