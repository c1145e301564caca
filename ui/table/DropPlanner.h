#pragma once

#include "IndexSet.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>

// Where the rows or files of a drop come from.
enum class DropSource {
  ThisWindow,     // rows dragged from this very table
  AnotherWindow,  // rows of another playlist window (or of another run of the program)
  Files,          // files from the file manager
  Nothing,        // neither rows nor files
};

// What a drop does; the values are those of the drag operations.
enum class DropOperation { None = 0, Copy = 1, Move = 16 };

// The decisions of a drop on the playlist table, without widgets.
class DropPlanner {
 public:
  // Whether a path names a file the playlist takes: media or a playlist file.
  using FileCheck = std::function<bool(const QString& path)>;

  // Rows of this window dropped between rows at `proposedRow`. A one-row drag at its own row,
  // and a contiguous run dropped inside itself or just below it, would land where they are.
  static DropOperation validateOwnRows(const IndexSet& rows, std::size_t proposedRow, bool copyModifier);
  static DropOperation validateOtherWindowRows(bool copyModifier) {
    return copyModifier ? DropOperation::Copy : DropOperation::Move;
  }
  // Every file must be taken; folders and paths that do not exist pass; a URL that is no local
  // file, or a link that leads nowhere, refuses the whole drop.
  static DropOperation validateFiles(const QList<QUrl>& urls, const FileCheck& isAcceptableFile);

  // The rows that `rows` occupy once moved to `target`: target − k onwards, k being the number of
  // moved rows above the target.
  static IndexSet movedRows(const IndexSet& rows, std::size_t target);
  // The rows from `start`, `count` of them.
  static IndexSet consecutiveRows(std::size_t start, std::size_t count) {
    return indexSetWithIndexesInRange(start, count);
  }
};
