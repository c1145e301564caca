/*
 * Keeps an engine's queue of items, asks the delegate for the next one when needed, and turns
 * transport calls and item reports into status changes. Such changes run as steps on one serial
 * playback queue, while queueLock_ guards the item array and its parallel list of dictionaries and
 * itemRefsLock_ guards the forced and growing item references. An item is made, told to buffer,
 * and reports back when it is ready, completely read and decompressed; those reports start
 * playback or bring in the next item. startEngine installs the buffers and audio format before
 * items can play, and stopEngine detaches the output before emptying the queue.
 */
#include "VNKIOLibTessary.h"

#include <QSizeF>
#include <QUrl>

#include <algorithm>
#include <cstring>

#include "DispatchQueue.h"
#include "EnginePlaybackStatus.h"
#include "PixelBuffer.h"
#include "PixelTransferSession.h"
#include "SessionStatus.h"
#include "ThreadPriority.h"
#include "VNKEngineBundle.h"
#include "VNKEngineDelegate.h"
#include "VNKItem.h"
#include "VNKItemKeys.h"
#include "VNKLogController.h"
#include "VNKVideoOutput.h"

namespace {

// Length in sample frames of both audio buffers that startEngine allocates. With 16 channels of 32
// bits a frame takes 64 bytes, so each buffer takes 2002 * 64 = 128128 bytes.
constexpr uint64_t kSilenceSampleFrames = 2002;

// Real-time priority of the playback queue's thread.
constexpr int kPlaybackQueuePriority = 10;

VNKLogController& technicalLog() { return VNKLogController::sharedLogController(); }

void logLine(const QString& message, int level, bool show) { technicalLog().logMessage(message, level, show); }

}  // namespace

// alive_ is shared with blocks that may run after the engine is gone. They load the pointer from
// it and do nothing once the destructor has stored null.
VNKIOLibTessary::VNKIOLibTessary(const VNKEngineBundle* bundle)
    : VNKEngineBase(bundle),
      itemFactory_(defaultItemFactory()),
      playbackQueue_(DispatchQueue::createSerial(QStringLiteral("com.varnokmedia.vnkiolibtessary.playbackQueue"))),
      alive_(std::make_shared<std::atomic<VNKIOLibTessary*>>(this)) {
  // Until startEngine replaces it, asbd() answers with this partial description; the channel and
  // bit counts come from the output.
  asbd_.mSampleRate = 48000;
  asbd_.mFormatID = kAudioFormatLinearPCM;
  asbd_.mFramesPerPacket = 1;
  // The global queues start their threads when first used: here, not in the frame request that
  // releases the first finished item.
  (void)DispatchQueue::global(DispatchQueue::Priority::Background);
  // Frame requests wait for the playback queue's steps: its thread runs before ordinary work, below
  // an output's frame clock.
  playbackQueue_->async([] { raiseCurrentThreadToRealTime(kPlaybackQueuePriority); });
}

VNKIOLibTessary::~VNKIOLibTessary() {
  // Cleared before anything else, so that queued blocks which have not yet looked at the pointer
  // turn into no-ops while the members are still being taken down.
  alive_->store(nullptr);
  // An output still pulling from the engine stops calling it first; setting no delegate waits for
  // a request in flight.
  VNKVideoOutput* output = selectedOutput();
  if (output && enginePlaybackStatus() != EnginePlaybackStatusClosed && output->delegate() == this) {
    // Flagged before the delegate is removed: it wakes a request sleeping in waitForNextFrame,
    // which setDelegate would otherwise have to wait for.
    setOutputEnding(true);
    output->setDelegate(nullptr);
  }
  // Work still queued must not outlive the engine.
  playbackQueue_->sync([] {});
  // Declared outside the locked block, so the array's references to the items are released at the
  // end of the destructor, with queueLock_ free.
  std::vector<ItemPtr> items;
  {
    std::lock_guard lock(queueLock_);
    items.swap(itemArray_);
    lockedItemDictionaryArray_.clear();
  }
  {
    std::lock_guard lock(itemRefsLock_);
    forcedItem_.reset();
    itemWithAllowedBufferToIncrease_.reset();
  }
}

void VNKIOLibTessary::setItemFactory(VNKIOLibTessaryItemFactory factory) { itemFactory_ = std::move(factory); }

void VNKIOLibTessary::setSelectedOutput(VNKVideoOutput* output) { selectedOutput_.store(output); }
VNKVideoOutput* VNKIOLibTessary::selectedOutput() const { return selectedOutput_.load(); }

void VNKIOLibTessary::setResizeMode(int32_t resizeMode) {
  // A value outside the range is ignored and the previous mode stays.
  if (resizeMode >= EngineResizeModePanAndScan && resizeMode <= EngineResizeModeNaturalToo) resizeMode_.store(resizeMode);
}
int32_t VNKIOLibTessary::resizeMode() const { return resizeMode_.load(); }

int32_t VNKIOLibTessary::enginePlaybackStatus() const { return status_.load(); }

AudioStreamBasicDescription VNKIOLibTessary::asbd() const {
  AudioStreamBasicDescription description;
  // asbd_ is written on the playback queue, so it is copied there too and a reader cannot get half
  // of a format change.
  playbackQueue_->sync([&] { description = asbd_; });
  return description;
}

std::shared_ptr<PixelBuffer> VNKIOLibTessary::blackPixelBuffer() const {
  std::shared_ptr<PixelBuffer> black;
  playbackQueue_->sync([&] { black = blackPixelBuffer_; });
  return black;
}

void VNKIOLibTessary::setStatus(int32_t status) {
  // The exchange tests and sets in one step: of two threads setting the same new status, only one
  // goes on to wake the waiter and notify the main queue.
  if (status_.exchange(status) == status) return;
  signalNextFrame();
  postToMain([](VNKIOLibTessary& engine) { engine.didChangeEnginePlaybackStatus(); });
}

