/*
 * Supplies the shared half of a playback session: position keeping, report delivery, and an audio
 * hand-out that covers gaps with silence and later drops the same amount to get back in step.
 * Sessions fill the queues and the ring buffer; the consumer draws from them here, and a scrub or
 * a look at the head picture moves the stored position from which elapsed and remaining time are
 * read. Settings and position sit behind one mutex, the audio buffers behind a second and the
 * decoding counters behind a third. None is recursive, so code holding one must not call an
 * accessor that locks it again.
 */
#include "VNKSessionBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "PixelBuffer.h"
#include "VNKAssetReader.h"
#include "VNKCircularBuffer.h"
#include "VNKImageAssetReader.h"
#include "VNKLogController.h"

namespace {

// One row pairs a nominal rate with its exact frame duration, frameDuration / timeScale seconds:
// 29.97 stands for 1001/30000 s.
struct SnappedRate {
  double framesPerSecond;
  int64_t frameDuration;
  int32_t timeScale;
};

// Tested in this order.
constexpr SnappedRate kSnappedRates[] = {
    {23.98, 1001, 24000}, {24, 1000, 24000}, {25, 1000, 25000}, {29.97, 1001, 30000},
    {30, 1000, 30000},    {50, 1000, 50000}, {60, 1000, 60000},
};

void logWarning(const QString& message) {
  VNKLogController::sharedLogController().logMessage(message, VNKLogLevelWarning, false);
}

}  // namespace

VNKSessionBase::VNKSessionBase(std::weak_ptr<VNKDecompressionSessionDelegate> delegate,
                               std::shared_ptr<DispatchQueue> delegateQueue)
    : duration_(MediaTime::make(250, 25)),
      delegate_(std::move(delegate)),
      bufferFormat_(kPixelFormat_422YpCbCr8),
      delegateQueue_(std::move(delegateQueue)) {
  // The default is interleaved 16-bit stereo, so one frame takes 2 channels × 2 bytes = 4 bytes.
  // The byte arithmetic of the audio hand-out rests on mBytesPerFrame, which has to agree with the
  // channel and bit counts.
  outputAudioStreamBasicDescription_.mSampleRate = 48000;
  outputAudioStreamBasicDescription_.mFormatID = kAudioFormatLinearPCM;
  outputAudioStreamBasicDescription_.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
  outputAudioStreamBasicDescription_.mBytesPerPacket = 4;
  outputAudioStreamBasicDescription_.mFramesPerPacket = 1;
  outputAudioStreamBasicDescription_.mBytesPerFrame = 4;
  outputAudioStreamBasicDescription_.mChannelsPerFrame = 2;
  outputAudioStreamBasicDescription_.mBitsPerChannel = 16;
}

VNKSessionBase::~VNKSessionBase() = default;

// Configuration

void VNKSessionBase::setOutputAudioStreamBasicDescription(const AudioStreamBasicDescription& description) {
  std::lock_guard lock(stateMutex_);
  outputAudioStreamBasicDescription_ = description;
}

AudioStreamBasicDescription VNKSessionBase::outputAudioStreamBasicDescription() const {
  std::lock_guard lock(stateMutex_);
  return outputAudioStreamBasicDescription_;
}

void VNKSessionBase::setBufferFormat(uint32_t bufferFormat) { bufferFormat_.store(bufferFormat); }

void VNKSessionBase::setKeepTransparency(bool keepTransparency) { keepTransparency_.store(keepTransparency); }

void VNKSessionBase::setDecompressSize(const QSizeF& decompressSize) {
  std::lock_guard lock(stateMutex_);
  decompressSize_ = decompressSize;
}

QSizeF VNKSessionBase::decompressSize() const {
  std::lock_guard lock(stateMutex_);
  return decompressSize_;
}

bool VNKSessionBase::setStartPosition(double) { return true; }
bool VNKSessionBase::setInPoint(double) { return true; }
bool VNKSessionBase::setOutPoint(double) { return true; }

void VNKSessionBase::setDuration(const MediaTime& duration) {
  std::lock_guard lock(stateMutex_);
  duration_ = duration;
}

void VNKSessionBase::setOutputFrameDuration(const MediaTime&) {}

void VNKSessionBase::setOutputVolume(double) {}

void VNKSessionBase::setReadAheadBufferInSeconds(double seconds) {
  // NaN is tested first because std::clamp would pass it through, every comparison with it being
  // false. Otherwise 0.2 becomes 1 and 30 becomes 10.
  readAheadBufferInSeconds_.store(std::isnan(seconds) ? 1.0 : std::clamp(seconds, 1.0, 10.0));
}

void VNKSessionBase::setDisplayName(const QString& displayName) {
  std::lock_guard lock(stateMutex_);
  displayName_ = displayName;
}

