/*
 * Passes an aux output's source changes to the target as updateAuxState() and ignores its other
 * events.
 */
#include "InputAuxMonitor.h"

InputAuxMonitor::InputAuxMonitor(IBMDSwitcherInputAux* aux, std::shared_ptr<SwitcherMonitorTarget> target)
    : SwitcherCallbackObject(IID_IBMDSwitcherInputAuxCallback, std::move(target)), aux_(aux) {
  aux_->AddRef();
  aux_->AddCallback(this);
}

InputAuxMonitor::~InputAuxMonitor() {
  detach();
  aux_->Release();
}

void InputAuxMonitor::detach() {
  // The exchange lets the callback be removed once, though the destructor calls detach() again.
  if (attached_.exchange(false)) aux_->RemoveCallback(this);
}

HRESULT InputAuxMonitor::Notify(uint32_t eventType) {
  if (eventType == bmdSwitcherInputAuxEventTypeInputSourceChanged) forward([](SwitcherMonitorTarget& t) { t.updateAuxState(); });
  return S_OK;
}
