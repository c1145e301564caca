#pragma once

// Scripted GPI boxes with a hand-driven clock for pulses, and a delegate that writes down every
// report as one line: "input A 0 YES", "output A 2 NO", "connect A", "disconnect A".

#include "GPIDeviceController.h"
#include "GPIGlobalController.h"
#include "ScriptedGpiBus.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// Delayed blocks that run only when the test moves the clock on.
class ManualScheduler {
 public:
  struct Pending {
    std::chrono::milliseconds due;
    std::chrono::milliseconds delay;
    std::function<void()> block;
  };

  std::function<void(std::chrono::milliseconds, std::function<void()>)> performAfterDelay() {
    return [this](std::chrono::milliseconds delay, std::function<void()> block) {
      pending_.push_back({now_ + delay, delay, std::move(block)});
    };
  }

  const std::vector<Pending>& pending() const { return pending_; }

  // Moves the clock on by `step`, running every block due by then in order of its time.
  void advance(std::chrono::milliseconds step) {
    now_ += step;
    for (;;) {
      auto next = pending_.end();
      for (auto it = pending_.begin(); it != pending_.end(); ++it)
        if (it->due <= now_ && (next == pending_.end() || it->due < next->due)) next = it;
      if (next == pending_.end()) return;
      auto block = std::move(next->block);
      pending_.erase(next);
      block();
    }
  }

 private:
  std::chrono::milliseconds now_{0};
  std::vector<Pending> pending_;
};

inline QString yesNo(bool state) { return state ? "YES" : "NO"; }

class RecordingGpiDelegate : public GPIGlobalController_Delegate {
 public:
  void GPIDeviceWithSerialNumberDidConnect(const QString& serialNumber) override { lines.append("connect " + serialNumber); }
  void GPIDeviceWithSerialNumberDidDisconnect(const QString& serialNumber) override {
    lines.append("disconnect " + serialNumber);
  }
  void GPIDeviceWithSerialNumberInputAtIndexDidChangeStateTo(const QString& serialNumber, int32_t inputAtIndex,
                                                             bool didChangeStateTo) override {
    lines.append(QString("input %1 %2 %3").arg(serialNumber).arg(inputAtIndex).arg(yesNo(didChangeStateTo)));
    if (onInput) onInput(serialNumber, inputAtIndex, didChangeStateTo);
  }
  void GPIDeviceWithSerialNumberOutputAtIndexDidChangeStateTo(const QString& serialNumber, int32_t outputAtIndex,
                                                              bool didChangeStateTo) override {
    lines.append(QString("output %1 %2 %3").arg(serialNumber).arg(outputAtIndex).arg(yesNo(didChangeStateTo)));
  }

  QStringList lines;
  std::function<void(const QString&, int32_t, bool)> onInput;
};

// One scripted box "A" and its controller, made as the hub makes it: the delegate is set after
// creation.
struct GpiBoxHarness {
  struct Options {
    std::optional<uint32_t> firstReport = ScriptedGpiBus::kIdleWord;
    int openCode = 0;
  };

  GpiBoxHarness() : GpiBoxHarness(Options{}) {}
  explicit GpiBoxHarness(Options options) {
    bus.start();
    device = bus.arrive("A", 0, options.firstReport, options.openCode);
    controller = GPIDeviceController::initWithDeviceRef(device, "A", environment());
    controller->setDelegate(&delegate);
  }

  GPIDeviceControllerEnvironment environment() {
    GPIDeviceControllerEnvironment e;
    e.performAfterDelay = scheduler.performAfterDelay();
    e.console = [this](const QString& line) { console.append(line); };
    return e;
  }

  std::vector<uint32_t> written() const { return bus.writtenWords("A"); }

  ScriptedGpiBus bus;
  ManualScheduler scheduler;
  RecordingGpiDelegate delegate;
  QStringList console;
  std::shared_ptr<GpiDeviceIo> device;
  std::shared_ptr<GPIDeviceController> controller;
};
