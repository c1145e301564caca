#pragma once

#include "DropPlanner.h"
#include "IndexSet.h"
#include "PlaylistItem.h"
#include "PlaylistTableDragDelegate.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class PlaylistWindowController;
class QMimeData;

// The playlist window's table: its drags and drops, the pasteboard, the Edit menu, the row menu
// and the editing commands, all behind the edit guards. Main thread only.
class PlaylistWindowTableEditing : public PlaylistTableDragDelegate {
 public:
  // The commands of the table's Edit menu, as validateMenuItem knows them.
  enum class EditCommand { SelectAll, Copy, Cut, Paste, Delete, Undo, Redo, Other };

  // What the row context menu shows for some rows.
  struct RowMenu {
    std::vector<PlaylistItem::Ptr> liveItems;  // the edit-live-clip entry's items; hidden when none
    QList<QUrl> locations;                     // the reveal entry's files and folders; disabled when none
    bool singleRowCommandEnabled = false;      // the entry that works on one row
  };

  explicit PlaylistWindowTableEditing(PlaylistWindowController& window);

  // Row heights by details level: 28, 44 and 58 points, 58 beyond.
  static int rowHeightForDetailsLevel(uint64_t level);
  int64_t lastClickedRow() const { return lastClickedRow_; }
  void setLastClickedRow(int64_t row) { lastClickedRow_ = row; }
  bool canModifyPlaylistItemsAtIndexes(const IndexSet& rows);
  bool selectedRowIsPlaying() const;
  void copyRowsToPasteboard(const IndexSet& rows, QMimeData& pasteboard);
  bool pasteRowsFromPasteboard(const QMimeData& pasteboard);
  DropSource dropSource(const QMimeData& pasteboard) const;
  void dropSessionBegan();
  void setDroppedFileCheck(DropPlanner::FileCheck check);
  bool depositRows(const IndexSet& rows, std::size_t target, bool isACopy);

  // PlaylistTableDragDelegate.
  std::unique_ptr<QMimeData> writeRowsForDrag(const IndexSet& rows) override;
  DropOperation validateDrop(const QMimeData& pasteboard, int64_t row, bool onRow, bool copyModifier) override;
  bool acceptDrop(const QMimeData& pasteboard, int64_t row, bool onRow, bool copyModifier) override;

  void copy(QMimeData& pasteboard);
  void cut(QMimeData& pasteboard);
  void paste(const QMimeData* pasteboard);
  void deleteSelection();
  void removeSelectedObjects(const QString& operationName);
  void undo() { undoOrRedo(false); }
  void redo() { undoOrRedo(true); }
  bool validateMenuItem(EditCommand command, bool pasteboardHasItems, QString* title);
  RowMenu menuForRows(const IndexSet& rows);
  // Marks the items whose file went missing offline and those whose file came back valid.
  void updateOfflineClips();

 private:
  void undoOrRedo(bool redo);
  void insertCopies(const std::vector<PlaylistItem::Ptr>& items, std::size_t row, const QString& operationName);
  std::optional<IndexSet> selectedRowsIfShown() const;

  PlaylistWindowController& window_;
  QString dragSourceToken_;  // marks the drags that start in this window
  DropPlanner::FileCheck droppedFileCheck_;
  // The answer for the files of the drag over the table, and the files it was given for.
  struct DroppedFilesAnswer {
    QList<QUrl> files;
    DropOperation operation = DropOperation::None;
  };
  std::optional<DroppedFilesAnswer> droppedFilesAnswer_;
  int64_t lastClickedRow_ = -1;
};
