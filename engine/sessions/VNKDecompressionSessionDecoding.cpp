// The decoding queue's side of the decompression session: the decoding loop, presentation order
// and gap filling, readiness, scrubbing; and the hand-out with its frame-rate conversion.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "VNKAssetReader.h"
#include "VNKAudioEngine.h"
#include "VNKCircularBuffer.h"
#include "VNKDecoder.h"
#include "VNKDecompressionSession.h"
#include "VNKLogController.h"

namespace {

void logMessage(const QString& message, int level) {
  VNKLogController::sharedLogController().logMessage(message, level, false);
}

// The value of `time` on `timescale`; the pictures of one item share theirs, so this is exact
// for them.
int64_t valueIn(const MediaTime& time, int32_t timescale) {
  // A time that is not numeric counts as 0, so callers that use the result as a length must expect
  // zero and not step by it.
  if (!time.isNumeric()) return 0;
  if (time.timescale() == timescale) return time.value();
  // The result is a whole number of units and may be off by part of one: 1001/30000 s is 20.02
  // units on timescale 600 and becomes 20. acceptPicture and fillGaps therefore tolerate a
  // difference of one unit.
  return time.convertScale(timescale, MediaTime::RoundingMethod::RoundHalfAwayFromZero).value();
}

constexpr size_t kReorderQueueCapacity = 5;
constexpr size_t kLastDecodedPictures = 5;
constexpr size_t kMaximumUnorderedTimes = 30;
// Readable audio, in the hand-out's units, under which a repeat resumes reading.
constexpr uint64_t kLittleAudioLeft = 23999;

}  // namespace

// A plain store could overwrite a stop that another thread sets between the check and the write.
// The exchange succeeds only if the status is still the one checked; otherwise it is read again,
// and the loop gives up once it reaches SessionStatusStopped.
void VNKDecompressionSession::setStatusUnlessEnded(int32_t status) {
  int32_t current = this->status();
  while (current < SessionStatusStopped) {
    if (compareAndSetStatus(current, status)) return;
    current = this->status();
  }
}

// Both reports travel in one posted block, so when both are due the delegate hears of the end of
// reading before the end of decompression.
void VNKDecompressionSession::postEndReports(bool readAll, bool decompressedAll) {
  postReportToCurrentDelegate(
      [readAll, decompressedAll](VNKDecompressionSessionDelegate& delegate, VNKSessionBase& session) {
        if (readAll) delegate.decompressionSessionDidReadAllFrames(&session);
        if (decompressedAll) delegate.decompressionSessionDidDecompressAllFrames(&session);
      });
}

// Decoding loop

void VNKDecompressionSession::setUpDecoder() {
  if (!decoder_) return;
  const QSizeF size = decompressSize();
  // One non-zero side is enough to pass the size on; with both at zero the decoder is not told any
  // dimensions.
  if (size.width() != 0 || size.height() != 0) {
    decoder_->setOutputDimensions(VNKOutputDimensions{int32_t(size.width()), int32_t(size.height())});
  }
  decoder_->setPixelFormat(bufferFormat());
  // The decoder answers through didDecompressSampleBuffer and
  // decodingFailedForPresentationTimestamp, so the delegate is in place before setup runs.
  decoder_->setDelegate(this);
  decoder_->setup();
}

void VNKDecompressionSession::releaseDecoder() {
  if (!decoder_) return;
  // The flag goes down before the decoder does, so it does not claim a decoder that is already
  // gone.
  holdsDecoder_.store(false);
  decoder_.reset();
}

// Returns true when a decoder is there, whether it was kept or newly opened. Audio-only items and
// a session without an asset get false without an error being logged.
bool VNKDecompressionSession::reopenDecoder() {
  if (decoder_) return true;
  if (isAudioOnlyKind() || !asset_) return false;
  decoder_ = decoderFactory_ ? decoderFactory_(*asset_) : VNKDecoder::copyDecoderForAsset(*asset_);
  if (!decoder_) {
    logMessage(QStringLiteral("Error: The decoder could not be opened again for '%1'").arg(displayName()),
               VNKLogLevelError);
    return false;
  }
  // A new decoder knows nothing of the field order chosen earlier, so it is applied again before
  // setup, and only if the decoder reports a value for it.
  if (reverseFieldOrder_ && decoder_->reverseFieldOrder().has_value()) decoder_->setReverseFieldOrder(true);
  holdsDecoder_.store(true);
  setUpDecoder();
  return true;
}

