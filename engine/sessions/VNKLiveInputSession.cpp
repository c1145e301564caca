/*
 * Plays a live source by letting capture push and playback pull at their own rates. Each captured
 * frame goes into queues of pictures, audio and captions, which are trimmed to a set length, and a
 * hand-out takes as many pictures as the output's time line asks for, converting one audio sample
 * into the ring with each. Two running sums, the input time taken and the output time handed out,
 * decide whether a picture is shown, dropped or repeated. startBuffering() has to come before any
 * frame can arrive, since it makes the queues and then registers with the source. handOutMutex_
 * guards the time lines, converter and ring writes; reports leave through the delegate queue.
 */
#include "VNKLiveInputSession.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "AudioConverter.h"
#include "SessionContent.h"
#include "SessionStatus.h"
#include "UserDefaults.h"
#include "VNKAssetReader.h"
#include "VNKAudioUtility.h"
#include "VNKCCUtilities.h"
#include "VNKCircularBuffer.h"
#include "VNKDeviceControllerProtocol.h"
#include "VNKLogController.h"

namespace {

// What the converter's input procedure answers once it has handed the sample over.
constexpr int32_t kNoMoreInputData = -1;

void writeToConsole(const char* line) { std::fprintf(stderr, "%s\n", line); }

// A steady clock keeps the measured silence between frames independent of changes to the system's
// wall time.
double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// ceil(frames × outRate / inRate), exactly when both rates are whole numbers.
uint64_t outputFramesFor(uint64_t frames, double inRate, double outRate) {
  // Written as negated comparisons so that a rate that is not a number also leaves the frame count
  // unchanged.
  if (!(inRate > 0) || !(outRate > 0) || inRate == outRate) return frames;
  // These limits keep the product below 2^63, so the integer arithmetic cannot overflow; larger or
  // fractional values take the floating-point path.
  if (inRate == std::floor(inRate) && outRate == std::floor(outRate) && inRate < 4.0e9 && outRate < 4.0e9 &&
      frames < (uint64_t(1) << 31)) {
    const uint64_t in = uint64_t(inRate);
    const uint64_t out = uint64_t(outRate);
    // Adding in - 1 rounds the division up: 1601 frames from 48000 to 44100 Hz give 70652099 /
    // 48000, which is 1471 where plain division would give 1470.
    return (frames * out + in - 1) / in;
  }
  return uint64_t(std::ceil(double(frames) * outRate / inRate));
}

}  // namespace

// Construction

VNKLiveInputSession::Ptr VNKLiveInputSession::initWithLiveSource(
    VNKLiveSource::Ptr liveSource, std::weak_ptr<VNKDecompressionSessionDelegate> delegate,
    std::shared_ptr<DispatchQueue> delegateQueue, Clock clock, UserDefaults* defaults) {
  if (!liveSource) return nullptr;
  if (!clock) clock = steadySeconds;
  UserDefaults& settings = defaults ? *defaults : UserDefaults::standardUserDefaults();
  auto session = std::make_shared<VNKLiveInputSession>(PrivateTag{}, std::move(liveSource), std::move(delegate),
                                                       std::move(delegateQueue), std::move(clock), settings);
  // The report is posted rather than made here, so the caller can receive the session first. The
  // block holds the session weakly and does nothing once it is gone, or once its status has moved
  // on from Created.
  if (const auto& queue = session->delegateQueue()) {
    queue->async([weak = Weak(session)] {
      const Ptr self = weak.lock();
      if (!self || !self->compareAndSetStatus(SessionStatusCreated, SessionStatusInitialized)) return;
      if (const auto target = self->delegate()) target->decompressionSessionDidInitialize(self.get());
    });
  }
  return session;
}

