// The software device's test-signal input, loaded from its plug-in as the program loads it, with a
// delegate that records what it is given.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "FormatDescription.h"
#include "FourCC.h"
#include "MediaTime.h"
#include "PixelBuffer.h"
#include "SampleBuffer.h"
#include "TestSupport.h"
#include "VNKDeviceController.h"
#include "VNKDisplayMode.h"
#include "VNKTestSignal.h"
#include "VNKVideoOutput.h"

namespace {

const QString kPluginsFolder = QStringLiteral(CALDRANE_PLUGINS_DIR);
// An upper limit for one wait, not a delay: the waits below return as soon as their condition
// holds, so only a failing test spends the whole time.
constexpr auto kWait = TestSupport::kPatience;

constexpr uint32_t k2vuy = kPixelFormat_422YpCbCr8;
constexpr uint32_t kV210 = kPixelFormat_422YpCbCr10;
constexpr uint32_t kBGRA = kPixelFormat_32BGRA;

const QString k720p60 = QStringLiteral("720p 60");
const QString k720p5994 = QStringLiteral("720p 59.94");
const QString k720p2997 = QStringLiteral("720p 29.97");
const QString k1080p50 = QStringLiteral("1080p 50");
const QString kPAL = QStringLiteral("PAL");

// Becomes part of a test name below. googletest accepts only letters, digits and underscores
// there, so a format whose code has another character needs a different name.
std::string formatName(uint32_t format) { return fourCCString(format); }

// The test-signal input among the inputs of a host's devices.
std::shared_ptr<VNKDeviceInput> testSignalInput(const VNKDeviceController& host) {
  // Matches the unique ID, not the display name, and gives null when no loaded device has such an
  // input, so callers assert the result before they use it.
  for (const auto& device : host.devices()) {
    for (const auto& input : device->inputs()) {
      if (input->uniqueID() == kTestSignalInputUniqueID) return input;
    }
  }
  return nullptr;
}

// The comparison is exact and case-sensitive. Null means the table has no mode of that name, and
// the tests assert on it before reading the mode's timing or size.
std::shared_ptr<const VNKDeviceDisplayMode> tableMode(const QString& name) {
  for (const auto& mode : VNKDisplayMode::displayModesArray()) {
    if (mode->name() == name) return mode;
  }
  return nullptr;
}

// What a delegate kept of one frame.
struct Frame {
  uint64_t index = 0;
  std::thread::id thread;
  bool othersNull = false;  // no caption buffer, no timecode
  // Picture.
  std::optional<uint32_t> stamped;
  uint32_t pixelFormat = 0;
  uint32_t videoSubType = 0;
  int32_t width = 0;
  int32_t height = 0;
  MediaTime videoPTS;
  MediaTime videoDuration;
  MediaTime videoDTS;
  // Sound.
  int64_t sampleCount = 0;
  uint32_t channels = 0;
  double sampleRate = 0;
  MediaTime audioPTS;
  MediaTime sampleDuration;
  // Stays empty for mono sound, and when the buffer's size or time stamp does not allow its
  // samples to be read.
  std::vector<uint16_t> ramp;  // channel 1
  bool toneMatches = false;    // every even channel holds the tone of its sample index
};

// One list for the three kinds of call, so a test can see their order. The nth Frame entry belongs
// to the nth recorded frame.
enum class Event { WillChange, DidChange, Frame };

// Records every call; waits on a condition variable for what a test expects. Calls that begin or
// end while `detached` is set are counted.
class Recorder : public VNKDeviceInputDelegate {
 public:
  void inputFormatWillChange(const QVariant& context) override {
    countIfDetached();
    {
      std::lock_guard lock(mutex_);
      events_.push_back(Event::WillChange);
      if (context.isValid()) ++validContexts_;
    }
    changed_.notify_all();
    // Checked again on the way out: a call that began before `detached` was set and ends after it
    // shows up only here.
    countIfDetached();
  }

  void inputFormatDidChange() override {
    countIfDetached();
    {
      std::lock_guard lock(mutex_);
      events_.push_back(Event::DidChange);
    }
    changed_.notify_all();
    countIfDetached();
  }

  void inputDidProduceVideoBuffer(const std::shared_ptr<SampleBuffer>& videoBuffer,
                                  const std::shared_ptr<SampleBuffer>& audioBuffer,
                                  const std::shared_ptr<SampleBuffer>& closedCaptionBuffer,
                                  const std::shared_ptr<const VNKTimeValue>& timecode, double atSystemTime,
                                  uint64_t frameIndex) override {
    (void)atSystemTime;
    countIfDetached();
    // The frame is read before the lock is taken. Checking every sample takes time, and a test
    // thread that asks for the count should not wait for it. Only plain values are kept, so the
    // record does not depend on the buffers after the call.
    Frame frame = describe(videoBuffer, audioBuffer, frameIndex);
    frame.othersNull = !closedCaptionBuffer && !timecode;
    {
      std::lock_guard lock(mutex_);
      // The frame and its event go in under one lock, so no reader finds one list ahead of the
      // other by a frame.
      frames_.push_back(std::move(frame));
      events_.push_back(Event::Frame);
    }
    changed_.notify_all();
    // The hook runs after the notification and outside the lock. A test can therefore see frame 1
    // as arrived while the hook still holds that call, and the hook may block or call the input
    // without shutting out the recorder's readers.
    if (onFrame) onFrame(frameIndex);
    countIfDetached();
  }

  void logMessage(const QString& message, int32_t level, bool show) override {
    (void)message;
    (void)level;
    (void)show;
  }

