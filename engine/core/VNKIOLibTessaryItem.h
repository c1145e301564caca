#pragma once

#include <QSizeF>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "AudioStreamBasicDescription.h"
#include "SampleBuffer.h"

class DispatchQueue;
class VNKIOLibTessary;

// One queued item as the engine drives it: its dictionary, its buffering, its frames and audio,
// and the counters of its session. The engine item (VNKItem) is reached through this interface, so
// the engine can also be driven by other items (tests, tools). Every call is made on the engine's
// playback queue, except itemDictionary(), extendedItemDictionary() and the counters, which may be
// called from any thread.
class VNKIOLibTessaryItem {
 public:
  virtual ~VNKIOLibTessaryItem() = default;

  virtual bool isValid() const = 0;
  // Why the item is not valid, as a short sentence; empty when it is or nobody knows.
  virtual QString invalidReason() const { return {}; }
  // Lets the item buffer in that pixel format (asynchronously on the playback queue).
  virtual void allowBufferingWithBufferFormat(uint32_t bufferFormat) = 0;
  virtual void scrubToTime(double seconds, bool quickly) = 0;
  virtual void stopBuffering() = 0;
  // A SessionStatus.
  virtual int32_t decompressionStatus() const = 0;
  virtual double bufferCompletionPercentage() const = 0;
  virtual void setAllowedBufferCompletionPercentage(double percentage) = 0;
  virtual void updateWithAttributes(const QVariantMap& attributes) = 0;
  virtual int32_t endBehaviour() const = 0;

  virtual QVariantMap itemDictionary() const = 0;
  // The dictionary with "playbackDuration", "elapsedTime" and "remainingTime" once known.
  virtual QVariantMap extendedItemDictionary() const = 0;
  virtual QString displayName() const = 0;
  virtual QString itemFileName() const = 0;
  virtual bool shouldHoldFirstFrame() const = 0;
  virtual bool shouldHoldLastFrame() const = 0;
  virtual bool hasAudioRoutingMode() const = 0;
  virtual int32_t keyModeAudioSource() const = 0;

  virtual bool hasAudio() const = 0;
  virtual bool isFinishedPlaying() const = 0;
  // Seconds left to play (all of it before the first picture), once the item knows.
  virtual std::optional<double> remainingSeconds() const { return std::nullopt; }
  virtual SampleBuffer::Ptr nextVideoSampleBufferWithFieldToRender(int32_t* fieldToRender) = 0;
  // `numberOfSamples` sample frames in the output format, valid until the next call; or null.
  virtual const uint8_t* nextAudioSamples(uint64_t numberOfSamples) = 0;

  // The session's readiness and state, for the underrun messages.
  virtual bool sessionIsReadyForPlayback() const = 0;
  // Whether the next video request would hand out a picture.
  virtual bool hasVideoFrameReady() const { return true; }
  virtual QString decompressionSessionDebugDescription() const = 0;

  // The session's counters, reset by reading them, and its frame rate in frames per second.
  virtual int32_t diskReadPerformanceCpt() = 0;
  virtual double diskReadPerformanceElapsedTime() = 0;
  virtual int32_t decompressionPerformanceCpt() = 0;
  virtual double decompressionPerformanceElapsedTime() = 0;
  virtual double frameRate() const = 0;

  // The object whose reports arrive through VNKItemDelegate (the wrapped engine item), or this.
  virtual const void* reportingObject() const { return this; }
};

// What the engine needs to make an item: the stamped dictionary, the engine's resize mode, the
// output size, the output audio format, the engine (the item's reports go to it) and its playback
// queue (the queue they arrive on). May answer null, taken as no item.
using VNKIOLibTessaryItemFactory = std::function<std::shared_ptr<VNKIOLibTessaryItem>(
    const QVariantMap& itemDictionary, int32_t resizeMode, const QSizeF& outputSize,
    const AudioStreamBasicDescription& asbd, VNKIOLibTessary& engine, const std::shared_ptr<DispatchQueue>& queue)>;
