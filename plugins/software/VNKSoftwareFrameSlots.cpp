/*
 * Converts between slot numbers and nanoseconds, working from the slot number each time instead of
 * adding up rounded durations.
 */
#include "VNKSoftwareFrameSlots.h"

namespace {

constexpr int64_t kNanosecondsPerSecond = 1000000000;

}  // namespace

VNKSoftwareFrameSlots::VNKSoftwareFrameSlots(int64_t frameDuration, int64_t timeScale)
    : frameDuration_(frameDuration), timeScale_(timeScale) {}

int64_t VNKSoftwareFrameSlots::startOf(uint64_t slot) const {
  // At 1001/30000 the product outgrows 64 bits after some nine million slots, hence the 128-bit
  // step.
  return int64_t(__int128(slot) * frameDuration_ * kNanosecondsPerSecond / timeScale_);
}

uint64_t VNKSoftwareFrameSlots::firstFrom(int64_t time) const {
  if (time <= 0) return 0;
  const __int128 slotLength = __int128(frameDuration_) * kNanosecondsPerSecond;
  // Rounds up: at 1001/30000, time 33366666 gives slot 1 and 33366667 gives slot 2.
  return uint64_t((__int128(time) * timeScale_ + slotLength - 1) / slotLength);
}

uint64_t VNKSoftwareFrameSlots::after(uint64_t slot, int64_t now) const {
  const uint64_t next = slot + 1;
  return now <= startOf(next) ? next : firstFrom(now);
}
