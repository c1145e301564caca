/*
 * Carries out the playlist window's clip editing: still durations, replacing, splitting, live and
 * offline clips, the missing-clip check, reveal and the inspector. Most commands first ask the
 * window whether editing is allowed, then open a sheet or panel on the view and finish in its
 * callback. What a sheet works on is parked in members until it ends and is taken out there.
 * Changes go to the document, whose relative start times are recomputed before the window is told
 * to reload. The hooks at the top are shared by all instances and let outside code supply the
 * inspector, the live preferences and reveal.
 */
#include "PlaylistWindowEditing.h"

#include "ClipInspectorFeed.h"
#include "DocumentBase.h"
#include "FileManagerReveal.h"
#include "GenerateUniqueID.h"
#include "LiveClipSheet.h"
#include "PlaybackController.h"
#include "PlaylistDocument.h"
#include "PlaylistItemTypes.h"
#include "PlaylistWindowController.h"
#include "PlaylistWindowServices.h"
#include "PlaylistWindowView.h"
#include "UndoManager.h"
#include "UserDefaults.h"
#include "VNKLiveSourceController.h"

#include <QFileInfo>

#include <algorithm>

namespace {

const QString kLastOfflineClipDuration = QStringLiteral("lastOfflineClipDuration");

// One set serves every window. An unset inspector or preferences hook makes its call do nothing,
// while an unset reveal hook falls back to FileManagerReveal.
struct Hooks {
  PlaylistWindowEditing::ShowClipInspectorHook showClipInspector;
  PlaylistWindowEditing::ShowLivePreferencesHook showLivePreferences;
  PlaylistWindowEditing::RevealHook reveal;
};

Hooks& hooks() {
  // Built on first use, so a hook can be set at any time, even during static initialisation.
  static Hooks instance;
  return instance;
}

// The file a chosen URL stands for, its links followed; empty when there is none.
QString resolvedLocalPath(const QUrl& url) {
  if (!url.isLocalFile()) return QString();
  const QFileInfo info(url.toLocalFile());
  return info.exists() ? info.canonicalFilePath() : QString();
}

// Gives the item that out point; undoing it puts the old one back (and redoing, this one).
void setOutPointUndoably(PlaylistDocument* document, const PlaylistItem::Ptr& item, bool hasOutPoint, double seconds) {
  // The old pair must be read before the setters below overwrite it, as the undo step captures
  // these values.
  const bool oldHasOutPoint = item->hasOutPoint();
  const double oldSeconds = item->outPointInSeconds();
  // Undo calls this same function, which registers the opposite step in turn, and that is what
  // makes redo work. For an item without an out point that gets 12 s, undo removes it and
  // registers 12 s again. The captured item pointer keeps the item alive even when it has left the
  // playlist.
  document->undoManager()->registerUndo(document, [document, item, oldHasOutPoint, oldSeconds] {
    setOutPointUndoably(document, item, oldHasOutPoint, oldSeconds);
    // The items after it move with its new length, whichever part of the step ran last.
    document->updatePlaylistItemsRelativeStartTimes();
    if (PlaylistWindowControllerProtocol* window = document->playlistWindowController()) {
      window->reloadClipTableView();
      window->reloadDurationAndInOutPoints();
    }
  });
  item->setOutPointInSeconds(seconds);
  item->setHasOutPoint(hasOutPoint);
  // Comes after both setters, so the duration is worked out from the complete new out point.
  item->updateDuration();
}

}  // namespace

void PlaylistWindowEditing::setShowClipInspectorHook(ShowClipInspectorHook hook) {
  hooks().showClipInspector = std::move(hook);
}

void PlaylistWindowEditing::showClipInspector(int paneIdentifier) {
  if (hooks().showClipInspector) hooks().showClipInspector(paneIdentifier);
}

void PlaylistWindowEditing::showLivePreferences() {
  if (hooks().showLivePreferences) hooks().showLivePreferences();
}

void PlaylistWindowEditing::setShowLivePreferencesHook(ShowLivePreferencesHook hook) {
  hooks().showLivePreferences = std::move(hook);
}

void PlaylistWindowEditing::setRevealHook(RevealHook hook) { hooks().reveal = std::move(hook); }

