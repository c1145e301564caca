// The playlist window's table: drags and drops, the pasteboard, the Edit menu and the row menu.
#include "PlaylistWindowController.h"

#include "AlertPresenter.h"
#include "GenerateUniqueID.h"
#include "PlaybackController.h"
#include "PlaylistDocument.h"
#include "PlaylistItemPasteboard.h"
#include "PlaylistItemTypes.h"
#include "PlaylistWindowView.h"
#include "PropertyList.h"
#include "UndoManager.h"
#include "VNKEngineBase.h"
#include "rows/PlaylistTableCellView.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeData>

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

using Items = std::vector<PlaylistItem::Ptr>;

// Sets the IDs on the very objects passed in, so the callers here hand over copies or freshly
// decoded items, not the document's own. acceptDrop recognises dragged rows by these IDs, which
// needs a duplicate to differ from its original.
void giveNewUniqueIDs(const Items& items) {
  for (const PlaylistItem::Ptr& item : items) item->setUniqueID(GenerateUniqueID::generateUniqueID());
}

// The items a playlist file holds, with their IDs; none, with the reason, when it cannot be read.
std::optional<Items> itemsOfPlaylistFile(PlaylistDocument& document, const QString& path, int32_t format,
                                         QString* reason) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    *reason = QStringLiteral("it cannot be opened (%1)").arg(file.errorString());
    return std::nullopt;
  }
  const QByteArray data = file.readAll();
  if (format == PlaylistDocumentFormatXML) {
    const std::unique_ptr<pugi::xml_document> xml = PlaylistDocument::tidyXMLDocumentWithData(data, nullptr);
    // A failed parse leaves a null node, so the test below covers both unreadable XML and a
    // document without a root.
    const pugi::xml_node root = xml ? xml->document_element() : pugi::xml_node();
    if (!root || std::strcmp(root.name(), "playlistDocument") != 0) {
      *reason = QStringLiteral("it is not a playlist");
      return std::nullopt;
    }
    const QStringList version = QString::fromUtf8(root.attribute("version").value()).split(u'.');
    // Only the major number decides: if the current one is 3, "4.0" is refused and "3.9" is read.
    if (version.size() >= 2 && version[0].toInt() > PlaylistDocument::documentFormatMajorVersion()) {
      *reason = QStringLiteral("it was written in the newer format %1, which this version cannot read")
                    .arg(version.join(u'.'));
      return std::nullopt;
    }
    // An item that cannot be read is left out; the others come in.
    return document.itemsFromKLDV3RootElement(root);
  }
  // Every format other than XML is read as a property list, and its top level must be a map for
  // itemsFromPropertyList.
  QVariant parsed;
  if (!PropertyList::propertyListWithData(data, &parsed, nullptr) || parsed.typeId() != QMetaType::QVariantMap) {
    *reason = QStringLiteral("it is not a property list");
    return std::nullopt;
  }
  return PlaylistDocument::itemsFromPropertyList(parsed.toMap());
}

// The engine is asked first; the playlist format is looked up only for a file the engine cannot
// play.
bool isAcceptableDroppedFile(const QString& path) {
  return VNKEngineBase::canPlayItemWithURL(QUrl::fromLocalFile(path)) ||
         PlaylistDocument::playlistDocumentFormatAtPath(path) != PlaylistDocumentFormatUnknown;
}

}  // namespace

int PlaylistWindowController::rowHeightForDetailsLevel(uint64_t level) {
  // The level is clamped while still 64 bits wide: 7 becomes 2. Converting to int first could turn
  // a huge level into a negative one.
  return PlaylistTableCellView::rowHeightForLevel(int(std::min<uint64_t>(level, 2)));
}

uint64_t PlaylistWindowController::detailsLevel() const { return document_->detailsLevel(); }