void VNKDecompressionSession::startDecodingThread() {
  Weak weak = weakSelf();
  videoDecompressionQueue_->async([weak] { runDecodingLoop(weak); });
}

// Holds the session only for one step at a time, so a session its owner let go ends here.
void VNKDecompressionSession::runDecodingLoop(const Weak& weak) {
  for (;;) {
    auto session = weak.lock();
    // Clearing shouldDecode_ is how scrubToTime ends this loop: the sample in hand is finished,
    // and the next pass leaves.
    if (!session || session->shouldDecode_.load() != 1) return;
    if (!session->decodeNextSample()) return;
  }
}

// The counterpart of the pause rule in routeVideoSample. With 30 allowed, there is room while
// fewer than 6 compressed samples wait and fewer than 30 pictures are in flight. With 1 allowed,
// as after a quick scrub, the compressed queue must be empty. Once everything is read the status
// alone answers false.
bool VNKDecompressionSession::readingHasRoom() const {
  const int32_t allowed = allowedBufferSize_.load();
  return status() <= SessionStatusReady && double(compressedBufferQueue_->bufferCount()) < 0.2 * double(allowed) &&
         framesInFlightOutsideDecoder() < allowed;
}

bool VNKDecompressionSession::decodeNextSample() {
  // The sample is taken out before the room is checked, so the check already counts the place it
  // frees.
  SampleBuffer::Ptr sample = compressedBufferQueue_->dequeue();
  if (readingHasRoom()) startReadingThreadIfNotStarted();
  if (sample) {
    decodeVideoSampleBuffer(sample);
    return true;
  }
  int32_t expected = 1;
  // If the flag is already 0, somebody else ended the loop and it must not be revived here.
  if (!shouldDecode_.compare_exchange_strong(expected, 0)) return false;
  // A sample queued while the flag was still set found the loop running: take it up again.
  if (!compressedBufferQueue_->isEmpty() && status() < SessionStatusStopped) {
    expected = 0;
    // Whoever moves the flag from 0 to 1 owns the loop. If routeVideoSample got there first, it
    // has queued a new run, and this one ends so that two do not follow each other for the same
    // samples.
    if (shouldDecode_.compare_exchange_strong(expected, 1)) return true;
  }
  // Reading may have paused after the look above, on counts this loop has since brought down.
  if (readingHasRoom()) startReadingThreadIfNotStarted();
  return false;
}

void VNKDecompressionSession::decodeVideoSampleBuffer(const SampleBuffer::Ptr& sampleBuffer) {
  const bool shouldOutput = !sampleBuffer->doNotDisplay();
  // Counted before the call, because the decoder may deliver the picture while decodeSampleBuffer
  // is still running, and pictureLeftDecoder must then find it in the count.
  if (shouldOutput) picturesInDecoder_.fetch_add(1);
  const auto start = std::chrono::steady_clock::now();
  if (decoder_) decoder_->decodeSampleBuffer(sampleBuffer, shouldOutput);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  addDecompressionPerformance(1, seconds);
  const double frame = sampleBuffer->duration().seconds();
  if (seconds >= frame) {
    logMessage(QString::asprintf("!!! Decoding took %fs (frame duration: %.3fs) for '%s'", seconds, frame,
                                 displayName().toUtf8().constData()),
               VNKLogLevelWarning);
  }
  // routeVideoSample counted this sample as buffered. A sample that is not displayed yields no
  // picture to hand out, so its count is taken back here; the others are counted down at the
  // hand-out or when decoding fails.
  if (!shouldOutput) numberOfFramesBuffered_.fetch_sub(1);
}

void VNKDecompressionSession::pictureLeftDecoder() {
  int32_t held = picturesInDecoder_.load();
  // The count stops at zero because reposition resets it while a picture may still be reported
  // afterwards. A negative count would make framesInFlightOutsideDecoder report more pictures than
  // there are and pause reading too early.
  while (held > 0 && !picturesInDecoder_.compare_exchange_weak(held, held - 1)) {
  }
}

// Presentation order

void VNKDecompressionSession::didDecompressSampleBuffer(const SampleBuffer::Ptr& sampleBuffer,
                                                        const MediaTime& decodingTimestamp) {
  pictureLeftDecoder();
  acceptPicture(sampleBuffer, decodingTimestamp);
}

