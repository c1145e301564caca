// The playlist window's GPI box operations against a recording player: the as-run line each writes
// before it acts, the request it then makes, the space-bar rule, the row selection steps and the
// switcher-usage triggers.

#include "FakeWindow.h"
#include "PlaylistDocument.h"
#include "PlaylistItemTypes.h"
#include "PlaylistWindowController.h"
#include "UiTestDoubles.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// A recording player that also notes how many as-run lines had been written at each request.
class OrderedPlayer : public RecordingPlayer {
 public:
  const QStringList* lines = nullptr;
  std::vector<qsizetype> linesAtRequest;

  bool playItem(const PlaylistItem::Ptr& item, double atPosition, bool cue, bool holdLastFrame) override {
    note();
    return RecordingPlayer::playItem(item, atPosition, cue, holdLastFrame);
  }
  void pause() override {
    note();
    RecordingPlayer::pause();
  }
  void resume() override {
    note();
    RecordingPlayer::resume();
  }
  void stop() override {
    note();
    RecordingPlayer::stop();
  }

 private:
  void note() { linesAtRequest.push_back(lines ? lines->size() : -1); }
};

// A boolean setting for the length of a test; the earlier stored value comes back afterwards.
class BoolSetting {
 public:
  BoolSetting(const QString& key, bool on) : key_(key) {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    if (defaults.hasStoredValue(key_)) earlier_ = defaults.objectForKey(key_);
    defaults.setBool(key_, on);
  }
  ~BoolSetting() { UserDefaults::standardUserDefaults().setObject(key_, earlier_); }
  BoolSetting(const BoolSetting&) = delete;
  BoolSetting& operator=(const BoolSetting&) = delete;

 private:
  QString key_;
  QVariant earlier_;
};

struct Window : FakeWindow {
  explicit Window(const QStringList& clips) : FakeWindow(documentOfClips(QStringLiteral("Show"), clips)) {}
};

class GpiWindowTest : public FakeWindowTest<Window, OrderedPlayer> {
 protected:
  void SetUp() override {
    FakeWindowTest::SetUp();
    player_.lines = &app_.lines;
  }
  Window& open(const QStringList& clips = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}) {
    return openWindow(clips);
  }
  // The window is the player's delegate and plays nothing, the player in `status`.
  void delegateWithoutClip(Window& w, int32_t status) {
    player_.statusNow = status;
    player_.setDelegate(w.controller.get());
    player_.calls.clear();
    app_.lines.clear();
  }
};

using Operation = void (PlaylistWindowController::*)();

// One operation of the box: its line, then its request.
struct OperationCase {
  const char* name;
  Operation operation;
  int32_t status;
  bool delegate;  // the window follows the player, which plays row 1
  std::optional<std::size_t> selectedRow;
  QStringList lines;
  QStringList calls;
  bool followsPlayback;  // the window follows playback afterwards (it did not before)
  int fronts = 0;        // times the window came to the front
};

class GpiOperationTest : public GpiWindowTest, public ::testing::WithParamInterface<OperationCase> {};

TEST_P(GpiOperationTest, WritesItsLineBeforeItsRequest) {
  const OperationCase& c = GetParam();
  Window& w = open();
  if (c.delegate) {
    follow(w, 1, 3, c.status);
  } else {
    player_.statusNow = c.status;
  }
  if (c.selectedRow) w.controller->selectRowsAtIndexes(IndexSet{*c.selectedRow});
  w.controller->setAutoFollowPlayback(false);
  player_.linesAtRequest.clear();

  (w.controller.get()->*c.operation)();

  EXPECT_EQ(app_.lines, c.lines);
  EXPECT_EQ(player_.calls, c.calls);
  for (qsizetype written : player_.linesAtRequest) EXPECT_EQ(written, c.lines.size());
  EXPECT_EQ(w.controller->autoFollowPlayback(), c.followsPlayback);
  EXPECT_EQ(w.view->fronts, c.fronts);
}

