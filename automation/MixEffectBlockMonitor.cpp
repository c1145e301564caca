/*
 * Sorts a mix-effect block's property events into three update calls on the target and ignores the
 * others.
 */
#include "MixEffectBlockMonitor.h"

// Takes no block, unlike the input monitors, so registering and removing this callback has to
// happen elsewhere.
MixEffectBlockMonitor::MixEffectBlockMonitor(std::shared_ptr<SwitcherMonitorTarget> target)
    : SwitcherCallbackObject(IID_IBMDSwitcherMixEffectBlockCallback, std::move(target)) {}

HRESULT MixEffectBlockMonitor::Notify(uint32_t eventType) {
  switch (eventType) {
    case bmdSwitcherMixEffectBlockPropertyIdProgramInput:
      forward([](SwitcherMonitorTarget& t) { t.updateProgramState(); });
      break;
    case bmdSwitcherMixEffectBlockPropertyIdPreviewInput:
      forward([](SwitcherMonitorTarget& t) { t.updatePreviewState(); });
      break;
    case bmdSwitcherMixEffectBlockPropertyIdInTransition:
      forward([](SwitcherMonitorTarget& t) { t.updateInTransitionState(); });
      break;
    default:
      break;
  }
  return S_OK;
}
