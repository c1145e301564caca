/*
 * Turns an input's long-name event into a call on the target that carries the input's identifier,
 * not the name.
 */
#include "InputMonitor.h"

InputMonitor::InputMonitor(IBMDSwitcherInput* input, std::shared_ptr<SwitcherMonitorTarget> target)
    : SwitcherCallbackObject(IID_IBMDSwitcherInputCallback, std::move(target)), input_(input) {
  input_->AddRef();
  input_->AddCallback(this);
}

InputMonitor::~InputMonitor() {
  detach();
  input_->Release();
}

void InputMonitor::detach() {
  if (attached_.exchange(false)) input_->RemoveCallback(this);
}

HRESULT InputMonitor::Notify(uint32_t eventType) {
  if (eventType != bmdSwitcherInputPropertyIdLongName) return S_OK;
  BMDSwitcherInputId identifier = 0;
  // Without the identifier the target could not tell which input changed, so the event is dropped.
  if (input_->GetInputId(&identifier) != S_OK) return S_OK;
  forward([identifier](SwitcherMonitorTarget& t) { t.updateInputNameWithIdentifier(identifier); });
  return S_OK;
}