  // Until `count` frames in all have arrived.
  bool waitForFrames(size_t count) {
    // The count covers the recorder's whole life, over several starts. A caller that wants new
    // frames adds to the present count: with 5 recorded, waiting for one more means passing 6.
    // False means the time ran out.
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWait, [&] { return frames_.size() >= count; });
  }
  // The condition runs with the mutex held, so it must work on the vector it is given. Calling
  // frames() or frameCount() from it would lock the same mutex twice.
  bool waitFor(const std::function<bool(const std::vector<Frame>&)>& done) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWait, [&] { return done(frames_); });
  }
  std::vector<Frame> frames() const {
    // Hands out a copy, so a test can walk through the frames while the capture thread goes on
    // adding to the list.
    std::lock_guard lock(mutex_);
    return frames_;
  }
  size_t frameCount() const {
    std::lock_guard lock(mutex_);
    return frames_.size();
  }
  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  int validContexts() const {
    std::lock_guard lock(mutex_);
    return validContexts_;
  }

  // Runs on the capture thread after each frame is recorded; set before the capture starts.
  std::function<void(uint64_t frameIndex)> onFrame;
  // Set by a test right after the stop or delegate change that should have ended the calls, and
  // cleared again before the recorder is put back to use.
  std::atomic<bool> detached{false};
  std::atomic<int> callsWhileDetached{0};

 private:
  // Called at both ends of a delegate call. A call that straddles the moment `detached` is set
  // adds 1, and one made entirely afterwards adds 2, so a test can tell a late end from a late
  // call.
  void countIfDetached() {
    if (detached.load()) callsWhileDetached.fetch_add(1);
  }

  static Frame describe(const std::shared_ptr<SampleBuffer>& video, const std::shared_ptr<SampleBuffer>& audio,
                        uint64_t frameIndex) {
    Frame frame;
    frame.index = frameIndex;
    frame.thread = std::this_thread::get_id();
    // Without a picture the stamp stays empty, which expectNumberedFromZero reports as a failure.
    if (video) {
      if (const auto& picture = video->imageBuffer()) {
        frame.stamped = VNKTestSignal::readFrameNumber(*picture);
        frame.pixelFormat = picture->pixelFormat();
        frame.width = picture->width();
        frame.height = picture->height();
      }
      if (video->formatDescription()) frame.videoSubType = video->formatDescription()->mediaSubType();
      frame.videoPTS = video->presentationTimeStamp();
      frame.videoDuration = video->duration();
      frame.videoDTS = video->decodeTimeStamp();
    }
    if (audio && audio->formatDescription() && audio->formatDescription()->audioStreamBasicDescription()) {
      const AudioStreamBasicDescription& asbd = *audio->formatDescription()->audioStreamBasicDescription();
      frame.sampleCount = audio->numSamples();
      frame.channels = asbd.mChannelsPerFrame;
      frame.sampleRate = asbd.mSampleRate;
      frame.audioPTS = audio->presentationTimeStamp();
      if (!audio->timingInfo().empty()) frame.sampleDuration = audio->timingInfo().front().duration;
      const size_t values = size_t(frame.sampleCount) * frame.channels;
      // The exact size is required before the copy: 800 sample frames of 2 channels are 1600
      // values, or 3200 bytes. On a mismatch, or a time stamp without a number, toneMatches stays
      // false and expectContinuousRamp fails.
      if (audio->dataBuffer().size() == values * sizeof(int16_t) && frame.audioPTS.isNumeric()) {
        std::vector<int16_t> samples(values);
        std::memcpy(samples.data(), audio->dataBuffer().data(), values * sizeof(int16_t));
        frame.toneMatches = true;
        // The time stamp's value serves as the index of the buffer's first sample. That works
        // because its time scale is the sample rate: at 60 frames a second and 48 kHz, frame 1
        // starts at sample 800.
        const auto first = uint64_t(frame.audioPTS.value());
        for (size_t i = 0; i < size_t(frame.sampleCount); ++i) {
          const int16_t tone = VNKTestSignal::audioSample(first + i, 0, frame.sampleRate);
          // Channels 0, 2, 4 and so on are compared with the tone of channel 0. Of the odd
          // channels only channel 1 is looked at, as the ramp.
          for (uint32_t channel = 0; channel < frame.channels; channel += 2) {
            if (samples[i * frame.channels + channel] != tone) frame.toneMatches = false;
          }
          // The signed sample is read as unsigned so that it can be compared with a 16-bit
          // counter: -32768 becomes 32768, the step after 32767.
          if (frame.channels > 1) frame.ramp.push_back(uint16_t(samples[i * frame.channels + 1]));
        }
      }
    }
    return frame;
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Frame> frames_;
  std::vector<Event> events_;
  int validContexts_ = 0;
};

// What the value observers of an input were told, with what the input answered inside the call.
struct Change {
  QString key;
  bool running = false;
  QString modeName;
  std::thread::id thread;
};

// Registers for its own lifetime and keeps a reference to the input, so it must go before the
// input does. Being told is synchronous, so an entry shows the thread that made the change.
class ObserverLog {
 public:
  explicit ObserverLog(VNKDeviceInput& input) : input_(input) {
    token_ = input.addValueObserver([this](const QString& key) {
      // Reads the input back: it holds no lock of its own while it tells its observers.
      Change change{key, input_.isRunning(), input_.selectedDisplayMode()->name(), std::this_thread::get_id()};
      (void)input_.settingsDictionary();
      {
        // Needed because a notification can come on the capture thread, when a delegate call stops
        // the input, while the test thread reads the list.
        std::lock_guard lock(mutex_);
        changes_.push_back(change);
      }
      changed_.notify_all();
    });
  }
  ~ObserverLog() { input_.removeValueObserver(token_); }

  std::vector<Change> changes() const {
    std::lock_guard lock(mutex_);
    return changes_;
  }
  // Counts from the creation of this log. If it was made before the start, the start is change 1
  // and a stop with no mode change between them is change 2.
  bool waitForChanges(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWait, [&] { return changes_.size() >= count; });
  }

 private:
  VNKDeviceInput& input_;
  VNKDeviceInput::ObserverToken token_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Change> changes_;
};

// Frame indexes 0, 1, 2, … each with its own number stamped into its picture.
void expectNumberedFromZero(const std::vector<Frame>& frames) {
  // An empty list passes, so callers first wait for the frames they need. Comparing with the
  // position catches a gap, a repeat and a wrong order alike.
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].index, i);
    EXPECT_EQ(frames[i].stamped, std::optional<uint32_t>(uint32_t(i))) << "frame " << i;
  }
}

