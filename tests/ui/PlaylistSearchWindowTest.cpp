// The real playlist window's search bar and scrolling on the offscreen platform: the find keys,
// typing into the field, Escape in the field, the wrap overlay and auto-follow on the real table.

#include "DraggableTableView.h"
#include "PlaylistDocument.h"
#include "PlaylistSearchBar.h"
#include "PlaylistWindow.h"
#include "PlaylistWindowController.h"
#include "RealPlaylistWindow.h"
#include "TestSupport.h"

#include <QAbstractAnimation>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Opens a real window of sixty clips, finds its widgets by object name and gives the table the
// focus, so that the tests can send keys or move the scroll bar and then read the label, the
// selection and the controller. Many effects arrive late, through animations or queued work, so
// the tests spin the main queue before they check a final state. The widget pointers are borrowed
// from the window and hold only until TearDown() closes it.
class PlaylistSearchWindowTest : public ::testing::Test, protected RealPlaylistWindow {
 protected:
  void SetUp() override {
    // Sixty rows, far more than the window shows.
    open(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz01234567"));
    // A fatal assertion inside open() returns only from open(), so SetUp() has to stop here itself
    // before it uses window_.
    ASSERT_FALSE(HasFatalFailure());
    table_ = window_->findChild<DraggableTableView*>(QStringLiteral("tableView"));
    bar_ = window_->findChild<PlaylistSearchBar*>(QStringLiteral("searchView"));
    field_ = window_->findChild<QLineEdit*>(QStringLiteral("searchField"));
    label_ = window_->findChild<QLabel*>(QStringLiteral("matchNumberLabel"));
    ASSERT_TRUE(table_ && bar_ && field_ && label_);
    window_->show();
    window_->activateWindow();
    // Qt gives the keyboard focus only inside an active window, so the hasFocus() checks depend on
    // this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
    table_->setFocus();
    TestSupport::drainMainQueue();
  }
  void TearDown() override { close(); }
  void name(int row, const QString& text) { document_->playlistItemAtIndex(std::size_t(row))->setDisplayName(text); }
  // Waits for the visibility and for the end of the slide. Any animation child counts as running,
  // so the wait ends only once the bar has none left.
  bool waitForBar(bool visible) {
    return TestSupport::spinMainQueueUntil([&] {
      const QAbstractAnimation* running = bar_->findChild<QAbstractAnimation*>();
      return bar_->isVisible() == visible && !running;
    });
  }

  DraggableTableView* table_ = nullptr;
  PlaylistSearchBar* bar_ = nullptr;
  QLineEdit* field_ = nullptr;
  QLabel* label_ = nullptr;
};

TEST_F(PlaylistSearchWindowTest, TheFindKeysShowTheBarAndTypingFindsTheMatches) {
  name(3, QStringLiteral("Evening NEWS"));
  // One match is in capitals and the other starts a longer word, so the search has to ignore case
  // and find parts of names.
  name(9, QStringLiteral("newsflash"));
  EXPECT_FALSE(bar_->isVisible());
  QTest::keyClick(table_, Qt::Key_F, Qt::ControlModifier);
  ASSERT_TRUE(waitForBar(true));
  EXPECT_TRUE(field_->hasFocus());
  EXPECT_EQ(label_->text(), "Search Result");
  EXPECT_GT(bar_->height(), 0);
  EXPECT_LT(bar_->geometry().bottom(), table_->geometry().top());

  QTest::keyClicks(field_, QStringLiteral("news"));
  EXPECT_EQ(label_->text(), "2 matches");
  EXPECT_EQ(table_->selectedRowIndexes(), IndexSet{3});

  // Ctrl+G from the field finds the next; Ctrl+Shift+G the previous, wrapping to the end.
  QTest::keyClick(field_, Qt::Key_G, Qt::ControlModifier);
  EXPECT_EQ(table_->selectedRowIndexes(), IndexSet{9});
  QTest::keyClick(field_, Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(table_->selectedRowIndexes(), IndexSet{3});
  EXPECT_FALSE(window_->returnToBeginningEndingView()->isVisible());
  QTest::keyClick(field_, Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
  // Row 3 is the first match, so going back from it wraps to the last one, row 9. Only this step
  // may show the overlay.
  EXPECT_EQ(table_->selectedRowIndexes(), IndexSet{9});
  EXPECT_TRUE(window_->returnToBeginningEndingView()->isVisible());
  EXPECT_EQ(window_->findChild<QLabel*>(QStringLiteral("returnToBeginningEndingImageView"))->property("imageName"),
            "returnToEnding");
  // The overlay fades in and out, then hides.
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return !window_->returnToBeginningEndingView()->isVisible(); }));
}