void VNKDecompressionSession::decodingFailedForPresentationTimestamp(const MediaTime& presentationTimestamp) {
  pictureLeftDecoder();
  // With a neighbour at hand the copy takes the lost picture's place and also its buffered count,
  // so nothing is subtracted. Otherwise the time is remembered, the count goes down, and fillGaps
  // tries again when the order reaches that time, adding the count back if it finds a copy.
  if (SampleBuffer::Ptr duplicate = duplicateSampleBufferNearPresentationTimestamp(presentationTimestamp)) {
    acceptPicture(duplicate, presentationTimestamp);
    return;
  }
  logMessage(QStringLiteral("Error: Frame %1 could not be decoded. Will try to duplicate another frame to maintain "
                            "sync for '%2'")
                 .arg(presentationTimestamp.value())
                 .arg(displayName()),
             VNKLogLevelInformation);
  droppedPTSArray_.push_back(presentationTimestamp);
  numberOfFramesBuffered_.fetch_sub(1);
}

SampleBuffer::Ptr VNKDecompressionSession::copyWithTiming(const SampleBuffer& picture,
                                                          const MediaTime& presentationTime,
                                                          const MediaTime& duration) const {
  const SampleTimingInfo timing{duration, presentationTime, MediaTime::invalid()};
  if (picture.imageBuffer()) {
    return SampleBuffer::createForImageBuffer(picture.imageBuffer(), picture.formatDescription(), timing);
  }
  return SampleBuffer::create(picture.formatDescription(), picture.dataBuffer(),
                              std::max<int64_t>(1, picture.numSamples()), {timing});
}

SampleBuffer::Ptr VNKDecompressionSession::duplicateSampleBufferNearPresentationTimestamp(
    const MediaTime& presentationTimestamp) {
  if (!presentationTimestamp.isNumeric()) return nullptr;
  const int32_t scale = presentationTimestamp.timescale();
  const int64_t target = presentationTimestamp.value();
  for (const SampleBuffer::Ptr& neighbour : last5DecodedSampleBufferArray_) {
    const int64_t at = valueIn(neighbour->presentationTimeStamp(), scale);
    const int64_t length = valueIn(neighbour->duration(), scale);
    // Only a direct neighbour will do. For a target of 3003 and a length of 1001, pictures at 2002
    // and 4004 match, and one at 1001 does not.
    if (at + length != target && at - length != target) continue;
    SampleBuffer::Ptr copy = copyWithTiming(*neighbour, presentationTimestamp, neighbour->duration());
    if (!copy) continue;
    logMessage(QStringLiteral("Frame %1 could not be decoded. Frame %2 got duplicated for '%3'")
                   .arg(target)
                   .arg(neighbour->presentationTimeStamp().value())
                   .arg(displayName()),
               VNKLogLevelWarning);
    // Removing the front may destroy the very element `neighbour` refers to, so the copy and the
    // log message are made first, and the loop is left right after the change.
    if (last5DecodedSampleBufferArray_.size() >= kLastDecodedPictures) last5DecodedSampleBufferArray_.pop_front();
    last5DecodedSampleBufferArray_.push_back(copy);
    return copy;
  }
  return nullptr;
}

