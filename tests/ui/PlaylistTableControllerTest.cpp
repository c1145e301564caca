// The playlist table's decisions against plain widgets: the move arithmetic, drops from this
// window, another window and the file manager, the pasteboard, and the edit commands with their
// undo steps.

#include "DropPlanner.h"
#include "FakeWindow.h"
#include "LivePlaylistItem.h"
#include "PlaylistDocument.h"
#include "PlaylistItemPasteboard.h"
#include "PlaylistItemTypes.h"
#include "PlaylistWindowController.h"
#include "ScriptedAlertPresenter.h"
#include "TestSupport.h"
#include "UiTestDoubles.h"
#include "UndoManager.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Command = PlaylistWindowController::EditCommand;

// Joins the rows with single spaces, so {2, 3} becomes "2 3" and an empty set becomes an empty
// string. Comparing strings keeps the expectations short and a failure readable.
std::string text(const IndexSet& rows) {
  std::string out;
  for (std::size_t row : rows) {
    if (!out.empty()) out += ' ';
    out += std::to_string(row);
  }
  return out;
}

// A document of one-letter clips and its window, with plain widgets and no undo history.
struct Window : FakeWindow {
  // The queue is drained before the history is cleared, because an undo group closes only when
  // queued work runs. A group still open from building the document would otherwise show up as a
  // step in the test.
  explicit Window(const QString& names, AlertPresenter* alerts) : FakeWindow(documentOf(names, alerts)) {
    TestSupport::drainMainQueue();
    document->undoManager()->removeAllActions();
  }
  // Static because it runs while the base class is still being initialized. The alert presenter is
  // set here, before the window is built around the document.
  static std::unique_ptr<PlaylistDocument> documentOf(const QString& names, AlertPresenter* alerts) {
    auto document = documentOfClips(QString(), letters(names));
    document->setAlertPresenter(alerts);
    return document;
  }
  // The names in document order.
  QString names() const {
    QString out;
    for (const PlaylistItem::Ptr& item : document->playlistItems()) out += item->displayName();
    return out;
  }
  QStringList uniqueIDs() const {
    QStringList ids;
    for (const PlaylistItem::Ptr& item : document->playlistItems()) ids << item->uniqueID();
    return ids;
  }
  // The last undo step's name, once its group has closed.
  QString undoName() const {
    TestSupport::drainMainQueue();
    return document->undoManager()->undoActionName();
  }
  // Closes the open group first, then calls the undo manager directly. This goes past the
  // controller and its guards, so tests of those guards call controller->undo() instead.
  void undo() const {
    TestSupport::drainMainQueue();
    document->undoManager()->undo();
  }
};

// Opens windows on request, and a test may hold several at once. They share one player and one
// alert presenter, so alerts from different windows land in the same list, in the order they were
// shown.
class PlaylistTableTest : public FakeWindowTest<Window> {
 protected:
  Window& open(const QString& names = QStringLiteral("ABCDEF")) { return openWindow(names, &alerts_); }
  // Stands for a drag from a file manager: it carries URLs and none of the playlist's own item
  // data.
  static std::unique_ptr<QMimeData> files(const QList<QUrl>& urls) {
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    return data;
  }

  ScriptedAlertPresenter alerts_;
};

// Rows of one window dropped between its rows.
struct OwnDropCase {
  const char* name;
  IndexSet rows;
  // A gap between rows, not a row: n means just above row n, and the row count itself means below
  // the last row.
  std::size_t proposed;
  bool copy;
  DropOperation operation;
};

class OwnDropTest : public ::testing::TestWithParam<OwnDropCase> {};

TEST_P(OwnDropTest, ValidatesAsExpected) {
  const OwnDropCase& c = GetParam();
  EXPECT_EQ(DropPlanner::validateOwnRows(c.rows, c.proposed, c.copy), c.operation);
}

// A run keeps its place in each gap from its first row to just below its last, so moving rows 4 to
// 6 to gaps 4, 5, 6 or 7 is refused, while 3 and 8 are moves. Separate rows are gathered by a
// move, so {1, 4} at gap 1 still changes the order, because row 4 comes up to row 2. A copy may
// land inside its own run, but a single row copied onto its own gap is refused. The case names
// become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, OwnDropTest,
    ::testing::Values(OwnDropCase{"RunAtItsFirstRow", {4, 5, 6}, 4, false, DropOperation::None},
                      OwnDropCase{"RunInsideItself", {4, 5, 6}, 5, false, DropOperation::None},
                      OwnDropCase{"RunAtItsLastRow", {4, 5, 6}, 6, false, DropOperation::None},
                      OwnDropCase{"RunJustBelowItself", {4, 5, 6}, 7, false, DropOperation::None},
                      OwnDropCase{"RunBelow", {4, 5, 6}, 8, false, DropOperation::Move},
                      OwnDropCase{"RunAbove", {4, 5, 6}, 3, false, DropOperation::Move},
                      OwnDropCase{"RunCopiedInsideItself", {4, 5, 6}, 5, true, DropOperation::Copy},
                      OwnDropCase{"OneRowAtItself", {2}, 2, false, DropOperation::None},
                      OwnDropCase{"OneRowJustBelow", {2}, 3, false, DropOperation::None},
                      OwnDropCase{"OneRowCopiedAtItself", {2}, 2, true, DropOperation::None},
                      OwnDropCase{"OneRowCopiedJustBelow", {2}, 3, true, DropOperation::Copy},
                      OwnDropCase{"SeparateRowsBetweenThem", {1, 4}, 3, false, DropOperation::Move},
                      OwnDropCase{"SeparateRowsAtTheFirst", {1, 4}, 1, false, DropOperation::Move}),
    [](const ::testing::TestParamInfo<OwnDropCase>& info) { return std::string(info.param.name); });

