// The software output, loaded from its plug-in as the program loads it, driven by a fake engine.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "FourCC.h"
#include "PixelBuffer.h"
#include "TestSupport.h"
#include "VNKDeviceController.h"
#include "VNKDeviceOutputDelegate.h"
#include "VNKDisplayMode.h"
#include "VNKVideoOutput.h"
#include "VNKVideoOutputSettings.h"

namespace {

using namespace std::chrono_literals;

// The tests run the output against a fake engine set as its delegate. The usual order is settings,
// delegate, start, wait for a number of requests, stop, then a look at what the engine recorded or
// the output logged. Requests arrive on a thread of the output while the test waits on the main
// thread, and the engine's mutex and condition variable join the two. Holding a request inside the
// engine fixes how many frames a run completes, which makes exact counts possible.
const QString kPluginsFolder = QStringLiteral(CALDRANE_PLUGINS_DIR);
// An upper limit and not a delay: a wait ends as soon as its condition holds.
constexpr auto kWait = 20s;

// A fake engine: answers each frame request with its picture, field and audio, records what it was
// asked, and can hold a request until released.
class FakeEngine : public VNKDeviceOutputDelegate {
 public:
  // What one call asked for. `onMainThread` compares the calling thread with the one that built
  // the engine.
  struct Request {
    uint64_t numberOfSamples;
    bool preroll;
    bool onMainThread;
  };

  // Passes the call on and drops the field, so requests through either overload share one
  // numbering and one set of counters.
  void copyNextPixelBuffer(std::shared_ptr<PixelBuffer>* pixelBuffer, const uint8_t** audioSamples,
                           uint64_t numberOfSamples, std::shared_ptr<SampleBuffer>* closedCaptionBuffer,
                           bool preroll) override {
    int32_t field = 0;
    copyNextPixelBuffer(pixelBuffer, &field, audioSamples, numberOfSamples, closedCaptionBuffer, preroll);
  }

  // The request's index is its position in `requests_`, and the answer depends on it: the field
  // runs 0, 1, 2, 0 and so on, and the audio is shifted by it. A held request has been counted in
  // `entered_` but not yet in `returned_`.
  void copyNextPixelBuffer(std::shared_ptr<PixelBuffer>* pixelBuffer, int32_t* fieldToRender,
                           const uint8_t** audioSamples, uint64_t numberOfSamples,
                           std::shared_ptr<SampleBuffer>* closedCaptionBuffer, bool preroll) override {
    (void)closedCaptionBuffer;
    std::unique_lock lock(mutex_);
    const size_t index = requests_.size();
    requests_.push_back({numberOfSamples, preroll, std::this_thread::get_id() == mainThread_});
    ++entered_;
    // Must come before the hold below, or a test waiting for this request to enter would not wake
    // while it is blocked.
    changed_.notify_all();
    // Releases add up and are not used up. With holdFrom(5), request 5 needs one release in total
    // and request 6 needs two. A release that comes before its request still counts. The wait
    // gives up the mutex, so the test can go on calling the engine.
    if (holdFrom_ && index >= *holdFrom_) {
      changed_.wait(lock, [&] { return released_ > index - *holdFrom_; });
    }
    *pixelBuffer = picture;
    *fieldToRender = int32_t(index % 3);
    // With no pattern the caller's audio pointer is left as it was passed in.
    if (!audio.empty()) {
      // The bytes are stored before their address is handed out, since the output reads them after
      // this call has ended. Growing the vector moves the QByteArray objects but not the heap data
      // they point to, so earlier answers stay valid.
      audioAnswers_.push_back(audioFor(index, numberOfSamples));
      *audioSamples = reinterpret_cast<const uint8_t*>(audioAnswers_.back().constData());
    }
    ++returned_;
    changed_.notify_all();
  }

  void logMessage(const QString& message, int32_t level, bool show) override {
    (void)message;
    (void)level;
    (void)show;
  }

