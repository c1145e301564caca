/*
 * Answers an output's requests for the next picture with its audio, and tells it whether a request
 * made now would bring a new picture. The public calls enter playbackQueue_ with sync, and the
 * playback state is read and changed there; queueLock_ guards the item list, nextFrameMutex_ the
 * wake-up counter and performanceSync_ the rendering totals. A request takes a picture from the
 * current item, repeats or holds the last one, or moves to the next item once the current one has
 * finished. The readiness calls apply the same tests beforehand without taking a picture. The
 * ratios compare working time with the playing time of the frames.
 */
#include "VNKIOLibTessary.h"

#include <cstring>

#include <QStringList>

#include <algorithm>
#include <chrono>

#include "DispatchQueue.h"
#include "EnginePlaybackStatus.h"
#include "PixelBuffer.h"
#include "SessionStatus.h"
#include "VNKDisplayMode.h"
#include "VNKItem.h"
#include "VNKLogController.h"
#include "VNKVideoOutput.h"

namespace {

void logLine(const QString& message, int level, bool show) {
  VNKLogController::sharedLogController().logMessage(message, level, show);
}

}  // namespace

void VNKIOLibTessary::copyNextPixelBuffer(std::shared_ptr<PixelBuffer>* pixelBuffer, const uint8_t** audioSamples,
                                          uint64_t numberOfSamples,
                                          std::shared_ptr<SampleBuffer>* closedCaptionBuffer, bool preroll) {
  // Callers of this overload do not want the field, so a local receives it and is dropped.
  int32_t field = 0;
  copyNextPixelBuffer(pixelBuffer, &field, audioSamples, numberOfSamples, closedCaptionBuffer, preroll);
}

void VNKIOLibTessary::copyNextPixelBuffer(std::shared_ptr<PixelBuffer>* pixelBuffer, int32_t* fieldToRender,
                                          const uint8_t** audioSamples, uint64_t numberOfSamples,
                                          std::shared_ptr<SampleBuffer>* closedCaptionBuffer, bool preroll) {
  (void)preroll;
  // The clock starts before the queue is entered, so time spent waiting for other playback steps
  // counts as rendering time too.
  const auto start = std::chrono::steady_clock::now();
  std::shared_ptr<PixelBuffer> picture;
  // The field goes in as well as out: a black or repeated picture leaves it untouched, and the
  // caller then gets back the value it passed.
  int32_t field = fieldToRender ? *fieldToRender : 0;
  const uint8_t* audio = nullptr;
  // One reference in the block keeps it inside the function object: the request allocates nothing.
  struct Supply {
    VNKIOLibTessary* engine;
    std::shared_ptr<PixelBuffer>* picture;
    int32_t* field;
    uint64_t numberOfSamples;
    const uint8_t* audio;
  } supply{this, &picture, &field, numberOfSamples, nullptr};
  // sync returns only after the block has run, which is what lets the block write to locals of
  // this call through the reference.
  playbackQueue_->sync([&supply] {
    supply.audio = supply.engine->blockActionCopyPixelBuffer(supply.picture, supply.field, supply.numberOfSamples);
  });
  audio = supply.audio;
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  {
    // renderingPerformanceRatio reads and clears both totals together, so they are changed
    // together under the same lock.
    std::lock_guard lock(performanceSync_);
    ++renderingPerformanceCpt_;
    renderingPerformanceElapsedTime_ += elapsed;
  }
  if (fieldToRender) *fieldToRender = field;
  if (audioSamples) *audioSamples = audio;
  if (pixelBuffer) *pixelBuffer = picture;
  // Runs on the caller's thread after the queue step is over, and only when there is a picture. A
  // missing caption pointer is passed on as an empty buffer.
  if (picture) {
    didCopyPixelBuffer(picture, audio, numberOfSamples,
                       closedCaptionBuffer ? *closedCaptionBuffer : std::shared_ptr<SampleBuffer>());
  }
}

