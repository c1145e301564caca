// The clip preview's controls, seeks, steps, sound and reports, on a scripted session: every wait
// is for a report, a picture or a state.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <thread>

#include "ClipPreviewTestSupport.h"

using namespace ClipPreviewTestSupport;
using Cause = VNKAssetPlayerLayer::PictureCause;
using Use = VNKAssetPlayerLayer::AudioUse;

namespace {

// Waits for at least `count` recorded pictures, not exactly that many, because a running preview
// can show another between two looks at the count.
bool waitForShown(PreviewHarness& harness, size_t count) {
  return TestSupport::waitUntil([&] { return harness.shownCount() >= count; });
}

// Seeks and plays the session's part by sending the ready report that ends the seek. The preview
// must be ready and not playing: a seek while playing is ignored, so finishSeek would wait for a
// scrub report that never comes. The last check fails if a further seek started when this one
// ended.
bool seekAndFinish(PreviewHarness& harness, double seconds) {
  harness.layer().seekToTime(seconds, true);
  return harness.finishSeek() && !harness.layer().isScrubbing();
}

}  // namespace

TEST(ClipPreviewControlTest, OpensBuffersAndShowsTheFirstPictureWhenReady) {
  PreviewHarness harness;
  ASSERT_TRUE(harness.open(false));
  EXPECT_TRUE(harness.session().buffering.load());
  // The file's 1920x1080 picture is decoded smaller, at 1280x720, with the same 16:9 shape.
  EXPECT_EQ(harness.layer().decodeSize(), QSizeF(1280, 720));
  EXPECT_EQ(harness.session().bufferFormat(), kPixelFormat_32BGRA);
  EXPECT_EQ(harness.session().readAheadBufferInSeconds(), 1.0);
  const AudioStreamBasicDescription asked = harness.session().outputAudioStreamBasicDescription();
  EXPECT_EQ(asked.mSampleRate, 48000);
  // In Core Audio's flags 12 is 4 + 8: signed integer samples, packed. With two channels of two
  // bytes each, a frame takes the 4 bytes expected below.
  EXPECT_EQ(asked.mFormatFlags, 12u);
  EXPECT_EQ(asked.mChannelsPerFrame, 2u);
  EXPECT_EQ(asked.mBytesPerFrame, 4u);
  // Three buffers of 1920 frames of silence are queued, and nothing plays.
  EXPECT_TRUE(harness.sound().waitFor([](auto& r) { return r.queued.size() == 3; }, kPatience));
  // One picture's worth of sound: 48000 frames per second / 25 pictures per second = 1920.
  for (const auto& queued : harness.sound().queued) EXPECT_EQ(queued.frames, 1920u);
  EXPECT_EQ(harness.sound().starts, 0u);

  ASSERT_TRUE(harness.becomeReady());
  ASSERT_EQ(harness.shown().size(), 1u);
  EXPECT_EQ(harness.shown()[0], std::make_pair(Cause::Ready, 0));
  // The first picture is shown by looking at the head of the queue, not by taking it. The flag
  // records that the next step has to pass over the picture already on screen.
  EXPECT_TRUE(harness.layer().shouldSkipOneFrame());
  // The picture stays in the session's queue.
  EXPECT_EQ(harness.session().nextPicture(), 0);
  ASSERT_TRUE(harness.layer().copyImageBuffer());
  EXPECT_EQ(FakePreviewSession::numberOf(*harness.layer().copyImageBuffer()), 0);
}

TEST(ClipPreviewControlTest, PlayBeforeReadyAnswersTrueAndStartsOnTheReadyReport) {
  PreviewHarness harness;
  ASSERT_TRUE(harness.open(false));
  // The call succeeds because the wish to play is remembered; isPlaying stays false until the
  // ready report starts it.
  EXPECT_TRUE(harness.layer().play());
  EXPECT_FALSE(harness.layer().isPlaying());
  ASSERT_TRUE(harness.becomeReady());
  EXPECT_TRUE(harness.layer().isPlaying());
  ASSERT_TRUE(waitForShown(harness, 3));
  // Entry 0 is the picture shown on the ready report, so the first one from the timer is entry 1.
  EXPECT_EQ(harness.shown()[1].first, Cause::Tick);
  EXPECT_TRUE(harness.layer().pause());
  // The second pause finds nothing playing and no start waiting, so it answers false.
  EXPECT_FALSE(harness.layer().pause());
}

