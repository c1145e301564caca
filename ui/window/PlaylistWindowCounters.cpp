/*
 * Turns the player's time information into what the playlist window shows, and keeps the settings
 * that steer the display. Each accepted tick in updatePlaybackTimer fills the view's fields,
 * sliders and progress bars, then may write a resume record to the document, and ends by letting
 * the window run its due actions. The two booleans for playlist or item times are read from the
 * defaults at construction, changed by the menu handlers and used on the next tick. The lock lives
 * in the player; the permission checks here ask it each time. A missing view or player is
 * tolerated throughout.
 */
#include "PlaylistWindowCounters.h"

#include "EnginePlaybackStatus.h"
#include "IndexSet.h"
#include "PlaybackController.h"
#include "PlaylistDocument.h"
#include "PlaylistItem.h"
#include "PlaylistWindowController.h"
#include "PlaylistWindowView.h"
#include "TimeInformations.h"
#include "UserDefaults.h"

#include <algorithm>

PlaylistWindowCounters::PlaylistWindowCounters(PlaylistWindowController& window) : window_(window) {
  UserDefaults& defaults = *window_.services().defaults;
  showPlaylistRemaining_ = defaults.boolForKey(QStringLiteral("showPlaylistRemaining"));
  // This exact key string is also written by showPlaylistElapsedSelected; both must change
  // together or the stored choice is no longer found.
  showPlaylistElapsed_ = defaults.boolForKey(QStringLiteral("showPlaylistElasped"));
}

void PlaylistWindowCounters::updatePlaybackTimer(const QVariantMap& information) {
  if (!window_.isPlayerDelegate()) return;
  PlaybackController* player = window_.videoPlayer();
  if (!player) return;
  // Playing, paused or holding the first frame (or a later status); the last frame keeps them.
  const int32_t status = player->status();
  // Leaving here also skips the resume record and the window's actions, not just the display.
  if (status < EnginePlaybackStatusPlaying || status == EnginePlaybackStatusHoldLastFrame) return;
  const double position = information.value(kTimeInformationClipPositionTimeKey).toDouble();
  const double playlistElapsed = information.value(kTimeInformationPlaylistElapsedTimeKey).toDouble();
  const double remaining = information.value(kTimeInformationClipRemainingTimeKey).toDouble();
  const double playlistRemaining = information.value(kTimeInformationPlaylistRemainingTimeKey).toDouble();
  const auto item = information.value(kTimeInformationCurrentlyPlayingItemKey).value<PlaylistItem::Ptr>();
  const double itemDuration = item ? item->durationInSeconds() : 0;
  // With no current item, or one of zero length, the fraction stays 0 instead of dividing by zero.
  const double fraction = itemDuration > 0 ? player->currentPositionInSeconds() / itemDuration : 0;
  if (PlaylistWindowView* view = window_.view()) {
    using Field = PlaylistWindowView::Field;
    view->setSeconds(Field::elapsedBigTextField, showPlaylistElapsed_ ? playlistElapsed : position);
    view->setSeconds(Field::remainingBigTextField, showPlaylistRemaining_ ? playlistRemaining : remaining);
    view->setSeconds(Field::elapsedTextField, position);
    view->setClipProgressValue(fraction);
    // While the user drags this slider, playback must not pull it away from the hand.
    if (!window_.isDraggingClipPlaybackAccurateSlider()) view->setAccurateSliderValue(fraction);
    window_.setTimelineSliderTouchBarValue(fraction);
    view->setScrubTimes(position, remaining);
    PlaylistDocument& document = window_.document();
    // Without chaining the playlist bar mirrors the clip's own fraction. With it, 30 s elapsed of
    // a 120 s playlist gives 0.25, and a playlist of zero length leaves the bar as it was.
    if (!document.chain()) {
      view->setPlaylistProgressValue(fraction);
    } else if (const double playlistDuration = document.playlistDurationInSeconds(); playlistDuration > 0) {
      view->setPlaylistProgressValue(playlistElapsed / playlistDuration);
    }
  }
  // The resume record follows the position in steps of five seconds, and at every jump back.
  const double advance = position - lastSavedItemPosition_;
  // With 10 last saved, 15 writes nothing, 15.04 writes, and 3 writes at once because the advance
  // is -7.
  if (advance > 5 || advance < 0) {
    PlaylistDocument& document = window_.document();
    const std::size_t index = document.indexOfPlaylistItem(window_.currentlyPlayingClip());
    // A playing clip that is not in the document is recorded as index -1.
    document.saveCurrentRestartItemIndex(index == kNotFoundIndex ? -1 : int64_t(index), position);
    lastSavedItemPosition_ = position;
  }
  window_.executeActionsIfNeeded();
}

