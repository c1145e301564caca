// The software output's frame clock on a manual clock that the test advances itself: when each
// request is made, what a late request costs, the audio counts of each request, and free-running.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <vector>

#include "../../plugins/software/VNKSoftwareOutput.h"
#include "../../plugins/software/VNKSoftwareOutputClock.h"
#include "FourCC.h"
#include "VNKDeviceOutputDelegate.h"
#include "VNKDisplayMode.h"
#include "VNKVideoOutputSettings.h"

namespace {

using namespace std::chrono_literals;
using Time = VNKSoftwareOutputClock::Time;

// Only a guard against a hang: every wait here ends on the event it waits for.
constexpr auto kHangGuard = 60s;
// Where the manual clock stands when the output starts: an arbitrary origin.
constexpr Time kOrigin = 5000s;

// Time stands still until the test moves it. Records every deadline the output waits for.
class ManualClock : public VNKSoftwareOutputClock {
 public:
  Time now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }

  bool waitUntil(Time deadline, std::stop_token stop) override {
    std::unique_lock lock(mutex_);
    deadlines_.push_back(deadline);
    changed_.notify_all();
    return changed_.wait(lock, stop, [&] { return now_ >= deadline; });
  }

  void set(Time now) {
    std::lock_guard lock(mutex_);
    now_ = now;
    changed_.notify_all();
  }

  // The deadline of the output's wait number `index` (from 0), once it waits for it.
  std::optional<Time> deadline(size_t index) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kHangGuard, [&] { return deadlines_.size() > index; })) return std::nullopt;
    return deadlines_[index];
  }

  size_t waits() const {
    std::lock_guard lock(mutex_);
    return deadlines_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  Time now_ = kOrigin;
  std::vector<Time> deadlines_;
};

// Records when each request was made and how many samples it asked for; a request can move the
// clock on before it returns, as a slow engine would.
class ClockedEngine : public VNKDeviceOutputDelegate {
 public:
  struct Request {
    Time madeAt;
    uint64_t numberOfSamples;
  };

  explicit ClockedEngine(ManualClock& clock) : clock_(clock) {}

  void copyNextPixelBuffer(std::shared_ptr<PixelBuffer>*, const uint8_t**, uint64_t numberOfSamples,
                           std::shared_ptr<SampleBuffer>*, bool) override {
    std::lock_guard lock(mutex_);
    const size_t index = requests_.size();
    requests_.push_back({clock_.now(), numberOfSamples});
    if (const auto slow = returnAt_.find(index); slow != returnAt_.end()) clock_.set(slow->second);
    changed_.notify_all();
  }
  void logMessage(const QString&, int32_t, bool) override {}

  // Request `index` returns with the clock at `time`.
  void returnAt(size_t index, Time time) {
    std::lock_guard lock(mutex_);
    returnAt_[index] = time;
  }
  std::vector<Request> waitForRequests(size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kHangGuard, [&] { return requests_.size() >= count; });
    return requests_;
  }

 private:
  ManualClock& clock_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Request> requests_;
  std::map<size_t, Time> returnAt_;
};

VNKDisplayMode::ConstPtr modeNamed(const char* name) {
  return VNKDisplayMode::displayModeWithName(QString::fromLatin1(name));
}

// Start of slot `slot` from the clock's start, for a rate of timeScale / frameDuration frames a
// second: the exact rational, rounded down to the nanosecond.
Time slotStart(uint64_t slot, int64_t frameDuration, int64_t timeScale) {
  return Time(int64_t(__int128(slot) * frameDuration * 1000000000 / timeScale));
}

class SoftwareOutputClockTest : public ::testing::Test {
 protected:
  void TearDown() override {
    output_.setDelegate(nullptr);
    output_.stopPlayback();
  }

  // Starts `mode` on the manual clock, with the engine as delegate.
  void start(const VNKDeviceDisplayMode& mode, bool freeRunning = false) {
    output_.setClock(clock_);
    ASSERT_TRUE(output_.setSettingsDictionary(
        {{kOutputSettingsVideoModeDescriptionKey, mode.dictionaryRepresentation()},
         {kOutputSettingsBufferFormatKey, QVariant::fromValue<uint>(fourCC("2vuy"))},
         {kOutputSettingsNumberOfAudioChannelsKey, QVariant::fromValue<qulonglong>(2)},
         {kOutputSettingsBitsPerAudioChannelKey, QVariant::fromValue<qulonglong>(16)},
         {QStringLiteral("freeRunning"), freeRunning}}));
    output_.setDelegate(&engine_);
    QString error;
    ASSERT_TRUE(output_.startPlayback(&error)) << error.toStdString();
  }

