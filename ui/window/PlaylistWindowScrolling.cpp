/*
 * Scrolls the table to a row and keeps track of whether it still follows the playing one. An
 * animated scroll switches off the handling of bounds changes until its completion callback
 * switches it on again, so the window's own movement is not mistaken for the operator's. A bounds
 * change outside such a scroll ends auto-follow once the playing row is no longer fully visible.
 */
#include "PlaylistWindowScrolling.h"

#include "PlaylistDocument.h"
#include "PlaylistWindowController.h"
#include "PlaylistWindowView.h"

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cmath>

PlaylistWindowScrolling::PlaylistWindowScrolling(PlaylistWindowController& window)
    : window_(window), context_(std::make_unique<QObject>()) {}

// Defined here, where QObject is a complete type; the header just declares it, which is not enough
// for unique_ptr to delete it.
PlaylistWindowScrolling::~PlaylistWindowScrolling() = default;

QPointF PlaylistWindowScrolling::scrollOriginForRow(const QRectF& row, double clipHeight) {
  // A quarter of the whole rows that fit, in whole rows.
  const int64_t rowsThatFit = row.height() > 0 ? int64_t(std::floor(clipHeight / row.height())) : 0;
  // With rows 20 high and a clip height of 410, 20 rows fit and 5 stay above: a row at y 400 gives
  // an origin of 300, one at y 60 gives 0 instead of -40.
  const int64_t rowsAbove = rowsThatFit / 4;
  return QPointF(row.x(), std::max(0.0, row.y() - double(rowsAbove) * row.height()));
}

bool PlaylistWindowScrolling::rowLeavesVisibleArea(const QRectF& row, const QRectF& visible) {
  // Touching an edge still counts as inside: with 100 to 300 visible, a row from 280 to 300 is in
  // view and one from 290 to 310 is not.
  return visible.y() > row.y() || row.y() + row.height() > visible.y() + visible.height();
}

int64_t PlaylistWindowScrolling::playingRow() const {
  const PlaylistItem::Ptr playing = window_.currentlyPlayingClip();
  if (!playing) return -1;
  const std::size_t row = window_.document().indexOfPlaylistItem(playing);
  return row == kNotFoundIndex ? -1 : int64_t(row);
}

void PlaylistWindowScrolling::scrollClipToCenter(int64_t row, bool animation) {
  PlaylistWindowView* view = window_.view();
  if (!view || row < 0 || std::size_t(row) >= window_.document().playlistItemsCount()) return;
  // A request made during an animated scroll is dropped, not queued.
  if (!boundsChangedNotificationsEnabled_) return;
  const QPointF origin = scrollOriginForRow(view->rectOfRow(row), view->visibleRect().height());
  if (animation) {
    // Cleared before the call, so that bounds changes reported from within it are already ignored.
    boundsChangedNotificationsEnabled_ = false;
    // The window outlives its view's animations: the view stops them when it lets go of it.
    view->scrollToOrigin(origin, true, [this] { activePlaylistBoundsChangedNotification(); });
  } else {
    view->scrollToOrigin(origin, false, {});
    activePlaylistBoundsChangedNotification();
  }
}

void PlaylistWindowScrolling::scrollToPlayingItem() {
  const int64_t row = playingRow();
  if (row >= 0) scrollClipToCenter(row, true);
}

void PlaylistWindowScrolling::scrollToPlayingItemSoon() {
  // The context object cancels the timer when it is destroyed, so the captured pointer is not used
  // after that. The row is looked up when the timer fires, not now.
  QTimer::singleShot(100, context_.get(), [this] { scrollToPlayingItem(); });
}

void PlaylistWindowScrolling::now() {
  if (!window_.currentlyPlayingClip()) return;
  // Lifts the block of a scroll still running, which would otherwise make scrollClipToCenter drop
  // this one.
  activePlaylistBoundsChangedNotification();
  const int64_t row = playingRow();
  if (row < 0) return;
  scrollClipToCenter(row, true);
  autoFollowPlayback_ = true;
}

void PlaylistWindowScrolling::playlistBoundsChanged() {
  PlaylistWindowView* view = window_.view();
  if (!view) return;
  if (autoFollowPlayback_ && boundsChangedNotificationsEnabled_) {
    const int64_t row = playingRow();
    if (row >= 0 && rowLeavesVisibleArea(view->rectOfRow(row), view->visibleRect())) autoFollowPlayback_ = false;
  }
  view->setTableScrolling(true);
}
