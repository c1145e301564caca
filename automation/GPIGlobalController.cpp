/*
 * Keeps one controller for each connected box and passes their line changes on to a single
 * delegate. The bus reports devices coming and going; an arrival creates a controller and makes
 * this object its delegate, and a removal undoes both. Boxes are looked up by serial number for
 * callers, but by device object when one is removed. The selection is kept as a serial number,
 * apart from the device list.
 */
#include "GPIGlobalController.h"

#include <algorithm>
#include <utility>

namespace {

// The box's I/O interface; its other interfaces are not boxes of their own.
constexpr int kBoxInterface = 0;

}  // namespace

struct GPIGlobalController::State {
  Environment environment;
  std::vector<std::shared_ptr<GPIDeviceController>> devices;
  // A serial number, not a pointer, so the selection can outlast the box being unplugged.
  QString selectedSerialNumber = "";
  GPIGlobalController_Delegate* delegate = nullptr;
};

GPIGlobalController::GPIGlobalController(Environment environment) : state_(std::make_unique<State>()) {
  state_->environment = std::move(environment);
  // Only the starting value; setDelegate later replaces this copy and leaves the environment as it
  // was.
  state_->delegate = state_->environment.delegate;
  if (auto* bus = state_->environment.bus) {
    // The handlers are in place before start(), so devices announced while starting are not
    // missed. They capture a plain `this`, which is why the destructor has to remove them.
    bus->setHandlers(
        [this](const std::shared_ptr<GpiDeviceIo>& device) {
          if (device && device->info().interfaceNumber == kBoxInterface) deviceAdded(device);
        },
        [this](const std::shared_ptr<GpiDeviceIo>& device) {
          if (device && device->info().interfaceNumber == kBoxInterface) deviceRemoved(device);
        });
    bus->start();
  }
}

GPIGlobalController::~GPIGlobalController() {
  // The bus is not owned and must outlive this object. It is stopped and its handlers are cleared
  // before the list they work on is emptied.
  if (auto* bus = state_->environment.bus) {
    bus->stop();
    bus->setHandlers({}, {});
  }
  state_->selectedSerialNumber.clear();
  // A controller kept alive by a pending pulse end reports to no one from now on.
  for (auto& device : state_->devices) device->setDelegate(nullptr);
  state_->devices.clear();
}

void GPIGlobalController::deviceAdded(const std::shared_ptr<GpiDeviceIo>& device) {
  if (!device) return;
  const QString serialNumber = device->info().serialNumber;
  // A second device with a known serial number gets no controller and no connect report.
  if (deviceWithSerialNumber(serialNumber)) return;
  auto controller = GPIDeviceController::initWithDeviceRef(device, serialNumber, state_->environment.device);
  state_->devices.push_back(controller);
  // Only now: the controller's first read has filled its words without reporting anything.
  controller->setDelegate(this);
  // The first box becomes the selection; later ones leave an existing selection alone.
  if (state_->selectedSerialNumber.isEmpty()) state_->selectedSerialNumber = serialNumber;
  // Reported last, so the delegate already finds the box in the list and a selection made.
  if (auto* delegate = state_->delegate) delegate->GPIDeviceWithSerialNumberDidConnect(serialNumber);
}

void GPIGlobalController::deviceRemoved(const std::shared_ptr<GpiDeviceIo>& device) {
  // Matching the device object, not the serial number, means that removing a device once turned
  // away as a duplicate finds nothing and leaves the first box in place.
  const int32_t index = indexOfDeviceWithDeviceRef(device);
  if (index < 0) return;
  // This copy keeps the controller alive past the erase below.
  std::shared_ptr<GPIDeviceController> controller = state_->devices[size_t(index)];
  const QString serialNumber = controller->serialNumber();
  controller->setDelegate(nullptr);
  state_->devices.erase(state_->devices.begin() + index);
  // Lets go of the controller before the report, which closes the box unless a pending pulse end
  // or another holder still has it. The selection is not changed: if this box was selected,
  // selectedDevice() gives null until a box with its serial number is back.
  controller.reset();
  if (auto* delegate = state_->delegate) delegate->GPIDeviceWithSerialNumberDidDisconnect(serialNumber);
}

const std::vector<std::shared_ptr<GPIDeviceController>>& GPIGlobalController::devices() const {
  return state_->devices;
}

// The pointer is not owning; it must not be kept beyond the box's removal.
GPIDeviceController* GPIGlobalController::deviceWithSerialNumber(const QString& serialNumber) const {
  const int32_t index = indexOfDeviceWithSerialNumber(serialNumber);
  return index < 0 ? nullptr : state_->devices[size_t(index)].get();
}

int32_t GPIGlobalController::indexOfDeviceWithSerialNumber(const QString& serialNumber) const {
  const auto& devices = state_->devices;
  const auto found = std::find_if(devices.begin(), devices.end(),
                                  [&](const auto& controller) { return controller->serialNumber() == serialNumber; });
  return found == devices.end() ? -1 : int32_t(found - devices.begin());
}

int32_t GPIGlobalController::indexOfDeviceWithDeviceRef(const std::shared_ptr<GpiDeviceIo>& device) const {
  if (!device) return -1;
  const auto& devices = state_->devices;
  const auto found = std::find_if(devices.begin(), devices.end(),
                                  [&](const auto& controller) { return controller->deviceRef() == device; });
  return found == devices.end() ? -1 : int32_t(found - devices.begin());
}

// Stores the number unchecked, so a box that is not connected yet can be selected in advance.
void GPIGlobalController::setSelectedDeviceSerialNumber(const QString& serialNumber) {
  state_->selectedSerialNumber = serialNumber;
}

// Unlike the plain setter, accepts only connected boxes. An empty number picks the first box, or
// none when the list is empty; an unknown number leaves the selection as it was.
void GPIGlobalController::selectDeviceWithSerialNumber(const QString& serialNumber) {
  if (serialNumber.isEmpty()) {
    state_->selectedSerialNumber = state_->devices.empty() ? QString() : state_->devices.front()->serialNumber();
    return;
  }
  if (deviceWithSerialNumber(serialNumber)) state_->selectedSerialNumber = serialNumber;
}

QString GPIGlobalController::selectedDeviceSerialNumber() const { return state_->selectedSerialNumber; }

// Looked up on each call, so the result follows boxes coming and going; null when the selected one
// is not connected.
GPIDeviceController* GPIGlobalController::selectedDevice() const {
  return deviceWithSerialNumber(state_->selectedSerialNumber);
}

GPIGlobalController_Delegate* GPIGlobalController::delegate() const { return state_->delegate; }
void GPIGlobalController::setDelegate(GPIGlobalController_Delegate* delegate) { state_->delegate = delegate; }

// Passes a box's report on unchanged; the serial number tells the delegate which box it came from.
void GPIGlobalController::GPIDeviceWithSerialNumberInputAtIndexDidChangeStateTo(const QString& serialNumber,
                                                                                int32_t inputAtIndex,
                                                                                bool didChangeStateTo) {
  if (auto* delegate = state_->delegate)
    delegate->GPIDeviceWithSerialNumberInputAtIndexDidChangeStateTo(serialNumber, inputAtIndex, didChangeStateTo);
}

void GPIGlobalController::GPIDeviceWithSerialNumberOutputAtIndexDidChangeStateTo(const QString& serialNumber,
                                                                                 int32_t outputAtIndex,
                                                                                 bool didChangeStateTo) {
  if (auto* delegate = state_->delegate)
    delegate->GPIDeviceWithSerialNumberOutputAtIndexDidChangeStateTo(serialNumber, outputAtIndex, didChangeStateTo);
}
