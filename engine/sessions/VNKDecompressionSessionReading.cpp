// The reading queue's side of the decompression session: the audio path, the reading loop with
// its pause rules, and the end of reading.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "PixelBuffer.h"
#include "VNKAssetReader.h"
#include "VNKAudioEngine.h"
#include "VNKCircularBuffer.h"
#include "VNKDecompressionSession.h"
#include "VNKLogController.h"

namespace {

// Pictures inside the decoder counted at most against the allowance: more than any decoder keeps
// back, so a decoder that swallows samples still meets the ceiling.
constexpr int32_t kMaximumPicturesHeldByDecoder = 32;

// The longest wait for a reader that has nothing yet: the wait doubles from 10 µs up to here.
constexpr int64_t kMaximumReadWaitMicroseconds = 1000;

void logMessage(const QString& message, int level, bool show) {
  VNKLogController::sharedLogController().logMessage(message, level, show);
}

}  // namespace

// Audio path

void VNKDecompressionSession::setUpAudio() {
  VNKAudioEngine* engine = audioEngine_.get();
  if (!engine) return;
  const AudioStreamBasicDescription format = outputAudioStreamBasicDescription();
  engine->setOutputFormat(format);
  const int64_t tracks = asset_->numberOfAudioTracks();
  for (int64_t track = 0; track < tracks; ++track) {
    engine->addInputWithFormatDescription(asset_->audioFormatDescriptionForTrackIndex(int32_t(track)), 1.0);
  }

  // Whole frames only, so that a full ring drops whole frames.
  const uint64_t bytesPerFrame = format.mBytesPerFrame;
  const double bytesPerSecond = double(bytesPerFrame) * format.mSampleRate;
  uint64_t ringBytes = uint64_t(readAheadBufferInSeconds() * 3 * bytesPerSecond);
  if (bytesPerFrame != 0) ringBytes -= ringBytes % bytesPerFrame;
  installAudioBuffers(
      std::make_unique<VNKCircularBuffer>(QStringLiteral("Session output buffer '%1'").arg(displayName()), ringBytes),
      kTemporaryAudioFrames);
  ringFrames_.store(bytesPerFrame != 0 ? int64_t(ringBytes / bytesPerFrame) : 0);

  if (engine->start()) {
    installAudioOutputCallback();
    audioEngineRunning_.store(true);
  } else {
    // No audio reaches the ring buffer; every audio request answers silence.
    audioEngine_.reset();
    audioEngineRunning_.store(false);
  }
}

void VNKDecompressionSession::installAudioOutputCallback() {
  if (!audioEngine_) return;
  audioEngine_->setOutputCallback([this](const uint8_t* bytes, uint64_t length) { writeRenderedAudio(bytes, length); });
}

void VNKDecompressionSession::removeAudioOutputCallback() {
  if (audioEngine_) audioEngine_->setOutputCallback({});
}

void VNKDecompressionSession::writeRenderedAudio(const uint8_t* bytes, uint64_t length) {
  VNKCircularBuffer* ring = circularAudioBuffer();
  const uint64_t bytesPerFrame = outputAudioStreamBasicDescription().mBytesPerFrame;
  if (!ring || !bytes || bytesPerFrame == 0 || length == 0) return;
  videoSamplesSinceAudio_.store(0);
  // One write never exceeds the ring's capacity; what overflows drops the oldest frames, which
  // are buffered no more.
  const uint64_t largestWrite = ring->bufferSize() - ring->bufferSize() % bytesPerFrame;
  if (largestWrite == 0) return;
  while (length > 0) {
    const uint64_t chunk = std::min(length, largestWrite);
    const uint64_t room = ring->availableBytesForWriting();
    std::memcpy(ring->getWritePointer(), bytes, chunk);
    ring->advanceWritePointer(chunk);
    const uint64_t dropped = chunk > room ? chunk - room : 0;
    audioSamplesBuffered_.fetch_add(int32_t(chunk / bytesPerFrame) - int32_t(dropped / bytesPerFrame));
    bytes += chunk;
    length -= chunk;
  }
}