  // Lets time reach each deadline the output waits for, `count` times: the output's waits from
  // number `firstWait` on. Returns the deadlines.
  std::vector<Time> advanceThroughDeadlines(size_t firstWait, size_t count) {
    std::vector<Time> deadlines;
    for (size_t wait = firstWait; wait < firstWait + count; ++wait) {
      const std::optional<Time> deadline = clock_->deadline(wait);
      if (!deadline) {
        ADD_FAILURE() << "the output never waited a " << wait + 1 << "th time";
        break;
      }
      deadlines.push_back(*deadline);
      clock_->set(*deadline);
    }
    return deadlines;
  }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  ClockedEngine engine_{*clock_};  // outlives the output's thread
  VNKSoftwareOutput output_;
  // The base's view of the output, as the engine and the probe have it.
  VNKVideoOutput& base_ = output_;
};

struct RateCase {
  const char* mode;
  int64_t frameDuration;
  int64_t timeScale;
  // The standard 48 kHz counts of consecutive frames at that rate, one cycle.
  std::vector<uint64_t> cadence;
};

void PrintTo(const RateCase& rate, std::ostream* os) { *os << rate.mode; }

class SoftwareOutputRateTest : public SoftwareOutputClockTest, public ::testing::WithParamInterface<RateCase> {};

// Request k is made exactly at start + k × frame duration, and asks for the k-th count of the
// mode's cadence; after a jump of 30,000 slots the grid is still exact to the nanosecond.
TEST_P(SoftwareOutputRateTest, RequestsAreMadeAtTheExactSlotStartsWithTheCadencesSampleCounts) {
  const RateCase rate = GetParam();
  const VNKDisplayMode::ConstPtr mode = modeNamed(rate.mode);
  ASSERT_TRUE(mode);
  ASSERT_EQ(mode->frameDuration(), rate.frameDuration);
  ASSERT_EQ(mode->timeScale(), rate.timeScale);
  constexpr size_t kOnTime = 21;
  constexpr uint64_t kFarSlot = 30000;
  // Request kOnTime - 1 returns exactly on the start of slot kFarSlot: everything between is dropped,
  // and the next request is made there and then.
  engine_.returnAt(kOnTime - 1, kOrigin + slotStart(kFarSlot, rate.frameDuration, rate.timeScale));
  start(*mode);

  // Wait 0 is for slot 0, at the start itself; the next ones are for slots 1, 2, ...
  const std::vector<Time> deadlines = advanceThroughDeadlines(0, kOnTime);
  ASSERT_EQ(deadlines.size(), kOnTime);
  for (size_t slot = 0; slot < kOnTime; ++slot) {
    EXPECT_EQ(deadlines[slot], kOrigin + slotStart(slot, rate.frameDuration, rate.timeScale)) << "slot " << slot;
  }
  const std::optional<Time> farDeadline = clock_->deadline(kOnTime);
  ASSERT_TRUE(farDeadline);
  EXPECT_EQ(*farDeadline, kOrigin + slotStart(kFarSlot, rate.frameDuration, rate.timeScale));
  const std::optional<Time> afterFar = clock_->deadline(kOnTime + 1);
  ASSERT_TRUE(afterFar);
  EXPECT_EQ(*afterFar, kOrigin + slotStart(kFarSlot + 1, rate.frameDuration, rate.timeScale));

  const std::vector<ClockedEngine::Request> requests = engine_.waitForRequests(kOnTime + 1);
  ASSERT_EQ(requests.size(), kOnTime + 1);
  uint64_t samples = 0;
  for (size_t k = 0; k < requests.size(); ++k) {
    const uint64_t slot = k < kOnTime ? k : kFarSlot;
    EXPECT_EQ(requests[k].madeAt, kOrigin + slotStart(slot, rate.frameDuration, rate.timeScale)) << "request " << k;
    // The cadence runs by frames output, not by slots.
    EXPECT_EQ(requests[k].numberOfSamples, rate.cadence[k % rate.cadence.size()]) << "request " << k;
    samples += requests[k].numberOfSamples;
    // Whole cycles carry exactly 48,000 samples a second.
    if ((k + 1) % rate.cadence.size() == 0) {
      EXPECT_EQ(__int128(samples) * rate.timeScale, __int128(48000) * rate.frameDuration * (k + 1)) << "request " << k;
    }
  }
  EXPECT_EQ(base_.droppedFramesCount(), int32_t(kFarSlot - kOnTime));
  EXPECT_EQ(base_.lateFramesCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, SoftwareOutputRateTest,
    ::testing::Values(RateCase{"PAL", 1000, 25000, {1920}},
                      RateCase{"NSTC", 1001, 30000, {1602, 1601, 1602, 1601, 1602}},
                      RateCase{"720p 50", 1000, 50000, {960}},
                      RateCase{"720p 59.94", 1001, 60000, {801, 801, 800, 801, 801}}),
    [](const auto& info) {
      return QString::fromLatin1(info.param.mode).replace(' ', '_').replace('.', '_').toStdString();
    });

struct LateCase {
  const char* name;
  // When request 1 (for slot 1) returns, from the start of slot 2, in slots and nanoseconds.
  uint64_t slotsPast;
  int64_t nanosecondsPast;
  // What that costs: the slot of the next request, the slots dropped, the late requests.
  uint64_t nextSlot;
  int32_t dropped;
  int32_t late;
};

void PrintTo(const LateCase& late, std::ostream* os) { *os << late.name; }

class SoftwareOutputLateTest : public SoftwareOutputClockTest, public ::testing::WithParamInterface<LateCase> {};

// A request that returns after its slot has ended is late; the slots that go by before the next
// slot boundary get no request and are dropped; the next request is made on that boundary.
TEST_P(SoftwareOutputLateTest, ALateRequestSkipsToTheNextSlotBoundary) {
  const LateCase late = GetParam();
  const VNKDisplayMode::ConstPtr mode = modeNamed("NSTC");
  ASSERT_TRUE(mode);
  auto at = [&](uint64_t slot) { return kOrigin + slotStart(slot, 1001, 30000); };
  engine_.returnAt(1, at(2 + late.slotsPast) + Time(late.nanosecondsPast));
  start(*mode);
  advanceThroughDeadlines(0, 2);  // slots 0 and 1
  const std::optional<Time> next = clock_->deadline(2);
  ASSERT_TRUE(next);
  EXPECT_EQ(*next, at(late.nextSlot));
  clock_->set(*next);
  const std::vector<ClockedEngine::Request> requests = engine_.waitForRequests(3);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].madeAt, at(late.nextSlot));
  // The next wait is for the slot after, on the grid.
  const std::optional<Time> after = clock_->deadline(3);
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, at(late.nextSlot + 1));
  EXPECT_EQ(base_.droppedFramesCount(), late.dropped);
  EXPECT_EQ(base_.lateFramesCount(), late.late);
}

