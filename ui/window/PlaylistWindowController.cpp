/*
 * Drives one playlist window by joining its document, the shared player and the view. Changes
 * arrive from the document's valueChanged signal, notifications, user defaults, time information
 * and the player's delegate reports; the handlers read the present state again and push it into
 * the view. Operator commands go the other way, mostly straight to helper objects for transport,
 * table editing, counters, scrubbing, search and the like, which the controller owns and which
 * hold a reference back to it. The view comes after construction through setView, so the code here
 * tests view_ before using it. Closing runs windowWillClose once, guarded by closed_; the
 * destructor does a smaller clean-up when that has not happened.
 */
#include "PlaylistWindowController.h"

#include "AlertPresenter.h"
#include "ApplicationDelegateProtocol.h"
#include "ClipInspectorFeed.h"
#include "EnginePlaybackStatus.h"
#include "PlaybackController.h"
#include "PlaylistDocument.h"
#include "PlaylistItemTypes.h"
#include "PlaylistWindowCounters.h"
#include "PlaylistWindowEditing.h"
#include "PlaylistWindowFileAdder.h"
#include "PlaylistWindowJogShuttle.h"
#include "PlaylistWindowMIDI.h"
#include "PlaylistWindowPlaybackFeedback.h"
#include "PlaylistWindowProgress.h"
#include "PlaylistWindowScrolling.h"
#include "PlaylistWindowScrub.h"
#include "PlaylistWindowSearch.h"
#include "PlaylistWindowView.h"
#include "TimeInformations.h"
#include "TimedItemActionTrigger.h"
#include "UserDefaults.h"

#include <QMimeData>
#include <QObject>

#include <algorithm>

namespace {

// One name for each of the five transport segments, in the order previous, stop, pause, play,
// next. The list is handed to the view whole, so the position of a name matters as much as the
// name. These plain names are for the main window; keyOffImages derives the others from them.
const QStringList kSegmentImages = {QStringLiteral("PreviousSmall"), QStringLiteral("StopSmall"),
                                    QStringLiteral("PausedSmall"), QStringLiteral("PlaySmall"),
                                    QStringLiteral("NextSmall")};

// Appends "_KeyOff" to each name and keeps the order, so "StopSmall" at index 1 becomes
// "StopSmall_KeyOff" at index 1. A new name in kSegmentImages therefore needs a second image
// resource with this suffix.
QStringList keyOffImages() {
  QStringList names;
  for (const QString& name : kSegmentImages) names << name + QStringLiteral("_KeyOff");
  return names;
}

// Callbacks and the inspector that belong to the application rather than to one window. There is a
// single set for the process, so installing one replaces it for every controller, including those
// already made.
struct Hooks {
  PlaylistWindowController::WindowActivationHook activation;
  PlaylistWindowController::ShowLogWindowHook showLogWindow;
  ClipInspectorFeed* inspector = nullptr;
};

// A function-local static is built on the first call, so the hooks can be installed early in
// start-up without depending on the order in which global objects are initialized.
Hooks& hooks() {
  static Hooks instance;
  return instance;
}

}  // namespace

// Installs what windowDidBecomeMain calls with the document of the window that came to the front.
// An empty hook switches the call off, since it is tested before use.
void PlaylistWindowController::setWindowActivationHook(WindowActivationHook hook) {
  hooks().activation = std::move(hook);
}

void PlaylistWindowController::setShowLogWindowHook(ShowLogWindowHook hook) { hooks().showLogWindow = std::move(hook); }

// The feed is kept as a plain pointer and is not owned. It has to stay valid until it is replaced
// or set to null, because selection changes and window closing both write to it.
void PlaylistWindowController::setClipInspectorFeed(ClipInspectorFeed* feed) { hooks().inspector = feed; }

ClipInspectorFeed* PlaylistWindowController::clipInspectorFeed() { return hooks().inspector; }

// Does nothing while no hook is installed; calling an empty std::function would throw.
void PlaylistWindowController::showLogWindow() {
  if (hooks().showLogWindow) hooks().showLogWindow();
}

// Creation and binding.

PlaylistWindowController::PlaylistWindowController(PlaylistDocument& document, NotificationCenter* center)
    : PlaylistWindowController(document, PlaylistWindowServices::standard(document, center)) {}

