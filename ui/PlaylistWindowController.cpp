/*
 * Translates operator input into commands for the application's player, and turns reports from the
 * player, the document and the defaults into texts and button states on the view. The player is
 * shared between windows, so isPlayerDelegate_ decides whether its times reach this window and
 * whether stop and pause act from it. Mode changes go to the document first and come back through
 * valueChanged, which redraws the buttons. The window can be absent, before setView or when it was
 * given null, so work on it is guarded by view_. Closing runs through windowWillClose once; the
 * destructor does a smaller release when that did not happen.
 */
#include "PlaylistWindowController.h"

#include "ApplicationDelegateProtocol.h"
#include "ClipInspectorFeed.h"
#include "DevicePlaybackController.h"
#include "PlaybackController.h"
#include "PlaylistDocument.h"
#include "PlaylistItemTypes.h"
#include "PlaylistWindow.h"
#include "PlaylistWindowView.h"
#include "TimeInformations.h"
#include "TimecodeUtilities.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QObject>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// Engine playback statuses.
constexpr int32_t kClosed = 0;
constexpr int32_t kStopped = 1;
// updatePlaybackTimer tests status < kPlaying, so the numeric order matters: the statuses below
// this one are those in which the counters stand still.
constexpr int32_t kPlaying = 2;
constexpr int32_t kPaused = 3;
constexpr int32_t kHoldLastFrame = 4;
constexpr int32_t kHoldFirstFrame = 5;

// Both states are left with resume(), so the pause segment, the space bar and the clip's paused
// mark treat them alike.
bool isPausedOrHoldingFirstFrame(int32_t status) { return status == kPaused || status == kHoldFirstFrame; }

// A null player gives false, because dynamic_cast of null is null; setDisablePlaybackControls
// relies on this and passes its player unchecked.
bool playerIsARGB(PlaybackController* player) {
  auto* device = dynamic_cast<DevicePlaybackController*>(player);
  return device && device->isARGB();
}

// The order matches the segment numbers in playbackControlsPushed, from 0 for previous to 4 for
// next. windowDidResignMain derives the inactive pictures by adding "_KeyOff" to each name.
const QStringList kSegmentImages = {QStringLiteral("PreviousSmall"), QStringLiteral("StopSmall"),
                                    QStringLiteral("PausedSmall"), QStringLiteral("PlaySmall"),
                                    QStringLiteral("NextSmall")};

// One set for the whole process, shared by the playlist windows. The feed is a plain pointer that
// is not owned here, so whoever sets it must keep it alive or set null before it goes.
struct Hooks {
  PlaylistWindowController::WindowActivationHook activation;
  PlaylistWindowController::ShowLogWindowHook showLogWindow;
  ClipInspectorFeed* inspector = nullptr;
};

// The function-local static is built on first use, so a setter may run before this file's other
// statics are initialised.
Hooks& hooks() {
  static Hooks instance;
  return instance;
}

}  // namespace

// An empty hook switches the call off, since windowDidBecomeMain tests it before calling.
void PlaylistWindowController::setWindowActivationHook(WindowActivationHook hook) {
  hooks().activation = std::move(hook);
}

void PlaylistWindowController::setShowLogWindowHook(ShowLogWindowHook hook) { hooks().showLogWindow = std::move(hook); }

void PlaylistWindowController::setClipInspectorFeed(ClipInspectorFeed* feed) { hooks().inspector = feed; }

ClipInspectorFeed* PlaylistWindowController::clipInspectorFeed() { return hooks().inspector; }

void PlaylistWindowController::showLogWindow() {
  if (hooks().showLogWindow) hooks().showLogWindow();
}

// Ownership runs one way: the document receives the shared controller, the controller owns the
// window through view_, and the window has a plain pointer back to the controller.
void PlaylistWindowController::installWindowFactory() {
  PlaylistDocument::setWindowControllerFactory([](PlaylistDocument& document) {
    auto controller = std::make_shared<PlaylistWindowController>(document);
    auto* window = new PlaylistWindow(controller.get(), document);
    // The deleter only schedules the deletion, so the window can outlive its controller for a
    // while. That is why the destructor calls detachController before view_ is released.
    controller->setView(std::shared_ptr<PlaylistWindowView>(window, [](PlaylistWindowView* view) {
      // The window may be inside one of its own event handlers.
      static_cast<PlaylistWindow*>(view)->deleteLater();
    }));
    return std::static_pointer_cast<PlaylistWindowControllerProtocol>(controller);
  });
}

// Creation and binding.

PlaylistWindowController::PlaylistWindowController(PlaylistDocument& document, NotificationCenter* center)
    : document_(&document),
      center_(center ? center : &NotificationCenter::defaultCenter()),
      context_(std::make_unique<QObject>()) {
  // The process id and a counter make the token distinct within the process and from other running
  // instances: the first window of process 4711 gets "4711/1", the second "4711/2". The counter is
  // atomic, so two constructions cannot draw the same number.
  static std::atomic<quint64> windows{0};
  dragSourceToken_ = QStringLiteral("%1/%2").arg(QCoreApplication::applicationPid()).arg(++windows);
  UserDefaults& defaults = UserDefaults::standardUserDefaults();
  showPlaylistRemaining_ = defaults.boolForKey(QStringLiteral("showPlaylistRemaining"));
  // The key must be spelled as in showPlaylistElapsedSelected, which writes it; changing one alone
  // loses the operator's saved choice.
  showPlaylistElapsed_ = defaults.boolForKey(QStringLiteral("showPlaylistElasped"));
  defaultsObserver_ = defaults.addObserver(QStringLiteral("updateAbsoluteStartTimes"), context_.get(),
                                           [this](const QString&, const QVariant&) { userDefaultsDidChange(); });

  // The application may have no time information, and the counters then get no updates through
  // this path.
  if (TimeInformations* timeInformations = ApplicationDelegateProtocol::applicationDelegate().timeInformations()) {
    // Each window observes the same times, so updatePlaybackTimer has to drop them while another
    // window follows the player.
    timeInformations->observeValueForKey(
        QStringLiteral("timeInformation"),
        [this, timeInformations] {
          if (const std::optional<QVariantMap> information = timeInformations->timeInformation()) {
            updatePlaybackTimer(*information);
          }
        },
        context_.get());
    if (const std::optional<QVariantMap> information = timeInformations->timeInformation()) {
      updatePlaybackTimer(*information);
    }
  }

  observers_.push_back(center_->addObserver(QStringLiteral("playersArrayDidChange"), nullptr,
                                            [](const NotificationCenter::Notification&) {}));
  observers_.push_back(center_->addObserver(kAlphaKeyValueDidChangeNotification, nullptr,
                                            [this](const NotificationCenter::Notification&) { alphaKeyValueChanged(); }));
  observers_.push_back(center_->addObserver(QStringLiteral("controlsLockedValueDidChange"), nullptr,
                                            [this](const NotificationCenter::Notification&) {
                                              controlsLockedValueChanged();
                                            }));

  // The receiver is context_, not the controller: Qt ends the connection when context_ is
  // destroyed, so the lambda cannot run on a freed controller. stopObserving does not end it,
  // which means document changes still arrive between closing and destruction.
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
      if (view_) view_->detailsLevelChanged(document_->detailsLevel());
    }
  });
  const qint64 level = defaults.integerForKey(QStringLiteral("DefaultDetailsLevel"));
  // A negative stored level becomes 0 before the cast; cast directly, -1 would turn into
  // 18446744073709551615. There is no view yet at this point, so setView passes the level on
  // later.
  document_->setDetailsLevel(uint64_t(std::max<qint64>(level, 0)));
}