// Needs a live source that is not null, which initWithLiveSource() has checked. A buffer size
// setting below the minimum gives the minimum, and both time lines start at zero.
VNKLiveInputSession::VNKLiveInputSession(PrivateTag, VNKLiveSource::Ptr liveSource,
                                         std::weak_ptr<VNKDecompressionSessionDelegate> delegate,
                                         std::shared_ptr<DispatchQueue> delegateQueue, Clock clock,
                                         UserDefaults& defaults)
    : VNKSessionBase(std::move(delegate), std::move(delegateQueue)),
      liveSource_(std::move(liveSource)),
      clock_(std::move(clock)),
      liveBufferSize_(int32_t(std::clamp<qint64>(defaults.integerForKey(kLiveInputBufferSizeDefault),
                                                 kMinimumLiveBufferSize, std::numeric_limits<int32_t>::max()))),
      dequeueEndTimeStamp_(MediaTime::zero()),
      outTimeStamp_(MediaTime::zero()) {
  setContent(SessionContentHasAudio);
  setPlaybackPTS(MediaTime::zero());
  if (const auto input = liveSource_->input()) setBufferFormat(input->bufferFormat());
}

// The source was given a bare pointer to this session, so it must be taken back before the memory
// goes.
VNKLiveInputSession::~VNKLiveInputSession() { unregister(); }

// Configuration

void VNKLiveInputSession::setOutputAudioStreamBasicDescription(const AudioStreamBasicDescription& description) {
  VNKSessionBase::setOutputAudioStreamBasicDescription(description);
  const auto input = liveSource_->input();
  setInputAudioFormatDescription(input ? input->audioFormatDescription() : nullptr);
  const FormatDescription::Ptr inputFormat = inputAudioFormatDescription();
  // Without an input audio format there is nothing to convert from; the converter and ring stay as
  // they were.
  if (!inputFormat || !inputFormat->audioStreamBasicDescription()) return;
  const AudioStreamBasicDescription& inputDescription = *inputFormat->audioStreamBasicDescription();

  // A hand-out uses the converter and the ring under this mutex, so neither can be replaced in the
  // middle of a conversion.
  std::lock_guard lock(handOutMutex_);
  audioConverter_.reset();
  if (!VNKAudioUtility::isAudioFormat(inputDescription, description)) {
    audioConverter_ = AudioConverter::create(inputDescription, description);
    if (!audioConverter_) writeToConsole("Failed to create audio converter");
  }
  QString name = liveSource_->displayName();
  if (name.isEmpty()) name = kDefaultRingBufferName;
  // Bytes for kAudioBufferSeconds of output: 8 bytes per frame at 48000 Hz make 384000 bytes for
  // each second. A zero, negative or non-finite product gives capacity 0, since converting such a
  // value to an integer would not be defined.
  const double bytes = double(description.mBytesPerFrame) * description.mSampleRate * kAudioBufferSeconds;
  const uint64_t capacity = bytes > 0 && std::isfinite(bytes) ? uint64_t(bytes) : 0;
  installAudioBuffers(std::make_unique<VNKCircularBuffer>(name, capacity), kTemporaryAudioFrames);
}

// Each hand-out reads the stored duration afresh, so a change applies from the next one on; the
// output time already counted stays as it is.
void VNKLiveInputSession::setOutputFrameDuration(const MediaTime& outputFrameDuration) {
  storeOutputFrameDuration(outputFrameDuration);
}

void VNKLiveInputSession::setInputAudioFormatDescription(FormatDescription::Ptr formatDescription) {
  std::lock_guard lock(formatMutex_);
  inputAudioFormatDescription_ = std::move(formatDescription);
}

FormatDescription::Ptr VNKLiveInputSession::inputAudioFormatDescription() const {
  std::lock_guard lock(formatMutex_);
  // Answers a shared pointer copied under the lock, so the caller's description lives on when
  // another one replaces it.
  return inputAudioFormatDescription_;
}

// Control