// The helpers receive a reference to a controller that is still being built. Members are
// initialized in the order the class declares them, whatever the order written here, so a helper's
// constructor may use only members declared before it. The document is held as a plain pointer,
// and context_ is the QObject that stands in as receiver for the Qt connections, with which they
// end.
PlaylistWindowController::PlaylistWindowController(PlaylistDocument& document, PlaylistWindowServices services)
    : document_(&document),
      services_(std::move(services)),
      context_(std::make_unique<QObject>()),
      transport_(std::make_unique<PlaylistWindowTransport>(*this)),
      tableEditing_(std::make_unique<PlaylistWindowTableEditing>(*this)),
      counters_(std::make_unique<PlaylistWindowCounters>(*this)),
      fileAdder_(std::make_unique<PlaylistWindowFileAdder>(*this)),
      scrolling_(std::make_unique<PlaylistWindowScrolling>(*this)),
      progress_(std::make_unique<PlaylistWindowProgress>(*this)),
      playbackFeedback_(std::make_unique<PlaylistWindowPlaybackFeedback>(*this)),
      scrub_(std::make_unique<PlaylistWindowScrub>(*this)),
      editing_(std::make_unique<PlaylistWindowEditing>(*this)),
      search_(std::make_unique<PlaylistWindowSearch>(*this)) {
  // Created in the body, so the helpers from the initializer list already exist when its
  // constructor runs.
  jogShuttle_ = std::make_unique<PlaylistWindowJogShuttle>(*this);
  {
    // The trigger gets the defaults and the application accessor instead of the controller. The
    // item, position and document name reach it as arguments in executeActionsIfNeeded.
    TimedItemActionTrigger::Environment actions;
    actions.defaults = services_.defaults;
    actions.application = services_.application;
    actionTrigger_ = std::make_unique<TimedItemActionTrigger>(std::move(actions));
  }

  UserDefaults& defaults = *services_.defaults;
  NotificationCenter* center = services_.center;
  // The callback ignores the key and value it is given; userDefaultsDidChange reads the default
  // itself and compares it with the remembered state. The token is kept for stopObserving, where 0
  // means that nothing is registered.
  defaultsObserver_ = defaults.addObserver(QStringLiteral("updateAbsoluteStartTimes"), context_.get(),
                                           [this](const QString&, const QVariant&) { userDefaultsDidChange(); });

  // The application may have no time information; the timer is then not driven from here at all.
  if (TimeInformations* timeInformations = services_.application().timeInformations()) {
    // The notification carries no value, so the callback fetches the current one. An empty
    // optional leaves the timer as it stands.
    timeInformations->observeValueForKey(
        QStringLiteral("timeInformation"),
        [this, timeInformations] {
          if (const std::optional<QVariantMap> information = timeInformations->timeInformation()) {
            updatePlaybackTimer(*information);
          }
        },
        context_.get());
    // Takes the value that exists already, so the timer does not have to wait for the next change.
    // The view is not attached yet at this point, so whatever updatePlaybackTimer reaches has to
    // cope with a null view.
    if (const std::optional<QVariantMap> information = timeInformations->timeInformation()) {
      updatePlaybackTimer(*information);
    }
  }

  observers_.push_back(center->addObserver(QStringLiteral("playersArrayDidChange"), nullptr,
                                           [](const NotificationCenter::Notification&) {}));
  // Tokens are collected in observers_, because the callbacks capture this and stopObserving must
  // be able to remove them before the controller goes away.
  observers_.push_back(center->addObserver(kAlphaKeyValueDidChangeNotification, nullptr,
                                           [this](const NotificationCenter::Notification&) { alphaKeyValueChanged(); }));
  observers_.push_back(center->addObserver(kControlsLockedValueDidChangeNotification, nullptr,
                                           [this](const NotificationCenter::Notification&) {
                                             controlsLockedValueChanged();
                                           }));

  // One signal reports the document's properties by name, and this maps the names to handlers; a
  // name not listed here is ignored. With context_ as the receiver, Qt drops the connection when
  // context_ is destroyed, so the captured this is not used after that.
  QObject::connect(document_, &ObservableObject::valueChanged, context_.get(), [this](const QString& key) {
    if (key == QLatin1String("loop")) {
      loopValueChanged();
    } else if (key == QLatin1String("chain")) {
      chainValueChanged();
    } else if (key == QLatin1String("cueMode")) {
      cueModeValueChanged();
    } else if (key == QLatin1String("isUsedByTheScheduler")) {
      isUsedByTheSchedulerValueChanged();
    } else if (key == QLatin1String("detailsLevel")) {
      // The connection is made before setView, so a change can arrive while there is no view.
      // Nothing is lost then, because setView reads the level from the document again.
      if (view_) view_->detailsLevelChanged(document_->detailsLevel());
    }
  });
  // A negative stored level is raised to 0 before the conversion to unsigned: -1 would otherwise
  // turn into 18446744073709551615. A stored 2 passes through as 2.
  const qint64 level = defaults.integerForKey(QStringLiteral("DefaultDetailsLevel"));
  document_->setDetailsLevel(uint64_t(std::max<qint64>(level, 0)));
}

PlaylistWindowController::~PlaylistWindowController() {
  // Freed without closing, which happens while the document itself is being freed: let go of the
  // player and the observations without touching the document.
  if (!closed_) {
    // Both flags are set before anything is released. With documentGone_ set,
    // relinquishPlayerDelegate returns early and setCurrentlyPlayingClip leaves the document
    // alone, should either be called while the rest is taken down.
    closed_ = true;
    documentGone_ = true;
    stopObserving();
    // The cached pointer is compared with the application's current player before it is used, so a
    // player that has since been replaced is not dereferenced; the order of the conditions
    // matters. The delegate is cleared only if it is this controller, which leaves another
    // window's playback connected. Unlike windowWillClose, this does not stop the player.
    if (videoPlayer_ && services_.application().videoPlayer() == videoPlayer_ && videoPlayer_->delegate() == this) {
      videoPlayer_->setDelegate(nullptr);
    }
  }
  // The view is held through a shared pointer and may live longer than the controller, so it is
  // told to let go of its way back here. This runs whether or not the window was closed first.
  if (view_) view_->detachController();
}

// Attaches the view and brings it up to date, since it missed whatever happened before. Passing
// null just detaches. State added to the view later needs its first push here as well as in its
// change handler.
void PlaylistWindowController::setView(std::shared_ptr<PlaylistWindowView> view) {
  view_ = std::move(view);
  if (!view_) return;
  // Looked up after view_ is set on purpose: the first successful lookup also sets the key button,
  // which needs the view.
  PlaybackController* player = videoPlayer();
  // No player counts as unlocked. The lock state is set without animation here, while
  // controlsLockedValueChanged asks for it with animation.
  setDisablePlaybackControls(player && player->isLocked(), false);
  // The window starts with the dimmed set; windowDidBecomeMain swaps in the plain images.
  view_->setSegmentImages(keyOffImages());
  setModeButtonStatesFromDocument();
  view_->detailsLevelChanged(document_->detailsLevel());
  resetCounters();
  updateCounterContextualMenu();
  updateClipCountTextField();
  updateSelectedClipsTextField();
  videoPlayerSettingsDidChange();
  jogShuttle_->windowDidLoad();
}

void PlaylistWindowController::showWindow() {
  if (view_) view_->showWindow();
}

// Releases the player and the observers first, while the window still exists. If closing the view
// leads back to windowWillClose, closed_ makes that second call return at once.
void PlaylistWindowController::close() {
  windowWillClose();
  if (view_) view_->closeWindow();
}

// With a view the answer is its real frame, which the user may have moved; frame_ is just the last
// value set and serves when there is no view.
QRectF PlaylistWindowController::windowFrame() const { return view_ ? view_->frame() : frame_; }

// The frame is remembered even without a view, so windowFrame can return it. The display argument
// has no effect.
void PlaylistWindowController::setWindowFrame(const QRectF& frame, bool display) {
  (void)display;
  frame_ = frame;
  if (view_) view_->setFrame(frame);
}

// Can be called repeatedly: the token list is emptied and the defaults token is set back to 0. It
// covers the notification center and the user defaults. The document's signal and the time
// information are tied to context_ instead and are not ended here.
void PlaylistWindowController::stopObserving() {
  for (NotificationCenter::ObserverToken token : observers_) services_.center->removeObserver(token);
  observers_.clear();
  if (defaultsObserver_) services_.defaults->removeObserver(defaultsObserver_);
  defaultsObserver_ = 0;
}