  // Requests from `index` on wait for release(), one each.
  void holdFrom(size_t index) {
    // Set before playback starts, so that the request with this index cannot slip past.
    std::lock_guard lock(mutex_);
    holdFrom_ = index;
  }
  void release() {
    std::lock_guard lock(mutex_);
    ++released_;
    changed_.notify_all();
  }
  // The count covers the engine's whole life, not the time since this call. The result is false
  // when the time runs out.
  bool waitForEntered(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWait, [&] { return entered_ >= count; });
  }
  // Counts like waitForEntered, but a held request is not included until it has been released and
  // answered.
  bool waitForReturned(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWait, [&] { return returned_ >= count; });
  }
  std::vector<Request> requests() {
    // The list is returned as a copy, so a test can walk through it while further requests are
    // added.
    std::lock_guard lock(mutex_);
    return requests_;
  }
  size_t entered() {
    std::lock_guard lock(mutex_);
    return entered_;
  }
  size_t returned() {
    std::lock_guard lock(mutex_);
    return returned_;
  }

  // The audio bytes answered for request `index`: `audio` shifted by the index.
  QByteArray audioFor(size_t index, uint64_t numberOfSamples) const {
    // Needs a pattern that is not empty, because the index is taken modulo its size. With the
    // pattern 1, 2, 3, 4, 5, request 2 gives 3, 4, 5, 6, 7, 3 and so on. The result depends on the
    // arguments and the pattern alone, so a test can compute the expected bytes again later.
    QByteArray bytes(qsizetype(numberOfSamples * bytesPerAudioFrame), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = char(audio[size_t(i) % audio.size()] + uint8_t(index));
    return bytes;
  }

  // Null unless a test sets it, and then the frame has no picture. The tests fill in this and the
  // two audio fields before they start playback.
  std::shared_ptr<PixelBuffer> picture;
  std::vector<uint8_t> audio;  // pattern; empty for no audio
  size_t bytesPerAudioFrame = 0;

 private:
  // A request in flight when its output stopped may come back after the test, even after the
  // application object has gone: requests touch nothing but this object.
  const std::thread::id mainThread_ = std::this_thread::get_id();
  // Guards the request list, the stored answers, the counters and the hold settings. `changed_` is
  // notified when one of the counters moves.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Request> requests_;
  std::vector<QByteArray> audioAnswers_;  // each stays valid for the test's length
  size_t entered_ = 0;
  size_t returned_ = 0;
  // Empty means that no request is held.
  std::optional<size_t> holdFrom_;
  // Total releases so far, never reset, which is why a hold compares it with the distance from
  // `holdFrom_`.
  size_t released_ = 0;
};

// Engines live for the run, as the program's do: a request in flight when its output stopped
// returns into its engine later, so none of these goes before the process.
FakeEngine& makeEngine() {
  // The vector is never deleted, so static destruction at exit does not reach the engines either.
  // The unique_ptr elements keep returned references valid when the vector grows.
  static auto* engines = new std::vector<std::unique_ptr<FakeEngine>>;
  engines->push_back(std::make_unique<FakeEngine>());
  return *engines->back();
}

// The table mode with this frame rate and height.
std::shared_ptr<const VNKDeviceDisplayMode> tableMode(int64_t frameDuration, int64_t timeScale, int32_t height) {
  // Gives the first match in table order, and null if there is none, which callers must check. The
  // rate is timeScale / frameDuration: 25000 / 1000 is 25 frames a second. Scanning type is not
  // compared.
  for (const auto& mode : VNKDisplayMode::displayModesArray()) {
    if (mode->frameDuration() == frameDuration && mode->timeScale() == timeScale && mode->height() == height) {
      return mode;
    }
  }
  return nullptr;
}

QVariantMap settingsFor(const VNKDeviceDisplayMode& mode, uint32_t bufferFormat, quint64 channels, quint64 bits,
                        bool freeRunning, const QString& frameLogPath = {}) {
  // The log path is written even when it is empty, so a full dictionary from here also clears a
  // path left by an earlier case on the same output.
  return {{kOutputSettingsVideoModeDescriptionKey, mode.dictionaryRepresentation()},
          {kOutputSettingsBufferFormatKey, QVariant::fromValue<uint>(bufferFormat)},
          {kOutputSettingsNumberOfAudioChannelsKey, QVariant::fromValue<qulonglong>(channels)},
          {kOutputSettingsBitsPerAudioChannelKey, QVariant::fromValue<qulonglong>(bits)},
          {QStringLiteral("freeRunning"), freeRunning},
          {QStringLiteral("frameLogPath"), frameLogPath}};
}

