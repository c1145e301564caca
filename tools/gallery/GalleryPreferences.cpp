// The preferences window on each pane, on a player on the software output (when the plug-in is
// found) with private defaults.
#include "GalleryShell.h"

#include "ATEMDeviceController.h"
#include "DevicePlaybackController.h"
#include "LoopbackSwitcher.h"
#include "NotificationCenter.h"
#include "PreferencesWindow.h"
#include "PreferencesWindowController.h"
#include "SwitcherDiscovery.h"
#include "UserDefaults.h"
#include "VNKDeviceController.h"
#include "VNKVideoOutput.h"

#include <QAction>
#include <QApplication>
#include <QToolBar>

#include <chrono>
#include <utility>
#include <cstdio>

namespace {
// Handling one event can post others, such as a repaint after a layout change, so a single pass
// may leave the window half updated. Three turns give such follow-up events a chance to run, and
// the fixed count ends the wait even if something keeps posting.
void settle() {
  for (int turn = 0; turn < 3; ++turn) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}
}  // namespace

// Returns the number of pictures written, or -1 at the first failure, with the entries appended so
// far left in the array. The array pointer must not be null. A full run gives 9 pane pictures, 2
// GPI pictures and 1 connected switcher picture, 12 in all, or 11 when the loopback switcher does
// not start.
int writePreferencesGallery(const QDir& out, QJsonArray* preferences) {
  UserDefaults defaults{QString()};
  NotificationCenter center;
  const QList<std::shared_ptr<VNKVideoOutput>> outputs = DevicePlaybackController::availableDeviceOutputs();
  for (const std::shared_ptr<VNKVideoOutput>& output : outputs) {
    if (!output) continue;
    // The whole dictionary is read, changed and put back, so the other settings of the output keep
    // their values. This happens before the player selects an output.
    QVariantMap quiet = output->settingsDictionary();
    quiet.insert(QStringLiteral("monitorEnabled"), false);
    quiet.insert(QStringLiteral("audioOutputEnabled"), false);
    output->setSettingsDictionary(quiet);
  }
  DevicePlaybackController::Environment environment;
  environment.availableOutputs = [outputs] { return outputs; };
  // The environment keeps plain pointers to these locals, which are declared before the player and
  // so outlive it.
  environment.defaults = &defaults;
  environment.notificationCenter = &center;
  auto player = std::make_unique<DevicePlaybackController>(std::nullopt, std::move(environment));
  // Calling front() on an empty list is undefined, so without outputs the player simply has none
  // selected.
  if (!outputs.isEmpty()) player->selectOutputDevice(outputs.front());

  // The switcher pane's connection: first not connected, later to a loopback switcher of our own.
  switcher::LoopbackSwitcherOptions loopbackOptions;
  loopbackOptions.logDrops = false;
  switcher::LoopbackSwitcher loopback(loopbackOptions);
  // A failed start is not an error here; it only leaves out the connected picture at the end.
  const bool loopbackStarted = loopback.start();
  ATEMDeviceControllerEnvironment atemEnvironment;
  // The port is read after the start and copied into the factory, so each discovery made later
  // aims at the loopback switcher.
  const uint16_t loopbackPort = loopback.port();
  atemEnvironment.makeDiscovery = [loopbackPort]() -> IBMDSwitcherDiscovery* {
    SwitcherConnectionOptions options;
    options.port = loopbackPort;
    return CreateBMDSwitcherDiscovery(options);
  };
  atemEnvironment.technicalLog = [](const QString&, int, bool) {};
  atemEnvironment.console = [](const QString&) {};
  auto atem = std::make_unique<ATEMDeviceController>(atemEnvironment);
  defaults.setObject(QStringLiteral("ATEMSwitcherIPAddress"), QStringLiteral("127.0.0.1"));

  // GPI boxes: none at first, two for the GPI pane's own pictures.
  QStringList gpiBoxes;
  defaults.setObject(QStringLiteral("TallyvoxSerialNumber"), QStringLiteral("<None>"));  // the registered value

  PreferencesServices services;
  // Captured by reference, so the boxes added further down show up at the next call without
  // rebuilding the services.
  services.gpiDeviceSerialNumbers = [&gpiBoxes] { return gpiBoxes; };
  services.atemDeviceController = [&atem] { return atem.get(); };
  services.defaults = &defaults;
  services.center = &center;
  services.videoPlayer = [&player] { return player.get(); };
  services.availableDeviceOutputs = [outputs] { return outputs; };
  services.makeView = PreferencesWindow::makeView;
  auto controller = std::make_unique<PreferencesWindowController>(std::move(services));
  controller->showWindow();
  auto* window = dynamic_cast<PreferencesWindow*>(controller->view());
  if (!window) {
    std::fprintf(stderr, "no preferences window\n");
    return -1;
  }
  window->move(40, 40);

  // A toolbar pane as its item's click shows it (the item selected); the others by their tag.
  const auto showPane = [&](int tag) {
    for (const QString& identifier : PreferencesWindowController::toolbarIDs()) {
      if (PreferencesWindowController::toolbarItemForItemIdentifier(identifier).tag == tag) {
        controller->changePanes(identifier);
        return;
      }
    }
    // Reached only for a tag that no toolbar item carries. The sources pane has its own call, and
    // the other tags switch directly.
    if (tag == PreferencesWindowController::kSourcesPaneTag)
      controller->showLiveInputPreferences();
    else
      controller->switchToPaneWithTag(tag);
  };
  int written = 0;
  // Pane 10 is pictured here before connect() is called. The tag goes into the file name, so tag 3
  // gives preferences-pane-3.png, and the later pictures of that pane need a suffix to avoid
  // overwriting it.
  for (int tag : {1, 0, 3, 10, 9, 4, 6, 7, 8}) {
    showPane(tag);
    settle();
    const QString name = QStringLiteral("preferences-pane-%1.png").arg(tag);
    if (!window->grab().save(out.filePath(name))) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
      return -1;
    }
    ++written;
    // The geometry is read after settling and before the next pane is shown, so the numbers belong
    // to the pane in the picture.
    const QRect frame = window->windowFrame();
    const QSize pane = window->paneSize(tag);
    const QSize minimum = window->minimumSize();
    QJsonArray toolbar;
    for (QAction* action : window->preferencesToolbar()->actions()) toolbar.append(action->text());
    preferences->append(QJsonObject{{"file", name},
                                    {"tag", tag},
                                    {"window", QJsonArray{frame.x(), frame.y(), frame.width(), frame.height()}},
                                    {"pane", QJsonArray{pane.width(), pane.height()}},
                                    {"minimumSize", QJsonArray{minimum.width(), minimum.height()}},
                                    {"toolbar", toolbar}});
  }
  // The GPI pane with two boxes, the second obeyed: remote-control usage with a few ports and
  // both tallies, then switcher usage.
  {
    // The list and the chosen serial number change together, so that the selected box is one of
    // those on offer.
    gpiBoxes = {QStringLiteral("00001A2B"), QStringLiteral("00003C4D")};
    defaults.setObject(QStringLiteral("TallyvoxSerialNumber"), QStringLiteral("00003C4D"));
    const std::pair<const char*, int> ports[] = {
        {"TallyvoxCueSelectedClipInputIndex", 1}, {"TallyvoxPlaySelectedClipInputIndex", 2},
        {"TallyvoxStopInputIndex", 3},           {"TallyvoxPauseInputIndex", 4},
        {"TallyvoxSelectNextClipInputIndex", 12}, {"TallyvoxPlayingOutputIndex", 1},
        {"TallyvoxPausedOutputIndex", 2},
    };
    for (const auto& [key, port] : ports) defaults.setInteger(QString::fromLatin1(key), port);
    const std::pair<int, const char*> usages[] = {{0, "remote"}, {1, "switcher"}};
    for (const auto& [usage, suffix] : usages) {
      defaults.setInteger(QStringLiteral("TallyvoxUsage"), usage);
      defaults.setInteger(QStringLiteral("TallyvoxSwitcherInputIndex"), 2);
      // Usage 0 writes false and usage 1 writes true, so the second pass does not depend on what
      // the first one left behind.
      defaults.setBool(QStringLiteral("GPISwitcherAutoCueNextItem"), usage == 1);
      // The pop-ups are filled again after the defaults and the box list have changed, and before
      // the pane is shown and grabbed.
      controller->fillTallyvoxPopUpButtons();
      showPane(PreferencesWindowController::kGPIPaneTag);
      settle();
      const QString name = QStringLiteral("preferences-pane-3-%1.png").arg(QLatin1String(suffix));
      if (!window->grab().save(out.filePath(name))) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
        return -1;
      }
      ++written;
      preferences->append(QJsonObject{{"file", name}, {"tag", PreferencesWindowController::kGPIPaneTag}});
    }
  }
  // The switcher pane again, connected, its clip-player input the third camera.
  if (loopbackStarted) {
    atem->setIndexOfClipPlayerInput(3);
    atem->setSwitcherIPAddress(QStringLiteral("127.0.0.1"));
    atem->connect();
    // A steady clock keeps the limit at 20 seconds even if the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!atem->isConnected() && std::chrono::steady_clock::now() < deadline) {
      // Running the event loop instead of sleeping lets queued events be handled while waiting,
      // and the 20 ms cap brings the deadline check round regularly.
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    showPane(PreferencesWindowController::kATEMPaneTag);
    settle();
    const QString name = QStringLiteral("preferences-pane-10-connected.png");
    // The connection is tested first, so after a timeout nothing is grabbed or saved, and the same
    // message then stands for a missing connection.
    if (!atem->isConnected() || !window->grab().save(out.filePath(name))) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
      return -1;
    }
    ++written;
    preferences->append(QJsonObject{{"file", name}, {"tag", PreferencesWindowController::kATEMPaneTag}});
    atem->disconnect();
  }
  // The controller goes first because its services reach into the switcher controller, the player,
  // the defaults and the center. The switcher controller goes before the loopback it talks to, and
  // the player stops using its engine before it is destroyed. The last settle runs while the
  // defaults and the center still exist.
  controller.reset();
  atem.reset();
  loopback.stop();
  player->stopUsingEngine();
  player.reset();
  settle();
  return written;
}
