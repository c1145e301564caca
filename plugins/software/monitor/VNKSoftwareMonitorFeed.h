#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <mutex>

#include "VNKSoftwareMailbox.h"

class PixelBuffer;
class VNKSoftwareAudioRing;

// What the software output's frame thread hands the monitor while it runs: the latest picture
// through a one-deep mailbox, and the sound through a ring, which exists only once a sound device
// plays it (without one, the frame thread has nowhere to put the sound and nothing to report of
// it). The monitor's
// own messages for the technical log wait here until the frame thread passes them on, so that the
// output logs through its delegate only.
class VNKSoftwareMonitorFeed {
 public:
  // Sound ring of 48 kHz stereo frames: about 680 ms of room, kept near 120 ms.
  static constexpr size_t kRingCapacity = 32768;
  static constexpr size_t kRingTarget = 5760;
  static constexpr size_t kRingTolerance = 2400;

  // `aspectRatio`: the shown width over the height of the output's display mode. With `withSound`
  // the ring is made at once, as attachSound makes it.
  VNKSoftwareMonitorFeed(double aspectRatio, bool withSound);
  ~VNKSoftwareMonitorFeed();
  VNKSoftwareMonitorFeed(const VNKSoftwareMonitorFeed&) = delete;
  VNKSoftwareMonitorFeed& operator=(const VNKSoftwareMonitorFeed&) = delete;

  VNKSoftwareMailbox<std::shared_ptr<const PixelBuffer>>& pictures() { return pictures_; }
  // The sound ring, or null while no sound device plays it. From any thread.
  VNKSoftwareAudioRing* sound() const { return soundRing_.load(std::memory_order_acquire); }
  // As a sound device starts playing the feed (one thread, the sound's): the ring, made the first
  // time. It stays for the feed's life.
  VNKSoftwareAudioRing* attachSound();
  // As the sound device stops (the same thread): sound() is null again, and the frame thread stops
  // filling the ring and reporting it.
  void detachSound();
  double aspectRatio() const { return aspectRatio_; }

  // From any thread.
  void postMessage(const QString& message);
  // Frame thread: the waiting messages, or none when another thread holds them just now.
  QStringList takeMessages();

 private:
  VNKSoftwareMailbox<std::shared_ptr<const PixelBuffer>> pictures_;
  std::unique_ptr<VNKSoftwareAudioRing> sound_;
  std::atomic<VNKSoftwareAudioRing*> soundRing_{nullptr};
  const double aspectRatio_;
  std::mutex messagesMutex_;
  QStringList messages_;
};
