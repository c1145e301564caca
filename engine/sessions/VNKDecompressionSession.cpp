/*
 * Takes a session from an asset to running read and decode loops, ends it again, and answers the
 * owner's questions about progress. Loading the asset's information leads to the initialized
 * state, which startBuffering requires; that call resets the counters, creates the buffer queues
 * and only then queues the work that fills them. The status and the two loop flags are atomics
 * shared by the delegate, reading and decoding queues, and stopping or discarding sets the status
 * before clearing the flags. Work queued from here holds the session weakly, so pending blocks do
 * not keep it alive.
 */
#include "VNKDecompressionSession.h"

#include <algorithm>
#include <cmath>

#include "PixelBuffer.h"
#include "VNKAssetReader.h"
#include "VNKAudioEngine.h"
#include "VNKDecoder.h"
#include "VNKLiveAssetReader.h"

// Construction and the asset's information

VNKDecompressionSession::Ptr VNKDecompressionSession::initWithAsset(
    std::shared_ptr<VNKAssetReader> asset, std::weak_ptr<VNKDecompressionSessionDelegate> delegate,
    std::shared_ptr<DispatchQueue> delegateQueue) {
  auto session = std::make_shared<VNKDecompressionSession>(PrivateTag{}, std::move(asset), std::move(delegate),
                                                           std::move(delegateQueue));
  // Cannot move into the constructor: it takes a weak pointer to the session, which exists only
  // once make_shared has handed over ownership.
  session->loadAssetInformation();
  return session;
}

VNKDecompressionSession::Ptr VNKDecompressionSession::initWithFileURL(
    const QUrl& fileURL, std::weak_ptr<VNKDecompressionSessionDelegate> delegate,
    std::shared_ptr<DispatchQueue> delegateQueue) {
  return initWithAsset(VNKAssetReader::assetReaderWithFileURL(fileURL), std::move(delegate), std::move(delegateQueue));
}

VNKDecompressionSession::Ptr VNKDecompressionSession::initWithLiveEventAndDelegate(
    std::weak_ptr<VNKDecompressionSessionDelegate> delegate, std::shared_ptr<DispatchQueue> delegateQueue) {
  return initWithAsset(std::make_shared<VNKLiveAssetReader>(), std::move(delegate), std::move(delegateQueue));
}

VNKDecompressionSession::VNKDecompressionSession(PrivateTag, std::shared_ptr<VNKAssetReader> asset,
                                                 std::weak_ptr<VNKDecompressionSessionDelegate> delegate,
                                                 std::shared_ptr<DispatchQueue> delegateQueue)
    : VNKSessionBase(std::move(delegate), std::move(delegateQueue)),
      asset_(std::move(asset)),
      audioEngine_(std::make_unique<VNKAudioEngine>()),
      readingQueue_(DispatchQueue::createSerial(QString::fromLatin1(kReadingQueueLabel))),
      videoDecompressionQueue_(DispatchQueue::createSerial(QString::fromLatin1(kVideoDecompressionQueueLabel))) {
  setReadAheadBufferInSeconds(10);
}

VNKDecompressionSession::~VNKDecompressionSession() {
  // No loop holds the session any more; those between two steps end at their next look.
  shouldRead_.store(0);
  shouldDecode_.store(0);
  wakeReadingLoop();
  readingQueue_.reset();
  videoDecompressionQueue_.reset();
  // The exchange takes the token and clears it in one step, so the same trigger is not removed
  // twice.
  if (const auto token = scrubbingTriggerToken_.exchange(0); token && videoBufferQueue_) {
    videoBufferQueue_->removeTrigger(token);
  }
  decoder_.reset();
  audioEngine_.reset();
}

std::shared_ptr<VNKDecompressionSession> VNKDecompressionSession::self() {
  return std::static_pointer_cast<VNKDecompressionSession>(shared_from_this());
}

VNKDecompressionSession::Weak VNKDecompressionSession::weakSelf() { return self(); }

