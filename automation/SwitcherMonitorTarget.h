#pragma once

#include <cstdint>

// What the switcher's event monitors hand their events to: the controller's update operations.
// Every call comes on the main thread.
class SwitcherMonitorTarget {
 public:
  virtual ~SwitcherMonitorTarget() = default;
  virtual void switcherDidDisconnect() = 0;
  virtual void updateProgramState() = 0;
  virtual void updatePreviewState() = 0;
  virtual void updateInTransitionState() = 0;
  virtual void updateInputNameWithIdentifier(int64_t identifier) = 0;
  virtual void updateAuxState() = 0;
  virtual void updateAudioInput() = 0;
  virtual void updateDownstreamKeyerStateAtIndex(int32_t index) = 0;
};
