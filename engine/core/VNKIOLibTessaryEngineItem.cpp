/*
 * Joins the engine to its playable items in both directions. Calls from the engine go down through
 * a wrapper that forwards them to the item it owns, adding its own answers where the item's
 * decompression session has to be consulted. Reports from the item go up through a separate
 * delegate object that passes them to the engine. The factory at the end ties the two together: it
 * makes the delegate on first use, creates the item with it, and wraps the result. The delegate is
 * shared by the items of one factory, while each wrapper belongs to a single item.
 */
#include "VNKIOLibTessary.h"

#include "MediaTime.h"
#include "VNKDecompressionSession.h"
#include "VNKItem.h"
#include "VNKLiveInputSession.h"
#include "VNKSessionBase.h"

namespace {

// An engine item as the engine drives it.
class EngineItem final : public VNKIOLibTessaryItem {
 public:
  // The item must not be null, as the methods below use it without checking; the factory returns
  // before wrapping when creation fails.
  explicit EngineItem(VNKItem::Ptr item) : item_(std::move(item)) {}

  bool isValid() const override { return item_->isValid(); }
  QString invalidReason() const override { return item_->invalidReason(); }
  void allowBufferingWithBufferFormat(uint32_t bufferFormat) override {
    item_->allowBufferingWithBufferFormat(bufferFormat);
  }
  void scrubToTime(double seconds, bool quickly) override { item_->scrubToTime(seconds, quickly); }
  void stopBuffering() override { item_->stopBuffering(); }
  int32_t decompressionStatus() const override { return item_->decompressionStatus(); }
  double bufferCompletionPercentage() const override { return item_->bufferCompletionPercentage(); }
  void setAllowedBufferCompletionPercentage(double percentage) override {
    item_->setAllowedBufferCompletionPercentage(percentage);
  }
  void updateWithAttributes(const QVariantMap& attributes) override { item_->updateWithAttributes(attributes); }
  int32_t endBehaviour() const override { return item_->endBehaviour(); }
  QVariantMap itemDictionary() const override { return item_->itemDictionary(); }
  QVariantMap extendedItemDictionary() const override { return item_->extendedItemDictionary(); }
  QString displayName() const override { return item_->displayName(); }
  QString itemFileName() const override { return item_->itemFileName(); }
  bool shouldHoldFirstFrame() const override { return item_->shouldHoldFirstFrame(); }
  bool shouldHoldLastFrame() const override { return item_->shouldHoldLastFrame(); }
  bool hasAudioRoutingMode() const override { return item_->hasAudioRoutingMode(); }
  int32_t keyModeAudioSource() const override { return item_->keyModeAudioSource(); }
  bool hasAudio() const override { return item_->hasAudio(); }
  bool isFinishedPlaying() const override { return item_->isFinishedPlaying(); }
  // The base class answers nullopt by default, so without this forward no engine item would ever
  // tell the engine its time left.
  std::optional<double> remainingSeconds() const override { return item_->remainingPlaybackSeconds(); }
  SampleBuffer::Ptr nextVideoSampleBufferWithFieldToRender(int32_t* fieldToRender) override {
    return item_->nextVideoSampleBufferWithFieldToRender(fieldToRender);
  }
  const uint8_t* nextAudioSamples(uint64_t numberOfSamples) override {
    return item_->nextAudioSamples(numberOfSamples);
  }
  bool hasVideoFrameReady() const override {
    const auto& session = item_->decompressionSession();
    if (const auto live = std::dynamic_pointer_cast<VNKLiveInputSession>(session)) {
      return live->hasPictureReadyForOutput();
    }
    const auto file = std::dynamic_pointer_cast<VNKDecompressionSession>(session);
    // Reached when the session is not a live input. With no session, or one of another kind, both
    // casts give null and the answer is true, so a missing session does not count as a picture
    // still to wait for. The readiness check below answers false in the same case.
    return !file || file->hasPictureReadyForOutput();
  }
  bool sessionIsReadyForPlayback() const override {
    const auto& session = item_->decompressionSession();
    return session && session->isReadyForPlayback();
  }
  QString decompressionSessionDebugDescription() const override {
    return item_->decompressionSessionDebugDescription();
  }
  // This and the three calls after it are not const because a read resets the counter: a second
  // reader would find only what was counted since the first.
  int32_t diskReadPerformanceCpt() override { return item_->diskReadPerformanceCpt(); }
  double diskReadPerformanceElapsedTime() override { return item_->diskReadPerformanceElapsedTime(); }
  int32_t decompressionPerformanceCpt() override { return item_->decompressionPerformanceCpt(); }
  double decompressionPerformanceElapsedTime() override { return item_->decompressionPerformanceElapsedTime(); }
  double frameRate() const override {
    const auto& session = item_->decompressionSession();
    if (!session) return 0;
    const MediaTime rate = session->frameRateAsCMTime();
    // The rate comes as a time value whose seconds are read as frames per second, so 25 s means 25
    // fps. A value that is not numeric gives 0, the same answer as having no session.
    return rate.isNumeric() ? rate.seconds() : 0;
  }
  // Reports carry the wrapped item, not this wrapper, so the engine needs the wrapped address to
  // find the queued entry. The default, this, would never equal it.
  const void* reportingObject() const override { return item_.get(); }

