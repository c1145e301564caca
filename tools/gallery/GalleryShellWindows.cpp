#include "GalleryShell.h"

// Placeholder until the About box, the agreement and the menus land.
int writeShellWindowsGallery(const QDir& out, QJsonObject* about, QJsonObject* agreement, QJsonArray* menus) {
  (void)out;
  (void)about;
  (void)agreement;
  (void)menus;
  return 0;
}
