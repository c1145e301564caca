/*
 * Tests the engine base class from three sides: its plain answers and properties, the auxiliary
 * outputs it starts, stops and feeds beside a selected output, and the reports it posts to a
 * delegate. FakeOutput records starts, stops and frames, TestEngine supplies the status, queue and
 * selected output the base asks for, and RecordingDelegate keeps what arrives. Reports travel over
 * the main queue, so a test posts them, calls runMainQueueToHere and then looks at the delegate.
 * Starts and frames reach the outputs within the engine call itself and are checked straight after
 * it.
 */
#include "AudioStreamBasicDescription.h"
#include "DispatchQueue.h"
#include "EnginePlaybackStatus.h"
#include "FourCC.h"
#include "LogRecorder.h"
#include "PixelBuffer.h"
#include "SampleBuffer.h"
#include "TestSupport.h"
#include "VNKDisplayMode.h"
#include "VNKEngineBase.h"
#include "VNKEngineBundle.h"
#include "VNKEngineDelegate.h"
#include "VNKVideoOutput.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace std::chrono_literals;

// An output that records what the engine does with it; it may refuse to start.
class FakeOutput : public VNKVideoOutput {
 public:
  // The arguments of one sendFrame call. The shared pointers keep the picture and captions alive,
  // while audioBuffer is just the address, good for comparing but not for reading once the
  // caller's samples are gone.
  struct Frame {
    std::shared_ptr<PixelBuffer> pixelBuffer;
    const uint8_t* audioBuffer;
    uint64_t audioBufferLength;
    std::shared_ptr<SampleBuffer> closedCaptionBuffer;
    AudioStreamBasicDescription description;
  };

  // A null refusal means the output starts; a string that is empty but not null would still
  // refuse, because startPlayback tests isNull. The startOrder list is borrowed and can be shared
  // by several outputs, which gives their relative order.
  FakeOutput(const QString& name, std::vector<FakeOutput*>* startOrder = nullptr, QString refusal = QString())
      : startOrder_(startOrder), refusal_(std::move(refusal)) {
    setName(name);
  }

  bool startPlayback(QString* error) override {
    // The attempt is counted and listed before the refusal is considered, so an output that
    // refuses still shows that the engine tried it.
    ++starts;
    if (startOrder_) startOrder_->push_back(this);
    if (!refusal_.isNull()) {
      if (error) *error = refusal_;
      return false;
    }
    setIsRunning(true);
    return true;
  }
  void stopPlayback() override {
    // Counts the call whether or not the output was running, which lets a test see that a refused
    // output is stopped too.
    ++stops;
    setIsRunning(false);
  }
  void sendFrame(const std::shared_ptr<PixelBuffer>& pixelBuffer, const uint8_t* audioBuffer,
                 uint64_t audioBufferLength, const std::shared_ptr<SampleBuffer>& closedCaptionBuffer,
                 const AudioStreamBasicDescription& description) override {
    // Frames may be pushed from a device thread while the test's thread reads them, so both sides
    // take this lock.
    std::lock_guard lock(framesMutex_);
    frames_.push_back({pixelBuffer, audioBuffer, audioBufferLength, closedCaptionBuffer, description});
  }
  std::vector<Frame> frames() {
    std::lock_guard lock(framesMutex_);
    // Returns a copy made under the lock, so the caller can inspect it without holding up
    // sendFrame.
    return frames_;
  }

  int starts = 0;
  int stops = 0;

 private:
  std::vector<FakeOutput*>* startOrder_;
  QString refusal_;
  std::mutex framesMutex_;
  std::vector<Frame> frames_;
};

// A concrete engine reduced to what the base needs from one: a selected output, a status and a
// queue it can be told about.
class TestEngine : public VNKEngineBase {
 public:
  using VNKEngineBase::VNKEngineBase;
  using VNKEngineBase::didChangeEnginePlaybackStatus;
  using VNKEngineBase::reportItemDidChange;
  using VNKEngineBase::reportPlaybackStatus;
  using VNKEngineBase::reportQueuedItemsDidChange;

