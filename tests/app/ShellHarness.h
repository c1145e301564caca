#pragma once

#include "ApplicationDelegate.h"
#include "DevicePlaybackController.h"
#include "NotificationCenter.h"
#include "ScriptedAlertPresenter.h"
#include "ScriptedGpiBus.h"
#include "VNKItemKeys.h"
#include "ScriptedEngine.h"
#include "TestSupport.h"
#include "UserDefaults.h"
#include "VNKLogController.h"
#include "VNKVideoOutput.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// An output of a chosen device type.
class TypedOutput : public VNKVideoOutput {
 public:
  explicit TypedOutput(int32_t type) : type_(type) {}
  int32_t deviceType() const override { return type_; }

 private:
  int32_t type_;
};

// An application delegate on in-memory defaults, a private notification centre and log, scripted
// alerts, players on scripted engines, the outputs the test offers and no D-Bus at all.
class ShellHarness {
 public:
  UserDefaults defaults{QString()};
  NotificationCenter center;
  ScriptedAlertPresenter alerts;
  std::unique_ptr<VNKLogController> log;
  QList<std::shared_ptr<VNKVideoOutput>> outputs;
  QStringList trace;
  // Called at each step of start-up and quit, once the step has done its work.
  std::function<void(const QString& step, ApplicationDelegate& delegate)> onStep;
  std::vector<ScriptedEngine*> engines;
  int beeps = 0;
  int loopEnds = 0;
  int playersArrayDidChange = 0;
  std::optional<QString> bundleShortVersion;
  // Last changes to the delegate's environment before it is made.
  std::function<void(ApplicationDelegate::Environment&)> adjustEnvironment;
  // The GPI boxes' bus, owned by the delegate (none before it is made): scripted, never USB.
  ScriptedGpiBus* gpiBus = nullptr;
  std::unique_ptr<ApplicationDelegate> delegate;

  ShellHarness() {
    ApplicationDelegate::registerDefaults(defaults);
    VNKLogController::Environment logEnvironment;
    logEnvironment.defaults = &defaults;
    logEnvironment.console = [](const QString&) {};
    log = std::make_unique<VNKLogController>(logEnvironment);
    log->setTechnicalLogFolderPath(TestSupport::makeTempDir("shell-log"));
    center.addObserver(kPlayersArrayDidChangeNotification, nullptr,
                       [this](const NotificationCenter::Notification&) { ++playersArrayDidChange; });
  }
  ~ShellHarness() {
    delegate.reset();
    gpiBus = nullptr;
    log->waitUntilIdle();
  }

  static std::shared_ptr<VNKVideoOutput> output(int32_t type, const QString& uniqueID) {
    auto made = std::make_shared<TypedOutput>(type);
    made->setName(uniqueID);
    made->setUniqueID(uniqueID);
    return made;
  }

  ApplicationDelegate& make() {
    ApplicationDelegate::Environment environment;
    environment.defaults = &defaults;
    environment.notificationCenter = &center;
    environment.log = log.get();
    environment.alertPresenter = &alerts;
    environment.availableOutputs = [this] { return outputs; };
    environment.makePlayer = [this](const std::optional<QVariantMap>& settings, bool) {
      DevicePlaybackController::Environment player;
      player.makeEngine = [this]() -> std::unique_ptr<VNKEngineProtocol> {
        auto engine = std::make_unique<ScriptedEngine>();
        engines.push_back(engine.get());
        return engine;
      };
      player.availableOutputs = [this] { return outputs; };
      player.notificationCenter = &center;
      player.defaults = &defaults;
      player.readMemoryInformation = [] { return QByteArray(); };
      player.readProcessMemory = [] { return QByteArray(); };
      return std::make_unique<DevicePlaybackController>(settings, std::move(player));
    };
    environment.beep = [this] { ++beeps; };
    environment.endEventLoop = [this] { ++loopEnds; };
    environment.trace = [this](const QString& step, ApplicationDelegate& made) {
      trace << step;
      if (onStep) onStep(step, made);
    };
    environment.systemBus = QDBusConnection(QStringLiteral("caldrane-tests-no-system-bus"));
    environment.sessionBus = QDBusConnection(QStringLiteral("caldrane-tests-no-session-bus"));
    environment.cacheDirectoryPath = TestSupport::makeTempDir("shell-cache");
    environment.startTimers = false;
    environment.bundleShortVersion = bundleShortVersion;
    // No switcher library: nothing reaches the network unless a test gives its own discovery.
    environment.switcher.makeDiscovery = []() -> IBMDSwitcherDiscovery* { return nullptr; };
    environment.makeGpiBus = [this]() -> std::unique_ptr<GpiBus> {
      auto bus = std::make_unique<ScriptedGpiBus>();
      gpiBus = bus.get();
      return bus;
    };
    if (adjustEnvironment) adjustEnvironment(environment);
    delegate = std::make_unique<ApplicationDelegate>(std::move(environment));
    return *delegate;
  }
  ApplicationDelegate& launch() {
    make().awakeFromNib();
    return *delegate;
  }

  // The lines written to the log files so far.
  QStringList written() {
    log->waitUntilIdle();
    QStringList lines;
    const QDir folder(log->technicalLogFolderPath());
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
      QFile file(folder.filePath(name));
      if (file.open(QIODevice::ReadOnly))
        lines << QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    return lines;
  }
};
