/*
 * Lets a test play the part of the file and the decoder, so that the preview's behaviour depends
 * on calls in the test and not on real media. One Facts value describes the file; the reader
 * answers questions from it and the session numbers its pictures and audio requests by it. The
 * harness passes both to the layer through its factories, and records what the layer shows and
 * does with audio through its observers. A test first opens the harness, then drives the layer,
 * and ends each seek itself by having the session report ready. Since the layer works on its own
 * queue, recorded data is kept behind mutexes or in atomics and mostly handed out as copies.
 */
#pragma once

// A scripted reader and session for the clip preview, a delegate that records its reports, and a
// harness that makes the preview on them with a recording sound output.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "DispatchQueue.h"
#include "FormatDescription.h"
#include "PixelBuffer.h"
#include "RecordingPreviewAudioOutput.h"
#include "SampleBuffer.h"
#include "TestSupport.h"
#include "VNKAssetPlayerLayer.h"
#include "VNKAssetPlayerLayerDelegate.h"
#include "VNKAssetReader.h"
#include "VNKSessionBase.h"

namespace ClipPreviewTestSupport {

using TestSupport::kPatience;
using TestSupport::spinMainQueueUntil;

// What a reader tells of its file.
struct Facts {
  int32_t type = VNKAssetTypeQuickTime;
  // A fraction: value / timescale, so 30000/1001 is about 29.97. A value of zero is allowed and
  // handled by the code below.
  MediaTime rate = MediaTime::make(25, 1);  // frames per second
  QSizeF displaySize{1920, 1080};
  // Zero also makes the reader report no audio track.
  int64_t channels = 2;
  bool iFrameOnly = false;
  // At the default rate this is 250 / 25 = 10 seconds.
  int64_t pictures = 250;  // in the file
};

class FakePreviewReader : public VNKAssetReader {
 public:
  // The base class gets an empty URL, since no file is read; the asset type is set directly from
  // the facts.
  explicit FakePreviewReader(Facts facts) : VNKAssetReader(QUrl()), facts_(facts) { assetType_ = facts.type; }
  bool isIFrameOnlyCodec() const override { return facts_.iFrameOnly; }
  MediaTime duration() const override {
    // Pictures divided by rate, kept exact: 250 pictures at 30000/1001 give 250250/30000 seconds.
    // A rate of zero would become a zero time scale, so a fixed ten seconds is used instead.
    return facts_.rate.value() > 0 ? MediaTime::make(facts_.pictures * facts_.rate.timescale(), int32_t(facts_.rate.value()))
                                   : MediaTime::make(10, 1);
  }
  int64_t numberOfAudioTracks() const override { return facts_.channels > 0 ? 1 : 0; }
  int64_t numberOfAudioChannels() const override { return facts_.channels; }
  QSizeF displaySize() const override { return facts_.displaySize; }
  double framerate() const override {
    return facts_.rate.timescale() > 0 ? double(facts_.rate.value()) / double(facts_.rate.timescale()) : 0;
  }
  MediaTime frameRateAsCMTime() const override { return facts_.rate; }

 private:
  Facts facts_;
};

// A session handing out numbered pictures (the number in the first pixel's first four bytes) at
// the file's rate. Reports go out when the test sends them. Every output call notes the queue it
// ran on and whether another output call ran at the same time.
class FakePreviewSession : public VNKSessionBase {
 public:
  // The arguments of one scrubToTime call, as the preview passed them.
  struct Scrub {
    double seconds;
    bool quickly;
    bool precisely;
    bool backwards;
  };

  FakePreviewSession(std::weak_ptr<VNKDecompressionSessionDelegate> delegate, std::shared_ptr<DispatchQueue> queue,
                     std::shared_ptr<FakePreviewReader> reader, Facts facts)
      : VNKSessionBase(std::move(delegate), std::move(queue)), reader_(std::move(reader)), facts_(facts) {}

  std::shared_ptr<VNKAssetReader> asset() const override { return reader_; }
  bool startBuffering() override {
    // Buffering can begin only before the session is ready or discarded; in another state the call
    // answers false and changes nothing.
    if (status() != SessionStatusCreated && status() != SessionStatusInitialized) return false;
    setStatus(SessionStatusBuffering);
    buffering = true;
    return true;
  }
  void discard() override {
    setStatus(SessionStatusDiscarded);
    discarded = true;
  }
  void scrubToTime(double seconds, bool quickly, bool precisely, bool backwards) override {
    std::lock_guard lock(mutex_);
    scrubs_.push_back(Scrub{seconds, quickly, precisely, backwards});
    // Rounds to the nearest picture, so that a product just under a whole number does not land one
    // picture early: 0.36 * 25 gives 9. Negative times go to picture 0. No ready report is sent
    // from here; the seek stays open until the test calls reportReady.
    next_ = std::max<int64_t>(0, int64_t(std::llround(seconds * rate())));
    position_ = next_;
  }
  using VNKSessionBase::scrubToTime;
  void setAllowedBufferPercentage(double percentage) override { allowedShare = percentage; }
  void setDuration(const MediaTime& duration) override { setDurationCalls.push_back(duration); }

