// Drag and drop in a real window: the X server's pointer, driven by xdotool, drags rows of the
// playlist table, each step sent once the program has received the one before. Runs only under
// Xvfb through its own CTest entry (CALDRANE_X11_DRAG=1 on the xcb platform); elsewhere it is
// skipped.

#include "PlaylistDocument.h"
#include "PlaylistItemTypes.h"
#include "PlaylistWindow.h"
#include "PlaylistWindowController.h"
#include "ScriptedAlertPresenter.h"
#include "TestSupport.h"
#include "UiTestDoubles.h"
#include "UndoManager.h"

#include <QAbstractItemView>
#include <QCursor>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMouseEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using TestSupport::spinMainQueueUntil;

// Runs xdotool commands one after the other, as a hand on the mouse would, each once the one
// before has ended and the program has received the pointer event it makes: a move or a press at
// its point. It goes on inside the event loop of a drag as well: an application-wide filter sees
// the pointer's events and puts itself back in front of the drag's own filter at every step.
class PointerScript : public QObject {
 public:
  struct Step {
    QStringList arguments;
    QEvent::Type awaited = QEvent::None;  // None: the command's end is enough
    QPoint at;                            // where the awaited event is, in screen coordinates
  };

  PointerScript(QString xdotool, std::vector<Step> steps) : xdotool_(std::move(xdotool)), steps_(std::move(steps)) {}
  ~PointerScript() override {
    QCoreApplication::instance()->removeEventFilter(this);
    if (process_) process_->waitForFinished();
  }

  void start() { launch(); }
  bool finished() const { return next_ >= steps_.size(); }
  QString failure() const { return failure_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!finished() && !eventSeen_ && event->type() == steps_[next_].awaited) {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->globalPosition().toPoint() == steps_[next_].at) {
        eventSeen_ = true;
        // Once the event has been handled: a move may start the drag's own loop first.
        QTimer::singleShot(0, this, [this] { advance(); });
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void launch() {
    if (finished()) return;
    QCoreApplication::instance()->installEventFilter(this);
    eventSeen_ = steps_[next_].awaited == QEvent::None;
    commandEnded_ = false;
    process_ = std::make_unique<QProcess>();
    connect(process_.get(), &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
      if (status != QProcess::NormalExit || code != 0) failure_ = steps_[next_].arguments.join(' ') + " failed";
      commandEnded_ = true;
      advance();
    });
    process_->start(xdotool_, steps_[next_].arguments);
  }

  void advance() {
    if (finished() || !commandEnded_ || !eventSeen_ || !failure_.isEmpty()) return;
    ++next_;
    launch();
  }

  QString xdotool_;
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  bool eventSeen_ = false;
  bool commandEnded_ = false;
  QString failure_;
  std::unique_ptr<QProcess> process_;
};

class PlaylistTableX11Drag : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qgetenv("CALDRANE_X11_DRAG") != "1" || QGuiApplication::platformName() != QLatin1String("xcb")) {
      GTEST_SKIP() << "runs under Xvfb only (CALDRANE_X11_DRAG=1, xcb platform)";
    }
    xdotool_ = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    ASSERT_FALSE(xdotool_.isEmpty()) << "xdotool is not installed";
    app_.install(&player_);
    PlaylistWindow::installWindowFactory();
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

  // Presses the pointer at `from`, moves it in small steps to `to` and releases it there, each
  // step once the one before has reached the program. The test's event loop goes on meanwhile.
  void startDrag(QPoint from, QPoint to) {
    using Step = PointerScript::Step;
    const auto move = [](QPoint at) {
      return Step{{QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())}, QEvent::MouseMove, at};
    };
    std::vector<Step> steps;
    // A move to where the pointer already is makes no event.
    if (QCursor::pos() != from) steps.push_back(move(from));
    steps.push_back(Step{{QStringLiteral("mousedown"), QStringLiteral("1")}, QEvent::MouseButtonPress, from});
    constexpr int kSteps = 12;
    QPoint last = from;
    for (int step = 1; step <= kSteps; ++step) {
      const QPoint at = from + (to - from) * step / kSteps;
      if (at == last) continue;
      steps.push_back(move(at));
      last = at;
    }
    // The last move was handled, the target's answer with it: the drop lands there.
    steps.push_back(Step{{QStringLiteral("mouseup"), QStringLiteral("1")}, QEvent::None, {}});
    pointer_ = std::make_unique<PointerScript>(xdotool_, std::move(steps));
    pointer_->start();
  }

  bool dragFinished() {
    const bool finished = spinMainQueueUntil([&] { return pointer_->finished() || !pointer_->failure().isEmpty(); });
    EXPECT_EQ(pointer_->failure(), QString());
    return finished && pointer_->failure().isEmpty();
  }

  QString xdotool_;
  RecordingPlayer player_;
  AsRunRecorder app_;
  ScriptedAlertPresenter alerts_;
  std::vector<std::unique_ptr<PlaylistDocument>> documents_;
  std::unique_ptr<PointerScript> pointer_;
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
