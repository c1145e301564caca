// The controller over the switcher's network protocol, against the loopback switcher on
// 127.0.0.1: connecting, the lists, a cut to the clip player's input and away, and a lost switcher.

#include "ATEMDeviceController.h"
#include "ControllerHarness.h"
#include "LoopbackSwitcher.h"
#include "SwitcherDiscovery.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>

using namespace std::chrono_literals;

namespace {

// Each test gets its own loopback switcher and a controller pointed at its port. The controller's
// log lines and planned retries land in members guarded by the mutex, so the test body takes the
// same lock to read them.
class SwitcherLoopbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    switcher::LoopbackSwitcherOptions options;
    options.inputs = 4;
    options.auxes = 1;
    options.downstreamKeys = 2;
    options.pingInterval = 20ms;
    options.resendTimeout = 20ms;
    options.acceptResends = 25;
    options.sessionTimeout = 3s;
    options.logDrops = false;
    loopback = std::make_unique<switcher::LoopbackSwitcher>(options);
    // The start has to succeed before port() is read below. A failed ASSERT in SetUp makes gtest
    // skip the test body but still run TearDown, where resetting an empty pointer does no harm.
    std::string error;
    ASSERT_TRUE(loopback->start(&error)) << error;

    SwitcherConnectionOptions connection;
    connection.port = loopback->port();
    connection.handshakeResendInterval = 20ms;
    connection.handshakeAttempts = 5;
    connection.resendInterval = 20ms;
    connection.resendAttempts = 25;
    connection.ackDelay = 2ms;
    connection.livenessTimeout = 2s;

    ATEMDeviceControllerEnvironment environment;
    // The options are captured by value because this factory outlives SetUp, whose local variable
    // it would otherwise refer to.
    environment.makeDiscovery = [connection] { return CreateBMDSwitcherDiscovery(connection); };
    environment.technicalLog = [this](const QString& text, int, bool) {
      std::lock_guard lock(mutex);
      logs.append(text);
    };
    environment.console = [](const QString&) {};
    // A planned retry is counted and its function dropped, so a lost connection is not taken up
    // again during a test. The returned canceller does nothing, as there is nothing to cancel.
    environment.scheduleAfter = [this](std::chrono::milliseconds, std::function<void()>) {
      std::lock_guard lock(mutex);
      ++retries;
      return std::function<void()>([] {});
    };
    controller = std::make_unique<ATEMDeviceController>(std::move(environment));
    controller->setDelegate(&delegate);
    controller->setSwitcherIPAddress("127.0.0.1");
    controller->setIndexOfClipPlayerInput(3);
  }
  // The controller goes first, while the loopback still runs and the mutex, logs and retries still
  // exist. Its callbacks use those members, which are declared after it and would be destroyed
  // before it if this were left to the implicit destructor.
  void TearDown() override {
    controller.reset();
    loopback.reset();
  }

  QStringList logTexts() {
    std::lock_guard lock(mutex);
    return logs;
  }
  // Passes once at least count recorded calls match the prefix. Spinning the main queue, rather
  // than sleeping, lets calls that are queued for the main thread run during the wait.
  bool waitForCalls(const QString& prefix, qsizetype count) {
    return TestSupport::spinMainQueueUntil([&] { return delegate.calls(prefix).size() >= count; });
  }

  std::unique_ptr<switcher::LoopbackSwitcher> loopback;
  RecordingDelegate delegate;
  std::unique_ptr<ATEMDeviceController> controller;
  std::mutex mutex;
  QStringList logs;
  int retries = 0;
};

TEST_F(SwitcherLoopbackTest, ACutToTheClipInputAndAwayStartsAndStopsPlayback) {
  loopback->setProgram(1);
  loopback->setPreview(3);
  controller->connect();
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return controller->isConnected(); }));
  EXPECT_EQ(logTexts(), QStringList({"ATEMPlugin: successfully connected to ATEM switcher"}));
  EXPECT_EQ(controller->switcherName(), "Caldrane Loopback Switcher");
  EXPECT_GE(controller->indexOfInputWithIdentifier(3), 0);
  EXPECT_EQ(controller->nameOfInputAtIndex(controller->indexOfInputWithIdentifier(3)), "Camera 3");
  // Fatal, because the lines below read outputs by index. Three is program, preview and the one
  // aux set up in the options.
  ASSERT_GE(controller->numberOfOutputs(), 3);
  EXPECT_EQ(controller->nameOfOutputAtIndex(0), "Program Output");
  EXPECT_EQ(controller->nameOfOutputAtIndex(1), "Preview");
  EXPECT_TRUE(controller->outputWithIdentifier(-2).has_value());
  EXPECT_EQ(controller->previewOutput()->selectedSource, 3);
  EXPECT_EQ(controller->availableDownstreamKeyers().size(), 2);
  // Input 3 is the clip input, but having it on preview alone must not start playback.
  EXPECT_TRUE(delegate.triggers().isEmpty());

  // The first cut brings 3 from preview to program and gives the start; the second puts it back on
  // preview and gives the stop.
  loopback->cut();
  ASSERT_TRUE(waitForCalls("start", 1));
  EXPECT_TRUE(controller->isPlayingClip());
  loopback->cut();
  ASSERT_TRUE(waitForCalls("stop", 1));
  EXPECT_EQ(delegate.triggers(), QStringList({"start", "stop"}));
  EXPECT_FALSE(controller->isPlayingClip());
}

TEST_F(SwitcherLoopbackTest, TheProgramIsSwitchedThroughTheController) {
  controller->connect();
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return controller->isConnected(); }));
  const int32_t camera2 = controller->indexOfInputWithIdentifier(2);
  ASSERT_GE(camera2, 0);
  EXPECT_TRUE(controller->selectInputAtIndex(camera2, controller->indexOfProgramOutput()));
  // The change is checked at both ends: first that the command reached the switcher, then that the
  // controller's own program output follows, which needs the main queue to run.
  EXPECT_TRUE(loopback->waitFor([](const switcher::LoopbackSwitcherState& s) { return s.program == 2; }));
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return controller->programOutput()->selectedSource == 2; }));
}

TEST_F(SwitcherLoopbackTest, ASwitcherThatGoesSilentIsLostAndRetried) {
  controller->connect();
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return controller->isConnected(); }));
  // Taken before the loss, since the input list must survive it while the switcher's name is
  // cleared.
  const auto inputs = controller->numberOfInputs();
  loopback->setSilent(true);
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return logTexts().contains("ATEMPlugin: lost connection to the ATEM switcher"); }));
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return !controller->isConnected(); }));
  EXPECT_EQ(controller->switcherName(), "");
  EXPECT_EQ(controller->numberOfInputs(), inputs);
  std::lock_guard lock(mutex);
  // Exactly one, as the retry was never run and so could not fail and plan another.
  EXPECT_EQ(retries, 1);
}

}  // namespace