// The ramp channel steps by one through every frame and from each frame to the next, from 0.
void expectContinuousRamp(const std::vector<Frame>& frames) {
  // Kept across frames, so a sample lost or repeated at a frame boundary fails just as one inside
  // a frame does. At 16 bits it wraps from 65535 to 0 together with the ramp.
  uint16_t expected = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    ASSERT_EQ(frames[i].ramp.size(), size_t(frames[i].sampleCount)) << "frame " << i;
    for (size_t s = 0; s < frames[i].ramp.size(); ++s) {
      // Stops at the first wrong sample, since one slip would make the samples after it fail too.
      // The assertion leaves only this helper, and the calling test goes on.
      ASSERT_EQ(frames[i].ramp[s], expected) << "frame " << i << " sample " << s;
      ++expected;
    }
    EXPECT_TRUE(frames[i].toneMatches) << "frame " << i;
  }
}

class TestSignalInputTest : public ::testing::Test {
 protected:
  // googletest builds a new fixture for each test, so each one has its own controller and loads
  // the plug-in into it. A failed assertion here skips the test's body, but TearDown still runs.
  void SetUp() override {
    host_->loadPluginsFromBundle(kPluginsFolder);
    input_ = testSignalInput(*host_);
    ASSERT_TRUE(input_) << "no test-signal input in " << kPluginsFolder.toStdString();
  }
  void TearDown() override {
    // A test that ended early may have left an input capturing, so both are detached and stopped
    // here. Either pointer may be null: the witness is made only on demand, and one test gives up
    // its input itself.
    for (const auto& input : {input_, witness_}) {
      if (!input) continue;
      input->setDelegate(nullptr);
      input->stopCapture();
    }
    input_.reset();
    witness_.reset();
    host_.reset();
    witnessHost_.reset();
    TestSupport::drainMainQueue();
  }

  void start(Recorder& recorder) {
    // The delegate is set before the capture starts, so that frame 0 is recorded too. The recorder
    // must then outlive the capture or be replaced as delegate first.
    input_->setDelegate(&recorder);
    ASSERT_TRUE(input_->startCapture());
    EXPECT_TRUE(input_->isRunning());
  }

  // Lets frames of a second test-signal input, at 60 frames a second, go by: a stretch of time for
  // the input under test that the test waits for as events.
  void letFramesGoBy(size_t count) {
    // Made at the first use and kept for later ones. It comes from a second controller, because
    // the test needs an input that runs independently of the one being tested; the check below
    // makes sure the two are different objects.
    if (!witness_) {
      witnessHost_ = std::make_shared<VNKDeviceController>();
      witnessHost_->loadPluginsFromBundle(kPluginsFolder);
      witness_ = testSignalInput(*witnessHost_);
      ASSERT_TRUE(witness_);
      ASSERT_NE(witness_, input_);
      ASSERT_TRUE(witness_->setSettingsDictionary({{kTestSignalDisplayModeNameKey, k720p60}}));
      witness_->setDelegate(&witnessRecorder_);
    }
    // The recorder keeps its frames from one call to the next, so the target is the old count plus
    // the new frames. At 60 frames a second, 4 frames stand for about 67 ms.
    const size_t before = witnessRecorder_.frameCount();
    ASSERT_TRUE(witness_->startCapture());
    EXPECT_TRUE(witnessRecorder_.waitForFrames(before + count));
    // Stopped between uses, so that the witness runs only while a test is letting time pass.
    witness_->stopCapture();
  }

  std::shared_ptr<VNKDeviceController> host_ = std::make_shared<VNKDeviceController>();
  std::shared_ptr<VNKDeviceInput> input_;
  std::shared_ptr<VNKDeviceController> witnessHost_;
  std::shared_ptr<VNKDeviceInput> witness_;
  // Used only as a clock: its frames are counted and their content is not checked.
  Recorder witnessRecorder_;
};

// --- Identity and settings ----------------------------------------------------------------------

TEST_F(TestSignalInputTest, IsTheSoftwareDevicesOneInputWithItsDefaults) {
  ASSERT_EQ(host_->devices().size(), 1u);
  const VNKDeviceInputArray inputs = host_->devices().front()->inputs();
  ASSERT_EQ(inputs.size(), 1);
  // Compares the pointers: the ID search in SetUp and the device's own list must give the same
  // object.
  EXPECT_EQ(inputs.front(), input_);
  EXPECT_EQ(input_->name(), QStringLiteral("Test Signal"));
  // Spelled out instead of using kTestSignalInputUniqueID. SetUp finds the input through that
  // constant, so a comparison with it could not notice a changed value.
  EXPECT_EQ(input_->uniqueID(), QStringLiteral("software-test-signal-1"));
  EXPECT_EQ(input_->deviceType(), 3);
  EXPECT_EQ(host_->inputWithName(QStringLiteral("Test Signal")), input_);
  EXPECT_FALSE(input_->isRunning());

  // The table's modes, the software output's mode selected.
  const auto modes = input_->availableDisplayModes();
  ASSERT_EQ(modes.size(), VNKDisplayMode::displayModesArray().size());
  for (size_t i = 0; i < modes.size(); ++i) EXPECT_EQ(modes[i]->name(), VNKDisplayMode::displayModesArray()[i]->name());
  const auto output = host_->outputWithName(QStringLiteral("Software Output"));
  ASSERT_TRUE(output);
  ASSERT_TRUE(input_->selectedDisplayMode());
  EXPECT_EQ(input_->selectedDisplayMode()->name(), output->selectedDisplayMode()->name());

  // Nothing has been set yet, so a new input must report exactly its defaults.
  EXPECT_EQ(input_->settingsDictionary(), input_->defaultSettings());
  const QVariantMap defaults = input_->defaultSettings();
  EXPECT_EQ(defaults.value(kTestSignalDisplayModeNameKey).toString(), output->selectedDisplayMode()->name());
  EXPECT_EQ(defaults.value(kTestSignalBufferFormatKey).toUInt(), k2vuy);
  EXPECT_EQ(defaults.value(kTestSignalNumberOfAudioChannelsKey).toUInt(), 2u);
  EXPECT_EQ(defaults.value(kTestSignalAudioSampleRateKey).toUInt(), 48000u);
  EXPECT_EQ(defaults.value(kTestSignalStalledKey), QVariant(false));
  EXPECT_EQ(input_->bufferFormat(), k2vuy);
  ASSERT_FALSE(input_->supportedNumberOfChannels().isEmpty());
  // The last entry is the channel count in use. The next test sets 6 channels and finds 6 in the
  // same place. The list is checked first because back() needs an element.
  EXPECT_EQ(input_->supportedNumberOfChannels().back(), 2u);

  const auto audio = input_->audioFormatDescription();
  ASSERT_TRUE(audio);
  ASSERT_TRUE(audio->audioStreamBasicDescription());
  const AudioStreamBasicDescription& asbd = *audio->audioStreamBasicDescription();
  EXPECT_EQ(audio->mediaType(), kMediaTypeAudio);
  EXPECT_EQ(asbd.mFormatID, kAudioFormatLinearPCM);
  // Compared as a whole, so an extra flag such as float, big-endian or non-interleaved fails as
  // well as a missing one.
  EXPECT_EQ(asbd.mFormatFlags, kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked);
  EXPECT_EQ(asbd.mSampleRate, 48000.0);
  EXPECT_EQ(asbd.mChannelsPerFrame, 2u);
  EXPECT_EQ(asbd.mBitsPerChannel, 16u);
  // 2 channels of 16 bits make 4 bytes for one sample frame. With one frame in a packet, the
  // packet has the same size.
  EXPECT_EQ(asbd.mBytesPerFrame, 4u);
  EXPECT_EQ(asbd.mFramesPerPacket, 1u);
  EXPECT_EQ(asbd.mBytesPerPacket, 4u);

  EXPECT_EQ(input_->liveInputSettingsView(), nullptr);
  EXPECT_EQ(input_->liveInputDisplayModesPopupButton(), nullptr);
  const QVariantMap view{{"width", 320}, {"folded", true}};
  // The keys are arbitrary. The input has no view of its own, yet it must keep the map and give it
  // back unchanged.
  input_->setSettingsViewSettings(view);
  EXPECT_EQ(input_->settingsViewSettings(), view);
}

