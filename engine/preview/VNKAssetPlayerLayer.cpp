/*
 * Previews a media file by pulling decoded pictures and PCM sound from a decompression session.
 * The session's first report sets up a serial preview queue, a timer at the frame rate and the
 * sound output, then starts buffering; its ready report shows the first picture and allows
 * playing. While playing, each tick runs timerAction, which takes one picture and the samples
 * belonging to that frame. Seeks go through scrubSession, one at a time, and end in the ready
 * report. Controls and ticks share atomic flags, with separate mutexes for the session, the sound
 * and the picture; the delegate hears on the main queue.
 */
#include "VNKAssetPlayerLayer.h"

#include "FourCC.h"
#include "PreviewAudioSinkOutput.h"
#include "VNKAssetPlayerLayerDelegate.h"
#include "VNKAssetReader.h"
#include "VNKDecompressionSession.h"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

namespace {

std::shared_ptr<DispatchQueue> mainQueue() {
  // The main queue lives as long as the process.
  return std::shared_ptr<DispatchQueue>(&DispatchQueue::main(), [](DispatchQueue*) {});
}

}  // namespace

// Making and ending

VNKAssetPlayerLayer::Ptr VNKAssetPlayerLayer::initWithFileURL(const QUrl& fileURL, VNKAssetPlayerLayerDelegate* delegate,
                                                              Options options) {
  // Empty factories get the real session and sound output; a caller that fills them in keeps its
  // own.
  if (!options.sessionFactory) {
    options.sessionFactory = [](const QUrl& url, std::weak_ptr<VNKDecompressionSessionDelegate> sessionDelegate,
                                std::shared_ptr<DispatchQueue> queue) -> VNKSessionBase::Ptr {
      return VNKDecompressionSession::initWithFileURL(url, std::move(sessionDelegate), std::move(queue));
    };
  }
  if (!options.audioOutputFactory) options.audioOutputFactory = PreviewAudioSinkOutput::factory();
  // The layer has to exist before the session, which receives a weak pointer to it as delegate. A
  // constructor could not supply that pointer, so this is a static function.
  auto layer = std::make_shared<VNKAssetPlayerLayer>(PrivateTag{}, delegate, std::move(options));
  VNKSessionBase::Ptr session = layer->options_.sessionFactory(
      fileURL, std::weak_ptr<VNKDecompressionSessionDelegate>(layer), layer->mainQueue_);
  if (session) session->setReadAheadBufferInSeconds(1.0);
  std::lock_guard lock(layer->sessionMutex_);
  // May be null when the factory made no session. The layer is returned all the same, and its
  // methods check for that.
  layer->decompressionSession_ = std::move(session);
  return layer;
}

VNKAssetPlayerLayerFactory VNKAssetPlayerLayer::factory(Options options) {
  return [options](const QUrl& fileURL, VNKAssetPlayerLayerDelegate* delegate) -> VNKAssetPlayerLayerProtocol::Ptr {
    return initWithFileURL(fileURL, delegate, options);
  };
}

VNKAssetPlayerLayer::VNKAssetPlayerLayer(PrivateTag, VNKAssetPlayerLayerDelegate* delegate, Options options)
    : playerLayerDelegate_(delegate), options_(std::move(options)), mainQueue_(mainQueue()) {}

VNKAssetPlayerLayer::~VNKAssetPlayerLayer() {
  VNKSessionBase::Ptr session;
  std::shared_ptr<DispatchTimer> timer;
  {
    std::lock_guard lock(sessionMutex_);
    // Moved out under the lock and used outside it, so no foreign call runs while sessionMutex_ is
    // held.
    session = std::move(decompressionSession_);
    timer = std::move(timer_);
  }
  if (session) session->setDelegate({});
  if (timer) timer->cancel();
  destroyAudioPreview();
}

