// The playlist window on the real player and the free-running software output: a three-clip
// playlist played through with the keyboard and the transport control.

#include "EnginePlaybackStatus.h"
#include "PlaylistDocument.h"
#include "PlaylistItemTypes.h"
#include "PlaylistWindow.h"
#include "PlaylistWindowController.h"
#include "PlayoutShow.h"
#include "ScriptedAlertPresenter.h"
#include "SoftwareOutputPlayer.h"
#include "TestSupport.h"
#include "UiTestDoubles.h"
#include "VNKItem.h"

#include <QLabel>
#include <QMainWindow>
#include <QAbstractItemView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

using TestSupport::spinMainQueueUntil;

class PlaylistWindowPlayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(playout_.make());
    app_.install(playout_.player.get());
    PlaylistWindow::installWindowFactory();
  }

  void TearDown() override {
    if (document_ && !document_->isClosed()) document_->close();
    document_.reset();
    playout_.end();
    PlaylistDocument::setWindowControllerFactory(nullptr);
    ApplicationDelegateProtocol::setApplicationDelegate(nullptr);
    TestSupport::drainMainQueue();
    EXPECT_TRUE(VNKItem::waitForDiscardedSessions(TestSupport::kPatience));
  }

  SoftwareOutputPlayer playout_;
  AsRunRecorder app_;
  ScriptedAlertPresenter alerts_;
  std::unique_ptr<PlaylistDocument> document_;
};

TEST_F(PlaylistWindowPlayoutTest, PlaysAThreeClipPlaylistWithSpaceAndTheSegments) {
  document_ = std::make_unique<PlaylistDocument>();
  fillPlayoutShow(*document_, &alerts_);
  document_->makeWindowControllers();

  auto* controller = dynamic_cast<PlaylistWindowController*>(document_->playlistWindowController());
  ASSERT_TRUE(controller);
  auto* window = dynamic_cast<QMainWindow*>(controller->view());
  ASSERT_TRUE(window);
  auto* table = window->findChild<QAbstractItemView*>(QStringLiteral("tableView"));
  auto* pauseSegment = window->findChild<QToolButton*>(QStringLiteral("segment2"));
  auto* nextSegment = window->findChild<QToolButton*>(QStringLiteral("segment4"));
  auto* chainButton = window->findChild<QToolButton*>(QStringLiteral("chainButton"));
  auto* clipInfo = window->findChild<QLabel*>(QStringLiteral("clipInfoTextField"));
  ASSERT_TRUE(table && pauseSegment && nextSegment && chainButton && clipInfo);
  EXPECT_EQ(table->model()->rowCount(), 3);
  for (const char* outlet : {"playbackControlsSegmentedControl", "loopButton", "cueButton", "alphaKeyButton",
                             "enablePlaybackControlsButton", "elapsedBigTextField", "remainingBigTextField",
                             "durationTextField", "playerDescriptionLabel", "selectedClipCountTextField"}) {
    EXPECT_TRUE(window->findChild<QWidget*>(QString::fromLatin1(outlet))) << outlet;
  }
  const PlaylistDocument::Items items = document_->playlistItems();
  const PlaylistItem::Ptr a = items[0], b = items[1], c = items[2];
  const auto status = [&] { return playout_.player->lastPlaybackStatus(); };

  // Space in a window that does not follow the player plays the first clip.
  QTest::keyClick(table, Qt::Key_Space);
  ASSERT_TRUE(spinMainQueueUntil([&] {
    return controller->isPlayerDelegate() && status() == EnginePlaybackStatusPlaying &&
           a->playbackStatus() == PlaylistItemPlaybackStatusPlaying;
  })) << app_.lines.join(" / ").toStdString();
  EXPECT_EQ(clipInfo->text(), a->displayName());

  // Space pauses; the pause segment releases.
  QTest::keyClick(table, Qt::Key_Space);
  ASSERT_TRUE(spinMainQueueUntil([&] { return a->playbackStatus() == PlaylistItemPlaybackStatusPaused; }));
  EXPECT_EQ(status(), EnginePlaybackStatusPaused);
  QTest::mouseClick(pauseSegment, Qt::LeftButton);
  ASSERT_TRUE(spinMainQueueUntil([&] { return a->playbackStatus() == PlaylistItemPlaybackStatusPlaying; }));

  // Option+C chains the list; the next segment goes on to B, and the list plays out from there.
  QTest::keyClick(table, Qt::Key_C, Qt::AltModifier);
  EXPECT_TRUE(document_->chain());
  EXPECT_TRUE(chainButton->isChecked());
  QTest::mouseClick(nextSegment, Qt::LeftButton);
  const QString cStart = "Show|CLIP START\t" + c->displayName();
  ASSERT_TRUE(spinMainQueueUntil([&] {
    for (qsizetype at = 0; at < app_.lines.size(); ++at) {
      if (app_.lines[at].startsWith(cStart)) return app_.lines.indexOf("|PLAYBACK STOPPED", at) > at;
    }
    return false;
  })) << app_.lines.join(" / ").toStdString();

  // The looping clip may start again at any time before the skip: its later start lines are left
  // out. When the output reported Stopped before the first clip started, the window took the role
  // with that status and wrote its line first: that line is left out too.
  const QStringList expected = {"Show|CLIP START\t" + a->displayName(),
                                "Show|PAUSE ON",
                                "Show|MANUAL PAUSE OFF",
                                "Show|PAUSE OFF",
                                "Show|MANUAL SKIP TO NEXT",
                                "Show|CLIP START\t" + b->displayName(),
                                cStart,
                                "|PLAYBACK STOPPED"};
  QStringList seen;
  for (const QString& line : app_.lines) {
    const QString key = line.section(QStringLiteral(" ("), 0, 0);
    if (key == expected[0] && seen.contains(key)) continue;
    if (key == QLatin1String("|PLAYBACK STOPPED") && seen.isEmpty()) continue;
    seen << key;
  }
  EXPECT_EQ(seen.join(" / ").toStdString(), expected.join(" / ").toStdString());
  for (const PlaylistItem::Ptr& item : items) {
    EXPECT_EQ(item->playbackStatus(), PlaylistItemPlaybackStatusIdle) << item->displayName().toStdString();
  }
  EXPECT_EQ(controller->currentlyPlayingClip(), nullptr);

  // Closing asks the document, which asks to save the edited playlist: "Don't Save".
  alerts_.answerAlert(2);
  window->close();
  ASSERT_TRUE(spinMainQueueUntil([&] { return document_->isClosed(); }));
  EXPECT_EQ(document_->playlistWindowController(), nullptr);
}

}  // namespace
