#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

#include "AudioStreamBasicDescription.h"
#include "VNKDeviceOutputDelegate.h"
#include "VNKEngineBase.h"
#include "VNKIOLibTessaryItem.h"
#include "VNKItemDelegate.h"
#include "VNKItemKeys.h"

class DispatchQueue;
class PixelBuffer;
class PixelBufferPool;
class PixelTransferSession;

// The output engine: starts its output, queues the items its delegate hands it, and answers the
// output's frame requests with pictures, fields and audio, switching items inside the request.
//
// Threads: the operations of the engine interface are called on the main thread; stopEngine,
// forceNextItem, updateItem, setCurrentItemTime and a resume after a seek wait for a step on the
// playback queue ("com.varnokmedia.vnkiolibtessary.playbackQueue"), on which the frame supply,
// stopPlayback, queue clearing, seeking and every item report run. The output's thread waits on
// that queue for the whole supply of each frame.
class VNKIOLibTessary : public VNKEngineBase, public VNKItemDelegate, public VNKDeviceOutputDelegate {
  Q_OBJECT

 public:
  explicit VNKIOLibTessary(const VNKEngineBundle* bundle = nullptr);
  ~VNKIOLibTessary() override;

  // How items are made from the delegate's dictionaries; the default makes engine items.
  void setItemFactory(VNKIOLibTessaryItemFactory factory);
  static VNKIOLibTessaryItemFactory defaultItemFactory();

  // VNKEngineProtocol
  void setSelectedOutput(VNKVideoOutput* output) override;
  VNKVideoOutput* selectedOutput() const override;
  void setResizeMode(int32_t resizeMode) override;
  int32_t resizeMode() const override;
  bool startEngine() override;
  bool stopEngine() override;
  bool startPlayback() override;
  void pausePlayback(bool pause) override;
  bool stopPlayback() override;
  bool forceNextItem() override;
  void clearQueuedItemsAndAskForNextItem(bool ask) override;
  bool updateItem(const QString& uniqueID, const QVariantMap& attributes) override;
  QList<QVariantMap> lockedItems() const override;
  int32_t enginePlaybackStatus() const override;
  bool setCurrentItemTime(double seconds) override;
  std::optional<QVariantMap> playbackStatus() const override;
  double diskPerformanceRatio() override;
  double decompressionPerformanceRatio() override;
  double renderingPerformanceRatio() override;
  double transferPerformanceRatio() override;

  // Item reports, on the playback queue.
  void itemIsInitialized(const std::shared_ptr<VNKIOLibTessaryItem>& item);
  void itemIsReadyForPlayback(const std::shared_ptr<VNKIOLibTessaryItem>& item);
  void itemFinishedUsingDisk(const std::shared_ptr<VNKIOLibTessaryItem>& item);
  void itemFinishedUsingCPU(const std::shared_ptr<VNKIOLibTessaryItem>& item);
  void itemEncounteredUnrecoverableError(const std::shared_ptr<VNKIOLibTessaryItem>& item);
  // VNKItemDelegate: the same reports from an engine item, matched to its queued entry.
  void itemIsInitialized(const std::shared_ptr<VNKItem>& item) override;
  void itemIsReadyForPlayback(const std::shared_ptr<VNKItem>& item) override;
  void itemFinishedUsingDisk(const std::shared_ptr<VNKItem>& item) override;
  void itemFinishedUsingCPU(const std::shared_ptr<VNKItem>& item) override;
  void itemEncounteredUnrecoverableError(const std::shared_ptr<VNKItem>& item) override;

  // VNKDeviceOutputDelegate, on the output's thread.
  void copyNextPixelBuffer(std::shared_ptr<PixelBuffer>* pixelBuffer, const uint8_t** audioSamples,
                           uint64_t numberOfSamples, std::shared_ptr<SampleBuffer>* closedCaptionBuffer,
                           bool preroll) override;
  void copyNextPixelBuffer(std::shared_ptr<PixelBuffer>* pixelBuffer, int32_t* fieldToRender,
                           const uint8_t** audioSamples, uint64_t numberOfSamples,
                           std::shared_ptr<SampleBuffer>* closedCaptionBuffer, bool preroll) override;
  bool isReadyForNextFrame() override;
  // Waits for the engine's own events (a status change, an item ready for playback, the output
  // ending), and while an item plays short looks again every millisecond. Answers Idle while
  // nothing is queued or nothing has started; an item that ended with nothing after it is ended
  // here, as the request would end it, but without a frame.
  VNKNextFrame waitForNextFrame(std::stop_token stop, std::chrono::nanoseconds limit) override;
  void logMessage(const QString& message, int32_t level, bool show) override;

