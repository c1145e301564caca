#pragma once

#include <QString>

class PlaylistWindowController;

// The playlist window's progress side: the counters' reset and the summary lines under the
// table (the playlist's duration and item count, the selection's). Main thread only.
class PlaylistWindowProgress {
 public:
  explicit PlaylistWindowProgress(PlaylistWindowController& window) : window_(window) {}

  void resetCounters();
  void updateClipCountTextField();
  QString playlistDurationString();
  void updateSelectedClipsTextField();

 private:
  // The first player's rate, for the timecodes.
  double playerFramesPerSecond();

  PlaylistWindowController& window_;
};