  // Keeps a plain pointer and takes no ownership, so the output must outlive its use by the
  // engine.
  void setSelectedOutput(VNKVideoOutput* output) override { selectedOutput_.store(output); }
  VNKVideoOutput* selectedOutput() const override { return selectedOutput_.load(); }
  int32_t enginePlaybackStatus() const override { return status.load(); }
  QList<QVariantMap> lockedItems() const override {
    // The mutex is not recursive: a test must let go of queueMutex before it runs the main queue,
    // or the queue report that calls this would deadlock.
    std::lock_guard lock(queueMutex);
    return queue;
  }

  // Tests write this directly, from the playback thread as well. Assigning it announces nothing;
  // didChangeEnginePlaybackStatus or reportPlaybackStatus has to be called for that.
  std::atomic<int32_t> status{0};
  mutable std::mutex queueMutex;
  QList<QVariantMap> queue;
};

// Records every report with the thread it arrived on.
class RecordingDelegate : public VNKEngineDelegate {
 public:
  // One delegate call. Fields that do not belong to the kind keep fillers: -1, no item, an empty
  // list. An item report may itself carry no item, so check kind before reading the rest.
  struct Report {
    QString kind;
    int32_t status = -1;
    std::optional<QVariantMap> item;
    QList<QVariantMap> items;
    bool onMainThread = false;
  };

  void playbackStatusDidChange(int32_t status) override { add({"status", status, {}, {}, isMain()}); }
  void itemDidChange(const std::optional<QVariantMap>& item) override { add({"item", -1, item, {}, isMain()}); }
  void queuedItemsDidChange(const QList<QVariantMap>& items) override { add({"queue", -1, {}, items, isMain()}); }

  // Has no lock and so relies on reports arriving on the thread that reads it; onMainThread
  // records where each came in.
  std::vector<Report> reports;

 private:
  // The main thread is taken to be the one the application object lives in, so a QCoreApplication
  // must exist before the first report.
  static bool isMain() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }
  void add(Report report) { reports.push_back(std::move(report)); }
};

// Runs the main queue until everything posted before this call has run.
void runMainQueueToHere() {
  // The flag is shared with the posted block, so if the wait gives up after 20 seconds, a block
  // that runs later still writes to live memory. The wait works because the marker is queued
  // behind whatever was posted earlier. A failed assertion leaves this helper, not the test that
  // called it.
  auto reached = std::make_shared<std::atomic<bool>>(false);
  DispatchQueue::main().async([reached] { reached->store(true); });
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return reached->load(); }, 20s));
}

// Every field of a description, for comparing.
std::tuple<double, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t> fields(
    const AudioStreamBasicDescription& d) {
  // A field added to the structure has to be added here too, or differences in it go unnoticed.
  return {d.mSampleRate,    d.mFormatID,         d.mFormatFlags,    d.mBytesPerPacket, d.mFramesPerPacket,
          d.mBytesPerFrame, d.mChannelsPerFrame, d.mBitsPerChannel, d.mReserved};
}

// Dictionaries for different ids share the same URL, so itemUniqueID alone tells them apart.
QVariantMap itemDictionary(const char* uniqueID) {
  return {{"itemUniqueID", QString::fromLatin1(uniqueID)}, {"itemURL", QUrl::fromLocalFile("/media/a.mov")}};
}

TEST(EnginePlaybackStatus, Texts) {
  // The statuses 0 to 5 have a text each. 6 and -1 are the nearest values outside that range and
  // the integer limits the farthest, so a missing bound on either side shows up.
  const struct {
    int32_t status;
    const char* text;
  } cases[] = {{0, "Closed"},          {1, "Stopped"},          {2, "Playing"},   {3, "Paused"},
               {4, "Hold Last Frame"}, {5, "Hold First Frame"}, {6, "Undefined"}, {-1, "Undefined"},
               {INT_MAX, "Undefined"}, {INT_MIN, "Undefined"}};
  TestEngine engine;
  for (const auto& c : cases) {
    EXPECT_EQ(stringFromEnginePlaybackStatus(c.status), QString::fromLatin1(c.text)) << c.status;
    engine.status = c.status;
    EXPECT_EQ(engine.enginePlaybackStatusString(), QString::fromLatin1(c.text)) << c.status;
  }
}

