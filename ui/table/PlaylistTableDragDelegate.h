#pragma once

#include "DropPlanner.h"
#include "IndexSet.h"

#include <cstdint>
#include <memory>

class QMimeData;

// Who decides the table's drags and drops: the window's table editing.
class PlaylistTableDragDelegate {
 public:
  virtual ~PlaylistTableDragDelegate() = default;
  // The pasteboard to drag, or none when the rows may not move.
  virtual std::unique_ptr<QMimeData> writeRowsForDrag(const IndexSet& rows) = 0;
  // A drop between rows at `row` (-1: below the last); `onRow` for a drop onto a row.
  virtual DropOperation validateDrop(const QMimeData& pasteboard, int64_t row, bool onRow, bool copyModifier) = 0;
  virtual bool acceptDrop(const QMimeData& pasteboard, int64_t row, bool onRow, bool copyModifier) = 0;
};
