#pragma once

#include "SwitcherCallbackObject.h"

#include <atomic>

// Watches one external audio input's mixed-in state. Holds the input and is its callback until
// destroyed.
class AudioInputMonitor final : public SwitcherCallbackObject<IBMDSwitcherAudioInputCallback> {
 public:
  AudioInputMonitor(IBMDSwitcherAudioInput* input, std::shared_ptr<SwitcherMonitorTarget> target);
  HRESULT Notify(uint32_t eventType) override;
  // Stops being the observed object's callback (the library may still hold it for a while).
  void detach();
  HRESULT LevelNotification(double left, double right, double peakLeft, double peakRight) override;

 private:
  ~AudioInputMonitor() override;
  IBMDSwitcherAudioInput* const input_;
  std::atomic<bool> attached_{true};
};
