#pragma once

#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "VNKDeviceControllerProtocol.h"

class VNKSoftwareDevice;

// Principal object of the software plug-in. Its one device is made at searchCards() and stays;
// it never reports arrivals or departures of its own.
class VNKSoftwareDeviceController : public VNKDeviceControllerProtocol {
 public:
  QString pluginName() const override;
  QString pluginVersionString() const override;
  QString apiVersionString() const override;
  bool driverIsUpToDate() const override;
  std::vector<std::shared_ptr<VNKDevice>> devices() const override;
  void searchCards() override;
  void setDelegate(VNKDeviceControllerDelegate* delegate) override;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<VNKSoftwareDevice> device_;
  std::atomic<VNKDeviceControllerDelegate*> delegate_{nullptr};
};