void VNKAssetPlayerLayer::removeFromSuperlayer() {
  // The exchange lets the teardown run once however often this is called. Setting removed_ first
  // also makes later ticks, session reports and delegate posts return early.
  if (removed_.exchange(true)) return;
  isPlaying_.store(false);
  shouldStartPlaying_.store(false);
  VNKSessionBase::Ptr session;
  {
    std::lock_guard lock(sessionMutex_);
    session = std::move(decompressionSession_);
  }
  if (session) {
    session->discard();
    session->setDelegate({});
  }
  stopTimer();
  // No tick still running can reach the session or the sound after this.
  if (auto queue = previewQueue()) queue->sync([] {});
  // Last, after the queue has been drained, since a tick may use the sound output.
  destroyAudioPreview();
}

void VNKAssetPlayerLayer::stopTimer() {
  std::shared_ptr<DispatchTimer> timer;
  {
    std::lock_guard lock(sessionMutex_);
    timer = std::move(timer_);
  }
  if (timer) timer->cancel();
}

VNKSessionBase::Ptr VNKAssetPlayerLayer::decompressionSession() const {
  std::lock_guard lock(sessionMutex_);
  return decompressionSession_;
}

std::shared_ptr<DispatchQueue> VNKAssetPlayerLayer::previewQueue() const {
  std::lock_guard lock(sessionMutex_);
  return previewQueue_;
}

QSizeF VNKAssetPlayerLayer::decodeSize() const {
  std::lock_guard lock(sessionMutex_);
  return decodeSize_;
}

MediaTime VNKAssetPlayerLayer::frameDuration() const {
  // A value of 0 or less means that the session has not reported its frame rate yet.
  const int64_t value = frameDurationValue_.load();
  return value > 0 ? MediaTime::make(value, frameDurationScale_.load()) : MediaTime::invalid();
}

// Class operations

uint64_t VNKAssetPlayerLayer::audioSampleOffsetForFrameDuration(const MediaTime& frameDuration, int64_t frameNumber) {
  if (!frameDuration.isNumeric() || frameDuration.value() <= 0 || frameDuration.timescale() <= 0 || frameNumber <= 0) {
    return 0;
  }
  // Working from the frame number avoids adding up rounding errors. With a duration of 1001/30000,
  // and if kSampleRate were 48000, a frame is 1601.6 samples long, so frames 1 to 4 start at 1601,
  // 3203, 4804 and 6406.
  const double rate = double(frameDuration.timescale()) / double(frameDuration.value());
  const double offset = std::floor(double(frameNumber) * (double(kSampleRate) / rate));
  // The negated test also catches NaN, and the upper bound lies below 2^64, so the conversion
  // cannot overflow.
  if (!(offset >= 0) || offset >= 1.8e19) return 0;
  return uint64_t(offset);
}

uint64_t VNKAssetPlayerLayer::audioSamplesPerFrameForFrameDuration(const MediaTime& frameDuration,
                                                                   int64_t frameNumber) {
  // The largest frame number is refused because the next line adds one to it.
  if (frameNumber < 0 || frameNumber == std::numeric_limits<int64_t>::max()) return 0;
  const uint64_t next = audioSampleOffsetForFrameDuration(frameDuration, frameNumber + 1);
  const uint64_t here = audioSampleOffsetForFrameDuration(frameDuration, frameNumber);
  // The difference of two floored offsets, so the counts vary slightly but join without gap or
  // overlap: in the example of 1601.6 samples per frame, frames 0 to 3 get 1601, 1602, 1601 and
  // 1602.
  return next > here ? next - here : 0;
}

MediaTime VNKAssetPlayerLayer::previewFrameDuration(const MediaTime& frameRate) {
  // A missing or nonsensical rate is treated as one frame per second, so callers always get a
  // usable duration.
  if (!frameRate.isNumeric() || frameRate.value() <= 0 || frameRate.timescale() <= 0) return MediaTime::make(1, 1);
  const double rate = double(frameRate.value()) / double(frameRate.timescale());
  if (rate < kMinimumFrameRate) return MediaTime::make(1, int32_t(kMinimumFrameRate));
  if (rate > kMaximumFrameRate) return MediaTime::make(1, int32_t(kMaximumFrameRate));
  // The numerator becomes the result's 32-bit timescale. When it does not fit, the duration is
  // expressed in millionths: a rate of about 29.97003 becomes 1000000/29970030.
  if (frameRate.value() > std::numeric_limits<int32_t>::max()) {
    return MediaTime::make(1000000, int32_t(std::lround(rate * 1000000)));
  }
  // The reciprocal of the rate, kept exact: 30000/1001 frames per second gives a duration of
  // 1001/30000.
  return MediaTime::make(frameRate.timescale(), int32_t(frameRate.value()));
}

