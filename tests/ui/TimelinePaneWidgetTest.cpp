// The Timeline pane's widgets on the offscreen platform: they mirror the pane and forward edits.
#include "TimelinePaneTestSupport.h"

#include "InOutCustomSlider.h"
#include "InOutPointViewer.h"
#include "TimelineClipInspectorView.h"
#include "TimelineTouchStrip.h"
#include "TimelineTouchStripItems.h"
#include "UserDefaults.h"

#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Puts the real view over the fixture's pane. `view_` is declared after `defaults_`, and the pane
// belongs to the base class, so the view is destroyed while both still exist.
class TimelinePaneWidgetTest : public TimelinePaneFixture {
 protected:
  template <typename T>
  T* child(const char* name) const {
    // Searches the whole widget tree by object name and type, and gives null if either fails to
    // match. Most callers use the result directly, so renaming a widget in the view would crash
    // them.
    return view_->findChild<T*>(QString::fromLatin1(name));
  }

  UserDefaults defaults_;
  std::unique_ptr<TimelineClipInspectorView> view_ = std::make_unique<TimelineClipInspectorView>(pane_, &defaults_);
};

TEST_F(TimelinePaneWidgetTest, TheOutletsAreThere) {
  EXPECT_EQ(view_->size(), QSize(376, 369));
  for (const char* name : {"contentView", "assetPlayerView", "mediaOfflineLabel", "inOutContentView",
                           "currentPositionTextField", "inPointTextField", "outPointTextField", "durationLabel",
                           "mediaDurationField", "positionSlider", "playPauseButton", "inPointSegmentedControl",
                           "outPointSegmentedControl", "inOutPointViewer", "splitButton", "selectionValidationLabel",
                           "actionsView", "actionsTableView", "addActionButton", "deleteActionButton",
                           "changeTimeActionsButton", "goToActionTimeButton"}) {
    // Asking for a plain QWidget accepts any widget class, and the streamed name tells which
    // outlet is missing.
    EXPECT_TRUE(child<QWidget>(name)) << name;
  }
  EXPECT_TRUE(child<InOutCustomSlider>("positionSlider"));
  EXPECT_TRUE(child<InOutPointViewer>("inOutPointViewer"));
  QVBoxLayout* host = view_->assetPlayerLayout();
  ASSERT_TRUE(host);
  EXPECT_EQ(host->parentWidget(), view_->assetPlayerView());
  // Default QMargins are all zero, so the preview can fill its host to the edges.
  EXPECT_EQ(host->contentsMargins(), QMargins());
}

TEST_F(TimelinePaneWidgetTest, TheFieldsMirrorTheItemAndTypedPointsAreMarked) {
  const PlaylistItem::Ptr item = timelineClip("Widget", 60);
  // Not read again below, but it keeps the item in a playlist while the field edits it.
  TimelineDocument document({item});
  view_->show();
  show({item});
  EXPECT_FALSE(child<QWidget>("contentView")->isHidden());
  EXPECT_EQ(child<QLineEdit>("mediaDurationField")->text(), pane_.state().mediaDurationText);
  // The line above ties the field to the pane's state; this one fixes the value itself: 60 seconds
  // is one minute and no frames.
  EXPECT_EQ(child<QLineEdit>("mediaDurationField")->text(), "00:01:00:00");
  EXPECT_FALSE(child<QLineEdit>("mediaDurationField")->isEnabled());

  QLineEdit* in = child<QLineEdit>("inPointTextField");
  in->setFocus();
  // Selecting everything makes the typed text replace the old text instead of adding to it; Return
  // then commits it.
  in->selectAll();
  QTest::keyClicks(in, "00:00:05:00");
  QTest::keyClick(in, Qt::Key_Return);
  EXPECT_TRUE(item->hasInPoint());
  EXPECT_EQ(item->inPointInSeconds(), 5);
  EXPECT_EQ(in->text(), "00:00:05:00");

  in->selectAll();
  // Text that is not a time must change nothing: the in point stays at 5 seconds and the field
  // goes back to showing it.
  QTest::keyClicks(in, "later");
  QTest::keyClick(in, Qt::Key_Return);
  EXPECT_EQ(item->inPointInSeconds(), 5);
  EXPECT_EQ(in->text(), "00:00:05:00");
}

TEST_F(TimelinePaneWidgetTest, NoSelectionShowsTheLabel) {
  view_->show();
  show({});
  EXPECT_TRUE(child<QWidget>("contentView")->isHidden());
  EXPECT_EQ(child<QLabel>("selectionValidationLabel")->text(), "No Selection");
}

