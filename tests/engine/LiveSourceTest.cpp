// Live sources and their list: the stored form, binding to device inputs, capture, the frame
// fan-out and warnings.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "FakeDeviceInput.h"
#include "LogRecorder.h"
#include "NotificationCenter.h"
#include "TestSupport.h"
#include "UserDefaults.h"
#include "VNKDeviceController.h"
#include "VNKDisplayMode.h"
#include "VNKLiveSource.h"
#include "VNKLiveSourceController.h"

namespace {

using TestSupport::drainMainQueue;
using TestSupport::spinMainQueueUntil;

// Compares the running thread with the one the application object lives in, so a QCoreApplication
// must exist before this is called.
bool onMainThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

using FakeInput = FakeDeviceInput;

// Counts the changes of the keys it is told, and on which thread they came.
struct KeyRecorder {
  // The direct connection runs the lambda on whichever thread emits the change. A queued one would
  // move it to the recorder's thread, and the thread check below would prove nothing. The context
  // object belongs to the recorder, so the connection ends with it.
  explicit KeyRecorder(ObservableObject& object) {
    QObject::connect(&object, &ObservableObject::valueChanged, &context, [this](const QString& key) {
      // Changes can arrive on a device thread while the test thread is counting, so the list is
      // locked on both sides.
      std::lock_guard lock(mutex);
      keys.append(key);
      if (!onMainThread()) offMainThread = true;
    }, Qt::DirectConnection);
  }
  // Counts exact matches: "input.isRunning" and "isRunning" would be two different keys.
  int count(const QString& key) {
    std::lock_guard lock(mutex);
    return int(keys.count(key));
  }
  QObject context;
  std::mutex mutex;
  QStringList keys;
  // Stays true once set, so a single change told on the wrong thread is still visible at the end
  // of a test.
  bool offMainThread = false;
};

// Returns a source with a name to bind by but no input. Enabling it here therefore sets the flag
// and starts nothing; the capture starts when the test binds an input.
VNKLiveSource::Ptr makeSource(const QString& name, const QString& inputName, bool enabled = false) {
  VNKLiveSource::Ptr source = VNKLiveSource::create();
  source->setDisplayName(name);
  source->setInputDisplayName(inputName);
  source->setEnabled(enabled);
  return source;
}

// The stored form

TEST(LiveSourceStoredForm, WritesWhatIsSetAndReadsItBack) {
  VNKLiveSource::Ptr source = makeSource("Camera", "Input 1");
  source->setInputUniqueID("input-1");
  source->setDeviceType(1);
  source->setSettings({{kLiveInputDisplayModeNameKey, "1080i50"}});
  source->setEnabled(true);
  const QVariantMap stored = source->dictionaryRepresentation();
  // The keys are spelled out here, so a renamed key fails even if writing and reading still agree
  // with each other. Lists saved earlier depend on these names.
  EXPECT_EQ(stored.value("displayName").toString(), "Camera");
  EXPECT_EQ(stored.value("inputUniqueID").toString(), "input-1");
  EXPECT_EQ(stored.value("inputDisplayName").toString(), "Input 1");
  EXPECT_EQ(stored.value("DeviceType").toUInt(), 1u);
  EXPECT_TRUE(stored.value("enabled").toBool());
  EXPECT_EQ(stored.value("inputSettings").toMap().value(kLiveInputDisplayModeNameKey).toString(), "1080i50");

  const VNKLiveSource::Ptr read = VNKLiveSource::createWithDictionary(stored);
  // Comparing the whole maps covers every stored entry at once, the nested settings included.
  EXPECT_EQ(read->dictionaryRepresentation(), stored);
  // Enabled, but nothing to capture from yet.
  EXPECT_TRUE(read->isEnabled());
  // Reading restores the name and ID of the input, not the input itself. Binding is a separate
  // step, done with setInput.
  EXPECT_EQ(read->input(), nullptr);
}

TEST(LiveSourceStoredForm, AFreshSourceStoresOnlyTypeAndFlag) {
  const QVariantMap stored = VNKLiveSource::create()->dictionaryRepresentation();
  // Names, ID and settings that were not set are left out instead of being stored empty. The map
  // sorts its keys by character code, which puts the capital D before the small e.
  EXPECT_EQ(stored.keys(), (QStringList{"DeviceType", "enabled"}));
  EXPECT_EQ(stored.value("DeviceType").toUInt(), 3u);
  EXPECT_FALSE(stored.value("enabled").toBool());
}

TEST(LiveSourceStoredForm, RegistersTheBufferSizeDefault) {
  VNKLiveSource::initialize();
  // The value is read from the process-wide defaults, not from the separate object that the
  // controller tests use.
  EXPECT_EQ(UserDefaults::standardUserDefaults().objectForKey(kLiveInputBufferSizeDefault).toInt(), 5);
}

TEST(LiveSourceStoredForm, ReasonTexts) {
  // An optional tells "no text for this reason" apart from an empty text. Rows 11 and 16 sit just
  // outside the range 12 to 15 that has texts.
  const std::vector<std::pair<int32_t, std::optional<QString>>> cases = {
      {11, std::nullopt},
      {12, QString("Live source is not available")},
      {13, QString("Live source disabled")},
      {14, QString("Live capture not started")},
      {15, QString("Live input format is not valid")},
      {16, std::nullopt},
      {0, std::nullopt},
  };
  for (const auto& [reason, text] : cases) {
    EXPECT_EQ(VNKLiveSource::stringFromValidationErrorReason(reason), text) << reason;
  }
}

// The input description

struct DescriptionCase {
  // Becomes the last part of the test's name, so it must be unique in the list and hold only
  // characters that GoogleTest accepts there.
  const char* name;
  QString inputName;
  QVariantMap settings;
  // False leaves the source with its input name but no input, which is what the text marks as
  // missing.
  bool bound;
  QString expected;
};

class LiveSourceDescriptionTest : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(LiveSourceDescriptionTest, Reads) {
  const DescriptionCase& c = GetParam();
  VNKLiveSource::Ptr source = makeSource("Camera", c.inputName);
  source->setSettings(c.settings);
  auto input = std::make_shared<FakeInput>("Input 1", "input-1");
  // The input's mode differs from the stored 1080i50 in all cases, so the expected text shows
  // which of the two was used.
  input->selectDisplayMode(VNKDisplayMode::displayModeWithName("1080i 59.94"));
  if (c.bound) source->setInput(input);
  // The text is the input name, then a mode in brackets if there is one, then the missing mark if
  // unbound. With detection on, the stored mode is passed over: a bound source shows 1080i 59.94
  // from the input, an unbound one shows no mode. Without an input name the text is empty,
  // whatever mode is stored.
  EXPECT_EQ(source->inputDescription(), c.expected);
}

// The last argument names each instance after its row, so a failure reads as
// Reads/BoundWithoutMode and not as a bare index.
INSTANTIATE_TEST_SUITE_P(
    Cases, LiveSourceDescriptionTest,
    ::testing::Values(
        DescriptionCase{"NoInputName", "", {{kLiveInputDisplayModeNameKey, "1080i50"}}, false, ""},
        DescriptionCase{"MissingWithStoredMode", "Input 1", {{kLiveInputDisplayModeNameKey, "1080i50"}}, false,
                        "Input 1 (1080i50) <Missing>"},
        DescriptionCase{"BoundWithStoredMode", "Input 1", {{kLiveInputDisplayModeNameKey, "1080i50"}}, true,
                        "Input 1 (1080i50)"},
        DescriptionCase{"BoundDetectingItsMode", "Input 1",
                        {{kLiveInputAutoDetectInputFormatKey, true}, {kLiveInputDisplayModeNameKey, "1080i50"}},
                        true, "Input 1 (1080i 59.94)"},
        DescriptionCase{"MissingDetectingItsMode", "Input 1", {{kLiveInputAutoDetectInputFormatKey, true}}, false,
                        "Input 1 <Missing>"},
        DescriptionCase{"BoundWithoutMode", "Input 1", {}, true, "Input 1"}),
    [](const auto& info) { return std::string(info.param.name); });

// Binding and capture

TEST(LiveSourceCapture, BindingAnEnabledSourceStartsItsCaptureWithItsSettings) {
  // The source is enabled before it has an input, so the single start counted below can only come
  // from the binding.
  VNKLiveSource::Ptr source = makeSource("Camera", "Input 1", true);
  source->setSettings({{"displayModeName", "1080i50"}});
  auto input = std::make_shared<FakeInput>("Input 1", "input-1", 1);
  // With true as second argument the source takes over the name, ID and device type of the input.
  // The checks of the ID and type below rely on it.
  source->setInput(input, true);
  EXPECT_EQ(input->starts.load(), 1);
  EXPECT_TRUE(input->isRunning());
  // The input holds the source as its delegate while capturing. Unbinding has to clear this, or
  // the input would go on pointing to a source that no longer uses it.
  EXPECT_EQ(input->delegate(), source.get());
  EXPECT_EQ(input->settingsDictionary().value("displayModeName").toString(), "1080i50");
  EXPECT_EQ(source->inputUniqueID(), "input-1");
  EXPECT_EQ(source->deviceType(), 1);

  // The same input again changes nothing.
  source->setInput(input, true);
  EXPECT_EQ(input->starts.load(), 1);

  source->setInput(nullptr);
  EXPECT_EQ(input->stops.load(), 1);
  EXPECT_FALSE(input->isRunning());
  EXPECT_EQ(input->delegate(), nullptr);
  // Unbinding keeps what binds the source again.
  EXPECT_EQ(source->inputDisplayName(), "Input 1");
  EXPECT_EQ(source->inputUniqueID(), "input-1");
}

TEST(LiveSourceCapture, BindingWithoutUpdatingKeepsTheStoredInputProperties) {
  VNKLiveSource::Ptr source = makeSource("Camera", "Stored name");
  source->setInputUniqueID("stored-id");
  source->setInput(std::make_shared<FakeInput>("Input 1", "input-1"), false);
  // The stored values differ from those of the input, so an overwritten one would show. With
  // false, a source can be bound to an input without losing what it was saved with.
  EXPECT_EQ(source->inputDisplayName(), "Stored name");
  EXPECT_EQ(source->inputUniqueID(), "stored-id");
}

TEST(LiveSourceCapture, EnablingStartsAndDisablingStops) {
  VNKLiveSource::Ptr source = makeSource("Camera", "Input 1");
  auto input = std::make_shared<FakeInput>("Input 1", "input-1");
  source->setInput(input);
  // Binding alone does not capture; it takes both an input and the enabled flag.
  EXPECT_EQ(input->starts.load(), 0);
  source->setEnabled(true);
  EXPECT_EQ(input->starts.load(), 1);
  // Already running: not started twice.
  source->setEnabled(true);
  EXPECT_EQ(input->starts.load(), 1);
  source->setEnabled(false);
  // One stop answers the one start, although the source was enabled twice.
  EXPECT_EQ(input->stops.load(), 1);
  EXPECT_FALSE(input->isRunning());
}

TEST(LiveSourceCapture, EnablingAnUnboundSourceOnlySetsTheFlag) {
  VNKLiveSource::Ptr source = makeSource("Camera", "Input 1");
  source->setEnabled(true);
  EXPECT_TRUE(source->isEnabled());
  EXPECT_EQ(source->input(), nullptr);
}

TEST(LiveSourceCapture, RestartAppliesNewSettingsKeepingTheDelegate) {
  VNKLiveSource::Ptr source = makeSource("Camera", "Input 1", true);
  auto input = std::make_shared<FakeInput>("Input 1", "input-1");
  source->setInput(input);
  source->setSettings({{"displayModeName", "720p50"}});
  source->restartCapture();
  EXPECT_EQ(input->stops.load(), 1);
  // The first start came from binding, the second from the restart. Setting the settings caused
  // none, so new settings need a restart to reach a running input.
  EXPECT_EQ(input->starts.load(), 2);
  EXPECT_TRUE(input->isRunning());
  // A restart stops the input on the way, and the source must still be its delegate afterwards or
  // no frames would reach it.
  EXPECT_EQ(input->delegate(), source.get());
  EXPECT_EQ(input->settingsDictionary().value("displayModeName").toString(), "720p50");

  // A disabled source is not started by a restart.
  source->setEnabled(false);
  // Disabling already stopped the input, so the start count has to stay at two.
  source->restartCapture();
  EXPECT_EQ(input->starts.load(), 2);
  EXPECT_FALSE(input->isRunning());
}

TEST(LiveSourceCapture, DestroyingStopsOnlyACaptureItStarted) {
  auto input = std::make_shared<FakeInput>("Input 1", "input-1");
  VNKLiveSource::Ptr capturing = makeSource("Camera", "Input 1", true);
  capturing->setInput(input);
  {
    // Bound to the same input but disabled: it never captured.
    VNKLiveSource::Ptr idle = makeSource("Spare", "Input 1");
    // Several sources may be bound to one input. Binding a disabled one must leave the running
    // capture and its delegate alone.
    idle->setInput(input);
  }
  // If the destructor stopped any input it was bound to, dropping the spare would cut off the
  // source that is still capturing.
  EXPECT_TRUE(input->isRunning());
  EXPECT_EQ(input->delegate(), capturing.get());
  // Drops the only reference, so the destructor runs here. It has to stop the capture and clear
  // the delegate, since the input lives on.
  capturing.reset();
  EXPECT_FALSE(input->isRunning());
  EXPECT_EQ(input->delegate(), nullptr);
}

// Warnings

class LiveSourceWarningsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Enabled first and then bound, so each test of this fixture starts with a capture that is
    // running.
    source = makeSource("Camera", "Input 1", true);
    source->setInput(input);
  }
  // Reported from a device thread, as an input does.
  void report(const QString& message, int32_t level) {
    // The join makes two reports arrive in a fixed order, but it only ends the call itself. The
    // warning is listed later from the main queue, so a test has to run that queue before it
    // looks.
    std::thread([&] { source->logMessage(message, level, false); }).join();
  }

  // Declared before the source, so the fixture lets go of the source first and the input is still
  // there when its capture is stopped.
  std::shared_ptr<FakeInput> input = std::make_shared<FakeInput>("Input 1", "input-1");
  VNKLiveSource::Ptr source;
};