QSizeF VNKAssetPlayerLayer::decodeSizeForDisplaySize(const QSizeF& displaySize, bool audioOnly) {
  if (audioOnly) return {640, 480};
  const double width = displaySize.width();
  const double height = displaySize.height();
  // Written as negated comparisons so that NaN also ends up at the maximum size.
  if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height)) {
    return {kMaximumDecodeWidth, kMaximumDecodeHeight};
  }
  // The tighter side decides, which keeps the proportions. If the limits were 640 by 360, a 1440
  // by 1080 picture would give min(0.444, 0.333) and become 480 by 360. The scale may exceed 1, so
  // small pictures are enlarged.
  const double scale = std::min(kMaximumDecodeWidth / width, kMaximumDecodeHeight / height);
  return {std::max(1.0, std::round(width * scale)), std::max(1.0, std::round(height * scale))};
}

// Session reports

void VNKAssetPlayerLayer::decompressionSessionDidInitialize(VNKSessionBase* reporting) {
  if (removed_.load()) return;
  VNKSessionBase::Ptr session = decompressionSession();
  // A report from a session this layer no longer holds is ignored.
  if (!session || session.get() != reporting) return;
  const std::shared_ptr<VNKAssetReader> reader = session->asset();
  // With an unknown asset type no queue, timer or sound is set up and buffering does not start,
  // but the delegate is still told.
  if (reader && reader->assetType() != VNKAssetTypeUnknown) {
    const MediaTime duration = previewFrameDuration(reader->frameRateAsCMTime());
    // Stored before the value: frameDuration() tests the value first, so once it sees a positive
    // one the matching timescale is in place.
    frameDurationScale_.store(duration.timescale());
    frameDurationValue_.store(duration.value());
    iFrameOnly_.store(reader->isIFrameOnlyCodec());

    // The timer: floor(10^9 / rate) ns, with a tenth of that as leeway.
    const double rate = double(duration.timescale()) / double(duration.value());
    // At 1001/30000 this is 33366666 ns.
    const auto interval = std::chrono::nanoseconds(int64_t(std::floor(1e9 / rate)));
    auto queue = DispatchQueue::createSerial(QString::fromLatin1(kPreviewQueueLabel));
    std::weak_ptr<VNKAssetPlayerLayer> weak = weak_from_this();
    // The timer holds the layer only weakly, so it does not keep it alive, and locks it for the
    // length of one tick. It fires from the start on, also while paused, and isPlaying_ decides
    // whether a tick does anything.
    auto timer = DispatchTimer::create(*queue, interval, interval / 10, [weak] {
      auto layer = weak.lock();
      if (!layer || !layer->isPlaying_.load()) return;
      const TickResult result = layer->timerAction(PictureCause::Tick);
      if (layer->options_.observer.ticked) layer->options_.observer.ticked(result);
    });

    const QSizeF size = decodeSizeForDisplaySize(reader->displaySize(), reader->assetType() == VNKAssetTypeAudioOnly);
    {
      std::lock_guard lock(sessionMutex_);
      previewQueue_ = queue;
      timer_ = timer;
      decodeSize_ = size;
    }
    timer->start(DispatchDuration::zero());
    // Size, pixel format and sound format are given to the session before startBuffering, so that
    // they are settled when decoding begins.
    session->setDecompressSize(size);
    session->setBufferFormat(kPixelFormat_32BGRA);

    const int64_t channels = reader->numberOfAudioChannels();
    // Without sound channels, or with more than 64, the preview stays silent and only pictures
    // run.
    if (channels > 0 && channels <= 64) {
      AudioStreamBasicDescription format;
      format.mSampleRate = kSampleRate;
      format.mFormatID = kAudioFormatLinearPCM;
      format.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
      format.mBitsPerChannel = 16;
      format.mChannelsPerFrame = uint32_t(channels);
      // Interleaved 16-bit samples take 2 bytes per channel, so stereo has 4 bytes per frame, and
      // one frame makes a packet.
      format.mBytesPerPacket = 2 * uint32_t(channels);
      format.mBytesPerFrame = 2 * uint32_t(channels);
      format.mFramesPerPacket = 1;
      asbd_ = format;
      session->setOutputAudioStreamBasicDescription(format);
      configureAudioPreviewWithAudioStreamBasicDescription(format);
    }
    session->startBuffering();
  }
  postToDelegate([](VNKAssetPlayerLayerDelegate& delegate, VNKAssetPlayerLayer& layer) {
    delegate.assetPlayerLayerDidInitialize(&layer);
  });
}