// Gives each test a freshly created controller and the output it finds by name after loading the
// plug-ins.
class SoftwareOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_->loadPluginsFromBundle(kPluginsFolder);
    output_ = host_->outputWithName(QStringLiteral("Software Output"));
    ASSERT_TRUE(output_) << "no software output in " << kPluginsFolder.toStdString();
  }
  void TearDown() override {
    // Null when the lookup in SetUp failed or when the test has already let go of the output.
    if (output_) {
      // This waits for a request in flight, so a test that holds requests has to release them
      // before it ends.
      output_->setDelegate(nullptr);
      output_->stopPlayback();
    }
    host_.reset();
    // Runs what the shutdown left on the main queue, so that it does not run during the next test.
    TestSupport::drainMainQueue();
  }

  void start(FakeEngine& engine) {
    // Set for each run, because several tests clear the delegate when they stop. A failed ASSERT
    // below leaves this helper but not the test that called it.
    output_->setDelegate(&engine);
    QString error;
    ASSERT_TRUE(output_->startPlayback(&error)) << error.toStdString();
    EXPECT_TRUE(output_->isRunning());
  }

  // Stops while a request is held: the stop asks for no further frame, then returns once the held
  // request, released here, has returned.
  void stopWhileHeld(FakeEngine& engine) {
    // The stop blocks until the held request returns, so it needs a thread of its own while this
    // one does the releasing.
    std::thread stopper([&] { output_->stopPlayback(); });
    // The release has to wait until the output no longer counts as running. Released earlier, the
    // held frame could still be output and another one requested, and the exact frame counts would
    // be lost.
    EXPECT_TRUE(TestSupport::spinMainQueueUntil([&] { return !output_->isRunning(); }, kWait));
    engine.release();
    stopper.join();
  }

  std::shared_ptr<VNKDeviceController> host_ = std::make_shared<VNKDeviceController>();
  std::shared_ptr<VNKVideoOutput> output_;
};

TEST_F(SoftwareOutputTest, IsADeviceOfType3WithTheTableModesAndItsFormats) {
  EXPECT_EQ(output_->deviceType(), 3);
  EXPECT_EQ(output_->availableDisplayModes().size(), VNKDisplayMode::displayModesArray().size());
  ASSERT_TRUE(output_->selectedDisplayMode());
  EXPECT_EQ(output_->selectedDisplayMode()->name(), VNKDisplayMode::defaultDisplayMode()->name());
  EXPECT_TRUE(output_->supportsYUV8Bits());
  EXPECT_TRUE(output_->supportsYUV10Bits());
  EXPECT_TRUE(output_->supportsARGB());
  EXPECT_EQ(output_->supportedBitsPerChannel(), (QList<quint64>{16, 24, 32}));
  const QList<quint64> channels = output_->supportedNumberOfChannels();
  ASSERT_FALSE(channels.isEmpty());
  // The ends of the range match the refusals tested below, where 1 and 17 channels do not start.
  EXPECT_EQ(channels.front(), 2u);
  EXPECT_EQ(channels.back(), 16u);
}

TEST_F(SoftwareOutputTest, SettingsKeysRoundTripThroughTheSettingsDictionary) {
  const auto pal = tableMode(1000, 25000, 576);
  ASSERT_TRUE(pal);
  const QVariantMap settings = settingsFor(*pal, fourCC("v210"), 8, 24, true, QStringLiteral("/some/frames.log"));
  ASSERT_TRUE(output_->setSettingsDictionary(settings));
  const QVariantMap written = output_->settingsDictionary();
  EXPECT_EQ(written.value("freeRunning"), QVariant(true));
  EXPECT_EQ(written.value("frameLogPath"), QVariant(QStringLiteral("/some/frames.log")));
  EXPECT_EQ(written.value(kOutputSettingsBufferFormatKey).toUInt(), fourCC("v210"));
  EXPECT_EQ(written.value(kOutputSettingsNumberOfAudioChannelsKey).toULongLong(), 8u);
  EXPECT_EQ(written.value(kOutputSettingsBitsPerAudioChannelKey).toULongLong(), 24u);
  // The mode is written as a nested dictionary, and comparing its name is enough to tell which one
  // it is.
  EXPECT_EQ(written.value(kOutputSettingsVideoModeDescriptionKey).toMap().value("name"), QVariant(pal->name()));

  // Back to other values, then the written dictionary restores these.
  ASSERT_TRUE(output_->setSettingsDictionary({{"freeRunning", false}, {"frameLogPath", QString()}}));
  EXPECT_EQ(output_->settingsDictionary().value("freeRunning"), QVariant(false));
  ASSERT_TRUE(output_->setSettingsDictionary(written));
  // Compares the whole dictionary, so a key that is written but not read back correctly would show
  // here.
  EXPECT_EQ(output_->settingsDictionary(), written);

  // Values of the wrong kind change nothing.
  ASSERT_TRUE(output_->setSettingsDictionary({{kOutputSettingsVideoModeDescriptionKey, pal->dictionaryRepresentation()},
                                              {"freeRunning", "no"},
                                              {"frameLogPath", 12}}));
  // The call succeeds although two entries are unusable: those keep their earlier values, true and
  // the log path.
  EXPECT_EQ(output_->settingsDictionary().value("freeRunning"), QVariant(true));
  EXPECT_EQ(output_->settingsDictionary().value("frameLogPath"), QVariant(QStringLiteral("/some/frames.log")));
}