TEST_F(TestSignalInputTest, SettingsRoundTripAndAValueItDoesNotTakeChangesNothing) {
  // The format, channel count, rate and stall all differ from their defaults, so a value that was
  // ignored would show. The rate goes in as a double and must still read back as 44100.
  const QVariantMap settings{{kTestSignalDisplayModeNameKey, k1080p50},
                             {kTestSignalBufferFormatKey, QVariant::fromValue<uint>(kV210)},
                             {kTestSignalNumberOfAudioChannelsKey, 6},
                             {kTestSignalAudioSampleRateKey, 44100.0},
                             {kTestSignalStalledKey, true}};
  ASSERT_TRUE(input_->setSettingsDictionary(settings));
  const QVariantMap written = input_->settingsDictionary();
  EXPECT_EQ(written.value(kTestSignalDisplayModeNameKey).toString(), k1080p50);
  EXPECT_EQ(written.value(kTestSignalBufferFormatKey).toUInt(), kV210);
  EXPECT_EQ(written.value(kTestSignalNumberOfAudioChannelsKey).toUInt(), 6u);
  EXPECT_EQ(written.value(kTestSignalAudioSampleRateKey).toUInt(), 44100u);
  EXPECT_EQ(written.value(kTestSignalStalledKey), QVariant(true));
  EXPECT_EQ(input_->selectedDisplayMode()->name(), k1080p50);
  EXPECT_EQ(input_->bufferFormat(), kV210);
  EXPECT_EQ(input_->supportedNumberOfChannels().back(), 6u);
  EXPECT_EQ(input_->audioFormatDescription()->audioStreamBasicDescription()->mChannelsPerFrame, 6u);
  EXPECT_EQ(input_->audioFormatDescription()->audioStreamBasicDescription()->mSampleRate, 44100.0);
  // Keys left out stay; the written dictionary restores itself.
  ASSERT_TRUE(input_->setSettingsDictionary({{kTestSignalStalledKey, false}}));
  EXPECT_EQ(input_->settingsDictionary().value(kTestSignalBufferFormatKey).toUInt(), kV210);
  ASSERT_TRUE(input_->setSettingsDictionary(written));
  EXPECT_EQ(input_->settingsDictionary(), written);

  // Created after the accepted changes, so any entry in it can only come from one of the refused
  // dictionaries below.
  ObserverLog observers(*input_);
  struct Case {
    const char* what;
    QVariantMap settings;
  };
  // Type counts as well as value: QVariant could convert the text "48000" to a number, and 2.5
  // could be rounded, but both are refused. In the last case only the rate is bad, which shows
  // that nothing is applied unless the whole dictionary is accepted.
  const Case cases[] = {
      {"unknown mode", {{kTestSignalDisplayModeNameKey, "1080p 51"}}},
      {"mode name of another case", {{kTestSignalDisplayModeNameKey, "1080P 50"}}},
      {"mode as a number", {{kTestSignalDisplayModeNameKey, 1080}}},
      {"RGBA", {{kTestSignalBufferFormatKey, QVariant::fromValue<uint>(kPixelFormat_32RGBA)}}},
      {"ARGB", {{kTestSignalBufferFormatKey, QVariant::fromValue<uint>(kPixelFormat_32ARGB)}}},
      {"format as text", {{kTestSignalBufferFormatKey, "2vuy"}}},
      {"no channels", {{kTestSignalNumberOfAudioChannelsKey, 0}}},
      {"17 channels", {{kTestSignalNumberOfAudioChannelsKey, 17}}},
      {"a fraction of a channel", {{kTestSignalNumberOfAudioChannelsKey, 2.5}}},
      {"96 kHz", {{kTestSignalAudioSampleRateKey, 96000}}},
      {"rate as text", {{kTestSignalAudioSampleRateKey, "48000"}}},
      {"stalled as text", {{kTestSignalStalledKey, "yes"}}},
      {"good values beside a bad one",
       {{kTestSignalDisplayModeNameKey, kPAL},
        {kTestSignalBufferFormatKey, QVariant::fromValue<uint>(k2vuy)},
        {kTestSignalNumberOfAudioChannelsKey, 2},
        {kTestSignalStalledKey, false},
        {kTestSignalAudioSampleRateKey, 22050}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(input_->setSettingsDictionary(c.settings));
    EXPECT_EQ(input_->settingsDictionary(), written);
    EXPECT_EQ(input_->selectedDisplayMode()->name(), k1080p50);
  }
  EXPECT_TRUE(observers.changes().empty());
}

// Of the calls below, four make a change that observers hear of: the start, the switch to PAL, the
// stop, and the new mode while stopped. Repeating a state, a refused dictionary, and a change of
// format, channels or stall add no entry.
TEST_F(TestSignalInputTest, ObserversHearOfRunningAndOfTheSelectedModeAfterEachChange) {
  const std::thread::id testThread = std::this_thread::get_id();
  ObserverLog observers(*input_);
  Recorder recorder;

  start(recorder);
  EXPECT_TRUE(input_->startCapture());  // already running: no change
  ASSERT_TRUE(input_->setSettingsDictionary({{kTestSignalDisplayModeNameKey, kPAL}}));
  ASSERT_TRUE(input_->setSettingsDictionary({{kTestSignalDisplayModeNameKey, kPAL}}));  // the same mode
  ASSERT_TRUE(input_->setSettingsDictionary({{kTestSignalBufferFormatKey, QVariant::fromValue<uint>(kBGRA)},
                                             {kTestSignalNumberOfAudioChannelsKey, 4},
                                             {kTestSignalStalledKey, true}}));
  EXPECT_FALSE(input_->setSettingsDictionary({{kTestSignalDisplayModeNameKey, "No Such Mode"}}));
  input_->stopCapture();
  input_->stopCapture();  // already stopped: no change
  // A new mode while stopped.
  ASSERT_TRUE(input_->setSettingsDictionary({{kTestSignalDisplayModeNameKey, k720p60}}));

  // Read without waiting, because the observers are told inside the calls themselves. The last
  // check confirms it: the notifications ran on the test's own thread.
  const auto changes = observers.changes();
  ASSERT_EQ(changes.size(), 4u);
  EXPECT_EQ(changes[0].key, kDeviceInputIsRunningKey);
  EXPECT_TRUE(changes[0].running);
  EXPECT_EQ(changes[1].key, kDeviceInputSelectedDisplayModeKey);
  EXPECT_EQ(changes[1].modeName, kPAL);
  EXPECT_EQ(changes[2].key, kDeviceInputIsRunningKey);
  EXPECT_FALSE(changes[2].running);
  EXPECT_EQ(changes[3].key, kDeviceInputSelectedDisplayModeKey);
  EXPECT_EQ(changes[3].modeName, k720p60);
  for (const Change& change : changes) EXPECT_EQ(change.thread, testThread);
}

// --- Frames --------------------------------------------------------------------------------------

class TestSignalInputFormatTest : public TestSignalInputTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(TestSignalInputFormatTest, FramesAreNumberedFromZeroAndCarryTheirNumber) {
  const uint32_t format = GetParam();
  const auto mode = tableMode(k720p60);
  ASSERT_TRUE(mode);
  // Set before the start, so the first frame already has this format and no format change is
  // reported on the way.
  ASSERT_TRUE(input_->setSettingsDictionary(
      {{kTestSignalDisplayModeNameKey, k720p60}, {kTestSignalBufferFormatKey, QVariant::fromValue<uint>(format)}}));
  EXPECT_EQ(input_->bufferFormat(), format);
  Recorder recorder;
  start(recorder);
  ASSERT_TRUE(recorder.waitForFrames(4));
  input_->stopCapture();
  EXPECT_FALSE(input_->isRunning());

  const auto frames = recorder.frames();
  // At least 4, not exactly 4: more frames may arrive between the end of the wait and the stop.
  // The checks below cover those as well.
  ASSERT_GE(frames.size(), 4u);
  expectNumberedFromZero(frames);
  for (const Frame& frame : frames) {
    SCOPED_TRACE(frame.index);
    EXPECT_NE(frame.thread, std::this_thread::get_id());
    // One start uses one thread for its whole run, and it is not the thread that called
    // startCapture.
    EXPECT_EQ(frame.thread, frames.front().thread);
    EXPECT_TRUE(frame.othersNull);
    EXPECT_EQ(frame.pixelFormat, format);
    EXPECT_EQ(frame.videoSubType, format);
    EXPECT_EQ(frame.width, mode->width());
    EXPECT_EQ(frame.height, mode->height());
    // Frame 3, for example, starts at 3000/60000, which is 50 ms. The time comes from the frame's
    // number, not from a clock, so a late delivery does not shift it.
    EXPECT_EQ(frame.videoPTS, MediaTime::make(int64_t(frame.index) * 1000, 60000)) << frame.videoPTS.debugString();
    EXPECT_EQ(frame.videoDuration, MediaTime::make(1000, 60000)) << frame.videoDuration.debugString();
    EXPECT_FALSE(frame.videoDTS.isValid());
    // 48000 samples a second over 60 frames a second gives exactly 800, so this mode needs no
    // cadence.
    EXPECT_EQ(frame.sampleCount, 800);
    EXPECT_EQ(frame.channels, 2u);
  }
  expectContinuousRamp(frames);
}

INSTANTIATE_TEST_SUITE_P(Formats, TestSignalInputFormatTest, ::testing::Values(k2vuy, kV210, kBGRA),
                         [](const ::testing::TestParamInfo<uint32_t>& info) { return formatName(info.param); });

// Sample counts per frame as the standard 48 kHz cadences have them; at 44.1 kHz the total never
// strays half a sample from the exact time. The sample index runs on from frame to frame.
TEST_F(TestSignalInputTest, SoundFollowsTheModesCadenceAndRunsOnFromFrameToFrame) {
  struct Case {
    QString mode;
    uint32_t rate;
    uint32_t channels;
    std::vector<int64_t> cycle;  // empty: no standard cycle
  };
  // At 29.97 a frame lasts 1601.6 samples, so five frames hold 8008; at 59.94 it is 800.8, and
  // five hold 4004. PAL divides evenly into 1920. At 44.1 kHz and 29.97 the exact length is
  // 1471.47 samples, which does not come out whole within a few frames, so only the running total
  // is checked.
  const Case cases[] = {
      {k720p2997, 48000, 2, {1602, 1601, 1602, 1601, 1602}},
      {k720p5994, 48000, 3, {801, 801, 800, 801, 801}},
      {kPAL, 48000, 16, {1920}},
      {k720p2997, 44100, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode.toStdString() + " at " + std::to_string(c.rate));
    const auto mode = tableMode(c.mode);
    ASSERT_TRUE(mode);
    ASSERT_TRUE(input_->setSettingsDictionary({{kTestSignalDisplayModeNameKey, c.mode},
                                               {kTestSignalAudioSampleRateKey, c.rate},
                                               {kTestSignalNumberOfAudioChannelsKey, c.channels}}));
    Recorder recorder;
    start(recorder);
    // Eleven frames go twice through a cycle of five and one frame beyond, so the step from the
    // end of a cycle to its start is covered.
    ASSERT_TRUE(recorder.waitForFrames(11));
    input_->stopCapture();

    const auto frames = recorder.frames();
    expectNumberedFromZero(frames);
    expectContinuousRamp(frames);
    int64_t total = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
      const Frame& frame = frames[i];
      EXPECT_EQ(frame.channels, c.channels);
      EXPECT_EQ(frame.sampleRate, double(c.rate));
      // The sound's time stamp is the number of samples delivered before it, in units of the
      // sample rate, so rounding in the frame lengths cannot build up.
      EXPECT_EQ(frame.audioPTS, MediaTime::make(total, int32_t(c.rate))) << "frame " << i;
      EXPECT_EQ(frame.sampleDuration, MediaTime::make(1, int32_t(c.rate))) << "frame " << i;
      if (!c.cycle.empty()) {
        EXPECT_EQ(frame.sampleCount, c.cycle[i % c.cycle.size()]) << "frame " << i;
      }
      total += frame.sampleCount;
      // |total − (i + 1) × rate × frame duration / time scale| ≤ ½, in integers.
      const __int128 exact = __int128(i + 1) * c.rate * mode->frameDuration();
      const __int128 error = __int128(total) * mode->timeScale() - exact;
      // Both sides are doubled to avoid the half. With a frame of 1001/30000 at 48 kHz, the first
      // total of 1602 gives 48060000 against an exact 48048000; twice the error is 24000, within
      // 30000.
      EXPECT_LE(2 * (error < 0 ? -error : error), __int128(mode->timeScale())) << "frame " << i;
    }
  }
}

// A stall set from inside a frame's delivery holds back every later frame until it is lifted; then
// numbering and sound go on from where they stopped.
TEST_F(TestSignalInputTest, AStallDeliversNothingAndResumingGoesOnWithoutAGap) {
  ASSERT_TRUE(input_->setSettingsDictionary({{kTestSignalDisplayModeNameKey, k720p60}}));
  Recorder recorder;
  VNKDeviceInput& input = *input_;
  // Set before the start, because the capture thread reads the hook. Stalling from inside the
  // delivery of index 2 fixes the count at three frames; from the test thread, another frame could
  // slip in first.
  recorder.onFrame = [&input](uint64_t index) {
    if (index == 2) input.setSettingsDictionary({{kTestSignalStalledKey, true}});
  };
  start(recorder);
  ASSERT_TRUE(recorder.waitForFrames(3));
  // The input under test would deliver about as many frames in this time if the stall did not
  // hold.
  letFramesGoBy(4);
  EXPECT_EQ(recorder.frameCount(), 3u);
  // A stall is not a stop: the input still counts as running, which is why lifting it needs no new
  // start.
  EXPECT_TRUE(input_->isRunning());
  EXPECT_EQ(input_->settingsDictionary().value(kTestSignalStalledKey), QVariant(true));

  ASSERT_TRUE(input_->setSettingsDictionary({{kTestSignalStalledKey, false}}));
  // Six in all, so three after the stall. The checks below then show that index 3 follows index 2
  // and that no sample was skipped for the time that went by.
  ASSERT_TRUE(recorder.waitForFrames(6));
  input_->stopCapture();
  const auto frames = recorder.frames();
  expectNumberedFromZero(frames);
  expectContinuousRamp(frames);
}

// Mode, picture format and channels changed while capturing: the delegate hears of it once, between
// two frames, and frames go on in the new format with their numbers and sound running on.
TEST_F(TestSignalInputTest, AFormatChangeWhileCapturingComesBetweenFramesAndNumberingGoesOn) {
  ASSERT_TRUE(input_->setSettingsDictionary({{kTestSignalDisplayModeNameKey, k720p60}}));
  ObserverLog observers(*input_);
  Recorder recorder;
  start(recorder);
  ASSERT_TRUE(recorder.waitForFrames(2));
  // The three values go in as one dictionary. Set one by one, they could reach the delegate as
  // several format changes, and the test expects a single one.
  ASSERT_TRUE(input_->setSettingsDictionary({{kTestSignalDisplayModeNameKey, k1080p50},
                                             {kTestSignalBufferFormatKey, QVariant::fromValue<uint>(kV210)},
                                             {kTestSignalNumberOfAudioChannelsKey, 4}}));
  EXPECT_EQ(input_->selectedDisplayMode()->name(), k1080p50);
  ASSERT_TRUE(recorder.waitFor([](const std::vector<Frame>& frames) {
    size_t changed = 0;
    // Counts the frames in the new format, because how many old ones come before the change
    // depends on timing.
    for (const Frame& frame : frames) changed += frame.pixelFormat == kV210;
    return changed >= 3;
  }));
  input_->stopCapture();

  const auto frames = recorder.frames();
  const auto events = recorder.events();
  expectNumberedFromZero(frames);
  expectContinuousRamp(frames);
  // Frames, WillChange, DidChange, frames: the old format before, the new one after.
  size_t frame = 0;
  bool changed = false;
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i] == Event::WillChange) {
      ASSERT_FALSE(changed) << "a second change";
      ASSERT_LT(i + 1, events.size());
      EXPECT_EQ(events[i + 1], Event::DidChange);
      changed = true;
      // Steps over the DidChange that was just checked. The frame counter moves only on Frame
      // events, so it stays in line with the list of frames.
      ++i;
      continue;
    }
    ASSERT_EQ(events[i], Event::Frame) << "event " << i;
    const Frame& f = frames[frame++];
    SCOPED_TRACE(f.index);
    if (!changed) {
      EXPECT_EQ(f.pixelFormat, k2vuy);
      EXPECT_EQ(f.height, 720);
      EXPECT_EQ(f.sampleCount, 800);
      EXPECT_EQ(f.channels, 2u);
    } else {
      EXPECT_EQ(f.pixelFormat, kV210);
      EXPECT_EQ(f.width, 1920);
      EXPECT_EQ(f.height, 1080);
      EXPECT_EQ(f.videoDuration, MediaTime::make(1000, 50000));
      // 48000 samples a second over 50 frames a second. The sample rate was left out of the change
      // and keeps its value.
      EXPECT_EQ(f.sampleCount, 960);
      EXPECT_EQ(f.channels, 4u);
    }
  }
  EXPECT_TRUE(changed);
  EXPECT_EQ(recorder.validContexts(), 0);
  const auto changes = observers.changes();
  ASSERT_EQ(changes.size(), 3u);  // running, the mode, stopped
  EXPECT_EQ(changes[1].key, kDeviceInputSelectedDisplayModeKey);
  EXPECT_EQ(changes[1].modeName, k1080p50);
}