// Tells whether a request made now would be answered without repeating a picture for lack of a
// decoded one. True is also the answer when there is no current item, or when a held picture is
// due, since waiting would bring nothing better.
bool VNKIOLibTessary::isReadyForNextFrame() {
  bool ready = true;
  playbackQueue_->sync([this, &ready] {
    const int32_t status = enginePlaybackStatus();
    const ItemPtr item = currentItem();
    if (!item) return;
    if (!hasFrames_) {
      // A queued item about to start: its first picture is the next new frame.
      if (status == EnginePlaybackStatusStopped || status == EnginePlaybackStatusHoldLastFrame) ready = false;
      return;
    }
    // Outside Stopped and Playing the request is answered with the held picture, which needs no
    // decoding, unless one picture has been asked for explicitly through
    // shouldGetPixelBufferForHoldFirstFrame_.
    if (status != EnginePlaybackStatusStopped && status != EnginePlaybackStatusPlaying &&
        !shouldGetPixelBufferForHoldFirstFrame_) {
      return;
    }
    if (item->hasVideoFrameReady()) return;
    if (item->isFinishedPlaying()) {
      // The item ends with this request; the next one then answers it.
      const ItemPtr next = nextItemAfterFinished(item);
      // Without a next item, ready stays true: the request itself has to come so that it can end
      // the finished item.
      if (next) ready = next->hasVideoFrameReady();
      return;
    }
    ready = false;
  });
  return ready;
}

// Looks at the item behind a finished one without removing anything. It returns null unless the
// finished item is still at the head of the list and another follows it. If that follower has no
// picture yet, it is started on its full read-ahead here.
VNKIOLibTessary::ItemPtr VNKIOLibTessary::nextItemAfterFinished(const ItemPtr& item) {
  ItemPtr next;
  {
    std::lock_guard lock(queueLock_);
    // Only the pointer is copied under queueLock_; the calls on the item below run with the lock
    // released.
    if (itemArray_.size() > 1 && itemArray_[0] == item) next = itemArray_[1];
  }
  // The weak reference remembers which item has already been given the full share, so repeated
  // polling does not start its buffering again, and it does not keep that item alive.
  if (next && !next->hasVideoFrameReady() && nextGivenWholeReadAhead_.lock() != next) {
    // The switch would give it the whole read-ahead; with nothing buffered yet it needs that
    // now, or no request comes to give it.
    nextGivenWholeReadAhead_ = next;
    next->setAllowedBufferCompletionPercentage(1.0);
    next->allowBufferingWithBufferFormat(outputBufferFormat_);
    // The item now has the full share. Left as the growing item, it would have that cut back to
    // whatever the items before it leave free.
    if (itemWithAllowedBufferToIncrease() == next) setItemWithAllowedBufferToIncrease(nullptr);
  }
  return next;
}

// Must run on playbackQueue_. It applies the tests of isReadyForNextFrame but answers in three
// ways: Ready when a request has something to fetch, NotYet when a picture is still being made,
// Idle when nothing is coming. Unlike that method it also changes state, because it ends a
// finished item that nothing follows.
VNKNextFrame VNKIOLibTessary::nextFrameStep() {
  const int32_t status = enginePlaybackStatus();
  const ItemPtr item = currentItem();
  if (!item) return VNKNextFrame::Idle;
  if (!hasFrames_) {
    if (status == EnginePlaybackStatusStopped || status == EnginePlaybackStatusHoldLastFrame) return VNKNextFrame::Idle;
    return VNKNextFrame::Ready;
  }
  if (status != EnginePlaybackStatusStopped && status != EnginePlaybackStatusPlaying &&
      !shouldGetPixelBufferForHoldFirstFrame_) {
    return VNKNextFrame::Ready;
  }
  if (item->hasVideoFrameReady()) return VNKNextFrame::Ready;
  if (!item->isFinishedPlaying()) return VNKNextFrame::NotYet;
  // An item that holds its last frame ends the run even if others are queued behind it, unless a
  // forced item is waiting to take over.
  const bool holdsLast = item->shouldHoldLastFrame() && !forcedItem();
  if (!holdsLast) {
    if (const ItemPtr next = nextItemAfterFinished(item)) {
      return next->hasVideoFrameReady() ? VNKNextFrame::Ready : VNKNextFrame::NotYet;
    }
  }
  // Nothing follows on air: the item ends now, as the next request would end it, and that
  // request's black or held picture is not asked for.
  removeFinishedItem(item);
  const std::shared_ptr<PixelBuffer> picture = endWithoutNextItem(holdsLast);
  // Does what the end of blockActionCopyPixelBuffer does with its picture. After a stop the black
  // picture becomes the last one, so a later repeat does not bring back a picture of the ended
  // item.
  if (enginePlaybackStatus() <= EnginePlaybackStatusPlaying) lastPixelBuffer_ = picture;
  return VNKNextFrame::Idle;
}