// Taking out the rows above the target shifts the target up by their number. For {4, 5, 6} at 8
// all three are above, so the block starts at 8 - 3 = 5; for {1, 4} at 3 only row 1 is, so it
// starts at 2. The block is contiguous even when the dragged rows were not.
TEST(DropPlannerTest, MovedRowsStartAtTheTargetLessTheRowsAboveIt) {
  EXPECT_EQ(text(DropPlanner::movedRows({4, 5, 6}, 8)), "5 6 7");
  EXPECT_EQ(text(DropPlanner::movedRows({1, 4}, 3)), "2 3");
  EXPECT_EQ(text(DropPlanner::movedRows({4, 5}, 0)), "0 1");
  EXPECT_EQ(text(DropPlanner::movedRows({0, 1}, 6)), "4 5");
}

// A drag of rows inside one window: the move or duplicate, its selection and its one undo step.
TEST_F(PlaylistTableTest, MovingRowsIsOneUndoStepNamedMove) {
  Window& w = open();
  std::unique_ptr<QMimeData> drag = w.controller->writeRowsForDrag({1, 4});
  ASSERT_TRUE(drag);
  EXPECT_EQ(w.controller->dropSource(*drag), DropSource::ThisWindow);
  // The arguments after the data are the row, whether the drop is onto that row instead of above
  // it, and whether a copy is asked for.
  EXPECT_EQ(w.controller->validateDrop(*drag, 3, false, false), DropOperation::Move);
  ASSERT_TRUE(w.controller->acceptDrop(*drag, 3, false, false));
  // Without B and E the list is ACDF. Gap 3 was just above D, so the two go between C and D and
  // end up at rows 2 and 3.
  EXPECT_EQ(w.names(), "ACBEDF");
  EXPECT_EQ(text(w.view->selection), "2 3");
  EXPECT_EQ(w.undoName(), "Move");
  w.undo();
  EXPECT_EQ(w.names(), "ABCDEF");
  // The history was empty when the window opened, so an empty history after one undo proves that
  // the move was a single step.
  EXPECT_FALSE(w.document->undoManager()->canUndo());
}

TEST_F(PlaylistTableTest, ARunDroppedOnItselfIsRefusedAndBelowItMoves) {
  Window& w = open(QStringLiteral("ABCDEFGHIJ"));
  std::unique_ptr<QMimeData> drag = w.controller->writeRowsForDrag({4, 5, 6});
  ASSERT_TRUE(drag);
  for (int64_t row : {4, 5, 6, 7}) {
    EXPECT_EQ(w.controller->validateDrop(*drag, row, false, false), DropOperation::None) << row;
    // acceptDrop() has to refuse by itself what validateDrop() refuses, and must leave the order
    // as it was.
    EXPECT_FALSE(w.controller->acceptDrop(*drag, row, false, false)) << row;
  }
  EXPECT_EQ(w.names(), "ABCDEFGHIJ");
  // Onto a row, and past the end, are refused too.
  EXPECT_FALSE(w.controller->acceptDrop(*drag, 8, true, false));
  // Ten rows have the gaps 0 to 10, so 11 is the first row past the end.
  EXPECT_FALSE(w.controller->acceptDrop(*drag, 11, false, false));
  ASSERT_TRUE(w.controller->acceptDrop(*drag, 8, false, false));
  // Gap 8 lies above I. With E, F and G taken out, H moves up to row 4 and the run follows it at
  // rows 5 to 7.
  EXPECT_EQ(w.names(), "ABCDHEFGIJ");
  EXPECT_EQ(text(w.view->selection), "5 6 7");
}

TEST_F(PlaylistTableTest, ACopyDragDuplicatesWithNewIDsAsOneUndoStep) {
  Window& w = open(QStringLiteral("ABC"));
  const QStringList before = w.uniqueIDs();
  std::unique_ptr<QMimeData> drag = w.controller->writeRowsForDrag({1, 2});
  ASSERT_TRUE(drag);
  ASSERT_TRUE(w.controller->acceptDrop(*drag, 0, false, true));
  EXPECT_EQ(w.names(), "BCABC");
  EXPECT_EQ(text(w.view->selection), "0 1");
  const QStringList after = w.uniqueIDs();
  // Only the two copies at the top get new IDs. The three originals below them keep theirs, which
  // the next check compares in order.
  EXPECT_FALSE(before.contains(after[0]) || before.contains(after[1]));
  EXPECT_EQ(after.mid(2), before);
  EXPECT_EQ(w.undoName(), "Duplicate");
  w.undo();
  EXPECT_EQ(w.names(), "ABC");
}

// The rows must still hold the dragged items when the drop comes.
TEST_F(PlaylistTableTest, ADropOfRowsThatChangedMeanwhileIsRefused) {
  Window& w = open(QStringLiteral("ABCD"));
  std::unique_ptr<QMimeData> drag = w.controller->writeRowsForDrag({0});
  ASSERT_TRUE(drag);
  // Row 0 now holds B, while the drag was written for A. Going by row number alone, the drop would
  // move the wrong clip.
  w.document->removeClipsAtIndexes({0}, std::nullopt, true);
  EXPECT_FALSE(w.controller->acceptDrop(*drag, 3, false, false));
  EXPECT_EQ(w.names(), "BCD");
}

