/*
 * Holds an ordered list of playlist items and the settings that steer their playback, decides
 * which item follows another, computes start times and edits the list with undo. Insertions,
 * removals and exchanges take one path: check the arguments, register the opposite edit, change
 * the list under itemsLock_, then, with the lock released, refresh the window. itemsLock_ must be
 * recursive, because the next-item rules call other locking queries while they hold it.
 * settingsMutex_ separately guards the strings and the window frame. What is playing is learnt
 * from the document's window, so a document without one counts as not playing.
 */
#include "PlaylistDocument.h"

#include "AlertPresenter.h"
#include "ApplicationDelegateProtocol.h"
#include "EnginePlaybackStatus.h"
#include "GenerateUniqueID.h"
#include "PlaybackController.h"
#include "PlaylistWindowControllerProtocol.h"
#include "UndoManager.h"
#include "UserDefaults.h"
#include "VNKLogController.h"

#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

// One factory shared by the documents, built on first use so that it can be set at any point of
// start-up. It stays empty until then, and makeWindowControllers tests for that.
PlaylistDocument::WindowControllerFactory& windowControllerFactory() {
  static PlaylistDocument::WindowControllerFactory factory;
  return factory;
}

// Draws from 0 to upperBound - 1, both included: 5 gives 0 to 4. upperBound must not be 0, since
// the unsigned subtraction would wrap to the largest value. Each thread seeds its own generator
// once, so no lock is needed.
uint32_t uniformRandomIndex(uint32_t upperBound) {
  static thread_local std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<uint32_t>(0, upperBound - 1)(generator);
}

bool isPlayableStatusItem(const PlaylistItem::Ptr& item) { return item && item->isPlayable(); }

// Whether an item's end runs on into the next item, for the times to the next stop.
bool continuesIntoNextItem(int32_t mode, bool chain) {
  // An item's own Chain mode wins over the document's setting; Normal leaves the choice to it.
  if (mode == PlaylistItemPlaybackModeChain) return true;
  if (mode == PlaylistItemPlaybackModeNormal) return chain;
  // A value outside the range from Undefined to Loop counts as running on; the modes left inside
  // it end at the item.
  return mode < PlaylistItemPlaybackModeUndefined || mode > PlaylistItemPlaybackModeLoop;
}

}  // namespace

// The defaults are stored straight into the fields, not through the setters, so no change notices
// go out during construction.
PlaylistDocument::PlaylistDocument() : uniqueID_(GenerateUniqueID::generateUniqueID()) {
  UserDefaults& defaults = UserDefaults::standardUserDefaults();
  loop_.store(defaults.boolForKey(QStringLiteral("LoopByDefault")));
  chain_.store(defaults.boolForKey(QStringLiteral("ChainByDefault")));
  cueMode_.store(defaults.boolForKey(QStringLiteral("CueByDefault")));
  // Read as an object so that a missing setting can be told from a stored false: missing means
  // thumbnails are shown.
  const QVariant showThumbnails = defaults.objectForKey(QStringLiteral("ShowThumbnails"));
  showThumbnails_.store(showThumbnails.isValid() ? showThumbnails.toBool() : true);
  playerName_ = QString("");
}

// The order matters: the flag drops first, the link is cut while the list is still whole, and the
// items are released last, so one that dies here already finds no document.
PlaylistDocument::~PlaylistDocument() {
  alive_->store(false);
  // Waits for the playback queue to let go of the document; from here on every item, those the
  // engine still holds and copies included, finds no document.
  link_->cut();
  std::lock_guard lock(itemsLock_);
  playlistItems_.clear();
}

// Replaces the factory for windows made from now on; windows that exist are not touched. An empty
// function makes later documents open without a window.
void PlaylistDocument::setWindowControllerFactory(WindowControllerFactory factory) {
  windowControllerFactory() = std::move(factory);
}

// Settings.

void PlaylistDocument::setChain(bool chain) {
  // An unchanged value ends here, which spares the observers a notice and the items a pass over
  // their played marks.
  if (chain_.load() == chain) return;
  chain_.store(chain);
  didChangeValueForKey(QStringLiteral("chain"));
  // The played marks depend on chaining: switching it off clears them, switching it on marks the
  // items before the playing one.
  updateItemsAlreadyPlayedStatus();
}

// Unlike setChain, this notifies even when the value stays the same. The store comes first, so an
// observer that reads the setting back gets the new value.
void PlaylistDocument::setLoop(bool loop) {
  loop_.store(loop);
  didChangeValueForKey(QStringLiteral("loop"));
}

void PlaylistDocument::setCueMode(bool cueMode) {
  cueMode_.store(cueMode);
  didChangeValueForKey(QStringLiteral("cueMode"));
}