TEST_F(PlaylistSearchWindowTest, EscapeInTheFieldHidesTheBarAndKeepsTheSelection) {
  controller_->showSearchView();
  ASSERT_TRUE(waitForBar(true));
  QTest::keyClicks(field_, QStringLiteral("C"));
  // "C" is row 2 and "c" is row 28, so both match and the first is taken.
  ASSERT_EQ(table_->selectedRowIndexes(), IndexSet{2});

  QTest::keyClick(field_, Qt::Key_Escape);
  // The bar counts as not shown at once, while the widget stays visible until its animation is
  // over.
  EXPECT_FALSE(bar_->isShown());
  ASSERT_TRUE(waitForBar(false));
  EXPECT_EQ(table_->selectedRowIndexes(), IndexSet{2});
  EXPECT_TRUE(table_->hasFocus());

  // Escape elsewhere keeps its standard meaning: the table's selection is cleared.
  QTest::keyClick(table_, Qt::Key_Escape);
  EXPECT_TRUE(table_->selectedRowIndexes().empty());
}

TEST_F(PlaylistSearchWindowTest, TheRealTableScrollsByPixelsToAQuarterDownAndFollowsThePlayingRow) {
  const int rowHeight = table_->visualRect(table_->model()->index(0, 0)).height();
  ASSERT_GT(rowHeight, 0);
  const int visibleRows = table_->viewport()->height() / rowHeight;
  // With at least five visible rows the integer quarter is 1 or more, so the offset below is never
  // zero. With 12 visible rows, row 40 leaves row 37 at the top.
  ASSERT_GT(visibleRows, 4);
  QScrollBar* scrollBar = table_->verticalScrollBar();

  controller_->scrollClipToCenter(40, false);
  EXPECT_EQ(scrollBar->value(), (40 - visibleRows / 4) * rowHeight);
  EXPECT_EQ(window_->firstVisibleRow(), 40 - visibleRows / 4);
  EXPECT_TRUE(table_->isScrolling());

  // Now: an animated scroll to the playing row, which passes through places where the row is
  // hidden without ending auto-follow.
  scrollBar->setValue(0);
  controller_->setCurrentlyPlayingClip(document_->playlistItemAtIndex(30));
  controller_->now();
  EXPECT_TRUE(controller_->autoFollowPlayback());
  // The notifications stay off during the animation. With them on, the still hidden row 30 would
  // end auto-follow on the way.
  EXPECT_FALSE(controller_->boundsChangedNotificationsEnabled());
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return controller_->boundsChangedNotificationsEnabled(); }));
  EXPECT_EQ(scrollBar->value(), (30 - visibleRows / 4) * rowHeight);
  EXPECT_TRUE(controller_->autoFollowPlayback());

  // The operator scrolls the row out of view.
  scrollBar->setValue(0);
  EXPECT_FALSE(controller_->autoFollowPlayback());
}

TEST_F(PlaylistSearchWindowTest, FindStartsAfterTheRowSelectedLast) {
  name(4, QStringLiteral("x one"));
  name(6, QStringLiteral("x two"));
  QItemSelectionModel* selection = table_->selectionModel();
  selection->select(table_->model()->index(5, 0), QItemSelectionModel::ClearAndSelect);
  // Row 2 is added to the selection after row 5. The search must go on from row 2 and find row 4;
  // from row 5 it would find row 6.
  selection->setCurrentIndex(table_->model()->index(2, 0), QItemSelectionModel::Select);
  ASSERT_EQ(table_->selectedRowIndexes(), (IndexSet{2, 5}));
  window_->setSearchFieldText(QStringLiteral("x"));
  controller_->findNextClip();
  EXPECT_EQ(table_->selectedRowIndexes(), IndexSet{4});
}

}  // namespace
