/*
 * Turns scrubbing on the progress bars and the accurate slider into seeks of the player. The first
 * five methods pass a bar's events on to the window; the others do the work on the player and the
 * view. A press or the start of a drag records whether the player was playing, and the matching
 * release resumes it just in that case, so the two have to come in pairs. Seeking needs this
 * window to be the player's delegate and its playback controls to be allowed.
 */
#include "PlaylistWindowScrub.h"

#include "ApplicationDelegateProtocol.h"
#include "EnginePlaybackStatus.h"
#include "PlaybackController.h"
#include "PlaylistDocument.h"
#include "PlaylistWindowController.h"
#include "PlaylistWindowView.h"

void PlaylistWindowScrub::setMoviePosition(float position, PlaybackProgressBar sender) {
  window_.setMoviePosition(position, sender);
}

void PlaylistWindowScrub::mouseDownInProgressView(PlaybackProgressBar sender) {
  window_.mouseDownInProgressView(sender);
}

void PlaylistWindowScrub::mouseUpInProgressView(PlaybackProgressBar sender) { window_.mouseUpInProgressView(sender); }

void PlaylistWindowScrub::showScrubView(PlaybackProgressBar sender) { window_.showScrubView(sender); }

void PlaylistWindowScrub::updateScrubTimeInformationsWithPosition(double position, double remaining) {
  window_.updateScrubTimeInformationsWithPosition(position, remaining);
}

void PlaylistWindowScrub::seekToMoviePosition(float position, PlaybackProgressBar sender) {
  // Only the clip bar and the strip's slider seek, in the playing window, unlocked.
  if (!window_.isPlayerDelegate() || !window_.shouldAllowPlaybackControls() || sender == PlaybackProgressBar::Playlist) {
    return;
  }
  PlaybackController* player = window_.videoPlayer();
  if (!player) return;
  const PlaylistItem::Ptr item = player->currentlyPlayingItem();
  if (!item) return;
  const double duration = item->durationInSeconds();
  const double playerPosition = player->currentPositionInSeconds();
  // Near the end of an item that has a successor the seek is refused. The test uses where the
  // player is now, not the position asked for; the last item has no such limit.
  if (window_.document().nextValidItemAfterItem(item) && duration - playerPosition < kSeekMarginBeforeNextItem) return;
  // The position is a fraction of the item's duration: 0.25 of a 120 s item seeks to 30 s.
  player->setCurrentPositionInSeconds(duration * double(position));
}

void PlaylistWindowScrub::decidePauseAfterScrubbing() {
  // Any status other than playing counts as paused, including stopped and holding a frame. The
  // player is not paused here, its state is just noted.
  if (window_.isPlayerDelegate()) pauseAfterScrubbing_ = window_.playbackStatus() != EnginePlaybackStatusPlaying;
}

void PlaylistWindowScrub::resumeUnlessPausedBefore() {
  // A clip that stood still before the scrub stays so after it.
  if (!window_.isPlayerDelegate() || pauseAfterScrubbing_) return;
  if (PlaybackController* player = window_.videoPlayer()) player->resume();
}

void PlaylistWindowScrub::pressOnProgressView() { decidePauseAfterScrubbing(); }

void PlaylistWindowScrub::releaseOnProgressView() { resumeUnlessPausedBefore(); }

void PlaylistWindowScrub::showScrubPopover() {
  PlaylistWindowView* view = window_.view();
  // A popover already on screen keeps the name it was opened with.
  if (!view || view->isScrubPopoverShown()) return;
  PlaybackController* player = window_.videoPlayer();
  // The name is taken from the player just when this window follows it; otherwise the popover
  // opens with an empty name.
  const PlaylistItem::Ptr item = window_.isPlayerDelegate() && player ? player->currentlyPlayingItem() : nullptr;
  view->showScrubPopover(item ? item->displayName() : QString());
}

void PlaylistWindowScrub::showScrubTimes(double position, double remaining) {
  PlaylistWindowView* view = window_.view();
  if (!view) return;
  // Asks the application's player and not the window's, and does not require this window to be the
  // delegate. When that player is not playing, both times read 0.
  PlaybackController* player = window_.services().application().videoPlayer();
  if (player && player->isPlaying()) {
    view->setScrubTimes(position, remaining);
  } else {
    view->setScrubTimes(0, 0);
  }
}

void PlaylistWindowScrub::userStartedDraggingClipPlaybackAccurateProgressSlider() {
  // Opens the slider's action for seeking; it stays open until the drag ends.
  isDraggingClipPlaybackAccurateSlider_ = true;
  decidePauseAfterScrubbing();
}

void PlaylistWindowScrub::userStoppedDraggingClipPlaybackAccurateProgressSlider() {
  // Cleared before playback resumes, so a slider action arriving from then on no longer seeks.
  isDraggingClipPlaybackAccurateSlider_ = false;
  resumeUnlessPausedBefore();
}

void PlaylistWindowScrub::clipPlaybackAccurateProgressSliderAction(double value) {
  // Outside a drag the action is ignored, so a slider value that changes for another reason does
  // not move the player.
  if (!window_.isPlayerDelegate() || !window_.shouldAllowPlaybackControls() || !isDraggingClipPlaybackAccurateSlider_) {
    return;
  }
  PlaybackController* player = window_.videoPlayer();
  if (!player) return;
  const PlaylistItem::Ptr item = player->currentlyPlayingItem();
  const double duration = item ? item->durationInSeconds() : 0;
  const double remaining = duration - player->currentPositionInSeconds();
  // The slider's value is a fraction as well: 0.5 on an 80 s item gives 40 s.
  const double position = value * duration;
  player->setCurrentPositionInSeconds(position);
  if (PlaylistWindowView* view = window_.view()) view->setScrubTimes(position, remaining);
}
