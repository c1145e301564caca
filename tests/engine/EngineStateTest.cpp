// Transport and queue of the output engine: status changes, their reports, and what the engine asks
// of its items and its delegate.

#include "EngineTestSupport.h"
#include "LogRecorder.h"

namespace {

using namespace EngineTest;
using Transport = std::vector<QString>;

// The fixture hands each test an engine that is already started, which is why the first test finds
// it Stopped and not Closed.
class EngineStateTest : public EngineFixture {};

// Having nothing to play is not a failure: startPlayback() answers true after asking the delegate
// once, and no status change is reported.
TEST_F(EngineStateTest, StartPlaybackWithoutAnItemStaysStopped) {
  EXPECT_EQ(engine->enginePlaybackStatus(), EnginePlaybackStatusStopped);
  EXPECT_TRUE(engine->startPlayback());
  EXPECT_EQ(delegate.questions(), 1);
  EXPECT_TRUE(engine->lockedItems().isEmpty());
  runMainQueueToHere();
  EXPECT_EQ(engine->enginePlaybackStatus(), EnginePlaybackStatusStopped);
  EXPECT_EQ(delegate.transport(), Transport{});
}

// A queued item is stamped with the output's time scale and frame duration, here 25 and 1, and may
// buffer in the output's pixel format. Being queued is not yet playing: the status stays Stopped
// until the item is ready.
TEST_F(EngineStateTest, StartPlaybackQueuesStampedItemAndLetsItBuffer) {
  ScopedLogRecorder log;
  delegate.push(itemNamed("Stamped"));
  EXPECT_TRUE(engine->startPlayback());
  const QList<QVariantMap> queued = engine->lockedItems();
  ASSERT_EQ(queued.size(), 1);
  EXPECT_EQ(queued[0].value("itemTimeScale").toLongLong(), 25);
  EXPECT_EQ(queued[0].value("itemFrameDuration").toLongLong(), 1);
  EXPECT_FALSE(queued[0].contains("itemSDAspectRatio"));
  EXPECT_EQ(item("Stamped")->record().allowedFormats, std::vector<uint32_t>{kPixelFormat_422YpCbCr8});
  const QVariantMap status = *engine->playbackStatus();
  EXPECT_EQ(status.value("status").toInt(), EnginePlaybackStatusStopped);
  EXPECT_EQ(status.value("item").toMap().value("itemDisplayName").toString(), "Stamped");
  EXPECT_EQ(log.writtenMatching("Received item: Stamped (/media/Stamped.mov)").size(), 1);
}

// stopPlayback() also works on a closed engine and moves it from Closed to Stopped, with one
// report.
TEST_F(EngineStateTest, StopPlaybackWhenClosedGivesStopped) {
  ASSERT_TRUE(engine->stopEngine());
  runMainQueueToHere();
  EXPECT_EQ(engine->enginePlaybackStatus(), EnginePlaybackStatusClosed);
  delegate.clear();
  EXPECT_TRUE(engine->stopPlayback());
  // Waits for the step that stopPlayback() left on the playback queue; running the main queue
  // afterwards delivers its report.
  engine->playbackQueue()->sync([] {});
  runMainQueueToHere();
  EXPECT_EQ(engine->enginePlaybackStatus(), EnginePlaybackStatusStopped);
  EXPECT_EQ(delegate.transport(), Transport{"status 1"});
}

// With end behaviour 2 on the first item, stopping leads to HoldLastFrame instead of Stopped. The
// queue is emptied all the same.
TEST_F(EngineStateTest, StopPlaybackHoldsLastFrameWhenTheFirstItemDoes) {
  startReady(itemNamed("A", 10, {{"itemEndBehaviour", 2}}));
  pull();
  engine->stopPlayback();
  engine->playbackQueue()->sync([] {});
  EXPECT_EQ(engine->enginePlaybackStatus(), EnginePlaybackStatusHoldLastFrame);
  EXPECT_TRUE(engine->lockedItems().isEmpty());
}

// The result of a pause depends on the state: Paused with an empty queue, HoldFirstFrame when the
// first item asks for it, and no change and no report when the engine is closed.
TEST_F(EngineStateTest, PauseGivesPausedOrHoldFirstFrameAndNothingWhenClosed) {
  engine->pausePlayback(true);
  EXPECT_EQ(engine->enginePlaybackStatus(), EnginePlaybackStatusPaused);
  runMainQueueToHere();
  // The delegate has nothing to give, so resuming ends in Stopped and reports that there is no
  // item.
  engine->pausePlayback(false);  // nothing queued, nothing to play
  runMainQueueToHere();
  EXPECT_EQ(engine->enginePlaybackStatus(), EnginePlaybackStatusStopped);
  EXPECT_EQ(delegate.transport(), (Transport{"status 3", "status 1", "item none"}));

  delegate.push(itemNamed("A", 10, {{"itemHoldFirstFrame", true}}));
  engine->startPlayback();
  engine->pausePlayback(true);
  EXPECT_EQ(engine->enginePlaybackStatus(), EnginePlaybackStatusHoldFirstFrame);

  ASSERT_TRUE(engine->stopEngine());
  runMainQueueToHere();
  delegate.clear();
  engine->pausePlayback(true);
  runMainQueueToHere();
  EXPECT_EQ(engine->enginePlaybackStatus(), EnginePlaybackStatusClosed);
  EXPECT_EQ(delegate.transport(), Transport{});
}

// Resuming with an empty queue asks for an item and lets it buffer, but the engine stays Paused
// until that item is ready. Only then does "status 2" follow "status 3".
TEST_F(EngineStateTest, ResumeWithEmptyQueueAsksAndPlaysWhenReady) {
  engine->pausePlayback(true);
  runMainQueueToHere();
  // Pushed before the resume, so the question asked there finds an answer.
  delegate.push(itemNamed("A"));
  engine->pausePlayback(false);
  auto a = item("A");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->record().allowedFormats.size(), 1u);
  a->initialize(true);
  a->makeReady();
  runMainQueueToHere();
  EXPECT_EQ(engine->enginePlaybackStatus(), EnginePlaybackStatusPlaying);
  EXPECT_EQ(delegate.transport(), (Transport{"status 3", "status 2"}));
}

