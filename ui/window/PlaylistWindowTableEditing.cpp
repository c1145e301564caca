/*
 * Carries out the table's edits on the document, from drags, the pasteboard and the Edit menu. A
 * drag starts in writeRowsForDrag, which stores item copies with this window's token; validateDrop
 * answers each move and acceptDrop checks again before it moves, copies or adds anything. Copy and
 * paste share the same item format, and items that arrive as copies get new IDs before they are
 * inserted. The document makes the changes under an operation name, and the window is then told to
 * refresh. The guards sit in the public commands, while helpers such as depositRows rely on their
 * callers for them.
 */
#include "PlaylistWindowTableEditing.h"

#include "ApplicationDelegateProtocol.h"
#include "GenerateUniqueID.h"
#include "PlaybackController.h"
#include "PlaylistDocument.h"
#include "PlaylistItemPasteboard.h"
#include "PlaylistItemTypes.h"
#include "PlaylistTableCellView.h"
#include "PlaylistWindowController.h"
#include "PlaylistWindowFileAdder.h"
#include "PlaylistWindowView.h"
#include "UndoManager.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMimeData>

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

using Items = std::vector<PlaylistItem::Ptr>;

// Writes into the items it is given, so pass copies or items just read from a pasteboard, not the
// ones in the playlist.
void giveNewUniqueIDs(const Items& items) {
  for (const PlaylistItem::Ptr& item : items) item->setUniqueID(GenerateUniqueID::generateUniqueID());
}

}  // namespace

PlaylistWindowTableEditing::PlaylistWindowTableEditing(PlaylistWindowController& window) : window_(window) {
  // Shared by the windows of the process. The second window made in process 4120 gets the token
  // "4120/2", so neither another window nor another running instance has the same one.
  static std::atomic<quint64> windows{0};
  dragSourceToken_ = QStringLiteral("%1/%2").arg(QCoreApplication::applicationPid()).arg(++windows);
}

int PlaylistWindowTableEditing::rowHeightForDetailsLevel(uint64_t level) {
  // The limit is applied while the level is still 64 bits wide, so a huge value becomes 2 rather
  // than a negative or arbitrary int.
  return PlaylistTableCellView::rowHeightForLevel(int(std::min<uint64_t>(level, 2)));
}

// One locked item refuses the whole set. An empty set passes whenever the window allows editing.
bool PlaylistWindowTableEditing::canModifyPlaylistItemsAtIndexes(const IndexSet& rows) {
  PlaylistDocument& document = window_.document();
  if (!window_.shouldAllowPlaylistEditing()) return false;
  for (const PlaylistItem::Ptr& item : document.playlistItemsAtIndexes(rows)) {
    if (item->isLocked()) return false;
  }
  return true;
}

bool PlaylistWindowTableEditing::selectedRowIsPlaying() const {
  PlaylistDocument& document = window_.document();
  PlaylistWindowView* view = window_.view();
  if (!view || !window_.currentlyPlayingClip()) return false;
  const std::size_t playing = document.indexOfPlaylistItem(window_.currentlyPlayingClip());
  // The playing clip may not be in this document's list, in which case no selected row can be it.
  return playing != kNotFoundIndex && view->selectedRows().count(playing) > 0;
}

void PlaylistWindowTableEditing::copyRowsToPasteboard(const IndexSet& rows, QMimeData& pasteboard) {
  PlaylistDocument& document = window_.document();
  Items copies;
  copies.reserve(rows.size());
  for (const PlaylistItem::Ptr& item : document.playlistItemsAtIndexes(rows)) copies.push_back(item->copy());
  PlaylistItemPasteboard::writeItems(pasteboard, copies);
}

