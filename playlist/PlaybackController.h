#pragma once

#include "PlaylistItem.h"

// The player, as the playlist model reaches it.
class PlaybackController {
 public:
  virtual ~PlaybackController() = default;

  // The item played when nothing else is queued: the first playable item of a playlist loaded
  // as the next one.
  virtual PlaylistItem::Ptr nextCuedPlaylistItem() const = 0;
  virtual void setNextCuedPlaylistItem(const PlaylistItem::Ptr& item) = 0;
};
