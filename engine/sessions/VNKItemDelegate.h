#pragma once

#include <memory>

class VNKItem;

// What a queued engine item reports to the engine, always on the engine's playback queue. Every
// operation has an empty default.
class VNKItemDelegate {
 public:
  virtual ~VNKItemDelegate() = default;

  // The item's session has opened its media, valid or not.
  virtual void itemIsInitialized(const std::shared_ptr<VNKItem>& item) { (void)item; }
  // Frames and audio are buffered.
  virtual void itemIsReadyForPlayback(const std::shared_ptr<VNKItem>& item) { (void)item; }
  // All frames are read and at most 10 s remain to play.
  virtual void itemFinishedUsingDisk(const std::shared_ptr<VNKItem>& item) { (void)item; }
  // All frames are decompressed.
  virtual void itemFinishedUsingCPU(const std::shared_ptr<VNKItem>& item) { (void)item; }
  // A live item received no frames for too long.
  virtual void itemEncounteredUnrecoverableError(const std::shared_ptr<VNKItem>& item) { (void)item; }

 protected:
  VNKItemDelegate() = default;
  VNKItemDelegate(const VNKItemDelegate&) = default;
  VNKItemDelegate& operator=(const VNKItemDelegate&) = default;
};
