#pragma once

// Fakes and helpers for the decompression session tests: a scripted reader and decoder, a
// delegate that records its reports, and waits that hold on conditions, never on time.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "AudioStreamBasicDescription.h"
#include "DispatchQueue.h"
#include "FormatDescription.h"
#include "PixelBuffer.h"
#include "SampleBuffer.h"
#include "TestSupport.h"
#include "VNKAssetReader.h"
#include "VNKAudioAssetReader.h"
#include "VNKDecoder.h"
#include "VNKDecompressionSession.h"
#include "VNKFFmpegMovieAssetReader.h"
#include "VNKImageAssetReader.h"

namespace DecompressionSessionTestSupport {

using namespace std::chrono_literals;
using TestSupport::waitUntil;

constexpr std::chrono::seconds kTimeout = TestSupport::kPatience;

// What a reader or decoder sees of the session loop that calls it: the queue it runs on (noted at
// the loop's first step) and how many calls the loop made.
class LoopWatch {
 public:
  void noteFirstStep() {
    DispatchQueue* none = nullptr;
    queue_.compare_exchange_strong(none, DispatchQueue::current());
    noteCall();
  }
  void noteCall() { calls_.fetch_add(1); }
  // The session's queue, which outlives every look at it here; null before the first step.
  DispatchQueue* queue() const { return queue_.load(); }
  uint64_t calls() const { return calls_.load(); }

 private:
  std::atomic<DispatchQueue*> queue_{nullptr};
  std::atomic<uint64_t> calls_{0};
};

// A reader whose calls from the session's reading loop are watched.
class WatchedReading {
 public:
  virtual ~WatchedReading() = default;
  LoopWatch& readingLoop() { return readingLoop_; }

 private:
  LoopWatch readingLoop_;
};

// One of the real readers, watched.
template <typename Reader>
class WatchedReader : public Reader, public WatchedReading {
 public:
  using Reader::Reader;
  void initReading() override {
    readingLoop().noteFirstStep();
    Reader::initReading();
  }
  SampleBuffer::Ptr nextSampleBufferForTrackIndex(int32_t* trackIndex) override {
    readingLoop().noteCall();
    return Reader::nextSampleBufferForTrackIndex(trackIndex);
  }
};

// The reader the factory would choose for the file, watched.
inline std::shared_ptr<VNKAssetReader> watchedReaderFor(const QUrl& url) {
  bool isImage = false;
  bool isAudioOnly = false;
  if (!VNKAssetReader::fileURLIsValidAsset(url, &isImage, &isAudioOnly)) return nullptr;
  if (isImage) return std::make_shared<WatchedReader<VNKImageAssetReader>>(url);
  if (isAudioOnly) return std::make_shared<WatchedReader<VNKAudioAssetReader>>(url);
  return std::make_shared<WatchedReader<VNKFFmpegMovieAssetReader>>(url);
}

// A decoder whose calls from the session's decoding loop are watched.
class WatchedDecoder : public VNKDecoderProtocol {
 public:
  WatchedDecoder(std::unique_ptr<VNKDecoderProtocol> decoder, std::shared_ptr<LoopWatch> watch)
      : decoder_(std::move(decoder)), watch_(std::move(watch)) {}
  int64_t framesNeededForPlayback() const override { return decoder_->framesNeededForPlayback(); }
  void setDelegate(VNKDecoderDelegateProtocol* delegate) override { decoder_->setDelegate(delegate); }
  void setOutputDimensions(VNKOutputDimensions dimensions) override { decoder_->setOutputDimensions(dimensions); }
  void setPixelFormat(uint32_t pixelFormat) override { decoder_->setPixelFormat(pixelFormat); }
  bool setup() override {
    watch_->noteFirstStep();
    return decoder_->setup();
  }
  void decodeSampleBuffer(const SampleBuffer::Ptr& sample, bool shouldOutput) override {
    watch_->noteCall();
    decoder_->decodeSampleBuffer(sample, shouldOutput);
  }
  void flush() override { decoder_->flush(); }
  void finish() override { decoder_->finish(); }
  std::optional<bool> reverseFieldOrder() const override { return decoder_->reverseFieldOrder(); }
  bool setReverseFieldOrder(bool reverse) override { return decoder_->setReverseFieldOrder(reverse); }