PlaylistWindowController::~PlaylistWindowController() {
  // Freed without closing, which happens while the document itself is being freed: let go of the
  // player and the observations without touching the document.
  if (!closed_) {
    closed_ = true;
    // Set before the delegate is cleared, because relinquishPlayerDelegate and
    // setCurrentlyPlayingClip read it to stay away from the document if the player reports back.
    documentGone_ = true;
    stopObserving();
    // The cached pointer is compared with the application's present player before it is
    // dereferenced. If the player has been replaced or freed, the test fails first and the old
    // pointer is not followed.
    if (videoPlayer_ && ApplicationDelegateProtocol::applicationDelegate().videoPlayer() == videoPlayer_ &&
        videoPlayer_->delegate() == this) {
      videoPlayer_->setDelegate(nullptr);
    }
  }
  // Runs on both paths, closed or not, because the window still points to this controller until it
  // is detached.
  if (view_) view_->detachController();
}

void PlaylistWindowController::setView(std::shared_ptr<PlaylistWindowView> view) {
  // Stored first, since the calls below reach the window through view_. Passing null just releases
  // the current window.
  view_ = std::move(view);
  if (!view_) return;
  PlaybackController* player = videoPlayer();
  // Having no player counts as unlocked, so the transport controls are enabled.
  setDisablePlaybackControls(player && player->isLocked(), false);
  // The window begins with the inactive pictures; windowDidBecomeMain replaces them.
  view_->setSegmentImages(QStringList{QStringLiteral("PreviousSmall_KeyOff"), QStringLiteral("StopSmall_KeyOff"),
                                      QStringLiteral("PausedSmall_KeyOff"), QStringLiteral("PlaySmall_KeyOff"),
                                      QStringLiteral("NextSmall_KeyOff")});
  setModeButtonStatesFromDocument();
  view_->detailsLevelChanged(document_->detailsLevel());
  resetCounters();
  updateClipCountTextField();
  updateSelectedClipsTextField();
  videoPlayerSettingsDidChange();
}

void PlaylistWindowController::showWindow() {
  if (view_) view_->showWindow();
}

void PlaylistWindowController::close() {
  // Goes first, so the player is stopped and the observers are removed while the window still
  // exists. If the window then reports its own closing, closed_ makes the second call return at
  // once.
  windowWillClose();
  if (view_) view_->closeWindow();
}

QRectF PlaylistWindowController::windowFrame() const { return view_ ? view_->frame() : frame_; }

void PlaylistWindowController::setWindowFrame(const QRectF& frame, bool display) {
  (void)display;
  // Kept so that windowFrame has an answer while there is no window.
  frame_ = frame;
  if (view_) view_->setFrame(frame);
}

void PlaylistWindowController::stopObserving() {
  for (NotificationCenter::ObserverToken token : observers_) center_->removeObserver(token);
  // Emptying the list here and zeroing the token below make a repeated call harmless.
  observers_.clear();
  if (defaultsObserver_) UserDefaults::standardUserDefaults().removeObserver(defaultsObserver_);
  defaultsObserver_ = 0;
}

void PlaylistWindowController::writeToAsRunLog(const QString& text) const {
  ApplicationDelegateProtocol::applicationDelegate().writeStringToAsRunLog(text, document_->displayName(), false,
                                                                           false);
}

// The player and the key button.

PlaybackController* PlaylistWindowController::videoPlayer() {
  // The first player found is cached, but a missing one is not, so later calls ask the application
  // again. windowWillClose drops the pointer when the application no longer has a player.
  if (videoPlayer_) return videoPlayer_;
  PlaybackController* player = ApplicationDelegateProtocol::applicationDelegate().videoPlayer();
  if (!player) return nullptr;
  videoPlayer_ = player;
  // Runs only when a player has just been cached, to bring the key button in line with a state
  // that was set before this window knew the player.
  if (view_) {
    view_->setKeyButtonState(player->alphaKeyState());
    view_->setKeyButtonEnabled(playerIsARGB(player) && !player->isLocked());
  }
  return player;
}

void PlaylistWindowController::videoPlayerSettingsDidChange() {
  PlaybackController* player = ApplicationDelegateProtocol::applicationDelegate().videoPlayer();
  if (player && view_) {
    const QString description = player->playerFormatDescription();
    // A null description leaves the label as it is, while an empty one that is not null clears it.
    if (!description.isNull()) view_->setText(PlaylistWindowView::Field::playerDescriptionLabel, description);
  }
  updateKeyButtonState();
}

void PlaylistWindowController::updateKeyButtonState() {
  // Fetched before the view is tested, so the player gets cached even without a window.
  PlaybackController* player = videoPlayer();
  if (!view_) return;
  if (player && playerIsARGB(player)) {
    view_->setKeyButtonState(player->alphaKeyState());
    // A locked player keeps the button disabled.
    view_->setKeyButtonEnabled(!player->isLocked());
  } else {
    // A player without ARGB output shows the key as off, whatever its own alpha key state says.
    view_->setKeyButtonState(false);
    view_->setKeyButtonEnabled(false);
  }
}

// The player's reports.

void PlaylistWindowController::becomePlayerDelegate() {
  // From here updatePlaybackTimer accepts times and the stop, pause and capture commands act. The
  // counters are cleared so that no figures from an earlier run remain.
  isPlayerDelegate_ = true;
  resetCounters();
}

void PlaylistWindowController::relinquishPlayerDelegate() {
  isPlayerDelegate_ = false;
  // Without this, a stale status would hide the next start: if 2 (playing) were left here, the
  // next report of 2 would look unchanged and playbackStatusDidChange would ignore it.
  playbackStatus_ = kStopped;
  // The flag and status above are reset even while the document is being freed; what follows would
  // touch the document.
  if (documentGone_) return;
  // Goes over the whole list and not just the current clip, so no playing mark or item lock is
  // left anywhere once the window stops following the player.
  for (const PlaylistItem::Ptr& item : document_->playlistItems()) {
    item->setPlaybackStatus(PlaylistItemPlaybackStatusIdle);
    item->setIsLocked(false);
  }
  resetCounters();
  if (view_) view_->setText(PlaylistWindowView::Field::clipInfoTextField, QString());
  setCurrentlyPlayingClip(nullptr);
}

