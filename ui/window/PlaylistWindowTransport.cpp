/*
 * Turns button presses, keys, switcher triggers and GPI operations into requests to the window's
 * player. Requests for an item end in the player's playItem, by one of two routes: playClip and
 * cueClip check the item and return the player's answer, while playAt and playAtStart drop it. The
 * player and the view are fetched from the window on each call and tested for null, so nothing is
 * cached except the speed. Several actions require this window to be the player's delegate, and
 * the playback lock is tested at the entry points that honour it, not in the shared helpers.
 * As-run lines are written before the action and so record the request, not its outcome.
 */
#include "PlaylistWindowTransport.h"

#include "EnginePlaybackStatus.h"
#include "NotificationCenter.h"
#include "PlaybackController.h"
#include "PlaylistDocument.h"
#include "PlaylistItemTypes.h"
#include "PlaylistWindowController.h"
#include "PlaylistWindowView.h"
#include "UserDefaults.h"

#include <QDir>

#include <algorithm>
#include <cmath>

namespace {

// Both states are left through resume(), so callers treat an item waiting on its first frame like
// a paused one.
bool isPausedOrHoldingFirstFrame(int32_t status) {
  return status == EnginePlaybackStatusPaused || status == EnginePlaybackStatusHoldFirstFrame;
}

// Keeps repeated steps of 0.1 from piling up binary fractions: 0.7999999 becomes 0.8 before the
// next step is taken. Halves round away from zero.
double roundedToTenth(double rate) { return std::round(rate * 10) / 10; }

}  // namespace

void PlaylistWindowTransport::writeToAsRunLog(const QString& text) const { window_.writeToAsRunLog(text); }

void PlaylistWindowTransport::playbackControlsPushed(int segment) {
  // Every sender of the segments, not only the window's disabled control, honours the lock.
  if (!window_.shouldAllowPlaybackControls()) return;
  // With an empty playlist no segment acts or writes a line, stop included.
  if (window_.document().playlistItemsCount() == 0) return;
  PlaybackController* player = window_.videoPlayer();
  switch (segment) {
    case 0:
      window_.setAutoFollowPlayback(true);
      writeToAsRunLog(QStringLiteral("MANUAL SKIP TO PREVIOUS"));
      skipToPreviousButtonPushed();
      break;
    case 1:
      writeToAsRunLog(QStringLiteral("MANUAL STOP"));
      stopPlaybackButtonPushed();
      break;
    // The pause segment is a toggle decided by the player's status. A missing player counts as
    // closed, and closed or stopped matches neither branch, so no line is written then.
    case 2: {
      const int32_t status = player ? player->status() : EnginePlaybackStatusClosed;
      if (status == EnginePlaybackStatusPlaying) {
        writeToAsRunLog(QStringLiteral("MANUAL PAUSE ON"));
        pauseButtonPushed();
      } else if (isPausedOrHoldingFirstFrame(status)) {
        writeToAsRunLog(QStringLiteral("MANUAL PAUSE OFF"));
        releasePauseButtonPushed();
      }
      break;
    }
    case 3:
      window_.setAutoFollowPlayback(true);
      writeToAsRunLog(QStringLiteral("MANUAL PLAY"));
      playButtonPushed();
      break;
    case 4:
      window_.setAutoFollowPlayback(true);
      writeToAsRunLog(QStringLiteral("MANUAL SKIP TO NEXT"));
      skipToNextButtonPushed();
      break;
    default:
      break;
  }
}

// What play means depends on the status: paused or waiting on the first frame resumes the same
// item, while stopped, playing or holding the last frame starts the selection through doubleClick.
// Pressing play during playback therefore starts the selected item from its beginning.
void PlaylistWindowTransport::playButtonPushed() {
  PlaybackController* player = window_.videoPlayer();
  if (!player) return;
  switch (player->status()) {
    case EnginePlaybackStatusClosed:
      // A closed output has to open first; if startOutput fails, no item is started and the
      // auto-follow setting stays as it was.
      if (player->startOutput()) doubleClick(false);
      break;
    case EnginePlaybackStatusStopped:
    case EnginePlaybackStatusPlaying:
    case EnginePlaybackStatusHoldLastFrame:
      doubleClick(false);
      break;
    case EnginePlaybackStatusPaused:
    case EnginePlaybackStatusHoldFirstFrame:
      player->resume();
      break;
    default:
      break;
  }
}