void PlaylistWindowController::showAlert(const QString& title, const QString& text) {
  AlertPresenter* presenter = document_->alertPresenter();
  // Without a presenter the message is dropped and the caller carries on, so no result may depend
  // on the alert having been seen.
  if (!presenter) return;
  AlertRequest alert;
  alert.messageText = title;
  alert.informativeText = text;
  alert.buttons = QStringList{QStringLiteral("OK")};
  alert.style = AlertRequest::Style::Informational;
  presenter->runModal(alert);
}

// One locked item refuses the whole set; nothing is filtered out. With no items to look at, the
// answer is just whether editing is allowed.
bool PlaylistWindowController::canModifyPlaylistItemsAtIndexes(const IndexSet& rows) {
  if (!shouldAllowPlaylistEditing()) return false;
  for (const PlaylistItem::Ptr& item : document_->playlistItemsAtIndexes(rows)) {
    if (item->isLocked()) return false;
  }
  return true;
}

bool PlaylistWindowController::selectedRowIsPlaying() const {
  if (!view_ || !currentlyPlayingClip_) return false;
  const std::size_t playing = document_->indexOfPlaylistItem(currentlyPlayingClip_);
  // The playing clip may no longer be in the document, so the not-found index is ruled out before
  // it is looked up in the selection.
  return playing != kNotFoundIndex && view_->selectedRows().count(playing) > 0;
}

// The copies live only until writeItems has encoded them. The pasteboard keeps bytes and file
// URLs, so a later change to an item does not reach it.
void PlaylistWindowController::copyRowsToPasteboard(const IndexSet& rows, QMimeData& pasteboard) {
  Items copies;
  copies.reserve(rows.size());
  for (const PlaylistItem::Ptr& item : document_->playlistItemsAtIndexes(rows)) copies.push_back(item->copy());
  PlaylistItemPasteboard::writeItems(pasteboard, copies);
}