void PlaylistDocument::setIsUsedByTheScheduler(bool used) {
  isUsedByTheScheduler_.store(used);
  didChangeValueForKey(QStringLiteral("isUsedByTheScheduler"));
}

void PlaylistDocument::setShowThumbnails(bool show) {
  showThumbnails_.store(show);
  didChangeValueForKey(QStringLiteral("showThumbnails"));
}

// Returns a copy made under the mutex, since a QString must not be read while another thread
// assigns it. The other string getters work the same way.
QString PlaylistDocument::currentOperationName() const {
  std::lock_guard lock(settingsMutex_);
  return currentOperationName_;
}

void PlaylistDocument::setCurrentOperationName(const QString& name) {
  {
    // The inner block releases the mutex before the notice goes out, so an observer can call the
    // getter without meeting a lock held here. The other string setters keep to this order.
    std::lock_guard lock(settingsMutex_);
    currentOperationName_ = name;
  }
  didChangeValueForKey(QStringLiteral("currentOperationName"));
}

QString PlaylistDocument::playerName() const {
  std::lock_guard lock(settingsMutex_);
  return playerName_;
}

void PlaylistDocument::setPlayerName(const QString& name) {
  {
    std::lock_guard lock(settingsMutex_);
    playerName_ = name;
  }
  didChangeValueForKey(QStringLiteral("playerName"));
}

QString PlaylistDocument::uniqueID() const {
  std::lock_guard lock(settingsMutex_);
  return uniqueID_;
}

void PlaylistDocument::setUniqueID(const QString& uniqueID) {
  {
    std::lock_guard lock(settingsMutex_);
    uniqueID_ = uniqueID;
  }
  didChangeValueForKey(QStringLiteral("uniqueID"));
}

QString PlaylistDocument::playerUniqueID() const {
  std::lock_guard lock(settingsMutex_);
  return playerUniqueID_;
}

void PlaylistDocument::setPlayerUniqueID(const QString& uniqueID) {
  {
    std::lock_guard lock(settingsMutex_);
    playerUniqueID_ = uniqueID;
  }
  didChangeValueForKey(QStringLiteral("playerUniqueID"));
}

void PlaylistDocument::setLeftCounterMode(int32_t mode) {
  leftCounterMode_.store(mode);
  didChangeValueForKey(QStringLiteral("leftCounterMode"));
}

void PlaylistDocument::setRightCounterMode(int32_t mode) {
  rightCounterMode_.store(mode);
  didChangeValueForKey(QStringLiteral("rightCounterMode"));
}

void PlaylistDocument::setDetailsLevel(uint64_t level) {
  detailsLevel_.store(level);
  didChangeValueForKey(QStringLiteral("detailsLevel"));
}

QRectF PlaylistDocument::restoredWindowFrame() const {
  std::lock_guard lock(settingsMutex_);
  return restoredWindowFrame_;
}

// Sends no notice; makeWindowControllers reads the frame once, so it has to be set before the
// window is made.
void PlaylistDocument::setRestoredWindowFrame(const QRectF& frame) {
  std::lock_guard lock(settingsMutex_);
  restoredWindowFrame_ = frame;
}

// The list.

PlaylistDocument::Items PlaylistDocument::playlistItems() const {
  // The result is a copy of the list that shares its items: a caller can walk it without the lock
  // while the list changes, but sees the order of this moment.
  std::lock_guard lock(itemsLock_);
  return playlistItems_;
}

// An index past the end gives null, which replaceClipAtIndex and exchangeClipAtIndex take as
// nothing to do.
PlaylistItem::Ptr PlaylistDocument::playlistItemAtIndex(std::size_t index) const {
  std::lock_guard lock(itemsLock_);
  return index < playlistItems_.size() ? playlistItems_[index] : nullptr;
}

// Indexes past the end are skipped, so the result can be shorter than the set and no longer pair
// up with it. removeClipsAtIndexes checks the highest index beforehand for that reason.
PlaylistDocument::Items PlaylistDocument::playlistItemsAtIndexes(const IndexSet& indexes) const {
  std::lock_guard lock(itemsLock_);
  Items items;
  for (std::size_t index : indexes) {
    if (index < playlistItems_.size()) items.push_back(playlistItems_[index]);
  }
  return items;
}

std::size_t PlaylistDocument::playlistItemsCount() const {
  std::lock_guard lock(itemsLock_);
  return playlistItems_.size();
}

// Compares addresses, not contents: a copy of an item in the list is not found. Null gives
// kNotFoundIndex.
std::size_t PlaylistDocument::indexOfPlaylistItem(const PlaylistItem* item) const {
  if (!item) return kNotFoundIndex;
  std::lock_guard lock(itemsLock_);
  for (std::size_t i = 0; i < playlistItems_.size(); ++i) {
    if (playlistItems_[i].get() == item) return i;
  }
  return kNotFoundIndex;
}