bool VNKLiveInputSession::startBuffering() {
  // Fetched once, before registering; its running state is the answer at the end.
  const auto input = liveSource_->input();
  {
    std::lock_guard lock(registrationMutex_);
    // Registered already: its queues are in use by the capture thread.
    if (!registered_) {
      {
        // The pulling side tests and uses these pointers under handOutMutex_. They must exist
        // before addLiveSession(), because inputDidProduceVideoBuffer() uses them without a null
        // check.
        std::lock_guard handOut(handOutMutex_);
        audioBufferQueue_ = BufferQueue::create(BufferQueue::Ordering::Unsorted);
        videoBufferQueue_ = BufferQueue::create(BufferQueue::Ordering::Unsorted);
        closedCaptionQueue_ = BufferQueue::create(BufferQueue::Ordering::Unsorted);
      }
      // Silence is counted from here, so the first hand-outs do not report missing frames before
      // the source had time to deliver.
      lastReceivedFrameTime_.store(clock_());
      liveSource_->addLiveSession(this);
      registered_ = true;
      setStatus(SessionStatusReady);
    }
  }
  // Tells whether the input runs, not whether registration took place: with a stopped input the
  // session is registered all the same and answers false.
  return input && input->isRunning();
}

// Does nothing: the session stays registered and goes on taking frames until discard() or its
// destruction.
void VNKLiveInputSession::stopBuffering() {}

void VNKLiveInputSession::discard() { unregister(); }

// May be called repeatedly: registered_ turns the destructor's call after discard() into a no-op.
// The mutex keeps it from crossing a registration in startBuffering().
void VNKLiveInputSession::unregister() {
  std::lock_guard lock(registrationMutex_);
  if (!registered_) return;
  liveSource_->removeLiveSession(this);
  registered_ = false;
}

// Capture

void VNKLiveInputSession::inputDidProduceVideoBuffer(const std::shared_ptr<SampleBuffer>& videoBuffer,
                                                     const std::shared_ptr<SampleBuffer>& audioBuffer,
                                                     const std::shared_ptr<SampleBuffer>& closedCaptionBuffer,
                                                     const std::shared_ptr<const VNKTimeValue>& timecode) {
  (void)timecode;
  // Every delivery counts as a sign of life, even one without a picture.
  lastReceivedFrameTime_.store(clock_());
  if (audioBuffer) audioBufferQueue_->enqueue(audioBuffer);
  if (videoBuffer) videoBufferQueue_->enqueue(videoBuffer);
  if (closedCaptionBuffer) {
    closedCaptionQueue_->enqueue(closedCaptionBuffer);
  } else {
    // An empty caption stands in for a missing one, so the caption queue gains one entry per
    // delivery. It takes the picture's time and duration, or invalid times when there is no
    // picture.
    const MediaTime presentationTime = videoBuffer ? videoBuffer->presentationTimeStamp() : MediaTime::invalid();
    const MediaTime frameDuration = videoBuffer ? videoBuffer->duration() : MediaTime::invalid();
    closedCaptionQueue_->enqueue(
        VNKCCUtilities::emptyClosedCaptionSampleBuffer(ccSequenceCounter_++, presentationTime, frameDuration));
  }
  // Tested before trimming: with a buffer size of 5, the fifth picture makes the session ready,
  // and a sixth leads to one being dequeued.
  if (videoBufferQueue_->bufferCount() >= liveBufferSize_) setIsReadyForPlayback(true);

  // At most one of each is dropped per frame; a dropped picture does not count on the input's
  // time line.
  if (videoBufferQueue_->bufferCount() > liveBufferSize_) videoBufferQueue_->dequeue();
  if (audioBufferQueue_->bufferCount() > liveBufferSize_) audioBufferQueue_->dequeue();
  if (closedCaptionQueue_->bufferCount() > liveBufferSize_) closedCaptionQueue_->dequeue();
}

void VNKLiveInputSession::setIsReadyForPlayback(bool ready) {
  // The exchange lets through only the change from not ready to ready; later deliveries call this
  // again for each frame while the buffer is full and must not repeat the reports.
  const bool wasReady = readyForPlayback_.exchange(ready);
  setReadyForPlayback(ready);
  if (!ready || wasReady) return;
  postReportToDelegateOnDelivery([](VNKDecompressionSessionDelegate& delegate, VNKSessionBase& session) {
    delegate.decompressionSessionIsReadyForPlayback(&session);
    delegate.decompressionSessionDidReadAllFrames(&session);
  });
}