void VNKDecompressionSession::loadAssetInformation() {
  Weak weak = weakSelf();
  // Shared by the paths with and without an asset. The status changes on the delegate queue and
  // only from created, so a session stopped or discarded while its information was loading is not
  // brought back and reports nothing.
  auto initialized = [weak] {
    auto session = weak.lock();
    if (!session) return;
    session->delegateQueue()->async([weak] {
      auto session = weak.lock();
      if (!session || !session->compareAndSetStatus(SessionStatusCreated, SessionStatusInitialized)) return;
      session->postReportToCurrentDelegate([](VNKDecompressionSessionDelegate& delegate, VNKSessionBase& session) {
        delegate.decompressionSessionDidInitialize(&session);
      });
    });
  };
  // A session without an asset still reports that it initialized, so the owner is not left
  // waiting; isValid then tells the two cases apart.
  if (!asset_) {
    setContent(SessionContentInvalid);
    initialized();
    return;
  }
  asset_->loadInfoWithMetadata(false, [weak, initialized] {
    // The strong pointer keeps the session, and with it the asset, alive until this callback
    // returns.
    auto session = weak.lock();
    if (!session) return;
    VNKAssetReader& reader = *session->asset_;
    if (reader.isValid()) {
      // A reader of no known kind still tells its tracks: its content follows them, so that an
      // item with sound plays it and a silent one sets up no audio path.
      session->setContent(reader.numberOfAudioTracks() > 0 ? SessionContentHasAudio : SessionContentNoAudioTrack);
      // Comes before the report, so the in and out points are worked out by the time the delegate
      // can ask for durations.
      reader.calculateInOutCMTimes();
    } else {
      session->setContent(SessionContentInvalid);
    }
    initialized();
  });
}

int32_t VNKDecompressionSession::assetKind() const { return asset_ ? asset_->assetType() : VNKAssetTypeUnknown; }

bool VNKDecompressionSession::isStillImageKind() const { return assetKind() == VNKAssetTypeStillImage; }

bool VNKDecompressionSession::isAudioOnlyKind() const { return assetKind() == VNKAssetTypeAudioOnly; }

bool VNKDecompressionSession::hasAudioTracks() const {
  return asset_ && asset_->isValid() && asset_->numberOfAudioTracks() > 0;
}

int32_t VNKDecompressionSession::ceilFramerate() const {
  const double rate = asset_ ? asset_->framerate() : 0;
  // Written as a negation so that a rate that is not a number is caught as well. 29.97 gives 30;
  // zero, negative or above 1000 gives 1.
  if (!(rate > 0) || rate > 1000) return 1;
  return std::max(1, int32_t(std::ceil(rate)));
}

// Configuration

void VNKDecompressionSession::setDecoderFactory(DecoderFactory factory) { decoderFactory_ = std::move(factory); }

void VNKDecompressionSession::setKeepTransparency(bool keepTransparency) {
  VNKSessionBase::setKeepTransparency(keepTransparency);
  if (!keepTransparency || !asset_) return;
  const FormatDescription::Ptr video = asset_->videoFormatDescription();
  // Only these sources switch to BGRA, a format with an alpha channel; 'ap4h' is ProRes 4444,
  // which can carry alpha.
  if (isStillImageKind() || (video && video->mediaSubType() == fourCC("ap4h"))) setBufferFormat(kPixelFormat_32BGRA);
}

bool VNKDecompressionSession::setStartPosition(double seconds) { return asset_ && asset_->setStartPosition(seconds); }

bool VNKDecompressionSession::setInPoint(double seconds) { return asset_ && asset_->setInPoint(seconds); }

bool VNKDecompressionSession::setOutPoint(double seconds) { return asset_ && asset_->setOutPoint(seconds); }

void VNKDecompressionSession::setDuration(const MediaTime& duration) {
  // A file with its own running time keeps it. This test also covers a missing asset, so asset_
  // can be used below.
  if (!isStillImageKind()) return;
  VNKSessionBase::setDuration(duration);
  asset_->setDuration(duration);
  const int32_t status = this->status();
  if (status < SessionStatusBuffering || !duration.isNumeric()) return;
  const MediaTime position = playbackPTS();
  // Shortening a still that is already past its new end moves the position back to that end: at 8
  // s with a new duration of 5 s it becomes 5 s, which isFinishedPlaying counts as finished.
  if (position.isNumeric() && position >= duration) setPlaybackPTS(duration);
}