 private:
  std::unique_ptr<VNKDecoderProtocol> decoder_;
  std::shared_ptr<LoopWatch> watch_;
};

// 16-bit stereo at 48 kHz, the sessions' default output format.
inline AudioStreamBasicDescription stereo16() { return TestSupport::linearPCM(48000, 2, 16); }

// The picture number a fake sample or picture carries in its first four bytes.
inline int32_t markerOf(const SampleBuffer& sample) {
  int32_t marker = -1;
  if (sample.dataBuffer().size() >= 4) std::memcpy(&marker, sample.dataBuffer().data(), 4);
  return marker;
}

inline QByteArray markerBytes(int32_t marker) {
  QByteArray bytes(16, '\0');
  std::memcpy(bytes.data(), &marker, 4);
  return bytes;
}

// One sample of the fake reader's file, in file order.
struct FakeSample {
  enum Kind { Video, Audio } kind = Video;
  int64_t pts = 0;  // in the reader's scale (video) or in 48 kHz frames (audio)
  int64_t dts = 0;
  int64_t duration = 0;
  int32_t marker = 0;  // video: the picture number
  bool doNotDisplay = false;
};

// A reader that hands out a scripted list of samples. By default everything is available; with
// a gate, only the first `available` samples are, and reads find nothing after them until the test
// opens more. Seeking moves to the first picture (audio-only: sound) at or after the time.
class FakeReader : public VNKAssetReader, public WatchedReading {
 public:
  struct Script {
    int32_t kind = VNKAssetTypeQuickTime;
    bool valid = true;
    MediaTime frameDuration = MediaTime::make(1, 25);
    int32_t audioTracks = 0;
    std::vector<FakeSample> samples;
    // The reader never says it has finished: after the samples it has nothing, for ever.
    bool stallAtEnd = false;
  };

  explicit FakeReader(Script script) : VNKAssetReader(QUrl()), script_(std::move(script)) {}

  void loadInfoWithMetadata(bool, CompletionHandler completionHandler) override {
    assetType_ = script_.kind;
    if (script_.kind != VNKAssetTypeAudioOnly)
      videoFormatDescription_ = FormatDescription::createVideo(fourCC("fake"), 64, 36);
    for (int32_t i = 0; i < script_.audioTracks; ++i)
      audioFormatDescriptionArray_.push_back(FormatDescription::createAudio(stereo16()));
    isValid_ = script_.valid;
    if (completionHandler) completionHandler();
  }

  MediaTime duration() const override {
    int64_t end = 0;
    for (const FakeSample& sample : script_.samples) {
      if (sample.kind == FakeSample::Video) end = std::max(end, sample.pts + sample.duration);
    }
    if (script_.kind == VNKAssetTypeAudioOnly) {
      for (const FakeSample& sample : script_.samples) end = std::max(end, sample.pts + sample.duration);
      return MediaTime::make(end, 48000);
    }
    return MediaTime::make(end, script_.frameDuration.timescale());
  }
  MediaTime inPoint() const override { return MediaTime::make(0, script_.frameDuration.timescale()); }
  MediaTime outPoint() const override { return duration(); }
  int64_t numberOfAudioTracks() const override { return script_.audioTracks; }
  double framerate() const override {
    return double(script_.frameDuration.timescale()) / double(script_.frameDuration.value());
  }
  MediaTime frameRateAsCMTime() const override {
    return MediaTime::make(script_.frameDuration.timescale(), int32_t(script_.frameDuration.value()));
  }
  MediaTime syncPTS() override {
    std::lock_guard lock(mutex_);
    return syncPTS_;
  }