// The block runs later on the main queue and gets the engine as its argument. It must not capture
// the engine itself, since it is skipped when alive_ has been cleared by then.
void VNKIOLibTessary::postToMain(std::function<void(VNKIOLibTessary& engine)> block) {
  DispatchQueue::main().async([alive = alive_, block = std::move(block)] {
    if (VNKIOLibTessary* engine = alive->load()) block(*engine);
  });
}

void VNKIOLibTessary::setOutputEnding(bool ending) {
  {
    std::lock_guard lock(nextFrameMutex_);
    outputEnding_ = ending;
    // The count changes under the same mutex as the flag, so a waiter that compares counts sees
    // that something happened even if it was not yet asleep at the notify.
    ++nextFrameEvents_;
  }
  nextFrameChanged_.notify_all();
}

// Item references.

VNKIOLibTessary::ItemPtr VNKIOLibTessary::forcedItem() const {
  std::lock_guard lock(itemRefsLock_);
  return forcedItem_;
}

void VNKIOLibTessary::setForcedItem(ItemPtr item) {
  std::lock_guard lock(itemRefsLock_);
  forcedItem_ = std::move(item);
}

VNKIOLibTessary::ItemPtr VNKIOLibTessary::itemWithAllowedBufferToIncrease() const {
  std::lock_guard lock(itemRefsLock_);
  return itemWithAllowedBufferToIncrease_;
}

void VNKIOLibTessary::setItemWithAllowedBufferToIncrease(ItemPtr item) {
  std::lock_guard lock(itemRefsLock_);
  itemWithAllowedBufferToIncrease_ = std::move(item);
}

VNKIOLibTessary::ItemPtr VNKIOLibTessary::currentItem() const {
  std::lock_guard lock(queueLock_);
  return itemArray_.empty() ? nullptr : itemArray_.front();
}

std::vector<VNKIOLibTessary::ItemPtr> VNKIOLibTessary::queuedItems() const {
  std::lock_guard lock(queueLock_);
  return itemArray_;
}

// Translates the object that sent a report into the queue's own entry by comparing addresses. The
// answer is null once the item has left the queue, and the handlers for initialization, readiness,
// reading and decompression return at once on null, so late reports of dropped items have no
// effect.
VNKIOLibTessary::ItemPtr VNKIOLibTessary::queuedItemFor(const void* reportingObject) const {
  std::lock_guard lock(queueLock_);
  for (const ItemPtr& item : itemArray_) {
    if (item->reportingObject() == reportingObject) return item;
  }
  return nullptr;
}

// The caller holds queueLock_ and passes a valid index. Item and dictionary are removed together,
// because other code relies on the same index in both arrays meaning the same item.
void VNKIOLibTessary::removeItemLocked(size_t index) {
  const ItemPtr item = itemArray_[index];
  itemArray_.erase(itemArray_.begin() + std::ptrdiff_t(index));
  lockedItemDictionaryArray_.removeAt(qsizetype(index));
  // Taken while queueLock_ is held. Code holding itemRefsLock_ must therefore never ask for
  // queueLock_, or two threads could block each other.
  std::lock_guard lock(itemRefsLock_);
  if (forcedItem_ == item) forcedItem_.reset();
}

// Output.

QByteArray VNKIOLibTessary::blackPatternForPixelFormat(uint32_t pixelFormat) {
  static const char k2vuy[] = {'\x80', '\x10', '\x80', '\x10'};
  static const char kV210[] = {'\x00', '\x02', '\x01', '\x20', '\x40', '\x00', '\x08', '\x04',
                               '\x00', '\x02', '\x01', '\x20', '\x40', '\x00', '\x08', '\x04'};
  // The patterns are 4 or 16 bytes long, the two lengths fillPixelBuffer accepts. An unlisted
  // format gives an empty array, and the buffer is then left as it was created.
  switch (pixelFormat) {
    case kPixelFormat_422YpCbCr8:
      return QByteArray(k2vuy, sizeof k2vuy);
    case kPixelFormat_422YpCbCr10:
      return QByteArray(kV210, sizeof kV210);
    case kPixelFormat_32BGRA:
      return QByteArray(4, '\0');
    default:
      return {};
  }
}

void VNKIOLibTessary::fillPixelBuffer(PixelBuffer& pixelBuffer, const QByteArray& data) {
  const size_t length = size_t(data.size());
  if (length != 4 && length != 16) return;
  pixelBuffer.lockBaseAddress();
  uint8_t* bytes = pixelBuffer.baseAddress();
  const size_t total = pixelBuffer.dataSize();
  for (size_t offset = 0; offset < total; offset += length) {
    // The last copy is cut to what is left. With 70 bytes and a 16-byte pattern the offsets run 0,
    // 16, 32, 48, 64, and the last one copies only 6 bytes.
    std::memcpy(bytes + offset, data.constData(), std::min(length, total - offset));
  }
  pixelBuffer.unlockBaseAddress();
}