// alive_ is a token for the sheet and panel callbacks. They hold it weakly, so once this object is
// destroyed the lock fails and they return without touching it.
PlaylistWindowEditing::PlaylistWindowEditing(PlaylistWindowController& window)
    : window_(window), alive_(std::make_shared<int>(0)) {
  if (NotificationCenter* center = window_.services().center) {
    // The callback captures this without the token, so the destructor has to remove the observer.
    liveSourcesObserver_ = center->addObserver(kLiveSourcesDidChangeNotification, nullptr,
                                               [this](const NotificationCenter::Notification&) {
                                                 updateLiveSourcePopupButton();
                                               });
  }
}

PlaylistWindowEditing::~PlaylistWindowEditing() {
  if (liveSourcesObserver_) window_.services().center->removeObserver(liveSourcesObserver_);
}

// Still images.

void PlaylistWindowEditing::setImageDuration() {
  PlaylistWindowView* view = window_.view();
  if (!view) return;
  if (!window_.shouldAllowPlaylistEditing()) {
    view->beep();
    return;
  }
  const PlaylistDocument::Items selected = window_.document().playlistItemsAtIndexes(view->selectedRows());
  std::vector<PlaylistItem::Ptr> stills;
  // The stills are collected from the last selected row to the first; other kinds of item are
  // passed over, and a mixed selection is accepted as long as it holds one still.
  for (auto item = selected.rbegin(); item != selected.rend(); ++item) {
    if ((*item)->isStillImage()) stills.push_back(*item);
  }
  if (stills.empty()) {
    window_.showAlert(QStringLiteral("Invalid Clips Error!"),
                      QStringLiteral("None of the selected clips is a still image, so you cannot change their durations."));
    return;
  }
  // The items are fixed when the sheet opens, so a later change of selection does not alter which
  // clips get the new duration.
  stillImagesBeingEdited_ = std::move(stills);
  view->runStillImageDurationSheet([this, alive = std::weak_ptr<int>(alive_)](int returnCode, double seconds) {
    if (alive.lock()) stillImageDurationSheetDidEnd(returnCode, seconds);
  });
}

void PlaylistWindowEditing::stillImageDurationSheetDidEnd(int returnCode, double seconds) {
  // Emptied before the return code is looked at, so a cancelled sheet leaves no items behind for
  // the next one.
  const std::vector<PlaylistItem::Ptr> items = std::exchange(stillImagesBeingEdited_, {});
  // Just code 1 applies the change; any other leaves the clips as they were.
  if (returnCode != 1 || items.empty()) return;
  for (const PlaylistItem::Ptr& item : items) {
    item->setMediaFileDurationInSeconds(seconds);
    item->updateDuration();
  }
  PlaylistDocument& document = window_.document();
  document.updateChangeCount(DocumentBase::ChangeDone);
  // One pass after the loop is enough: each still's new length shifts the items behind it, and the
  // starts must be right before the window reloads.
  document.updatePlaylistItemsRelativeStartTimes();
  window_.playlistDidChangeForItem(nullptr, PlaylistChangeTypeWholeList);
}

// Replacing and splitting.

void PlaylistWindowEditing::replaceClip() {
  PlaylistWindowView* view = window_.view();
  if (!view) return;
  if (!window_.shouldAllowPlaylistEditing()) {
    view->beep();
    return;
  }
  const IndexSet rows = view->selectedRows();
  PlaylistWindowView::OpenPanelOptions options;
  options.canChooseFiles = true;
  options.canChooseDirectories = false;
  options.allowsMultipleSelection = false;
  // With exactly one row selected the panel opens in the folder of that clip's file; otherwise the
  // directory option is left unset.
  if (rows.size() == 1) {
    if (const PlaylistItem::Ptr item = window_.document().playlistItemAtIndex(*rows.begin())) {
      const QString path = item->mediaFilePath();
      if (!path.isEmpty()) options.directory = QFileInfo(path).absolutePath();
    }
  }
  // The rows are captured by value, so the clips replaced are those selected when the panel
  // opened.
  view->runOpenPanel(options, [this, rows, alive = std::weak_ptr<int>(alive_)](const QList<QUrl>& urls) {
    if (!alive.lock() || urls.isEmpty()) return;
    const QString path = resolvedLocalPath(urls.first());
    if (path.isEmpty()) return;
    PlaylistDocument& document = window_.document();
    UndoManager* undo = document.undoManager();
    document.setCurrentOperationName(QStringLiteral("Replace"));
    // The group makes the replacement of several rows a single undo step.
    undo->beginUndoGrouping();
    for (std::size_t row : rows) {
      // Every row gets an item of its own, so three selected rows end up as three separate items
      // on the same file. A row whose item cannot be created keeps its old clip.
      const PlaylistItem::Ptr item = PlaylistItem::createWithMediaFilePath(path);
      if (!item) continue;
      item->setDocument(&document);
      document.replaceClipAtIndex(row, item);
    }
    undo->endUndoGrouping();
    undo->setActionName(QStringLiteral("Replace"));
    window_.selectRowsAtIndexes(IndexSet{});
  });
}