  void seekToTime(double seconds, bool, bool) override {
    std::lock_guard lock(mutex_);
    // Audio-only files seek in their sound, movies to a picture.
    const bool sound = script_.kind == VNKAssetTypeAudioOnly;
    const int32_t scale = sound ? 48000 : script_.frameDuration.timescale();
    const int64_t target = int64_t(std::llround(seconds * scale));
    size_t index = script_.samples.size();
    for (size_t i = 0; i < script_.samples.size(); ++i) {
      const FakeSample& sample = script_.samples[i];
      if ((sample.kind == FakeSample::Audio) == sound && sample.pts >= target) {
        index = i;
        syncPTS_ = MediaTime::make(sample.pts, scale);
        break;
      }
    }
    next_ = index;
    finishedReading_ = false;
    ++seeks_;
    if (gateAfterSeek_) available_ = next_ + *gateAfterSeek_;
  }

  void initReading() override { readingLoop().noteFirstStep(); }

  SampleBuffer::Ptr nextSampleBufferForTrackIndex(int32_t* trackIndex) override {
    readingLoop().noteCall();
    std::lock_guard lock(mutex_);
    if (next_ >= available_) return nullptr;
    if (next_ >= script_.samples.size()) {
      if (!script_.stallAtEnd) finishedReading_ = true;
      return nullptr;
    }
    const FakeSample& sample = script_.samples[next_++];
    ++delivered_;
    if (sample.kind == FakeSample::Audio) {
      if (trackIndex) *trackIndex = 0;
      QByteArray bytes(int(sample.duration * 4), '\0');
      // Each frame carries its own number in both channels, never 0.
      for (int64_t f = 0; f < sample.duration; ++f) {
        const int16_t value = int16_t(((sample.pts + f) % 30000) + 1);
        std::memcpy(bytes.data() + f * 4, &value, 2);
        std::memcpy(bytes.data() + f * 4 + 2, &value, 2);
      }
      return SampleBuffer::create(
          audioFormatDescriptionArray_.empty() ? nullptr : audioFormatDescriptionArray_[0],
          BlockBuffer::fromBytes(bytes), sample.duration,
          {{MediaTime::make(1, 48000), MediaTime::make(sample.pts, 48000), MediaTime::invalid()}});
    }
    const int32_t scale = script_.frameDuration.timescale();
    auto buffer = SampleBuffer::create(videoFormatDescription_, BlockBuffer::fromBytes(markerBytes(sample.marker)), 1,
                                       {{MediaTime::make(sample.duration, scale), MediaTime::make(sample.pts, scale),
                                         MediaTime::make(sample.dts, scale)}});
    if (sample.doNotDisplay) buffer->setAttachment(kSampleAttachmentKey_DoNotDisplay, true);
    return buffer;
  }

  // Only the first `count` samples (counted from the start of the file) can be read.
  void setAvailable(size_t count) {
    std::lock_guard lock(mutex_);
    available_ = count;
  }
  // After each seek, only this many samples from the new position can be read.
  void setGateAfterSeek(std::optional<size_t> count) {
    std::lock_guard lock(mutex_);
    gateAfterSeek_ = count;
  }
  void openGate() { setAvailable(SIZE_MAX); }
  size_t delivered() const {
    std::lock_guard lock(mutex_);
    return delivered_;
  }
  int seeks() const {
    std::lock_guard lock(mutex_);
    return seeks_;
  }

 private:
  Script script_;
  mutable std::mutex mutex_;
  size_t next_ = 0;
  size_t available_ = SIZE_MAX;
  size_t delivered_ = 0;
  int seeks_ = 0;
  std::optional<size_t> gateAfterSeek_;
  MediaTime syncPTS_ = MediaTime::make(0, 1);
};

// A decoder of the fake samples: a picture carries its sample's marker and timing. In decode
// order (the default) each picture comes out of its own decode call with that sample's decode
// time; with a delay, pictures come out in presentation order once more than `delay` wait, each
// with the decode time of the sample just given, as libavcodec's frame threads hand them.
class FakeDecoder : public VNKDecoderProtocol {
 public:
  struct Script {
    int64_t framesNeeded = 3;
    size_t delay = 0;
    std::set<int32_t> failingMarkers;
    std::set<int32_t> zeroDurationMarkers;
    std::set<int32_t> untimedMarkers;
  };