// Unusable values are accepted into the settings and refused when playback starts, with an error
// text. The cases share one output, which must still be able to start afterwards.
TEST_F(SoftwareOutputTest, RefusesToStartWithWhatItDoesNotTake) {
  const auto pal = tableMode(1000, 25000, 576);
  ASSERT_TRUE(pal);
  struct Case {
    const char* what;
    QVariantMap settings;
  };
  const Case cases[] = {
      {"no mode", {{kOutputSettingsVideoModeDescriptionKey, QVariantMap{{"name", "No Such Mode"}}}}},
      {"RGBA", settingsFor(*pal, fourCC("RGBA"), 2, 16, false)},
      {"1 channel", settingsFor(*pal, fourCC("2vuy"), 1, 16, false)},
      {"17 channels", settingsFor(*pal, fourCC("2vuy"), 17, 16, false)},
      {"8 bits", settingsFor(*pal, fourCC("2vuy"), 2, 8, false)},
      {"frame log folder missing",
       settingsFor(*pal, fourCC("2vuy"), 2, 16, false, TestSupport::scratchRoot() + "/missing/frames.log")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(output_->setSettingsDictionary(c.settings));
    QString error;
    EXPECT_FALSE(output_->startPlayback(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(output_->isRunning());
  }
  // And it starts once the settings are right; while running its settings are fixed.
  ASSERT_TRUE(output_->setSettingsDictionary(settingsFor(*pal, fourCC("BGRA"), 16, 32, false)));
  FakeEngine& engine = makeEngine();
  start(engine);
  // Rejected as a whole while running: the dictionary asks for free running, and the setting stays
  // false.
  EXPECT_FALSE(output_->setSettingsDictionary(settingsFor(*pal, fourCC("2vuy"), 2, 16, true)));
  EXPECT_EQ(output_->settingsDictionary().value("freeRunning"), QVariant(false));
}

// 48 kHz sample counts of the first frames at each rate, as the standard cadences have them. (That
// free-running requests do not wait for the clock is SoftwareOutputClockTest's.)
TEST_F(SoftwareOutputTest, FramesArePulledInOrderWithTheModesAudioCadence) {
  // `cycle` is the repeating list of samples per frame. At 30000/1001 a frame lasts 1601.6
  // samples, so five frames need 8008, which is 1602 + 1601 + 1602 + 1601 + 1602. At 60000/1001 it
  // is 800.8 and 4004. At 25 and 24000/1001 the number is whole, 1920 and 2002, so the cycle has
  // one entry.
  struct Case {
    int64_t frameDuration;
    int64_t timeScale;
    int32_t height;
    std::vector<uint64_t> cycle;
    bool freeRunning;
  };
  const Case cases[] = {
      {1001, 30000, 486, {1602, 1601, 1602, 1601, 1602}, false},  // on the clock
      {1001, 30000, 1080, {1602, 1601, 1602, 1601, 1602}, true},
      {1001, 60000, 720, {801, 801, 800, 801, 801}, true},
      {1000, 25000, 1080, {1920}, true},
      {1001, 24000, 1080, {2002}, true},
  };
  for (const Case& c : cases) {
    const auto mode = tableMode(c.frameDuration, c.timeScale, c.height);
    ASSERT_TRUE(mode) << c.timeScale << "/" << c.frameDuration;
    SCOPED_TRACE(mode->name().toStdString());
    ASSERT_TRUE(output_->setSettingsDictionary(settingsFor(*mode, fourCC("2vuy"), 16, 16, c.freeRunning)));
    // A new engine for each case, so that request 0 is the first frame of this run and lines up
    // with the start of the cycle.
    FakeEngine& engine = makeEngine();
    // Three whole cycles and one frame more, 16 frames for a cycle of five, so the return to the
    // first entry is seen several times.
    const size_t frames = 3 * c.cycle.size() + 1;
    start(engine);
    ASSERT_TRUE(engine.waitForReturned(frames));
    // Once this and the stop have returned, no request can arrive, so the list read below is
    // complete. It may be longer than `frames`, since nothing holds the engine back.
    output_->setDelegate(nullptr);
    output_->stopPlayback();

    const auto requests = engine.requests();
    ASSERT_GE(requests.size(), frames);
    uint64_t asked = 0;
    for (size_t i = 0; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i].numberOfSamples, c.cycle[i % c.cycle.size()]) << "frame " << i;
      EXPECT_FALSE(requests[i].preroll);
      EXPECT_FALSE(requests[i].onMainThread);
      // What the output asked for comes to exactly 48,000 samples a second after each whole cycle.
      asked += requests[i].numberOfSamples;
      // Multiplied out to stay in whole numbers. After five frames at 30000/1001 both sides are
      // 240,240,000: 8008 * 30000 and 48000 * 1001 * 5.
      if ((i + 1) % c.cycle.size() == 0) {
        EXPECT_EQ(asked * uint64_t(c.timeScale), 48000u * uint64_t(c.frameDuration) * (i + 1)) << "frame " << i;
      }
    }
  }
}

// Stopping, or setting no delegate, returns only once the request in flight has returned; no
// request follows a stop.
TEST_F(SoftwareOutputTest, StopAndUnsettingTheDelegateWaitForTheRequestInFlight) {
  const auto mode = tableMode(1000, 25000, 1080);
  ASSERT_TRUE(mode);
  ASSERT_TRUE(output_->setSettingsDictionary(settingsFor(*mode, fourCC("2vuy"), 2, 16, false)));
  FakeEngine& engine = makeEngine();
  // Blocks all requests. One enters and one is released in each round, so request number `round`
  // waits for release number `round` + 1.
  engine.holdFrom(0);
  constexpr size_t kRounds = 1000;
  for (size_t round = 0; round < kRounds; ++round) {
    start(engine);
    // Each run asks for exactly one frame before it is stopped: the one it is blocked in.
    ASSERT_TRUE(engine.waitForEntered(round + 1)) << "round " << round;
    // Even rounds stop directly. Odd rounds clear the delegate first, so that the wait has to
    // happen there.
    const bool unsetDelegate = round % 2 == 1;
    std::atomic<bool> stopped{false};
    size_t returnedAtStop = 0;
    // Runs on its own thread because it blocks until the release below. `returnedAtStop` is read
    // straight after the stop, and the main thread looks at it after the join, so it needs no
    // atomic.
    std::thread stopper([&] {
      if (unsetDelegate) output_->setDelegate(nullptr);
      output_->stopPlayback();
      returnedAtStop = engine.returned();
      stopped = true;
    });
    // Taken before the release, when the request cannot have returned yet, so a stop that waits
    // for it cannot have finished.
    const bool stoppedBeforeRelease = stopped.load();
    engine.release();
    stopper.join();
    ASSERT_FALSE(stoppedBeforeRelease) << "round " << round;
    ASSERT_EQ(returnedAtStop, round + 1) << "round " << round;
    ASSERT_FALSE(output_->isRunning());
    // Still one request per round: the stop let no second one begin after the release.
    ASSERT_EQ(engine.entered(), round + 1) << "round " << round;
  }
  // Every thread has gone once the output has.
  host_.reset();
  TestSupport::drainMainQueue();
  // Drops the test's own reference after the controller's. TearDown then finds null and skips the
  // stop.
  output_.reset();
  EXPECT_EQ(engine.entered(), kRounds);
}

// --- Frame log ---------------------------------------------------------------------------------

struct FrameLogLine {
  uint64_t index;
  QString pictureDigest;
  int32_t field;
  uint64_t numberOfSamples;
  QString audioDigest;
};

std::vector<FrameLogLine> readFrameLog(const QString& path) {
  std::vector<FrameLogLine> lines;
  QFile file(path);
  // A file that cannot be opened gives no lines, which the callers' checks on the number of lines
  // turn into a failure.
  if (!file.open(QIODevice::ReadOnly)) return lines;
  const QByteArray contents = file.readAll();
  // The last line must be complete as well, so a half-written line at the end is noticed.
  EXPECT_TRUE(contents.isEmpty() || contents.endsWith('\n'));
  for (const QByteArray& line : contents.split('\n')) {
    if (line.isEmpty()) continue;
    const QList<QByteArray> fields = line.split(' ');
    EXPECT_EQ(fields.size(), 5) << line.toStdString();
    // The wrong number of fields has been reported by now. Skipping the line keeps the indexing
    // below within the list.
    if (fields.size() != 5) continue;
    lines.push_back({fields[0].toULongLong(), QString::fromLatin1(fields[1]), fields[2].toInt(),
                     fields[3].toULongLong(), QString::fromLatin1(fields[4])});
  }
  return lines;
}

bool runFFmpeg(const QStringList& arguments) {
  QProcess process;
  process.start("ffmpeg", QStringList{"-nostdin", "-v", "error", "-y"} + arguments);
  // The limit is in milliseconds, two minutes. A timeout, a crash and a nonzero exit code all fail
  // the test and return false, so the caller can give up early.
  if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    ADD_FAILURE() << "ffmpeg failed: " << process.readAllStandardError().toStdString();
    return false;
  }
  return true;
}