TEST_F(PlaylistTableTest, DraggingALockedRowAlertsAndWritesNothing) {
  struct Case {
    const char* name;
    bool playerLocked;
    const char* title;
  };
  // Both cases share one alert list, so each checks that exactly one alert was added to those
  // already there. The player's lock is tested with this window as the player's delegate, which
  // makes it the window that drives the player.
  for (const Case& c : {Case{"queued item", false, "Warning"}, Case{"locked player", true, "Playback is locked!"}}) {
    Window& w = open(QStringLiteral("ABC"));
    if (c.playerLocked) {
      player_.locked = true;
      player_.setDelegate(w.controller.get());
    } else {
      // Only row 1 is locked, yet the drag of rows 0 and 1 is refused as a whole.
      w.item(1)->setIsLocked(true);
    }
    const std::size_t shown = alerts_.alerts().size();
    EXPECT_FALSE(w.controller->writeRowsForDrag({0, 1})) << c.name;
    ASSERT_EQ(alerts_.alerts().size(), shown + 1) << c.name;
    const AlertRequest& alert = alerts_.alerts().back();
    EXPECT_EQ(alert.messageText, QString::fromLatin1(c.title)) << c.name;
    EXPECT_EQ(alert.buttons, QStringList{"OK"});
    EXPECT_EQ(alert.style, AlertRequest::Style::Informational);
    // Detaches the window and unlocks the player again, so that no later code meets a locked
    // player or this window as its delegate.
    player_.setDelegate(nullptr);
    player_.locked = false;
  }
  // The first alert in the list belongs to the queued item, the first case of the loop.
  EXPECT_EQ(alerts_.alerts().front().informativeText,
            "You can not move a playing or cued item. Change your selection, or stop the playback to be able to "
            "move your selection.");
}

// Rows from another window are added as copies; the source window keeps them.
TEST_F(PlaylistTableTest, RowsFromAnotherWindowAreAddedWithNewIDs) {
  Window& a = open(QStringLiteral("ABC"));
  Window& b = open(QStringLiteral("XY"));
  std::unique_ptr<QMimeData> drag = a.controller->writeRowsForDrag({0, 2});
  ASSERT_TRUE(drag);
  EXPECT_EQ(b.controller->dropSource(*drag), DropSource::AnotherWindow);
  // The operation is reported as a move although the source keeps its rows. In both forms the
  // target only adds clips.
  EXPECT_EQ(b.controller->validateDrop(*drag, 1, false, false), DropOperation::Move);
  EXPECT_EQ(b.controller->validateDrop(*drag, 1, false, true), DropOperation::Copy);
  ASSERT_TRUE(b.controller->acceptDrop(*drag, 1, false, false));
  EXPECT_EQ(b.names(), "XACY");
  EXPECT_EQ(a.names(), "ABC");
  // The added clips sit at rows 1 and 2 of XACY. New IDs keep them distinct from the originals,
  // which are still in the first window.
  EXPECT_FALSE(a.uniqueIDs().contains(b.uniqueIDs()[1]));
  EXPECT_FALSE(a.uniqueIDs().contains(b.uniqueIDs()[2]));
  EXPECT_EQ(b.undoName(), "Add");
  // The step belongs to the window that took the drop, so its undo takes out A and C again.
  b.undo();
  EXPECT_EQ(b.names(), "XY");
}

// Each drop is told by its own data: a window's earlier drag or copy does not make a later file
// drop look like rows of that window, nor a one-row copy refuse a later move to that row.
TEST_F(PlaylistTableTest, EarlierDragsAndCopiesDoNotMisclassifyLaterDrops) {
  Window& a = open(QStringLiteral("ABC"));
  Window& b = open(QStringLiteral("WXYZ"));
  // Leaves a drag and a copy behind in the first window, in case a later drop is judged by
  // remembered state and not by the data it carries.
  ASSERT_TRUE(a.controller->writeRowsForDrag({1}));
  QMimeData copied;
  a.controller->copyRowsToPasteboard({2}, copied);

  const QString folder = TestSupport::makeTempDir(QStringLiteral("drop"));
  QFile notes(folder + QStringLiteral("/notes.txt"));
  ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
  notes.write("not a clip\n");
  notes.close();
  std::unique_ptr<QMimeData> textFile = files({QUrl::fromLocalFile(notes.fileName())});
  EXPECT_EQ(b.controller->dropSource(*textFile), DropSource::Files);
  EXPECT_EQ(b.controller->validateDrop(*textFile, 0, false, false), DropOperation::None);
  EXPECT_FALSE(b.controller->acceptDrop(*textFile, 0, false, false));
  EXPECT_EQ(b.names(), "WXYZ");

  QMimeData oneRow;
  // Copies row 3 alone and then moves rows 0 and 1 to gap 3. If the copy were taken for the drag,
  // this would be one row dropped on itself and be refused. The move puts W and X between Y and Z.
  b.controller->copyRowsToPasteboard({3}, oneRow);
  std::unique_ptr<QMimeData> drag = b.controller->writeRowsForDrag({0, 1});
  ASSERT_TRUE(drag);
  ASSERT_TRUE(b.controller->acceptDrop(*drag, 3, false, false));
  EXPECT_EQ(b.names(), "YWXZ");
}