// Hand-out

SampleBuffer::Ptr VNKLiveInputSession::nextVideoSampleBuffer() {
  SampleBuffer::Ptr answer;
  bool buffering = false;
  {
    // The lock ends before reportNoFramesIfDue(), which calls into the delegate; that call must
    // not run with the hand-out locked.
    std::lock_guard lock(handOutMutex_);
    buffering = videoBufferQueue_ != nullptr;
    answer = handOutLocked();
  }
  // Frames are awaited only once buffering has started.
  if (buffering) reportNoFramesIfDue();
  return answer;
}

// Compares the input time taken with the end of the coming output frame. With 40 ms pictures and
// 20 ms output frames, the first call takes a picture (0 < 20), the second repeats it (40 is not
// below 40) and the third takes the next (40 < 60). With 20 ms pictures and 40 ms output frames,
// each call takes two and shows the first.
SampleBuffer::Ptr VNKLiveInputSession::handOutLocked() {
  if (!videoBufferQueue_) return nullptr;
  // After running dry, the session answers nothing until the buffer is full again, rather than
  // stuttering on single pictures.
  if (waitLiveBufferFullAgainBeforeSendingFrames_) {
    if (videoBufferQueue_->bufferCount() < liveBufferSize_) return nullptr;
    waitLiveBufferFullAgainBeforeSendingFrames_ = false;
  }

  const MediaTime frameDuration = outputFrameDuration();
  const MediaTime target = outTimeStamp_ + frameDuration;
  SampleBuffer::Ptr answer;
  if (dequeueEndTimeStamp_ < target) {
    // The input is behind: the first picture taken is shown, the others are dropped.
    while (dequeueEndTimeStamp_ < target) {
      SampleBuffer::Ptr picture = takePictureWithAudioLocked();
      if (!picture) {
        // Returning here leaves outTimeStamp_ where it is, so the time spent refilling is not
        // counted and need not be caught up by dropping pictures.
        waitLiveBufferFullAgainBeforeSendingFrames_ = true;
        return nullptr;
      }
      if (!answer) answer = std::move(picture);
    }
  } else {
    // The input is ahead: the last picture again, without audio.
    answer = lastReturnedVideoSample_;
  }

  if (answer) {
    // The position advances with each picture handed out, repeats included. With an end of 10 s
    // and 40 ms frames, the call at 9.96 s still gets its picture and moves to 10 s; the next one
    // gets null.
    const MediaTime end = storedDuration();
    const MediaTime position = playbackPTS();
    if (position >= end) {
      // The previous hand-out completed the duration.
      answer = nullptr;
    } else {
      const MediaTime next = position + frameDuration;
      setPlaybackPTS(next);
      // Reported once what is queued reaches the end: at 9.8 s of 10 s, 0.2 s of queued pictures
      // suffice. The status test keeps it to one report, which is posted because handOutMutex_ is
      // held here.
      if (next + videoBufferQueue_->duration() >= end && status() != SessionStatusAllDecompressed) {
        setStatus(SessionStatusAllDecompressed);
        postThroughHighPriorityQueue([](VNKDecompressionSessionDelegate& delegate, VNKSessionBase& session) {
          delegate.decompressionSessionDidDecompressAllFrames(&session);
        });
      }
    }
  }

  if (frameDuration.isValid()) {
    outTimeStamp_ = outTimeStamp_ + frameDuration;
  } else {
    writeToConsole("invalid outputFrameDuration");
  }
  // Stored even when null, so that once the duration is complete a repeat does not bring an old
  // picture back.
  lastReturnedVideoSample_ = answer;
  return answer;
}