TEST(EnginePlaybackStatus, DictionaryShape) {
  // Empty queue: the status only.
  const QVariantMap idle = enginePlaybackStatusDictionary(EnginePlaybackStatusStopped, std::nullopt);
  // Comparing the whole key list also catches an "item" key that is present with an empty value.
  EXPECT_EQ(idle.keys(), QStringList{"status"});
  // The type is checked on its own because toInt would also convert a string or a double.
  EXPECT_EQ(idle.value("status").typeId(), QMetaType::Int);
  EXPECT_EQ(idle.value("status").toInt(), 1);

  // A queued item whose session has not initialised carries neither duration nor times.
  const QVariantMap queued = itemDictionary("A");
  const QVariantMap waiting = enginePlaybackStatusDictionary(EnginePlaybackStatusPlaying, queued);
  EXPECT_EQ(waiting.value("status").toInt(), 2);
  const QVariantMap item = waiting.value("item").toMap();
  EXPECT_EQ(item, queued);
  for (const char* key : {"playbackDuration", "elapsedTime", "remainingTime"}) EXPECT_FALSE(item.contains(key)) << key;

  // Once the item plays, its times come along.
  QVariantMap playing = queued;
  // The times agree with each other, 1.5 + 8.5 = 10, and the dictionary must come through
  // unchanged.
  playing.insert("playbackDuration", 10.0);
  playing.insert("elapsedTime", 1.5);
  playing.insert("remainingTime", 8.5);
  EXPECT_EQ(enginePlaybackStatusDictionary(EnginePlaybackStatusPlaying, playing).value("item").toMap(), playing);
}

// Uses the base class by itself. It does not take a selected output or a resize mode (2 is set, 0
// is read back), whereas ownsOutput and the screen shot URL are stored.
TEST(EngineBase, DefaultAnswers) {
  VNKEngineBase engine;
  FakeOutput output("Out");
  engine.setSelectedOutput(&output);
  EXPECT_EQ(engine.selectedOutput(), nullptr);
  engine.setResizeMode(2);
  EXPECT_EQ(engine.resizeMode(), 0);
  EXPECT_EQ(engine.enginePlaybackStatus(), 0);
  EXPECT_EQ(engine.enginePlaybackStatusString(), QStringLiteral("Closed"));
  EXPECT_FALSE(engine.startPlayback());
  EXPECT_FALSE(engine.stopPlayback());
  EXPECT_FALSE(engine.forceNextItem());
  EXPECT_FALSE(engine.updateItem("A", {{"itemEndBehaviour", 1}}));
  EXPECT_FALSE(engine.setCurrentItemTime(1.0));
  engine.pausePlayback(true);
  engine.clearQueuedItemsAndAskForNextItem(true);
  EXPECT_TRUE(engine.lockedItems().isEmpty());
  // No value at all, unlike enginePlaybackStatus, which answers 0 and reads as "Closed".
  EXPECT_FALSE(engine.playbackStatus().has_value());
  EXPECT_EQ(engine.diskPerformanceRatio(), 0.0);
  EXPECT_EQ(engine.decompressionPerformanceRatio(), 0.0);
  EXPECT_EQ(engine.renderingPerformanceRatio(), 0.0);
  EXPECT_EQ(engine.transferPerformanceRatio(), 0.0);
  EXPECT_TRUE(engine.ownsOutput());
  engine.setOwnsOutput(false);
  EXPECT_FALSE(engine.ownsOutput());
  EXPECT_EQ(engine.delegate(), nullptr);
  EXPECT_EQ(engine.bundle(), nullptr);
  EXPECT_TRUE(engine.screenShotURL().isEmpty());
  engine.setScreenShotURL(QUrl::fromLocalFile("/tmp/shot.png"));
  EXPECT_EQ(engine.screenShotURL(), QUrl::fromLocalFile("/tmp/shot.png"));
}