// A file drop is taken whole or refused whole.
TEST_F(PlaylistTableTest, FileDropsAreValidatedAsAWhole) {
  const QString folder = TestSupport::makeTempDir(QStringLiteral("files"));
  QFile notes(folder + QStringLiteral("/notes.txt"));
  ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
  notes.write("not a clip\n");
  notes.close();
  ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("shows")));
  const QString media = TestSupport::mediaFixture(QStringLiteral("play_a.mov"));
  ASSERT_TRUE(QFile::exists(media)) << media.toStdString();
  ASSERT_TRUE(QFile::link(media, folder + QStringLiteral("/link.mov")));
  const QUrl mediaURL = QUrl::fromLocalFile(media);
  const QUrl textURL = QUrl::fromLocalFile(notes.fileName());

  struct Case {
    const char* name;
    QList<QUrl> urls;
    DropOperation operation;
  };
  // One file that is not accepted refuses the whole drop. A path that does not exist still
  // validates as a copy, so validation does not require the file to be there, and a link counts
  // like the media it points to. A URL that is not a local file is refused.
  const std::vector<Case> cases = {
      {"media", {mediaURL}, DropOperation::Copy},
      {"media and a text file", {mediaURL, textURL}, DropOperation::None},
      {"a folder", {QUrl::fromLocalFile(folder + QStringLiteral("/shows"))}, DropOperation::Copy},
      {"a path that does not exist", {QUrl::fromLocalFile(folder + QStringLiteral("/gone.mov"))}, DropOperation::Copy},
      {"a link to media", {QUrl::fromLocalFile(folder + QStringLiteral("/link.mov"))}, DropOperation::Copy},
      {"a remote file", {QUrl(QStringLiteral("http://127.0.0.1/a.mov"))}, DropOperation::None},
  };
  Window& w = open(QStringLiteral("AB"));
  for (const Case& c : cases) {
    // The temporary from files() lives until the end of the full expression, so the reference
    // stays valid for the whole call.
    EXPECT_EQ(w.controller->validateDrop(*files(c.urls), 1, false, false), c.operation) << c.name;
  }
  EXPECT_FALSE(w.controller->acceptDrop(*files({mediaURL, textURL}), 1, false, false));
  EXPECT_EQ(w.names(), "AB");
  ASSERT_TRUE(w.controller->acceptDrop(*files({mediaURL}), 1, false, false));
  ASSERT_EQ(w.document->playlistItemsCount(), 3u);
  // The canonical path has its links resolved, so the comparison also holds when the fixture
  // folder is reached through a link.
  EXPECT_EQ(w.item(1)->mediaFilePath(), QFileInfo(media).canonicalFilePath());
  EXPECT_EQ(w.undoName(), "Add");
  // The lock of the playing window refuses every drop.
  player_.locked = true;
  // The lock concerns the window that drives the player, so the window is made its delegate first.
  player_.setDelegate(w.controller.get());
  EXPECT_EQ(w.controller->validateDrop(*files({mediaURL}), 1, false, false), DropOperation::None);
  player_.setDelegate(nullptr);
  player_.locked = false;
}

TEST_F(PlaylistTableTest, ADroppedPlaylistAddsItsItemsWithTheirIDs) {
  Window& source = open(QStringLiteral("PQ"));
  // Writes a real playlist from a second document, so that the drop reads the format the program
  // itself saves.
  const std::optional<QByteArray> data = source.document->dataOfType(QStringLiteral("XMLPlaylistDocument"), nullptr);
  ASSERT_TRUE(data);
  const QString path = TestSupport::makeTempDir(QStringLiteral("playlist")) + QStringLiteral("/show.xpls");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(*data);
  file.close();

  Window& w = open(QStringLiteral("AB"));
  const QUrl media = TestSupport::mediaFixtureURL(QStringLiteral("play_a.mov"));
  ASSERT_EQ(w.controller->validateDrop(*files({QUrl::fromLocalFile(path), media}), 1, false, false),
            DropOperation::Copy);
  ASSERT_TRUE(w.controller->acceptDrop(*files({QUrl::fromLocalFile(path), media}), 1, false, false));
  // The drop keeps the order of its URLs: P and Q from the playlist, then the media file, all
  // above B. That makes 2 + 2 + 1 = 5 items.
  ASSERT_EQ(w.names().left(3), "APQ");
  EXPECT_EQ(w.document->playlistItemsCount(), 5u);
  // Unlike rows dragged between windows, items read from a playlist file keep the IDs saved in it.
  EXPECT_EQ(w.item(1)->uniqueID(), source.item(0)->uniqueID());
  EXPECT_EQ(w.item(2)->uniqueID(), source.item(1)->uniqueID());
  EXPECT_EQ(w.item(3)->mediaFilePath(), QFileInfo(media.toLocalFile()).canonicalFilePath());
  EXPECT_EQ(w.undoName(), "Add");
  // One undo removes all three added items, so the playlist and the media file share a step.
  w.undo();
  EXPECT_EQ(w.names(), "AB");
}

// What a drag writes: copies of the items in row order, and for other programs the files only.
TEST_F(PlaylistTableTest, ADragListsOnlyTheItemsFiles) {
  Window& w = open(QStringLiteral("ABC"));
  // B no longer has a file. It has to be missing from the URLs for other programs but still be
  // among the items, which therefore number three.
  w.item(1)->setMediaFileURL(QUrl());
  std::unique_ptr<QMimeData> drag = w.controller->writeRowsForDrag({0, 1, 2});
  ASSERT_TRUE(drag);
  EXPECT_EQ(drag->urls(), (QList<QUrl>{QUrl::fromLocalFile(clipPath("A")),
                                       QUrl::fromLocalFile(clipPath("C"))}));
  const std::optional<std::vector<PlaylistItem::Ptr>> items = PlaylistItemPasteboard::readItems(*drag);
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 3u);
  EXPECT_EQ((*items)[2]->displayName(), "C");
  // The drag data keeps the original ID. New IDs are given only when a drop adds the items.
  EXPECT_EQ((*items)[2]->uniqueID(), w.item(2)->uniqueID());
}