// Returns null after an alert when the rows can't be modified. Otherwise the data carries two
// things: copies of the items, which another window can insert, and the token with row and ID
// pairs, which lets this window recognise its own drag and find the originals.
std::unique_ptr<QMimeData> PlaylistWindowTableEditing::writeRowsForDrag(const IndexSet& rows) {
  PlaylistDocument& document = window_.document();
  if (!canModifyPlaylistItemsAtIndexes(rows)) {
    // The same refusal has two explanations: a locked player blocks the playlist, otherwise the
    // selection is taken to hold a playing or cued item.
    PlaybackController* player = window_.videoPlayer();
    if (player && player->isLocked()) {
      window_.showAlert(QStringLiteral("Playback is locked!"),
                QStringLiteral("You can not modify a playing playlist when the playback control is locked. To modify "
                               "this playlist, click on the lock icon above."));
    } else {
      window_.showAlert(QStringLiteral("Warning"),
                QStringLiteral("You can not move a playing or cued item. Change your selection, or stop the playback "
                               "to be able to move your selection."));
    }
    return nullptr;
  }
  auto pasteboard = std::make_unique<QMimeData>();
  copyRowsToPasteboard(rows, *pasteboard);
  PlaylistItemPasteboard::DragSource source;
  source.token = dragSourceToken_;
  source.rows.reserve(rows.size());
  const Items items = document.playlistItemsAtIndexes(rows);
  // Rows and items are walked side by side, which relies on playlistItemsAtIndexes returning items
  // in the set's order. Rows 2 and 5 give the pairs (2, ID of the first item) and (5, ID of the
  // second). The walk ends early if there are fewer items than rows.
  auto item = items.begin();
  for (std::size_t row : rows) {
    if (item == items.end()) break;
    source.rows.emplace_back(row, (*item++)->uniqueID());
  }
  PlaylistItemPasteboard::writeDragSource(*pasteboard, source);
  return pasteboard;
}

DropSource PlaylistWindowTableEditing::dropSource(const QMimeData& pasteboard) const {
  // Items are looked for before URLs, so data holding both counts as playlist items. Items with no
  // readable drag source, or with another token, are treated as coming from another window.
  if (PlaylistItemPasteboard::hasItems(pasteboard)) {
    const std::optional<PlaylistItemPasteboard::DragSource> source = PlaylistItemPasteboard::readDragSource(pasteboard);
    return source && source->token == dragSourceToken_ ? DropSource::ThisWindow : DropSource::AnotherWindow;
  }
  return pasteboard.hasUrls() ? DropSource::Files : DropSource::Nothing;
}

// Called for the moves of a drag and once more by acceptDrop. Drops on a row are refused; only the
// gaps between rows and the end of the list take them.
DropOperation PlaylistWindowTableEditing::validateDrop(const QMimeData& pasteboard, int64_t row, bool onRow,
                                                     bool copyModifier) {
  PlaylistDocument& document = window_.document();
  if (onRow || !window_.shouldAllowPlaylistEditing()) return DropOperation::None;
  const std::size_t count = document.playlistItemsCount();
  if (row > int64_t(count)) return DropOperation::None;
  // A negative row stands for the end. With 5 items, -1 and 5 both give target 5, and 6 was
  // refused above.
  const std::size_t target = row < 0 ? count : std::size_t(row);
  switch (dropSource(pasteboard)) {
    case DropSource::ThisWindow: {
      const std::optional<PlaylistItemPasteboard::DragSource> source =
          PlaylistItemPasteboard::readDragSource(pasteboard);
      return source ? DropPlanner::validateOwnRows(source->rowIndexes(), target, copyModifier) : DropOperation::None;
    }
    case DropSource::AnotherWindow:
      return DropPlanner::validateOtherWindowRows(copyModifier);
    case DropSource::Files: {
      // Moves come many times a second: the files, playlists read in full, are looked at once.
      const QList<QUrl> files = pasteboard.urls();
      // The kept answer depends on the list of URLs alone, so moving to another row reuses it and
      // a different list replaces it.
      if (!droppedFilesAnswer_ || droppedFilesAnswer_->files != files) {
        // The conditional makes a temporary function, which the reference keeps alive until the
        // end of this block.
        const DropPlanner::FileCheck& check =
            droppedFileCheck_ ? droppedFileCheck_ : DropPlanner::FileCheck(PlaylistWindowFileAdder::isAcceptableDroppedFile);
        droppedFilesAnswer_ = DroppedFilesAnswer{files, DropPlanner::validateFiles(files, check)};
      }
      return droppedFilesAnswer_->operation;
    }
    case DropSource::Nothing:
      break;
  }
  return DropOperation::None;
}