TEST_F(LiveSourceWarningsTest, ErrorsAndWarningsAreListedOnTheMainThread) {
  // Created after SetUp has bound the source, so the changes told by binding are not counted.
  KeyRecorder recorder(*source);
  // The last argument is the level: 0 and 1 end up in the list of warnings, 2 goes to the log
  // alone.
  report("No signal", 0);
  report("Signal unstable", 1);
  // The warnings are added by calls queued for this very thread, so it has to run its queue while
  // waiting. Merely sleeping would never let them in.
  ASSERT_TRUE(spinMainQueueUntil([&] { return source->warnings().size() == 2; }));
  EXPECT_EQ(source->warnings(), (QStringList{"No signal", "Signal unstable"}));
  EXPECT_TRUE(source->hasWarning());
  EXPECT_EQ(source->warningToolTip(), QString("No signal"));
  EXPECT_EQ(recorder.count("warnings"), 2);
  // Told with each added warning, although the value is already true when the second one arrives.
  EXPECT_EQ(recorder.count("hasWarning"), 2);
  EXPECT_FALSE(recorder.offMainThread);
}

TEST_F(LiveSourceWarningsTest, InformationGoesToTheLogOnly) {
  ScopedLogRecorder log;
  report("Capture started at 1080i50", 2);
  // Runs whatever is queued before the list is checked. Without it the list would be empty even if
  // the message had wrongly been queued as a warning.
  drainMainQueue();
  EXPECT_TRUE(source->warnings().isEmpty());
  EXPECT_FALSE(source->warningToolTip().has_value());
  EXPECT_TRUE(log.written().filter("Capture started at 1080i50").size() == 1);
}