// Ignored in a window that is not the player's delegate, so it can't stop playback that belongs to
// another window.
void PlaylistWindowTransport::stopPlaybackButtonPushed() {
  if (!window_.isPlayerDelegate()) return;
  PlaybackController* player = window_.videoPlayer();
  if (player && player->status() != EnginePlaybackStatusStopped) player->stop();
  PlaylistDocument& document = window_.document();
  // Posted even when the player was already stopped or absent: it reports the operator's request,
  // not a change of the player's state.
  if (document.isUsedByTheScheduler()) {
    window_.services().center->post(QStringLiteral("userDidStopAPlaylistUsedByTheScheduler"), &document);
  }
}

void PlaylistWindowTransport::pauseButtonPushed() {
  if (!window_.isPlayerDelegate()) return;
  if (PlaybackController* player = window_.videoPlayer()) player->pause();
}

void PlaylistWindowTransport::releasePauseButtonPushed() {
  if (!window_.isPlayerDelegate()) return;
  if (PlaybackController* player = window_.videoPlayer()) player->resume();
  // Releasing a pause also brings the window forward; pausing does not.
  if (PlaylistWindowView* view = window_.view()) view->makeKeyAndOrderFront();
}

// Passes a null item on to the player, which goFiveSecondsBeforeEndOfCurrentClip relies on.
// Callers for whom null means "do nothing" test first or use playAtStart.
void PlaylistWindowTransport::playAt(const PlaylistItem::Ptr& item, double position, bool cue) {
  if (PlaybackController* player = window_.videoPlayer()) {
    player->playItem(item, position, cue, window_.document().shouldHoldLastFrameForItem(item));
  }
}

void PlaylistWindowTransport::playAtStart(const PlaylistItem::Ptr& item, bool cue) {
  if (item) playAt(item, 0, cue);
}

void PlaylistWindowTransport::skipToPreviousButtonPushed() {
  PlaybackController* player = window_.videoPlayer();
  if (!player) return;
  const PlaylistItem::Ptr current = player->currentlyPlayingItem();
  if (!current) return;
  PlaylistDocument& document = window_.document();
  PlaylistItem::Ptr target = document.forcedPreviousValidItemBeforeItem(current);
  // Past two seconds the skip restarts the current item instead: at 2.0 s it goes to the previous
  // one, at 2.1 s back to the start of this one. Restarting also works when there is no previous
  // item.
  if (player->currentPositionInSeconds() > 2) target = current;
  playAtStart(target, document.cueMode());
}

void PlaylistWindowTransport::skipToNextButtonPushed() {
  PlaybackController* player = window_.videoPlayer();
  if (!player) return;
  const PlaylistItem::Ptr current = player->currentlyPlayingItem();
  if (!current) return;
  PlaylistDocument& document = window_.document();
  const PlaylistItem::Ptr target = document.forcedNextValidItemAfterItem(current);
  // An item in chain mode overrides the document's cue mode, so skipping from it starts the next
  // item without a cue. From an item in another mode, the document decides.
  const bool cue = current->playbackMode() == PlaylistItemPlaybackModeChain ? false : document.cueMode();
  playAtStart(target, cue);
}

// Refuses an item that is null, not playable or no longer in this document, and otherwise returns
// the player's answer. It does not test the lock; doubleClick does so before calling it. The
// document's cue mode applies, so a successful call may cue the item.
bool PlaylistWindowTransport::playClip(const PlaylistItem::Ptr& item, double atPosition) {
  PlaylistDocument& document = window_.document();
  if (!item || !item->isPlayable() || document.indexOfPlaylistItem(item) == kNotFoundIndex) return false;
  PlaybackController* player = window_.videoPlayer();
  if (!player) return false;
  return player->playItem(item, atPosition, document.cueMode(), document.shouldHoldLastFrameForItem(item));
}

// Makes the same checks as playClip but cues whatever the document's mode, and leaves the
// last-frame choice to the caller.
bool PlaylistWindowTransport::cueClip(const PlaylistItem::Ptr& item, double atPosition, bool holdLastFrame) {
  if (!item || !item->isPlayable() || window_.document().indexOfPlaylistItem(item) == kNotFoundIndex) return false;
  PlaybackController* player = window_.videoPlayer();
  if (!player) return false;
  return player->playItem(item, atPosition, true, holdLastFrame);
}