uint32_t codeOf(const char* text) {
  // Packs four characters with the first in the highest byte: "2vuy" becomes 0x32767579. The text
  // must have at least four characters. The uint8_t casts keep a negative char from spreading its
  // sign into the higher bytes.
  return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) | (uint32_t(uint8_t(text[2])) << 8) |
         uint32_t(uint8_t(text[3]));
}

// One 720x576 test picture from ffmpeg in its raw layout, with ffmpeg's framemd5 digest of it.
struct ReferencePicture {
  QByteArray raw;
  QString digest;
};

ReferencePicture referencePicture(const QString& folder, const char* pixelFormat, const char* codec) {
  // Used for both runs below. The generated source gives the same picture each time, so the digest
  // from one run belongs to the bytes from the other.
  const QStringList source{"-f",        "lavfi", "-i", "testsrc2=size=720x576:rate=25", "-frames:v", "1", "-pix_fmt",
                           pixelFormat, "-c:v",  codec};
  const QString rawPath = folder + "/picture.raw";
  const QString md5Path = folder + "/picture.framemd5";
  ReferencePicture reference;
  // The second run is skipped if the first fails. The result then has an empty digest, which the
  // caller checks.
  if (!runFFmpeg(source + QStringList{"-f", "rawvideo", rawPath}) ||
      !runFFmpeg(source + QStringList{"-f", "framemd5", md5Path})) {
    return reference;
  }
  QFile raw(rawPath);
  if (raw.open(QIODevice::ReadOnly)) reference.raw = raw.readAll();
  QFile md5(md5Path);
  if (md5.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : md5.readAll().split('\n')) {
      // Header lines in a framemd5 file start with '#'. The first other line describes the single
      // frame, and its last comma-separated value is the digest.
      if (line.isEmpty() || line.startsWith('#')) continue;
      reference.digest = QString::fromLatin1(line.split(',').last().trimmed());
      break;
    }
  }
  return reference;
}

