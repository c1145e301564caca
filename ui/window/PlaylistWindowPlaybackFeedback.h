#pragma once

#include "PlaylistItem.h"

#include <cstdint>

class PlaylistWindowController;

// What the player's reports do in the window that follows it: the items' playback marks, the
// as-run lines, the start times, the resume record and the cue of the next row. Main thread only.
class PlaylistWindowPlaybackFeedback {
 public:
  explicit PlaylistWindowPlaybackFeedback(PlaylistWindowController& window) : window_(window) {}

  // The window stopped following the player: every item idle and unlocked.
  void playerDelegateRelinquished();
  void playbackItemDidChange(const PlaylistItem::Ptr& item);
  // The player went from `previous` to `status`, which differ.
  void playbackStatusDidChange(int32_t previous, int32_t status);

 private:
  PlaylistWindowController& window_;
};