  SampleBuffer::Ptr videoBufferHead() override {
    // Has to come before the lock: its constructor takes mutex_ itself, and counting the call
    // before waiting for the mutex is what lets overlapping calls be noticed.
    Output output(*this);
    std::lock_guard lock(mutex_);
    if (next_ >= facts_.pictures) return nullptr;
    // Only the position moves. next_ stays, so the same picture is handed out again by the next
    // call that takes one.
    position_ = next_;
    return picture(next_);
  }
  SampleBuffer::Ptr nextVideoSampleBuffer() override {
    Output output(*this);
    std::lock_guard lock(mutex_);
    // Null means either the end of the file or that decoding is behind. isFinishedPlaying tells
    // the two apart, as it looks at the file's end alone.
    if (next_ >= facts_.pictures || next_ >= available_) return nullptr;
    position_ = next_;
    return picture(next_++);
  }
  // Audio of `numberOfSamples` frames whose samples all carry the request's number (from 1); the
  // same storage is written again at the next request.
  const uint8_t* nextAudioSamples(uint64_t numberOfSamples) override {
    Output output(*this);
    std::lock_guard lock(mutex_);
    ++audioRequests_;
    audioFramesAsked_.push_back(numberOfSamples);
    // The request is already counted and recorded here, so a test can still see that it was made
    // when no audio is returned.
    if (silentAudio) return nullptr;
    // Two samples per frame, one for each channel: 1920 frames fill 3840 samples. Whoever needs
    // the audio after the next request must have copied it.
    audio_.assign(size_t(numberOfSamples) * 2, int16_t(audioRequests_));
    return reinterpret_cast<const uint8_t*>(audio_.data());
  }
  bool isFinishedPlaying() const override {
    std::lock_guard lock(mutex_);
    // True as soon as the last picture has been taken. Looking at it with videoBufferHead is not
    // enough, because that leaves next_ alone.
    return next_ >= facts_.pictures;
  }
  MediaTime elapsedTime() const override {
    std::lock_guard lock(mutex_);
    // The time of the picture last looked at, taken or sought: picture 50 at 25/1 gives 50/25 = 2
    // seconds. The lower bound of 1 avoids a zero time scale when the rate is zero.
    return MediaTime::make(position_ * facts_.rate.timescale(), int32_t(std::max<int64_t>(1, facts_.rate.value())));
  }

  // Reports, on the delegate queue.
  void reportInitialize() {
    // The status changes at once on the calling thread, while the delegate hears of it later, when
    // its queue runs. Tests therefore spin the main queue after this call.
    setStatus(SessionStatusInitialized);
    postReportToCurrentDelegate([](VNKDecompressionSessionDelegate& delegate, VNKSessionBase& session) {
      delegate.decompressionSessionDidInitialize(&session);
    });
  }
  // Ends the opening as well as a seek; the preview tells them apart by its own state.
  void reportReady() {
    setStatus(SessionStatusReady);
    postReportToCurrentDelegate([](VNKDecompressionSessionDelegate& delegate, VNKSessionBase& session) {
      delegate.decompressionSessionIsReadyForPlayback(&session);
    });
  }

  // Pictures decoded so far: the hand-out has none beyond (decoding behind).
  void setAvailablePictures(int64_t available) {
    std::lock_guard lock(mutex_);
    // A count, so with 3 the pictures 0, 1 and 2 can be taken and then null follows.
    available_ = available;
  }
  std::vector<Scrub> scrubs() const {
    std::lock_guard lock(mutex_);
    return scrubs_;
  }
  std::vector<uint64_t> audioFramesAsked() const {
    std::lock_guard lock(mutex_);
    return audioFramesAsked_;
  }
  // Shows whether a picture was taken or merely looked at, since only taking one or a scrub moves
  // this number.
  int64_t nextPicture() const {
    std::lock_guard lock(mutex_);
    return next_;
  }
  // Labels of the queues the output calls ran on ("" off every queue).
  std::vector<QString> outputQueues() const {
    std::lock_guard lock(mutex_);
    return outputQueues_;
  }
  bool outputCallsOverlapped() const { return overlapped_.load(); }