void VNKAssetPlayerLayer::decompressionSessionIsReadyForPlayback(VNKSessionBase* reporting) {
  if (removed_.load()) return;
  VNKSessionBase::Ptr session = decompressionSession();
  std::shared_ptr<DispatchQueue> queue = previewQueue();
  if (!session || session.get() != reporting || !queue) return;
  // The same report ends both the first buffering and each scrub; this flag tells the two apart.
  const bool seeking = isScrubbing_.load();
  // The first buffered picture stays in the session's queue.
  queue->sync([&] {
    if (SampleBuffer::Ptr head = session->videoBufferHead(); head && head->imageBuffer()) {
      showPicture(head, seeking ? PictureCause::Scrub : PictureCause::Ready);
      // The picture shown is still at the head of the session's queue. Without this flag the next
      // displayNextFrame would take it again and appear to do nothing. play() clears the flag, so
      // playback begins with this picture and its sound.
      shouldSkipOneFrame_.store(true);
    }
  });
  if (seeking) {
    const double reached = sessionCurrentTime();
    const bool precisely = scrubWasPrecisely_.load();
    postToDelegate([reached, precisely](VNKAssetPlayerLayerDelegate& delegate, VNKAssetPlayerLayer& layer) {
      delegate.assetPlayerLayer(&layer, reached, precisely);
    });
    // Another time was asked for during the scrub, so that one is started at once. isScrubbing_
    // stays set and canPlay_ stays false until its own ready report.
    if (shouldScrubAgain_.exchange(false)) {
      const bool again = shouldScrubPrecisely_.load();
      scrubWasPrecisely_.store(again);
      scrubSession(scrubTime_.load(), !again, again, false);
      return;
    }
    const int64_t k = frameCount_.fetch_add(1);
    const uint64_t frames = audioSamplesPerFrameForFrameDuration(frameDuration(), k);
    isScrubbing_.store(false);
    session->setAllowedBufferPercentage(1.0);
    PreviewAudioOutput* output = nullptr;
    {
      // Audio still waiting from before the seek does not belong after it.
      std::lock_guard lock(audioMutex_);
      output = audioPreviewQueue_.get();
      // Cleared before output->reset() below, so that the callback parks the returned buffers in
      // the free slots instead of refilling them with old sound.
      audioPointerSize_ = 0;
    }
    if (output) {
      // Outside the lock: the dropped buffers come back through the callback.
      output->reset();
      AudioStep step{k, frames, AudioUse::Silence, 0};
      {
        std::lock_guard lock(audioMutex_);
        if (audioPreviewQueue_) {
          // Queues one frame's length of silence in the first free buffer. The slot is emptied
          // first, so a buffer is either free or with the output, never both.
          for (Buffer*& slot : audioQueueBuffers_) {
            if (!slot) continue;
            Buffer* buffer = slot;
            slot = nullptr;
            const uint64_t bytes = std::min<uint64_t>(frames * asbd_.mBytesPerFrame, buffer->capacity);
            std::memset(buffer->data.get(), 0, bytes);
            buffer->size = uint32_t(bytes);
            audioPreviewQueue_->enqueueBuffer(buffer);
            break;
          }
        }
      }
      hand(step);
    }
    canPlay_.store(true);
  } else {
    canPlay_.store(true);
  }
  // A play() that came too early only left its wish. By now canPlay_ is set and isScrubbing_ is
  // cleared, so this call really starts.
  if (shouldStartPlaying_.load()) play();
}

