/*
 * Draws two sets of PNG pictures, the time read-out window in chosen playing states and the
 * performance meter at chosen values. Both sets are driven by tables: a scene holds a file name
 * and the input to apply, and a loop builds a fresh object for it, feeds it, grabs it and saves
 * the image. Nothing carries over from one scene to the next. The first failure ends the run with
 * -1; otherwise the counts of both sets are added up.
 */
#include "GalleryReadout.h"

#include "PlaylistItem.h"
#include "TimeInformationWindow.h"
#include "TimeInformationWindowController.h"
#include "TimeInformations.h"
#include "theme/PerformanceIndicatorView.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QImage>
#include <QMouseEvent>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Each call makes a new item with the same media path, so two items differ in display name but not
// in file.
PlaylistItem::Ptr namedItem(const QString& name) {
  PlaylistItem::Ptr item = PlaylistItem::createWithMediaFilePath(QStringLiteral("/media/gallery/readout.mov"));
  item->setDisplayName(name);
  return item;
}

// Playing the 33 s "Opening Titles" at `position`, "Evening News" next, at 14:32:05.
QVariantMap playingAt(double position, const QString& name = QStringLiteral("Opening Titles")) {
  // The times are in seconds and move together: at position 8 the clip has 25 left, the time code
  // is 36008, and the playlist has 1792 left and 128 elapsed. The clock stays fixed at 14 * 3600 +
  // 32 * 60 + 5 = 52325.
  return {{kTimeInformationClipPositionTimeKey, position},
          {kTimeInformationClipRemainingTimeKey, 33 - position},
          {kTimeInformationTimeCodePositionKey, 36000 + position},
          {kTimeInformationPlaylistRemainingTimeKey, 1800 - position},
          {kTimeInformationPlaylistElapsedTimeKey, 120 + position},
          {kTimeInformationInternalMacClockKey, 52325.0},
          {kTimeInformationVideoPlayerIsPlayingKey, true},
          {kTimeInformationCurrentlyPlayingItemKey, QVariant::fromValue(namedItem(name))},
          {kTimeInformationNextValidItemKey, QVariant::fromValue(namedItem(QStringLiteral("Evening News")))}};
}

struct ReadoutScene {
  const char* file;
  QSize size;
  // Matched against the item data of the pop-up, not its row.
  int tag;
  // Applied in order before the one grab, so a scene can show what an earlier update leaves
  // behind.
  std::vector<QVariantMap> updates;
};

// Prints the path only after a successful save, so standard output lists just the files written.
bool save(const QImage& image, const QDir& out, const char* file) {
  const QString path = out.filePath(QString::fromLatin1(file));
  if (!image.save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

int writeReadouts(const QDir& out) {
  QVariantMap stopped = playingAt(8);
  // Replaces the flag alone; times and items stay as in the playing state.
  stopped.insert(kTimeInformationVideoPlayerIsPlayingKey, false);
  const ReadoutScene scenes[] = {
      {"readout-remaining-25.png", {640, 240}, 0, {playingAt(8)}},
      {"readout-remaining-8.png", {640, 240}, 0, {playingAt(25)}},
      {"readout-position.png", {640, 240}, 1, {playingAt(8)}},
      {"readout-clock.png", {640, 240}, 5, {playingAt(8)}},
      // Nothing plays any more: dashes, the names of the last update.
      {"readout-stopped.png", {640, 240}, 0, {playingAt(8), stopped}},
      {"readout-unnamed.png", {640, 240}, 0, {playingAt(8, QString())}},
      {"readout-large.png", {1280, 480}, 0, {playingAt(8)}},
  };
  int written = 0;
  for (const ReadoutScene& scene : scenes) {
    // Declared before the controller, which is given a pointer to it, so it is destroyed after the
    // controller.
    TimeInformations timeInformations(false, [] { return QDateTime::currentDateTime(); });
    TimeInformationWindowController::Services services;
    services.timeInformations = &timeInformations;
    services.makeView = TimeInformationWindow::makeView;
    TimeInformationWindowController controller(std::move(services));
    controller.showWindow();
    auto* window = dynamic_cast<TimeInformationWindow*>(controller.view());
    if (!window) {
      std::fprintf(stderr, "the read-out has no window\n");
      return -1;
    }
    window->resize(scene.size);
    QComboBox* popUp = window->timeInformationPopUpButton();
    popUp->setCurrentIndex(popUp->findData(scene.tag));
    // Qt sends activated only for a choice made by the user, not for setCurrentIndex, so it is
    // emitted by hand to have the choice acted on.
    emit popUp->activated(popUp->currentIndex());
    for (const QVariantMap& update : scene.updates) timeInformations.setTimeInformation(update);
    if (!save(window->grab().toImage(), out, scene.file)) return -1;
    ++written;
    window->hide();
  }
  return written;
}

struct MeterScene {
  const char* file;
  std::function<void(PerformanceIndicatorView&)> drive;
};

int writeMeters(const QDir& out) {
  const auto click = [](PerformanceIndicatorView& meter) {
    // The point (10, 8) lies inside the 200 by 16 meter. sendEvent delivers at once and takes no
    // ownership, so the event can live on the stack and its effect is there before the next value
    // is set.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 8), QPointF(10, 8), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&meter, &press);
  };
  const MeterScene scenes[] = {
      {"meter-fresh.png", [](PerformanceIndicatorView&) {}},
      {"meter-69.9.png", [](PerformanceIndicatorView& meter) { meter.setDoubleValue(69.9); }},
      {"meter-70.png", [](PerformanceIndicatorView& meter) { meter.setDoubleValue(70); }},
      {"meter-85.png", [](PerformanceIndicatorView& meter) { meter.setDoubleValue(85); }},
      {"meter-peak.png",
       [](PerformanceIndicatorView& meter) {
         // The high value comes first and the lower one last, so the picture shows what remains of
         // the 90 once the value is 40.
         meter.setDoubleValue(90);
         meter.setDoubleValue(40);
       }},
      {"meter-cleared.png",
       [click](PerformanceIndicatorView& meter) {
         meter.setDoubleValue(90);
         meter.setDoubleValue(40);
         click(meter);
         // A new value after the click shows how the meter goes on from there, 30 being below both
         // earlier values.
         meter.setDoubleValue(30);
       }},
      {"meter-120.png", [](PerformanceIndicatorView& meter) { meter.setDoubleValue(120); }},
  };
  int written = 0;
  for (const MeterScene& scene : scenes) {
    PerformanceIndicatorView meter;
    meter.resize(200, 16);
    scene.drive(meter);
    if (!save(meter.grab().toImage(), out, scene.file)) return -1;
    ++written;
  }
  return written;
}

}  // namespace

// The read-outs come first, and if they fail no meter is drawn. A full run returns 7 + 7 = 14; if
// a meter fails the result is -1, though the pictures saved before it stay on disk.
int writeReadoutGallery(const QDir& out) {
  const int readouts = writeReadouts(out);
  if (readouts < 0) return -1;
  const int meters = writeMeters(out);
  if (meters < 0) return -1;
  return readouts + meters;
}
