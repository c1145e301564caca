// A text playlist read into the real playlist window, offscreen, on the real player and the
// software output: from reading the file until every item is validated with its thumbnail, then
// until every row has been painted in its final state (the table scrolled a page at a time). A
// timer of 1 ms on the main thread measures its longest stall meanwhile.
//
// Usage: bench_playlist_open TEXT_PLAYLIST [DETAILS_LEVEL]. Prints "items N", "validated_s S",
// "painted_s S", "items_per_s R", "max_stall_ms M" and "longest stalls" lines.
#include "ApplicationDelegateProtocol.h"
#include "DevicePlaybackController.h"
#include "DispatchQueue.h"
#include "PlaylistDocument.h"
#include "PixelBuffer.h"
#include "PlaylistItemTypes.h"
#include "PlaylistWindow.h"
#include "PlaylistWindowController.h"
#include "SoftwareOutputOptions.h"
#include "UserDefaults.h"
#include "VNKDisplayMode.h"
#include "VNKVideoOutput.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QMainWindow>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

QByteArray plainThumbnail(QRgb colour) {
  QImage image(120, 68, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG");
  return data;
}

class BenchApplication : public ApplicationDelegateProtocol {
 public:
  PlaybackController* player = nullptr;
  PlaybackController* videoPlayer() override { return player; }
  void writeStringToAsRunLog(const QString&, const QString&, bool, bool) override {}
  QByteArray defaultSoundClipThumbnailData() override { return plainThumbnail(qRgb(32, 64, 32)); }
  QByteArray defaultVideoClipThumbnailData() override { return plainThumbnail(qRgb(32, 32, 32)); }
};

// The item has its final state: validated, and a valid one has its thumbnail.
bool hasSettled(const PlaylistItem& item) {
  const int32_t status = item.validationStatus();
  if (status == ValidationStatusNotYetValidated) return false;
  return status != ValidationStatusValid || item.hasThumbnailData();
}

// The gaps between the firings of a 1 ms timer on the main thread: the longest ones are stalls.
class StallMeter : public QObject {
 public:
  StallMeter() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    connect(&timer_, &QTimer::timeout, this, [this] {
      const qint64 now = clock_.nsecsElapsed();
      gaps_.push_back(double(now - last_) / 1e6);
      last_ = now;
    });
  }
  void start() {
    clock_.start();
    last_ = 0;
    timer_.start();
  }
  // Work on the main thread that the benchmark itself does (a repaint it asks for) is not a stall
  // of the window: the gap it makes is left out.
  void skip() { last_ = clock_.nsecsElapsed(); }
  void stop() { timer_.stop(); }
  std::vector<double> longest(std::size_t count) const {
    std::vector<double> sorted = gaps_;
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    sorted.resize(std::min(count, sorted.size()));
    return sorted;
  }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  std::vector<double> gaps_;
};

