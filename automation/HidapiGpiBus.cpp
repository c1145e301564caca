/*
 * Finds GPI boxes by polling hidapi's list and turns differences between two polls into arrivals
 * and departures. poll() compares the listed paths with the devices in State, drops the ones that
 * went, then wraps each new path in a HidapiGpiDevice and hands it out unopened. The receiver
 * opens the device and sets a report handler, in that order, which starts a reader thread. A
 * failed read comes back through the departure handler, which takes the device off the list
 * without waiting for a poll.
 */
#include "HidapiGpiBus.h"

#include "GpiReportReader.h"

#include <QMap>
#include <QSet>
#include <QTimer>

#include <hidapi/hidapi.h>

#include <algorithm>
#include <mutex>
#include <utility>

namespace {

// Fills each empty call separately, so a caller can replace one of them and keep hidapi's own for
// the rest.
HidapiGpiBus::DeviceCalls withDefaults(HidapiGpiBus::DeviceCalls calls) {
  if (!calls.openPath) calls.openPath = hid_open_path;
  if (!calls.getInputReport) calls.getInputReport = hid_get_input_report;
  if (!calls.write) calls.write = hid_write;
  if (!calls.readTimeout) calls.readTimeout = hid_read_timeout;
  if (!calls.close) calls.close = hid_close;
  return calls;
}

class HidapiGpiDevice : public GpiDeviceIo {
 public:
  HidapiGpiDevice(GpiInterfaceInfo info, std::shared_ptr<const HidapiGpiBus::DeviceCalls> calls)
      : info_(std::move(info)), calls_(std::move(calls)) {}
  ~HidapiGpiDevice() override { close(); }

  const GpiInterfaceInfo& info() const override { return info_; }

  int open() override {
    if (handle_) return 0;
    // The path goes back to the local 8-bit form from which enumerateBoxes() made the id.
    handle_ = calls_->openPath(info_.id.toLocal8Bit().constData());
    return handle_ ? 0 : -1;
  }

  std::optional<uint32_t> readInputReport() override {
    if (!handle_) return std::nullopt;
    unsigned char buffer[5] = {0, 0, 0, 0, 0};  // report ID 0, then the 4 bytes
    // A reply shorter than all five bytes counts as a failed read. Bytes 00 01 02 00 80 give the
    // word 0x80000201: the report ID is skipped and the lowest byte comes first.
    if (calls_->getInputReport(handle_, buffer, sizeof buffer) < int(sizeof buffer)) return std::nullopt;
    return uint32_t(buffer[1]) | uint32_t(buffer[2]) << 8 | uint32_t(buffer[3]) << 16 | uint32_t(buffer[4]) << 24;
  }

  int writeOutputReport(uint32_t word) override {
    if (!handle_) return -1;
    const unsigned char buffer[5] = {0, static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8),
                                     static_cast<unsigned char>(word >> 16), static_cast<unsigned char>(word >> 24)};
    return calls_->write(handle_, buffer, sizeof buffer) == int(sizeof buffer) ? 0 : -1;
  }

  // A handler set before open() is stored but starts no reader, so it has to be set again once the
  // device is open. Later calls swap the handler under the running reader; an empty one makes it
  // drop the words.
  void setInputReportHandler(std::function<void(uint32_t word)> handler) override {
    handler_ = std::move(handler);
    if (!handler_ || !handle_ || reader_) return;
    hid_device* handle = handle_;
    auto calls = calls_;
    // The reader and its callbacks go before the handle is closed (close()), so `this` and the
    // handle outlive every use of them.
    reader_ = std::make_unique<GpiReportReader>(
        [handle, calls](unsigned char* buffer, size_t length, int timeoutMs) {
          return calls->readTimeout(handle, buffer, length, timeoutMs);
        },
        [this](uint32_t word) {
          // The call runs on a copy, since the handler may replace handler_ while it is running.
          if (auto handler = handler_) handler(word);
        },
        [this] {
          if (auto departed = departed_) departed();
        });
    reader_->start();
  }

  void close() override {
    // Waits for the reader thread, which may still be inside a read on the handle for up to
    // kReadTimeoutMs.
    reader_.reset();
    if (handle_) calls_->close(handle_);
    handle_ = nullptr;
  }

  // Called on the main thread when a read fails.
  void setDepartureHandler(std::function<void()> departed) { departed_ = std::move(departed); }

 private:
  GpiInterfaceInfo info_;
  std::shared_ptr<const HidapiGpiBus::DeviceCalls> calls_;
  hid_device* handle_ = nullptr;
  std::function<void(uint32_t)> handler_;
  std::function<void()> departed_;
  std::unique_ptr<GpiReportReader> reader_;
};

QString fromWide(const wchar_t* text) { return text ? QString::fromWCharArray(text) : QString(); }

}  // namespace

struct HidapiGpiBus::State {
  HidapiGpiBus::Enumerate enumerate;
  std::shared_ptr<const HidapiGpiBus::DeviceCalls> calls;
  std::function<void(const std::shared_ptr<GpiDeviceIo>&)> arrived;
  std::function<void(const std::shared_ptr<GpiDeviceIo>&)> left;
  std::unique_ptr<QTimer> timer;
  int pollCount = 0;
  int generation = 0;  // a new one at each stop
  // Present interfaces by path, in order of arrival.
  std::vector<std::shared_ptr<HidapiGpiDevice>> present;
  // Paths whose reads failed while still listed: not taken again until they have gone once, so a
  // box that cannot be read does not come and go every second.
  QSet<QString> failed;