bool VNKDecompressionSession::audioConditionIsMet() const {
  if (!hasAudioTracks() || !audioEngineRunning_.load() || audioWaitGaveUp_.load()) return true;
  if (audioSamplesBuffered_.load() >= kAudioFramesToPauseReading) return true;
  // The reader has no audio left for now: its tracks ended or lie far away in the file.
  return videoSamplesSinceAudio_.load() > 2 * int64_t(ceilFramerate());
}

int32_t VNKDecompressionSession::audioOnlyPauseThreshold() const {
  const int64_t ring = ringFrames_.load();
  if (ring <= 0) return kAudioOnlyFramesToPauseReading;
  // Below the ring's room, which keeps two requests' worth free for the frames in flight.
  const int64_t room = ring - 2 * int64_t(kTemporaryAudioFrames);
  return int32_t(std::clamp<int64_t>(room, kAudioOnlyFramesForReadiness, kAudioOnlyFramesToPauseReading));
}

int64_t VNKDecompressionSession::framesInFlightOutsideDecoder() const {
  return int64_t(numberOfFramesBuffered_.load()) - std::min(picturesInDecoder_.load(), kMaximumPicturesHeldByDecoder);
}

// Reading loop

void VNKDecompressionSession::startReading() {
  asset_->initReading();
  asset_->calculateInOutPoints();
  const MediaTime sync = asset_->syncPTS();
  lastOrderedPTS_ = sync;
  if (audioEngine_) audioEngine_->setSyncTime(sync);
  videoSamplesSinceAudio_.store(0);
  audioWaitGaveUp_.store(false);
  startReadingThread();
}

void VNKDecompressionSession::startReadingThread() {
  Weak weak = weakSelf();
  readingQueue_->async([weak, wakeup = readWakeup_] { runReadingLoop(weak, wakeup); });
}

bool VNKDecompressionSession::claimReading() {
  int32_t expected = 0;
  if (!shouldRead_.compare_exchange_strong(expected, 1)) return false;
  // A stop or discard clears the flag after its status: seen here, it wins.
  if (status() >= SessionStatusStopped) {
    shouldRead_.store(0);
    return false;
  }
  return true;
}

void VNKDecompressionSession::startReadingThreadIfNotStarted() {
  if (claimReading()) startReadingThread();
}

void VNKDecompressionSession::wakeReadingLoop() {
  {
    std::lock_guard lock(readWakeup_->mutex);
    ++readWakeup_->generation;
  }
  readWakeup_->cv.notify_all();
}

// Holds the session only for one step at a time, so a session its owner let go ends here.
void VNKDecompressionSession::runReadingLoop(const Weak& weak, const std::shared_ptr<ReadWakeup>& wakeup) {
  int emptyReads = 0;
  for (;;) {
    uint64_t generation;
    {
      std::lock_guard lock(wakeup->mutex);
      generation = wakeup->generation;
    }
    ReadStep step;
    {
      auto session = weak.lock();
      if (!session) return;
      step = session->shouldRead_.load() == 0 ? ReadStep::Leave : session->readNextSample();
      if (step == ReadStep::Leave) {
        session->endOfReading();
        return;
      }
    }
    if (step == ReadStep::Continue) {
      emptyReads = 0;
      continue;
    }
    const int64_t micros = std::min<int64_t>(kMaximumReadWaitMicroseconds, int64_t(10) << std::min(emptyReads, 10));
    ++emptyReads;
    std::unique_lock lock(wakeup->mutex);
    wakeup->cv.wait_for(lock, std::chrono::microseconds(micros), [&] { return wakeup->generation != generation; });
  }
}

