#include "FileLinks.h"

#include <QFileInfo>

QUrl urlByResolvingSymlinksAndAliasesInPath(const QUrl& url) {
  if (!url.isLocalFile()) return QUrl();
  const QFileInfo info(url.toLocalFile());
  // exists() follows links: a link counts as there even when its target is not.
  if (!info.exists() && !info.isSymLink()) return QUrl::fromLocalFile(info.absoluteFilePath());
  const QString resolved = info.canonicalFilePath();
  return resolved.isEmpty() ? QUrl() : QUrl::fromLocalFile(resolved);
}
