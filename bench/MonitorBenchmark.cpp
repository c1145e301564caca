// The software output's monitor window and sound against the frame clock: one clip played over and
// over (each item followed by the same clip again) on the clocked software output at "1080i 50" in
// '2vuy' with two 16-bit channels, for a given time, with the monitor and sound on or off.
//   bench_monitor on|off|fullscreen SECONDS CLIP
// Run it on a display (Xvfb will do): with "on", the output shows its monitor window there, with
// "fullscreen" full screen on the first screen. Prints
// a header line and one line of figures: frame requests, new pictures, repeats of the previous
// picture (counted here, between the output and the engine), the output's own late requests and
// dropped clock slots, and the pictures the monitor window showed.
#include <QApplication>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "EnginePlaybackStatus.h"
#include "PixelBuffer.h"
#include "ProcessMemory.h"
#include "SoftwareOutputOptions.h"
#include "VNKDisplayMode.h"
#include "VNKEngineDelegate.h"
#include "VNKIOLibTessary.h"
#include "VNKItem.h"
#include "VNKItemKeys.h"
#include "VNKVideoOutput.h"

namespace {

using namespace std::chrono_literals;

// Hands the engine the same clip each time it asks.
class LoopDelegate : public VNKEngineDelegate {
 public:
  explicit LoopDelegate(QString path) : path_(std::move(path)) {}
  std::optional<QVariantMap> nextItem() override {
    const int index = ++served_;
    const QFileInfo file(path_);
    return QVariantMap{{kItemURLKey, QUrl::fromLocalFile(file.absoluteFilePath())},
                       {kItemDisplayNameKey, file.fileName()},
                       {kItemUniqueIDKey, QString::number(index)},
                       {kItemEndBehaviourKey, 0}};
  }
  std::optional<QVariantMap> nextItemBecauseOfError() override { return std::nullopt; }
  void playbackStatusDidChange(int32_t status) override { lastStatus.store(status); }
  std::atomic<int32_t> lastStatus{-1};

 private:
  QString path_;
  std::atomic<int> served_{0};
};

// Between the output and the engine: counts requests and tells a new picture from a repeat.
class CountingDelegate : public VNKDeviceOutputDelegate {
 public:
  CountingDelegate(VNKIOLibTessary& engine, std::shared_ptr<PixelBuffer> black)
      : engine_(engine), black_(std::move(black)) {}
  void copyNextPixelBuffer(std::shared_ptr<PixelBuffer>* pixelBuffer, const uint8_t** audioSamples,
                           uint64_t numberOfSamples, std::shared_ptr<SampleBuffer>* closedCaptionBuffer,
                           bool preroll) override {
    engine_.copyNextPixelBuffer(pixelBuffer, audioSamples, numberOfSamples, closedCaptionBuffer, preroll);
    count(*pixelBuffer);
  }
  void copyNextPixelBuffer(std::shared_ptr<PixelBuffer>* pixelBuffer, int32_t* fieldToRender,
                           const uint8_t** audioSamples, uint64_t numberOfSamples,
                           std::shared_ptr<SampleBuffer>* closedCaptionBuffer, bool preroll) override {
    engine_.copyNextPixelBuffer(pixelBuffer, fieldToRender, audioSamples, numberOfSamples, closedCaptionBuffer,
                                preroll);
    count(*pixelBuffer);
  }
  bool isReadyForNextFrame() override { return engine_.isReadyForNextFrame(); }
  void logMessage(const QString& message, int32_t level, bool show) override {
    engine_.logMessage(message, level, show);
  }

  // Counting starts at the first new picture.
  std::atomic<uint64_t> requests{0};
  std::atomic<uint64_t> pictures{0};
  std::atomic<uint64_t> repeats{0};
  std::atomic<bool> inFlight{false};
  void releasePicture() { previous_.reset(); }

