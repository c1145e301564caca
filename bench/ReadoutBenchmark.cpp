// A time read-out's update at 1280 × 480 (names, the chosen time and the fonts fitted again)
// beside the playlist window's counter update, both on the same 50 ms time information of a
// playing clip, taken in turn, offscreen.
//
// Usage: bench_readout [UPDATES]. Prints both medians and p99s, the ratio and the aims.
#include "ApplicationDelegateProtocol.h"
#include "DispatchQueue.h"
#include "PlaylistDocument.h"
#include "PlaylistItemTypes.h"
#include "PlaylistWindow.h"
#include "PlaylistWindowController.h"
#include "StubPlaybackController.h"
#include "TimeInformationWindow.h"
#include "TimeInformationWindowController.h"
#include "TimeInformations.h"
#include "UndoManager.h"

#include <QApplication>
#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Reads the steady clock, so a change to the system time during the run cannot distort a
// measurement.
double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes the values by copy, so sorting leaves the caller's samples in tick order. The index is q ×
// (n − 1) rounded to nearest: with 2000 samples, q 0.5 gives index 1000 and q 0.99 gives 1979. It
// needs at least one value, which the minimum of 10 updates in main ensures.
double percentile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, size_t(q * double(values.size() - 1) + 0.5))];
}

// Answers with the player that main assigns, null until then, and drops as-run log writes.
class BenchApplication : public ApplicationDelegateProtocol {
 public:
  PlaybackController* player = nullptr;
  PlaybackController* videoPlayer() override { return player; }
  void writeStringToAsRunLog(const QString&, const QString&, bool, bool) override {}
};

// Reports status 2 throughout, the same value main passes to playbackStatusDidChange.
struct PlayingPlayer : StubPlaybackController {
  int32_t status() const override { return 2; }
};

}  // namespace

