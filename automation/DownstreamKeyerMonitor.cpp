/*
 * Tells the monitor target, through forward(), which downstream keyer changed its on-air state;
 * other events are ignored.
 */
#include "DownstreamKeyerMonitor.h"

DownstreamKeyerMonitor::DownstreamKeyerMonitor(IBMDSwitcherDownstreamKey* keyer, int32_t index,
                                               std::shared_ptr<SwitcherMonitorTarget> target)
    : SwitcherCallbackObject(IID_IBMDSwitcherDownstreamKeyCallback, std::move(target)), keyer_(keyer), index_(index) {
  keyer_->AddRef();
  keyer_->AddCallback(this);
}

DownstreamKeyerMonitor::~DownstreamKeyerMonitor() {
  detach();
  keyer_->Release();
}

void DownstreamKeyerMonitor::detach() {
  // Only the first call gets true, so an earlier detach and the destructor's remove the callback
  // once.
  if (attached_.exchange(false)) keyer_->RemoveCallback(this);
}

HRESULT DownstreamKeyerMonitor::Notify(uint32_t eventType) {
  if (eventType == bmdSwitcherDownstreamKeyEventTypeOnAirChanged) {
    // The block captures this copy, so it does not depend on the monitor's lifetime.
    const int32_t index = index_;
    forward([index](SwitcherMonitorTarget& t) { t.updateDownstreamKeyerStateAtIndex(index); });
  }
  return S_OK;
}
