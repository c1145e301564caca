// The timed-action trigger on a driver that plays updates 50 ms apart: which actions run, at which
// update, in which order, with what logged.
#include "ApplicationDelegateProtocol.h"
#include "EnginePlaybackStatus.h"
#include "PlaylistTestItems.h"
#include "TimedItemActionTrigger.h"
#include "UserDefaults.h"
#include "VNKLogController.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// The scripts and the as-run log, recorded; only the names in `scripts` are loaded.
class ScriptsApplication : public ApplicationDelegateProtocol {
 public:
  QStringList scripts;
  std::vector<std::pair<QString, QString>> runs;  // name, parameter
  std::vector<std::pair<QString, QString>> asRun;  // text, document name
  // Filled together with asRun: the same index in both describes the same line.
  std::vector<std::pair<bool, bool>> asRunFlags;   // isProblem, show
  bool executeActionWithName(const QString& name, const QString& parameter) override {
    // An unknown name is refused before it is recorded, so `runs` holds just the names that were
    // found.
    if (!scripts.contains(name)) return false;
    runs.push_back({name, parameter});
    return true;
  }
  void writeStringToAsRunLog(const QString& text, const QString& documentName, bool isProblem, bool show) override {
    asRun.push_back({text, documentName});
    asRunFlags.push_back({isProblem, show});
  }
};

// One call to the trigger's technicalLog function, kept with its arguments for later comparison.
struct LogLine {
  QString message;
  QString documentName;
  int level;
  bool show;
};

// Builds an action as an item stores it. The time is on the media's own scale, not relative to the
// in point: with an in point of 3.0, an action at 5.0 is due at position 2.0.
QVariantMap action(double time, const QString& name, const QString& parameter = QString()) {
  return {{"Action Time", time}, {"Action Name", name}, {"Action Parameter", parameter}};
}

// Plays an item from its start: the trigger is prepared, then each update (position k * 50 ms from
// the in point) asks it for the due action, as the window does while the player reports `status`.
class UpdateDriver {
 public:
  UserDefaults defaults{QString()};
  ScriptsApplication application;
  std::vector<LogLine> logged;
  // Declared last on purpose: its initializer hands out the address of `defaults` and captures the
  // driver, so the members above must exist first. It is also destroyed before them.
  TimedItemActionTrigger trigger;

  UpdateDriver()
      : trigger([this] {
          TimedItemActionTrigger::Environment environment;
          environment.defaults = &defaults;
          // The return type has to be spelled out, since a deduced one would drop the reference
          // and yield a copy, and the runs would not land in this recorder.
          environment.application = [this]() -> ApplicationDelegateProtocol& { return application; };
          environment.technicalLog = [this](const QString& message, const QString& documentName, int level, bool show) {
            logged.push_back({message, documentName, level, show});
          };
          return environment;
        }()) {}

  // The updates at which an action ran, with its name, over `updates` updates.
  std::vector<std::pair<int, QString>> play(const PlaylistItem::Ptr& item, int updates,
                                            int32_t status = EnginePlaybackStatusPlaying) {
    std::vector<std::pair<int, QString>> ran;
    // Starts the walk over the item's actions afresh; the updates below then advance it by at most
    // one action each.
    trigger.startAnyOptionActionForPlaylistItem(item);
    for (int update = 0; update < updates; ++update) {
      // The trigger leaves this check to its caller. In a status that runs nothing it is not asked
      // at all, so the walk does not move.
      if (!TimedItemActionTrigger::runsInStatus(status)) continue;
      // Twenty updates make a second, so update 40 is at 2.0 s. The divisor is a double because an
      // integer division would hold the position at whole seconds.
      if (const auto run = trigger.executeActionsIfNeeded(item, update / 20.0, "Show.xpls")) ran.push_back({update, run->name});
    }
    return ran;
  }
};

PlaylistItem::Ptr itemWith(const QVariantList& actions, double inPoint = 0) {
  PlaylistItem::Ptr item = makeItem("clip", 20);
  item->setInPointInSeconds(inPoint);
  item->setActions(actions);
  return item;
}

using Runs = std::vector<std::pair<int, QString>>;