TEST(EngineBase, BundleGivesTheMessageTexts) {
  // Declared before the engine, which refers to this object by address, so that it is destroyed
  // after it.
  const VNKEngineBundle bundle({{"VNKEngineMessageNoOutputSelected", "No output device is selected."}});
  VNKEngineBase engine(&bundle);
  ASSERT_EQ(engine.bundle(), &bundle);
  EXPECT_EQ(engine.bundle()->localizedStringForKey("VNKEngineMessageNoOutputSelected", ""),
            QStringLiteral("No output device is selected."));
  // A key without a text reads as the value given, else as itself.
  EXPECT_EQ(bundle.localizedStringForKey("Missing", "Fallback"), QStringLiteral("Fallback"));
  // An empty fallback counts as none, so the key itself comes back.
  EXPECT_EQ(bundle.localizedStringForKey("Missing", ""), QStringLiteral("Missing"));
}

TEST(EngineBase, StatusChangeAnnouncesTheStatusAndItsText) {
  TestEngine engine;
  QStringList keys;
  // Without a context object the lambda runs directly inside the emit, so keys is complete when
  // the announcing call returns.
  QObject::connect(&engine, &VNKEngineBase::valueChanged, [&](const QString& key) { keys << key; });
  engine.status = EnginePlaybackStatusPaused;
  engine.didChangeEnginePlaybackStatus();
  // The text depends on the status, so both keys are announced, the status first. Exactly two
  // entries also show that the assignment alone announced nothing.
  EXPECT_EQ(keys, (QStringList{"enginePlaybackStatus", "enginePlaybackStatusString"}));
}

TEST(EngineBase, LogDelegateBecomesTheSharedLogsDelegate) {
  ScopedLogRecorder recorder;  // keeps the log's files in a folder of the test's own
  struct Delegate : VNKLogControllerDelegate {
    void displayLogMessage(const QString& message, int level) override {
      std::lock_guard lock(mutex);
      shown.emplace_back(message, level);
    }
    std::mutex mutex;
    std::vector<std::pair<QString, int>> shown;
  } delegate;
  VNKEngineBase engine;
  engine.setLogDelegate(&delegate);
  VNKLogController::sharedLogController().logMessage("shown through the engine's log delegate", VNKLogLevelError,
                                                     true);
  // The log controller is shared and outlives this test, so the local delegate must be detached
  // before it goes out of scope.
  engine.setLogDelegate(nullptr);
  std::lock_guard lock(delegate.mutex);
  ASSERT_FALSE(delegate.shown.empty());
  // Looks at the last message, so earlier ones do no harm. The message logged with
  // VNKLogLevelError is expected to arrive as level 0.
  EXPECT_EQ(delegate.shown.back(), std::make_pair(QStringLiteral("shown through the engine's log delegate"), 0));
}

