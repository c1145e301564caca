// The playlist window on a 2,000-item playlist, every item with its thumbnail: opening it,
// scrolling its table from top to bottom (each repaint timed, the thumbnails of the rows that come
// into view drawn for the first time), and selecting all then moving 1,000 rows to the end by a
// drop, with the undo step it makes.
//
// Usage: bench_playlist_table [ITEMS] [DETAILS_LEVEL]. Prints the figures and the aims.
#include "ApplicationDelegateProtocol.h"
#include "DispatchQueue.h"
#include "PlaylistDocument.h"
#include "PlaylistItemTypes.h"
#include "PlaylistWindow.h"
#include "PlaylistWindowController.h"
#include "StubPlaybackController.h"
#include "UndoManager.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QItemSelectionModel>
#include <QMainWindow>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class BenchApplication : public ApplicationDelegateProtocol {
 public:
  PlaybackController* player = nullptr;
  PlaybackController* videoPlayer() override { return player; }
  void writeStringToAsRunLog(const QString&, const QString&, bool, bool) override {}
};

// A thumbnail as validation stores it: a 120-pixel-wide JPEG picture of the clip.
QByteArray thumbnail(int index) {
  QImage image(120, 68, QImage::Format_RGB32);
  image.fill(QColor::fromHsv(index * 37 % 360, 160, 200));
  QPainter painter(&image);
  painter.setPen(Qt::black);
  painter.drawText(image.rect(), Qt::AlignCenter, QString::number(index));
  painter.drawEllipse(QPoint(20 + index % 80, 34), 12, 12);
  painter.end();
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG");
  return data;
}

// Items as a validated playlist has them: names, codecs, durations, thumbnails, a few with
// attributes.
PlaylistDocument::Items makeItems(int count) {
  PlaylistDocument::Items items;
  items.reserve(size_t(count));
  for (int index = 0; index < count; ++index) {
    const QString name = QStringLiteral("Clip %1 - Evening News Package").arg(index + 1, 4, 10, QLatin1Char('0'));
    PlaylistItem::Ptr item = PlaylistItem::createWithMediaFilePath(QStringLiteral("/media/show/") + name + ".mov");
    item->setDisplayName(name);
    item->setVideoCodecDescription(QStringLiteral("Apple ProRes 422 HQ"));
    item->setMediaFileDurationInSeconds(30.0 + index % 17);
    item->setFramesPerSecond(25.0);
    if (index % 7 == 0) item->setPlaybackMode(PlaylistItemPlaybackModeLoop);
    if (index % 11 == 0) item->setAudioVolume(0.5);
    if (index % 13 == 0) item->setAvailableClosedCaptionTypes(QStringList{QStringLiteral("CEA-608")});
    item->updateDuration();
    item->setThumbnailData(thumbnail(index));
    item->setValidationStatus(index % 50 == 49 ? ValidationStatusOffline : ValidationStatusValid);
    items.push_back(item);
  }
  return items;
}

double percentile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, size_t(q * double(values.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  DispatchQueue::attachMainQueue();
  const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int level = argc > 2 ? std::atoi(argv[2]) : 1;

  StubPlaybackController player;
  BenchApplication shell;
  shell.player = &player;
  ApplicationDelegateProtocol::setApplicationDelegate(&shell);
  PlaylistWindow::installWindowFactory();

  auto document = std::make_unique<PlaylistDocument>();
  document->setDisplayName(QStringLiteral("Benchmark"));
  document->insertClips(makeItems(count), indexSetWithIndexesInRange(0, size_t(count)), std::nullopt, true);
  document->undoManager()->removeAllActions();

  // Opening: the window made, shown and painted once.
  const auto openStart = Clock::now();
  document->makeWindowControllers();
  // The window takes the level of the defaults when it is made.
  document->setDetailsLevel(uint64_t(level));
  auto* controller = dynamic_cast<PlaylistWindowController*>(document->playlistWindowController());
  auto* window = controller ? dynamic_cast<QMainWindow*>(controller->view()) : nullptr;
  auto* table = window ? window->findChild<QAbstractItemView*>(QStringLiteral("tableView")) : nullptr;
  if (!table) {
    std::fprintf(stderr, "no playlist table\n");
    return 1;
  }
  window->resize(1000, 800);
  window->show();
  table->viewport()->repaint();
  QCoreApplication::processEvents();
  const double openMs = millisecondsSince(openStart);

  // Scrolling: three rows a step, as a wheel notch moves, each step painted at once.
  QScrollBar* bar = table->verticalScrollBar();
  const int rowHeight = std::max(1, table->visualRect(table->model()->index(0, 0)).height());
  const int step = table->verticalScrollMode() == QAbstractItemView::ScrollPerItem ? 3 : 3 * rowHeight;
  std::vector<double> repaints;
  for (int value = 0; value <= bar->maximum(); value += step) {
    bar->setValue(value);
    const auto start = Clock::now();
    table->viewport()->repaint();
    repaints.push_back(millisecondsSince(start));
  }
  bar->setValue(0);

  // Select all, then drag the first 1,000 rows to the end.
  const auto selectStart = Clock::now();
  table->selectAll();
  QCoreApplication::processEvents();
  const double selectAllMs = millisecondsSince(selectStart);
  const int moved = std::min(1000, count / 2);
  QModelIndexList rows;
  for (int row = 0; row < moved; ++row) rows << table->model()->index(row, 0);
  table->selectionModel()->select(QItemSelection(rows.front(), rows.back()), QItemSelectionModel::ClearAndSelect);
  const PlaylistItem::Ptr firstMoved = document->playlistItemAtIndex(0);

  const auto dragStart = Clock::now();
  std::unique_ptr<QMimeData> data(table->model()->mimeData(rows));
  const bool accepted = data && table->model()->canDropMimeData(data.get(), Qt::MoveAction, count, 0, QModelIndex()) &&
                        table->model()->dropMimeData(data.get(), Qt::MoveAction, count, 0, QModelIndex());
  QCoreApplication::processEvents();
  table->viewport()->repaint();
  const double dropMs = millisecondsSince(dragStart);
  const bool movedToEnd = accepted && document->playlistItemAtIndex(size_t(count - moved)) == firstMoved;
  const QString undoName = document->undoManager()->undoActionName();

  const auto undoStart = Clock::now();
  document->undoManager()->undo();
  QCoreApplication::processEvents();
  table->viewport()->repaint();
  const double undoMs = millisecondsSince(undoStart);
  const bool undone = document->playlistItemAtIndex(0) == firstMoved;

  std::printf("playlist table: %d items, details level %d\n", count, level);
  std::printf("open window: %.1f ms\n", openMs);
  std::printf("scroll: %zu repaints, median %.2f ms, p99 %.2f ms, max %.2f ms (aim: p99 under 8 ms)\n",
              repaints.size(), percentile(repaints, 0.5), percentile(repaints, 0.99),
              *std::max_element(repaints.begin(), repaints.end()));
  std::printf("select all: %.1f ms\n", selectAllMs);
  std::printf("drag %d rows to the end: %.1f ms, undo step \"%s\" (aim: under 100 ms)%s\n", moved, dropMs,
              qPrintable(undoName), movedToEnd ? "" : " FAILED: the rows did not move");
  std::printf("undo: %.1f ms%s\n", undoMs, undone ? "" : " FAILED: the rows did not come back");

  document->close();
  document.reset();
  PlaylistDocument::setWindowControllerFactory(nullptr);
  ApplicationDelegateProtocol::setApplicationDelegate(nullptr);
  return movedToEnd && undone ? 0 : 1;
}
