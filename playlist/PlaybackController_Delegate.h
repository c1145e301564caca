#pragma once

#include "PlaylistItem.h"

#include <cstdint>

// The window that follows a player's playback (a playlist window). The player moves this role to
// the window of the document whose item starts; calls come on the main thread.
class PlaybackController_Delegate {
 public:
  virtual ~PlaybackController_Delegate() = default;

  // The window marks itself as the player's delegate and resets its counters.
  virtual void becomePlayerDelegate() = 0;
  // The window stops following the player.
  virtual void relinquishPlayerDelegate() = 0;
  // The item that now plays, or none.
  virtual void playbackItemDidChange(const PlaylistItem::Ptr& item) = 0;
  // An engine playback status.
  virtual void playbackStatusDidChange(int32_t status) = 0;
  virtual void errorOnItem(const PlaylistItem::Ptr& item) = 0;
  // Not called by the player.
  virtual void queuedItemsDidChange() {}
  virtual PlaylistItem::Ptr nextValidItemAfterItem(const PlaylistItem::Ptr& item) {
    (void)item;
    return nullptr;
  }

 protected:
  PlaybackController_Delegate() = default;
  PlaybackController_Delegate(const PlaybackController_Delegate&) = default;
  PlaybackController_Delegate& operator=(const PlaybackController_Delegate&) = default;
};
