#pragma once

#include "SwitcherCallbackObject.h"

// Watches the first mix-effect block: program, preview and transition changes.
class MixEffectBlockMonitor final : public SwitcherCallbackObject<IBMDSwitcherMixEffectBlockCallback> {
 public:
  explicit MixEffectBlockMonitor(std::shared_ptr<SwitcherMonitorTarget> target);
  HRESULT Notify(uint32_t eventType) override;

 private:
  ~MixEffectBlockMonitor() override = default;
};