// The rules.

PlaylistItem::Ptr PlaylistDocument::firstPlayableItem() const {
  std::lock_guard lock(itemsLock_);
  for (const PlaylistItem::Ptr& item : playlistItems_) {
    if (isPlayableStatusItem(item)) return item;
  }
  return nullptr;
}

PlaylistItem::Ptr PlaylistDocument::lastPlayableItem() const {
  std::lock_guard lock(itemsLock_);
  for (auto it = playlistItems_.rbegin(); it != playlistItems_.rend(); ++it) {
    if (isPlayableStatusItem(*it)) return *it;
  }
  return nullptr;
}

// The item's own mode is asked first, then the document's chain and loop. With A, B, C in Normal
// mode, B unplayable and chain on, C follows A; after C comes A when looping, otherwise nothing.
PlaylistItem::Ptr PlaylistDocument::nextValidItemAfterItem(const PlaylistItem::Ptr& item) const {
  std::lock_guard lock(itemsLock_);
  const std::size_t index = indexOfPlaylistItem(item);
  // Null, or an item that has left the list, starts the playlist from its first playable item.
  if (index == kNotFoundIndex) return firstPlayableItem();
  bool forced = false;
  switch (item->playbackMode()) {
    case PlaylistItemPlaybackModeStop:
    case PlaylistItemPlaybackModeHoldLastFrame:
      return nullptr;
    case PlaylistItemPlaybackModeLoop:
      return item;
    case PlaylistItemPlaybackModeChain:
      forced = true;
      break;
    default:
      break;
  }
  // The scheduler plays the list through even with chain off.
  if (chain() || forced || isUsedByTheScheduler()) {
    for (std::size_t i = index + 1; i < playlistItems_.size(); ++i) {
      if (isPlayableStatusItem(playlistItems_[i])) return playlistItems_[i];
    }
    return loop() ? firstPlayableItem() : nullptr;
  }
  // Without chaining, loop repeats the single item instead of the list.
  return loop() ? item : nullptr;
}

// Ignores the item's mode and the chain setting, so it moves on even from a Stop or Loop item.
// Loop alone decides whether the end wraps to the first playable item.
PlaylistItem::Ptr PlaylistDocument::forcedNextValidItemAfterItem(const PlaylistItem::Ptr& item) const {
  std::lock_guard lock(itemsLock_);
  const std::size_t index = indexOfPlaylistItem(item);
  if (index == kNotFoundIndex) return firstPlayableItem();
  for (std::size_t i = index + 1; i < playlistItems_.size(); ++i) {
    if (isPlayableStatusItem(playlistItems_[i])) return playlistItems_[i];
  }
  return loop() ? firstPlayableItem() : nullptr;
}

// The mirror of forcedNextValidItemAfterItem: an unknown item gives the last playable one, and
// loop wraps from the start of the list to its end.
PlaylistItem::Ptr PlaylistDocument::forcedPreviousValidItemBeforeItem(const PlaylistItem::Ptr& item) const {
  std::lock_guard lock(itemsLock_);
  const std::size_t index = indexOfPlaylistItem(item);
  if (index == kNotFoundIndex) return lastPlayableItem();
  // The test comes before the decrement, so the body starts at index - 1 and the unsigned counter
  // stops after 0 without wrapping. For index 0 the body does not run.
  for (std::size_t i = index; i-- > 0;) {
    if (isPlayableStatusItem(playlistItems_[i])) return playlistItems_[i];
  }
  return loop() ? lastPlayableItem() : nullptr;
}

// Finds the item that covers a position in seconds on the endlessly repeated playlist, and the
// offset into it. With clips of 10 and 20 seconds, position 75 lies two passes (60) in and past
// the first clip (70), so it gives the second clip at offset 5. Either output pointer may be null,
// and both are left untouched on failure.
bool PlaylistDocument::findValidPlaylistItem(PlaylistItem::Ptr* item, double atAbsolutePosition,
                                             double* offsetInItem) const {
  // The walk uses this one copy, so each pass adds up the same items even if the list is edited
  // meanwhile.
  const Items snapshot = playlistItems();
  if (!firstPlayableItem()) {
    ApplicationDelegateProtocol::applicationDelegate().writeStringToAsRunLog(
        QStringLiteral("ERROR: could not find any valid clip to play!"), displayName(), true, false);
    return false;
  }
  const double position = atAbsolutePosition;
  // NaN compares false with every sum, so the walk would find no item and keep adding passes.
  if (std::isnan(position)) return false;
  // The playlist repeats. A pass whose playable items add up to nothing or less never gets
  // nearer the position, so the walk ends after one; whole passes are stepped over at once.
  double sum = 0;
  bool firstPass = true;
  while (true) {
    const double passStart = sum;
    for (const PlaylistItem::Ptr& candidate : snapshot) {
      if (!isPlayableStatusItem(candidate)) continue;
      const double duration = candidate->durationInSeconds();
      // Strictly less, so a position exactly at a clip's end belongs to the next one, at offset 0.
      if (position < sum + duration) {
        if (item) *item = candidate;
        if (offsetInItem) *offsetInItem = position - sum;
        return true;
      }
      sum += duration;
    }
    const double passLength = sum - passStart;
    // Written as a negation so that a NaN length ends the walk too, which passLength <= 0 would
    // let through.
    if (!(passLength > 0) || !std::isfinite(sum)) return false;
    // Jumps once over the whole passes still ahead. In the example sum is 30 after the first pass,
    // and floor((75 - 30) / 30) = 1 more pass takes it to 60. Without the jump, a far position
    // would cost one walk of the list for each repeat.
    if (firstPass && position >= sum + passLength) {
      sum += std::floor((position - sum) / passLength) * passLength;
      // An infinite position makes the jump infinite; it has no item.
      if (!std::isfinite(sum)) return false;
    }
    firstPass = false;
  }
}