VNKDecompressionSession::ReadStep VNKDecompressionSession::readNextSample() {
  int32_t trackIndex = 0;
  SampleBuffer::Ptr sample = asset_->nextSampleBufferForTrackIndex(&trackIndex);
  if (!sample) {
    if (asset_->finishedReading()) {
      if (compareAndSetStatus(SessionStatusBuffering, SessionStatusAllRead) ||
          compareAndSetStatus(SessionStatusReady, SessionStatusAllRead)) {
        if (!(isStillImageKind() && playbackDuration().seconds() >= 10)) postEndReports(true, false);
      }
      return ReadStep::Leave;
    }
    if (isStillImageKind()) {
      // The picture could not be read: the item is skipped.
      logMessage(QStringLiteral("Error: Image could not be decoded. Skipping item '%1'").arg(displayName()),
                 VNKLogLevelError, true);
      if (compareAndSetStatus(SessionStatusBuffering, SessionStatusAllDecompressed) ||
          compareAndSetStatus(SessionStatusReady, SessionStatusAllDecompressed)) {
        setPlaybackPTS(storedDuration());
        shouldRead_.store(0);
        {
          std::lock_guard lock(readinessMutex_);
          setReadyForPlayback(true);
        }
        postReportToCurrentDelegate([](VNKDecompressionSessionDelegate& delegate, VNKSessionBase& session) {
          delegate.decompressionSessionIsReadyForPlayback(&session);
          delegate.decompressionSessionDidReadAllFrames(&session);
          delegate.decompressionSessionDidDecompressAllFrames(&session);
        });
      }
      return ReadStep::Leave;
    }
    return ReadStep::NothingYet;
  }

  switch (sample->mediaType()) {
    case kMediaTypeClosedCaption:
      if (closedCaptionQueue_) {
        // Nothing takes captions from a file item: keep no more than a buffer's worth.
        while (closedCaptionQueue_->bufferCount() >= videoBufferQueueCapacity_.load()) closedCaptionQueue_->dequeue();
        closedCaptionQueue_->enqueue(sample);
      }
      break;
    case kMediaTypeAudio:
      routeAudioSample(sample, trackIndex);
      break;
    case kMediaTypeVideo:
      routeVideoSample(sample);
      break;
    default:
      break;
  }
  return ReadStep::Continue;
}

void VNKDecompressionSession::routeAudioSample(const SampleBuffer::Ptr& sample, int32_t trackIndex) {
  if (audioEngine_ && audioEngineRunning_.load() && trackIndex >= 0) {
    audioEngine_->processBuffer(sample, uint64_t(trackIndex), true);
  }
  if (isAudioOnlyKind()) audioOnlySampleWasRead();
}

void VNKDecompressionSession::audioOnlySampleWasRead() {
  if (audioSamplesBuffered_.load() >= audioOnlyPauseThreshold()) {
    int32_t expected = 1;
    shouldRead_.compare_exchange_strong(expected, 0);
  }
  std::lock_guard lock(readinessMutex_);
  // A quick scrub waits here too: its picture stays in the queue, so no new one announces it.
  const bool scrubWaits = scrubbingTriggerToken_.load() != 0;
  if (isReadyForPlayback() && !scrubWaits) return;
  if (audioSamplesBuffered_.load() >= kAudioOnlyFramesForReadiness) {
    compareAndSetStatus(SessionStatusBuffering, SessionStatusReady);
  } else if (status() != SessionStatusAllRead) {
    return;
  }
  if (scrubWaits) removeScrubTrigger();
  setReadyForPlayback(true);
  if (videoBufferQueue_->isEmpty()) {
    if (SampleBuffer::Ptr black = makeBlackPicture()) videoBufferQueue_->enqueue(std::move(black));
  }
  postReportToCurrentDelegate([](VNKDecompressionSessionDelegate& delegate, VNKSessionBase& session) {
    delegate.decompressionSessionIsReadyForPlayback(&session);
  });
}

