/*
 * Plays a GPI bus in memory. arrive() makes a device, leave() marks it gone and report() pushes a
 * word into the handler of an opened device; writes go the other way, from the device into the
 * shared State, which supplies the answer code and records the word. State keeps departed devices
 * too, so their closes can still be counted, while devices refer back to it weakly. Arrivals and
 * departures are reported only while the bus is started, but the device list changes either way.
 */
#include "ScriptedGpiBus.h"

#include <QMap>

#include <algorithm>
#include <utility>

namespace {

// Declared ahead because State lists these devices, while the class itself needs the complete
// State to record writes.
class ScriptedGpiDevice;

}  // namespace

struct ScriptedGpiBus::State {
  std::function<void(const std::shared_ptr<GpiDeviceIo>&)> arrived;
  std::function<void(const std::shared_ptr<GpiDeviceIo>&)> left;
  std::function<void(const QString&, uint32_t, int)> writeObserver;
  bool started = false;
  int nextId = 0;
  // Every device that ever arrived, in order of arrival.
  std::vector<std::shared_ptr<ScriptedGpiDevice>> devices;
  QMap<QString, int> writeCodes;
  QMap<QString, std::vector<uint32_t>> written;

  // Recorded before the observer runs, so an observer asking for writtenWords() finds this word
  // included.
  void recordWrite(const QString& serialNumber, uint32_t word, int code) {
    written[serialNumber].push_back(word);
    if (writeObserver) writeObserver(serialNumber, word, code);
  }
};

namespace {

class ScriptedGpiDevice : public GpiDeviceIo {
 public:
  ScriptedGpiDevice(std::weak_ptr<ScriptedGpiBus::State> bus, GpiInterfaceInfo info, std::optional<uint32_t> firstReport,
                    int openCode)
      : bus_(std::move(bus)), info_(std::move(info)), firstReport_(firstReport), openCode_(openCode) {}

  const GpiInterfaceInfo& info() const override { return info_; }

  // A nonzero code leaves the device closed: with openCode 5, open() answers 5, later reads give
  // nothing and writes answer -1.
  int open() override {
    if (!present_) return -1;
    if (openCode_ == 0) open_ = true;
    return openCode_;
  }

  // Answers the same word each time; words delivered through report() do not change it.
  std::optional<uint32_t> readInputReport() override {
    if (!open_ || !present_) return std::nullopt;
    return firstReport_;
  }

  int writeOutputReport(uint32_t word) override {
    auto bus = bus_.lock();
    int code = -1;
    if (open_ && present_ && bus) code = bus->writeCodes.value(info_.serialNumber, 0);
    // Failed writes are recorded too, with -1, as long as the bus exists.
    if (bus) bus->recordWrite(info_.serialNumber, word, code);
    return code;
  }

  void setInputReportHandler(std::function<void(uint32_t word)> handler) override { handler_ = std::move(handler); }

  void close() override {
    open_ = false;
    handler_ = nullptr;
    // Counts each call, including one on a device that was not open.
    ++closeCount_;
  }

  bool deliver(uint32_t word) {
    if (!open_ || !present_ || !handler_) return false;
    // A copy: the handler may drop itself by closing the device.
    auto handler = handler_;
    handler(word);
    return true;
  }

  bool present() const { return present_; }
  bool isOpen() const { return open_; }
  int closeCount() const { return closeCount_; }
  // Leaves open_ as it is; the other calls check present_ as well, so an open device stops
  // answering once departed.
  void depart() { present_ = false; }

 private:
  std::weak_ptr<ScriptedGpiBus::State> bus_;
  GpiInterfaceInfo info_;
  std::optional<uint32_t> firstReport_;
  int openCode_ = 0;
  bool present_ = true;
  bool open_ = false;
  int closeCount_ = 0;
  std::function<void(uint32_t)> handler_;
};

bool matches(const ScriptedGpiDevice& device, const QString& serialNumber, int interfaceNumber) {
  return device.info().serialNumber == serialNumber && device.info().interfaceNumber == interfaceNumber;
}

}  // namespace

ScriptedGpiBus::ScriptedGpiBus() : state_(std::make_shared<State>()) {}
ScriptedGpiBus::~ScriptedGpiBus() = default;

void ScriptedGpiBus::setHandlers(std::function<void(const std::shared_ptr<GpiDeviceIo>&)> arrived,
                                 std::function<void(const std::shared_ptr<GpiDeviceIo>&)> left) {
  state_->arrived = std::move(arrived);
  state_->left = std::move(left);
}

