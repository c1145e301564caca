#pragma once

#include <QSizeF>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "AudioStreamBasicDescription.h"
#include "DispatchQueue.h"
#include "MediaTime.h"
#include "SampleBuffer.h"
#include "VNKDecompressionSessionDelegate.h"
#include "VNKItemKeys.h"

class VNKItemDelegate;
class VNKSessionBase;

// The engine's wrapper of one queued item: the stamped engine item dictionary, the playback session
// that plays it, the session's set-up from the dictionary once it has opened its media, and the
// session's reports turned into VNKItemDelegate calls, with the rule that asks for the following
// item when at most 10 s remain.
//
// Everything runs on the delegate queue (the engine's playback queue): the engine's calls and the
// session's reports. Exceptions: create(), itemDictionary() and extendedItemDictionary() may be
// called on any thread, and allowBufferingWithBufferFormat() does its work on the delegate queue.
// Destroying the item discards its session on a background queue.
class VNKItem : public VNKDecompressionSessionDelegate, public std::enable_shared_from_this<VNKItem> {
  struct Token {};

 public:
  using Ptr = std::shared_ptr<VNKItem>;

  // An item whose frames are all read reports it once at most this many seconds are left to play:
  // the engine then asks for the item after it.
  static constexpr int64_t kFollowingItemLeadSeconds = 10;

  // Which session plays the item, by "itemIsLiveEvent", then "itemIsLiveInput".
  enum class SessionKind { File, LiveEvent, LiveInput };

  // Makes the session of an item. The session must be made with std::make_shared and given
  // `delegate` and `delegateQueue`; null means the item has no session. The factory must not wait
  // for the delegate queue.
  using SessionFactory = std::function<std::shared_ptr<VNKSessionBase>(
      const VNKItem& item, std::weak_ptr<VNKDecompressionSessionDelegate> delegate,
      const std::shared_ptr<DispatchQueue>& delegateQueue)>;

  // Replaces the factory for items created from now on; an empty one brings the default back.
  static void setSessionFactory(SessionFactory factory);
  static std::shared_ptr<VNKSessionBase> defaultSessionFactory(
      const VNKItem& item, std::weak_ptr<VNKDecompressionSessionDelegate> delegate,
      const std::shared_ptr<DispatchQueue>& delegateQueue);

  // Sessions of destroyed items are discarded in the background. Waits until none is left, at most
  // `timeout`; false when some still run. A host calls it before it exits.
  static bool waitForDiscardedSessions(std::chrono::milliseconds timeout);

  // The item and its session, which starts opening its media at once. The delegate is not owned;
  // the queue is the delegate queue of the item and of its session. An item that gets no session
  // (a live input without a live source, or none from the factory) reports itself initialised and
  // not valid on the delegate queue.
  static Ptr create(const QVariantMap& itemDictionary, int32_t resizeMode, const QSizeF& outputSize,
                    const AudioStreamBasicDescription& audioStreamBasicDescription,
                    std::weak_ptr<VNKItemDelegate> delegate, std::shared_ptr<DispatchQueue> delegateQueue);

  VNKItem(Token, const QVariantMap& itemDictionary, int32_t resizeMode, const QSizeF& outputSize,
          const AudioStreamBasicDescription& audioStreamBasicDescription, std::weak_ptr<VNKItemDelegate> delegate,
          std::shared_ptr<DispatchQueue> delegateQueue);
  ~VNKItem() override;
  VNKItem(const VNKItem&) = delete;
  VNKItem& operator=(const VNKItem&) = delete;

  SessionKind sessionKind() const;
  // The dictionary holds a live source that is not null (for live input items).
  bool hasLiveSource() const;

