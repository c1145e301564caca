// The playlist window's decisions against a recording player and plain widgets: the reactions to
// the player's reports, the delegate hand-over, the document's modes, the transport control and
// the keyboard.

#include "ClipInspectorFeed.h"
#include "FakeWindow.h"
#include "PlaylistDocument.h"
#include "PlaylistItemTypes.h"
#include "PlaylistWindowController.h"
#include "ResumePlaybackCache.h"
#include "TestSupport.h"
#include "TimeInformations.h"
#include "UiTestDoubles.h"

#include <QDateTime>
#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Field = PlaylistWindowView::Field;
using Key = PlaylistWindowController::KeyEvent::Key;

// A document and its window, with plain widgets.
struct Window : FakeWindow {
  // Hands the name and the clip names to documentOfClips, so each window in these tests stands on
  // its own freshly built document.
  Window(const QString& name, const QStringList& clips) : FakeWindow(documentOfClips(name, clips)) {}
};

// Common ground for the tests below. The inherited player_ records the requests made to it as text
// in calls, and app_ collects the written lines as "document|text". Tests set up a state, make one
// call on a controller and compare these records with plain lists, so an unexpected extra request
// or line fails as surely as a missing one.
class WindowTest : public FakeWindowTest<Window> {
 protected:
  // Without arguments the document is "Show" with clips A, B and C in rows 0, 1 and 2. Many
  // expectations are written against exactly these names, rows and the clip length of 10 seconds,
  // so changing the defaults breaks tests far from here.
  Window& open(const QString& name = QStringLiteral("Show"),
               const QStringList& clips = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}) {
    return openWindow(name, clips);
  }
  // Once what the window asked of the cache before has been done.
  void writeCacheFile() {
    // An erase or save still pending from the test's set-up could otherwise run after the file is
    // written, and the check afterwards would blame the wrong call for it.
    ResumePlaybackCache::shared().waitUntilDone();
    QFile file(app_.cacheFilePath);
    // A fatal assertion needs a function returning void and leaves only this helper. The calling
    // test carries on with its next statement.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The content has no meaning; the tests only ask whether the file still exists.
    file.write("cache");
  }
};

// The player's status reports in the delegate window.
struct StatusCase {
  const char* name;
  // Status the window follows before the report. It matters because the reaction depends on the
  // change and not on the new status alone: 3 to 2 writes PAUSE OFF, while 1 to 2 writes nothing.
  int32_t previous;
  int32_t status;
  bool cueMode;
  bool chain;
  QStringList lines;
  // A 7 here means the report must leave the item alone, since the test puts 7 on the item
  // beforehand.
  int32_t clipStatus;   // of the current clip (B) afterwards
  bool clipCleared;     // the window no longer shows a current clip
  bool countersReset;
  bool cacheErased;
  IndexSet selection;   // afterwards; none selected before
};

class StatusReactionTest : public WindowTest, public ::testing::WithParamInterface<StatusCase> {};

// Brings the window to the previous status, plants a recognisable value in everything a reaction
// could touch, sends one report and then checks each of those values. Cases that expect nothing to
// happen are therefore checked as strictly as the others.
TEST_P(StatusReactionTest, WritesTheLineSetsTheItemAndResets) {
  const StatusCase& c = GetParam();
  Window& w = open();
  // Cue mode has to be set before chain. Switching cue mode on clears chain, so in the opposite
  // order the case with both switched on would silently run without chain.
  w.document->setCueMode(c.cueMode);
  w.document->setChain(c.chain);
  follow(w, 1, 3, c.previous);
  w.item(1)->setPlaybackStatus(7);  // shows whether the report touched it
  // Any value other than zero will do; the check below takes a zero as proof of the reset.
  w.view->seconds[Field::elapsedBigTextField] = 99;
  writeCacheFile();

  w.controller->playbackStatusDidChange(c.status);
  // The erase is carried out by the cache in its own time, so looking for the file without waiting
  // could still find it.
  ResumePlaybackCache::shared().waitUntilDone();

  EXPECT_EQ(app_.lines, c.lines);
  EXPECT_EQ(w.item(1)->playbackStatus(), c.clipStatus);
  EXPECT_EQ(w.controller->currentlyPlayingClip() == nullptr, c.clipCleared);
  EXPECT_EQ(w.view->seconds[Field::elapsedBigTextField] == 0, c.countersReset);
  EXPECT_EQ(!QFile::exists(app_.cacheFilePath), c.cacheErased);
  EXPECT_EQ(w.view->selection, c.selection);
  // Holds for each case, including the repeated status and the unknown 9: whatever else is
  // skipped, the controller ends up with the reported status.
  EXPECT_EQ(w.controller->playbackStatus(), c.status);
}