  explicit FakeDecoder(Script script) : script_(std::move(script)) {}

  int64_t framesNeededForPlayback() const override { return script_.framesNeeded; }
  void setDelegate(VNKDecoderDelegateProtocol* delegate) override { delegate_ = delegate; }
  void setOutputDimensions(VNKOutputDimensions) override {}
  void setPixelFormat(uint32_t) override {}
  bool setup() override { return true; }
  void decodeSampleBuffer(const SampleBuffer::Ptr& sample, bool shouldOutput) override {
    const int32_t marker = markerOf(*sample);
    if (!shouldOutput) return;
    if (script_.failingMarkers.count(marker)) {
      delegate_->decodingFailedForPresentationTimestamp(sample->presentationTimeStamp());
      return;
    }
    SampleTimingInfo timing{sample->duration(), sample->presentationTimeStamp(), MediaTime::invalid()};
    if (script_.zeroDurationMarkers.count(marker)) timing.duration = MediaTime::make(0, timing.duration.timescale());
    if (script_.untimedMarkers.count(marker)) timing.presentationTimeStamp = MediaTime::invalid();
    auto picture = SampleBuffer::create(pictureFormat_, BlockBuffer::fromBytes(markerBytes(marker)), 1, {timing});
    if (script_.delay == 0) {
      delegate_->didDecompressSampleBuffer(picture, sample->decodeTimeStamp());
      return;
    }
    held_.push_back(picture);
    std::stable_sort(held_.begin(), held_.end(), [](const SampleBuffer::Ptr& a, const SampleBuffer::Ptr& b) {
      return a->presentationTimeStamp() < b->presentationTimeStamp();
    });
    while (held_.size() > script_.delay) {
      SampleBuffer::Ptr out = held_.front();
      held_.erase(held_.begin());
      delegate_->didDecompressSampleBuffer(out, sample->decodeTimeStamp());
    }
  }
  void flush() override { held_.clear(); }
  void finish() override {
    std::vector<SampleBuffer::Ptr> rest;
    rest.swap(held_);
    for (const auto& picture : rest) delegate_->didDecompressSampleBuffer(picture, MediaTime::zero());
  }

 private:
  Script script_;
  VNKDecoderDelegateProtocol* delegate_ = nullptr;
  std::vector<SampleBuffer::Ptr> held_;
  const FormatDescription::Ptr pictureFormat_ = FormatDescription::createVideo(kPixelFormat_422YpCbCr8, 64, 36);
};

enum class Report { Initialized, Ready, ReadAll, DecompressedAll };

inline const char* reportName(Report report) {
  switch (report) {
    case Report::Initialized:
      return "initialized";
    case Report::Ready:
      return "ready";
    case Report::ReadAll:
      return "all read";
    case Report::DecompressedAll:
      return "all decompressed";
  }
  return "?";
}

// Records every report in arrival order.
class RecordingDelegate : public VNKDecompressionSessionDelegate {
 public:
  void decompressionSessionDidInitialize(VNKSessionBase*) override { add(Report::Initialized); }
  void decompressionSessionIsReadyForPlayback(VNKSessionBase*) override { add(Report::Ready); }
  void decompressionSessionDidReadAllFrames(VNKSessionBase*) override { add(Report::ReadAll); }
  void decompressionSessionDidDecompressAllFrames(VNKSessionBase*) override { add(Report::DecompressedAll); }
  bool shouldInverseFieldOrder() override { return false; }