TEST(ClipPreviewControlTest, PauseBeforeReadyAnswersTrueAndCancelsTheStart) {
  PreviewHarness harness;
  ASSERT_TRUE(harness.open(false));
  EXPECT_TRUE(harness.layer().play());
  // Here true means that a waiting start was withdrawn. The ready report then leaves the preview
  // paused, and a further pause has nothing to act on.
  EXPECT_TRUE(harness.layer().pause());
  ASSERT_TRUE(harness.becomeReady());
  EXPECT_FALSE(harness.layer().isPlaying());
  EXPECT_FALSE(harness.layer().pause());
}

TEST(ClipPreviewControlTest, AFileOfNoKnownTypeReportsButShowsNothing) {
  Facts facts;
  facts.type = VNKAssetTypeUnknown;
  PreviewHarness harness(facts);
  ASSERT_TRUE(harness.open(false));
  // Without a known type there is no preview queue, no buffering and no audio output, yet the
  // initialize report still arrives, since open(false) succeeds only after it.
  EXPECT_FALSE(harness.layer().previewQueue());
  EXPECT_FALSE(harness.session().buffering.load());
  EXPECT_FALSE(harness.layer().hasAudioOutput());
  EXPECT_TRUE(harness.layer().play());  // waits for a ready report that never comes
  harness.layer().displayNextFrame();
  EXPECT_EQ(harness.shownCount(), 0u);
}

TEST(ClipPreviewControlTest, AnAudioOnlyFileDecodesAt640x480) {
  Facts facts;
  facts.type = VNKAssetTypeAudioOnly;
  // An empty display size leaves nothing to derive a decode size from, so 640x480 has to come from
  // the preview itself.
  facts.displaySize = {0, 0};
  PreviewHarness harness(facts);
  ASSERT_TRUE(harness.open(false));
  EXPECT_EQ(harness.layer().decodeSize(), QSizeF(640, 480));
  EXPECT_EQ(harness.session().decompressSize(), QSizeF(640, 480));
}

// Seeks made during a seek are not queued up: the newest replaces the one waiting. Here 1.0 goes
// to the session at once, 2.0 and 3.0 are overwritten, and 4.0 is sent when the first seek ends.
TEST(ClipPreviewSeekTest, ThreeSeeksDuringASeekGiveOneMoreToTheThirdTime) {
  PreviewHarness harness;
  ASSERT_TRUE(harness.open());
  harness.layer().seekToTime(1.0, true);
  harness.layer().seekToTime(2.0, false);
  harness.layer().seekToTime(3.0, false);
  harness.layer().seekToTime(4.0, true);
  ASSERT_EQ(harness.session().scrubs().size(), 1u);
  EXPECT_FALSE(harness.layer().canPlay());

  // finishSeek returns on the report for 1.0. By then the waiting seek has already been sent, so
  // the preview still counts as scrubbing.
  ASSERT_TRUE(harness.finishSeek());
  const auto scrubs = harness.session().scrubs();
  ASSERT_EQ(scrubs.size(), 2u);
  EXPECT_EQ(scrubs[1].seconds, 4.0);
  EXPECT_TRUE(scrubs[1].precisely);
  // The waiting seek keeps its own precision: 4.0 was asked for precisely, unlike 2.0 and 3.0.
  EXPECT_FALSE(scrubs[1].quickly);
  EXPECT_TRUE(harness.layer().isScrubbing());

  ASSERT_TRUE(harness.finishSeek());
  EXPECT_EQ(harness.session().scrubs().size(), 2u);
  EXPECT_FALSE(harness.layer().isScrubbing());
  EXPECT_TRUE(harness.layer().canPlay());
  // The vectors are read directly here, so the delegate's mutex is needed. Its counting methods
  // take the same mutex and must not be called while this lock is held.
  std::lock_guard lock(harness.delegate().mutex);
  ASSERT_EQ(harness.delegate().scrubReports.size(), 2u);
  // Reports carry the times asked for, one for each seek that reached the session; the overwritten
  // 2.0 and 3.0 get none.
  EXPECT_EQ(harness.delegate().scrubReports[0], std::make_pair(1.0, true));
  EXPECT_EQ(harness.delegate().scrubReports[1], std::make_pair(4.0, true));
}