std::unique_ptr<QMimeData> PlaylistWindowController::writeRowsForDrag(const IndexSet& rows) {
  if (!canModifyPlaylistItemsAtIndexes(rows)) {
    // The check above gives no reason, so the message is chosen by the player's lock: a locked
    // player gets the first text, every other refusal the second.
    PlaybackController* player = videoPlayer();
    if (player && player->isLocked()) {
      showAlert(QStringLiteral("Playback is locked!"),
                QStringLiteral("You can not modify a playing playlist when the playback control is locked. To modify "
                               "this playlist, click on the lock icon above."));
    } else {
      showAlert(QStringLiteral("Warning"),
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
  const Items items = document_->playlistItemsAtIndexes(rows);
  // Rows and items are walked in step, which relies on playlistItemsAtIndexes returning items in
  // ascending row order: for rows 2 and 5 the first item belongs to 2. The IDs come from the
  // document's items, not from the copies, because acceptDrop compares them with the document
  // again.
  auto item = items.begin();
  for (std::size_t row : rows) {
    if (item == items.end()) break;
    source.rows.emplace_back(row, (*item++)->uniqueID());
  }
  PlaylistItemPasteboard::writeDragSource(*pasteboard, source);
  return pasteboard;
}

// Items are looked for before URLs because writeItems puts both on the pasteboard; the other way
// round, dragged rows would be taken for plain files. A missing or unreadable mark, or one with
// another token, counts as another window, so those items are inserted as new ones and no row is
// moved.
DropSource PlaylistWindowController::dropSource(const QMimeData& pasteboard) const {
  if (PlaylistItemPasteboard::hasItems(pasteboard)) {
    const std::optional<PlaylistItemPasteboard::DragSource> source = PlaylistItemPasteboard::readDragSource(pasteboard);
    return source && source->token == dragSourceToken_ ? DropSource::ThisWindow : DropSource::AnotherWindow;
  }
  return pasteboard.hasUrls() ? DropSource::Files : DropSource::Nothing;
}

DropOperation PlaylistWindowController::validateDrop(const QMimeData& pasteboard, int64_t row, bool onRow,
                                                     bool copyModifier) {
  if (onRow || !shouldAllowPlaylistEditing()) return DropOperation::None;
  const std::size_t count = document_->playlistItemsCount();
  // With 5 rows, 5 is the place below the last one and passes, 6 is refused, and -1 becomes 5 on
  // the next line.
  if (row > int64_t(count)) return DropOperation::None;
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
      if (!droppedFilesAnswer_ || droppedFilesAnswer_->files != files) {
        // A check set through setDroppedFileCheck takes the place of the default one.
        const DropPlanner::FileCheck& check =
            droppedFileCheck_ ? droppedFileCheck_ : DropPlanner::FileCheck(isAcceptableDroppedFile);
        // This answer serves every further move with the same URLs, until the list differs, a
        // session begins, the check is replaced or the drop is accepted or refused.
        droppedFilesAnswer_ = DroppedFilesAnswer{files, DropPlanner::validateFiles(files, check)};
      }
      return droppedFilesAnswer_->operation;
    }
    case DropSource::Nothing:
      break;
  }
  return DropOperation::None;
}

// The files behind the same URLs may have changed since the last drag, so the kept answer must not
// outlive its session.
void PlaylistWindowController::dropSessionBegan() { droppedFilesAnswer_.reset(); }

void PlaylistWindowController::setDroppedFileCheck(DropPlanner::FileCheck check) {
  droppedFileCheck_ = std::move(check);
  // The kept answer came from the former check.
  droppedFilesAnswer_.reset();
}

bool PlaylistWindowController::acceptDrop(const QMimeData& pasteboard, int64_t row, bool onRow, bool copyModifier) {
  // Validated anew instead of relying on the last move: the playlist or its lock may have changed
  // since. The result also tells a copy from a move below.
  const DropOperation operation = validateDrop(pasteboard, row, onRow, copyModifier);
  // The drag ends here; the next one looks at its files again.
  droppedFilesAnswer_.reset();
  if (operation == DropOperation::None) return false;
  const std::size_t count = document_->playlistItemsCount();
  const std::size_t target = row < 0 ? count : std::size_t(row);
  switch (dropSource(pasteboard)) {
    case DropSource::ThisWindow: {
      const std::optional<PlaylistItemPasteboard::DragSource> source =
          PlaylistItemPasteboard::readDragSource(pasteboard);
      if (!source || source->rows.empty()) return false;
      // The rows must still hold the items the drag started with.
      const IndexSet rows = source->rowIndexes();
      const Items items = document_->playlistItemsAtIndexes(rows);
      // Fewer items than marked rows means the list has become shorter since the drag began.
      if (items.size() != source->rows.size()) return false;
      for (std::size_t i = 0; i < items.size(); ++i) {
        // Say rows 2 and 3 are dragged and the item at row 0 is removed meanwhile: row 2 now holds
        // the item that was at 3. The IDs differ and the drop is refused, where going by row
        // numbers alone would move the wrong items.
        if (items[i]->uniqueID() != source->rows[i].second) return false;
      }
      return depositRows(rows, target, operation == DropOperation::Copy);
    }
    case DropSource::AnotherWindow: {
      std::optional<Items> items = PlaylistItemPasteboard::readItems(pasteboard);
      if (!items) return false;
      // The drop only inserts here; the window the rows came from is not touched.
      insertCopies(*items, target, QStringLiteral("Add"));
      return true;
    }
    case DropSource::Files: {
      QList<QUrl> files;
      for (const QUrl& url : pasteboard.urls()) {
        if (url.isLocalFile()) files << url;
      }
      return addFilesAndDirectoriesToPlaylist(files, int64_t(target));
    }
    case DropSource::Nothing:
      break;
  }
  return false;
}

void PlaylistWindowController::insertCopies(const std::vector<PlaylistItem::Ptr>& items, std::size_t row,
                                            const QString& operationName) {
  giveNewUniqueIDs(items);
  // Taken before the insertion, which shifts the rows below it. No view gives no selection at all,
  // which is not the same as an empty one.
  const std::optional<IndexSet> selection = view_ ? std::optional<IndexSet>(view_->selectedRows()) : std::nullopt;
  document_->setCurrentOperationName(operationName);
  document_->insertClips(items, DropPlanner::consecutiveRows(row, items.size()), selection, false);
  playlistDidChangeForItem(nullptr, PlaylistChangeTypeWholeList);
  // Start times and the count depend on the list as it stands after the insertion, so both updates
  // follow it.
  document_->updatePlaylistItemsRelativeStartTimes();
  updateClipCountTextField();
}

// Puts the document's own rows at `target`, a position counted with all rows still in place. A
// copy inserts duplicates with new IDs and leaves the originals; a move takes the same item
// objects out and puts them back, so they keep their IDs.
bool PlaylistWindowController::depositRows(const IndexSet& rows, std::size_t target, bool isACopy) {
  if (rows.empty()) return false;
  const std::optional<IndexSet> selection = view_ ? std::optional<IndexSet>(view_->selectedRows()) : std::nullopt;
  if (isACopy) {
    Items copies;
    copies.reserve(rows.size());
    for (const PlaylistItem::Ptr& item : document_->playlistItemsAtIndexes(rows)) copies.push_back(item->copy());
    giveNewUniqueIDs(copies);
    // No row leaves in a copy, so `target` needs no correction: two copies at 4 take rows 4 and 5.
    const IndexSet inserted = DropPlanner::consecutiveRows(target, copies.size());
    document_->setCurrentOperationName(QStringLiteral("Duplicate"));
    document_->insertClips(copies, inserted, selection, true);
    selectRowsAtIndexes(inserted);
  } else {
    // The insertion comes after the removal, so the places must allow for the rows taken out above
    // `target`: rows 1 and 2 dropped at 5 belong at 3 and 4.
    const IndexSet moved = DropPlanner::movedRows(rows, target);
    // Fetched before the removal; afterwards the same row numbers stand for other items.
    const Items items = document_->playlistItemsAtIndexes(rows);
    document_->setCurrentOperationName(QStringLiteral("Move"));
    UndoManager* undo = document_->undoManager();
    // The group makes the removal and the insertion one undo step; undoing only half of it would
    // leave the items missing. Each begin needs its end, so no return may come between them.
    undo->beginUndoGrouping();
    document_->removeClipsAtIndexes(rows, selection, false);
    document_->insertClips(items, moved, moved, true);
    undo->endUndoGrouping();
    selectRowsAtIndexes(moved);
  }
  document_->updatePlaylistItemsRelativeStartTimes();
  updateClipCountTextField();
  reloadDurationAndInOutPoints();
  return true;
}

// Gathers the items of all the URLs first and inserts them in one go, so the whole drop takes
// consecutive rows. A file, a playlist of three and another file give five items in that order.
// Unreadable playlists are collected for one alert, and the rest is still added.
bool PlaylistWindowController::addFilesAndDirectoriesToPlaylist(const QList<QUrl>& urls, int64_t row) {
  const std::size_t count = document_->playlistItemsCount();
  // A row outside the list means its end instead of a refusal: with 5 rows, both -1 and 12 become
  // 5.
  const std::size_t target = row < 0 || row > int64_t(count) ? count : std::size_t(row);
  Items items;
  QStringList unreadable;
  for (const QUrl& url : urls) {
    if (!url.isLocalFile()) continue;
    const QFileInfo info(url.toLocalFile());
    // Folders are walked by the Add command; a drop takes the files and playlists themselves.
    if (info.isDir()) continue;
    // canonicalFilePath() resolves symbolic links but gives an empty string for a file that does
    // not exist, hence the absolute path for that case.
    const QString path = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
    // Relies on the unknown format being zero: any other value names a playlist, whose items are
    // brought in instead of the file itself.
    if (const int32_t format = PlaylistDocument::playlistDocumentFormatAtPath(path)) {
      QString reason;
      std::optional<Items> read = itemsOfPlaylistFile(*document_, path, format, &reason);
      if (!read) {
        unreadable << QStringLiteral("Nothing was added from \"%1\": %2.").arg(QFileInfo(path).fileName(), reason);
        continue;
      }
      for (PlaylistItem::Ptr& item : *read) items.push_back(std::move(item));
    } else if (PlaylistItem::Ptr item = PlaylistItem::createWithMediaFilePath(path)) {
      items.push_back(std::move(item));
    }
  }
  // Shown before anything is inserted, and not an end to the drop: items read from the other files
  // are added once the alert returns.
  if (!unreadable.isEmpty()) {
    showAlert(unreadable.size() == 1 ? QStringLiteral("The playlist could not be read.")
                                     : QStringLiteral("Some playlists could not be read."),
              unreadable.join(u'\n'));
  }
  // A drop that brought nothing because its playlists could not be read is refused.
  if (items.empty()) return unreadable.isEmpty();
  const std::optional<IndexSet> selection = view_ ? std::optional<IndexSet>(view_->selectedRows()) : std::nullopt;
  // The document validates the items it takes.
  document_->setCurrentOperationName(QStringLiteral("Add"));
  document_->insertClips(items, DropPlanner::consecutiveRows(target, items.size()), selection, false);
  reloadClipTableView();
  document_->updatePlaylistItemsRelativeStartTimes();
  updateClipCountTextField();
  return true;
}

bool PlaylistWindowController::pasteRowsFromPasteboard(const QMimeData& pasteboard) {
  std::optional<Items> items = PlaylistItemPasteboard::readItems(pasteboard);
  if (!items || items->empty()) return false;
  // The same clipboard can be pasted many times and decodes to the same items each time, so every
  // paste needs fresh IDs.
  giveNewUniqueIDs(*items);
  const IndexSet selected = view_ ? view_->selectedRows() : IndexSet{};
  // The first selected row is pushed down: with rows 3 and 6 selected, two pasted items take 3 and
  // 4. With nothing selected they go to the end.
  const std::size_t row = selected.empty() ? document_->playlistItemsCount() : *selected.begin();
  const IndexSet inserted = DropPlanner::consecutiveRows(row, items->size());
  document_->setCurrentOperationName(QStringLiteral("Paste"));
  document_->insertClips(*items, inserted, inserted, true);
  return true;
}

void PlaylistWindowController::copy(QMimeData& pasteboard) {
  // Without a view there is no selection to copy and the pasteboard keeps its contents.
  if (view_) copyRowsToPasteboard(view_->selectedRows(), pasteboard);
}

void PlaylistWindowController::cut(QMimeData& pasteboard) {
  // The copy has to come first, because removeSelectedObjects clears the selection it reads. If
  // the removal is refused, the copied items stay on the pasteboard.
  copy(pasteboard);
  removeSelectedObjects(QStringLiteral("Cut"));
  selectRowsAtIndexes(IndexSet{});
}

void PlaylistWindowController::paste(const QMimeData* pasteboard) {
  // The conditions run left to right, so the pasteboard is not decoded when editing is not
  // allowed. A refusal, a missing pasteboard and one without items all end in the same beep.
  const bool pasted = shouldAllowPlaylistEditing() && pasteboard && pasteRowsFromPasteboard(*pasteboard);
  if (!pasted && view_) view_->beep();
}

void PlaylistWindowController::deleteSelection() {
  removeSelectedObjects(QStringLiteral("Delete"));
  selectRowsAtIndexes(IndexSet{});
  reloadClipTableView();
}

// Shared by Cut and Delete, which differ in the operation name. Disallowed editing is answered by
// a beep, a locked item among the rows by an alert; in both cases no row is removed, not even the
// unlocked ones.
void PlaylistWindowController::removeSelectedObjects(const QString& operationName) {
  const IndexSet rows = view_ ? view_->selectedRows() : IndexSet{};
  if (!shouldAllowPlaylistEditing()) {
    if (view_) view_->beep();
    return;
  }
  if (!rows.empty()) {
    if (canModifyPlaylistItemsAtIndexes(rows)) {
      document_->setCurrentOperationName(operationName);
      document_->removeClipsAtIndexes(rows, rows, true);
    } else {
      showAlert(QStringLiteral("Warning!"),
                QStringLiteral("You can not delete a playing or cued item. Change your selection, or stop the "
                               "playback to be able to delete your selection."));
    }
  }
  // Reached after a removal, after the alert and when nothing was selected, so the inspector is
  // brought up to date in all three cases.
  selectRowsAtIndexes(IndexSet{});
  updateClipInspectorContents();
}

void PlaylistWindowController::undo() { undoOrRedo(false); }

void PlaylistWindowController::redo() { undoOrRedo(true); }

// Three tests in order: editing not allowed beeps, nothing to undo or redo returns silently, and a
// change that may not be reverted now explains itself in an alert. The silent test comes before
// the alert so that an empty history does not raise one.
void PlaylistWindowController::undoOrRedo(bool redo) {
  if (!shouldAllowPlaylistEditing()) {
    if (view_) view_->beep();
    return;
  }
  UndoManager* undo = document_->undoManager();
  if (!(redo ? undo->canRedo() : undo->canUndo())) return;
  if (!(redo ? undo->redoIsAllowed() : undo->undoIsAllowed())) {
    showAlert(QStringLiteral("Warning!"),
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

// The answer enables the command; `title` is written for Undo and Redo only and may be null.
// Whether the pasteboard has items is passed in, so asking often does not read the clipboard.
bool PlaylistWindowController::validateMenuItem(EditCommand command, bool pasteboardHasItems, QString* title) {
  const auto selectionEmpty = [this] { return !view_ || view_->selectedRows().empty(); };
  const auto titled = [title](const QString& verb, const QString& action) {
    // An action named "Move" gives "Undo Move"; without a name the verb stands alone.
    if (title) *title = action.isEmpty() ? verb : verb + QLatin1Char(' ') + action;
  };
  UndoManager* undo = document_->undoManager();
  switch (command) {
    case EditCommand::SelectAll:
      return document_->playlistItemsCount() != 0;
    case EditCommand::Copy:
      return !selectionEmpty();
    case EditCommand::Cut:
    case EditCommand::Delete:
      // Only the playing row is tested here; other locked items are found by
      // removeSelectedObjects, which explains the refusal.
      return !selectionEmpty() && !selectedRowIsPlaying();
    case EditCommand::Paste:
      return pasteboardHasItems;
    case EditCommand::Undo:
      titled(QStringLiteral("Undo"), undo->undoActionName());
      // Asks only whether there is a change to undo. One that is not allowed at the moment stays
      // enabled, so that choosing it brings up the alert of undoOrRedo.
      return undo->canUndo();
    case EditCommand::Redo:
      titled(QStringLiteral("Redo"), undo->redoActionName());
      return undo->canRedo();
    case EditCommand::Other:
      break;
  }
  return false;
}

PlaylistWindowController::RowMenu PlaylistWindowController::menuForRows(const IndexSet& rows) {
  RowMenu menu;
  for (const PlaylistItem::Ptr& item : document_->playlistItemsAtIndexes(rows)) {
    // A live clip goes into its own list and never adds a location, whatever its media path.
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
        // The file of an offline item may be out of reach, so its folder is listed instead:
        // "/media/a.mov" gives "/media".
        menu.locations << QUrl::fromLocalFile(QFileInfo(path).absolutePath());
        break;
      default:
        break;
    }
  }
  // The set is ascending, so this is the topmost row: 2 for rows 2 and 5. An empty set leaves the
  // former value.
  if (!rows.empty()) lastClickedRow_ = int64_t(*rows.begin());
  // True for one row and also for none.
  menu.singleRowCommandEnabled = rows.size() < 2;
  return menu;
}