void VNKDecompressionSession::setOutputFrameDuration(const MediaTime& outputFrameDuration) {
  const MediaTime natural = naturalFrameDuration();
  const bool differs = outputFrameDuration.isNumeric() && outputFrameDuration.value() > 0 &&
                       (!natural.isNumeric() || MediaTime::compare(outputFrameDuration, natural) != 0);
  // An invalid time stands for no difference from the item's own rate. When the natural duration
  // is unknown, any positive output duration is kept.
  storeOutputFrameDuration(differs ? outputFrameDuration : MediaTime::invalid());
}

void VNKDecompressionSession::setOutputVolume(double volume) {
  // The engine is the reading queue's; the volume counts only when it comes before the audio set-up,
  // which is queued behind it.
  Weak weak = weakSelf();
  readingQueue_->async([weak, volume] {
    auto session = weak.lock();
    if (session && session->audioEngine_) session->audioEngine_->setOutputVolume(volume);
  });
}

// Control

bool VNKDecompressionSession::startBuffering() {
  if (status() != SessionStatusInitialized || !asset_ || !asset_->isValid()) return false;
  const int32_t kind = assetKind();
  // The decoder is made before the status changes, so a failure returns false with the session
  // still initialized. Audio-only items go on with a null decoder.
  std::unique_ptr<VNKDecoderProtocol> decoder;
  if (kind != VNKAssetTypeAudioOnly) {
    decoder = decoderFactory_ ? decoderFactory_(*asset_) : VNKDecoder::copyDecoderForAsset(*asset_);
    if (!decoder) return false;
  }
  // A stop or discard that arrived while the decoder was being made wins here, and the new decoder
  // is dropped with the local variable.
  if (!compareAndSetStatus(SessionStatusInitialized, SessionStatusBuffering)) return false;
  decoder_ = std::move(decoder);
  bufferingStarted_.store(true);

  // Set now although the loop starts later on the reading queue: the flag marks reading as
  // claimed, so a request in between does not start a second loop.
  shouldRead_.store(1);
  shouldDecode_.store(0);
  setPlaybackPTS(MediaTime::invalid());
  numberOfFramesRead_.store(0);
  numberOfFramesBuffered_.store(0);
  numberOfFramesDecoded_.store(0);
  audioSamplesBuffered_.store(0);
  audioBytesToDiscard_.store(0);
  audioSamplesLateToLog_.store(0);
  unorderedPTSArray_.clear();
  droppedPTSArray_.clear();
  unorderedCount_.store(0);

  // 29.97 pictures per second with 10 seconds of read-ahead gives 30 x 10 = 300. Low rates are
  // raised to 25: a rate of 1 would otherwise give only 10.
  const int32_t capacity = std::max(25, int32_t(double(ceilFramerate()) * readAheadBufferInSeconds()));
  videoBufferQueueCapacity_.store(capacity);
  allowedBufferSize_.store(capacity);

  // The delegate is asked only when the decoder has a field order setting to change.
  if (decoder_ && decoder_->reverseFieldOrder().has_value()) {
    if (auto target = delegate(); target && target->shouldInverseFieldOrder()) {
      reverseFieldOrder_ = true;
      decoder_->setReverseFieldOrder(true);
    }
  }
  framesNeededForPlayback_.store(decoder_ ? decoder_->framesNeededForPlayback() : 0);
  holdsDecoder_.store(decoder_ != nullptr);

  Weak weak = weakSelf();
  // Queued ahead of startReading on the same serial queue, so the audio path is set up before the
  // first sample is read.
  if (hasAudioTracks()) {
    readingQueue_->async([weak] {
      if (auto session = weak.lock()) session->setUpAudio();
    });
  }

  // Compressed samples must reach the decoder in the order they were read, which can differ from
  // presentation order; the picture queue below does the sorting.
  compressedBufferQueue_ = BufferQueue::create(BufferQueue::Ordering::Unsorted);
  videoBufferQueue_ = BufferQueue::create(BufferQueue::Ordering::SortedByOutputPresentationTime);
  videoBuffersToReorderQueue_.clear();
  last5DecodedSampleBufferArray_.clear();
  if (asset_->closedCaptionFormatDescription())
    closedCaptionQueue_ = BufferQueue::create(BufferQueue::Ordering::Unsorted);

  if (kind != VNKAssetTypeAudioOnly) {
    videoDecompressionQueue_->async([weak] {
      if (auto session = weak.lock()) session->setUpDecoder();
    });
  }
  // Comes last because reading fills the queues created above.
  readingQueue_->async([weak] {
    if (auto session = weak.lock()) session->startReading();
  });
  return true;
}

