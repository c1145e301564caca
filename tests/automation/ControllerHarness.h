#pragma once

// A switcher controller on the simulated switcher library, with its reports, log lines, console
// lines and planned retries recorded.

#include "ATEMDeviceController.h"
#include "SimulatedSwitcher.h"
#include "TestSupport.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Records every report as one line: "connect", "input 0 Black", "keyer 0 Downstream Keyer 1",
// "configuration", "selected 3 0", "audio 1", "start", "stop", "disconnect", "onair 0 1".
class RecordingDelegate : public ATEMDeviceController_Delegate {
 public:
  void ATEMDeviceDidConnect(ATEMDeviceController*) override { add("connect"); }
  void ATEMDeviceDidDisconnect(ATEMDeviceController*) override { add("disconnect"); }
  void ATEMLabelOfDownstreamKeyerAtIndex(int32_t index, const QString& name, ATEMDeviceController*) override {
    add(QString("keyer %1 %2").arg(index).arg(name));
  }
  void ATEMLabelOfInputAtIndex(int32_t index, const QString& name, ATEMDeviceController*) override {
    add(QString("input %1 %2").arg(index).arg(name));
  }
  void ATEMConfigurationDidChangeForDevice(ATEMDeviceController*) override { add("configuration"); }
  void ATEMSelectedInput(int32_t input, int32_t output, ATEMDeviceController*) override {
    add(QString("selected %1 %2").arg(input).arg(output));
  }
  void ATEMExternalAudioInputDidChangeState(bool state, ATEMDeviceController*) override { add(QString("audio %1").arg(int(state))); }
  void ATEMDownstreamKeyerAtIndex(int32_t index, bool onAir, ATEMDeviceController*) override {
    add(QString("onair %1 %2").arg(index).arg(int(onAir)));
  }
  void ATEMTriggeredPlaybackStartForDevice(ATEMDeviceController*) override {
    if (onTrigger) onTrigger();
    add("start");
  }
  void ATEMTriggeredPlaybackStopForDevice(ATEMDeviceController*) override {
    if (onTrigger) onTrigger();
    add("stop");
  }

  QStringList calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // The calls that begin with `prefix`.
  QStringList calls(const QString& prefix) const {
    QStringList matching;
    for (const auto& c : calls())
      if (c.startsWith(prefix)) matching.append(c);
    return matching;
  }
  QStringList triggers() const {
    QStringList matching;
    for (const auto& c : calls())
      if (c == "start" || c == "stop") matching.append(c);
    return matching;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }
  std::function<void()> onTrigger;  // called on the rule's thread before a trigger is recorded
  std::function<void(const QString&)> onCall;  // called on the report's thread before any report is recorded

 private:
  void add(const QString& call) {
    if (onCall) onCall(call);
    std::lock_guard lock(mutex_);
    calls_.append(call);
  }
  mutable std::mutex mutex_;
  QStringList calls_;
};

struct LogLine {
  QString text;
  int level = 0;
  bool shown = false;
};

struct PlannedRetry {
  std::chrono::milliseconds delay{0};
  std::function<void()> block;
  std::shared_ptr<std::atomic<bool>> cancelled;
};

class ControllerHarness {
 public:
  struct Options {
    SimulatedSwitcherSetup setup = SimulatedSwitcherSetup::standard();
    bool libraryInstalled = true;
  };

  ControllerHarness() : ControllerHarness(Options{}) {}
  explicit ControllerHarness(Options options) : library(std::move(options.setup)) {
    ATEMDeviceControllerEnvironment environment;
    if (options.libraryInstalled)
      environment.makeDiscovery = library.discoveryFactory();
    else
      environment.makeDiscovery = [] { return nullptr; };
    environment.technicalLog = [this](const QString& text, int level, bool shown) {
      std::lock_guard lock(mutex_);
      logs_.push_back({text, level, shown});
    };
    environment.console = [this](const QString& line) {
      std::lock_guard lock(mutex_);
      console_.append(line);
    };
    environment.scheduleAfter = [this](std::chrono::milliseconds delay, std::function<void()> block) {
      auto cancelled = std::make_shared<std::atomic<bool>>(false);
      std::lock_guard lock(mutex_);
      retries_.push_back({delay, std::move(block), cancelled});
      return std::function<void()>([cancelled] { cancelled->store(true); });
    };
    controller = std::make_unique<ATEMDeviceController>(std::move(environment));
    controller->setDelegate(&delegate);
    controller->observeValueForKey("isConnected", [this] { connectedHistory.append(controller->isConnected()); });
    controller->observeValueForKey("isConnecting", [this] { connectingHistory.append(controller->isConnecting()); });
    controller->setSwitcherIPAddress("127.0.0.1");
  }
  ~ControllerHarness() {
    // The controller goes first: it lets the library's objects go.
    controller.reset();
  }

  // Every event delivered and every block the main queue was given since.
  void settle() {
    ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return library.isIdle(); }));
    TestSupport::drainMainQueue();
  }
  void connectAndWait() {
    const auto connections = connectedHistory.count(true);
    controller->connect();
    ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return connectedHistory.count(true) > connections; }));
    settle();
  }
  // Ends the controller, once the work its connection queue was given has run.
  void endController() { controller.reset(); }
  // Waits until `count` technical log lines were written.
  void waitForLogs(size_t count) {
    ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return logs().size() >= count; }));
  }
  // Waits until the controller let go of every switcher and callback (a disconnect's end).
  void waitForRelease() {
    ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return library.liveSwitchers() == 0 && library.attachedCallbacks() == 0; }));
    settle();
  }

  std::vector<LogLine> logs() const {
    std::lock_guard lock(mutex_);
    return logs_;
  }
  QStringList logTexts() const {
    QStringList texts;
    for (const auto& l : logs()) texts.append(l.text);
    return texts;
  }
  QStringList console() const {
    std::lock_guard lock(mutex_);
    return console_;
  }
  std::vector<PlannedRetry> retries() const {
    std::lock_guard lock(mutex_);
    return retries_;
  }

  SimulatedSwitcherLibrary library;
  RecordingDelegate delegate;
  std::unique_ptr<ATEMDeviceController> controller;
  // Each value of the two flags as their observers heard it (on the main thread).
  QList<bool> connectedHistory;
  QList<bool> connectingHistory;

 private:
  mutable std::mutex mutex_;
  std::vector<LogLine> logs_;
  QStringList console_;
  std::vector<PlannedRetry> retries_;
};