void VNKDecompressionSession::routeVideoSample(const SampleBuffer::Ptr& sample) {
  videoSamplesSinceAudio_.fetch_add(1);
  if (compressedBufferQueue_->enqueue(sample)) numberOfFramesBuffered_.fetch_add(1);
  numberOfFramesRead_.fetch_add(1);
  if (!compressedBufferQueue_->isEmpty()) {
    int32_t expected = 0;
    if (shouldDecode_.compare_exchange_strong(expected, 1)) startDecodingThread();
  }

  const int32_t allowed = allowedBufferSize_.load();
  const int64_t inFlight = framesInFlightOutsideDecoder();
  const bool full = double(compressedBufferQueue_->bufferCount()) >= 0.2 * double(allowed) || inFlight >= allowed;
  // However the audio goes, no more than a second beyond the allowance is kept in flight.
  const bool ceiling = inFlight >= int64_t(allowed) + ceilFramerate();
  const bool audioIsThere = audioConditionIsMet();
  if (!(full && !sample->doNotDisplay() && audioIsThere) && !ceiling) return;
  if (!audioIsThere) audioWaitGaveUp_.store(true);
  // Pictures decoded before the audio was there were not ready then.
  checkReadiness();
  int32_t expected = 1;
  if (!shouldRead_.compare_exchange_strong(expected, 0)) return;
  // The decoding loop may have ended meanwhile, having found reading still running: without it
  // nobody would resume reading, so a pause that no longer holds is taken back.
  if (shouldDecode_.load() == 0 && readingHasRoom()) claimReading();
}

void VNKDecompressionSession::endOfReading() {
  if (status() != SessionStatusAllRead) return;
  // Until the decoding loop has decoded every compressed sample and ended.
  videoDecompressionQueue_->sync([] {});
  if (status() == SessionStatusAllRead) {
    if (decoder_) decoder_->finish();
    unorderedPTSArray_.clear();
    unorderedCount_.store(0);
    if (compareAndSetStatus(SessionStatusAllRead, SessionStatusAllDecompressed)) {
      // Every picture to play is in the picture queue: the decoder's threads and buffers go now,
      // not when the session does.
      releaseDecoder();
      if (!(isStillImageKind() && playbackDuration().seconds() >= 10)) postEndReports(false, true);
    }
  }
  std::lock_guard lock(readinessMutex_);
  if (!isReadyForPlayback() || scrubbingTriggerToken_.load() != 0) {
    setReadyForPlayback(true);
    removeScrubTrigger();
    postReportToCurrentDelegate([](VNKDecompressionSessionDelegate& delegate, VNKSessionBase& session) {
      delegate.decompressionSessionIsReadyForPlayback(&session);
    });
  }
}

SampleBuffer::Ptr VNKDecompressionSession::makeBlackPicture() const {
  const QSizeF size = decompressSize();
  const uint32_t format = bufferFormat();
  const MediaTime frame = naturalFrameDuration();
  if (!frame.isNumeric()) return nullptr;
  auto picture = PixelBuffer::create(int32_t(size.width()), int32_t(size.height()), format);
  if (!picture) return nullptr;
  if (format == kPixelFormat_422YpCbCr8) {
    static constexpr uint8_t kBlack[4] = {0x80, 0x10, 0x80, 0x10};
    const size_t rowBytes = PixelBuffer::minimumBytesPerRow(format, picture->width());
    for (int32_t y = 0; y < picture->height(); ++y) {
      uint8_t* row = picture->row(y);
      for (size_t x = 0; x + 4 <= rowBytes; x += 4) std::memcpy(row + x, kBlack, 4);
    }
  }
  FormatDescription::Ptr description = FormatDescription::createForImageBuffer(*picture);
  if (!description) return nullptr;
  return SampleBuffer::createForImageBuffer(
      picture, description, SampleTimingInfo{frame, MediaTime::make(0, frame.timescale()), MediaTime::invalid()});
}
