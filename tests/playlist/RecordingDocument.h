#pragma once

#include "PlaylistDocument.h"
#include "PlaylistItem.h"

#include <QStringList>

// A document that keeps the names of the items it is asked to validate instead of reading their
// media.
class RecordingDocument : public PlaylistDocument {
 public:
  QStringList validated;
  bool validatePlaylistItem(const PlaylistItem::Ptr& item) override {
    validated << item->displayName();
    return false;
  }
};