bool PlaylistDocument::shouldHoldLastFrameForItem(const PlaylistItem::Ptr& item) const {
  if (!item) return false;
  const int32_t mode = item->playbackMode();
  // When chaining, a frame is held only where the playlist would end, and then for a Hold Last
  // Frame item or in cue mode. A Hold Last Frame item passes the first test by itself, because
  // nextValidItemAfterItem gives nothing after it.
  if (chain()) return !nextValidItemAfterItem(item) && (mode == PlaylistItemPlaybackModeHoldLastFrame || cueMode());
  switch (mode) {
    case PlaylistItemPlaybackModeHoldLastFrame:
      return true;
    case PlaylistItemPlaybackModeChain:
    case PlaylistItemPlaybackModeLoop:
      return false;
    default:
      // In cue mode the last frame stays up, unless loop is about to play the item again.
      return cueMode() && !loop();
  }
}

// Start times.

void PlaylistDocument::updatePlaylistItemsRelativeStartTimes() {
  // Computed from one snapshot, then given to the items: their observers run without the lock.
  const Items items = playlistItems();
  // Durations are read once, so the start times and the times to the next stop rest on the same
  // values.
  std::vector<double> durations(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) durations[i] = items[i]->durationInSeconds();
  std::vector<double> starts(items.size());
  double start = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Each item starts at the sum of the durations before it, playable or not: 10, 20 and 5
    // seconds give starts of 0, 10 and 30 and a total of 35.
    starts[i] = start;
    start += durations[i];
  }
  const bool chaining = chain();
  std::vector<double> untilStop(items.size());
  double next = 0;
  // Runs backwards because an item that continues adds the time already found for the one after
  // it. With chain on, durations 10, 20 and 5 and a Stop item in the middle, the results from the
  // end are 5, 20 and 30.
  for (std::size_t i = items.size(); i-- > 0;) {
    next = continuesIntoNextItem(items[i]->playbackMode(), chaining) ? durations[i] + next : durations[i];
    untilStop[i] = next;
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Setting only the values that differ spares the items' observers needless calls.
    if (items[i]->relativeStartTimeInSeconds() != starts[i]) items[i]->setRelativeStartTimeInSeconds(starts[i]);
    if (items[i]->timeUntilNextStopOrEndOfPlaylist() != untilStop[i])
      items[i]->setTimeUntilNextStopOrEndOfPlaylist(untilStop[i]);
  }
  // exchange hands back the old total while storing the new one, so the comparison cannot miss a
  // value stored in between.
  if (playlistDurationInSeconds_.exchange(start) != start) didChangeValueForKey(QStringLiteral("playlistDurationInSeconds"));
}

// The bare setter: no undo step and no new absolute times. setStartTimeOffsetDate adds both.
void PlaylistDocument::setStartTimeOffset(double seconds) {
  startTimeOffset_.store(seconds);
  didChangeValueForKey(QStringLiteral("startTimeOffset"));
}

void PlaylistDocument::setStartTimeOffsetDate(const QDateTime& date) {
  const QDateTime previous = startTimeOffsetDate();
  // The undo step calls this same method with the earlier date, which registers the opposite step
  // in turn.
  undoManager()->registerUndo(this, [this, previous] { setStartTimeOffsetDate(previous); });
  nameUndoAction(QStringLiteral("Set Absolute Start Time"));
  double offset = 0;
  if (date.isValid()) {
    // Only the UTC time of day is kept, in whole seconds: 14:30:15 becomes 50400 + 1800 + 15 =
    // 52215. An invalid date leaves the offset at 0.
    const QTime time = date.toUTC().time();
    offset = time.hour() * 3600 + time.minute() * 60 + time.second();
  }
  setStartTimeOffset(offset);
  // An offset that is not in use does not mark the document as changed.
  if (manuallySetStartTimeOffset()) updateChangeCount(ChangeDone);
  updatePlaylistItemsAbsoluteStartTimes();
}

