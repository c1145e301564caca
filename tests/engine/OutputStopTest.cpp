// An output's calls into its delegate against setDelegate and stop: no call reaches a delegate
// after it was taken away, so an engine can be stopped and destroyed while its output pulls frames.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "EngineTestSupport.h"
#include "VNKDeviceController.h"
#include "VNKVideoOutputSettings.h"

namespace {

using namespace EngineTest;
using namespace std::chrono_literals;

constexpr auto kWait = 30s;

// A delegate whose requests can be held inside the call until released.
class HeldDelegate : public VNKDeviceOutputDelegate {
 public:
  void copyNextPixelBuffer(std::shared_ptr<PixelBuffer>*, const uint8_t**, uint64_t, std::shared_ptr<SampleBuffer>*,
                           bool) override {
    std::unique_lock lock(mutex_);
    ++entered_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !hold_; });
    ++returned_;
    changed_.notify_all();
  }
  void logMessage(const QString&, int32_t, bool) override {}

  void setHold(bool hold) {
    std::lock_guard lock(mutex_);
    hold_ = hold;
    changed_.notify_all();
  }
  bool waitForEntered(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWait, [&] { return entered_ >= count; });
  }
  int returned() {
    std::lock_guard lock(mutex_);
    return returned_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool hold_ = false;
  int entered_ = 0;
  int returned_ = 0;
};

// An output driven by the test: each pull() is one frame request from the calling thread.
class PulledOutput : public VNKVideoOutput {
 public:
  void pull() {
    if (const DelegateCall call{*this}) call->copyNextPixelBuffer(nullptr, nullptr, 0, nullptr, false);
  }
  void setDelegateFromInsideARequest(VNKDeviceOutputDelegate* next) {
    if (const DelegateCall call{*this}) setDelegate(next);
  }
  void waitForCalls() { waitForDelegateCalls(); }
};

// While a call is held inside the delegate, `wait` runs on another thread; answers how many calls
// had returned once `wait` did (1 when it waited for the held call), or -1 when the call never came.
int returnedWhenDone(PulledOutput& output, HeldDelegate& delegate, const std::function<void()>& wait) {
  output.setDelegate(&delegate);
  delegate.setHold(true);
  std::thread frames([&] { output.pull(); });
  if (!delegate.waitForEntered(1)) {
    delegate.setHold(false);
    frames.join();
    return -1;
  }
  int returned = -1;
  std::thread waiter([&] {
    wait();
    returned = delegate.returned();
  });
  delegate.setHold(false);
  waiter.join();
  frames.join();
  return returned;
}

TEST(OutputDelegateCallTest, SettingNoDelegateWaitsForTheCallInFlight) {
  PulledOutput output;
  HeldDelegate delegate;
  EXPECT_EQ(returnedWhenDone(output, delegate, [&] { output.setDelegate(nullptr); }), 1);
  EXPECT_EQ(output.delegate(), nullptr);
}

TEST(OutputDelegateCallTest, WaitingForCallsReturnsOnceTheCallInFlightHasReturned) {
  PulledOutput output;
  HeldDelegate delegate;
  EXPECT_EQ(returnedWhenDone(output, delegate, [&] { output.waitForCalls(); }), 1);
}

TEST(OutputDelegateCallTest, ADelegateTakenAwayFromInsideItsOwnCallDoesNotWaitForIt) {
  PulledOutput output;
  HeldDelegate delegate;
  output.setDelegate(&delegate);
  output.setDelegateFromInsideARequest(nullptr);
  EXPECT_EQ(output.delegate(), nullptr);
}

TEST(OutputDelegateCallTest, CallsIntoTheNewDelegateDoNotHoldUpTheChange) {
  // A frame thread pulling back to back: the change waits for the old delegate's call only.
  PulledOutput output;
  HeldDelegate first;
  HeldDelegate second;
  output.setDelegate(&first);
  std::atomic<bool> stop{false};
  std::thread frames([&] {
    while (!stop.load()) output.pull();
  });
  ASSERT_TRUE(first.waitForEntered(10));
  output.setDelegate(&second);
  ASSERT_TRUE(second.waitForEntered(10));
  output.setDelegate(&first);
  stop = true;
  frames.join();
}

TEST(OutputDelegateCallTest, WithoutADelegateACallHoldsNothing) {
  PulledOutput output;
  output.pull();
  output.waitForCalls();
  output.setDelegate(nullptr);
}

// The engine on the software output, started, pulled from, and stopped or destroyed while a
// request is inside the engine, over and over. An auxiliary output keeps each request inside the
// engine until the test has begun to stop it.
struct StopCase {
  const char* name;
  bool freeRunning;
  // Something plays, so a free-running output pulls frames; without, it waits in the engine.
  bool playing;
};
void PrintTo(const StopCase& stopCase, std::ostream* os) { *os << stopCase.name; }

