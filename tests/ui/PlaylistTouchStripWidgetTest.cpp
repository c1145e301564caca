// The touch strip in the real playlist window: its bar at the bottom with the items in order,
// what the lock greys, the timeline popover's scrubber, the operator's set and the View toggle.

#include "PlaylistDocument.h"
#include "PlaylistTouchStrip.h"
#include "PlaylistTouchStripItems.h"
#include "RealPlaylistWindow.h"
#include "UserDefaults.h"
#include "VNKCustomTouchSlider.h"

#include <QAction>
#include <QFrame>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using namespace PlaylistTouchStripItems;

class TouchStripWindowTest : public ::testing::Test, protected RealPlaylistWindow {
 protected:
  void TearDown() override { resetItems(UserDefaults::standardUserDefaults()); }
  PlaylistTouchStrip* strip() const { return window_->touchStrip(); }
  // The strip's controls, left to right, by object name.
  QStringList controlNames() const {
    QStringList names;
    for (QAction* action : strip()->actions()) {
      if (QWidget* widget = strip()->widgetForAction(action)) names << widget->objectName();
    }
    return names;
  }
  QToolButton* button(const char* name) const {
    return strip()->findChild<QToolButton*>(identifierPrefix() + QString::fromLatin1(name));
  }
};

TEST_F(TouchStripWindowTest, BarAtTheBottomWithTheDefaultItemsInOrder) {
  open(QStringLiteral("AB"));
  ASSERT_TRUE(strip());
  EXPECT_EQ(window_->toolBarArea(strip()), Qt::BottomToolBarArea);
  EXPECT_EQ(strip()->height(), PlaylistTouchStrip::kHeight);
  EXPECT_EQ(controlNames(), defaultItemIdentifiers());
  struct Width {
    const char* name;
    int width;
    const char* label;
  };
  for (const Width& w : {Width{"lockButtonItem", 40, "Lock"}, Width{"chainModeButtonItem", 52, "Chain"},
                         Width{"loopModeButtonItem", 46, "Loop"}, Width{"cueModeButtonItem", 46, "Cue Mode"},
                         Width{"keyModeButtonItem", 46, "Alpha Key"}, Width{"timelinePopoverButtonItem", 46, "Timeline"}}) {
    QToolButton* control = button(w.name);
    ASSERT_TRUE(control) << w.name;
    EXPECT_EQ(control->width(), w.width) << w.name;
    EXPECT_EQ(control->toolTip(), w.label);
    EXPECT_FALSE(control->icon().isNull()) << w.name;
  }
  auto* segments = strip()->findChild<QWidget*>(identifierPrefix() + QStringLiteral("playbackControlsItem"));
  ASSERT_TRUE(segments);
  const QList<QToolButton*> buttons = segments->findChildren<QToolButton*>();
  ASSERT_EQ(buttons.size(), 5);
  for (QToolButton* segment : buttons) EXPECT_EQ(segment->width(), 50);
}

// Locking greys every control but the lock, which shows it is on; unlocking gives them back.
TEST_F(TouchStripWindowTest, LockGreysEveryControlButTheLock) {
  open(QStringLiteral("AB"));
  for (const bool locked : {true, false}) {
    player_.setIsLocked(locked);
    for (QToolButton* control : strip()->findChildren<QToolButton*>()) {
      // The strip's own, not the bar's extension button or the popover's.
      const QString name = control->objectName();
      if (!name.startsWith(identifierPrefix()) && !name.startsWith(QLatin1String("segment"))) continue;
      const bool isLock = control == button("lockButtonItem");
      const bool isKey = control == button("keyModeButtonItem");  // no key channel here
      EXPECT_EQ(control->isEnabled(), isLock || (!locked && !isKey)) << control->objectName().toStdString();
    }
    EXPECT_EQ(button("lockButtonItem")->isChecked(), locked);
  }
  // The strip's lock locks.
  QTest::mouseClick(button("lockButtonItem"), Qt::LeftButton);
  EXPECT_TRUE(player_.locked);
  EXPECT_FALSE(button("chainModeButtonItem")->isEnabled());
}

// The timeline button opens a popup over the strip; a press, a drag and a release on its slider
// seek the playing item and resume it.
TEST_F(TouchStripWindowTest, TimelinePopoverScrubsThePlayingItem) {
  open(QStringLiteral("AB"));
  for (std::size_t index = 0; index < 2; ++index) {
    const PlaylistItem::Ptr item = document_->playlistItemAtIndex(index);
    item->setMediaFileDurationInSeconds(40);
    item->updateDuration();
  }
  window_->move(100, 300);
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
  player_.statusNow = 2;
  player_.playing = document_->playlistItemAtIndex(1);
  player_.position = 2;
  player_.setDelegate(controller_);
  controller_->playbackStatusDidChange(2);
  player_.calls.clear();

  QTest::mouseClick(button("timelinePopoverButtonItem"), Qt::LeftButton);
  QFrame* popover = strip()->timelinePopover();
  ASSERT_TRUE(popover);
  EXPECT_TRUE(popover->isVisible());
  EXPECT_EQ(popover->windowType(), Qt::Popup);
  EXPECT_LE(popover->geometry().bottom(), strip()->mapToGlobal(QPoint(0, 0)).y());
  VNKCustomTouchSlider* slider = strip()->timelineSlider();
  ASSERT_TRUE(slider);
  const int free = slider->width() - 6;
  QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(3 + free / 4, 8));
  EXPECT_TRUE(controller_->isDraggingTouchBarTimelineSlider());
  ASSERT_EQ(player_.calls.size(), 1);
  // A quarter of the 40-s item.
  ASSERT_TRUE(player_.calls.front().startsWith(QStringLiteral("seek "))) << player_.calls.front().toStdString();
  EXPECT_NEAR(player_.calls.front().mid(5).toDouble(), 10, 0.25);
  QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(3 + free / 4, 8));
  EXPECT_FALSE(controller_->isDraggingTouchBarTimelineSlider());
  EXPECT_EQ(player_.calls.back(), "resume");
  // The 50 ms update moves it again.
  controller_->setTimelineSliderTouchBarValue(0.75);
  EXPECT_NEAR(slider->doubleValue(), 0.75, 1e-4);
}

// The operator's set is the strip's: an item taken off is gone after the reload, and back in
// its place when added again.
TEST_F(TouchStripWindowTest, CustomisedSetIsShown) {
  open(QStringLiteral("AB"));
  UserDefaults& defaults = UserDefaults::standardUserDefaults();
  const QString loop = identifierPrefix() + QStringLiteral("loopModeButtonItem");
  toggleItem(defaults, loop);
  strip()->reloadItems();
  QStringList expected = defaultItemIdentifiers();
  expected.removeAll(loop);
  EXPECT_EQ(controlNames(), expected);
  EXPECT_FALSE(button("loopModeButtonItem"));
  toggleItem(defaults, loop);
  strip()->reloadItems();
  EXPECT_EQ(controlNames(), defaultItemIdentifiers());
}

TEST_F(TouchStripWindowTest, ViewMenuItemShowsAndHidesTheStrip) {
  open(QStringLiteral("AB"));
  QAction* toggle = window_->showTouchStripAction();
  ASSERT_TRUE(toggle);
  EXPECT_EQ(toggle->objectName(), "showTouchStripAction");
  EXPECT_TRUE(toggle->isChecked());
  EXPECT_FALSE(strip()->isHidden());
  toggle->trigger();
  EXPECT_TRUE(strip()->isHidden());
  toggle->trigger();
  EXPECT_FALSE(strip()->isHidden());
}

}  // namespace
