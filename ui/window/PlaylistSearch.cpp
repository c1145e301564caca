/*
 * Counts and locates playlist rows by name, reading the names through a callback so that no widget
 * is needed. countMatches and find both apply stringContainsString, so the count and the rows
 * visited agree. Nothing is stored between calls: the caller passes the selection and the first
 * visible row each time.
 */
#include "PlaylistSearch.h"

bool PlaylistSearch::stringContainsString(const QString& string, const QString& text) {
  if (text.isEmpty()) return false;
  return string.toUpper().contains(text.toUpper());
}

std::size_t PlaylistSearch::countMatches(std::size_t count, const NameAt& nameAt, const QString& text) {
  if (text.isEmpty()) return 0;
  std::size_t matches = 0;
  for (std::size_t row = 0; row < count; ++row) {
    if (stringContainsString(nameAt(row), text)) ++matches;
  }
  return matches;
}

QString PlaylistSearch::matchCountText(std::size_t matches) {
  if (matches > 1) return QStringLiteral("%1 matches").arg(qulonglong(matches));
  if (matches == 1) return QStringLiteral("1 match");
  return QStringLiteral("Not found");
}

PlaylistSearch::Result PlaylistSearch::find(std::size_t count, const NameAt& nameAt, const QString& text,
                                            std::size_t firstVisibleRow, std::optional<std::size_t> selectedRow,
                                            Direction direction) {
  Result result;
  const bool forward = direction == Direction::Next;
  // Signed rows let a backward walk step from row 0 to -1, which an unsigned index would turn into
  // a huge number.
  const int64_t step = forward ? 1 : -1;
  const auto v = int64_t(firstVisibleRow);
  int64_t row = v;
  if (selectedRow) {
    const auto s = int64_t(*selectedRow);
    if (s == v) {
      row = v + step;
    } else {
      result.selectionToReveal = *selectedRow;
      row = s + step;
    }
  }
  if (count == 0) return result;
  const auto n = int64_t(count);
  // Each of the n rows is tested once; stepping over an end is the wrap, which tests nothing.
  for (int64_t tested = 0; tested < n;) {
    // With 5 rows, no match and a start at 5, the first pass only wraps to 0; then rows 0 to 4 are
    // tested and the walk ends.
    if (row >= n || row < 0) {
      result.wrapped = true;
      row = forward ? 0 : n - 1;
      continue;
    }
    if (stringContainsString(nameAt(std::size_t(row)), text)) {
      result.match = std::size_t(row);
      return result;
    }
    ++tested;
    row += step;
  }
  return result;
}
