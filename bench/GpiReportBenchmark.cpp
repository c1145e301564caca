// A GPI box's input report, handed to the main loop as the USB bus's reader does, through the hub
// and the program's routing to a playlist window's operation, against a bare post to the main
// loop drained the same way. Each round trip posts two reports (the input going active, which
// fires the window's stop, and inactive again) or two empty blocks; the figure is the median of
// interleaved rounds, in microseconds per report. The second figure leaves the technical log's
// line of each fired action out, to show what the log costs the main thread.
#include "ApplicationDelegate.h"
#include "GPIRouting.h"
#include "PlaylistWindowControllerProtocol.h"
#include "ScriptedGpiBus.h"
#include "UserDefaults.h"
#include "VNKLogController.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QRectF>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <tuple>
#include <vector>

namespace {

// A window that counts the box's stops.
class CountingWindow : public PlaylistWindowControllerProtocol {
 public:
  long stops = 0;
  void gpiStop() override { ++stops; }

  void playlistDidChangeForItem(const PlaylistItem::Ptr&, int32_t) override {}
  void reloadDurationAndInOutPoints() override {}
  void reloadClipTableView() override {}
  void selectRowsAtIndexes(const IndexSet&) override {}
  PlaylistItem::Ptr currentlyPlayingClip() const override { return nullptr; }
  void setCurrentlyPlayingClip(const PlaylistItem::Ptr&) override {}
  void stopPlaybackButtonPushed() override {}
  int32_t playbackStatus() const override { return 0; }
  void showWindow() override {}
  void close() override {}
  QRectF windowFrame() const override { return {}; }
  void setWindowFrame(const QRectF&, bool) override {}
  void becomePlayerDelegate() override {}
  void relinquishPlayerDelegate() override {}
  void playbackItemDidChange(const PlaylistItem::Ptr&) override {}
  void playbackStatusDidChange(int32_t) override {}
  void errorOnItem(const PlaylistItem::Ptr&) override {}
};

class QuietLogDelegate : public VNKLogControllerDelegate {};

using Clock = std::chrono::steady_clock;

// Posts `block` to the main loop and runs the loop until `done`.
void postAndDrain(QObject& context, const std::function<void()>& block, const std::function<bool()>& done) {
  QMetaObject::invokeMethod(&context, block, Qt::QueuedConnection);
  while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  constexpr int kRounds = 9;
  constexpr int kRoundTrips = 5000;

  QTemporaryDir folder;
  UserDefaults defaults{QString()};
  ApplicationDelegate::registerDefaults(defaults);
  VNKLogController::Environment logEnvironment;
  logEnvironment.defaults = &defaults;
  logEnvironment.console = [](const QString&) {};
  VNKLogController log(logEnvironment);
  log.setTechnicalLogFolderPath(folder.path());
  QuietLogDelegate logDelegate;
  log.setLogDelegate(&logDelegate);

  defaults.setObject(QStringLiteral("TallyvoxSerialNumber"), QStringLiteral("BOX1"));
  defaults.setInteger(QStringLiteral("TallyvoxStopInputIndex"), 1);
  CountingWindow window;
  ScriptedGpiBus bus;
  GPIRouting::Environment environment;
  environment.defaults = &defaults;
  environment.bus = &bus;
  environment.frontWindowController = [&window]() -> PlaylistWindowControllerProtocol* { return &window; };
  // The technical log's line of each fired action, or (for the second figure) none.
  bool logging = true;
  environment.technicalLog = [&log, &logging](const QString& message, int level, bool show) {
    if (logging) log.logMessage(message, level, show);
  };
  environment.device.console = [](const QString&) {};
  GPIRouting routing(std::move(environment));
  bus.arrive(QStringLiteral("BOX1"));

  QObject context;
  std::vector<double> ours;
  std::vector<double> unlogged;
  std::vector<double> peer;
  long posted = 0;
  long ran = 0;
  // Microseconds per report of kRoundTrips round trips through the box.
  const auto throughTheBox = [&] {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kRoundTrips; ++i) {
      const long stops = window.stops;
      postAndDrain(context, [&bus] { bus.report(QStringLiteral("BOX1"), 0xFFFFFFFEu); },
                   [&window, stops] { return window.stops == stops + 1; });
      posted = ran + 1;
      postAndDrain(
          context,
          [&bus, &ran] {
            bus.report(QStringLiteral("BOX1"), 0xFFFFFFFFu);
            ++ran;
          },
          [&ran, &posted] { return ran == posted; });
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / (2.0 * kRoundTrips);
  };
  for (int round = 0; round < kRounds; ++round) {
    logging = true;
    ours.push_back(throughTheBox());
    logging = false;
    unlogged.push_back(throughTheBox());

    const Clock::time_point start = Clock::now();
    for (int i = 0; i < 2 * kRoundTrips; ++i) {
      posted = ran + 1;
      postAndDrain(context, [&ran] { ++ran; }, [&ran, &posted] { return ran == posted; });
    }
    peer.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() / (2.0 * kRoundTrips));
  }
  log.waitUntilIdle();
  log.setLogDelegate(nullptr);

  const double peerMedian = median(peer);
  std::printf("%-44s %10s %10s %8s %6s %4s\n", "GPI report to window call", "ours us", "post us", "x post", "aim", "met");
  for (const auto& [label, times, aim] :
       {std::tuple{"fake report -> hub -> routing -> window", &ours, true},
        std::tuple{"  the same without the log line", &unlogged, false}}) {
    const double t = median(*times);
    const double ratio = t / peerMedian;
    std::printf("%-44s %10.2f %10.2f %8.2f %6s %4s\n", label, t, peerMedian, ratio, aim ? "<= 2" : "",
                aim ? (ratio <= 2 ? "yes" : "NO") : "");
  }
  std::printf("(%ld window calls, %d rounds of %d round trips each way)\n", window.stops, kRounds, kRoundTrips);
  return 0;
}