// Seeking while paused.

TEST_F(EngineStateTest, SeekIsRefusedWhilePlayingAndClampedAtZero) {
  auto a = startReady(itemNamed("A", 100));
  pull();
  EXPECT_EQ(engine->enginePlaybackStatus(), EnginePlaybackStatusPlaying);
  // A seek while playing is refused before it reaches the item, so no scrub is recorded.
  EXPECT_FALSE(engine->setCurrentItemTime(2.0));
  EXPECT_TRUE(a->record().scrubs.empty());

  engine->pausePlayback(true);
  EXPECT_TRUE(engine->setCurrentItemTime(-3.0));
  // The target -3.0 is raised to 0.0 and the call still succeeds. The second value of a scrub is
  // true for seeks made while paused and false for the precise one made on resume.
  EXPECT_EQ(a->record().scrubs, (std::vector<std::pair<double, bool>>{{0.0, true}}));
}

// Seeking gives up the held first frame: the status goes from HoldFirstFrame to Paused, and the
// change is reported.
TEST_F(EngineStateTest, SeekFromHoldFirstFrameReportsPausedFirst) {
  startReady(itemNamed("A", 100, {{"itemHoldFirstFrame", true}}));
  pull();
  EXPECT_EQ(engine->enginePlaybackStatus(), EnginePlaybackStatusHoldFirstFrame);
  delegate.clear();
  EXPECT_TRUE(engine->setCurrentItemTime(1.0));
  runMainQueueToHere();
  EXPECT_EQ(engine->enginePlaybackStatus(), EnginePlaybackStatusPaused);
  EXPECT_EQ(delegate.transport(), (Transport{"status 3"}));
}