bool PlaylistWindowTransport::playClipAtIndex(int64_t index, double atPosition) {
  PlaylistDocument& document = window_.document();
  // The sign is tested before the cast to an unsigned type. With three items, indexes 0 to 2 pass.
  if (index < 0 || std::size_t(index) >= document.playlistItemsCount()) return false;
  return playClip(document.playlistItemAtIndex(std::size_t(index)), atPosition);
}

bool PlaylistWindowTransport::startPlaybackAtPlaylistPosition(double position, bool cue) {
  PlaylistDocument& document = window_.document();
  PlaylistItem::Ptr item;
  double offset = 0;
  // The document turns a position in the whole playlist into an item and an offset within it; both
  // are used below.
  if (!document.findValidPlaylistItem(&item, position, &offset) || !item) return false;
  // With cue false the request goes through playClip, where the document's cue mode can still cue
  // the item. Passing true cues it in either mode.
  const bool started = cue ? cueClip(item, offset, document.shouldHoldLastFrameForItem(item)) : playClip(item, offset);
  if (started) {
    window_.setAutoFollowPlayback(true);
    if (PlaylistWindowView* view = window_.view()) view->makeKeyAndOrderFront();
  }
  return started;
}

// Returns -1 both without a view and without a selection, so callers need one test. Of several
// selected rows it takes the set's first, unlike tableSelectedRow.
int64_t PlaylistWindowTransport::firstSelectedRow() const {
  PlaylistWindowView* view = window_.view();
  if (!view) return -1;
  const IndexSet rows = view->selectedRows();
  return rows.empty() ? -1 : int64_t(*rows.begin());
}

PlaylistItem::Ptr PlaylistWindowTransport::selectedItemOrFirstPlayable() const {
  PlaylistDocument& document = window_.document();
  const int64_t row = firstSelectedRow();
  if (row >= 0) {
    // A row that yields no item falls through to the first playable one. The selected item itself
    // is returned without asking whether it is playable.
    if (PlaylistItem::Ptr item = document.playlistItemAtIndex(std::size_t(row))) return item;
  }
  return document.firstPlayableItem();
}

// Serves both the table's double click, which uses the clicked row, and the play requests from
// buttons and keys, which use the selection. A click outside the rows does nothing, while a
// request without a selection falls back to the first playable item.
void PlaylistWindowTransport::doubleClick(bool fromTable) {
  if (!window_.shouldAllowPlaybackControls()) return;
  PlaylistDocument& document = window_.document();
  PlaylistWindowView* view = window_.view();
  const int64_t row = fromTable ? (view ? view->clickedRow() : -1) : firstSelectedRow();
  PlaylistItem::Ptr item;
  if (row >= 0 && document.playlistItemsCount() > 0) {
    item = document.playlistItemAtIndex(std::size_t(row));
    // Narrows the selection to the row being started: with rows 2, 4 and 5 selected, a play
    // request leaves only row 2.
    if (item) window_.selectRowsAtIndexes(IndexSet{std::size_t(row)});
  } else {
    if (fromTable) return;
    item = document.firstPlayableItem();
  }
  // Auto-follow takes the result of the start, so a refused item switches it off.
  if (item) window_.setAutoFollowPlayback(playClip(item, 0));
}

// Passes cue as true, so the item is cued even when the document's cue mode is off; playAtStart
// ignores the request if there is no next item.
void PlaylistWindowTransport::cueNextClip() {
  playAtStart(window_.document().forcedNextValidItemAfterItem(window_.currentlyPlayingClip()), true);
}

void PlaylistWindowTransport::cueSelectedClip() { playAtStart(selectedItemOrFirstPlayable(), true); }

void PlaylistWindowTransport::playSelectedClip() { playAtStart(selectedItemOrFirstPlayable(), false); }

void PlaylistWindowTransport::reCueCurrentClip() { playAtStart(window_.currentlyPlayingClip(), true); }

void PlaylistWindowTransport::rePlayCurrentClip() { playAtStart(window_.currentlyPlayingClip(), false); }

