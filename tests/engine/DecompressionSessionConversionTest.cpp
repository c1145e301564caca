// The hand-out: frame-rate conversion, presentation order and gap filling, and scrubbing, on a
// scripted reader and decoder. Every pull waits until the session has settled, so what is handed
// out never depends on how fast it decodes.
#include <gtest/gtest.h>

#include "DecompressionSessionTestSupport.h"
#include "LogRecorder.h"

using namespace DecompressionSessionTestSupport;

namespace {

// Drives a session with fake movies whose pictures carry their own numbers, then compares the
// numbers and times handed out with lists worked out beforehand. fakeMovie() builds the reader,
// SessionHarness owns the session and its queue, and handOut() pulls pictures one by one, each
// pull settling both loops first. A test configures the session, waits for a report from the
// delegate, and then pulls. Some tests shut the reader's gate or script decoder failures, so that
// a half-filled buffer or a lost picture is met at a known moment.
std::shared_ptr<FakeReader> fakeMovie(const MediaTime& frameDuration, int32_t count, bool withBPictures = false,
                                      int32_t audioPictures = 0) {
  FakeReader::Script script;
  script.frameDuration = frameDuration;
  script.samples = movie(count, frameDuration.value(), withBPictures, audioPictures, 1920);
  script.audioTracks = audioPictures > 0 ? 1 : 0;
  return std::make_shared<FakeReader>(script);
}

// The picture numbers of the first `frames` output frames (-1 for none).
std::vector<int32_t> handOut(SessionHarness& harness, int frames) {
  std::vector<int32_t> markers;
  for (int i = 0; i < frames; ++i) {
    SampleBuffer::Ptr picture = harness.pull();
    markers.push_back(picture ? markerOf(*picture) : -1);
  }
  return markers;
}

// Builds the numbers from first to last, both included, and doubles those named in repeats:
// range(0, 3, {2}) gives 0, 1, 2, 2, 3. A repeat that the step jumps over has no effect.
std::vector<int32_t> range(int32_t first, int32_t last, std::vector<int32_t> repeats = {}, int32_t step = 1) {
  std::vector<int32_t> values;
  for (int32_t i = first; i <= last; i += step) {
    values.push_back(i);
    if (std::count(repeats.begin(), repeats.end(), i)) values.push_back(i);
  }
  return values;
}

struct ConversionCase {
  const char* name;
  MediaTime itemFrameDuration;
  MediaTime outputFrameDuration;
  std::vector<int32_t> expected;
  // GoogleTest finds this by argument-dependent lookup and prints the name of a failed parameter
  // instead of its raw bytes.
  friend void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }
};

class FrameRateConversionTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(FrameRateConversionTest, HandsOutTheExpectedPictures) {
  const ConversionCase& c = GetParam();
  // Conversion works on presentation order, so a movie with B pictures must give the same list as
  // one decoded in display order.
  for (bool withBPictures : {false, true}) {
    SCOPED_TRACE(withBPictures ? "decode order I P B B" : "decode order = display order");
    SessionHarness harness(fakeMovie(c.itemFrameDuration, 90, withBPictures));
    ASSERT_TRUE(harness.start([&](VNKDecompressionSession& s) { s.setOutputFrameDuration(c.outputFrameDuration); }));
    ASSERT_TRUE(harness.delegate().waitFor(Report::Ready));
    EXPECT_EQ(handOut(harness, int(c.expected.size())), c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rates, FrameRateConversionTest,
    ::testing::Values(
        ConversionCase{"25_on_25", MediaTime::make(1, 25), MediaTime::make(1, 25), range(0, 29)},
        ConversionCase{"2997_on_25",
                       MediaTime::make(1001, 30000),
                       MediaTime::make(1, 25),
                       {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 13, 14, 15, 16, 17, 19}},
        ConversionCase{"50_on_25", MediaTime::make(1, 50), MediaTime::make(1, 25), range(0, 40, {}, 2)},
        ConversionCase{"60_on_24", MediaTime::make(1, 60), MediaTime::make(1, 24), {0, 2, 5, 7, 10, 12, 15, 17, 20}},
        ConversionCase{"23976_on_25", MediaTime::make(1001, 24000), MediaTime::make(1, 25), range(0, 50, {23, 46})},
        ConversionCase{"25_on_2997", MediaTime::make(1, 25), MediaTime::make(1001, 30000), range(0, 20, {5, 10, 15})}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) { return std::string(info.param.name); });

TEST(DecompressionSessionHandOutTest, KeepsNoOutputFrameDurationEqualToTheItemsOwn) {
  SessionHarness harness(fakeMovie(MediaTime::make(1001, 30000), 10));
  ASSERT_TRUE(
      harness.start([](VNKDecompressionSession& s) { s.setOutputFrameDuration(MediaTime::make(1001, 30000)); }));
  ASSERT_TRUE(harness.delegate().waitFor(Report::Ready));
  EXPECT_EQ(handOut(harness, 10), range(0, 9));
}

TEST(DecompressionSessionHandOutTest, PositionFollowsThePictureHandedOut) {
  SessionHarness harness(fakeMovie(MediaTime::make(1, 25), 10));
  ASSERT_TRUE(harness.start());
  ASSERT_TRUE(harness.delegate().waitFor(Report::Ready));
  VNKDecompressionSession& s = harness.session();
  EXPECT_EQ(harness.onQueue([&] { return s.elapsedTime(); }), MediaTime::zero());
  EXPECT_EQ(harness.onQueue([&] { return s.remainingTime(); }), MediaTime::make(10, 25));
  harness.pull();
  harness.pull();
  // Two pulls took pictures 0 and 1. Elapsed time is the start of picture 1, not its end, so 9/25
  // of the 10/25 remain.
  EXPECT_EQ(harness.onQueue([&] { return s.elapsedTime(); }), MediaTime::make(1, 25));
  EXPECT_EQ(harness.onQueue([&] { return s.remainingTime(); }), MediaTime::make(9, 25));
  EXPECT_EQ(harness.onQueue([&] { return s.playbackDuration(); }), MediaTime::make(10, 25));
}

TEST(DecompressionSessionHandOutTest, EndsWhenTheLastPictureIsTaken) {
  SessionHarness harness(fakeMovie(MediaTime::make(1, 25), 4));
  ASSERT_TRUE(harness.start());
  // Waiting for the decoding to end, not just for Ready, means that the fifth pull finds nothing
  // because the movie is over.
  ASSERT_TRUE(harness.delegate().waitFor(Report::DecompressedAll));
  EXPECT_EQ(handOut(harness, 5), (std::vector<int32_t>{0, 1, 2, 3, -1}));
  EXPECT_TRUE(harness.onQueue([&] { return harness.session().isFinishedPlaying(); }));
}

// Decode order I0 P3 B1 B2 P6 B4 B5 …: the P picture comes first and its time waits as out of order.
struct FailureCase {
  const char* name;
  // Picture numbers for which the fake decoder reports a failure instead of a picture.
  std::set<int32_t> failing;
  // How many pictures the decoder keeps back; 0 hands each out from its own decode call, in decode
  // order.
  size_t delay;
  friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

class PresentationOrderTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(PresentationOrderTest, KeepsEveryFrameNumber) {
  const FailureCase& c = GetParam();
  ScopedLogRecorder log;
  FakeDecoder::Script decoder;
  decoder.failingMarkers = c.failing;
  decoder.delay = c.delay;
  SessionHarness harness(fakeMovie(MediaTime::make(1001, 30000), 40, true), decoder);
  ASSERT_TRUE(harness.start());
  ASSERT_TRUE(harness.delegate().waitFor(Report::Ready));
  std::vector<int64_t> times;
  std::vector<int32_t> markers;
  for (int i = 0; i < 40; ++i) {
    SampleBuffer::Ptr picture = harness.pull();
    ASSERT_TRUE(picture) << "frame " << i;
    // Raw ticks at a timescale of 30000, so picture i is expected at i × 1001, picture 4 at 4004.
    times.push_back(picture->presentationTimeStamp().value());
    markers.push_back(markerOf(*picture));
  }
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(times[size_t(i)], int64_t(i) * 1001) << "frame " << i;
    if (c.failing.count(i)) {
      // A copy of a decoded picture stands in: of a direct neighbour, or along a run of failures.
      EXPECT_FALSE(c.failing.count(markers[size_t(i)])) << "frame " << i << " shows " << markers[size_t(i)];
      if (c.failing.size() <= 2) {
        EXPECT_LE(std::abs(markers[size_t(i)] - i), int(c.failing.size())) << "frame " << i;
      }
    } else {
      EXPECT_EQ(markers[size_t(i)], i);
    }
  }
  // A picture here would mean that a copy was added beside a frame instead of in place of a
  // missing one.
  EXPECT_FALSE(harness.onQueue([&] { return harness.session().nextVideoSampleBuffer(); }));
  harness.session().discard();
  // The log names frames by their ticks, so the failure of picture 4 is looked up as frame 4004.
  for (int32_t failed : c.failing) {
    EXPECT_FALSE(
        log.writtenMatching(QStringLiteral("Frame %1 could not be decoded. Frame ").arg(int64_t(failed) * 1001))
            .isEmpty())
        << failed;
  }
}

// Pictures 10 and 11 are decoded after both 9 and 12, so decoded P pictures enclose the failed
// pair. The run from 20 to 35 takes in P and B pictures alike and leaves 19 and 36 as the nearest
// decoded ones.
INSTANTIATE_TEST_SUITE_P(
    Failures, PresentationOrderTest,
    ::testing::Values(FailureCase{"NoFailure", {}, 0},
                      // Its neighbours were decoded: copied at once.
                      FailureCase{"FailedB", {4}, 0},
                      // Decoded before its neighbours: filled when gap filling reaches its time.
                      FailureCase{"FailedP", {3}, 0}, FailureCase{"TwoFailedB", {10, 11}, 0},
                      // Decoding fails from picture 20 to 35: copies carry the run.
                      FailureCase{"FailsMidway", {20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35}, 0},
                      // Presentation order out of a decoder that keeps pictures back.
                      FailureCase{"DelayingDecoder", {}, 6}, FailureCase{"DelayingDecoderFailedB", {7}, 6}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(DecompressionSessionOrderTest, HoldsBackAsManyPicturesAsTimesAreOutOfOrder) {
  // Only I0 and P3 are there: P3's time is out of order, so only I0 may leave.
  auto reader = fakeMovie(MediaTime::make(1, 25), 10, true);
  reader->setAvailable(2);
  FakeDecoder::Script decoder;
  decoder.framesNeeded = 1;
  SessionHarness harness(reader, decoder);
  ASSERT_TRUE(harness.start());
  ASSERT_TRUE(harness.delegate().waitFor(Report::Ready));
  // With one frame needed, Ready does not prove that P3 is in the buffer yet, so the count is
  // awaited.
  ASSERT_TRUE(waitUntil([&] { return harness.session().bufferedPictureCount() == 2; }));
  EXPECT_EQ(harness.session().unorderedPresentationTimeCount(), 1);
  SampleBuffer::Ptr first = harness.onQueue([&] { return harness.session().nextVideoSampleBuffer(); });
  ASSERT_TRUE(first);
  EXPECT_EQ(markerOf(*first), 0);
  // P3 is buffered but stays, since handing it out now would leave B1 and B2 no place before it.
  EXPECT_FALSE(harness.onQueue([&] { return harness.session().nextVideoSampleBuffer(); }));
  reader->openGate();
  EXPECT_EQ(handOut(harness, 9), range(1, 9));
}

TEST(DecompressionSessionOrderTest, GivesUntimedPicturesTheNextExpectedTime) {
  ScopedLogRecorder log;
  FakeDecoder::Script decoder;
  // Picture 5 leaves the decoder with an invalid presentation time. In decode order it comes after
  // P6 and B4, so the next expected time is the one it lacks.
  decoder.untimedMarkers = {5};
  decoder.framesNeeded = 1;
  SessionHarness harness(fakeMovie(MediaTime::make(1, 25), 12, true), decoder);
  ASSERT_TRUE(harness.start());
  ASSERT_TRUE(harness.delegate().waitFor(Report::DecompressedAll));
  std::vector<int64_t> times;
  for (int i = 0; i < 12; ++i) {
    SampleBuffer::Ptr picture = harness.pull();
    ASSERT_TRUE(picture) << i;
    times.push_back(picture->presentationTimeStamp().value());
  }
  std::vector<int64_t> expected;
  for (int64_t i = 0; i < 12; ++i) expected.push_back(i);
  EXPECT_EQ(times, expected);
  EXPECT_FALSE(log.writtenMatching(QStringLiteral("Reordering a frame at 5 for ")).isEmpty());
}

TEST(DecompressionSessionOrderTest, APictureWithoutDurationFillsNoGaps) {
  // Picture 3 says it lasts nothing and comes with a decode time far ahead.
  FakeReader::Script script;
  script.frameDuration = MediaTime::make(1, 25);
  script.samples = movie(8, 1, false);
  // Without B pictures the index is the picture number. The decode time lies a million ticks
  // ahead, and filling towards it in steps of zero length would never arrive.
  script.samples[3].dts = 1000000;
  FakeDecoder::Script decoder;
  decoder.zeroDurationMarkers = {3};
  decoder.framesNeeded = 1;
  SessionHarness harness(std::make_shared<FakeReader>(script), decoder);
  ASSERT_TRUE(harness.start());
  ASSERT_TRUE(harness.delegate().waitFor(Report::DecompressedAll));
  EXPECT_EQ(handOut(harness, 8), range(0, 7));
}

// Scrubbing.

TEST(DecompressionSessionScrubTest, QuickScrubAnswersNothingUntilItsFirstPicture) {
  auto reader = fakeMovie(MediaTime::make(1, 25), 100);
  SessionHarness harness(reader);
  ASSERT_TRUE(harness.start([](VNKDecompressionSession& s) { s.setReadAheadBufferInSeconds(1); }));
  ASSERT_TRUE(harness.delegate().waitFor(Report::Ready));
  ASSERT_TRUE(harness.settle());
  // A gate of 0 lets the seek happen but gives no samples from the new position, which holds the
  // session between the scrub and its first picture.
  reader->setGateAfterSeek(0);
  harness.onQueue([&] { harness.session().scrubToTime(2.0, true, false); });
  ASSERT_TRUE(waitUntil([&] { return reader->seeks() == 1; }));
  // Status stays Ready while the scrub waits, so the empty answer below does not mean the end, and
  // no second Ready report may go out yet.
  EXPECT_EQ(harness.session().status(), SessionStatusReady);
  EXPECT_FALSE(harness.onQueue([&] { return harness.session().nextVideoSampleBuffer(); }));
  EXPECT_EQ(harness.delegate().count(Report::Ready), 1);

  reader->setGateAfterSeek(std::nullopt);
  reader->openGate();
  ASSERT_TRUE(harness.delegate().waitFor(Report::Ready, 2));
  SampleBuffer::Ptr picture = harness.onQueue([&] { return harness.session().nextVideoSampleBuffer(); });
  ASSERT_TRUE(picture);
  EXPECT_EQ(markerOf(*picture), 50);
  // One picture's allowance: little more than the picture at the new position is decoded.
  ASSERT_TRUE(harness.settle());
  // 25 is the second of read-ahead asked for above, 30 the margin for what the scrub itself reads.
  EXPECT_LE(harness.session().numberOfFramesRead(), 25 + 30);
}

TEST(DecompressionSessionScrubTest, QuickScrubReportsReadyWithADecoderThatKeepsPicturesBack) {
  FakeDecoder::Script decoder;
  // With 8 kept back, picture 100 comes out when 108 is decoded. A quick scrub that stopped
  // feeding the decoder after one picture would wait for ever.
  decoder.delay = 8;
  SessionHarness harness(fakeMovie(MediaTime::make(1, 25), 200), decoder);
  ASSERT_TRUE(harness.start([](VNKDecompressionSession& s) { s.setReadAheadBufferInSeconds(1); }));
  ASSERT_TRUE(harness.delegate().waitFor(Report::Ready));
  ASSERT_TRUE(harness.settle());
  harness.onQueue([&] { harness.session().scrubToTime(4.0, true, false); });
  ASSERT_TRUE(harness.delegate().waitFor(Report::Ready, 2));
  SampleBuffer::Ptr picture = harness.onQueue([&] { return harness.session().nextVideoSampleBuffer(); });
  ASSERT_TRUE(picture);
  EXPECT_EQ(markerOf(*picture), 100);
}

TEST(DecompressionSessionScrubTest, FullScrubRefillsAndReportsReadyAgain) {
  SessionHarness harness(fakeMovie(MediaTime::make(1, 25), 120));
  ASSERT_TRUE(harness.start([](VNKDecompressionSession& s) {
    s.setReadAheadBufferInSeconds(1);
    s.setOutputFrameDuration(MediaTime::make(1, 50));
  }));
  ASSERT_TRUE(harness.delegate().waitFor(Report::Ready));
  harness.pull();
  harness.pull();
  harness.onQueue([&] { harness.session().scrubToTime(3.0, false, false); });
  ASSERT_TRUE(harness.delegate().waitFor(Report::Ready, 2));
  EXPECT_EQ(harness.session().status(), SessionStatusReady);
  // The conversion starts afresh at the new position: 25 on 50 repeats every picture.
  EXPECT_EQ(handOut(harness, 6), (std::vector<int32_t>{75, 75, 76, 76, 77, 77}));
  // Position is the time of picture 77, 3.08 s, not a count of output frames, which would give 3.0
  // + 5/50 = 3.1 s.
  EXPECT_EQ(harness.onQueue([&] { return harness.session().elapsedTime(); }), MediaTime::make(77, 25));
}

TEST(DecompressionSessionScrubTest, ScrubBackAfterTheEndReadsAgain) {
  SessionHarness harness(fakeMovie(MediaTime::make(1, 25), 20));
  ASSERT_TRUE(harness.start());
  ASSERT_TRUE(harness.delegate().waitFor(Report::DecompressedAll));
  // All twenty pictures, 0.8 s in total, are decoded by now, so the scrub has to start the reading
  // again, from picture 10.
  harness.onQueue([&] { harness.session().scrubToTime(0.4, false, false); });
  ASSERT_TRUE(harness.delegate().waitFor(Report::DecompressedAll, 2));
  ASSERT_TRUE(harness.delegate().waitFor(Report::Ready, 2));
  EXPECT_EQ(handOut(harness, 3), (std::vector<int32_t>{10, 11, 12}));
}

TEST(DecompressionSessionScrubTest, IsIgnoredBeforeBufferingAndAfterAStop) {
  auto reader = fakeMovie(MediaTime::make(1, 25), 20);
  SessionHarness harness(reader);
  ASSERT_TRUE(harness.delegate().waitFor(Report::Initialized));
  harness.onQueue([&] { harness.session().scrubToTime(0.4, false, false); });
  EXPECT_EQ(harness.session().status(), SessionStatusInitialized);
  ASSERT_TRUE(harness.start());
  harness.onQueue([&] { harness.session().stopBuffering(); });
  harness.onQueue([&] { harness.session().scrubToTime(0.4, false, false); });
  harness.session().discard();
  // One look at the end covers both scrubs: neither may have reached the reader.
  EXPECT_EQ(reader->seeks(), 0);
}

}  // namespace