QString VNKSessionBase::displayName() const {
  std::lock_guard lock(stateMutex_);
  return displayName_;
}

// Control

void VNKSessionBase::setDelegate(std::weak_ptr<VNKDecompressionSessionDelegate> delegate) {
  std::lock_guard lock(stateMutex_);
  delegate_ = std::move(delegate);
}

std::shared_ptr<VNKDecompressionSessionDelegate> VNKSessionBase::delegate() const {
  std::lock_guard lock(stateMutex_);
  // The lock yields a strong pointer, or null once the delegate is gone, so a caller that tests
  // the result can go on using it without the mutex.
  return delegate_.lock();
}

bool VNKSessionBase::startBuffering() { return true; }
void VNKSessionBase::stopBuffering() {}
void VNKSessionBase::discard() {}
void VNKSessionBase::setAllowedBufferPercentage(double) {}

void VNKSessionBase::scrubToTime(double seconds, bool quickly, bool precisely) {
  scrubToTime(seconds, quickly, precisely, false);
}

// Rounds down to a whole number of head-picture durations, counted from time zero. With a duration
// of 1001/30000, 1 s gives 30000 units, 29 whole frames and the position 29029/30000. The three
// flags play no part here.
void VNKSessionBase::scrubToTime(double seconds, bool, bool, bool) {
  const SampleBuffer::Ptr head = videoBufferQueue_ ? videoBufferQueue_->head() : nullptr;
  if (!head) return;
  const MediaTime frame = head->duration();
  if (!frame.isNumeric() || frame.value() <= 0) return;
  // Works in the head picture's timescale so the frame division below is exact integer arithmetic.
  // The range test has to precede the cast, since converting NaN or an oversized double to int64_t
  // is undefined.
  const double units = std::trunc(double(frame.timescale()) * seconds);
  // Outside ±2^62 the position has no meaning; leave it.
  if (!std::isfinite(units) || std::fabs(units) > 4.6e18) return;
  const int64_t value = int64_t(units);
  int64_t frames = value / frame.value();
  // Integer division rounds toward zero, which for a negative time is the later frame. At -0.5 s,
  // -15000 / 1001 gives -14, and the step down to -15 keeps the rounding downward.
  if (value % frame.value() != 0 && value < 0) --frames;
  setPlaybackPTS(MediaTime::make(frames * frame.value(), frame.timescale()));
}

// Reports

void VNKSessionBase::postReportToCurrentDelegate(Report report) {
  if (!delegateQueue_) return;
  // The delegate is fixed here, so a setDelegate call made before delivery does not redirect this
  // report. The session is captured weakly, so a waiting report does not prolong its life; it is
  // locked again for as long as the report runs.
  auto target = delegate();
  if (!target) return;
  delegateQueue_->async([target = std::move(target), session = weak_from_this(), report = std::move(report)] {
    if (auto self = session.lock()) report(*target, *self);
  });
}

void VNKSessionBase::postReportToDelegateOnDelivery(Report report) {
  if (!delegateQueue_) return;
  delegateQueue_->async([session = weak_from_this(), report = std::move(report)] {
    auto self = session.lock();
    if (!self) return;
    // Looking the delegate up inside the queued block lets a setDelegate call made after posting
    // take effect, and drops the report if no delegate is left.
    if (auto target = self->delegate()) report(*target, *self);
  });
}

// Output

SampleBuffer::Ptr VNKSessionBase::nextVideoSampleBufferWithFieldToRender(int32_t*) { return nextVideoSampleBuffer(); }

SampleBuffer::Ptr VNKSessionBase::nextVideoSampleBuffer() { return nullptr; }

SampleBuffer::Ptr VNKSessionBase::videoBufferHead() {
  SampleBuffer::Ptr head = videoBufferQueue_ ? videoBufferQueue_->head() : nullptr;
  // An empty queue leaves the position where the last picture put it.
  if (head) setPlaybackPTS(head->presentationTimeStamp());
  return head;
}

SampleBuffer::Ptr VNKSessionBase::nextClosedCaptionSampleBuffer() {
  return closedCaptionQueue_ ? closedCaptionQueue_->dequeue() : nullptr;
}

void VNKSessionBase::logAudioLateIfAny() {
  // The exchange reads and clears in one step, so each stretch of silence is reported once.
  const uint64_t late = audioSamplesLateToLog_.exchange(0);
  if (late != 0) logWarning(QStringLiteral("Warning: Audio was late by %1 samples").arg(late));
}