  // Erases before calling the handler, so the handler sees the list without the device and a
  // second call for it does nothing. `device` must not refer to an element of `present`, because
  // the erase would pull it away; poll() passes its own copies.
  void depart(const std::shared_ptr<HidapiGpiDevice>& device) {
    const auto found = std::find(present.begin(), present.end(), device);
    if (found == present.end()) return;
    present.erase(found);
    if (auto handler = left) handler(device);
  }
};

HidapiGpiBus::HidapiGpiBus(Enumerate enumerate, DeviceCalls calls) : state_(std::make_shared<State>()) {
  // Shared with the devices, which may outlive the bus and still need these calls to close their
  // handles.
  state_->calls = std::make_shared<const DeviceCalls>(withDefaults(std::move(calls)));
  state_->enumerate = enumerate ? std::move(enumerate) : Enumerate(&HidapiGpiBus::enumerateBoxes);
}

HidapiGpiBus::~HidapiGpiBus() { stop(); }

void HidapiGpiBus::setHandlers(std::function<void(const std::shared_ptr<GpiDeviceIo>&)> arrived,
                               std::function<void(const std::shared_ptr<GpiDeviceIo>&)> left) {
  state_->arrived = std::move(arrived);
  state_->left = std::move(left);
}

// The first poll runs before start() returns, so the handlers must be set beforehand for the boxes
// already there to be reported.
void HidapiGpiBus::start() {
  if (state_->timer) return;
  state_->timer = std::make_unique<QTimer>();
  state_->timer->setInterval(kPollInterval);
  QObject::connect(state_->timer.get(), &QTimer::timeout, state_->timer.get(), [this] { poll(); });
  state_->timer->start();
  poll();
}

// Reports no departures. The new generation makes a poll() that is still running, with a handler
// calling stop(), return instead of working on the emptied lists. After a restart, paths still
// listed arrive again as new device objects.
void HidapiGpiBus::stop() {
  ++state_->generation;
  state_->timer.reset();
  // Devices already handed out stay with their owners; the bus forgets them.
  for (auto& device : state_->present) device->setDepartureHandler({});
  state_->present.clear();
  state_->failed.clear();
}

bool HidapiGpiBus::isStarted() const { return bool(state_->timer); }
int HidapiGpiBus::pollCount() const { return state_->pollCount; }

void HidapiGpiBus::poll() {
  ++state_->pollCount;
  const int generation = state_->generation;
  const std::vector<GpiInterfaceInfo> listed = state_->enumerate();
  QSet<QString> paths;
  for (const auto& info : listed) paths.insert(info.id);

  // Gone first, then new, each in the bus's order.
  std::vector<std::shared_ptr<HidapiGpiDevice>> gone;
  // Collected first, because depart() erases from `present` and would break a loop over it.
  for (const auto& device : state_->present)
    if (!paths.contains(device->info().id)) gone.push_back(device);
  for (const auto& device : gone) {
    state_->depart(device);
    if (state_->generation != generation) return;  // stopped by the handler
  }
  // With A and B failed and B and C listed, only B stays barred; A is taken again when it next
  // shows up.
  state_->failed.intersect(paths);

  for (const auto& info : listed) {
    if (state_->failed.contains(info.id)) continue;
    const bool known = std::any_of(state_->present.begin(), state_->present.end(),
                                   [&](const auto& device) { return device->info().id == info.id; });
    if (known) continue;
    auto device = std::make_shared<HidapiGpiDevice>(info, state_->calls);
    std::weak_ptr<State> weakState = state_;
    std::weak_ptr<HidapiGpiDevice> weakDevice = device;
    // The device owns this handler, so a strong reference to itself would keep it alive for good.
    // The weak state turns a late call into nothing once the bus is gone.
    device->setDepartureHandler([weakState, weakDevice] {
      auto state = weakState.lock();
      auto device = weakDevice.lock();
      if (!state || !device) return;
      // Barred before the departure is reported, so a poll() made from the left handler does not
      // take the path again.
      state->failed.insert(device->info().id);
      state->depart(device);
    });
    // Listed before it is reported, so a read failure or a nested poll() during the handler
    // already finds it.
    state_->present.push_back(device);
    if (auto handler = state_->arrived) handler(device);
    if (state_->generation != generation) return;
  }
}

std::vector<GpiInterfaceInfo> HidapiGpiBus::enumerateBoxes() {
  static std::once_flag initialized;
  std::call_once(initialized, [] { hid_init(); });
  std::vector<GpiInterfaceInfo> boxes;
  hid_device_info* list = hid_enumerate(kVendorID, kProductID);
  for (const hid_device_info* entry = list; entry; entry = entry->next) {
    // An entry without a path could be neither opened nor told apart from others in poll().
    if (!entry->path) continue;
    GpiInterfaceInfo info;
    info.id = QString::fromLocal8Bit(entry->path);
    info.serialNumber = fromWide(entry->serial_number);
    info.interfaceNumber = entry->interface_number;
    boxes.push_back(std::move(info));
  }
  hid_free_enumeration(list);
  return boxes;
}
