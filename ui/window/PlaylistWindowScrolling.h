#pragma once

#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <memory>

class PlaylistWindowController;
class QObject;

// How the playlist window moves through its table without changing it: bringing a row into view,
// following the playing row (auto-follow) and noticing when the operator scrolls it away. Main
// thread only.
class PlaylistWindowScrolling {
 public:
  explicit PlaylistWindowScrolling(PlaylistWindowController& window);
  ~PlaylistWindowScrolling();
  PlaylistWindowScrolling(const PlaylistWindowScrolling&) = delete;
  PlaylistWindowScrolling& operator=(const PlaylistWindowScrolling&) = delete;

  // The visible area's origin that brings `row` (its rectangle in the table) into a clip view
  // `clipHeight` high: the row about a quarter of the rows that fit below the top, never above 0.
  static QPointF scrollOriginForRow(const QRectF& row, double clipHeight);
  // Whether `row` lies (partly) outside `visible`, both in the table's coordinates.
  static bool rowLeavesVisibleArea(const QRectF& row, const QRectF& visible);

  bool autoFollowPlayback() const { return autoFollowPlayback_; }
  // Set by the play requests that start from the window; while on, the table keeps the playing
  // row in view.
  void setAutoFollowPlayback(bool follow) { autoFollowPlayback_ = follow; }
  // False while an animated scroll of the window's own runs.
  bool boundsChangedNotificationsEnabled() const { return boundsChangedNotificationsEnabled_; }

  void scrollClipToCenter(int64_t row, bool animation);
  void scrollToPlayingItem();
  // scrollToPlayingItem after 0.1 s; dropped when the window goes first.
  void scrollToPlayingItemSoon();
  void now();
  void playlistBoundsChanged();
  void activePlaylistBoundsChangedNotification() { boundsChangedNotificationsEnabled_ = true; }

 private:
  // The playing item's row, or -1 when nothing plays or it is not in the document.
  int64_t playingRow() const;

  PlaylistWindowController& window_;
  std::unique_ptr<QObject> context_;  // ends the pending scrolls with the window
  bool autoFollowPlayback_ = false;
  bool boundsChangedNotificationsEnabled_ = true;
};