TEST(ClipPreviewSeekTest, ASeekToTheSameTimeDuringASeekAsksNoMore) {
  PreviewHarness harness;
  ASSERT_TRUE(harness.open());
  harness.layer().seekToTime(1.0, true);
  harness.layer().seekToTime(1.0, true);
  ASSERT_TRUE(harness.finishSeek());
  // The waiting time equals the one just reached, so the end of the seek starts no second scrub.
  EXPECT_EQ(harness.session().scrubs().size(), 1u);
  EXPECT_FALSE(harness.layer().isScrubbing());
}

TEST(ClipPreviewSeekTest, ASeekWhilePlayingIsIgnored) {
  PreviewHarness harness;
  ASSERT_TRUE(harness.open());
  ASSERT_TRUE(harness.layer().play());
  harness.layer().seekToTime(2.0, true);
  // The request is dropped, not postponed: nothing reaches the session and the preview does not
  // enter the scrubbing state.
  EXPECT_TRUE(harness.session().scrubs().empty());
  EXPECT_FALSE(harness.layer().isScrubbing());
}

TEST(ClipPreviewSeekTest, PlayDuringASeekCancelsTheReSeekAndStartsWhenItEnds) {
  PreviewHarness harness;
  ASSERT_TRUE(harness.open());
  harness.layer().seekToTime(1.0, true);
  harness.layer().seekToTime(2.0, true);
  EXPECT_TRUE(harness.layer().play());
  EXPECT_FALSE(harness.layer().isPlaying());
  ASSERT_TRUE(harness.finishSeek());
  // Only the scrub to 1.0 was sent. Play withdrew the waiting 2.0, so the ready report ends the
  // seek and starts playback from there.
  EXPECT_EQ(harness.session().scrubs().size(), 1u);
  EXPECT_TRUE(harness.layer().isPlaying());
}

// One step back: the preview is first placed at `from`, then the session must be asked for
// `expected`, both in seconds. `name` becomes the test's suffix, so it has to be a valid and
// unique identifier.
struct PreviousCase {
  const char* name;
  bool iFrameOnly;
  double from;
  double expected;
};

class ClipPreviewPreviousFrameTest : public ::testing::TestWithParam<PreviousCase> {};

TEST_P(ClipPreviewPreviousFrameTest, SeeksBackQuicklyAndBackwards) {
  const PreviousCase& c = GetParam();
  Facts facts;
  facts.iFrameOnly = c.iFrameOnly;
  PreviewHarness harness(facts);
  ASSERT_TRUE(harness.open());
  ASSERT_TRUE(seekAndFinish(harness, c.from));
  // The session rounds a seek to a whole picture, so `from` must lie on one: at 25 pictures per
  // second 0.4 is picture 10 and 2.4 is picture 60. Otherwise the step would start from another
  // time than the case says.
  ASSERT_NEAR(harness.layer().sessionCurrentTime(), c.from, 1e-9);
  harness.layer().displayPreviousFrame();
  const auto scrubs = harness.session().scrubs();
  // Entry 0 is the seek that placed the preview; entry 1 is the step back. It is recorded before
  // displayPreviousFrame returns, so no wait is needed.
  ASSERT_EQ(scrubs.size(), 2u);
  EXPECT_NEAR(scrubs[1].seconds, c.expected, 1e-9);
  EXPECT_TRUE(scrubs[1].quickly);
  EXPECT_FALSE(scrubs[1].precisely);
  EXPECT_TRUE(scrubs[1].backwards);
}

// Files of key frames only go back one picture: 0.4 - 1/25 = 0.36. Other files go back a whole
// second: 2.4 - 1 = 1.4. Results below zero are held at 0, as for 0.4 - 1 and for a step back from
// the very start.
INSTANTIATE_TEST_SUITE_P(Codecs, ClipPreviewPreviousFrameTest,
                         ::testing::Values(PreviousCase{"long_gop", false, 0.4, 0.0},
                                           PreviousCase{"key_frames_only", true, 0.4, 0.36},
                                           PreviousCase{"long_gop_later", false, 2.4, 1.4},
                                           PreviousCase{"key_frames_only_at_0", true, 0.0, 0.0}),
                         [](const ::testing::TestParamInfo<PreviousCase>& info) { return std::string(info.param.name); });

TEST(ClipPreviewStepTest, NextFrameAfterASeekSkipsThePictureOnScreen) {
  PreviewHarness harness;
  ASSERT_TRUE(harness.open());
  ASSERT_TRUE(seekAndFinish(harness, 2.0));
  // Second 2.0 at 25 pictures per second is picture 50. The seek shows it without taking it from
  // the session.
  ASSERT_EQ(harness.shownNumbers().back(), 50);
  harness.layer().displayNextFrame();
  // Picture 50 is still the next one in the session, so a plain hand-out would show it twice. The
  // step discards it and shows 51; the following step has nothing to discard and shows 52.
  EXPECT_EQ(harness.shown().back(), std::make_pair(Cause::Step, 51));
  harness.layer().displayNextFrame();
  EXPECT_EQ(harness.shown().back(), std::make_pair(Cause::Step, 52));
  EXPECT_FALSE(harness.layer().isPlaying());
}