// Wakes the threads in waitForNextFrame. The counter is raised under the mutex, so a signal that
// arrives while a waiter is busy on the playback queue is still noticed afterwards.
void VNKIOLibTessary::signalNextFrame() {
  {
    std::lock_guard lock(nextFrameMutex_);
    ++nextFrameEvents_;
  }
  nextFrameChanged_.notify_all();
}

// Blocks until a request is worth making, the limit passes, a stop is requested or the output is
// ending. On a timeout or stop it returns the last answer found, NotYet or Idle, so callers must
// not take a return to mean Ready.
VNKNextFrame VNKIOLibTessary::waitForNextFrame(std::stop_token stop, std::chrono::nanoseconds limit) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + limit;
  std::unique_lock lock(nextFrameMutex_);
  for (;;) {
    if (outputEnding_) return VNKNextFrame::Idle;
    // The count is noted before the state is examined. A signal during the examination makes the
    // two differ, and the wait below then ends at once instead of missing it.
    const uint64_t seen = nextFrameEvents_;
    // The mutex is released while the queue step runs. Otherwise a step that called
    // signalNextFrame would block on it while this thread waits for that step.
    lock.unlock();
    VNKNextFrame next = VNKNextFrame::Idle;
    playbackQueue_->sync([this, &next] { next = nextFrameStep(); });
    lock.lock();
    if (next == VNKNextFrame::Ready) return next;
    // Nothing tells when a playing item's next picture is made: looked for again shortly.
    const Clock::time_point now = Clock::now();
    // With a limit of 10 ms, a NotYet answer leads to a new look about every millisecond, while an
    // Idle answer sleeps the whole 10 ms unless a signal or stop comes first.
    const Clock::time_point until =
        next == VNKNextFrame::NotYet ? std::min(deadline, now + std::chrono::milliseconds(1)) : deadline;
    nextFrameChanged_.wait_until(lock, stop, until, [&] { return nextFrameEvents_ != seen || outputEnding_; });
    if (stop.stop_requested() || Clock::now() >= deadline) return outputEnding_ ? VNKNextFrame::Idle : next;
  }
}