void ScriptedGpiBus::start() {
  if (state_->started) return;
  state_->started = true;
  // The handler may change the list: go through what was present when starting.
  std::vector<std::shared_ptr<ScriptedGpiDevice>> present;
  for (const auto& device : state_->devices)
    if (device->present()) present.push_back(device);
  // Checked again for each device, since an earlier handler may have made it leave or stopped the
  // bus. Boxes arriving during the loop are reported by arrive() itself and are not in the copy,
  // so they are not reported twice.
  for (const auto& device : present)
    if (device->present() && state_->started && state_->arrived) state_->arrived(device);
}

// Devices stay present, so the next start() reports them again.
void ScriptedGpiBus::stop() { state_->started = false; }
bool ScriptedGpiBus::isStarted() const { return state_->started; }

std::shared_ptr<GpiDeviceIo> ScriptedGpiBus::arrive(const QString& serialNumber, int interfaceNumber,
                                                    std::optional<uint32_t> firstReport, int openCode) {
  GpiInterfaceInfo info;
  // Numbers are not reused: a box that leaves and returns goes from scripted:0 to, say,
  // scripted:1.
  info.id = QString("scripted:%1").arg(state_->nextId++);
  info.serialNumber = serialNumber;
  info.interfaceNumber = interfaceNumber;
  auto device = std::make_shared<ScriptedGpiDevice>(state_, std::move(info), firstReport, openCode);
  // Listed before it is reported, so the handler can already query the box or make it leave.
  state_->devices.push_back(device);
  if (state_->started && state_->arrived) state_->arrived(device);
  return device;
}

bool ScriptedGpiBus::leave(const QString& serialNumber, int interfaceNumber) {
  for (const auto& device : state_->devices)
    if (device->present() && matches(*device, serialNumber, interfaceNumber)) return leave(device);
  return false;
}

bool ScriptedGpiBus::leave(const std::shared_ptr<GpiDeviceIo>& device) {
  const auto found = std::find(state_->devices.begin(), state_->devices.end(), device);
  if (found == state_->devices.end() || !(*found)->present()) return false;
  // A copy, because the left handler may call arrive(), which can move the vector's elements and
  // invalidate `found`.
  std::shared_ptr<ScriptedGpiDevice> leaving = *found;
  leaving->depart();
  if (state_->started && state_->left) state_->left(leaving);
  return true;
}

bool ScriptedGpiBus::report(const QString& serialNumber, uint32_t word) {
  // Gathered first, as a handler may add devices to the list while words are being delivered.
  std::vector<std::shared_ptr<ScriptedGpiDevice>> targets;
  for (const auto& device : state_->devices)
    if (device->present() && device->info().serialNumber == serialNumber) targets.push_back(device);
  bool delivered = false;
  // deliver() stands on the left of the || so that later devices still get the word after one has
  // taken it.
  for (const auto& device : targets) delivered = device->deliver(word) || delivered;
  return delivered;
}

// Kept by serial number, so the code covers all interfaces of the box and still holds after it
// leaves and returns.
void ScriptedGpiBus::writes(const QString& serialNumber, int code) { state_->writeCodes[serialNumber] = code; }

std::vector<uint32_t> ScriptedGpiBus::writtenWords(const QString& serialNumber) const {
  return state_->written.value(serialNumber);
}

void ScriptedGpiBus::setWriteObserver(std::function<void(const QString&, uint32_t, int)> observer) {
  state_->writeObserver = std::move(observer);
}

bool ScriptedGpiBus::isPresent(const QString& serialNumber, int interfaceNumber) const {
  return std::any_of(state_->devices.begin(), state_->devices.end(), [&](const auto& device) {
    return device->present() && matches(*device, serialNumber, interfaceNumber);
  });
}

bool ScriptedGpiBus::isOpen(const QString& serialNumber, int interfaceNumber) const {
  return std::any_of(state_->devices.begin(), state_->devices.end(), [&](const auto& device) {
    return device->present() && device->isOpen() && matches(*device, serialNumber, interfaceNumber);
  });
}

// Includes departed devices, unlike isPresent() and isOpen().
int ScriptedGpiBus::closeCount(const QString& serialNumber, int interfaceNumber) const {
  int count = 0;
  for (const auto& device : state_->devices)
    if (matches(*device, serialNumber, interfaceNumber)) count += device->closeCount();
  return count;
}