// Counts back from the playing item or, when nothing plays, from the selected or first playable
// one.
void PlaylistWindowTransport::goFiveSecondsBeforeEndOfPreviousClip() {
  PlaylistDocument& document = window_.document();
  if (document.playlistItemsCount() == 0) return;
  PlaybackController* player = window_.videoPlayer();
  if (!player) return;
  PlaylistItem::Ptr reference = player->currentlyPlayingItem();
  if (!reference) reference = selectedItemOrFirstPlayable();
  if (!reference) return;
  const PlaylistItem::Ptr target = document.forcedPreviousValidItemBeforeItem(reference);
  if (!target) return;
  // The clamp handles items shorter than five seconds: 60 s starts at 55, 3 s starts at 0 and not
  // at -2.
  playAt(target, std::max(0.0, target->durationInSeconds() - 5), document.cueMode());
}

void PlaylistWindowTransport::goFiveSecondsBeforeEndOfCurrentClip() {
  PlaylistDocument& document = window_.document();
  if (document.playlistItemsCount() == 0) return;
  PlaybackController* player = window_.videoPlayer();
  if (!player) return;
  const PlaylistItem::Ptr current = player->currentlyPlayingItem();
  PlaylistItem::Ptr target;
  if (current) {
    // With less than five seconds left, the jump moves on to the next item. In a 60 s item, a
    // press at 40 s goes to 55; a press at 56 s, with 4 s left, goes to the last five seconds of
    // the next item.
    target = current->durationInSeconds() - player->currentPositionInSeconds() < 5
                 ? document.forcedNextValidItemAfterItem(current)
                 : current;
  } else {
    target = selectedItemOrFirstPlayable();
    if (!target) return;
  }
  // Near the end of the last item: no item named, the player follows its own next-item rule.
  playAt(target, target ? std::max(0.0, target->durationInSeconds() - 5) : 0, document.cueMode());
}

// Stores the rate first, so it is kept even without a view or player, then updates the slider, the
// label and the player together. The rate must be above zero because of the logarithm.
void PlaylistWindowTransport::setSpeedStep(double rate) {
  speed_ = rate;
  if (PlaylistWindowView* view = window_.view()) {
    // The slider is logarithmic: a rate of 0.1 sits at about 6.91, 1.0 at about 9.21 and 3.3 at
    // about 10.40.
    view->setSpeedSliderPosition(std::log(rate * 10000));
    view->setText(PlaylistWindowView::Field::speedLabel, QString::asprintf("Speed: %0.02f", rate));
  }
  if (PlaybackController* player = window_.videoPlayer()) player->setMovieRate(rate);
}

// The clamp comes before the subtraction, so the lowest result is 0.1: 1.0 gives 0.9, while 0.1 is
// raised to 0.2 and gives 0.1 again.
void PlaylistWindowTransport::speedStepDown() { setSpeedStep(std::max(roundedToTenth(speed_), 0.2) - 0.1); }

// The mirror of the step down, with 3.3 as the highest result: 3.3 is lowered to 3.2 and comes
// back to 3.3.
void PlaylistWindowTransport::speedStepUp() { setSpeedStep(std::min(roundedToTenth(speed_), 3.2) + 0.1); }

void PlaylistWindowTransport::captureCurrentFrame() {
  if (!window_.isPlayerDelegate()) return;
  PlaybackController* player = window_.videoPlayer();
  if (!player) return;
  const PlaylistWindowServices& services = window_.services();
  const QString folder = services.defaults->stringForKey(QStringLiteral("JPEGDestinationFolder"));
  // The clock is read once, so the date and the time in the name belong to the same instant even
  // at midnight.
  const QDateTime now = services.now();
  const QDate date = now.date();
  const QTime time = now.time();
  const QString name = QString::asprintf("%04li%02lii-%02li %02lih%02lim%02lis", long(date.year()), long(date.month()),
                                         long(date.day()), long(time.hour()), long(time.minute()), long(time.second()));
  player->captureCurrentFrameToFileAtPath(QDir(folder).filePath(name));
  PlaylistWindowView* view = window_.view();
  if (services.defaults->boolForKey(QStringLiteral("JPEGPlaySound")) && view) view->beep();
}

void PlaylistWindowTransport::alphaKeyButtonChanged(bool on) {
  PlaybackController* player = window_.videoPlayer();
  if (!player) return;
  if (!window_.shouldAllowPlaybackControls()) {
    // The press has already changed the button, so under the lock it is set back to the player's
    // actual key state.
    if (PlaylistWindowView* view = window_.view()) view->setKeyButtonState(player->alphaKeyState());
    return;
  }
  player->setAlphaKeyState(on);
}