void PlaylistWindowController::writeToAsRunLog(const QString& text) const {
  services_.application().writeStringToAsRunLog(text, document_->displayName(), false, false);
}

// Shows a single-button message. Either the accessor or the presenter it returns may be missing,
// and the message is then dropped without a trace, so callers cannot rely on the user having seen
// it.
void PlaylistWindowController::showAlert(const QString& title, const QString& text) {
  AlertPresenter* presenter = services_.alertPresenter ? services_.alertPresenter() : nullptr;
  if (!presenter) return;
  AlertRequest alert;
  alert.messageText = title;
  alert.informativeText = text;
  alert.buttons = QStringList{QStringLiteral("OK")};
  alert.style = AlertRequest::Style::Informational;
  presenter->runModal(alert);
}

// The player and the key button.

PlaybackController* PlaylistWindowController::videoPlayer() {
  // The first player found is cached, and later calls return it without asking the application
  // again; windowWillClose drops it if the application has none left. A null result is not cached,
  // so a player that appears later is still picked up.
  if (videoPlayer_) return videoPlayer_;
  PlaybackController* player = services_.application().videoPlayer();
  if (!player) return nullptr;
  videoPlayer_ = player;
  // Runs once, at the moment the player is first found. Later changes to the key button come
  // through updateKeyButtonState and alphaKeyValueChanged.
  if (view_) {
    view_->setKeyButtonState(player->alphaKeyState());
    view_->setKeyButtonEnabled(player->isARGB() && !player->isLocked());
  }
  return player;
}

// Asks the application for the player directly instead of using the cached pointer, so the
// description is that of the current player.
void PlaylistWindowController::videoPlayerSettingsDidChange() {
  PlaybackController* player = services_.application().videoPlayer();
  if (player && view_) {
    const QString description = player->playerFormatDescription();
    // A null string means there is no description and keeps the label's old text; an empty but
    // non-null string is written and clears it.
    if (!description.isNull()) view_->setText(PlaylistWindowView::Field::playerDescriptionLabel, description);
  }
  updateKeyButtonState();
}

// The player is looked up before the view is tested, so it gets cached even without a view. The
// button can be used only when the player is ARGB and not locked; without a player, or with one
// that is not ARGB, it is shown off and disabled.
void PlaylistWindowController::updateKeyButtonState() {
  PlaybackController* player = videoPlayer();
  if (!view_) return;
  if (player && player->isARGB()) {
    view_->setKeyButtonState(player->alphaKeyState());
    // A locked player keeps the button disabled.
    view_->setKeyButtonEnabled(!player->isLocked());
  } else {
    view_->setKeyButtonState(false);
    view_->setKeyButtonEnabled(false);
  }
}

// The player's reports.

void PlaylistWindowController::becomePlayerDelegate() {
  // The flag is what lets executeActionsIfNeeded run timed actions: a window that does not follow
  // the player must not fire them.
  isPlayerDelegate_ = true;
  resetCounters();
}

// Returns the window to its idle look when another delegate takes over or playback is let go. The
// flag and the status are reset even when the document is gone, while the remaining steps are
// skipped because they lead to it.
void PlaylistWindowController::relinquishPlayerDelegate() {
  isPlayerDelegate_ = false;
  // Set directly, without going through playbackStatusDidChange. A later report of "stopped" then
  // equals the stored status and is ignored, while a different one counts as a change from
  // stopped.
  playbackStatus_ = EnginePlaybackStatusStopped;
  if (documentGone_) return;
  playbackFeedback_->playerDelegateRelinquished();
  resetCounters();
  if (view_) view_->setText(PlaylistWindowView::Field::clipInfoTextField, QString());
  setCurrentlyPlayingClip(nullptr);
}

void PlaylistWindowController::playbackItemDidChange(const PlaylistItem::Ptr& item) {
  playbackFeedback_->playbackItemDidChange(item);
}

// Repeated reports of the same status are dropped, so the feedback helper sees real transitions.
// It gets the old and the new value, and playbackStatus_ still holds the old one while it runs;
// the assignment has to stay last.
void PlaylistWindowController::playbackStatusDidChange(int32_t status) {
  if (status == playbackStatus_) return;
  playbackFeedback_->playbackStatusDidChange(playbackStatus_, status);
  playbackStatus_ = status;
}

// An item the player could not handle is checked again by the document. A report without an item
// is ignored.
void PlaylistWindowController::errorOnItem(const PlaylistItem::Ptr& item) {
  if (item) document_->validatePlaylistItem(item);
}

PlaylistItem::Ptr PlaylistWindowController::nextValidItemAfterItem(const PlaylistItem::Ptr& item) {
  return document_->nextValidItemAfterItem(item);
}

// Document changes.

void PlaylistWindowController::playlistDidChangeForItem(const PlaylistItem::Ptr& item, int32_t changeType) {
  (void)changeType;
  // A null item stands for the whole list, and only then is the table reloaded. The selection is
  // read before the reload and put back after it, because reloading can lose it. It is restored by
  // row number, so after a reorder the same rows are selected, not necessarily the same clips.
  if (!item && view_) {
    const IndexSet selected = view_->selectedRows();
    view_->reloadTable();
    view_->selectRows(selected);
  }
  updateClipCountTextField();
}

void PlaylistWindowController::reloadDurationAndInOutPoints() {
  updateClipCountTextField();
  updateSelectedClipsTextField();
}

// Reloads without saving the selection, unlike playlistDidChangeForItem with a null item; a caller
// that needs the selection has to restore it.
void PlaylistWindowController::reloadClipTableView() {
  if (view_) view_->reloadTable();
}

void PlaylistWindowController::selectRowsAtIndexes(const IndexSet& rows) {
  if (view_) view_->selectRows(rows);
}

// The clip is stored first, so that the document can find the new one if it asks while updating
// its already-played marks. Null means that nothing is playing. Once the document is gone, the
// clip is still recorded but the document is not called.
void PlaylistWindowController::setCurrentlyPlayingClip(const PlaylistItem::Ptr& item) {
  currentlyPlayingClip_ = item;
  if (!documentGone_) document_->updateItemsAlreadyPlayedStatus();
}

