// The probe's Timeline commands on the pane, over the stand-in preview.
#include "TimelinePaneTestSupport.h"

#include "InspectTimeline.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

class TimelinePaneProbeTest : public TimelinePaneFixture {
 protected:
  void SetUp() override {
    // The factory is replaced before a test calls show(), because the pane asks it for a preview
    // when an item is shown.
    inspector_.mutableServices().makePreview = inspectStandInPreviewFactory();
    inspector_.actionNames = {"Lights"};
  }
  // Runs the commands in order; each must be one of the pane's and read without error.
  void run(std::initializer_list<const char*> commands) {
    for (const char* command : commands) {
      QString error;
      EXPECT_TRUE(runInspectTimelinePaneCommand(pane_, QString::fromLatin1(command), &error)) << command;
      EXPECT_TRUE(error.isEmpty()) << command << ": " << error.toStdString();
    }
  }
  // Takes a new snapshot at each call. One read before a command does not follow it, which is why
  // the test below fetches it again after marking.
  QJsonObject keys() { return inspectTimelinePaneState(pane_); }
};

TEST_F(TimelinePaneProbeTest, TheStandInReportsLikeAPreview) {
  const PlaylistItem::Ptr item = timelineClip("Probe", 60);
  TimelineDocument document({item});
  show({item});
  QJsonObject state = keys();
  EXPECT_EQ(state.value("mediaDuration").toDouble(), 60);
  EXPECT_EQ(state.value("out").toDouble(), 60);
  EXPECT_TRUE(state.value("enabled").toBool());
  EXPECT_EQ(pane_.assetLayer()->sessionDuration(), 60);

  run({"at=12.5"});
  EXPECT_EQ(keys().value("position").toDouble(), 12.5);
  // The at command goes through the pane's scrubbing, not just the preview's clock, and leaves
  // this flag set.
  EXPECT_TRUE(pane_.didScrubToTime());
  // mark-in and mark-out without a value use the time the last at has set: 12.5 and 40, which
  // leaves 27.5 s to play.
  run({"mark-in", "at=40", "mark-out"});
  state = keys();
  EXPECT_EQ(state.value("in").toDouble(), 12.5);
  EXPECT_EQ(state.value("out").toDouble(), 40);
  EXPECT_EQ(state.value("duration").toDouble(), 27.5);

  run({"at=20", "split"});
  ASSERT_EQ(document.window->splits.size(), 1u);
  EXPECT_EQ(document.window->splits.front().position, 20);

  run({"clear-in", "clear-out"});
  EXPECT_FALSE(item->hasInPoint());
  EXPECT_FALSE(item->hasOutPoint());
  EXPECT_EQ(item->outPointInSeconds(), 60);
  run({"mark-in=5", "mark-out=50"});
  EXPECT_EQ(item->inPointInSeconds(), 5);
  EXPECT_EQ(item->outPointInSeconds(), 50);
}

TEST_F(TimelinePaneProbeTest, ActionsCommands) {
  const PlaylistItem::Ptr item = timelineClip("Actions", 60);
  TimelineDocument document({item});
  show({item});
  // Actions are added at 1, 2 and 3 s. Deleting row 1 leaves those at 1 and 3 s as rows 0 and 1,
  // and the move gives both 9 s.
  run({"at=1", "add-action", "at=2", "add-action", "at=3", "add-action", "delete-actions=1", "at=9",
       "move-actions=0,1"});
  const QJsonArray actions = keys().value("actions").toArray();
  ASSERT_EQ(actions.size(), 2);
  for (const QJsonValue& action : actions) {
    EXPECT_EQ(action.toObject().value("Action Time").toDouble(), 9);
    EXPECT_EQ(action.toObject().value("Action Name").toString(), "Lights");
  }
}

TEST_F(TimelinePaneProbeTest, AStillsDuration) {
  const PlaylistItem::Ptr still = timelineClip("Still", 5);
  still->setIsStillImage(true);
  TimelineDocument document({still});
  show({still});
  // One command has to reach the report, the item and the preview's session alike.
  run({"duration=12"});
  EXPECT_EQ(keys().value("mediaDuration").toDouble(), 12);
  EXPECT_EQ(still->durationInSeconds(), 12);
  EXPECT_EQ(pane_.assetLayer()->sessionDuration(), 12);
}

TEST_F(TimelinePaneProbeTest, CommandsThatDoNotRead) {
  show({timelineClip("Errors", 60)});
  struct Case {
    const char* command;
    // Whether the pane claims the command. A known command with a bad value is still claimed and
    // fills the error; an unknown one returns false and leaves the error empty, so callers need
    // both results.
    bool ours;
    const char* error;
  };
  const Case cases[] = {
      {"mark-in=soon", true, "mark-in: not a number of seconds: soon"},
      {"at", true, "at: needs a value"},
      {"split=3", true, "split: takes no value"},
      {"delete-actions=a,b", true, "delete-actions: not a list of rows: a,b"},
      {"delete-actions=-1", true, "delete-actions: not a list of rows: -1"},
      {"volume=3", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    QString error;
    EXPECT_EQ(runInspectTimelinePaneCommand(pane_, QString::fromLatin1(c.command), &error), c.ours);
    EXPECT_EQ(error, QString::fromLatin1(c.error));
  }
}

}  // namespace
