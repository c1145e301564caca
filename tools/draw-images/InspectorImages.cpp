#include "DrawImages.h"

bool drawInspectorImages(const QDir& folder) {
  (void)folder;
  return true;
}