// Status 2 writes PAUSE OFF only when it follows 3 or 5. Statuses 1 and 0 share one reaction: a
// line with nothing before the bar, the clip let go, counters and cache cleared. Status 4 keeps
// the clip but resets the counters and the cache, and selects row 2, the one after B, only with
// cue mode on and chain off. The first field becomes part of the test's name, so it must be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Statuses, StatusReactionTest,
    ::testing::Values(
        StatusCase{"PauseOn", 2, 3, false, false, {"Show|PAUSE ON"}, 2, false, false, false, {}},
        StatusCase{"PauseOffAfterPause", 3, 2, false, false, {"Show|PAUSE OFF"}, 1, false, false, false, {}},
        StatusCase{"PauseOffAfterFirstFrame", 5, 2, false, false, {"Show|PAUSE OFF"}, 1, false, false, false, {}},
        StatusCase{"PlayingAfterStoppedWritesNothing", 1, 2, false, false, {}, 1, false, false, false, {}},
        StatusCase{"HoldFirstFrame", 2, 5, false, false, {"Show|HOLD FIRST FRAME"}, 2, false, false, false, {}},
        StatusCase{"StoppedWithoutDocumentName", 2, 1, false, false, {"|PLAYBACK STOPPED"}, 0, true, true, true, {}},
        StatusCase{"Closed", 2, 0, false, false, {"|PLAYBACK STOPPED"}, 0, true, true, true, {}},
        StatusCase{"HoldLastFrameInCueModeSelectsNext", 2, 4, true, false, {}, 3, false, true, true, {2}},
        StatusCase{"HoldLastFrameWithChainKeepsSelection", 2, 4, true, true, {}, 3, false, true, true, {}},
        StatusCase{"HoldLastFrameWithoutCue", 2, 4, false, false, {}, 3, false, true, true, {}},
        StatusCase{"RepeatDoesNothing", 2, 2, false, false, {}, 7, false, false, false, {}},
        StatusCase{"UnknownStatusIsOnlyStored", 2, 9, false, false, {}, 7, false, false, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Moves the playing mark from A to B and then to C, and checks at each step that the item left
// behind turns idle. The last part sends a null item, which empties the clip text but does not
// take away the current clip.
TEST_F(WindowTest, ItemChangeMarksTheItemAndWritesClipStart) {
  Window& w = open();
  follow(w, 0, 0, 2);
  PlaylistItem::Ptr b = w.item(1);
  b->setVideoCodecDescription(QStringLiteral("ProRes 422"));
  b->setAudioCodecDescription(QStringLiteral("PCM"));
  b->setMediaFileDisplaySize(QSizeF(1920, 1080));
  // Keeps the player's own item in step with the one reported, so the controller sees the same
  // clip from both sides.
  player_.playing = b;

  w.controller->playbackItemDidChange(b);

  // The line is put together from the item: name, video codec, size as whole numbers, audio codec
  // and the duration with two decimals. A size of 1920 by 1080 becomes "1920x1080" and 10 seconds
  // become "10.00".
  EXPECT_EQ(app_.lines, QStringList{"Show|CLIP START\tB (ProRes 422 1920x1080 - PCM - 10.00)"});
  EXPECT_EQ(w.item(0)->playbackStatus(), PlaylistItemPlaybackStatusIdle);
  EXPECT_EQ(b->playbackStatus(), PlaylistItemPlaybackStatusPlaying);
  EXPECT_EQ(w.controller->currentlyPlayingClip(), b);
  EXPECT_EQ(w.view->texts[Field::clipInfoTextField], "B");
  EXPECT_EQ(w.view->seconds[Field::durationTextField], 10);

  // Cued: paused; no item: the counters only.
  player_.statusNow = 5;
  // No status report was sent, only the player's present status was changed to 5. That C ends up
  // paused and not playing shows that the item change asks the player for its status instead of
  // relying on the one the controller stored earlier.
  w.controller->playbackItemDidChange(w.item(2));
  EXPECT_EQ(w.item(2)->playbackStatus(), PlaylistItemPlaybackStatusPaused);
  EXPECT_EQ(b->playbackStatus(), PlaylistItemPlaybackStatusIdle);
  // Drops what the two earlier changes wrote, so that the null report is judged alone.
  app_.lines.clear();
  w.controller->playbackItemDidChange(nullptr);
  EXPECT_TRUE(app_.lines.isEmpty());
  EXPECT_EQ(w.view->texts[Field::clipInfoTextField], "");
  EXPECT_EQ(w.controller->currentlyPlayingClip(), w.item(2));
}

// A second document's item starts: the first window lets go without a stopped line.
TEST_F(WindowTest, HandOverLeavesTheOldWindowIdleUnlockedAndStopped) {
  // Both windows are opened before the player has a delegate, and the hand-over is then started by
  // setDelegate alone. The test calls neither controller itself.
  Window& a = open(QStringLiteral("A show"));
  Window& b = open(QStringLiteral("B show"));
  follow(a, 1, 3, 2);
  // Every item is locked, not just the playing one, because the old window has to release all of
  // its rows when it loses the player.
  for (const PlaylistItem::Ptr& item : a.document->playlistItems()) item->setIsLocked(true);
  a.item(1)->setPlaybackStatus(PlaylistItemPlaybackStatusPlaying);
  a.view->seconds[Field::elapsedBigTextField] = 12;

  player_.setDelegate(b.controller.get());

  EXPECT_FALSE(a.controller->isPlayerDelegate());
  // The old window falls to 1, stopped, on its own account, while the new one takes over the
  // player's status of 2 at the end of the test. The player itself never stopped, which is why no
  // stopped line may appear.
  EXPECT_EQ(a.controller->playbackStatus(), 1);
  EXPECT_EQ(a.controller->currentlyPlayingClip(), nullptr);
  for (const PlaylistItem::Ptr& item : a.document->playlistItems()) {
    EXPECT_EQ(item->playbackStatus(), PlaylistItemPlaybackStatusIdle) << item->displayName().toStdString();
    EXPECT_FALSE(item->isLocked()) << item->displayName().toStdString();
  }
  EXPECT_EQ(a.view->seconds[Field::elapsedBigTextField], 0);
  EXPECT_TRUE(app_.lines.isEmpty()) << app_.lines.join(" / ").toStdString();
  EXPECT_TRUE(b.controller->isPlayerDelegate());
  EXPECT_EQ(b.controller->playbackStatus(), 2);
}

// Switching cue mode on clears loop and chain in the document and on the buttons. Switching it off
// restores nothing and clears nothing.
TEST_F(WindowTest, CueModeOnSwitchesLoopAndChainOffAndOffLeavesThem) {
  Window& w = open();
  w.document->setLoop(true);
  w.document->setChain(true);
  w.document->setCueMode(true);
  EXPECT_FALSE(w.document->loop());
  EXPECT_FALSE(w.document->chain());
  EXPECT_TRUE(w.view->cue);
  EXPECT_FALSE(w.view->loop);
  // Loop can be switched on again while cue mode is still on. It is done here so that the next
  // line has something it could wrongly clear.
  w.document->setLoop(true);
  w.document->setCueMode(false);
  EXPECT_TRUE(w.document->loop());
  EXPECT_TRUE(w.view->loop);
  EXPECT_FALSE(w.view->cue);
}

// The order of closing matters: the window that is not the delegate goes first, so that an empty
// call list proves it left the running player alone.
TEST_F(WindowTest, ClosingTheDelegateWindowStopsThePlayerAndOthersDoNot) {
  Window& playing = open(QStringLiteral("Playing"));
  Window& other = open(QStringLiteral("Other"));
  follow(playing, 0, 1, 2);
  other.controller->close();
  EXPECT_TRUE(player_.calls.isEmpty()) << player_.calls.join(" / ").toStdString();
  EXPECT_TRUE(other.view->closed);

  playing.controller->close();
  EXPECT_EQ(player_.calls, QStringList{"stop"});
  // The player is given the bare address of a controller, so a closing window has to withdraw it.
  // Otherwise the player would go on reporting to a controller that may be gone.
  EXPECT_EQ(player_.delegate(), nullptr);
  EXPECT_FALSE(playing.controller->isPlayerDelegate());
  EXPECT_TRUE(playing.view->closed);
}

// The transport control: segment × status × empty document.
struct TransportCase {
  const char* name;
  // Position in the control from the left: 0 previous, 1 stop, 2 pause, 3 play, 4 next.
  int segment;
  int32_t status;
  bool emptyDocument;
  // The answer the player gives when asked to start its output; it counts only in cases that begin
  // with status 0.
  bool outputStarts;
  QStringList lines;
  // Requests in the order they were made. "play A 0 cue=0" means clip A from second 0, not cued;
  // "play B 4 cue=0" would start B at second 4.
  QStringList calls;
};

class TransportTest : public WindowTest, public ::testing::WithParamInterface<TransportCase> {};

// Pushes one segment and compares the written lines and the player's requests as two separate
// lists. Their order relative to each other is not recorded.
TEST_P(TransportTest, SegmentAsksThePlayerAfterItsLine) {
  const TransportCase& c = GetParam();
  Window& w = c.emptyDocument ? open(QStringLiteral("Show"), {}) : open();
  // An empty document has no row 1 to follow, so there only the player's status is set, on the
  // next line.
  if (!c.emptyDocument) follow(w, 1, 1, c.status);
  player_.statusNow = c.status;
  player_.startOutputSucceeds = c.outputStarts;

  w.controller->playbackControlsPushed(c.segment);

  EXPECT_EQ(app_.lines, c.lines);
  EXPECT_EQ(player_.calls, c.calls);
}

// Clip B plays at second 1 in the cases with clips. Play depends most on the status: from 0 it
// starts the output and asks for A only if that worked, from 1 or 2 it asks for A at once, and
// from 3 it resumes. Pause while stopped writes no line, whereas stop while stopped writes its
// line but makes no request. With an empty document the play, stop and pause segments are ignored
// altogether, line included.
INSTANTIATE_TEST_SUITE_P(
    Segments, TransportTest,
    ::testing::Values(
        TransportCase{"PreviousPlaysThePreviousItem", 0, 2, false, true, {"Show|MANUAL SKIP TO PREVIOUS"}, {"play A 0 cue=0"}},
        TransportCase{"StopWhilePlaying", 1, 2, false, true, {"Show|MANUAL STOP"}, {"stop"}},
        TransportCase{"StopWhileStoppedOnlyWritesTheLine", 1, 1, false, true, {"Show|MANUAL STOP"}, {}},
        TransportCase{"PauseWhilePlaying", 2, 2, false, true, {"Show|MANUAL PAUSE ON"}, {"pause"}},
        TransportCase{"ReleaseWhilePaused", 2, 3, false, true, {"Show|MANUAL PAUSE OFF"}, {"resume"}},
        TransportCase{"ReleaseWhileHoldingFirstFrame", 2, 5, false, true, {"Show|MANUAL PAUSE OFF"}, {"resume"}},
        TransportCase{"PauseWhileStoppedDoesNothing", 2, 1, false, true, {}, {}},
        TransportCase{"PlayStartsTheClosedOutputFirst", 3, 0, false, true, {"Show|MANUAL PLAY"}, {"startOutput", "play A 0 cue=0"}},
        TransportCase{"PlayWhenTheOutputFailsRequestsNothing", 3, 0, false, false, {"Show|MANUAL PLAY"}, {"startOutput"}},
        TransportCase{"PlayWhileStopped", 3, 1, false, true, {"Show|MANUAL PLAY"}, {"play A 0 cue=0"}},
        TransportCase{"PlayWhilePlayingRestartsFromTheFirst", 3, 2, false, true, {"Show|MANUAL PLAY"}, {"play A 0 cue=0"}},
        TransportCase{"PlayWhilePausedResumes", 3, 3, false, true, {"Show|MANUAL PLAY"}, {"resume"}},
        TransportCase{"NextPlaysTheNextItem", 4, 2, false, true, {"Show|MANUAL SKIP TO NEXT"}, {"play C 0 cue=0"}},
        TransportCase{"EmptyDocumentPlay", 3, 1, true, true, {}, {}},
        TransportCase{"EmptyDocumentStop", 1, 2, true, true, {}, {}},
        TransportCase{"EmptyDocumentPause", 2, 2, true, true, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The keyboard: key, modifiers, lock, delegate role, cue mode, status, current clip, selection.
struct KeyCase {
  const char* name;
  Key key;
  const char* characters;
  // These three and the next three flags are filled by position in the table. Swapping two of them
  // still compiles, so count the columns when adding a case: command, option, shift, locked,
  // delegate, cue mode.
  bool command, option, shift;
  bool locked;
  // When false, another document's window is the player's delegate and the key is pressed in a
  // window that merely stands beside it.
  bool delegate;
  bool cueMode;
  int32_t status;
  bool currentClip;  // the window shows B as playing
  // A value of -1 leaves the selection empty.
  int64_t selectedRow;
  bool keyButtonEnabled;
  // What keyDown returns. False passes the key on; true means it was consumed, even when it had no
  // effect, as with a plain key while locked.
  bool handled;
  QStringList lines;
  QStringList calls;
};

class KeyTest : public WindowTest, public ::testing::WithParamInterface<KeyCase> {};

// Two windows are open in every case, so that the delegate role can lie with either. The key is
// always pressed in the first one.
TEST_P(KeyTest, KeyHasItsEffect) {
  const KeyCase& c = GetParam();
  Window& w = open();
  Window& other = open(QStringLiteral("Other"));
  w.document->setCueMode(c.cueMode);
  if (c.delegate) {
    follow(w, 1, 1, c.status);
  } else {
    follow(other, 0, 1, c.status);
    // The player's item becomes B of the tested document although the other window is the
    // delegate. Keys that work from the player's item, such as Option+Command+Right, thus have a
    // clip to refer to.
    player_.playing = w.item(1);
  }
  // Comes after the set-up above, which could otherwise put a current clip back.
  if (!c.currentClip) w.controller->setCurrentlyPlayingClip(nullptr);
  // The sign is checked before the cast, because -1 as an unsigned row would be an enormous index
  // and not an empty selection.
  if (c.selectedRow >= 0) w.view->selection = {std::size_t(c.selectedRow)};
  player_.locked = c.locked;
  // The lock is written straight into the player's field, so the window's button has to be brought
  // into the same state by hand.
  w.view->lock = c.locked ? 1 : 0;
  w.view->keyEnabled = c.keyButtonEnabled;

  PlaylistWindowController::KeyEvent event;
  event.key = c.key;
  event.characters = QString::fromLatin1(c.characters);
  event.command = c.command;
  event.option = c.option;
  event.shift = c.shift;
  EXPECT_EQ(w.controller->keyDown(event), c.handled);
  EXPECT_EQ(app_.lines, c.lines);
  EXPECT_EQ(player_.calls, c.calls);
}

// Option+A opens the add panel and Option+O the offline-clip panel; while locked in the delegate
// window neither opens.
TEST_F(WindowTest, OptionAAndOptionOOpenTheAddAndOfflineClipPanels) {
  // Each pass opens a fresh window with its own panel records, so the counts start at zero both
  // times. The unlocked pass comes first, so its window is opened before any lock is set.
  for (const bool locked : {false, true}) {
    SCOPED_TRACE(locked ? "locked" : "unlocked");
    Window& w = open();
    follow(w, 1, 1, 2);
    player_.locked = locked;
    PlaylistWindowController::KeyEvent event;
    event.key = Key::Character;
    event.option = true;
    event.characters = QStringLiteral("a");
    // True in both passes: while locked the key is swallowed rather than passed on, and only the
    // missing panel shows that it was refused.
    EXPECT_TRUE(w.controller->keyDown(event));
    event.characters = QStringLiteral("o");
    EXPECT_TRUE(w.controller->keyDown(event));
    EXPECT_EQ(w.view->openPanels.size(), locked ? 0u : 1u);
    EXPECT_EQ(w.view->offlineClipPanels.size(), locked ? 0u : 1u);
    if (!locked) {
      EXPECT_TRUE(w.view->openPanels.front().canChooseDirectories) << "the add panel takes folders";
    }
    EXPECT_EQ(w.document->playlistItemsCount(), 3u) << "cancelled panels add nothing";
  }
}

constexpr Key kChar = Key::Character;
constexpr Key kSpace = Key::Space;
constexpr Key kLeft = Key::LeftArrow;
constexpr Key kRight = Key::RightArrow;

// Numbers in the requests follow from second 1 of B and clips of 10 seconds. Shift with an arrow
// seeks by one second, 1 - 1 = 0 or 1 + 1 = 2; Option+Command starts five seconds before an end,
// 10 - 5 = 5, of A to the left and of B to the right. While locked the plain keys are consumed
// without effect, but Command+U still unlocks. Space writes a line only in cue mode when pausing
// or resuming, K writes one either way.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTest,
    ::testing::Values(
        KeyCase{"CommandULocks", kChar, "u", true, false, false, false, true, false, 2, true, -1, false, true, {}, {"lock 1"}},
        KeyCase{"CommandUUnlocksWhileLocked", kChar, "u", true, false, true, true, true, false, 2, true, -1, false, true, {}, {"lock 0"}},
        KeyCase{"SpaceIgnoredWhileLocked", kSpace, "", false, false, false, true, true, false, 2, true, -1, false, true, {}, {}},
        KeyCase{"KIgnoredWhileLocked", kChar, "k", false, false, false, true, true, false, 2, true, -1, false, true, {}, {}},
        KeyCase{"KPausesWithItsLine", kChar, "k", false, false, false, false, true, false, 2, true, -1, false, true, {"Show|MANUAL PAUSE ON"}, {"pause"}},
        KeyCase{"KInAnotherWindowOnlyWritesTheLine", kChar, "k", false, false, false, false, false, false, 2, true, -1, false, true, {"Show|MANUAL PAUSE ON"}, {}},
        KeyCase{"ShiftKIsNotPause", kChar, "k", false, false, true, false, true, false, 2, true, -1, false, false, {}, {}},
        KeyCase{"SStops", kChar, "s", false, false, false, false, true, false, 2, true, -1, false, true, {"Show|MANUAL STOP"}, {"stop"}},
        KeyCase{"SInAnotherWindowStopsNothing", kChar, "s", false, false, false, false, false, false, 2, true, -1, false, true, {"Show|MANUAL STOP"}, {}},
        KeyCase{"OptionKTogglesTheKey", kChar, "k", false, true, false, false, true, false, 2, true, -1, true, true, {}, {"alphaKey 1"}},
        KeyCase{"OptionKWithTheKeyButtonDisabled", kChar, "k", false, true, false, false, true, false, 2, true, -1, false, true, {}, {}},
        KeyCase{"SpaceInAnotherWindowPlaysTheFirstItem", kSpace, "", false, false, false, false, false, false, 2, false, -1, false, true, {}, {"play A 0 cue=0"}},
        KeyCase{"SpaceInAnotherWindowPlaysTheSelection", kSpace, "", false, false, false, false, false, false, 2, false, 2, false, true, {}, {"play C 0 cue=0"}},
        KeyCase{"OptionSpacePlaysTheSelection", kSpace, "", false, true, false, false, true, true, 2, true, 0, false, true, {}, {"play A 0 cue=1"}},
        KeyCase{"SpaceInCueModeWhileStoppedCues", kSpace, "", false, false, false, false, true, true, 1, true, 2, false, true, {}, {"play C 0 cue=1"}},
        KeyCase{"SpaceInCueModeWhileCuedResumes", kSpace, "", false, false, false, false, true, true, 5, true, -1, false, true, {"Show|MANUAL PAUSE OFF"}, {"resume"}},
        KeyCase{"SpaceInCueModeWhilePlayingPauses", kSpace, "", false, false, false, false, true, true, 2, true, -1, false, true, {"Show|MANUAL PAUSE ON"}, {"pause"}},
        KeyCase{"SpacePausesWithoutALine", kSpace, "", false, false, false, false, true, false, 2, true, -1, false, true, {}, {"pause"}},
        KeyCase{"SpaceResumes", kSpace, "", false, false, false, false, true, false, 3, true, -1, false, true, {}, {"resume"}},
        KeyCase{"SpaceAtTheLastFramePlaysAgain", kSpace, "", false, false, false, false, true, false, 4, true, -1, false, true, {}, {"play A 0 cue=0"}},
        KeyCase{"SpaceWhileStoppedDoesNothing", kSpace, "", false, false, false, false, true, false, 1, true, -1, false, true, {}, {}},
        KeyCase{"SpaceWithoutCurrentClipPlays", kSpace, "", false, false, false, false, true, false, 1, false, 1, false, true, {}, {"play B 0 cue=0"}},
        KeyCase{"LeftStepsBack", kLeft, "", false, false, false, false, true, false, 2, true, -1, false, true, {}, {"stepBackward"}},
        KeyCase{"LeftInAnotherWindowIsPassedOn", kLeft, "", false, false, false, false, false, false, 2, true, -1, false, false, {}, {}},
        KeyCase{"LeftWithTheOutputClosedIsPassedOn", kLeft, "", false, false, false, false, true, false, 0, true, -1, false, false, {}, {}},
        KeyCase{"RightStepsForward", kRight, "", false, false, false, false, true, false, 2, true, -1, false, true, {}, {"stepForward"}},
        KeyCase{"ShiftLeftGoesBackOneSecond", kLeft, "", false, false, true, false, true, false, 2, true, -1, false, true, {}, {"seek 0"}},
        KeyCase{"ShiftRightGoesOnOneSecond", kRight, "", false, false, true, false, true, false, 2, true, -1, false, true, {}, {"seek 2"}},
        KeyCase{"OptionLeftPrevious", kLeft, "", false, true, false, false, true, false, 2, true, -1, false, true, {}, {"play A 0 cue=0"}},
        KeyCase{"OptionLeftInAnotherWindowIsPassedOn", kLeft, "", false, true, false, false, false, false, 2, true, -1, false, false, {}, {}},
        KeyCase{"OptionRightNext", kRight, "", false, true, false, false, true, false, 2, true, -1, false, true, {}, {"play C 0 cue=0"}},
        KeyCase{"OptionCommandLeftFiveSecondsBeforeThePreviousEnd", kLeft, "", true, true, false, false, true, false, 2, true, -1, false, true, {}, {"play A 5 cue=0"}},
        KeyCase{"OptionCommandLeftInAnotherWindowIsPassedOn", kLeft, "", true, true, false, false, false, false, 2, true, -1, false, false, {}, {}},
        KeyCase{"OptionCommandRightInAnyWindow", kRight, "", true, true, false, false, false, false, 2, true, -1, false, true, {}, {"play B 5 cue=0"}},
        KeyCase{"CommandLeftStepsTheSpeed", kLeft, "", true, false, false, false, false, false, 2, true, -1, false, true, {}, {}},
        KeyCase{"CommandKIsPassedOn", kChar, "k", true, false, false, false, true, false, 2, true, -1, false, false, {}, {}},
        KeyCase{"OtherLetterIsPassedOn", kChar, "x", false, false, false, false, true, false, 2, true, -1, false, false, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, ModeKeysEscapeAndTheLockedKeyboard) {
  Window& w = open();
  // Builds an event with Option as its only possible modifier and returns whether it was handled,
  // so each press below reads as one line.
  auto press = [&](Key key, const char* characters, bool option) {
    PlaylistWindowController::KeyEvent event;
    event.key = key;
    event.characters = QString::fromLatin1(characters);
    event.option = option;
    return w.controller->keyDown(event);
  };
  EXPECT_TRUE(press(kChar, "l", true));
  EXPECT_TRUE(w.document->loop());
  EXPECT_TRUE(press(kChar, "c", true));
  EXPECT_TRUE(w.document->chain());
  // Pressed last on purpose: loop and chain are on by now, so cue mode has something to clear.
  EXPECT_TRUE(press(kChar, "q", true));
  EXPECT_TRUE(w.document->cueMode());
  EXPECT_FALSE(w.document->loop()) << "cue mode switched loop off";
  w.view->selection = {0, 1};
  EXPECT_TRUE(press(Key::Escape, "", false));
  EXPECT_TRUE(w.view->selection.empty());

  player_.locked = true;
  // The key still counts as handled. Cue mode is already on, so a press that got past the lock
  // would show as cue mode switched off.
  EXPECT_TRUE(press(kChar, "q", true));
  EXPECT_TRUE(w.document->cueMode()) << "locked: nothing changes";
}

// The mode keys and the mode buttons share one path: each change marks the document edited.
TEST_F(WindowTest, ModeKeysMarkTheDocumentEditedAsTheButtonsDo) {
  struct Case {
    const char* key;
    // Pointers to members let one loop body check three modes: the getter on the document and the
    // matching button field on the fake view.
    bool (PlaylistDocument::*value)() const;
    bool FakePlaylistWindowView::*button;
  };
  for (const Case& c : {Case{"l", &PlaylistDocument::loop, &FakePlaylistWindowView::loop},
                        Case{"c", &PlaylistDocument::chain, &FakePlaylistWindowView::chain},
                        Case{"q", &PlaylistDocument::cueMode, &FakePlaylistWindowView::cue}}) {
    Window& w = open();
    // Opening or building the document may have counted as a change. Clearing the count first
    // makes the edited mark at the end the work of the key alone.
    w.document->updateChangeCount(DocumentBase::ChangeCleared);
    PlaylistWindowController::KeyEvent event;
    // The kind of key is not set, so the event keeps its default, and the character alone has to
    // lead to the mode.
    event.characters = QString::fromLatin1(c.key);
    event.option = true;
    EXPECT_TRUE(w.controller->keyDown(event));
    // The outer parentheses are required, because a call binds more tightly than the member
    // pointer operator.
    EXPECT_TRUE(((*w.document).*c.value)()) << c.key;
    EXPECT_TRUE((*w.view).*c.button) << "the button shows it: " << c.key;
    EXPECT_TRUE(w.document->isDocumentEdited()) << "asked about at close: " << c.key;
  }
}

// Rows before the playing one are dimmed while the playlist chains, as the playing clip moves.
TEST_F(WindowTest, RowsAlreadyPlayedFollowThePlayingClip) {
  Window& w = open(QStringLiteral("Show"), {"A", "B", "C", "D"});
  w.document->setChain(true);
  // Turns the rows into one digit each, from the top, 1 for already played. A failure then prints
  // the whole playlist, such as "1100", at once.
  const auto played = [&w] {
    QString marks;
    for (const PlaylistItem::Ptr& item : w.document->playlistItems()) marks += item->isAlreadyPlayed() ? '1' : '0';
    return marks.toStdString();
  };
  // Chain alone marks nothing; there has to be a playing clip for rows to lie before it.
  EXPECT_EQ(played(), "0000");
  follow(w, 2, 0, 2);
  EXPECT_EQ(played(), "1100") << "the chained show reached C";
  player_.playing = w.item(3);
  w.controller->playbackItemDidChange(w.item(3));
  EXPECT_EQ(played(), "1110");
  // An edit marks again, then Stop clears every mark.
  w.document->insertClips({clip(QStringLiteral("E"))}, {0}, std::nullopt, true);
  // The new clip goes in at row 0 and pushes D from row 3 to row 4, so four rows now lie before
  // the playing one. The marks are worked out again after an edit and do not stay with their old
  // rows.
  EXPECT_EQ(played(), "11110");
  w.controller->playbackStatusDidChange(1);
  EXPECT_EQ(played(), "00000");
}

// The limit is exclusive: at 2.5 seconds B starts again, at exactly 2.0 the request goes to A. In
// the first row, within the limit, there is no request without loop, and with loop the playlist
// wraps round to C, the last row.
TEST_F(WindowTest, PreviousRestartsAfterTwoSecondsAndStopsAtTheStart) {
  Window& w = open();
  struct Case {
    std::size_t playing;
    double position;
    bool loop;
    QStringList calls;
  };
  const std::vector<Case> cases = {
      {1, 2.5, false, {"play B 0 cue=0"}},
      {1, 2.0, false, {"play A 0 cue=0"}},
      {0, 1.0, false, {}},
      {0, 1.0, true, {"play C 0 cue=0"}},
  };
  // Done once for all cases. Each pass then overwrites the player's item and position directly,
  // without a report to the window.
  follow(w, 1, 0, 2);
  for (const Case& c : cases) {
    w.document->setLoop(c.loop);
    player_.playing = w.item(c.playing);
    player_.position = c.position;
    // Requests pile up over the cases, so each one starts with an empty list.
    player_.calls.clear();
    w.controller->skipToPreviousButtonPushed();
    EXPECT_EQ(player_.calls, c.calls) << c.playing << " at " << c.position;
  }
}

// Cue mode normally cues the clip skipped to. The mode of the item being left overrules this: once
// B itself is set to chain, C is asked for uncued.
TEST_F(WindowTest, NextFromAChainItemPlaysUncuedEvenInCueMode) {
  Window& w = open();
  w.document->setCueMode(true);
  follow(w, 1, 1, 2);
  w.controller->skipToNextButtonPushed();
  EXPECT_EQ(player_.calls, QStringList{"play C 0 cue=1"});
  player_.calls.clear();
  w.item(1)->setPlaybackMode(PlaylistItemPlaybackModeChain);
  // Leads to C a second time because the player double only recorded the first request and still
  // has B as its item.
  w.controller->skipToNextButtonPushed();
  EXPECT_EQ(player_.calls, QStringList{"play C 0 cue=0"});
}

// The first item is checked against a fixed true as well as against the document's answer, so the
// two cannot merely agree on a wrong value. For the second, agreement with the document is enough.
TEST_F(WindowTest, PlayRequestsCarryTheDocumentsHoldLastFrameRule) {
  Window& w = open();
  w.item(0)->setPlaybackMode(PlaylistItemPlaybackModeHoldLastFrame);
  EXPECT_TRUE(w.controller->playClip(w.item(0), 0));
  EXPECT_TRUE(player_.lastHoldLastFrame);
  EXPECT_EQ(player_.lastHoldLastFrame, w.document->shouldHoldLastFrameForItem(w.item(0)));
  EXPECT_TRUE(w.controller->playClip(w.item(1), 0));
  EXPECT_EQ(player_.lastHoldLastFrame, w.document->shouldHoldLastFrameForItem(w.item(1)));
}

// Each refusal returns false and must not reach the player: an offline item, an item of another
// document, and the rows 3 and -1 on either side of the valid 0 to 2. A valid request follows, to
// show that the same window does play when nothing stands in the way.
TEST_F(WindowTest, RefusedPlayRequests) {
  Window& w = open();
  Window& other = open(QStringLiteral("Other"));
  PlaylistItem::Ptr offline = w.item(2);
  offline->setValidationStatus(ValidationStatusOffline);
  EXPECT_FALSE(w.controller->playClip(offline, 0));
  EXPECT_FALSE(w.controller->playClip(other.item(0), 0)) << "an item of another document";
  EXPECT_FALSE(w.controller->playClipAtIndex(3, 0));
  EXPECT_FALSE(w.controller->playClipAtIndex(-1, 0));
  EXPECT_TRUE(player_.calls.isEmpty()) << player_.calls.join(" / ").toStdString();
  EXPECT_TRUE(w.controller->playClipAtIndex(1, 4));
  EXPECT_EQ(player_.calls, QStringList{"play B 4 cue=0"});

  // A double click below the last row does nothing; on a row it plays and selects it.
  player_.calls.clear();
  // A clicked row of -1 stands for a click that hit no row.
  w.view->clicked = -1;
  w.controller->doubleClick(true);
  EXPECT_TRUE(player_.calls.isEmpty());
  w.view->clicked = 1;
  w.controller->doubleClick(true);
  EXPECT_EQ(player_.calls, QStringList{"play B 0 cue=0"});
  EXPECT_EQ(w.view->selection, IndexSet{1});
  EXPECT_TRUE(w.controller->autoFollowPlayback());
}

// Results land on whole tenths: 1.04 goes down to 0.9 and not 0.94, 0.25 to 0.2 and not 0.15. At
// the ends, 0.1 and 3.3, a further step leaves the speed where it is.
TEST_F(WindowTest, SpeedStepsRoundToTenthsWithinTheirLimits) {
  Window& w = open();
  struct Case {
    double from;
    bool up;
    double to;
    const char* label;
  };
  for (const Case& c : {Case{0.25, false, 0.2, "Speed: 0.20"}, Case{0.1, false, 0.1, "Speed: 0.10"},
                        Case{3.3, true, 3.3, "Speed: 3.30"}, Case{1.0, true, 1.1, "Speed: 1.10"},
                        Case{1.04, false, 0.9, "Speed: 0.90"}}) {
    w.controller->setSpeed(c.from);
    if (c.up) {
      w.controller->speedStepUp();
    } else {
      w.controller->speedStepDown();
    }
    // Tenths have no exact binary form, so the speed is compared with a small tolerance; the
    // label, with its two decimals, can be compared exactly.
    EXPECT_NEAR(w.controller->speed(), c.to, 1e-9) << c.from;
    EXPECT_EQ(w.view->texts[Field::speedLabel], c.label);
  }
}

// The lock: every window follows the player's lock, and no control gets round it.
TEST_F(WindowTest, TheLockDisablesEveryWindowAndEveryControl) {
  Window& a = open();
  Window& b = open(QStringLiteral("Other"));
  follow(a, 1, 1, 2);
  // A real click changes the button before its action runs. The test does the same by hand, since
  // the action takes the wanted state from the button.
  a.view->lock = 1;
  a.controller->lockUnlockButtonPushed();
  EXPECT_TRUE(player_.locked);
  for (Window* w : {&a, &b}) {
    EXPECT_FALSE(w->view->controlsEnabled);
    EXPECT_EQ(w->view->lock, 1);
    EXPECT_FALSE(w->view->keyEnabled);
  }
  Window& late = open(QStringLiteral("Late"));
  EXPECT_FALSE(late.view->controlsEnabled) << "a window opened while locked starts disabled";

  // Locking is itself recorded as a request to the player, so the list is emptied before the
  // controls are tried.
  player_.calls.clear();
  for (int segment = 0; segment < 5; ++segment) a.controller->playbackControlsPushed(segment);
  a.controller->doubleClick(false);
  a.controller->loopControlPushed(true);
  a.controller->alphaKeyButtonChanged(true);
  EXPECT_TRUE(player_.calls.isEmpty()) << player_.calls.join(" / ").toStdString();
  EXPECT_TRUE(app_.lines.isEmpty()) << app_.lines.join(" / ").toStdString();
  EXPECT_FALSE(a.document->loop());
  // The push asked for loop on, so the button has to fall back to the document's value and not
  // show a mode that was never set.
  EXPECT_FALSE(a.view->loop);
  EXPECT_FALSE(a.document->isDocumentEdited());

  a.view->lock = 0;
  a.controller->lockUnlockButtonPushed();
  EXPECT_TRUE(b.view->controlsEnabled);
  a.controller->loopControlPushed(true);
  EXPECT_TRUE(a.document->loop());
  EXPECT_TRUE(a.document->isDocumentEdited());
}

// Locked, the playing document's window refuses to shuffle, while another playlist may.
TEST_F(WindowTest, LockedShuffleIsRefusedOnlyInTheDelegateWindow) {
  Window& playing = open();
  Window& other = open(QStringLiteral("Other"));
  for (Window* w : {&playing, &other}) {
    // Each exchange swaps the first two rows.
    w->document->setRandomSource([n = 0](uint32_t) mutable { return uint32_t(n++ % 2); });
  }
  follow(playing, 1, 1, 2);
  player_.locked = true;
  // A copy of the list, not a reference; otherwise the comparison after the shuffle would hold the
  // list against itself.
  const PlaylistDocument::Items before = playing.document->playlistItems();
  playing.controller->randomize();
  EXPECT_EQ(playing.document->playlistItems(), before);
  EXPECT_EQ(playing.view->beeps, 1);
  const PlaylistDocument::Items otherBefore = other.document->playlistItems();
  // Setting up the window may already have reloaded the table, so only the increase by one is
  // checked.
  const int reloads = other.view->reloads;
  other.controller->randomize();
  EXPECT_NE(other.document->playlistItems(), otherBefore);
  EXPECT_EQ(other.view->beeps, 0);
  EXPECT_EQ(other.view->reloads, reloads + 1);
}

TEST_F(WindowTest, SelectionAndPlaylistSummaries) {
  Window& w = open();
  // Three clips of 10 seconds each give 00:00:30:00.
  EXPECT_EQ(w.view->texts[Field::clipCountTextField], "Playlist: 00:00:30:00 (3 items)");
  EXPECT_EQ(w.view->texts[Field::selectedClipCountTextField], "Selection: 00:00:00:00 (0 items)");
  w.view->selection = {1};
  w.controller->tableViewSelectionDidChange();
  EXPECT_EQ(w.view->texts[Field::selectedClipCountTextField], "Selection: 00:00:10:00 (1 item)");
  // There is no row 7. It still counts towards the number of selected items, but only rows 0 and 2
  // add time, so the text says 20 seconds for 3 items.
  w.view->selection = {0, 2, 7};
  w.controller->tableViewSelectionDidChange();
  EXPECT_EQ(w.view->texts[Field::selectedClipCountTextField], "Selection: 00:00:20:00 (3 items)");

  Window& one = open(QStringLiteral("One"), {QStringLiteral("Solo")});
  // The order of these four calls matters: the file's length sets the item's duration, the item's
  // duration feeds the start times in the document, and only then can the window read the total.
  // 90 seconds become 00:01:30:00, and a single clip is written as "item".
  one.item(0)->setMediaFileDurationInSeconds(90);
  one.item(0)->updateDuration();
  one.document->updatePlaylistItemsRelativeStartTimes();
  one.controller->reloadDurationAndInOutPoints();
  EXPECT_EQ(one.view->texts[Field::clipCountTextField], "Playlist: 00:01:30:00 (1 item)");
}

// Hands the same information to both windows; only the delegate's counters may move. The four
// numbers all differ, so each shown value tells which entry it came from.
TEST_F(WindowTest, TimeInformationMovesOnlyTheDelegatesCountersWhilePlaying) {
  Window& a = open();
  Window& b = open(QStringLiteral("Other"));
  follow(a, 1, 3, 2);
  const QVariantMap information{{"clipPositionTime", 3.0},
                                {"playlistElapsedTime", 13.0},
                                {"clipRemainingTime", 7.0},
                                {"playlistRemainingTime", 17.0}};
  // A value that occurs nowhere in the information, so that any update of this window would be
  // noticed.
  b.view->seconds[Field::elapsedBigTextField] = 42;
  a.controller->updatePlaybackTimer(information);
  b.controller->updatePlaybackTimer(information);
  EXPECT_EQ(a.view->seconds[Field::elapsedBigTextField], 3);
  EXPECT_EQ(a.view->seconds[Field::remainingBigTextField], 7);
  EXPECT_EQ(b.view->seconds[Field::elapsedBigTextField], 42);

  a.controller->showPlaylistElapsedSelected(true);
  a.controller->showPlaylistRemainingSelected(true);
  a.controller->updatePlaybackTimer(information);
  EXPECT_EQ(a.view->seconds[Field::elapsedBigTextField], 13);
  EXPECT_EQ(a.view->seconds[Field::remainingBigTextField], 17);
  // Back to the clip's own times, which the counters show unless told otherwise.
  a.controller->showPlaylistElapsedSelected(false);
  a.controller->showPlaylistRemainingSelected(false);

  // Holding the last frame: the reset's zeros stay.
  player_.statusNow = 4;
  a.controller->playbackStatusDidChange(4);
  // Without the check for the status this update would put 3 back over the zero that the reset has
  // just written.
  a.controller->updatePlaybackTimer(information);
  EXPECT_EQ(a.view->seconds[Field::elapsedBigTextField], 0);
}

// The published time information reaches the window through its observation; the resume
// position is saved after more than 5 s of play and at once after any move back.
TEST_F(WindowTest, ObservedTimeInformationDrivesTheCountersAndTheResumePosition) {
  TimeInformations times(false, [] { return QDateTime::currentDateTime(); });
  // Set before the window is opened, so that the window finds the source it is to observe. From
  // here on the test only publishes values and never calls the window's update itself.
  app_.times = &times;
  Window& w = open();
  w.document->setFileURL(QUrl::fromLocalFile(TestSupport::makeTempDir(QStringLiteral("doc")) + "/show.xpls"));
  follow(w, 1, 0, 2);
  struct Step {
    double position;
    bool saved;
  };
  // Distance is measured from the last saved position, beginning at 0. Exactly 5 is not enough,
  // 5.5 is. From there 10 is only 4.5 further, while 10.6 is 5.1 further and is saved. The move
  // back to 9.6 is saved at once and becomes the new starting point, so 9.7 is not.
  for (const Step& step : {Step{1, false}, Step{5, false}, Step{5.5, true}, Step{10, false}, Step{10.6, true},
                           Step{9.6, true}, Step{9.7, false}}) {
    // Waiting first keeps a save from the step before from creating the file again after it has
    // been removed.
    ResumePlaybackCache::shared().waitUntilDone();
    QFile::remove(app_.cacheFilePath);
    times.setTimeInformation({{"clipPositionTime", step.position}, {"clipRemainingTime", 10 - step.position}});
    ResumePlaybackCache::shared().waitUntilDone();
    EXPECT_EQ(w.view->seconds[Field::elapsedBigTextField], step.position);
    EXPECT_EQ(QFile::exists(app_.cacheFilePath), step.saved) << "at " << step.position;
  }
  // The source is a local object of this test, while app_ belongs to the fixture and lives longer,
  // so the pointer must not stay behind.
  app_.times = nullptr;
}

// The record belongs to the document that plays: closing another window leaves it, closing the
// playing one erases it.
TEST_F(WindowTest, OnlyThePlayingWindowErasesTheResumeRecordWhenItCloses) {
  Window& playing = open();
  Window& other = open(QStringLiteral("Other"));
  follow(playing, 1, 3, 2);
  // Written after the window follows the player, so that the file seen below is this one and not
  // affected by the set-up.
  writeCacheFile();
  other.controller->windowWillClose();
  // Needed although the file is expected to stay: a wrong erase might still be pending and would
  // go unnoticed.
  ResumePlaybackCache::shared().waitUntilDone();
  EXPECT_TRUE(QFile::exists(app_.cacheFilePath));
  playing.controller->windowWillClose();
  ResumePlaybackCache::shared().waitUntilDone();
  EXPECT_FALSE(QFile::exists(app_.cacheFilePath));
}

TEST_F(WindowTest, EveryWindowMirrorsThePlayersKeyState) {
  Window& a = open();
  Window& b = open(QStringLiteral("Other"));
  player_.setAlphaKeyState(true);
  EXPECT_TRUE(a.view->keyOn);
  EXPECT_TRUE(b.view->keyOn);
  a.view->keyOn = true;
  // Only the first window's controller is called. The second window's button can change only by
  // way of the player, which passes its key state on to every window.
  a.controller->alphaKeyButtonChanged(false);
  EXPECT_FALSE(player_.alphaKey);
  EXPECT_FALSE(b.view->keyOn);
}

// Keeps the last document and clips it was given instead of showing them. A null document means
// either that nothing has arrived yet or that the window has withdrawn its selection.
class RecordingInspector : public ClipInspectorFeed {
 public:
  PlaylistDocument* document = nullptr;
  std::vector<PlaylistItem::Ptr> clips;
  int updates = 0;
  void setCurrentDocument(PlaylistDocument* d) override { document = d; }
  void setClipsArray(const std::vector<PlaylistItem::Ptr>& c) override { clips = c; }
  void updateContents() override { ++updates; }
};

TEST_F(WindowTest, MainWindowFeedsTheInspectorAndTellsTheShell) {
  RecordingInspector inspector;
  PlaylistDocument* activated = nullptr;
  // The feed and the hook belong to the class and not to one window, and both lead to local
  // variables of this test.
  PlaylistWindowController::setClipInspectorFeed(&inspector);
  PlaylistWindowController::setWindowActivationHook([&](PlaylistDocument* d) { activated = d; });
  Window& w = open();
  w.view->selection = {2, 0};
  w.controller->tableViewSelectionDidChange();
  EXPECT_EQ(inspector.document, nullptr) << "not the main window yet";

  // Becoming the main window is enough to send the selection made earlier; no further selection
  // change is reported.
  w.controller->windowDidBecomeMain();
  EXPECT_EQ(activated, w.document.get());
  EXPECT_EQ(w.view->segmentImages,
            (QStringList{"PreviousSmall", "StopSmall", "PausedSmall", "PlaySmall", "NextSmall"}));
  EXPECT_EQ(inspector.document, w.document.get());
  // The rows were selected as 2 and 0, but the clips arrive in playlist order.
  EXPECT_EQ(inspector.clips, (std::vector<PlaylistItem::Ptr>{w.item(0), w.item(2)}));
  w.view->selection.clear();
  w.controller->tableViewSelectionDidChange();
  // An empty selection in the main window takes back the document as well as the clips.
  EXPECT_EQ(inspector.document, nullptr);
  EXPECT_TRUE(inspector.clips.empty());

  w.controller->windowDidResignMain();
  EXPECT_EQ(w.view->segmentImages, (QStringList{"PreviousSmall_KeyOff", "StopSmall_KeyOff", "PausedSmall_KeyOff",
                                                "PlaySmall_KeyOff", "NextSmall_KeyOff"}));
  w.view->selection = {1};
  // The window is no longer the main one, so a selection with a clip in it must leave the
  // inspector as empty as it was.
  w.controller->tableViewSelectionDidChange();
  EXPECT_EQ(inspector.document, nullptr);
  // Both have to be reset before the locals go out of scope, or later tests would call into dead
  // objects. The checks above are all of the kind that lets the test continue, so these lines are
  // reached even after a failure.
  PlaylistWindowController::setClipInspectorFeed(nullptr);
  PlaylistWindowController::setWindowActivationHook(nullptr);
}

// Covers three situations in one pass: A newly loses its file, B gets its file back, and C was
// offline and stays so. Only the two changes may write a line.
TEST_F(WindowTest, OfflineClipsAreMarkedAndRelinked) {
  Window& w = open();
  const QString present = TestSupport::makeTempDir(QStringLiteral("relink")) + QStringLiteral("/B.mov");
  {
    // Opening for writing creates the file, and the surrounding block closes it before the
    // controller looks for it. An empty file is enough to count as present.
    QFile file(present);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  // A and C have lost their files, B has one again.
  w.item(0)->setMediaFileURL(QUrl::fromLocalFile(present + QStringLiteral(".gone")));
  w.item(2)->setMediaFileURL(QUrl::fromLocalFile(present + QStringLiteral(".gone")));
  w.item(1)->setMediaFileURL(QUrl::fromLocalFile(present));
  w.item(1)->setValidationStatus(ValidationStatusOffline);
  w.item(2)->setValidationStatus(ValidationStatusOffline);
  w.controller->updateOfflineClips();
  EXPECT_EQ(w.item(0)->validationStatus(), ValidationStatusOffline);
  EXPECT_EQ(w.item(1)->validationStatus(), ValidationStatusValid);
  EXPECT_EQ(w.item(2)->validationStatus(), ValidationStatusOffline);
  // Fatal, because the next lines read entries 0 and 1 of the list. The count also proves that C,
  // whose state did not change, wrote nothing.
  ASSERT_EQ(app_.lines.size(), 2) << app_.lines.join(" / ").toStdString();
  // Positions in the lines count from 1, so row 0 is reported as position 1 and row 1 as position
  // 2.
  EXPECT_TRUE(app_.lines[0].startsWith("Show|MISSING CLIP AT POSITION 1\tA\t")) << app_.lines[0].toStdString();
  EXPECT_TRUE(app_.lines[0].endsWith(" (problem) (shown)")) << app_.lines[0].toStdString();
  EXPECT_TRUE(app_.lines[1].startsWith("Show|RELINK CLIP AT POSITION 2\tB\t")) << app_.lines[1].toStdString();
  // A relinked clip is good news and is written as an ordinary line, unlike the missing one, which
  // is marked as a problem and shown.
  EXPECT_FALSE(app_.lines[1].contains("(problem)"));
}

}  // namespace
