#pragma once

#include "GPIDeviceController.h"

#include <QString>

#include <memory>
#include <vector>

// Receiver of the hub's reports; a receiver overrides the calls it wants.
class GPIGlobalController_Delegate : public GPIDeviceController_Delegate {
 public:
  virtual void GPIDeviceWithSerialNumberDidConnect(const QString& serialNumber) { (void)serialNumber; }
  virtual void GPIDeviceWithSerialNumberDidDisconnect(const QString& serialNumber) { (void)serialNumber; }
};

// The GPI hub: watches the bus for boxes (interface 0 of each), keeps one controller per box in
// order of arrival and passes their line changes, arrivals and departures on. Main thread.
class GPIGlobalController : public GPIDeviceController_Delegate {
 public:
  struct Environment {
    GpiBus* bus = nullptr;  // not owned; none finds no box
    GPIDeviceControllerEnvironment device;  // given to every box controller
    // The delegate from the start, so that boxes already on the bus are reported too (the bus
    // starts during construction). Not owned; setDelegate changes it later.
    GPIGlobalController_Delegate* delegate = nullptr;
  };

  explicit GPIGlobalController(Environment environment);
  ~GPIGlobalController() override;
  GPIGlobalController(const GPIGlobalController&) = delete;
  GPIGlobalController& operator=(const GPIGlobalController&) = delete;

  void deviceAdded(const std::shared_ptr<GpiDeviceIo>& device);
  void deviceRemoved(const std::shared_ptr<GpiDeviceIo>& device);
  const std::vector<std::shared_ptr<GPIDeviceController>>& devices() const;
  GPIDeviceController* deviceWithSerialNumber(const QString& serialNumber) const;
  int32_t indexOfDeviceWithSerialNumber(const QString& serialNumber) const;
  int32_t indexOfDeviceWithDeviceRef(const std::shared_ptr<GpiDeviceIo>& device) const;
  void setSelectedDeviceSerialNumber(const QString& serialNumber);
  void selectDeviceWithSerialNumber(const QString& serialNumber);
  QString selectedDeviceSerialNumber() const;
  GPIDeviceController* selectedDevice() const;

  GPIGlobalController_Delegate* delegate() const;
  void setDelegate(GPIGlobalController_Delegate* delegate);

  // GPIDeviceController_Delegate: passed on unchanged.
  void GPIDeviceWithSerialNumberInputAtIndexDidChangeStateTo(const QString& serialNumber, int32_t inputAtIndex,
                                                             bool didChangeStateTo) override;
  void GPIDeviceWithSerialNumberOutputAtIndexDidChangeStateTo(const QString& serialNumber, int32_t outputAtIndex,
                                                              bool didChangeStateTo) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};