// Must run on playbackQueue_. It chooses one picture, updates the playback state to match and
// returns the audio for the same request. The picture comes from the current item only if take is
// true; otherwise the output is held or black.
const uint8_t* VNKIOLibTessary::blockActionCopyPixelBuffer(std::shared_ptr<PixelBuffer>* pixelBuffer,
                                                           int32_t* fieldToRender, uint64_t numberOfSamples) {
  std::shared_ptr<PixelBuffer> picture;
  const int32_t status = enginePlaybackStatus();
  const ItemPtr item = currentItem();
  const bool take = hasFrames_ && item &&
                    (status == EnginePlaybackStatusStopped || status == EnginePlaybackStatusPlaying ||
                     shouldGetPixelBufferForHoldFirstFrame_);

  if (!take) {
    // Held output.
    if (status <= EnginePlaybackStatusPlaying) {
      picture = blackPixelBuffer_;
    } else {
      picture = lastPixelBuffer_ ? lastPixelBuffer_ : blackPixelBuffer_;
      *fieldToRender = lastFieldToRender_ != 0 ? lastFieldToRender_ : 1;
      // Leaving a held first frame shows that frame once more and resumes here, so the request
      // after this one takes the next picture from the item.
      if (unpauseHoldFirstFrame_) {
        holdFirstFrame_ = false;
        unpauseHoldFirstFrame_ = false;
        shouldSendAudioSamples_ = true;
        endSeek();
        pausePlaybackStep(false);
      }
    }
  } else {
    int32_t sampleField = 0;
    const SampleBuffer::Ptr sample = item->nextVideoSampleBufferWithFieldToRender(&sampleField);
    std::shared_ptr<PixelBuffer> image = sample ? sample->imageBuffer() : nullptr;
    if (image) {
      // Logged once, when pictures flow again. After three dry requests the count is 3 and the
      // message names 3 frames; a single repeat is not reported here.
      if (repeatedFrameCount_ >= 2) {
        logLine(QStringLiteral("Error: Video frame now available for output. %1 frames got duplicated")
                    .arg(repeatedFrameCount_),
                VNKLogLevelError, true);
      }
      repeatedFrameCount_ = 0;
      picture = std::move(image);
      // The black picture gives the output's size, so a picture of any other width or height is
      // resized to it before it is stored or handed out.
      if (blackPixelBuffer_ &&
          (picture->width() != blackPixelBuffer_->width() || picture->height() != blackPixelBuffer_->height())) {
        picture = resizePixelBuffer(std::move(picture));
      }
      // The first picture is shown and playback pauses at once. It is stored here because the
      // store at the end is skipped once the status has gone past Playing, and the held output
      // would then have no picture to show.
      if (holdFirstFrame_) {
        lastPixelBuffer_ = picture;
        const int32_t now = enginePlaybackStatus();
        if (now == EnginePlaybackStatusHoldLastFrame || now == EnginePlaybackStatusStopped) {
          logLine(QStringLiteral("Item %1 (%2) started playing on hold first frame")
                      .arg(item->displayName(), item->itemFileName()),
                  VNKLogLevelInformation, false);
          reportItemDidChange(item->itemDictionary());
        }
        pausePlaybackStep(true);
        *fieldToRender = 1;
      } else {
        if (status == EnginePlaybackStatusPaused) {
          if (isScrubbing_) {
            lastPixelBuffer_ = picture;
            // A scrub takes exactly one picture. Clearing both flags makes the following requests
            // repeat it from lastPixelBuffer_ until something sets them again.
            shouldGetPixelBufferForHoldFirstFrame_ = false;
            hasFrames_ = false;
            if (shouldScrubAgain_) {
              // The next scrub runs as a step of its own after this request. The block carries
              // alive_ rather than this, so a null pointer in it turns the step into a no-op, and
              // the flag is tested again because it may have changed meanwhile.
              playbackQueue_->async([alive = alive_] {
                VNKIOLibTessary* engine = alive->load();
                if (engine && engine->shouldScrubAgain_) engine->scrub();
              });
            } else {
              isScrubbing_ = false;
            }
          }
        } else {
          shouldSendAudioSamples_ = true;
        }
        *fieldToRender = sampleField;
        lastFieldToRender_ = sampleField;
        // Start is announced only here, with the first picture in hand, so a report of Playing
        // means that a picture is going out.
        if (status == EnginePlaybackStatusStopped) {
          setStatus(EnginePlaybackStatusPlaying);
          applyKeyModeAudio(*item);
          logLine(QStringLiteral("Item %1 (%2) started playing").arg(item->displayName(), item->itemFileName()),
                  VNKLogLevelInformation, false);
          reportItemDidChange(item->itemDictionary());
          reportPlaybackStatus();
        }
      }
      // The growing item's share: what the items before it leave free.
      if (const ItemPtr growing = itemWithAllowedBufferToIncrease()) {
        double filled = 0;
        {
          std::lock_guard lock(queueLock_);
          for (const ItemPtr& queued : itemArray_) {
            if (queued == growing) break;
            filled += queued->bufferCompletionPercentage();
          }
        }
        // With two earlier items at 0.5 and 0.2, the growing item may fill 0.3. If they already
        // take up 1.0 or more, its allowance is left as it was.
        const double share = 1.0 - filled;
        if (share > 0) {
          growing->setAllowedBufferCompletionPercentage(share);
          growing->allowBufferingWithBufferFormat(outputBufferFormat_);
        }
      }
      // A question for the following item that waits for the look-ahead is asked in a step of its
      // own, before the next request, once the queued items' time left is within the lead.
      if (!followingItemAskQueued_ && !followingItemWaitsFor_.expired() &&
          queuedSecondsLeft() <= double(VNKItem::kFollowingItemLeadSeconds)) {
        // Set before the step is queued, so further requests do not queue a second one while the
        // first is pending.
        followingItemAskQueued_ = true;
        playbackQueue_->async([alive = alive_] {
          if (VNKIOLibTessary* engine = alive->load()) engine->askForWaitingFollowingItem();
        });
      }
    } else if (item->isFinishedPlaying()) {
      // Read before the item is taken off the queue. A forced item overrides the hold, just as in
      // nextFrameStep.
      const bool holdsLast = item->shouldHoldLastFrame();
      const ItemPtr next = removeFinishedItem(item);
      if (holdsLast && !forcedItem()) {
        picture = endWithoutNextItem(true);
      } else if (next) {
        next->setAllowedBufferCompletionPercentage(1.0);
        next->allowBufferingWithBufferFormat(outputBufferFormat_);
        holdFirstFrame_ = next->shouldHoldFirstFrame();
        if (itemWithAllowedBufferToIncrease() == next) setItemWithAllowedBufferToIncrease(nullptr);
        reportItemDidChange(next->itemDictionary());
        applyKeyModeAudio(*next);
        logLine(QStringLiteral("Next item %1 (%2) started playing%3")
                    .arg(next->displayName(), next->itemFileName(),
                         holdFirstFrame_ ? QStringLiteral(" on hold first frame") : QString()),
                VNKLogLevelInformation, false);
        // The same request is answered again from the new item, so no black or repeated picture
        // appears between the two. The inner call also fetches the audio and stores the last
        // picture; doing either here as well would consume audio twice.
        return blockActionCopyPixelBuffer(pixelBuffer, fieldToRender, numberOfSamples);
      } else {
        picture = endWithoutNextItem(false);
      }
    } else {
      // Only the first missed picture of a run is logged, which keeps a long stall from filling
      // the log. The count starts over when a picture arrives.
      if (repeatedFrameCount_ == 0) logUnderrun(*item);
      ++repeatedFrameCount_;
      picture = lastPixelBuffer_ ? lastPixelBuffer_ : blackPixelBuffer_;
      // A repeated picture goes out with silence, so the item's audio is not used up while its
      // video stands still.
      shouldSendAudioSamples_ = false;
    }
    shouldGetPixelBufferForHoldFirstFrame_ = false;
  }

  // In the held states lastPixelBuffer_ must stay the held picture, so it is replaced only for
  // statuses up to Playing.
  if (enginePlaybackStatus() <= EnginePlaybackStatusPlaying) lastPixelBuffer_ = picture;
  *pixelBuffer = picture;
  return nextAudioSamples(numberOfSamples);
}

