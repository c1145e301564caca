// The older playlists: property lists of three generations and text playlists.
#include "PlaylistDocument.h"

bool PlaylistDocument::readFromData(const QByteArray& data, const QString& typeName, QString* error) {
  (void)typeName;
  return readFromKLDV3Data(data, error);
}
