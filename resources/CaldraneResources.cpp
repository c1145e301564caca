#include "CaldraneResources.h"

#include <QtCore/qglobal.h>

#include <mutex>

// Q_INIT_RESOURCE names a function in the global namespace, so this stays outside any namespace.
static void registerCaldraneResources() {
  Q_INIT_RESOURCE(caldrane);
  Q_INIT_RESOURCE(caldrane_fonts);
}

void initCaldraneResources() {
  static std::once_flag once;
  std::call_once(once, registerCaldraneResources);
}