TEST_F(LiveSourceWarningsTest, EveryChangeOfBindingOrStateEmptiesTheList) {
  // The rows run in turn on one source, and their order matters. It starts out enabled and bound,
  // so each row is a real change: enabling first, for instance, would change nothing and would not
  // test the emptying.
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"disable", [&] { source->setEnabled(false); }},
      {"enable", [&] { source->setEnabled(true); }},
      {"restart", [&] { source->restartCapture(); }},
      {"unbind", [&] { source->setInput(nullptr); }},
      {"bind", [&] { source->setInput(input); }},
  };
  for (const auto& [name, change] : changes) {
    // Each row needs a warning of its own, because the row before has just emptied the list.
    source->addWarning("No signal");
    change();
    EXPECT_TRUE(source->warnings().isEmpty()) << name;
  }
}

TEST_F(LiveSourceWarningsTest, ToManyMutators) {
  source->addWarning("a");
  // The indexes are places in the finished list. Starting from a, the b goes to 0 and gives b, a;
  // then c goes to 2 and gives b, a, c.
  source->insertWarnings({"b", "c"}, {0, 2});
  EXPECT_EQ(source->warnings(), (QStringList{"b", "a", "c"}));
  // The indexes refer to the list as it is before the call, so 0 and 2 take out b and c. Index 7
  // lies past the end and is ignored.
  source->removeWarningsAtIndexes({0, 2, 7});
  EXPECT_EQ(source->warnings(), (QStringList{"a"}));
  source->removeAllWarnings();
  EXPECT_FALSE(source->hasWarning());
}