void VNKDecompressionSession::acceptPicture(const SampleBuffer::Ptr& picture, const MediaTime& decodingTimestamp) {
  if (!picture) return;
  const MediaTime presentation = picture->presentationTimeStamp();
  if (!presentation.isNumeric()) {
    // Without a time the picture cannot be ordered. A quick scrub wants just one picture, so it is
    // shown at once; otherwise it waits until fillGaps finds a free time for it. With five waiting
    // already, a further one is not kept.
    if (scrubbingTriggerToken_.load() != 0) {
      videoBufferQueue_->enqueue(picture);
      frameIsReadyForScrub();
    } else if (videoBuffersToReorderQueue_.size() < kReorderQueueCapacity) {
      videoBuffersToReorderQueue_.push_back(picture);
    }
    return;
  }

  if (last5DecodedSampleBufferArray_.size() >= kLastDecodedPictures) last5DecodedSampleBufferArray_.pop_front();
  last5DecodedSampleBufferArray_.push_back(picture);

  // The out-of-order times change with the pictures they hold back, in one step for the hand-out.
  std::unique_lock order(orderMutex_);

  const int32_t scale = presentation.timescale();
  const int64_t p = presentation.value();
  const int64_t d = valueIn(picture->duration(), scale);
  // Without an earlier time the order starts one duration before this picture, which makes it the
  // expected one.
  int64_t lastOrdered = lastOrderedPTS_.isNumeric() ? valueIn(lastOrderedPTS_, scale) : p - d;
  const int64_t expected = lastOrdered + d;
  // One unit early still counts as in order, which absorbs rounding: after 100 with a duration of
  // 20, both 120 and 119 are accepted. With a duration of 1, one unit early would be the previous
  // time itself, hence the lower bound of 2.
  if (p == expected || (p + 1 == expected && d >= 2)) {
    lastOrdered = p;
  } else if (p > expected) {
    // The picture came before one that precedes it. Its time is noted, and takeOrderedPicture
    // keeps back as many pictures as there are noted times.
    unorderedPTSArray_.push_back(presentation);
    // At 30 noted times the gap is given up: the list is emptied, which releases all pictures held
    // back instead of stalling the output.
    if (unorderedPTSArray_.size() >= kMaximumUnorderedTimes) unorderedPTSArray_.clear();
    unorderedCount_.store(int64_t(unorderedPTSArray_.size()));
  }
  // A decoder that hands pictures out in presentation order gives the decode time of a later
  // sample; no time before this picture's own can still come from it. A picture without a
  // duration fills nothing.
  if (d > 0 && decodingTimestamp.isNumeric()) {
    fillGaps(lastOrdered, d, scale, std::min(valueIn(decodingTimestamp, scale), p));
  }
  lastOrderedPTS_ = MediaTime::make(lastOrdered, scale);

  videoBufferQueue_->enqueue(picture);
  // Opened before checkReadiness, so that orderMutex_ is not held while readinessMutex_ is taken.
  order.unlock();
  numberOfFramesDecoded_.fetch_add(1);
  checkReadiness();
}

// Moves `lastOrdered` up to the decode time, one expected time per pass. With a duration of 1001,
// a decode time of 2002, 1001 dropped and 2002 noted as early: the first pass puts a copy at 1001,
// the second finds 2002 and removes it from the list, and the loop ends. The duration must be
// above zero, or the loop would not advance.
void VNKDecompressionSession::fillGaps(int64_t& lastOrdered, int64_t frameDuration, int32_t timescale,
                                       int64_t decodeTime) {
  // A remainder of a single unit is taken for rounding, not for a gap: at 119 with a decode time
  // of 120 and a duration of 20, going on would invent a picture at 139. With a duration of 1, a
  // single unit is a whole picture.
  while (lastOrdered < decodeTime && (lastOrdered + 1 < decodeTime || frameDuration == 1)) {
    const int64_t expected = lastOrdered + frameDuration;

    // A time that arrived early and lies less than a picture beyond.
    auto early = std::find_if(unorderedPTSArray_.begin(), unorderedPTSArray_.end(), [&](const MediaTime& time) {
      return valueIn(time, timescale) - frameDuration < expected;
    });
    if (early != unorderedPTSArray_.end()) {
      lastOrdered = valueIn(*early, timescale);
      unorderedPTSArray_.erase(early);
      unorderedCount_.store(int64_t(unorderedPTSArray_.size()));
      continue;
    }

    // A picture that could not be decoded: a neighbour's copy takes its place.
    auto dropped = std::find_if(droppedPTSArray_.begin(), droppedPTSArray_.end(),
                                [&](const MediaTime& time) { return valueIn(time, timescale) == expected; });
    if (dropped != droppedPTSArray_.end()) {
      if (SampleBuffer::Ptr duplicate =
              duplicateSampleBufferNearPresentationTimestamp(MediaTime::make(expected, timescale))) {
        // decodingFailedForPresentationTimestamp took this picture out of the count; the copy will
        // be counted down at the hand-out, so it is added again. The untimed pictures below never
        // left the count and need no such step.
        numberOfFramesBuffered_.fetch_add(1);
        videoBufferQueue_->enqueue(std::move(duplicate));
      }
      // The time is settled even if no neighbour could be copied; the order moves on without a
      // picture there.
      droppedPTSArray_.erase(dropped);
      lastOrdered = expected;
      continue;
    }

    // A picture that came without a time.
    if (!videoBuffersToReorderQueue_.empty()) {
      SampleBuffer::Ptr untimed = std::move(videoBuffersToReorderQueue_.front());
      videoBuffersToReorderQueue_.pop_front();
      const MediaTime duration =
          untimed->duration().isNumeric() ? untimed->duration() : MediaTime::make(frameDuration, timescale);
      if (SampleBuffer::Ptr timed = copyWithTiming(*untimed, MediaTime::make(expected, timescale), duration)) {
        videoBufferQueue_->enqueue(std::move(timed));
      }
      logMessage(QStringLiteral("Reordering a frame at %1 for '%2'").arg(expected).arg(displayName()),
                 VNKLogLevelWarning);
      lastOrdered = expected;
      continue;
    }

    logMessage(
        QStringLiteral("Warning: Frame may be missing, this may result in a sync issue for '%1'").arg(displayName()),
        VNKLogLevelDetail);
    // Nothing can fill this time, so it is skipped. Waiting for it would hold back all later
    // pictures.
    lastOrdered = expected;
  }
}