TEST_F(PlaylistTableTest, CopyAndPasteRoundTrip) {
  Window& w = open(QStringLiteral("ABCDE"));
  LivePlaylistItem::Ptr live = LivePlaylistItem::create();
  live->setDisplayName(QStringLiteral("L"));
  w.document->insertClips({live}, {1}, std::nullopt, true);
  TestSupport::drainMainQueue();
  // The live clip was inserted after the window had cleared its history, so that step is cleared
  // here too, once its group has closed.
  w.document->undoManager()->removeAllActions();
  ASSERT_EQ(w.names(), "ALBCDE");

  QMimeData pasteboard;
  w.view->selection = {0, 1};
  w.controller->copy(pasteboard);
  EXPECT_TRUE(w.controller->validateMenuItem(Command::Paste, PlaylistItemPasteboard::hasItems(pasteboard)));
  w.view->selection = {3, 5};
  ASSERT_TRUE(w.controller->pasteRowsFromPasteboard(pasteboard));
  // The paste goes above the first selected row, 3, and leaves the selected rows in place: ALB,
  // then the pasted A and L, then CDE. The new rows 3 and 4 become the selection.
  EXPECT_EQ(w.names(), "ALBALCDE");
  EXPECT_EQ(text(w.view->selection), "3 4");
  EXPECT_FALSE(w.item(3)->isLiveClip());
  // The live clip has to come back as a live clip, not as one that plays a file.
  EXPECT_TRUE(w.item(4)->isLiveClip());
  EXPECT_NE(w.item(3)->uniqueID(), w.item(0)->uniqueID());
  EXPECT_NE(w.item(4)->uniqueID(), w.item(1)->uniqueID());
  EXPECT_EQ(w.undoName(), "Paste");
  w.undo();
  EXPECT_EQ(w.names(), "ALBCDE");

  // No selection: the items are appended.
  w.view->selection = {};
  ASSERT_TRUE(w.controller->pasteRowsFromPasteboard(pasteboard));
  // The list is back to six rows after the undo, so the appended clips are rows 6 and 7. The same
  // pasteboard can be pasted more than once.
  EXPECT_EQ(w.names(), "ALBCDEAL");
  EXPECT_EQ(text(w.view->selection), "6 7");
}

TEST_F(PlaylistTableTest, APasteWithoutItemsBeepsAndChangesNothing) {
  Window& w = open(QStringLiteral("AB"));
  QMimeData empty;
  QMimeData garbage;
  garbage.setData(PlaylistItemPasteboard::kItemsType, QByteArray("not an archive"));
  QMimeData onlyFiles;
  onlyFiles.setUrls({QUrl::fromLocalFile(TestSupport::mediaFixture(QStringLiteral("play_a.mov")))});
  // A paste takes only the playlist's own item data. Files are refused here, although a drop would
  // add them, and data that cannot be decoded counts as no items.
  for (const QMimeData* pasteboard : {&empty, &garbage, &onlyFiles}) w.controller->paste(pasteboard);
  w.controller->paste(nullptr);
  // One beep for each of the three pasteboards and one for the null pointer.
  EXPECT_EQ(w.view->beeps, 4);
  EXPECT_EQ(w.names(), "AB");
  EXPECT_FALSE(w.document->undoManager()->canUndo());
}

TEST_F(PlaylistTableTest, CutAndDeleteAreUndoStepsWithTheirNames) {
  Window& w = open(QStringLiteral("ABCD"));
  QMimeData pasteboard;
  w.view->selection = {1, 2};
  w.controller->cut(pasteboard);
  EXPECT_EQ(w.names(), "AD");
  EXPECT_TRUE(w.view->selection.empty());
  EXPECT_EQ(w.undoName(), "Cut");
  w.undo();
  EXPECT_EQ(w.names(), "ABCD");
  // Undoing the cut brings back the selection along with the clips.
  EXPECT_EQ(text(w.view->selection), "1 2");
  w.view->selection = {};
  // The pasteboard still holds B and C after the undo, so pasting with no selection appends them
  // and gives ABCDBC.
  ASSERT_TRUE(w.controller->pasteRowsFromPasteboard(pasteboard));
  EXPECT_EQ(w.names(), "ABCDBC");
  EXPECT_EQ(w.undoName(), "Paste");

  w.view->selection = {0, 3};
  w.controller->deleteSelection();
  // Rows 0 and 3 of ABCDBC are A and D. Rows that are not adjacent go in one step, and one undo
  // puts both back where they were.
  EXPECT_EQ(w.names(), "BCBC");
  EXPECT_EQ(w.undoName(), "Delete");
  w.undo();
  EXPECT_EQ(w.names(), "ABCDBC");
}

TEST_F(PlaylistTableTest, DeletingAQueuedItemAlertsAndRemovesNothing) {
  Window& w = open(QStringLiteral("ABC"));
  w.item(2)->setIsLocked(true);
  w.view->selection = {1, 2};
  w.controller->deleteSelection();
  // One locked row among the selected refuses the whole deletion, so B stays as well. The
  // selection is cleared all the same.
  EXPECT_EQ(w.names(), "ABC");
  ASSERT_EQ(alerts_.alerts().size(), 1u);
  EXPECT_EQ(alerts_.alerts().back().messageText, "Warning!");
  EXPECT_TRUE(w.view->selection.empty());
}