// The input's own changes

TEST(LiveSourceObservation, TheInputsChangesAreToldOnTheMainThread) {
  VNKLiveSource::Ptr source = makeSource("Camera", "Input 1");
  // With detection on, the description follows the mode of the input, so a change of mode must
  // also be told as a change of the description.
  source->setSettings({{kLiveInputAutoDetectInputFormatKey, true}});
  auto input = std::make_shared<FakeInput>("Input 1", "input-1");
  source->setInput(input);
  KeyRecorder recorder(*source);
  // The input changes on a thread of its own, as a device would. The source is disabled, so it
  // starts nothing itself and the running state changes just this once.
  std::thread([&] {
    input->setRunning(true);
    input->selectDisplayMode(VNKDisplayMode::displayModeWithName("720p 50"));
  }).join();
  // Waits for the later of the two changes, so that the earlier one can be checked right after.
  ASSERT_TRUE(spinMainQueueUntil([&] { return recorder.count("input.selectedDisplayMode") == 1; }));
  EXPECT_EQ(recorder.count("input.isRunning"), 1);
  // Two changes of the input, but one for the description: the mode is part of the text, the
  // running state is not.
  EXPECT_EQ(recorder.count("inputDescription"), 1);
  EXPECT_FALSE(recorder.offMainThread);
  EXPECT_EQ(source->inputDescription(), "Input 1 (720p 50)");
}

TEST(LiveSourceObservation, AnUnboundInputIsNoLongerHeard) {
  VNKLiveSource::Ptr source = makeSource("Camera", "Input 1");
  auto input = std::make_shared<FakeInput>("Input 1", "input-1");
  source->setInput(input);
  source->setInput(nullptr);
  // Listens only after the unbinding, so nothing told by binding or unbinding can reach the count.
  KeyRecorder recorder(*source);
  input->setRunning(true);
  // A change that was still being passed on would sit in the main queue, so the queue is emptied
  // before the count is read.
  drainMainQueue();
  EXPECT_EQ(recorder.count("input.isRunning"), 0);
}

// A change queued for the main thread does not keep the source alive, and finds it gone.
TEST(LiveSourceObservation, AChangeToldAfterTheSourceWentIsDropped) {
  auto input = std::make_shared<FakeInput>("Input 1", "input-1");
  std::weak_ptr<VNKLiveSource> weak;
  {
    VNKLiveSource::Ptr source = makeSource("Camera", "Input 1");
    source->setInput(input);
    weak = source;
    // The change is queued here while the source still exists. The main queue does not run before
    // the block ends, so the call is still waiting when the last reference goes.
    std::thread([&] { input->setRunning(true); }).join();
  }
  // Expired at once, before the queue has run: the waiting call holds no owning reference.
  EXPECT_TRUE(weak.expired());
  // The waiting call runs now and has to notice that its source is gone. There is no value to
  // check; the test passes if nothing touches the destroyed object.
  drainMainQueue();
}

// Frames

class RecordingSession : public VNKLiveFrameReceiver {
 public:
  // The sessions share one list and one mutex, so the list shows the order across all of them.
  // Both are borrowed and must outlive the sessions.
  RecordingSession(std::vector<int>* order, std::mutex* mutex, int id) : order_(order), mutex_(mutex), id_(id) {}
  void inputDidProduceVideoBuffer(const std::shared_ptr<SampleBuffer>&, const std::shared_ptr<SampleBuffer>&,
                                  const std::shared_ptr<SampleBuffer>&,
                                  const std::shared_ptr<const VNKTimeValue>&) override {
    std::lock_guard lock(*mutex_);
    order_->push_back(id_);
  }

