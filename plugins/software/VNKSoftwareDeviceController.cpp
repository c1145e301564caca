/*
 * Answers the plug-in's identity queries and keeps its single device. The device list is empty
 * until the first search; later searches keep the same object, so pointers already handed out
 * still refer to the current device.
 */
#include "VNKSoftwareDeviceController.h"

#include "VNKPluginInterface.h"
#include "VNKSoftwareDevice.h"

QString VNKSoftwareDeviceController::pluginName() const { return QStringLiteral("Software"); }

QString VNKSoftwareDeviceController::pluginVersionString() const {
  return QStringLiteral(CALDRANE_SOFTWARE_PLUGIN_VERSION);
}

QString VNKSoftwareDeviceController::apiVersionString() const { return QString::number(kVNKPluginInterfaceVersion); }

bool VNKSoftwareDeviceController::driverIsUpToDate() const { return true; }

std::vector<std::shared_ptr<VNKDevice>> VNKSoftwareDeviceController::devices() const {
  // Guards the pointer against a search storing it on another thread.
  std::lock_guard lock(mutex_);
  if (!device_) return {};
  return {device_};
}

void VNKSoftwareDeviceController::searchCards() {
  std::lock_guard lock(mutex_);
  if (!device_) device_ = std::make_shared<VNKSoftwareDevice>();
}

void VNKSoftwareDeviceController::setDelegate(VNKDeviceControllerDelegate* delegate) { delegate_.store(delegate); }
