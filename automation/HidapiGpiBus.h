#pragma once

#include "GpiDevice.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

struct hid_device_;

// The GPI boxes on the USB bus through hidapi's libusb backend (the kernel's HID layer ignores
// them). The bus is looked at once a second on the main thread; an interface arrives when its
// path shows up and leaves when the path goes or a read from it fails. Each open device reads
// its reports on a thread of its own and hands them to the main thread. Without USB access
// nothing is ever found, quietly.
class HidapiGpiBus : public GpiBus {
 public:
  static constexpr unsigned short kVendorID = 0x07C0;
  static constexpr unsigned short kProductID = 0x1500;
  static constexpr std::chrono::milliseconds kPollInterval{1000};

  // The interfaces present now (the id is the device path). Default: hidapi's enumeration of
  // the box's vendor and product.
  using Enumerate = std::function<std::vector<GpiInterfaceInfo>()>;

  // hidapi's calls on one device; those left empty are hidapi's own. `readTimeout` is called on
  // the device's reader thread, every other call on the main thread.
  struct DeviceCalls {
    std::function<hid_device_*(const char* path)> openPath;
    std::function<int(hid_device_*, unsigned char* data, size_t length)> getInputReport;
    std::function<int(hid_device_*, const unsigned char* data, size_t length)> write;
    std::function<int(hid_device_*, unsigned char* data, size_t length, int milliseconds)> readTimeout;
    std::function<void(hid_device_*)> close;
  };

  explicit HidapiGpiBus(Enumerate enumerate = {}, DeviceCalls calls = {});
  ~HidapiGpiBus() override;
  HidapiGpiBus(const HidapiGpiBus&) = delete;
  HidapiGpiBus& operator=(const HidapiGpiBus&) = delete;

  void setHandlers(std::function<void(const std::shared_ptr<GpiDeviceIo>&)> arrived,
                   std::function<void(const std::shared_ptr<GpiDeviceIo>&)> left) override;
  void start() override;
  void stop() override;

  // Looks at the bus now and reports the changes.
  void poll();
  // How many times the bus was looked at.
  int pollCount() const;
  bool isStarted() const;

  static std::vector<GpiInterfaceInfo> enumerateBoxes();

  struct State;

 private:
  std::shared_ptr<State> state_;
};