class InsideRequestOutput : public VNKVideoOutput {
 public:
  void sendFrame(const std::shared_ptr<PixelBuffer>&, const uint8_t*, uint64_t, const std::shared_ptr<SampleBuffer>&,
                 const AudioStreamBasicDescription&) override {
    {
      std::lock_guard lock(mutex_);
      ++frames_;
    }
    changed_.notify_all();
    // Widens the window in which the request is still inside the engine.
    for (int i = 0; i < 200; ++i) std::this_thread::yield();
  }
  bool waitForFrames(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWait, [&] { return frames_ >= count; });
  }
  void reset() {
    std::lock_guard lock(mutex_);
    frames_ = 0;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int frames_ = 0;
};

class EngineStopWhilePulledTest : public ::testing::TestWithParam<StopCase> {};

// A thousand rounds take over a minute under the sanitizers: a CTest entry of its own runs them.
TEST_P(EngineStopWhilePulledTest, StopsAndGoesWhileItsOutputPullsFrames) {
  if (!qEnvironmentVariableIsSet("CALDRANE_STOP_ROUNDS")) GTEST_SKIP() << "run as the EngineStopRounds test";
  auto host = std::make_shared<VNKDeviceController>();
  host->loadPluginsFromBundle(QStringLiteral(CALDRANE_PLUGINS_DIR));
  std::shared_ptr<VNKVideoOutput> output = host->outputWithName(QStringLiteral("Software Output"));
  ASSERT_TRUE(output);
  VNKDisplayMode::ConstPtr mode;
  for (const auto& candidate : VNKDisplayMode::displayModesArray()) {
    if (candidate->name() == QStringLiteral("720p 60")) mode = candidate;
  }
  ASSERT_TRUE(mode);
  ASSERT_TRUE(output->setSettingsDictionary({{kOutputSettingsVideoModeDescriptionKey, mode->dictionaryRepresentation()},
                                             {kOutputSettingsBufferFormatKey, QVariant::fromValue<uint>(kPixelFormat_422YpCbCr8)},
                                             {kOutputSettingsNumberOfAudioChannelsKey, QVariant::fromValue<qulonglong>(2)},
                                             {kOutputSettingsBitsPerAudioChannelKey, QVariant::fromValue<qulonglong>(16)},
                                             {QStringLiteral("freeRunning"), GetParam().freeRunning}}));
  auto inside = std::make_shared<InsideRequestOutput>();
  constexpr int kRounds = 1000;
  for (int round = 0; round < kRounds; ++round) {
    auto engine = std::make_unique<VNKIOLibTessary>();
    ScriptedDelegate delegate;
    std::shared_ptr<FakeItem> item;
    engine->setItemFactory([&item](const QVariantMap& dictionary, int32_t, const QSizeF& size,
                                   const AudioStreamBasicDescription& asbd, VNKIOLibTessary& owner,
                                   const std::shared_ptr<DispatchQueue>& queue) {
      item = std::make_shared<FakeItem>(dictionary, 1, owner, queue, int32_t(size.width()), int32_t(size.height()),
                                        kPixelFormat_422YpCbCr8, asbd.mBytesPerFrame);
      item->self = item;
      return item;
    });
    engine->setDelegate(&delegate);
    engine->setSelectedOutput(output.get());
    engine->addAuxiliaryOuput(inside);
    inside->reset();
    ASSERT_TRUE(engine->startEngine()) << "round " << round;
    if (GetParam().playing) {
      delegate.push(itemNamed("A", 1 << 20));
      ASSERT_TRUE(engine->startPlayback()) << "round " << round;
      ASSERT_TRUE(item) << "round " << round;
      item->initialize(true);
      item->makeReady();
    }
    // Black is pulled only on the clock; free-running, an idle engine is stopped while the output
    // waits in it for something to play.
    if (GetParam().playing || !GetParam().freeRunning) {
      ASSERT_TRUE(inside->waitForFrames(1)) << "round " << round;
    }
    // Half the rounds stop first; the others destroy the running engine.
    if (round % 2 == 0) {
      EXPECT_TRUE(engine->stopEngine()) << "round " << round;
    }
    engine.reset();
    if (round % 2 == 1) output->stopPlayback();
    ASSERT_FALSE(output->isRunning()) << "round " << round;
    if (round % 50 == 0) runMainQueueToHere();
  }
  runMainQueueToHere();
}

INSTANTIATE_TEST_SUITE_P(Modes, EngineStopWhilePulledTest,
                         ::testing::Values(StopCase{"FreeRunning", true, true}, StopCase{"FreeRunningIdle", true, false},
                                           StopCase{"Clocked", false, false}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
