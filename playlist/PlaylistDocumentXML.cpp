// The XML playlist: reading and writing.
#include "PlaylistDocument.h"

bool PlaylistDocument::readFromKLDV3Data(const QByteArray& data, QString* error) {
  (void)data;
  if (error) *error = QStringLiteral("XML playlists cannot be read yet");
  return false;
}