  std::vector<Report> reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
  }
  int count(Report report) const {
    std::lock_guard lock(mutex_);
    return int(std::count(reports_.begin(), reports_.end(), report));
  }
  // Waits until `report` has arrived `times` times in all.
  bool waitFor(Report report, int times = 1, std::chrono::seconds timeout = kTimeout) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return std::count(reports_.begin(), reports_.end(), report) >= times; });
  }

 private:
  void add(Report report) {
    {
      std::lock_guard lock(mutex_);
      reports_.push_back(report);
    }
    cv_.notify_all();
  }
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Report> reports_;
};

// A movie of `count` pictures in display order 0, 1, 2, … at `frameDuration`, laid out in decode
// order I P B B (each P three pictures after the I or P before it), with decode times that never
// pass the presentation times. Audio, when asked for, follows each picture: `audioFrames` frames
// for each of the first `audioPictures` pictures.
inline std::vector<FakeSample> movie(int32_t count, int64_t frameDuration, bool withBPictures,
                                     int32_t audioPictures = 0, int64_t audioFrames = 0) {
  std::vector<int32_t> order;
  if (!withBPictures) {
    for (int32_t i = 0; i < count; ++i) order.push_back(i);
  } else {
    order.push_back(0);
    for (int32_t anchor = 3; order.size() < size_t(count); anchor += 3) {
      const int32_t p = std::min(anchor, count - 1);
      order.push_back(p);
      for (int32_t b = anchor - 2; b < p; ++b) order.push_back(b);
      if (p == count - 1) break;
    }
  }
  std::vector<FakeSample> samples;
  int64_t audioAt = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    FakeSample video;
    video.marker = order[i];
    video.pts = int64_t(order[i]) * frameDuration;
    video.dts = (int64_t(i) - (withBPictures ? 1 : 0)) * frameDuration;
    video.duration = frameDuration;
    samples.push_back(video);
    if (int32_t(i) < audioPictures) {
      FakeSample audio;
      audio.kind = FakeSample::Audio;
      audio.pts = audioAt;
      audio.duration = audioFrames;
      audioAt += audioFrames;
      samples.push_back(audio);
    }
  }
  return samples;
}

// `count` audio samples of `frames` frames each.
inline std::vector<FakeSample> sound(int32_t count, int64_t frames) {
  std::vector<FakeSample> samples;
  for (int32_t i = 0; i < count; ++i) {
    FakeSample audio;
    audio.kind = FakeSample::Audio;
    audio.pts = int64_t(i) * frames;
    audio.duration = frames;
    samples.push_back(audio);
  }
  return samples;
}

// A session on a queue of its own, with a recording delegate; calls go through the queue. The
// reader must be watched (a FakeReader, or one from watchedReaderFor); without a script the
// session decodes with its own decoder.
class SessionHarness {
 public:
  explicit SessionHarness(std::shared_ptr<VNKAssetReader> reader,
                          std::optional<FakeDecoder::Script> decoder = FakeDecoder::Script{})
      : reader_(reader), readingWatch_(dynamic_cast<WatchedReading*>(reader.get())) {
    session_ = VNKDecompressionSession::initWithAsset(std::move(reader), delegate_, queue_);
    session_->setDecoderFactory([script = decoder, watch = decodingWatch_](VNKAssetReader& asset) {
      std::unique_ptr<VNKDecoderProtocol> decoder =
          script ? std::make_unique<FakeDecoder>(*script) : VNKDecoder::copyDecoderForAsset(asset);
      if (!decoder) return decoder;
      watch->made = true;
      return std::unique_ptr<VNKDecoderProtocol>(std::make_unique<WatchedDecoder>(std::move(decoder), watch));
    });
  }
  ~SessionHarness() {
    if (session_) session_->discard();
    queue_->sync([] {});
  }
  SessionHarness(const SessionHarness&) = delete;
  SessionHarness& operator=(const SessionHarness&) = delete;

  VNKDecompressionSession& session() { return *session_; }
  VNKDecompressionSession::Ptr sessionPointer() { return session_; }
  RecordingDelegate& delegate() { return *delegate_; }
  const std::shared_ptr<DispatchQueue>& queue() { return queue_; }

