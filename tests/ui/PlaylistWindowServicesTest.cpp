// A playlist window made with services of its own: its as-run lines, defaults, clock and alerts
// are those it was given, never the program's.

#include "EnginePlaybackStatus.h"
#include "PlaylistDocument.h"
#include "PlaylistItemTypes.h"
#include "PlaylistWindowController.h"
#include "PlaylistWindowServices.h"
#include "ScriptedAlertPresenter.h"
#include "TestSupport.h"
#include "UiTestDoubles.h"
#include "UserDefaults.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Checks that a playlist window controller built with its own services works through them and not
// through the installed application. Two sets of doubles stand side by side: a given application
// and player, and an installed application with another player, whose records the as-run test
// expects to stay empty. SetUp fills a two-clip document, hands the services to the controller and
// attaches a fake view. Tests that need playback call follow first, then drive the controller and
// read the doubles.
PlaylistItem::Ptr validClip(const QString& name) {
  static const QString folder = TestSupport::makeTempDir(QStringLiteral("services"));
  const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".mov");
  QFile file(path);
  // The file is empty and serves only to exist at the path. Every test asks for A and B again in
  // the same static folder, so a file left by an earlier test is reused.
  if (!file.exists() && file.open(QIODevice::WriteOnly)) file.close();
  PlaylistItem::Ptr item = PlaylistItem::createWithMediaFilePath(path);
  item->setDisplayName(name);
  // An empty file has no length to read, so ten seconds are set by hand, before updateDuration
  // works from them.
  item->setMediaFileDurationInSeconds(10);
  item->updateDuration();
  item->setValidationStatus(ValidationStatusValid);
  return item;
}

class CapturingPlayer : public RecordingPlayer {
 public:
  QString capturedPath;
  void captureCurrentFrameToFileAtPath(const QString& path) override { capturedPath = path; }
};

// The program's delegate stays installed: whatever reaches it came through the wrong door.
class WindowServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    installed_.player = &installedPlayer_;
    // Installed before the document and the controller are made, so a call that went to the
    // program's delegate during their setup would be recorded too.
    ApplicationDelegateProtocol::setApplicationDelegate(&installed_);
    given_.player = &player_;
    document_ = std::make_unique<PlaylistDocument>();
    document_->setDisplayName(QStringLiteral("Show"));
    PlaylistDocument::Items items{validClip(QStringLiteral("A")), validClip(QStringLiteral("B"))};
    document_->insertClips(items, indexSetWithIndexesInRange(0, items.size()), std::nullopt, true);

    PlaylistWindowServices services;
    // The services hold this fixture's address and pointers to its members, so the controller must
    // be gone before the fixture is.
    services.application = [this]() -> ApplicationDelegateProtocol& { return given_; };
    services.defaults = &defaults_;
    services.center = &center_;
    services.alertPresenter = [this] { return &alerts_; };
    // A fixed time, 4 March 2026 at 05:06:07, makes a name built from the clock the same on every
    // run.
    services.now = [] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)); };
    controller_ = std::make_shared<PlaylistWindowController>(*document_, std::move(services));
    view_ = std::make_shared<FakePlaylistWindowView>();
    controller_->setView(view_);
  }
  void TearDown() override {
    // The controller was built on a reference to the document, so it is released first.
    controller_.reset();
    document_.reset();
    ApplicationDelegateProtocol::setApplicationDelegate(nullptr);
  }
  // The window follows its player, which plays the first item.
  void follow(int32_t status) {
    // The player's status, item and delegate are in place before the controller is told, so
    // whatever it asks back agrees with the report.
    player_.statusNow = status;
    player_.playing = document_->playlistItemAtIndex(0);
    player_.setDelegate(controller_.get());
    controller_->setCurrentlyPlayingClip(player_.playing);
    controller_->playbackStatusDidChange(status);
    // The status report may itself write as-run lines; clearing them last leaves each test only
    // the lines of its own steps.
    given_.lines.clear();
  }

  RecordingPlayer installedPlayer_;
  AsRunRecorder installed_;
  CapturingPlayer player_;
  AsRunRecorder given_;
  UserDefaults defaults_;
  NotificationCenter center_;
  ScriptedAlertPresenter alerts_;
  std::unique_ptr<PlaylistDocument> document_;
  std::shared_ptr<PlaylistWindowController> controller_;
  std::shared_ptr<FakePlaylistWindowView> view_;
};

TEST_F(WindowServicesTest, TheGivenApplicationHasThePlayerAndTheAsRunLines) {
  EXPECT_EQ(controller_->videoPlayer(), &player_);
  follow(EnginePlaybackStatusPlaying);
  // Going from playing to paused must give exactly one line, headed by the document's display
  // name: "Show|PAUSE ON".
  controller_->playbackStatusDidChange(EnginePlaybackStatusPaused);
  EXPECT_EQ(given_.lines, QStringList{QStringLiteral("Show|PAUSE ON")});
  EXPECT_TRUE(installed_.lines.isEmpty());
  EXPECT_TRUE(installedPlayer_.calls.isEmpty());
}

TEST_F(WindowServicesTest, TheGivenDefaultsKeepTheWindowsChoices) {
  controller_->detailsLevelSegmentedControlPushed(2);
  controller_->showPlaylistRemainingSelected(true);
  EXPECT_EQ(defaults_.integerForKey(QStringLiteral("DefaultDetailsLevel")), 2);
  EXPECT_TRUE(defaults_.boolForKey(QStringLiteral("showPlaylistRemaining")));
  // The level goes to two places: the given defaults and the document itself.
  EXPECT_EQ(document_->detailsLevel(), 2u);
}

TEST_F(WindowServicesTest, TheCapturedFrameIsNamedByTheGivenClock) {
  const QString folder = TestSupport::makeTempDir(QStringLiteral("captures"));
  defaults_.setObject(QStringLiteral("JPEGDestinationFolder"), folder);
  follow(EnginePlaybackStatusPlaying);
  controller_->captureCurrentFrame();
  EXPECT_EQ(player_.capturedPath, QDir(folder).filePath(QStringLiteral("202603i-04 05h06m07s")));
}

TEST_F(WindowServicesTest, AlertsGoToTheGivenPresenter) {
  follow(EnginePlaybackStatusPlaying);
  document_->playlistItemAtIndex(0)->setIsLocked(true);
  view_->selection = IndexSet{0};
  // The selected item is locked and no answer is scripted for the alert, so the request must end
  // in one warning with both items still in the document.
  controller_->deleteSelection();
  ASSERT_EQ(alerts_.alerts().size(), 1u);
  EXPECT_EQ(alerts_.alerts().front().messageText, QStringLiteral("Warning!"));
  EXPECT_EQ(document_->playlistItemsCount(), 2u);
}

}  // namespace