// Turns the offset back into a time, dropping fractions of a second: 52215 gives 14:30:15. An
// offset of 0 gives a valid midnight, not an invalid date; setStartTimeOffsetDate turns both into
// 0.
QDateTime PlaylistDocument::startTimeOffsetDate() const {
  const int64_t seconds = static_cast<int64_t>(startTimeOffset());
  const int hour = static_cast<int>(seconds / 3600);
  const int minute = static_cast<int>((seconds % 3600) / 60);
  const int second = static_cast<int>(seconds % 60);
  // Only the time of day counts; the date is the calendar's first day.
  return QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc()).addSecs(hour * 3600 + minute * 60 + second);
}

void PlaylistDocument::setManuallySetStartTimeOffset(bool manually) {
  const bool previous = manuallySetStartTimeOffset();
  // Without this test, setting the same value would leave an undo step that does nothing.
  if (previous == manually) return;
  undoManager()->registerUndo(this, [this, previous] { setManuallySetStartTimeOffset(previous); });
  nameUndoAction(QStringLiteral("Use Absolute Start Time"));
  // Stored before the offset is cleared below: setStartTimeOffsetDate reads the flag, finds it off
  // and leaves the change count to the single update at the end.
  manuallySetStartTimeOffset_.store(manually);
  didChangeValueForKey(QStringLiteral("manuallySetStartTimeOffset"));
  if (manually) {
    updatePlaylistItemsAbsoluteStartTimes();
  } else {
    // Clearing through the undoable setter registers the old offset as well, so undo can bring
    // back both the flag and the time.
    setStartTimeOffsetDate(QDateTime());
    // The cleared offset is part of this step, which keeps its own name.
    nameUndoAction(QStringLiteral("Use Absolute Start Time"));
  }
  updateChangeCount(ChangeDone);
}

// Document life.

void PlaylistDocument::makeWindowControllers() {
  // Without a factory, or when it returns null, the document stays without a window, but its start
  // times are still computed.
  const WindowControllerFactory& factory = windowControllerFactory();
  if (factory) {
    std::shared_ptr<PlaylistWindowControllerProtocol> controller = factory(*this);
    if (controller) {
      // Registered before it is shown, so that playlistWindowController already finds it.
      addWindowController(controller);
      const QRectF frame = restoredWindowFrame();
      // A frame that was never set has width 0, so the window keeps its own placement.
      if (frame.width() > 10) controller->setWindowFrame(frame, false);
      controller->showWindow();
    }
  }
  updatePlaylistItemsRelativeStartTimes();
  if (PlaylistWindowControllerProtocol* window = playlistWindowController()) {
    window->reloadDurationAndInOutPoints();
    window->reloadClipTableView();
  }
}

// Looks at the first controller only, and gives null when there is none or it is of another kind.
// Callers must test the result.
PlaylistWindowControllerProtocol* PlaylistDocument::playlistWindowController() const {
  const auto& controllers = windowControllers();
  if (controllers.empty()) return nullptr;
  return dynamic_cast<PlaylistWindowControllerProtocol*>(controllers.front().get());
}

void PlaylistDocument::canCloseDocument(std::function<void(bool shouldClose)> answer) {
  ApplicationDelegateProtocol& application = ApplicationDelegateProtocol::applicationDelegate();
  // The question is skipped for scheduler documents and while the application quits.
  if (!isUsedByTheScheduler() && !application.isQuitting() && isPlaying()) {
    AlertRequest alert;
    alert.messageText = QStringLiteral("Warning !");
    alert.informativeText =
        QStringLiteral("This document is playing, so closing it will interrupt playback. Are you sure you want to do this ?");
    alert.buttons = {QStringLiteral("Cancel"), QStringLiteral("Stop Playback")};
    // The answer is a position in the button list, 0 for Cancel and 1 for Stop Playback. Without a
    // presenter it is Cancel, so a playing document is not closed unasked.
    const int button = alertPresenter() ? alertPresenter()->runModal(alert) : 0;
    if (button != 1) {
      // The document stays open, and a pending quit is called off.
      application.replyToApplicationShouldTerminate(false);
      answer(false);
      return;
    }
  }
  standardCloseCheck(answer);
}

// Paused and Hold First Frame count as playing, so closing asks in those states too.
bool PlaylistDocument::isPlaying() const {
  const PlaylistWindowControllerProtocol* window = playlistWindowController();
  if (!window) return false;
  const int32_t status = window->playbackStatus();
  return status == EnginePlaybackStatusPlaying || status == EnginePlaybackStatusPaused ||
         status == EnginePlaybackStatusHoldFirstFrame;
}

