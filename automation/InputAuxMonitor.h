#pragma once

#include "SwitcherCallbackObject.h"

#include <atomic>

// Watches one aux output's source. Holds the aux interface and is its callback until destroyed.
class InputAuxMonitor final : public SwitcherCallbackObject<IBMDSwitcherInputAuxCallback> {
 public:
  InputAuxMonitor(IBMDSwitcherInputAux* aux, std::shared_ptr<SwitcherMonitorTarget> target);
  HRESULT Notify(uint32_t eventType) override;
  // Stops being the observed object's callback (the library may still hold it for a while).
  void detach();

 private:
  ~InputAuxMonitor() override;
  IBMDSwitcherInputAux* const aux_;
  std::atomic<bool> attached_{true};
};