// The buttons follow the document, not the click, so the three states also come out right when a
// change was made elsewhere or one mode switched off another.
void PlaylistWindowController::setModeButtonStatesFromDocument() {
  if (view_) view_->setModeButtonStates(document_->loop(), document_->chain(), document_->cueMode());
}

void PlaylistWindowController::loopValueChanged() { setModeButtonStatesFromDocument(); }

// Chaining affects the relative start times, so these are recalculated before the table is
// reloaded; the other way round, the rows would be drawn with the old times. The null item
// requests the full reload.
void PlaylistWindowController::chainValueChanged() {
  setModeButtonStatesFromDocument();
  document_->updatePlaylistItemsRelativeStartTimes();
  playlistDidChangeForItem(nullptr, PlaylistChangeTypeWholeList);
}

// Cue mode excludes loop and chain, so switching it on clears both. Their handlers do not touch
// cue mode, so the changes cannot circle back here. The closing call to chainValueChanged runs
// when cue mode goes off too, and refreshes the buttons, start times and table in both cases.
void PlaylistWindowController::cueModeValueChanged() {
  if (document_->cueMode()) {
    document_->setLoop(false);
    document_->setChain(false);
  }
  chainValueChanged();
}

// The player's lock follows the flag both ways: taken by the scheduler it locks, given back it
// unlocks. Without a player nothing happens.
void PlaylistWindowController::isUsedByTheSchedulerValueChanged() {
  if (PlaybackController* player = videoPlayer()) player->setIsLocked(document_->isUsedByTheScheduler());
}

// Acts only when the setting really flips, which keeps repeated notifications from recalculating
// the playlist. Off clears the absolute start times; on computes them from the playing item and
// its position, for instance 12 seconds into the third clip. Without a player it passes a null
// item and position 0.
void PlaylistWindowController::userDefaultsDidChange() {
  const bool update = services_.defaults->boolForKey(QStringLiteral("updateAbsoluteStartTimes"));
  if (update == updateAbsoluteStartTimes_) return;
  updateAbsoluteStartTimes_ = update;
  if (!update) {
    document_->resetAbsoluteStartTimes();
  } else {
    PlaybackController* player = videoPlayer();
    document_->updatePlaylistItemsAbsoluteStartTimesFromItem(player ? player->currentlyPlayingItem() : nullptr,
                                                             player ? player->currentPositionInSeconds() : 0);
  }
}

void PlaylistWindowController::alphaKeyValueChanged() {
  PlaybackController* player = videoPlayer();
  if (player && view_) view_->setKeyButtonState(player->alphaKeyState());
}

// The player's lock is read afresh rather than taken from the notification. A missing player
// counts as unlocked.
void PlaylistWindowController::controlsLockedValueChanged() {
  PlaybackController* player = videoPlayer();
  setDisablePlaybackControls(player && player->isLocked(), true);
}

// Main window, the inspector and the summary lines.

void PlaylistWindowController::windowDidResignMain() {
  isMainWindow_ = false;
  if (view_) view_->setSegmentImages(keyOffImages());
}

// The flag has to be set before the inspector is updated, since updateClipInspectorContents
// returns at once for a window that is not main. The activation hook runs last, when this window's
// own state is already in place.
void PlaylistWindowController::windowDidBecomeMain() {
  isMainWindow_ = true;
  if (view_) view_->setSegmentImages(kSegmentImages);
  updateClipInspectorContents();
  if (hooks().activation) hooks().activation(document_);
}

// The inspector is shared by the windows, so only the main one may fill it, or a background
// window's selection change would replace what the user is looking at. An empty selection clears
// the document as well as the clips, so no stale document stays behind. Otherwise the document is
// set before the clips that belong to it.
void PlaylistWindowController::updateClipInspectorContents() {
  ClipInspectorFeed* inspector = clipInspectorFeed();
  if (!isMainWindow_ || !inspector || !view_) return;
  const IndexSet rows = view_->selectedRows();
  if (rows.empty()) {
    inspector->setCurrentDocument(nullptr);
    inspector->setClipsArray({});
  } else {
    inspector->setCurrentDocument(document_);
    inspector->setClipsArray(document_->playlistItemsAtIndexes(rows));
  }
}

// The first selected row becomes the last clicked row. An empty selection leaves the earlier value
// in place, but still refreshes the summary text and the inspector.
void PlaylistWindowController::tableViewSelectionDidChange() {
  if (view_) {
    const IndexSet rows = view_->selectedRows();
    if (!rows.empty()) tableEditing_->setLastClickedRow(int64_t(*rows.begin()));
  }
  updateSelectedClipsTextField();
  updateClipInspectorContents();
}

void PlaylistWindowController::updateSelectedClipsTextField() { progress_->updateSelectedClipsTextField(); }

QString PlaylistWindowController::playlistDurationString() { return progress_->playlistDurationString(); }

void PlaylistWindowController::updateClipCountTextField() { progress_->updateClipCountTextField(); }

void PlaylistWindowController::updateOfflineClips() { tableEditing_->updateOfflineClips(); }

// The answer may come after the user has been asked something, and closing the document may
// destroy this controller. The callback therefore captures the document pointer alone and does not
// use this.
void PlaylistWindowController::performClose() {
  PlaylistDocument* document = document_;
  document->canCloseDocument([document](bool shouldClose) {
    if (shouldClose) document->close();
  });
}

// Lets go of everything shared with other windows, once; closed_ also tells the destructor that
// this part is done. The document must still be alive here, unlike in the destructor's own
// clean-up.
void PlaylistWindowController::windowWillClose() {
  if (closed_) return;
  closed_ = true;
  // Remembered in a variable because the delegate is cleared further down, after which the player
  // can no longer tell whether it was this window's.
  bool followedThePlayer = false;
  // If the application has no player any more, the cached pointer is just forgotten, without
  // calling anything on it.
  if (!services_.application().videoPlayer()) {
    videoPlayer_ = nullptr;
  } else if (PlaybackController* player = videoPlayer(); player && player->delegate() == this) {
    followedThePlayer = true;
    // The player is stopped while this controller is still its delegate, so reports made during
    // the stop can still arrive here. Clearing the delegate comes afterwards. A window that is not
    // the delegate leaves the player running for the one that is.
    player->stop();
    player->setDelegate(nullptr);
  }
  stopObserving();
  if (ClipInspectorFeed* inspector = clipInspectorFeed()) {
    inspector->setCurrentDocument(nullptr);
    inspector->setClipsArray({});
  }
  // The record is the playing document's: only its window erases it.
  if (followedThePlayer) document_->erasePositionCacheFile();
}

