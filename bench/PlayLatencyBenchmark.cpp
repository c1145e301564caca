// From a keypress of Play in the playlist window to the first output frame of the clip, in output
// frames: the real window, player and software output on its frame clock at 1080i 50. The clip is
// white, so its first frame is the first white picture the engine supplies after the press.
//
// Usage: bench_play_latency CLIP [PRESSES]. Prints one line per press (after one warm-up press that
// is not counted), then the median and p99.
#include "ApplicationDelegateProtocol.h"
#include "DevicePlaybackController.h"
#include "DispatchQueue.h"
#include "EnginePlaybackStatus.h"
#include "PixelBuffer.h"
#include "PlaylistDocument.h"
#include "PlaylistItemTypes.h"
#include "PlaylistWindow.h"
#include "PlaylistWindowController.h"
#include "ProcessMemory.h"
#include "SoftwareOutputOptions.h"
#include "VNKDisplayMode.h"
#include "VNKEngineProtocol.h"
#include "VNKVideoOutput.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMainWindow>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Counts the frames the engine supplies and notes the first white one after it is armed.
class WhiteFrameCounter : public VNKVideoOutput {
 public:
  void sendFrame(const std::shared_ptr<PixelBuffer>& picture, const uint8_t*, uint64_t,
                 const std::shared_ptr<SampleBuffer>&, const AudioStreamBasicDescription&) override {
    const int64_t index = int64_t(frames.fetch_add(1));
    const bool white = isWhite(picture.get());
    lastWasWhite.store(white);
    if (white && armed.load() && firstWhite.load() < 0) firstWhite.store(index);
  }
  std::atomic<uint64_t> frames{0};
  std::atomic<bool> armed{false};
  std::atomic<int64_t> firstWhite{-1};
  std::atomic<bool> lastWasWhite{false};

 private:
  // '2vuy': Cb Y Cr Y. White is a luma near 235 in the middle of the picture.
  static bool isWhite(PixelBuffer* picture) {
    if (!picture || picture->pixelFormat() != kPixelFormat_422YpCbCr8) return false;
    const uint8_t* row = picture->baseAddress() + picture->bytesPerRow() * size_t(picture->height() / 2);
    const size_t x = size_t(picture->width() / 2) * 2;
    return row[x + 1] > 200 && row[x + 3] > 200;
  }
};

class BenchApplication : public ApplicationDelegateProtocol {
 public:
  PlaybackController* player = nullptr;
  PlaybackController* videoPlayer() override { return player; }
  void writeStringToAsRunLog(const QString&, const QString&, bool, bool) override {}
};

bool spinUntil(const std::function<bool()>& done, std::chrono::seconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  returnLargeFreedBlocksToTheSystem();
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  DispatchQueue::attachMainQueue();
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_play_latency CLIP [PRESSES]\n");
    return 2;
  }
  const QString clip = QString::fromLocal8Bit(argv[1]);
  const int presses = argc > 2 ? std::atoi(argv[2]) : 50;

  const VNKDisplayMode::ConstPtr mode = VNKDisplayMode::displayModeWithName(QStringLiteral("1080i 50"));
  const std::shared_ptr<VNKVideoOutput> output =
      prepareSoftwareOutput(*mode, SoftwareOutputOptions{}, "bench_play_latency", stderr);
  if (!output) return 1;
  auto player = std::make_unique<DevicePlaybackController>();
  if (!player->selectOutputDevice(output)) return 1;
  auto counter = std::make_shared<WhiteFrameCounter>();
  player->engine().addAuxiliaryOuput(counter);
  BenchApplication shell;
  shell.player = player.get();
  ApplicationDelegateProtocol::setApplicationDelegate(&shell);
  PlaylistWindow::installWindowFactory();

  auto document = std::make_unique<PlaylistDocument>();
  document->setDisplayName(QStringLiteral("Latency"));
  PlaylistItem::Ptr item = PlaylistItem::createWithMediaFilePath(clip);
  item->setMediaFileDurationInSeconds(4.0);
  item->updateDuration();
  item->setValidationStatus(ValidationStatusValid);
  document->insertClips({item}, indexSetWithIndexesInRange(0, 1), std::nullopt, true);
  document->makeWindowControllers();
  auto* controller = dynamic_cast<PlaylistWindowController*>(document->playlistWindowController());
  auto* window = controller ? dynamic_cast<QMainWindow*>(controller->view()) : nullptr;
  auto* table = window ? window->findChild<QAbstractItemView*>(QStringLiteral("tableView")) : nullptr;
  if (!table) return 1;

  // The output runs before the first press: every press finds the player Stopped, as an operator's
  // second and later presses do.
  if (!player->startOutput() || !spinUntil([&] { return counter->frames.load() > 25; })) {
    std::fprintf(stderr, "the output did not start\n");
    return 1;
  }
  // One press before the measured ones: the first item of a run also pays for memory the process
  // has never touched (the first picture buffers of their size), as any benchmark's warm-up does.
  std::vector<int64_t> latencies;
  for (int press = -1; press < presses; ++press) {
    // Stopped, and black on the output again.
    if (!spinUntil([&] {
          return player->lastPlaybackStatus() == EnginePlaybackStatusStopped && !counter->lastWasWhite.load() &&
                 !controller->currentlyPlayingClip();
        })) {
      std::fprintf(stderr, "press %d: not stopped\n", press + 1);
      return 1;
    }
    counter->firstWhite.store(-1);
    counter->armed.store(true);
    const int64_t pressed = int64_t(counter->frames.load());
    const auto t0 = std::chrono::steady_clock::now();
    QTest::keyClick(table, Qt::Key_Space);
    const auto t1 = std::chrono::steady_clock::now();
    if (!spinUntil([&] { return counter->firstWhite.load() >= 0; })) {
      std::fprintf(stderr, "press %d: the clip never came\n", press + 1);
      return 1;
    }
    counter->armed.store(false);
    // Frames supplied after the press, up to and including the clip's first.
    const int64_t frames = counter->firstWhite.load() - pressed + 1;
    if (press >= 0) latencies.push_back(frames);
    std::printf("%s %d: %lld frames (the press took %.1f ms; the clip came after %.1f ms)\n",
                press < 0 ? "warm-up press" : "press", press + 1, static_cast<long long>(frames),
                std::chrono::duration<double, std::milli>(t1 - t0).count(),
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    // S stops only once the window follows a playing player.
    if (!spinUntil([&] {
          return controller->isPlayerDelegate() && controller->playbackStatus() == EnginePlaybackStatusPlaying;
        })) {
      std::fprintf(stderr, "press %d: the window never saw it play\n", press + 1);
      return 1;
    }
    QTest::keyClick(table, Qt::Key_S);
  }
  std::vector<int64_t> sorted = latencies;
  std::sort(sorted.begin(), sorted.end());
  const auto at = [&](double q) { return sorted[std::min(sorted.size() - 1, size_t(q * double(sorted.size() - 1) + 0.5))]; };
  std::printf("play latency: presses %zu median %lld p99 %lld max %lld frames (aim: at most 3)\n", sorted.size(),
              static_cast<long long>(at(0.5)), static_cast<long long>(at(0.99)), static_cast<long long>(sorted.back()));

  document->close();
  document.reset();
  player->endOutput();
  spinUntil([&] { return player->status() == EnginePlaybackStatusClosed; });
  player->stopUsingEngine();
  player.reset();
  PlaylistDocument::setWindowControllerFactory(nullptr);
  ApplicationDelegateProtocol::setApplicationDelegate(nullptr);
  return 0;
}
