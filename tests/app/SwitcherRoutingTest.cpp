// The application's switcher routing: the triggers logged and passed to the front window only
// while the setting is on, the connection reports moved to the main thread, and the connection
// made, ended and redirected by the switcher settings.

#include "ATEMDeviceController.h"
#include "ApplicationDelegate.h"
#include "PlaylistWindowControllerProtocol.h"
#include "RecordingPlaylistWindow.h"
#include "SimulatedSwitcher.h"
#include "SwitcherRouting.h"
#include "TestSupport.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace {

const QString kUse = QStringLiteral("ATEMSwitcherUseSwitcher");
const QString kAddress = QStringLiteral("ATEMSwitcherIPAddress");
const QString kSource = QStringLiteral("ATEMSwitcherSelectedVideoSourceIndex");

// A window that also records the switcher's calls, with the thread each came on.
class SwitcherWindow : public RecordingPlaylistWindow {
 public:
  void ATEMTriggeredPlaybackStart() override { record(QStringLiteral("ATEMTriggeredPlaybackStart")); }
  void ATEMTriggeredPlaybackStop() override { record(QStringLiteral("ATEMTriggeredPlaybackStop")); }
  void ATEMDeviceDidConnect(const ATEMDeviceController* controller) override {
    record(QStringLiteral("ATEMDeviceDidConnect %1").arg(controller ? "controller" : "none"));
  }
  void ATEMDeviceDidDisconnect(const ATEMDeviceController* controller) override {
    record(QStringLiteral("ATEMDeviceDidDisconnect %1").arg(controller ? "controller" : "none"));
  }
};

// A switcher library that finds no switcher: each attempt is recorded with its address and fails
// as an unanswered hello does. It never touches the network.
class RecordingDiscovery : public IBMDSwitcherDiscovery {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!(iid == IID_IUnknown || iid == IID_IBMDSwitcherDiscovery)) return E_NOINTERFACE;
    AddRef();
    *out = this;
    return S_OK;
  }
  uint32_t AddRef() override { return ++references_; }
  uint32_t Release() override { return --references_; }  // the test owns it
  HRESULT ConnectTo(const QString& address, IBMDSwitcher** switcher, BMDSwitcherConnectToFailure* failReason) override {
    if (switcher) *switcher = nullptr;
    if (failReason) *failReason = bmdSwitcherConnectToFailureNoResponse;
    std::lock_guard lock(mutex_);
    addresses_ << address;
    changed_.notify_all();
    return E_FAIL;
  }
  QStringList addresses() const {
    std::lock_guard lock(mutex_);
    return addresses_;
  }
  bool waitForAttempts(qsizetype count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, TestSupport::kPatience, [&] { return addresses_.size() >= count; });
  }
  uint32_t references() const { return references_; }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  QStringList addresses_;
  std::atomic<uint32_t> references_{0};
};

class SwitcherRoutingTest : public ::testing::Test {
 protected:
  SwitcherRoutingTest() {
    ApplicationDelegate::registerDefaults(defaults);
    defaults.setObject(kAddress, QStringLiteral("127.0.0.1"));
  }
  ~SwitcherRoutingTest() override { routing.reset(); }

  // The routing on the recording library; retries are recorded and never run.
  SwitcherRouting& make(bool withWindow = true) {
    SwitcherRouting::Environment environment;
    environment.defaults = &defaults;
    environment.frontWindowController = [this, withWindow]() -> PlaylistWindowControllerProtocol* {
      return withWindow ? &window : nullptr;
    };
    environment.technicalLog = [this](const QString& message, int level, bool show) {
      std::lock_guard lock(logMutex);
      log << QStringLiteral("%1 level %2%3").arg(message).arg(level).arg(show ? " shown" : "");
    };
    environment.controller.technicalLog = [](const QString&, int, bool) {};
    environment.controller.console = [](const QString&) {};
    environment.controller.makeDiscovery = [this]() -> IBMDSwitcherDiscovery* {
      discovery.AddRef();
      return &discovery;
    };
    environment.controller.scheduleAfter = [this](std::chrono::milliseconds, std::function<void()>) {
      ++retries;
      return std::function<void()>([] {});
    };
    routing = std::make_unique<SwitcherRouting>(std::move(environment));
    return *routing;
  }
  QStringList logLines() {
    std::lock_guard lock(logMutex);
    return log;
  }