void PlaylistWindowController::playbackItemDidChange(const PlaylistItem::Ptr& item) {
  PlaybackController* player = videoPlayer();
  // The player's own current item supplies the duration, while the reported item supplies the
  // name, the log entry and the playback mark.
  const PlaylistItem::Ptr playing = player ? player->currentlyPlayingItem() : nullptr;
  const double duration = playing ? playing->durationInSeconds() : 0;
  // A null item clears the counters but leaves currentlyPlayingClip_ and its mark alone;
  // playbackStatusDidChange clears those when the player stops.
  if (!item) {
    resetCounters();
    return;
  }
  if (UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("updateAbsoluteStartTimes"))) {
    // Start times are recomputed from this clip and the position already reached in it, so a start
    // in the middle of a clip is taken into account.
    document_->updatePlaylistItemsAbsoluteStartTimesFromItem(item, player ? player->currentPositionInSeconds() : 0);
  }
  // The old clip goes idle before the new one is marked. When the same clip is reported again, it
  // therefore ends up playing and not idle.
  if (currentlyPlayingClip_) currentlyPlayingClip_->setPlaybackStatus(PlaylistItemPlaybackStatusIdle);
  const int32_t status = player ? player->status() : kClosed;
  if (status == kPlaying) {
    // Posted on the first clip of a run only: currentlyPlayingClip_ is still null then, and moving
    // from clip to clip finds it set. The test therefore has to come before
    // setCurrentlyPlayingClip below.
    if (!currentlyPlayingClip_) center_->post(QStringLiteral("playlistDocumentDidStart"), document_);
    item->setPlaybackStatus(PlaylistItemPlaybackStatusPlaying);
  } else if (isPausedOrHoldingFirstFrame(status)) {
    item->setPlaybackStatus(PlaylistItemPlaybackStatusPaused);
  }
  const QSizeF size = item->mediaFileDisplaySize();
  // Gives, for example, "CLIP START", a tab and "News (H.264 1920x1080 - AAC - 12.50)". The five
  // texts go into one arg call, which replaces them in a single pass, so a clip name containing
  // "%2" is not taken for a marker.
  const QString line = QStringLiteral("CLIP START\t%1 (%2 %3 - %4 - %5)")
                           .arg(item->displayName(), item->videoCodecDescription(),
                                QString::asprintf("%.0fx%.0f", size.width(), size.height()),
                                item->audioCodecDescription(),
                                QString::asprintf("%.2f", item->mediaFileDurationInSeconds()));
  // The item may have no document; the log entry then carries this window's document name.
  PlaylistDocument* itemDocument = item->document();
  ApplicationDelegateProtocol::applicationDelegate().writeStringToAsRunLog(
      line, itemDocument ? itemDocument->displayName() : document_->displayName(), false, false);
  setCurrentlyPlayingClip(item);
  if (view_) {
    // In chain mode the duration field shows the whole playlist, otherwise the clip in the player,
    // or 0 when the player has none.
    view_->setSeconds(PlaylistWindowView::Field::durationTextField,
                      document_->chain() ? document_->playlistDurationInSeconds() : duration);
    view_->setText(PlaylistWindowView::Field::clipInfoTextField, item->displayName());
  }
}

void PlaylistWindowController::playbackStatusDidChange(int32_t status) {
  // A repeated report does nothing, so log entries and notifications are not doubled.
  if (status == playbackStatus_) return;
  const int32_t previous = playbackStatus_;
  ApplicationDelegateProtocol& application = ApplicationDelegateProtocol::applicationDelegate();
  switch (status) {
    case kClosed:
    case kStopped:
      application.writeStringToAsRunLog(QStringLiteral("PLAYBACK STOPPED"), QString(), false, false);
      // Must come before setCurrentlyPlayingClip(nullptr), after which the clip to be marked idle
      // can no longer be reached.
      if (currentlyPlayingClip_) currentlyPlayingClip_->setPlaybackStatus(PlaylistItemPlaybackStatusIdle);
      // The end is announced for a playlist run by the scheduler only, whereas the start in
      // playbackItemDidChange is announced for any playlist.
      if (document_->isUsedByTheScheduler()) center_->post(QStringLiteral("playlistDocumentDidEnd"), document_);
      setCurrentlyPlayingClip(nullptr);
      resetCounters();
      document_->resetAbsoluteStartTimes();
      // A playlist that has stopped leaves no restart position behind.
      document_->erasePositionCacheFile();
      break;
    case kPlaying:
      // Logged only when a pause or a held first frame ends. Going from stopped (1) to playing (2)
      // writes nothing here, as playbackItemDidChange logs the clip start.
      if (isPausedOrHoldingFirstFrame(previous)) writeToAsRunLog(QStringLiteral("PAUSE OFF"));
      if (currentlyPlayingClip_) currentlyPlayingClip_->setPlaybackStatus(PlaylistItemPlaybackStatusPlaying);
      break;
    case kPaused:
      writeToAsRunLog(QStringLiteral("PAUSE ON"));
      if (currentlyPlayingClip_) currentlyPlayingClip_->setPlaybackStatus(PlaylistItemPlaybackStatusPaused);
      break;
    case kHoldLastFrame:
      if (currentlyPlayingClip_) currentlyPlayingClip_->setPlaybackStatus(PlaylistItemPlaybackStatusHoldingLastFrame);
      // The counters go to zero, but the clip stays current: it is still on output and is needed
      // to find its successor.
      resetCounters();
      document_->erasePositionCacheFile();
      // In cue mode without chain the operator starts each clip, so the following one is selected
      // here. The next play command then takes it, because doubleClick(false) starts the first
      // selected row. If there is no next clip, the selection stays as it was.
      if (document_->cueMode() && !document_->chain() && currentlyPlayingClip_) {
        const PlaylistItem::Ptr next = document_->forcedNextValidItemAfterItem(currentlyPlayingClip_);
        const std::size_t row = next ? document_->indexOfPlaylistItem(next) : kNotFoundIndex;
        if (row != kNotFoundIndex) selectRowsAtIndexes(IndexSet{row});
      }
      break;
    case kHoldFirstFrame:
      writeToAsRunLog(QStringLiteral("HOLD FIRST FRAME"));
      // The held first frame is shown as paused, since resuming is what gets the clip going.
      if (currentlyPlayingClip_) currentlyPlayingClip_->setPlaybackStatus(PlaylistItemPlaybackStatusPaused);
      break;
    default:
      break;
  }
  // Stored for unknown statuses too, so the next report is compared with what the player last
  // said.
  playbackStatus_ = status;
}

void PlaylistWindowController::errorOnItem(const PlaylistItem::Ptr& item) {
  if (item) document_->validatePlaylistItem(item);
}

PlaylistItem::Ptr PlaylistWindowController::nextValidItemAfterItem(const PlaylistItem::Ptr& item) {
  return document_->nextValidItemAfterItem(item);
}

// Document changes.