// --- Threads -------------------------------------------------------------------------------------

class TestSignalInputThreads : public TestSignalInputTest {};

// However a stop from the test thread meets the capture thread, once it has returned no call is
// under way and none follows; each start numbers its frames from 0 again.
TEST_F(TestSignalInputThreads, StopFromAnotherThreadLeavesNoCallRunningAndNoneToFollow) {
  ASSERT_TRUE(input_->setSettingsDictionary({{kTestSignalDisplayModeNameKey, k720p60}}));
  Recorder recorder;
  input_->setDelegate(&recorder);
  constexpr size_t kRounds = 12;
  for (size_t round = 0; round < kRounds; ++round) {
    const size_t before = recorder.frameCount();
    // Cleared before the start and set as soon as the stop has returned, so that the calls of this
    // round are legal and a call that outlives the stop is counted.
    recorder.detached.store(false);
    ASSERT_TRUE(input_->startCapture());
    // Rounds wait for one, two or three new frames in turn, so the stop meets the capture thread
    // at varying points.
    ASSERT_TRUE(recorder.waitForFrames(before + 1 + round % 3)) << "round " << round;
    input_->stopCapture();
    recorder.detached.store(true);
    EXPECT_FALSE(input_->isRunning());
    const auto frames = recorder.frames();
    // The recorder keeps the frames of earlier rounds, so the first one of this round is at the
    // old count.
    EXPECT_EQ(frames[before].index, 0u) << "round " << round;
  }
  letFramesGoBy(4);
  EXPECT_EQ(recorder.callsWhileDetached.load(), 0);
}

