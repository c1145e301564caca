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
// through a one-deep mailbox, and the sound through a ring (null without sound). The monitor's
// own messages for the technical log wait here until the frame thread passes them on, so that the
// output logs through its delegate only.
class VNKSoftwareMonitorFeed {
 public:
  // Sound ring of 48 kHz stereo frames: about 680 ms of room, kept near 120 ms.
  static constexpr size_t kRingCapacity = 32768;
  static constexpr size_t kRingTarget = 5760;
  static constexpr size_t kRingTolerance = 2400;

  // `aspectRatio`: the shown width over the height of the output's display mode.
  VNKSoftwareMonitorFeed(double aspectRatio, bool withSound);
  ~VNKSoftwareMonitorFeed();
  VNKSoftwareMonitorFeed(const VNKSoftwareMonitorFeed&) = delete;
  VNKSoftwareMonitorFeed& operator=(const VNKSoftwareMonitorFeed&) = delete;

  VNKSoftwareMailbox<std::shared_ptr<const PixelBuffer>>& pictures() { return pictures_; }
  VNKSoftwareAudioRing* sound() const { return sound_.get(); }
  double aspectRatio() const { return aspectRatio_; }

  // From any thread.
  void postMessage(const QString& message);
  // Frame thread: the waiting messages, or none when another thread holds them just now.
  QStringList takeMessages();

 private:
  VNKSoftwareMailbox<std::shared_ptr<const PixelBuffer>> pictures_;
  std::unique_ptr<VNKSoftwareAudioRing> sound_;
  const double aspectRatio_;
  std::mutex messagesMutex_;
  QStringList messages_;
};
