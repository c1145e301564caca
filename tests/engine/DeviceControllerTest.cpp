/*
 * Checks how a device host loads plug-ins, keeps its sorted input and output lists, answers
 * lookups and shuts down. Fake devices enter it directly, through a fake plug-in's delegate or
 * through a replaced plug-in list, while the loading tests open real shared objects. A report
 * changes the lists at once on the calling thread, but its notifications wait in the main queue,
 * so tests spin that queue before reading what the recorder gathered. The shutdown tests keep an
 * output pulling frames while the host goes away, to show that the output does not depend on it.
 * The shared host can end only once per process, so its test is skipped unless an environment
 * variable is set.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "DispatchQueue.h"
#include "LogRecorder.h"
#include "TestSupport.h"
#include "VNKDeviceController.h"
#include "VNKDeviceOutputDelegate.h"
#include "VNKLogController.h"
#include "VNKVideoOutput.h"

namespace {

using namespace std::chrono_literals;

// The build has to define both folders as string literals, since QStringLiteral works on a literal
// at compile time. This one holds the small plug-ins made to load, be replaced or be refused.
const QString kFixturesFolder = QStringLiteral(CALDRANE_PLUGIN_FIXTURES_DIR);
// Folder of the working plug-ins; the tests rely on it giving exactly one controller, "Software",
// with a "Software Output" that can play.
const QString kPluginsFolder = QStringLiteral(CALDRANE_PLUGINS_DIR);

// Compares against the application object's thread, so a QCoreApplication must exist before this
// is called.
bool onMainThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// An input that only carries a name and a unique ID, which is what the host's lists and lookups
// are tested on. Everything else gives a fixed, inert answer, so no test may expect capture or
// stored settings from it.
class FakeInput : public VNKDeviceInput {
 public:
  FakeInput(QString name, QString uniqueID) : name_(std::move(name)), uniqueID_(std::move(uniqueID)) {}
  QString name() const override { return name_; }
  QString uniqueID() const override { return uniqueID_; }
  int32_t deviceType() const override { return VNKDeviceTypeKLDV; }
  bool isRunning() const override { return false; }
  void setDelegate(VNKDeviceInputDelegate*) override {}
  bool startCapture() override { return false; }
  void stopCapture() override {}
  QVariantMap settingsDictionary() const override { return {}; }
  // Accepts any settings but keeps none: settingsDictionary() stays empty afterwards.
  bool setSettingsDictionary(const QVariantMap&) override { return true; }
  QVariantMap defaultSettings() const override { return {}; }
  QVariantMap settingsViewSettings() const override { return {}; }
  void setSettingsViewSettings(const QVariantMap&) override {}
  QObject* liveInputSettingsView() const override { return nullptr; }
  QObject* liveInputDisplayModesPopupButton() const override { return nullptr; }
  VNKDisplayModeArray availableDisplayModes() const override { return {}; }
  std::shared_ptr<const VNKDeviceDisplayMode> selectedDisplayMode() const override { return nullptr; }
  uint32_t bufferFormat() const override { return 0; }
  QList<quint64> supportedNumberOfChannels() const override { return {}; }
  std::shared_ptr<const FormatDescription> audioFormatDescription() const override { return nullptr; }

 private:
  QString name_;
  QString uniqueID_;
};

// Builds a real VNKVideoOutput rather than a fake, so the lists hold the same type as in the
// program. Both the fake devices and the fake plug-in's virtual and NDI outputs are made here.
std::shared_ptr<VNKVideoOutput> makeOutput(const QString& name, const QString& uniqueID) {
  auto output = std::make_shared<VNKVideoOutput>();
  output->setName(name);
  output->setUniqueID(uniqueID);
  return output;
}

// Its arrays are fixed at construction and each call hands out the same shared pointers. Lookup
// tests depend on that: they compare the host's answer with inputs()[0] or outputs()[1] by
// identity, not by name.
class FakeDevice : public VNKDevice {
 public:
  FakeDevice(VNKDeviceInputArray inputs, VNKVideoOutputArray outputs)
      : inputs_(std::move(inputs)), outputs_(std::move(outputs)) {}
  VNKDeviceInputArray inputs() const override { return inputs_; }
  VNKVideoOutputArray outputs() const override { return outputs_; }

 private:
  VNKDeviceInputArray inputs_;
  VNKVideoOutputArray outputs_;
};

// A device with inputs and outputs of these names (unique IDs "<name>-id").
std::shared_ptr<FakeDevice> makeDevice(const QStringList& inputNames, const QStringList& outputNames) {
  VNKDeviceInputArray inputs;
  for (const QString& name : inputNames) inputs.append(std::make_shared<FakeInput>(name, name + "-id"));
  VNKVideoOutputArray outputs;
  for (const QString& name : outputNames) outputs.append(makeOutput(name, name + "-id"));
  return std::make_shared<FakeDevice>(inputs, outputs);
}

// A plug-in whose devices are set at construction. It reports nothing by itself: a test that wants
// arrivals or departures calls the stored delegate, from whatever thread it wants to try.
class FakePlugin : public VNKDeviceControllerProtocol {
 public:
  explicit FakePlugin(std::vector<std::shared_ptr<VNKDevice>> devices, QString className = {})
      : devices_(std::move(devices)), className_(std::move(className)) {}
  QString pluginName() const override { return QStringLiteral("Fake"); }
  QString pluginVersionString() const override { return QStringLiteral("1"); }
  QString apiVersionString() const override { return QStringLiteral("1"); }
  bool driverIsUpToDate() const override { return true; }
  std::vector<std::shared_ptr<VNKDevice>> devices() const override { return devices_; }
  // Only counts the call, so a test can tell that the host asked for exactly one search; no device
  // is reported in response.
  void searchCards() override { ++searchCount; }
  // Keeps a plain pointer without owning the host. It is atomic because a reporting thread reads
  // it, and the quit test watches for it to become null.
  void setDelegate(VNKDeviceControllerDelegate* delegate) override { delegate_.store(delegate); }
  VNKDeviceControllerDelegate* delegate() const { return delegate_.load(); }
  QString principalClassName() const override { return className_; }
  std::shared_ptr<VNKVideoOutput> createVirtualOutputWithName(const QString& name, const QString& uniqueID,
                                                              bool hidden) override {
    // The two-argument arg() fills %1 and %2 in one pass, leaving %3 for the flag, which prints as
    // a number. "Name", "ID" and true give "virtual Name ID 1", so the resulting name proves that
    // all three arguments came through.
    return makeOutput(QStringLiteral("virtual %1 %2 %3").arg(name, uniqueID).arg(hidden), uniqueID);
  }
  std::shared_ptr<VNKVideoOutput> createNDIOutputWithName(const QString& name, const QString& uniqueID) override {
    return makeOutput(QStringLiteral("ndi %1").arg(name), uniqueID);
  }

  std::atomic<int> searchCount{0};

 private:
  // These references keep the devices alive as long as the plug-in, whatever the host drops.
  std::vector<std::shared_ptr<VNKDevice>> devices_;
  QString className_;
  std::atomic<VNKDeviceControllerDelegate*> delegate_{nullptr};
};

// The host's device notifications and announcements as they arrive.
class DeviceEventRecorder {
 public:
  // One delivered notification, reduced to plain values so that it keeps no device, input or
  // output alive.
  struct Event {
    QString name;
    bool onMainThread;
    QStringList entryNames;  // of the userInfo array, read on delivery
  };
  // One valueChanged signal: the list's key, whether entries came or went, and their positions in
  // that list.
  struct Announcement {
    QString key;
    VNKDeviceController::Change change;
    QList<int> indexes;
  };

  // Attach this before the changes under test; what was delivered earlier is not seen, but what is
  // still queued can be.
  explicit DeviceEventRecorder(VNKDeviceController& host) {
    // All four names lead to the same record(), so events_ keeps the order of delivery across
    // kinds and not just within one kind.
    for (const QString& name : {kDeviceInputAppearedNotification, kDeviceOutputAppearedNotification,
                                kDeviceInputDisappearedNotification, kDeviceOutputDisappearedNotification}) {
      tokens_.push_back(NotificationCenter::defaultCenter().addObserver(
          name, &host, [this](const NotificationCenter::Notification& notification) { record(notification); }));
    }
    QObject::connect(&host, &VNKDeviceController::valueChanged, &host,
                     [this](const QString& key, VNKDeviceController::Change change, const QList<int>& indexes) {
                       std::lock_guard lock(mutex_);
                       announcements_.push_back({key, change, indexes});
                     });
  }
  ~DeviceEventRecorder() {
    // The notification callbacks capture this recorder, so each is taken off the process-wide
    // center when it goes.
    for (auto token : tokens_) NotificationCenter::defaultCenter().removeObserver(token);
  }

  // Returns a copy made under the lock, so a caller can walk the events without holding the mutex
  // while more arrive.
  std::vector<Event> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<Announcement> announcements() {
    std::lock_guard lock(mutex_);
    return announcements_;
  }
  // Spins the main queue instead of blocking, because the deliveries run from that queue. The
  // count is a minimum, so tests check the exact list afterwards.
  bool waitForEvents(size_t count) {
    return TestSupport::spinMainQueueUntil([&] { return events().size() >= count; });
  }
  QStringList names() {
    QStringList names;
    for (const Event& event : events()) names << event.name;
    return names;
  }

 private:
  void record(const NotificationCenter::Notification& notification) {
    // The thread is noted inside the callback, where it is the delivering thread; asked later it
    // would be the test's own.
    Event event{notification.name, onMainThread(), {}};
    // A notification carries inputs or outputs under separate keys, so each key is tested before
    // its value is converted.
    if (notification.userInfo.contains(kDeviceInputsKey)) {
      for (const auto& input : notification.userInfo.value(kDeviceInputsKey).value<VNKDeviceInputArray>()) {
        event.entryNames << input->name();
      }
    }
    if (notification.userInfo.contains(kDeviceOutputsKey)) {
      for (const auto& output : notification.userInfo.value(kDeviceOutputsKey).value<VNKVideoOutputArray>()) {
        event.entryNames << output->name();
      }
    }
    // The names are gathered in a local first, so the lock covers only the append.
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }

  std::mutex mutex_;
  std::vector<Event> events_;
  std::vector<Announcement> announcements_;
  std::vector<NotificationCenter::ObserverToken> tokens_;
};

QStringList pluginNames(const VNKDeviceController& host) {
  QStringList names;
  for (const auto& controller : host.deviceControllers()) names << controller->pluginName();
  return names;
}

// Runs the technical log at the detail level for the length of a test.
class ScopedDetailLogLevel {
 public:
  // The old level is read in the initializer, before the body changes it, and the destructor puts
  // it back even when a failed ASSERT leaves the test early.
  ScopedDetailLogLevel() : level_(log().technicalLogLevel()) { log().setTechnicalLogLevel(VNKLogLevelDetail); }
  ~ScopedDetailLogLevel() { log().setTechnicalLogLevel(level_); }

 private:
  static VNKLogController& log() { return VNKLogController::sharedLogController(); }
  int level_;
};

class DeviceControllerTest : public ::testing::Test {
 protected:
  // GoogleTest calls this before it destroys the fixture's members, so a host still held in host_
  // is alive while the queue empties.
  void TearDown() override {
    // Deliveries still queued hold devices; let them go with the host.
    TestSupport::drainMainQueue();
  }
  // GoogleTest makes a new fixture for each test, so each starts with an empty host. A test about
  // the host's end can move this pointer out and leave null.
  std::shared_ptr<VNKDeviceController> host_ = std::make_shared<VNKDeviceController>();
};

// --- Loading -----------------------------------------------------------------------------------

TEST_F(DeviceControllerTest, LoadsTheFolderInNameOrderWithLegacyTwinsAndSkipsTheRest) {
  // The "Skipped" lines checked below are written at detail level, so the level is raised before
  // the folder is loaded.
  ScopedDetailLogLevel detail;
  ScopedLogRecorder log;
  host_->loadPluginsFromBundle(kFixturesFolder);

  // Alpha is current; Beta is stale and replaced by "Beta Legacy"; Gamma is stale alone; "Orphan
  // Legacy" is never opened directly; Zeta has another interface version; Epsilon has no entry
  // point; Delta is no shared object.
  EXPECT_EQ(pluginNames(*host_), (QStringList{"Alpha", "Beta Legacy"}));
  EXPECT_EQ(host_->outputNames(), (QStringList{"Alpha Out", "Beta Legacy Out"}));

  // (Messages logged earlier without a log delegate are replayed into the recorder too.)
  const QStringList loaded = log.writtenMatching(QStringLiteral("(v.2.5) loaded"));
  ASSERT_EQ(loaded.size(), 2) << loaded.join('\n').toStdString();
  EXPECT_TRUE(loaded[0].contains("Plugin Alpha (v.2.5) loaded"));
  EXPECT_TRUE(loaded[1].contains("Plugin Beta Legacy (v.2.5) loaded"));

  // matching() looks at messages with their levels, the ones shown, while writtenMatching() looks
  // at lines of the technical log.
  const auto errors = log.matching(QStringLiteral("driver is too old"));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].first, QStringLiteral("Error: Gamma's driver is too old. Please update to a newer version."));
  EXPECT_EQ(errors[0].second, VNKLogLevelError);

  // Entries that are not plug-ins leave a detail line each and nothing shown.
  for (const char* entry : {"Delta.so", "Epsilon.so", "Zeta.so"}) {
    EXPECT_EQ(log.writtenMatching(QStringLiteral("Skipped %1/%2").arg(kFixturesFolder, entry)).size(), 1) << entry;
  }
  // Gamma's message is the only error shown; the three refused entries add none.
  EXPECT_EQ(log.matching(QStringLiteral("Error")).size(), 1u);
  EXPECT_TRUE(log.writtenMatching(QStringLiteral("Orphan Legacy")).isEmpty());
}

// Opens fixture entries singly and checks both the return value and the instance handed back,
// which must stay null when nothing loads.
TEST_F(DeviceControllerTest, LoadsOnePluginAtAPath) {
  struct Case {
    const char* entry;
    bool loads;
    const char* pluginName;  // of the instance made
    bool errorShown;
  };
  const Case cases[] = {
      {"Alpha.so", true, "Alpha", false},
      {"Beta.so", true, "Beta Legacy", false},  // stale, its twin loads in its place
      {"Gamma.so", false, nullptr, true},       // stale, no twin
      {"Zeta.so", false, nullptr, false},       // another interface version
      {"Epsilon.so", false, nullptr, false},    // no entry points
      {"Delta.so", false, nullptr, false},      // not a shared object
      {"Missing.so", false, nullptr, false},    // no file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    // A new recorder and a null instance for each row, so a result from one entry cannot pass for
    // that of the next.
    ScopedLogRecorder log;
    VNKDeviceController::DeviceControllerPtr instance;
    EXPECT_EQ(host_->loadPluginAtPath(QDir(kFixturesFolder).filePath(c.entry), &instance), c.loads);
    if (c.loads) {
      ASSERT_TRUE(instance);
      EXPECT_EQ(instance->pluginName(), QString(c.pluginName));
    } else {
      EXPECT_FALSE(instance);
    }
    EXPECT_EQ(log.matching(QStringLiteral("driver is too old")).size(), c.errorShown ? 1u : 0u);
  }
}

TEST_F(DeviceControllerTest, AFolderThatCannotBeListedGivesNoPlugins) {
  host_->loadPluginsFromBundle(TestSupport::scratchRoot() + "/no-such-folder");
  EXPECT_TRUE(host_->deviceControllers().empty());
  EXPECT_TRUE(host_->availableOutputs().isEmpty());
}

TEST_F(DeviceControllerTest, LoadedPluginsSearchOnceAndGetTheHostAsDelegate) {
  host_->loadPluginsFromBundle(kPluginsFolder);
  ASSERT_EQ(pluginNames(*host_), QStringList{"Software"});
  const auto output = host_->outputWithName(QStringLiteral("Software Output"));
  ASSERT_TRUE(output);
  EXPECT_EQ(output->deviceType(), 3);
  EXPECT_EQ(host_->devices().size(), 1u);

  // This plug-in has no devices, so the empty list below can only come from the host dropping what
  // the Software plug-in had brought.
  auto plugin = std::make_shared<FakePlugin>(std::vector<std::shared_ptr<VNKDevice>>{});
  host_->setDeviceControllers({plugin});
  EXPECT_EQ(plugin->searchCount.load(), 1);
  EXPECT_TRUE(host_->devices().empty());  // the known devices are forgotten
}

// --- Lists and notifications ---------------------------------------------------------------------

TEST_F(DeviceControllerTest, ADevicesEntriesTakeTheirSortedPositionsInTheDevicesOwnOrder) {
  DeviceEventRecorder recorder(*host_);
  host_->deviceAppeared(makeDevice({"B", "A"}, {"Out B", "Out A"}));
  // A device's entries are not sorted among themselves: "B" stays before "A" because the list was
  // empty and the device gave them in that order.
  EXPECT_EQ(host_->inputNames(), (QStringList{"B", "A"}));
  EXPECT_EQ(host_->outputNames(), (QStringList{"Out B", "Out A"}));

  host_->deviceAppeared(makeDevice({"C"}, {"Out C"}));
  host_->deviceAppeared(makeDevice({"0"}, {}));
  // "0" sorts before everything and "C" after everything, while the first device's pair keeps its
  // order.
  EXPECT_EQ(host_->inputNames(), (QStringList{"0", "B", "A", "C"}));
  EXPECT_EQ(host_->outputNames(), (QStringList{"Out B", "Out A", "Out C"}));

  // Five, since the first two devices have inputs and outputs (two notifications each) and the
  // third has inputs only: 2 + 2 + 1.
  ASSERT_TRUE(recorder.waitForEvents(5));
  struct Expected {
    const char* key;
    QList<int> indexes;
  };
  // Indexes are positions in the list just after that insertion. "C" lands at 2 behind "B" and
  // "A", and is moved to 3 only later, when "0" goes in at 0.
  const Expected expected[] = {{"availableInputs", {0, 1}},
                               {"availableOutputs", {0, 1}},
                               {"availableInputs", {2}},
                               {"availableOutputs", {2}},
                               {"availableInputs", {0}}};
  const auto announcements = recorder.announcements();
  ASSERT_EQ(announcements.size(), std::size(expected));
  for (size_t i = 0; i < announcements.size(); ++i) {
    EXPECT_EQ(announcements[i].key, QString(expected[i].key)) << i;
    EXPECT_EQ(announcements[i].indexes, expected[i].indexes) << i;
    EXPECT_EQ(announcements[i].change, VNKDeviceController::Change::Insertion) << i;
  }
}

TEST_F(DeviceControllerTest, NotificationsArriveOnTheMainThreadInOrderWhateverThreadReports) {
  DeviceEventRecorder recorder(*host_);
  auto plugin = std::make_shared<FakePlugin>(std::vector<std::shared_ptr<VNKDevice>>{});
  plugin->setDelegate(host_.get());
  {
    auto first = makeDevice({"In 1"}, {"Out 1"});
    auto second = makeDevice({}, {"Out 2"});
    // Reports come from a second thread, through the delegate pointer as a plug-in would send
    // them, while the main thread waits in join().
    std::thread reporter([&] {
      plugin->delegate()->deviceAppeared(first);
      plugin->delegate()->deviceDisappeared(first);
      plugin->delegate()->deviceAppeared(second);
    });
    reporter.join();
    // The lists changed at once, on the reporting thread.
    EXPECT_EQ(host_->outputNames(), QStringList{"Out 2"});
    EXPECT_TRUE(host_->inputNames().isEmpty());
    // Nothing has been delivered yet because the main thread has been blocked and has not run its
    // queue.
    EXPECT_TRUE(recorder.events().empty());
  }
  // The devices' only owners now are the queued notifications.
  ASSERT_TRUE(recorder.waitForEvents(5));
  const auto events = recorder.events();
  EXPECT_EQ(recorder.names(), (QStringList{"deviceInputAppeared", "deviceOutputAppeared", "deviceInputDisappeared",
                                           "deviceOutputDisappeared", "deviceOutputAppeared"}));
  for (const auto& event : events) EXPECT_TRUE(event.onMainThread) << event.name.toStdString();
  // The names can still be read although the first device left the host before delivery, since the
  // queued notification carries the entries themselves.
  EXPECT_EQ(events[0].entryNames, QStringList{"In 1"});
  EXPECT_EQ(events[3].entryNames, QStringList{"Out 1"});
  EXPECT_EQ(events[4].entryNames, QStringList{"Out 2"});

  const auto announcements = recorder.announcements();
  ASSERT_EQ(announcements.size(), 5u);
  // Announcements follow the same order as the events, so number 2 is the removal of "In 1", which
  // was alone in its list at index 0.
  EXPECT_EQ(announcements[2].change, VNKDeviceController::Change::Removal);
  EXPECT_EQ(announcements[2].indexes, QList<int>{0});
}

TEST_F(DeviceControllerTest, ManyReportingThreadsKeepTheListsSortedAndComplete) {
  constexpr int kThreads = 4;
  constexpr int kDevicesPerThread = 25;
  DeviceEventRecorder recorder(*host_);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value, as the loop changes t while the threads run.
    threads.emplace_back([&, t] {
      for (int d = 0; d < kDevicesPerThread; ++d) {
        // Zero padding gives the names equal width, so text order and number order agree: thread
        // 1, device 7 is "Out 1-07". Names are unique across threads, so the lookup below can only
        // find this thread's own output.
        const QString name = QStringLiteral("Out %1-%2").arg(t).arg(d, 2, 10, QLatin1Char('0'));
        auto device = makeDevice({}, {name});
        host_->deviceAppeared(device);
        // Lookups run against the changes.
        EXPECT_TRUE(host_->outputWithName(name));
        // Odd devices leave again, so the lists shrink and grow under the other threads'
        // insertions and lookups.
        if (d % 2) host_->deviceDisappeared(device);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  QStringList names = host_->outputNames();
  // Of 25 devices per thread, the 13 even ones (0 to 24) stay: 4 * 26 / 2 = 52 names.
  EXPECT_EQ(names.size(), kThreads * (kDevicesPerThread + 1) / 2);
  QStringList sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(names, sorted);
  // Each device appears once and 12 per thread disappear, with one notification each as they have
  // outputs only: 4 * (25 + 12) = 148.
  ASSERT_TRUE(recorder.waitForEvents(size_t(kThreads * (kDevicesPerThread + kDevicesPerThread / 2))));
  for (const auto& event : recorder.events()) EXPECT_TRUE(event.onMainThread);
}

TEST_F(DeviceControllerTest, ADeviceThatComesAndGoesLeavesTheOthers) {
  auto stays = makeDevice({"Stay In"}, {"Stay Out"});
  auto goes = makeDevice({"Go In"}, {"Go Out"});
  host_->deviceAppeared(stays);
  host_->deviceAppeared(goes);
  host_->deviceAppeared(goes);  // known already: nothing changes
  EXPECT_EQ(host_->devices().size(), 2u);
  EXPECT_EQ(host_->outputNames(), (QStringList{"Go Out", "Stay Out"}));

  host_->deviceDisappeared(goes);
  // Compares shared pointers, so the device left must be the same object and not just one with
  // equal names.
  EXPECT_EQ(host_->devices(), std::vector<std::shared_ptr<VNKDevice>>{stays});
  EXPECT_EQ(host_->inputNames(), QStringList{"Stay In"});
  EXPECT_EQ(host_->outputNames(), QStringList{"Stay Out"});
  // Delivers the notifications of the changes above before the next recorder exists, or it would
  // count them as its own.
  TestSupport::drainMainQueue();

  // Gone already, or never known: nothing is posted.
  DeviceEventRecorder recorder(*host_);
  host_->deviceDisappeared(goes);
  host_->deviceDisappeared(makeDevice({"Never"}, {"Never"}));
  host_->deviceAppeared(makeDevice({}, {}));  // a marker: no entries, no notification
  host_->deviceAppeared(makeDevice({}, {"Marker"}));
  // Deliveries keep their order, so a notification wrongly posted by the calls before the marker
  // would arrive ahead of it and show in the list of names.
  ASSERT_TRUE(recorder.waitForEvents(1));
  EXPECT_EQ(recorder.names(), QStringList{"deviceOutputAppeared"});
  // The device that stays, the one without entries and the marker: a device with nothing to list
  // is still known to the host.
  EXPECT_EQ(host_->devices().size(), 3u);
}

TEST_F(DeviceControllerTest, LookupsAreExactAndAnswerTheFirstMatch) {
  auto first = makeDevice({"Cam"}, {"Program"});
  host_->deviceAppeared(first);
  // Built by hand because makeDevice() derives the ID from the name, and here a repeated name
  // needs an ID of its own.
  auto second = std::make_shared<FakeDevice>(
      VNKDeviceInputArray{std::make_shared<FakeInput>("Cam", "cam-2")},
      VNKVideoOutputArray{makeOutput("Preview", "preview"), makeOutput("Program", "program-2")});
  host_->deviceAppeared(second);

  EXPECT_EQ(host_->inputWithName("Cam"), first->inputs()[0]);
  EXPECT_EQ(host_->inputWithUniqueID("cam-2"), second->inputs()[0]);
  // Case and trailing spaces count, and an empty name finds nothing.
  EXPECT_FALSE(host_->inputWithName("cam"));
  EXPECT_FALSE(host_->inputWithName("Cam "));
  // With two outputs called "Program", the earlier device's one answers; the later one is reached
  // by its unique ID.
  EXPECT_EQ(host_->outputWithName("Program"), first->outputs()[0]);
  EXPECT_EQ(host_->outputWithUniqueID("program-2"), second->outputs()[1]);
  EXPECT_EQ(host_->outputWithUniqueID("preview"), second->outputs()[0]);
  EXPECT_FALSE(host_->outputWithUniqueID("PREVIEW"));
  EXPECT_FALSE(host_->outputWithName(""));
  // "Preview" goes in front of the first device's "Program" and the second "Program" behind it, so
  // one device's entries need not be neighbours.
  EXPECT_EQ(host_->outputNames(), (QStringList{"Preview", "Program", "Program"}));
}

TEST_F(DeviceControllerTest, VirtualAndNDIOutputsComeFromTheControllerOfThatClass) {
  // Without a matching controller the answer is null, not an output.
  EXPECT_FALSE(host_->createVirtualOutputWithName("Name", "ID", true));
  EXPECT_FALSE(host_->createNDIOutput());
  auto other = std::make_shared<FakePlugin>(std::vector<std::shared_ptr<VNKDevice>>{});
  auto streaming = std::make_shared<FakePlugin>(std::vector<std::shared_ptr<VNKDevice>>{},
                                                QStringLiteral("VNKAppStreamingServerController"));
  auto ndi =
      std::make_shared<FakePlugin>(std::vector<std::shared_ptr<VNKDevice>>{}, QStringLiteral("VNKNDIDeviceController"));
  // A plug-in with an empty class name comes first, so choosing by position instead of
  // principalClassName() would fail here.
  host_->setDeviceControllers({other, streaming, ndi});
  const auto output = host_->createVirtualOutputWithName("Name", "ID", true);
  ASSERT_TRUE(output);
  EXPECT_EQ(output->name(), QStringLiteral("virtual Name ID 1"));
  const auto ndiOutput = host_->createNDIOutput();
  ASSERT_TRUE(ndiOutput);
  // The caller passes nothing: the host itself supplies "Test" as both name and unique ID, and the
  // fake adds the "ndi " prefix.
  EXPECT_EQ(ndiOutput->name(), QStringLiteral("ndi Test"));
  EXPECT_EQ(ndiOutput->uniqueID(), QStringLiteral("Test"));
}

TEST(DeviceControllerLogos, EachDeviceTypeHasItsLogoName) {
  // Types 3 and 4 share a name, and numbers just outside 0 to 7 on either side give an empty name
  // instead of failing.
  const std::pair<int32_t, const char*> table[] = {
      {0, "Source_AJA"},
      {1, "Source_DeckLink"},
      {2, "Source_Deltacast"},
      {3, "Source_KLDV"},
      {4, "Source_KLDV"},
      {5, "Source_KLDN"},
      {6, "Source_KLDCGS"},
      {7, "Source_KLDCG"},
      {8, ""},
      {-1, ""},
  };
  for (const auto& [type, name] : table) {
    EXPECT_EQ(VNKDeviceController::deviceLogoImageNameForDeviceType(type), QString(name)) << type;
  }
  EXPECT_TRUE(VNKDeviceController::deviceLogoImageForDeviceType(8).isNull());
}

// --- Termination -------------------------------------------------------------------------------

// Stands in for an engine: serves frames to the output it holds. It lives for the run, as the
// program's engines do, since a request in flight when the output stopped returns into it later.
class HoldingEngine : public VNKDeviceOutputDelegate {
 public:
  // The vector is allocated once and not deleted, so engines outlast static destruction too.
  // Holding them by unique_ptr keeps each engine's address fixed when the vector grows, which
  // matters because outputs keep pointers to them.
  static HoldingEngine& make() {
    static auto* engines = new std::vector<std::unique_ptr<HoldingEngine>>;
    engines->push_back(std::make_unique<HoldingEngine>());
    return *engines->back();
  }
  // Counts the request and leaves the out parameters as they were; the tests need to know only
  // that the output keeps asking.
  void copyNextPixelBuffer(std::shared_ptr<PixelBuffer>*, const uint8_t**, uint64_t, std::shared_ptr<SampleBuffer>*,
                           bool) override {
    frames.fetch_add(1);
  }
  void logMessage(const QString&, int32_t, bool) override {}
  bool waitForFrames(int count) {
    return TestSupport::spinMainQueueUntil([&] { return frames.load() >= count; });
  }
  std::atomic<int> frames{0};

  // A new engine pulling free-running frames from `output`, once it has three; null if it did not.
  static HoldingEngine* pullingFrom(VNKVideoOutput& output) {
    HoldingEngine& engine = make();
    QVariantMap settings = output.settingsDictionary();
    settings.insert("freeRunning", true);
    if (!output.setSettingsDictionary(settings)) return nullptr;
    output.setDelegate(&engine);
    QString error;
    if (!output.startPlayback(&error)) {
      ADD_FAILURE() << error.toStdString();
      return nullptr;
    }
    return engine.waitForFrames(3) ? &engine : nullptr;
  }
};

// The outputs an engine holds stay usable after the host has quit and gone.
void expectHeldOutputSurvivesQuit(std::shared_ptr<VNKDeviceController> host) {
  std::shared_ptr<VNKVideoOutput> output = host->outputWithName(QStringLiteral("Software Output"));
  ASSERT_TRUE(output);
  std::weak_ptr<VNKDeviceController> weakHost = host;
  // Only weak references are kept; the temporary from deviceControllers() ends with this
  // statement.
  std::weak_ptr<VNKDeviceControllerProtocol> weakPlugin = host->deviceControllers().at(0);

  HoldingEngine* pulling = HoldingEngine::pullingFrom(*output);
  ASSERT_TRUE(pulling);
  HoldingEngine& engine = *pulling;

  host->quit();
  host.reset();
  // Quitting finishes through the main queue, so the end of the host and its plug-in is waited
  // for, up to 20 seconds.
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return weakHost.expired() && weakPlugin.expired(); }, 20s));

  // Counted only after both are gone, so the three further frames must have been requested without
  // them. With 40 so far, the wait ends at 43.
  const int before = engine.frames.load();
  EXPECT_TRUE(engine.waitForFrames(before + 3));
  EXPECT_TRUE(output->isRunning());
  output->setDelegate(nullptr);
  output->stopPlayback();
  EXPECT_FALSE(output->isRunning());
  // Settings are also written and read back without the host, and must come back unchanged.
  QVariantMap settings = output->settingsDictionary();
  settings.insert("freeRunning", false);
  EXPECT_TRUE(output->setSettingsDictionary(settings));
  EXPECT_EQ(output->settingsDictionary(), settings);
  EXPECT_EQ(output->name(), QStringLiteral("Software Output"));
}

TEST_F(DeviceControllerTest, QuitDetachesFromThePluginsAndDropsOnlyItsOwnReferences) {
  auto device = makeDevice({"In"}, {"Out"});
  auto plugin = std::make_shared<FakePlugin>(std::vector<std::shared_ptr<VNKDevice>>{device});
  plugin->setDelegate(host_.get());
  host_->setDeviceControllers({plugin});
  // Nothing here calls deviceAppeared(), so the host can know this output only from the plug-in's
  // own devices().
  const auto held = host_->outputWithName("Out");
  device.reset();

  host_->quit();
  // quit() may return before the lists are empty, so the checks wait for the controllers to go
  // first.
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return host_->deviceControllers().empty(); }, 20s));
  EXPECT_EQ(plugin->delegate(), nullptr);
  EXPECT_TRUE(host_->availableOutputs().isEmpty());
  EXPECT_TRUE(host_->devices().empty());
  EXPECT_EQ(held->name(), QStringLiteral("Out"));
}

TEST_F(DeviceControllerTest, QuitLeavesTheOutputsAnEngineHoldsUsable) {
  host_->loadPluginsFromBundle(kPluginsFolder);
  // std::exchange empties the fixture's pointer as it passes the host on, leaving the helper with
  // the only reference from this test.
  expectHeldOutputSurvivesQuit(std::exchange(host_, nullptr));
}

// The shared host lives until the application terminates, once per process: this runs only in the
// process CTest gives it (DeviceControllerQuitProcess).
TEST(DeviceControllerQuitProcess, TheSharedHostEndsAtTerminationAndIsNotMadeAgain) {
  // Tested before anything touches the shared host, because ending it here would leave later tests
  // in the same process without one.
  if (!std::getenv("CALDRANE_DEVICE_QUIT_PROCESS")) GTEST_SKIP() << "runs in a process of its own";
  // Set before the first request for the shared host, whose plug-ins are expected from this
  // folder.
  VNKDeviceController::setPlugInsFolderPath(kPluginsFolder);
  std::shared_ptr<VNKDeviceController> host = VNKDeviceController::sharedDeviceController();
  ASSERT_TRUE(host);
  EXPECT_EQ(VNKDeviceController::sharedDeviceController(), host);
  std::shared_ptr<VNKVideoOutput> output = host->outputWithName(QStringLiteral("Software Output"));
  ASSERT_TRUE(output);
  std::weak_ptr<VNKDeviceController> weakHost = host;
  // The local reference is dropped so that the weak pointer can expire once the shared owner lets
  // go.
  host.reset();

  HoldingEngine* pulling = HoldingEngine::pullingFrom(*output);
  ASSERT_TRUE(pulling);
  HoldingEngine& engine = *pulling;

  NotificationCenter::defaultCenter().post(kApplicationWillTerminateNotification, QCoreApplication::instance());
  // Checked without spinning the queue: the accessor answers null as soon as the post returns,
  // even if the old host is still winding down.
  EXPECT_FALSE(VNKDeviceController::sharedDeviceController());
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return weakHost.expired(); }, 20s));
  // Asked again once the old host is gone, to show that the accessor does not make a new one in
  // its place.
  EXPECT_FALSE(VNKDeviceController::sharedDeviceController());

  // The output held here goes on serving its engine after termination, until the test itself
  // detaches and stops it.
  const int before = engine.frames.load();
  EXPECT_TRUE(engine.waitForFrames(before + 3));
  output->setDelegate(nullptr);
  output->stopPlayback();
  EXPECT_FALSE(output->isRunning());
}

}  // namespace