TEST_F(SoftwareOutputTest, TheFrameLogHasOneLinePerOutputFrameWithFfmpegsPictureDigest) {
  struct Case {
    const char* bufferFormat;
    const char* ffmpegPixelFormat;
    const char* ffmpegCodec;
    quint64 channels;
    quint64 bits;
  };
  const Case cases[] = {
      {"2vuy", "uyvy422", "rawvideo", 16, 16},  // rows are padded in memory: 1440 bytes of 1472
      {"v210", "yuv422p10le", "v210", 8, 24},
      {"BGRA", "bgra", "rawvideo", 2, 32},
  };
  const auto pal = tableMode(1000, 25000, 576);
  ASSERT_TRUE(pal);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bufferFormat);
    const QString folder = TestSupport::makeTempDir("frame-log");
    const ReferencePicture reference = referencePicture(folder, c.ffmpegPixelFormat, c.ffmpegCodec);
    ASSERT_FALSE(reference.digest.isEmpty());

    const uint32_t format = codeOf(c.bufferFormat);
    FakeEngine& engine = makeEngine();
    engine.picture = PixelBuffer::create(720, 576, format);
    ASSERT_TRUE(engine.picture);
    // The bytes of a row without padding. ffmpeg's raw file has its rows packed this way, so for
    // 2vuy it must hold 1440 * 576 = 829,440 bytes.
    const size_t rowBytes = PixelBuffer::minimumBytesPerRow(format, 720);
    ASSERT_EQ(size_t(reference.raw.size()), rowBytes * 576);
    for (int32_t y = 0; y < 576; ++y) {
      // Fills the whole row, padding included, before the picture goes over its start. A digest
      // that took in the padding would then differ from ffmpeg's.
      std::memset(engine.picture->row(y), 0xA5, engine.picture->bytesPerRow());
      std::memcpy(engine.picture->row(y), reference.raw.constData() + size_t(y) * rowBytes, rowBytes);
    }
    // Bytes for one sample of all channels: 16 * 2 = 32, 8 * 3 = 24 and 2 * 4 = 8 in the three
    // cases.
    engine.bytesPerAudioFrame = size_t(c.channels * (c.bits / 8));
    // Seven bytes share no factor with those sizes, so neighbouring samples begin at different
    // places in the pattern.
    engine.audio = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc};
    constexpr size_t kFrames = 5;
    engine.holdFrom(kFrames);

    const QString logPath = folder + "/frames.log";
    ASSERT_TRUE(output_->setSettingsDictionary(settingsFor(*pal, format, c.channels, c.bits, true, logPath)));
    start(engine);
    // Frames 0 to 4 have been answered when the sixth request comes in and is held.
    ASSERT_TRUE(engine.waitForEntered(kFrames + 1));
    stopWhileHeld(engine);  // the sixth frame is in flight when the stop comes: it is not output
    const std::vector<FrameLogLine> lines = readFrameLog(logPath);

    ASSERT_EQ(lines.size(), kFrames);
    const auto requests = engine.requests();
    for (size_t i = 0; i < kFrames; ++i) {
      EXPECT_EQ(lines[i].index, i);
      EXPECT_EQ(lines[i].pictureDigest, reference.digest) << "frame " << i;
      EXPECT_EQ(lines[i].field, int32_t(i % 3));
      // 48,000 samples a second at 25 frames a second.
      EXPECT_EQ(lines[i].numberOfSamples, 1920u);
      EXPECT_EQ(lines[i].numberOfSamples, requests[i].numberOfSamples);
      // The expected bytes are built again from the index. For 16 channels of 16 bits that is 1920
      // * 32 = 61,440 bytes a frame.
      const QString audioDigest =
          QString::fromLatin1(QCryptographicHash::hash(engine.audioFor(i, 1920), QCryptographicHash::Md5).toHex());
      EXPECT_EQ(lines[i].audioDigest, audioDigest) << "frame " << i;
    }
    // The audio of neighbouring frames differs by one in each byte, so a digest carried over from
    // the frame before would be caught.
    EXPECT_NE(lines[0].audioDigest, lines[1].audioDigest);
    ASSERT_TRUE(engine.waitForReturned(kFrames + 1));
  }
}