  // Runs `work` on the delegate queue and answers its result.
  template <typename Work>
  auto onQueue(Work work) -> decltype(work()) {
    if constexpr (std::is_void_v<decltype(work())>) {
      queue_->sync([&] { work(); });
    } else {
      std::optional<decltype(work())> result;
      queue_->sync([&] { result = work(); });
      return std::move(*result);
    }
  }

  // Waits for the initialised report, then configures and starts buffering.
  ::testing::AssertionResult start(const std::function<void(VNKDecompressionSession&)>& configure = {}) {
    if (!delegate_->waitFor(Report::Initialized)) return ::testing::AssertionFailure() << "never initialised";
    const bool started = onQueue([&] {
      if (configure) configure(*session_);
      return session_->startBuffering();
    });
    if (!started) return ::testing::AssertionFailure() << "startBuffering refused";
    return ::testing::AssertionSuccess();
  }

  // Waits until both loops have paused (or everything is decoded) and every report sent so far
  // has been delivered: an infinitely fast disk and decoder, whatever the machine's load.
  //
  // Paused: both flags clear, and still clear after every step the loops' queues had taken on has
  // run, with no call made into the reader or the decoder meanwhile. A loop that resumes the other
  // sets its flag before queueing it, and a resumed loop that pauses again has read, so a hand-over
  // under way is always seen.
  ::testing::AssertionResult settle() {
    VNKDecompressionSession& s = *session_;
    if (!readingWatch_) return ::testing::AssertionFailure() << "the harness settles only on a watched reader";
    using State = std::tuple<uint64_t, uint64_t, int64_t, int64_t, int32_t, int32_t, int64_t>;
    auto state = [&] {
      return State{readingWatch_->readingLoop().calls(),
                   decodingWatch_->calls(),
                   s.numberOfFramesRead(),
                   s.numberOfFramesDecoded(),
                   s.numberOfFramesBuffered(),
                   s.audioSamplesBuffered(),
                   s.bufferedPictureCount()};
    };
    auto loopsPaused = [&] { return !s.isReading() && !s.isDecoding(); };
    const bool settled = waitUntil([&] {
      DispatchQueue* reading = readingWatch_->readingLoop().queue();
      DispatchQueue* decoding = decodingWatch_->queue();
      if (s.status() >= SessionStatusAllDecompressed) {
        // The reports of the end go out from the reading loop's last step.
        return !reading || drained(*reading);
      }
      if (!loopsPaused() || !reading || (decodingWatch_->made && !decoding)) return false;
      const State before = state();
      if (!drained(*reading) || (decoding && !drained(*decoding))) return false;
      return loopsPaused() && state() == before;
    });
    queue_->sync([] {});
    if (!settled) {
      return ::testing::AssertionFailure() << "never settled:" << s.debugDescription().toStdString();
    }
    return ::testing::AssertionSuccess();
  }

  // Settles, then takes one picture on the delegate queue.
  SampleBuffer::Ptr pull() {
    EXPECT_TRUE(settle());
    return onQueue([&] { return session_->nextVideoSampleBuffer(); });
  }

 private:
  struct DecodingWatch : LoopWatch {
    std::atomic<bool> made{false};
  };

  // Once every block queued on `queue` so far has run; false when that takes longer than a hang.
  static bool drained(DispatchQueue& queue) {
    auto reached = std::make_shared<DispatchSemaphore>();
    queue.async([reached] { reached->signal(); });
    return reached->wait(kTimeout);
  }

  std::shared_ptr<VNKAssetReader> reader_;
  WatchedReading* readingWatch_;
  std::shared_ptr<DecodingWatch> decodingWatch_ = std::make_shared<DecodingWatch>();
  std::shared_ptr<DispatchQueue> queue_ = DispatchQueue::createSerial(QStringLiteral("com.varnokmedia.test.session"));
  std::shared_ptr<RecordingDelegate> delegate_ = std::make_shared<RecordingDelegate>();
  VNKDecompressionSession::Ptr session_;
};

}  // namespace DecompressionSessionTestSupport