// Forgets the last drag's answer, because the same files may have changed on disk since then.
void PlaylistWindowTableEditing::dropSessionBegan() { droppedFilesAnswer_.reset(); }

void PlaylistWindowTableEditing::setDroppedFileCheck(DropPlanner::FileCheck check) {
  droppedFileCheck_ = std::move(check);
  // The kept answer came from the previous check and would otherwise outlive it.
  droppedFilesAnswer_.reset();
}

bool PlaylistWindowTableEditing::acceptDrop(const QMimeData& pasteboard, int64_t row, bool onRow, bool copyModifier) {
  PlaylistDocument& document = window_.document();
  // Validated again because the lock or the playlist may have changed since the last move. The
  // operation found here also tells a copy from a move for this window's own rows.
  const DropOperation operation = validateDrop(pasteboard, row, onRow, copyModifier);
  // The drag ends here; the next one looks at its files again.
  droppedFilesAnswer_.reset();
  if (operation == DropOperation::None) return false;
  const std::size_t count = document.playlistItemsCount();
  const std::size_t target = row < 0 ? count : std::size_t(row);
  switch (dropSource(pasteboard)) {
    case DropSource::ThisWindow: {
      const std::optional<PlaylistItemPasteboard::DragSource> source =
          PlaylistItemPasteboard::readDragSource(pasteboard);
      if (!source || source->rows.empty()) return false;
      // The rows must still hold the items the drag started with.
      const IndexSet rows = source->rowIndexes();
      const Items items = document.playlistItemsAtIndexes(rows);
      // Fewer items than recorded rows means that some of those rows no longer exist.
      if (items.size() != source->rows.size()) return false;
      for (std::size_t i = 0; i < items.size(); ++i) {
        // If a row was inserted above a dragged row 3 during the drag, row 3 now holds another
        // item with another ID, and the drop is refused instead of moving the wrong clip.
        if (items[i]->uniqueID() != source->rows[i].second) return false;
      }
      return depositRows(rows, target, operation == DropOperation::Copy);
    }
    case DropSource::AnotherWindow: {
      std::optional<Items> items = PlaylistItemPasteboard::readItems(pasteboard);
      if (!items) return false;
      insertCopies(*items, target, QStringLiteral("Add"));
      return true;
    }
    case DropSource::Files: {
      QList<QUrl> files;
      for (const QUrl& url : pasteboard.urls()) {
        // Other URLs are left out, since the file adder is given files and directories on disk.
        if (url.isLocalFile()) files << url;
      }
      return window_.addFilesAndDirectoriesToPlaylist(files, int64_t(target));
    }
    case DropSource::Nothing:
      break;
  }
  return false;
}

// Inserts items that came from another window. The item objects themselves go into the playlist,
// so the caller must hand over ones that are not already in it.
void PlaylistWindowTableEditing::insertCopies(const std::vector<PlaylistItem::Ptr>& items, std::size_t row,
                                            const QString& operationName) {
  PlaylistDocument& document = window_.document();
  PlaylistWindowView* view = window_.view();
  // Comes before the insertion, so that no item enters the document under the ID it was carried
  // with.
  giveNewUniqueIDs(items);
  // Without a view there is no selection to hand over, which nullopt keeps distinct from an empty
  // selection.
  const std::optional<IndexSet> selection = view ? std::optional<IndexSet>(view->selectedRows()) : std::nullopt;
  document.setCurrentOperationName(operationName);
  document.insertClips(items, DropPlanner::consecutiveRows(row, items.size()), selection, false);
  window_.playlistDidChangeForItem(nullptr, PlaylistChangeTypeWholeList);
  document.updatePlaylistItemsRelativeStartTimes();
  window_.updateClipCountTextField();
}

