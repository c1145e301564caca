// The application delegate's time read-outs: each command opens one more window, all follow the
// same time information with their own choices, and a closed one leaves the list and the others
// running.

#include "PlaylistItem.h"
#include "ShellHarness.h"
#include "TimeInformationWindow.h"
#include "TimeInformationWindowController.h"
#include "TimeInformations.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

namespace {

using Field = TimeInformationWindowView::Field;

// Builds one report for a clip `position` seconds into `duration`. For playingAt(8, 33) the clip
// position is 8, the clip's remaining time 25, the time code 3608, the playlist's remaining time
// 592 and its elapsed time 68. All of these differ, so a read-out that follows the wrong key shows
// a wrong number.
QVariantMap playingAt(double position, double duration) {
  PlaylistItem::Ptr item = PlaylistItem::createWithMediaFilePath(QStringLiteral("/media/readout/opening.mov"));
  item->setDisplayName(QStringLiteral("Opening"));
  return {{kTimeInformationClipPositionTimeKey, position},
          {kTimeInformationClipRemainingTimeKey, duration - position},
          {kTimeInformationTimeCodePositionKey, 3600 + position},
          {kTimeInformationPlaylistRemainingTimeKey, 600 - position},
          {kTimeInformationPlaylistElapsedTimeKey, 60 + position},
          {kTimeInformationInternalMacClockKey, 43200.0},
          {kTimeInformationVideoPlayerIsPlayingKey, true},
          {kTimeInformationCurrentlyPlayingItemKey, QVariant::fromValue(item)}};
}

// Null when the controller has no view or a view of another class. Apart from the first test, the
// callers use the result without checking it.
TimeInformationWindow* windowOf(TimeInformationWindowController* controller) {
  return dynamic_cast<TimeInformationWindow*>(controller->view());
}

// Picks an entry by the tag stored as its item data, not by its position. Setting the index from
// code does not make a QComboBox emit activated, which it keeps for a user's choice, so the signal
// is emitted by hand.
void choose(TimeInformationWindowController* controller, int tag) {
  QComboBox* popUp = windowOf(controller)->timeInformationPopUpButton();
  const int index = popUp->findData(tag);
  popUp->setCurrentIndex(index);
  emit popUp->activated(index);
}

class TimeInformationShell : public ::testing::Test {
 protected:
  void SetUp() override {
    shell_.outputs = {ShellHarness::output(3, "own")};
    // Must be set before launch(), as the outputs are, since the delegate is built from them
    // there. With this factory each read-out gets a real window.
    shell_.adjustEnvironment = [](ApplicationDelegate::Environment& environment) {
      environment.makeTimeInformationView = TimeInformationWindow::makeView;
    };
    shell_.launch();
  }
  ApplicationDelegate& delegate() { return *shell_.delegate; }
  // One call on the delegate's shared time information stands for one report from the player. The
  // tests never hand a time to a window directly.
  void tick(const QVariantMap& information) { delegate().timeInformations()->setTimeInformation(information); }

  ShellHarness shell_;
};

}  // namespace

TEST_F(TimeInformationShell, EachCommandOpensOneMoreWindowFollowingTheSameTime) {
  EXPECT_TRUE(delegate().timeInformationWindowControllers().empty());
  for (int count = 1; count <= 3; ++count) {
    delegate().showTimeInformation();
    // Checked after each command, so a command that brought an open window forward instead of
    // adding one fails at once.
    ASSERT_EQ(delegate().timeInformationWindowControllers().size(), std::size_t(count));
  }
  const auto open = delegate().timeInformationWindowControllers();
  EXPECT_NE(open[0], open[1]);
  EXPECT_NE(open[1], open[2]);
  tick(playingAt(8, 33));
  for (TimeInformationWindowController* controller : open) {
    ASSERT_TRUE(windowOf(controller));
    EXPECT_TRUE(windowOf(controller)->isVisible());
    // No choice was made in these windows, so they show the clip's remaining time: 33 - 8 = 25.
    EXPECT_EQ(controller->timeInformationToDisplayAsDouble(), 25);
    EXPECT_EQ(windowOf(controller)->text(Field::timeField), "00:00:25");
    EXPECT_EQ(windowOf(controller)->text(Field::currentClipValue), "Opening");
  }
}

TEST_F(TimeInformationShell, TwoWindowsShowDifferentTimesAndClosingOneLeavesTheOther) {
  delegate().showTimeInformation();
  delegate().showTimeInformation();
  auto open = delegate().timeInformationWindowControllers();
  ASSERT_EQ(open.size(), 2u);
  // Tag 1 is the clip's position. Chosen in the second window only, it makes the same report read
  // 8 there and 25 in the first.
  choose(open[1], 1);
  tick(playingAt(8, 33));
  EXPECT_EQ(open[0]->timeInformationToDisplayAsDouble(), 25);
  EXPECT_EQ(open[1]->timeInformationToDisplayAsDouble(), 8);

  // A QPointer turns null when its object is deleted, so it can be asked about the window after
  // the close.
  QPointer<TimeInformationWindow> closed = windowOf(open[0]);
  ASSERT_TRUE(closed->close());
  EXPECT_EQ(delegate().timeInformationWindowControllers(), std::vector<TimeInformationWindowController*>{open[1]});
  // No event loop runs in the test, so a deletion left to deleteLater is still pending here.
  // Sending the deferred deletes carries it out, and the pointer can then be checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(closed.isNull()) << "the closed window is freed with its read-out";

  // A new position, 9 instead of 8, proves that the remaining window still receives reports and
  // does not merely keep its last text.
  tick(playingAt(9, 33));
  EXPECT_EQ(open[1]->timeInformationToDisplayAsDouble(), 9);
  EXPECT_EQ(windowOf(open[1])->text(Field::timeField), "00:00:09");
}

TEST_F(TimeInformationShell, NothingPlayingShowsDashesAndKeepsTheName) {
  delegate().showTimeInformation();
  TimeInformationWindowController* controller = delegate().timeInformationWindowControllers().front();
  tick(playingAt(8, 33));
  // The times stay in the report, so the dashes can come only from the playing flag. The item is
  // taken out as well, so the name still shown is the one remembered from the report before.
  QVariantMap stopped = playingAt(8, 33);
  stopped.insert(kTimeInformationVideoPlayerIsPlayingKey, false);
  stopped.remove(kTimeInformationCurrentlyPlayingItemKey);
  tick(stopped);
  EXPECT_EQ(windowOf(controller)->text(Field::timeField), "--:--:--");
  EXPECT_EQ(windowOf(controller)->text(Field::currentClipValue), "Opening");
}

// Uses its own harness without the view factory, so the controller has no view and its value is
// read directly. With no window to close, the test takes the controller off the list itself.
TEST(TimeInformationShellHeadless, WithoutWindowsTheReadOutsStillFollow) {
  ShellHarness shell;
  shell.outputs = {ShellHarness::output(3, "own")};
  ApplicationDelegate& delegate = shell.launch();
  delegate.showTimeInformation();
  ASSERT_EQ(delegate.timeInformationWindowControllers().size(), 1u);
  TimeInformationWindowController* controller = delegate.timeInformationWindowControllers().front();
  EXPECT_EQ(controller->view(), nullptr);
  delegate.timeInformations()->setTimeInformation(playingAt(8, 33));
  EXPECT_EQ(controller->timeInformationToDisplayAsDouble(), 25);
  delegate.removeTimeInformationWindowController(controller);
  EXPECT_TRUE(delegate.timeInformationWindowControllers().empty());
  delegate.removeTimeInformationWindowController(controller);  // not in the list: nothing
}