  UserDefaults defaults{QString()};
  SwitcherWindow window;
  RecordingDiscovery discovery;
  std::atomic<int> retries{0};
  std::mutex logMutex;
  QStringList log;
  std::unique_ptr<SwitcherRouting> routing;
};

// The triggers: always logged at level 2, not shown and without a document; passed to the front
// window only while the setting is on, and to nobody without a window.
struct TriggerCase {
  const char* name;
  bool start;
  bool useSwitcher;
  bool frontWindow;
  QStringList windowCalls;
};

class SwitcherTriggerTest : public SwitcherRoutingTest, public ::testing::WithParamInterface<TriggerCase> {};

TEST_P(SwitcherTriggerTest, LogsAndPassesOnOnlyWithTheSettingOn) {
  const TriggerCase& c = GetParam();
  SwitcherRouting& routing = make(c.frontWindow);
  // Turned on after creation: no attempt is wanted here, and the setting is read at each trigger.
  defaults.setBool(kUse, c.useSwitcher);

  if (c.start) {
    routing.ATEMTriggeredPlaybackStartForDevice(routing.atemDeviceController());
  } else {
    routing.ATEMTriggeredPlaybackStopForDevice(routing.atemDeviceController());
  }

  const QString line = c.start ? QStringLiteral("ATEM Control - START Playback level 2")
                               : QStringLiteral("ATEM Control - STOP Playback level 2");
  EXPECT_EQ(logLines(), QStringList{line});
  EXPECT_EQ(window.calls(), c.windowCalls);
}

INSTANTIATE_TEST_SUITE_P(
    Triggers, SwitcherTriggerTest,
    ::testing::Values(TriggerCase{"StartOn", true, true, true, {"ATEMTriggeredPlaybackStart"}},
                      TriggerCase{"StopOn", false, true, true, {"ATEMTriggeredPlaybackStop"}},
                      TriggerCase{"StartOff", true, false, true, {}},
                      TriggerCase{"StopOff", false, false, true, {}},
                      TriggerCase{"StartWithoutWindow", true, true, false, {}},
                      TriggerCase{"StopWithoutWindow", false, true, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SwitcherRoutingTest, ConnectionReportsReachTheFrontWindowOnTheMainThread) {
  SwitcherRouting& routing = make();
  ATEMDeviceController* controller = routing.atemDeviceController();
  std::thread connectionQueue([&] {
    routing.ATEMDeviceDidConnect(controller);
    routing.ATEMDeviceDidDisconnect(controller);
  });
  connectionQueue.join();
  EXPECT_TRUE(window.calls().isEmpty()) << "nothing before the main thread takes the calls";

  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return window.calls().size() == 2; }));
  EXPECT_EQ(window.calls(), (QStringList{"ATEMDeviceDidConnect controller", "ATEMDeviceDidDisconnect controller"}));
  for (const auto& call : window.callsWithThreads()) EXPECT_EQ(call.thread, std::this_thread::get_id());
  // The other reports ask nothing of anybody.
  routing.ATEMLabelOfInputAtIndex(0, QStringLiteral("Camera"), controller);
  routing.ATEMLabelOfDownstreamKeyerAtIndex(0, QStringLiteral("Key"), controller);
  routing.ATEMConfigurationDidChangeForDevice(controller);
  routing.ATEMSelectedInput(1, 0, controller);
  routing.ATEMExternalAudioInputDidChangeState(true, controller);
  routing.ATEMDownstreamKeyerAtIndex(0, true, controller);
  QCoreApplication::processEvents();
  EXPECT_EQ(window.calls().size(), 2);
  EXPECT_TRUE(logLines().isEmpty());
}

TEST_F(SwitcherRoutingTest, OnAtCreationConnectsAtOnceWithTheSettings) {
  defaults.setBool(kUse, true);
  defaults.setInteger(kSource, 4);
  SwitcherRouting& routing = make();
  ASSERT_TRUE(discovery.waitForAttempts(1));
  EXPECT_EQ(discovery.addresses(), QStringList{"127.0.0.1"});
  EXPECT_EQ(routing.atemDeviceController()->indexOfClipPlayerInput(), 4);
}