TEST(ClipPreviewStepTest, NextFrameWhilePlayingPausesAndShowsTheNextPicture) {
  PreviewHarness harness;
  ASSERT_TRUE(harness.open());
  ASSERT_TRUE(harness.layer().play());
  ASSERT_TRUE(waitForShown(harness, 3));
  harness.layer().displayNextFrame();
  EXPECT_FALSE(harness.layer().isPlaying());
  // One copy is taken for both checks. With the preview paused, the entry before the step is the
  // last tick's picture, and the step must continue from it without a gap or a repeat.
  const auto shown = harness.shown();
  EXPECT_EQ(shown.back().first, Cause::Step);
  EXPECT_EQ(shown.back().second, shown[shown.size() - 2].second + 1);
}

// The step and the ticks are the session's only consumers, and they never overlap: every
// picture and every piece of audio is taken on the preview queue.
TEST(ClipPreviewThreadTest, PicturesAndAudioAreTakenOnThePreviewQueueOnly) {
  Facts facts;
  // At 25 pictures per second this lasts 4000 seconds, so the forty rounds cannot reach the end of
  // the clip and stop playing by themselves.
  facts.pictures = 100000;
  PreviewHarness harness(facts);
  ASSERT_TRUE(harness.open());
  for (int round = 0; round < 40; ++round) {
    ASSERT_TRUE(harness.layer().play());
    const size_t before = harness.shownCount();
    // Waiting for a new picture proves that the timer is running before the steps begin. The first
    // step then has to stop a live timer, and the second runs on a paused preview.
    ASSERT_TRUE(waitForShown(harness, before + 1));
    harness.layer().displayNextFrame();
    harness.layer().displayNextFrame();
  }
  // The session keeps this mark once it is set, so a single check after the rounds covers them
  // all.
  EXPECT_FALSE(harness.session().outputCallsOverlapped());
  for (const QString& label : harness.session().outputQueues()) {
    ASSERT_EQ(label, QString::fromLatin1(VNKAssetPlayerLayer::kPreviewQueueLabel));
  }
}

TEST(ClipPreviewFinishTest, TheFinishedReportComesOnceOnTheMainThread) {
  Facts facts;
  // Six pictures at 25 per second play out in about a quarter of a second.
  facts.pictures = 6;
  PreviewHarness harness(facts);
  ASSERT_TRUE(harness.open());
  ASSERT_TRUE(harness.layer().play());
  // The report is delivered through the main queue, so the wait has to run that queue; merely
  // sleeping would never see it.
  ASSERT_TRUE(spinMainQueueUntil([&] { return harness.delegate().finishedCount() > 0; }));
  EXPECT_FALSE(harness.layer().isPlaying());
  EXPECT_EQ(harness.layer().frameCount(), 0);
  // The timer hands out nothing more once stopped, so no second report is on its way.
  TestSupport::drainMainQueue();
  std::lock_guard lock(harness.delegate().mutex);
  // Comparing the whole vector checks two things at once: that there is a single report, and that
  // it came on the main thread.
  EXPECT_EQ(harness.delegate().finishedOnMainThread, std::vector<bool>{true});
  EXPECT_EQ(harness.sound().stops, 1u);
}

TEST(ClipPreviewLifecycleTest, ARemovedPreviewStopsItsSoundAndReportsNothingMore) {
  PreviewHarness harness;
  ASSERT_TRUE(harness.open());
  harness.layer().seekToTime(1.0, true);
  // The report is only posted here. The main queue does not run before the removal, so the preview
  // receives it when it is already gone from its parent.
  harness.session().reportReady();  // arrives after the removal
  harness.layer().removeFromSuperlayer();
  // The sound is gone when the call returns.
  EXPECT_TRUE(harness.sound().disposed);
  EXPECT_TRUE(harness.session().discarded.load());
  EXPECT_FALSE(harness.layer().hasAudioOutput());
  // Runs the posted report. Without this a count of zero could just mean that it had not been
  // delivered yet.
  TestSupport::drainMainQueue();
  EXPECT_EQ(harness.delegate().scrubReportCount(), 0u);
  // Removal is final: the preview refuses to play instead of remembering the wish, as it does
  // before it is ready.
  EXPECT_FALSE(harness.layer().play());
}