// Moves or duplicates rows of this document so that they land before the target, which is counted
// in the list as it stands before the change. It doesn't ask whether editing is allowed:
// acceptDrop has done that through validateDrop. False means there were no rows.
bool PlaylistWindowTableEditing::depositRows(const IndexSet& rows, std::size_t target, bool isACopy) {
  PlaylistDocument& document = window_.document();
  PlaylistWindowView* view = window_.view();
  if (rows.empty()) return false;
  const std::optional<IndexSet> selection = view ? std::optional<IndexSet>(view->selectedRows()) : std::nullopt;
  if (isACopy) {
    Items copies;
    copies.reserve(rows.size());
    for (const PlaylistItem::Ptr& item : document.playlistItemsAtIndexes(rows)) copies.push_back(item->copy());
    // Duplicates need IDs of their own: acceptDrop compares IDs to tell whether a row still holds
    // the dragged item.
    giveNewUniqueIDs(copies);
    const IndexSet inserted = DropPlanner::consecutiveRows(target, copies.size());
    document.setCurrentOperationName(QStringLiteral("Duplicate"));
    document.insertClips(copies, inserted, selection, true);
    window_.selectRowsAtIndexes(inserted);
  } else {
    // The rows are taken out before they are put back, so the target has to be converted to
    // positions in the final list. Moving rows 1 and 2 to target 5 leaves them at 3 and 4, because
    // two rows above the target have gone.
    const IndexSet moved = DropPlanner::movedRows(rows, target);
    // Fetched before the removal, after which the old row numbers would point to other items. The
    // pointers also keep the items alive in between.
    const Items items = document.playlistItemsAtIndexes(rows);
    document.setCurrentOperationName(QStringLiteral("Move"));
    UndoManager* undo = document.undoManager();
    // Groups the removal and the insertion, so that one undo puts the rows back. Without the
    // group, undoing once could leave the items missing from the playlist.
    undo->beginUndoGrouping();
    document.removeClipsAtIndexes(rows, selection, false);
    document.insertClips(items, moved, moved, true);
    undo->endUndoGrouping();
    window_.selectRowsAtIndexes(moved);
  }
  document.updatePlaylistItemsRelativeStartTimes();
  window_.updateClipCountTextField();
  window_.reloadDurationAndInOutPoints();
  return true;
}

// Returns false when the pasteboard holds no readable items or an empty list. The edit guard is
// left to paste, so a direct caller has to check it first.
bool PlaylistWindowTableEditing::pasteRowsFromPasteboard(const QMimeData& pasteboard) {
  PlaylistDocument& document = window_.document();
  PlaylistWindowView* view = window_.view();
  std::optional<Items> items = PlaylistItemPasteboard::readItems(pasteboard);
  if (!items || items->empty()) return false;
  giveNewUniqueIDs(*items);
  const IndexSet selected = view ? view->selectedRows() : IndexSet{};
  // Pasted items go in at the first selected row, or at the end when nothing is selected. With
  // rows 2 and 4 selected, three items take rows 2, 3 and 4, and the old row 2 moves down to 5.
  const std::size_t row = selected.empty() ? document.playlistItemsCount() : *selected.begin();
  const IndexSet inserted = DropPlanner::consecutiveRows(row, items->size());
  document.setCurrentOperationName(QStringLiteral("Paste"));
  document.insertClips(*items, inserted, inserted, true);
  return true;
}

void PlaylistWindowTableEditing::copy(QMimeData& pasteboard) {
  PlaylistWindowView* view = window_.view();
  if (view) copyRowsToPasteboard(view->selectedRows(), pasteboard);
}

