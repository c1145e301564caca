#pragma once

#include "SwitcherCallbackObject.h"

// Watches the switcher itself: its disconnection ends the connection.
class SwitcherMonitor final : public SwitcherCallbackObject<IBMDSwitcherCallback> {
 public:
  explicit SwitcherMonitor(std::shared_ptr<SwitcherMonitorTarget> target);
  HRESULT Notify(uint32_t eventType) override;

 private:
  ~SwitcherMonitor() override = default;
};