// An engine driving Out 1 (1080i 59.94, v210, 8 channels of 24 bits, key-mode audio source 3),
// with three auxiliary outputs of which the second refuses to start.
class EngineBaseAuxiliaryOutputsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    selected.setSelectedDisplayMode(VNKDisplayMode::displayModeWithName("1080i 59.94"));
    selected.setBufferFormat(fourCC("v210"));
    selected.setNumberOfChannels(8);
    selected.setBitsPerChannel(24);
    selected.setKeyModeAudioSource(3);
    for (int i = 1; i <= 3; ++i) {
      // The refusing output sits in the middle, so the tests can see that the one after it still
      // starts. The selected output is not handed to the engine here; tests that need it do so
      // themselves.
      auto output = std::make_shared<FakeOutput>(QStringLiteral("Aux %1").arg(i), &startOrder,
                                                  i == 2 ? QStringLiteral("Device busy") : QString());
      aux.push_back(output);
      engine.addAuxiliaryOuput(output);
    }
  }

  // Flattens the enumeration into addresses, so one comparison covers both identity and order.
  std::vector<VNKVideoOutput*> enumerated() {
    std::vector<VNKVideoOutput*> outputs;
    engine.enumerateAuxiliaryOutputUsingBlock([&](VNKVideoOutput& output) { outputs.push_back(&output); });
    return outputs;
  }

  // Declared ahead of the engine and so destroyed after it, since the engine holds a plain pointer
  // to it.
  FakeOutput selected{"Out 1"};
  TestEngine engine;
  std::vector<std::shared_ptr<FakeOutput>> aux;
  std::vector<FakeOutput*> startOrder;
};

TEST_F(EngineBaseAuxiliaryOutputsTest, ARefusalIsLoggedAndTheOthersStillStart) {
  engine.setSelectedOutput(&selected);
  ScopedLogRecorder recorder;
  // A refusal by an auxiliary output does not fail the start as a whole.
  EXPECT_TRUE(engine.startEngine());

  EXPECT_EQ(startOrder, (std::vector<FakeOutput*>{aux[0].get(), aux[1].get(), aux[2].get()}));
  for (const auto& output : aux) {
    SCOPED_TRACE(output->name().toStdString());
    EXPECT_EQ(output->starts, 1);
    // The selected output's settings reach all three, the refusing one included.
    EXPECT_EQ(output->selectedDisplayMode(), selected.selectedDisplayMode());
    EXPECT_EQ(output->bufferFormat(), fourCC("v210"));
    EXPECT_EQ(output->numberOfChannels(), 8u);
    EXPECT_EQ(output->bitsPerChannel(), 24u);
    EXPECT_EQ(output->keyModeAudioSource(), 3);
  }
  EXPECT_TRUE(aux[0]->isRunning());
  EXPECT_FALSE(aux[1]->isRunning());
  EXPECT_TRUE(aux[2]->isRunning());

  const auto shown = recorder.matching("Aux");
  ASSERT_EQ(shown.size(), 1u);
  // The entry is the output's name, a space and the error text from startPlayback. A single match
  // means the two outputs that started logged nothing under their names.
  EXPECT_EQ(shown[0].first, QStringLiteral("Aux 2 Device busy"));
  EXPECT_EQ(shown[0].second, VNKLogLevelError);
  EXPECT_EQ(recorder.writtenMatching("Aux 2 Device busy").size(), 1);

  EXPECT_TRUE(engine.stopEngine());
  // Aux 2 is stopped as well, although it never ran.
  for (const auto& output : aux) EXPECT_EQ(output->stops, 1);
}

TEST_F(EngineBaseAuxiliaryOutputsTest, WithoutASelectedOutputTheyStartWithTheirOwnSettings) {
  aux[0]->setBufferFormat(fourCC("BGRA"));
  aux[0]->setNumberOfChannels(2);
  ScopedLogRecorder recorder;
  EXPECT_TRUE(engine.startEngine());
  for (const auto& output : aux) EXPECT_EQ(output->starts, 1);
  EXPECT_EQ(aux[0]->bufferFormat(), fourCC("BGRA"));
  EXPECT_EQ(aux[0]->numberOfChannels(), 2u);
  // Still null, as there was no selected output to take a display mode from.
  EXPECT_EQ(aux[0]->selectedDisplayMode(), nullptr);
}

TEST_F(EngineBaseAuxiliaryOutputsTest, EnumerationFollowsTheOrderOfAddingAndSkipsNothing) {
  // A null output leaves no entry: the enumeration below yields four outputs, and its block takes
  // a reference, which could not stand for null.
  engine.addAuxiliaryOuput(nullptr);
  auto fourth = std::make_shared<FakeOutput>("Aux 4");
  engine.addAuxiliaryOuput(fourth);
  EXPECT_EQ(enumerated(), (std::vector<VNKVideoOutput*>{aux[0].get(), aux[1].get(), aux[2].get(), fourth.get()}));
}

