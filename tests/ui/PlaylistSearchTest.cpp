// The find walk, the match rule, the count label and the scroll geometry, without widgets.

#include "PlaylistSearch.h"
#include "PlaylistWindowScrolling.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <optional>

namespace {

using Direction = PlaylistSearch::Direction;
// Converts to an empty optional in each table row, both as an input (no selection) and as an
// expected result (no match, nothing to reveal).
constexpr auto none = std::nullopt;

// The expected row numbers below are indexes into this list, so reordering it breaks them. "news"
// hits rows 1, 3 and 6 in mixed case; "intro" and "outro" hit just the first and last row, which
// pins down the wrap at both ends.
const QStringList kNames = {"Intro", "Evening NEWS", "Weather", "newsflash", "Sport", "Ads", "News at Ten", "Outro"};

// One call of the search with its expected outcome: the fields up to direction are inputs, the
// rest is compared with the result.
struct FindCase {
  const char* what;
  QStringList names;
  QString text;
  std::size_t firstVisible;
  std::optional<std::size_t> selected;
  Direction direction;
  std::optional<std::size_t> match;
  // Tells that the walk passed an end of the list, even if it found nothing: a failed walk from
  // row 0 expects false, one from row 3 expects true.
  bool wrapped;
  // Expected only when the selection is not the first visible row: first visible 0 with selection
  // 3 gives 3, but 3 with 3 gives none.
  std::optional<std::size_t> revealed;  // the selection brought into view first
};

// Adapts a table row to the callback interface, where the search sees a row count and a name
// lookup instead of a list. The casts bridge Qt's signed sizes and the unsigned row numbers.
PlaylistSearch::Result find(const FindCase& c) {
  const QStringList names = c.names;
  return PlaylistSearch::find(
      std::size_t(names.size()), [names](std::size_t row) { return names[qsizetype(row)]; }, c.text,
      c.firstVisible, c.selected, c.direction);
}

TEST(PlaylistSearchTest, FindWalksFromTheStartRowAndWrapsOnce) {
  const Direction next = Direction::Next;
  const Direction previous = Direction::Previous;
  // Example for the wrap: "news" with row 6 selected starts at row 7, misses, goes on at row 0 and
  // stops at row 1, so match is 1 and wrapped is true.
  const FindCase cases[] = {
      {"no selection starts at the first visible row", kNames, "news", 0, none, next, 1, false, none},
      {"no selection, first visible row 5: row 5 is tested first", kNames, "ads", 5, none, next, 5, false, none},
      {"no selection below the matches above", kNames, "news", 5, none, next, 6, false, none},
      {"selection on the first visible row starts after it", kNames, "news", 1, 1, next, 3, false, none},
      {"selection elsewhere: brought into view, start after it", kNames, "news", 0, 3, next, 6, false, 3},
      {"next from the last match wraps to the first from the top", kNames, "news", 0, 6, next, 1, true, 6},
      {"a match just above the first visible row is found", kNames, "weather", 3, none, next, 2, true, none},
      {"the wrap is no step: the selected row itself is tested last", kNames, "sport", 0, 4, next, 4, true, 4},
      {"the start row past the last row wraps at once", kNames, "intro", 7, 7, next, 0, true, none},
      {"previous with no selection starts at the first visible row", kNames, "news", 5, none, previous, 3, false, none},
      {"previous with the selection on it starts above it", kNames, "news", 3, 3, previous, 1, false, none},
      {"previous with only row 0 matching, selection on row 3", kNames, "intro", 0, 3, previous, 0, false, 3},
      {"previous wraps to the last row", kNames, "outro", 0, 2, previous, 7, true, 2},
      {"previous from row 0 on the first visible row wraps at once", kNames, "news", 0, 0, previous, 6, true, none},
      {"previous finds a match just below the first visible row", kNames, "sport", 3, none, previous, 4, true, none},
      {"nothing matches from the top: no wrap", kNames, "zzz", 0, none, next, none, false, none},
      {"nothing matches from further down: the walk wrapped", kNames, "zzz", 3, none, next, none, true, none},
      {"an empty playlist", {}, "news", 0, none, next, none, false, none},
      {"an empty playlist, previous", {}, "news", 0, none, previous, none, false, none},
      {"an empty text matches nothing", kNames, "", 0, none, next, none, false, none},
      {"upper and lower case alike", {"Evening NEWS", "newsflash"}, "NeWs", 0, 0, next, 1, false, none},
  };
  for (const FindCase& c : cases) {
    // All cases share the same three assertions, so the trace is what names the failing one.
    SCOPED_TRACE(c.what);
    const PlaylistSearch::Result result = find(c);
    EXPECT_EQ(result.match, c.match);
    EXPECT_EQ(result.wrapped, c.wrapped);
    EXPECT_EQ(result.selectionToReveal, c.revealed);
  }
}

TEST(PlaylistSearchTest, EveryRowIsTestedOnceWhateverTheStart) {
  // One matching row anywhere is found from any start, selection or direction.
  const std::size_t count = 9;
  for (std::size_t match = 0; match < count; ++match) {
    const auto nameAt = [match](std::size_t row) { return row == match ? QStringLiteral("x") : QStringLiteral("o"); };
    for (std::size_t v = 0; v < count; ++v) {
      // Three kinds of selection: none, on the first visible row, and elsewhere. With 9 rows, (v +
      // 4) % 9 never equals v; v = 7 gives row 2.
      for (const std::optional<std::size_t> s : {std::optional<std::size_t>(), std::optional<std::size_t>(v),
                                                 std::optional<std::size_t>((v + 4) % count)}) {
        for (const Direction direction : {Direction::Next, Direction::Previous}) {
          SCOPED_TRACE(testing::Message() << "match " << match << " v " << v << " s " << (s ? int(*s) : -1)
                                          << (direction == Direction::Next ? " next" : " previous"));
          // Includes the runs where the matching row is itself the selected one, which must still
          // be found after a full round.
          EXPECT_EQ(PlaylistSearch::find(count, nameAt, QStringLiteral("x"), v, s, direction).match, match);
        }
      }
    }
  }
}

TEST(PlaylistSearchTest, TheMatchRuleAndTheCountLabel) {
  // "e n" matches across the space in "The News", so the text is not split into words. Empty text
  // must match nothing, although a plain substring test would accept it, even against an empty
  // string.
  const struct {
    QString string;
    QString text;
    bool matches;
  } rules[] = {
      {"Evening NEWS", "news", true}, {"newsflash", "news", true}, {"Weather", "news", false},
      {"The News", "e n", true},      {"Anything", "", false},     {"", "", false},
      {"ab", "abc", false},
  };
  for (const auto& rule : rules) {
    SCOPED_TRACE(qPrintable(rule.string + " / " + rule.text));
    EXPECT_EQ(PlaylistSearch::stringContainsString(rule.string, rule.text), rule.matches);
  }

  const QStringList names = {"Evening NEWS", "Weather", "newsflash"};
  const auto nameAt = [&names](std::size_t row) { return names[qsizetype(row)]; };
  EXPECT_EQ(PlaylistSearch::countMatches(3, nameAt, "news"), 2u);
  EXPECT_EQ(PlaylistSearch::countMatches(3, nameAt, ""), 0u);
  EXPECT_EQ(PlaylistSearch::countMatches(0, nameAt, "news"), 0u);

  // Only a count of 1 takes the singular, and 0 has its own wording instead of a number.
  const struct {
    std::size_t count;
    const char* label;
  } labels[] = {{0, "Not found"}, {1, "1 match"}, {2, "2 matches"}, {12, "12 matches"}};
  for (const auto& label : labels) EXPECT_EQ(PlaylistSearch::matchCountText(label.count), label.label);
}

TEST(PlaylistSearchTest, ARowComesToAQuarterOfTheVisibleRowsBelowTheTop) {
  // A quarter of the rows that fit, rounded down, stays above the target. With 12 rows that is 3,
  // so 400 - 3 * 20 = 340. A height of 79 holds 3.95 rows; rounding that up to 4 would wrongly
  // leave one above. Row 1 would come to 20 - 40 = -20 and is held at 0. Zero row height must not
  // end in a division and returns the row's own y.
  const struct {
    const char* what;
    double rowY, rowHeight, clipHeight;
    double originY;
  } cases[] = {
      {"10 rows fit: row 20 puts row 18 at the top", 400, 20, 200, 360},
      {"row 1 never scrolls above the first row", 20, 20, 200, 0},
      {"row 0", 0, 20, 200, 0},
      {"9.95 rows fit: still 2 above", 400, 20, 199, 360},
      {"12 rows fit: 3 above", 400, 20, 240, 340},
      {"3 rows fit: the row at the top", 400, 20, 79, 400},
      {"rows without height", 400, 0, 200, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QPointF origin =
        PlaylistWindowScrolling::scrollOriginForRow(QRectF(0, c.rowY, 300, c.rowHeight), c.clipHeight);
    EXPECT_EQ(origin.y(), c.originY);
    EXPECT_EQ(origin.x(), 0);
  }
}

TEST(PlaylistSearchTest, ARowLeavesTheVisibleAreaWhenEitherEdgeIsOutside) {
  // Spans y 100 to 300. A 20 high row at 280 ends exactly at 300 and still counts as inside, while
  // 281 ends at 301 and leaves; at the top, 100 is inside and 99 is not.
  const QRectF visible(0, 100, 300, 200);
  const struct {
    double rowY;
    bool leaves;
  } cases[] = {{100, false}, {280, false}, {99, true}, {281, true}, {40, true}, {400, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rowY);
    EXPECT_EQ(PlaylistWindowScrolling::rowLeavesVisibleArea(QRectF(0, c.rowY, 300, 20), visible), c.leaves);
  }
}

}  // namespace