TEST_F(TimelinePaneWidgetTest, TheActionsAreaOpensAndItsTableEdits) {
  inspector_.actionNames = {"Lights", "Sound"};
  const PlaylistItem::Ptr item = timelineClip("Actions", 60);
  TimelineDocument document({item});
  // Times are stored in seconds and shown as timecode, so 2.0 here is 00:00:02:00 in column 1 of
  // the table.
  item->setActions({QVariantMap{{"Action Name", "Sound"}, {"Action Time", 2.0}, {"Action Parameter", ""}}});
  view_->show();
  show({item});
  EXPECT_TRUE(child<QWidget>("actionsView")->isHidden());
  child<QToolButton>("actionsDisclosureButton")->click();
  EXPECT_FALSE(child<QWidget>("actionsView")->isHidden());
  QTableWidget* table = child<QTableWidget>("actionsTableView");
  ASSERT_EQ(table->rowCount(), 1);
  EXPECT_EQ(table->item(0, 1)->text(), "00:00:02:00");

  // Setting a cell's text raises the table's change signal, so it works as a typed edit. Column 2
  // holds the parameter.
  table->item(0, 2)->setText("go");
  EXPECT_EQ(item->actions().front().toMap().value("Action Parameter"), "go");
  // An unreadable time is refused: the stored 2.0 stays and the cell returns to its timecode.
  table->item(0, 1)->setText("never");
  EXPECT_EQ(item->actions().front().toMap().value("Action Time"), 2.0);
  EXPECT_EQ(table->item(0, 1)->text(), "00:00:02:00");

  // Moves the preview away from the action at 2 seconds before another is added; the check is on
  // the row count alone.
  preview().current = 9;
  child<QToolButton>("addActionButton")->click();
  EXPECT_EQ(table->rowCount(), 2);
}

TEST_F(TimelinePaneWidgetTest, KeysAndButtonsReachThePane) {
  const PlaylistItem::Ptr item = timelineClip("Keys", 60);
  view_->show();
  show({item});
  view_->setFocus();
  // The key goes to the view itself, not to a button, and starts playback; the button click then
  // has to stop the same preview.
  QTest::keyClick(view_.get(), Qt::Key_Space);
  EXPECT_TRUE(preview().isPlaying());
  child<QToolButton>("playPauseButton")->click();
  EXPECT_FALSE(preview().isPlaying());
}

TEST_F(TimelinePaneWidgetTest, TabWalksTheInAndOutFields) {
  view_->show();
  view_->activateWindow();
  // A widget has keyboard focus only in an active window, so without this wait the hasFocus()
  // checks could fail.
  ASSERT_TRUE(QTest::qWaitForWindowActive(view_.get()));
  show({timelineClip("Tab", 60)});
  QLineEdit* in = child<QLineEdit>("inPointTextField");
  QLineEdit* out = child<QLineEdit>("outPointTextField");
  view_->setFocus();
  QTest::keyClick(view_.get(), Qt::Key_Tab);
  EXPECT_TRUE(in->hasFocus());
  QTest::keyClick(in, Qt::Key_Tab);
  EXPECT_TRUE(out->hasFocus());
  // Tab from the last field leaves both rather than going round to the in point, and the pane's
  // own record of the focus is cleared too.
  QTest::keyClick(out, Qt::Key_Tab);
  EXPECT_FALSE(in->hasFocus());
  EXPECT_FALSE(out->hasFocus());
  EXPECT_EQ(pane_.state().keyFocus, TimelinePaneState::KeyFocus::None);
}

TEST_F(TimelinePaneWidgetTest, TheStripShowsTheOperatorsSet) {
  using namespace TimelineTouchStripItems;
  TimelineTouchStrip* strip = view_->touchStrip();
  ASSERT_TRUE(strip);
  EXPECT_EQ(strip->shownIdentifiers(), defaultItemIdentifiers());
  const QString split = identifierPrefix() + "splitClipItem";
  EXPECT_FALSE(strip->findChild<QWidget*>(split));
  // The toggle goes into the defaults; the strip is then told to reload, and the button is looked
  // up only after that because it did not exist before.
  toggleItem(defaults_, split);
  strip->reloadItems();
  QToolButton* splitButton = strip->findChild<QToolButton*>(split);
  ASSERT_TRUE(splitButton);
  EXPECT_EQ(splitButton->text(), "Split");
  EXPECT_EQ(splitButton->width(), 50);

  const PlaylistItem::Ptr item = timelineClip("Strip", 60);
  // Needed for the click below: the split request reaches the test through this document's
  // recording window.
  TimelineDocument document({item});
  view_->show();
  show({item});
  // Set after show(), because preview() needs a preview to exist. 30 seconds lies inside the
  // 60-second clip, and the same number must arrive as the split position.
  preview().current = 30;
  ASSERT_TRUE(splitButton->isEnabled());
  splitButton->click();
  // Asserted, not just expected, so the test stops here instead of calling front() on an empty
  // vector.
  ASSERT_EQ(document.window->splits.size(), 1u);
  EXPECT_EQ(document.window->splits.front().position, 30);
}

}  // namespace