void PlaylistWindowController::playlistDidChangeForItem(const PlaylistItem::Ptr& item, int32_t changeType) {
  (void)changeType;
  // A null item stands for a change to the whole list. Reloading can drop the selection, so it is
  // read before and set again after. It is kept as row numbers, so after a reorder the same rows
  // are selected, not the same clips.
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

void PlaylistWindowController::reloadClipTableView() {
  if (view_) view_->reloadTable();
}

void PlaylistWindowController::selectRowsAtIndexes(const IndexSet& rows) {
  if (view_) view_->selectRows(rows);
}

void PlaylistWindowController::setCurrentlyPlayingClip(const PlaylistItem::Ptr& item) {
  currentlyPlayingClip_ = item;
  if (!documentGone_) document_->updateItemsAlreadyPlayedStatus();
}

// The document decides what the buttons show. The mode handlers also call this to put a button
// back when its click was refused by the lock.
void PlaylistWindowController::setModeButtonStatesFromDocument() {
  if (view_) view_->setModeButtonStates(document_->loop(), document_->chain(), document_->cueMode());
}

void PlaylistWindowController::loopValueChanged() { setModeButtonStatesFromDocument(); }

void PlaylistWindowController::chainValueChanged() {
  setModeButtonStatesFromDocument();
  // Chain mode affects the relative start times, so they are recomputed before the table is
  // reloaded to show them.
  document_->updatePlaylistItemsRelativeStartTimes();
  playlistDidChangeForItem(nullptr, PlaylistChangeTypeWholeList);
}

void PlaylistWindowController::cueModeValueChanged() {
  // Turning cue mode on switches loop and chain off. The rule works one way here: turning chain on
  // leaves cue mode alone, which is why the end of a clip tests both.
  if (document_->cueMode()) {
    document_->setLoop(false);
    document_->setChain(false);
  }
  // Called outright because the start times and the table must be refreshed even when chain was
  // already off and its own change report did not come.
  chainValueChanged();
}

void PlaylistWindowController::isUsedByTheSchedulerValueChanged() {
  // Being used by the scheduler locks the player, which blocks manual transport until the lock is
  // lifted.
  if (PlaybackController* player = videoPlayer()) player->setIsLocked(document_->isUsedByTheScheduler());
}

void PlaylistWindowController::userDefaultsDidChange() {
  const bool update = UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("updateAbsoluteStartTimes"));
  // The last value seen is kept, so a report without a real change does not recompute the start
  // times.
  if (update == updateAbsoluteStartTimes_) return;
  updateAbsoluteStartTimes_ = update;
  if (!update) {
    document_->resetAbsoluteStartTimes();
  } else {
    PlaybackController* player = videoPlayer();
    // With nothing playing, the start times are computed from a null item at position 0.
    document_->updatePlaylistItemsAbsoluteStartTimesFromItem(player ? player->currentlyPlayingItem() : nullptr,
                                                             player ? player->currentPositionInSeconds() : 0);
  }
}

void PlaylistWindowController::alphaKeyValueChanged() {
  PlaybackController* player = videoPlayer();
  if (player && view_) view_->setKeyButtonState(player->alphaKeyState());
}

void PlaylistWindowController::controlsLockedValueChanged() {
  PlaybackController* player = videoPlayer();
  // The lock belongs to the player, not to a window, so it is read again here when the
  // notification arrives.
  setDisablePlaybackControls(player && player->isLocked(), true);
}

// Main window, the inspector and the summary lines.

void PlaylistWindowController::windowDidResignMain() {
  isMainWindow_ = false;
  if (!view_) return;
  QStringList names;
  for (const QString& name : kSegmentImages) names << name + QStringLiteral("_KeyOff");
  view_->setSegmentImages(names);
}

void PlaylistWindowController::windowDidBecomeMain() {
  // Must be set before updateClipInspectorContents, which returns at once for a window that is not
  // main.
  isMainWindow_ = true;
  if (view_) view_->setSegmentImages(kSegmentImages);
  updateClipInspectorContents();
  if (hooks().activation) hooks().activation(document_);
}