// Builds the buffers, pool and transfer session in local variables and installs them in one step
// of the playback queue, so a failure while building them cannot leave a half-replaced set.
// Calling it again replaces the set and resets the playback flags.
bool VNKIOLibTessary::startEngine() {
  VNKVideoOutput* output = selectedOutput();
  const bool owns = ownsOutput();
  std::shared_ptr<PixelBuffer> black;
  std::shared_ptr<PixelBufferPool> pool;
  std::unique_ptr<PixelTransferSession> transfer;
  QString failure;
  bool installed = false;

  // Releases what this call made; a failure before the buffers were installed leaves the ones in
  // use alone.
  const auto fail = [&] {
    if (owns && output) output->setDelegate(nullptr);
    if (installed) {
      playbackQueue_->sync([&] {
        blackPixelBuffer_.reset();
        pixelBufferPool_.reset();
        pixelTransferSession_.reset();
        std::vector<uint8_t>().swap(silenceAudioBuffer_);
        std::vector<uint8_t>().swap(handedOutAudioBuffer_);
      });
    }
    logLine(failure, VNKLogLevelError, true);
    return false;
  };

  if (!output) {
    const VNKEngineBundle main = VNKEngineBundle::mainBundle();
    const VNKEngineBundle& strings = bundle() ? *bundle() : main;
    failure = strings.localizedStringForKey(QStringLiteral("VNKEngineMessageNoOutputSelected"), QString());
    return fail();
  }
  const VNKVideoOutput::DisplayModePtr mode = output->selectedDisplayMode();
  const uint32_t format = output->bufferFormat();
  // A missing display mode leaves black null, so it ends in the same failure as a buffer that
  // could not be made. Past that check mode is known to be set.
  if (mode) black = PixelBuffer::create(mode->width(), mode->height(), format);
  if (!black) {
    failure = QStringLiteral("Could not start output: pixel buffer creation failed");
    return fail();
  }
  fillPixelBuffer(*black, blackPatternForPixelFormat(format));
  pool = PixelBufferPool::create(mode->width(), mode->height(), format);
  if (!pool) {
    failure = QStringLiteral("Could not start output: pixel buffer pool creation failed");
    return fail();
  }
  transfer = std::make_unique<PixelTransferSession>();

  AudioStreamBasicDescription description;
  description.mSampleRate = 48000;
  description.mFormatID = kAudioFormatLinearPCM;
  description.mFramesPerPacket = 1;
  description.mChannelsPerFrame = uint32_t(output->numberOfChannels());
  description.mBitsPerChannel = uint32_t(output->bitsPerChannel());
  // Bits are rounded up to whole bytes per sample: 24 bits give (24 + 7) / 8 = 3, and 20 bits give
  // 27 / 8 = 3 as well. Eight channels of either make 24 bytes per frame.
  description.mBytesPerFrame = description.mChannelsPerFrame * ((description.mBitsPerChannel + 7) / 8);
  description.mBytesPerPacket = description.mBytesPerFrame;
  // Samples that fill their bytes are marked packed. Others, such as 20 bits in 3 bytes, are
  // marked as sitting in the high bits of their container.
  description.mFormatFlags = description.mBitsPerChannel % 8 == 0
                                 ? kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked
                                 : kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsAlignedHigh;

  playbackQueue_->sync([&] {
    blackPixelBuffer_ = black;
    pixelBufferPool_ = pool;
    pixelTransferSession_ = std::move(transfer);
    asbd_ = description;
    outputBufferFormat_ = format;
    // Sized from the new description, so both audio buffers must be replaced in the same step as
    // asbd_.
    silenceAudioBuffer_.assign(size_t(kSilenceSampleFrames * description.mBytesPerFrame), 0);
    handedOutAudioBuffer_.assign(size_t(kSilenceSampleFrames * description.mBytesPerFrame), 0);
    shouldSendAudioSamples_ = false;
    holdFirstFrame_ = false;
    unpauseHoldFirstFrame_ = false;
    checkIfForcedClipCanStartBuffering_ = false;
    isScrubbing_ = false;
    shouldScrubAgain_ = false;
    repeatedFrameCount_ = 0;
  });
  // From here on a failure must also take the installed buffers back, which fail does on the
  // playback queue.
  installed = true;
  setForcedItem(nullptr);
  {
    std::lock_guard lock(performanceSync_);
    renderingPerformanceCpt_ = 0;
    renderingPerformanceElapsedTime_ = 0;
  }

  // An engine that does not own the output neither becomes its delegate nor starts it. It only
  // stands ready as stopped.
  if (!owns) {
    setStatus(EnginePlaybackStatusStopped);
    return true;
  }
  // stopEngine leaves this flag set, so it has to be cleared before the output can send its first
  // request.
  setOutputEnding(false);
  output->setDelegate(this);
  // The auxiliary outputs start first: the output may ask for its first frame as it starts, and
  // they are to see every frame it shows.
  VNKEngineBase::startEngine();
  QString error;
  if (!output->startPlayback(&error)) {
    // Undoes the base start made just above; fail then detaches the output and releases the
    // buffers.
    VNKEngineBase::stopEngine();
    failure = QStringLiteral("Could not start output: %1").arg(error);
    return fail();
  }
  setStatus(EnginePlaybackStatusStopped);
  reportPlaybackStatus();
  return true;
}

bool VNKIOLibTessary::stopEngine() {
  VNKVideoOutput* output = selectedOutput();
  const bool owns = ownsOutput();
  // An owned output that is missing or not running means there is nothing to stop; status, queue
  // and buffers are left untouched.
  if (owns && (!output || !output->isRunning())) return false;
  // The output is stopped here, outside the playback queue: its thread may be waiting on that
  // queue in a frame request, or in waitForNextFrame, which returns first. Setting no delegate
  // returns once no request is in flight.
  if (owns) {
    setOutputEnding(true);
    output->setDelegate(nullptr);
  }
  VNKEngineBase::stopEngine();
  if (owns) output->stopPlayback();

  // What a request the output left running may still be using is released once it has ended; the
  // silence it may have handed out stays until the next stop or the engine's end, since the output
  // may read it after the request returns.
  std::vector<ItemPtr> dropped;
  // These locals, like dropped, take over the references inside the step and let go of them when
  // the function returns, after the step has ended and with queueLock_ free.
  std::shared_ptr<PixelBuffer> black;
  std::shared_ptr<PixelBuffer> last;
  std::shared_ptr<PixelBufferPool> pool;
  playbackQueue_->sync([&] {
    setStatus(EnginePlaybackStatusClosed);
    reportPlaybackStatus();
    shouldSendAudioSamples_ = false;
    hasFrames_ = false;
    {
      std::lock_guard lock(queueLock_);
      dropped.swap(itemArray_);
      lockedItemDictionaryArray_.clear();
    }
    setForcedItem(nullptr);
    forgetWaitingFollowingItem();
    lockedItemArrayDidChange();
    setItemWithAllowedBufferToIncrease(nullptr);
    // Swapping vectors moves the storage without copying, so an address already handed to the
    // output stays valid. The buffer retired by the previous stop lands in silenceAudioBuffer_ and
    // is freed by the next line; the handed-out buffer goes the same way.
    retiredSilenceAudioBuffer_.swap(silenceAudioBuffer_);
    std::vector<uint8_t>().swap(silenceAudioBuffer_);
    retiredHandedOutAudioBuffer_.swap(handedOutAudioBuffer_);
    std::vector<uint8_t>().swap(handedOutAudioBuffer_);
    black = std::move(blackPixelBuffer_);
    last = std::move(lastPixelBuffer_);
    pool = std::move(pixelBufferPool_);
    pixelTransferSession_.reset();
  });
  return true;
}