  const std::shared_ptr<DispatchQueue>& playbackQueue() const { return playbackQueue_; }
  // The output audio format handed to every item.
  AudioStreamBasicDescription asbd() const;
  // The black frame of the running output, or null.
  std::shared_ptr<PixelBuffer> blackPixelBuffer() const;
  // The queued item allowed to grow its buffer each frame, or null.
  std::shared_ptr<VNKIOLibTessaryItem> itemWithAllowedBufferToIncrease() const;

  // Repeats a 4- or 16-byte pattern over bytes per row × height of the buffer; any other length
  // leaves it unchanged.
  static void fillPixelBuffer(PixelBuffer& pixelBuffer, const QByteArray& data);
  // The black pattern of a pixel format: 4 or 16 bytes, or empty for a format without one.
  static QByteArray blackPatternForPixelFormat(uint32_t pixelFormat);
  // The crops and pads of the two resize modes, from `source` into `destination` (same format):
  // row by row, never outside either buffer; destination pixels the picture does not cover are
  // black.
  static void panAndScan(const PixelBuffer& source, PixelBuffer& destination);
  static void letterbox(const PixelBuffer& source, PixelBuffer& destination);

 private:
  using ItemPtr = std::shared_ptr<VNKIOLibTessaryItem>;

  void setStatus(int32_t status);
  // pausePlayback's change, on the playback queue.
  void pausePlaybackStep(bool pause);
  // Leaves a seek: no position waits for the resume, and a seek in progress ends.
  void endSeek();
  ItemPtr callDelegateForNextItem() { return callDelegateForNextItemBecauseOfError(false); }
  ItemPtr callDelegateForNextItemBecauseOfError(bool error);
  void lockedItemArrayDidChange();
  // Removes every queued item after the first (each stops buffering) and tells the delegate at once,
  // after the queue lock is released.
  void dropItemsAfterFirstAndReportDirectly();
  bool forceNextItemBecauseOfError(bool error);
  // The look-ahead after an item whose frames are all read: the item after it is asked for while
  // the queued items' time left together is within the lead (the 10 s before an item's end at
  // which it reports); otherwise the question waits, and every frame taken looks again.
  void askForFollowingItem(const ItemPtr& item);
  void askForWaitingFollowingItem();
  void forgetWaitingFollowingItem();
  double queuedSecondsLeft() const;
  void scrub();
  void applyKeyModeAudio(VNKIOLibTessaryItem& item);
  ItemPtr queuedItemFor(const void* reportingObject) const;
  ItemPtr currentItem() const;
  std::vector<ItemPtr> queuedItems() const;
  // The queued items but `except`, into scratchItems_ (playback queue only).
  void copyQueuedItemsToScratch(const ItemPtr& except);
  ItemPtr forcedItem() const;
  void setForcedItem(ItemPtr item);
  void setItemWithAllowedBufferToIncrease(ItemPtr item);
  // Removes an item from both lists (the caller holds the queue lock); forgets it as the forced item.
  void removeItemLocked(size_t index);
  void postToMain(std::function<void(VNKIOLibTessary& engine)> block);