TEST(TimedItemActionTrigger, WhenEachActionRuns) {
  // An expected update is (action time - in point) * 20, unless an earlier entry in the list holds
  // the action back. The walk follows list order: "Early" at 1.0 waits behind "Late" and runs at
  // 61. The start skips to the first entry at or after the in point, so with an in point of 3.0
  // "A" at 4.0 runs at update 20, and "B" at 2.0, already overdue, at 21.
  const struct {
    const char* label;
    QVariantList actions;
    double inPoint;
    int32_t status;
    Runs expected;
  } cases[] = {
      {"only the action after the in point, when the position reaches 2 s",
       {action(2.0, "A"), action(5.0, "B")}, 3.0, EnginePlaybackStatusPlaying, {{40, "B"}}},
      {"an action at the in point runs at the first update", {action(1.5, "A")}, 1.5, EnginePlaybackStatusPlaying, {{0, "A"}}},
      {"also when the item is cued and holds its first frame", {action(1.5, "A")}, 1.5, EnginePlaybackStatusHoldFirstFrame,
       {{0, "A"}}},
      {"paused updates run a due action too", {action(0, "A")}, 0, EnginePlaybackStatusPaused, {{0, "A"}}},
      {"two actions of one time in consecutive updates, in list order", {action(1.0, "First"), action(1.0, "Second")}, 0,
       EnginePlaybackStatusPlaying, {{20, "First"}, {21, "Second"}}},
      {"an action listed after a later one runs right after it", {action(3.0, "Late"), action(1.0, "Early")}, 0,
       EnginePlaybackStatusPlaying, {{60, "Late"}, {61, "Early"}}},
      {"an earlier action listed after the first one at the in point still runs",
       {action(1.0, "Skipped"), action(4.0, "A"), action(2.0, "B")}, 3.0, EnginePlaybackStatusPlaying, {{20, "A"}, {21, "B"}}},
      {"every action before the in point: none", {action(1.0, "A"), action(2.0, "B")}, 3.0, EnginePlaybackStatusPlaying, {}},
      {"not yet due at the last update", {action(10.0, "A")}, 0, EnginePlaybackStatusPlaying, {}},
      {"no actions", {}, 0, EnginePlaybackStatusPlaying, {}},
      {"closed: none", {action(0, "A")}, 0, EnginePlaybackStatusClosed, {}},
      {"stopped: none", {action(0, "A")}, 0, EnginePlaybackStatusStopped, {}},
      {"holding the last frame: none", {action(0, "A")}, 0, EnginePlaybackStatusHoldLastFrame, {}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.label);
    // A new driver for each row keeps the walk and the recorded runs from carrying over.
    UpdateDriver driver;
    driver.application.scripts = {"A", "B", "First", "Second", "Late", "Early", "Skipped"};
    // The 200 updates cover positions 0 to 9.95 s, so the action at 10.0 stays just out of reach.
    EXPECT_EQ(driver.play(itemWith(row.actions, row.inPoint), 200, row.status), row.expected);
    // Compares what reached the application with what the trigger returned; a doubled or lost call
    // would show here even if the returned runs were right.
    std::vector<QString> names;
    for (const auto& run : driver.application.runs) names.push_back(run.first);
    std::vector<QString> expectedNames;
    for (const auto& run : row.expected) expectedNames.push_back(run.second);
    EXPECT_EQ(names, expectedNames) << "each run reaches the scripts once";
  }
}

TEST(TimedItemActionTrigger, TheWalkEndsAfterTheLastActionAndStartsAgainWithTheNextItem) {
  UpdateDriver driver;
  driver.application.scripts = {"A", "B"};
  const PlaylistItem::Ptr item = itemWith({action(0.5, "A"), action(1.0, "B")});
  driver.trigger.startAnyOptionActionForPlaylistItem(item);
  EXPECT_EQ(driver.trigger.nextActionIndex(), 0);
  // One update short of the action's time: nothing runs and the index stays where it is.
  EXPECT_FALSE(driver.trigger.executeActionsIfNeeded(item, 0.45, "Show.xpls"));
  EXPECT_EQ(driver.trigger.nextActionIndex(), 0);
  const auto first = driver.trigger.executeActionsIfNeeded(item, 0.5, "Show.xpls");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->index, 0);
  EXPECT_EQ(driver.trigger.nextActionIndex(), 1);
  // Being 6 s late does not cancel an action. This was the last one, so the index becomes -1,
  // which marks the walk as ended.
  ASSERT_TRUE(driver.trigger.executeActionsIfNeeded(item, 7.0, "Show.xpls"));
  EXPECT_EQ(driver.trigger.nextActionIndex(), -1);
  EXPECT_FALSE(driver.trigger.executeActionsIfNeeded(item, 9.0, "Show.xpls"));
  // A seek back does not run them again; a new start of the item does.
  EXPECT_FALSE(driver.trigger.executeActionsIfNeeded(item, 0.0, "Show.xpls"));
  driver.trigger.startAnyOptionActionForPlaylistItem(item);
  EXPECT_EQ(driver.trigger.nextActionIndex(), 0);
  // Starting with no item ends the walk that the previous start had just opened at index 0.
  driver.trigger.startAnyOptionActionForPlaylistItem(nullptr);
  EXPECT_EQ(driver.trigger.nextActionIndex(), -1);
  EXPECT_FALSE(driver.trigger.executeActionsIfNeeded(nullptr, 9.0, "Show.xpls"));
  // Just the two runs from the first walk: the restart set the index back but ran nothing by
  // itself.
  EXPECT_EQ(driver.application.runs.size(), 2u);
}