// Under the lock the buttons are reloaded from the document, undoing what the press changed on
// screen. Otherwise the document takes the new value and is marked as edited. The chain and cue
// controls follow the same pattern.
void PlaylistWindowTransport::loopControlPushed(bool on) {
  if (!window_.shouldAllowPlaybackControls()) return window_.setModeButtonStatesFromDocument();
  window_.document().setLoop(on);
  window_.document().updateChangeCount(DocumentBase::ChangeDone);
}

void PlaylistWindowTransport::chainControlPushed(bool on) {
  if (!window_.shouldAllowPlaybackControls()) return window_.setModeButtonStatesFromDocument();
  window_.document().setChain(on);
  window_.document().updateChangeCount(DocumentBase::ChangeDone);
}

void PlaylistWindowTransport::cueControlPushed(bool on) {
  if (!window_.shouldAllowPlaybackControls()) return window_.setModeButtonStatesFromDocument();
  window_.document().setCueMode(on);
  window_.document().updateChangeCount(DocumentBase::ChangeDone);
}

// The keyboard.

void PlaylistWindowTransport::spaceBar(bool option) { spaceBarAction(option, true); }

// The tests run in order of priority: a window that is not the delegate starts its own selection,
// then Option with a selection starts that selection even during playback, and only then do the
// cue mode and the player's status decide. The lock is not tested here except through doubleClick;
// keyDown tests it for the keyboard.
void PlaylistWindowTransport::spaceBarAction(bool option, bool writeLines) {
  PlaybackController* player = window_.videoPlayer();
  if (!window_.isPlayerDelegate()) return doubleClick(false);
  if (option && firstSelectedRow() >= 0) return doubleClick(false);
  // A missing player reads as closed, so the branches below that call the player are reached only
  // when there is one.
  const int32_t status = player ? player->status() : EnginePlaybackStatusClosed;
  if (window_.document().cueMode()) {
    if (status == EnginePlaybackStatusPlaying) {
      if (writeLines) writeToAsRunLog(QStringLiteral("MANUAL PAUSE ON"));
      player->pause();
    } else if (isPausedOrHoldingFirstFrame(status)) {
      if (writeLines) writeToAsRunLog(QStringLiteral("MANUAL PAUSE OFF"));
      player->resume();
    } else {
      // In cue mode any status other than playing or paused cues the selection, so a second press,
      // once the first frame is held, releases it.
      cueSelectedClip();
    }
    return;
  }
  // Outside cue mode the space bar starts the selection when nothing is current, and otherwise
  // toggles the pause. An item holding its last frame gives way to the selection; a status not
  // named below leaves the press without effect.
  if (!window_.currentlyPlayingClip()) return doubleClick(false);
  if (status == EnginePlaybackStatusPlaying) {
    player->pause();
  } else if (isPausedOrHoldingFirstFrame(status)) {
    player->resume();
  } else if (status == EnginePlaybackStatusHoldLastFrame) {
    doubleClick(false);
  }
}

// Returns false when the key was not used. The combinations are tested from the most specific
// down: Option with Command has to come before Option alone, which would otherwise take it.
bool PlaylistWindowTransport::arrowKey(const PlaylistWindowKeyEvent& event, bool forward) {
  const bool delegate = window_.isPlayerDelegate();
  PlaybackController* player = window_.videoPlayer();
  if (event.option && event.command) {
    // Five seconds before the end: of the previous item for the delegate window only, of the
    // current one in any window.
    if (!forward && !delegate) return false;
    forward ? goFiveSecondsBeforeEndOfCurrentClip() : goFiveSecondsBeforeEndOfPreviousClip();
    return true;
  }
  if (event.option) {
    if (!delegate) return false;
    forward ? skipToNextButtonPushed() : skipToPreviousButtonPushed();
    return true;
  }
  // Shift moves by one second, from 12.0 to 13.0 or 11.0. Shift with Command is left to the speed
  // step below.
  if (event.shift && !event.command) {
    if (!delegate || !player) return false;
    player->setCurrentPositionInSeconds(player->currentPositionInSeconds() + (forward ? 1 : -1));
    return true;
  }
  // The speed steps work in any window, since setSpeedStep keeps the rate even without a player.
  if (event.command) {
    forward ? speedStepUp() : speedStepDown();
    return true;
  }
  // Without modifiers the arrows step the player, which needs the delegate window and an open
  // output.
  if (!delegate || !player || player->status() == EnginePlaybackStatusClosed) return false;
  forward ? player->stepForward() : player->stepBackward();
  return true;
}

