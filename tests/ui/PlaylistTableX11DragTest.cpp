// Drag and drop in a real window: the X server's pointer, driven by xdotool, drags rows of the
// playlist table. Runs only under Xvfb through its own CTest entry (CALDRANE_X11_DRAG=1 on the xcb
// platform); elsewhere it is skipped.

#include "PlaylistDocument.h"
#include "PlaylistItemTypes.h"
#include "PlaylistWindowController.h"
#include "ScriptedAlertPresenter.h"
#include "TestSupport.h"
#include "UiTestDoubles.h"
#include "UndoManager.h"

#include <QAbstractItemView>
#include <QGuiApplication>
#include <QMainWindow>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using TestSupport::spinMainQueueUntil;

class PlaylistTableX11Drag : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qgetenv("CALDRANE_X11_DRAG") != "1" || QGuiApplication::platformName() != QLatin1String("xcb")) {
      GTEST_SKIP() << "runs under Xvfb only (CALDRANE_X11_DRAG=1, xcb platform)";
    }
    xdotool_ = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    ASSERT_FALSE(xdotool_.isEmpty()) << "xdotool is not installed";
    app_.player = &player_;
    app_.cacheFilePath = TestSupport::makeTempDir(QStringLiteral("resume")) + QStringLiteral("/resume.plist");
    ApplicationDelegateProtocol::setApplicationDelegate(&app_);
    PlaylistWindowController::installWindowFactory();
  }

  void TearDown() override {
    for (auto& document : documents_) {
      if (!document->isClosed()) document->close();
    }
    documents_.clear();
    PlaylistDocument::setWindowControllerFactory(nullptr);
    ApplicationDelegateProtocol::setApplicationDelegate(nullptr);
    TestSupport::drainMainQueue();
  }

  // A shown window on a playlist of items named by `names`, its top left corner at `corner`.
  PlaylistDocument& openPlaylist(const QString& name, const QStringList& names, QPoint corner) {
    auto document = std::make_unique<PlaylistDocument>();
    document->setDisplayName(name);
    document->setAlertPresenter(&alerts_);
    PlaylistDocument::Items items;
    for (const QString& itemName : names) {
      PlaylistItem::Ptr item = PlaylistItem::createWithMediaFilePath(QStringLiteral("/nonexistent/") + itemName + ".mov");
      item->setDisplayName(itemName);
      item->setMediaFileDurationInSeconds(5.0);
      item->updateDuration();
      item->setValidationStatus(ValidationStatusValid);
      items.push_back(item);
    }
    document->insertClips(items, indexSetWithIndexesInRange(0, items.size()), std::nullopt, true);
    document->undoManager()->removeAllActions();
    document->makeWindowControllers();
    auto* controller = dynamic_cast<PlaylistWindowController*>(document->playlistWindowController());
    EXPECT_TRUE(controller);
    auto* window = controller ? dynamic_cast<QMainWindow*>(controller->view()) : nullptr;
    EXPECT_TRUE(window);
    if (window) {
      window->resize(640, 480);
      window->move(corner);
      window->show();
      EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    documents_.push_back(std::move(document));
    return *documents_.back();
  }

  static QAbstractItemView* tableOf(PlaylistDocument& document) {
    auto* controller = dynamic_cast<PlaylistWindowController*>(document.playlistWindowController());
    auto* window = controller ? dynamic_cast<QMainWindow*>(controller->view()) : nullptr;
    return window ? window->findChild<QAbstractItemView*>(QStringLiteral("tableView")) : nullptr;
  }

  // A point of `row` in screen coordinates: `fraction` of its height from its top.
  static QPoint screenPointOfRow(QAbstractItemView* table, int row, double fraction) {
    const QRect rect = table->visualRect(table->model()->index(row, 0));
    const QPoint local(rect.left() + rect.width() / 3, rect.top() + int(rect.height() * fraction));
    return table->viewport()->mapToGlobal(local);
  }

  static QStringList namesOf(const PlaylistDocument& document) {
    QStringList names;
    for (const auto& item : document.playlistItems()) names << item->displayName();
    return names;
  }

  // Presses the pointer at `from`, moves it in small steps to `to` and releases it there. The
  // xdotool process runs while the test's event loop goes on, as a hand on the mouse would.
  void startDrag(QPoint from, QPoint to, const QStringList& keys = {}) {
    QStringList arguments{QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                          QStringLiteral("sleep"), QStringLiteral("0.3")};
    for (const QString& key : keys) arguments << QStringLiteral("keydown") << key;
    arguments << QStringLiteral("mousedown") << QStringLiteral("1");
    constexpr int kSteps = 12;
    for (int step = 1; step <= kSteps; ++step) {
      const QPoint at = from + (to - from) * step / kSteps;
      arguments << QStringLiteral("sleep") << QStringLiteral("0.05") << QStringLiteral("mousemove")
                << QString::number(at.x()) << QString::number(at.y());
    }
    arguments << QStringLiteral("sleep") << QStringLiteral("0.3") << QStringLiteral("mouseup") << QStringLiteral("1");
    for (const QString& key : keys) arguments << QStringLiteral("keyup") << key;
    xdotoolProcess_ = std::make_unique<QProcess>();
    xdotoolProcess_->start(xdotool_, arguments);
    ASSERT_TRUE(xdotoolProcess_->waitForStarted());
  }

  bool dragFinished() {
    return spinMainQueueUntil([&] { return xdotoolProcess_->state() == QProcess::NotRunning; });
  }

  QString xdotool_;
  RecordingPlayer player_;
  AsRunRecorder app_;
  ScriptedAlertPresenter alerts_;
  std::vector<std::unique_ptr<PlaylistDocument>> documents_;
  std::unique_ptr<QProcess> xdotoolProcess_;
};

