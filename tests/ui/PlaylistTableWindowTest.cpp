// The real playlist window's table on the offscreen platform: the Edit menu's keys, the delete
// key, undo, a drop through the model without a drag, the row menu and the row height.

#include "DraggableTableView.h"
#include "PlaylistDocument.h"
#include "PlaylistItemListModel.h"
#include "PlaylistItemPasteboard.h"
#include "PlaylistPasteboardWatch.h"
#include "PlaylistItemRoles.h"
#include "PlaylistItemTypes.h"
#include "PlaylistWindow.h"
#include "PlaylistWindowController.h"
#include "PlaylistWindowEditing.h"
#include "RealPlaylistWindow.h"
#include "ScriptedAlertPresenter.h"
#include "TestSupport.h"
#include "UiTestDoubles.h"
#include "UndoManager.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QSignalSpy>
#include <QStyledItemDelegate>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

// Rows as tall as the details level asks.
class LevelDelegate : public QStyledItemDelegate {
 public:
  // Starts at 1 and follows the window's detailsLevelDidChange signal once a test connects it, so
  // a size hint asked for later uses the new level.
  int level = 1;
  // Only the height is replaced. The width stays what the base delegate computes for the option
  // and index.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(),
                 PlaylistWindowController::rowHeightForDetailsLevel(uint64_t(level)));
  }
};

// Each test gets its own open window on five items named A to E. The window, document and
// controller come from RealPlaylistWindow, and the tests act on the table by keys, sent events or
// model calls, then compare the order of names in the document.
class PlaylistTableWindowTest : public ::testing::Test, protected RealPlaylistWindow {
 protected:
  void SetUp() override {
    open(QStringLiteral("ABCDE"));
    // A fatal assertion inside open() returns from open() alone, so the failure has to be asked
    // for here before its window is used.
    ASSERT_FALSE(HasFatalFailure());
    table_ = window_->findChild<DraggableTableView*>(QStringLiteral("tableView"));
    ASSERT_TRUE(table_);
    window_->show();
    window_->activateWindow();
    // Keyboard focus takes effect only in an active window, so this wait comes before setFocus().
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_));
    table_->setFocus();
    TestSupport::drainMainQueue();
    // Comes after the queue is drained, so that steps left by opening the playlist are gone too.
    // Tests count undo steps from an empty stack, and one expects the undo action to be disabled
    // at first.
    document_->undoManager()->removeAllActions();
  }
  void TearDown() override { close(); }
  // Each command runs in its own turn of the event loop, as the operator's keys do: its undo
  // step closes before the next one.
  void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(table_, Qt::Key(key), modifiers);
    TestSupport::drainMainQueue();
  }
  // Joins the names in document order, so one string comparison checks order, count and duplicates
  // together.
  QString names() const {
    QString out;
    for (const PlaylistItem::Ptr& item : document_->playlistItems()) out += item->displayName();
    return out;
  }
  // Rows are added one by one with Select, which keeps those already chosen. An empty list leaves
  // nothing selected.
  void select(std::initializer_list<int> rows) {
    table_->selectionModel()->clearSelection();
    for (int row : rows) table_->selectionModel()->select(table_->model()->index(row, 0), QItemSelectionModel::Select);
  }
  // Takes the row numbers from the table and the names from the document, so a selection left on
  // the wrong rows after an edit shows up as wrong letters.
  QString selectedNames() const {
    QString out;
    for (std::size_t row : table_->selectedRowIndexes()) out += document_->playlistItemAtIndex(row)->displayName();
    return out;
  }

  // Belongs to the window's object tree, not to the fixture, and is looked up again for every
  // test.
  DraggableTableView* table_ = nullptr;
};

