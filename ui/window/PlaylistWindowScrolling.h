#pragma once

// How the playlist window moves through its table without changing it: whether the table
// follows the playing row. Main thread only.
class PlaylistWindowScrolling {
 public:
  bool autoFollowPlayback() const { return autoFollowPlayback_; }
  // Set by the play requests that start from the window; while on, the table keeps the playing
  // row in view.
  void setAutoFollowPlayback(bool follow) { autoFollowPlayback_ = follow; }

 private:
  bool autoFollowPlayback_ = false;
};