TEST_F(EngineBaseAuxiliaryOutputsTest, FramesGoToEveryOutputWithTheSelectedOutputsAudioDescription) {
  // The engine is not started in this test, so frames are passed on whether or not an auxiliary
  // output runs.
  engine.setSelectedOutput(&selected);
  const auto picture = PixelBuffer::create(64, 36, fourCC("2vuy"));
  ASSERT_NE(picture, nullptr);
  // Room for 1602 sample frames of 8 channels at 3 bytes, 38448 bytes in all. The length given to
  // the engine counts sample frames, not bytes.
  const std::vector<uint8_t> audio(1602 * 8 * 3, 0x5A);
  const std::shared_ptr<SampleBuffer> captions;  // none this frame

  // The device's thread hands the frame on.
  std::thread device([&] { engine.didCopyPixelBuffer(picture, audio.data(), 1602, captions); });
  // Nothing runs the main queue before the checks, so the frames must have been delivered on the
  // device's thread by now.
  device.join();

  const AudioStreamBasicDescription expected = selected.audioStreamBasicDescription();
  for (const auto& output : aux) {
    SCOPED_TRACE(output->name().toStdString());
    const auto frames = output->frames();
    ASSERT_EQ(frames.size(), 1u);
    // Comparing pointers shows that the same picture and audio buffer are passed on, not copies.
    EXPECT_EQ(frames[0].pixelBuffer, picture);
    EXPECT_EQ(frames[0].audioBuffer, audio.data());
    EXPECT_EQ(frames[0].audioBufferLength, 1602u);
    EXPECT_EQ(frames[0].closedCaptionBuffer, nullptr);
    EXPECT_EQ(fields(frames[0].description), fields(expected));
    // 8 channels of 24 bits make 8 * 3 = 24 bytes per sample frame.
    EXPECT_EQ(frames[0].description.mBytesPerFrame, 24u);
  }
}

TEST_F(EngineBaseAuxiliaryOutputsTest, WithoutASelectedOutputFramesCarryAnAllZeroAudioDescription) {
  const auto picture = PixelBuffer::create(64, 36, fourCC("2vuy"));
  const std::vector<uint8_t> audio(1920 * 4, 0);
  engine.didCopyPixelBuffer(picture, audio.data(), 1920, nullptr);

  const AudioStreamBasicDescription zero{};
  for (const auto& output : aux) {
    const auto frames = output->frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(fields(frames[0].description), fields(zero));
    // The frame and its length still arrive; just the description is blank.
    EXPECT_EQ(frames[0].audioBufferLength, 1920u);
  }
}

class EngineBaseReportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runMainQueueToHere();  // nothing of an earlier test is left over
    engine = std::make_unique<TestEngine>();
    engine->setDelegate(&delegate);
  }

  RecordingDelegate delegate;
  // Held by pointer so that a test can destroy the engine while its reports are still queued.
  std::unique_ptr<TestEngine> engine;
};

TEST_F(EngineBaseReportsTest, StatusIsReadWhenTheReportRuns) {
  engine->status = EnginePlaybackStatusStopped;
  engine->reportPlaybackStatus();
  engine->status = EnginePlaybackStatusPaused;
  engine->reportPlaybackStatus();
  engine->status = EnginePlaybackStatusPlaying;
  EXPECT_TRUE(delegate.reports.empty());  // nothing runs before the main queue does

  runMainQueueToHere();
  // Two calls give two reports; they are not merged. Both carry Playing, not the Stopped and
  // Paused that were set when they were posted.
  ASSERT_EQ(delegate.reports.size(), 2u);
  for (const auto& report : delegate.reports) {
    EXPECT_EQ(report.kind, "status");
    EXPECT_EQ(report.status, EnginePlaybackStatusPlaying);
  }
}