// Setting another delegate, from any thread, returns once no call into the old one is under way,
// and none follows; the frames go on numbered without a gap in the new one.
TEST_F(TestSignalInputThreads, SetDelegateReturnsOnceTheOldOneHasNoCallAndNoneFollows) {
  ASSERT_TRUE(input_->setSettingsDictionary({{kTestSignalDisplayModeNameKey, k720p60}}));
  Recorder recorders[2];
  start(recorders[0]);
  constexpr int kSwitches = 8;
  for (int i = 1; i <= kSwitches; ++i) {
    Recorder& next = recorders[i % 2];
    Recorder& previous = recorders[(i + 1) % 2];
    // Waits for a fresh frame in the old delegate, so that it is really in use when it is
    // replaced.
    ASSERT_TRUE(previous.waitForFrames(previous.frameCount() + 1)) << "switch " << i;
    // Cleared before the switch, since the first call into the new delegate may come before
    // setDelegate has returned.
    next.detached.store(false);
    std::thread setter([&] {
      input_->setDelegate(&next);
      // Set by the switching thread right after the return, which leaves the least time in which a
      // late call could go unnoticed.
      previous.detached.store(true);
    });
    setter.join();
  }
  Recorder& last = recorders[kSwitches % 2];
  ASSERT_TRUE(last.waitForFrames(last.frameCount() + 1));
  input_->setDelegate(nullptr);
  last.detached.store(true);
  letFramesGoBy(4);
  // Taking the delegate away does not end the capture; that takes a stop.
  EXPECT_TRUE(input_->isRunning());
  input_->stopCapture();
  EXPECT_EQ(recorders[0].callsWhileDetached.load(), 0);
  EXPECT_EQ(recorders[1].callsWhileDetached.load(), 0);

  // Together the two saw every number once, in order, each picture with its own.
  std::vector<Frame> all;
  for (const Recorder& recorder : recorders) {
    for (const Frame& frame : recorder.frames()) all.push_back(frame);
  }
  // The two recorders hold alternating stretches of the same run, so they are merged by index
  // before the check. A number that was lost or delivered to both would then no longer match its
  // position.
  std::sort(all.begin(), all.end(), [](const Frame& a, const Frame& b) { return a.index < b.index; });
  expectNumberedFromZero(all);
  expectContinuousRamp(all);
}

