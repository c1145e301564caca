#pragma once

#include "SwitcherCallbackObject.h"

#include <atomic>

// Watches one input's long name. Holds the input and is its callback until destroyed.
class InputMonitor final : public SwitcherCallbackObject<IBMDSwitcherInputCallback> {
 public:
  InputMonitor(IBMDSwitcherInput* input, std::shared_ptr<SwitcherMonitorTarget> target);
  HRESULT Notify(uint32_t eventType) override;
  // Stops being the observed object's callback (the library may still hold it for a while).
  void detach();

 private:
  ~InputMonitor() override;
  IBMDSwitcherInput* const input_;
  std::atomic<bool> attached_{true};
};