SampleBuffer::Ptr VNKLiveInputSession::takePictureWithAudioLocked() {
  SampleBuffer::Ptr picture = videoBufferQueue_->dequeue();
  if (!picture) return nullptr;
  // Audio follows the pictures taken, not those shown, so the sound of a dropped picture still
  // reaches the ring and a repeated picture adds none.
  if (SampleBuffer::Ptr audio = audioBufferQueue_->dequeue()) convertAudioSampleLocked(audio);
  lastDequeuedVideoSample_ = picture;
  const MediaTime pictureDuration = picture->duration();
  // A picture without a valid duration leaves the input time line unchanged, so the loop in
  // handOutLocked() goes on to take another.
  if (pictureDuration.isValid()) dequeueEndTimeStamp_ = dequeueEndTimeStamp_ + pictureDuration;
  return picture;
}

// Audio

void VNKLiveInputSession::convertAudioSampleLocked(const SampleBuffer::Ptr& audioSample) {
  VNKCircularBuffer* ring = circularAudioBuffer();
  if (!ring) return;
  const AudioStreamBasicDescription output = outputAudioStreamBasicDescription();
  const uint64_t bytesPerFrame = output.mBytesPerFrame;
  // The room in frames is found below by dividing by this value.
  if (bytesPerFrame == 0) return;
  // One write stays within the ring's free space, which is never more than one write can take.
  const uint64_t freeBytes = std::min(ring->availableBytesForWriting(), ring->bufferSize());
  const int64_t sampleFrames = std::max<int64_t>(audioSample->numSamples(), 0);

  if (!audioConverter_) {
    const BlockBuffer& data = audioSample->dataBuffer();
    // A sample is copied whole or not at all; one larger than the free space is dropped and not
    // counted.
    if (data.isEmpty() || data.size() > freeBytes) return;
    std::memcpy(ring->getWritePointer(), data.data(), data.size());
    ring->advanceWritePointer(data.size());
    audioSamplesBuffered_.fetch_add(int32_t(sampleFrames));
    return;
  }

  // The member keeps the sample alive, because the input procedure hands out pointers into its
  // bytes rather than copies.
  currentAudioSample_ = audioSample;
  const AudioStreamBasicDescription& source = audioConverter_->sourceFormat();
  const uint64_t wantedFrames = outputFramesFor(uint64_t(sampleFrames), source.mSampleRate, output.mSampleRate);
  // The smallest of what the sample yields, what the ring can take and what a 32-bit byte size can
  // express. If 1471 frames are wanted and the ring has room for 1000, 1000 are requested.
  const uint64_t roomFrames = std::min<uint64_t>({wantedFrames, freeBytes / bytesPerFrame,
                                                  std::numeric_limits<uint32_t>::max() / bytesPerFrame});
  const std::shared_ptr<const FormatDescription>& sampleFormat = audioSample->formatDescription();
  const uint32_t inputChannels = sampleFormat && sampleFormat->audioStreamBasicDescription()
                                     ? sampleFormat->audioStreamBasicDescription()->mChannelsPerFrame
                                     : source.mChannelsPerFrame;

  bool handedOver = false;
  AudioBuffer inputBuffer;
  auto inputProc = [this, &handedOver, &inputBuffer, inputChannels](AudioConverterInputData& data) -> int32_t {
    // The converter may ask again within one call. The sample is given once; after that, zero
    // packets with kNoMoreInputData end the request.
    if (handedOver || !currentAudioSample_) {
      data.numberOfPackets = 0;
      return kNoMoreInputData;
    }
    handedOver = true;
    const BlockBuffer& bytes = currentAudioSample_->dataBuffer();
    inputBuffer.mNumberChannels = inputChannels;
    inputBuffer.mDataByteSize = uint32_t(std::min<size_t>(bytes.size(), std::numeric_limits<uint32_t>::max()));
    inputBuffer.mData = const_cast<uint8_t*>(bytes.data());
    data.buffers = std::span<const AudioBuffer>(&inputBuffer, 1);
    data.numberOfPackets = uint32_t(std::clamp<int64_t>(currentAudioSample_->numSamples(), 0, UINT32_MAX));
    data.packetDescriptions = {};
    return 0;
  };

  AudioBuffer outputBuffer;
  outputBuffer.mNumberChannels = output.mChannelsPerFrame;
  outputBuffer.mDataByteSize = uint32_t(roomFrames * bytesPerFrame);
  // The converter writes straight into the ring. Advancing the write pointer afterwards makes just
  // the frames it produced part of the ring's content.
  outputBuffer.mData = ring->getWritePointer();
  uint32_t frames = uint32_t(roomFrames);
  const int32_t status =
      audioConverter_->fillComplexBuffer(inputProc, &frames, std::span<AudioBuffer>(&outputBuffer, 1));
  // Running out of input is the normal end of a conversion when some frames came out. With none,
  // nothing is written and nothing logged; other codes are logged as errors.
  if (status == 0 || (status == kNoMoreInputData && frames > 0)) {
    ring->advanceWritePointer(uint64_t(frames) * bytesPerFrame);
    audioSamplesBuffered_.fetch_add(int32_t(frames));
  } else if (status != kNoMoreInputData) {
    VNKLogController::sharedLogController().logMessage(QStringLiteral("AudioConverter error: %1").arg(status),
                                                       VNKLogLevelWarning, false);
  }
}