// A call held inside the delegate: a stop, or setting no delegate, from another thread does not
// return before the call does, however long it takes, and no call follows.
TEST_F(TestSignalInputThreads, StopAndSetDelegateWaitForTheCallUnderWay) {
  for (const bool stopping : {true, false}) {
    SCOPED_TRACE(stopping ? "stop" : "set no delegate");
    ASSERT_TRUE(input_->setSettingsDictionary({{kTestSignalDisplayModeNameKey, k720p60}}));
    ObserverLog observers(*input_);
    Recorder recorder;
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> callerStarted{false};
    std::atomic<bool> callerReturned{false};
    // Starts as true, so the test fails if the held call never gets as far as storing its answer.
    std::atomic<bool> returnedBeforeTheCall{true};
    recorder.onFrame = [&](uint64_t index) {
      if (index != 1) return;
      released.wait();
      // Read while the call is still under way. If the stop or the change of delegate really waits
      // for this call, the caller cannot have returned yet.
      returnedBeforeTheCall.store(callerReturned.load());
    };
    start(recorder);
    ASSERT_TRUE(recorder.waitForFrames(2));  // frame 1 is held
    std::thread caller([&] {
      callerStarted.store(true);
      if (stopping) {
        input_->stopCapture();
      } else {
        input_->setDelegate(nullptr);
      }
      callerReturned.store(true);
      recorder.detached.store(true);
    });
    // The stop is under way once it has told the observers; setting the delegate tells no one.
    if (stopping) {
      // Change 1 is the start and change 2 the stop. The second must come while frame 1 is still
      // held, so the input has to tell its observers before it waits for the call to end.
      ASSERT_TRUE(observers.waitForChanges(2));
    } else {
      // This shows only that the thread has reached the point just before the call. The frames let
      // by below give it time to get inside.
      ASSERT_TRUE(TestSupport::waitUntil([&] { return callerStarted.load(); }));
    }
    letFramesGoBy(4);  // time for a caller that does not wait to return
    release.set_value();
    caller.join();
    EXPECT_FALSE(returnedBeforeTheCall.load());
    letFramesGoBy(4);
    // Frames 0 and 1 only: releasing the held call must not let another frame through.
    EXPECT_EQ(recorder.frameCount(), 2u);
    EXPECT_EQ(recorder.callsWhileDetached.load(), 0);
    EXPECT_EQ(input_->isRunning(), !stopping);
    // Does nothing in the first round, where the input is already stopped. In the second it ends
    // the capture before the round's recorder goes out of scope.
    input_->stopCapture();
  }
}