// Controls

bool VNKAssetPlayerLayer::play() {
  if (removed_.load()) return false;
  // While scrubbing or before the session is ready, the wish is only remembered for the ready
  // report. During a scrub it also cancels a further seek that was waiting, so playback starts
  // from the scrub under way.
  if (isScrubbing_.load()) {
    shouldScrubAgain_.store(false);
    shouldStartPlaying_.store(true);
  } else if (!canPlay_.load()) {
    shouldStartPlaying_.store(true);
  } else {
    isPlaying_.store(true);
    // The sound output is not started here but by the first tick, together with the first picture
    // and its samples.
    shouldStartAudioQueue_.store(true);
    shouldStartPlaying_.store(false);
  }
  shouldSkipOneFrame_.store(false);
  // True also when playback is merely due to start.
  return isPlaying_.load() || shouldStartPlaying_.load();
}

bool VNKAssetPlayerLayer::pause() {
  if (isPlaying_.exchange(false)) {
    PreviewAudioOutput* output = nullptr;
    {
      std::lock_guard lock(audioMutex_);
      output = audioPreviewQueue_.get();
      // Called with audioMutex_ held, which the buffer callback takes too, so an output's pause
      // must not wait for its own thread; the sink output only posts the work.
      if (output) output->pause();
    }
    return true;
  }
  // When not yet playing, pausing withdraws a waiting play(), and the result tells whether there
  // was one.
  return shouldStartPlaying_.exchange(false);
}

void VNKAssetPlayerLayer::displayNextFrame() {
  pause();
  std::shared_ptr<DispatchQueue> queue = previewQueue();
  VNKSessionBase::Ptr session = decompressionSession();
  if (!queue || !session || removed_.load()) return;
  // The one consumer of the session's pictures is the preview queue.
  queue->sync([&] {
    // Drops the picture that is already on screen, so the step below brings a new one.
    if (shouldSkipOneFrame_.exchange(false)) session->nextVideoSampleBuffer();
    timerAction(PictureCause::Step);
  });
}

void VNKAssetPlayerLayer::displayPreviousFrame() {
  const MediaTime frame = frameDuration();
  // Media made of I-frames only can step back by one frame; otherwise the step is a whole second,
  // sought quickly and backwards. From 2.0 s at 25 frames per second the target is 1.96 s in the
  // first case and 1.0 s in the second.
  const double step = iFrameOnly_.load() && frame.isNumeric() ? frame.seconds() : 1.0;
  double position = sessionCurrentTime();
  if (!std::isfinite(position)) position = 0;
  seekToTime(std::max(position - step, 0.0), false, true);
}

void VNKAssetPlayerLayer::seekToTime(double seconds, bool precisely, bool backwards) {
  // Seeking while playing is ignored; the caller has to pause first.
  if (isPlaying_.load() || removed_.load() || !std::isfinite(seconds)) return;
  VNKSessionBase::Ptr session = decompressionSession();
  if (!session || session->status() < SessionStatusBuffering) return;
  shouldScrubPrecisely_.store(precisely);
  if (isScrubbing_.load()) {
    // Only the latest target is kept while a scrub runs. If 3.0 and then 4.0 are asked for during
    // a scrub to 2.0, the ready report goes straight to 4.0. Repeating the same time asks for
    // nothing new.
    if (std::fabs(seconds - scrubTime_.load()) > DBL_EPSILON) shouldScrubAgain_.store(true);
  } else {
    canPlay_.store(false);
    isScrubbing_.store(true);
    scrubWasPrecisely_.store(precisely);
    scrubSession(seconds, !precisely, precisely, backwards);
  }
  // Stored last, because the comparison above needs the previous target.
  scrubTime_.store(seconds);
}

void VNKAssetPlayerLayer::scrubSession(double seconds, bool quickly, bool precisely, bool backwards) {
  VNKSessionBase::Ptr session = decompressionSession();
  if (!session) return;
  if (options_.observer.scrubRequested) options_.observer.scrubRequested(seconds, quickly, precisely, backwards);
  auto scrub = [&] { session->scrubToTime(seconds, quickly, precisely, backwards); };
  // Not beside a tick still taking pictures.
  if (std::shared_ptr<DispatchQueue> queue = previewQueue()) {
    queue->sync(scrub);
  } else {
    scrub();
  }
}