void VNKDecompressionSession::stopBuffering() {
  // The status goes first: claimReading refuses a stopped session, so the reading flag cleared
  // next is not set again by a late request.
  setStatus(SessionStatusStopped);
  shouldRead_.store(0);
  shouldDecode_.store(0);
  setDelegate({});
  wakeReadingLoop();
  Weak weak = weakSelf();
  // Queued rather than waited for, so the caller is not blocked; it runs after the work already on
  // the reading queue. The buffers stay, unlike in discard.
  readingQueue_->async([weak] {
    if (auto session = weak.lock()) session->removeAudioOutputCallback();
  });
}

void VNKDecompressionSession::discard() {
  setStatus(SessionStatusDiscarded);
  shouldRead_.store(0);
  shouldDecode_.store(0);
  setDelegate({});
  wakeReadingLoop();
  // Before buffering has started there are no buffers or callbacks to clear, so there is nothing
  // to wait for.
  if (!bufferingStarted_.load()) return;
  // Both loops end at their next look; the buffers go once they have.
  readingQueue_->sync([this] {
    // Nested so that both queues are held while the buffers are emptied. Calling discard from
    // either queue would deadlock. Capturing this is enough because sync returns only after the
    // block has run.
    videoDecompressionQueue_->sync([this] {
      removeScrubTrigger();
      if (compressedBufferQueue_) compressedBufferQueue_->reset();
      {
        // Both loops are held, but the delegate queue may still be converting frame rates, and
        // this lock guards the state it uses.
        std::lock_guard lock(conversionMutex_);
        sampleBufferToRepeat_.reset();
        shouldRepeatFrame_ = false;
      }
      if (videoBufferQueue_) videoBufferQueue_->reset();
      videoBuffersToReorderQueue_.clear();
      last5DecodedSampleBufferArray_.clear();
      removeAudioOutputCallback();
    });
  });
}

void VNKDecompressionSession::setAllowedBufferPercentage(double percentage) {
  // The negated test also turns away a value that is not a number.
  if (!(percentage > 0 && percentage <= 1)) return;
  const int64_t needed = framesNeededForPlayback_.load();
  // A quarter of a capacity of 250 is 62.5, rounded up to 63. If the decoder needs 70 frames for
  // playback, the allowance becomes 70, since a smaller one could keep the session from getting
  // ready.
  const int32_t share = int32_t(std::ceil(double(videoBufferQueueCapacity_.load()) * percentage));
  allowedBufferSize_.store(int32_t(std::max<int64_t>(share, needed)));
  const int32_t status = this->status();
  // A larger allowance can give room to a reading loop that had paused, so it is started again
  // here. In other states reading is not resumed.
  if ((status == SessionStatusBuffering || status == SessionStatusReady) &&
      framesInFlightOutsideDecoder() < allowedBufferSize_.load()) {
    startReadingThreadIfNotStarted();
  }
}

// Queries

bool VNKDecompressionSession::isValid() const { return asset_ && asset_->isValid(); }

int64_t VNKDecompressionSession::bufferedPictureCount() const {
  return videoBufferQueue_ ? videoBufferQueue_->bufferCount() : 0;
}

bool VNKDecompressionSession::hasPictureReadyForOutput() const {
  if (!videoBufferQueue_) return false;
  std::lock_guard lock(orderMutex_);
  // Three pictures queued with two times out of order means one can go; equal counts mean none
  // can.
  return videoBufferQueue_->bufferCount() > unorderedCount_.load();
}

