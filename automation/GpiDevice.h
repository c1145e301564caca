#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// One USB interface of a GPI box as the bus sees it. The box's I/O interface is number 0; its
// other interfaces are listed too and ignored by the hub.
struct GpiInterfaceInfo {
  QString id;             // stable while attached (the bus path)
  QString serialNumber;   // the box's USB serial number
  int interfaceNumber = 0;
};

// The HID device of one interface: opened once, read once, written with 4-byte output reports.
// Words are the box's 32-bit little-endian reports. Main thread, except where noted.
class GpiDeviceIo {
 public:
  virtual ~GpiDeviceIo() = default;
  virtual const GpiInterfaceInfo& info() const = 0;
  // 0 on success, else the HID layer's code.
  virtual int open() = 0;
  // The current input report (report ID 0, 4 bytes); none when the read fails.
  virtual std::optional<uint32_t> readInputReport() = 0;
  // Sends the word as an output report (report ID 0, 4 bytes): 0, else the HID layer's code
  // (-1 when the device is not open).
  virtual int writeOutputReport(uint32_t word) = 0;
  // Each input report after open, delivered on the main thread until close.
  virtual void setInputReportHandler(std::function<void(uint32_t word)> handler) = 0;
  virtual void close() = 0;
};

// The bus: interfaces arriving and leaving, reported on the main thread. A device handed out on
// arrival is the same object handed out on its departure.
class GpiBus {
 public:
  virtual ~GpiBus() = default;
  virtual void setHandlers(std::function<void(const std::shared_ptr<GpiDeviceIo>&)> arrived,
                           std::function<void(const std::shared_ptr<GpiDeviceIo>&)> left) = 0;
  // Reports the interfaces present now, then every later change.
  virtual void start() = 0;
  virtual void stop() = 0;
};
