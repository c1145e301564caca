/*
 * Hands the switcher's disconnection to the target and answers S_OK to every event, acting on no
 * other kind.
 */
#include "SwitcherMonitor.h"

SwitcherMonitor::SwitcherMonitor(std::shared_ptr<SwitcherMonitorTarget> target)
    : SwitcherCallbackObject(IID_IBMDSwitcherCallback, std::move(target)) {}

HRESULT SwitcherMonitor::Notify(uint32_t eventType) {
  if (eventType == bmdSwitcherEventTypeDisconnected) forward([](SwitcherMonitorTarget& t) { t.switcherDidDisconnect(); });
  return S_OK;
}