// Answers from the ring buffer in place when it holds enough, otherwise from the temporary block
// padded with silence. At 4 bytes per frame, a request for 1920 frames needs 7680 bytes; with 4000
// buffered, 3680 bytes of silence are added and owed. Once more than 23040 bytes are buffered, up
// to that debt is dropped.
const uint8_t* VNKSessionBase::nextAudioSamples(uint64_t numberOfSamples) {
  const uint64_t bytesPerFrame = outputAudioStreamBasicDescription().mBytesPerFrame;
  std::lock_guard lock(audioPathMutex_);
  VNKCircularBuffer* ring = circularAudioBuffer_.get();

  // What the previous call handed out is consumed only now, so its pointer stayed valid.
  const int64_t handedOut = lastAudioReadSize_.exchange(0);
  if (handedOut != 0 && ring) ring->advanceReadPointer(uint64_t(handedOut));

  // The bound keeps both need and 3 * need below from overflowing; the zero test also protects the
  // divisions by bytesPerFrame.
  if (bytesPerFrame == 0 || numberOfSamples > std::numeric_limits<uint64_t>::max() / (3 * bytesPerFrame)) {
    return nullptr;
  }
  const uint64_t need = numberOfSamples * bytesPerFrame;
  uint64_t avail = ring ? ring->availableBytesForReading() : 0;

  // Make up for inserted silence while more than three requests' worth stays buffered.
  const uint64_t debt = audioBytesToDiscard_.load();
  if (debt != 0 && avail > 3 * need) {
    // The drop stops at three requests' worth, so catching up cannot itself cause a shortage. With
    // 30000 bytes buffered, 7680 needed and 3680 owed, the smaller of 3680 and 6960 goes, and
    // 26320 remain.
    const uint64_t drop = std::min(debt, avail - 3 * need);
    logAudioLateIfAny();
    logWarning(QStringLiteral("Warning: Dropped %1 audio samples to keep sync").arg(drop / bytesPerFrame));
    // A debt is only worked off when avail is above zero, which implies a ring, so the pointer
    // needs no test here.
    ring->advanceReadPointer(drop);
    audioBytesToDiscard_.fetch_sub(drop);
    audioSamplesBuffered_.fetch_sub(int32_t(drop / bytesPerFrame));
    avail -= drop;
  }

  if (need > avail) {
    // Short: what there is, then silence, which becomes debt. A request beyond the temporary
    // block has no answer and changes nothing.
    if (!tempAudioBuffer_ || need > tempAudioBufferSize_) return nullptr;
    uint8_t* block = tempAudioBuffer_.get();
    if (avail > 0) {
      std::memcpy(block, ring->getReadPointer(), avail);
      // Only the bytes that came from the ring are noted, not the whole request: the next call
      // advances the read pointer by this amount, and the silence never was in the ring.
      lastAudioReadSize_.store(int64_t(avail));
      audioSamplesBuffered_.fetch_sub(int32_t(avail / bytesPerFrame));
    } else if (audioSamplesLateToLog_.load() > 48000) {
      logAudioLateIfAny();
    }
    std::memset(block + avail, 0, need - avail);
    audioBytesToDiscard_.fetch_add(need - avail);
    audioSamplesLateToLog_.fetch_add((need - avail) / bytesPerFrame);
    return block;
  }

  logAudioLateIfAny();
  audioSamplesBuffered_.fetch_sub(int32_t(numberOfSamples));
  // The read pointer stays put until the next call, so these bytes still count as available in the
  // ring while the caller reads them.
  lastAudioReadSize_.store(int64_t(need));
  return ring->getReadPointer();
}

void VNKSessionBase::installAudioBuffers(std::unique_ptr<VNKCircularBuffer> circularAudioBuffer,
                                         uint64_t temporaryFrames) {
  const uint64_t bytes = temporaryFrames * outputAudioStreamBasicDescription().mBytesPerFrame;
  // Declared before the lock so that they are destroyed after it is released: the old buffers are
  // freed without holding up the audio path. With the default format and size the new block takes
  // 2002 × 4 = 8008 bytes.
  std::unique_ptr<VNKCircularBuffer> previousRing;
  std::unique_ptr<uint8_t[]> previousBlock;
  std::lock_guard lock(audioPathMutex_);
  previousRing = std::exchange(circularAudioBuffer_, std::move(circularAudioBuffer));
  previousBlock = std::exchange(tempAudioBuffer_, bytes ? std::make_unique<uint8_t[]>(bytes) : nullptr);
  tempAudioBufferSize_ = bytes;
  // A read still pending belongs to the old ring; left in place, it would make the next hand-out
  // skip that many bytes of the new one.
  lastAudioReadSize_.store(0);
}

VNKCircularBuffer* VNKSessionBase::circularAudioBuffer() const {
  std::lock_guard lock(audioPathMutex_);
  // The mutex covers only the fetch of the pointer. The ring remains owned here, and the pointer
  // is good until installAudioBuffers replaces it.
  return circularAudioBuffer_.get();
}

// Position and timing

MediaTime VNKSessionBase::playbackPTS() const {
  std::lock_guard lock(stateMutex_);
  return playbackPTS_;
}