TEST(ClipPreviewLifecycleTest, ReleasingThePreviewEndsItsTimerAndSound) {
  auto harness = std::make_unique<PreviewHarness>();
  ASSERT_TRUE(harness->open());
  ASSERT_TRUE(harness->layer().play());
  ASSERT_TRUE(waitForShown(*harness, 2));
  // The weak pointer watches the preview's lifetime without prolonging it. The harness itself
  // stays alive, so its recorders are still there for work that is finishing.
  std::weak_ptr<VNKAssetPlayerLayer> weak = harness->layerPtr();
  harness->layer().removeFromSuperlayer();
  // Gives up the harness's own reference. Its destructor allows for the empty pointer.
  harness->layerPtr().reset();
  // Work still queued holds the preview only weakly.
  ASSERT_TRUE(TestSupport::waitUntil([&] {
    TestSupport::drainMainQueue();
    return weak.expired();
  }));
  // The record belongs to the harness as well as to the output, so it can be read after the
  // preview is destroyed.
  EXPECT_TRUE(harness->sound().disposed);
}

// The sound: what each step of the cadence does with its audio.
TEST(ClipPreviewSoundTest, PlayingFromTheStartKeepsTheAudioPendingUntilABufferComesBack) {
  Facts facts;
  facts.rate = MediaTime::make(30000, 1001);
  PreviewHarness harness(facts);
  ASSERT_TRUE(harness.open());
  ASSERT_TRUE(harness.layer().play());
  // Three primed buffers, all queued: the first pictures' audio waits for one of them.
  ASSERT_TRUE(harness.sound().waitFor([](auto& r) { return r.queued.size() >= 8; }, kPatience));
  harness.layer().pause();
  const auto steps = harness.steps();
  ASSERT_GE(steps.size(), 5u);
  // A picture lasts 48000 * 1001 / 30000 = 1601.6 audio frames. Rounding the running total down
  // gives 1601, 3203, 4804, 6406 and 8008, and the differences are these five counts. They add up
  // to exactly 5 * 1601.6, so sound and picture do not drift apart.
  const std::vector<uint64_t> cadence{1601, 1602, 1601, 1602, 1602};
  for (size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(steps[k].frameNumber, int64_t(k));
    EXPECT_EQ(steps[k].frames, cadence[k]);
  }
  EXPECT_EQ(steps[0].use, Use::Pending);
  EXPECT_EQ(harness.sound().starts, 1u);

  // Each buffer queued after the primed ones holds the audio of one request, copied when it was
  // handed out (the session writes its storage again at each request), in request order.
  const std::vector<uint64_t> asked = harness.session().audioFramesAsked();
  std::lock_guard lock(harness.sound().mutex);
  int previous = 0;
  // The first three entries are the silence queued at opening, so the check begins at index 3.
  for (size_t i = 3; i < harness.sound().queued.size(); ++i) {
    const auto& queued = harness.sound().queued[i];
    ASSERT_FALSE(queued.samples.empty());
    const int value = queued.samples.front();
    for (int16_t sample : queued.samples) ASSERT_EQ(sample, value) << "buffer " << i;
    ASSERT_GE(value, 1);
    ASSERT_LE(size_t(value), asked.size());
    // The sample value is the request's number counted from 1, hence the - 1. A buffer full of 2s,
    // for example, must have the length of the second request, asked[1].
    EXPECT_EQ(queued.frames, asked[size_t(value) - 1]) << "buffer " << i;
    // Strictly greater, but not necessarily by one: a request whose audio was never queued may
    // leave a gap, while a repeat or a reversal fails.
    EXPECT_GT(value, previous);
    previous = value;
  }
}