// The result tells whether the playlist has a playable item, not whether a player was there to
// take it.
bool PlaylistDocument::loadAsNextPlaylist() {
  const PlaylistItem::Ptr first = firstPlayableItem();
  if (!first) return false;
  if (PlaybackController* player = ApplicationDelegateProtocol::applicationDelegate().videoPlayer())
    player->setNextCuedPlaylistItem(first);
  return true;
}

bool PlaylistDocument::isLoadedAsNext() const {
  PlaybackController* player = ApplicationDelegateProtocol::applicationDelegate().videoPlayer();
  if (!player) return false;
  const PlaylistItem::Ptr cued = player->nextCuedPlaylistItem();
  // Goes by the cued item's owner, so an item since removed from this document, and thereby cut
  // from it, no longer counts.
  return cued && cued->document() == this;
}

void PlaylistDocument::clearLoadedAsNextPlaylist() {
  // Keeps another document's cued item in place, and also proves that the player used below
  // exists.
  if (!isLoadedAsNext()) return;
  ApplicationDelegateProtocol::applicationDelegate().videoPlayer()->setNextCuedPlaylistItem(nullptr);
}

// Edits. The list changes under the items lock, and only there; the window, the player, the
// undo manager, validation and the items' observers are called once it is released, so none of
// them runs with the lock held while the playback queue may be waiting for it.

void PlaylistDocument::nameUndoAction(const QString& ownName) {
  UndoManager* undo = undoManager();
  // The step that is undone or redone keeps the name it had.
  if (undo->isUndoing() || undo->isRedoing()) return;
  // A caller that builds one operation from several edits can set currentOperationName; it then
  // replaces the edits' own names, such as "Add" or "Delete/Cut".
  const QString operation = currentOperationName();
  undo->setActionName(operation.isEmpty() ? ownName : operation);
}

// Tells whether an undo step may take these items out: none may be locked or playing. Without a
// window only the locks count.
bool PlaylistDocument::playlistItemsMayLeave(const Items& items) const {
  const PlaylistWindowControllerProtocol* window = playlistWindowController();
  const PlaylistItem::Ptr playing = window ? window->currentlyPlayingClip() : nullptr;
  return std::none_of(items.begin(), items.end(), [&playing](const PlaylistItem::Ptr& item) {
    return item->isLocked() || (playing && item == playing);
  });
}

void PlaylistDocument::validateEnteringPlaylistItems(const Items& items) {
  for (const PlaylistItem::Ptr& item : items) {
    // Settled at once: a media read would have ended in its own thumbnail request.
    if (!validatePlaylistItem(item) && !item->hasThumbnailData()) getThumbnailForPlaylistItem(item);
  }
}

// Appends: two items on a list of three get the indexes 3 and 4. Start times and the window's list
// are not refreshed here, as reload is false.
void PlaylistDocument::addClips(const Items& items) {
  // The readers validate their items once the whole list is in.
  insertClips(items, indexSetWithIndexesInRange(playlistItemsCount(), items.size()), IndexSet{}, false, false);
}

// Undoing a removal comes through here too, so clips that return are validated again.
void PlaylistDocument::insertClips(const Items& items, const IndexSet& atIndexes,
                                   const std::optional<IndexSet>& selectedRows, bool reload) {
  insertClips(items, atIndexes, selectedRows, reload, true);
}

namespace {

// Each index is a final position: the set must fit the list it grows.
bool insertionFits(const PlaylistDocument::Items& items, const IndexSet& atIndexes, std::size_t count) {
  if (atIndexes.size() != items.size()) return false;
  std::size_t position = 0;
  for (auto it = atIndexes.begin(); it != atIndexes.end(); ++it, ++position) {
    // Each insertion lengthens the list by one, so the limit grows with it. On three clips, {3, 4}
    // fits because 3 <= 3 and 4 <= 4, while {1, 5} is refused because 5 > 4.
    if (*it > count + position) return false;
  }
  // A null item is refused here because insertClips uses the items without testing them.
  return std::all_of(items.begin(), items.end(), [](const PlaylistItem::Ptr& item) { return bool(item); });
}

}  // namespace

