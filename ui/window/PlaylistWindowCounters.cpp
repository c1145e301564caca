#include "PlaylistWindowCounters.h"

#include "EnginePlaybackStatus.h"
#include "PlaybackController.h"
#include "PlaylistDocument.h"
#include "PlaylistWindowController.h"
#include "PlaylistWindowView.h"
#include "TimeInformations.h"
#include "UserDefaults.h"

#include <algorithm>

PlaylistWindowCounters::PlaylistWindowCounters(PlaylistWindowController& window) : window_(window) {
  UserDefaults& defaults = *window_.services().defaults;
  showPlaylistRemaining_ = defaults.boolForKey(QStringLiteral("showPlaylistRemaining"));
  showPlaylistElapsed_ = defaults.boolForKey(QStringLiteral("showPlaylistElasped"));
}

void PlaylistWindowCounters::updatePlaybackTimer(const QVariantMap& information) {
  if (!window_.isPlayerDelegate()) return;
  PlaybackController* player = window_.videoPlayer();
  if (!player) return;
  const int32_t status = player->status();
  if (status < EnginePlaybackStatusPlaying || status == EnginePlaybackStatusHoldLastFrame) return;
  const double position = information.value(kTimeInformationClipPositionTimeKey).toDouble();
  const double playlistElapsed = information.value(kTimeInformationPlaylistElapsedTimeKey).toDouble();
  const double remaining = information.value(kTimeInformationClipRemainingTimeKey).toDouble();
  const double playlistRemaining = information.value(kTimeInformationPlaylistRemainingTimeKey).toDouble();
  if (PlaylistWindowView* view = window_.view()) {
    using Field = PlaylistWindowView::Field;
    view->setSeconds(Field::elapsedBigTextField, showPlaylistElapsed_ ? playlistElapsed : position);
    view->setSeconds(Field::remainingBigTextField, showPlaylistRemaining_ ? playlistRemaining : remaining);
    view->setSeconds(Field::elapsedTextField, position);
  }
  // The resume record follows the position in steps of five seconds, and at every jump back.
  const double advance = position - lastSavedItemPosition_;
  if (advance > 5 || advance < 0) {
    PlaylistDocument& document = window_.document();
    const std::size_t index = document.indexOfPlaylistItem(window_.currentlyPlayingClip());
    document.saveCurrentRestartItemIndex(index == kNotFoundIndex ? -1 : int64_t(index), position);
    lastSavedItemPosition_ = position;
  }
}

bool PlaylistWindowCounters::shouldAllowPlaybackControls() {
  PlaybackController* player = window_.videoPlayer();
  return !player || !player->isLocked();
}

bool PlaylistWindowCounters::shouldAllowPlaylistEditing() {
  PlaybackController* player = window_.videoPlayer();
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
  PlaybackController* player = window_.videoPlayer();
  view->setKeyButtonEnabled(!locked && player && player->isARGB());
  view->setPlaybackControlsEnabled(!locked);
}

void PlaylistWindowCounters::lockUnlockButtonPushed() {
  PlaybackController* player = window_.videoPlayer();
  PlaylistWindowView* view = window_.view();
  if (player && view) player->setIsLocked(view->lockButtonState() == 1);
}

void PlaylistWindowCounters::detailsLevelSegmentedControlPushed(int64_t level) {
  window_.document().setDetailsLevel(uint64_t(std::max<int64_t>(level, 0)));
  UserDefaults& defaults = *window_.services().defaults;
  defaults.setInteger(QStringLiteral("DefaultDetailsLevel"), level);
  defaults.synchronize();
}

void PlaylistWindowCounters::showPlaylistElapsedSelected(bool playlist) {
  showPlaylistElapsed_ = playlist;
  UserDefaults& defaults = *window_.services().defaults;
  defaults.setBool(QStringLiteral("showPlaylistElasped"), playlist);
  defaults.synchronize();
}

void PlaylistWindowCounters::showPlaylistRemainingSelected(bool playlist) {
  showPlaylistRemaining_ = playlist;
  UserDefaults& defaults = *window_.services().defaults;
  defaults.setBool(QStringLiteral("showPlaylistRemaining"), playlist);
  defaults.synchronize();
}