// Takes the item off the list and returns the new head, or null if the list is empty. An item that
// is no longer listed changes nothing, though the finish is still logged.
VNKIOLibTessary::ItemPtr VNKIOLibTessary::removeFinishedItem(const ItemPtr& item) {
  logLine(QStringLiteral("Item %1 (%2) finished playing%3")
              .arg(item->displayName(), item->itemFileName(),
                   item->shouldHoldLastFrame() ? QStringLiteral(" on hold last frame") : QString()),
          VNKLogLevelInformation, false);
  ItemPtr next;
  {
    std::lock_guard lock(queueLock_);
    const auto found = std::find(itemArray_.begin(), itemArray_.end(), item);
    if (found != itemArray_.end()) removeItemLocked(size_t(found - itemArray_.begin()));
    if (!itemArray_.empty()) next = itemArray_.front();
  }
  // Called after queueLock_ has been released, despite its name.
  lockedItemArrayDidChange();
  return next;
}

// Puts the engine in its resting state and returns the picture to show. Callers take the finished
// item off first. Clearing hasFrames_ makes later requests use the held or black output instead of
// asking an item.
std::shared_ptr<PixelBuffer> VNKIOLibTessary::endWithoutNextItem(bool holdLastFrame) {
  if (holdLastFrame) {
    setStatus(EnginePlaybackStatusHoldLastFrame);
    isScrubbing_ = false;
    shouldScrubAgain_ = false;
    itemTimeWhenUnpausing_ = -1.0;
    reportPlaybackStatus();
    hasFrames_ = false;
    return lastPixelBuffer_ ? lastPixelBuffer_ : blackPixelBuffer_;
  }
  setStatus(EnginePlaybackStatusStopped);
  reportPlaybackStatus();
  // An empty value reports that no item is on air. The hold branch sends no such report, since the
  // last picture of its item is still showing.
  reportItemDidChange(std::nullopt);
  hasFrames_ = false;
  repeatedFrameCount_ = 0;
  return blackPixelBuffer_;
}