// Readiness

void VNKDecompressionSession::checkReadiness() {
  std::lock_guard lock(readinessMutex_);
  // Called from both the reading and the decoding side. Checking and setting readiness under one
  // lock keeps the report from going out twice.
  if (isReadyForPlayback()) return;
  const bool allRead = status() == SessionStatusAllRead;
  const int64_t needed = isAudioOnlyKind() ? 1 : framesNeededForPlayback_.load();
  // An item shorter than the required number of pictures would never reach it, so the end of
  // reading lifts both this condition and the audio one.
  if (numberOfFramesDecoded_.load() < needed && !allRead) return;
  if (!allRead && !audioConditionIsMet()) return;
  markReadyAndReport();
}

void VNKDecompressionSession::markReadyAndReport() {
  // Only a buffering session becomes ready; one that has already read everything keeps its later
  // status. checkReadiness holds readinessMutex_ during this call.
  compareAndSetStatus(SessionStatusBuffering, SessionStatusReady);
  setReadyForPlayback(true);
  postReportToCurrentDelegate([](VNKDecompressionSessionDelegate& delegate, VNKSessionBase& session) {
    delegate.decompressionSessionIsReadyForPlayback(&session);
  });
}

// Scrubbing

void VNKDecompressionSession::removeScrubTrigger() {
  // The exchange hands the token to a single caller, so the trigger is not removed twice when
  // several paths end a scrub together.
  const BufferQueue::TriggerToken token = scrubbingTriggerToken_.exchange(0);
  if (token != 0 && videoBufferQueue_) videoBufferQueue_->removeTrigger(token);
}

void VNKDecompressionSession::frameIsReadyForScrub() {
  unorderedPTSArray_.clear();
  unorderedCount_.store(0);
  // The order starts afresh at the picture about to be shown; times noted before it would hold
  // pictures back for nothing.
  if (SampleBuffer::Ptr head = videoBufferQueue_->head()) lastOrderedPTS_ = head->presentationTimeStamp();
  Weak weak = weakSelf();
  delegateQueue()->async([weak] {
    auto session = weak.lock();
    if (!session) return;
    // This may be reached more than once for one scrub. The first block to run takes the token and
    // reports; later ones find 0 and leave.
    const BufferQueue::TriggerToken token = session->scrubbingTriggerToken_.exchange(0);
    if (token == 0) return;
    session->videoBufferQueue_->removeTrigger(token);
    session->setReadyForPlayback(true);
    session->postReportToCurrentDelegate([](VNKDecompressionSessionDelegate& delegate, VNKSessionBase& session) {
      delegate.decompressionSessionIsReadyForPlayback(&session);
    });
  });
}

void VNKDecompressionSession::scrubToTime(double seconds, bool quickly, bool precisely, bool backwards) {
  const int32_t status = this->status();
  if (status < SessionStatusBuffering || status > SessionStatusAllDecompressed || !asset_) return;
  shouldRead_.store(0);
  shouldDecode_.store(0);
  removeScrubTrigger();
  // The reading loop may be waiting for its reader; waking it lets it see the cleared flag now, so
  // the new position is not delayed.
  wakeReadingLoop();
  // The caller counts from the start of the played part: with an in point of 10 s, scrubbing to 5
  // s seeks to 15 s in the asset.
  const double target = asset_->inPoint().seconds() + seconds;
  Weak weak = weakSelf();
  // Behind the reading loop, and with the decoding loop ended.
  readingQueue_->async([weak, target, quickly, precisely, backwards] {
    auto session = weak.lock();
    if (!session || session->status() >= SessionStatusStopped) return;
    // Waits for the decoding queue, where the loop ends on the cleared flag, so reposition can
    // flush the decoder and empty the queues without a sample being decoded meanwhile.
    session->videoDecompressionQueue_->sync([&] { session->reposition(target, quickly, precisely, backwards); });
    session->shouldRead_.store(1);
    // A stop or discard clears the flag after its status: seen here, it wins.
    if (session->status() >= SessionStatusStopped) {
      session->shouldRead_.store(0);
      return;
    }
    session->startReadingThread();
  });
}

