#include "DrawImages.h"

bool drawTimelineImages(const QDir& folder) {
  (void)folder;
  return true;
}