void PlaylistDocument::insertClips(const Items& items, const IndexSet& atIndexes,
                                   const std::optional<IndexSet>& selectedRows, bool reload, bool validate) {
  if (atIndexes.empty()) return;
  const std::size_t count = playlistItemsCount();
  // Checked before the undo step is registered, so a refusal leaves both the list and the undo
  // history as they were.
  if (!insertionFits(items, atIndexes, count)) {
    VNKLogController::sharedLogController().logMessage(
        QStringLiteral("Playlist insertion refused: %1 items for %2 indexes that do not fit %3 clips")
            .arg(items.size())
            .arg(atIndexes.size())
            .arg(count),
        displayName(), VNKLogLevelError, false);
    return;
  }
  // Undoing takes the items out again, unless one of them plays or is queued by then.
  undoManager()->registerUndo(
      this, [this, atIndexes, selectedRows] { removeClipsAtIndexes(atIndexes, selectedRows, true); },
      [this, atIndexes] { return playlistItemsMayLeave(playlistItemsAtIndexes(atIndexes)); });
  nameUndoAction(QStringLiteral("Add"));
  // Owned before they are in the list, so the playback queue never finds one without its document.
  for (const PlaylistItem::Ptr& item : items) {
    if (item->document() != this) item->setDocument(this);
  }
  {
    std::lock_guard lock(itemsLock_);
    auto item = items.begin();
    // Going up through the indexes makes each one a final position: X and Y at {1, 3} turn A B C
    // into A X B C, then A X B Y C.
    for (std::size_t index : atIndexes) playlistItems_.insert(playlistItems_.begin() + index, *item++);
  }
  if (validate) validateEnteringPlaylistItems(items);
  PlaylistWindowControllerProtocol* window = playlistWindowController();
  if (reload) {
    updatePlaylistItemsRelativeStartTimes();
    if (window) window->playlistDidChangeForItem(nullptr, PlaylistChangeTypeWholeList);
  }
  updateItemsAlreadyPlayedStatus();
  // Comes last, once the window has been told of the new list, so the rows to select exist.
  if (selectedRows && window) window->selectRowsAtIndexes(*selectedRows);
}

void PlaylistDocument::removeClipsAtIndexes(const IndexSet& indexes, const std::optional<IndexSet>& selectedRows,
                                            bool reload) {
  if (indexes.empty()) return;
  const std::size_t count = playlistItemsCount();
  // The set is ordered, so checking its highest index covers the others.
  if (*indexes.rbegin() >= count) {
    VNKLogController::sharedLogController().logMessage(
        QStringLiteral("Playlist removal refused: index %1 beyond %2 clips").arg(*indexes.rbegin()).arg(count),
        displayName(), VNKLogLevelError, false);
    return;
  }
  // These references keep the clips alive for the undo step after they have left the list.
  const Items removed = playlistItemsAtIndexes(indexes);
  undoManager()->registerUndo(this, [this, removed, indexes, selectedRows] {
    insertClips(removed, indexes, selectedRows, true);
  });
  nameUndoAction(QStringLiteral("Delete/Cut"));
  PlaylistWindowControllerProtocol* window = playlistWindowController();
  if (window && indexes.count(indexOfPlayingItem())) {
    // The stop does not wait for the engine.
    window->stopPlaybackButtonPushed();
    window->setCurrentlyPlayingClip(nullptr);
  }
  {
    std::lock_guard lock(itemsLock_);
    // The items taken above, wherever the calls made since may have left them.
    auto expected = removed.rbegin();
    // Goes from the highest index down, so an erasure does not shift the positions still to come:
    // removing {1, 3} from A B C D takes D, then B. Upwards, D would have moved to 2 after B left.
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it, ++expected) {
      auto at = *it < playlistItems_.size() && playlistItems_[*it] == *expected
                    ? playlistItems_.begin() + std::ptrdiff_t(*it)
                    : std::find(playlistItems_.begin(), playlistItems_.end(), *expected);
      // An item already gone from the list is passed over.
      if (at != playlistItems_.end()) playlistItems_.erase(at);
    }
  }
  for (const PlaylistItem::Ptr& item : removed) {
    if (item->document() == this) item->setDocument(nullptr);
  }
  if (reload) {
    updatePlaylistItemsRelativeStartTimes();
    if (window) window->playlistDidChangeForItem(nullptr, PlaylistChangeTypeWholeList);
  }
  if (window) {
    window->reloadDurationAndInOutPoints();
    if (selectedRows) window->selectRowsAtIndexes(*selectedRows);
  }
}

// Gives the new clip the old one's MIDI notes and channels, logo, volume, playback mode and resize
// mode, so it takes over the old clip's role in the playlist. An index past the end or a null clip
// changes nothing.
void PlaylistDocument::replaceClipAtIndex(std::size_t index, const PlaylistItem::Ptr& withClip) {
  if (!withClip) return;
  const PlaylistItem::Ptr old = playlistItemAtIndex(index);
  if (!old) return;
  validatePlaylistItem(withClip);
  withClip->setInputMIDIChannel(old->inputMIDIChannel());
  withClip->setInputMIDINote(old->inputMIDINote());
  withClip->setOutputMIDIChannel(old->outputMIDIChannel());
  withClip->setOutputMIDINote(old->outputMIDINote());
  withClip->setLogoIsEnabled(old->logoIsEnabled());
  withClip->setLogoFilename(old->logoFilename());
  withClip->setAudioVolume(old->audioVolume());
  withClip->setPlaybackMode(old->playbackMode());
  withClip->setResizeMode(old->resizeMode());
  // The clip was validated above, so the exchange is told not to repeat it.
  exchangeClipAtIndex(index, withClip, false);
  // Must follow the exchange, which registers the undo step that gets this name.
  nameUndoAction(QStringLiteral("Replace"));
}

