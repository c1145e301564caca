#pragma once

#include "GpiDevice.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class GPIControllerInput;
class GPIControllerOutput;

// Receiver of a box's line changes; a receiver overrides the calls it wants.
class GPIDeviceController_Delegate {
 public:
  virtual ~GPIDeviceController_Delegate() = default;
  virtual void GPIDeviceWithSerialNumberInputAtIndexDidChangeStateTo(const QString& serialNumber, int32_t inputAtIndex,
                                                                     bool didChangeStateTo) {
    (void)serialNumber, (void)inputAtIndex, (void)didChangeStateTo;
  }
  virtual void GPIDeviceWithSerialNumberOutputAtIndexDidChangeStateTo(const QString& serialNumber, int32_t outputAtIndex,
                                                                      bool didChangeStateTo) {
    (void)serialNumber, (void)outputAtIndex, (void)didChangeStateTo;
  }
};

// What a box controller takes from the world.
struct GPIDeviceControllerEnvironment {
  // Runs `block` on the main thread after `delay`. Default: a single-shot Qt timer.
  std::function<void(std::chrono::milliseconds delay, std::function<void()> block)> performAfterDelay;
  // The system console. Default: standard error.
  std::function<void(const QString& line)> console;
};

// One connected GPI box: 24 active-low inputs (bits 0-23) and 8 outputs (bits 24-31) in one word.
// Main thread. Made shared: a pending pulse end keeps it alive until it has run.
class GPIDeviceController : public std::enable_shared_from_this<GPIDeviceController> {
 public:
  static constexpr int kInputCount = 24;
  static constexpr int kOutputCount = 8;
  static constexpr std::chrono::milliseconds kPulseDuration{200};

  static std::shared_ptr<GPIDeviceController> initWithDeviceRef(std::shared_ptr<GpiDeviceIo> deviceRef,
                                                                const QString& serialNumber,
                                                                GPIDeviceControllerEnvironment environment = {});
  ~GPIDeviceController();
  GPIDeviceController(const GPIDeviceController&) = delete;
  GPIDeviceController& operator=(const GPIDeviceController&) = delete;

  const std::shared_ptr<GpiDeviceIo>& deviceRef() const;
  QString serialNumber() const;
  uint32_t oldReportValue() const;
  uint32_t newReportValue() const;
  int8_t pulseCounter() const;
  const std::vector<std::unique_ptr<GPIControllerInput>>& inputs() const;
  const std::vector<std::unique_ptr<GPIControllerOutput>>& outputs() const;
  GPIDeviceController_Delegate* delegate() const;
  void setDelegate(GPIDeviceController_Delegate* delegate);

  bool getInputStateAtIndex(int32_t index) const;
  bool getOutputStateAtIndex(int32_t index) const;
  void setOutputState(bool active, int32_t atIndex);
  int16_t setIOWarriorCurrentValues(uint32_t word);
  void pulseOutputAtIndex(int32_t index);
  void beginPulseOutputAtIndex(int32_t index);
  void endPulseOutputAtIndex(int32_t index);
  void deviceInputsDidChangeValue(uint32_t word);
  void deviceOutputsDidChangeValue(uint32_t word, bool updateUI);
  // An input report as the HID layer delivers it.
  void inputReport(uint32_t word);

  static void setBitAtIndex(int32_t index, uint32_t* inWord);
  static void clearBitAtIndex(int32_t index, uint32_t* inWord);
  static bool bitValueAtIndex(int32_t index, uint32_t inWord);

  QVariantMap JSONDescription() const;
  QVariantList JSONInputs() const;
  QVariantMap JSONInputAtIndex(int32_t index) const;
  QVariantList JSONOutputs() const;
  QVariantMap JSONOutputAtIndex(int32_t index) const;
  void setOutputStatesTo(const QVariantList& states);

 private:
  GPIDeviceController(std::shared_ptr<GpiDeviceIo> deviceRef, const QString& serialNumber,
                      GPIDeviceControllerEnvironment environment);
  void open();
  struct State;
  std::unique_ptr<State> state_;
};

// One input line, for scripting.
class GPIControllerInput {
 public:
  GPIControllerInput(GPIDeviceController* controller, int32_t forIndex) : controller_(controller), index_(forIndex) {}
  int32_t index() const { return index_; }
  bool state() const;

 private:
  GPIDeviceController* controller_;  // not owned
  int32_t index_;
};

// One output line, for scripting.
class GPIControllerOutput {
 public:
  GPIControllerOutput(GPIDeviceController* controller, int32_t forIndex) : controller_(controller), index_(forIndex) {}
  int32_t index() const { return index_; }
  bool state() const;
  void setState(bool active);
  void handlePulseCommand();

 private:
  GPIDeviceController* controller_;  // not owned
  int32_t index_;
};