void PlaylistWindowTableEditing::cut(QMimeData& pasteboard) {
  // The copy has to come first, because the removal clears the selection it reads. If the removal
  // is then refused, the pasteboard still holds the copies.
  copy(pasteboard);
  removeSelectedObjects(QStringLiteral("Cut"));
  window_.selectRowsAtIndexes(IndexSet{});
}

void PlaylistWindowTableEditing::paste(const QMimeData* pasteboard) {
  PlaylistWindowView* view = window_.view();
  // The conditions are tested in order, so nothing is read from the pasteboard while editing is
  // barred, and a null pasteboard ends in the same beep as unreadable data.
  const bool pasted = window_.shouldAllowPlaylistEditing() && pasteboard && pasteRowsFromPasteboard(*pasteboard);
  if (!pasted && view) view->beep();
}

void PlaylistWindowTableEditing::deleteSelection() {
  removeSelectedObjects(QStringLiteral("Delete"));
  window_.selectRowsAtIndexes(IndexSet{});
  window_.reloadClipTableView();
}

void PlaylistWindowTableEditing::removeSelectedObjects(const QString& operationName) {
  PlaylistDocument& document = window_.document();
  PlaylistWindowView* view = window_.view();
  // Taken as a copy before anything changes, so the same set serves the guard, the removal and the
  // selection handed to the document.
  const IndexSet rows = view ? view->selectedRows() : IndexSet{};
  if (!window_.shouldAllowPlaylistEditing()) {
    if (view) view->beep();
    return;
  }
  // An empty selection raises no alert and falls through to the refresh at the end.
  if (!rows.empty()) {
    if (canModifyPlaylistItemsAtIndexes(rows)) {
      document.setCurrentOperationName(operationName);
      document.removeClipsAtIndexes(rows, rows, true);
    } else {
      window_.showAlert(QStringLiteral("Warning!"),
                QStringLiteral("You can not delete a playing or cued item. Change your selection, or stop the "
                               "playback to be able to delete your selection."));
    }
  }
  // Reached after a removal and after the alert alike, so a refused delete also loses its
  // selection. Only the beep above leaves it untouched.
  window_.selectRowsAtIndexes(IndexSet{});
  window_.updateClipInspectorContents();
}

void PlaylistWindowTableEditing::undoOrRedo(bool redo) {
  PlaylistDocument& document = window_.document();
  PlaylistWindowView* view = window_.view();
  if (!window_.shouldAllowPlaylistEditing()) {
    if (view) view->beep();
    return;
  }
  UndoManager* undo = document.undoManager();
  // Nothing to undo or redo ends quietly. A step that exists but isn't allowed gets the alert
  // below, so the two tests must stay in this order.
  if (!(redo ? undo->canRedo() : undo->canUndo())) return;
  if (!(redo ? undo->redoIsAllowed() : undo->undoIsAllowed())) {
    window_.showAlert(QStringLiteral("Warning!"),
              redo ? QStringLiteral("You can not redo this change: it would remove a playing or cued item. Stop the "
                                    "playback to be able to redo it.")
                   : QStringLiteral("You can not undo this change: it would remove a playing or cued item. Stop the "
                                    "playback to be able to undo it."));
    return;
  }
  if (redo) {
    undo->redo();
  } else {
    undo->undo();
  }
}