bool VNKLiveInputSession::hasAudioConverter() const {
  std::lock_guard lock(handOutMutex_);
  return audioConverter_ != nullptr;
}

// Reports

void VNKLiveInputSession::reportNoFramesIfDue() {
  const double since = clock_() - lastReceivedFrameTime_.load();
  if (!(since > kNoFramesReportDelay)) return;
  const auto target = delegate();
  if (!target || !target->implementsLiveSessionDidNotReceiveAnyFramesSince()) return;
  // Marked as reported only after a delegate that wants the report was found, so calls without one
  // do not use it up.
  if (noFramesReported_.exchange(true)) return;
  postThroughHighPriorityQueue([since](VNKDecompressionSessionDelegate& delegate, VNKSessionBase& session) {
    delegate.liveSession(&session, since);
  });
}

void VNKLiveInputSession::postThroughHighPriorityQueue(Report report) {
  const std::shared_ptr<DispatchQueue> queue = delegateQueue();
  auto target = delegate();
  if (!queue || !target) return;
  // Goes by way of a high-priority global queue and from there to the delegate queue, so the
  // caller does not wait. The delegate is held strongly until the report is made, the session
  // weakly: if it has gone by then, the report is dropped.
  DispatchQueue::global(DispatchQueue::Priority::High)
      .async([queue, target = std::move(target), session = weak_from_this(), report = std::move(report)]() mutable {
        queue->async([target = std::move(target), session = std::move(session), report = std::move(report)] {
          if (const auto self = session.lock()) report(*target, *self);
        });
      });
}

// Queries

bool VNKLiveInputSession::hasPictureReadyForOutput() const {
  std::lock_guard lock(handOutMutex_);
  // Not before the buffer has been full once, as the session reports it ready, and not once the
  // item has shown its duration: the next hand-out ends it.
  if (!videoBufferQueue_ || !readyForPlayback_.load() || playbackPTS() >= storedDuration()) return false;
  const int64_t pictures = videoBufferQueue_->bufferCount();
  // The refill ends with the hand-out that finds the buffer full again.
  if (waitLiveBufferFullAgainBeforeSendingFrames_ && pictures < liveBufferSize_) return false;
  // Mirrors the choice in handOutLocked() without changing state: either the last picture still
  // covers the coming output frame, or a queued one can be taken.
  return dequeueEndTimeStamp_ >= outTimeStamp_ + outputFrameDuration() || pictures > 0;
}

// Uses the same comparison that makes a hand-out answer null.
bool VNKLiveInputSession::isFinishedPlaying() const { return playbackPTS() >= storedDuration(); }

MediaTime VNKLiveInputSession::frameRateAsCMTime() const {
  const auto input = liveSource_->input();
  const auto mode = input ? input->selectedDisplayMode() : nullptr;
  if (!mode || mode->frameDuration() <= 0 || mode->frameDuration() > std::numeric_limits<int32_t>::max()) {
    return VNKSessionBase::frameRateAsCMTime();
  }
  // Frames per second as a fraction, not a duration: a time scale of 30000 and a frame duration of
  // 1001 give 30000/1001, about 29.97. The duration becomes the 32-bit denominator, hence the
  // range check above.
  return MediaTime::make(mode->timeScale(), int32_t(mode->frameDuration()));
}