int main(int argc, char** argv) {
  // Must precede the QApplication, which picks its platform plugin when constructed. The final 0
  // keeps a platform already set in the environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  DispatchQueue::attachMainQueue();
  // Text that is not a number parses as 0 and so becomes 10 updates.
  const int updates = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;

  // Player and shell are passed on as raw pointers, so they are declared before the document and
  // outlive it.
  PlayingPlayer player;
  player.playingNow = true;
  BenchApplication shell;
  shell.player = &player;
  ApplicationDelegateProtocol::setApplicationDelegate(&shell);
  PlaylistWindow::installWindowFactory();

  auto document = std::make_unique<PlaylistDocument>();
  document->setDisplayName(QStringLiteral("Benchmark"));
  PlaylistDocument::Items items;
  for (const char* name : {"Opening Titles", "Evening News Package", "Weather"}) {
    PlaylistItem::Ptr item = PlaylistItem::createWithMediaFilePath(QStringLiteral("/media/bench/%1.mov").arg(name));
    item->setDisplayName(QString::fromUtf8(name));
    // Three clips of 600 s make the 1800 s from which the playlist's remaining time counts down.
    item->setMediaFileDurationInSeconds(600);
    item->setFramesPerSecond(25.0);
    item->updateDuration();
    item->setValidationStatus(ValidationStatusValid);
    items.push_back(item);
  }
  document->addClips(items);
  document->undoManager()->removeAllActions();
  document->makeWindowControllers();
  auto* window = dynamic_cast<PlaylistWindowController*>(document->playlistWindowController());
  // A missing controller and a view that is no QWidget both end as null here, so one check covers
  // both.
  auto* playlistView = window ? dynamic_cast<QWidget*>(window->view()) : nullptr;
  if (!playlistView) {
    std::fprintf(stderr, "no playlist window\n");
    return 1;
  }
  // The stub gets its clip before the window is notified, so both agree on what is playing.
  player.playing = items[0];
  window->becomePlayerDelegate();
  window->playbackStatusDidChange(2);
  window->playbackItemDidChange(items[0]);
  window->setCurrentlyPlayingClip(items[0]);
  playlistView->resize(1000, 700);
  playlistView->show();

  // The read-out's services point to this object, so it is declared first and destroyed after the
  // read-out.
  TimeInformations timeInformations(false, [] { return QDateTime::currentDateTime(); });
  TimeInformationWindowController::Services services;
  services.timeInformations = &timeInformations;
  services.makeView = TimeInformationWindow::makeView;
  TimeInformationWindowController readout(std::move(services));
  readout.showWindow();
  auto* readoutView = dynamic_cast<QWidget*>(readout.view());
  if (!readoutView) {
    std::fprintf(stderr, "no read-out window\n");
    return 1;
  }
  readoutView->resize(1280, 480);
  // Handles the pending show and resize events before the first timed update.
  QCoreApplication::processEvents();

  std::vector<double> readoutMs;
  std::vector<double> counterMs;
  readoutMs.reserve(size_t(updates));
  counterMs.reserve(size_t(updates));
  // The default 2000 ticks reach 99.95 s, well inside the 600 s clip; its remaining time would hit
  // zero at tick 12000.
  for (int tick = 0; tick < updates; ++tick) {
    // 50 ms steps through the first clip: the figures change at every second.
    const double position = 0.05 * tick;
    player.position = position;
    // Built before the clock starts, so neither measurement includes it.
    const QVariantMap information{{kTimeInformationClipPositionTimeKey, position},
                                  {kTimeInformationPlaylistElapsedTimeKey, position},
                                  {kTimeInformationClipRemainingTimeKey, 600 - position},
                                  {kTimeInformationPlaylistRemainingTimeKey, 1800 - position},
                                  {kTimeInformationTimeCodePositionKey, 36000 + position},
                                  {kTimeInformationInternalMacClockKey, 52325.0 + position},
                                  {kTimeInformationVideoPlayerIsPlayingKey, true},
                                  {kTimeInformationCurrentlyPlayingItemKey, QVariant::fromValue(items[0])},
                                  {kTimeInformationNextValidItemKey, QVariant::fromValue(items[1])}};
    auto start = Clock::now();
    readout.updateTimeInformationWithInfosDict(information);
    // The elapsed time is computed before push_back runs, so storing the sample is not timed.
    readoutMs.push_back(millisecondsSince(start));
    start = Clock::now();
    window->updatePlaybackTimer(information);
    counterMs.push_back(millisecondsSince(start));
    // Paint between ticks, as the event loop does; not timed.
    if (tick % 20 == 0) QCoreApplication::processEvents();
  }

  const double readoutMedian = percentile(readoutMs, 0.5);
  const double counterMedian = percentile(counterMs, 0.5);
  // A counter median of zero gives ratio 0, leaving the verdict to the 5 ms limit.
  const double ratio = counterMedian > 0 ? readoutMedian / counterMedian : 0;
  std::printf("time read-out: %d updates\n", updates);
  std::printf("read-out update 1280x480 ms median %.4f p99 %.4f\n", readoutMedian, percentile(readoutMs, 0.99));
  std::printf("window counter update ms median %.4f p99 %.4f\n", counterMedian, percentile(counterMs, 0.99));
  // Both limits must hold: 0.30 ms against 0.10 ms is a ratio of 3.00 and is flagged, though far
  // below 5 ms. The exit code stays 0 either way.
  std::printf("ratio read-out / counters %.2f (aim: at most 2, and at most 5 ms)%s\n", ratio,
              ratio <= 2 && readoutMedian <= 5 ? "" : " ABOVE THE AIM");

  readoutView->hide();
  // The document goes while the player and shell still exist; the application delegate is cleared
  // afterwards, before the shell leaves scope.
  document->close();
  document.reset();
  PlaylistDocument::setWindowControllerFactory(nullptr);
  ApplicationDelegateProtocol::setApplicationDelegate(nullptr);
  return 0;
}