INSTANTIATE_TEST_SUITE_P(Returns, SoftwareOutputLateTest,
                         ::testing::Values(LateCase{"OnTheNextSlotsStart", 0, 0, 2, 0, 0},
                                           LateCase{"JustPastTheNextSlotsStart", 0, 1, 3, 1, 1},
                                           LateCase{"InsideTheThirdSlotAfter", 2, 5000000, 5, 3, 1},
                                           LateCase{"OnTheThirdSlotAftersStart", 2, 0, 4, 2, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Free-running, the output never waits for the clock: requests follow each other while time
// stands still, and nothing is late or dropped.
TEST_F(SoftwareOutputClockTest, FreeRunningRequestsFollowEachOtherWithoutWaitingForTheClock) {
  const VNKDisplayMode::ConstPtr mode = modeNamed("1080p 23.98");
  ASSERT_TRUE(mode);
  start(*mode, true);
  constexpr size_t kFrames = 500;
  const std::vector<ClockedEngine::Request> requests = engine_.waitForRequests(kFrames);
  ASSERT_GE(requests.size(), kFrames);
  EXPECT_TRUE(std::all_of(requests.begin(), requests.end(),
                          [](const ClockedEngine::Request& request) { return request.madeAt == kOrigin; }));
  EXPECT_EQ(clock_->waits(), 0u);
  output_.stopPlayback();
  EXPECT_EQ(base_.droppedFramesCount(), 0);
  EXPECT_EQ(base_.lateFramesCount(), 0);
}

// A stop ends the wait for the next slot at once, though the clock never gets there.
TEST_F(SoftwareOutputClockTest, StopEndsTheWaitForTheNextSlot) {
  const VNKDisplayMode::ConstPtr mode = modeNamed("PAL");
  ASSERT_TRUE(mode);
  start(*mode);
  ASSERT_TRUE(clock_->deadline(1));  // waiting for slot 1
  output_.stopPlayback();
  EXPECT_FALSE(output_.isRunning());
  EXPECT_EQ(engine_.waitForRequests(1).size(), 1u);
}

}  // namespace