// The queue.

VNKIOLibTessary::ItemPtr VNKIOLibTessary::callDelegateForNextItemBecauseOfError(bool error) {
  // Gets one item from the delegate and appends it to the queue. The result is null when there is
  // no delegate, when the delegate has nothing to offer, or when the factory makes no item; only
  // the last case is logged as an error. The new item does not buffer yet: callers that want it to
  // must allow it.
  VNKEngineDelegate* engineDelegate = delegate();
  if (!engineDelegate) return nullptr;
  const std::optional<QVariantMap> answer = error ? engineDelegate->nextItemBecauseOfError() : engineDelegate->nextItem();
  if (!answer) return nullptr;

  QVariantMap stamped = *answer;
  VNKVideoOutput* output = selectedOutput();
  const VNKVideoOutput::DisplayModePtr mode = output ? output->selectedDisplayMode() : nullptr;
  QSizeF outputSize;
  if (mode) {
    // The output's timing is written over whatever the delegate supplied under these keys, so the
    // item is made for the mode in use. Without a mode the answer passes through unchanged and the
    // output size stays empty.
    stamped.insert(kItemTimeScaleKey, qint64(mode->timeScale()));
    stamped.insert(kItemFrameDurationKey, qint64(mode->frameDuration()));
    if (mode->width() == 720 && output->force169()) stamped.insert(kItemSDAspectRatioKey, 1);
    outputSize = QSizeF(mode->width(), mode->height());
  }
  // Made and queued in one step of the playback queue, so that none of the item's reports (which
  // arrive on that queue) can come before it is queued.
  ItemPtr item;
  // Callers such as startPlayback are already inside a sync on this queue, so DispatchQueue::sync
  // has to run a nested block in place instead of waiting for the queue.
  playbackQueue_->sync([&] {
    if (itemFactory_) item = itemFactory_(stamped, resizeMode(), outputSize, asbd_, *this, playbackQueue_);
    if (!item) return;
    {
      std::lock_guard lock(queueLock_);
      itemArray_.push_back(item);
      // Appended under the same lock as the item, which keeps the two arrays aligned index by
      // index.
      lockedItemDictionaryArray_.append(item->itemDictionary());
    }
    signalNextFrame();
  });
  if (!item) {
    logLine(QStringLiteral("Error: Could not create an item for %1").arg(stamped.value(kItemDisplayNameKey).toString()),
            VNKLogLevelError, true);
    return nullptr;
  }
  // Reported after the lock is released and only for an item that was really queued.
  lockedItemArrayDidChange();

  if (stamped.value(kItemIsLiveEventKey).toBool()) {
    logLine(QStringLiteral("Received item: Live Event"), VNKLogLevelInformation, false);
  } else if (stamped.value(kItemIsLiveInputKey).toBool()) {
    logLine(QStringLiteral("Received item: Live Input Event"), VNKLogLevelInformation, false);
  } else {
    logLine(QStringLiteral("Received item: %1 (%2)")
                .arg(stamped.value(kItemDisplayNameKey).toString(),
                     stamped.value(kItemURLKey).toUrl().path()),
            VNKLogLevelInformation, false);
  }
  return item;
}

void VNKIOLibTessary::lockedItemArrayDidChange() { reportQueuedItemsDidChange(); }

QList<QVariantMap> VNKIOLibTessary::lockedItems() const {
  // A list of its own, not one sharing the queue's array: the queue changes that array in place on
  // the playback queue while the copy lives on another thread.
  std::lock_guard lock(queueLock_);
  return QList<QVariantMap>(lockedItemDictionaryArray_.cbegin(), lockedItemDictionaryArray_.cend());
}

std::optional<QVariantMap> VNKIOLibTessary::playbackStatus() const {
  std::optional<QVariantMap> current;
  {
    std::lock_guard lock(queueLock_);
    // The dictionary is copied out under the lock. With an empty queue current stays unset, and
    // the status is built without an item.
    if (!itemArray_.empty()) current = itemArray_.front()->extendedItemDictionary();
  }
  return enginePlaybackStatusDictionary(enginePlaybackStatus(), current);
}

void VNKIOLibTessary::dropItemsAfterFirstAndReportDirectly() {
  std::vector<ItemPtr> dropped;
  {
    std::lock_guard lock(queueLock_);
    // With nothing behind the first item the function ends here, so the delegate hears of no
    // change and the growing item is kept.
    if (itemArray_.size() <= 1) return;
    while (itemArray_.size() > 1) {
      // The extra reference keeps the item alive past its removal, so it is not destroyed under
      // queueLock_ and can be told to stop buffering once the lock is free.
      dropped.push_back(itemArray_.back());
      removeItemLocked(itemArray_.size() - 1);
    }
  }
  for (const ItemPtr& item : dropped) item->stopBuffering();
  // Told at once on this queue, but with the lock released: the delegate may read the queue.
  if (VNKEngineDelegate* engineDelegate = delegate()) engineDelegate->queuedItemsDidChange(lockedItems());
  // The growing item may be one of those just dropped; clearing the reference keeps it from
  // holding on to that item.
  setItemWithAllowedBufferToIncrease(nullptr);
}

