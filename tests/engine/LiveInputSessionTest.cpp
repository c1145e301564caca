/*
 * Feeds numbered pictures, matching audio and captions into a real live source bound to a scripted
 * input, and checks what a live input session buffers, hands out and reports. Capture calls run on
 * the test thread, while hand-outs are made in blocks on the session's serial delegate queue, so
 * each answer can be compared with a picture number worked out beforehand. A session is created
 * and its initialised report awaited, then its output format, duration and frame duration are set
 * before buffering starts. Time comes from a clock that the test moves, and reports are recorded
 * by a delegate that tests wait on. The later tests run a capture thread against the queue and
 * drive the same session through the engine's items.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AudioStreamBasicDescription.h"
#include "DispatchQueue.h"
#include "FormatDescription.h"
#include "MediaTime.h"
#include "PixelBuffer.h"
#include "SampleBuffer.h"
#include "SessionContent.h"
#include "SessionStatus.h"
#include "TestSupport.h"
#include "UserDefaults.h"
#include "VNKAssetReader.h"
#include "VNKCCUtilities.h"
#include "VNKDeviceControllerProtocol.h"
#include "VNKDisplayMode.h"
#include "VNKIOLibTessary.h"
#include "VNKIOLibTessaryItem.h"
#include "VNKItem.h"
#include "VNKItemDelegate.h"
#include "VNKItemKeys.h"
#include "VNKLiveInputSession.h"
#include "VNKLiveSource.h"

namespace {

using TestSupport::kPatience;
using TestSupport::linearPCM;

AudioStreamBasicDescription stereo48k() { return linearPCM(48000, 2, 16); }

// Absolute seconds that only the test moves; read from the capture thread and the delegate queue.
class FakeClock {
 public:
  double now() const { return seconds_.load(); }
  void set(double seconds) { seconds_.store(seconds); }
  // The returned function keeps a plain pointer to this clock, so the clock has to outlive each
  // session that was given it.
  VNKLiveInputSession::Clock clock() {
    return [this] { return now(); };
  }

 private:
  // Starting away from zero tells a time read from this clock apart from a time that was never
  // set. The watchdog cases add their offsets to the same 1000.
  std::atomic<double> seconds_{1000.0};
};

// A capture input whose display mode, formats and running flag the test chooses. It never
// captures by itself: the test hands frames to the live source.
class ScriptedInput : public VNKDeviceInput {
 public:
  // The running flag is fixed here: startCapture answers true and stopCapture does nothing, and
  // neither changes it. A test that needs an input at rest has to ask for it at construction.
  ScriptedInput(std::shared_ptr<const VNKDeviceDisplayMode> mode, FormatDescription::Ptr audioFormat,
                QList<quint64> channels, bool running)
      : mode_(std::move(mode)),
        audioFormat_(std::move(audioFormat)),
        channels_(std::move(channels)),
        running_(running) {}

  QString name() const override { return QStringLiteral("Test Input 1"); }
  QString uniqueID() const override { return QStringLiteral("test-input-1"); }
  int32_t deviceType() const override { return VNKDeviceTypeKLDV; }
  bool isRunning() const override { return running_.load(); }
  void setDelegate(VNKDeviceInputDelegate*) override {}
  bool startCapture() override { return true; }
  void stopCapture() override {}
  QVariantMap settingsDictionary() const override { return {}; }
  bool setSettingsDictionary(const QVariantMap&) override { return true; }
  QVariantMap defaultSettings() const override { return {}; }
  QVariantMap settingsViewSettings() const override { return {}; }
  void setSettingsViewSettings(const QVariantMap&) override {}
  QObject* liveInputSettingsView() const override { return nullptr; }
  QObject* liveInputDisplayModesPopupButton() const override { return nullptr; }
  VNKDisplayModeArray availableDisplayModes() const override { return {mode_}; }
  std::shared_ptr<const VNKDeviceDisplayMode> selectedDisplayMode() const override { return mode_; }
  // The session's bufferFormat is checked against this value. It differs on purpose from nothing
  // else the tests compare: the pictures they capture carry the 8-bit format set in makePicture.
  uint32_t bufferFormat() const override { return kPixelFormat_422YpCbCr10; }
  QList<quint64> supportedNumberOfChannels() const override { return channels_; }
  std::shared_ptr<const FormatDescription> audioFormatDescription() const override { return audioFormat_; }

 private:
  const std::shared_ptr<const VNKDeviceDisplayMode> mode_;
  const FormatDescription::Ptr audioFormat_;
  const QList<quint64> channels_;
  std::atomic<bool> running_;
};

// Records the session's reports in order, with whether each came on the delegate queue.
class RecordingDelegate : public VNKDecompressionSessionDelegate {
 public:
  RecordingDelegate(std::shared_ptr<DispatchQueue> queue, bool implementsNoFrames)
      : queue_(std::move(queue)), implementsNoFrames_(implementsNoFrames) {}

  void decompressionSessionDidInitialize(VNKSessionBase*) override { record("initialized"); }
  void decompressionSessionIsReadyForPlayback(VNKSessionBase*) override { record("ready"); }
  void decompressionSessionDidReadAllFrames(VNKSessionBase*) override { record("readAll"); }
  void decompressionSessionDidDecompressAllFrames(VNKSessionBase*) override { record("decompressedAll"); }
  bool shouldInverseFieldOrder() override { return false; }
  bool implementsLiveSessionDidNotReceiveAnyFramesSince() const override { return implementsNoFrames_; }
  // The time is stored before the name is recorded, so a test woken by "noFrames" finds its value
  // already in the list. The lock is released in between because record takes the same mutex,
  // which is not recursive, and would otherwise deadlock.
  void liveSession(VNKSessionBase*, double since) override {
    {
      std::lock_guard lock(mutex_);
      noFramesSince_.push_back(since);
    }
    record("noFrames");
  }

  std::vector<std::string> names() const {
    std::lock_guard lock(mutex_);
    return names_;
  }
  size_t count(const std::string& name) const {
    std::lock_guard lock(mutex_);
    return size_t(std::count(names_.begin(), names_.end(), name));
  }
  std::vector<double> noFramesSince() const {
    std::lock_guard lock(mutex_);
    return noFramesSince_;
  }
  bool allOnDelegateQueue() const {
    std::lock_guard lock(mutex_);
    return allOnQueue_;
  }
  // Counts reports since the delegate was created, so one that came before the call satisfies the
  // wait at once. The wait ends with false after kPatience instead of hanging the test.
  bool waitFor(const std::string& name, size_t times = 1) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, kPatience,
                        [&] { return size_t(std::count(names_.begin(), names_.end(), name)) >= times; });
  }

 private:
  void record(const char* name) {
    {
      std::lock_guard lock(mutex_);
      names_.push_back(name);
      // One report off the queue makes this false for good, whatever comes later. The check has to
      // be made here, on the reporting thread, because isCurrent asks about the caller.
      allOnQueue_ = allOnQueue_ && queue_->isCurrent();
    }
    cv_.notify_all();
  }

  const std::shared_ptr<DispatchQueue> queue_;
  const bool implementsNoFrames_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> names_;
  std::vector<double> noFramesSince_;
  // True while nothing has been recorded, so a check of it means something only once a report is
  // known to have arrived.
  bool allOnQueue_ = true;
};

// What the input is: its display mode and audio.
struct InputSetUp {
  // The defaults give 1000/25000 s, or 25 pictures a second. With 48 kHz audio that is 48000 ×
  // 1000 / 25000 = 1920 sample frames for each picture, the number the audio tests count with.
  int64_t frameDuration = 1000;
  int64_t timeScale = 25000;
  int32_t width = 1920;
  int32_t height = 1080;
  int32_t fieldDominance = VNKFieldDominanceProgressive;
  // None: the input's audio format has no stream description.
  std::optional<AudioStreamBasicDescription> audio = stereo48k();
  QList<quint64> channels = {2};
  bool running = true;
  QString displayName = QStringLiteral("Camera 1");
};

// The picture number a test picture carries in its first four bytes; -1 for none.
int32_t markerOf(const SampleBuffer::Ptr& picture) {
  // Stays -1 for a null picture or one with fewer than four bytes, so a hand-out that gives
  // nothing compares as -1. Copying the bytes avoids reading an integer from an address that may
  // not be aligned for it.
  int32_t marker = -1;
  if (picture && picture->dataBuffer().size() >= 4) std::memcpy(&marker, picture->dataBuffer().data(), 4);
  return marker;
}

// A session on a real live source bound to a scripted input. Frames are captured on the test
// thread unless a test says otherwise; the session is driven on its delegate queue.
class LiveInputSessionFixture : public ::testing::Test {
 protected:
  // Runs even when a fatal assertion ended the test early, so the session is discarded while the
  // queue, clock and source it uses still exist.
  void TearDown() override { endSession(); }

  // Replaces the source and its input, and has to come before makeSession, which builds a default
  // source only if there is none. The frame counter is left alone, so numbering runs on into the
  // new source.
  void makeSource(const InputSetUp& setUp = {}) {
    setUp_ = setUp;
    mode_ = std::make_shared<VNKDisplayMode>(QStringLiteral("Test mode"), setUp.frameDuration, setUp.timeScale,
                                             setUp.width, setUp.height, setUp.fieldDominance);
    if (setUp.audio) {
      audioFormat_ = FormatDescription::createAudio(*setUp.audio);
    } else {
      // Names the media type and subtype but carries no stream description, which is how the case
      // of an input without usable audio details is made. makeAudio then gives no samples either.
      audioFormat_ = FormatDescription::create(kMediaTypeAudio, kAudioFormatLinearPCM);
    }
    input_ = std::make_shared<ScriptedInput>(mode_, audioFormat_, setUp.channels, setUp.running);
    source_ = VNKLiveSource::create();
    source_->setDisplayName(setUp.displayName);
    source_->setInput(input_, true);
  }

  // With a buffer size, "liveInputBufferSize" comes from defaults of the test's own; without,
  // from the standard defaults. Waits for the initialised report.
  void makeSession(std::optional<qint64> bufferSize = 5, bool implementsNoFrames = true) {
    // A source that is already there is used again, so a test can put a second session on the same
    // source.
    if (!source_) makeSource();
    // A new delegate for each session keeps the reports of an earlier one out of the counts.
    delegate_ = std::make_shared<RecordingDelegate>(queue_, implementsNoFrames);
    UserDefaults* defaults = nullptr;
    if (bufferSize) {
      defaults_.setInteger(kLiveInputBufferSizeDefault, *bufferSize);
      defaults = &defaults_;
    }
    session_ = VNKLiveInputSession::initWithLiveSource(source_, delegate_, queue_, clock_.clock(), defaults);
    ASSERT_NE(session_, nullptr);
    // A fatal assertion leaves only this helper, not the test that called it. The wait itself
    // matters: the report comes through the delegate queue, and tests compare the full list of
    // reports from here on.
    ASSERT_TRUE(delegate_->waitFor("initialized"));
  }

  // Configures the session as its item does and starts buffering; answers startBuffering's answer.
  bool startPlaying(const MediaTime& outputFrameDuration, const MediaTime& duration,
                    const AudioStreamBasicDescription& output = stereo48k()) {
    bool running = false;
    // Setting the output and starting to buffer happen in one block, so no other block of the
    // serial queue can run between them. The output format is set first because whether a
    // converter is needed is checked as soon as this returns.
    queue_->sync([&] {
      session_->setOutputAudioStreamBasicDescription(output);
      session_->setDuration(duration);
      session_->setOutputFrameDuration(outputFrameDuration);
      running = session_->startBuffering();
    });
    return running;
  }

  MediaTime inputFrameDuration() const {
    return MediaTime::make(setUp_.frameDuration, int32_t(setUp_.timeScale));
  }

  // Sample frames of the input's audio before captured frame n.
  int64_t audioFramesBefore(int64_t frame) const {
    // Without audio each picture has zero sample frames, so the sums built on this function stay
    // valid.
    if (!setUp_.audio) return 0;
    const int64_t rate = int64_t(setUp_.audio->mSampleRate);
    // Multiplies before dividing and rounds down. At 48 kHz and 1001/30000 s a picture lasts
    // 1601.6 sample frames, so frame 1 starts at 1601 and frame 2 at 3203.
    return frame * rate * setUp_.frameDuration / setUp_.timeScale;
  }
  // Taking the difference of two running totals keeps rounding from adding up. At 48 kHz and 29.97
  // fps the first pictures get 1601 and 1602 sample frames, and five pictures together get exactly
  // 8008.
  int64_t audioFramesOf(int64_t frame) const { return audioFramesBefore(frame + 1) - audioFramesBefore(frame); }

  // 16-bit audio of captured frame n: channel c of sample frame f (counted over the whole capture)
  // holds (f % 20000) + 1000 × c, never 0.
  QByteArray audioBytesOf(int64_t frame) const {
    // Needs an input with audio, since the optional is read without a check; makeAudio tests it
    // first.
    const uint32_t channels = setUp_.audio->mChannelsPerFrame;
    const int64_t first = audioFramesBefore(frame);
    const int64_t frames = audioFramesOf(frame);
    QByteArray bytes(qsizetype(frames * channels * 2), '\0');
    auto* samples = reinterpret_cast<int16_t*>(bytes.data());
    for (int64_t f = 0; f < frames; ++f) {
      // The added 1 keeps channel 0 within 1 to 20000, so no sample can be mistaken for silence. A
      // stereo input peaks at 20000 + 1000 = 21000, which fits in 16 bits; many more input
      // channels would not.
      for (uint32_t c = 0; c < channels; ++c) samples[f * channels + c] = int16_t((first + f) % 20000 + 1 + 1000 * c);
    }
    return bytes;
  }

  SampleBuffer::Ptr makePicture(int32_t number) const {
    // Built once and shared by the pictures. The language makes this first initialisation safe
    // across threads, which matters because the capture thread also calls this method. The data is
    // just 16 bytes, not a whole picture of this size, and the tests read no more than the number
    // in the first four.
    static const auto format = FormatDescription::createVideo(kPixelFormat_422YpCbCr8, 16, 16);
    QByteArray bytes(16, '\0');
    std::memcpy(bytes.data(), &number, 4);
    const MediaTime duration = inputFrameDuration();
    return SampleBuffer::create(format, BlockBuffer::fromBytes(bytes), 1,
                                {{duration, MediaTime::multiply(duration, number), MediaTime::invalid()}});
  }

  SampleBuffer::Ptr makeAudio(int32_t number) const {
    if (!setUp_.audio) return nullptr;
    const int32_t rate = int32_t(setUp_.audio->mSampleRate);
    // One timing entry covers the whole buffer: each sample frame lasts 1/rate, and the first is
    // stamped with the count of sample frames before this picture. Consecutive buffers therefore
    // join without gap or overlap, even when their lengths differ by one.
    return SampleBuffer::create(audioFormat_, BlockBuffer::fromBytes(audioBytesOf(number)), audioFramesOf(number),
                                {{MediaTime::make(1, rate), MediaTime::make(audioFramesBefore(number), rate),
                                  MediaTime::invalid()}});
  }

  // Captures the next frame: a numbered picture with its audio, and the given caption sample.
  void capture(const SampleBuffer::Ptr& caption = nullptr) {
    // The counter grows for the whole life of the fixture, across sources and sessions. Tests read
    // the buffered counts straight after a capture, so they rely on the frame being queued by the
    // time the source's call returns.
    const int32_t number = nextFrame_++;
    source_->inputDidProduceVideoBuffer(makePicture(number), makeAudio(number), caption, nullptr, 0, uint64_t(number));
  }
  // Captures until the session buffers `count` pictures.
  void fillTo(int64_t count) {
    while (session_->bufferedPictureCount() < count) capture();
  }

  // One hand-out on the delegate queue: the picture's number, or -1 for none.
  int32_t handOut() {
    SampleBuffer::Ptr picture;
    // The block writes to a local variable by reference, which works because sync returns only
    // after the block has run.
    queue_->sync([&] { picture = session_->nextVideoSampleBuffer(); });
    return markerOf(picture);
  }
  // Every sample frame of converted audio the session holds, without taking it out.
  QByteArray bufferedAudio() {
    QByteArray bytes;
    queue_->sync([&] {
      // The count and the request share one block, so no hand-out on the queue can add audio
      // between them.
      const int32_t frames = session_->audioSamplesBuffered();
      const uint32_t bytesPerFrame = session_->outputAudioStreamBasicDescription().mBytesPerFrame;
      const uint8_t* samples = session_->nextAudioSamples(uint64_t(frames));
      // The samples are copied while still in the block, because the pointer leads into the
      // session's own memory. A null answer leaves the array empty. The session counts this
      // request as read when the next one is made, so tests call this as their last audio read.
      if (samples) bytes = QByteArray(reinterpret_cast<const char*>(samples), qsizetype(frames) * bytesPerFrame);
    });
    return bytes;
  }
  bool readyForOutput() {
    bool ready = false;
    queue_->sync([&] { ready = session_->hasPictureReadyForOutput(); });
    return ready;
  }
  // Runs what the delegate queue holds now.
  void drainDelegateQueue() { queue_->sync([] {}); }

  // Does nothing without a session, so a test may end its session itself and TearDown can still
  // call this. Discard runs on the delegate queue, like the other calls that drive the session,
  // and the final drain lets blocks already queued finish before a next session or the fixture's
  // end.
  void endSession() {
    if (!session_) return;
    queue_->sync([&] { session_->discard(); });
    session_.reset();
    drainDelegateQueue();
  }

  InputSetUp setUp_;
  std::shared_ptr<VNKDisplayMode> mode_;
  FormatDescription::Ptr audioFormat_;  // of the input and of its samples
  std::shared_ptr<ScriptedInput> input_;
  VNKLiveSource::Ptr source_;
  std::shared_ptr<DispatchQueue> queue_ = DispatchQueue::createSerial(QStringLiteral("com.varnokmedia.test.liveInput"));
  std::shared_ptr<RecordingDelegate> delegate_;
  UserDefaults defaults_;
  FakeClock clock_;
  // Members are destroyed in reverse order, so the session goes before the clock, the defaults,
  // the delegate and the queue declared above it. Moving it up would break that.
  VNKLiveInputSession::Ptr session_;
  // Number of the next picture to capture, and so also the count captured since it was last zero.
  int32_t nextFrame_ = 0;
};

// Googletest wants one fixture class per suite, so the plain tests and the parameterised ones each
// derive their own from the shared base.
class LiveInputSessionTest : public LiveInputSessionFixture {};

// Construction and information

TEST_F(LiveInputSessionTest, NoSessionWithoutASource) {
  const auto queue = DispatchQueue::createSerial(QStringLiteral("com.varnokmedia.test.liveInput.none"));
  EXPECT_EQ(VNKLiveInputSession::initWithLiveSource(nullptr, {}, queue), nullptr);
}

TEST_F(LiveInputSessionTest, InitialisesOnItsQueueAndAnswersFromTheInput) {
  InputSetUp setUp;
  setUp.frameDuration = 1001;
  setUp.timeScale = 30000;
  setUp.channels = {2, 8, 16};
  makeSource(setUp);
  makeSession();
  EXPECT_EQ(delegate_->names(), std::vector<std::string>{"initialized"});
  EXPECT_TRUE(delegate_->allOnDelegateQueue());
  EXPECT_EQ(session_->status(), SessionStatusInitialized);
  EXPECT_EQ(session_->content(), SessionContentHasAudio);
  EXPECT_EQ(session_->bufferFormat(), kPixelFormat_422YpCbCr10);
  EXPECT_TRUE(session_->isValid());
  EXPECT_TRUE(session_->finishedReading());

  const MediaTime rate = session_->frameRateAsCMTime();
  // The rate is the frame duration turned upside down: 1001/30000 s becomes 30000/1001, so the
  // exact 29.97 survives without rounding.
  EXPECT_EQ(rate.value(), 30000);
  EXPECT_EQ(rate.timescale(), 1001);
  EXPECT_DOUBLE_EQ(session_->framerate(), 30000.0 / 1001.0);
  EXPECT_EQ(session_->naturalFrameDuration(), MediaTime::make(1001, 30000));
  EXPECT_EQ(session_->displaySize(), QSizeF(1920, 1080));
  EXPECT_EQ(session_->decodedFrameSize(), QSizeF(1920, 1080));
  EXPECT_EQ(session_->numberOfAudioStreams(), 1);
  // The input supports 2, 8 and 16 channels, and the session is expected to offer the largest.
  EXPECT_EQ(session_->numberOfAudioChannels(), 16);

  // The position starts at zero, not invalid.
  queue_->sync([&] { session_->setDuration(MediaTime::make(500, 50)); });
  // The duration was given as 500/50, which is the same 10 s in another timescale.
  EXPECT_EQ(session_->duration(), MediaTime::make(10, 1));
  EXPECT_EQ(session_->elapsedTime(), MediaTime::zero());
  EXPECT_EQ(session_->remainingTime(), MediaTime::make(10, 1));
  EXPECT_FALSE(session_->isFinishedPlaying());

  bool handled = false;
  session_->loadInfoWithMetadata(true, [&] { handled = true; });
  // Checked without any wait, so the handler has to be called before loadInfoWithMetadata returns.
  EXPECT_TRUE(handled);
}

TEST_F(LiveInputSessionTest, FieldOrderFollowsTheDisplayModesFieldDominance) {
  const struct {
    int32_t dominance;
    int32_t fieldOrder;
  } cases[] = {
      {VNKFieldDominanceUnknown, VNKFieldOrderUnknown},
      {VNKFieldDominanceLowerFieldFirst, VNKFieldOrderBottomFirst},
      {VNKFieldDominanceUpperFieldFirst, VNKFieldOrderTopFirst},
      {VNKFieldDominanceProgressive, VNKFieldOrderProgressive},
      {7, VNKFieldOrderProgressive},
  };
  // An unknown dominance stays unknown, while a value without a case of its own, here 7, is
  // expected to count as progressive.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dominance);
    InputSetUp setUp;
    setUp.fieldDominance = c.dominance;
    makeSource(setUp);
    const auto session = VNKLiveInputSession::initWithLiveSource(source_, {}, queue_);
    EXPECT_EQ(session->fieldOrder(), c.fieldOrder);
  }
  // These sessions have no delegate whose report could be awaited, so the drain lets whatever they
  // queued run before the fixture goes.
  drainDelegateQueue();
}

TEST_F(LiveInputSessionTest, RegistersWhenBufferingStartsAndUnregistersOnDiscardOrDestruction) {
  InputSetUp setUp;
  setUp.running = false;
  makeSource(setUp);
  makeSession();
  EXPECT_EQ(source_->liveSessionCount(), 0u);
  // A false answer is not a failed start. The session still becomes ready and registers with the
  // source, so frames will reach it if they come later.
  EXPECT_FALSE(startPlaying(MediaTime::make(1, 25), MediaTime::make(10, 1))) << "the input does not run";
  EXPECT_EQ(session_->status(), SessionStatusReady);
  EXPECT_EQ(source_->liveSessionCount(), 1u);
  queue_->sync([&] { session_->stopBuffering(); });
  EXPECT_EQ(source_->liveSessionCount(), 1u) << "stopping does nothing";
  queue_->sync([&] { session_->discard(); });
  EXPECT_EQ(source_->liveSessionCount(), 0u);
  capture();
  EXPECT_EQ(session_->bufferedPictureCount(), 0);
  session_.reset();

  makeSession();
  EXPECT_FALSE(startPlaying(MediaTime::make(1, 25), MediaTime::make(10, 1)));
  EXPECT_EQ(source_->liveSessionCount(), 1u);
  // There is no discard this time, and the count is read right after the release, so unregistering
  // has to be finished when the last reference goes.
  session_.reset();
  EXPECT_EQ(source_->liveSessionCount(), 0u) << "a session released without discard unregisters";
  // Nothing is registered now. The frame shows that the source can still be fed and does not reach
  // for the released session.
  capture();
}

// Buffer size and the ready report

struct BufferSizeCase {
  const char* name;
  std::optional<qint64> stored;  // none: the standard defaults, where the live sources registered 5
  // The stored size raised to at least 2: -3, 0 and 1 all give 2, while 8 stays 8.
  int32_t expected;
};

TEST_F(LiveInputSessionTest, BufferHoldsTheDefaultsSizeAtLeastTwoAndReportsReadyOnceWhenFull) {
  const BufferSizeCase cases[] = {
      {"0", 0, 2}, {"1", 1, 2}, {"-3", -3, 2}, {"5", 5, 5}, {"8", 8, 8}, {"registered", std::nullopt, 5},
  };
  for (const BufferSizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    makeSource();
    makeSession(c.stored);
    EXPECT_EQ(session_->liveBufferSize(), c.expected);
    startPlaying(MediaTime::make(1, 25), MediaTime::make(10, 1));

    // Starts at 1, so it captures one frame fewer than the buffer holds: four for a size of 5.
    for (int32_t i = 1; i < c.expected; ++i) capture();
    // Reports arrive through the delegate queue, so without this drain one sent too early might
    // not have been recorded yet and the check below would pass by luck.
    drainDelegateQueue();
    EXPECT_EQ(delegate_->names(), std::vector<std::string>{"initialized"}) << "not full yet";
    EXPECT_FALSE(session_->isReadyForPlayback());

    capture();
    drainDelegateQueue();
    // The frame that fills the buffer brings both reports, in this order. For a live input
    // "readAll" does not mean that the input ended: frames go on arriving below.
    EXPECT_EQ(delegate_->names(), (std::vector<std::string>{"initialized", "ready", "readAll"}));
    EXPECT_TRUE(session_->isReadyForPlayback());

    // Nothing is taken: each new frame pushes the oldest out of every queue.
    for (int i = 0; i < 12; ++i) {
      // If the numbering began at 0 with a size of 5, the 5 + 12 = 17 frames would be 0 to 16 and
      // 12 to 16 would remain, so the next hand-out would give 17 - 5 = 12.
      capture();
      EXPECT_EQ(session_->bufferedPictureCount(), c.expected);
      EXPECT_EQ(session_->bufferedAudioSampleCount(), c.expected);
      // The test captured no captions, so this count shows that the session queues one of its own
      // for each frame.
      EXPECT_EQ(session_->bufferedClosedCaptionCount(), c.expected);
    }
    drainDelegateQueue();
    EXPECT_EQ(delegate_->count("ready"), 1u);
    EXPECT_EQ(delegate_->count("readAll"), 1u);
    EXPECT_TRUE(delegate_->allOnDelegateQueue());
    EXPECT_EQ(session_->status(), SessionStatusReady);
    // The oldest left is the one captured buffer-size frames ago.
    EXPECT_EQ(handOut(), nextFrame_ - c.expected);
    // Each case gets a source and session of its own, but the frame counter runs on, which is why
    // the expected picture is worked out from nextFrame_.
    endSession();
  }
}

// Frame-rate conversion

struct RateCase {
  const char* name;
  int64_t inputFrameDuration;
  int64_t inputTimeScale;
  int64_t outputFrameDuration;
  int32_t outputTimeScale;
  // One digit for each hand-out: 0 repeats the picture, 1 takes the next, 2 takes two and skips
  // one of them.
  const char* takenPattern;  // pictures taken by the first hand-outs, written out
};

class LiveInputSessionRateTest : public LiveInputSessionFixture, public ::testing::WithParamInterface<RateCase> {};

// Pictures taken after k hand-outs, from the two rates alone: the fewest n whose input time n × I
// reaches the output time k × O.
int64_t picturesTakenAfter(int64_t handOuts, const RateCase& c) {
  // Both times are brought to a common denominator and kept as integers, so no rounding error can
  // move a picture to a neighbouring hand-out.
  const int64_t numerator = handOuts * c.outputFrameDuration * c.inputTimeScale;
  const int64_t denominator = int64_t(c.outputTimeScale) * c.inputFrameDuration;
  // Rounds up. For 29.97 on 25, one hand-out needs 30000000 / 25025000, about 1.2, so 2 pictures;
  // five need about 5.99, so 6; six need about 7.19, so 8. Hence the pattern 2, 1, 1, 1, 1, 2. For
  // 25 on 50 the values 0.5 and 1 both round to 1, so the second hand-out repeats.
  return (numerator + denominator - 1) / denominator;
}

TEST_P(LiveInputSessionRateTest, HandOutsTakeShowAndConvertAsTheTwoTimeLinesSay) {
  const RateCase& c = GetParam();
  InputSetUp setUp;
  setUp.frameDuration = c.inputFrameDuration;
  setUp.timeScale = c.inputTimeScale;
  makeSource(setUp);
  makeSession(5);
  ASSERT_FALSE(session_->hasAudioConverter());
  startPlaying(MediaTime::make(c.outputFrameDuration, c.outputTimeScale), MediaTime::make(60, 1));
  ASSERT_FALSE(session_->hasAudioConverter()) << "equal formats are copied";

  constexpr int64_t kHandOuts = 60;
  std::string taken;
  int32_t shown = -1;
  QByteArray expectedAudio;
  for (int64_t k = 1; k <= kHandOuts; ++k) {
    SCOPED_TRACE(k);
    // Topping up before each hand-out keeps a stall from disturbing the pattern. The count must
    // not exceed the buffer size, since a full buffer drops its oldest picture and a higher count
    // would never be reached.
    fillTo(5);
    const int32_t audioBefore = session_->audioSamplesBuffered();
    const int32_t answer = handOut();

    const int64_t first = picturesTakenAfter(k - 1, c);
    const int64_t last = picturesTakenAfter(k, c);
    taken += char('0' + (last - first));
    // When several pictures are taken, the first is shown and the rest are skipped: 50 on 25 takes
    // 0 and 1 and shows 0. When none is taken, the previous number stays, which is the repeat.
    if (last > first) shown = int32_t(first);
    EXPECT_EQ(answer, shown);
    int64_t audioFrames = 0;
    // Skipped pictures count here too. Dropping their audio with them would leave gaps in the
    // sound.
    for (int64_t n = first; n < last; ++n) {
      audioFrames += audioFramesOf(n);
      expectedAudio += audioBytesOf(n);
    }
    EXPECT_EQ(session_->audioSamplesBuffered() - audioBefore, audioFrames) << "the audio of every picture taken";
  }
  // The loop's expectations all come from picturesTakenAfter, so this pattern, written by hand,
  // guards against a mistake in that formula.
  EXPECT_EQ(taken.substr(0, std::strlen(c.takenPattern)), c.takenPattern);
  // Sixty hand-outs at 25 fps bring about 2.4 s of audio, well under the 10 s that the ring holds,
  // so nothing was turned away.
  EXPECT_EQ(bufferedAudio(), expectedAudio) << "copied unchanged, in the order of the pictures";
}

INSTANTIATE_TEST_SUITE_P(Rates, LiveInputSessionRateTest,
                         ::testing::Values(RateCase{"25on25", 1000, 25000, 1000, 25000, "1111111111"},
                                           RateCase{"50on25", 1000, 50000, 1000, 25000, "2222222222"},
                                           RateCase{"25on50", 1000, 25000, 1000, 50000, "1010101010"},
                                           RateCase{"29_97on25", 1001, 30000, 1000, 25000, "2111121111"}),
                         [](const ::testing::TestParamInfo<RateCase>& info) { return std::string(info.param.name); });

// Stall, refill and the end

TEST_F(LiveInputSessionTest, AStallWaitsForAFullBufferAndResumesWithTheOldestNewPicture) {
  makeSession(5);
  startPlaying(MediaTime::make(1, 25), MediaTime::make(60, 1));
  fillTo(5);
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(handOut(), i);
  EXPECT_FALSE(readyForOutput()) << "nothing left and no repeat due";

  // The hand-out that finds the queue empty is what starts the wait. From here a single new
  // picture is not enough: the buffer has to fill again first.
  EXPECT_EQ(handOut(), -1) << "the queue ran dry";
  EXPECT_TRUE(session_->isWaitingForFullBuffer());
  const MediaTime position = session_->elapsedTime();
  for (int i = 0; i < 4; ++i) {
    capture();
    EXPECT_FALSE(readyForOutput());
    EXPECT_EQ(handOut(), -1) << "refilling, " << session_->bufferedPictureCount() << " of 5";
  }
  // The four empty hand-outs made while refilling did not move the position, so a stall takes
  // nothing off the item's duration.
  EXPECT_EQ(session_->elapsedTime(), position) << "nothing handed out, nothing played";
  capture();
  EXPECT_TRUE(readyForOutput());
  EXPECT_EQ(handOut(), 5) << "the oldest of the five new pictures";
  EXPECT_FALSE(session_->isWaitingForFullBuffer());
  EXPECT_EQ(handOut(), 6);
}

TEST_F(LiveInputSessionTest, ReadinessForOutputFollowsTheNextHandOut) {
  InputSetUp setUp;
  setUp.timeScale = 25000;
  makeSource(setUp);
  makeSession(5);
  EXPECT_FALSE(readyForOutput()) << "not buffering";
  // A 25 fps input on a 50 fps output: every other hand-out repeats.
  startPlaying(MediaTime::make(1, 50), MediaTime::make(60, 1));
  EXPECT_FALSE(readyForOutput()) << "nothing captured";
  for (int i = 0; i < 4; ++i) capture();
  EXPECT_FALSE(readyForOutput()) << "not full once yet";
  capture();
  EXPECT_TRUE(readyForOutput());
  // On this output each picture lasts two hand-outs, the first taking it and the second repeating
  // it.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(handOut(), i);
    EXPECT_EQ(handOut(), i);
  }
  EXPECT_EQ(handOut(), 4);
  EXPECT_EQ(session_->bufferedPictureCount(), 0);
  // Readiness does not simply mean that a picture is waiting. The queue is empty, but the next
  // hand-out needs no new picture.
  EXPECT_TRUE(readyForOutput()) << "a repeat is due";
  EXPECT_EQ(handOut(), 4);
  EXPECT_FALSE(readyForOutput()) << "a new picture is due and none waits";
  // One picture is enough here, unlike after a stall. No hand-out has come up empty; the session
  // was merely asked whether it was ready, and asking does not start a refill.
  capture();
  EXPECT_TRUE(readyForOutput());
}

TEST_F(LiveInputSessionTest, ALiveItemShowsExactlyItsDurationOfPictures) {
  makeSession(5);
  // 10 s at 25 fps, as the item gives it: 250 frames of 1/25 s.
  startPlaying(MediaTime::make(1000, 25000), MediaTime::make(250000, 25000));
  int32_t shown = 0;
  int32_t decompressedAllAt = 0;
  for (int32_t k = 1; k <= 250; ++k) {
    SCOPED_TRACE(k);
    EXPECT_FALSE(session_->isFinishedPlaying());
    fillTo(5);
    // Both rates are 25 fps, so hand-out k must show picture k - 1 with no repeat or skip. Filling
    // to five beforehand leaves four waiting afterwards.
    if (handOut() == k - 1) ++shown;
    if (decompressedAllAt == 0 && session_->status() == SessionStatusAllDecompressed) decompressedAllAt = k;
  }
  EXPECT_EQ(shown, 250);
  EXPECT_TRUE(session_->isFinishedPlaying());
  fillTo(5);
  // Pictures wait, but the next hand-out ends the item: the engine must look at the next one.
  EXPECT_FALSE(readyForOutput());
  // Five pictures are waiting, so the empty answer comes from the duration being used up and not
  // from a dry queue.
  EXPECT_EQ(handOut(), -1) << "the 251st hand-out";
  EXPECT_TRUE(session_->isFinishedPlaying());
  EXPECT_EQ(session_->elapsedTime(), MediaTime::make(10, 1));
  EXPECT_EQ(session_->remainingTime(), MediaTime::zero());

  // After hand-out k the position is k pictures and four wait: the first k with k + 4 >= 250.
  EXPECT_EQ(decompressedAllAt, 246);
  // The status was seen to change at once, but the report travels through the delegate queue and
  // has to be waited for before it is counted.
  ASSERT_TRUE(delegate_->waitFor("decompressedAll"));
  EXPECT_EQ(delegate_->count("decompressedAll"), 1u);
  EXPECT_TRUE(delegate_->allOnDelegateQueue());
}

// Watchdog

struct WatchdogCase {
  const char* name;
  bool implements;
  std::optional<double> frameAt;        // seconds after buffering started
  // Times at which a hand-out is made. They rise, since the test sets the clock to each in turn.
  std::vector<double> handOutsAt;       // likewise
  std::optional<double> reportedSince;  // none: no report
};

TEST_F(LiveInputSessionTest, NoFramesForMoreThanFiveSecondsIsReportedOnceWhenTheDelegateListens) {
  const WatchdogCase cases[] = {
      {"nothing since buffering started", true, std::nullopt, {1.0, 5.0, 5.5, 6.0, 20.0}, 5.5},
      {"nothing since the last frame", true, 4.0, {8.0, 9.0, 9.25, 30.0}, 5.25},
      {"a delegate without the report", false, std::nullopt, {6.0, 30.0}, std::nullopt},
  };
  for (const WatchdogCase& c : cases) {
    SCOPED_TRACE(c.name);
    makeSource();
    clock_.set(1000.0);
    makeSession(5, c.implements);
    startPlaying(MediaTime::make(1, 25), MediaTime::make(60, 1));
    // Starting to buffer counts as the first sign of life, so an input that delivers nothing at
    // all is measured from that moment.
    EXPECT_DOUBLE_EQ(session_->lastReceivedFrameTime(), 1000.0);
    if (c.frameAt) {
      clock_.set(1000.0 + *c.frameAt);
      capture();
      EXPECT_DOUBLE_EQ(session_->lastReceivedFrameTime(), 1000.0 + *c.frameAt);
    }
    // The clock moves only between hand-outs, so the reported time tells which one raised the
    // report. In the first case 5.0 s is not yet more than five and 5.5 s is. In the second the
    // frame came at 4.0 s, so 9.0 s gives exactly 5 and stays silent, while 9.25 s gives 5.25. The
    // later hand-outs must not report again.
    for (const double at : c.handOutsAt) {
      clock_.set(1000.0 + at);
      handOut();
    }
    if (c.reportedSince) {
      ASSERT_TRUE(delegate_->waitFor("noFrames"));
      ASSERT_EQ(delegate_->noFramesSince().size(), 1u);
      EXPECT_DOUBLE_EQ(delegate_->noFramesSince()[0], *c.reportedSince) << "the first hand-out past 5 s";
      EXPECT_TRUE(delegate_->allOnDelegateQueue());
    }
    // A later report would come the same way: let one more block take that path first.
    std::atomic<bool> passed{false};
    // Goes through the high-priority global queue and then the delegate queue. Draining the
    // delegate queue alone would not cover a report still on the first leg.
    DispatchQueue::global(DispatchQueue::Priority::High).async([&] { queue_->async([&] { passed.store(true); }); });
    ASSERT_TRUE(TestSupport::waitUntil([&] { return passed.load(); }));
    EXPECT_EQ(delegate_->count("noFrames"), c.reportedSince ? 1u : 0u);
    endSession();
  }
}

// Captions

TEST_F(LiveInputSessionTest, FramesWithoutCaptionsGetEmptyOnesNumberedFromZeroAndWrapping) {
  makeSession(5);
  startPlaying(MediaTime::make(1, 25), MediaTime::make(60, 1));
  // A frame's own caption sample is queued as it is and takes no number.
  const SampleBuffer::Ptr own = VNKCCUtilities::emptyClosedCaptionSampleBuffer(4242, MediaTime(), MediaTime());
  capture(own);
  // The very same sample comes back, not a copy or a replacement. Because it takes no number, the
  // loop below still starts at zero.
  EXPECT_EQ(session_->nextClosedCaptionSampleBuffer(), own);

  // The number has 16 bits, so going three frames past 65536 covers the wrap: frame 65535 carries
  // 65535, frame 65536 carries 0 and the last, 65538, carries 2.
  constexpr uint32_t kFrames = 65536 + 3;
  for (uint32_t i = 0; i < kFrames; ++i) {
    // Only the frame index is passed. A frame without picture, audio or caption still gets an
    // empty caption, which is taken out at once so that the buffer does not fill up and drop any.
    source_->inputDidProduceVideoBuffer(nullptr, nullptr, nullptr, nullptr, 0, i);
    const SampleBuffer::Ptr caption = session_->nextClosedCaptionSampleBuffer();
    ASSERT_NE(caption, nullptr);
    const BlockBuffer& bytes = caption->dataBuffer();
    ASSERT_EQ(bytes.size(), 13u);
    // The number appears twice, near the start and near the end of the packet, high byte first.
    // For frame 258 both places hold the bytes 1 and 2.
    const uint16_t header = uint16_t(bytes.data()[5] << 8 | bytes.data()[6]);
    const uint16_t footer = uint16_t(bytes.data()[10] << 8 | bytes.data()[11]);
    ASSERT_EQ(header, uint16_t(i)) << "frame " << i;
    ASSERT_EQ(footer, uint16_t(i)) << "frame " << i;
  }
}

TEST_F(LiveInputSessionTest, AnEmptyCaptionIsTimedLikeItsPicture) {
  makeSession(5);
  startPlaying(MediaTime::make(1, 25), MediaTime::make(60, 1));
  capture();
  capture();
  // Takes out the caption of picture 0. The second one belongs to picture 1 and so begins at 1/25
  // s, which a caption stamped with zero would fail.
  session_->nextClosedCaptionSampleBuffer();
  const SampleBuffer::Ptr caption = session_->nextClosedCaptionSampleBuffer();
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(caption->mediaType(), kMediaTypeClosedCaption);
  EXPECT_EQ(caption->formatDescription()->mediaSubType(), fourCC("c708"));
  EXPECT_EQ(caption->presentationTimeStamp(), MediaTime::make(1, 25));
  EXPECT_EQ(caption->duration(), MediaTime::make(1, 25));
  EXPECT_EQ(uint8_t(caption->dataBuffer().data()[3]) >> 4, 3) << "25 fps";
}

struct CdpCase {
  const char* name;
  MediaTime duration;
  uint8_t frameRateCode;
};

// Calls the caption function directly and so needs no source, session or queue.
TEST(LiveInputSessionCaptionTest, AnEmptyCaptionIsAValidCaptionDataPacketWithNoTriplets) {
  const CdpCase cases[] = {
      {"23.976", MediaTime::make(1001, 24000), 1}, {"24", MediaTime::make(1, 24), 2},
      {"25", MediaTime::make(1000, 25000), 3},     {"29.97", MediaTime::make(1001, 30000), 4},
      {"30", MediaTime::make(1, 30), 5},           {"50", MediaTime::make(1, 50), 6},
      {"59.94", MediaTime::make(1001, 60000), 7},  {"60", MediaTime::make(1, 60), 8},
      {"no duration", MediaTime::invalid(), 0},    {"zero", MediaTime::zero(), 0},
  };
  for (const CdpCase& c : cases) {
    SCOPED_TRACE(c.name);
    const SampleBuffer::Ptr sample =
        VNKCCUtilities::emptyClosedCaptionSampleBuffer(0xABCD, MediaTime::make(3, 25), c.duration);
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->mediaType(), kMediaTypeClosedCaption);
    EXPECT_EQ(sample->formatDescription()->mediaSubType(), kClosedCaptionFormatType_CEA708);
    EXPECT_EQ(sample->presentationTimeStamp(), MediaTime::make(3, 25));
    const BlockBuffer& data = sample->dataBuffer();
    const std::vector<uint8_t> bytes(data.data(), data.data() + data.size());
    const std::vector<uint8_t> expected = {0x96, 0x69, 13,   uint8_t(c.frameRateCode << 4 | 0x0F), 0x41, 0xAB, 0xCD,
                                           0x72, 0xE0, 0x74, 0xAB, 0xCD};
    ASSERT_EQ(bytes.size(), 13u);
    // Compares everything but the last byte, the checksum, which depends on all the others. The
    // rate code sits in the upper half of the fourth byte, so code 3 gives 0x3F, and a missing or
    // zero duration gives 0x0F.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end() - 1), expected);
    // For the 25 fps case the first twelve bytes add up to 1602, which leaves 66 after division by
    // 256, so the last byte has to be 190 to reach 1792, or 7 × 256.
    uint32_t sum = 0;
    for (const uint8_t byte : bytes) sum += byte;
    EXPECT_EQ(sum % 256, 0u) << "the checksum makes the packet's bytes add up to 0";
  }
}

// Audio

struct ConversionCase {
  const char* name;
  AudioStreamBasicDescription input;
  AudioStreamBasicDescription output;
  int64_t inputFrameDuration;
  int64_t inputTimeScale;
  // Whether the session should create a converter. It is false just for the case whose two formats
  // are equal, where the samples are copied.
  bool converts;
};

class LiveInputSessionAudioTest : public LiveInputSessionFixture,
                                  public ::testing::WithParamInterface<ConversionCase> {};

// Captures and hands out `pictures` pictures at the input's own rate; the audio of each is taken.
TEST_P(LiveInputSessionAudioTest, EveryPictureTakenBringsAllItsAudio) {
  const ConversionCase& c = GetParam();
  InputSetUp setUp;
  setUp.audio = c.input;
  setUp.frameDuration = c.inputFrameDuration;
  setUp.timeScale = c.inputTimeScale;
  makeSource(setUp);
  makeSession(5);
  // The output runs at the input's own frame rate, so each hand-out takes exactly one picture and
  // its number equals the loop counter.
  startPlaying(MediaTime::make(c.inputFrameDuration, int32_t(c.inputTimeScale)), MediaTime::make(60, 1), c.output);
  EXPECT_EQ(session_->hasAudioConverter(), c.converts);

  constexpr int32_t kPictures = 100;
  for (int32_t i = 0; i < kPictures; ++i) {
    fillTo(5);
    ASSERT_EQ(handOut(), i);
  }
  // At 44.1 kHz and 25 fps, 100 pictures bring 176400 sample frames, which become 192000 at 48
  // kHz. At 29.97 fps they bring 147147, which become 160160.
  const int64_t inputFrames = audioFramesBefore(kPictures);
  const double outputFrames = double(inputFrames) * c.output.mSampleRate / c.input.mSampleRate;
  // The converter starts with its resampler's delay as silence, so each picture's audio comes out
  // whole: the total is off by less than one frame.
  EXPECT_NEAR(double(session_->audioSamplesBuffered()), outputFrames, 1.0)
      << inputFrames << " frames in at " << c.input.mSampleRate << " Hz";

  // Resampling changes the values themselves, so with different rates only the amount of audio can
  // be compared.
  if (c.input.mSampleRate != c.output.mSampleRate) return;
  // Same rate: the input's channels come out as they went in, the others silent.
  const QByteArray audio = bufferedAudio();
  ASSERT_EQ(audio.size(), qsizetype(inputFrames * c.output.mBytesPerFrame));
  const auto* samples = reinterpret_cast<const int16_t*>(audio.constData());
  const uint32_t outChannels = c.output.mChannelsPerFrame;
  // Mismatches are counted and checked once, because eight channels of 192000 sample frames could
  // otherwise print over a million failures.
  int64_t mismatches = 0;
  for (int64_t f = 0; f < inputFrames; ++f) {
    for (uint32_t ch = 0; ch < outChannels; ++ch) {
      // The input's samples are never 0, so a zero in an extra channel is real silence and not a
      // stray copy of the input.
      const int16_t expected = ch < c.input.mChannelsPerFrame ? int16_t(f % 20000 + 1 + 1000 * ch) : 0;
      if (samples[f * outChannels + ch] != expected) ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, LiveInputSessionAudioTest,
    ::testing::Values(ConversionCase{"equal", linearPCM(48000, 2, 16), linearPCM(48000, 2, 16), 1000, 25000, false},
                      ConversionCase{"stereoOn8Channels", linearPCM(48000, 2, 16), linearPCM(48000, 8, 16), 1000,
                                     25000, true},
                      ConversionCase{"44_1kOn48k", linearPCM(44100, 2, 16), linearPCM(48000, 2, 16), 1000, 25000,
                                     true},
                      ConversionCase{"44_1kStereoOn48k16ChannelsAt29_97", linearPCM(44100, 2, 16),
                                     linearPCM(48000, 16, 16), 1001, 30000, true}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) { return std::string(info.param.name); });

// The ring is filled by hand-outs without any audio being read, once with copied and once with
// converted audio, since the two ways of writing must keep the same limit.
TEST_F(LiveInputSessionTest, AFullRingTakesNoMoreAudioAndKeepsWhatItHolds) {
  const struct {
    const char* name;
    AudioStreamBasicDescription output;
  } cases[] = {{"copied", stereo48k()}, {"converted", linearPCM(48000, 8, 16)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    makeSource();
    // Both cases compare the picture number with the loop counter, so the numbering has to start
    // again.
    nextFrame_ = 0;
    makeSession(5);
    startPlaying(MediaTime::make(1, 25), MediaTime::make(60, 1), c.output);
    // 10 s of audio fill the ring: 250 pictures of 1920 frames.
    for (int32_t i = 0; i < 252; ++i) {
      fillTo(5);
      ASSERT_EQ(handOut(), i);
    }
    EXPECT_EQ(session_->audioSamplesBuffered(), 480000) << "the last two pictures' audio found no room";

    QByteArray first;
    const uint32_t bytesPerFrame = c.output.mBytesPerFrame;
    queue_->sync([&] {
      const uint8_t* samples = session_->nextAudioSamples(1920);
      // Has to be copied before the second request, which releases these samples for new audio.
      first = QByteArray(reinterpret_cast<const char*>(samples), 1920 * qsizetype(bytesPerFrame));
      session_->nextAudioSamples(1920);  // consumes the first request's frames
    });
    const auto* values = reinterpret_cast<const int16_t*>(first.constData());
    EXPECT_EQ(values[0], 1) << "the ring still starts with the first picture's audio";
    // Half the bytes in a frame is the number of 16-bit channels, so this index is channel 0 of
    // the 1920th sample frame, whose value is 1919 + 1.
    EXPECT_EQ(values[1919 * (bytesPerFrame / 2)], 1920);

    // Room again: the next picture's audio goes in whole.
    const int32_t before = session_->audioSamplesBuffered();
    fillTo(5);
    ASSERT_EQ(handOut(), 252);
    EXPECT_EQ(session_->audioSamplesBuffered() - before, 1920);
    endSession();
  }
}

TEST_F(LiveInputSessionTest, AnInputWithoutAnAudioDescriptionPlaysWithoutSound) {
  InputSetUp setUp;
  // With no description the input's format has no stream details and the captured frames carry no
  // audio, yet pictures must still be handed out.
  setUp.audio.reset();
  makeSource(setUp);
  makeSession(5);
  startPlaying(MediaTime::make(1, 25), MediaTime::make(60, 1));
  fillTo(5);
  EXPECT_EQ(handOut(), 0);
  // Starts as a made-up non-null address that is never read, so the null found below must be the
  // session's answer and not the initial value.
  const uint8_t* audio = reinterpret_cast<const uint8_t*>(1);
  queue_->sync([&] { audio = session_->nextAudioSamples(1920); });
  EXPECT_EQ(audio, nullptr);
}

// Threads

class LiveInputSessionThreadsTest : public LiveInputSessionFixture {};

// A capture thread pushes frames without pause while the delegate queue hands out; once discard
// (or the session's release) has returned, the session receives nothing more.
TEST_F(LiveInputSessionThreadsTest, NoFrameArrivesAfterDiscardReturns) {
  makeSource();
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> pushed{0};
  std::atomic<double> ticks{0};
  // Uses an index of its own instead of nextFrame_, which is not protected against other threads.
  // The fixture members that it reads through makePicture and makeAudio are set before it starts
  // and do not change while it runs.
  std::thread capturer([&] {
    uint64_t index = 0;
    while (!stop.load()) {
      source_->inputDidProduceVideoBuffer(makePicture(int32_t(index % 1000)), makeAudio(int32_t(index % 1000)),
                                          nullptr, nullptr, 0, index);
      ++index;
      // Counted after the source's call has returned, so a higher count proves that those frames
      // were fully delivered.
      pushed.fetch_add(1);
    }
  });
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    delegate_ = std::make_shared<RecordingDelegate>(queue_, true);
    defaults_.setInteger(kLiveInputBufferSizeDefault, 3);
    // Every reading of the clock gives a new time, so each captured frame leaves its own mark.
    auto session = VNKLiveInputSession::initWithLiveSource(
        source_, delegate_, queue_, [&ticks] { return ticks.fetch_add(1.0) + 1.0; }, &defaults_);
    ASSERT_TRUE(delegate_->waitFor("initialized"));
    queue_->sync([&] {
      session->setOutputAudioStreamBasicDescription(stereo48k());
      session->setOutputFrameDuration(MediaTime::make(1, 25));
      session->startBuffering();
    });
    for (int i = 0; i < 30; ++i) {
      // Each block holds its own reference, so the session cannot go away while any of the thirty
      // is still queued.
      queue_->async([session] {
        session->nextVideoSampleBuffer();
        session->nextAudioSamples(1920);
        session->nextClosedCaptionSampleBuffer();
        session->hasPictureReadyForOutput();
      });
    }
    const uint64_t mark = pushed.load();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return pushed.load() > mark + 10; }));
    // Lets those blocks finish and drop their references. Otherwise the release at the end of the
    // round would not be the last one, and the session would live on in the queue.
    drainDelegateQueue();

    if (round % 2 == 0) {
      queue_->sync([&] { session->discard(); });
      // Read after discard has returned, so these values must be final even though the capture
      // thread is still pushing.
      const double last = session->lastReceivedFrameTime();
      const int64_t pictures = session->bufferedPictureCount();
      const int64_t captions = session->bufferedClosedCaptionCount();
      // One frame may already be in the source's call when this is read. Waiting for more than ten
      // further frames makes sure that others began after the discard.
      const uint64_t after = pushed.load();
      ASSERT_TRUE(TestSupport::waitUntil([&] { return pushed.load() > after + 10; }));
      // The clock gives a new value at each reading, so even one late frame would change this
      // time, including one whose picture pushed out an older one and left the counts equal.
      EXPECT_EQ(session->lastReceivedFrameTime(), last);
      EXPECT_EQ(session->bufferedPictureCount(), pictures);
      EXPECT_EQ(session->bufferedClosedCaptionCount(), captions);
    }
    // Released while frames still come: the release unregisters it. A report being delivered on
    // the delegate queue at that moment holds the session until it returns.
    session.reset();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return source_->liveSessionCount() == 0u; }));
  }
  // The capture thread is joined before the drain, so it cannot queue anything behind the last
  // block.
  stop.store(true);
  capturer.join();
  drainDelegateQueue();
}

// The engine item

class RecordingItemDelegate : public VNKItemDelegate {
 public:
  void itemIsInitialized(const std::shared_ptr<VNKItem>&) override { record("initialized"); }
  void itemIsReadyForPlayback(const std::shared_ptr<VNKItem>&) override { record("ready"); }
  void itemFinishedUsingDisk(const std::shared_ptr<VNKItem>&) override { record("disk"); }
  void itemFinishedUsingCPU(const std::shared_ptr<VNKItem>&) override { record("cpu"); }
  void itemEncounteredUnrecoverableError(const std::shared_ptr<VNKItem>&) override { record("error"); }

  bool waitFor(const std::string& name) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, kPatience, [&] { return std::find(names_.begin(), names_.end(), name) != names_.end(); });
  }

 private:
  void record(const char* name) {
    {
      std::lock_guard lock(mutex_);
      names_.push_back(name);
    }
    cv_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> names_;
};

class LiveInputSessionFactoryTest : public LiveInputSessionFixture {
 protected:
  // Passes an empty factory before each test, so that one set elsewhere in the same program does
  // not decide which session these items get.
  void SetUp() override { VNKItem::setSessionFactory({}); }

  QVariantMap liveItem(const QVariant& source) const {
    QVariantMap dictionary{{kItemIsLiveInputKey, true},
                           {kItemDisplayNameKey, QStringLiteral("Camera")},
                           {kItemTimeScaleKey, qint64(25000)},
                           {kItemFrameDurationKey, qint64(1000)},
                           {kItemDurationKey, 4.0}};
    // An invalid variant leaves the key out altogether. A null source pointer still makes a valid
    // variant, so that case puts the key in with nothing behind it, and the two are tested
    // separately.
    if (source.isValid()) dictionary.insert(kItemLiveSourceKey, source);
    return dictionary;
  }

  std::shared_ptr<RecordingItemDelegate> itemDelegate_ = std::make_shared<RecordingItemDelegate>();
};

TEST_F(LiveInputSessionFactoryTest, ALiveInputItemWithASourcePlaysItThroughALiveInputSession) {
  makeSource();
  VNKItem::Ptr item = VNKItem::create(liveItem(QVariant::fromValue(source_)), 0, QSizeF(1920, 1080), stereo48k(),
                                      itemDelegate_, queue_);
  ASSERT_TRUE(item->hasLiveSource());
  const auto session = std::dynamic_pointer_cast<VNKLiveInputSession>(item->decompressionSession());
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->liveSource(), source_);
  ASSERT_TRUE(itemDelegate_->waitFor("initialized"));
  EXPECT_TRUE(item->isValid());
  EXPECT_TRUE(item->hasAudio());
  // The item turns its 4.0 s into its own timescale: 4 × 25000 = 100000, which is 100 frames of
  // 1000.
  EXPECT_EQ(session->duration(), MediaTime::make(100000, 25000)) << "4 s of 25 fps frames";

  item->allowBufferingWithBufferFormat(kPixelFormat_422YpCbCr8);
  drainDelegateQueue();
  EXPECT_EQ(session->status(), SessionStatusReady);
  EXPECT_EQ(source_->liveSessionCount(), 1u);
  for (int i = 0; i < 5; ++i) capture();
  ASSERT_TRUE(itemDelegate_->waitFor("ready"));
  SampleBuffer::Ptr picture;
  queue_->sync([&] {
    int32_t field = 0;
    picture = item->nextVideoSampleBufferWithFieldToRender(&field);
  });
  EXPECT_EQ(markerOf(picture), 0);

  // The test still holds the session, so releasing the item cannot destroy it. The source's count
  // can therefore fall to zero only if the item discards the session explicitly.
  item.reset();
  // The discard need not be finished when the item's release returns, so the count is read only
  // after this wait.
  ASSERT_TRUE(VNKItem::waitForDiscardedSessions(kPatience));
  EXPECT_EQ(source_->liveSessionCount(), 0u) << "the item's release discards its session";
}

// A missing, null or wrongly typed source must lead to the same result: an invalid item with a
// reason and no session.
TEST_F(LiveInputSessionFactoryTest, ALiveInputItemWithoutASourceIsReplacedAsBefore) {
  const struct {
    const char* name;
    QVariant source;
  } cases[] = {
      {"no source", QVariant()},
      {"a null source", QVariant::fromValue(VNKLiveSource::Ptr())},
      {"not a source", QVariant(QStringLiteral("Camera 1"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    itemDelegate_ = std::make_shared<RecordingItemDelegate>();
    const VNKItem::Ptr item =
        VNKItem::create(liveItem(c.source), 0, QSizeF(1920, 1080), stereo48k(), itemDelegate_, queue_);
    EXPECT_FALSE(item->hasLiveSource());
    EXPECT_EQ(item->decompressionSession(), nullptr);
    // The initialised report comes for an invalid item too. Whoever waits for it has to check
    // isValid afterwards.
    ASSERT_TRUE(itemDelegate_->waitFor("initialized"));
    EXPECT_FALSE(item->isValid());
    EXPECT_EQ(item->invalidReason(), QStringLiteral("no live source"));
  }
}

TEST_F(LiveInputSessionFactoryTest, TheEngineSeesALiveItemReadyOnlyWhenItsNextHandOutHasAPicture) {
  makeSource();
  VNKIOLibTessary engine;
  const VNKIOLibTessaryItemFactory factory = VNKIOLibTessary::defaultItemFactory();
  std::shared_ptr<VNKIOLibTessaryItem> item =
      factory(liveItem(QVariant::fromValue(source_)), 0, QSizeF(1920, 1080), stereo48k(), engine, queue_);
  ASSERT_NE(item, nullptr);
  // Wait for the set-up, then let it buffer.
  ASSERT_TRUE(TestSupport::waitUntil([&] { return item->decompressionStatus() == SessionStatusInitialized; }));
  drainDelegateQueue();
  item->allowBufferingWithBufferFormat(kPixelFormat_422YpCbCr8);
  drainDelegateQueue();
  ASSERT_EQ(item->decompressionStatus(), SessionStatusReady);

  // Asks on the delegate queue, where the hand-outs run too, so an answer cannot fall in the
  // middle of one.
  auto ready = [&] {
    bool answer = false;
    queue_->sync([&] { answer = item->hasVideoFrameReady(); });
    return answer;
  };
  auto take = [&] {
    SampleBuffer::Ptr picture;
    queue_->sync([&] {
      int32_t field = 0;
      picture = item->nextVideoSampleBufferWithFieldToRender(&field);
    });
    return markerOf(picture);
  };
  EXPECT_FALSE(ready()) << "nothing captured: the output waits";
  for (int i = 0; i < 4; ++i) capture();
  EXPECT_FALSE(ready()) << "not full yet";
  capture();
  EXPECT_TRUE(ready());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(take(), i);
  EXPECT_FALSE(ready());
  // This empty hand-out is what starts the refill. Without it, the readiness check above would
  // leave the session content with a single new picture.
  EXPECT_EQ(take(), -1) << "ran dry";
  for (int i = 0; i < 4; ++i) capture();
  EXPECT_FALSE(ready()) << "refilling";
  capture();
  EXPECT_TRUE(ready());
  EXPECT_EQ(take(), 5);

  item.reset();
  drainDelegateQueue();
  // Waits until the session of the released item is discarded, so that it does not outlast the
  // queue and source that the fixture is about to destroy.
  ASSERT_TRUE(VNKItem::waitForDiscardedSessions(kPatience));
}

}  // namespace