// Counters, lock and details level.

void PlaylistWindowController::resetCounters() { progress_->resetCounters(); }

// Timed item actions.

void PlaylistWindowController::startAnyOptionActionForPlaylistItem(const PlaylistItem::Ptr& item) {
  actionTrigger_->startAnyOptionActionForPlaylistItem(item);
}

// Timed actions run only while this window follows the player, a player exists and its status is
// one that the trigger accepts. The checks go in this order because the status can be read only
// from an existing player.
void PlaylistWindowController::executeActionsIfNeeded() {
  PlaybackController* player = videoPlayer();
  if (!isPlayerDelegate_ || !player || !TimedItemActionTrigger::runsInStatus(player->status())) return;
  actionTrigger_->executeActionsIfNeeded(player->currentlyPlayingItem(), player->currentPositionInSeconds(),
                                         document_->displayName());
}

void PlaylistWindowController::updatePlaybackTimer(const QVariantMap& information) {
  counters_->updatePlaybackTimer(information);
}

bool PlaylistWindowController::shouldAllowPlaybackControls() { return counters_->shouldAllowPlaybackControls(); }

bool PlaylistWindowController::shouldAllowPlaylistEditing() { return counters_->shouldAllowPlaylistEditing(); }

void PlaylistWindowController::randomize() { counters_->randomize(); }

// The animate flag separates a change the user should notice from the first set-up: setView passes
// false, a lock notification passes true.
void PlaylistWindowController::setDisablePlaybackControls(bool locked, bool animate) {
  counters_->setDisablePlaybackControls(locked, animate);
}

void PlaylistWindowController::lockUnlockButtonPushed() { counters_->lockUnlockButtonPushed(); }

void PlaylistWindowController::detailsLevelSegmentedControlPushed(int64_t level) {
  counters_->detailsLevelSegmentedControlPushed(level);
}

void PlaylistWindowController::showPlaylistElapsedSelected(bool playlist) {
  counters_->showPlaylistElapsedSelected(playlist);
}

void PlaylistWindowController::showPlaylistRemainingSelected(bool playlist) {
  counters_->showPlaylistRemainingSelected(playlist);
}

// Transport commands and the keyboard.

void PlaylistWindowController::playbackControlsPushed(int segment) { transport_->playbackControlsPushed(segment); }
void PlaylistWindowController::playButtonPushed() { transport_->playButtonPushed(); }
void PlaylistWindowController::stopPlaybackButtonPushed() { transport_->stopPlaybackButtonPushed(); }
void PlaylistWindowController::pauseButtonPushed() { transport_->pauseButtonPushed(); }
void PlaylistWindowController::releasePauseButtonPushed() { transport_->releasePauseButtonPushed(); }
void PlaylistWindowController::skipToPreviousButtonPushed() { transport_->skipToPreviousButtonPushed(); }
void PlaylistWindowController::skipToNextButtonPushed() { transport_->skipToNextButtonPushed(); }
// Same action as reCueCurrentClip; the button has no behaviour of its own, so a change in the
// transport helper affects both entry points.
void PlaylistWindowController::reCueButtonPushed() { transport_->reCueCurrentClip(); }

bool PlaylistWindowController::playClip(const PlaylistItem::Ptr& item, double atPosition) {
  return transport_->playClip(item, atPosition);
}

bool PlaylistWindowController::cueClip(const PlaylistItem::Ptr& item, double atPosition, bool holdLastFrame) {
  return transport_->cueClip(item, atPosition, holdLastFrame);
}

bool PlaylistWindowController::playClipAtIndex(int64_t index, double atPosition) {
  return transport_->playClipAtIndex(index, atPosition);
}

bool PlaylistWindowController::startPlaybackAtPlaylistPosition(double position, bool cue) {
  return transport_->startPlaybackAtPlaylistPosition(position, cue);
}

void PlaylistWindowController::doubleClick(bool fromTable) { transport_->doubleClick(fromTable); }
void PlaylistWindowController::cueNextClip() { transport_->cueNextClip(); }
void PlaylistWindowController::cueSelectedClip() { transport_->cueSelectedClip(); }
void PlaylistWindowController::ATEMTriggeredPlaybackStart() { transport_->ATEMTriggeredPlaybackStart(); }
void PlaylistWindowController::ATEMTriggeredPlaybackStop() { transport_->ATEMTriggeredPlaybackStop(); }
void PlaylistWindowController::ATEMDeviceDidConnect(const ATEMDeviceController* controller) { (void)controller; }
void PlaylistWindowController::ATEMDeviceDidDisconnect(const ATEMDeviceController* controller) {
  // Compares addresses only and does not call the departing device. The pointer is dropped if it
  // names that device, so it cannot dangle; when another device disconnects, the last used one is
  // kept.
  if (controller == lastUsedATEMDeviceController_) lastUsedATEMDeviceController_ = nullptr;
}
void PlaylistWindowController::gpiCueSelectedClip() { transport_->gpiCueSelectedClip(); }
void PlaylistWindowController::gpiPlaySelectedClip() { transport_->gpiPlaySelectedClip(); }
void PlaylistWindowController::gpiReCueCurrentClip() { transport_->gpiReCueCurrentClip(); }
void PlaylistWindowController::gpiRePlayCurrentClip() { transport_->gpiRePlayCurrentClip(); }
void PlaylistWindowController::gpiCueNextClip() { transport_->gpiCueNextClip(); }
void PlaylistWindowController::gpiPlayNextClip() { transport_->gpiPlayNextClip(); }
void PlaylistWindowController::gpiSpaceBar() { transport_->gpiSpaceBar(); }
void PlaylistWindowController::gpiStop() { transport_->gpiStop(); }
void PlaylistWindowController::gpiPause() { transport_->gpiPause(); }
void PlaylistWindowController::gpiReleasePause() { transport_->gpiReleasePause(); }
void PlaylistWindowController::gpiSelectPreviousClip() { transport_->gpiSelectPreviousClip(); }
void PlaylistWindowController::gpiSelectNextClip() { transport_->gpiSelectNextClip(); }
void PlaylistWindowController::GPITriggeredPlaybackStart() { transport_->GPITriggeredPlaybackStart(); }
void PlaylistWindowController::GPITriggeredPlaybackStop() { transport_->GPITriggeredPlaybackStop(); }
void PlaylistWindowController::playSelectedClip() { transport_->playSelectedClip(); }
void PlaylistWindowController::reCueCurrentClip() { transport_->reCueCurrentClip(); }
void PlaylistWindowController::rePlayCurrentClip() { transport_->rePlayCurrentClip(); }

