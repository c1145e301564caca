#pragma once

#include "PlaylistItem.h"

#include <memory>

// Holds one item without keeping it alive.
class PlaylistItemAccessor {
 public:
  PlaylistItemAccessor() = default;

  // None once the item has gone.
  PlaylistItem::Ptr playlistItem() const { return playlistItem_.lock(); }
  void setPlaylistItem(const PlaylistItem::Ptr& item) { playlistItem_ = item; }

  // A new holder of the same item; the item is not copied.
  std::unique_ptr<PlaylistItemAccessor> copy() const { return std::make_unique<PlaylistItemAccessor>(*this); }

 private:
  std::weak_ptr<PlaylistItem> playlistItem_;
};