  // The supply, on the playback queue; answers the audio pointer.
  const uint8_t* blockActionCopyPixelBuffer(std::shared_ptr<PixelBuffer>* pixelBuffer, int32_t* fieldToRender,
                                            uint64_t numberOfSamples);
  const uint8_t* nextAudioSamples(uint64_t numberOfSamples);
  std::shared_ptr<PixelBuffer> resizePixelBuffer(std::shared_ptr<PixelBuffer> pixelBuffer);
  void logUnderrun(VNKIOLibTessaryItem& item);
  // The current item has played its last frame: logged and taken out of the queue; answers the
  // item now first in the queue, or null.
  ItemPtr removeFinishedItem(const ItemPtr& item);
  // After removeFinishedItem with nothing to switch to: held on the last picture (status 4) or
  // stopped on black (status 1). Answers the picture that goes out.
  std::shared_ptr<PixelBuffer> endWithoutNextItem(bool holdLastFrame);
  // The queued item after the finished current one, given the whole read-ahead once when it has
  // no picture yet; null when none follows.
  ItemPtr nextItemAfterFinished(const ItemPtr& item);
  // What the next request would bring, on the playback queue (waitForNextFrame).
  VNKNextFrame nextFrameStep();
  // Wakes a free-running output waiting in waitForNextFrame.
  void signalNextFrame();
  // While the output is ended, its waitForNextFrame returns at once.
  void setOutputEnding(bool ending);

  VNKIOLibTessaryItemFactory itemFactory_;

  // Owned by the playback queue while the output runs (set and cleared in its steps).
  std::shared_ptr<PixelBuffer> blackPixelBuffer_;
  std::shared_ptr<PixelBuffer> lastPixelBuffer_;
  std::shared_ptr<PixelBufferPool> pixelBufferPool_;
  std::unique_ptr<PixelTransferSession> pixelTransferSession_;
  std::vector<uint8_t> silenceAudioBuffer_;
  // An item's audio of the last request, copied: its session may be released before the output
  // has used it (an item switched or stopped between two requests).
  std::vector<uint8_t> handedOutAudioBuffer_;
  // The silence of the previous run, which its output may still read.
  std::vector<uint8_t> retiredSilenceAudioBuffer_;
  std::vector<uint8_t> retiredHandedOutAudioBuffer_;
  AudioStreamBasicDescription asbd_;
  uint32_t outputBufferFormat_ = 0;
  int32_t lastFieldToRender_ = 0;
  uint64_t repeatedFrameCount_ = 0;
  // Room to walk the queue without the lock on the playback queue, kept to allocate nothing per frame.
  std::vector<ItemPtr> scratchItems_;
  // The item whose question for the item after it waits for the look-ahead (playback queue only),
  // and whether a step to ask it is already queued.
  std::weak_ptr<VNKIOLibTessaryItem> followingItemWaitsFor_;
  bool followingItemAskQueued_ = false;
  // The next item a free-running output's readiness check gave the whole read-ahead to.
  std::weak_ptr<VNKIOLibTessaryItem> nextGivenWholeReadAhead_;

  // The queue and its dictionaries; the lock is never held while calling out.
  mutable std::mutex queueLock_;
  std::vector<ItemPtr> itemArray_;
  QList<QVariantMap> lockedItemDictionaryArray_;

  mutable std::mutex itemRefsLock_;
  ItemPtr forcedItem_;
  ItemPtr itemWithAllowedBufferToIncrease_;

  std::atomic<int32_t> status_{0};
  std::atomic<int32_t> resizeMode_{EngineResizeModeFill};
  std::atomic<double> itemTimeWhenUnpausing_{-1.0};
  std::atomic<bool> hasFrames_{false};
  std::atomic<bool> holdFirstFrame_{false};
  std::atomic<bool> unpauseHoldFirstFrame_{false};
  std::atomic<bool> shouldSendAudioSamples_{false};
  std::atomic<bool> shouldStartPlayingWhenFramesAvailable_{false};
  std::atomic<bool> shouldGetPixelBufferForHoldFirstFrame_{false};
  std::atomic<bool> checkIfForcedClipCanStartBuffering_{false};
  std::atomic<bool> isScrubbing_{false};
  std::atomic<bool> shouldScrubAgain_{false};

  std::mutex performanceSync_;
  int32_t renderingPerformanceCpt_ = 0;
  double renderingPerformanceElapsedTime_ = 0;

  // A free-running output's wait: the count of engine events, and whether the output is being
  // ended (its wait must return so that taking the delegate away does not wait for it).
  std::mutex nextFrameMutex_;
  std::condition_variable_any nextFrameChanged_;
  uint64_t nextFrameEvents_ = 0;
  bool outputEnding_ = false;

  std::shared_ptr<DispatchQueue> playbackQueue_;
  std::shared_ptr<std::atomic<VNKIOLibTessary*>> alive_;
};
