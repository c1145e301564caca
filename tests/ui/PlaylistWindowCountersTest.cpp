// The playlist window's counters and progress against a recording player and plain widgets: what
// the 50 ms time information moves and where, the lock and its guards, the details level, the
// seek gate of the progress bars, the resume after a press, and the scrub popover's read-outs
// and accurate slider.

#include "FakeWindow.h"
#include "PlaybackProgressModel.h"
#include "PlaylistDocument.h"
#include "PlaylistWindowController.h"
#include "PlaylistWindowServices.h"
#include "UiTestDoubles.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Field = PlaylistWindowView::Field;

// A player whose key button applies.
class KeyedPlayer : public RecordingPlayer {
 public:
  bool isARGB() const override { return true; }
};

// A document of 30-s clips and its window, with defaults of the test's own.
struct CounterWindow : FakeWindow {
  CounterWindow(ApplicationDelegateProtocol& application, UserDefaults& defaults, const QStringList& names,
                double seconds)
      : FakeWindow(documentOfClips(QStringLiteral("Show"), names, seconds), services(application, defaults)) {}
  static PlaylistWindowServices services(ApplicationDelegateProtocol& application, UserDefaults& defaults) {
    PlaylistWindowServices services;
    services.application = [&application]() -> ApplicationDelegateProtocol& { return application; };
    services.defaults = &defaults;
    services.center = &NotificationCenter::defaultCenter();
    services.now = [] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)); };
    return services;
  }
};

class CountersTest : public FakeWindowTest<CounterWindow, KeyedPlayer> {
 protected:
  CounterWindow& open(const QStringList& names = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")},
                      double seconds = 30) {
    return openWindow(app_, defaults_, names, seconds);
  }
  static QVariantMap timeInformation(double position, double elapsed, double remaining, double playlistRemaining,
                                     const PlaylistItem::Ptr& item) {
    QVariantMap information{{"clipPositionTime", position},
                            {"playlistElapsedTime", elapsed},
                            {"clipRemainingTime", remaining},
                            {"playlistRemainingTime", playlistRemaining}};
    if (item) information.insert(QStringLiteral("currentlyPlayingItem"), QVariant::fromValue(item));
    return information;
  }

  UserDefaults defaults_;
};

// The timer acts in the delegate window while the player plays, pauses or holds the first frame
// (and in any later status), never closed, stopped or holding the last frame.
struct TimerCase {
  int32_t status;
  bool delegate;
  bool acts;
};

class TimerStatusTest : public CountersTest, public ::testing::WithParamInterface<TimerCase> {};

TEST_P(TimerStatusTest, ActsOnlyInTheDelegateWindowWhilePlaying) {
  const TimerCase c = GetParam();
  CounterWindow& playing = open();
  CounterWindow& other = open();
  follow(playing, 1, 7.5, c.status);
  CounterWindow& w = c.delegate ? playing : other;
  w.view->seconds[Field::elapsedBigTextField] = 42;
  w.view->clipProgress = 0.9;
  w.view->sliderValue = 0.9;
  w.controller->updatePlaybackTimer(timeInformation(7.5, 37.5, 22.5, 52.5, playing.item(1)));
  EXPECT_EQ(w.view->seconds[Field::elapsedBigTextField], c.acts ? 7.5 : 42);
  EXPECT_EQ(w.view->clipProgress, c.acts ? 0.25 : 0.9);
  EXPECT_EQ(w.view->sliderValue, c.acts ? 0.25 : 0.9);
  EXPECT_EQ(w.view->scrubPosition, c.acts ? 7.5 : -1);
  EXPECT_EQ(w.view->scrubRemaining, c.acts ? 22.5 : -1);
}

INSTANTIATE_TEST_SUITE_P(StatusesByDelegate, TimerStatusTest,
                         ::testing::Values(TimerCase{0, true, false}, TimerCase{1, true, false},
                                           TimerCase{2, true, true}, TimerCase{3, true, true},
                                           TimerCase{4, true, false}, TimerCase{5, true, true},
                                           TimerCase{6, true, true}, TimerCase{0, false, false},
                                           TimerCase{2, false, false}, TimerCase{3, false, false},
                                           TimerCase{5, false, false}),
                         [](const auto& info) {
                           return "Status" + std::to_string(info.param.status) +
                                  (info.param.delegate ? "Delegate" : "OtherWindow");
                         });