// A delegate call may stop the capture: the thread ends after that call, and the next start joins
// it and begins again.
TEST_F(TestSignalInputThreads, StopFromInsideADelegateCallEndsTheCaptureWithoutDeadlock) {
  ASSERT_TRUE(input_->setSettingsDictionary({{kTestSignalDisplayModeNameKey, k720p60}}));
  ObserverLog observers(*input_);
  Recorder recorder;
  VNKDeviceInput& input = *input_;
  std::atomic<bool> stopReturned{false};
  recorder.onFrame = [&](uint64_t index) {
    if (index != 2 || stopReturned.load()) return;
    input.stopCapture();
    stopReturned.store(true);
    // Set from inside the call, after its opening check and before its closing one, so this call
    // itself adds exactly 1. A further frame would raise the count by 2.
    recorder.detached.store(true);
  };
  start(recorder);
  ASSERT_TRUE(observers.waitForChanges(2));  // started, stopped
  const auto changes = observers.changes();
  EXPECT_EQ(changes[1].key, kDeviceInputIsRunningKey);
  EXPECT_FALSE(changes[1].running);
  // The observers are told on the thread that asked for the stop, which here is the capture
  // thread.
  EXPECT_NE(changes[1].thread, std::this_thread::get_id());
  EXPECT_FALSE(input_->isRunning());
  letFramesGoBy(4);
  EXPECT_TRUE(stopReturned.load());
  EXPECT_EQ(recorder.frameCount(), 3u);
  EXPECT_EQ(recorder.callsWhileDetached.load(), 1);  // only the end of the stopping call itself

  // A new recorder without a hook, so this run is not stopped from inside. It also replaces the
  // old delegate, whose `detached` mark stays set.
  Recorder again;
  start(again);
  ASSERT_TRUE(again.waitForFrames(2));
  input_->stopCapture();
  expectNumberedFromZero(again.frames());
}

// A delegate call may hand the frames to another delegate and change the settings: both take
// effect at once, without deadlock.
TEST_F(TestSignalInputThreads, ADelegateCallMaySetTheDelegateAndTheSettings) {
  ASSERT_TRUE(input_->setSettingsDictionary({{kTestSignalDisplayModeNameKey, k720p60}}));
  Recorder first;
  Recorder second;
  VNKDeviceInput& input = *input_;
  first.onFrame = [&](uint64_t index) {
    if (index != 1) return;
    // The delegate is changed before the format, so the format change is reported to the second
    // recorder, where WillChange must be the first event.
    input.setDelegate(&second);
    input.setSettingsDictionary({{kTestSignalBufferFormatKey, QVariant::fromValue<uint>(kBGRA)}});
  };
  start(first);
  ASSERT_TRUE(second.waitForFrames(2));
  input_->stopCapture();

  EXPECT_EQ(first.frameCount(), 2u);
  const auto frames = second.frames();
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(second.events().front(), Event::WillChange);
  // The first recorder got frames 0 and 1, so the second begins at 2: neither the new delegate nor
  // the new format restarts the numbering.
  EXPECT_EQ(frames.front().index, 2u);
  EXPECT_EQ(frames.front().stamped, std::optional<uint32_t>(2));
  EXPECT_EQ(frames.front().pixelFormat, kBGRA);
}

// An input that goes while capturing stops and joins its thread: no call follows.
TEST_F(TestSignalInputThreads, AnInputThatGoesWhileCapturingMakesNoFurtherCall) {
  ASSERT_TRUE(input_->setSettingsDictionary({{kTestSignalDisplayModeNameKey, k720p60}}));
  Recorder recorder;
  start(recorder);
  ASSERT_TRUE(recorder.waitForFrames(2));
  // Lets the test check that the input is gone without keeping it alive.
  const std::weak_ptr<VNKDeviceInput> weak = input_;
  input_.reset();
  // The controller's devices hold the input too, so giving up the test's own pointer is not
  // enough.
  host_.reset();
  TestSupport::drainMainQueue();
  // If something still owned the input, it could go on capturing and the rest of the test would
  // prove nothing. Once this holds, the destructor has run, and any later call into the recorder
  // counts as a failure.
  ASSERT_TRUE(weak.expired());
  recorder.detached.store(true);
  letFramesGoBy(4);
  EXPECT_EQ(recorder.callsWhileDetached.load(), 0);
}

}  // namespace