TEST_F(EngineBaseReportsTest, ReportsFromOtherThreadsRunOnTheMainThreadInOrder) {
  const QVariantMap a = itemDictionary("A");
  const QVariantMap b = itemDictionary("B");
  {
    std::lock_guard lock(engine->queueMutex);
    engine->queue = {a};
  }
  std::thread playbackQueue([&] {
    // The item travels with the report, unlike the status and the queue, which are looked up when
    // the report runs.
    engine->reportItemDidChange(a);
    engine->status = EnginePlaybackStatusPlaying;
    engine->reportPlaybackStatus();
    engine->reportQueuedItemsDidChange();
    engine->reportItemDidChange(std::nullopt);
  });
  // After the join all four reports are posted and none has run, which makes the change below land
  // in between.
  playbackQueue.join();
  {
    // The queue report carries the queue as it is when the report runs.
    std::lock_guard lock(engine->queueMutex);
    // The queue held one item when its report was posted and holds two when the report runs, so
    // two are expected. The lock ends with this block, before lockedItems needs it.
    engine->queue = {a, b};
  }

  runMainQueueToHere();
  ASSERT_EQ(delegate.reports.size(), 4u);
  EXPECT_EQ(delegate.reports[0].kind, "item");
  EXPECT_EQ(delegate.reports[0].item, a);
  EXPECT_EQ(delegate.reports[1].kind, "status");
  EXPECT_EQ(delegate.reports[1].status, EnginePlaybackStatusPlaying);
  EXPECT_EQ(delegate.reports[2].kind, "queue");
  EXPECT_EQ(delegate.reports[2].items, (QList<QVariantMap>{a, b}));
  EXPECT_EQ(delegate.reports[3].kind, "item");
  EXPECT_FALSE(delegate.reports[3].item.has_value());
  for (const auto& report : delegate.reports) EXPECT_TRUE(report.onMainThread) << report.kind.toStdString();
}

TEST_F(EngineBaseReportsTest, ReportsQueuedForAGoneEngineOrDelegateAreDropped) {
  engine->reportPlaybackStatus();
  engine->reportItemDidChange(itemDictionary("A"));
  engine->reportQueuedItemsDidChange();
  // Destroys the engine with three reports waiting; each has to notice that and do nothing.
  engine.reset();
  runMainQueueToHere();
  EXPECT_TRUE(delegate.reports.empty());

  engine = std::make_unique<TestEngine>();
  engine->setDelegate(&delegate);
  engine->reportPlaybackStatus();
  // The engine lives on this time. The delegate is cleared after posting, so the report must look
  // it up when it runs.
  engine->setDelegate(nullptr);
  runMainQueueToHere();
  EXPECT_TRUE(delegate.reports.empty());
}

TEST_F(EngineBaseReportsTest, ADelegateMayReleaseTheEngineFromInsideAReport) {
  struct Releasing : VNKEngineDelegate {
    void playbackStatusDidChange(int32_t status) override {
      statuses.push_back(status);
      // Destroys the engine while its own report is still on the call stack, so the base must not
      // touch its members once the delegate returns.
      engine->reset();
    }
    std::unique_ptr<TestEngine>* engine = nullptr;
    std::vector<int32_t> statuses;
  } releasing;
  // Points at the fixture's owning pointer and not at the engine, as the reset has to go through
  // the owner.
  releasing.engine = &engine;
  engine->setDelegate(&releasing);
  engine->status = EnginePlaybackStatusStopped;
  engine->reportPlaybackStatus();
  engine->reportPlaybackStatus();  // finds the engine gone
  runMainQueueToHere();
  // One status from two posted reports: the first released the engine, and the second was dropped.
  EXPECT_EQ(releasing.statuses, std::vector<int32_t>{EnginePlaybackStatusStopped});
  EXPECT_TRUE(engine == nullptr);
}

}  // namespace
