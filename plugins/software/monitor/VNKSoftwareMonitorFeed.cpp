/*
 * Passes pictures, sound and messages between the output's frame thread and the monitor. The ring
 * is owned by sound_ but published through the atomic soundRing_, so detaching hides it without
 * freeing it.
 */
#include "VNKSoftwareMonitorFeed.h"

#include "PixelBuffer.h"
#include "VNKSoftwareAudioRing.h"

VNKSoftwareMonitorFeed::VNKSoftwareMonitorFeed(double aspectRatio, bool withSound)
    : aspectRatio_(aspectRatio > 0 ? aspectRatio : 16.0 / 9.0) {
  if (withSound) attachSound();
}

VNKSoftwareAudioRing* VNKSoftwareMonitorFeed::attachSound() {
  if (!sound_) {
    sound_ = std::make_unique<VNKSoftwareAudioRing>(kRingCapacity, kRingTarget, kRingTolerance);
  }
  // The release store pairs with the acquire load in sound(): a thread that sees the pointer also
  // sees the finished ring.
  soundRing_.store(sound_.get(), std::memory_order_release);
  return sound_.get();
}

void VNKSoftwareMonitorFeed::detachSound() { soundRing_.store(nullptr, std::memory_order_release); }

VNKSoftwareMonitorFeed::~VNKSoftwareMonitorFeed() = default;

void VNKSoftwareMonitorFeed::postMessage(const QString& message) {
  std::lock_guard lock(messagesMutex_);
  // A monitor that cannot pass its messages on keeps only the latest few.
  if (messages_.size() >= 16) messages_.removeFirst();
  messages_.append(message);
}

QStringList VNKSoftwareMonitorFeed::takeMessages() {
  // The frame thread does not wait here; messages it misses stay queued for a later call.
  std::unique_lock lock(messagesMutex_, std::try_to_lock);
  if (!lock.owns_lock() || messages_.isEmpty()) return {};
  QStringList messages;
  messages.swap(messages_);
  return messages;
}