void PlaylistWindowController::goFiveSecondsBeforeEndOfPreviousClip() {
  transport_->goFiveSecondsBeforeEndOfPreviousClip();
}

void PlaylistWindowController::goFiveSecondsBeforeEndOfCurrentClip() {
  transport_->goFiveSecondsBeforeEndOfCurrentClip();
}

void PlaylistWindowController::speedStepDown() { transport_->speedStepDown(); }
void PlaylistWindowController::speedStepUp() { transport_->speedStepUp(); }
void PlaylistWindowController::captureCurrentFrame() { transport_->captureCurrentFrame(); }
void PlaylistWindowController::alphaKeyButtonChanged(bool on) { transport_->alphaKeyButtonChanged(on); }
void PlaylistWindowController::loopControlPushed(bool on) { transport_->loopControlPushed(on); }
void PlaylistWindowController::chainControlPushed(bool on) { transport_->chainControlPushed(on); }
void PlaylistWindowController::cueControlPushed(bool on) { transport_->cueControlPushed(on); }
bool PlaylistWindowController::keyDown(const KeyEvent& event) { return transport_->keyDown(event); }

// Scrolling.

bool PlaylistWindowController::autoFollowPlayback() const { return scrolling_->autoFollowPlayback(); }
void PlaylistWindowController::setAutoFollowPlayback(bool follow) { scrolling_->setAutoFollowPlayback(follow); }

// The table.

int PlaylistWindowController::rowHeightForDetailsLevel(uint64_t level) {
  return PlaylistWindowTableEditing::rowHeightForDetailsLevel(level);
}

uint64_t PlaylistWindowController::detailsLevel() const { return document_->detailsLevel(); }

bool PlaylistWindowController::canModifyPlaylistItemsAtIndexes(const IndexSet& rows) {
  return tableEditing_->canModifyPlaylistItemsAtIndexes(rows);
}

bool PlaylistWindowController::selectedRowIsPlaying() const { return tableEditing_->selectedRowIsPlaying(); }

void PlaylistWindowController::copyRowsToPasteboard(const IndexSet& rows, QMimeData& pasteboard) {
  tableEditing_->copyRowsToPasteboard(rows, pasteboard);
}

bool PlaylistWindowController::pasteRowsFromPasteboard(const QMimeData& pasteboard) {
  return tableEditing_->pasteRowsFromPasteboard(pasteboard);
}

// The caller owns the returned data object, as the unique pointer says.
std::unique_ptr<QMimeData> PlaylistWindowController::writeRowsForDrag(const IndexSet& rows) {
  return tableEditing_->writeRowsForDrag(rows);
}

DropSource PlaylistWindowController::dropSource(const QMimeData& pasteboard) const {
  return tableEditing_->dropSource(pasteboard);
}

DropOperation PlaylistWindowController::validateDrop(const QMimeData& pasteboard, int64_t row, bool onRow,
                                                     bool copyModifier) {
  return tableEditing_->validateDrop(pasteboard, row, onRow, copyModifier);
}

void PlaylistWindowController::dropSessionBegan() { tableEditing_->dropSessionBegan(); }

void PlaylistWindowController::setDroppedFileCheck(DropPlanner::FileCheck check) {
  tableEditing_->setDroppedFileCheck(std::move(check));
}

bool PlaylistWindowController::acceptDrop(const QMimeData& pasteboard, int64_t row, bool onRow, bool copyModifier) {
  return tableEditing_->acceptDrop(pasteboard, row, onRow, copyModifier);
}

bool PlaylistWindowController::depositRows(const IndexSet& rows, std::size_t target, bool isACopy) {
  return tableEditing_->depositRows(rows, target, isACopy);
}

// File URLs go to the file adder, whereas rows of the playlist itself are placed by the table
// editing helper through depositRows. A change to how clips are inserted may have to be made in
// both.
bool PlaylistWindowController::addFilesAndDirectoriesToPlaylist(const QList<QUrl>& urls, int64_t row) {
  return fileAdder_->addFilesAndDirectoriesToPlaylist(urls, row);
}

void PlaylistWindowController::copy(QMimeData& pasteboard) { tableEditing_->copy(pasteboard); }
void PlaylistWindowController::cut(QMimeData& pasteboard) { tableEditing_->cut(pasteboard); }
void PlaylistWindowController::paste(const QMimeData* pasteboard) { tableEditing_->paste(pasteboard); }
void PlaylistWindowController::deleteSelection() { tableEditing_->deleteSelection(); }

void PlaylistWindowController::removeSelectedObjects(const QString& operationName) {
  tableEditing_->removeSelectedObjects(operationName);
}

void PlaylistWindowController::undo() { tableEditing_->undo(); }
void PlaylistWindowController::redo() { tableEditing_->redo(); }

bool PlaylistWindowController::validateMenuItem(EditCommand command, bool pasteboardHasItems, QString* title) {
  return tableEditing_->validateMenuItem(command, pasteboardHasItems, title);
}

PlaylistWindowController::RowMenu PlaylistWindowController::menuForRows(const IndexSet& rows) {
  return tableEditing_->menuForRows(rows);
}

// -- counters and progress --

void PlaylistWindowController::updateCounterContextualMenu() { counters_->updateCounterContextualMenu(); }
// Item and playlist time are the two settings of one choice: false selects the item's time, and
// showPlaylistElapsedSelected(true) the playlist's. The remaining counter works the same way.
void PlaylistWindowController::showItemElapsedSelected() { counters_->showPlaylistElapsedSelected(false); }
void PlaylistWindowController::showItemRemainingSelected() { counters_->showPlaylistRemainingSelected(false); }

// The scrub helper itself acts as the progress bars' delegate. The pointer is borrowed: the
// controller keeps ownership, so it must not be deleted or used after the controller is gone.
PlaybackProgressView_Protocol* PlaylistWindowController::progressViewDelegate() { return scrub_.get(); }

