#pragma once

#include <cstdint>

// The frame slots of a display mode's clock: slot k starts k × frame duration after the clock's
// start, in exact nanoseconds, so that the slots do not drift. Times are nanoseconds from the
// clock's start. The software output and the test-signal input both keep their frames by it.
class VNKSoftwareFrameSlots {
 public:
  // A frame lasts frameDuration / timeScale seconds; both above 0.
  VNKSoftwareFrameSlots(int64_t frameDuration, int64_t timeScale);

  int64_t frameDuration() const { return frameDuration_; }
  int64_t timeScale() const { return timeScale_; }

  // When slot `slot` starts, rounded down to the nanosecond.
  int64_t startOf(uint64_t slot) const;
  // The first slot that starts at or after `time`; slot 0 for any time up to the start.
  uint64_t firstFrom(int64_t time) const;
  // The slot after `slot` once the frame of `slot` has taken until `now`: the next one when `now`
  // is not past its start, else the first that starts at or after `now` (the slots between went by).
  uint64_t after(uint64_t slot, int64_t now) const;

 private:
  int64_t frameDuration_;
  int64_t timeScale_;
};