 private:
  void count(const std::shared_ptr<PixelBuffer>& picture) {
    if (picture && picture != black_ && picture != previous_) {
      started_ = true;
      pictures.fetch_add(1);
    } else if (started_ && picture == previous_) {
      repeats.fetch_add(1);
    }
    if (started_) requests.fetch_add(1);
    previous_ = picture;
  }
  VNKIOLibTessary& engine_;
  const std::shared_ptr<PixelBuffer> black_;
  std::shared_ptr<PixelBuffer> previous_;
  bool started_ = false;
};

void spinUntil(const std::function<bool()>& done, std::chrono::steady_clock::duration limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(1ms);
  }
}

}  // namespace

int main(int argc, char** argv) {
  returnLargeFreedBlocksToTheSystem();
  QApplication app(argc, argv);
  const bool fullScreen = argc > 1 && std::strcmp(argv[1], "fullscreen") == 0;
  if (argc != 4 || (std::strcmp(argv[1], "on") != 0 && std::strcmp(argv[1], "off") != 0 && !fullScreen) ||
      std::atoi(argv[2]) <= 0 || !QFileInfo(QString::fromLocal8Bit(argv[3])).isFile()) {
    std::fprintf(stderr, "usage: bench_monitor on|off|fullscreen SECONDS CLIP\n");
    return 2;
  }
  const bool monitor = fullScreen || std::strcmp(argv[1], "on") == 0;
  const int seconds = std::atoi(argv[2]);
  const VNKDisplayMode::ConstPtr mode = VNKDisplayMode::displayModeWithName(QStringLiteral("1080i 50"));
  if (!mode) return 1;

  SoftwareOutputOptions options;
  options.moreSettings = {{QStringLiteral("monitorEnabled"), monitor},
                          {QStringLiteral("monitorFullScreen"), fullScreen},
                          {QStringLiteral("monitorScreen"), 0},
                          {QStringLiteral("audioOutputEnabled"), monitor}};
  const std::shared_ptr<VNKVideoOutput> output = prepareSoftwareOutput(*mode, options, "bench_monitor", stderr);
  if (!output) return 1;

  LoopDelegate delegate{QString::fromLocal8Bit(argv[3])};
  std::unique_ptr<CountingDelegate> counting;
  int32_t late = 0;
  int32_t dropped = 0;
  {
    VNKIOLibTessary engine;
    engine.setDelegate(&delegate);
    engine.setSelectedOutput(output.get());
    if (!engine.startEngine()) {
      std::fprintf(stderr, "bench_monitor: the output did not start\n");
      return 1;
    }
    counting = std::make_unique<CountingDelegate>(engine, engine.blackPixelBuffer());
    output->setDelegate(counting.get());
    engine.startPlayback();
    // From the first picture on, the given time.
    spinUntil([&] { return counting->pictures.load() > 0; }, 30s);
    const int32_t lateBefore = output->lateFramesCount();
    const int32_t droppedBefore = output->droppedFramesCount();
    const uint64_t requestsBefore = counting->requests.load();
    const uint64_t picturesBefore = counting->pictures.load();
    const uint64_t repeatsBefore = counting->repeats.load();
    spinUntil([] { return false; }, std::chrono::seconds(seconds));
    late = output->lateFramesCount() - lateBefore;
    dropped = output->droppedFramesCount() - droppedBefore;
    const uint64_t requests = counting->requests.load() - requestsBefore;
    const uint64_t pictures = counting->pictures.load() - picturesBefore;
    const uint64_t repeats = counting->repeats.load() - repeatsBefore;
    int windows = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) windows += widget->isVisible();

    output->setDelegate(&engine);
    engine.stopEngine();
    spinUntil([&] { return delegate.lastStatus.load() == EnginePlaybackStatusClosed; }, 10s);
    engine.setDelegate(nullptr);
    counting->releasePicture();
    std::printf("%7s %8s %8s %7s %5s %7s %7s\n", "monitor", "requests", "pictures", "repeats", "late", "dropped",
                "windows");
    std::printf("%7s %8llu %8llu %7llu %5d %7d %7d\n", monitor ? "on" : "off", static_cast<unsigned long long>(requests),
                static_cast<unsigned long long>(pictures), static_cast<unsigned long long>(repeats), late, dropped,
                windows);
  }
  VNKItem::waitForDiscardedSessions(30s);
  return 0;
}