bool PlaylistWindowTransport::keyDown(const PlaylistWindowKeyEvent& event) {
  using Key = PlaylistWindowKeyEvent::Key;
  const bool character = event.key == Key::Character;
  const QString& c = event.characters;
  // Tested before the lock, or a locked window could not be unlocked from the keyboard.
  if (character && event.command && c == QLatin1String("u")) {
    // lockUnlockButtonPushed is given no state, so the button is flipped first, as a click would
    // do.
    if (PlaylistWindowView* view = window_.view()) view->setLockButtonState(view->lockButtonState() == 1 ? 0 : 1);
    window_.lockUnlockButtonPushed();
    return true;
  }
  // Under the lock every other key is reported as handled and goes no further.
  if (!window_.shouldAllowPlaybackControls()) return true;
  PlaybackController* player = window_.videoPlayer();
  PlaylistDocument& document = window_.document();
  // Command and Shift are not examined here, so they don't prevent a match. A letter that matches
  // nothing drops through to the final false.
  if (character && event.option) {
    if (c == QLatin1String("a")) {
      window_.addClips();
      return true;
    }
    if (c == QLatin1String("o")) {
      window_.addOfflineClip();
      return true;
    }
    if (c == QLatin1String("k")) {
      PlaylistWindowView* view = window_.view();
      // The shortcut follows the button's enabled state; with the button disabled the key is
      // consumed without effect.
      if (player && view && view->isKeyButtonEnabled()) player->setAlphaKeyState(!player->alphaKeyState());
      return true;
    }
    // The mode keys take the buttons' path, which marks the document edited.
    if (c == QLatin1String("q")) {
      cueControlPushed(!document.cueMode());
      return true;
    }
    if (c == QLatin1String("l")) {
      loopControlPushed(!document.loop());
      return true;
    }
    if (c == QLatin1String("c")) {
      chainControlPushed(!document.chain());
      return true;
    }
  }
  // Keeps the single letters apart from their modified forms: K alone pauses, Option with K
  // switches the key.
  const bool plain = !event.command && !event.option && !event.shift;
  if (character && plain) {
    if (c == QLatin1String("k")) {
      writeToAsRunLog(QStringLiteral("MANUAL PAUSE ON"));
      pauseButtonPushed();
      return true;
    }
    if (c == QLatin1String("s")) {
      writeToAsRunLog(QStringLiteral("MANUAL STOP"));
      stopPlaybackButtonPushed();
      return true;
    }
    if (c == QLatin1String("g")) {
      captureCurrentFrame();
      return true;
    }
  }
  switch (event.key) {
    case Key::Escape:
      // Clearing the selection also affects later play requests, which then fall back to the first
      // playable item.
      window_.selectRowsAtIndexes(IndexSet{});
      return true;
    case Key::Space:
      spaceBar(event.option);
      return true;
    case Key::LeftArrow:
      return arrowKey(event, false);
    case Key::RightArrow:
      return arrowKey(event, true);
    case Key::Character:
      break;
  }
  return false;
}

// The switcher.

void PlaylistWindowTransport::ATEMTriggeredPlaybackStart() {
  // Set before the status is looked at, so a trigger during playback still turns auto-follow on.
  window_.setAutoFollowPlayback(true);
  PlaybackController* player = window_.videoPlayer();
  const int32_t status = player ? player->status() : EnginePlaybackStatusClosed;
  if (status == EnginePlaybackStatusPlaying) return;
  // An item already paused or waiting on its first frame is released, so one cued by the earlier
  // stop trigger runs on without being looked up again.
  if (isPausedOrHoldingFirstFrame(status)) {
    player->resume();
    return;
  }
  // Starts without a cue even when the document's cue mode is on, since the trigger is meant to
  // start playback at once.
  playSelectedClip();
}

void PlaylistWindowTransport::ATEMTriggeredPlaybackStop() { cueNextAfterTriggeredStop(QStringLiteral("ATEMAutoCueNextItem")); }