  std::atomic<bool> buffering{false};
  std::atomic<bool> discarded{false};
  std::atomic<bool> silentAudio{false};
  std::atomic<double> allowedShare{0};
  std::vector<MediaTime> setDurationCalls;

  static int32_t numberOf(const PixelBuffer& picture) {
    int32_t number = -1;
    // Reads back what picture() wrote into the first pixel; both must use the same four bytes. The
    // const_cast is there to call row, and the picture is not changed.
    std::memcpy(&number, const_cast<PixelBuffer&>(picture).row(0), 4);
    return number;
  }

 private:
  // Notes one output call for as long as it runs.
  struct Output {
    explicit Output(FakePreviewSession& session) : session_(session) {
      // A count above zero before the increment means that another output call is still running.
      // The mark is never cleared.
      if (session_.inOutput_.fetch_add(1) > 0) session_.overlapped_.store(true);
      DispatchQueue* queue = DispatchQueue::current();
      std::lock_guard lock(session_.mutex_);
      session_.outputQueues_.push_back(queue ? queue->label() : QString());
    }
    ~Output() { session_.inOutput_.fetch_sub(1); }
    FakePreviewSession& session_;
  };

  double rate() const {
    return facts_.rate.timescale() > 0 ? double(facts_.rate.value()) / double(facts_.rate.timescale()) : 0;
  }
  // Under mutex_.
  SampleBuffer::Ptr picture(int64_t number) {
    auto image = PixelBuffer::create(4, 4, kPixelFormat_32BGRA);
    const auto value = int32_t(number);
    std::memcpy(image->row(0), &value, 4);
    // Keeps the time scale at 1 or more when the rate's value is zero.
    const int32_t scale = int32_t(std::max<int64_t>(1, facts_.rate.value()));
    // Duration first, then presentation time: picture 50 at 25/1 lasts 1/25 and is shown at 50/25
    // seconds. The decode time is left invalid.
    const SampleTimingInfo timing{MediaTime::make(facts_.rate.timescale(), scale),
                                  MediaTime::make(number * facts_.rate.timescale(), scale), MediaTime::invalid()};
    return SampleBuffer::createForImageBuffer(image, FormatDescription::createForImageBuffer(*image), timing);
  }

  const std::shared_ptr<FakePreviewReader> reader_;
  const Facts facts_;
  mutable std::mutex mutex_;
  int64_t next_ = 0;
  int64_t position_ = 0;
  // No limit unless a test sets one.
  int64_t available_ = INT64_MAX;
  std::vector<Scrub> scrubs_;
  std::vector<int16_t> audio_;
  uint64_t audioRequests_ = 0;
  std::vector<uint64_t> audioFramesAsked_;
  std::vector<QString> outputQueues_;
  std::atomic<int> inOutput_{0};
  std::atomic<bool> overlapped_{false};
};

// The preview's reports, on whichever thread they come.
class RecordingLayerDelegate : public VNKAssetPlayerLayerDelegate {
 public:
  void assetPlayerLayerDidInitialize(VNKAssetPlayerLayerProtocol*) override { initialized.fetch_add(1); }
  void assetPlayerLayer(VNKAssetPlayerLayerProtocol*, double didScrubToTime, bool precisely) override {
    std::lock_guard lock(mutex);
    scrubReports.emplace_back(didScrubToTime, precisely);
  }
  void assetPlayerLayerDidFinishPlaying(VNKAssetPlayerLayerProtocol*) override {
    std::lock_guard lock(mutex);
    // Notes the thread itself, so a test can check both where the report came and how often.
    finishedOnMainThread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
  }
  size_t scrubReportCount() {
    std::lock_guard lock(mutex);
    return scrubReports.size();
  }
  size_t finishedCount() {
    std::lock_guard lock(mutex);
    return finishedOnMainThread.size();
  }