TEST_F(SoftwareOutputTest, TheFrameLogMarksFramesWithoutPictureOrAudio) {
  const auto pal = tableMode(1000, 25000, 576);
  ASSERT_TRUE(pal);
  const QString logPath = TestSupport::makeTempDir("frame-log") + "/frames.log";
  ASSERT_TRUE(output_->setSettingsDictionary(settingsFor(*pal, fourCC("2vuy"), 2, 16, true, logPath)));
  // Neither a picture nor an audio pattern is set, so the requests are answered with a null
  // picture and no samples.
  FakeEngine& engine = makeEngine();
  engine.holdFrom(2);
  start(engine);
  ASSERT_TRUE(engine.waitForEntered(3));
  stopWhileHeld(engine);
  const std::vector<FrameLogLine> lines = readFrameLog(logPath);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].index, 1u);
  EXPECT_EQ(lines[1].pictureDigest, QStringLiteral("-"));
  EXPECT_EQ(lines[1].audioDigest, QStringLiteral("-"));
  // The field is still logged without a picture: request 1 answers 1 % 3.
  EXPECT_EQ(lines[1].field, 1);
  ASSERT_TRUE(engine.waitForReturned(3));
}

TEST_F(SoftwareOutputTest, MonitorAndSoundSettingsAreOnByDefaultAndRoundTrip) {
  const QVariantMap defaults = output_->settingsDictionary();
  EXPECT_EQ(defaults.value("monitorEnabled"), QVariant(true));
  EXPECT_EQ(defaults.value("monitorFullScreen"), QVariant(false));
  EXPECT_EQ(defaults.value("monitorScreen"), QVariant(QString()));
  EXPECT_EQ(defaults.value("audioOutputEnabled"), QVariant(true));
  EXPECT_EQ(defaults.value("audioOutputDevice"), QVariant(QString()));

  // The switches are the opposite of their defaults, so a key that is ignored shows up. The screen
  // can be given as a number, here, or as a name, further down.
  const QVariantMap chosen{{"monitorEnabled", false},
                           {"monitorFullScreen", true},
                           {"monitorScreen", 1},
                           {"audioOutputEnabled", false},
                           {"audioOutputDevice", QStringLiteral("Studio Speakers")}};
  ASSERT_TRUE(output_->setSettingsDictionary(chosen));
  const QVariantMap written = output_->settingsDictionary();
  // Compares the chosen keys alone, since the dictionary holds the output's other settings too.
  for (auto entry = chosen.constBegin(); entry != chosen.constEnd(); ++entry) {
    EXPECT_EQ(written.value(entry.key()), entry.value()) << entry.key().toStdString();
  }
  ASSERT_TRUE(output_->setSettingsDictionary({{"monitorScreen", QStringLiteral("HDMI-1")}}));
  EXPECT_EQ(output_->settingsDictionary().value("monitorScreen"), QVariant(QStringLiteral("HDMI-1")));

  // Values of the wrong kind change nothing.
  ASSERT_TRUE(output_->setSettingsDictionary({{"monitorEnabled", "yes"},
                                              {"monitorScreen", QVariantList{1}},
                                              {"audioOutputDevice", 3},
                                              {"monitorFullScreen", QVariant()}}));
  // An invalid QVariant counts as the wrong kind too. The text "yes" must not be converted, as it
  // would turn the monitor on.
  const QVariantMap after = output_->settingsDictionary();
  EXPECT_EQ(after.value("monitorEnabled"), QVariant(false));
  EXPECT_EQ(after.value("monitorScreen"), QVariant(QStringLiteral("HDMI-1")));
  EXPECT_EQ(after.value("audioOutputDevice"), QVariant(QStringLiteral("Studio Speakers")));
  EXPECT_EQ(after.value("monitorFullScreen"), QVariant(true));
}