 private:
  VNKItem::Ptr item_;
};

// Engine items keep their delegate weakly; this stands for the engine, which its owner holds.
class ItemReports final : public VNKItemDelegate {
 public:
  explicit ItemReports(VNKIOLibTessary& engine) : engine_(engine) {}
  void itemIsInitialized(const std::shared_ptr<VNKItem>& item) override { engine().itemIsInitialized(item); }
  void itemIsReadyForPlayback(const std::shared_ptr<VNKItem>& item) override {
    engine().itemIsReadyForPlayback(item);
  }
  void itemFinishedUsingDisk(const std::shared_ptr<VNKItem>& item) override { engine().itemFinishedUsingDisk(item); }
  void itemFinishedUsingCPU(const std::shared_ptr<VNKItem>& item) override { engine().itemFinishedUsingCPU(item); }
  void itemEncounteredUnrecoverableError(const std::shared_ptr<VNKItem>& item) override {
    engine().itemEncounteredUnrecoverableError(item);
  }

 private:
  // Seen through the delegate interface, the engine offers just the overloads that take a VNKItem,
  // the ones that look up the queued entry first.
  VNKItemDelegate& engine() { return engine_; }
  // A plain reference that keeps nothing alive: the engine must outlive the use of this object.
  VNKIOLibTessary& engine_;
};

}  // namespace

VNKIOLibTessaryItemFactory VNKIOLibTessary::defaultItemFactory() {
  // One report target per engine, made with its first item and kept by every item's factory call.
  struct Reports {
    std::mutex mutex;
    std::shared_ptr<ItemReports> reports;
  };
  // Copies of the returned function share this holder, and it owns the delegate between calls.
  // Were the local pointer below the sole owner, the delegate would die when the call returned and
  // the items' weak references would be empty.
  auto holder = std::make_shared<Reports>();
  return [holder](const QVariantMap& itemDictionary, int32_t resizeMode, const QSizeF& outputSize,
                  const AudioStreamBasicDescription& asbd, VNKIOLibTessary& engine,
                  const std::shared_ptr<DispatchQueue>& queue) -> std::shared_ptr<VNKIOLibTessaryItem> {
    std::shared_ptr<ItemReports> reports;
    {
      std::lock_guard lock(holder->mutex);
      // Later calls reuse the delegate bound to the first engine passed in, so one returned
      // function must serve one engine.
      if (!holder->reports) holder->reports = std::make_shared<ItemReports>(engine);
      reports = holder->reports;
    }
    VNKItem::Ptr item = VNKItem::create(itemDictionary, resizeMode, outputSize, asbd, reports, queue);
    if (!item) return nullptr;
    return std::make_shared<EngineItem>(std::move(item));
  };
}