// Cuts an item in two at a position on the scale of its in and out points. An item running from 10
// to 40 and split at 25 becomes 10 to 25, followed by a new item from 25 to 40. The position is
// used as given, so the caller must choose one between those points.
void PlaylistWindowEditing::splitClip(const PlaylistItem::Ptr& item, double position) {
  if (!item) return;
  PlaylistDocument& document = window_.document();
  const PlaylistDocument::Items items = document.playlistItems();
  // Compares pointers, so it must be the very item held by the document; a copy with equal
  // contents is not found and nothing happens.
  const auto found = std::find(items.begin(), items.end(), item);
  if (found == items.end()) return;
  const std::size_t index = std::size_t(found - items.begin());
  // Copied before the first part is shortened, so that the second part inherits the original out
  // point.
  const PlaylistItem::Ptr second = item->copy();
  second->setInPointInSeconds(position);
  second->setHasInPoint(true);
  // The second part needs its own identifier to be told apart from the item it was copied from.
  second->setUniqueID(GenerateUniqueID::generateUniqueID());
  second->updateDuration();
  PlaylistWindowView* view = window_.view();
  const std::optional<IndexSet> selection = view ? std::optional<IndexSet>(view->selectedRows()) : std::nullopt;
  // One step: undoing it takes the second part out and gives the first its old out point back.
  UndoManager* undo = document.undoManager();
  document.setCurrentOperationName(QStringLiteral("Add"));
  undo->beginUndoGrouping();
  setOutPointUndoably(&document, item, true, position);
  // Index + 1 puts the second part directly behind the first: splitting the item at 3 inserts at
  // 4.
  document.insertClips({second}, IndexSet{index + 1}, selection, false);
  undo->endUndoGrouping();
  undo->setActionName(QStringLiteral("Add"));
  document.updatePlaylistItemsRelativeStartTimes();
  window_.playlistDidChangeForItem(nullptr, PlaylistChangeTypeWholeList);
  window_.reloadDurationAndInOutPoints();
  window_.updateClipCountTextField();
}

// Live clips.

void PlaylistWindowEditing::addLiveClip() {
  if (!window_.shouldAllowPlaylistEditing()) {
    if (PlaylistWindowView* view = window_.view()) view->beep();
    return;
  }
  // The empty list is what marks a new clip; makeLiveClipSheetDidEnd creates one when it finds no
  // clips to edit.
  showLiveClipViewForLiveClips({});
}

void PlaylistWindowEditing::editLiveClipMenuItemAction(const std::vector<PlaylistItem::Ptr>& items) {
  std::vector<LivePlaylistItem::Ptr> clips;
  for (const PlaylistItem::Ptr& item : items) {
    // Items of other types yield null from the cast and are left out; if none remains, no sheet
    // opens.
    if (auto live = std::dynamic_pointer_cast<LivePlaylistItem>(item)) clips.push_back(std::move(live));
  }
  if (!clips.empty()) showLiveClipViewForLiveClips(clips);
}