// Runs the event loop until `done` holds, checking it every `everyMs`.
bool runUntil(const std::function<bool()>& done, int everyMs, std::chrono::seconds timeout) {
  QEventLoop loop;
  QTimer check;
  bool reached = false;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (done()) {
      reached = true;
      loop.quit();
    } else if (std::chrono::steady_clock::now() > deadline) {
      loop.quit();
    }
  });
  check.start(everyMs);
  loop.exec();
  return reached;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  DispatchQueue::attachMainQueue();
  // The window answers input and paints between turns of the main queue.
  DispatchQueue::setMainQueueTimeSlice(std::chrono::milliseconds(8));
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_playlist_open TEXT_PLAYLIST [DETAILS_LEVEL]\n");
    return 2;
  }
  QFile file(QString::fromLocal8Bit(argv[1]));
  if (!file.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  const QByteArray text = file.readAll();
  const int level = argc > 2 ? std::atoi(argv[2]) : 1;

  UserDefaults::standardUserDefaults().registerDefaults({{QStringLiteral("StillImagesDefaultDuration"), 10.0}});
  const QString modeName = QStringLiteral("1080i 50");
  const VNKDisplayMode::ConstPtr mode = VNKDisplayMode::displayModeWithName(modeName);
  const std::shared_ptr<VNKVideoOutput> output =
      prepareSoftwareOutput(*mode, SoftwareOutputOptions{}, "bench_playlist_open", stderr);
  if (!output) return 1;
  auto player = std::make_unique<DevicePlaybackController>();
  if (!player->selectOutputDevice(output) || !player->selectDisplayModeWithName(modeName)) {
    std::fprintf(stderr, "the player does not offer the software output\n");
    return 1;
  }
  BenchApplication shell;
  shell.player = player.get();
  ApplicationDelegateProtocol::setApplicationDelegate(&shell);
  PlaylistWindow::installWindowFactory();

  StallMeter stalls;
  stalls.start();
  QElapsedTimer clock;
  clock.start();

  // Opening: the file read, the window made and shown, as the program opens a document.
  auto document = std::make_unique<PlaylistDocument>();
  document->setDisplayName(QStringLiteral("Benchmark"));
  QString error;
  if (!document->readFromData(text, QStringLiteral("ASCIIPlaylistDocument"), &error)) {
    std::fprintf(stderr, "the playlist was refused: %s\n", qPrintable(error));
    return 1;
  }
  document->setDetailsLevel(uint64_t(level));
  document->makeWindowControllers();
  auto* controller = dynamic_cast<PlaylistWindowController*>(document->playlistWindowController());
  auto* window = controller ? dynamic_cast<QMainWindow*>(controller->view()) : nullptr;
  auto* table = window ? window->findChild<QAbstractItemView*>(QStringLiteral("tableView")) : nullptr;
  if (!table) {
    std::fprintf(stderr, "no playlist table\n");
    return 1;
  }
  window->resize(1000, 800);
  window->show();
  const double openedSeconds = double(clock.nsecsElapsed()) / 1e9;

  const PlaylistDocument::Items items = document->playlistItems();
  std::size_t settled = 0;  // the items before it have settled
  const bool validated = runUntil(
      [&] {
        while (settled < items.size() && hasSettled(*items[settled])) ++settled;
        return settled == items.size() && table->model()->rowCount() == int(items.size());
      },
      20, std::chrono::seconds(900));
  const double validatedSeconds = double(clock.nsecsElapsed()) / 1e9;
  if (!validated) {
    std::fprintf(stderr, "%zu of %zu items settled in the time given\n", settled, items.size());
    return 1;
  }
  // Let the window catch up with the last answers, then paint every row: a page a step.
  runUntil([] { return true; }, 0, std::chrono::seconds(1));
  QScrollBar* bar = table->verticalScrollBar();
  const int rowHeight = std::max(1, table->visualRect(table->model()->index(0, 0)).height());
  const int rowsPerPage = std::max(1, table->viewport()->height() / rowHeight);
  const int page = table->verticalScrollMode() == QAbstractItemView::ScrollPerItem ? rowsPerPage : rowsPerPage * rowHeight;
  int repaints = 0;
  for (int value = 0;; value += page) {
    bar->setValue(std::min(value, bar->maximum()));
    table->viewport()->repaint();
    ++repaints;
    QCoreApplication::processEvents();
    stalls.skip();
    if (value >= bar->maximum()) break;
  }
  const double paintedSeconds = double(clock.nsecsElapsed()) / 1e9;
  stalls.stop();

  int invalid = 0;
  for (const PlaylistItem::Ptr& item : items) invalid += item->validationStatus() != ValidationStatusValid;
  const std::vector<double> longest = stalls.longest(5);
  std::printf("items %zu\n", items.size());
  std::printf("not_valid %d\n", invalid);
  std::printf("opened_s %.3f\n", openedSeconds);
  std::printf("validated_s %.3f\n", validatedSeconds);
  std::printf("painted_s %.3f\n", paintedSeconds);
  std::printf("repaints %d\n", repaints);
  std::printf("items_per_s %.1f\n", double(items.size()) / paintedSeconds);
  std::printf("max_stall_ms %.1f\n", longest.empty() ? 0.0 : longest.front());
  std::printf("longest_stalls_ms");
  for (double gap : longest) std::printf(" %.1f", gap);
  std::printf("\n");

  document->close();
  document.reset();
  player->stopUsingEngine();
  player.reset();
  PlaylistDocument::setWindowControllerFactory(nullptr);
  ApplicationDelegateProtocol::setApplicationDelegate(nullptr);
  return 0;
}
