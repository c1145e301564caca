// The playlist window fires the playing item's timed actions: prepared when the player reports the
// item, one due action per time-information update, only as the player's delegate while it plays,
// pauses or holds the first frame.
#include "EnginePlaybackStatus.h"
#include "FakeWindow.h"
#include "PlaylistWindowServices.h"
#include "UiTestDoubles.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The shell, with the scripts it ran as "NAME PARAMETER".
class ScriptsShell : public AsRunRecorder {
 public:
  QStringList scripts;
  bool executeActionWithName(const QString& name, const QString& parameter) override {
    scripts << name + u' ' + parameter;
    return true;
  }
};

struct ActionsWindow : FakeWindow {
  ActionsWindow(ApplicationDelegateProtocol& application, UserDefaults& defaults)
      : FakeWindow(documentOfClips(QStringLiteral("Show"), {QStringLiteral("A"), QStringLiteral("B")}, 30),
                   services(application, defaults)) {}
  static PlaylistWindowServices services(ApplicationDelegateProtocol& application, UserDefaults& defaults) {
    PlaylistWindowServices services;
    services.application = [&application]() -> ApplicationDelegateProtocol& { return application; };
    services.defaults = &defaults;
    services.center = &NotificationCenter::defaultCenter();
    services.now = [] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)); };
    return services;
  }
};

QVariantMap action(double time, const QString& name, const QString& parameter) {
  return {{"Action Time", time}, {"Action Name", name}, {"Action Parameter", parameter}};
}

class WindowActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell_.install(&player_);
    window_ = std::make_unique<ActionsWindow>(shell_, defaults_);
    item_ = window_->item(1);
    item_->setInPointInSeconds(2.0);
    item_->setActions({action(1.0, "Early", "x"), action(3.0, "Lights", "red"), action(3.0, "Fan", "on")});
  }
  void TearDown() override {
    window_.reset();
    ApplicationDelegateProtocol::setApplicationDelegate(nullptr);
  }
  // The player plays the item in `status` with the window as its delegate, and reports the item.
  void start(int32_t status, bool delegate = true) {
    player_.statusNow = status;
    player_.playing = item_;
    player_.position = 0;
    if (delegate) player_.setDelegate(window_->controller.get());
    window_->controller->playbackItemDidChange(item_);
  }
  // One update with the player at `position` (from the in point).
  void update(double position) {
    player_.position = position;
    window_->controller->updatePlaybackTimer({{"clipPositionTime", position},
                                              {"playlistElapsedTime", 30 + position},
                                              {"clipRemainingTime", 28 - position},
                                              {"playlistRemainingTime", 28 - position},
                                              {"currentlyPlayingItem", QVariant::fromValue(item_)}});
  }

  UserDefaults defaults_;
  RecordingPlayer player_;
  ScriptsShell shell_;
  std::unique_ptr<ActionsWindow> window_;
  PlaylistItem::Ptr item_;
};

TEST_F(WindowActionsTest, DueActionsRunOnePerUpdateFromTheItemsStart) {
  defaults_.setBool("Log_actions_in_as_run_logs", true);
  start(EnginePlaybackStatusPlaying);
  update(0.95);
  EXPECT_TRUE(shell_.scripts.isEmpty()) << "3.0 s is not reached at 2.95 s";
  update(1.0);
  EXPECT_EQ(shell_.scripts, QStringList{"Lights red"}) << "the action before the in point is skipped";
  update(1.05);
  EXPECT_EQ(shell_.scripts, (QStringList{"Lights red", "Fan on"}));
  update(5);
  EXPECT_EQ(shell_.scripts.size(), 2);
  EXPECT_EQ(shell_.lines.filter("ACTION"), (QStringList{"Show|ACTION\tLights\tred", "Show|ACTION\tFan\ton"}));
  // The next report of the item starts the walk again.
  window_->controller->playbackItemDidChange(item_);
  update(1.0);
  EXPECT_EQ(shell_.scripts.size(), 3);
}

// Whether an update runs the due action, by the player's status and the window's role.
TEST_F(WindowActionsTest, OnlyTheDelegateWindowRunsThemWhilePlayingPausedOrHoldingTheFirstFrame) {
  const struct {
    int32_t status;
    bool delegate;
    bool runs;
  } cases[] = {{EnginePlaybackStatusClosed, true, false},   {EnginePlaybackStatusStopped, true, false},
               {EnginePlaybackStatusPlaying, true, true},   {EnginePlaybackStatusPaused, true, true},
               {EnginePlaybackStatusHoldLastFrame, true, false}, {EnginePlaybackStatusHoldFirstFrame, true, true},
               {6, true, false},                            {EnginePlaybackStatusPlaying, false, false},
               {EnginePlaybackStatusHoldFirstFrame, false, false}};
  for (const auto& row : cases) {
    SCOPED_TRACE(std::to_string(row.status) + (row.delegate ? " delegate" : " other window"));
    shell_.scripts.clear();
    player_.setDelegate(nullptr);
    start(row.status, row.delegate);
    update(1.0);
    EXPECT_EQ(shell_.scripts, row.runs ? QStringList{"Lights red"} : QStringList{});
  }
}

TEST_F(WindowActionsTest, NothingRunsUntilThePlayerReportsTheItem) {
  player_.statusNow = EnginePlaybackStatusPlaying;
  player_.playing = item_;
  player_.setDelegate(window_->controller.get());
  window_->controller->setCurrentlyPlayingClip(item_);
  update(1.0);
  EXPECT_TRUE(shell_.scripts.isEmpty());
}

}  // namespace
