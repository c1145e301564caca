#pragma once

#include "PlaylistItem.h"

#include <vector>

class PlaylistDocument;

// What the playlist window hands the clip inspector: the document and the items it shows.
class ClipInspectorFeed {
 public:
  virtual ~ClipInspectorFeed() = default;
  // None clears.
  virtual void setCurrentDocument(PlaylistDocument* document) = 0;
  virtual void setClipsArray(const std::vector<PlaylistItem::Ptr>& clips) = 0;
  virtual void updateContents() = 0;
};