// This process has no QGuiApplication: the monitor and sound settings change nothing a run does.
TEST_F(SoftwareOutputTest, AHeadlessRunIsTheSameWithTheMonitorAndSoundOnOrOff) {
  const auto hd = tableMode(1000, 25000, 1080);
  ASSERT_TRUE(hd);
  QByteArray logs[2];
  for (int on = 0; on < 2; ++on) {
    SCOPED_TRACE(on ? "monitor and sound on" : "monitor and sound off");
    const QString logPath = TestSupport::makeTempDir("frame-log") + "/frames.log";
    QVariantMap settings = settingsFor(*hd, fourCC("2vuy"), 8, 24, true, logPath);
    settings.insert({{"monitorEnabled", bool(on)},
                     {"monitorFullScreen", bool(on)},
                     {"monitorScreen", 0},
                     {"audioOutputEnabled", bool(on)}});
    ASSERT_TRUE(output_->setSettingsDictionary(settings));
    // A new engine in both runs starts again at request 0, so fields and audio are the same and
    // the logs can be compared byte for byte.
    FakeEngine& engine = makeEngine();
    engine.picture = PixelBuffer::create(1920, 1080, fourCC("2vuy"));
    engine.bytesPerAudioFrame = 8 * 3;
    engine.audio = {1, 2, 3, 4, 5};
    constexpr size_t kFrames = 30;
    engine.holdFrom(kFrames);
    start(engine);
    ASSERT_TRUE(engine.waitForEntered(kFrames + 1));
    stopWhileHeld(engine);
    // The held request is handed the picture as well, so it must have returned before the
    // references are counted below.
    ASSERT_TRUE(engine.waitForReturned(kFrames + 1));
    QFile file(logPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    logs[on] = file.readAll();
    EXPECT_EQ(logs[on].count('\n'), qsizetype(kFrames));
    // The one reference left is the engine's own.
    EXPECT_EQ(engine.picture.use_count(), 1) << "nothing keeps the picture once the output stopped";
  }
  EXPECT_EQ(logs[0], logs[1]);
  TestSupport::drainMainQueue();
}

}  // namespace