TEST(ClipPreviewSoundTest, AfterASeekSilenceIsQueuedThenTheAudioOfEachPicture) {
  PreviewHarness harness;
  ASSERT_TRUE(harness.open());
  ASSERT_TRUE(seekAndFinish(harness, 1.0));
  // A step while paused takes its audio and drops it.
  harness.layer().displayNextFrame();
  // No buffer comes back while it plays, whatever the machine's pace.
  harness.sound().holding = true;
  ASSERT_TRUE(harness.layer().play());
  // Five steps cover the four examined below: the silence at the end of the seek, the step while
  // paused, and the first two ticks.
  ASSERT_TRUE(TestSupport::waitUntil([&] { return harness.stepCount() >= 5; }));
  harness.layer().pause();
  const auto steps = harness.steps();
  EXPECT_EQ(steps[0].use, Use::Silence);
  // The silence is as long as one picture's audio, 48000 / 25 frames.
  EXPECT_EQ(steps[0].frames, 1920u);
  EXPECT_EQ(steps[1].use, Use::Dropped);
  EXPECT_EQ(steps[2].use, Use::Queued);
  // The start filled the last free buffer with silence: the next picture's audio waits.
  EXPECT_EQ(steps[3].use, Use::Pending);
  // The seek empties the output, so sound queued for the old place is not heard at the new one.
  EXPECT_GE(harness.sound().resets, 1u);
}

TEST(ClipPreviewSoundTest, WithoutAnAudioOutputThePreviewPlaysPicturesOnly) {
  // The second argument makes the output factory return null, which the preview must accept and
  // still play.
  PreviewHarness harness(Facts{}, false);
  ASSERT_TRUE(harness.open());
  EXPECT_FALSE(harness.layer().hasAudioOutput());
  ASSERT_TRUE(harness.layer().play());
  ASSERT_TRUE(waitForShown(harness, 3));
  // With no output there is no audio step at all, not even a dropped one, and the session is never
  // asked for samples.
  EXPECT_EQ(harness.stepCount(), 0u);
  EXPECT_TRUE(harness.session().audioFramesAsked().empty());
}

TEST(ClipPreviewSoundTest, AFileWithoutAudioChannelsKeepsTheSessionsOwnAudioFormat) {
  Facts facts;
  facts.channels = 0;
  PreviewHarness harness(facts);
  // Read before open, because opening is when a file with sound has its output format set. It
  // serves as the reference for the checks below.
  const AudioStreamBasicDescription own = harness.session().outputAudioStreamBasicDescription();
  ASSERT_TRUE(harness.open());
  EXPECT_FALSE(harness.layer().hasAudioOutput());
  EXPECT_EQ(harness.session().outputAudioStreamBasicDescription().mChannelsPerFrame, own.mChannelsPerFrame);
  EXPECT_EQ(harness.session().outputAudioStreamBasicDescription().mBytesPerFrame, own.mBytesPerFrame);
  ASSERT_TRUE(harness.layer().play());
  ASSERT_TRUE(waitForShown(harness, 3));
  EXPECT_TRUE(harness.session().audioFramesAsked().empty());
}

// Rates of no use to a timer or a cadence: the preview runs at 1 frame per second and no
// picture's audio is more than a buffer holds.
struct SlowRateCase {
  // Suffix of the test's name, so it must be a valid identifier.
  const char* name;
  MediaTime rate;
};

class ClipPreviewSlowRateTest : public ::testing::TestWithParam<SlowRateCase> {};

TEST_P(ClipPreviewSlowRateTest, RunsAtOneFramePerSecondWithinItsBuffers) {
  Facts facts;
  facts.rate = GetParam().rate;
  facts.pictures = 1000;
  PreviewHarness harness(facts);
  ASSERT_TRUE(harness.open());
  // Neither rate is used as it stands: 0/1 has no finite picture duration and 1/2 would mean two
  // seconds. Both fall back to one second.
  EXPECT_EQ(MediaTime::compare(harness.layer().frameDuration(), MediaTime::make(1, 1)), 0);
  // Adds the silence step that ends a seek to the steps checked, so its length is held to the
  // limit too.
  ASSERT_TRUE(seekAndFinish(harness, 0.0));
  ASSERT_TRUE(harness.layer().play());
  ASSERT_TRUE(TestSupport::waitUntil([&] { return harness.stepCount() >= 3; }));
  harness.layer().pause();
  // One second at 48000 frames per second is the most a buffer holds. At the file's own rate of
  // one half, a picture would need 96000.
  for (const auto& step : harness.steps()) EXPECT_LE(step.frames, 48000u);
  std::lock_guard lock(harness.sound().mutex);
  for (const auto& queued : harness.sound().queued) EXPECT_LE(queued.frames, 48000u);
}

INSTANTIATE_TEST_SUITE_P(Rates, ClipPreviewSlowRateTest,
                         ::testing::Values(SlowRateCase{"zero", MediaTime::make(0, 1)},
                                           SlowRateCase{"half", MediaTime::make(1, 2)}),
                         [](const ::testing::TestParamInfo<SlowRateCase>& info) { return std::string(info.param.name); });