void PlaylistDocument::exchangeClipAtIndex(std::size_t index, const PlaylistItem::Ptr& with, bool validate) {
  const PlaylistItem::Ptr leaving = playlistItemAtIndex(index);
  if (!leaving || !with) return;
  // Undone, the item that left comes back as it was; refused while the one here then plays.
  undoManager()->registerUndo(
      this, [this, index, leaving] { exchangeClipAtIndex(index, leaving, true); },
      [this, index] { return playlistItemsMayLeave(playlistItemsAtIndexes(IndexSet{index})); });
  PlaylistWindowControllerProtocol* window = playlistWindowController();
  if (window && window->currentlyPlayingClip() == leaving) {
    window->stopPlaybackButtonPushed();
    window->setCurrentlyPlayingClip(nullptr);
  }
  if (validate) validateEnteringPlaylistItems(Items{with});
  // Owned before it enters the list, as in insertClips.
  if (with->document() != this) with->setDocument(this);
  // One exchange: the playback queue sees the old list or the new one, never one without either.
  bool exchanged = false;
  {
    std::lock_guard lock(itemsLock_);
    // The calls to the window above may have changed the list, so the slot is checked again before
    // it is overwritten.
    if (index < playlistItems_.size() && playlistItems_[index] == leaving) {
      playlistItems_[index] = with;
      exchanged = true;
    }
  }
  // The old item loses its document only if it really left: exchanging an item with itself, or one
  // listed twice, keeps the link.
  if (exchanged && leaving->document() == this && indexOfPlaylistItem(leaving) == kNotFoundIndex)
    leaving->setDocument(nullptr);
  updatePlaylistItemsRelativeStartTimes();
  if (window) window->playlistDidChangeForItem(nullptr, PlaylistChangeTypeWholeList);
  updateItemsAlreadyPlayedStatus();
}

// Goes through the ordinary removal, so it can be undone and stops a playing clip. With reload
// false, start times are not recomputed.
void PlaylistDocument::removeAllClips() {
  removeClipsAtIndexes(indexSetWithIndexesInRange(0, playlistItemsCount()), IndexSet{}, false);
}

// The source is called with a count and should give an index below it; randomize ignores larger
// ones. An empty source brings back the built-in generator.
void PlaylistDocument::setRandomSource(RandomSource source) { randomSource_ = std::move(source); }

void PlaylistDocument::randomize() {
  {
    // Held for the whole shuffle, so other threads see the old order or the final one. A custom
    // source runs under this lock and must not wait for a thread that needs the list.
    std::lock_guard lock(itemsLock_);
    const auto count = static_cast<uint32_t>(playlistItems_.size());
    const RandomSource& draw = randomSource_ ? randomSource_ : RandomSource(uniformRandomIndex);
    // Three random swaps per item, so 10 clips take 30 rounds; a round that draws the same index
    // twice changes nothing. The 64-bit product cannot overflow for a large count.
    for (uint64_t round = 0; count > 0 && round < 3ull * count; ++round) {
      const uint32_t first = draw(count);
      const uint32_t second = draw(count);
      if (first != second && first < count && second < count) std::swap(playlistItems_[first], playlistItems_[second]);
    }
  }
  updateChangeCount(ChangeDone);
}

// Gives kNotFoundIndex without a window, with nothing playing, or when the playing clip is not in
// this list.
std::size_t PlaylistDocument::indexOfPlayingItem() const {
  const PlaylistWindowControllerProtocol* window = playlistWindowController();
  return window ? indexOfPlaylistItem(window->currentlyPlayingClip()) : kNotFoundIndex;
}

void PlaylistDocument::updateItemsAlreadyPlayedStatus() {
  const std::size_t playing = indexOfPlayingItem();
  const Items items = playlistItems();
  const bool chaining = chain();
  for (std::size_t i = 0; i < items.size(); ++i) {
    // With chain on and item 2 playing, items 0 and 1 are marked. With chain off or nothing
    // playing, the marks are cleared.
    const bool played = chaining && playing != kNotFoundIndex && i < playing;
    if (items[i]->isAlreadyPlayed() != played) items[i]->setIsAlreadyPlayed(played);
  }
}
