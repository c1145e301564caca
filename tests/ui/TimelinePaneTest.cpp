// The Timeline pane's controller: selection, in and out points with undo, splitting, stills,
// keys, scrubbing and the preview's reports, against a recording preview.
#include "TimelinePaneTestSupport.h"

#include "VNKTimeFormatter.h"

#include <QVariantMap>

#include <cmath>
#include <functional>
#include <limits>
#include <thread>

namespace {

using Key = ClipInspectorKeyEvent::Key;

// Modifiers are off unless a test asks for them. Command has no parameter here and is set on the
// event by the one test that needs it.
ClipInspectorKeyEvent key(Key k, const QString& characters = QString(), bool shift = false, bool option = false) {
  ClipInspectorKeyEvent event;
  event.key = k;
  event.characters = characters;
  event.shift = shift;
  event.option = option;
  return event;
}

// A clip's marks with their flags. Equality is exact and compares the times even where a flag is
// false, so clearing a point has to leave a definite time behind, such as 0 for the in point.
struct ItemPoints {
  bool hasIn;
  double in;
  bool hasOut;
  double out;
  bool operator==(const ItemPoints&) const = default;
};

ItemPoints pointsOf(const PlaylistItem& item) {
  return {item.hasInPoint(), item.inPointInSeconds(), item.hasOutPoint(), item.outPointInSeconds()};
}

// Writes to the item directly, not through the pane, so it sets a starting state without an undo
// step or a check for crossing marks.
void givePoints(PlaylistItem& item, const ItemPoints& points) {
  item.setHasInPoint(points.hasIn);
  item.setInPointInSeconds(points.in);
  item.setHasOutPoint(points.hasOut);
  item.setOutPointInSeconds(points.out);
}

// Gives the expected text for a time through VNKTimeFormatter, so tests state the seconds and rate
// they expect. The defaults match the 25 frames a second of the test clips.
QString timecode(double seconds, double rate = 25, bool dropFrame = false) {
  VNKTimeFormatter formatter;
  formatter.setFormat(3);
  formatter.setFramesPerSeconds(rate);
  formatter.setDropFrame(dropFrame);
  return formatter.stringForObjectValue(seconds);
}

class TimelinePaneTest : public TimelinePaneFixture {};

// Selection.

TEST_F(TimelinePaneTest, NoItemOrSeveralHideTheContentAndDropThePreview) {
  const PlaylistItem::Ptr a = timelineClip("A"), b = timelineClip("B");
  show({a});
  ASSERT_TRUE(inspector_.lastPreview());
  EXPECT_FALSE(pane_.state().contentViewHidden);
  EXPECT_TRUE(pane_.movieTimerIsRunning());

  show({a, b});
  EXPECT_TRUE(pane_.state().contentViewHidden);
  EXPECT_EQ(pane_.state().selectionValidationLabel, "Multiple Selection");
  // The inspector's list still holds the fake, so it can be asked whether it was removed after the
  // pane has let go of it.
  EXPECT_TRUE(inspector_.previews.front()->removed);
  EXPECT_FALSE(pane_.assetLayer());
  EXPECT_FALSE(pane_.movieTimerIsRunning());

  show({});
  EXPECT_EQ(pane_.state().selectionValidationLabel, "No Selection");
  EXPECT_FALSE(pane_.currentClip());
}

TEST_F(TimelinePaneTest, TheSameItemAgainKeepsItsPreview) {
  const PlaylistItem::Ptr a = timelineClip("A");
  show({a});
  show({a});
  // Showing the same item twice makes one preview. A second one would lose the position and
  // playback of the first.
  EXPECT_EQ(inspector_.previews.size(), 1u);
  EXPECT_EQ(preview().url, QUrl::fromLocalFile(a->mediaFilePath()));
}

TEST_F(TimelinePaneTest, UnusableMediaShowsTheOfflineLabelAndNoPreview) {
  struct Case {
    int32_t status;
    int32_t reason;
    bool unusable;
  };
  // Offline media is unusable here. For invalid media the reason decides: 4 hides the player and
  // 11 leaves it.
  for (const Case& c : {Case{ValidationStatusOffline, 1, true}, Case{ValidationStatusInvalid, 4, true},
                        Case{ValidationStatusInvalid, 11, false}, Case{ValidationStatusValid, 0, false}}) {
    SCOPED_TRACE(testing::Message() << "status " << c.status << " reason " << c.reason);
    show({});
    // Emptied so that empty() below speaks for this case alone; the list keeps the previews of
    // earlier cases.
    inspector_.previews.clear();
    const PlaylistItem::Ptr item = timelineClip("Unusable");
    item->setValidationStatus(c.status);
    item->setValidationErrorReason(c.reason);
    show({item});
    EXPECT_EQ(pane_.state().mediaOfflineLabelHidden, !c.unusable);
    EXPECT_EQ(pane_.state().assetPlayerViewHidden, c.unusable);
    EXPECT_EQ(inspector_.previews.empty(), c.unusable);
    // For these clips the media duration field works the other way round from the in and out
    // controls: it opens when the media cannot be used.
    EXPECT_EQ(pane_.state().mediaDurationFieldEnabled, c.unusable);
    EXPECT_EQ(pane_.state().inOutControlsEnabled, !c.unusable);
  }
}

// Enabled controls follow the lock and the playback status; the preview still plays.
TEST_F(TimelinePaneTest, LockedOrPlayingItemsDisableEditingButNotThePreview) {
  struct Case {
    bool locked;
    int32_t status;
    bool enabled;
  };
  // Either the lock or a playback status of 1 or 2 turns editing off, while 0 and 3 leave it on.
  for (const Case& c : {Case{false, 0, true}, Case{true, 0, false}, Case{false, 1, false}, Case{false, 2, false},
                        Case{false, 3, true}}) {
    SCOPED_TRACE(testing::Message() << "locked " << c.locked << " status " << c.status);
    show({});
    const PlaylistItem::Ptr item = timelineClip("Busy");
    item->setIsLocked(c.locked);
    item->setPlaybackStatus(c.status);
    show({item});
    EXPECT_EQ(pane_.state().inOutControlsEnabled, c.enabled);
    EXPECT_EQ(pane_.state().splitButtonEnabled, c.enabled);
    EXPECT_EQ(pane_.state().addActionButtonEnabled, c.enabled);
    pane_.playPauseButtonPushed();
    EXPECT_TRUE(preview().isPlaying());
  }
}

TEST_F(TimelinePaneTest, ControlsFollowTheItemWhileItIsShown) {
  const PlaylistItem::Ptr item = timelineClip("Queued");
  show({item});
  // The delete button goes by the selected rows: the clip has no actions, yet selecting row 0
  // enables it. That gives the lock something to turn off.
  pane_.tableViewSelectionDidChange({0});
  ASSERT_TRUE(pane_.state().deleteActionButtonEnabled);
  int changes = 0;
  pane_.setStateObserver([&] { ++changes; });

  item->setIsLocked(true);
  EXPECT_FALSE(pane_.state().inOutControlsEnabled);
  EXPECT_FALSE(pane_.state().splitButtonEnabled);
  EXPECT_FALSE(pane_.state().deleteActionButtonEnabled);
  EXPECT_GT(changes, 0);
  item->setIsLocked(false);
  EXPECT_TRUE(pane_.state().inOutControlsEnabled);
  item->setPlaybackStatus(PlaylistItemPlaybackStatusPlaying);
  EXPECT_FALSE(pane_.state().inOutControlsEnabled);

  // An item no longer shown is no longer followed.
  show({timelineClip("Other")});
  item->setPlaybackStatus(PlaylistItemPlaybackStatusIdle);
  EXPECT_TRUE(pane_.state().inOutControlsEnabled);
  // Locking the earlier item would turn the controls off if the pane still listened to it. Staying
  // enabled shows that showing the other clip ended that.
  item->setIsLocked(true);
  EXPECT_TRUE(pane_.state().inOutControlsEnabled);
}

// The fields.

TEST_F(TimelinePaneTest, ReadOutsShowThePointsAsTimecode) {
  struct Case {
    const char* name;
    ItemPoints points;
    // The viewer's points keep 0 for a missing point, whereas the out field falls back to the
    // media's end. With just an in point at 20, out is 60, duration is 60 - 20 = 40 and the
    // viewer's out point is 0.
    double in, out, duration, viewerIn, viewerOut;
  };
  // 60 s of media. Without an out point the out field shows the media's end, even after an in
  // point: the fields hold media times.
  const Case cases[] = {
      {"none", {false, 0, false, 0}, 0, 60, 60, 0, 0},
      {"in only", {true, 20, false, 0}, 20, 60, 40, 20, 0},
      {"out only", {false, 0, true, 45}, 0, 45, 45, 0, 45},
      {"both", {true, 15, true, 45}, 15, 45, 30, 15, 45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show({});
    const PlaylistItem::Ptr item = timelineClip("Points", 60);
    givePoints(*item, c.points);
    show({item});
    const TimelinePaneState& s = pane_.state();
    EXPECT_EQ(s.inPoint, c.in);
    EXPECT_EQ(s.outPoint, c.out);
    EXPECT_EQ(s.outPointText, timecode(c.out));
    EXPECT_EQ(s.duration, c.duration);
    EXPECT_EQ(s.durationText, timecode(c.duration));
    EXPECT_EQ(s.mediaDuration, 60);
    EXPECT_EQ(s.viewerInPoint, c.viewerIn);
    EXPECT_EQ(s.viewerOutPoint, c.viewerOut);
    EXPECT_EQ(s.viewerDuration, 60);
  }
}

TEST_F(TimelinePaneTest, StillsAndSoundFilesCountInThePlayersRate) {
  inspector_.mutableServices().playerDisplayMode = [] {
    return std::optional<ClipInspectorDisplayModeRate>(ClipInspectorDisplayModeRate{30000, 1001});
  };
  const PlaylistItem::Ptr movie = timelineClip("Movie", 60), still = timelineClip("Still", 60);
  still->setIsStillImage(true);
  show({movie});
  // The movie keeps its own 25 frames a second even though the player runs at 30000/1001.
  EXPECT_EQ(pane_.state().mediaDurationText, timecode(60, 25, false));
  show({still});
  EXPECT_EQ(pane_.state().mediaDurationText, timecode(60, 30000.0 / 1001, true));
  // 60 s at 30000/1001 is about 1798.2 frames. Frame 1798 is 59 x 30 + 28, and drop-frame counting
  // skips no number before the first minute, hence 59;28 and not a full minute.
  EXPECT_EQ(pane_.state().mediaDurationText, "00:00:59;28");
}

TEST_F(TimelinePaneTest, TypedTimecodeReadsBackAsSeconds) {
  show({timelineClip("Typed", 60)});
  // At 25 frames a second, frame 12 is 12/25 = 0.48 s. Unreadable text gives no value rather than
  // 0, which would be a valid time.
  EXPECT_EQ(pane_.secondsForFieldText("00:00:12:12"), 12.48);
  EXPECT_EQ(pane_.secondsForFieldText(" 00:01:00:00 "), 60);
  EXPECT_EQ(pane_.secondsForFieldText("abc"), std::nullopt);
  EXPECT_EQ(pane_.secondsForFieldText(""), std::nullopt);
}

// Marking.

TEST_F(TimelinePaneTest, CrossingOrMeetingMarksAreRefusedWithTheirAlert) {
  struct Case {
    const char* name;
    bool markIn;
    ItemPoints points;
    double x;
    const char* alert;
  };
  // Equal positions get a different text from crossed ones. The third case has an out point
  // already; without one, marking out at the in point is accepted, as the next test shows.
  const Case cases[] = {
      {"in at the out point", true, {false, 0, true, 30}, 30,
       "The In Point is at the same position as Out Point. Place your cursor before the Out Point, and try again."},
      {"in after the out point", true, {false, 0, true, 30}, 31,
       "The In Point cannot be set after the Mark Out Point. Place your cursor before the Out Point, and try again."},
      {"out at the in point", false, {true, 20, true, 40}, 20,
       "The In Point is at the same position as the Out Point. Place your cursor before the Out Point, and try again."},
      {"out before the in point", false, {true, 20, false, 0}, 10,
       "The In Point cannot be set after the Mark Out Point. Place your cursor before the Out Point, and try again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show({});
    const PlaylistItem::Ptr item = timelineClip("Refused", 60);
    TimelineDocument document({item});
    givePoints(*item, c.points);
    show({item});
    // The alerts of all cases collect in one list, so each case counts from where the list stands.
    const std::size_t alertsBefore = inspector_.alerts.alerts().size();
    c.markIn ? pane_.markInPoint(c.x) : pane_.markOutPoint(c.x);
    ASSERT_EQ(inspector_.alerts.alerts().size(), alertsBefore + 1);
    const AlertRequest& alert = inspector_.alerts.alerts().back();
    EXPECT_EQ(alert.messageText, "Caldrane Video");
    EXPECT_EQ(alert.informativeText, c.alert);
    EXPECT_EQ(alert.buttons, QStringList{"OK"});
    EXPECT_EQ(pointsOf(*item), c.points);
    EXPECT_FALSE(document.undo().canUndo());
  }
}

TEST_F(TimelinePaneTest, OutPointAtTheInPointWithoutAnOutPointIsStored) {
  const PlaylistItem::Ptr item = timelineClip("Meeting", 60);
  TimelineDocument document({item});
  givePoints(*item, {true, 20, false, 0});
  show({item});
  pane_.markOutPoint(20);
  EXPECT_TRUE(inspector_.alerts.alerts().empty());
  EXPECT_EQ(pointsOf(*item), (ItemPoints{true, 20, true, 20}));
}

TEST_F(TimelinePaneTest, OutPointPastTheMediaSnapsTheFieldBack) {
  const PlaylistItem::Ptr item = timelineClip("Past", 60);
  TimelineDocument document({item});
  givePoints(*item, {false, 0, true, 30});
  show({item});
  pane_.markOutPoint(61);
  // 61 lies past the 60 s of media: the field shows the media's end while the item keeps its out
  // point of 30. No alert and no undo step come of it.
  EXPECT_EQ(pane_.state().outPoint, 60);
  EXPECT_EQ(pane_.state().outPointText, timecode(60));
  EXPECT_EQ(pointsOf(*item), (ItemPoints{false, 0, true, 30}));
  EXPECT_FALSE(document.undo().canUndo());
  EXPECT_TRUE(inspector_.alerts.alerts().empty());
}

// Each edit is one undo step under its name; undo and redo move the item and the read-outs.
TEST_F(TimelinePaneTest, EditsUndoAndRedoUnderTheirNames) {
  struct Case {
    const char* actionName;
    std::function<void(TimelineClipInspectorViewController&)> edit;
    ItemPoints after;
  };
  // Both points are set, and to times that none of the edits writes, so each edit in the table
  // makes a visible change and the undo has definite values to bring back.
  const ItemPoints before{true, 10, true, 50};
  const Case cases[] = {
      {"Mark In", [](auto& pane) { pane.markInPoint(20); }, {true, 20, true, 50}},
      {"Mark Out", [](auto& pane) { pane.markOutPoint(40); }, {true, 10, true, 40}},
      {"Clear In", [](auto& pane) { pane.clearInPoint(); }, {false, 0, true, 50}},
      // Without an out point the out point becomes the preview's duration.
      {"Clear Out", [](auto& pane) { pane.clearOutPoint(); }, {true, 10, false, 60}},
      {"Mark In", [](auto& pane) { pane.inPointSegmentedControlPushed(0); }, {true, 25, true, 50}},
      {"Clear Out", [](auto& pane) { pane.outPointSegmentedControlPushed(2); }, {true, 10, false, 60}},
  };
  // Has to be set before show() creates the preview. Clearing the out point then writes this 60
  // into the item.
  inspector_.nextPreviewDuration = 60;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.actionName);
    show({});
    const PlaylistItem::Ptr item = timelineClip("Undo", 60);
    TimelineDocument document({item});
    givePoints(*item, before);
    item->setDisplayName("Undo");
    show({item});
    // The segment that marks in reads this time, which is why that case expects 25, while the
    // direct calls carry their own.
    preview().current = 25;

    c.edit(pane_);
    EXPECT_EQ(pointsOf(*item), c.after);
    EXPECT_EQ(pane_.state().inPoint, c.after.hasIn ? c.after.in : 0);
    EXPECT_TRUE(document.document->isDocumentEdited());
    // An edit changes a flag and a time, yet it must ask the window for one reload of the
    // durations, not one for each change.
    EXPECT_EQ(document.window->durationReloads, 1);
    ASSERT_TRUE(document.undo().canUndo());
    EXPECT_EQ(document.undo().undoActionName(), c.actionName);

    document.undo().undo();
    EXPECT_EQ(pointsOf(*item), before);
    // Undoing moves the read-outs too, although the test does not show the item again, and it
    // takes the edited mark off the document.
    EXPECT_EQ(pane_.state().inPoint, 10);
    EXPECT_EQ(pane_.state().outPoint, 50);
    EXPECT_FALSE(document.document->isDocumentEdited());
    EXPECT_EQ(document.undo().redoActionName(), c.actionName);

    document.undo().redo();
    EXPECT_EQ(pointsOf(*item), c.after);
    EXPECT_EQ(document.undo().undoActionName(), c.actionName);
    EXPECT_EQ(item->displayName(), "Undo");
  }
}

// Showing an item keeps the document's history, and a step undone after another item is shown
// changes the item it was made on.
TEST_F(TimelinePaneTest, ShowingAnItemKeepsTheUndoHistoryOfTheItemsItChanged) {
  const PlaylistItem::Ptr first = timelineClip("First", 60), second = timelineClip("Second", 60);
  TimelineDocument document({first, second});
  // An empty step plays the part of earlier history. It must be on top after the first show and on
  // top again once Mark In is undone.
  document.undo().registerUndo(document.document.get(), [] {});
  document.undo().setActionName("Delete");
  TestSupport::drainMainQueue();

  show({first});
  EXPECT_EQ(document.undo().undoActionName(), "Delete");
  pane_.markInPoint(12);
  // The second item is on show when the step is undone. The step therefore has to remember its own
  // item, since going by the current selection would change the second one.
  show({second});
  ASSERT_TRUE(document.undo().canUndo());
  EXPECT_EQ(document.undo().undoActionName(), "Mark In");

  document.undo().undo();
  EXPECT_FALSE(first->hasInPoint());
  EXPECT_EQ(first->inPointInSeconds(), 0);
  EXPECT_FALSE(second->hasInPoint());
  EXPECT_EQ(pane_.state().inPoint, 0);
  EXPECT_EQ(document.undo().undoActionName(), "Delete");
}

TEST_F(TimelinePaneTest, UndoOutlivesThePane) {
  const PlaylistItem::Ptr item = timelineClip("Lasting", 60);
  TimelineDocument document({item});
  {
    // The pane is destroyed at the end of this block, before the undo and the redo run, so their
    // steps must not depend on it. The inspector is declared first because the pane is given a
    // pointer to it and has to be destroyed before it.
    FakeTimelineInspector inspector;
    TimelineClipInspectorViewController pane(nullptr, &inspector);
    inspector.clips = {item};
    pane.updateContents();
    pane.markOutPoint(30);
  }
  document.undo().undo();
  EXPECT_FALSE(item->hasOutPoint());
  document.undo().redo();
  EXPECT_EQ(item->outPointInSeconds(), 30);
}

TEST_F(TimelinePaneTest, NothingIsMarkedWithoutASingleShownItem) {
  const PlaylistItem::Ptr a = timelineClip("A", 60), b = timelineClip("B", 60);
  TimelineDocument document({a, b});
  show({a, b});
  pane_.markInPoint(5);
  pane_.markOutPoint(5);
  pane_.clearInPoint();
  pane_.clearOutPoint();
  pane_.keyDown(key(Key::Character, "i"));
  EXPECT_FALSE(a->hasInPoint());
  EXPECT_FALSE(a->hasOutPoint());
  EXPECT_FALSE(document.undo().canUndo());
}

TEST_F(TimelinePaneTest, MarksNeedATimeThePreviewCanTell) {
  const PlaylistItem::Ptr item = timelineClip("Unknown", 60);
  TimelineDocument document({item});
  show({item});
  // NaN needs a check of its own: comparisons such as less or greater are false with it, so a test
  // that refuses times beyond a limit would let it through.
  preview().current = std::numeric_limits<double>::quiet_NaN();
  pane_.inPointSegmentedControlPushed(0);
  pane_.outPointSegmentedControlPushed(0);
  EXPECT_FALSE(item->hasInPoint());
  EXPECT_FALSE(item->hasOutPoint());
}

TEST_F(TimelinePaneTest, GoingToAPointPausesAndSeeksPrecisely) {
  const PlaylistItem::Ptr item = timelineClip("Go", 60);
  givePoints(*item, {true, 12, true, 48});
  show({item});
  pane_.playPauseButtonPushed();
  pane_.inPointSegmentedControlPushed(1);
  EXPECT_FALSE(preview().isPlaying());
  EXPECT_EQ(pane_.state().playPauseImageName, "PlaySmallGrey");
  ASSERT_EQ(preview().seeks.size(), 1u);
  EXPECT_EQ(preview().seeks.back().seconds, 12);
  EXPECT_TRUE(preview().seeks.back().precisely);
  pane_.outPointSegmentedControlPushed(1);
  EXPECT_EQ(preview().seeks.back().seconds, 48);
  // The control's segments are 0 to 2. A push of 3 is ignored, so the count stays at two seeks.
  pane_.inPointSegmentedControlPushed(3);
  EXPECT_EQ(preview().seeks.size(), 2u);
}

// Splitting: strictly inside the part that plays, the media's end standing in for a missing out
// point.
TEST_F(TimelinePaneTest, SplitOnlyInsideThePlayingPart) {
  struct Case {
    const char* name;
    ItemPoints points;
    double t;
    bool splits;
  };
  // The limits are media times, not times counted from the in point. With points 1 and 3 the part
  // lasts 2 s, yet 2.5 splits; with 30 and 60 it lasts 30 s, and 45 splits. The limits themselves
  // do not split.
  const Case cases[] = {
      {"at 0", {false, 0, false, 0}, 0, false},
      {"inside, no points", {false, 0, false, 0}, 5, true},
      {"at the in point", {true, 1, true, 3}, 1, false},
      {"before the in point", {true, 1, true, 3}, 0.5, false},
      {"at the out point", {true, 1, true, 3}, 3, false},
      {"after the out point", {true, 1, true, 3}, 3.5, false},
      {"after the playing duration, before the out point", {true, 1, true, 3}, 2.5, true},
      {"in 30 out 60 at 45", {true, 30, true, 60}, 45, true},
      {"in point only, before the media's end", {true, 4, false, 0}, 9, true},
      {"at the media's end", {false, 0, false, 0}, 10, false},
      {"unknown time", {false, 0, false, 0}, std::numeric_limits<double>::quiet_NaN(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show({});
    // 10 s of media, 100 s where an out point stands for the end.
    const PlaylistItem::Ptr item = timelineClip("Split", c.points.hasOut ? 100 : 10);
    TimelineDocument document({item});
    givePoints(*item, c.points);
    show({item});
    preview().current = c.t;
    pane_.splitButtonPushed();
    ASSERT_EQ(document.window->splits.size(), c.splits ? 1u : 0u);
    if (c.splits) {
      EXPECT_EQ(document.window->splits.front().item, item);
      EXPECT_EQ(document.window->splits.front().position, c.t);
    }
  }
}

TEST_F(TimelinePaneTest, NoSplitOfAStillOrABusyItem) {
  const PlaylistItem::Ptr still = timelineClip("Still", 10), locked = timelineClip("Locked", 10);
  still->setIsStillImage(true);
  locked->setIsLocked(true);
  TimelineDocument document({still, locked});
  for (const PlaylistItem::Ptr& item : {still, locked}) {
    show({item});
    // 5 s is well inside a 10 s clip, so the still flag and the lock are what stop the split.
    preview().current = 5;
    pane_.splitButtonPushed();
  }
  EXPECT_TRUE(document.window->splits.empty());
}

// Stills and live items.

TEST_F(TimelinePaneTest, AStillsDurationSetsDurationMediaDurationAndOutPoint) {
  const PlaylistItem::Ptr still = timelineClip("Still", 5), locked = timelineClip("Locked", 5);
  still->setIsStillImage(true);
  locked->setIsLocked(true);
  TimelineDocument document({still, locked});
  // With the locked clip shown first, its disabled controls could carry over. The still must bring
  // the add button back while its in, out and split controls stay off.
  show({locked});
  show({still});
  EXPECT_TRUE(pane_.state().mediaDurationFieldEnabled);
  EXPECT_FALSE(pane_.state().inOutControlsEnabled);
  EXPECT_FALSE(pane_.state().splitButtonEnabled);
  EXPECT_TRUE(pane_.state().addActionButtonEnabled);
  EXPECT_EQ(preview().sessionDurations, std::vector<double>{5});

  pane_.mediaDurationFieldAction(12);
  EXPECT_EQ(still->durationInSeconds(), 12);
  EXPECT_EQ(still->mediaFileDurationInSeconds(), 12);
  EXPECT_EQ(still->outPointInSeconds(), 12);
  EXPECT_EQ(preview().duration, 12);
  EXPECT_EQ(pane_.state().duration, 12);
  EXPECT_EQ(pane_.state().outPoint, 12);
  EXPECT_EQ(pane_.state().mediaDuration, 12);
  EXPECT_TRUE(document.document->isDocumentEdited());
  EXPECT_EQ(document.window->durationReloads, 1);
  // Unlike the marks, a new still duration marks the document but registers no undo step.
  EXPECT_FALSE(document.undo().canUndo());
}

TEST_F(TimelinePaneTest, AMovieKeepsItsMediaDuration) {
  const PlaylistItem::Ptr movie = timelineClip("Movie", 5);
  TimelineDocument document({movie});
  show({movie});
  EXPECT_FALSE(pane_.state().mediaDurationFieldEnabled);
  // Called directly although the field is disabled: the action itself has to leave a movie's
  // duration alone.
  pane_.mediaDurationFieldAction(12);
  EXPECT_EQ(movie->mediaFileDurationInSeconds(), 5);
  EXPECT_FALSE(document.document->isDocumentEdited());
}

TEST_F(TimelinePaneTest, AStillsDurationGoesToThePreviewOnceItIsOpen) {
  const PlaylistItem::Ptr still = timelineClip("Still", 7);
  still->setIsStillImage(true);
  show({still});
  preview().reportInitialized();
  // The duration goes over once when the still is shown and again when the preview reports that it
  // is open, so the value still holds after the preview has set itself up.
  EXPECT_EQ(preview().sessionDurations, (std::vector<double>{7, 7}));
}

// Play and pause.

TEST_F(TimelinePaneTest, PlayPauseTogglesAndRestartsAfterTheEnd) {
  show({timelineClip("Play")});
  pane_.playPauseButtonPushed();
  EXPECT_TRUE(preview().isPlaying());
  EXPECT_EQ(pane_.state().playPauseImageName, "PausedSmallGrey");
  EXPECT_EQ(pane_.state().touchBarPlayPauseImageName, "NSTouchBarPauseTemplate");
  // The flag is cleared first, so that the preview is already stopped when the pane hears of the
  // end.
  preview().playing = false;
  preview().reportFinished();
  EXPECT_EQ(pane_.state().playPauseImageName, "PlaySmallGrey");
  EXPECT_EQ(pane_.state().touchBarPlayPauseImageName, "NSTouchBarPlayTemplate");

  // After the end, play first seeks back to 0. That happens once: after a pause the next play goes
  // on without a seek, so the count stays at one.
  pane_.playPauseButtonPushed();
  ASSERT_EQ(preview().seeks.size(), 1u);
  EXPECT_EQ(preview().seeks.front().seconds, 0);
  EXPECT_TRUE(preview().seeks.front().precisely);
  EXPECT_TRUE(preview().seeks.front().backwards);
  EXPECT_TRUE(preview().isPlaying());
  pane_.playPauseButtonPushed();
  EXPECT_FALSE(preview().isPlaying());
  EXPECT_EQ(pane_.state().playPauseImageName, "PlaySmallGrey");
  pane_.playPauseButtonPushed();
  EXPECT_EQ(preview().seeks.size(), 1u);
}

// Keys.

TEST_F(TimelinePaneTest, ArrowKeysStepAndSeekThePreview) {
  struct Case {
    const char* name;
    ClipInspectorKeyEvent event;
    std::optional<FakeTimelinePreview::Seek> seek;
    QString call;
  };
  // Shift moves by 1 s from 0.5, so left asks for -0.5: the pane passes the time on without
  // holding it at 0. Option jumps to 0 or to the 30 s end, and option with shift acts like option
  // on the left arrow.
  const Case cases[] = {
      {"left", key(Key::LeftArrow), std::nullopt, "displayPreviousFrame"},
      {"right", key(Key::RightArrow), std::nullopt, "displayNextFrame"},
      {"shift left", key(Key::LeftArrow, {}, true), FakeTimelinePreview::Seek{-0.5, true, true}, {}},
      {"shift right", key(Key::RightArrow, {}, true), FakeTimelinePreview::Seek{1.5, true, false}, {}},
      {"option left", key(Key::LeftArrow, {}, false, true), FakeTimelinePreview::Seek{0, true, false}, {}},
      {"option shift left", key(Key::LeftArrow, {}, true, true), FakeTimelinePreview::Seek{0, true, false}, {}},
      {"option right", key(Key::RightArrow, {}, false, true), FakeTimelinePreview::Seek{30, true, false}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show({});
    show({timelineClip("Keys", 30)});
    preview().current = 0.5;
    // Playing first makes the pause show in the image. The recorded calls are then cleared, so
    // what remains comes from the key.
    pane_.playPauseButtonPushed();
    preview().calls.clear();
    EXPECT_TRUE(pane_.keyDown(c.event));
    EXPECT_EQ(pane_.state().playPauseImageName, "PlaySmallGrey");
    if (c.seek) {
      ASSERT_EQ(preview().seeks.size(), 1u);
      EXPECT_EQ(preview().seeks.front().seconds, c.seek->seconds);
      EXPECT_EQ(preview().seeks.front().precisely, c.seek->precisely);
      EXPECT_EQ(preview().seeks.front().backwards, c.seek->backwards);
    } else {
      EXPECT_TRUE(preview().seeks.empty());
      EXPECT_EQ(preview().calls, QStringList{c.call});
    }
  }
}

TEST_F(TimelinePaneTest, LetterKeysMarkGoAndClear) {
  struct Case {
    const char* name;
    ClipInspectorKeyEvent event;
    ItemPoints after;
  };
  const ItemPoints before{true, 10, true, 50};
  const Case cases[] = {
      {"i marks in", key(Key::Character, "i"), {true, 25, true, 50}},
      {"o marks out", key(Key::Character, "o"), {true, 10, true, 25}},
      {"option i clears in", key(Key::Character, "i", false, true), {false, 0, true, 50}},
      {"option o clears out", key(Key::Character, "o", false, true), {true, 10, false, 60}},
      {"option x clears both", key(Key::Character, "x", false, true), {false, 0, false, 60}},
      {"shift i goes in", key(Key::Character, "i", true), before},
  };
  inspector_.nextPreviewDuration = 60;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show({});
    const PlaylistItem::Ptr item = timelineClip("Letters", 60);
    TimelineDocument document({item});
    givePoints(*item, before);
    show({item});
    preview().current = 25;
    EXPECT_TRUE(pane_.keyDown(c.event));
    EXPECT_EQ(pointsOf(*item), c.after);
  }
  EXPECT_EQ(preview().seeks.back().seconds, 10);
}

// The keys act whatever the controls' state: I marks while the item plays.
TEST_F(TimelinePaneTest, IMarksWhileTheItemPlays) {
  const PlaylistItem::Ptr item = timelineClip("Playing", 60);
  TimelineDocument document({item});
  item->setPlaybackStatus(PlaylistItemPlaybackStatusPlaying);
  show({item});
  ASSERT_FALSE(pane_.state().inOutControlsEnabled);
  preview().current = 7;
  EXPECT_TRUE(pane_.keyDown(key(Key::Character, "i")));
  EXPECT_TRUE(item->hasInPoint());
  EXPECT_EQ(item->inPointInSeconds(), 7);
}

TEST_F(TimelinePaneTest, KeysAreDroppedWhileASeekIsPending) {
  const PlaylistItem::Ptr item = timelineClip("Pending", 60);
  TimelineDocument document({item});
  show({item});
  pane_.startedScrubbingTimelineAtPosition(0.5, nullptr);
  // Letting go leaves a seek that the preview has not yet reported as done. Until it does, the
  // pane drops keys.
  pane_.stoppedScrubbingTimelineAtPosition(0.5, nullptr);
  const std::size_t seeks = preview().seeks.size();
  preview().current = 30;
  // Dropped keys still return true, so they count as handled and do not go up to another
  // responder.
  EXPECT_TRUE(pane_.keyDown(key(Key::Character, "i")));
  EXPECT_TRUE(pane_.keyDown(key(Key::RightArrow, {}, true)));
  EXPECT_TRUE(pane_.keyDown(key(Key::Space)));
  EXPECT_FALSE(item->hasInPoint());
  EXPECT_EQ(preview().seeks.size(), seeks);
  EXPECT_FALSE(preview().isPlaying());

  // The report ends the wait, and the same key now marks at the preview's 30 s.
  preview().reportScrubbed(30);
  EXPECT_TRUE(pane_.keyDown(key(Key::Character, "i")));
  EXPECT_EQ(item->inPointInSeconds(), 30);
}

TEST_F(TimelinePaneTest, TabWalksTheFieldsAndOtherKeysGoUp) {
  show({timelineClip("Tab")});
  using Focus = TimelinePaneState::KeyFocus;
  // The walk has three stops and comes round: in field, out field, none, and the in field again.
  for (Focus expected : {Focus::InPointField, Focus::OutPointField, Focus::None, Focus::InPointField}) {
    EXPECT_TRUE(pane_.keyDown(key(Key::Tab)));
    EXPECT_EQ(pane_.state().keyFocus, expected);
  }
  EXPECT_FALSE(pane_.keyDown(key(Key::Character, "q")));
  EXPECT_FALSE(pane_.keyDown(key(Key::Other)));
  ClipInspectorKeyEvent command = key(Key::Character, "i");
  command.command = true;
  EXPECT_FALSE(pane_.keyDown(command));
}

// Scrubbing.

TEST_F(TimelinePaneTest, ADragPausesSeeksAndResumes) {
  show({timelineClip("Drag", 40)});
  preview().duration = 40;
  pane_.playPauseButtonPushed();
  pane_.startedScrubbingTimelineAtPosition(0.25, nullptr);
  EXPECT_FALSE(preview().isPlaying());
  EXPECT_TRUE(pane_.isScrubbing());
  pane_.positionSliderChanged(0.25);
  pane_.positionSliderChanged(0.5);
  pane_.touchBarSliderChanged(0.75);
  pane_.stoppedScrubbingTimelineAtPosition(0.75, nullptr);

  struct Expected {
    double seconds;
    bool precisely;
  };
  // Positions are fractions of 40 s, so 0.25 is 10 s. Five slider calls give four seeks, as the
  // start and the first move share 0.25. The first and last seeks are precise, those between are
  // not, and the touch strip's slider joins the same drag.
  const Expected expected[] = {{10, true}, {20, false}, {30, false}, {30, true}};
  ASSERT_EQ(preview().seeks.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(preview().seeks[i].seconds, expected[i].seconds) << i;
    EXPECT_EQ(preview().seeks[i].precisely, expected[i].precisely) << i;
  }
  EXPECT_EQ(pane_.state().touchBarSlider, 0.75);
  EXPECT_EQ(pane_.state().positionSlider, 0.75);
  EXPECT_TRUE(preview().isPlaying());
  EXPECT_FALSE(pane_.isScrubbing());
}

TEST_F(TimelinePaneTest, SliderMovesOutsideADragDoNotSeek) {
  show({timelineClip("Still slider", 40)});
  pane_.positionSliderChanged(0.5);
  EXPECT_TRUE(preview().seeks.empty());
  pane_.startedScrubbingTimelineAtPosition(0.5, nullptr);
  pane_.stoppedScrubbingTimelineAtPosition(0.5, nullptr);
  EXPECT_EQ(preview().seeks.size(), 1u);
  // Nothing was playing before this drag, so its end does not start playback.
  EXPECT_FALSE(preview().isPlaying());
}

TEST_F(TimelinePaneTest, WithoutAPreviewTheSliderShowsAMediaTime) {
  inspector_.mutableServices().makePreview = nullptr;
  show({timelineClip("No preview", 40)});
  pane_.positionSliderChanged(0.5);
  // With no preview to ask, the item's 40 s serve as the length: 0.5 of it is 20 s.
  EXPECT_EQ(pane_.state().currentPosition, 20);
  EXPECT_EQ(pane_.state().touchBarSlider, 0.5);
}

// The preview's reports and the refresh.

TEST_F(TimelinePaneTest, ReportsUpdateThePositionUnlessTheTimeIsUnknown) {
  show({timelineClip("Reports", 40)});
  preview().duration = 40;
  preview().reportScrubbed(10);
  EXPECT_EQ(pane_.state().currentPosition, 10);
  EXPECT_EQ(pane_.state().currentPositionText, timecode(10));
  EXPECT_EQ(pane_.state().positionSlider, 0.25);

  preview().reportScrubbed(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(pane_.state().currentPosition, 10);

  pane_.startedScrubbingTimelineAtPosition(0.5, nullptr);
  pane_.positionSliderChanged(0.6);
  preview().reportScrubbed(20);
  EXPECT_EQ(pane_.state().currentPosition, 20);
  // During a drag a report moves the time but not the slider: 20 s would put it at 0.5, yet it
  // stays at the dragged 0.6.
  EXPECT_EQ(pane_.state().positionSlider, 0.6);
}

TEST_F(TimelinePaneTest, AnOldPreviewsReportsAreIgnored) {
  show({timelineClip("Old")});
  // Held by the test so that the old preview can still report after the pane has dropped it. Its 5
  // s must not become the new clip's position.
  const std::shared_ptr<FakeTimelinePreview> old = inspector_.lastPreview();
  show({timelineClip("New")});
  ASSERT_TRUE(old->removed);
  old->reportScrubbed(5);
  old->reportFinished();
  EXPECT_EQ(pane_.state().currentPosition, 0);
}

TEST_F(TimelinePaneTest, TheRefreshReadsThePreviewsClock) {
  show({timelineClip("Clock", 40)});
  preview().duration = 40;
  preview().current = 30;
  // The test does not ask for the refresh itself; running the main queue lets the pane's timer
  // pick up the new time.
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return pane_.state().currentPosition == 30; }));
  EXPECT_EQ(pane_.state().positionSlider, 0.75);
  EXPECT_EQ(pane_.state().touchBarSlider, 0.75);

  preview().current = std::numeric_limits<double>::quiet_NaN();
  pane_.updateCurrentTimeCode();
  EXPECT_EQ(pane_.state().currentPosition, 30);
  // While the drag lasts, the refresh leaves the position alone even with a known time of 10 s.
  pane_.startedScrubbingTimelineAtPosition(0.75, nullptr);
  preview().current = 10;
  pane_.updateCurrentTimeCode();
  EXPECT_EQ(pane_.state().currentPosition, 30);
}

TEST_F(TimelinePaneTest, InitialisationShowsTheContentAndTheMediaDuration) {
  show({timelineClip("Init", 33)});
  // Moved away from 0 so that the reset by the initialisation report can be seen.
  pane_.positionSliderChanged(0.4);
  preview().reportInitialized();
  EXPECT_FALSE(pane_.state().contentViewHidden);
  EXPECT_EQ(pane_.state().positionSlider, 0);
  EXPECT_EQ(pane_.state().viewerDuration, 33);
}

TEST_F(TimelinePaneTest, PaneDidChangeSetsThePanelsMinimumSize) {
  pane_.setInOutContentViewSize(QSize(376, 339));
  pane_.paneDidChange();
  EXPECT_EQ(inspector_.panelMinimumSize, QSize(376, 339));
  EXPECT_EQ(pane_.name(), "Timeline");
  // The view is 30 higher than the content, 339 + 30 = 369, and just as wide.
  EXPECT_EQ(pane_.viewFrameSize(), QSize(376, 369));
}

// Lock and status changes reported on the engine's thread reach the controls through the main
// thread, and the last one wins.
class TimelinePaneThreadsTest : public TimelinePaneFixture {};

TEST_F(TimelinePaneThreadsTest, ChangesReportedOnAnotherThreadReachTheControls) {
  const PlaylistItem::Ptr item = timelineClip("Engine");
  show({item});
  std::thread engine([item] {
    for (int i = 0; i < 200; ++i) {
      // The lock and the status change at different rates, so the reports mix states that enable
      // the controls with states that disable them. The two writes after the loop settle it: idle,
      // then locked.
      item->setIsLocked(i % 2 == 0);
      item->setPlaybackStatus(i % 3 == 0 ? PlaylistItemPlaybackStatusPlaying : PlaylistItemPlaybackStatusIdle);
    }
    item->setPlaybackStatus(PlaylistItemPlaybackStatusIdle);
    item->setIsLocked(true);
  });
  engine.join();
  // Every report has been posted to the main thread by now.
  TestSupport::drainMainQueue();
  // The lock was written last, so an older report applied after it could leave the controls
  // enabled and fail here.
  EXPECT_FALSE(pane_.state().inOutControlsEnabled);
  item->setIsLocked(false);
  EXPECT_TRUE(pane_.state().inOutControlsEnabled);
}

}  // namespace