void VNKDecompressionSession::reposition(double seconds, bool quickly, bool precisely, bool backwards) {
  if (isStillImageKind()) {
    if (SampleBuffer::Ptr head = videoBufferQueue_->head()) {
      const MediaTime frame = head->duration();
      if (frame.isNumeric() && frame.value() > 0) {
        const double units = std::trunc(double(frame.timescale()) * seconds);
        // The bound keeps the conversion within 64 bits; an infinite or undefined position becomes
        // 0.
        int64_t value = std::isfinite(units) && std::fabs(units) < 4.6e18 ? int64_t(units) : 0;
        // Rounds down to a whole frame: 2.5 s at 1001/30000 is 75000 units, or 74 full frames,
        // giving 74074. Negative positions become 0.
        value = std::max<int64_t>(0, value / frame.value() * frame.value());
        setPlaybackPTS(MediaTime::make(value, frame.timescale()));
      }
    }
    const bool shortStill = playbackDuration().seconds() < 10;
    // A long still reports its end only when less than 10 s remain, in nextStillPicture. After a
    // scrub that moment can come again, so the warning is armed anew.
    if (!shortStill) stillImageWarnedDelegate_.store(false);
    postReportToCurrentDelegate([shortStill](VNKDecompressionSessionDelegate& delegate, VNKSessionBase& session) {
      delegate.decompressionSessionIsReadyForPlayback(&session);
      if (shortStill) {
        delegate.decompressionSessionDidReadAllFrames(&session);
        delegate.decompressionSessionDidDecompressAllFrames(&session);
      }
    });
    return;
  }

  if (isAudioOnlyKind()) {
    const MediaTime frame = naturalFrameDuration();
    setPlaybackPTS(MediaTime::makeWithSeconds(seconds, frame.isNumeric() ? frame.timescale() : 48000));
  } else {
    // A session that decoded all its pictures let its decoder go; the new position needs one.
    if (decoder_) {
      decoder_->flush();
    } else {
      reopenDecoder();
    }
    // Emptied after the flush, so that a picture the decoder still delivers during it goes as
    // well. Audio-only items skip this and keep their one picture.
    compressedBufferQueue_->reset();
    videoBufferQueue_->reset();
    if (closedCaptionQueue_) closedCaptionQueue_->reset();
    videoBuffersToReorderQueue_.clear();
  }

  unorderedPTSArray_.clear();
  droppedPTSArray_.clear();
  unorderedCount_.store(0);
  picturesInDecoder_.store(0);
  numberOfFramesBuffered_.store(0);
  audioSamplesBuffered_.store(0);
  if (VNKCircularBuffer* ring = circularAudioBuffer()) ring->reset();
  lastAudioReadSize_.store(0);
  audioBytesToDiscard_.store(0);
  audioSamplesLateToLog_.store(0);
  {
    std::lock_guard lock(conversionMutex_);
    // A drop or repeat still pending belongs to the old position and would disturb the first
    // pictures of the new one. The lock is the one nextMoviePicture holds while it converts.
    shift_ = MediaTime::make(0, 1);
    shouldDropFrame_ = false;
    shouldRepeatFrame_ = false;
    sampleBufferToRepeat_.reset();
  }
  // Removed once more, because a scrub queued earlier may have installed its trigger after
  // scrubToTime removed the one before it.
  removeScrubTrigger();
  asset_->seekToTime(seconds, precisely, backwards);
  const MediaTime sync = asset_->syncPTS();
  if (audioEngine_) audioEngine_->setSyncTime(sync);
  // A first picture at exactly the sync time lies before the expected one and leaves the order
  // unchanged: with sync at 5005 and a duration of 1001, 6006 is expected next.
  lastOrderedPTS_ = sync;
  if (sync.isNumeric() && sync.value() != 0) setPlaybackPTS(sync);
  videoSamplesSinceAudio_.store(0);
  audioWaitGaveUp_.store(false);

  if (quickly) {
    setStatusUnlessEnded(SessionStatusReady);
    // One picture is enough for a quick scrub, so reading pauses almost at once. A full scrub sets
    // the allowance back to the queue's capacity.
    allowedBufferSize_.store(1);
    Weak weak = weakSelf();
    const BufferQueue::TriggerToken token = videoBufferQueue_->installTrigger(
        BufferQueue::TriggerCondition::WhenBufferCountBecomesGreaterThan, 0, [weak](BufferQueue::TriggerToken) {
          if (auto session = weak.lock()) session->frameIsReadyForScrub();
        });
    scrubbingTriggerToken_.store(token);
  } else {
    // A full scrub buffers from scratch: with the count at zero and readiness withdrawn,
    // checkReadiness has to be satisfied again before the delegate is told.
    numberOfFramesDecoded_.store(0);
    setStatusUnlessEnded(SessionStatusBuffering);
    {
      std::lock_guard lock(readinessMutex_);
      setReadyForPlayback(false);
    }
    allowedBufferSize_.store(videoBufferQueueCapacity_.load());
  }
  if (audioEngine_ && !audioEngine_->outputCallback()) installAudioOutputCallback();
}

