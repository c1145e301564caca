#pragma once

#include <QVariantMap>

#include <cstdint>

class PlaylistWindowController;

// The playlist window's counters and what 50 ms of time information does to them, the counters'
// choice of item or playlist times, the controls lock with what it disables, the details level
// and the shuffle. Main thread only.
class PlaylistWindowCounters {
 public:
  // Takes the counters' choice from the defaults.
  explicit PlaylistWindowCounters(PlaylistWindowController& window);

  void updatePlaybackTimer(const QVariantMap& timeInformation);
  bool shouldAllowPlaybackControls();
  bool shouldAllowPlaylistEditing();
  void randomize();
  void setDisablePlaybackControls(bool locked, bool animate);
  void lockUnlockButtonPushed();
  void detailsLevelSegmentedControlPushed(int64_t level);
  void showPlaylistElapsedSelected(bool playlist);
  void showPlaylistRemainingSelected(bool playlist);
  void updateCounterContextualMenu();

 private:
  PlaylistWindowController& window_;
  bool showPlaylistRemaining_ = false;
  bool showPlaylistElapsed_ = false;
  double lastSavedItemPosition_ = 0;
};