bool PlaylistWindowCounters::shouldAllowPlaybackControls() {
  PlaybackController* player = window_.videoPlayer();
  return !player || !player->isLocked();
}

bool PlaylistWindowCounters::shouldAllowPlaylistEditing() {
  PlaybackController* player = window_.videoPlayer();
  // A locked player blocks editing just in the window that is its delegate; other windows stay
  // editable.
  return !player || !player->isLocked() || !window_.isPlayerDelegate();
}

void PlaylistWindowCounters::randomize() {
  if (!shouldAllowPlaylistEditing()) {
    if (PlaylistWindowView* view = window_.view()) view->beep();
    return;
  }
  window_.document().randomize();
  window_.reloadDurationAndInOutPoints();
  window_.reloadClipTableView();
}

void PlaylistWindowCounters::setDisablePlaybackControls(bool locked, bool animate) {
  (void)animate;
  PlaylistWindowView* view = window_.view();
  if (!view) return;
  view->setLockButtonState(locked ? 1 : 0);
  view->setLockButtonImage(locked ? QStringLiteral("NSLockLockedTemplate") : QStringLiteral("NSLockUnlockedTemplate"));
  PlaybackController* player = window_.videoPlayer();
  // The key button needs three things at once: controls unlocked, a player present, and that
  // player in ARGB.
  view->setKeyButtonEnabled(!locked && player && player->isARGB());
  view->setPlaybackControlsEnabled(!locked);
}

void PlaylistWindowCounters::lockUnlockButtonPushed() {
  PlaybackController* player = window_.videoPlayer();
  PlaylistWindowView* view = window_.view();
  // The button's state is the input here, with 1 meaning locked, the same coding
  // setDisablePlaybackControls writes.
  if (player && view) player->setIsLocked(view->lockButtonState() == 1);
}

void PlaylistWindowCounters::detailsLevelSegmentedControlPushed(int64_t level) {
  // Clamped before the cast, since a negative level would wrap to a huge unsigned number.
  window_.document().setDetailsLevel(uint64_t(std::max<int64_t>(level, 0)));
  UserDefaults& defaults = *window_.services().defaults;
  defaults.setInteger(QStringLiteral("DefaultDetailsLevel"), level);
  defaults.synchronize();
  // The document's change has laid the rows out again; the selected row stays in sight.
  PlaylistWindowView* view = window_.view();
  if (!view) return;
  const IndexSet selected = view->selectedRows();
  // An empty selection passes -1, as an empty set has no last element to read.
  view->scrollRowToVisibleAfterRelayout(selected.empty() ? -1 : int64_t(*selected.rbegin()));
}

void PlaylistWindowCounters::showPlaylistElapsedSelected(bool playlist) {
  showPlaylistElapsed_ = playlist;
  UserDefaults& defaults = *window_.services().defaults;
  defaults.setBool(QStringLiteral("showPlaylistElasped"), playlist);
  defaults.synchronize();
  updateCounterContextualMenu();
}

void PlaylistWindowCounters::showPlaylistRemainingSelected(bool playlist) {
  showPlaylistRemaining_ = playlist;
  UserDefaults& defaults = *window_.services().defaults;
  defaults.setBool(QStringLiteral("showPlaylistRemaining"), playlist);
  defaults.synchronize();
  updateCounterContextualMenu();
}

void PlaylistWindowCounters::updateCounterContextualMenu() {
  if (PlaylistWindowView* view = window_.view()) view->setCounterMenuStates(showPlaylistElapsed_, showPlaylistRemaining_);
}