double VNKLiveInputSession::framerate() const {
  const auto input = liveSource_->input();
  const auto mode = input ? input->selectedDisplayMode() : nullptr;
  if (!mode || mode->frameDuration() == 0) return 0;
  return double(mode->timeScale()) / double(mode->frameDuration());
}

QSizeF VNKLiveInputSession::displaySize() const {
  const auto input = liveSource_->input();
  const auto mode = input ? input->selectedDisplayMode() : nullptr;
  // Without an input or a selected mode the size is 0 by 0.
  return mode ? QSizeF(mode->width(), mode->height()) : QSizeF(0, 0);
}

QSizeF VNKLiveInputSession::decodedFrameSize() const { return displaySize(); }

int32_t VNKLiveInputSession::fieldOrder() const {
  const auto input = liveSource_->input();
  const auto mode = input ? input->selectedDisplayMode() : nullptr;
  if (!mode) return VNKFieldOrderUnknown;
  switch (mode->fieldDominance()) {
    case VNKFieldDominanceUnknown:
      return VNKFieldOrderUnknown;
    case VNKFieldDominanceLowerFieldFirst:
      return VNKFieldOrderBottomFirst;
    case VNKFieldDominanceUpperFieldFirst:
      return VNKFieldOrderTopFirst;
    // Every dominance other than unknown, lower first and upper first counts as progressive.
    default:
      return VNKFieldOrderProgressive;
  }
}

int32_t VNKLiveInputSession::numberOfAudioChannels() const {
  const auto input = liveSource_->input();
  if (!input) return 0;
  const QList<quint64> channels = input->supportedNumberOfChannels();
  // Takes the last entry, which is the highest count as long as the input lists them in ascending
  // order.
  return channels.isEmpty() ? 0 : int32_t(std::min<quint64>(channels.last(), std::numeric_limits<int32_t>::max()));
}

void VNKLiveInputSession::loadInfoWithMetadata(bool metadata, const std::function<void()>& completionHandler) {
  (void)metadata;
  // There is nothing to load, so the handler runs on the calling thread before this returns.
  if (completionHandler) completionHandler();
}

void VNKLiveInputSession::inputFormatWillChange(const QVariant& context) { (void)context; }

// Converter and ring keep the old input format until setOutputAudioStreamBasicDescription() is
// called again.
void VNKLiveInputSession::inputFormatDidChange() {}

void VNKLiveInputSession::logMessage(const QString& message, int32_t level, bool show) {
  VNKLogController::sharedLogController().logMessage(message, level, show);
}

int64_t VNKLiveInputSession::bufferedPictureCount() const {
  // Zero until startBuffering() has made the queues.
  return videoBufferQueue_ ? videoBufferQueue_->bufferCount() : 0;
}

int64_t VNKLiveInputSession::bufferedAudioSampleCount() const {
  return audioBufferQueue_ ? audioBufferQueue_->bufferCount() : 0;
}

int64_t VNKLiveInputSession::bufferedClosedCaptionCount() const {
  return closedCaptionQueue_ ? closedCaptionQueue_->bufferCount() : 0;
}

bool VNKLiveInputSession::isWaitingForFullBuffer() const {
  std::lock_guard lock(handOutMutex_);
  return waitLiveBufferFullAgainBeforeSendingFrames_;
}

MediaTime VNKLiveInputSession::dequeueEndTimeStamp() const {
  std::lock_guard lock(handOutMutex_);
  // The summed durations of the pictures taken by hand-outs, shown or dropped there; those trimmed
  // on capture are not included.
  return dequeueEndTimeStamp_;
}

MediaTime VNKLiveInputSession::outTimeStamp() const {
  std::lock_guard lock(handOutMutex_);
  return outTimeStamp_;
}