// Explains why no picture was there. If the item has nothing left to decode, the cause lies with
// what should follow: a forced item, the queued items behind it, or none at all. Otherwise the
// item itself was too slow or not yet ready.
void VNKIOLibTessary::logUnderrun(VNKIOLibTessaryItem& item) {
  const ItemPtr forced = forcedItem();
  if (item.decompressionStatus() >= SessionStatusAllDecompressed || item.isFinishedPlaying()) {
    if (forced) {
      logLine(QStringLiteral("Error: Forced item (%1) is not ready for playback while Item %2 (%3) has no more "
                             "decompressed frames available")
                  .arg(forced->displayName(), item.displayName(), item.itemFileName()),
              VNKLogLevelError, true);
      return;
    }
    QStringList following;
    {
      std::lock_guard lock(queueLock_);
      // The flag turns on after the item itself has been passed, so only the items behind it are
      // named.
      bool after = false;
      for (const ItemPtr& queued : itemArray_) {
        if (after) following << queued->displayName();
        if (queued.get() == &item) after = true;
      }
    }
    if (!following.isEmpty()) {
      const bool several = following.size() > 1;
      logLine(QStringLiteral("Error: Item finished decompressing frames %1 (%2) while item%3 %4 %5 not ready for "
                             "playback")
                  .arg(item.displayName(), item.itemFileName(), several ? QStringLiteral("s") : QString(),
                       following.join(QStringLiteral(", ")), several ? QStringLiteral("are") : QStringLiteral("is")),
              VNKLogLevelError, true);
    } else {
      logLine(QStringLiteral("Error: Item finished decompressing frames %1 (%2) but there is no next item")
                  .arg(item.displayName(), item.itemFileName()),
              VNKLogLevelError, true);
    }
    return;
  }
  const QString reason = item.sessionIsReadyForPlayback()
                             ? QStringLiteral("(Reading and/or decompression took too long)")
                             : QStringLiteral("(Item is not ready for playback)");
  logLine(QStringLiteral("Error: Item %1 (%2) has no video frame available for output %3")
              .arg(item.displayName(), item.itemFileName(), reason),
          VNKLogLevelError, true);
  logLine(item.decompressionSessionDebugDescription(), VNKLogLevelDetail, false);
}

// Returns audio for one request, or silence. shouldSendAudioSamples_ is used up by each call, so
// audio flows only while each new picture sets it again.
const uint8_t* VNKIOLibTessary::nextAudioSamples(uint64_t numberOfSamples) {
  const uint8_t* samples = nullptr;
  if (shouldSendAudioSamples_) {
    const ItemPtr item = currentItem();
    if (item && item->hasAudio()) samples = item->nextAudioSamples(numberOfSamples);
    shouldSendAudioSamples_ = false;
    // Handed out from the engine's own block, valid until the next request whatever becomes of
    // the item meanwhile.
    const size_t length = size_t(numberOfSamples) * asbd_.mBytesPerFrame;
    if (samples && length > 0) {
      // The block only grows. At 8 bytes per frame, 1602 samples need 12816 bytes, and a smaller
      // request later reuses the same memory.
      if (handedOutAudioBuffer_.size() < length) handedOutAudioBuffer_.resize(length);
      std::memcpy(handedOutAudioBuffer_.data(), samples, length);
      samples = handedOutAudioBuffer_.data();
    }
  }
  if (!samples) {
    // Silence of the asked length: a request above the kept 2002 frames grows the block once
    // rather than reading past it.
    const size_t needed = size_t(numberOfSamples) * asbd_.mBytesPerFrame;
    if (!silenceAudioBuffer_.empty() && silenceAudioBuffer_.size() < needed) silenceAudioBuffer_.resize(needed, 0);
    samples = silenceAudioBuffer_.empty() ? nullptr : silenceAudioBuffer_.data();
  }

  // A forced item waits here for its turn to buffer. The test is repeated on each request until it
  // passes, and the flag is then cleared.
  if (checkIfForcedClipCanStartBuffering_) {
    const ItemPtr forced = forcedItem();
    copyQueuedItemsToScratch(forced);
    const std::vector<ItemPtr>& others = scratchItems_;
    double sum = 0;
    bool allDecompressed = true;
    for (const ItemPtr& item : others) {
      sum += item->bufferCompletionPercentage();
      if (item->decompressionStatus() < SessionStatusAllDecompressed) allDecompressed = false;
    }
    // The others give way when there are none, when all have finished decoding, or when together
    // they hold at least 0.04 of the buffer. Two items at 0.03 and 0.02 make 0.05 and pass.
    if (others.empty() || allDecompressed || sum >= 0.04) {
      for (const ItemPtr& item : others) item->stopBuffering();
      if (forced) forced->allowBufferingWithBufferFormat(outputBufferFormat_);
      checkIfForcedClipCanStartBuffering_ = false;
    }
    // Drops the references, so the scratch list does not keep items alive after they leave the
    // queue, while its storage is kept for the next use.
    scratchItems_.clear();
  }
  return samples;
}

