#pragma once

#include "SwitcherCallbackObject.h"

#include <atomic>

// Watches one downstream keyer's on-air state. Holds the keyer and is its callback until destroyed.
class DownstreamKeyerMonitor final : public SwitcherCallbackObject<IBMDSwitcherDownstreamKeyCallback> {
 public:
  // `index`: the keyer's position, from 0.
  DownstreamKeyerMonitor(IBMDSwitcherDownstreamKey* keyer, int32_t index, std::shared_ptr<SwitcherMonitorTarget> target);
  HRESULT Notify(uint32_t eventType) override;
  // Stops being the observed object's callback (the library may still hold it for a while).
  void detach();

 private:
  ~DownstreamKeyerMonitor() override;
  IBMDSwitcherDownstreamKey* const keyer_;
  std::atomic<bool> attached_{true};
  const int32_t index_;
};