// Tells whether a menu entry is enabled. It doesn't consult the edit guard, so an enabled command
// can still end in a beep or an alert. The title is written only for Undo and Redo, and may be
// null.
bool PlaylistWindowTableEditing::validateMenuItem(EditCommand command, bool pasteboardHasItems, QString* title) {
  PlaylistDocument& document = window_.document();
  PlaylistWindowView* view = window_.view();
  const auto selectionEmpty = [view] { return !view || view->selectedRows().empty(); };
  const auto titled = [title](const QString& verb, const QString& action) {
    // The action name "Move" gives "Undo Move"; without a name the verb stands alone, with no
    // trailing space.
    if (title) *title = action.isEmpty() ? verb : verb + QLatin1Char(' ') + action;
  };
  UndoManager* undo = document.undoManager();
  switch (command) {
    case EditCommand::SelectAll:
      return document.playlistItemsCount() != 0;
    case EditCommand::Copy:
      return !selectionEmpty();
    case EditCommand::Cut:
    case EditCommand::Delete:
      // Only the playing clip is tested here. A selection with another locked item stays enabled
      // and is refused in removeSelectedObjects, with the reason shown.
      return !selectionEmpty() && !selectedRowIsPlaying();
    case EditCommand::Paste:
      return pasteboardHasItems;
    case EditCommand::Undo:
      titled(QStringLiteral("Undo"), undo->undoActionName());
      return undo->canUndo();
    case EditCommand::Redo:
      titled(QStringLiteral("Redo"), undo->redoActionName());
      return undo->canRedo();
    case EditCommand::Other:
      break;
  }
  return false;
}

PlaylistWindowTableEditing::RowMenu PlaylistWindowTableEditing::menuForRows(const IndexSet& rows) {
  PlaylistDocument& document = window_.document();
  RowMenu menu;
  for (const PlaylistItem::Ptr& item : document.playlistItemsAtIndexes(rows)) {
    // Live clips are listed apart and skip the path handling, so they add no location to reveal.
    if (item->isLiveClip()) {
      menu.liveItems.push_back(item);
      continue;
    }
    const QString path = item->mediaFilePath();
    if (path.isEmpty()) continue;
    switch (item->validationStatus()) {
      case ValidationStatusNotYetValidated:
      case ValidationStatusInvalid:
      case ValidationStatusValid:
        menu.locations << QUrl::fromLocalFile(path);
        break;
      case ValidationStatusOffline:
        // The file itself is missing, so its folder is offered: /media/a.mov gives /media.
        menu.locations << QUrl::fromLocalFile(QFileInfo(path).absolutePath());
        break;
      default:
        break;
    }
  }
  // An empty set leaves the last clicked row as it was.
  if (!rows.empty()) lastClickedRow_ = int64_t(*rows.begin());
  // True for one row and also for none.
  menu.singleRowCommandEnabled = rows.size() < 2;
  return menu;
}

// Compares each file's presence with the item's status and acts only when they disagree, so
// repeated calls don't log the same clip again. An item marked invalid whose file exists keeps its
// status.
void PlaylistWindowTableEditing::updateOfflineClips() {
  PlaylistDocument& document = window_.document();
  ApplicationDelegateProtocol& application = window_.services().application();
  // A copy of the list, so the loop doesn't depend on the document's own list staying unchanged
  // while statuses are set.
  const PlaylistDocument::Items items = document.playlistItems();
  for (std::size_t row = 0; row < items.size(); ++row) {
    const PlaylistItem::Ptr& item = items[row];
    if (item->isLiveClip()) continue;
    const bool exists = QFileInfo::exists(item->mediaFilePath());
    // Positions in the log count from 1, so row 0 is written as 1. The name and metadata are
    // filled in by one call, because with separate calls a name containing "%3" would be taken for
    // the next placeholder.
    const QString details = QStringLiteral("%1\t%2\t%3").arg(row + 1).arg(item->displayName(), item->metadataAsString());
    if (exists && item->validationStatus() == ValidationStatusOffline) {
      item->setValidationStatus(ValidationStatusValid);
      application.writeStringToAsRunLog(QStringLiteral("RELINK CLIP AT POSITION ") + details,
                                        document.displayName(), false, false);
    } else if (!exists && item->validationStatus() != ValidationStatusOffline) {
      item->setValidationStatus(ValidationStatusOffline);
      application.writeStringToAsRunLog(QStringLiteral("MISSING CLIP AT POSITION ") + details,
                                        document.displayName(), true, true);
    }
  }
}
