// The playlist window's MIDI side on plain widgets: the control and part a note is assigned to,
// the learn and output sheets, received notes, the row commands and the note an item sends when
// it starts.
#include "FakeWindow.h"

#include "EnginePlaybackStatus.h"
#include "PlaylistWindowMIDI.h"

#include <gtest/gtest.h>

namespace {

// Drives the playlist window controller through its commands and reads the outcome from the view's
// plain fields, the items' notes and the call logs of app_ and player_. Most commands take no
// target: an earlier call, contextualMenuForSegmentAtIndex, contextualMenuForButton or clickRow,
// leaves a control, part or row behind, and the assign, clear or configure command then uses it.
// An assign command starts learning, which lasts until the next received note or a cancel. Outside
// learning, a received note is matched against the items instead. Tests that loop over cases open
// a new window in each round, so no remembered target carries over.
class PlaylistWindowMIDITest : public FakeWindowTest<FakeWindow> {
 protected:
  FakeWindow& openABC() {
    FakeWindow& window = openWindow(documentOfClips(QStringLiteral("Show"), letters(QStringLiteral("ABC"))));
    // Starts the document as unedited, so that a later isDocumentEdited() speaks only for what the
    // test did after this.
    window.document->updateChangeCount(DocumentBase::ChangeCleared);
    return window;
  }
  // Writes straight to the item, past the controller. This does not mark the document edited,
  // which the cancel test relies on when it expects an unedited document after calling it.
  static void setInput(const PlaylistItem::Ptr& item, int32_t note, int32_t channel) {
    item->setInputMIDINote(note);
    item->setInputMIDIChannel(channel);
  }
  // The note comes first, then the channel: note 64 on channel 5 reads "64/5". An item without a
  // note reads "0/0".
  static QString input(const PlaylistItem::Ptr& item) {
    return QStringLiteral("%1/%2").arg(item->inputMIDINote()).arg(item->inputMIDIChannel());
  }
  // Keeps the order note/channel, while the output sheet's cases list the channel first: channel
  // "5" with note "64" reads "64/5" here.
  static QString output(const PlaylistItem::Ptr& item) {
    return QStringLiteral("%1/%2").arg(item->outputMIDINote()).arg(item->outputMIDIChannel());
  }
  // The row menu was opened on `row`: the row commands act on it.
  static void clickRow(FakeWindow& window, std::size_t row) { window.controller->menuForRows(IndexSet{row}); }
};

// The remembered control and part are not read directly. clearMIDINote() sends them to the service
// with note 0 and channel 0, and the logged call shows them. Parts do not follow the segment
// order: segments 0 to 4 give parts 4, 0, 2, 1, 3.
TEST_F(PlaylistWindowMIDITest, EachSegmentAndButtonNamesItsControlAndPart) {
  const struct {
    const char* what;
    std::function<void(PlaylistWindowController&)> pick;
    // The tail of the logged call, from the control on.
    const char* cleared;
  } cases[] = {
      {"previous", [](PlaylistWindowController& w) { w.contextualMenuForSegmentAtIndex(0); }, "control 1 part 4"},
      {"stop", [](PlaylistWindowController& w) { w.contextualMenuForSegmentAtIndex(1); }, "control 1 part 0"},
      {"pause", [](PlaylistWindowController& w) { w.contextualMenuForSegmentAtIndex(2); }, "control 1 part 2"},
      {"play", [](PlaylistWindowController& w) { w.contextualMenuForSegmentAtIndex(3); }, "control 1 part 1"},
      {"next", [](PlaylistWindowController& w) { w.contextualMenuForSegmentAtIndex(4); }, "control 1 part 3"},
      {"loop", [](PlaylistWindowController& w) { w.contextualMenuForButton("loopButton"); }, "control 2 part 0"},
      {"chain", [](PlaylistWindowController& w) { w.contextualMenuForButton("chainButton"); }, "control 3 part 0"},
      {"cue", [](PlaylistWindowController& w) { w.contextualMenuForButton("cueButton"); }, "control 4 part 0"},
      {"key", [](PlaylistWindowController& w) { w.contextualMenuForButton("alphaKeyButton"); }, "control 5 part 0"},
      // Outside the table: the part (a segment) or the control (a button) stays.
      {"next, then segment 5",
       [](PlaylistWindowController& w) {
         w.contextualMenuForSegmentAtIndex(4);
         w.contextualMenuForSegmentAtIndex(5);
       },
       "control 1 part 3"},
      {"play, then segment -1",
       [](PlaylistWindowController& w) {
         w.contextualMenuForSegmentAtIndex(3);
         w.contextualMenuForSegmentAtIndex(-1);
       },
       "control 1 part 1"},
      {"cue, then another button",
       [](PlaylistWindowController& w) {
         // The second button has no control of its own, so control 4 from the cue button must
         // survive it.
         w.contextualMenuForButton("cueButton");
         w.contextualMenuForButton("enablePlaybackControlsButton");
       },
       "control 4 part 0"},
      {"pause, then the chain button",
       [](PlaylistWindowController& w) {
         // Pause leaves part 2 behind. The chain button has to put the part back to 0, or the call
         // would end in "control 3 part 2".
         w.contextualMenuForSegmentAtIndex(2);
         w.contextualMenuForButton("chainButton");
       },
       "control 3 part 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeWindow& window = openABC();
    c.pick(*window.controller);
    // Drops what opening and picking may have logged, because the comparison below is with the
    // whole list.
    app_.midiCalls.clear();
    window.controller->clearMIDINote();
    EXPECT_EQ(app_.midiCalls, QStringList{QStringLiteral("set note 0 channel 0 %1").arg(c.cleared)});
  }
}

// The answer does not depend on whether the pick was in the table: segments -1 and 5 and the
// unlisted lockButton get the same menu as the assignable ones.
TEST_F(PlaylistWindowMIDITest, SegmentsAndButtonsAnswerTheAssignmentMenu) {
  FakeWindow& window = openABC();
  for (int segment : {-1, 0, 4, 5}) {
    EXPECT_EQ(window.controller->contextualMenuForSegmentAtIndex(segment), MIDIAssignmentMenu::playbackControlsContextualMenu);
  }
  for (const char* button : {"loopButton", "alphaKeyButton", "lockButton"}) {
    EXPECT_EQ(window.controller->contextualMenuForButton(button), MIDIAssignmentMenu::playbackControlsContextualMenu);
  }
}

// For a control the learned note leaves the document alone and goes to the service. Segment 3
// stands for control 1 part 1, so note 64 on channel 3 ends up as "set note 64 channel 3 control 1
// part 1".
TEST_F(PlaylistWindowMIDITest, ANoteLearnedForAControlGoesToTheServiceWithItsPart) {
  FakeWindow& window = openABC();
  window.controller->contextualMenuForSegmentAtIndex(3);
  window.controller->assignMIDINote();
  EXPECT_TRUE(window.view->midiAssignmentSheetShown);
  // True although no item has note 64: while learning, the note is taken whether or not it
  // matches.
  EXPECT_TRUE(window.controller->receivedMIDINote(64, 3));
  EXPECT_FALSE(window.view->midiAssignmentSheetShown);
  // The order counts: learning is stopped before the new note is set.
  EXPECT_EQ(app_.midiCalls, (QStringList{"start learning", "stop learning", "set note 64 channel 3 control 1 part 1"}));
  EXPECT_TRUE(player_.calls.isEmpty());
  // Learned, a note plays again (none matches here).
  EXPECT_FALSE(window.controller->receivedMIDINote(64, 3));
}

// Items are searched in playlist order, and note and channel must both match. For 60 on channel 1,
// B and C have the note and A has the channel, but no single item has both, so nothing plays and
// the answer is false.
TEST_F(PlaylistWindowMIDITest, AReceivedNotePlaysTheFirstItemWithItFromTheStart) {
  const struct {
    const char* what;
    int32_t note, channel;
    const char* played;  // none: the note is not taken
  } cases[] = {
      {"B and C share it: the first plays", 60, 2, "play B 0 cue=0"},
      {"only A has it", 61, 1, "play A 0 cue=0"},
      {"the note on another channel", 60, 1, nullptr},
      {"another note on the channel", 59, 2, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeWindow& window = openABC();
    setInput(window.item(0), 61, 1);
    setInput(window.item(1), 60, 2);
    setInput(window.item(2), 60, 2);
    // Leaves only the calls made by the note itself in the log.
    player_.calls.clear();
    // One table field decides both checks: a null means the answer is false and the player's log
    // stays empty.
    EXPECT_EQ(window.controller->receivedMIDINote(c.note, c.channel), c.played != nullptr);
    EXPECT_EQ(player_.calls, c.played ? QStringList{c.played} : QStringList{});
  }
}

// Only the pair 0/0 means no note; a zero in one half is still a real value. A is set to 0/0 here,
// so a plain comparison would let a received 0/0 play it. 0/1 and 3/0 must still find B and C.
TEST_F(PlaylistWindowMIDITest, AnItemWithoutInputNoteNeverMatches) {
  const struct {
    const char* what;
    int32_t note, channel;
    const char* played;
  } cases[] = {
      {"note 0 on channel 0 is no note", 0, 0, nullptr},
      {"note 0 on channel 1 is a note", 0, 1, "play B 0 cue=0"},
      {"note 3 on channel 0 is a note", 3, 0, "play C 0 cue=0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeWindow& window = openABC();
    setInput(window.item(0), 0, 0);
    setInput(window.item(1), 0, 1);
    setInput(window.item(2), 3, 0);
    player_.calls.clear();
    EXPECT_EQ(window.controller->receivedMIDINote(c.note, c.channel), c.played != nullptr);
    EXPECT_EQ(player_.calls, c.played ? QStringList{c.played} : QStringList{});
  }
}

// The row command works on the row the menu was opened on. The learned 64/5 replaces the item's
// earlier 60/2 and is used for matching at once.
TEST_F(PlaylistWindowMIDITest, ANoteWhileLearningIsStoredOnTheRowsItem) {
  FakeWindow& window = openABC();
  setInput(window.item(1), 60, 2);
  clickRow(window, 1);
  window.controller->assignMIDINoteToClip();
  EXPECT_TRUE(window.view->midiAssignmentSheetShown);
  // The command also selects the clicked row, which was not selected by clickRow itself in this
  // test's steps.
  EXPECT_EQ(window.view->selection, IndexSet{1});
  // The note that would play B is learned, not played.
  EXPECT_TRUE(window.controller->receivedMIDINote(64, 5));
  EXPECT_FALSE(window.view->midiAssignmentSheetShown);
  EXPECT_TRUE(player_.calls.isEmpty());
  EXPECT_EQ(input(window.item(1)), "64/5");
  EXPECT_EQ(input(window.item(0)), "0/0");
  // No "set note" call here: a clip's note is kept on its item, while a control's note is sent to
  // the service.
  EXPECT_EQ(app_.midiCalls, (QStringList{"start learning", "stop learning"}));
  // Learning a clip's note counts as an edit of the document.
  EXPECT_TRUE(window.document->isDocumentEdited());
  // From now on the note plays B.
  EXPECT_TRUE(window.controller->receivedMIDINote(64, 5));
  EXPECT_EQ(player_.calls, QStringList{"play B 0 cue=0"});
}

// Cancel is tried for both targets, first a clip and then a control. Either way learning has to
// stop, or the next note would be swallowed instead of playing its item.
TEST_F(PlaylistWindowMIDITest, CancellingTheLearnSheetChangesNoAssignment) {
  FakeWindow& window = openABC();
  setInput(window.item(2), 60, 2);
  window.controller->receivedMIDINote(70, 7);  // a last note the cancel must not take
  player_.calls.clear();
  clickRow(window, 2);
  window.controller->assignMIDINoteToClip();
  window.controller->cancelMIDIAssignment();
  EXPECT_FALSE(window.view->midiAssignmentSheetShown);
  EXPECT_EQ(input(window.item(2)), "60/2");
  EXPECT_FALSE(window.document->isDocumentEdited());

  // The same for a control. Its assignment would show as a "set note" call, so the log below must
  // hold nothing but the two pairs of start and stop.
  window.controller->contextualMenuForButton("loopButton");
  window.controller->assignMIDINote();
  window.controller->cancelMIDIAssignment();
  EXPECT_EQ(app_.midiCalls, (QStringList{"start learning", "stop learning", "start learning", "stop learning"}));
  // Not learning any more: the item's note plays it.
  EXPECT_TRUE(window.controller->receivedMIDINote(60, 2));
  EXPECT_EQ(player_.calls, QStringList{"play C 0 cue=0"});
}

// Clearing writes 0/0 to the clicked row's item at once, without a sheet. Only that item changes,
// and the change counts as an edit.
TEST_F(PlaylistWindowMIDITest, ClearingTakesTheRowsInputNote) {
  FakeWindow& window = openABC();
  setInput(window.item(0), 60, 2);
  setInput(window.item(1), 61, 2);
  clickRow(window, 0);
  window.controller->clearMIDINoteFromClip();
  EXPECT_EQ(input(window.item(0)), "0/0");
  EXPECT_EQ(input(window.item(1)), "61/2");
  EXPECT_TRUE(window.document->isDocumentEdited());
  // A was the only item with 60/2, so nothing is left to match.
  EXPECT_FALSE(window.controller->receivedMIDINote(60, 2));
}

// OK reads both fields as text and stores them together or not at all. The channel may be 0 to 16
// and the note 0 to 127, and blanks around a number are ignored. A refusal keeps the sheet open
// with a message about the field at fault, and a later OK can still succeed.
TEST_F(PlaylistWindowMIDITest, TheOutputSheetStoresWholeNumbersInRangeOnOK) {
  const struct {
    const char* what;
    const char* channel;
    const char* note;
    const char* stored;   // none: refused, the sheet stays open
    const char* message;  // the beginning of the reason when refused
  } cases[] = {
      {"in range", "5", "64", "64/5", ""},
      {"the upper ends, with blanks", " 16 ", "127 ", "127/16", ""},
      {"zero: none", "0", "0", "0/0", ""},
      {"channel above 16", "17", "1", nullptr, "The channel"},
      {"note above 127", "1", "128", nullptr, "The note"},
      {"negative channel", "-1", "3", nullptr, "The channel"},
      {"not a number", "abc", "3", nullptr, "The channel"},
      {"a fraction", "1", "2.5", nullptr, "The note"},
      {"empty note", "1", "", nullptr, "The note"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeWindow& window = openABC();
    // Starts from 9/1 rather than 0/0, so that an unchanged item after a refusal can be told from
    // one that was reset.
    window.item(1)->setOutputMIDINote(9);
    window.item(1)->setOutputMIDIChannel(1);
    clickRow(window, 1);
    window.controller->configureMIDIOutputForClip();
    // The steps below fill in the sheet's fields, which makes no sense unless it is open.
    ASSERT_TRUE(window.view->midiOutputSheetShown);
    // The fields start with the item's.
    EXPECT_EQ(window.view->midiOutputChannel, "1");
    EXPECT_EQ(window.view->midiOutputNote, "9");
    window.view->midiOutputChannel = c.channel;
    window.view->midiOutputNote = c.note;
    window.controller->OKMIDIOutputConfigurationDialog();
    // The sheet stays open exactly in the refused cases.
    EXPECT_EQ(window.view->midiOutputSheetShown, c.stored == nullptr);
    EXPECT_EQ(output(window.item(1)), c.stored ? c.stored : "9/1");
    if (c.stored) {
      EXPECT_TRUE(window.view->midiOutputMessage.isEmpty());
    } else {
      // Only the beginning is compared, enough to tell which of the two fields was refused.
      EXPECT_TRUE(window.view->midiOutputMessage.startsWith(c.message)) << window.view->midiOutputMessage.toStdString();
    }
    if (!c.stored) {
      // Corrected, the sheet takes it.
      window.view->midiOutputChannel = "2";
      window.view->midiOutputNote = "3";
      window.controller->OKMIDIOutputConfigurationDialog();
      EXPECT_FALSE(window.view->midiOutputSheetShown);
      EXPECT_EQ(output(window.item(1)), "3/2");
    }
    // Input and output notes are separate: the sheet must leave the input note as it was.
    EXPECT_EQ(input(window.item(1)), "0/0");
  }
}

// The typed values stay in the view's fields until OK, so cancelling has nothing to undo on the
// item.
TEST_F(PlaylistWindowMIDITest, CancellingTheOutputSheetStoresNothing) {
  FakeWindow& window = openABC();
  clickRow(window, 0);
  window.controller->configureMIDIOutputForClip();
  window.view->midiOutputChannel = "4";
  window.view->midiOutputNote = "40";
  window.controller->cancelMIDIOutputConfigurationDialog();
  EXPECT_FALSE(window.view->midiOutputSheetShown);
  EXPECT_EQ(output(window.item(0)), "0/0");
  EXPECT_FALSE(window.document->isDocumentEdited());
  // An OK after the sheet has gone does nothing either.
  window.controller->OKMIDIOutputConfigurationDialog();
  // Had this OK still found its item, the output could read 40/4.
  EXPECT_EQ(output(window.item(0)), "0/0");
}

// Runs each of the three commands against both kinds of missing row, six rounds in all. Such a
// command has to leave everything as it was: sheets, service, selection, items and the edited
// state.
TEST_F(PlaylistWindowMIDITest, RowCommandsDoNothingWithoutAClickedRowOfTheDocument) {
  const struct {
    const char* what;
    std::function<void(PlaylistWindowController&)> command;
  } commands[] = {
      {"assign", [](PlaylistWindowController& w) { w.assignMIDINoteToClip(); }},
      {"clear", [](PlaylistWindowController& w) { w.clearMIDINoteFromClip(); }},
      {"configure output", [](PlaylistWindowController& w) { w.configureMIDIOutputForClip(); }},
  };
  const struct {
    const char* what;
    bool clickLastRowThenRemoveIt;
  } rows[] = {
      {"no row clicked yet (-1)", false},
      {"the clicked row removed since", true},
  };
  for (const auto& command : commands) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(command.what) + ", " + row.what);
      FakeWindow& window = openABC();
      // Gives A 60/1, B 61/1 and C 62/1, so that a change to the wrong item would show.
      for (std::size_t i = 0; i < 3; ++i) setInput(window.item(i), 60 + int32_t(i), 1);
      if (row.clickLastRowThenRemoveIt) {
        clickRow(window, 2);
        // Two items remain, so the remembered row 2 now lies just past the end.
        window.document->removeClipsAtIndexes(IndexSet{2}, std::nullopt, true);
        // The removal is itself an edit. Clearing the state lets the check below speak for the
        // command alone.
        window.document->updateChangeCount(DocumentBase::ChangeCleared);
      }
      // Row 0 is selected but was not clicked. A command that fell back on the selection would
      // change A or open a sheet for it.
      window.view->selection = IndexSet{0};
      app_.midiCalls.clear();
      command.command(*window.controller);
      EXPECT_FALSE(window.view->midiAssignmentSheetShown);
      EXPECT_FALSE(window.view->midiOutputSheetShown);
      EXPECT_TRUE(app_.midiCalls.isEmpty());
      EXPECT_EQ(window.view->selection, IndexSet{0});
      EXPECT_EQ(input(window.item(0)), "60/1");
      EXPECT_EQ(input(window.item(1)), "61/1");
      EXPECT_FALSE(window.document->isDocumentEdited());
      // Not learning: a note still plays its item.
      player_.calls.clear();
      EXPECT_TRUE(window.controller->receivedMIDINote(61, 1));
      // While learning, the answer above would be true as well. Only the player's call shows that
      // the note was played and not learned.
      EXPECT_EQ(player_.calls, QStringList{"play B 0 cue=0"});
    }
  }
}

// Sending follows the same rule as matching: either half being non-zero makes it a note, so 5/0
// and 0/3 are sent and only 0/0 is not.
TEST_F(PlaylistWindowMIDITest, AnItemStartingWithAnOutputNoteSendsItOnce) {
  const struct {
    const char* what;
    int32_t note, channel;
    QStringList sent;
  } cases[] = {
      {"note and channel", 70, 2, {"send note 70 channel 2"}},
      {"a note on channel 0", 5, 0, {"send note 5 channel 0"}},
      {"channel only", 0, 3, {"send note 0 channel 3"}},
      {"none", 0, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeWindow& window = openABC();
    window.item(1)->setOutputMIDINote(c.note);
    window.item(1)->setOutputMIDIChannel(c.channel);
    // The player's state is set before the controller is notified, as the controller may ask the
    // player for it.
    player_.statusNow = EnginePlaybackStatusPlaying;
    player_.playing = window.item(0);
    player_.setDelegate(window.controller.get());
    // Reports A first, so that the next report is a change from one item to another. A has no
    // output note.
    window.controller->playbackItemDidChange(window.item(0));
    app_.midiCalls.clear();
    player_.playing = window.item(1);
    window.controller->playbackItemDidChange(window.item(1));
    // Compares the whole log, so a second send of the same note would fail too.
    EXPECT_EQ(app_.midiCalls, c.sent);
    // The player is shared by all rounds, so it lets go of this round's controller before the next
    // one.
    player_.setDelegate(nullptr);
  }
}

// Tests the parsing alone, without a window. "017" would be 15 and in range if read as octal, but
// it is refused. "+1" and "1e2" have values in range, yet their spelling is not accepted. A single
// blank counts as empty, and a number too large for 32 bits is refused rather than wrapped.
TEST(PlaylistWindowMIDIFieldsTest, OutputFieldsAreWholeNumbersInTheirRanges) {
  const struct {
    const char* channel;
    const char* note;
    bool taken;
  } cases[] = {
      {"0", "0", true},     {"16", "127", true}, {"017", "1", false}, {"16", "0128", false},
      {"+1", "1", false},   {"1", "1e2", false}, {"", "1", false},    {"1", " ", false},
      {"99999999999", "1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.channel) + " / " + c.note);
    EXPECT_EQ(PlaylistWindowMIDI::outputNoteFromFields(c.channel, c.note).has_value(), c.taken);
  }
}

}  // namespace