void VNKAssetPlayerLayer::setSessionDuration(double seconds) {
  VNKSessionBase::Ptr session = decompressionSession();
  if (!session || !std::isfinite(seconds)) return;
  const std::shared_ptr<VNKAssetReader> reader = session->asset();
  const MediaTime rate = reader ? reader->frameRateAsCMTime() : MediaTime::invalid();
  int32_t timescale = 600;
  if (rate.isNumeric() && rate.value() > 0 && rate.value() <= std::numeric_limits<int32_t>::max()) {
    // Using the rate's numerator lets whole frames be expressed exactly: at 30000/1001 a frame is
    // 1001 units of 1/30000 s. Without a usable rate the timescale stays 600.
    timescale = int32_t(rate.value());
  }
  session->setDuration(MediaTime::makeWithSeconds(seconds, timescale));
}

double VNKAssetPlayerLayer::sessionCurrentTime() const {
  VNKSessionBase::Ptr session = decompressionSession();
  // NaN stands for an unknown position, which displayPreviousFrame turns into 0; sessionDuration
  // answers 0 in such a case instead.
  if (!session) return std::numeric_limits<double>::quiet_NaN();
  const MediaTime elapsed = session->elapsedTime();
  return elapsed.isNumeric() ? elapsed.seconds() : std::numeric_limits<double>::quiet_NaN();
}

double VNKAssetPlayerLayer::sessionDuration() const {
  VNKSessionBase::Ptr session = decompressionSession();
  const std::shared_ptr<VNKAssetReader> reader = session ? session->asset() : nullptr;
  if (!reader) return 0;
  const MediaTime duration = reader->duration();
  return duration.isNumeric() ? duration.seconds() : 0;
}

// The tick

VNKAssetPlayerLayer::TickResult VNKAssetPlayerLayer::timerAction(PictureCause cause) {
  // Runs on the preview queue, from the timer or from displayNextFrame, so two calls never take
  // pictures side by side.
  VNKSessionBase::Ptr session = decompressionSession();
  if (!session || removed_.load()) return TickResult::Empty;
  SampleBuffer::Ptr sample = session->nextVideoSampleBuffer();
  if (!sample) {
    if (!session->isFinishedPlaying()) return TickResult::Empty;  // decoding behind: nothing this tick
    isPlaying_.store(false);
    // Playing again after the end counts frames, and so sound offsets, from zero.
    frameCount_.store(0);
    PreviewAudioOutput* output = nullptr;
    {
      std::lock_guard lock(audioMutex_);
      audioPointerSize_ = 0;
      output = audioPreviewQueue_.get();
      // Sound already queued is still played out; only what was waiting in pendingAudio_ is
      // discarded.
      if (output) output->stop();
    }
    postToDelegate([](VNKAssetPlayerLayerDelegate& delegate, VNKAssetPlayerLayer& layer) {
      delegate.assetPlayerLayerDidFinishPlaying(&layer);
    });
    return TickResult::Finished;
  }

  std::optional<AudioStep> step;
  {
    std::lock_guard lock(audioMutex_);
    if (audioPreviewQueue_) {
      const int64_t k = frameCount_.fetch_add(1);
      const uint64_t frames = audioSamplesPerFrameForFrameDuration(frameDuration(), k);
      // The samples are taken even when they will not be heard, as in a single step, so that sound
      // and pictures advance together in the session. The step is then reported as Dropped.
      const uint8_t* audio = session->nextAudioSamples(frames);
      // Never more than one buffer holds.
      const uint64_t bytes = std::min<uint64_t>(frames * asbd_.mBytesPerFrame, audioBufferCapacity_);
      AudioStep taken{k, frames, AudioUse::Dropped, audio ? peakOf(audio, bytes) : 0};
      if (isPlaying_.load()) {
        auto fill = [&](uint8_t* to) {
          if (audio) {
            std::memcpy(to, audio, bytes);
          } else {
            std::memset(to, 0, bytes);
          }
        };
        if (Buffer* buffer = takeFreeBuffer()) {
          fill(buffer->data.get());
          buffer->size = uint32_t(bytes);
          audioPreviewQueue_->enqueueBuffer(buffer);
          taken.use = audio ? AudioUse::Queued : AudioUse::Silence;
        } else {
          // With each buffer still at the output, the sound waits in pendingAudio_, and the
          // callback sends it as soon as a buffer returns. There is room for one frame's sound; a
          // later tick writes over it.
          fill(pendingAudio_.data());
          audioPointerSize_ = bytes;
          taken.use = AudioUse::Pending;
        }
        if (shouldStartAudioQueue_.exchange(false)) {
          // On the first tick after play(), the buffers still free follow this frame's sound as
          // silence of the same length, so the output starts with them queued as well.
          for (Buffer*& slot : audioQueueBuffers_) {
            if (!slot) continue;
            std::memset(slot->data.get(), 0, bytes);
            slot->size = uint32_t(bytes);
            audioPreviewQueue_->enqueueBuffer(slot);
            slot = nullptr;
          }
          audioPreviewQueue_->start();
        }
      }
      step = taken;
    }
  }
  // Reported after audioMutex_ is released, so an observer may call hasAudioOutput(), which locks
  // it.
  if (step) hand(*step);
  showPicture(sample, cause);
  return TickResult::Picture;
}