TEST_F(EngineStateTest, LiveInputItemRefusesSeek) {
  startReady(itemNamed("L", 100, {{"itemIsLiveInput", true}}));
  pull();
  engine->pausePlayback(true);
  EXPECT_FALSE(engine->setCurrentItemTime(1.0));
}

// Only one seek runs at a time. A second call merely replaces the target, and the new target is
// used once the picture of the running seek has been delivered.
TEST_F(EngineStateTest, TwoSeeksInARowRunOneMoreStepWithTheLaterTarget) {
  auto a = startReady(itemNamed("A", 100));
  pull();
  engine->pausePlayback(true);
  ASSERT_TRUE(engine->setCurrentItemTime(1.0));
  ASSERT_TRUE(engine->setCurrentItemTime(2.0));  // while the first still runs
  EXPECT_EQ(a->record().scrubs.size(), 1u);

  // Finishes the first seek. Picture 0 was pulled before the pause, so the seek picture has index
  // 1, and it comes with silence because the engine is paused.
  a->makeReady();
  const Frame seekPicture = pull();
  EXPECT_EQ(seekPicture.index, 1u);
  EXPECT_TRUE(seekPicture.silent);
  engine->playbackQueue()->sync([] {});  // the queued second step
  EXPECT_EQ(a->record().scrubs, (std::vector<std::pair<double, bool>>{{1.0, true}, {2.0, true}}));

  // The second seek finishes with no newer target waiting, so the chain ends here and the engine
  // remains Paused.
  a->makeReady();
  pull();
  engine->playbackQueue()->sync([] {});
  EXPECT_EQ(a->record().scrubs.size(), 2u);  // no third step
  EXPECT_EQ(engine->enginePlaybackStatus(), EnginePlaybackStatusPaused);
}

// A seek while paused is not precise enough to play from, so resuming scrubs to 4.0 once more with
// the flag false. The engine remains Paused until the item is ready again.
TEST_F(EngineStateTest, ResumeAfterSeekReseeksPreciselyAndPlaysWhenReady) {
  auto a = startReady(itemNamed("A", 100));
  pull();
  engine->pausePlayback(true);
  ASSERT_TRUE(engine->setCurrentItemTime(4.0));
  a->makeReady();
  pull();
  delegate.clear();
  engine->pausePlayback(false);
  runMainQueueToHere();
  EXPECT_EQ(a->record().scrubs.back(), (std::pair<double, bool>{4.0, false}));
  EXPECT_EQ(engine->enginePlaybackStatus(), EnginePlaybackStatusPaused);
  a->makeReady();
  runMainQueueToHere();
  EXPECT_EQ(engine->enginePlaybackStatus(), EnginePlaybackStatusPlaying);
  EXPECT_EQ(delegate.transport(), (Transport{"status 3", "status 2"}));
}

// Updating a queued item's end behaviour.

struct UpdateCase {
  int from;
  int to;
  bool drops;
  bool asks;
};

class EngineUpdateTest : public EngineFixture, public ::testing::WithParamInterface<UpdateCase> {};

