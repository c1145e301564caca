// `caldrane-probe midi`: the playlist window's MIDI side, one line per note handed to it.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include "ProbeTestSupport.h"

using namespace ProbeTestSupport;

namespace {

// Each case hands the probe its items and then its notes, and compares the whole output. The part
// of an item after % is its input note, so =10%60/2 answers to note 60/2 and =10 to none. Items
// count from 0: with =10 first and two items holding 60/2, the answer is "play 1".
TEST(ProbeMidiTest, PrintsWhatEachNoteDid) {
  // Learning takes up one note and is then over: after --learn-item 1 the first 64/3 is stored and
  // the second plays item 1. It takes nothing from other items: when item 1 learns the 60/2 that
  // item 0 has, the next 60/2 still plays item 0, the first in the list to hold it.
  const struct {
    const char* what;
    QStringList arguments;
    const char* out;
  } cases[] = {
      {"the first of two items with the note plays",
       {"=10", "=10%60/2", "=10%60/2", "--note", "60/2", "--note", "60/3", "--note", "61/2"},
       "note 60/2 -> play 1\nnote 60/3 -> none\nnote 61/2 -> none\n"},
      {"an item without input note is not note 0 on channel 0",
       {"=10", "=10%0/1", "--note", "0/0", "--note", "0/1"},
       "note 0/0 -> none\nnote 0/1 -> play 1\n"},
      {"learned for an item, the note then plays it",
       {"=10%60/2", "=10", "--learn-item", "1", "--note", "64/3", "--note", "64/3", "--note", "60/2"},
       "note 64/3 -> learned\nstored item 1 note 64/3\nnote 64/3 -> play 1\nnote 60/2 -> play 0\n"},
      {"a note learned while an item has it goes to the item being learned",
       {"=10%60/2", "=10", "--learn-item", "1", "--note", "60/2", "--note", "60/2"},
       "note 60/2 -> learned\nstored item 1 note 60/2\nnote 60/2 -> play 0\n"},
      {"learned for the transport's play part",
       {"=10", "--learn", "1.1", "--note", "50/1", "--note", "50/1"},
       "note 50/1 -> learned\nstored control 1.1 note 50/1\nnote 50/1 -> none\n"},
      {"learned for the key button", {"=10", "--learn", "5.0", "--note", "7/16"},
       "note 7/16 -> learned\nstored control 5.0 note 7/16\n"},
      {"an offline item is not played", {"/nonexistent/a.mov%60/2", "=10%60/2", "--note", "60/2"},
       "note 60/2 -> none\n"},
      {"no items, no notes", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramRun run = runProbe(QStringList{"midi"} + c.arguments);
    EXPECT_TRUE(run.succeeded()) << run.err.toStdString();
    // The text is compared as a whole, so the order of the lines, the "stored" line after a
    // learned note and the last newline all count.
    EXPECT_EQ(run.out.toStdString(), c.out);
  }
}

// The cases stand just past the limits: note 128 and channel 17 are refused, while the test above
// uses channel 16 and channel 0. An index must lie below the number of items, so --learn-item 1
// fails with a single item, whose index is 0.
TEST(ProbeMidiTest, RefusesNotesControlsAndItemsOutOfRange) {
  const struct {
    QStringList arguments;
    const char* err;
  } cases[] = {
      {{"=10%128/1"}, "midi: bad input note '128/1'\n"},
      {{"=10", "--note", "1/17"}, "midi: bad note '1/17'\n"},
      {{"=10", "--note", "-1/0"}, "midi: bad note '-1/0'\n"},
      {{"=10", "--note"}, "midi: --note needs N/C\n"},
      {{"=10", "--learn", "1.5"}, "midi: bad control '1.5'\n"},
      {{"=10", "--learn", "2.1"}, "midi: bad control '2.1'\n"},
      {{"=10", "--learn", "0.0"}, "midi: bad control '0.0'\n"},
      {{"=10", "--learn-item", "1"}, "midi: learn item beyond the 1 items\n"},
      {{"=10", "--learn-item", "-1"}, "midi: bad item index '-1'\n"},
      {{"=10", "--learn-item", "0", "--learn", "1.0"}, "midi: give --learn-item or --learn, not both\n"},
      {{"=10", "--play"}, "midi: unknown option '--play'\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const ProgramRun run = runProbe(QStringList{"midi"} + c.arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err.toStdString(), c.err);
    // Nothing on standard output means that the arguments were refused before any note was
    // answered.
    EXPECT_TRUE(run.out.isEmpty());
  }
}

}  // namespace
