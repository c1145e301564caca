// The per-frame supply: what each frame request answers, the item switch inside a request, the
// underrun messages, cued items, and the ratios.

#include "EngineTestSupport.h"
#include "LogRecorder.h"

#include <cstring>
#include <future>
#include <stop_token>
#include <thread>
#include <vector>

namespace {

using namespace EngineTest;
using Transport = std::vector<QString>;

class SupplyTest : public EngineFixture {};

TEST_F(SupplyTest, StoppedEngineGivesBlackWithSilence) {
  for (int i = 0; i < 3; ++i) {
    const Frame frame = pull();
    EXPECT_TRUE(frame.black);
    EXPECT_TRUE(frame.silent);
  }
}

TEST_F(SupplyTest, FirstFrameStartsPlayingWithItsAudio) {
  auto a = startReady(itemNamed("A"));
  const Frame first = pull();
  EXPECT_EQ(first.item, a->id());
  EXPECT_EQ(first.index, 0u);
  EXPECT_EQ(first.field, 0);
  EXPECT_EQ(first.audioItem, a->id());
  EXPECT_EQ(first.firstAudioIndex, 0);
  EXPECT_EQ(engine->enginePlaybackStatus(), EnginePlaybackStatusPlaying);
  EXPECT_EQ(delegate.transport(), (Transport{"item A", "status 2"}));
  EXPECT_EQ(pull().index, 1u);
}

// The output reads a request's audio after the request has returned, while the item may already
// be gone (switched, stopped, its session released): the audio must not live in the item.
TEST_F(SupplyTest, HandedOutAudioStaysWhatTheRequestGaveAfterTheItemMovesOn) {
  auto a = startReady(itemNamed("A"));
  const Frame first = pull();
  ASSERT_NE(first.audio, nullptr);
  ASSERT_FALSE(first.silent);
  const size_t bytes = size_t(first.samples) * 4;
  const std::vector<uint8_t> given(first.audio, first.audio + bytes);
  // The item reuses its own block for its next samples.
  ASSERT_NE(a->nextAudioSamples(first.samples), nullptr);
  EXPECT_EQ(std::memcmp(first.audio, given.data(), bytes), 0);
}

TEST_F(SupplyTest, PausedRepeatsTheLastPictureWithFieldOneAndSilence) {
  startReady(itemNamed("A"));
  pull();
  const Frame shown = pull();
  engine->pausePlayback(true);
  for (int i = 0; i < 3; ++i) {
    const Frame frame = pull();
    EXPECT_EQ(frame.picture, shown.picture);
    EXPECT_EQ(frame.field, 1);
    EXPECT_TRUE(frame.silent);
  }
}

TEST_F(SupplyTest, ItemWithoutAudioGivesSilence) {
  auto a = startReady(itemNamed("A"));
  a->setHasAudio(false);
  EXPECT_TRUE(pull().silent);
  EXPECT_EQ(a->audioSamplesGiven(), 0u);
}

TEST_F(SupplyTest, SilenceLongerThanTheKeptBlockStaysInside) {
  const Frame frame = pull(4000);
  ASSERT_NE(frame.audio, nullptr);
  EXPECT_TRUE(frame.silent);  // reads 4000 frames; the sanitizer catches a read past the block
}

TEST_F(SupplyTest, StartingItemSetsTheKeyModeAudioSourceOfAnOutputThatRoutesIt) {
  output->routesAudioDuringKey = true;
  output->setDefaultKeyModeAudioSource(1);
  startReady(itemNamed("A", 1, {{"itemAudioRouting", 5}}));
  pull();
  EXPECT_EQ(output->keyModeAudioSource(), 5);
  pull();  // A ends
  startReady(itemNamed("B", 1));
  pull();
  EXPECT_EQ(output->keyModeAudioSource(), 1);
}

// Underruns.

struct UnderrunCase {
  int missing;
  size_t reasonLines;
  size_t countLines;
};

class SupplyUnderrunTest : public EngineFixture, public ::testing::WithParamInterface<UnderrunCase> {};

TEST_P(SupplyUnderrunTest, RunIsLoggedAtItsStartAndCountedWhenLonger) {
  const UnderrunCase c = GetParam();
  ScopedLogRecorder log;
  auto a = startReady(itemNamed("A", 20));
  a->setAvailable(2);
  pull();
  const Frame last = pull();
  for (int i = 0; i < c.missing; ++i) {
    const Frame repeated = pull();
    EXPECT_EQ(repeated.picture, last.picture);
    EXPECT_TRUE(repeated.silent);
  }
  a->setAvailable(20);
  EXPECT_EQ(pull().index, 2u);
  EXPECT_EQ(log.matching("Error: Item A (A.mov) has no video frame available for output (Reading and/or "
                         "decompression took too long)")
                .size(),
            c.reasonLines);
  const auto counted = log.matching("frames got duplicated");
  ASSERT_EQ(counted.size(), c.countLines);
  if (c.countLines) {
    EXPECT_EQ(counted[0].first,
              QStringLiteral("Error: Video frame now available for output. %1 frames got duplicated").arg(c.missing));
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, SupplyUnderrunTest,
                         ::testing::Values(UnderrunCase{1, 1, 0}, UnderrunCase{3, 1, 1}),
                         [](const ::testing::TestParamInfo<UnderrunCase>& info) {
                           return "Missing" + std::to_string(info.param.missing);
                         });

TEST_F(SupplyTest, UnderrunAfterDecompressingEverythingNamesTheMissingNextItem) {
  ScopedLogRecorder log;
  auto a = startReady(itemNamed("A", 20));
  a->setAvailable(1);
  a->setStatus(SessionStatusAllDecompressed);
  pull();
  pull();
  EXPECT_EQ(log.matching("Error: Item finished decompressing frames A (A.mov) but there is no next item").size(), 1u);
}

// End of an item.

TEST_F(SupplyTest, EndWithNothingQueuedGivesBlackInTheSameRequest) {
  startReady(itemNamed("A", 2));
  pull();
  pull();
  delegate.clear();
  const Frame end = pull();
  EXPECT_TRUE(end.black);
  EXPECT_TRUE(end.silent);
  EXPECT_EQ(engine->enginePlaybackStatus(), EnginePlaybackStatusStopped);
  EXPECT_EQ(delegate.transport(), (Transport{"status 1", "item none"}));
  EXPECT_TRUE(engine->lockedItems().isEmpty());
}

TEST_F(SupplyTest, EndWithHoldLastFrameHoldsIt) {
  startReady(itemNamed("A", 2, {{"itemEndBehaviour", 2}}));
  pull();
  const Frame last = pull();
  delegate.clear();
  const Frame held = pull();
  EXPECT_EQ(held.picture, last.picture);
  EXPECT_EQ(engine->enginePlaybackStatus(), EnginePlaybackStatusHoldLastFrame);
  EXPECT_EQ(delegate.transport(), (Transport{"status 4"}));
  const Frame again = pull();
  EXPECT_EQ(again.picture, last.picture);
  EXPECT_EQ(again.field, 1);
  EXPECT_TRUE(again.silent);
}

// A of N frames, then B: no black, no repeat, one item report, continuous audio on the 29.97 cadence.
class SupplyNtscTest : public EngineFixture {
 protected:
  void SetUp() override { startWith(std::make_unique<SimulatedOutput>("320x180 29.97", 1001, 30000)); }
};

TEST_F(SupplyNtscTest, NextItemStartsInTheRequestThatEndsThePrevious) {
  SupplyNtscTest& f = *this;
  const VNKDisplayMode mode("m", 1001, 30000, 320, 180, VNKFieldDominanceProgressive);
  constexpr int kN = 7;
  auto a = f.startReady(itemNamed("A", kN));
  f.delegate.push(itemNamed("B", 5));

  uint64_t totalSamples = 0;
  std::vector<uint64_t> cadence;
  std::vector<std::pair<uint32_t, uint32_t>> markers;
  uint16_t expectedAudio = 0;
  uint32_t currentAudioItem = a->id();
  for (int n = 0; n < kN + 3; ++n) {
    if (n == 3) a->finishUsingDisk();  // B is queued ahead of the end
    if (n == 4) {
      auto b = f.item("B");
      ASSERT_TRUE(b);
      b->initialize(true);
      b->makeReady();
      a->finishUsingCPU();
      EXPECT_EQ(f.engine->itemWithAllowedBufferToIncrease(), b);
    }
    if (n == kN) f.delegate.clear();
    const uint64_t samples = VNKDisplayMode::audioSamplesPerFrameForDisplayMode(mode, uint64_t(n));
    cadence.push_back(samples);
    const Frame frame = f.pull(samples);
    ASSERT_FALSE(frame.black) << n;
    markers.emplace_back(frame.item, frame.index);
    if (frame.audioItem != currentAudioItem) {
      currentAudioItem = frame.audioItem;
      expectedAudio = 0;
    }
    EXPECT_EQ(frame.firstAudioIndex, expectedAudio) << n;
    expectedAudio = uint16_t(expectedAudio + samples);
    totalSamples += samples;
    if (n == kN) {
      EXPECT_EQ(f.delegate.transport(), (Transport{"item B"}));
    }
  }
  auto b = f.item("B");
  std::vector<std::pair<uint32_t, uint32_t>> expected;
  for (uint32_t i = 0; i < uint32_t(kN); ++i) expected.emplace_back(a->id(), i);
  for (uint32_t i = 0; i < 3; ++i) expected.emplace_back(b->id(), i);
  EXPECT_EQ(markers, expected);
  EXPECT_EQ((std::vector<uint64_t>(cadence.begin(), cadence.begin() + 5)),
            (std::vector<uint64_t>{1602, 1601, 1602, 1601, 1602}));
  EXPECT_EQ(a->audioSamplesGiven() + b->audioSamplesGiven(), totalSamples);
  EXPECT_EQ(f.engine->enginePlaybackStatus(), EnginePlaybackStatusPlaying);
}

TEST_F(SupplyTest, NextItemNotReadyRepeatsTheLastPictureUntilItIs) {
  ScopedLogRecorder log;
  auto a = startReady(itemNamed("A", 2));
  delegate.push(itemNamed("B", 5));
  a->finishUsingDisk();
  pull();
  const Frame last = pull();
  const Frame repeated = pull();  // A ends, B becomes current without frames
  EXPECT_EQ(repeated.picture, last.picture);
  EXPECT_EQ(log.matching("(Item is not ready for playback)").size(), 1u);
  auto b = item("B");
  b->initialize(true);
  b->makeReady();
  EXPECT_EQ(pull().item, b->id());
}

// What a free-running output asks before each request: ready means the request brings a new
// picture (or the black of the end), never an underrun repeat.
TEST_F(SupplyTest, ReadinessAgreesWithWhatTheNextRequestGives) {
  EXPECT_TRUE(engine->isReadyForNextFrame()) << "nothing plays: black is ready";
  delegate.push(itemNamed("A", 3));
  ASSERT_TRUE(engine->startPlayback());
  auto a = item("A");
  ASSERT_TRUE(a);
  a->initialize(true);
  EXPECT_FALSE(engine->isReadyForNextFrame()) << "A is queued: its first picture comes next";
  a->setAvailable(1);
  a->makeReady();
  runMainQueueToHere();
  EXPECT_TRUE(engine->isReadyForNextFrame());
  EXPECT_EQ(pull().index, 0u);
  EXPECT_FALSE(engine->isReadyForNextFrame()) << "A has no picture yet and has not ended";
  a->setAvailable(3);
  EXPECT_TRUE(engine->isReadyForNextFrame());
  EXPECT_EQ(pull().index, 1u);
  EXPECT_EQ(pull().index, 2u);
  EXPECT_TRUE(engine->isReadyForNextFrame()) << "A ended with nothing queued: the black of the stop";
  EXPECT_TRUE(pull().black);
}

// A of 2 frames played to its end, with B queued behind it and initialised; B is ready or not.
std::shared_ptr<FakeItem> playAToItsEndWithBQueued(SupplyTest& f, bool bReady) {
  auto a = f.startReady(itemNamed("A", 2));
  f.delegate.push(itemNamed("B", 5));
  a->finishUsingDisk();
  auto b = f.item("B");
  if (!b) return nullptr;
  b->initialize(true);
  if (bReady) b->makeReady();
  f.pull();
  f.pull();
  return b;
}

TEST_F(SupplyTest, ReadinessAtTheEndOfAnItemLooksAtTheNextOne) {
  ScopedLogRecorder log;
  auto b = playAToItsEndWithBQueued(*this, true);
  ASSERT_TRUE(b);
  EXPECT_TRUE(engine->isReadyForNextFrame());
  const Frame first = pull();
  EXPECT_EQ(first.item, b->id());
  EXPECT_EQ(first.index, 0u);
  EXPECT_TRUE(log.matching("no video frame available").empty());
}

// The next item gets its read-ahead at the switch; when the first item ends before the next one
// has buffered anything, a free-running output would wait for a picture that nothing lets it
// buffer. The readiness check gives the read-ahead itself, once.
TEST_F(SupplyTest, ReadinessGivesANextItemWithNothingBufferedItsReadAhead) {
  ScopedLogRecorder log;
  auto b = playAToItsEndWithBQueued(*this, false);
  ASSERT_TRUE(b);
  const size_t allowedBefore = b->record().allowedFormats.size();
  EXPECT_FALSE(engine->isReadyForNextFrame());
  EXPECT_FALSE(engine->isReadyForNextFrame());
  const FakeItem::Record record = b->record();
  EXPECT_EQ(record.shares, (std::vector<double>{1.0}));
  EXPECT_EQ(record.allowedFormats.size(), allowedBefore + 1);
  b->makeReady();
  EXPECT_TRUE(engine->isReadyForNextFrame());
  const Frame first = pull();
  EXPECT_EQ(first.item, b->id());
  EXPECT_EQ(first.index, 0u);
  EXPECT_TRUE(log.matching("no video frame available").empty());
}

// A free-running output's wait: nothing is asked for while nothing is queued or started; an item
// becoming ready wakes the wait; an item that ends with nothing after it is ended in the wait, with
// its reports, and no black frame is asked for.
TEST_F(SupplyTest, AFreeRunningWaitAsksForNothingWhileNothingPlays) {
  const std::stop_token none;
  EXPECT_EQ(engine->waitForNextFrame(none, 0ms), VNKNextFrame::Idle) << "nothing queued";
  delegate.push(itemNamed("A", 2));
  ASSERT_TRUE(engine->startPlayback());
  auto a = item("A");
  ASSERT_TRUE(a);
  a->initialize(true);
  EXPECT_EQ(engine->waitForNextFrame(none, 0ms), VNKNextFrame::Idle) << "A is queued and not ready";
  std::promise<VNKNextFrame> woken;
  std::future<VNKNextFrame> answer = woken.get_future();
  std::stop_source giveUp;  // only so that a failing test ends
  std::thread waiter([&] { woken.set_value(engine->waitForNextFrame(giveUp.get_token(), 3600s)); });
  a->makeReady();
  const bool answered = answer.wait_for(60s) == std::future_status::ready;
  if (!answered) giveUp.request_stop();
  waiter.join();
  ASSERT_TRUE(answered) << "A's ready report did not wake the wait";
  EXPECT_EQ(answer.get(), VNKNextFrame::Ready);
  runMainQueueToHere();
  EXPECT_EQ(pull().index, 0u);
  EXPECT_EQ(pull().index, 1u);
  delegate.clear();
  EXPECT_EQ(engine->waitForNextFrame(none, 0ms), VNKNextFrame::Idle) << "A ended with nothing after it";
  runMainQueueToHere();
  EXPECT_EQ(delegate.transport(), (std::vector<QString>{"status 1", "item none"}));
  EXPECT_TRUE(engine->lockedItems().isEmpty());
}

// Ending the engine ends a wait of its output at once: taking the delegate away waits for it.
TEST_F(SupplyTest, StoppingTheEngineEndsAFreeRunningWait) {
  std::promise<VNKNextFrame> woken;
  std::future<VNKNextFrame> answer = woken.get_future();
  std::stop_source giveUp;  // only so that a failing test ends
  std::thread waiter([&] { woken.set_value(engine->waitForNextFrame(giveUp.get_token(), 3600s)); });
  EXPECT_TRUE(engine->stopEngine());
  const bool answered = answer.wait_for(60s) == std::future_status::ready;
  if (!answered) giveUp.request_stop();
  waiter.join();
  ASSERT_TRUE(answered) << "the wait outlived the engine's stop";
  EXPECT_EQ(answer.get(), VNKNextFrame::Idle);
}

// Cued items.

TEST_F(SupplyTest, CuedItemHoldsItsFirstPictureAndResumeRepeatsItWithTheFirstAudio) {
  auto a = startReady(itemNamed("A", 10, {{"itemHoldFirstFrame", true}}));
  const Frame cued = pull();
  EXPECT_EQ(cued.index, 0u);
  EXPECT_EQ(cued.field, 1);
  EXPECT_TRUE(cued.silent);
  EXPECT_EQ(engine->enginePlaybackStatus(), EnginePlaybackStatusHoldFirstFrame);
  EXPECT_EQ(delegate.transport(), (Transport{"item A", "status 5"}));
  const Frame held = pull();
  EXPECT_EQ(held.picture, cued.picture);
  EXPECT_TRUE(held.silent);

  delegate.clear();
  engine->pausePlayback(false);
  EXPECT_EQ(engine->enginePlaybackStatus(), EnginePlaybackStatusHoldFirstFrame);  // completed by the next request
  const Frame resumed = pull();
  EXPECT_EQ(resumed.picture, cued.picture);
  EXPECT_FALSE(resumed.silent);
  EXPECT_EQ(resumed.audioItem, a->id());
  EXPECT_EQ(resumed.firstAudioIndex, 0);
  EXPECT_EQ(engine->enginePlaybackStatus(), EnginePlaybackStatusPlaying);
  EXPECT_EQ(delegate.transport(), (Transport{"status 2"}));
  const Frame next = pull();
  EXPECT_EQ(next.index, 1u);
  EXPECT_EQ(next.firstAudioIndex, 1920);
}

TEST_F(SupplyTest, CuedNextItemPausesAtItsFirstPicture) {
  auto a = startReady(itemNamed("A", 2));
  delegate.push(itemNamed("B", 5, {{"itemHoldFirstFrame", true}}));
  a->finishUsingDisk();
  auto b = item("B");
  b->initialize(true);
  b->makeReady();
  pull();
  pull();
  delegate.clear();
  const Frame first = pull();
  EXPECT_EQ(first.item, b->id());
  EXPECT_EQ(first.field, 1);
  EXPECT_TRUE(first.silent);
  EXPECT_EQ(engine->enginePlaybackStatus(), EnginePlaybackStatusHoldFirstFrame);
  EXPECT_EQ(delegate.transport(), (Transport{"item B", "status 5"}));
}

// Ratios.

TEST_F(SupplyTest, DiskRatioIsZeroWhenEmptyAndOneWithTimeButNoReads) {
  EXPECT_EQ(engine->diskPerformanceRatio(), 0.0);
  auto a = startReady(itemNamed("A"));
  a->setDiskCounters(0, 0.5);
  EXPECT_EQ(engine->diskPerformanceRatio(), 1.0);
  a->setDiskCounters(10, 0.2);  // 0.2 s × 25 fps over 10 reads
  EXPECT_DOUBLE_EQ(engine->diskPerformanceRatio(), 0.5);
  EXPECT_EQ(engine->diskPerformanceRatio(), 0.0);  // read counters restart
  EXPECT_EQ(engine->decompressionPerformanceRatio(), 0.0);
}

TEST_F(SupplyTest, RenderingRatioCountsRequestsAndRestarts) {
  EXPECT_EQ(engine->renderingPerformanceRatio(), 0.0);
  pull();
  pull();
  EXPECT_GT(engine->renderingPerformanceRatio(), 0.0);
  EXPECT_EQ(engine->renderingPerformanceRatio(), 0.0);
}

}  // namespace