void PlaylistWindowTransport::cueNextAfterTriggeredStop(const QString& settingKey) {
  const PlaylistWindowServices& services = window_.services();
  // Without a settings store the feature counts as off.
  if (!services.defaults || !services.defaults->boolForKey(settingKey)) return;
  PlaylistDocument& document = window_.document();
  const PlaylistItem::Ptr next = document.forcedNextValidItemAfterItem(window_.currentlyPlayingClip());
  if (!next) return;
  const std::size_t row = document.indexOfPlaylistItem(next);
  if (row == kNotFoundIndex) return;
  // The order matters: cueSelectedClip reads the selection back, so the row has to be selected
  // first. If the next item is row 3, row 3 is selected and then cued.
  window_.selectRowsAtIndexes(IndexSet{row});
  cueSelectedClip();
}

// The GPI box: each operation with a line writes it before it acts.

void PlaylistWindowTransport::gpiCueSelectedClip() {
  writeToAsRunLog(QStringLiteral("GPI CUE"));
  cueSelectedClip();
}

void PlaylistWindowTransport::gpiPlaySelectedClip() {
  writeToAsRunLog(QStringLiteral("GPI PLAY"));
  // Auto-follow is switched on for playing, whereas the GPI cue operations leave it alone.
  window_.setAutoFollowPlayback(true);
  playSelectedClip();
}

void PlaylistWindowTransport::gpiReCueCurrentClip() {
  writeToAsRunLog(QStringLiteral("GPI RECUE"));
  reCueCurrentClip();
}

void PlaylistWindowTransport::gpiRePlayCurrentClip() {
  writeToAsRunLog(QStringLiteral("GPI REPLAY"));
  rePlayCurrentClip();
}

void PlaylistWindowTransport::gpiCueNextClip() {
  writeToAsRunLog(QStringLiteral("GPI CUE NEXT"));
  cueNextClip();
}

void PlaylistWindowTransport::gpiPlayNextClip() {
  writeToAsRunLog(QStringLiteral("GPI PLAY NEXT"));
  window_.setAutoFollowPlayback(true);
  // Takes the skip button's path, so it needs a current item in the player, and the document's cue
  // mode may cue the next item instead of playing it.
  skipToNextButtonPushed();
}

// The keyboard's space bar without its as-run lines.
void PlaylistWindowTransport::gpiSpaceBar() {
  // Only a starting value: if the space bar ends in doubleClick, the result of that start replaces
  // it.
  window_.setAutoFollowPlayback(true);
  spaceBarAction(false, false);
}

void PlaylistWindowTransport::gpiStop() {
  writeToAsRunLog(QStringLiteral("GPI STOP"));
  stopPlaybackButtonPushed();
}

void PlaylistWindowTransport::gpiPause() {
  writeToAsRunLog(QStringLiteral("GPI PAUSE ON"));
  pauseButtonPushed();
}

void PlaylistWindowTransport::gpiReleasePause() {
  writeToAsRunLog(QStringLiteral("GPI PAUSE OFF"));
  releasePauseButtonPushed();
}

// With rows 2, 5 and 8 selected and 5 added last, this gives 5 where firstSelectedRow gives 2; the
// GPI selection steps move from there.
int64_t PlaylistWindowTransport::tableSelectedRow() const {
  PlaylistWindowView* view = window_.view();
  return view ? view->selectedRowMostRecentlyAdded() : -1;
}

// Row 4 moves to 3. Row 0 and no selection both end at row 0, provided the playlist has items.
void PlaylistWindowTransport::gpiSelectPreviousClip() {
  const int64_t row = tableSelectedRow();
  if (row >= 1) {
    window_.selectRowsAtIndexes(IndexSet{std::size_t(row - 1)});
  } else if (window_.document().playlistItemsCount() > 0) {
    window_.selectRowsAtIndexes(IndexSet{0});
  }
}

void PlaylistWindowTransport::gpiSelectNextClip() {
  const int64_t row = tableSelectedRow();
  // No selection is -1, so the step lands on row 0. With five items, row 4 stays where it is
  // because 5 is not below 5, and an empty playlist selects nothing.
  if (row + 1 < int64_t(window_.document().playlistItemsCount())) {
    window_.selectRowsAtIndexes(IndexSet{std::size_t(row + 1)});
  }
}

// The box's switcher usage takes the switcher's steps, under a setting of its own.
void PlaylistWindowTransport::GPITriggeredPlaybackStart() { ATEMTriggeredPlaybackStart(); }

void PlaylistWindowTransport::GPITriggeredPlaybackStop() { cueNextAfterTriggeredStop(QStringLiteral("GPISwitcherAutoCueNextItem")); }