bool VNKDecompressionSession::isFinishedPlaying() const {
  const int32_t status = this->status();
  // Audio-only items end when the buffered samples are used up, not when decoding ends.
  if (isAudioOnlyKind()) return status == SessionStatusAllDecompressed && audioSamplesBuffered_.load() <= 0;
  // A still ends by position, because its picture stays the same however long it is shown.
  if (isStillImageKind()) {
    const MediaTime position = playbackPTS();
    const MediaTime duration = storedDuration();
    if (!position.isNumeric() || !duration.isNumeric()) return false;
    return position >= duration;
  }
  // Pictures still queued after the last decode have yet to be shown, so both conditions must
  // hold.
  return status == SessionStatusAllDecompressed && (!videoBufferQueue_ || videoBufferQueue_->isEmpty());
}

double VNKDecompressionSession::bufferCompletionPercentage() const {
  // Measured against the point where reading pauses: 240000 sample frames buffered gives 0.5.
  if (isAudioOnlyKind()) return double(audioSamplesBuffered_.load()) / double(kAudioOnlyFramesToPauseReading);
  if (isStillImageKind()) {
    if (!videoBufferQueue_ || videoBufferQueue_->isEmpty()) return 0;
    // A buffered still is complete until its remaining time drops below the read-ahead: 4 s left
    // of 10 s gives 0.4.
    return std::min(1.0, remainingTime().seconds() / readAheadBufferInSeconds());
  }
  const int32_t status = this->status();
  // The compressed queue is missing until startBuffering, which creates the picture queue along
  // with it, so this one test covers both.
  if (status < SessionStatusInitialized || status > SessionStatusStopped || !compressedBufferQueue_) return 0;
  const int64_t frames = compressedBufferQueue_->bufferCount() + videoBufferQueue_->bufferCount();
  // Counts waiting and decoded frames together: 200 compressed and 25 decoded of 250 gives 0.9.
  // The lower bound of 1 avoids dividing by zero.
  return double(frames) / double(std::max(1, videoBufferQueueCapacity_.load()));
}

MediaTime VNKDecompressionSession::playbackDuration() const {
  if (!asset_) return MediaTime::zero();
  // Follows the trimmed range, not the file's full length: in at 2 s and out at 10 s gives 8 s.
  return asset_->outPoint() - asset_->inPoint();
}

MediaTime VNKDecompressionSession::elapsedTime() const {
  if (!asset_) return MediaTime::zero();
  const MediaTime position = playbackPTS();
  // The position is invalid from the start of buffering until one is set; the result is then zero,
  // in the asset's timescale where it has one.
  if (position.isValid()) return position - asset_->inPoint();
  const MediaTime duration = asset_->duration();
  return MediaTime::make(0, duration.isNumeric() ? duration.timescale() : 1);
}

MediaTime VNKDecompressionSession::remainingTime() const {
  if (!asset_) return MediaTime::zero();
  const MediaTime position = playbackPTS();
  // Without a position nothing has been played yet, so the whole trimmed range remains.
  return position.isValid() ? asset_->outPoint() - position : playbackDuration();
}

MediaTime VNKDecompressionSession::frameRateAsCMTime() const {
  return asset_ ? asset_->frameRateAsCMTime() : MediaTime::make(0, 1);
}

QString VNKDecompressionSession::debugDescription() const {
  return QStringLiteral("\nFrames read: %1").arg(numberOfFramesRead_.load()) +
         QStringLiteral("\nFrames buffered: %1").arg(numberOfFramesBuffered_.load()) +
         QStringLiteral("\nAllowed buffer: %1").arg(allowedBufferSize_.load()) +
         QStringLiteral("\nThread status - Read: %1 - Decode: %2").arg(shouldRead_.load()).arg(shouldDecode_.load()) +
         QStringLiteral("\nDecompression status: %1").arg(status());
}

int32_t VNKDecompressionSession::diskReadPerformanceCpt() { return asset_ ? asset_->diskReadPerformanceCpt() : 0; }

double VNKDecompressionSession::diskReadPerformanceElapsedTime() {
  return asset_ ? asset_->diskReadPerformanceElapsedTime() : 0;
}

int32_t VNKDecompressionSession::decompressionPerformanceCpt() { return takeDecompressionPerformanceCpt(); }

double VNKDecompressionSession::decompressionPerformanceElapsedTime() {
  return takeDecompressionPerformanceElapsedTime();
}