// Using the rate's numerator as time scale lets the picture times of a 30000/1001 file be written
// as whole numbers. Twelve seconds becomes 360000/30000.
TEST(ClipPreviewControlTest, TheSessionDurationTakesTheRatesNumeratorAsTimeScale) {
  Facts facts;
  facts.rate = MediaTime::make(30000, 1001);
  PreviewHarness harness(facts);
  ASSERT_TRUE(harness.open());
  harness.layer().setSessionDuration(12.0);
  ASSERT_EQ(harness.session().setDurationCalls.size(), 1u);
  EXPECT_EQ(harness.session().setDurationCalls[0].timescale(), 30000);
  EXPECT_DOUBLE_EQ(harness.session().setDurationCalls[0].seconds(), 12.0);
}

namespace {

// A sound output whose buffers come back only when the test hands one back (on a thread of its
// own, as a device's would).
class HandBackAudioOutput : public PreviewAudioOutput {
 public:
  // State held jointly by the output, the fixture and the test, so the test can read samples and
  // return buffers whatever the preview does with its output. `buffers` owns the memory; `queue`
  // only points into it.
  struct Shared {
    std::mutex mutex;
    std::vector<std::unique_ptr<Buffer>> buffers;
    std::deque<Buffer*> queue;
    // Copied when queued and never removed, so the size is the total queued so far, not the number
    // still waiting.
    std::vector<std::vector<int16_t>> queued;  // the samples of each buffer queued
    BufferReturned bufferReturned;
  };
  explicit HandBackAudioOutput(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  Buffer* allocateBuffer(uint32_t capacity) override {
    auto buffer = std::make_unique<Buffer>();
    buffer->data = std::make_unique<uint8_t[]>(capacity);
    buffer->capacity = capacity;
    std::lock_guard lock(shared_->mutex);
    shared_->buffers.push_back(std::move(buffer));
    // The pointer stays valid when the vector grows, because each buffer is allocated on its own
    // and only its owner moves.
    return shared_->buffers.back().get();
  }
  bool enqueueBuffer(Buffer* buffer) override {
    std::lock_guard lock(shared_->mutex);
    shared_->queue.push_back(buffer);
    // `size` is in bytes and a sample has two: 1920 stereo frames are 7680 bytes, or 3840 samples.
    // Copying now keeps the contents even if the preview fills the buffer again later.
    std::vector<int16_t> samples(buffer->size / 2);
    std::memcpy(samples.data(), buffer->data.get(), samples.size() * 2);
    shared_->queued.push_back(std::move(samples));
    return true;
  }
  // Starting, stopping and resetting do nothing here. In particular a reset returns no buffer, so
  // the test alone decides when one becomes free.
  bool start() override { return true; }
  void pause() override {}
  void stop() override {}
  void reset() override {}
  void dispose() override {}

  // The oldest queued buffer comes back.
  static void handBackOldest(Shared& shared) {
    Buffer* buffer = nullptr;
    {
      // The lock ends with this block, before the callback runs. The preview may queue the
      // returned buffer again from inside the callback, and enqueueBuffer takes the same mutex.
      std::lock_guard lock(shared.mutex);
      if (shared.queue.empty()) return;
      buffer = shared.queue.front();
      shared.queue.pop_front();
    }
    // Joining at once makes the call synchronous and keeps the captured references valid for as
    // long as the thread uses them.
    std::thread([&] { shared.bufferReturned(buffer); }).join();
  }

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace

// The preview on a scripted session and a hand-back output, playing from the start and paused
// by the first picture's audio, which waits for a buffer (all three are queued with silence).
struct HandBackPreview {
  std::shared_ptr<HandBackAudioOutput::Shared> shared = std::make_shared<HandBackAudioOutput::Shared>();
  std::shared_ptr<FakePreviewReader> reader = std::make_shared<FakePreviewReader>(Facts{});
  std::shared_ptr<FakePreviewSession> session;
  RecordingLayerDelegate delegate;
  VNKAssetPlayerLayer::Ptr layer;
  std::atomic<int> steps{0};
  // The use of the first audio step as a number; -1 until there has been one.
  std::atomic<int> firstUse{-1};

  // Opens the preview, plays it and has the first audio step pause it. Answers true only if that
  // step's audio was left pending, which the tests rely on; false also covers a wait that ran out.
  // Call it once, before using `layer` or `session`.
  bool playUntilTheFirstAudioWaits() {
    VNKAssetPlayerLayer::Options options;
    options.sessionFactory = [this](const QUrl&, std::weak_ptr<VNKDecompressionSessionDelegate> d,
                                    std::shared_ptr<DispatchQueue> q) -> VNKSessionBase::Ptr {
      session = std::make_shared<FakePreviewSession>(std::move(d), std::move(q), reader, Facts{});
      return session;
    };
    // Captures the shared state by value, and stores the preview's callback there so that
    // handBackOldest can reach it.
    options.audioOutputFactory = [shared = shared](const AudioStreamBasicDescription&,
                                                   PreviewAudioOutput::BufferReturned back) {
      shared->bufferReturned = std::move(back);
      return std::make_unique<HandBackAudioOutput>(shared);
    };
    options.observer.audioStep = [this](const VNKAssetPlayerLayer::AudioStep& step) {
      // The counter lets just the first step pause the preview; a later one, such as a step by
      // hand, is only counted. `layer` is already set by then, since audio steps come only after
      // play.
      if (steps.fetch_add(1) == 0) {
        firstUse.store(int(step.use));
        layer->pause();
      }
    };
    layer = VNKAssetPlayerLayer::initWithFileURL(QUrl::fromLocalFile("/fake/clip.mov"), &delegate, options);
    session->reportInitialize();
    if (!spinMainQueueUntil([&] { return delegate.initialized.load() > 0; })) return false;
    session->reportReady();
    if (!spinMainQueueUntil([&] { return layer->canPlay(); }) || !layer->play()) return false;
    if (!TestSupport::waitUntil([&] { return steps.load() >= 1 && !layer->isPlaying(); })) return false;
    // The empty job waits its turn behind the work already on the preview queue, so the tick that
    // paused the preview has returned before the test goes on.
    layer->previewQueue()->sync([] {});
    return firstUse.load() == int(Use::Pending);
  }
  size_t queuedCount() {
    std::lock_guard lock(shared->mutex);
    return shared->queued.size();
  }
  ~HandBackPreview() {
    // The observer uses this object's members and the preview holds a plain pointer to `delegate`,
    // so the preview is shut down before they are destroyed. `layer` is null if it was never
    // opened.
    if (layer) layer->removeFromSuperlayer();
  }
};

// Audio kept waiting for a buffer is the audio of its own picture, even when the session has
// handed out more since (its storage holds only the latest).
TEST(ClipPreviewSoundTest, PendingAudioIsACopyOfWhatTheSessionHandedOut) {
  HandBackPreview preview;
  ASSERT_TRUE(preview.playUntilTheFirstAudioWaits());
  // A step asks the session for the next picture's audio, and drops it.
  preview.layer->displayNextFrame();
  // Request 1 came from the tick and is still waiting; request 2 came from the step. The session's
  // storage now holds 2s.
  ASSERT_EQ(preview.session->audioFramesAsked().size(), 2u);
  HandBackAudioOutput::handBackOldest(*preview.shared);
  preview.layer->removeFromSuperlayer();
  std::lock_guard lock(preview.shared->mutex);
  ASSERT_EQ(preview.shared->queued.size(), 4u);  // three primed, then the pending audio
  const std::vector<int16_t>& pending = preview.shared->queued.back();
  // 1920 frames of two channels, the length of the first request.
  ASSERT_EQ(pending.size(), 1920u * 2);
  // The value 1 marks the first request. A preview that had kept the session's pointer instead of
  // a copy would queue 2s here.
  EXPECT_EQ(pending.front(), 1);
  EXPECT_EQ(pending.back(), 1);
}

// A seek ends with silence queued; audio that was waiting from before it is dropped.
TEST(ClipPreviewSoundTest, ASeekDropsTheAudioWaitingFromBeforeIt) {
  HandBackPreview preview;
  ASSERT_TRUE(preview.playUntilTheFirstAudioWaits());
  preview.layer->seekToTime(2.0, true);
  preview.session->reportReady();
  ASSERT_TRUE(spinMainQueueUntil([&] { return !preview.layer->isScrubbing() && preview.layer->canPlay(); }));
  // Counted after the seek has ended, so anything the seek itself queued is already included and
  // only the returned buffer could raise the number.
  const size_t queued = preview.queuedCount();
  HandBackAudioOutput::handBackOldest(*preview.shared);
  EXPECT_EQ(preview.queuedCount(), queued);  // the buffer waits in its slot
}