 private:
  std::vector<int>* order_;
  std::mutex* mutex_;
  int id_;
};

TEST(LiveSourceFrames, ReachEverySessionInRegistrationOrder) {
  VNKLiveSource::Ptr source = makeSource("Camera", "Input 1");
  std::vector<int> order;
  std::mutex mutex;
  // The numbers differ from the order of registration below, so a fan-out sorted by anything else
  // would show in the list.
  RecordingSession first(&order, &mutex, 1), second(&order, &mutex, 2), third(&order, &mutex, 3);
  // No session yet: the frame is dropped.
  source->inputDidProduceVideoBuffer(nullptr, nullptr, nullptr, nullptr, 0, 0);
  source->addLiveSession(&second);
  source->addLiveSession(&first);
  source->addLiveSession(&third);
  EXPECT_EQ(source->liveSessionCount(), 3u);
  std::thread([&] { source->inputDidProduceVideoBuffer(nullptr, nullptr, nullptr, nullptr, 1.5, 1); }).join();
  source->removeLiveSession(&first);
  source->inputDidProduceVideoBuffer(nullptr, nullptr, nullptr, nullptr, 1.5, 2);
  // The frame sent before any registration left no entry. The second frame gave 2, 1, 3, and the
  // third gave 2, 3 because session 1 had been removed.
  EXPECT_EQ(order, (std::vector<int>{2, 1, 3, 2, 3}));
}

// A session that must not hear from the source once it was removed.
class GuardedSession : public VNKLiveFrameReceiver {
 public:
  void inputDidProduceVideoBuffer(const std::shared_ptr<SampleBuffer>&, const std::shared_ptr<SampleBuffer>&,
                                  const std::shared_ptr<SampleBuffer>&,
                                  const std::shared_ptr<const VNKTimeValue>&) override {
    // Counts a frame that arrives while the flag is down. The test raises the flag before adding
    // the session and lowers it after the removal has returned, so a frame seen with the flag down
    // came too late.
    if (!registered.load()) lateFrames.fetch_add(1);
    frames.fetch_add(1);
  }
  std::atomic<bool> registered{false};
  std::atomic<int> lateFrames{0};
  std::atomic<int> frames{0};
};

TEST(LiveSourceThreads, NoFrameArrivesAfterRemovalReturns) {
  VNKLiveSource::Ptr source = makeSource("Camera", "Input 1");
  std::atomic<bool> capturing{true};
  std::atomic<uint64_t> delivered{0};
  std::thread capture([&] {
    for (uint64_t frame = 0; capturing.load(); ++frame) {
      source->inputDidProduceVideoBuffer(nullptr, nullptr, nullptr, nullptr, 0, frame);
      // Counted after the call returns, so the number stands for finished deliveries. The wait in
      // the loop below depends on that.
      delivered.fetch_add(1);
    }
  });
  constexpr int kRounds = 500;
  GuardedSession sessions[2];
  int heard = 0;
  for (int round = 0; round < kRounds; ++round) {
    for (GuardedSession& session : sessions) {
      session.registered.store(true);
      source->addLiveSession(&session);
    }
    // Each round lasts at least one delivery.
    const uint64_t from = delivered.load();
    // Two more finished deliveries are needed. If the count was 10, the eleventh may have begun
    // before the sessions were added, but the twelfth began after the eleventh ended and so found
    // them registered.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return delivered.load() > from + 1; }));
    for (GuardedSession& session : sessions) {
      // Removal must wait for a delivery that is still under way. If it returned earlier, the flag
      // would go down while that call was running, and the call could count itself as late.
      source->removeLiveSession(&session);
      session.registered.store(false);
    }
    // The frame counts are not reset between rounds, so this goes up in each round after the first
    // frame was heard. It only has to show that the sessions were reached at all.
    heard += sessions[0].frames.load() > 0 ? 1 : 0;
  }
  capturing.store(false);
  capture.join();
  EXPECT_EQ(sessions[0].lateFrames.load() + sessions[1].lateFrames.load(), 0);
  EXPECT_GT(heard, 0);
  EXPECT_EQ(source->liveSessionCount(), 0u);
}

// A session whose frame call reads the source under a lock of its own, which another thread holds
// while it asks the source for its sessions. (Only values outside Qt's implicit sharing cross the
// threads here: ThreadSanitizer does not see Qt's reference counts.)
class ReadingSession : public VNKLiveFrameReceiver {
 public:
  explicit ReadingSession(VNKLiveSource& source) : source_(source) {}
  void inputDidProduceVideoBuffer(const std::shared_ptr<SampleBuffer>&, const std::shared_ptr<SampleBuffer>&,
                                  const std::shared_ptr<SampleBuffer>&,
                                  const std::shared_ptr<const VNKTimeValue>&) override {
    // The reader thread takes this same lock and then asks the source. If the source held its own
    // lock during this call, each thread could hold what the other waits for, and both would stand
    // still.
    std::lock_guard lock(own);
    (void)source_.input();
    (void)source_.isEnabled();
    (void)source_.deviceType();
    frames.fetch_add(1);
  }
  std::mutex own;
  std::atomic<int> frames{0};