TEST_F(PlaylistTableTest, MenuItemsFollowTheSelectionThePlayingItemAndThePasteboard) {
  Window& w = open(QStringLiteral("ABC"));
  const auto enabled = [&](Command command, bool pasteboardHasItems = false) {
    return w.controller->validateMenuItem(command, pasteboardHasItems);
  };
  EXPECT_TRUE(enabled(Command::SelectAll));
  EXPECT_FALSE(enabled(Command::Copy));
  EXPECT_FALSE(enabled(Command::Cut));
  EXPECT_FALSE(enabled(Command::Delete));
  // Paste depends on what the caller says about the pasteboard and needs no selection.
  EXPECT_FALSE(enabled(Command::Paste));
  EXPECT_TRUE(enabled(Command::Paste, true));
  EXPECT_FALSE(enabled(Command::Undo));
  EXPECT_FALSE(enabled(Command::Other));
  w.view->selection = {0, 1};
  EXPECT_TRUE(enabled(Command::Copy));
  EXPECT_TRUE(enabled(Command::Cut));
  // The same two rows are selected throughout. Once one of them is playing, Cut and Delete are
  // disabled, while Copy, which removes nothing, stays enabled.
  w.controller->setCurrentlyPlayingClip(w.item(1));
  EXPECT_TRUE(enabled(Command::Copy));
  EXPECT_FALSE(enabled(Command::Cut));
  EXPECT_FALSE(enabled(Command::Delete));
  // With the clip still marked as playing, the deletion below would be refused and there would be
  // no step to name.
  w.controller->setCurrentlyPlayingClip(nullptr);

  w.controller->deleteSelection();
  TestSupport::drainMainQueue();
  QString title;
  EXPECT_TRUE(w.controller->validateMenuItem(Command::Undo, false, &title));
  EXPECT_EQ(title, "Undo Delete");
  w.controller->undo();
  EXPECT_TRUE(w.controller->validateMenuItem(Command::Redo, false, &title));
  EXPECT_EQ(title, "Redo Delete");
  EXPECT_FALSE(w.controller->validateMenuItem(Command::Undo, false, &title));
  // With no step left to undo, the title falls back to the bare command name and does not keep the
  // last step's.
  EXPECT_EQ(title, "Undo");

  Window& empty = open(QString());
  EXPECT_FALSE(empty.controller->validateMenuItem(Command::SelectAll, false));
}

TEST_F(PlaylistTableTest, TheRowMenuCollectsLiveItemsAndFileLocations) {
  Window& w = open(QStringLiteral("AB"));
  LivePlaylistItem::Ptr live = LivePlaylistItem::create();
  w.document->insertClips({live}, {2}, std::nullopt, true);
  // An item that is offline gives the folder of its file as its location, while A, which is not,
  // gives the file itself.
  w.item(1)->setValidationStatus(ValidationStatusOffline);

  PlaylistWindowController::RowMenu menu = w.controller->menuForRows({2});
  EXPECT_EQ(menu.liveItems.size(), 1u);
  EXPECT_TRUE(menu.locations.isEmpty());
  EXPECT_TRUE(menu.singleRowCommandEnabled);
  // The first of the given rows is remembered as the one clicked, so {0, 1} gives 0 below.
  EXPECT_EQ(w.controller->lastClickedRow(), 2);

  menu = w.controller->menuForRows({0, 1});
  EXPECT_TRUE(menu.liveItems.empty());
  EXPECT_EQ(menu.locations, (QList<QUrl>{QUrl::fromLocalFile(clipPath("A")),
                                         QUrl::fromLocalFile(QFileInfo(clipPath("B")).absolutePath())}));
  EXPECT_FALSE(menu.singleRowCommandEnabled);
  EXPECT_EQ(w.controller->lastClickedRow(), 0);
}

// ---- items entering a window's document ----

// A valid clip "Z" of a file of its own, and the change of that file that makes it need reading.
struct ChangingClip {
  QString path = TestSupport::makeTempDir(QStringLiteral("entering")) + QStringLiteral("/Z.mov");
  PlaylistItem::Ptr item;
  ChangingClip() {
    QFile file(path);
    // Fatal assertions return from the function and cannot be used in a constructor, so this one
    // does not stop the test.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    item = PlaylistItem::createWithMediaFilePath(path);
    item->setDisplayName(QStringLiteral("Z"));
    item->setMediaFileDurationInSeconds(4);
    item->updateDuration();
    item->setValidationStatus(ValidationStatusValid);
  }
  void change() const {
    QFile file(path);
    // ReadWrite keeps the content, and an open file is what setFileTime() needs. Only the
    // modification time changes, and it goes two days back, so a test for a newer file would miss
    // it.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addDays(-2), QFileDevice::FileModificationTime));
  }
};

struct EnteringCase {
  const char* name;
  // Brings Z into `w` (of the clips A and B), its file changed after Z was last validated.
  std::function<void(Window& w, Window& other, const ChangingClip& z, RecordingPlayer& player)> enter;
};

// Each way of entering has to end in the same state. The ways differ only in their enter function,
// while the checks below are shared.
class EnteringItemsTest : public PlaylistTableTest, public ::testing::WithParamInterface<EnteringCase> {};