// Here the sender matters and is passed on, since a position means something different on the
// clip's bar than on the playlist's. The press, release and scrub view calls below ignore it and
// treat both bars alike.
void PlaylistWindowController::setMoviePosition(float position, PlaybackProgressBar sender) {
  scrub_->seekToMoviePosition(position, sender);
}

void PlaylistWindowController::mouseDownInProgressView(PlaybackProgressBar sender) {
  (void)sender;
  scrub_->pressOnProgressView();
}

void PlaylistWindowController::mouseUpInProgressView(PlaybackProgressBar sender) {
  (void)sender;
  scrub_->releaseOnProgressView();
}

void PlaylistWindowController::showScrubView(PlaybackProgressBar sender) {
  (void)sender;
  scrub_->showScrubPopover();
}

void PlaylistWindowController::updateScrubTimeInformationsWithPosition(double position, double remaining) {
  scrub_->showScrubTimes(position, remaining);
}

void PlaylistWindowController::userStartedDraggingClipPlaybackAccurateProgressSlider() {
  scrub_->userStartedDraggingClipPlaybackAccurateProgressSlider();
}

void PlaylistWindowController::userStoppedDraggingClipPlaybackAccurateProgressSlider() {
  scrub_->userStoppedDraggingClipPlaybackAccurateProgressSlider();
}

void PlaylistWindowController::clipPlaybackAccurateProgressSliderAction(double value) {
  scrub_->clipPlaybackAccurateProgressSliderAction(value);
}

bool PlaylistWindowController::isDraggingClipPlaybackAccurateSlider() const {
  return scrub_->isDraggingClipPlaybackAccurateSlider();
}

bool PlaylistWindowController::pauseAfterScrubbing() const { return scrub_->pauseAfterScrubbing(); }

// -- adding files --

void PlaylistWindowController::addClips() { fileAdder_->addClips(); }

bool PlaylistWindowController::addChosenURLs(const QList<QUrl>& urls, int64_t row) {
  return fileAdder_->addChosenURLs(urls, row);
}

bool PlaylistWindowController::recursiveAddFilesAndDirectoriesToPlaylist(const QList<QUrl>& urls, int64_t row) {
  return fileAdder_->recursiveAddFilesAndDirectoriesToPlaylist(urls, row);
}

QList<QUrl> PlaylistWindowController::filteredDirectoryURLs(const QList<QUrl>& urls) {
  return fileAdder_->filteredDirectoryURLs(urls);
}

bool PlaylistWindowController::validateDirectoryURL(const QUrl& url) { return fileAdder_->validateDirectoryURL(url); }

bool PlaylistWindowController::isImageFileUsedAsLogoAtPath(const QString& path) const {
  return fileAdder_->isImageFileUsedAsLogoAtPath(path);
}

void PlaylistWindowController::validateAllPlaylistItems() { document().validateAllPlaylistItems(); }

bool PlaylistWindowController::panelShouldEnableURL(const QUrl& url) {
  return PlaylistWindowFileAdder::panelShouldEnableURL(url);
}

int64_t PlaylistWindowController::addedIndex() const { return fileAdder_->addedIndex(); }

void PlaylistWindowController::setAddSkipObserver(AddSkipObserver observer) {
  // An empty observer is passed on as null instead of being wrapped. The lambda below would make a
  // non-empty function around it, which would look installed and throw std::bad_function_call at
  // the first skipped file.
  if (!observer) {
    fileAdder_->setSkipObserver(nullptr);
    return;
  }
  // Turns the file adder's reason value into text, so observers get a path and a readable reason
  // and do not depend on the adder's enum. The observer is moved into the lambda, which then owns
  // it.
  fileAdder_->setSkipObserver(
      [observer = std::move(observer)](const QString& path, PlaylistWindowFileAdder::SkipReason reason) {
        observer(path, PlaylistWindowFileAdder::skipReasonText(reason));
      });
}


// -- editing commands --

void PlaylistWindowController::setImageDuration() { editing_->setImageDuration(); }

void PlaylistWindowController::stillImageDurationSheetDidEnd(int returnCode, double seconds) {
  editing_->stillImageDurationSheetDidEnd(returnCode, seconds);
}

void PlaylistWindowController::replaceClip() { editing_->replaceClip(); }

void PlaylistWindowController::splitClip(const PlaylistItem::Ptr& item, double position) {
  editing_->splitClip(item, position);
}

void PlaylistWindowController::addLiveClip() { editing_->addLiveClip(); }

void PlaylistWindowController::editLiveClipMenuItemAction(const std::vector<PlaylistItem::Ptr>& items) {
  editing_->editLiveClipMenuItemAction(items);
}

void PlaylistWindowController::showLiveClipViewForLiveClips(const std::vector<PlaylistItem::Ptr>& clips) {
  // Keeps the live clips and silently leaves out the rest, as the cast gives null for other item
  // types: from a file clip, a live clip and another file clip, one is passed on. The order is
  // kept. With no live clip among them the helper is still called, with an empty list.
  std::vector<LivePlaylistItem::Ptr> live;
  for (const PlaylistItem::Ptr& clip : clips) {
    if (auto item = std::dynamic_pointer_cast<LivePlaylistItem>(clip)) live.push_back(std::move(item));
  }
  editing_->showLiveClipViewForLiveClips(live);
}

void PlaylistWindowController::updateLiveSourcePopupButton() { editing_->updateLiveSourcePopupButton(); }
void PlaylistWindowController::editLiveSourceMenuItemAction() { editing_->editLiveSourceMenuItemAction(); }
void PlaylistWindowController::makeLiveClipSheetDidEnd(int returnCode) { editing_->makeLiveClipSheetDidEnd(returnCode); }

std::vector<PlaylistItem::Ptr> PlaylistWindowController::liveClipsBeingEdited() const {
  // A vector of derived pointers does not convert to a vector of base pointers, so a new one is
  // built element by element. The caller gets its own list, but the clips in it are the same
  // shared objects that are being edited.
  const std::vector<LivePlaylistItem::Ptr>& clips = editing_->liveClipsBeingEdited();
  return std::vector<PlaylistItem::Ptr>(clips.begin(), clips.end());
}

void PlaylistWindowController::addOfflineClip() { editing_->addOfflineClip(); }
void PlaylistWindowController::checkForMissingClips() { editing_->checkForMissingClips(); }
void PlaylistWindowController::revealInFinder() { editing_->revealInFinder(); }
void PlaylistWindowController::setAttributesContextualTarget() { editing_->setAttributesContextualTarget(); }
void PlaylistWindowController::setInOutPointContextualTarget() { editing_->setInOutPointContextualTarget(); }