TEST_F(PlaylistTableWindowTest, RowsShowTheDocumentsItems) {
  ASSERT_EQ(table_->model()->rowCount(), 5);
  const QModelIndex third = table_->model()->index(2, 0);
  EXPECT_EQ(third.data().toString(), "C");
  EXPECT_EQ(third.data(PlaylistItemRoles::Item).value<PlaylistItem::Ptr>(), document_->playlistItemAtIndex(2));
  EXPECT_TRUE(table_->hasFocus());
  EXPECT_TRUE(table_->uniformItemSizes());
  // A drag offers a copy even when it reorders: the drop tests below send CopyAction without Ctrl
  // and the row still moves.
  EXPECT_EQ(table_->model()->supportedDragActions(), Qt::CopyAction);

  // An item's change repaints its row once the main thread runs.
  QSignalSpy changed(table_->model(), &QAbstractItemModel::dataChanged);
  // Two changes in a row to the same item. The test checks the row of the first signal and the
  // final text, not how many repaints came.
  document_->playlistItemAtIndex(3)->setDisplayName(QStringLiteral("D2"));
  document_->playlistItemAtIndex(3)->setDisplayName(QStringLiteral("D3"));
  ASSERT_TRUE(changed.wait(5000));
  EXPECT_EQ(changed.first().at(0).value<QModelIndex>().row(), 3);
  EXPECT_EQ(table_->model()->index(3, 0).data().toString(), "D3");

  // A change on another thread too, in one repaint of the rows between.
  changed.clear();
  // The thread is joined before the event loop runs again, so both changes are waiting when the
  // main thread gets to them. That is why exactly one signal, from row 1 to row 2, can be
  // expected.
  std::thread([&] {
    document_->playlistItemAtIndex(1)->setDisplayName(QStringLiteral("B2"));
    document_->playlistItemAtIndex(2)->setDisplayName(QStringLiteral("C2"));
  }).join();
  ASSERT_TRUE(changed.wait(5000));
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.first().at(0).value<QModelIndex>().row(), 1);
  EXPECT_EQ(changed.first().at(1).value<QModelIndex>().row(), 2);
}

// Drag events as the platform sends them: a drop lands before the nearer row edge, and the Ctrl
// key duplicates.

