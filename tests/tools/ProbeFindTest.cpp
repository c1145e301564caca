// `caldrane-probe find`: the playlist window's search over the items' names, in three lines.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "ProbeTestSupport.h"

using namespace ProbeTestSupport;

namespace {

// Items of files that are not there: offline, named after their files.
QStringList items(const QStringList& names) {
  // The search needs names and not media, so paths without files are enough: "Intro" becomes
  // /nonexistent/Intro.mov and is found as "Intro".
  QStringList paths;
  for (const QString& name : names) paths << QStringLiteral("/nonexistent/%1.mov").arg(name);
  return paths;
}

// The expected rows below are indexes into this list, counted from 0, so its order must not
// change. "news" matches rows 1 and 3 whatever the case; "intro" matches row 0 alone and "outro"
// row 5.
const QStringList kNames = {"Intro", "Evening NEWS", "Weather", "newsflash", "Sport", "Outro"};

// A search starts after the selected row, or at the first visible row when no selection is given,
// and goes round once. From row 3 "news" finds nothing further down, so it comes back to row 1 and
// reports the wrap. The third line counts the matches in the whole list, not those passed on the
// way.
TEST(ProbeFindTest, PrintsTheMatchTheWrapAndTheCountLine) {
  const struct {
    const char* what;
    QStringList arguments;
    const char* out;
  } cases[] = {
      {"from the top, all rows visible", QStringList{"news"} + items(kNames), "match 1\nwrapped no\n2 matches\n"},
      {"after the selection", QStringList{"news", "--selected", "1"} + items(kNames), "match 3\nwrapped no\n2 matches\n"},
      {"from the last match, wrapping", QStringList{"news", "--selected", "3"} + items(kNames),
       "match 1\nwrapped yes\n2 matches\n"},
      {"the match just above the first visible row", QStringList{"intro", "--visible", "1:4"} + items(kNames),
       "match 0\nwrapped yes\n1 match\n"},
      {"previous from the selection", QStringList{"NEWS", "--previous", "--selected", "3", "--visible", "2:5"} + items(kNames),
       "match 1\nwrapped no\n2 matches\n"},
      {"previous wrapping to the end", QStringList{"outro", "--previous", "--visible", "0:3", "--selected", "0"} + items(kNames),
       "match 5\nwrapped yes\n1 match\n"},
      {"nothing found further down still wraps", QStringList{"zzz", "--visible", "2:5"} + items(kNames),
       "match none\nwrapped yes\nNot found\n"},
      {"an empty text matches nothing", QStringList{""} + items(kNames), "match none\nwrapped no\nNot found\n"},
      {"an empty playlist", QStringList{"news"}, "match none\nwrapped no\nNot found\n"},
      {"the text may start with dashes", QStringList{"--x"} + items({"a", "b--x"}), "match 1\nwrapped no\n1 match\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramRun run = runProbe(QStringList{"find"} + c.arguments);
    EXPECT_TRUE(run.succeeded()) << run.err.toStdString();
    // The whole text is compared, so the order of the three lines and the singular "1 match" are
    // part of what is tested.
    EXPECT_EQ(run.out.toStdString(), c.out);
  }
}

// Rows count from 0 and the end of a visible range is included: with three items the last row is
// 2, so both "0:3" and a selection of 3 are beyond the list. "2:1" is refused as a range because
// it runs backwards.
TEST(ProbeFindTest, RefusesRowsOutsideThePlaylist) {
  const struct {
    QStringList arguments;
    const char* err;
  } cases[] = {
      {QStringList{}, "find: give the text to find\n"},
      {QStringList{"a", "--visible", "2:1"} + items({"a", "b", "c"}), "find: bad visible rows '2:1'\n"},
      {QStringList{"a", "--visible", "0:3"} + items({"a", "b", "c"}), "find: visible rows beyond the 3 items\n"},
      {QStringList{"a", "--selected", "3"} + items({"a", "b", "c"}), "find: selected row beyond the 3 items\n"},
      {QStringList{"a", "--selected", "-1"} + items({"a"}), "find: bad row '-1'\n"},
      {QStringList{"a", "--next"} + items({"a"}), "find: unknown option '--next'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const ProgramRun run = runProbe(QStringList{"find"} + c.arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err.toStdString(), c.err);
    // A refused command must print no partial result.
    EXPECT_TRUE(run.out.isEmpty());
  }
}

}  // namespace