void PlaylistWindowController::updateClipInspectorContentsWithContextualAction() {
  editing_->updateClipInspectorContentsWithContextualAction();
}

// -- search and scrolling --

void PlaylistWindowController::scrollClipToCenter(int64_t row, bool animation) {
  scrolling_->scrollClipToCenter(row, animation);
}

void PlaylistWindowController::scrollToPlayingItem() { scrolling_->scrollToPlayingItem(); }

void PlaylistWindowController::scrollToPlayingItemSoon() { scrolling_->scrollToPlayingItemSoon(); }

void PlaylistWindowController::now() { scrolling_->now(); }
void PlaylistWindowController::playlistBoundsChanged() { scrolling_->playlistBoundsChanged(); }

void PlaylistWindowController::activePlaylistBoundsChangedNotification() {
  scrolling_->activePlaylistBoundsChangedNotification();
}

bool PlaylistWindowController::boundsChangedNotificationsEnabled() const {
  return scrolling_->boundsChangedNotificationsEnabled();
}

void PlaylistWindowController::showSearchView() { search_->showSearchView(); }
void PlaylistWindowController::hideSearchView() { search_->hideSearchView(); }
void PlaylistWindowController::searchFieldChanged() { search_->searchFieldChanged(); }
// Both directions use the same search and differ only in this argument, so a change to wrapping or
// matching applies to both.
void PlaylistWindowController::findNextClip() { search_->findClip(PlaylistSearch::Direction::Next); }
void PlaylistWindowController::findPreviousClip() { search_->findClip(PlaylistSearch::Direction::Previous); }

bool PlaylistWindowController::string(const QString& string, const QString& containsString) {
  return PlaylistSearch::stringContainsString(string, containsString);
}

void PlaylistWindowController::findPreviousNextSoundClipSegmentedControlPushed(int segment) {
  search_->findPreviousNextSoundClipSegmentedControlPushed(segment);
}

void PlaylistWindowController::performFindPanelAction(int tag) { search_->performFindPanelAction(tag); }
bool PlaylistWindowController::control(const QString& doCommandBySelector) {
  return search_->control(doCommandBySelector);
}

// Describes the most recent search result kept by the search helper, so it should be read after a
// find and before the next one.
bool PlaylistWindowController::lastFindWrapped() const { return search_->lastResult().wrapped; }

// -- speed and jog/shuttle bar --
void PlaylistWindowController::showJogShuttle() { jogShuttle_->showJogShuttle(); }
void PlaylistWindowController::hideJogShuttle() { jogShuttle_->hideJogShuttle(); }
void PlaylistWindowController::restoreMovieSpeedFromPreferences() { jogShuttle_->restoreMovieSpeedFromPreferences(); }
void PlaylistWindowController::jogShuttleValueChanged(double value) { jogShuttle_->jogShuttleValueChanged(value); }
void PlaylistWindowController::speedValueChanged(double position) { jogShuttle_->speedValueChanged(position); }
void PlaylistWindowController::userStartedDraggingSlider() { jogShuttle_->userStartedDraggingSlider(); }
void PlaylistWindowController::userStoppedDraggingSlider() { jogShuttle_->userStoppedDraggingSlider(); }
void PlaylistWindowController::setReturningJoggleToZeroToFalse() { jogShuttle_->setReturningJoggleToZeroToFalse(); }
void PlaylistWindowController::setReturningStandardMovieRateToFalse() {
  jogShuttle_->setReturningStandardMovieRateToFalse();
}
void PlaylistWindowController::jogShuttleReleased() { jogShuttle_->jogShuttleReleased(); }
void PlaylistWindowController::jogShuttleReturnedToZero() { jogShuttle_->jogShuttleReturnedToZero(); }
void PlaylistWindowController::updateSpeedSliderInterface() { jogShuttle_->updateSpeedSliderInterface(); }

// -- MIDI assignment --

PlaylistWindowMIDI& PlaylistWindowController::midiAssignment() {
  // The MIDI helper is made on first use, not in the constructor. Until then midi_ is null, which
  // is why the calls below go through midiAssignment() and not through the member. Any of them,
  // even a cancel or an incoming note, creates the helper; later calls get the same one.
  if (!midi_) midi_ = std::make_unique<PlaylistWindowMIDI>(*this);
  return *midi_;
}

MIDIAssignmentMenu PlaylistWindowController::contextualMenuForButton(const QString& buttonName) {
  return midiAssignment().contextualMenuForButton(buttonName);
}

MIDIAssignmentMenu PlaylistWindowController::contextualMenuForSegmentAtIndex(int segment) {
  return midiAssignment().contextualMenuForSegmentAtIndex(segment);
}

void PlaylistWindowController::assignMIDINote() { midiAssignment().assignMIDINote(); }

void PlaylistWindowController::midiAssignmentSheetDidEnd(int returnCode) {
  midiAssignment().midiAssignmentSheetDidEnd(returnCode);
}

void PlaylistWindowController::clearMIDINote() { midiAssignment().clearMIDINote(); }

void PlaylistWindowController::cancelMIDIAssignment() { midiAssignment().cancelMIDIAssignment(); }

// Returns the helper's answer unchanged to whoever delivered the note. The note comes before the
// channel, and as both are plain integers, swapped arguments would compile without complaint.
bool PlaylistWindowController::receivedMIDINote(int32_t note, int32_t channel) {
  return midiAssignment().receivedMIDINote(note, channel);
}

void PlaylistWindowController::assignMIDINoteToClip() { midiAssignment().assignMIDINoteToClip(); }

void PlaylistWindowController::clearMIDINoteFromClip() { midiAssignment().clearMIDINoteFromClip(); }

void PlaylistWindowController::configureMIDIOutputForClip() { midiAssignment().configureMIDIOutputForClip(); }

void PlaylistWindowController::OKMIDIOutputConfigurationDialog() { midiAssignment().OKMIDIOutputConfigurationDialog(); }

void PlaylistWindowController::cancelMIDIOutputConfigurationDialog() {
  midiAssignment().cancelMIDIOutputConfigurationDialog();
}

void PlaylistWindowController::midiConfigurationSheetDidEnd(int returnCode) {
  midiAssignment().midiConfigurationSheetDidEnd(returnCode);
}