using W = PlaylistWindowController;
INSTANTIATE_TEST_SUITE_P(
    Table, GpiOperationTest,
    ::testing::Values(
        OperationCase{"CueSelectedCuesTheSelectedRow", &W::gpiCueSelectedClip, 1, true, 2, {"Show|GPI CUE"}, {"play C 0 cue=1"}, false},
        OperationCase{"CueSelectedWithoutSelectionCuesTheFirst", &W::gpiCueSelectedClip, 1, true, std::nullopt, {"Show|GPI CUE"}, {"play A 0 cue=1"}, false},
        OperationCase{"PlaySelectedPlaysAndFollows", &W::gpiPlaySelectedClip, 1, true, 2, {"Show|GPI PLAY"}, {"play C 0 cue=0"}, true},
        OperationCase{"ReCueCuesThePlayingClip", &W::gpiReCueCurrentClip, 2, true, 0, {"Show|GPI RECUE"}, {"play B 0 cue=1"}, false},
        OperationCase{"RePlayPlaysThePlayingClipFromItsStart", &W::gpiRePlayCurrentClip, 2, true, 0, {"Show|GPI REPLAY"}, {"play B 0 cue=0"}, false},
        OperationCase{"CueNextCuesTheItemAfterThePlayingOne", &W::gpiCueNextClip, 2, true, 0, {"Show|GPI CUE NEXT"}, {"play C 0 cue=1"}, false},
        OperationCase{"PlayNextSkipsAndFollows", &W::gpiPlayNextClip, 2, true, 0, {"Show|GPI PLAY NEXT"}, {"play C 0 cue=0"}, true},
        OperationCase{"StopStopsThePlayer", &W::gpiStop, 2, true, std::nullopt, {"Show|GPI STOP"}, {"stop"}, false},
        OperationCase{"StopOutsideTheDelegateWindowOnlyWritesItsLine", &W::gpiStop, 2, false, std::nullopt, {"Show|GPI STOP"}, {}, false},
        OperationCase{"PausePauses", &W::gpiPause, 2, true, std::nullopt, {"Show|GPI PAUSE ON"}, {"pause"}, false},
        OperationCase{"ReleasePauseResumesAndBringsTheWindowFront", &W::gpiReleasePause, 3, true, std::nullopt, {"Show|GPI PAUSE OFF"}, {"resume"}, false, 1},
        OperationCase{"SelectPreviousWritesNothingAndPlaysNothing", &W::gpiSelectPreviousClip, 2, true, 2, {}, {}, false},
        OperationCase{"SelectNextWritesNothingAndPlaysNothing", &W::gpiSelectNextClip, 2, true, 0, {}, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The space bar of the box: whether the window is the player's delegate, the cue mode, the
// player's status and whether a clip is playing choose the request. It writes no line and the
// window follows playback afterwards.
struct SpaceBarCase {
  const char* name;
  bool delegate;
  bool cueMode;
  int32_t status;
  bool playing;  // the window shows row 1 as playing
  QStringList calls;
};

class GpiSpaceBarTest : public GpiWindowTest, public ::testing::WithParamInterface<SpaceBarCase> {};

TEST_P(GpiSpaceBarTest, ChoosesTheRequestAndWritesNoLine) {
  const SpaceBarCase& c = GetParam();
  Window& w = open();
  w.document->setCueMode(c.cueMode);
  if (c.delegate && c.playing) {
    follow(w, 1, 3, c.status);
  } else if (c.delegate) {
    delegateWithoutClip(w, c.status);
  } else {
    player_.statusNow = c.status;
    if (c.playing) w.controller->setCurrentlyPlayingClip(w.item(1));
  }
  w.controller->selectRowsAtIndexes(IndexSet{2});
  w.controller->setAutoFollowPlayback(false);

  w.controller->gpiSpaceBar();

  EXPECT_EQ(player_.calls, c.calls);
  EXPECT_TRUE(app_.lines.isEmpty());
  EXPECT_TRUE(w.controller->autoFollowPlayback());
}

INSTANTIATE_TEST_SUITE_P(
    Matrix, GpiSpaceBarTest,
    ::testing::Values(
        // Not the delegate: the selected row plays, whatever the rest.
        SpaceBarCase{"OtherWindowPlaysTheSelectedRow", false, false, 2, true, {"play C 0 cue=0"}},
        SpaceBarCase{"OtherWindowInCueModeCuesTheSelectedRow", false, true, 3, false, {"play C 0 cue=1"}},
        // Cue mode.
        SpaceBarCase{"CueModePlayingPauses", true, true, 2, true, {"pause"}},
        SpaceBarCase{"CueModePausedResumes", true, true, 3, true, {"resume"}},
        SpaceBarCase{"CueModeHoldingFirstFrameResumes", true, true, 5, true, {"resume"}},
        SpaceBarCase{"CueModeHoldingLastFrameCuesTheSelectedRow", true, true, 4, true, {"play C 0 cue=1"}},
        SpaceBarCase{"CueModeStoppedCuesTheSelectedRow", true, true, 1, false, {"play C 0 cue=1"}},
        SpaceBarCase{"CueModeClosedCuesTheSelectedRow", true, true, 0, false, {"play C 0 cue=1"}},
        // No cue mode, a clip playing.
        SpaceBarCase{"PlayingPauses", true, false, 2, true, {"pause"}},
        SpaceBarCase{"PausedResumes", true, false, 3, true, {"resume"}},
        SpaceBarCase{"HoldingFirstFrameResumes", true, false, 5, true, {"resume"}},
        SpaceBarCase{"HoldingLastFramePlaysTheSelectedRow", true, false, 4, true, {"play C 0 cue=0"}},
        SpaceBarCase{"StoppedWithAClipDoesNothing", true, false, 1, true, {}},
        SpaceBarCase{"ClosedWithAClipDoesNothing", true, false, 0, true, {}},
        // No cue mode, nothing playing.
        SpaceBarCase{"NothingPlayingStoppedPlaysTheSelectedRow", true, false, 1, false, {"play C 0 cue=0"}},
        SpaceBarCase{"NothingPlayingPlayingStatusPlaysTheSelectedRow", true, false, 2, false, {"play C 0 cue=0"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Row selection: previous and next from the table's selected row (the one most recently added),
// replacing the selection; nothing plays.
struct SelectionCase {
  const char* name;
  bool next;
  std::size_t rows;
  IndexSet before;
  int64_t mostRecent;  // -1: the selection's last row
  IndexSet after;
};

class GpiSelectionTest : public GpiWindowTest, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(GpiSelectionTest, MovesTheSelectionByOneRow) {
  const SelectionCase& c = GetParam();
  Window& w = open(letters(QStringLiteral("ABCD").left(qsizetype(c.rows))));
  w.controller->selectRowsAtIndexes(c.before);
  w.view->mostRecentlySelectedRow = c.mostRecent;

  c.next ? w.controller->gpiSelectNextClip() : w.controller->gpiSelectPreviousClip();

  EXPECT_EQ(w.view->selection, c.after);
  EXPECT_TRUE(player_.calls.isEmpty());
  EXPECT_TRUE(app_.lines.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, GpiSelectionTest,
    ::testing::Values(SelectionCase{"PreviousFromTheThirdRow", false, 4, {2}, -1, {1}},
                      SelectionCase{"PreviousFromTheSecondRow", false, 4, {1}, -1, {0}},
                      SelectionCase{"PreviousOnTheFirstRowKeepsIt", false, 4, {0}, -1, {0}},
                      SelectionCase{"PreviousWithoutSelectionSelectsTheFirstRow", false, 4, {}, -1, {0}},
                      SelectionCase{"PreviousInAnEmptyTableSelectsNothing", false, 0, {}, -1, {}},
                      SelectionCase{"PreviousFromTheMostRecentlySelectedRow", false, 4, {0, 1, 3}, 1, {0}},
                      SelectionCase{"NextFromTheFirstRow", true, 4, {0}, -1, {1}},
                      SelectionCase{"NextWithoutSelectionSelectsTheFirstRow", true, 4, {}, -1, {0}},
                      SelectionCase{"NextOnTheLastRowDoesNothing", true, 4, {3}, -1, {3}},
                      SelectionCase{"NextInAnEmptyTableSelectsNothing", true, 0, {}, -1, {}},
                      SelectionCase{"NextFromTheMostRecentlySelectedRow", true, 4, {0, 2, 3}, 0, {1}}),
    [](const auto& info) { return std::string(info.param.name); });

// The box's switcher usage: a start by the player's status as the switcher's start does; a stop
// cues the next item only under the box's own setting, not the switcher's.
struct TriggerCase {
  const char* name;
  bool start;
  int32_t status;
  bool boxAutoCue;
  bool switcherAutoCue;
  QStringList calls;
  IndexSet selection;  // afterwards; row 0 selected before
};

class GpiTriggerTest : public GpiWindowTest, public ::testing::WithParamInterface<TriggerCase> {};

TEST_P(GpiTriggerTest, StartsByStatusAndStopsUnderTheBoxSetting) {
  const TriggerCase& c = GetParam();
  BoolSetting box(QStringLiteral("GPISwitcherAutoCueNextItem"), c.boxAutoCue);
  BoolSetting switcher(QStringLiteral("ATEMAutoCueNextItem"), c.switcherAutoCue);
  Window& w = open();
  follow(w, 1, 3, c.status);
  w.controller->selectRowsAtIndexes(IndexSet{0});
  w.controller->setAutoFollowPlayback(false);

  c.start ? w.controller->GPITriggeredPlaybackStart() : w.controller->GPITriggeredPlaybackStop();

  EXPECT_EQ(player_.calls, c.calls);
  EXPECT_EQ(w.view->selection, c.selection);
  EXPECT_EQ(w.controller->autoFollowPlayback(), c.start);
  EXPECT_TRUE(app_.lines.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, GpiTriggerTest,
    ::testing::Values(TriggerCase{"StartWhilePlayingGoesOn", true, 2, false, false, {}, {0}},
                      TriggerCase{"StartWhilePausedResumes", true, 3, false, false, {"resume"}, {0}},
                      TriggerCase{"StartWhileHoldingFirstFrameResumes", true, 5, false, false, {"resume"}, {0}},
                      TriggerCase{"StartWhileStoppedPlaysTheSelectedRow", true, 1, false, false, {"play A 0 cue=0"}, {0}},
                      TriggerCase{"StartWhileHoldingLastFramePlaysTheSelectedRow", true, 4, false, false, {"play A 0 cue=0"}, {0}},
                      TriggerCase{"StopWithTheBoxSettingCuesTheNextItem", false, 2, true, false, {"play C 0 cue=1"}, {2}},
                      TriggerCase{"StopWithTheBoxSettingOffChangesNothing", false, 2, false, false, {}, {0}},
                      TriggerCase{"StopIgnoresTheSwitcherSetting", false, 2, false, true, {}, {0}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