void VNKIOLibTessary::applyKeyModeAudio(VNKIOLibTessaryItem& item) {
  VNKVideoOutput* output = selectedOutput();
  if (!output || !output->supportsAudioRoutingDuringKey()) return;
  // An item without a routing mode of its own sets the output's default again, so the previous
  // item's choice does not carry over.
  output->setKeyModeAudioSource(item.hasAudioRoutingMode() ? item.keyModeAudioSource()
                                                           : output->defaultKeyModeAudioSource());
}

// Transport.

// Each transport change is one step on the playback queue (run on the caller's thread while the
// queue waits), so that the supply never sees half of one.
bool VNKIOLibTessary::startPlayback() {
  // True only says that the engine is open and has a delegate. It is also the answer when the
  // delegate had no item to give.
  if (enginePlaybackStatus() == EnginePlaybackStatusClosed || !delegate()) return false;
  playbackQueue_->sync([this] {
    const ItemPtr item = callDelegateForNextItem();
    if (!item) return;
    holdFirstFrame_ = item->shouldHoldFirstFrame();
    VNKVideoOutput* output = selectedOutput();
    item->allowBufferingWithBufferFormat(output ? output->bufferFormat() : kPixelFormat_422YpCbCr8);
    // Coming from a held last frame, the status changes only when the new item reports ready. From
    // another status this call only queues and buffers; playing then starts through
    // pausePlayback(false).
    if (enginePlaybackStatus() == EnginePlaybackStatusHoldLastFrame) shouldStartPlayingWhenFramesAvailable_ = true;
  });
  return true;
}

void VNKIOLibTessary::pausePlayback(bool pause) {
  if (enginePlaybackStatus() == EnginePlaybackStatusClosed) return;
  playbackQueue_->sync([this, pause] { pausePlaybackStep(pause); });
}

// Resuming takes the first case that applies: a held first frame, a seek made while paused, an
// item already queued, a new item from the delegate, and at last the stopped status with no
// current item.
void VNKIOLibTessary::pausePlaybackStep(bool pause) {
  if (pause) {
    setStatus(holdFirstFrame_ ? EnginePlaybackStatusHoldFirstFrame : EnginePlaybackStatusPaused);
    // A new pause drops an earlier seek target, so that resuming goes on from where the item
    // stands.
    itemTimeWhenUnpausing_ = -1.0;
    reportPlaybackStatus();
    return;
  }
  if (holdFirstFrame_) {
    // Only the wish to resume is noted; this branch leaves the status and the hold flag as they
    // are.
    unpauseHoldFirstFrame_ = true;
    return;
  }
  const bool queued = currentItem() != nullptr;
  if (queued && itemTimeWhenUnpausing_.load() >= 0) {
    // The target is read before endSeek resets it to -1. The second argument is false here, while
    // scrub passes true for a seek that stays paused.
    if (const ItemPtr item = currentItem()) item->scrubToTime(itemTimeWhenUnpausing_.load(), false);
    shouldStartPlayingWhenFramesAvailable_ = true;
    // Ends the scrub before the item reports ready: itemIsReadyForPlayback starts playing only
    // when isScrubbing_ is off.
    endSeek();
    reportPlaybackStatus();
    return;
  }
  if (queued) {
    setStatus(EnginePlaybackStatusPlaying);
    reportPlaybackStatus();
    return;
  }
  if (const ItemPtr item = callDelegateForNextItem()) {
    holdFirstFrame_ = item->shouldHoldFirstFrame();
    VNKVideoOutput* output = selectedOutput();
    item->allowBufferingWithBufferFormat(output ? output->bufferFormat() : kPixelFormat_422YpCbCr8);
    shouldStartPlayingWhenFramesAvailable_ = true;
    return;
  }
  setStatus(EnginePlaybackStatusStopped);
  reportPlaybackStatus();
  reportItemDidChange(std::nullopt);
}

bool VNKIOLibTessary::stopPlayback() {
  // The caller does not wait, so true means that the stop is queued, not that it has happened. The
  // block goes through alive_ because the engine may be gone when it runs.
  playbackQueue_->async([alive = alive_] {
    VNKIOLibTessary* engine = alive->load();
    if (!engine) return;
    // Read before the queue is emptied below, since the front item decides whether its last frame
    // is held. An empty queue ends in the stopped status.
    const ItemPtr first = engine->currentItem();
    const bool holdsLast = first && first->shouldHoldLastFrame();
    engine->setStatus(holdsLast ? EnginePlaybackStatusHoldLastFrame : EnginePlaybackStatusStopped);
    // Stopped, the output is black: a pause that follows holds black, not the stopped item's picture.
    if (!holdsLast) engine->lastPixelBuffer_.reset();
    engine->hasFrames_ = false;
    engine->unpauseHoldFirstFrame_ = false;
    engine->checkIfForcedClipCanStartBuffering_ = false;
    engine->setForcedItem(nullptr);
    engine->forgetWaitingFollowingItem();
    std::vector<ItemPtr> dropped;
    {
      std::lock_guard lock(engine->queueLock_);
      dropped.swap(engine->itemArray_);
      engine->lockedItemDictionaryArray_.clear();
    }
    engine->lockedItemArrayDidChange();
    engine->reportPlaybackStatus();
    engine->shouldSendAudioSamples_ = false;
    engine->setItemWithAllowedBufferToIncrease(nullptr);
  });
  return true;
}

bool VNKIOLibTessary::forceNextItem() {
  if (enginePlaybackStatus() == EnginePlaybackStatusClosed || !delegate()) return false;
  bool result = false;
  playbackQueue_->sync([&] { result = forceNextItemBecauseOfError(false); });
  return result;
}