  // Operations of the engine; without a session they answer zero, false or none.
  bool isValid() const;
  // Why it is not valid: its reader's validation error, or why it has no session; empty when valid.
  QString invalidReason() const;
  // Sets the session's pixel format and lets it buffer, on the delegate queue.
  void allowBufferingWithBufferFormat(uint32_t bufferFormat);
  void scrubToTime(double seconds, bool quickly);
  void stopBuffering();
  // A SessionStatus.
  int32_t decompressionStatus() const;
  double bufferCompletionPercentage() const;
  void setAllowedBufferCompletionPercentage(double percentage);
  // Takes "itemEndBehaviour" and ignores every other key.
  void updateWithAttributes(const QVariantMap& attributes);
  QVariantMap itemDictionary() const { return itemDictionary_; }
  // The dictionary with "playbackDuration" once the session has initialised, and "elapsedTime" and
  // "remainingTime" once a frame has been taken.
  QVariantMap extendedItemDictionary() const;
  // Seconds left to play: after the picture last taken, or all of it before the first; none
  // before the session has initialised.
  std::optional<double> remainingPlaybackSeconds() const;
  // "itemDisplayName", or the empty string.
  QString displayName() const;
  // The last path component of "itemURL", else "itemDisplayName".
  QString itemFileName() const;
  bool shouldHoldFirstFrame() const;
  bool shouldHoldLastFrame() const { return endBehaviour() == EngineItemEndBehaviourHoldLastFrame; }
  // "itemReverseFieldOrder" and the standard-definition swap: either alone swaps, both cancel.
  bool shouldInverseFieldOrder() override;
  bool hasAudioRoutingMode() const;
  int32_t keyModeAudioSource() const;
  bool hasAudio() const;
  bool isFinishedPlaying() const;
  // The session's next picture; publishes the elapsed and remaining time and reports a read-all
  // that waited for the last 10 s.
  SampleBuffer::Ptr nextVideoSampleBufferWithFieldToRender(int32_t* fieldToRender);
  const uint8_t* nextAudioSamples(uint64_t numberOfSamples);
  QString decompressionSessionDebugDescription() const;
  const std::shared_ptr<VNKSessionBase>& decompressionSession() const { return session_; }
  int32_t endBehaviour() const { return endBehaviour_.load(); }
  void setEndBehaviour(int32_t endBehaviour) { endBehaviour_.store(endBehaviour); }

  // The session's frame duration, zero without a session.
  MediaTime naturalPlaybackRate() const;
  SampleBuffer::Ptr nextClosedCaptionSampleBuffer();
  int32_t diskReadPerformanceCpt();
  double diskReadPerformanceElapsedTime();
  int32_t decompressionPerformanceCpt();
  double decompressionPerformanceElapsedTime();

  // Session reports, on the delegate queue.
  void decompressionSessionDidInitialize(VNKSessionBase* session) override;
  void decompressionSessionIsReadyForPlayback(VNKSessionBase* session) override;
  void decompressionSessionDidReadAllFrames(VNKSessionBase* session) override;
  void decompressionSessionDidDecompressAllFrames(VNKSessionBase* session) override;
  bool implementsLiveSessionDidNotReceiveAnyFramesSince() const override { return true; }
  void liveSession(VNKSessionBase* session, double didNotReceiveAnyFramesSince) override;

 private:
  static SessionFactory currentSessionFactory();
  void waitForCreation() const;
  void configureSession(VNKSessionBase& session);
  double secondsToPlay(double playbackDuration, int32_t assetType, bool liveInput,
                       std::optional<double> startPosition) const;
  void reportToDelegate(void (VNKItemDelegate::*report)(const std::shared_ptr<VNKItem>&));

  const QVariantMap itemDictionary_;
  const int32_t resizeMode_;
  const QSizeF outputSize_;
  const AudioStreamBasicDescription asbd_;
  const std::weak_ptr<VNKItemDelegate> delegate_;
  const std::shared_ptr<DispatchQueue> delegateQueue_;
  // Set by create(), under creationMutex_, which the session's reports take first: a session may
  // report on the delegate queue before the factory has handed it back.
  mutable std::mutex creationMutex_;
  std::shared_ptr<VNKSessionBase> session_;

  std::atomic<int32_t> endBehaviour_{0};
  std::atomic<bool> isAllowedToBuffer_{false};
  // The session has been set up from the dictionary and may start buffering.
  std::atomic<bool> sessionConfigured_{false};
  std::atomic<bool> reverseFieldOrder_{false};
  // All frames are read with more than 10 s left: report when a frame leaves at most 10 s.
  std::atomic<bool> checkRemainingTime_{false};

  // What the extended copy adds to the dictionary.
  mutable std::mutex extendedLock_;
  bool hasPlaybackDuration_ = false;
  double playbackDuration_ = 0;
  double secondsToPlay_ = 0;
  bool hasTimes_ = false;
  double elapsedTime_ = 0;
  double remainingTime_ = 0;
};