 private:
  VNKLiveSource& source_;
};

// Binding, enabling and restarting on the main thread while a capture thread hands out frames and
// a third thread reads the source: every lock of the source is taken in one order and none is held
// across a call to a session or an input (ThreadSanitizer reports any two orders), and the capture
// ends in step with the last binding.
TEST(LiveSourceThreads, ControlFramesAndReadersAtOnce) {
  auto first = std::make_shared<FakeInput>("Input 1", "input-1");
  auto second = std::make_shared<FakeInput>("Input 2", "input-2");
  VNKLiveSource::Ptr source = makeSource("Camera", "Input 1");
  ReadingSession session(*source);
  std::atomic<bool> running{true};
  // Hands frames to the source directly, so they keep coming whether or not an input is bound or
  // running.
  std::thread capture([&] {
    for (uint64_t frame = 0; running.load(); ++frame)
      source->inputDidProduceVideoBuffer(nullptr, nullptr, nullptr, nullptr, 0, frame);
  });
  std::thread reader([&] {
    while (running.load()) {
      // Takes the session's lock first and the source's locks inside the calls, the same order as
      // in the frame call of the session.
      std::lock_guard lock(session.own);
      (void)source->liveSessionCount();
      (void)source->input();
      (void)source->isEnabled();
    }
  });
  constexpr int kRounds = 300;
  for (int round = 0; round < kRounds; ++round) {
    source->addLiveSession(&session);
    // Even rounds bind the first input, odd ones the second, so each round replaces the binding.
    // Round 3, for example, binds the second input and then disables the source.
    source->setInput(round % 2 == 0 ? first : second, true);
    source->setEnabled(round % 3 != 0);
    source->setSettings({{kLiveInputDisplayModeNameKey, QStringLiteral("Mode %1").arg(round)}});
    // In the rounds that disabled the source this must not start the input.
    source->restartCapture();
    EXPECT_EQ(source->dictionaryRepresentation().value(kLiveSourceEnabledKey).toBool(), round % 3 != 0);
    const int from = session.frames.load();
    // At least one frame must get through after the changes of this round. A deadlock between the
    // three threads would show here as a wait that fails, with the round printed.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return session.frames.load() > from; })) << round;
    // The source keeps plain pointers to its sessions, and this session is destroyed before the
    // source at the end of the test, so it must not stay registered.
    source->removeLiveSession(&session);
  }
  running.store(false);
  capture.join();
  reader.join();
  drainMainQueue();
  // The last round bound the second input and enabled the source.
  EXPECT_EQ(source->input(), second);
  EXPECT_TRUE(source->isEnabled());
  EXPECT_TRUE(second->isRunning());
  // It was stopped when the second input took its place, so replacing an input stops the old one
  // as unbinding does.
  EXPECT_FALSE(first->isRunning());
  EXPECT_EQ(source->liveSessionCount(), 0u);
  // The last round is 299, so the text is "Input 2 (Mode 299)": the name came from the bound
  // input, the mode from the settings of that round.
  EXPECT_EQ(source->inputDescription(), QStringLiteral("Input 2 (Mode %1)").arg(kRounds - 1));
  source.reset();
  EXPECT_FALSE(second->isRunning());
}

// The list of sources

class LiveSourceControllerTest : public ::testing::Test {
 protected:
  // The environment points into the fixture and its lookup captures the fixture, so a controller
  // must not outlive the test. The tests keep theirs as locals.
  VNKLiveSourceController::Environment environment() {
    VNKLiveSourceController::Environment env;
    env.defaults = &defaults;
    env.notificationCenter = &center;
    env.inputWithName = [this](const QString& name) -> std::shared_ptr<VNKDeviceInput> {
      // Inputs are looked up by name, not by unique ID, which is why a source with a stale stored
      // ID can still be bound.
      for (const auto& input : present) {
        if (input->name() == name) return input;
      }
      return nullptr;
    };
    return env;
  }
  // Has to be called before the controller is created, which reads the list as it is constructed.
  void store(const QVariantList& sources) { defaults.setObject(kLiveSourcesDefault, sources); }
  // The ID and device type differ from those of the fake inputs in these tests, so it shows
  // whether a binding replaced them.
  static QVariantMap stored(const QString& name, const QString& inputName, bool enabled) {
    return {{"displayName", name},           {"inputDisplayName", inputName},
            {"inputUniqueID", "stored-id"},  {"DeviceType", 0u},
            {"enabled", enabled},            {"inputSettings", QVariantMap{{"displayModeName", "1080i50"}}}};
  }
  // Posts the notification with a list of one input. The controller acts before the post returns,
  // so the tests check the result right away.
  void announce(const QString& notification, const std::shared_ptr<FakeInput>& input) {
    center.post(notification, this, {{kDeviceInputsKey, QVariant::fromValue(VNKDeviceInputArray{input})}});
  }

  // GoogleTest builds a new fixture for each test, so stored lists and observers do not carry over
  // from one to the next.
  UserDefaults defaults{QString()};
  NotificationCenter center;
  // Answers the lookup of the controller by name. An input that is only announced is not in here
  // and reaches the controller through the notification.
  std::vector<std::shared_ptr<FakeInput>> present;
};