// Brings in an item that is to replace everything queued ahead of it once it is ready. The result
// is false only while an earlier forced item is still pending; it is true even if the delegate
// offers none. Callers run it on the playback queue.
bool VNKIOLibTessary::forceNextItemBecauseOfError(bool error) {
  if (forcedItem()) return false;
  // The forced item's own reports ask for what follows it.
  forgetWaitingFollowingItem();
  const ItemPtr forced = callDelegateForNextItemBecauseOfError(error);
  if (!forced) return true;
  setForcedItem(forced);

  std::vector<ItemPtr> others = queuedItems();
  // The new item was already appended by the call above, so it is taken out of this copy to leave
  // only the items it will replace.
  others.erase(std::remove(others.begin(), others.end(), forced), others.end());
  VNKVideoOutput* output = selectedOutput();
  const uint32_t format = output ? output->bufferFormat() : kPixelFormat_422YpCbCr8;
  bool waits = false;
  // Holding the forced item back matters only while something is playing. In other statuses, or
  // with no other item, it buffers at once.
  if (enginePlaybackStatus() == EnginePlaybackStatusPlaying && !others.empty()) {
    double sum = 0;
    bool stillDecompressing = false;
    for (const ItemPtr& item : others) {
      sum += item->bufferCompletionPercentage();
      if (item->decompressionStatus() < SessionStatusAllDecompressed) stillDecompressing = true;
    }
    forced->setAllowedBufferCompletionPercentage(1.0);
    // Two items at 0.02 and 0.01 add up to 0.03, so if one is still decompressing the forced item
    // waits while they are allowed 0.05 each. At 0.04 and 0.03 the sum is 0.07, so the forced item
    // buffers now and the others stop.
    if (sum < 0.05 && stillDecompressing) {
      for (const ItemPtr& item : others) item->setAllowedBufferCompletionPercentage(0.05);
      // The forced item has not been told to buffer in this case; the flag records that this is
      // still to be done.
      checkIfForcedClipCanStartBuffering_ = true;
      waits = true;
    }
  }
  if (!waits) {
    forced->setAllowedBufferCompletionPercentage(1.0);
    forced->allowBufferingWithBufferFormat(format);
    for (const ItemPtr& item : others) item->stopBuffering();
    checkIfForcedClipCanStartBuffering_ = false;
  }
  setItemWithAllowedBufferToIncrease(nullptr);
  // The forced item's ready report sets the status itself, so an earlier request to start with the
  // next ready item must not remain.
  shouldStartPlayingWhenFramesAvailable_ = false;
  return true;
}

void VNKIOLibTessary::clearQueuedItemsAndAskForNextItem(bool ask) {
  playbackQueue_->async([alive = alive_, ask] {
    VNKIOLibTessary* engine = alive->load();
    if (!engine) return;
    // Forgotten before the queue is cut, so that a postponed question does not bring in a second
    // item beside the one asked for here.
    engine->forgetWaitingFollowingItem();
    engine->dropItemsAfterFirstAndReportDirectly();
    if (ask) engine->callDelegateForNextItem();
  });
}

// The result tells whether a queued item has this ID, not whether anything about it changed.
bool VNKIOLibTessary::updateItem(const QString& uniqueID, const QVariantMap& attributes) {
  bool matched = false;
  playbackQueue_->sync([&] {
    ItemPtr item;
    {
      std::lock_guard lock(queueLock_);
      for (qsizetype i = 0; i < lockedItemDictionaryArray_.size(); ++i) {
        if (lockedItemDictionaryArray_[i].value(kItemUniqueIDKey).toString() == uniqueID) {
          // Relies on both arrays holding the same item at the same index, which is why search and
          // lookup share one lock.
          item = itemArray_[size_t(i)];
          break;
        }
      }
    }
    if (!item) return;
    matched = true;
    const int32_t before = item->endBehaviour();
    item->updateWithAttributes(attributes);
    const int32_t after = item->endBehaviour();
    if (before == after) return;
    forgetWaitingFollowingItem();
    // What was queued behind the first item was fetched under the old end behaviour. Going from
    // one continuing behaviour to another drops it and asks again; going from a stopping one to a
    // continuing one only asks.
    if (engineItemEndBehaviourContinues(before)) dropItemsAfterFirstAndReportDirectly();
    if (engineItemEndBehaviourContinues(after)) callDelegateForNextItem();
  });
  return matched;
}

// Seeking.

void VNKIOLibTessary::endSeek() {
  // -1 stands for no seek target; a value of zero or more is one that pausePlayback(false) goes
  // to.
  itemTimeWhenUnpausing_ = -1.0;
  shouldScrubAgain_ = false;
  if (isScrubbing_) {
    isScrubbing_ = false;
    hasFrames_ = false;
    shouldGetPixelBufferForHoldFirstFrame_ = false;
  }
}

bool VNKIOLibTessary::setCurrentItemTime(double seconds) {
  // Keeps the target clear of the -1 marker: -3.5 becomes 0.0. A NaN also becomes 0.0, because
  // std::max returns its first argument when the comparison is false.
  const double time = std::max(0.0, seconds);
  bool result = false;
  playbackQueue_->sync([&] {
    const ItemPtr first = currentItem();
    if (first && first->itemDictionary().value(kItemIsLiveInputKey).toBool()) return;
    // A held first frame is turned into a plain pause, so that the check below lets the seek
    // through. Any status other than these two refuses it.
    if (enginePlaybackStatus() == EnginePlaybackStatusHoldFirstFrame) {
      setStatus(EnginePlaybackStatusPaused);
      reportPlaybackStatus();
    }
    if (enginePlaybackStatus() != EnginePlaybackStatusPaused) return;
    result = true;
    itemTimeWhenUnpausing_ = time;
    if (isScrubbing_) {
      // While one scrub runs, later calls only replace the target. Seeks to 10, 11 and 12 in quick
      // succession start the scrub to 10 and leave 12 as the next target; 11 is skipped.
      shouldScrubAgain_ = true;
      return;
    }
    isScrubbing_ = true;
    scrub();
  });
  return result;
}

