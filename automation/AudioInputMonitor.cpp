/*
 * Tells the monitor target, through forward(), when an audio input's mixed-in state changes; other
 * events and level reports are ignored.
 */
#include "AudioInputMonitor.h"

AudioInputMonitor::AudioInputMonitor(IBMDSwitcherAudioInput* input, std::shared_ptr<SwitcherMonitorTarget> target)
    : SwitcherCallbackObject(IID_IBMDSwitcherAudioInputCallback, std::move(target)), input_(input) {
  input_->AddRef();
  input_->AddCallback(this);
}

AudioInputMonitor::~AudioInputMonitor() {
  detach();
  input_->Release();
}

void AudioInputMonitor::detach() {
  // The exchange lets only the first call remove the callback, so the destructor may follow an
  // earlier detach.
  if (attached_.exchange(false)) input_->RemoveCallback(this);
}

HRESULT AudioInputMonitor::Notify(uint32_t eventType) {
  if (eventType == bmdSwitcherAudioInputEventTypeIsMixedInChanged) forward([](SwitcherMonitorTarget& t) { t.updateAudioInput(); });
  return S_OK;
}

HRESULT AudioInputMonitor::LevelNotification(double, double, double, double) { return S_OK; }