TEST_F(SwitcherRoutingTest, OffAtCreationWaitsForTheSettingAndTakesTheAddressThen) {
  defaults.setObject(kAddress, QString());
  SwitcherRouting& routing = make();
  EXPECT_EQ(routing.atemDeviceController()->indexOfClipPlayerInput(), -1) << "not connected yet";
  routing.observeDefaults();
  // The address alone changes nothing while the setting is off.
  defaults.setObject(kAddress, QStringLiteral("127.0.0.1"));
  defaults.setInteger(kSource, 6);
  defaults.setBool(kUse, true);
  ASSERT_TRUE(discovery.waitForAttempts(1));
  EXPECT_EQ(discovery.addresses(), QStringList{"127.0.0.1"}) << "one attempt, with the address of the moment";
  EXPECT_EQ(routing.atemDeviceController()->indexOfClipPlayerInput(), 6);
}

TEST_F(SwitcherRoutingTest, TheClipInputFollowsTheSettingWithoutANewAttempt) {
  defaults.setBool(kUse, true);
  SwitcherRouting& routing = make();
  routing.observeDefaults();
  ASSERT_TRUE(discovery.waitForAttempts(1));
  defaults.setInteger(kSource, 7);
  EXPECT_EQ(routing.atemDeviceController()->indexOfClipPlayerInput(), 7);
  // A new address (here the same one written again) ends the attempt and starts another.
  defaults.setObject(kAddress, QStringLiteral("127.0.0.1"));
  ASSERT_TRUE(discovery.waitForAttempts(2));
  EXPECT_EQ(discovery.addresses(), (QStringList{"127.0.0.1", "127.0.0.1"}));
}

TEST_F(SwitcherRoutingTest, NoObservationAfterItEnds) {
  SwitcherRouting& routing = make();
  routing.observeDefaults();
  EXPECT_TRUE(routing.isObservingDefaults());
  routing.stopObservingDefaults();
  EXPECT_FALSE(routing.isObservingDefaults());
  defaults.setInteger(kSource, 5);
  EXPECT_EQ(routing.atemDeviceController()->indexOfClipPlayerInput(), -1);
}

}  // namespace

// The routing on the simulated switcher library: the setting switches a live connection, and a
// cut to the clip input on the switcher reaches the front window.
class SwitcherThreadsRouting : public ::testing::Test {
 protected:
  SwitcherThreadsRouting() {
    ApplicationDelegate::registerDefaults(defaults);
    defaults.setObject(kAddress, QStringLiteral("127.0.0.1"));
    defaults.setInteger(kSource, 3);
    SwitcherRouting::Environment environment;
    environment.defaults = &defaults;
    environment.frontWindowController = [this]() -> PlaylistWindowControllerProtocol* { return &window; };
    environment.technicalLog = [](const QString&, int, bool) {};
    environment.controller.technicalLog = [](const QString&, int, bool) {};
    environment.controller.console = [](const QString&) {};
    environment.controller.makeDiscovery = library.discoveryFactory();
    environment.controller.scheduleAfter = [](std::chrono::milliseconds, std::function<void()>) {
      return std::function<void()>([] {});
    };
    routing = std::make_unique<SwitcherRouting>(std::move(environment));
    routing->observeDefaults();
  }
  ~SwitcherThreadsRouting() override { routing.reset(); }
  ATEMDeviceController& controller() { return *routing->atemDeviceController(); }

  SimulatedSwitcherLibrary library;
  UserDefaults defaults{QString()};
  SwitcherWindow window;
  std::unique_ptr<SwitcherRouting> routing;
};

TEST_F(SwitcherThreadsRouting, TheSettingSwitchesTheConnectionAndTheTriggersReachTheWindow) {
  defaults.setBool(kUse, true);
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return controller().isConnected(); }));
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return window.count("ATEMDeviceDidConnect controller") == 1; }));

  // A cut to the clip input, then away from it.
  library.setProgramInput(3);
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return window.count("ATEMTriggeredPlaybackStart") == 1; }));
  library.setProgramInput(1);
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return window.count("ATEMTriggeredPlaybackStop") == 1; }));
  for (const auto& call : window.callsWithThreads()) EXPECT_EQ(call.thread, std::this_thread::get_id()) << call.line.toStdString();

  // Switched off while connected: the connection ends; off again asks nothing.
  defaults.setBool(kUse, false);
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return !controller().isConnected() && library.liveSwitchers() == 0; }));
  const int attempts = library.connectAttempts();
  defaults.setBool(kUse, false);
  EXPECT_EQ(library.connectAttempts(), attempts);

  // On again: a new connection.
  defaults.setBool(kUse, true);
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return controller().isConnected(); }));
  EXPECT_EQ(library.connectAttempts(), attempts + 1);
  EXPECT_EQ(library.connectAddresses().last(), QStringLiteral("127.0.0.1"));
}