TEST_P(EnteringItemsTest, AreShownTimedAndValidated) {
  Window& w = open(QStringLiteral("AB"));
  Window& other = open(QStringLiteral(""));
  const ChangingClip z;
  GetParam().enter(w, other, z, player_);
  ASSERT_EQ(w.names(), "AZB");
  // Read again because its file changed: the player was asked about Z's file.
  const auto asked = std::count_if(player_.validations.begin(), player_.validations.end(),
                                   [&z](const auto& request) { return request.first == z.path; });
  EXPECT_EQ(asked, 1) << "validated once on its way in";
  EXPECT_EQ(w.item(1)->document(), w.document.get());
  // Each clip has to start where the durations before it add up, so B's start shows whether Z's
  // length was counted when it came in.
  double start = 0;
  for (const PlaylistItem::Ptr& item : w.document->playlistItems()) {
    EXPECT_DOUBLE_EQ(item->relativeStartTimeInSeconds(), start) << item->displayName().toStdString();
    start += item->durationInSeconds();
  }
  // Z's 4 seconds and the 20 that A and B have together.
  EXPECT_DOUBLE_EQ(w.document->playlistDurationInSeconds(), 24);
  EXPECT_TRUE(w.view->texts.value(PlaylistWindowView::Field::clipCountTextField).endsWith("(3 items)"))
      << w.view->texts.value(PlaylistWindowView::Field::clipCountTextField).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Ways, EnteringItemsTest,
    ::testing::Values(
        EnteringCase{"Pasted",
                     [](Window& w, Window&, const ChangingClip& z, RecordingPlayer&) {
                       QMimeData pasteboard;
                       PlaylistItemPasteboard::writeItems(pasteboard, {z.item});
                       // The file changes after Z was written to the pasteboard, so the pasted
                       // item carries a validation that is out of date.
                       z.change();
                       w.view->selection = {1};
                       w.controller->paste(&pasteboard);
                     }},
        EnteringCase{"DroppedFromAnotherWindow",
                     [](Window& w, Window& other, const ChangingClip& z, RecordingPlayer& player) {
                       other.document->insertClips({z.item}, {0}, std::nullopt, true);
                       const std::unique_ptr<QMimeData> drag = other.controller->writeRowsForDrag({0});
                       ASSERT_TRUE(drag);
                       z.change();
                       // Adding Z to the other window may already have asked the player about its
                       // file. Clearing the list leaves only what the drop causes.
                       player.validations.clear();
                       ASSERT_TRUE(w.controller->acceptDrop(*drag, 1, false, true));
                     }},
        EnteringCase{"BackByUndo",
                     [](Window& w, Window&, const ChangingClip& z, RecordingPlayer& player) {
                       w.document->insertClips({z.item}, {1}, std::nullopt, true);
                       // Closes the step of the insertion. Otherwise the deletion could join the
                       // same group, and one undo would take back both and leave Z out.
                       TestSupport::drainMainQueue();
                       w.view->selection = {1};
                       w.controller->deleteSelection();
                       TestSupport::drainMainQueue();
                       z.change();
                       player.validations.clear();
                       w.controller->undo();
                     }},
        EnteringCase{"BackByRedo",
                     [](Window& w, Window&, const ChangingClip& z, RecordingPlayer& player) {
                       QMimeData pasteboard;
                       PlaylistItemPasteboard::writeItems(pasteboard, {z.item});
                       w.view->selection = {1};
                       w.controller->paste(&pasteboard);
                       TestSupport::drainMainQueue();
                       // Takes Z out again, so that the redo is what brings it in after its file
                       // has changed.
                       w.controller->undo();
                       z.change();
                       player.validations.clear();
                       w.controller->redo();
                     }}),
    [](const ::testing::TestParamInfo<EnteringCase>& info) { return std::string(info.param.name); });

TEST_F(PlaylistTableTest, ADroppedPlaylistThatCannotBeReadIsRefusedWithItsReason) {
  const QString folder = TestSupport::makeTempDir(QStringLiteral("unreadable"));
  const auto write = [&folder](const QString& name, const QByteArray& data) {
    QFile file(folder + QLatin1Char('/') + name);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // The file is closed, and its content flushed, when the QFile goes out of scope on return.
    file.write(data);
    return QUrl::fromLocalFile(file.fileName());
  };
  // Both are well-formed XML, so the drag takes them for playlists.
  const QUrl other = write(QStringLiteral("catalog.xpls"), "<?xml version=\"1.0\"?><catalog><book/></catalog>");
  const QUrl newer = write(QStringLiteral("newer.xpls"), "<?xml version=\"1.0\"?><playlistDocument version=\"4.0\">"
                                                         "<playlistItem/></playlistDocument>");
  Window& w = open(QStringLiteral("AB"));
  // Validation takes the file for a playlist without finding out that its root element is wrong.
  // That shows only when the drop is accepted and the file is read.
  ASSERT_EQ(w.controller->validateDrop(*files({other}), 1, false, false), DropOperation::Copy);

  EXPECT_FALSE(w.controller->acceptDrop(*files({other}), 1, false, false));
  EXPECT_EQ(w.names(), "AB");
  ASSERT_EQ(alerts_.alerts().size(), 1u);
  EXPECT_EQ(alerts_.alerts().back().messageText, "The playlist could not be read.");
  EXPECT_EQ(alerts_.alerts().back().informativeText, "Nothing was added from \"catalog.xpls\": it is not a playlist.");

  EXPECT_FALSE(w.controller->acceptDrop(*files({other, newer}), 1, false, false));
  // Two unreadable playlists in one drop give one more alert with the plural title, not one alert
  // for each file.
  ASSERT_EQ(alerts_.alerts().size(), 2u);
  EXPECT_EQ(alerts_.alerts().back().messageText, "Some playlists could not be read.");
  EXPECT_TRUE(alerts_.alerts().back().informativeText.contains(
      "Nothing was added from \"newer.xpls\": it was written in the newer format 4.0, which this version cannot read."))
      << alerts_.alerts().back().informativeText.toStdString();
  // A refused drop must not leave an empty step behind.
  EXPECT_FALSE(w.document->undoManager()->canUndo());

  // Beside a file that comes in, the drop is taken and still says what was left out.
  const QUrl media = TestSupport::mediaFixtureURL(QStringLiteral("play_a.mov"));
  EXPECT_TRUE(w.controller->acceptDrop(*files({other, media}), 1, false, false));
  // Only the media file is added, 2 + 1 = 3 items, and the catalog is reported in a third alert.
  EXPECT_EQ(w.document->playlistItemsCount(), 3u);
  EXPECT_EQ(alerts_.alerts().size(), 3u);
}