void PlaylistWindowEditing::showLiveClipViewForLiveClips(const std::vector<LivePlaylistItem::Ptr>& clips) {
  PlaylistWindowView* view = window_.view();
  if (!view) return;
  liveClipsBeingEdited_ = clips;
  // The sheet must be stored before the popup is refreshed below, because
  // updateLiveSourcePopupButton returns early without one. Refreshing before the sheet runs means
  // its source list is filled when it appears.
  liveClipSheet_ = std::make_shared<LiveClipSheet>(clips);
  liveClipSheet_->editLiveSources = [this, alive = std::weak_ptr<int>(alive_)] {
    if (alive.lock()) editLiveSourceMenuItemAction();
  };
  updateLiveSourcePopupButton();
  view->runLiveClipSheet(liveClipSheet_, [this, alive = std::weak_ptr<int>(alive_)](int returnCode) {
    if (alive.lock()) makeLiveClipSheetDidEnd(returnCode);
  });
}

void PlaylistWindowEditing::updateLiveSourcePopupButton() {
  // The sources can change while no sheet is open, as the observer lives as long as this object.
  if (!liveClipSheet_) return;
  liveClipSheet_->updateLiveSourcePopupButton(VNKLiveSourceController::sharedLiveSourceController().liveSources());
  if (PlaylistWindowView* view = window_.view()) view->liveClipSheetSourcesChanged();
}

void PlaylistWindowEditing::editLiveSourceMenuItemAction() {
  showLivePreferences();
  // Picks up sources changed during the preferences call; changes made afterwards arrive through
  // the observer.
  updateLiveSourcePopupButton();
}

void PlaylistWindowEditing::makeLiveClipSheetDidEnd(int returnCode) {
  // Both members are cleared first, whatever the answer, so later source notifications find no
  // sheet and the next sheet starts afresh.
  const std::shared_ptr<LiveClipSheet> sheet = std::exchange(liveClipSheet_, nullptr);
  const std::vector<LivePlaylistItem::Ptr> clips = std::exchange(liveClipsBeingEdited_, {});
  if (returnCode != 1 || !sheet) return;
  PlaybackController* player = window_.videoPlayer();
  // Without a player the sheet's values are applied at 25 frames per second, non-drop.
  const double framesPerSecond = player ? player->framesPerSecond() : 25.0;
  const bool dropFrame = player && player->dropFrame();
  if (clips.empty()) {
    const LivePlaylistItem::Ptr clip = LivePlaylistItem::create();
    sheet->applyTo(*clip, framesPerSecond, dropFrame);
    insertNewClip(clip);
    return;
  }
  for (const LivePlaylistItem::Ptr& clip : clips) sheet->applyTo(*clip, framesPerSecond, dropFrame);
  // Edited clips stay where they are, but their lengths may differ, so the starts are recomputed
  // before the reloads.
  window_.document().updatePlaylistItemsRelativeStartTimes();
  window_.playlistDidChangeForItem(nullptr, PlaylistChangeTypeWholeList);
  window_.reloadDurationAndInOutPoints();
}

// Offline clips.

void PlaylistWindowEditing::addOfflineClip() {
  PlaylistWindowView* view = window_.view();
  if (!view) return;
  if (!window_.shouldAllowPlaylistEditing()) {
    view->beep();
    return;
  }
  UserDefaults* defaults = window_.services().defaults;
  PlaylistWindowView::OfflineClipPanelOptions options;
  options.proposedName = QStringLiteral("Offline Clip.mov");
  // Proposes the duration used last time, or 0 when there are no defaults.
  options.duration = defaults ? defaults->doubleForKey(kLastOfflineClipDuration) : 0;
  view->runOfflineClipPanel(options, [this, alive = std::weak_ptr<int>(alive_)](
                                         const std::optional<PlaylistWindowView::OfflineClipPanelAnswer>& answer) {
    if (!alive.lock() || !answer || answer->path.isEmpty()) return;
    // An existing file is taken as it is; a name yet to come makes an offline clip.
    const bool exists = QFileInfo::exists(answer->path);
    const PlaylistItem::Ptr item = PlaylistItem::createWithMediaFilePath(answer->path);
    if (!item) return;
    PlaybackController* player = window_.videoPlayer();
    item->setFramesPerSecond(player ? player->framesPerSecond() : 25.0);
    item->setDropFrame(player && player->dropFrame());
    item->setMediaFileDurationInSeconds(answer->duration);
    // The panel's answer serves as both the media length and the clip length, since a file that
    // does not exist yet cannot be measured.
    item->setDurationInSeconds(answer->duration);
    item->setValidationStatus(exists ? ValidationStatusNotYetValidated : ValidationStatusOffline);
    insertNewClip(item);
    // Runs after the insertion so that the new item is among those validated.
    window_.document().validateAllPlaylistItems();
    // Reached just when an item was inserted, so a cancelled panel does not change the remembered
    // duration.
    if (UserDefaults* defaults = window_.services().defaults) defaults->setDouble(kLastOfflineClipDuration, answer->duration);
  });
}