void VNKAssetPlayerLayer::showPicture(const SampleBuffer::Ptr& sample, PictureCause cause) {
  std::shared_ptr<PixelBuffer> image = sample->imageBuffer();
  // A sample without an image leaves the previous picture in place, yet the observer and the
  // display callback still run.
  if (image) setImageBuffer(image, QSizeF(image->width(), image->height()));
  if (options_.observer.pictureShown) options_.observer.pictureShown(cause, sample);
  requestDisplay();
}

// Sound

void VNKAssetPlayerLayer::configureAudioPreviewWithAudioStreamBasicDescription(const AudioStreamBasicDescription& format) {
  if (!options_.audioOutputFactory || format.mBytesPerPacket == 0) return;
  // The callback holds a plain pointer to the layer. That works because destroyAudioPreview
  // disposes of the output before the layer goes.
  std::unique_ptr<PreviewAudioOutput> output =
      options_.audioOutputFactory(format, [this](Buffer* buffer) { audioQueueOutputCallbackWithAvailableBuffer(buffer); });
  if (!output) return;  // silent
  // One second of sound, the most that one buffer or pendingAudio_ can hold.
  const uint32_t capacity = format.mBytesPerPacket * kSampleRate;
  // Held until audioPreviewQueue_ is set, so a buffer that comes back early waits in the callback
  // and is not discarded for want of an output.
  std::lock_guard lock(audioMutex_);
  audioBufferCapacity_ = capacity;
  pendingAudio_.assign(capacity, 0);
  audioPointerSize_ = 0;
  audioQueueBuffers_.fill(nullptr);
  for (uint32_t i = 0; i < kAudioBufferCount; ++i) {
    Buffer* buffer = output->allocateBuffer(capacity);
    if (!buffer) continue;
    // The buffers are queued with a little silence rather than put in the slots; they reach the
    // slots through the callback once the output has started and finished with them.
    const uint32_t priming = std::min(capacity, format.mBytesPerPacket * kPrimingFrames);
    std::memset(buffer->data.get(), 0, priming);
    buffer->size = priming;
    output->enqueueBuffer(buffer);
  }
  audioPreviewQueue_ = std::move(output);
}

void VNKAssetPlayerLayer::destroyAudioPreview() {
  std::unique_ptr<PreviewAudioOutput> output;
  {
    std::lock_guard lock(audioMutex_);
    // Moved out under the lock but disposed of after it. dispose waits for the output's thread,
    // which may itself be waiting for audioMutex_ in the callback; that callback then finds no
    // output and returns.
    output = std::move(audioPreviewQueue_);
    audioQueueBuffers_.fill(nullptr);
    audioPointerSize_ = 0;
  }
  // Synchronous: no buffer comes back after this.
  if (output) output->dispose();
}