TEST_F(LiveSourceControllerTest, AStoredSourceWhoseInputIsPresentIsBoundAndCapturing) {
  auto input = std::make_shared<FakeInput>("Input 1", "input-1", 1);
  present.push_back(input);
  store({stored("Camera", "Input 1", true)});
  VNKLiveSourceController controller(environment());
  ASSERT_EQ(controller.liveSources().size(), 1);
  const VNKLiveSource::Ptr source = controller.liveSources().first();
  EXPECT_EQ(source->input(), input);
  EXPECT_TRUE(input->isRunning());
  // The stored ID and the type 0 have given way to those of the input, so binding from the stored
  // list updates the source.
  EXPECT_EQ(source->inputUniqueID(), "input-1");
  EXPECT_EQ(source->deviceType(), 1);
}

TEST_F(LiveSourceControllerTest, AMissingInputBindsWhenItAppearsAndUnbindsWhenItGoes) {
  store({stored("Camera", "Input 1", true), stored("Backup", "Input 1", false), stored("Other", "Input 2", true)});
  VNKLiveSourceController controller(environment());
  // This copy shares the sources with the controller, so the changes made by the notifications
  // below are visible through it.
  const VNKLiveSourceController::Sources sources = controller.liveSources();
  ASSERT_EQ(sources.size(), 3);
  EXPECT_EQ(sources[0]->input(), nullptr);
  EXPECT_EQ(sources[0]->inputDescription(), "Input 1 (1080i50) <Missing>");
  EXPECT_EQ(sources[0]->inputUniqueID(), "stored-id");
  EXPECT_EQ(sources[0]->deviceType(), 0);

  auto input = std::make_shared<FakeInput>("Input 1", "input-1", 1);
  announce(kDeviceInputAppearedNotification, input);
  // Both sources of that input name bind; the enabled one captures.
  EXPECT_EQ(sources[0]->input(), input);
  EXPECT_EQ(sources[1]->input(), input);
  EXPECT_EQ(sources[2]->input(), nullptr);
  EXPECT_TRUE(input->isRunning());
  // Two sources are bound to the input, but the delegate is the enabled one.
  EXPECT_EQ(input->delegate(), sources[0].get());
  EXPECT_EQ(sources[0]->inputDescription(), "Input 1 (1080i50)");

  announce(kDeviceInputDisappearedNotification, input);
  EXPECT_EQ(sources[0]->input(), nullptr);
  EXPECT_EQ(sources[1]->input(), nullptr);
  EXPECT_FALSE(input->isRunning());
  EXPECT_EQ(sources[0]->inputDisplayName(), "Input 1");
  // The ID taken over while bound is kept, not the one from the stored list.
  EXPECT_EQ(sources[0]->inputUniqueID(), "input-1");
  // Losing the input leaves the flag set, and that is what starts the capture again when the input
  // returns.
  EXPECT_TRUE(sources[0]->isEnabled());

  // It binds again when the input comes back.
  announce(kDeviceInputAppearedNotification, input);
  EXPECT_EQ(sources[0]->input(), input);
  EXPECT_TRUE(input->isRunning());
}

TEST_F(LiveSourceControllerTest, NoStoredListLeavesItEmpty) {
  VNKLiveSourceController controller(environment());
  EXPECT_TRUE(controller.liveSources().isEmpty());
}

TEST_F(LiveSourceControllerTest, SavingStoresTheListAndTellsAfterwards) {
  VNKLiveSourceController controller(environment());
  controller.insertLiveSources({makeSource("Camera", "Input 1"), makeSource("Backup", "Input 2")}, {0, 1});
  QVariantList seen;
  center.addObserver(kLiveSourcesDidChangeNotification, nullptr, [&](const NotificationCenter::Notification& n) {
    EXPECT_EQ(n.object, nullptr);
    // Reads the defaults from inside the notification. If the list were stored after the telling,
    // this would see the old, empty one.
    seen = defaults.arrayForKey(kLiveSourcesDefault);
  });
  controller.saveLiveSourcesToPrefs();
  // Also catches a notification that never came, since the list would then still be empty. It has
  // to stop the test here because the entries are read next.
  ASSERT_EQ(seen.size(), 2);
  EXPECT_EQ(seen[0].toMap().value("displayName").toString(), "Camera");
  EXPECT_EQ(seen[1].toMap().value("displayName").toString(), "Backup");

  // A new controller reads the same list.
  VNKLiveSourceController again(environment());
  ASSERT_EQ(again.liveSources().size(), 2);
  EXPECT_EQ(again.liveSources()[1]->inputDisplayName(), "Input 2");
}

