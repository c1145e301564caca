#include "GalleryShell.h"

// Placeholder until the preferences window lands.
int writePreferencesGallery(const QDir& out, QJsonArray* preferences) {
  (void)out;
  (void)preferences;
  return 0;
}