void VNKIOLibTessary::scrub() {
  holdFirstFrame_ = false;
  hasFrames_ = false;
  shouldStartPlayingWhenFramesAvailable_ = false;
  shouldScrubAgain_ = false;
  // The status stays paused during a scrub, so a single picture from the new position is asked for
  // in the same way as for a held first frame.
  shouldGetPixelBufferForHoldFirstFrame_ = true;
  setItemWithAllowedBufferToIncrease(nullptr);
  // The item reports its reading again from the new position.
  forgetWaitingFollowingItem();
  const ItemPtr first = currentItem();
  if (first) first->scrubToTime(itemTimeWhenUnpausing_.load(), true);
  std::vector<ItemPtr> dropped;
  {
    std::lock_guard lock(queueLock_);
    // The later items are taken from the back, so the first keeps its place and its index. They
    // are told to stop only after the lock is released.
    while (itemArray_.size() > 1) {
      dropped.push_back(itemArray_.back());
      removeItemLocked(itemArray_.size() - 1);
    }
  }
  for (const ItemPtr& item : dropped) item->stopBuffering();
  lockedItemArrayDidChange();
}

// Item reports.

void VNKIOLibTessary::itemIsInitialized(const ItemPtr& item) {
  if (!item) return;
  if (item->isValid()) {
    logLine(QStringLiteral("Item %1 (%2) is initialized").arg(item->displayName(), item->itemFileName()),
            VNKLogLevelDetail, false);
    return;
  }
  const QString reason = item->invalidReason();
  logLine(QStringLiteral("Error: Item %1 (%2) is not valid%3, asking for next item")
              .arg(item->displayName(), item->itemFileName(),
                   reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reason)),
          VNKLogLevelError, true);
  bool replaceAsGrowing = false;
  bool removed = false;
  // Read before the removal, because removeItemLocked clears forcedItem_ when the invalid item is
  // the forced one.
  const bool forcedPending = forcedItem() != nullptr;
  {
    std::lock_guard lock(queueLock_);
    const auto found = std::find(itemArray_.begin(), itemArray_.end(), item);
    // Tested before the removal changes the array size. If the invalid item was the growing one,
    // or the only one queued, its replacement has to start buffering at once, as no other report
    // would start it.
    if (itemWithAllowedBufferToIncrease() == item || (itemArray_.size() == 1 && found != itemArray_.end())) {
      replaceAsGrowing = true;
      setItemWithAllowedBufferToIncrease(nullptr);
    }
    if (found != itemArray_.end()) {
      removeItemLocked(size_t(found - itemArray_.begin()));
      removed = true;
    }
  }
  if (removed) lockedItemArrayDidChange();
  if (forcedPending) {
    // Has to be cleared first: forceNextItemBecauseOfError returns without asking while a forced
    // item is pending.
    setForcedItem(nullptr);
    forceNextItemBecauseOfError(true);
    return;
  }
  const ItemPtr replacement = callDelegateForNextItemBecauseOfError(true);
  if (replacement && replaceAsGrowing) {
    VNKVideoOutput* output = selectedOutput();
    // The replacement starts with a small share of its buffer, 0.02, and is then marked as the
    // item that may grow.
    replacement->setAllowedBufferCompletionPercentage(0.02);
    replacement->allowBufferingWithBufferFormat(output ? output->bufferFormat() : kPixelFormat_422YpCbCr8);
    setItemWithAllowedBufferToIncrease(replacement);
  }
}

void VNKIOLibTessary::itemIsReadyForPlayback(const ItemPtr& item) {
  if (!item) return;
  if (!isScrubbing_) {
    logLine(QStringLiteral("Item %1 (%2) is ready for playback").arg(item->displayName(), item->itemFileName()),
            VNKLogLevelInformation, false);
  }
  const ItemPtr forced = forcedItem();
  if (forced && forced == item) {
    bool queued = false;
    bool droppedAny = false;
    std::vector<ItemPtr> dropped;
    {
      std::lock_guard lock(queueLock_);
      const auto found = std::find(itemArray_.begin(), itemArray_.end(), item);
      queued = found != itemArray_.end();
      const size_t position = size_t(found - itemArray_.begin());
      if (queued && position > 0) {
        // A forced item that is ready becomes the front. With A, B and the forced item F queued, F
        // is at position 2, so A and B are copied out, both arrays lose two entries, and F is
        // current.
        dropped.assign(itemArray_.begin(), found);
        itemArray_.erase(itemArray_.begin(), found);
        lockedItemDictionaryArray_.remove(0, qsizetype(position));
        droppedAny = true;
      }
    }
    if (droppedAny) {
      for (const ItemPtr& old : dropped) old->stopBuffering();
      lockedItemArrayDidChange();
      setItemWithAllowedBufferToIncrease(nullptr);
    }
    const bool hold = item->shouldHoldFirstFrame();
    holdFirstFrame_ = hold;
    if (hold) shouldGetPixelBufferForHoldFirstFrame_ = true;
    setForcedItem(nullptr);
    checkIfForcedClipCanStartBuffering_ = false;
    shouldSendAudioSamples_ = false;
    const QVariantMap dictionary = item->itemDictionary();
    // If already playing, the status stays and only the item change is reported. For a held first
    // frame the hold status is set from the main queue. Otherwise playing starts here and is
    // reported before the item change.
    if (enginePlaybackStatus() == EnginePlaybackStatusPlaying || hold) {
      postToMain([hold](VNKIOLibTessary& engine) {
        if (hold) engine.setStatus(EnginePlaybackStatusHoldFirstFrame);
      });
      reportItemDidChange(dictionary);
    } else {
      setStatus(EnginePlaybackStatusPlaying);
      reportPlaybackStatus();
      reportItemDidChange(dictionary);
    }
    applyKeyModeAudio(*item);
    logLine(QStringLiteral("Forced item %1 (%2) started playing%3")
                .arg(item->displayName(), item->itemFileName(),
                     hold ? QStringLiteral(" on hold first frame") : QString()),
            VNKLogLevelInformation, false);
  } else if (forced) {
    // While another item is forced, this item's readiness must neither start playback nor mark
    // frames as available.
    return;
  }
  if (shouldStartPlayingWhenFramesAvailable_ && !isScrubbing_) {
    if (holdFirstFrame_) {
      // A held first frame needs just one picture, so it is requested without moving to the
      // playing status.
      shouldGetPixelBufferForHoldFirstFrame_ = true;
    } else {
      // Kept before the status is overwritten: when the last frame was held, the change to this
      // item has not been announced yet and is reported below.
      const int32_t before = enginePlaybackStatus();
      setStatus(EnginePlaybackStatusPlaying);
      reportPlaybackStatus();
      if (before == EnginePlaybackStatusHoldLastFrame) reportItemDidChange(item->itemDictionary());
    }
    shouldStartPlayingWhenFramesAvailable_ = false;
  }
  // Set after the flags and the status above, so that the woken frame wait finds the new state
  // complete.
  hasFrames_ = true;
  signalNextFrame();
}