// Expected length is 1 if the followers are dropped, else the old length, plus 1 if a new item is
// asked for. From 3 to 4 gives 1 + 1 = 2: B leaves and C arrives. From 3 to 1 gives 1 + 0 = 1:
// only A is left.
TEST_P(EngineUpdateTest, EndBehaviourChange) {
  const UpdateCase c = GetParam();
  startReady(itemNamed("A", 100, {{"itemEndBehaviour", c.from}}));
  pull();
  delegate.push(itemNamed("B"));
  item("A")->finishUsingDisk();  // queues B unless A holds its last frame
  // Both counts are taken here because finishUsingDisk() may already have asked for B, depending
  // on the starting behaviour.
  const int queuedBefore = int(engine->lockedItems().size());
  const int questionsBefore = delegate.questions();
  // Keeps an item ready, so that a question caused by the update adds exactly one to the queue.
  delegate.push(itemNamed("C"));
  EXPECT_TRUE(engine->updateItem("A", {{"itemEndBehaviour", c.to}}));
  const int queuedAfter = int(engine->lockedItems().size());
  EXPECT_EQ(delegate.questions() - questionsBefore, c.asks ? 1 : 0);
  const int expected = (c.drops ? 1 : queuedBefore) + (c.asks ? 1 : 0);
  EXPECT_EQ(queuedAfter, expected);
  // B exists only if it was queued before the update; when it is dropped, it must be told once to
  // stop buffering.
  if (c.drops && queuedBefore > 1) {
    EXPECT_EQ(item("B")->record().stopBuffering, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, EngineUpdateTest,
                         ::testing::Values(UpdateCase{3, 1, true, false}, UpdateCase{1, 3, false, true},
                                           UpdateCase{3, 4, true, true}, UpdateCase{0, 0, false, false}),
                         [](const ::testing::TestParamInfo<UpdateCase>& info) {
                           return "From" + std::to_string(info.param.from) + "To" + std::to_string(info.param.to);
                         });

TEST_F(EngineStateTest, UpdateOfAnUnknownItemAnswersFalse) {
  startReady(itemNamed("A"));
  EXPECT_FALSE(engine->updateItem("nobody", {{"itemEndBehaviour", 1}}));
}

// The queue report made on the playback queue reaches a delegate that reads the queue back.
TEST_F(EngineStateTest, DirectQueueReportMayReadTheQueue) {
  startReady(itemNamed("A", 100));
  pull();
  delegate.push(itemNamed("B"));
  item("A")->finishUsingDisk();
  ASSERT_EQ(engine->lockedItems().size(), 2);
  // The start value -1 shows apart from a real count whether the callback ran.
  std::atomic<int> seen{-1};
  // The callback calls lockedItems() from inside the report, which would hang if reading the queue
  // always waited for the playback queue.
  delegate.onQueue = [&](const QList<QVariantMap>&) { seen = int(engine->lockedItems().size()); };
  // False means no replacement is asked for. Of A and B only the current item A stays, so the
  // callback sees 1.
  engine->clearQueuedItemsAndAskForNextItem(false);
  engine->playbackQueue()->sync([] {});
  EXPECT_EQ(seen.load(), 1);
  // Removed before the main queue runs again, because the callback refers to the local `seen`.
  delegate.onQueue = nullptr;
  runMainQueueToHere();
}

// Items that fail and forced items.

TEST_F(EngineStateTest, InvalidOnlyItemIsReplacedWithASmallShareThatGrows) {
  ScopedLogRecorder log;
  delegate.push(itemNamed("A"));
  engine->startPlayback();
  // Pushed only after A was taken, so R can only be the answer to the question caused by A's
  // failure.
  delegate.push(itemNamed("R", 10));
  item("A")->initialize(false);
  EXPECT_EQ(delegate.errorQuestions(), 1);
  const QList<QVariantMap> queued = engine->lockedItems();
  ASSERT_EQ(queued.size(), 1);
  EXPECT_EQ(queued[0].value("itemDisplayName").toString(), "R");
  auto r = item("R");
  // The replacement starts with a buffer share of 0.02 and is the item whose share may grow. Its
  // first delivered frame raises the share to 1.0.
  EXPECT_EQ(r->record().shares, std::vector<double>{0.02});
  EXPECT_EQ(r->record().allowedFormats.size(), 1u);
  EXPECT_EQ(engine->itemWithAllowedBufferToIncrease(), r);
  EXPECT_EQ(log.matching("Error: Item A (A.mov) is not valid, asking for next item").size(), 1u);

  r->initialize(true);
  r->makeReady();
  pull();  // its first frame gives it the whole share
  EXPECT_EQ(r->record().shares.back(), 1.0);
}

// A forced item may not buffer until the completions of the other items add up to more than 0.04.
// They begin at 0.01 + 0.02 = 0.03, so F waits; 0.01 + 0.05 = 0.06 lets it go, and A and B are
// then told to stop buffering.
TEST_F(EngineStateTest, ForcedItemWaitsWhileTheOthersAreUnderTheThreshold) {
  auto a = startReady(itemNamed("A", 100));
  pull();
  delegate.push(itemNamed("B", 100));
  a->finishUsingDisk();
  auto b = item("B");
  a->setCompletion(0.01);
  b->setCompletion(0.02);
  b->setStatus(SessionStatusBuffering);

  delegate.push(itemNamed("F", 100));
  EXPECT_TRUE(engine->forceNextItem());
  auto f = item("F");
  EXPECT_TRUE(f->record().allowedFormats.empty());
  // F gets the whole share at once although it may not buffer yet, while A and B are cut to 0.05
  // each.
  EXPECT_EQ(f->record().shares, std::vector<double>{1.0});
  EXPECT_EQ(b->record().shares.back(), 0.05);
  EXPECT_EQ(a->record().shares.back(), 0.05);
  EXPECT_FALSE(engine->forceNextItem());  // one forced item at a time

  b->setCompletion(0.025);  // 0.035 in all: still waiting
  // The threshold is checked again as frames are requested, so each change of completion is
  // followed by a pull.
  pull();
  EXPECT_TRUE(f->record().allowedFormats.empty());
  b->setCompletion(0.05);  // over 0.04: the forced item may buffer, the others stop
  pull();
  EXPECT_EQ(f->record().allowedFormats.size(), 1u);
  EXPECT_EQ(b->record().stopBuffering, 1);
  EXPECT_EQ(a->record().stopBuffering, 1);

  delegate.clear();
  f->initialize(true);
  f->makeReady();
  // Once F is ready it takes over: A and B leave the queue and F is announced. There is no status
  // report, since the engine was already playing.
  runMainQueueToHere();
  const QList<QVariantMap> queued = engine->lockedItems();
  ASSERT_EQ(queued.size(), 1);
  EXPECT_EQ(queued[0].value("itemDisplayName").toString(), "F");
  EXPECT_EQ(delegate.transport(), (Transport{"item F"}));
  EXPECT_EQ(pull().item, f->id());
}

// With no other item to wait for, the forced item may buffer immediately. Becoming ready is enough
// to move the engine from Stopped to Playing, and the status is reported before the item.
TEST_F(EngineStateTest, ForcedItemWhileStoppedStartsPlayingWhenReady) {
  delegate.push(itemNamed("F"));
  EXPECT_TRUE(engine->forceNextItem());
  auto f = item("F");
  EXPECT_EQ(f->record().allowedFormats.size(), 1u);
  f->initialize(true);
  f->makeReady();
  runMainQueueToHere();
  EXPECT_EQ(engine->enginePlaybackStatus(), EnginePlaybackStatusPlaying);
  EXPECT_EQ(delegate.transport(), (Transport{"status 2", "item F"}));
}

TEST_F(EngineStateTest, UnrecoverableErrorForcesTheNextItemBecauseOfTheError) {
  auto a = startReady(itemNamed("A", 100));
  pull();
  delegate.push(itemNamed("B"));
  // Called on the playback queue, as a report from an item would be. sync() returns after the call
  // is done, so the checks below need no further waiting.
  engine->playbackQueue()->sync([&] { engine->itemEncounteredUnrecoverableError(a); });
  EXPECT_EQ(delegate.errorQuestions(), 1);
  // A stays queued beside its forced successor, because B is not ready to take over yet.
  EXPECT_EQ(engine->lockedItems().size(), 2);
}

// Stopping the engine empties the queue and reports only status 0, without a separate "item none".
// A second stop answers false because nothing is running.
TEST_F(EngineStateTest, StopEngineDropsTheQueueAndReportsClosed) {
  startReady(itemNamed("A"));
  pull();
  delegate.clear();
  ASSERT_TRUE(engine->stopEngine());
  runMainQueueToHere();
  EXPECT_EQ(engine->enginePlaybackStatus(), EnginePlaybackStatusClosed);
  EXPECT_TRUE(engine->lockedItems().isEmpty());
  EXPECT_EQ(delegate.transport(), (Transport{"status 0"}));
  EXPECT_FALSE(output->isRunning());
  EXPECT_FALSE(engine->stopEngine());  // not running any more
}

}  // namespace