// Copies the list so that callers can work on the items without holding queueLock_.
void VNKIOLibTessary::copyQueuedItemsToScratch(const ItemPtr& except) {
  scratchItems_.clear();
  std::lock_guard lock(queueLock_);
  for (const ItemPtr& item : itemArray_) {
    if (item != except) scratchItems_.push_back(item);
  }
}

// Ratios.

double VNKIOLibTessary::diskPerformanceRatio() {
  // Time spent per frame, measured against the time a frame plays; below 1 means reading keeps
  // ahead. At 25 frames a second, 50 frames read in 1 second give 1 * 25 / 50 = 0.5.
  std::lock_guard lock(queueLock_);
  if (itemArray_.empty()) return 0;
  double sum = 0;
  int64_t count = 0;
  for (const ItemPtr& item : itemArray_) {
    sum += item->diskReadPerformanceElapsedTime() * item->frameRate();
    count += item->diskReadPerformanceCpt();
  }
  // Time without a single completed frame is reported as 1.0, which also avoids a division by
  // zero.
  if (count == 0) return sum != 0 ? 1.0 : 0;
  return sum / double(count);
}

double VNKIOLibTessary::decompressionPerformanceRatio() {
  std::lock_guard lock(queueLock_);
  double sum = 0;
  int64_t count = 0;
  for (const ItemPtr& item : itemArray_) {
    const int32_t frames = item->decompressionPerformanceCpt();
    const double elapsed = item->decompressionPerformanceElapsedTime();
    // An item that has decoded nothing yet is left out with its elapsed time, so it cannot distort
    // the average.
    if (frames == 0) continue;
    sum += elapsed * item->frameRate();
    count += frames;
  }
  return count == 0 ? 0 : sum / double(count);
}

double VNKIOLibTessary::renderingPerformanceRatio() {
  VNKVideoOutput* output = selectedOutput();
  const VNKVideoOutput::DisplayModePtr mode = output ? output->selectedDisplayMode() : nullptr;
  if (!mode || mode->frameDuration() == 0) return 0;
  std::lock_guard lock(performanceSync_);
  if (renderingPerformanceCpt_ == 0) return 0;
  // With a time scale of 25000 and a frame duration of 1000, 100 requests taking 0.4 seconds give
  // 0.4 * 25000 / (1000 * 100) = 0.1.
  const double ratio = renderingPerformanceElapsedTime_ * double(mode->timeScale()) /
                       (double(mode->frameDuration()) * double(renderingPerformanceCpt_));
  // Reading starts a new measuring period, so a second reader would see only the requests made
  // since the first one read.
  renderingPerformanceCpt_ = 0;
  renderingPerformanceElapsedTime_ = 0;
  return ratio;
}

double VNKIOLibTessary::transferPerformanceRatio() {
  VNKVideoOutput* output = selectedOutput();
  return output ? output->transferPerformanceRatio() : 0;
}