// Hand-out

SampleBuffer::Ptr VNKDecompressionSession::nextVideoSampleBuffer() {
  if (!videoBufferQueue_) return nullptr;
  if (isAudioOnlyKind()) return nextAudioOnlyPicture();
  if (isStillImageKind()) return nextStillPicture();
  return nextMoviePicture();
}

SampleBuffer::Ptr VNKDecompressionSession::nextAudioOnlyPicture() {
  SampleBuffer::Ptr head = videoBufferQueue_->head();
  if (!head) return nullptr;
  const MediaTime position = playbackPTS();
  // The one picture stays in the queue and is shown again and again, so the position is advanced
  // by its duration on each call, starting from the in point.
  setPlaybackPTS(position.isValid() ? position + head->duration() : asset_->inPoint());
  // The item ends with its sound: the picture is handed out until the buffered samples are used
  // up.
  if (status() == SessionStatusAllDecompressed && audioSamplesBuffered_.load() <= 0) return nullptr;
  return head;
}

SampleBuffer::Ptr VNKDecompressionSession::nextStillPicture() {
  SampleBuffer::Ptr head = videoBufferQueue_->head();
  if (!head) return nullptr;
  MediaTime position = playbackPTS();
  position = position.isValid() ? position + head->duration() : head->presentationTimeStamp();
  setPlaybackPTS(position);
  // Stills of 10 s or more announce their end once, while less than 10 s remain; the exchange
  // prevents repeats on the following frames.
  if (playbackDuration().seconds() >= 10 && remainingTime().seconds() < 10 &&
      !stillImageWarnedDelegate_.exchange(true)) {
    postEndReports(true, true);
  }
  const MediaTime duration = storedDuration();
  if (position.isNumeric() && duration.isNumeric() && position > duration) {
    setStatusUnlessEnded(SessionStatusAllDecompressed);
    return nullptr;
  }
  return head;
}

SampleBuffer::Ptr VNKDecompressionSession::takeOrderedPicture() {
  std::lock_guard order(orderMutex_);
  // With three pictures queued and two noted times, one picture may go; then two face two, and
  // nothing more leaves until the gap is closed.
  if (videoBufferQueue_->bufferCount() <= unorderedCount_.load()) return nullptr;
  return videoBufferQueue_->dequeue();
}