void VNKIOLibTessary::itemFinishedUsingDisk(const ItemPtr& item) {
  if (!item || isScrubbing_) return;
  logLine(QStringLiteral("Item %1 (%2) is completely read").arg(item->displayName(), item->itemFileName()),
          VNKLogLevelDetail, false);
  const ItemPtr forced = forcedItem();
  // Only an item that something should follow asks for more: not one that holds its last frame,
  // and not one about to be replaced by a different forced item.
  if ((!forced || forced == item) && !item->shouldHoldLastFrame()) askForFollowingItem(item);
}

double VNKIOLibTessary::queuedSecondsLeft() const {
  double seconds = 0;
  std::lock_guard lock(queueLock_);
  // An item that cannot tell its remaining time counts as zero: 12.5, unknown and 30 add up to
  // 42.5. Unknown lengths therefore make the next item come sooner, not later.
  for (const ItemPtr& queued : itemArray_) seconds += queued->remainingSeconds().value_or(0);
  return seconds;
}

// Items shorter than the lead would otherwise each ask for one more as soon as they are read, and
// the whole playlist would be open and buffered at once.
void VNKIOLibTessary::askForFollowingItem(const ItemPtr& item) {
  if (queuedSecondsLeft() > double(VNKItem::kFollowingItemLeadSeconds)) {
    // Only a weak reference is kept, so the postponed question does not keep a dropped item alive.
    // Exactly the lead time left is not enough to postpone.
    followingItemWaitsFor_ = item;
    return;
  }
  // Checked before the reset wipes it: true only if this same item's question had been postponed
  // earlier.
  const bool waited = followingItemWaitsFor_.lock() == item;
  followingItemWaitsFor_.reset();
  const ItemPtr following = callDelegateForNextItem();
  // Its all-decompressed report came while nothing followed it: the following item grows now.
  if (waited && following && !forcedItem() && item->decompressionStatus() >= SessionStatusAllDecompressed) {
    setItemWithAllowedBufferToIncrease(following);
  }
}

void VNKIOLibTessary::askForWaitingFollowingItem() {
  // Cleared ahead of the early returns, so that the flag does not stay set when there is nothing
  // left to ask.
  followingItemAskQueued_ = false;
  const ItemPtr item = followingItemWaitsFor_.lock();
  if (!item || isScrubbing_) return;
  bool last = false;
  {
    std::lock_guard lock(queueLock_);
    last = !itemArray_.empty() && itemArray_.back() == item;
  }
  const ItemPtr forced = forcedItem();
  // Queued behind something else since, or no longer one to follow: the question is gone.
  if (!last || (forced && forced != item) || item->shouldHoldLastFrame()) {
    followingItemWaitsFor_.reset();
    return;
  }
  // Measures the remaining time again, so the question may be postponed once more.
  askForFollowingItem(item);
}

void VNKIOLibTessary::forgetWaitingFollowingItem() { followingItemWaitsFor_.reset(); }

void VNKIOLibTessary::itemFinishedUsingCPU(const ItemPtr& item) {
  if (!item || isScrubbing_) return;
  logLine(QStringLiteral("Item %1 (%2) is completely decompressed").arg(item->displayName(), item->itemFileName()),
          VNKLogLevelDetail, false);
  if (forcedItem()) return;
  ItemPtr next;
  {
    std::lock_guard lock(queueLock_);
    const auto found = std::find(itemArray_.begin(), itemArray_.end(), item);
    // Growth passes to the item directly behind the finished one. If none is queued yet,
    // askForFollowingItem hands it over when that item arrives.
    if (found != itemArray_.end() && found + 1 != itemArray_.end()) next = *(found + 1);
  }
  if (next) setItemWithAllowedBufferToIncrease(next);
}

void VNKIOLibTessary::itemEncounteredUnrecoverableError(const ItemPtr& item) {
  (void)item;
  // The replacement comes in as a forced item, so those ahead of it leave the queue only when it
  // reports ready. If one is already pending, nothing changes.
  forceNextItemBecauseOfError(true);
}

// This overload and the four after it receive reports from the VNKItem itself and pass on the
// queue's matching entry, found by address.
void VNKIOLibTessary::itemIsInitialized(const std::shared_ptr<VNKItem>& item) {
  itemIsInitialized(queuedItemFor(item.get()));
}
void VNKIOLibTessary::itemIsReadyForPlayback(const std::shared_ptr<VNKItem>& item) {
  itemIsReadyForPlayback(queuedItemFor(item.get()));
}
void VNKIOLibTessary::itemFinishedUsingDisk(const std::shared_ptr<VNKItem>& item) {
  itemFinishedUsingDisk(queuedItemFor(item.get()));
}
void VNKIOLibTessary::itemFinishedUsingCPU(const std::shared_ptr<VNKItem>& item) {
  itemFinishedUsingCPU(queuedItemFor(item.get()));
}
void VNKIOLibTessary::itemEncounteredUnrecoverableError(const std::shared_ptr<VNKItem>& item) {
  itemEncounteredUnrecoverableError(queuedItemFor(item.get()));
}

void VNKIOLibTessary::logMessage(const QString& message, int32_t level, bool show) { logLine(message, level, show); }

