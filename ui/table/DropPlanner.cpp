/*
 * Decides what a drop would do from row numbers, file URLs and the copy key, and computes where
 * moved rows end up, keeping no state between calls.
 */
#include "DropPlanner.h"

#include "FileLinks.h"

#include <QFileInfo>

DropOperation DropPlanner::validateOwnRows(const IndexSet& rows, std::size_t proposedRow, bool copyModifier) {
  if (rows.empty()) return DropOperation::None;
  const std::size_t first = *rows.begin();
  const std::size_t last = *rows.rbegin();
  if (rows.size() == 1 && proposedRow == first) return DropOperation::None;
  if (copyModifier) return DropOperation::Copy;
  // Rows 2, 3 and 4 give 4 - 2 == 3 - 1, a run without gaps; moving it to any row from 2 to 5
  // changes nothing.
  const bool contiguous = last - first == rows.size() - 1;
  if (contiguous && proposedRow >= first && proposedRow <= last + 1) return DropOperation::None;
  return DropOperation::Move;
}

DropOperation DropPlanner::validateFiles(const QList<QUrl>& urls, const FileCheck& isAcceptableFile) {
  for (const QUrl& url : urls) {
    // A link that leads nowhere refuses the drop; a path that names nothing passes.
    const QUrl resolvedURL = urlByResolvingSymlinksAndAliasesInPath(url);
    if (resolvedURL.isEmpty()) return DropOperation::None;
    const QFileInfo resolved(resolvedURL.toLocalFile());
    if (!resolved.exists() || resolved.isDir()) continue;
    if (!isAcceptableFile || !isAcceptableFile(resolved.filePath())) return DropOperation::None;
  }
  return DropOperation::Copy;
}

IndexSet DropPlanner::movedRows(const IndexSet& rows, std::size_t target) {
  // Moving rows 1, 2 and 5 to target 4 gives k = 2, as rows 1 and 2 leave from above it, so the
  // three land on 2, 3 and 4.
  const auto below = rows.lower_bound(target);
  const auto k = std::size_t(std::distance(rows.begin(), below));
  return consecutiveRows(target - k, rows.size());
}