void VNKSessionBase::setPlaybackPTS(const MediaTime& playbackPTS) {
  std::lock_guard lock(stateMutex_);
  playbackPTS_ = playbackPTS;
}

MediaTime VNKSessionBase::storedDuration() const {
  std::lock_guard lock(stateMutex_);
  return duration_;
}

MediaTime VNKSessionBase::outputFrameDuration() const {
  std::lock_guard lock(stateMutex_);
  return outputFrameDuration_;
}

void VNKSessionBase::storeOutputFrameDuration(const MediaTime& outputFrameDuration) {
  std::lock_guard lock(stateMutex_);
  outputFrameDuration_ = outputFrameDuration;
}

MediaTime VNKSessionBase::playbackDuration() const { return storedDuration(); }

MediaTime VNKSessionBase::elapsedTime() const {
  const MediaTime position = playbackPTS();
  // The position is invalid until a picture or a scrub sets it; that counts as nothing played, and
  // remainingTime then answers the whole duration.
  return position.isValid() ? position : MediaTime::zero();
}

MediaTime VNKSessionBase::remainingTime() const {
  const MediaTime position = playbackPTS();
  return position.isValid() ? playbackDuration() - position : playbackDuration();
}

MediaTime VNKSessionBase::frameRateAsCMTime() const { return MediaTime::make(1, 1); }

// The rate 30000/1001 is about 29.97003, so it snaps to 1001/30000. 60000/1001 is about 59.94, too
// far from 60 to snap, and is inverted below to 1001/60000.
MediaTime VNKSessionBase::naturalFrameDuration() const {
  const MediaTime rate = frameRateAsCMTime();
  if (!rate.isNumeric()) return MediaTime::invalid();
  const double framesPerSecond = rate.seconds();
  for (const SnappedRate& snapped : kSnappedRates) {
    if (std::fabs(framesPerSecond - snapped.framesPerSecond) <= 0.01) {
      return MediaTime::make(snapped.frameDuration, snapped.timeScale);
    }
  }
  // The rate's value becomes the timescale of the result, so it must be positive and fit in 32
  // bits.
  if (rate.value() <= 0 || rate.value() > std::numeric_limits<int32_t>::max()) return MediaTime::invalid();
  return MediaTime::make(rate.timescale(), int32_t(rate.value()));
}

// Queries

bool VNKSessionBase::isValid() const { return false; }
bool VNKSessionBase::isFinishedPlaying() const { return false; }
bool VNKSessionBase::shouldInverseFieldOrder() const { return false; }
double VNKSessionBase::bufferCompletionPercentage() const { return 1.0; }
std::shared_ptr<VNKAssetReader> VNKSessionBase::asset() const { return nullptr; }

QSizeF VNKSessionBase::decodedFrameSize() const {
  // The reader is fetched once and held, so the one tested is the one asked, even if asset() would
  // answer differently a moment later.
  const auto reader = asset();
  return reader ? reader->decodedFrameSize() : QSizeF(0, 0);
}

QSizeF VNKSessionBase::displaySize() const {
  const auto reader = asset();
  return reader ? reader->displaySize() : QSizeF(0, 0);
}

int32_t VNKSessionBase::fieldOrder() const {
  const auto reader = asset();
  return reader ? reader->fieldOrder() : 0;
}

MediaTime VNKSessionBase::duration() const {
  const auto reader = asset();
  return reader ? reader->duration() : MediaTime::zero();
}

// Without an asset the cast receives null and gives null, so the answer is false.
bool VNKSessionBase::isStillImage() const { return dynamic_cast<const VNKImageAssetReader*>(asset().get()) != nullptr; }

QString VNKSessionBase::debugDescription() const { return QString(); }

// Performance

int32_t VNKSessionBase::diskReadPerformanceCpt() { return 0; }
double VNKSessionBase::diskReadPerformanceElapsedTime() { return 0; }
int32_t VNKSessionBase::decompressionPerformanceCpt() { return 0; }
double VNKSessionBase::decompressionPerformanceElapsedTime() { return 0; }

void VNKSessionBase::addDecompressionPerformance(int32_t frames, double seconds) {
  std::lock_guard lock(performanceSync_);
  decompressionPerformanceCpt_ += frames;
  decompressionPerformanceElapsedTime_ += seconds;
}

// Taking the count also resets it, so each answer covers only the frames added since the previous
// one. The elapsed time is taken and reset separately in the same way.
int32_t VNKSessionBase::takeDecompressionPerformanceCpt() {
  std::lock_guard lock(performanceSync_);
  return std::exchange(decompressionPerformanceCpt_, 0);
}

double VNKSessionBase::takeDecompressionPerformanceElapsedTime() {
  std::lock_guard lock(performanceSync_);
  return std::exchange(decompressionPerformanceElapsedTime_, 0.0);
}
