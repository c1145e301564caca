/*
 * Carries the player's reports over to the playlist window: item marks, as-run lines,
 * notifications, counters and start times. A new item comes in through playbackItemDidChange,
 * which marks the outgoing clip idle, marks and logs the new one and then makes it the window's
 * current clip. Later status changes go through playbackStatusDidChange, which marks that current
 * clip and so has none to mark until an item has been reported. A stop or close clears the current
 * clip, and an item that next comes in playing counts as the start of a run.
 */
#include "PlaylistWindowPlaybackFeedback.h"

#include "ApplicationDelegateProtocol.h"
#include "EnginePlaybackStatus.h"
#include "NotificationCenter.h"
#include "PlaybackController.h"
#include "PlaylistDocument.h"
#include "PlaylistItemTypes.h"
#include "PlaylistWindowController.h"
#include "PlaylistWindowView.h"
#include "UserDefaults.h"

namespace {

bool isPausedOrHoldingFirstFrame(int32_t status) {
  return status == EnginePlaybackStatusPaused || status == EnginePlaybackStatusHoldFirstFrame;
}

}  // namespace

void PlaylistWindowPlaybackFeedback::playerDelegateRelinquished() {
  // Goes through the whole document and not just the current clip, so a mark or lock left on
  // another item goes too. The window's current clip itself is not cleared here.
  for (const PlaylistItem::Ptr& item : window_.document().playlistItems()) {
    item->setPlaybackStatus(PlaylistItemPlaybackStatusIdle);
    item->setIsLocked(false);
  }
}

void PlaylistWindowPlaybackFeedback::playbackItemDidChange(const PlaylistItem::Ptr& item) {
  PlaylistDocument& document = window_.document();
  const PlaylistWindowServices& services = window_.services();
  PlaybackController* player = window_.videoPlayer();
  const PlaylistItem::Ptr playing = player ? player->currentlyPlayingItem() : nullptr;
  const double duration = playing ? playing->durationInSeconds() : 0;
  // Without an item there is nothing to mark or log; the current clip stays set until a stopped or
  // closed status clears it.
  if (!item) {
    window_.resetCounters();
    return;
  }
  if (services.defaults->boolForKey(QStringLiteral("updateAbsoluteStartTimes"))) {
    document.updatePlaylistItemsAbsoluteStartTimesFromItem(item, player ? player->currentPositionInSeconds() : 0);
  }
  const PlaylistItem::Ptr previous = window_.currentlyPlayingClip();
  // Must come before the new mark: when an item follows itself, the later call wins and it ends up
  // playing, not idle.
  if (previous) previous->setPlaybackStatus(PlaylistItemPlaybackStatusIdle);
  const int32_t status = player ? player->status() : EnginePlaybackStatusClosed;
  if (status == EnginePlaybackStatusPlaying) {
    // No previous clip means that a run begins. Between two items of a run the clip is still set,
    // so nothing is posted.
    if (!previous) services.center->post(QStringLiteral("playlistDocumentDidStart"), &document);
    item->setPlaybackStatus(PlaylistItemPlaybackStatusPlaying);
    // The item is not yet the window's current clip at this point; the delay of the scroll leaves
    // time for setCurrentlyPlayingClip below.
    if (window_.autoFollowPlayback()) window_.scrollToPlayingItemSoon();
  } else if (isPausedOrHoldingFirstFrame(status)) {
    item->setPlaybackStatus(PlaylistItemPlaybackStatusPaused);
  }
  window_.midiAssignment().itemDidStart(item);
  const QSizeF size = item->mediaFileDisplaySize();
  // All five texts go into one arg call, so a "%2" inside a display name is not taken for a
  // placeholder. A 1920 by 1080 clip of 12.5 s gives "1920x1080" and "12.50".
  const QString line = QStringLiteral("CLIP START\t%1 (%2 %3 - %4 - %5)")
                           .arg(item->displayName(), item->videoCodecDescription(),
                                QString::asprintf("%.0fx%.0f", size.width(), size.height()),
                                item->audioCodecDescription(),
                                QString::asprintf("%.2f", item->mediaFileDurationInSeconds()));
  PlaylistDocument* itemDocument = item->document();
  services.application().writeStringToAsRunLog(
      line, itemDocument ? itemDocument->displayName() : document.displayName(), false, false);
  window_.setCurrentlyPlayingClip(item);
  window_.startAnyOptionActionForPlaylistItem(item);
  if (PlaylistWindowView* view = window_.view()) {
    // With chain on, the field shows the length of the whole playlist, otherwise that of the
    // player's item, or 0 when it has none.
    view->setSeconds(PlaylistWindowView::Field::durationTextField,
                     document.chain() ? document.playlistDurationInSeconds() : duration);
    view->setText(PlaylistWindowView::Field::clipInfoTextField, item->displayName());
  }
}

void PlaylistWindowPlaybackFeedback::playbackStatusDidChange(int32_t previous, int32_t status) {
  PlaylistDocument& document = window_.document();
  const PlaylistWindowServices& services = window_.services();
  const PlaylistItem::Ptr current = window_.currentlyPlayingClip();
  switch (status) {
    case EnginePlaybackStatusClosed:
    case EnginePlaybackStatusStopped:
      services.application().writeStringToAsRunLog(QStringLiteral("PLAYBACK STOPPED"), QString(), false, false);
      if (current) current->setPlaybackStatus(PlaylistItemPlaybackStatusIdle);
      // Posted before the current clip is cleared, and just for a document the scheduler uses,
      // while the start notification has no such condition.
      if (document.isUsedByTheScheduler()) services.center->post(QStringLiteral("playlistDocumentDidEnd"), &document);
      window_.setCurrentlyPlayingClip(nullptr);
      window_.resetCounters();
      document.resetAbsoluteStartTimes();
      document.erasePositionCacheFile();
      break;
    case EnginePlaybackStatusPlaying:
      if (isPausedOrHoldingFirstFrame(previous)) window_.writeToAsRunLog(QStringLiteral("PAUSE OFF"));
      if (current) current->setPlaybackStatus(PlaylistItemPlaybackStatusPlaying);
      break;
    case EnginePlaybackStatusPaused:
      window_.writeToAsRunLog(QStringLiteral("PAUSE ON"));
      if (current) current->setPlaybackStatus(PlaylistItemPlaybackStatusPaused);
      break;
    case EnginePlaybackStatusHoldLastFrame:
      if (current) current->setPlaybackStatus(PlaylistItemPlaybackStatusHoldingLastFrame);
      // The clip stays the current one, unlike after a stop, so the item that follows continues
      // the run without a new start notification.
      window_.resetCounters();
      document.erasePositionCacheFile();
      // In cue mode the next row is selected, ready for the next play.
      if (document.cueMode() && !document.chain() && current) {
        // With no next item, or one that is not in the document, the selection stays as it is.
        const PlaylistItem::Ptr next = document.forcedNextValidItemAfterItem(current);
        const std::size_t row = next ? document.indexOfPlaylistItem(next) : kNotFoundIndex;
        if (row != kNotFoundIndex) window_.selectRowsAtIndexes(IndexSet{row});
      }
      break;
    case EnginePlaybackStatusHoldFirstFrame:
      window_.writeToAsRunLog(QStringLiteral("HOLD FIRST FRAME"));
      if (current) current->setPlaybackStatus(PlaylistItemPlaybackStatusPaused);
      break;
    default:
      break;
  }
}