void PlaylistWindowController::updateClipInspectorContents() {
  ClipInspectorFeed* inspector = clipInspectorFeed();
  // A window in the background must not replace what the main window shows in the inspector.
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

void PlaylistWindowController::tableViewSelectionDidChange() {
  if (view_) {
    const IndexSet rows = view_->selectedRows();
    // Takes the first row of the set. An empty selection keeps the former value, so the last place
    // worked on is remembered.
    if (!rows.empty()) lastClickedRow_ = int64_t(*rows.begin());
  }
  updateSelectedClipsTextField();
  updateClipInspectorContents();
}

double PlaylistWindowController::playerFramesPerSecond() {
  PlaybackController* player = ApplicationDelegateProtocol::applicationDelegate().videoPlayer();
  // A player reporting a rate of 0 or less is treated like a missing one, so the timecode strings
  // are built with a usable rate.
  const double rate = player ? player->framesPerSecond() : 0;
  // Without a player the rate of a player without a mode.
  return rate > 0 ? rate : 25.0;
}

void PlaylistWindowController::updateSelectedClipsTextField() {
  if (!view_) return;
  const IndexSet rows = view_->selectedRows();
  double total = 0;
  // Adds up clip lengths only: clips of 10 and 5.5 seconds give 15.5, wherever they stand in the
  // list. With no selection the total is 0 and the text ends in "(0 items)".
  for (const PlaylistItem::Ptr& item : document_->playlistItemsAtIndexes(rows)) total += item->durationInSeconds();
  const QString time = TimecodeUtilities::timecodeStringWithTime(total, playerFramesPerSecond(), true);
  const QString text = rows.size() == 1 ? QStringLiteral("Selection: %1 (1 item)").arg(time)
                                        : QStringLiteral("Selection: %1 (%2 items)").arg(time).arg(rows.size());
  view_->setText(PlaylistWindowView::Field::selectedClipCountTextField, text);
}

QString PlaylistWindowController::playlistDurationString() {
  return TimecodeUtilities::timecodeStringWithTime(document_->playlistDurationInSeconds(), playerFramesPerSecond(),
                                                   true);
}

void PlaylistWindowController::updateClipCountTextField() {
  if (!view_) return;
  const std::size_t count = document_->playlistItemsCount();
  const QString text = count == 1 ? QStringLiteral("Playlist: %1 (1 item)").arg(playlistDurationString())
                                  : QStringLiteral("Playlist: %1 (%2 items)").arg(playlistDurationString()).arg(count);
  view_->setText(PlaylistWindowView::Field::clipCountTextField, text);
}

void PlaylistWindowController::updateOfflineClips() {
  ApplicationDelegateProtocol& application = ApplicationDelegateProtocol::applicationDelegate();
  // A copy of the list, so the loop keeps its items and row numbers even if a status change makes
  // the document alter its own.
  const PlaylistDocument::Items items = document_->playlistItems();
  for (std::size_t row = 0; row < items.size(); ++row) {
    const PlaylistItem::Ptr& item = items[row];
    // A live clip is not judged by whether a file exists on disk.
    if (item->isLiveClip()) continue;
    const bool exists = QFileInfo::exists(item->mediaFilePath());
    // Positions in the log count from 1, so row 0 is written as 1.
    const QString details = QStringLiteral("%1\t%2\t%3").arg(row + 1).arg(item->displayName(), item->metadataAsString());
    // Only changes are acted on: a file missing in five checks in a row is logged once. An
    // existing file revives a clip marked offline and leaves any other validation result
    // untouched.
    if (exists && item->validationStatus() == ValidationStatusOffline) {
      item->setValidationStatus(ValidationStatusValid);
      application.writeStringToAsRunLog(QStringLiteral("RELINK CLIP AT POSITION ") + details,
                                        document_->displayName(), false, false);
    } else if (!exists && item->validationStatus() != ValidationStatusOffline) {
      item->setValidationStatus(ValidationStatusOffline);
      application.writeStringToAsRunLog(QStringLiteral("MISSING CLIP AT POSITION ") + details,
                                        document_->displayName(), true, true);
    }
  }
}

void PlaylistWindowController::performClose() {
  // The callback captures the document and not this controller, so it does not depend on the
  // controller still existing when the answer comes.
  PlaylistDocument* document = document_;
  document->canCloseDocument([document](bool shouldClose) {
    if (shouldClose) document->close();
  });
}

void PlaylistWindowController::windowWillClose() {
  if (closed_) return;
  // Set before the player is stopped, so a call coming back during the steps below returns at
  // once. It also tells the destructor that the release has been done.
  closed_ = true;
  bool followedThePlayer = false;
  if (!ApplicationDelegateProtocol::applicationDelegate().videoPlayer()) {
    // With no player left in the application, the cached pointer may refer to a freed one, so it
    // is dropped without being used.
    videoPlayer_ = nullptr;
  } else if (PlaybackController* player = videoPlayer(); player && player->delegate() == this) {
    followedThePlayer = true;
    // Only the window that is the player's delegate stops it; closing another leaves playback
    // running. The stop comes while the delegate is still set, so its report can reach this window
    // and be logged.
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

void PlaylistWindowController::resetCounters() {
  if (!view_) return;
  using Field = PlaylistWindowView::Field;
  view_->setSeconds(Field::durationTextField, 0);
  view_->setSeconds(Field::elapsedBigTextField, 0);
  view_->setSeconds(Field::remainingBigTextField, 0);
  view_->setSeconds(Field::elapsedTextField, 0);
  view_->setText(Field::clipInfoTextField, QString());
}

void PlaylistWindowController::updatePlaybackTimer(const QVariantMap& information) {
  // The times describe whichever playlist is in the player, so a window that does not follow it
  // must neither show them nor save them as its own restart position.
  if (!isPlayerDelegate_) return;
  PlaybackController* player = videoPlayer();
  if (!player) return;
  const int32_t status = player->status();
  // Lets through 2, 3 and 5 (playing, paused, holding the first frame). Closed, stopped and a held
  // last frame leave the counters at the zeros that resetCounters wrote.
  if (status < kPlaying || status == kHoldLastFrame) return;
  const double position = information.value(kTimeInformationClipPositionTimeKey).toDouble();
  const double playlistElapsed = information.value(kTimeInformationPlaylistElapsedTimeKey).toDouble();
  const double remaining = information.value(kTimeInformationClipRemainingTimeKey).toDouble();
  const double playlistRemaining = information.value(kTimeInformationPlaylistRemainingTimeKey).toDouble();
  if (view_) {
    using Field = PlaylistWindowView::Field;
    // The two big counters switch between clip and playlist time by the operator's choice, while
    // the small elapsed field stays on clip time.
    view_->setSeconds(Field::elapsedBigTextField, showPlaylistElapsed_ ? playlistElapsed : position);
    view_->setSeconds(Field::remainingBigTextField, showPlaylistRemaining_ ? playlistRemaining : remaining);
    view_->setSeconds(Field::elapsedTextField, position);
  }
  const double advance = position - lastSavedItemPosition_;
  // Limits how often the restart position is saved: after more than 5 seconds of progress, or at
  // once when the position goes back through a seek or a new clip. If 10 was saved last, 15 is
  // skipped, 15.1 is saved, and so is 3.
  if (advance > 5 || advance < 0) {
    const std::size_t index = document_->indexOfPlaylistItem(currentlyPlayingClip_);
    // An index of -1 is saved when the clip is not found in this document.
    document_->saveCurrentRestartItemIndex(index == kNotFoundIndex ? -1 : int64_t(index), position);
    lastSavedItemPosition_ = position;
  }
}

bool PlaylistWindowController::shouldAllowPlaybackControls() {
  PlaybackController* player = videoPlayer();
  return !player || !player->isLocked();
}

bool PlaylistWindowController::shouldAllowPlaylistEditing() {
  PlaybackController* player = videoPlayer();
  // Editing is refused only when a player exists, is locked and is followed by this window. A
  // playlist that is not on output stays editable while another one runs locked.
  return !player || !player->isLocked() || !isPlayerDelegate_;
}

void PlaylistWindowController::randomize() {
  if (!shouldAllowPlaylistEditing()) {
    if (view_) view_->beep();
    return;
  }
  document_->randomize();
  reloadDurationAndInOutPoints();
  reloadClipTableView();
}

void PlaylistWindowController::setDisablePlaybackControls(bool locked, bool animate) {
  (void)animate;
  if (!view_) return;
  view_->setLockButtonState(locked ? 1 : 0);
  // Finding the player for the first time can itself set the key button, so this comes before the
  // line that applies the locked state.
  PlaybackController* player = videoPlayer();
  view_->setKeyButtonEnabled(!locked && playerIsARGB(player));
  view_->setPlaybackControlsEnabled(!locked);
}

void PlaylistWindowController::lockUnlockButtonPushed() {
  PlaybackController* player = videoPlayer();
  // The button is the input here and must already show the wanted state; keyDown flips it before
  // calling.
  if (player && view_) player->setIsLocked(view_->lockButtonState() == 1);
}

void PlaylistWindowController::detailsLevelSegmentedControlPushed(int64_t level) {
  document_->setDetailsLevel(uint64_t(std::max<int64_t>(level, 0)));
  UserDefaults& defaults = UserDefaults::standardUserDefaults();
  // The level is stored as given, even when negative; the constructor limits it again when reading
  // it back.
  defaults.setInteger(QStringLiteral("DefaultDetailsLevel"), level);
  defaults.synchronize();
}

void PlaylistWindowController::showPlaylistElapsedSelected(bool playlist) {
  showPlaylistElapsed_ = playlist;
  UserDefaults& defaults = UserDefaults::standardUserDefaults();
  defaults.setBool(QStringLiteral("showPlaylistElasped"), playlist);
  defaults.synchronize();
}

void PlaylistWindowController::showPlaylistRemainingSelected(bool playlist) {
  showPlaylistRemaining_ = playlist;
  UserDefaults& defaults = UserDefaults::standardUserDefaults();
  defaults.setBool(QStringLiteral("showPlaylistRemaining"), playlist);
  defaults.synchronize();
}

// Transport commands.

void PlaylistWindowController::playbackControlsPushed(int segment) {
  // Every sender of the segments, not only the window's disabled control, honours the lock.
  if (!shouldAllowPlaybackControls()) return;
  if (document_->playlistItemsCount() == 0) return;
  PlaybackController* player = videoPlayer();
  switch (segment) {
    case 0:
      // Set by the segments that start a clip (previous, play, next); stop and pause leave it
      // unchanged.
      autoFollowPlayback_ = true;
      writeToAsRunLog(QStringLiteral("MANUAL SKIP TO PREVIOUS"));
      skipToPreviousButtonPushed();
      break;
    case 1:
      writeToAsRunLog(QStringLiteral("MANUAL STOP"));
      stopPlaybackButtonPushed();
      break;
    case 2: {
      // One segment both pauses and resumes, depending on the status. In any other state, or
      // without a player, it neither acts nor logs.
      const int32_t status = player ? player->status() : kClosed;
      if (status == kPlaying) {
        writeToAsRunLog(QStringLiteral("MANUAL PAUSE ON"));
        pauseButtonPushed();
      } else if (isPausedOrHoldingFirstFrame(status)) {
        writeToAsRunLog(QStringLiteral("MANUAL PAUSE OFF"));
        releasePauseButtonPushed();
      }
      break;
    }
    case 3:
      autoFollowPlayback_ = true;
      writeToAsRunLog(QStringLiteral("MANUAL PLAY"));
      playButtonPushed();
      break;
    case 4:
      autoFollowPlayback_ = true;
      writeToAsRunLog(QStringLiteral("MANUAL SKIP TO NEXT"));
      skipToNextButtonPushed();
      break;
    default:
      break;
  }
}

void PlaylistWindowController::playButtonPushed() {
  PlaybackController* player = videoPlayer();
  if (!player) return;
  switch (player->status()) {
    case kClosed:
      // The output must be running before a clip can be played; if it fails to start, no clip is
      // sent.
      if (player->startOutput()) doubleClick(false);
      break;
    case kStopped:
    case kPlaying:
    case kHoldLastFrame:
      // Pressing play during playback is not ignored: it starts the selected clip, or the first
      // playable one, from its beginning.
      doubleClick(false);
      break;
    case kPaused:
    case kHoldFirstFrame:
      player->resume();
      break;
    default:
      break;
  }
}

void PlaylistWindowController::stopPlaybackButtonPushed() {
  // A window that does not follow the player cannot stop another window's playlist.
  if (!isPlayerDelegate_) return;
  PlaybackController* player = videoPlayer();
  if (player && player->status() != kStopped) player->stop();
  // Posted even when the player had already stopped, so that a stop by the operator can be told
  // apart from the playlist's own end.
  if (document_->isUsedByTheScheduler()) center_->post(QStringLiteral("userDidStopAPlaylistUsedByTheScheduler"), document_);
}

void PlaylistWindowController::pauseButtonPushed() {
  if (!isPlayerDelegate_) return;
  if (PlaybackController* player = videoPlayer()) player->pause();
}

void PlaylistWindowController::releasePauseButtonPushed() {
  if (!isPlayerDelegate_) return;
  if (PlaybackController* player = videoPlayer()) player->resume();
  if (view_) view_->makeKeyAndOrderFront();
}

void PlaylistWindowController::playAt(const PlaylistItem::Ptr& item, double position, bool cue) {
  if (PlaybackController* player = videoPlayer()) {
    // The item may be null, as goFiveSecondsBeforeEndOfCurrentClip passes it on purpose. Unlike
    // playClip, this does not check that the clip is playable or belongs to the document, and the
    // player's answer is dropped.
    player->playItem(item, position, cue, document_->shouldHoldLastFrameForItem(item));
  }
}

void PlaylistWindowController::playAtStart(const PlaylistItem::Ptr& item, bool cue) {
  // Callers may pass a missing neighbour or a missing current clip straight in; nothing happens
  // then.
  if (item) playAt(item, 0, cue);
}

void PlaylistWindowController::skipToPreviousButtonPushed() {
  PlaybackController* player = videoPlayer();
  if (!player) return;
  const PlaylistItem::Ptr current = player->currentlyPlayingItem();
  if (!current) return;
  PlaylistItem::Ptr target = document_->forcedPreviousValidItemBeforeItem(current);
  // More than 2 seconds into a clip, the command restarts it: at 1.5 seconds it goes to the
  // previous clip, at 2.1 back to the start of this one. On the first clip within those 2 seconds,
  // a null target makes it do nothing.
  if (player->currentPositionInSeconds() > 2) target = current;
  playAtStart(target, document_->cueMode());
}

void PlaylistWindowController::skipToNextButtonPushed() {
  PlaybackController* player = videoPlayer();
  if (!player) return;
  const PlaylistItem::Ptr current = player->currentlyPlayingItem();
  if (!current) return;
  const PlaylistItem::Ptr target = document_->forcedNextValidItemAfterItem(current);
  // A clip whose own mode is chain runs straight into the next one, even when the document is in
  // cue mode.
  const bool cue = current->playbackMode() == PlaylistItemPlaybackModeChain ? false : document_->cueMode();
  playAtStart(target, cue);
}

void PlaylistWindowController::reCueButtonPushed() { reCueCurrentClip(); }

bool PlaylistWindowController::playClip(const PlaylistItem::Ptr& item, double atPosition) {
  // Refuses a missing or unplayable clip and one that is not in this document, before the player
  // is touched. A false result means nothing was started.
  if (!item || !item->isPlayable() || document_->indexOfPlaylistItem(item) == kNotFoundIndex) return false;
  PlaybackController* player = videoPlayer();
  if (!player) return false;
  return player->playItem(item, atPosition, document_->cueMode(), document_->shouldHoldLastFrameForItem(item));
}

bool PlaylistWindowController::cueClip(const PlaylistItem::Ptr& item, double atPosition, bool holdLastFrame) {
  if (!item || !item->isPlayable() || document_->indexOfPlaylistItem(item) == kNotFoundIndex) return false;
  PlaybackController* player = videoPlayer();
  if (!player) return false;
  // Cues whatever the document's mode is, and leaves the hold of the last frame to the caller;
  // playClip takes both from the document.
  return player->playItem(item, atPosition, true, holdLastFrame);
}

bool PlaylistWindowController::playClipAtIndex(int64_t index, double atPosition) {
  // Valid indexes run from 0 to the count less one: with three clips, 3 is refused. The sign is
  // tested before the cast to an unsigned type.
  if (index < 0 || std::size_t(index) >= document_->playlistItemsCount()) return false;
  return playClip(document_->playlistItemAtIndex(std::size_t(index)), atPosition);
}

bool PlaylistWindowController::startPlaybackAtPlaylistPosition(double position, bool cue) {
  PlaylistItem::Ptr item;
  double offset = 0;
  // Translates a time in the playlist into a clip and an offset within it. Without a valid clip
  // for that time it gives up before the player is touched.
  if (!document_->findValidPlaylistItem(&item, position, &offset) || !item) return false;
  const bool started =
      cue ? cueClip(item, offset, document_->shouldHoldLastFrameForItem(item)) : playClip(item, offset);
  // The window comes forward and following is switched on only after a successful start; a refused
  // start leaves both as they were.
  if (started) {
    autoFollowPlayback_ = true;
    if (view_) view_->makeKeyAndOrderFront();
  }
  return started;
}

int64_t PlaylistWindowController::firstSelectedRow() const {
  if (!view_) return -1;
  const IndexSet rows = view_->selectedRows();
  // -1 stands for no selection as well as for no window.
  return rows.empty() ? -1 : int64_t(*rows.begin());
}

PlaylistItem::Ptr PlaylistWindowController::selectedItemOrFirstPlayable() const {
  const int64_t row = firstSelectedRow();
  if (row >= 0) {
    // The selected clip is returned even if it is not playable. Only a row without an item falls
    // through to the first playable clip.
    if (PlaylistItem::Ptr item = document_->playlistItemAtIndex(std::size_t(row))) return item;
  }
  return document_->firstPlayableItem();
}

void PlaylistWindowController::doubleClick(bool fromTable) {
  // Checked here too, because a double click in the table does not pass through
  // playbackControlsPushed or keyDown.
  if (!shouldAllowPlaybackControls()) return;
  // A click in the table uses the clicked row, while the play button and the space bar use the
  // first selected one.
  const int64_t row = fromTable ? (view_ ? view_->clickedRow() : -1) : firstSelectedRow();
  PlaylistItem::Ptr item;
  if (row >= 0 && document_->playlistItemsCount() > 0) {
    item = document_->playlistItemAtIndex(std::size_t(row));
    if (item) selectRowsAtIndexes(IndexSet{std::size_t(row)});
  } else {
    // A double click outside the rows does nothing, whereas a play command without a selection
    // starts the first playable clip.
    if (fromTable) return;
    item = document_->firstPlayableItem();
  }
  // A clip that is refused also switches following off; when no item was found, the flag keeps its
  // value.
  if (item) autoFollowPlayback_ = playClip(item, 0);
}

void PlaylistWindowController::cueNextClip() {
  playAtStart(document_->forcedNextValidItemAfterItem(currentlyPlayingClip_), true);
}

void PlaylistWindowController::cueSelectedClip() { playAtStart(selectedItemOrFirstPlayable(), true); }

void PlaylistWindowController::playSelectedClip() { playAtStart(selectedItemOrFirstPlayable(), false); }

void PlaylistWindowController::reCueCurrentClip() { playAtStart(currentlyPlayingClip_, true); }

void PlaylistWindowController::rePlayCurrentClip() { playAtStart(currentlyPlayingClip_, false); }

void PlaylistWindowController::goFiveSecondsBeforeEndOfPreviousClip() {
  if (document_->playlistItemsCount() == 0) return;
  PlaybackController* player = videoPlayer();
  if (!player) return;
  PlaylistItem::Ptr reference = player->currentlyPlayingItem();
  // With nothing playing, the selected clip or the first playable one serves as the point to go
  // back from.
  if (!reference) reference = selectedItemOrFirstPlayable();
  if (!reference) return;
  const PlaylistItem::Ptr target = document_->forcedPreviousValidItemBeforeItem(reference);
  if (!target) return;
  // A 30 second clip starts at 25; one of 3 seconds would give -2 and starts at 0 instead.
  playAt(target, std::max(0.0, target->durationInSeconds() - 5), document_->cueMode());
}

void PlaylistWindowController::goFiveSecondsBeforeEndOfCurrentClip() {
  if (document_->playlistItemsCount() == 0) return;
  PlaybackController* player = videoPlayer();
  if (!player) return;
  const PlaylistItem::Ptr current = player->currentlyPlayingItem();
  PlaylistItem::Ptr target;
  if (current) {
    // With less than 5 seconds left, the jump would go backwards, so the next clip is taken. In a
    // 60 second clip, position 50 jumps to 55 in the same clip, while position 56 leaves 4 seconds
    // and moves on to the next one.
    target = current->durationInSeconds() - player->currentPositionInSeconds() < 5
                 ? document_->forcedNextValidItemAfterItem(current)
                 : current;
  } else {
    target = selectedItemOrFirstPlayable();
    if (!target) return;
  }
  // Near the end of the last item: no item named, the player follows its own next-item rule.
  playAt(target, target ? std::max(0.0, target->durationInSeconds() - 5) : 0, document_->cueMode());
}

namespace {

// Removes the small error that repeated steps of 0.1 build up in a double, so the limits in the
// two speed methods compare reliably.
double roundedToTenth(double rate) { return std::round(rate * 10) / 10; }

}  // namespace

void PlaylistWindowController::speedStepDown() {
  // Limiting to 0.2 before subtracting makes 0.1 the lowest speed: 1.0 gives 0.9, and 0.1 is
  // raised to 0.2 and gives 0.1 again.
  const double rate = std::max(roundedToTenth(speed_), 0.2) - 0.1;
  speed_ = rate;
  if (view_) view_->setText(PlaylistWindowView::Field::speedLabel, QString::asprintf("Speed: %0.02f", rate));
  // Only a device player takes a rate. With another player or none, the label and the stored speed
  // still change.
  if (auto* device = dynamic_cast<DevicePlaybackController*>(videoPlayer())) device->setMovieRate(rate);
}

void PlaylistWindowController::speedStepUp() {
  // The highest speed is 3.3: from 3.3 the value is cut to 3.2 and stepped up to 3.3 again.
  const double rate = std::min(roundedToTenth(speed_), 3.2) + 0.1;
  speed_ = rate;
  if (view_) view_->setText(PlaylistWindowView::Field::speedLabel, QString::asprintf("Speed: %0.02f", rate));
  if (auto* device = dynamic_cast<DevicePlaybackController*>(videoPlayer())) device->setMovieRate(rate);
}

void PlaylistWindowController::captureCurrentFrame() {
  if (!isPlayerDelegate_) return;
  PlaybackController* player = videoPlayer();
  if (!player) return;
  const QString folder = UserDefaults::standardUserDefaults().stringForKey(QStringLiteral("JPEGDestinationFolder"));
  // Date and time come from one reading, so a capture at midnight cannot pair the old day with the
  // new time.
  const QDateTime now = QDateTime::currentDateTime();
  const QDate date = now.date();
  const QTime time = now.time();
  // The casts to long are needed because asprintf reads its arguments as the format says, and %li
  // expects a long.
  const QString name = QString::asprintf("%04li%02lii-%02li %02lih%02lim%02lis", long(date.year()), long(date.month()),
                                         long(date.day()), long(time.hour()), long(time.minute()), long(time.second()));
  player->captureCurrentFrameToFileAtPath(QDir(folder).filePath(name));
  if (UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("JPEGPlaySound")) && view_) view_->beep();
}

void PlaylistWindowController::alphaKeyButtonChanged(bool on) {
  PlaybackController* player = videoPlayer();
  if (!player) return;
  if (!shouldAllowPlaybackControls()) {
    // The button has already changed on screen when the click arrives, so a refused click is
    // undone from the player's state.
    if (view_) view_->setKeyButtonState(player->alphaKeyState());
    return;
  }
  player->setAlphaKeyState(on);
}

void PlaylistWindowController::loopControlPushed(bool on) {
  // A refused click is undone by redrawing the three mode buttons from the document.
  if (!shouldAllowPlaybackControls()) return setModeButtonStatesFromDocument();
  document_->setLoop(on);
  // Marks the document as edited, so the mode counts as an unsaved change. The mode keys in
  // keyDown use these handlers for the same effect.
  document_->updateChangeCount(DocumentBase::ChangeDone);
}

void PlaylistWindowController::chainControlPushed(bool on) {
  if (!shouldAllowPlaybackControls()) return setModeButtonStatesFromDocument();
  document_->setChain(on);
  document_->updateChangeCount(DocumentBase::ChangeDone);
}

void PlaylistWindowController::cueControlPushed(bool on) {
  if (!shouldAllowPlaybackControls()) return setModeButtonStatesFromDocument();
  // The change report from the document leads to cueModeValueChanged, which switches loop and
  // chain off when cue mode is turned on.
  document_->setCueMode(on);
  document_->updateChangeCount(DocumentBase::ChangeDone);
}

// The keyboard.

void PlaylistWindowController::spaceBar(bool option) {
  PlaybackController* player = videoPlayer();
  // A window that does not follow the player starts its own selection; it does not pause the other
  // window's clip.
  if (!isPlayerDelegate_) return doubleClick(false);
  // With the option key and a selection, the selected clip is started even while another one is
  // playing.
  if (option && firstSelectedRow() >= 0) return doubleClick(false);
  // No player is treated as closed. A status of playing or paused therefore proves that player is
  // not null, and the calls below need no further test.
  const int32_t status = player ? player->status() : kClosed;
  if (document_->cueMode()) {
    if (status == kPlaying) {
      writeToAsRunLog(QStringLiteral("MANUAL PAUSE ON"));
      player->pause();
    } else if (isPausedOrHoldingFirstFrame(status)) {
      writeToAsRunLog(QStringLiteral("MANUAL PAUSE OFF"));
      player->resume();
    } else {
      // Closed, stopped or holding the last frame: the selected or first playable clip is cued,
      // and a later press then resumes it from its held first frame or pause.
      cueSelectedClip();
    }
    return;
  }
  if (!currentlyPlayingClip_) return doubleClick(false);
  if (status == kPlaying) {
    player->pause();
  } else if (isPausedOrHoldingFirstFrame(status)) {
    player->resume();
  } else if (status == kHoldLastFrame) {
    // A held last frame cannot be resumed, so the space bar starts the selection instead.
    doubleClick(false);
  }
}

// True means the key has been used up, false lets the window handle it further. The tests run from
// special to general, so their order decides which command a combination reaches.
bool PlaylistWindowController::keyDown(const KeyEvent& event) {
  using Key = KeyEvent::Key;
  const bool character = event.key == Key::Character;
  const QString& c = event.characters;
  // Comes before the lock test, because this key has to be able to lift the lock.
  if (character && event.command && c == QLatin1String("u")) {
    // Flipped first, since lockUnlockButtonPushed takes the wanted state from the button.
    if (view_) view_->setLockButtonState(view_->lockButtonState() == 1 ? 0 : 1);
    lockUnlockButtonPushed();
    return true;
  }
  // While the player is locked, the remaining keys are swallowed: returning true keeps them from
  // having an effect elsewhere in the window.
  if (!shouldAllowPlaybackControls()) return true;
  PlaybackController* player = videoPlayer();
  if (character && event.option) {
    if (c == QLatin1String("a") || c == QLatin1String("o")) return true;  // adding comes with the table
    if (c == QLatin1String("k")) {
      // Goes straight to the player, so the button's enabled state stands in for the checks: it is
      // off for a locked player or one without ARGB output.
      if (player && view_ && view_->isKeyButtonEnabled()) player->setAlphaKeyState(!player->alphaKeyState());
      return true;
    }
    // The mode keys take the buttons' path, which marks the document edited.
    if (c == QLatin1String("q")) {
      cueControlPushed(!document_->cueMode());
      return true;
    }
    if (c == QLatin1String("l")) {
      loopControlPushed(!document_->loop());
      return true;
    }
    if (c == QLatin1String("c")) {
      chainControlPushed(!document_->chain());
      return true;
    }
  }
  // Keeps letters pressed with a modifier away from the single-letter commands. The space bar and
  // the arrows are handled below with their own modifier rules.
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
      selectRowsAtIndexes(IndexSet{});
      return true;
    case Key::Space:
      spaceBar(event.option);
      return true;
    case Key::LeftArrow:
      // The pair of option and command is tested before either key alone; otherwise the single-key
      // branches would catch it.
      if (event.option && event.command) {
        if (!isPlayerDelegate_) return false;
        goFiveSecondsBeforeEndOfPreviousClip();
        return true;
      }
      if (event.option) {
        if (!isPlayerDelegate_) return false;
        skipToPreviousButtonPushed();
        return true;
      }
      if (event.shift && !event.command) {
        if (!isPlayerDelegate_ || !player) return false;
        // Moves back by one second: from 12.5 to 11.5. The result is not limited here, so near the
        // start a negative position is passed to the player.
        player->setCurrentPositionInSeconds(player->currentPositionInSeconds() - 1);
        return true;
      }
      // Also reached with shift and command together, because the seek above excludes command.
      if (event.command) {
        speedStepDown();
        return true;
      }
      // Without a followed, open player the arrow is not used up, so it remains available to the
      // window.
      if (!isPlayerDelegate_ || !player || player->status() == kClosed) return false;
      player->stepBackward();
      return true;
    case Key::RightArrow:
      if (event.option && event.command) {
        goFiveSecondsBeforeEndOfCurrentClip();
        return true;
      }
      if (event.option) {
        if (!isPlayerDelegate_) return false;
        skipToNextButtonPushed();
        return true;
      }
      if (event.shift && !event.command) {
        if (!isPlayerDelegate_ || !player) return false;
        player->setCurrentPositionInSeconds(player->currentPositionInSeconds() + 1);
        return true;
      }
      if (event.command) {
        speedStepUp();
        return true;
      }
      if (!isPlayerDelegate_ || !player || player->status() == kClosed) return false;
      player->stepForward();
      return true;
    case Key::Character:
      // A letter that matched no command above ends here and is reported as not handled.
      break;
  }
  return false;
}