  std::atomic<int> initialized{0};
  // Public because tests read the vectors directly and must hold it while they do. The two
  // counting methods lock it themselves, so they cannot be called with it held.
  std::mutex mutex;
  std::vector<std::pair<double, bool>> scrubReports;
  std::vector<bool> finishedOnMainThread;
};

// The preview on a fake session, with a recording sound output (or none).
class PreviewHarness {
 public:
  explicit PreviewHarness(Facts facts = {}, bool withSound = true)
      : facts_(facts), reader_(std::make_shared<FakePreviewReader>(facts)) {
    VNKAssetPlayerLayer::Options options;
    options.sessionFactory = [this](const QUrl&, std::weak_ptr<VNKDecompressionSessionDelegate> delegate,
                                    std::shared_ptr<DispatchQueue> queue) -> VNKSessionBase::Ptr {
      // Runs while the layer is being created, which is why tests can use session() as soon as the
      // harness exists.
      session_ = std::make_shared<FakePreviewSession>(std::move(delegate), std::move(queue), reader_, facts_);
      return session_;
    };
    if (withSound) {
      options.audioOutputFactory = RecordingPreviewAudioOutput::factory(sound_);
    } else {
      options.audioOutputFactory = [](const AudioStreamBasicDescription&, PreviewAudioOutput::BufferReturned) {
        return std::unique_ptr<PreviewAudioOutput>();
      };
    }
    options.observer.pictureShown = [this](VNKAssetPlayerLayer::PictureCause cause, const SampleBuffer::Ptr& sample) {
      // The observers are called from the preview's own queue while the test reads the same
      // vectors.
      std::lock_guard lock(mutex_);
      shown_.emplace_back(cause, FakePreviewSession::numberOf(*sample->imageBuffer()));
    };
    options.observer.audioStep = [this](const VNKAssetPlayerLayer::AudioStep& step) {
      std::lock_guard lock(mutex_);
      steps_.push_back(step);
    };
    // Comes last, since the factories and observers passed in use the members set up before it.
    layer_ = VNKAssetPlayerLayer::initWithFileURL(QUrl::fromLocalFile("/fake/clip.mov"), &delegate_, options);
  }
  ~PreviewHarness() {
    // Shuts the preview down while the members its observers write to still exist. The pointer is
    // empty if a test has released the layer.
    if (layer_) layer_->removeFromSuperlayer();
  }

  // Initialised, and (unless not asked) ready with its first picture shown.
  bool open(bool ready = true) {
    session_->reportInitialize();
    if (!spinMainQueueUntil([&] { return delegate_.initialized.load() > 0; })) return false;
    if (!ready) return true;
    return becomeReady();
  }
  bool becomeReady() {
    session_->reportReady();
    // Either state will do: a play asked for earlier starts the preview on the ready report
    // itself, and then it may never be seen waiting.
    return spinMainQueueUntil([&] { return layer_->canPlay() || layer_->isPlaying(); });
  }
  // Ends the seek in progress: the session is ready at its new place.
  bool finishSeek() {
    // Counted before the report is sent, so that reports of earlier seeks do not end the wait.
    const size_t before = delegate_.scrubReportCount();
    session_->reportReady();
    return spinMainQueueUntil([&] { return delegate_.scrubReportCount() > before; });
  }

  VNKAssetPlayerLayer& layer() { return *layer_; }
  // Returned by reference so that a test can drop the harness's ownership and watch the layer go.
  VNKAssetPlayerLayer::Ptr& layerPtr() { return layer_; }
  FakePreviewSession& session() { return *session_; }
  RecordingLayerDelegate& delegate() { return delegate_; }
  RecordingPreviewAudioOutput::Record& sound() { return *sound_; }

  std::vector<std::pair<VNKAssetPlayerLayer::PictureCause, int32_t>> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  std::vector<int32_t> shownNumbers() {
    std::vector<int32_t> numbers;
    for (const auto& [cause, number] : shown()) numbers.push_back(number);
    return numbers;
  }
  std::vector<VNKAssetPlayerLayer::AudioStep> steps() {
    std::lock_guard lock(mutex_);
    return steps_;
  }
  size_t stepCount() {
    std::lock_guard lock(mutex_);
    return steps_.size();
  }
  size_t shownCount() {
    std::lock_guard lock(mutex_);
    return shown_.size();
  }

 private:
  Facts facts_;
  std::shared_ptr<FakePreviewReader> reader_;
  std::shared_ptr<FakePreviewSession> session_;
  // Shared with the output made by the factory, so the record outlives the layer.
  std::shared_ptr<RecordingPreviewAudioOutput::Record> sound_ = std::make_shared<RecordingPreviewAudioOutput::Record>();
  RecordingLayerDelegate delegate_;
  std::mutex mutex_;
  std::vector<std::pair<VNKAssetPlayerLayer::PictureCause, int32_t>> shown_;
  std::vector<VNKAssetPlayerLayer::AudioStep> steps_;
  // Declared last and so destroyed first, while the delegate, mutex and vectors it can reach are
  // still alive.
  VNKAssetPlayerLayer::Ptr layer_;
};

}  // namespace ClipPreviewTestSupport
