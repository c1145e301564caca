/*
 * Tells time by the standard library's steady clock and waits on a condition variable that a stop
 * token can interrupt. One instance is shared by every caller of steady().
 */
#include "VNKSoftwareOutputClock.h"

#include <condition_variable>
#include <mutex>

namespace {

class SteadyClock : public VNKSoftwareOutputClock {
 public:
  Time now() const override {
    return std::chrono::duration_cast<Time>(std::chrono::steady_clock::now().time_since_epoch());
  }

  bool waitUntil(Time deadline, std::stop_token stop) override {
    const std::chrono::steady_clock::time_point until(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(deadline));
    // Nothing but a stop notifies this variable; the wait ends at the deadline by itself.
    std::mutex mutex;
    std::condition_variable_any stopped;
    std::unique_lock lock(mutex);
    stopped.wait_until(lock, stop, until, [] { return false; });
    // The stop is read again after the wait, so one that arrives together with the deadline still
    // gives false.
    return !stop.stop_requested();
  }
};

}  // namespace

std::shared_ptr<VNKSoftwareOutputClock> VNKSoftwareOutputClock::steady() {
  static const auto clock = std::make_shared<SteadyClock>();
  return clock;
}