// ---- undo, redo and paste pass the edit guards ----


const QString kUndoRefused = QStringLiteral(
    "You can not undo this change: it would remove a playing or cued item. Stop the playback to be able to undo it.");
const QString kRedoRefused = QStringLiteral(
    "You can not redo this change: it would remove a playing or cued item. Stop the playback to be able to redo it.");

TEST_F(PlaylistTableTest, UndoingAnAddOfThePlayingItemAlertsAndLeavesItOnAir) {
  Window& w = open(QStringLiteral("AB"));
  QMimeData pasteboard;
  PlaylistItemPasteboard::writeItems(pasteboard, {clip(QStringLiteral("C"))});
  w.controller->paste(&pasteboard);
  ASSERT_EQ(w.names(), "ABC");
  EXPECT_EQ(w.undoName(), "Paste");
  // Makes C the playing clip, with this window driving the player. Undoing the paste would now
  // remove it.
  follow(w, 2, 0, 2);

  w.controller->undo();
  EXPECT_EQ(w.names(), "ABC");
  // The refusal has to come before any change to the document, since removing the playing clip
  // could stop the player.
  EXPECT_FALSE(player_.calls.contains("stop")) << player_.calls.join(" / ").toStdString();
  ASSERT_EQ(alerts_.alerts().size(), 1u);
  EXPECT_EQ(alerts_.alerts().back().messageText, "Warning!");
  EXPECT_EQ(alerts_.alerts().back().informativeText, kUndoRefused);
  EXPECT_EQ(w.controller->currentlyPlayingClip(), w.item(2));
  EXPECT_TRUE(w.document->undoManager()->canUndo()) << "the step stays";

  // Cued or buffered next counts as playing.
  w.controller->playbackStatusDidChange(1);
  // From here on only the lock protects the clip: the same undo goes through as soon as the lock
  // is taken off below.
  w.item(2)->setIsLocked(true);
  w.controller->undo();
  EXPECT_EQ(w.names(), "ABC");
  EXPECT_EQ(alerts_.alerts().size(), 2u);

  // Once it has left the air, the same undo goes through.
  w.item(2)->setIsLocked(false);
  w.controller->undo();
  EXPECT_EQ(w.names(), "AB");
  EXPECT_EQ(alerts_.alerts().size(), 2u);
}

TEST_F(PlaylistTableTest, RedoingADeleteOfThePlayingItemAlertsAndLeavesItOnAir) {
  Window& w = open(QStringLiteral("ABC"));
  w.view->selection = {1};
  w.controller->deleteSelection();
  ASSERT_EQ(w.names(), "AC");
  // This undo only prepares the redo: B is back, and redoing the deletion would remove it while it
  // plays.
  w.undo();
  ASSERT_EQ(w.names(), "ABC");
  follow(w, 1, 0, 2);

  w.controller->redo();
  EXPECT_EQ(w.names(), "ABC");
  EXPECT_FALSE(player_.calls.contains("stop"));
  ASSERT_EQ(alerts_.alerts().size(), 1u);
  EXPECT_EQ(alerts_.alerts().back().informativeText, kRedoRefused);
  EXPECT_TRUE(w.document->undoManager()->canRedo());
}

TEST_F(PlaylistTableTest, ALockedWindowThatDrivesThePlayerBeepsAtUndoRedoAndPaste) {
  Window& w = open(QStringLiteral("ABC"));
  QMimeData pasteboard;
  w.view->selection = {0};
  w.controller->copy(pasteboard);
  for (std::size_t row : {2, 1}) {
    w.view->selection = {row};
    w.controller->deleteSelection();
    // Closes the group after each deletion, so that C and B go in two steps. The single undo below
    // then brings back B only.
    TestSupport::drainMainQueue();
  }
  w.undo();
  ASSERT_EQ(w.names(), "AB");  // one step to undo, one to redo
  // The playing clip is A, which neither step touches: the undo would add C and the redo would
  // remove B. Any refusal therefore comes from the player's lock and not from the guard for
  // playing clips.
  follow(w, 0, 0, 2);
  player_.locked = true;

  w.controller->undo();
  w.controller->redo();
  w.controller->paste(&pasteboard);
  EXPECT_EQ(w.names(), "AB");
  // One beep for each refused command. The lock shows no alert here, unlike a drag from a locked
  // window.
  EXPECT_EQ(w.view->beeps, 3);
  EXPECT_TRUE(alerts_.alerts().empty());
  EXPECT_TRUE(w.document->undoManager()->canUndo());
  EXPECT_TRUE(w.document->undoManager()->canRedo());

  // Locked, a window that does not drive the player edits as Delete does.
  player_.setDelegate(nullptr);
  // The player is still locked, but this window is no longer its delegate, so the redo goes
  // through and removes B.
  w.controller->redo();
  EXPECT_EQ(w.names(), "A");
  player_.locked = false;
}

TEST(PlaylistTableRowHeightTest, DetailsLevelsGiveTheirRowHeights) {
  EXPECT_EQ(PlaylistWindowController::rowHeightForDetailsLevel(0), 28);
  EXPECT_EQ(PlaylistWindowController::rowHeightForDetailsLevel(1), 44);
  EXPECT_EQ(PlaylistWindowController::rowHeightForDetailsLevel(2), 58);
  // Level 3 has the same height as level 2, so the rows stop growing at 58.
  EXPECT_EQ(PlaylistWindowController::rowHeightForDetailsLevel(3), 58);
}

}  // namespace
