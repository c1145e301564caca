#pragma once

#include <chrono>
#include <memory>
#include <stop_token>

// The time the software output keeps its frame deadlines by. The output reads now() once when it
// starts and waits for each deadline from there; tests give it a clock they advance by hand.
class VNKSoftwareOutputClock {
 public:
  using Time = std::chrono::nanoseconds;  // from an arbitrary origin that does not move

  virtual ~VNKSoftwareOutputClock() = default;

  virtual Time now() const = 0;
  // Returns once now() has reached `deadline` (true), or once `stop` is requested (false), whichever
  // comes first.
  virtual bool waitUntil(Time deadline, std::stop_token stop) = 0;

  // The steady clock of the machine; shared, never goes.
  static std::shared_ptr<VNKSoftwareOutputClock> steady();
};
