#pragma once

#include "GpiDevice.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A bus of scripted GPI boxes for tests and the probe: boxes arrive and leave when told, deliver
// the input reports they are given, answer writes with the code they are told and record every
// word written to them. Everything runs on the calling thread, at once.
class ScriptedGpiBus : public GpiBus {
 public:
  static constexpr uint32_t kIdleWord = 0xFFFFFFFFu;  // every line inactive

  ScriptedGpiBus();
  ~ScriptedGpiBus() override;
  ScriptedGpiBus(const ScriptedGpiBus&) = delete;
  ScriptedGpiBus& operator=(const ScriptedGpiBus&) = delete;

  // GpiBus
  void setHandlers(std::function<void(const std::shared_ptr<GpiDeviceIo>&)> arrived,
                   std::function<void(const std::shared_ptr<GpiDeviceIo>&)> left) override;
  void start() override;
  void stop() override;
  bool isStarted() const;

  // An interface of box `serialNumber` arrives: its first read answers `firstReport` (none: the
  // read fails), its open answers `openCode`. The same serial and interface may arrive again
  // while present (a second device). Reported at once while the bus is started.
  std::shared_ptr<GpiDeviceIo> arrive(const QString& serialNumber, int interfaceNumber = 0,
                                      std::optional<uint32_t> firstReport = kIdleWord, int openCode = 0);
  // The earliest present interface `interfaceNumber` of the box leaves; false when none is present.
  bool leave(const QString& serialNumber, int interfaceNumber = 0);
  // That device leaves; false when it is not present.
  bool leave(const std::shared_ptr<GpiDeviceIo>& device);
  // Delivers an input report to every open, present device of the box; false when none took it.
  bool report(const QString& serialNumber, uint32_t word);
  // Later writes to the box's open devices answer `code` (0 at first). Unopened or departed
  // devices answer -1.
  void writes(const QString& serialNumber, int code);

  // Every word written to the box so far, answered or not, in order.
  std::vector<uint32_t> writtenWords(const QString& serialNumber) const;
  // Called for every write as it happens, with the code it answered.
  void setWriteObserver(std::function<void(const QString& serialNumber, uint32_t word, int code)> observer);

  bool isPresent(const QString& serialNumber, int interfaceNumber = 0) const;
  // Whether a present device of the box's interface is open now.
  bool isOpen(const QString& serialNumber, int interfaceNumber = 0) const;
  // How many times devices of the box's interface were closed.
  int closeCount(const QString& serialNumber, int interfaceNumber = 0) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};