// The playlist bar: the elapsed share of the playlist when chained, the item's share otherwise;
// a chained playlist of no duration keeps the bar where it was.
struct ProgressCase {
  const char* name;
  bool chain;
  double clipSeconds;       // of every clip of the document
  double playingSeconds;    // of the item the time information names; 0: none named
  double playerPosition;
  double elapsed;
  double clip;
  double playlist;
};

class ProgressTest : public CountersTest, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(ProgressTest, BarsFollowTheItemAndThePlaylist) {
  const ProgressCase c = GetParam();
  CounterWindow& w = open({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}, c.clipSeconds);
  w.document->setChain(c.chain);
  follow(w, 1, c.playerPosition, 2);
  w.view->playlistProgress = 0.9;
  const PlaylistItem::Ptr playing = c.playingSeconds > 0 ? clip(QStringLiteral("Playing"), c.playingSeconds) : nullptr;
  w.controller->updatePlaybackTimer(timeInformation(c.playerPosition, c.elapsed, 1, 1, playing));
  EXPECT_DOUBLE_EQ(w.view->clipProgress, c.clip);
  EXPECT_DOUBLE_EQ(w.view->playlistProgress, c.playlist);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressTest,
    ::testing::Values(ProgressCase{"ChainedShowsThePlaylistsShare", true, 30, 30, 6, 45, 0.2, 0.5},
                      ProgressCase{"NotChainedShowsTheItemsShare", false, 30, 30, 6, 45, 0.2, 0.2},
                      ProgressCase{"ChainedPlaylistOfNoDurationKeepsTheBar", true, 0, 30, 6, 45, 0.2, 0.9},
                      ProgressCase{"ItemOfNoDurationIsAtTheStart", false, 30, 0.0001, 0, 45, 0, 0},
                      ProgressCase{"NoItemNamedIsAtTheStart", false, 30, 0, 6, 45, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The lock answers both guards: transport for nobody, editing still for windows not playing.
struct GuardCase {
  bool locked;
  bool delegate;
  bool playbackAllowed;
  bool editingAllowed;
};

class GuardTest : public CountersTest, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(GuardTest, LockAndDelegateDecideTheGuards) {
  const GuardCase c = GetParam();
  CounterWindow& playing = open();
  CounterWindow& other = open();
  follow(playing, 0, 0, 2);
  player_.locked = c.locked;
  CounterWindow& w = c.delegate ? playing : other;
  EXPECT_EQ(w.controller->shouldAllowPlaybackControls(), c.playbackAllowed);
  EXPECT_EQ(w.controller->shouldAllowPlaylistEditing(), c.editingAllowed);
}

INSTANTIATE_TEST_SUITE_P(LockByDelegate, GuardTest,
                         ::testing::Values(GuardCase{false, false, true, true}, GuardCase{false, true, true, true},
                                           GuardCase{true, false, false, true}, GuardCase{true, true, false, false}),
                         [](const auto& info) {
                           return std::string(info.param.locked ? "Locked" : "Unlocked") +
                                  (info.param.delegate ? "Delegate" : "OtherWindow");
                         });

// The player's own lock report reaches every window, playing or not: the controls, the key
// button of a keyed player and the lock button's state and image follow it.
TEST_F(CountersTest, ALockPostedByThePlayerDisablesEveryWindow) {
  CounterWindow& playing = open();
  CounterWindow& other = open();
  follow(playing, 0, 0, 2);
  for (CounterWindow* w : {&playing, &other}) {
    EXPECT_TRUE(w->view->keyEnabled);
    EXPECT_EQ(w->view->lockImage, "NSLockUnlockedTemplate");
  }
  player_.setIsLocked(true);
  for (CounterWindow* w : {&playing, &other}) {
    EXPECT_FALSE(w->view->controlsEnabled);
    EXPECT_FALSE(w->view->keyEnabled);
    EXPECT_EQ(w->view->lock, 1);
    EXPECT_EQ(w->view->lockImage, "NSLockLockedTemplate");
  }
  player_.setIsLocked(false);
  for (CounterWindow* w : {&playing, &other}) {
    EXPECT_TRUE(w->view->controlsEnabled);
    EXPECT_TRUE(w->view->keyEnabled);
    EXPECT_EQ(w->view->lock, 0);
    EXPECT_EQ(w->view->lockImage, "NSLockUnlockedTemplate");
  }
}

// Each level has its row height; the choice is the default of later windows, and the selected
// row is brought back into view once the rows are laid out again.
TEST_F(CountersTest, DetailsLevelsSetTheRowHeightsAndTheDefault) {
  struct Level {
    int64_t level;
    int height;
  };
  CounterWindow& w = open();
  w.view->selection = {0, 2};
  for (const Level& c : {Level{0, 28}, Level{1, 44}, Level{2, 58}, Level{3, 58}}) {
    w.view->revealedRows.clear();
    w.controller->detailsLevelSegmentedControlPushed(c.level);
    EXPECT_EQ(w.document->detailsLevel(), uint64_t(c.level));
    EXPECT_EQ(PlaylistWindowController::rowHeightForDetailsLevel(w.controller->detailsLevel()), c.height) << c.level;
    EXPECT_EQ(defaults_.integerForKey(QStringLiteral("DefaultDetailsLevel")), c.level);
    EXPECT_EQ(w.view->revealedRows, std::vector<int64_t>{2}) << c.level;
  }
  w.controller->detailsLevelSegmentedControlPushed(2);
  CounterWindow& late = open();
  EXPECT_EQ(late.document->detailsLevel(), 2u);
}

// A seek from a bar: only the clip bar, in the playing window, unlocked, and never in the last
// 11 s of an item with a next one. The player's clips are 30 s; a seek to 3/4 goes to 22.5 s.
struct GateCase {
  const char* name;
  bool delegate;
  bool locked;
  PlaybackProgressBar sender;
  double left;
  bool nextItem;
  bool seeks;
};

class SeekGateTest : public CountersTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(SeekGateTest, SeeksOnlyWhenTheGateOpens) {
  const GateCase c = GetParam();
  CounterWindow& playing = open();
  CounterWindow& other = open();
  // Chained, B has C after it; C is the last, the playlist does not loop.
  playing.document->setChain(true);
  follow(playing, c.nextItem ? 1 : 2, 30 - c.left, 2);
  player_.locked = c.locked;
  CounterWindow& w = c.delegate ? playing : other;
  w.controller->progressViewDelegate()->setMoviePosition(0.75f, c.sender);
  EXPECT_EQ(player_.calls, c.seeks ? QStringList{QStringLiteral("seek 22.5")} : QStringList{});
}

constexpr auto kClip = PlaybackProgressBar::Clip;
constexpr auto kPlaylist = PlaybackProgressBar::Playlist;

INSTANTIATE_TEST_SUITE_P(
    Cases, SeekGateTest,
    ::testing::Values(GateCase{"ElevenSecondsLeftSeeks", true, false, kClip, 11, true, true},
                      GateCase{"TenAndAHalfSecondsLeftBeforeANextItemIsIgnored", true, false, kClip, 10.5, true, false},
                      GateCase{"LastItemSeeksHoweverLittleIsLeft", true, false, kClip, 10.5, false, true},
                      GateCase{"LastItemWithElevenLeftSeeks", true, false, kClip, 11, false, true},
                      GateCase{"PlaylistBarNeverSeeks", true, false, kPlaylist, 11, true, false},
                      GateCase{"PlaylistBarOfTheLastItemNeverSeeks", true, false, kPlaylist, 10.5, false, false},
                      GateCase{"LockedIsIgnored", true, true, kClip, 11, true, false},
                      GateCase{"LockedLastItemIsIgnored", true, true, kClip, 10.5, false, false},
                      GateCase{"OtherWindowIsIgnored", false, false, kClip, 11, true, false},
                      GateCase{"OtherWindowLastItemIsIgnored", false, false, kClip, 10.5, false, false},
                      GateCase{"OtherWindowLockedIsIgnored", false, true, kClip, 11, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A press and its release on a bar: playback the press's seek paused goes on, a player paused
// before stays paused, and only the playing window resumes.
struct PressCase {
  const char* name;
  int32_t statusAtPress;
  bool delegate;
  QStringList calls;
};

class PressReleaseTest : public CountersTest, public ::testing::WithParamInterface<PressCase> {};

TEST_P(PressReleaseTest, ReleaseResumesWhatThePressPaused) {
  const PressCase c = GetParam();
  CounterWindow& playing = open();
  CounterWindow& other = open();
  follow(playing, 0, 3, c.statusAtPress);
  CounterWindow& w = c.delegate ? playing : other;
  PlaybackProgressView_Protocol* bars = w.controller->progressViewDelegate();
  bars->mouseDownInProgressView(kClip);
  EXPECT_EQ(w.controller->pauseAfterScrubbing(), c.delegate && c.statusAtPress != 2);
  bars->mouseUpInProgressView(kClip);
  EXPECT_EQ(player_.calls, c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PressReleaseTest,
    ::testing::Values(PressCase{"PlayingResumes", 2, true, {QStringLiteral("resume")}},
                      PressCase{"PausedStaysPaused", 3, true, {}},
                      PressCase{"HoldingTheFirstFrameStays", 5, true, {}},
                      PressCase{"OtherWindowDoesNothing", 2, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A Ctrl-double-click on the clip bar: the first click seeks at its press and its release, then
// resumes; the second press seeks again, and its release opens the popover and resumes as a
// single click's release does.
TEST_F(CountersTest, CtrlDoubleClickSeeksOpensThePopoverAndResumes) {
  CounterWindow& w = open();
  follow(w, 0, 3, 2);
  PlaybackProgressModel bar(kClip);
  bar.setDelegate(w.controller->progressViewDelegate());
  const QPointF threeQuarters(150, 4);
  bar.mouseDown(threeQuarters, 200, true);
  bar.mouseUp(threeQuarters, 200, true, 1);
  EXPECT_EQ(player_.calls, (QStringList{"seek 22.5", "seek 22.5", "resume"}));
  EXPECT_FALSE(w.view->popoverShown);
  player_.calls.clear();
  bar.mouseDown(threeQuarters, 200, true);
  bar.mouseUp(threeQuarters, 200, true, 2);
  EXPECT_EQ(player_.calls, (QStringList{"seek 22.5", "resume"}));
  EXPECT_EQ(w.view->popovers, QStringList{"A"});
}

// The popover opens once, with the playing item's name.
TEST_F(CountersTest, ScrubViewOpensThePopoverOnce) {
  CounterWindow& w = open();
  follow(w, 1, 3, 2);
  w.controller->showScrubView(kPlaylist);
  w.controller->showScrubView(kClip);
  EXPECT_EQ(w.view->popovers, QStringList{"B"});
  EXPECT_TRUE(player_.calls.isEmpty());
}

// The pointer's times reach the popover only while the first player plays.
TEST_F(CountersTest, ScrubFieldsShowZeroWhileThePlayerDoesNotPlay) {
  CounterWindow& w = open();
  for (const bool isPlaying : {false, true}) {
    player_.playingNow = isPlaying;
    w.controller->progressViewDelegate()->updateScrubTimeInformationsWithPosition(3, 7);
    EXPECT_EQ(w.view->scrubPosition, isPlaying ? 3 : 0);
    EXPECT_EQ(w.view->scrubRemaining, isPlaying ? 7 : 0);
  }
}

// The accurate slider seeks while it is dragged in the playing, unlocked window; the read-outs
// take the new position and the time that was left before the seek.
struct SliderCase {
  const char* name;
  bool dragging;
  bool delegate;
  bool locked;
  bool seeks;
};

class AccurateSliderTest : public CountersTest, public ::testing::WithParamInterface<SliderCase> {};

TEST_P(AccurateSliderTest, SeeksOnlyWhileDraggedAndAllowed) {
  const SliderCase c = GetParam();
  CounterWindow& playing = open();
  CounterWindow& other = open();
  follow(playing, 0, 6, 2);
  player_.locked = c.locked;
  CounterWindow& w = c.delegate ? playing : other;
  if (c.dragging) w.controller->userStartedDraggingClipPlaybackAccurateProgressSlider();
  w.controller->clipPlaybackAccurateProgressSliderAction(0.5);
  EXPECT_EQ(player_.calls, c.seeks ? QStringList{QStringLiteral("seek 15")} : QStringList{});
  EXPECT_EQ(w.view->scrubPosition, c.seeks ? 15 : -1);
  EXPECT_EQ(w.view->scrubRemaining, c.seeks ? 24 : -1);
}

INSTANTIATE_TEST_SUITE_P(Cases, AccurateSliderTest,
                         ::testing::Values(SliderCase{"DraggedSeeks", true, true, false, true},
                                           SliderCase{"NotDraggedIsIgnored", false, true, false, false},
                                           SliderCase{"LockedIsIgnored", true, true, true, false},
                                           SliderCase{"OtherWindowIsIgnored", true, false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// While dragged the slider is the operator's: the timer leaves it; the release resumes what the
// drag's seeks paused.
TEST_F(CountersTest, DraggedSliderIsLeftAloneAndItsReleaseResumes) {
  CounterWindow& w = open();
  follow(w, 0, 6, 2);
  w.controller->userStartedDraggingClipPlaybackAccurateProgressSlider();
  w.view->sliderValue = 0.9;
  w.controller->updatePlaybackTimer(timeInformation(6, 6, 24, 84, w.item(0)));
  EXPECT_EQ(w.view->sliderValue, 0.9);
  EXPECT_DOUBLE_EQ(w.view->clipProgress, 0.2);
  w.controller->userStoppedDraggingClipPlaybackAccurateProgressSlider();
  EXPECT_EQ(player_.calls, QStringList{QStringLiteral("resume")});
  w.controller->updatePlaybackTimer(timeInformation(6, 6, 24, 84, w.item(0)));
  EXPECT_DOUBLE_EQ(w.view->sliderValue, 0.2);
}

// The item count line and the drop-here image of the empty playlist.
TEST_F(CountersTest, ClipCountLineAndTheDropHereImage) {
  CounterWindow& w = open({}, 30);
  EXPECT_EQ(w.view->texts[Field::clipCountTextField], "Playlist: 00:00:00:00 (0 items)");
  EXPECT_FALSE(w.view->dropHereHidden);
  w.document->addClips({clip(QStringLiteral("A"), 90)});
  w.document->updatePlaylistItemsRelativeStartTimes();
  w.controller->updateClipCountTextField();
  EXPECT_EQ(w.view->texts[Field::clipCountTextField], "Playlist: 00:01:30:00 (1 item)");
  EXPECT_EQ(w.controller->playlistDurationString(), "00:01:30:00");
  EXPECT_TRUE(w.view->dropHereHidden);
}

// The counters' menu: the choice shows in the menu and the pop-ups at once and in the counters at
// the next update, and is kept in the defaults under their names.
TEST_F(CountersTest, CounterMenuSwitchesTheCountersAtTheNextUpdate) {
  CounterWindow& w = open();
  follow(w, 1, 3, 2);
  const QVariantMap information = timeInformation(3, 33, 27, 57, w.item(1));
  w.controller->showPlaylistRemainingSelected(true);
  w.controller->showPlaylistElapsedSelected(true);
  EXPECT_TRUE(w.view->menuPlaylistRemaining);
  EXPECT_TRUE(w.view->menuPlaylistElapsed);
  w.controller->updatePlaybackTimer(information);
  EXPECT_EQ(w.view->seconds[Field::remainingBigTextField], 57);

  w.controller->showItemRemainingSelected();
  EXPECT_FALSE(w.view->menuPlaylistRemaining);
  EXPECT_TRUE(w.view->menuPlaylistElapsed);
  EXPECT_FALSE(defaults_.boolForKey(QStringLiteral("showPlaylistRemaining")));
  EXPECT_TRUE(defaults_.boolForKey(QStringLiteral("showPlaylistElasped")));
  EXPECT_EQ(w.view->seconds[Field::remainingBigTextField], 57) << "the counter waits for the next update";
  w.controller->updatePlaybackTimer(information);
  EXPECT_EQ(w.view->seconds[Field::remainingBigTextField], 27);
  EXPECT_EQ(w.view->seconds[Field::elapsedBigTextField], 33);

  w.controller->showItemElapsedSelected();
  EXPECT_FALSE(w.view->menuPlaylistElapsed);
  CounterWindow& late = open();
  EXPECT_FALSE(late.view->menuPlaylistElapsed);
  EXPECT_FALSE(late.view->menuPlaylistRemaining);
}

// The reset clears what the timer moved: counters, bars, slider and the clip's line.
TEST_F(CountersTest, ResetClearsTheCountersTheBarsAndTheSlider) {
  CounterWindow& w = open();
  follow(w, 1, 15, 2);
  w.controller->updatePlaybackTimer(timeInformation(15, 45, 15, 45, w.item(1)));
  w.view->texts[Field::clipInfoTextField] = QStringLiteral("B");
  ASSERT_DOUBLE_EQ(w.view->clipProgress, 0.5);
  w.controller->resetCounters();
  for (Field field : {Field::elapsedBigTextField, Field::remainingBigTextField, Field::elapsedTextField,
                      Field::durationTextField}) {
    EXPECT_EQ(w.view->seconds[field], 0);
  }
  EXPECT_EQ(w.view->clipProgress, 0);
  EXPECT_EQ(w.view->playlistProgress, 0);
  EXPECT_EQ(w.view->sliderValue, 0);
  EXPECT_EQ(w.view->texts[Field::clipInfoTextField], QString());
}

}  // namespace