TEST_F(PlaylistTableX11Drag, DraggingARowReordersThePlaylistInOneUndoStep) {
  PlaylistDocument& document =
      openPlaylist(QStringLiteral("Reorder"), {"A", "B", "C", "D", "E", "F"}, QPoint(20, 20));
  QAbstractItemView* table = tableOf(document);
  ASSERT_TRUE(table);

  // B, dropped on the upper edge of E, goes before E.
  startDrag(screenPointOfRow(table, 1, 0.5), screenPointOfRow(table, 4, 0.1));
  ASSERT_TRUE(spinMainQueueUntil([&] { return namesOf(document) != QStringList{"A", "B", "C", "D", "E", "F"}; }))
      << "the drag changed nothing";
  EXPECT_EQ(namesOf(document), (QStringList{"A", "C", "D", "B", "E", "F"}));
  ASSERT_TRUE(dragFinished());
  // The moved row is selected, and one undo puts it back.
  EXPECT_EQ(table->selectionModel()->selectedRows().size(), 1);
  ASSERT_TRUE(document.undoManager()->canUndo());
  document.undoManager()->undo();
  EXPECT_EQ(namesOf(document), (QStringList{"A", "B", "C", "D", "E", "F"}));
}

TEST_F(PlaylistTableX11Drag, DraggingARowToAnotherWindowCopiesIt) {
  PlaylistDocument& source = openPlaylist(QStringLiteral("Source"), {"A", "B", "C"}, QPoint(20, 20));
  PlaylistDocument& target = openPlaylist(QStringLiteral("Target"), {"X", "Y"}, QPoint(700, 20));
  QAbstractItemView* sourceTable = tableOf(source);
  QAbstractItemView* targetTable = tableOf(target);
  ASSERT_TRUE(sourceTable && targetTable);
  const QString movedID = source.playlistItemAtIndex(2)->uniqueID();

  // C onto the upper edge of Y: a copy between windows, the source keeps its rows.
  startDrag(screenPointOfRow(sourceTable, 2, 0.5), screenPointOfRow(targetTable, 1, 0.1));
  ASSERT_TRUE(spinMainQueueUntil([&] { return target.playlistItemsCount() == 3; })) << "nothing was dropped";
  EXPECT_EQ(namesOf(target), (QStringList{"X", "C", "Y"}));
  EXPECT_NE(target.playlistItemAtIndex(1)->uniqueID(), movedID);
  ASSERT_TRUE(dragFinished());
  EXPECT_EQ(namesOf(source), (QStringList{"A", "B", "C"}));
}

}  // namespace
