#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>

class VNKEngineDelegate;
class VNKLogControllerDelegate;
class VNKVideoOutput;

// The output engine as its player sees it. An engine turns the engine item dictionaries the
// player gives it into the pictures, fields and audio its output device pulls once per frame.
// Unless said otherwise the operations are called on the player's (main) thread.
class VNKEngineProtocol {
 public:
  virtual ~VNKEngineProtocol() = default;

  // Not owned.
  virtual void setSelectedOutput(VNKVideoOutput* output) = 0;
  virtual VNKVideoOutput* selectedOutput() const = 0;
  // An EngineResizeMode, 0 to 4; other values are ignored.
  virtual void setResizeMode(int32_t resizeMode) = 0;
  virtual int32_t resizeMode() const = 0;
  // Starts the selected output; from then on it pulls frames from the engine.
  virtual bool startEngine() = 0;
  // Stops the output and drops the queue; waits for the playback queue.
  virtual bool stopEngine() = 0;
  // Not owned.
  virtual void setDelegate(VNKEngineDelegate* delegate) = 0;
  // Makes `delegate` the shared technical log's delegate; the engine keeps no reference.
  virtual void setLogDelegate(VNKLogControllerDelegate* delegate) = 0;
  // Adds an output that receives a copy of every supplied frame. There is no removal.
  virtual void addAuxiliaryOuput(std::shared_ptr<VNKVideoOutput> output) = 0;
  virtual bool startPlayback() = 0;
  // Pauses (true) or resumes (false).
  virtual void pausePlayback(bool pause) = 0;
  virtual bool stopPlayback() = 0;
  virtual bool forceNextItem() = 0;
  virtual void clearQueuedItemsAndAskForNextItem(bool ask) = 0;
  // Applies `attributes` to the queued item of that "itemUniqueID"; false when none matches.
  virtual bool updateItem(const QString& uniqueID, const QVariantMap& attributes) = 0;
  // The dictionaries of the queued items, in queue order.
  virtual QList<QVariantMap> lockedItems() const = 0;
  // An EnginePlaybackStatus.
  virtual int32_t enginePlaybackStatus() const = 0;
  // Seeks the current item while paused, in seconds.
  virtual bool setCurrentItemTime(double seconds) = 0;
  // The engine playback status dictionary (EnginePlaybackStatus.h), or none.
  virtual std::optional<QVariantMap> playbackStatus() const = 0;
  // Time spent per frame in each stage since the last reading, in frame durations.
  virtual double diskPerformanceRatio() = 0;
  virtual double decompressionPerformanceRatio() = 0;
  virtual double renderingPerformanceRatio() = 0;
  virtual double transferPerformanceRatio() = 0;
  // Whether the engine starts, stops and serves its selected output itself.
  virtual bool ownsOutput() const = 0;
  virtual void setOwnsOutput(bool ownsOutput) = 0;

 protected:
  VNKEngineProtocol() = default;
  VNKEngineProtocol(const VNKEngineProtocol&) = default;
  VNKEngineProtocol& operator=(const VNKEngineProtocol&) = default;
};