SampleBuffer::Ptr VNKDecompressionSession::nextMoviePicture() {
  const MediaTime frame = outputFrameDuration();
  std::lock_guard lock(conversionMutex_);
  if (shouldDropFrame_) {
    // At most two pictures give way per output frame; with too few queued the drop waits.
    if (SampleBuffer::Ptr first = takeOrderedPicture()) {
      const MediaTime length = first->duration();
      shift_ = shift_ - length;
      shouldDropFrame_ = false;
      numberOfFramesBuffered_.fetch_sub(1);
      // Covers sources of three times the output rate: 75 into 25 gains 2/75 s per picture, the
      // first drop leaves 1/75, still one picture long, and the second brings it to 0.
      if (shift_ >= length) {
        if (SampleBuffer::Ptr second = takeOrderedPicture()) {
          shift_ = shift_ - second->duration();
          numberOfFramesBuffered_.fetch_sub(1);
        }
      }
    }
  } else if (shouldRepeatFrame_) {
    shift_ = shift_ + frame;
    SampleBuffer::Ptr repeated = std::move(sampleBufferToRepeat_);
    shouldRepeatFrame_ = false;
    const MediaTime minusFrame = MediaTime::zero() - frame;
    // At 12.5 pictures per second into 50 the shift starts at -0.06 s. The repeats bring it to
    // -0.04, -0.02 and 0, and the last one ends the repeating, so the picture shows four times.
    if (shift_ > minusFrame) return repeated;
    // Still an output frame or more behind: the picture shows once more.
    shouldRepeatFrame_ = true;
    sampleBufferToRepeat_ = repeated;
    const AudioStreamBasicDescription audio = outputAudioStreamBasicDescription();
    // A repeat returns before the point where taking a picture resumes reading. During a long run
    // of repeats the sound could run dry, so reading resumes here when little audio is left.
    if (hasAudioTracks() && status() == SessionStatusReady && audio.mChannelsPerFrame != 0 &&
        audio.mBytesPerFrame != 0) {
      const VNKCircularBuffer* ring = circularAudioBuffer();
      const uint64_t readable = ring ? ring->availableBytesForReading() : 0;
      if (readable / audio.mChannelsPerFrame / audio.mBytesPerFrame <= kLittleAudioLeft) {
        startReadingThreadIfNotStarted();
      }
    }
    return repeated;
  }

  SampleBuffer::Ptr picture = takeOrderedPicture();
  if (!picture) return nullptr;
  // A paused reader is normally resumed by the decoding loop. With that loop ended, taking a
  // picture has to do it.
  if (status() == SessionStatusReady && shouldDecode_.load() == 0) startReadingThreadIfNotStarted();
  setPlaybackPTS(picture->presentationTimeStamp());

  if (frame.isNumeric()) {
    MediaTime length = picture->duration();
    if (status() == SessionStatusAllDecompressed && videoBufferQueue_->isEmpty()) {
      // A last picture of an odd duration neither drops nor repeats.
      const int64_t rate = length.value() != 0 ? int64_t(length.timescale()) / length.value() : 0;
      const double itemRate = asset_->framerate();
      // The whole-number rate is compared with the item's: in a 25 per second item, a last picture
      // of 2 s gives 0, below 12.5, and is treated as exactly one output frame long.
      if (double(rate) < itemRate / 2 || double(rate) > itemRate * 2) length = frame;
    }
    const MediaTime difference = frame - length;
    if (difference.isNumeric() && difference.value() != 0) {
      shift_ = shift_ + difference;
      if (!loggedTimeDifference_.exchange(true) && std::fabs(difference.seconds()) > 0.000001) {
        logMessage(QStringLiteral("Frame rate is different than output. Will drop or duplicate frames to maintain "
                                  "audio sync for '%1'. (file %2/%3 - output %4/%5)")
                       .arg(displayName())
                       .arg(length.value())
                       .arg(length.timescale())
                       .arg(frame.value())
                       .arg(frame.timescale()),
                   VNKLogLevelInformation);
      }
      if (shift_ >= length) {
        shouldDropFrame_ = true;
      } else if (shift_ <= MediaTime::zero() - frame) {
        shouldRepeatFrame_ = true;
        sampleBufferToRepeat_ = picture;
      }
    }
  }
  // Reached only with a picture in hand. A repeat returns earlier, so a picture is counted down
  // once however often it shows.
  numberOfFramesBuffered_.fetch_sub(1);
  return picture;
}

SampleBuffer::Ptr VNKDecompressionSession::videoBufferHead() {
  SampleBuffer::Ptr head = videoBufferQueue_ ? videoBufferQueue_->head() : nullptr;
  // Stills and audio-only items keep a running position of their own, which looking at the head
  // must not reset.
  if (head && !isStillImageKind() && !isAudioOnlyKind()) setPlaybackPTS(head->presentationTimeStamp());
  return head;
}

const uint8_t* VNKDecompressionSession::nextAudioSamples(uint64_t numberOfSamples) {
  if (!hasAudioTracks()) return nullptr;
  // Audio-only items have no decoding loop at work to resume a paused reader, so each request for
  // sound does it.
  if (isAudioOnlyKind() && status() <= SessionStatusReady) startReadingThreadIfNotStarted();
  return VNKSessionBase::nextAudioSamples(numberOfSamples);
}