TEST_F(LiveSourceControllerTest, RemovingStopsTheCaptureAndChangesTheStoredListOnlyWhenSaved) {
  auto input = std::make_shared<FakeInput>("Input 1", "input-1");
  present.push_back(input);
  store({stored("Camera", "Input 1", true), stored("Backup", "Input 2", false)});
  VNKLiveSourceController controller(environment());
  std::vector<VNKLiveSourceController::Change> changes;
  QObject::connect(&controller, &VNKLiveSourceController::liveSourcesChanged,
                   [&](VNKLiveSourceController::Change change, const VNKLiveSourceController::Sources& old,
                       const VNKLiveSourceController::Sources&) {
                     changes.push_back(change);
                     ASSERT_EQ(old.size(), 1);
                     // The signal hands over the removed source itself, so a listener can still
                     // read it although it has left the list. A failed ASSERT in here leaves the
                     // lambda, not the test.
                     EXPECT_EQ(old[0]->displayName(), "Camera");
                   });
  controller.removeLiveSourcesAtIndexes({0});
  // The source was bound and capturing, so taking it out of the list must also stop its input.
  EXPECT_FALSE(input->isRunning());
  EXPECT_EQ(controller.liveSources().size(), 1);
  EXPECT_EQ(changes, (std::vector{VNKLiveSourceController::Change::Removal}));
  // The removal has changed the list in memory; the stored one keeps both entries until it is
  // saved.
  EXPECT_EQ(defaults.arrayForKey(kLiveSourcesDefault).size(), 2);
  controller.saveLiveSourcesToPrefs();
  EXPECT_EQ(defaults.arrayForKey(kLiveSourcesDefault).size(), 1);
}

TEST_F(LiveSourceControllerTest, Lookups) {
  VNKLiveSourceController controller(environment());
  const VNKLiveSource::Ptr first = makeSource("Camera", "Input 1", false);
  const VNKLiveSource::Ptr second = makeSource("Camera", "Input 2", true);
  const VNKLiveSource::Ptr third = makeSource("Stage", "Input 3", true);
  first->setInputUniqueID("shared-id");
  second->setInputUniqueID("shared-id");
  third->setInputUniqueID("other-id");
  // None of these inputs is present, so the sources stay unbound. The lookups by ID below work on
  // the ID kept in the source, not on a bound input.
  controller.insertLiveSources({first, second, third}, {0, 1, 2});

  // Two sources have this name; the earlier one in the list is returned. The next line shows that
  // case matters.
  EXPECT_EQ(controller.sourceWithName("Camera"), first);
  EXPECT_EQ(controller.sourceWithName("camera"), nullptr);
  // Only enabled sources hold their input; the ignored one never counts.
  struct Case {
    const char* uniqueID;
    // Null means that no source is ignored. Otherwise this one is skipped even if it is enabled
    // and has the ID.
    VNKLiveSource::Ptr ignoring;
    VNKLiveSource::Ptr found;
  };
  const Case cases[] = {
      {"shared-id", nullptr, second},  // the disabled first one is passed over
      {"shared-id", first, second},
      {"shared-id", second, nullptr},  // only a disabled source left on the input
      {"other-id", nullptr, third},
      {"other-id", third, nullptr},
      {"no-such-id", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(controller.firstEnabledSourceWithInputUniqueID(c.uniqueID, c.ignoring), c.found)
        << c.uniqueID << " ignoring " << (c.ignoring ? c.ignoring->inputDisplayName().toStdString() : "none");
  }
  // Disabling the holder frees the input; enabling the other one takes it.
  second->setEnabled(false);
  EXPECT_EQ(controller.firstEnabledSourceWithInputUniqueID("shared-id", nullptr), nullptr);
  first->setEnabled(true);
  EXPECT_EQ(controller.firstEnabledSourceWithInputUniqueID("shared-id", second), first);
  // Unlike the lookup above, this one returns disabled sources too, in list order: the second one
  // was disabled just before.
  EXPECT_EQ(controller.sourcesWithInputUniqueID("shared-id"), (VNKLiveSourceController::Sources{first, second}));
}

TEST_F(LiveSourceControllerTest, InsertionsAreToldWithTheNewSources) {
  VNKLiveSourceController controller(environment());
  // Overwritten by each signal, so at the end it holds what the last insertion told, which is b
  // alone and not the whole list.
  VNKLiveSourceController::Sources inserted;
  QObject::connect(&controller, &VNKLiveSourceController::liveSourcesChanged,
                   [&](VNKLiveSourceController::Change change, const VNKLiveSourceController::Sources&,
                       const VNKLiveSourceController::Sources& sources) {
                     EXPECT_EQ(change, VNKLiveSourceController::Change::Insertion);
                     inserted = sources;
                   });
  const VNKLiveSource::Ptr a = makeSource("A", "Input 1");
  const VNKLiveSource::Ptr b = makeSource("B", "Input 2");
  controller.insertLiveSources({a}, {0});
  // Inserting at 0 pushes a to place 1, which gives the order b, a.
  controller.insertLiveSources({b}, {0});
  EXPECT_EQ(inserted, (VNKLiveSourceController::Sources{b}));
  EXPECT_EQ(controller.liveSources(), (VNKLiveSourceController::Sources{b, a}));
}

TEST_F(LiveSourceControllerTest, TerminationStopsEveryRunningCapture) {
  auto input = std::make_shared<FakeInput>("Input 1", "input-1");
  present.push_back(input);
  store({stored("Camera", "Input 1", true)});
  VNKLiveSourceController controller(environment());
  // Makes sure that there is a capture to stop; without it the last check would pass for an input
  // that never ran.
  ASSERT_TRUE(input->isRunning());
  // The controller and its source still exist after this call, so the stop comes from the
  // termination itself and not from their destruction.
  controller.applicationWillTerminate();
  EXPECT_FALSE(input->isRunning());
}

}  // namespace
