#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

// The playlist window's find walk over the items' names, without widgets: the match rule, the
// row the walk starts at, the walk with its wrap and the count label.
class PlaylistSearch {
 public:
  enum class Direction { Next, Previous };
  using NameAt = std::function<QString(std::size_t row)>;

  struct Result {
    // The first matching row the walk met; none when no row matched.
    std::optional<std::size_t> match;
    // The walk went past an end of the playlist and went on from the other end.
    bool wrapped = false;
    // The selected row, to be brought into view before the walk (when the walk starts after it).
    std::optional<std::size_t> selectionToReveal;
  };

  // The match rule: `text` matches when, upper-cased, it occurs anywhere in the upper-cased
  // `string`. An empty text matches nothing.
  static bool stringContainsString(const QString& string, const QString& text);
  static std::size_t countMatches(std::size_t count, const NameAt& nameAt, const QString& text);
  // "N matches" above 1, "1 match", "Not found" for none.
  static QString matchCountText(std::size_t matches);

  // Finds the next (or previous) row of the `count` rows whose name matches `text`. With no
  // selection the walk starts at the first visible row v; with the selection s on v, at the row
  // after (before) v; else at the row after (before) s. Every row is tested once, the start row
  // first; going past the last (first) row continues at the first (last) one, which is no test.
  static Result find(std::size_t count, const NameAt& nameAt, const QString& text, std::size_t firstVisibleRow,
                     std::optional<std::size_t> selectedRow, Direction direction);
};