std::size_t PlaylistWindowEditing::insertionRow() const {
  // The selected row most recently added to the selection; the top without a selection.
  PlaylistWindowView* view = window_.view();
  const int64_t row = view ? view->selectedRowMostRecentlyAdded() : -1;
  // Limited to the item count, which means the end of the list: row 7 in a playlist of 5 gives 5.
  // No view or no selection gives 0.
  return row < 0 ? 0 : std::min(std::size_t(row), window_.document().playlistItemsCount());
}

void PlaylistWindowEditing::insertNewClip(const PlaylistItem::Ptr& item) {
  PlaylistWindowView* view = window_.view();
  PlaylistDocument& document = window_.document();
  // Read before the insertion changes the rows; without a view there is no selection to hand over,
  // which differs from an empty one.
  const std::optional<IndexSet> selection = view ? std::optional<IndexSet>(view->selectedRows()) : std::nullopt;
  document.setCurrentOperationName(QStringLiteral("Add"));
  document.insertClips({item}, IndexSet{insertionRow()}, selection, true);
}

// The missing-clip check, reveal and the inspector.

void PlaylistWindowEditing::checkForMissingClips() {
  // The files gone and come back are told at once (with their as-run lines); the revalidation of
  // every item follows in the background and reloads the window when it is done.
  window_.updateOfflineClips();
  window_.playlistDidChangeForItem(nullptr, PlaylistChangeTypeWholeList);
  window_.document().validateAllPlaylistItems();
}

void PlaylistWindowEditing::revealInFinder() {
  const int64_t row = window_.lastClickedRow();
  // A negative row means that no row was clicked, and it must not reach the unsigned cast below.
  if (row < 0) return;
  const PlaylistItem::Ptr item = window_.document().playlistItemAtIndex(std::size_t(row));
  if (!item) return;
  QString path = item->mediaFilePath();
  if (path.isEmpty()) return;
  // An offline file has nothing to show, so its folder is revealed instead: /Media/a.mov becomes
  // /Media.
  if (item->validationStatus() == ValidationStatusOffline) path = QFileInfo(path).absolutePath();
  if (hooks().reveal) {
    hooks().reveal(path);
  } else {
    FileManagerReveal::reveal(path);
  }
}

void PlaylistWindowEditing::showInspectorOnClickedRow(int paneIdentifier) {
  const int64_t row = window_.lastClickedRow();
  PlaylistWindowView* view = window_.view();
  // A click outside the selection makes that row the selection. With rows 2 to 4 selected,
  // clicking 3 keeps all three, and clicking 7 leaves just 7 selected.
  if (view && row >= 0 && !view->selectedRows().count(std::size_t(row))) {
    window_.selectRowsAtIndexes(IndexSet{std::size_t(row)});
  }
  // The contents are set before the hook brings up the pane, so it does not open on the previous
  // clip.
  updateClipInspectorContentsWithContextualAction();
  if (hooks().showClipInspector) hooks().showClipInspector(paneIdentifier);
}

void PlaylistWindowEditing::updateClipInspectorContentsWithContextualAction() {
  PlaylistWindowView* view = window_.view();
  const int64_t row = window_.lastClickedRow();
  // A clicked row within the selection hands over to the window's own update. Otherwise the
  // inspector is given that one item and the selection stays untouched.
  if (view && row >= 0 && view->selectedRows().count(std::size_t(row))) {
    window_.updateClipInspectorContents();
    return;
  }
  ClipInspectorFeed* inspector = PlaylistWindowController::clipInspectorFeed();
  const PlaylistItem::Ptr item = row >= 0 ? window_.document().playlistItemAtIndex(std::size_t(row)) : nullptr;
  if (!inspector || !item) return;
  inspector->setCurrentDocument(&window_.document());
  inspector->setClipsArray({item});
  inspector->updateContents();
}