// An edit changes the rows it touches: no reset, the other rows and the selection stay.
TEST_F(PlaylistTableWindowTest, EditsInsertAndRemoveRowsWithoutAReset) {
  QSignalSpy reset(table_->model(), &QAbstractItemModel::modelReset);
  QSignalSpy inserted(table_->model(), &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(table_->model(), &QAbstractItemModel::rowsRemoved);
  // Row 1 is deposited at 5, one past the last row, and also stays where it was: ABCDE becomes
  // ABCDEB.
  ASSERT_TRUE(controller_->depositRows(IndexSet{1}, 5, true));
  ASSERT_EQ(names(), "ABCDEB");
  ASSERT_EQ(inserted.count(), 1);
  // Arguments 1 and 2 of rowsInserted and rowsRemoved are the first and last row, both inclusive,
  // so a single row gives the same number twice.
  EXPECT_EQ(inserted.first().at(1).toInt(), 5);
  EXPECT_EQ(inserted.first().at(2).toInt(), 5);

  select({2});
  press(Qt::Key_Delete);
  ASSERT_EQ(names(), "ABDEB");
  ASSERT_EQ(removed.count(), 1);
  // C was row 2, and it alone is reported as removed. The six rows become five.
  EXPECT_EQ(removed.first().at(1).toInt(), 2);
  EXPECT_EQ(removed.first().at(2).toInt(), 2);
  EXPECT_EQ(reset.count(), 0);
  EXPECT_EQ(table_->model()->rowCount(), 5);
}

TEST_F(PlaylistTableWindowTest, DropEventsLandBetweenRows) {
  QAbstractItemModel* model = table_->model();
  QWidget* viewport = table_->viewport();
  const QRect row2 = table_->visualRect(model->index(2, 0));
  // One pixel above the row's last line, so the nearer edge is the lower one and the drop row is
  // 3. A point just under the top edge gives 2.
  const QPoint lowerHalfOfRow2(row2.center().x(), row2.bottom() - 1);
  EXPECT_EQ(table_->dropRowAt(lowerHalfOfRow2), 3);
  EXPECT_EQ(table_->dropRowAt(QPoint(row2.center().x(), row2.top() + 1)), 2);
  // Enters, moves and drops at the point; whether the move and the drop were accepted.
  const auto dragAndDrop = [&](const QMimeData* data, Qt::DropActions offered, Qt::KeyboardModifiers keys) {
    // The events go straight to the viewport, which is where a scroll area receives drag events,
    // so no pointer or platform drag is needed.
    QDragEnterEvent enter(lowerHalfOfRow2, offered, data, Qt::LeftButton, keys);
    QApplication::sendEvent(viewport, &enter);
    QDragMoveEvent move(lowerHalfOfRow2, offered, data, Qt::LeftButton, keys);
    QApplication::sendEvent(viewport, &move);
    // Read before the drop is sent, because the drop ends the dragging state that this checks.
    const bool moveAccepted = move.isAccepted() && move.dropAction() == Qt::CopyAction && table_->isDragging();
    QDropEvent drop(QPointF(lowerHalfOfRow2), offered, data, Qt::LeftButton, keys);
    QApplication::sendEvent(viewport, &drop);
    TestSupport::drainMainQueue();
    // Holds after a refused drop as well as after an accepted one.
    EXPECT_FALSE(table_->isDragging());
    return std::make_pair(moveAccepted, drop.isAccepted());
  };

  // The caller owns what mimeData() returns. A is dropped before row 3, counted while A is still
  // in place: it leaves the front and lands between C and D, giving BCADE.
  std::unique_ptr<QMimeData> drag(model->mimeData({model->index(0, 0)}));
  ASSERT_TRUE(drag);
  EXPECT_EQ(dragAndDrop(drag.get(), Qt::CopyAction, Qt::NoModifier), std::make_pair(true, true));
  EXPECT_EQ(names(), "BCADE");

  // Row 0 is B by now. With Ctrl it stays and a duplicate goes before row 3, so BCADE becomes
  // BCABDE.
  std::unique_ptr<QMimeData> copy(model->mimeData({model->index(0, 0)}));
  ASSERT_TRUE(copy);
  EXPECT_EQ(dragAndDrop(copy.get(), Qt::CopyAction, Qt::ControlModifier), std::make_pair(true, true));
  EXPECT_EQ(names(), "BCABDE");

  // A text file from the file manager, offered for a move too: refused.
  const QString folder = TestSupport::makeTempDir(QStringLiteral("drop"));
  QFile notes(folder + QStringLiteral("/notes.txt"));
  ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
  notes.close();
  QMimeData file;
  file.setUrls({QUrl::fromLocalFile(notes.fileName())});
  EXPECT_EQ(dragAndDrop(&file, Qt::CopyAction | Qt::MoveAction, Qt::NoModifier), std::make_pair(false, false));
  EXPECT_EQ(names(), "BCABDE");
}

// Dragged files are looked at once per drag, not at every move of the pointer: a playlist file
// among them is read in full to tell whether it is one.
TEST_F(PlaylistTableWindowTest, ADragLooksAtItsFilesOnce) {
  QStringList checked;
  // Notes every path it is asked about and accepts them all, so the empty files made below are
  // enough and each look can be counted.
  controller_->setDroppedFileCheck([&](const QString& path) {
    checked << QFileInfo(path).fileName();
    return true;
  });
  const QString folder = TestSupport::makeTempDir(QStringLiteral("drag"));
  QMimeData files;
  QList<QUrl> urls;
  for (const QString& name : {QStringLiteral("show.xpls"), QStringLiteral("clip.mov")}) {
    QFile file(folder + QLatin1Char('/') + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    urls << QUrl::fromLocalFile(file.fileName());
  }
  files.setUrls(urls);
  QWidget* viewport = table_->viewport();
  const auto drag = [&](int moves) {
    const QRect first = table_->visualRect(table_->model()->index(0, 0));
    QDragEnterEvent enter(first.center(), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    for (int move = 0; move < moves; ++move) {
      // One pixel further down at each move, starting over after four row heights, so the pointer
      // crosses rows without leaving the first four.
      const QPoint at(first.center().x(), first.top() + move % (first.height() * 4));
      QDragMoveEvent event(at, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(viewport, &event);
      EXPECT_TRUE(event.isAccepted()) << move;
    }
  };
  drag(50);
  // Ends the first drag without a drop, so the one after it counts as new.
  QDragLeaveEvent leave;
  QApplication::sendEvent(viewport, &leave);
  EXPECT_EQ(checked, (QStringList{"show.xpls", "clip.mov"}));

  // The next drag looks again, also at the drop.
  checked.clear();
  drag(20);
  QDropEvent drop(QPointF(table_->visualRect(table_->model()->index(1, 0)).center()), Qt::CopyAction, &files,
                  Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &drop);
  TestSupport::drainMainQueue();
  // One look per file covers the enter, the twenty moves and the drop together.
  EXPECT_EQ(checked, (QStringList{"show.xpls", "clip.mov"}));
}

TEST_F(PlaylistTableWindowTest, CopyPasteDeleteAndUndoFromTheKeyboard) {
  select({0, 1});
  press(Qt::Key_C, Qt::ControlModifier);
  const QMimeData* clipboard = QApplication::clipboard()->mimeData();
  ASSERT_TRUE(clipboard && PlaylistItemPasteboard::hasItems(*clipboard));

  select({3});
  press(Qt::Key_V, Qt::ControlModifier);
  // The paste goes in before the selected row 3, which is D, and the pasted rows become the
  // selection.
  EXPECT_EQ(names(), "ABCABDE");
  EXPECT_EQ(selectedNames(), "AB");
  // A pasted item gets an ID of its own and does not share that of the item it was copied from.
  EXPECT_NE(document_->playlistItemAtIndex(3)->uniqueID(), document_->playlistItemAtIndex(0)->uniqueID());

  select({1, 2});
  press(Qt::Key_Delete);
  // Rows 1 and 2 of ABCABDE are the first B and the C, which leaves AABDE with nothing selected.
  EXPECT_EQ(names(), "AABDE");
  EXPECT_TRUE(table_->selectedRowIndexes().empty());

  // The first undo brings back the deleted rows, the second takes away the pasted ones, and the
  // redo pastes them again. Each command is one step.
  press(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(names(), "ABCABDE");
  press(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(names(), "ABCDE");
  press(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(names(), "ABCABDE");

  press(Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(table_->selectedRowIndexes().size(), 7u);
}

// The Edit menu and its keys ask a kept answer whether the clipboard holds items: the clipboard
// is read when it changes, and by a paste, never by the other commands or by showing the menu.
TEST_F(PlaylistTableWindowTest, EditCommandsDoNotReadTheClipboard) {
  QApplication::clipboard()->setText(QStringLiteral("not items"));
  // Lets the watch take in the new clipboard text before its answer and its count of reads are
  // used as the baseline.
  TestSupport::drainMainQueue();
  const PlaylistPasteboardWatch* watch = window_->pasteboardWatch();
  ASSERT_TRUE(watch);
  EXPECT_FALSE(watch->hasItems());
  QMenu* editMenu = nullptr;
  for (QAction* action : window_->menuBar()->actions()) {
    if (action->text() == QStringLiteral("Edit")) editMenu = action->menu();
  }
  ASSERT_TRUE(editMenu);
  const int reads = watch->reads();
  for (int round = 0; round < 20; ++round) {
    select({1});
    press(Qt::Key_A, Qt::ControlModifier);
    press(Qt::Key_Z, Qt::ControlModifier);
    // Emits the menu's signals without opening it, so whatever is connected to them runs and no
    // popup takes the keyboard.
    QMetaObject::invokeMethod(editMenu, "aboutToShow");
    QMetaObject::invokeMethod(editMenu, "aboutToHide");
  }
  EXPECT_EQ(watch->reads(), reads);

  // A copy changes the clipboard: read once, and the paste is offered.
  select({0});
  press(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(watch->reads(), reads + 1);
  EXPECT_TRUE(watch->hasItems());
  QMetaObject::invokeMethod(editMenu, "aboutToShow");
  QAction* paste = window_->findChild<QAction*>(QStringLiteral("pasteAction"));
  ASSERT_TRUE(paste);
  EXPECT_TRUE(paste->isEnabled());
  QMetaObject::invokeMethod(editMenu, "aboutToHide");
  select({2});
  press(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(names(), "ABACDE");
  // The paste put A before row 2 and did not add to the watch's count, which still shows just the
  // read caused by the copy.
  EXPECT_EQ(watch->reads(), reads + 1);
}

TEST_F(PlaylistTableWindowTest, TheEditMenuIsEnabledByTheCommandsRules) {
  QMenu* edit = nullptr;
  for (QMenu* menu : window_->findChildren<QMenu*>()) {
    if (menu->title() == QLatin1String("Edit")) edit = menu;
  }
  ASSERT_TRUE(edit);
  auto* copy = window_->findChild<QAction*>(QStringLiteral("copyAction"));
  auto* undo = window_->findChild<QAction*>(QStringLiteral("undoAction"));
  ASSERT_TRUE(copy && undo);
  select({});
  emit edit->aboutToShow();
  EXPECT_FALSE(copy->isEnabled());
  EXPECT_FALSE(undo->isEnabled());
  emit edit->aboutToHide();
  // Enabled again once the menu closes, though nothing is selected. A disabled QAction would not
  // answer its shortcut, so the disabled state lasts only while the menu is shown.
  EXPECT_TRUE(copy->isEnabled());

  select({4});
  press(Qt::Key_Backspace);
  EXPECT_EQ(names(), "ABCD");
  TestSupport::drainMainQueue();
  emit edit->aboutToShow();
  EXPECT_TRUE(undo->isEnabled());
  EXPECT_EQ(undo->text(), "Undo Delete");
  emit edit->aboutToHide();
}

// The drop path without a drag: the model's own pasteboard dropped back on it.
TEST_F(PlaylistTableWindowTest, TheModelMovesRowsDroppedOnIt) {
  QAbstractItemModel* model = table_->model();
  std::unique_ptr<QMimeData> drag(model->mimeData({model->index(0, 0), model->index(1, 0)}));
  ASSERT_TRUE(drag);
  // Row 1 lies between the two dragged rows, where a move would leave the order as it is. The next
  // check refuses a drop onto a row, given by a valid parent index; only places between rows are
  // taken.
  EXPECT_FALSE(model->canDropMimeData(drag.get(), Qt::MoveAction, 1, 0, QModelIndex()));
  EXPECT_FALSE(model->canDropMimeData(drag.get(), Qt::MoveAction, 4, 0, model->index(4, 0)));
  ASSERT_TRUE(model->canDropMimeData(drag.get(), Qt::MoveAction, 4, 0, QModelIndex()));
  // A and B leave the front and land before E, the row numbered 4 before the move: CDABE. One undo
  // restores the order.
  ASSERT_TRUE(model->dropMimeData(drag.get(), Qt::MoveAction, 4, 0, QModelIndex()));
  EXPECT_EQ(names(), "CDABE");
  EXPECT_EQ(selectedNames(), "AB");
  press(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(names(), "ABCDE");

  std::unique_ptr<QMimeData> copy(model->mimeData({model->index(4, 0)}));
  // Row -1 with an invalid parent is how Qt reports a drop on no particular row. The copy is then
  // added at the end.
  ASSERT_TRUE(model->dropMimeData(copy.get(), Qt::CopyAction, -1, 0, QModelIndex()));
  EXPECT_EQ(names(), "ABCDEE");
}

TEST_F(PlaylistTableWindowTest, AContextClickOnAnUnselectedRowIsForThatRowAlone) {
  select({0, 1});
  const QPoint onRow3 = table_->visualRect(table_->model()->index(3, 0)).center();
  const QPoint onRow1 = table_->visualRect(table_->model()->index(1, 0)).center();
  // An unselected row stands alone, a row within the selection brings all selected rows, and the
  // blank area below the last row gives none. The last case needs a viewport taller than the five
  // rows.
  EXPECT_EQ(table_->rowsForContextClickAt(onRow3), (IndexSet{3}));
  EXPECT_EQ(table_->rowsForContextClickAt(onRow1), (IndexSet{0, 1}));
  EXPECT_TRUE(table_->rowsForContextClickAt(QPoint(5, table_->viewport()->height() - 2)).empty());
  QContextMenuEvent click(QContextMenuEvent::Mouse, onRow3, table_->viewport()->mapToGlobal(onRow3));
  QApplication::sendEvent(table_->viewport(), &click);
  QMenu* menu = window_->clipContextualMenu();
  // Being visible right after sendEvent() returns means that the menu opened without an event loop
  // of its own, which would have held up the test here.
  ASSERT_TRUE(menu->isVisible());
  menu->hide();
  EXPECT_EQ(controller_->lastClickedRow(), 3);
  auto* editLive = window_->findChild<QAction*>(QStringLiteral("editLiveClipMenuItem"));
  auto* reveal = window_->findChild<QAction*>(QStringLiteral("revealInFinderMenuItem"));
  ASSERT_TRUE(editLive && reveal);
  EXPECT_FALSE(editLive->isVisible());
  EXPECT_TRUE(reveal->isEnabled());
  // The context click is remembered as the last clicked row but leaves the selection as it was.
  EXPECT_EQ(selectedNames(), "AB");
}

// The row menu opens the inspector on the Attributes or the Timeline pane, the Window menu on the
// pane it shows.
TEST_F(PlaylistTableWindowTest, InspectorEntriesOpenTheirPane) {
  std::vector<int> panes;
  // The hook is static and holds a reference to the local vector, so it is cleared at the end of
  // the test, before the vector goes.
  PlaylistWindowEditing::setShowClipInspectorHook([&panes](int pane) { panes.push_back(pane); });
  select({1});
  const QPoint onRow1 = table_->visualRect(table_->model()->index(1, 0)).center();
  // Gives the row menu its clicked row before its entries are triggered below.
  QContextMenuEvent click(QContextMenuEvent::Mouse, onRow1, table_->viewport()->mapToGlobal(onRow1));
  QApplication::sendEvent(table_->viewport(), &click);
  window_->clipContextualMenu()->hide();
  const char* entries[] = {"singleRowMenuItem", "inOutPointMenuItem", "clipInspectorAction"};
  for (const char* name : entries) {
    auto* action = window_->findChild<QAction*>(QLatin1String(name));
    ASSERT_TRUE(action) << name;
    EXPECT_TRUE(action->isEnabled()) << name;
    action->trigger();
  }
  // In the order of the entries: the two row menu items pass 3 and 1, and the Window menu's action
  // passes -1.
  EXPECT_EQ(panes, (std::vector<int>{3, 1, -1}));
  EXPECT_EQ(window_->findChild<QAction*>(QStringLiteral("clipInspectorAction"))->shortcut(),
            QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I));
  PlaylistWindowEditing::setShowClipInspectorHook({});
}

TEST_F(PlaylistTableWindowTest, AnInstalledDelegateGivesTheRowHeightAtEachDetailsLevel) {
  auto* delegate = new LevelDelegate;
  // A view does not take ownership of its delegate, so the table is made its parent to have it
  // deleted.
  delegate->setParent(table_);
  table_->setItemDelegate(delegate);
  // Connected before the level changes, so the delegate already has the new level when the rows
  // are laid out again.
  QObject::connect(window_, &PlaylistWindow::detailsLevelDidChange, delegate,
                   [delegate](int level) { delegate->level = level; });
  select({2});
  QSignalSpy levels(window_, &PlaylistWindow::detailsLevelDidChange);
  document_->setDetailsLevel(2);
  ASSERT_EQ(levels.count(), 1);
  EXPECT_EQ(window_->detailsLevel(), 2u);
  // Lays the rows out at once. Qt may otherwise put this off to a later turn of the event loop,
  // and visualRect() would be measured too early.
  table_->doItemsLayout();
  // Measured on the last row: 58 pixels at level 2, and 28 at level 0 below. The selected row
  // stays selected through both changes.
  EXPECT_EQ(table_->visualRect(table_->model()->index(4, 0)).height(), 58);
  document_->setDetailsLevel(0);
  table_->doItemsLayout();
  EXPECT_EQ(table_->visualRect(table_->model()->index(4, 0)).height(), 28);
  EXPECT_EQ(selectedNames(), "C");
}

}  // namespace