TEST(TimedItemActionTrigger, AnActionsListShortenedUnderTheWalkRunsNothingPastItsEnd) {
  UpdateDriver driver;
  driver.application.scripts = {"A", "B"};
  // Both are due at once, but a call runs one action, so after the first call the walk stands at
  // index 1.
  const PlaylistItem::Ptr item = itemWith({action(0, "A"), action(0, "B")});
  driver.trigger.startAnyOptionActionForPlaylistItem(item);
  ASSERT_TRUE(driver.trigger.executeActionsIfNeeded(item, 0, "Show.xpls"));
  // Index 1 now lies past the end of the one-entry list. The trigger has to check it against the
  // item's current actions, not the list seen at the start.
  item->setActions({action(0, "A")});
  EXPECT_FALSE(driver.trigger.executeActionsIfNeeded(item, 1, "Show.xpls"));
}

TEST(TimedItemActionTrigger, EachRunIsLoggedWithTheDocumentAndUnknownNamesOnlyThat) {
  UpdateDriver driver;
  driver.application.scripts = {"Lights"};
  // The ten updates reach 0.45 s. The actions at 0.1 and 0.2 fall due at updates 2 and 4.
  const Runs ran = driver.play(itemWith({action(0.1, "Ghost", "boo"), action(0.2, "Lights", "red")}), 10);
  EXPECT_EQ(ran, (Runs{{2, "Ghost"}, {4, "Lights"}})) << "the trigger advances past the unknown name";
  ASSERT_EQ(driver.logged.size(), 2u);
  // Pairs a message with its index in `logged`. The unknown "Ghost" is logged like a known name,
  // though it never enters `runs`.
  const std::pair<const char*, int> expected[] = {{"Executing action: Ghost", 0}, {"Executing action: Lights", 1}};
  for (const auto& [message, index] : expected) {
    const LogLine& line = driver.logged[std::size_t(index)];
    EXPECT_EQ(line.message, message);
    EXPECT_EQ(line.documentName, "Show.xpls");
    EXPECT_EQ(line.level, VNKLogLevelDetail);
    EXPECT_FALSE(line.show);
  }
  EXPECT_EQ(driver.application.runs, (std::vector<std::pair<QString, QString>>{{"Lights", "red"}}));
  EXPECT_TRUE(driver.application.asRun.empty()) << "no as-run lines unless asked for";
}

TEST(TimedItemActionTrigger, AsRunLinesWhenAskedFor) {
  UpdateDriver driver;
  // Set after the trigger was built, so the setting must be read when an action runs, not at
  // construction.
  driver.defaults.setBool("Log_actions_in_as_run_logs", true);
  driver.application.scripts = {"Lights"};
  // The parameter holds a %1 and a tab, which must come through unchanged: chained QString::arg()
  // calls would take the %1 for a placeholder. The unknown name gets a line too.
  driver.play(itemWith({action(0, "Lights", "red"), action(0, "Ghost", "a%1b\tc")}), 3);
  EXPECT_EQ(driver.application.asRun, (std::vector<std::pair<QString, QString>>{
                                          {"ACTION\tLights\tred", "Show.xpls"}, {"ACTION\tGhost\ta%1b\tc", "Show.xpls"}}));
  EXPECT_EQ(driver.application.asRunFlags, (std::vector<std::pair<bool, bool>>{{false, false}, {false, false}}));
}

TEST(TimedItemActionTrigger, RunsOnlyWhilePlayingPausedOrHoldingTheFirstFrame) {
  // The raw numbers 6 and -1 must be refused like the statuses that run nothing.
  const std::pair<int32_t, bool> statuses[] = {{EnginePlaybackStatusClosed, false}, {EnginePlaybackStatusStopped, false},
                                               {EnginePlaybackStatusPlaying, true},  {EnginePlaybackStatusPaused, true},
                                               {EnginePlaybackStatusHoldLastFrame, false}, {EnginePlaybackStatusHoldFirstFrame, true},
                                               {6, false}, {-1, false}};
  for (const auto& [status, runs] : statuses) EXPECT_EQ(TimedItemActionTrigger::runsInStatus(status), runs) << status;
}

}  // namespace