void VNKAssetPlayerLayer::audioQueueOutputCallbackWithAvailableBuffer(Buffer* buffer) {
  std::lock_guard lock(audioMutex_);
  if (!audioPreviewQueue_ || !buffer) return;
  // Runs on the output's thread. Waiting sound goes out first, and a buffer is parked in a free
  // slot only when there is none, so takeFreeBuffer cannot overtake older sound.
  if (audioPointerSize_ > 0) {
    const uint64_t bytes = std::min<uint64_t>(audioPointerSize_, buffer->capacity);
    std::memcpy(buffer->data.get(), pendingAudio_.data(), bytes);
    buffer->size = uint32_t(bytes);
    audioPointerSize_ = 0;
    audioPreviewQueue_->enqueueBuffer(buffer);
    return;
  }
  for (Buffer*& slot : audioQueueBuffers_) {
    if (!slot) {
      slot = buffer;
      return;
    }
  }
}

// The caller must hold audioMutex_. The slot is emptied here, so the buffer belongs to the caller
// until it is queued.
PreviewAudioOutput::Buffer* VNKAssetPlayerLayer::takeFreeBuffer() {
  for (Buffer*& slot : audioQueueBuffers_) {
    if (slot) {
      Buffer* buffer = slot;
      slot = nullptr;
      return buffer;
    }
  }
  return nullptr;
}

bool VNKAssetPlayerLayer::hasAudioOutput() const {
  std::lock_guard lock(audioMutex_);
  return audioPreviewQueue_ != nullptr;
}

int32_t VNKAssetPlayerLayer::peakOf(const uint8_t* bytes, uint64_t size) {
  int32_t peak = 0;
  // An odd last byte is ignored, and the copy avoids reading a 16-bit value from an unaligned
  // address.
  for (uint64_t i = 0; i + 1 < size; i += 2) {
    int16_t sample;
    std::memcpy(&sample, bytes + i, 2);
    peak = std::max(peak, std::abs(int32_t(sample)));
  }
  return peak;
}

void VNKAssetPlayerLayer::hand(const AudioStep& step) {
  if (options_.observer.audioStep) options_.observer.audioStep(step);
}

// Pictures

std::shared_ptr<PixelBuffer> VNKAssetPlayerLayer::copyImageBuffer() const {
  std::lock_guard lock(imageMutex_);
  // The returned pointer keeps the picture alive even after a newer one has replaced it here.
  return imageBuffer_;
}

QSizeF VNKAssetPlayerLayer::pictureDisplaySize() const {
  std::lock_guard lock(imageMutex_);
  return imageDisplaySize_;
}

void VNKAssetPlayerLayer::setNeedsDisplayCallback(std::function<void()> callback) {
  std::lock_guard lock(imageMutex_);
  needsDisplay_ = std::move(callback);
}

void VNKAssetPlayerLayer::setImageBuffer(std::shared_ptr<PixelBuffer> imageBuffer, const QSizeF& displaySize) {
  std::lock_guard lock(imageMutex_);
  imageBuffer_ = std::move(imageBuffer);
  imageDisplaySize_ = displaySize;
  // Marks the new picture as not drawn yet.
  imageBufferHasBeenDrawn_.store(false);
}

void VNKAssetPlayerLayer::requestDisplay() {
  std::function<void()> callback;
  {
    std::lock_guard lock(imageMutex_);
    // Copied so that it can run without the lock: the callback may fetch the picture, which takes
    // imageMutex_.
    callback = needsDisplay_;
  }
  if (callback) callback();
}

// Reports

void VNKAssetPlayerLayer::postToDelegate(std::function<void(VNKAssetPlayerLayerDelegate&, VNKAssetPlayerLayer&)> report) {
  mainQueue_->async([weak = weak_from_this(), report = std::move(report)] {
    auto layer = weak.lock();
    // Checked on the main queue when the report's turn comes, so reports posted before
    // removeFromSuperlayer but not yet run are dropped.
    if (!layer || layer->removed_.load() || !layer->playerLayerDelegate_) return;
    report(*layer->playerLayerDelegate_, *layer);
  });
}
