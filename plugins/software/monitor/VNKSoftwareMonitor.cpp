/*
 * Decides whether pictures and sound can be presented here, and queues the work on the window and
 * the sound output to the application object's thread. start() returns a new feed at once, while
 * the queued call attaches it to the window and the sound output later; stop() and the destructor
 * queue their work the same way. The queued calls share ownership of GuiObjects, so they can still
 * run after the monitor itself is gone.
 */
#include "VNKSoftwareMonitor.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include "VNKSoftwareMonitorFeed.h"
#include "VNKSoftwareMonitorWidget.h"
#include "VNKSoftwareSoundOutput.h"

namespace {

// The platform name is empty while no QGuiApplication exists. The prefix test covers "minimalegl"
// as well as "minimal".
bool onRealDisplay() {
  const QString platform = QGuiApplication::platformName();
  return !platform.isEmpty() && platform != QLatin1String("offscreen") && !platform.startsWith(QLatin1String("minimal"));
}

// A string is compared with screen names only, so "1" is not taken as an index; other values that
// convert to int are. No match or an index out of range falls back to the primary screen, which is
// null when there is none.
QScreen* screenFor(const QVariant& choice) {
  const QList<QScreen*> screens = QGuiApplication::screens();
  if (choice.typeId() == QMetaType::QString) {
    for (QScreen* screen : screens) {
      if (screen->name() == choice.toString()) return screen;
    }
  } else if (choice.isValid() && choice.canConvert<int>()) {
    bool ok = false;
    const int index = choice.toInt(&ok);
    if (ok && index >= 0 && index < screens.size()) return screens[index];
  }
  return QGuiApplication::primaryScreen();
}

// Shows the window on its screen: full screen there, or a window of half its width in the middle.
void place(VNKSoftwareMonitorWidget& widget, const VNKSoftwareMonitor::Options& options, double aspectRatio) {
  QScreen* screen = screenFor(options.monitorScreen);
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  if (options.monitorFullScreen) {
    widget.setGeometry(screen->geometry());
    widget.showFullScreen();
  } else {
    const int width = std::max(320, area.width() / 2);
    // An available width of 1920 gives a 960 wide window, 640 high at a ratio of 1.5. A ratio of
    // zero or less is replaced by 16:9 before the division.
    const int height = std::max(180, int(width / (aspectRatio > 0 ? aspectRatio : 16.0 / 9.0)));
    // Full screen is left first, so that the geometry set next applies to a normal window.
    if (widget.isFullScreen()) widget.showNormal();
    widget.setGeometry(area.x() + (area.width() - width) / 2, area.y() + (area.height() - height) / 2, width, height);
    widget.show();
  }
}

}  // namespace

struct VNKSoftwareMonitor::GuiObjects {
  QPointer<VNKSoftwareMonitorWidget> widget;
  QPointer<VNKSoftwareSoundOutput> sound;
  // Where the window was last put: a start with the same choice leaves it where the operator
  // moved it.
  QVariant placedScreen;
  bool placedFullScreen = false;

  // Can run twice, at application quit and from the monitor's destructor: a QPointer reads null
  // once its object is deleted, and deleting null does nothing.
  void destroy() {
    delete widget.data();
    delete sound.data();
  }
};

bool VNKSoftwareMonitor::canShowPictures() {
  // Widgets need a QApplication, whereas the sound check below accepts a plain QGuiApplication.
  return qobject_cast<QApplication*>(QCoreApplication::instance()) && onRealDisplay();
}

bool VNKSoftwareMonitor::canPlaySound() {
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && onRealDisplay();
}

VNKSoftwareMonitor::Environment VNKSoftwareMonitor::systemEnvironment() {
  return {canShowPictures(), canPlaySound(), &VNKSoftwareSoundOutput::deviceNamed};
}

VNKSoftwareMonitor::VNKSoftwareMonitor(Environment environment)
    : environment_(std::move(environment)), gui_(std::make_shared<GuiObjects>()) {}

VNKSoftwareMonitor::~VNKSoftwareMonitor() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  // The widget has to be deleted on the application's thread, so the deletion is queued; the
  // captured copy of gui_ keeps the objects reachable until then.
  QMetaObject::invokeMethod(app, [gui = gui_] { gui->destroy(); }, Qt::QueuedConnection);
}

std::shared_ptr<VNKSoftwareMonitorFeed> VNKSoftwareMonitor::start(const Options& options, double aspectRatio) {
  const bool pictures = options.monitorEnabled && environment_.showsPictures;
  const bool sound = options.audioOutputEnabled && environment_.playsSound;
  if (!pictures && !sound) return nullptr;
  // The sound ring comes with the sound device, once it plays.
  auto feed = std::make_shared<VNKSoftwareMonitorFeed>(aspectRatio, false);
  QCoreApplication* app = QCoreApplication::instance();
  // Runs after start() has returned, so it captures copies and not the monitor or references to
  // the caller's options.
  QMetaObject::invokeMethod(
      app,
      [gui = gui_, feed, options, pictures, sound, app, lookup = environment_.soundDevice] {
        if (pictures) {
          bool placed = false;
          if (!gui->widget) {
            gui->widget = new VNKSoftwareMonitorWidget;
            gui->widget->setAttribute(Qt::WA_ShowWithoutActivating);
            // Widgets go before the application object does.
            QObject::connect(app, &QCoreApplication::aboutToQuit, gui->widget.data(), [gui] { gui->destroy(); });
          } else {
            // Compared only for a window that already existed; a newly made one is always placed.
            placed = gui->placedScreen == options.monitorScreen && gui->placedFullScreen == options.monitorFullScreen;
          }
          gui->widget->setFeed(feed);
          if (placed) {
            gui->widget->show();
          } else {
            place(*gui->widget, options, feed->aspectRatio());
            gui->placedScreen = options.monitorScreen;
            gui->placedFullScreen = options.monitorFullScreen;
          }
        } else if (gui->widget) {
          // The window of an earlier start is hidden, not deleted, so a later start with the same
          // screen choice shows it where it was.
          gui->widget->setFeed(nullptr);
          gui->widget->hide();
        }
        if (sound) {
          // Made at the first start that wants sound, then reused by later ones.
          if (!gui->sound) gui->sound = new VNKSoftwareSoundOutput(app, lookup);
          gui->sound->start(feed, options.audioOutputDevice);
        } else if (gui->sound) {
          gui->sound->stop();
        }
      },
      Qt::QueuedConnection);
  return feed;
}

void VNKSoftwareMonitor::stop() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(
      app,
      [gui = gui_] {
        // Only the feed is taken away: unlike a start without pictures, stopping does not hide the
        // window.
        if (gui->widget) gui->widget->setFeed(nullptr);
        if (gui->sound) gui->sound->stop();
      },
      Qt::QueuedConnection);
}
