// The decompression session on the generated media, through the real readers and decoders.
#include <gtest/gtest.h>

#include "DecompressionSessionTestSupport.h"
#include "LogRecorder.h"

using namespace DecompressionSessionTestSupport;

namespace {

// Plays movie, sound and image files through the session and its own decoders, and checks which
// pictures and sound come out. readerFor() opens a fixture in a watched reader, which the harness
// needs to tell when the loops have paused; passing std::nullopt as the decoder script selects the
// session's own decoder. These pictures carry no marker, so handOut() works out their numbers from
// their times, and pictureDigests() lets their content be compared. A test starts the session,
// waits for reports, and then looks at what was buffered or handed out.
std::shared_ptr<VNKAssetReader> readerFor(const QString& name) {
  return watchedReaderFor(TestSupport::mediaFixtureURL(name));
}

// The source picture numbers of the next `frames` output frames (-1 for none), from each picture's
// time on its own frame grid.
std::vector<int64_t> handOut(SessionHarness& harness, int frames) {
  std::vector<int64_t> numbers;
  for (int i = 0; i < frames; ++i) {
    SampleBuffer::Ptr picture = harness.pull();
    if (!picture) {
      numbers.push_back(-1);
      continue;
    }
    const MediaTime pts = picture->presentationTimeStamp();
    const MediaTime length = picture->duration();
    // The time is put on the scale of the picture's length and divided by it: 7007/30000 with a
    // length of 1001/30000 gives picture 7. Rounding matters where the two scales differ, since
    // the division drops any remainder. A picture without a length gives -2, which no expected
    // list holds, so the comparison fails instead of the code dividing by zero.
    numbers.push_back(
        length.value() > 0
            ? pts.convertScale(length.timescale(), MediaTime::RoundingMethod::RoundHalfAwayFromZero).value() /
                  length.value()
            : -2);
  }
  return numbers;
}

std::vector<int64_t> range(int64_t first, int64_t last, std::vector<int64_t> repeats = {}, int64_t step = 1) {
  std::vector<int64_t> values;
  for (int64_t i = first; i <= last; i += step) {
    values.push_back(i);
    if (std::count(repeats.begin(), repeats.end(), i)) values.push_back(i);
  }
  return values;
}

struct MediaConversionCase {
  const char* name;
  const char* file;
  MediaTime outputFrameDuration;
  std::vector<int64_t> expected;
  friend void PrintTo(const MediaConversionCase& c, std::ostream* os) { *os << c.name; }
};

class DecompressionSessionMediaConversionTest : public ::testing::TestWithParam<MediaConversionCase> {};

TEST_P(DecompressionSessionMediaConversionTest, HandsOutTheExpectedPictures) {
  const MediaConversionCase& c = GetParam();
  SessionHarness harness(readerFor(c.file), std::nullopt);
  ASSERT_TRUE(harness.start([&](VNKDecompressionSession& s) {
    s.setDecompressSize(QSizeF(160, 90));
    s.setOutputFrameDuration(c.outputFrameDuration);
  }));
  ASSERT_TRUE(harness.delegate().waitFor(Report::Ready));
  EXPECT_EQ(handOut(harness, int(c.expected.size())), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, DecompressionSessionMediaConversionTest,
    ::testing::Values(
        MediaConversionCase{"25_on_25", "rate_25.mov", MediaTime::make(1, 25), range(0, 74)},
        MediaConversionCase{"2997_on_25",
                            "rate_2997.mov",
                            MediaTime::make(1, 25),
                            {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 13, 14, 15, 16, 17, 19, 20}},
        MediaConversionCase{"50_on_25", "rate_50.mov", MediaTime::make(1, 25), range(0, 98, {}, 2)},
        MediaConversionCase{"60_on_24", "rate_60.mov", MediaTime::make(1, 24), {0, 2, 5, 7, 10, 12, 15, 17, 20, 22}},
        MediaConversionCase{"23976_on_25", "rate_23976.mov", MediaTime::make(1, 25), range(0, 50, {23, 46})},
        MediaConversionCase{"25_on_2997", "rate_25.mov", MediaTime::make(1001, 30000), range(0, 20, {5, 10, 15})}),
    [](const ::testing::TestParamInfo<MediaConversionCase>& info) { return std::string(info.param.name); });

struct PausedSeekCase {
  const char* name;
  double seconds;
  int64_t target;  // the picture at `seconds`
};

class DecompressionSessionPausedSeekTest : public ::testing::TestWithParam<PausedSeekCase> {};

// A seek while paused (a quick scrub to the nearest key picture) and the resume (a precise scrub
// to the same time) on a long-GOP file: the pictures the decoder still held from the quick scrub
// go with the flush, and every picture from the target to the end comes once.
TEST_P(DecompressionSessionPausedSeekTest, ResumeHandsOutEveryPictureOnceFromTheTarget) {
  const PausedSeekCase& c = GetParam();
  SessionHarness harness(readerFor("play_b.mov"), std::nullopt);
  ASSERT_TRUE(harness.start([](VNKDecompressionSession& s) { s.setDecompressSize(QSizeF(160, 90)); }));
  ASSERT_TRUE(harness.delegate().waitFor(Report::Ready));
  EXPECT_EQ(handOut(harness, 4), range(0, 3));

  harness.onQueue([&] { harness.session().scrubToTime(c.seconds, true, false); });
  ASSERT_TRUE(harness.delegate().waitFor(Report::Ready, 2));
  // Settling lets the decoder take in what follows the quick scrub, so that the precise scrub
  // finds pictures from the old position to flush.
  ASSERT_TRUE(harness.settle());
  harness.onQueue([&] { harness.session().scrubToTime(c.seconds, false, true); });
  ASSERT_TRUE(harness.delegate().waitFor(Report::Ready, 3));
  // The movie has 50 pictures: from 25 there are 25 left, from 10 there are 40. A leftover from
  // the quick scrub would show up as a number out of place.
  EXPECT_EQ(handOut(harness, int(50 - c.target)), range(c.target, 49));
}

INSTANTIATE_TEST_SUITE_P(LongGOP, DecompressionSessionPausedSeekTest,
                         ::testing::Values(PausedSeekCase{"IntoTheSecondGOP", 1.0, 25},
                                           PausedSeekCase{"IntoTheFirstGOP", 0.4, 10}),
                         [](const auto& info) { return std::string(info.param.name); });

// The digests of the next `frames` pictures handed out; a missing picture ends the list.
QStringList pictureDigests(SessionHarness& harness, int frames) {
  QStringList digests;
  for (int i = 0; i < frames; ++i) {
    SampleBuffer::Ptr picture = harness.pull();
    // Stopping early shortens the list, so a caller has to check its size to notice missing
    // pictures.
    if (!picture || !picture->imageBuffer()) break;
    digests << TestSupport::pictureMD5(*picture->imageBuffer());
  }
  return digests;
}

// A movie shorter than the read-ahead is decoded whole at once: its decoder (and the decoder's
// threads and buffers) goes then, while its pictures wait; a scrub back takes a new decoder and
// hands out the same pictures again.
TEST(DecompressionSessionMediaTest, LetsItsDecoderGoOnceEveryPictureIsDecoded) {
  SessionHarness harness(readerFor("play_b.mov"), std::nullopt);
  ASSERT_TRUE(harness.start([](VNKDecompressionSession& s) { s.setDecompressSize(QSizeF(160, 90)); }));
  EXPECT_TRUE(harness.session().holdsDecoder());
  ASSERT_TRUE(harness.delegate().waitFor(Report::DecompressedAll));
  // Once all is decoded, settling waits for the reading loop's last step to run, and the decoder
  // is looked for after that.
  ASSERT_TRUE(harness.settle());
  EXPECT_FALSE(harness.session().holdsDecoder());
  const QStringList first = pictureDigests(harness, 50);
  // Without this count, two empty lists would pass the comparison at the end.
  EXPECT_EQ(first.size(), 50);

  harness.onQueue([&] { harness.session().scrubToTime(0, false, true); });
  ASSERT_TRUE(harness.delegate().waitFor(Report::DecompressedAll, 2));
  ASSERT_TRUE(harness.settle());
  EXPECT_FALSE(harness.session().holdsDecoder());
  EXPECT_EQ(pictureDigests(harness, 50), first);
}

TEST(DecompressionSessionMediaTest, PlaysAMovieToTheEndWithItsSound) {
  SessionHarness harness(readerFor("rate_25.mov"), std::nullopt);
  ASSERT_TRUE(harness.delegate().waitFor(Report::Initialized));
  EXPECT_EQ(harness.session().content(), SessionContentHasAudio);
  ASSERT_TRUE(harness.start([](VNKDecompressionSession& s) { s.setDecompressSize(QSizeF(160, 90)); }));
  ASSERT_TRUE(harness.delegate().waitFor(Report::DecompressedAll));
  ASSERT_TRUE(harness.delegate().waitFor(Report::Ready));
  int pictures = 0;
  int audible = 0;
  // Eighty turns for 75 pictures, so the movie has to end the loop itself.
  for (int frame = 0; frame < 80; ++frame) {
    SampleBuffer::Ptr picture = harness.pull();
    if (!picture) break;
    ++pictures;
    EXPECT_EQ(picture->imageBuffer()->width(), 160);
    // 1920 frames are one picture's worth of sound, 48000 / 25, at 4 bytes each for 16-bit stereo.
    // The samples are read inside the block, on the delegate queue, and a null answer counts as
    // silence.
    audible += harness.onQueue([&] {
      const uint8_t* samples = harness.session().nextAudioSamples(1920);
      return samples && std::any_of(samples, samples + 1920 * 4, [](uint8_t byte) { return byte != 0; });
    });
  }
  EXPECT_EQ(pictures, 75);
  EXPECT_EQ(audible, 75);
  EXPECT_TRUE(harness.session().isFinishedPlaying());
  EXPECT_EQ(harness.delegate().count(Report::ReadAll), 1);
}

TEST(DecompressionSessionMediaTest, ReadingPausesAfterTheSoundHasEnded) {
  // Sound for the first second of five; a one-second read-ahead.
  SessionHarness harness(readerFor("audio_ends_early.mov"), std::nullopt);
  ASSERT_TRUE(harness.start([](VNKDecompressionSession& s) {
    s.setReadAheadBufferInSeconds(1);
    s.setDecompressSize(QSizeF(160, 90));
  }));
  ASSERT_TRUE(harness.delegate().waitFor(Report::Ready));
  // 45 pictures are 1.8 s, well past the end of the sound at 1 s, so the buffered sound has run
  // dry by then.
  for (int frame = 0; frame < 45; ++frame) {
    ASSERT_TRUE(harness.pull()) << frame;
    harness.onQueue([&] { harness.session().nextAudioSamples(1920); });
  }
  ASSERT_TRUE(harness.settle());
  EXPECT_EQ(harness.session().status(), SessionStatusReady);
  // Five seconds at 25 per second hold 125 pictures. Reading that waited for a further second of
  // sound would run through them all, as none is left to come.
  EXPECT_LT(harness.session().numberOfFramesRead(), 125);
}

TEST(DecompressionSessionMediaTest, AnInPointPastTheEndStillPlaysAndEnds) {
  SessionHarness harness(readerFor("rate_25.mov"), std::nullopt);
  ASSERT_TRUE(harness.start([](VNKDecompressionSession& s) {
    s.setInPoint(100);
    s.setStartPosition(200);
    s.setDecompressSize(QSizeF(160, 90));
  }));
  ASSERT_TRUE(harness.delegate().waitFor(Report::DecompressedAll));
  ASSERT_TRUE(harness.delegate().waitFor(Report::Ready));
  // The limit of 100 keeps a session that never ends from hanging the test.
  int pictures = 0;
  while (harness.pull() && pictures < 100) ++pictures;
  EXPECT_GT(pictures, 0);
  EXPECT_TRUE(harness.session().isFinishedPlaying());
}

TEST(DecompressionSessionMediaTest, AMovieCutShortEndsWhereItsDataEnds) {
  SessionHarness harness(readerFor("short_real.mov"), std::nullopt);
  ASSERT_TRUE(harness.start([](VNKDecompressionSession& s) { s.setDecompressSize(QSizeF(160, 90)); }));
  ASSERT_TRUE(harness.delegate().waitFor(Report::DecompressedAll));
  ASSERT_TRUE(harness.delegate().waitFor(Report::Ready));
  int pictures = 0;
  while (harness.pull() && pictures < 100) ++pictures;
  EXPECT_GT(pictures, 0);
  // Some pictures but fewer than 50: the exact number is left open, and the session must still
  // count as finished.
  EXPECT_LT(pictures, 50);
  EXPECT_TRUE(harness.session().isFinishedPlaying());
}

TEST(DecompressionSessionMediaTest, AnAudioFileIsReadyWithABlackPicture) {
  SessionHarness harness(readerFor("tone.wav"), std::nullopt);
  ASSERT_TRUE(harness.start([](VNKDecompressionSession& s) { s.setDecompressSize(QSizeF(64, 36)); }));
  ASSERT_TRUE(harness.delegate().waitFor(Report::Ready));
  EXPECT_EQ(harness.session().content(), SessionContentHasAudio);
  EXPECT_GE(harness.session().audioSamplesBuffered(), 4004);
  EXPECT_EQ(harness.session().bufferedPictureCount(), 1);
  // The status is still Ready, so the report did not have to wait for the end of the file.
  EXPECT_EQ(harness.session().status(), SessionStatusReady);
}

TEST(DecompressionSessionMediaTest, AShortAudioFileIsReadyOnlyAtTheEnd) {
  SessionHarness harness(readerFor("short_tone.wav"), std::nullopt);
  ASSERT_TRUE(harness.start([](VNKDecompressionSession& s) { s.setDecompressSize(QSizeF(64, 36)); }));
  ASSERT_TRUE(harness.delegate().waitFor(Report::Ready));
  // The order matters: 3000 frames fall short of the 4004 asked for in the test above, so Ready
  // comes last, once the end of the file has settled that no more sound will follow.
  EXPECT_EQ(harness.delegate().reports(),
            (std::vector<Report>{Report::Initialized, Report::ReadAll, Report::DecompressedAll, Report::Ready}));
  EXPECT_EQ(harness.session().audioSamplesBuffered(), 3000);
  EXPECT_EQ(harness.session().bufferedPictureCount(), 0);
}

TEST(DecompressionSessionMediaTest, AStillImageOfFiveSecondsEndsAfterThem) {
  SessionHarness harness(readerFor("still.tiff"), std::nullopt);
  ASSERT_TRUE(harness.start([](VNKDecompressionSession& s) {
    s.setDecompressSize(QSizeF(160, 90));
    s.setDuration(MediaTime::make(5, 1));
  }));
  ASSERT_TRUE(harness.delegate().waitFor(Report::DecompressedAll));
  ASSERT_TRUE(harness.delegate().waitFor(Report::ReadAll));
  ASSERT_TRUE(harness.delegate().waitFor(Report::Ready));
  EXPECT_TRUE(harness.session().isStillImage());
  // Pictures are taken without settling, as everything is decoded already; the limit of 200 stops
  // a still that would repeat without end.
  int pictures = 0;
  while (pictures < 200 && harness.onQueue([&] { return harness.session().nextVideoSampleBuffer(); })) ++pictures;
  // 126 is 5 × 25 + 1, one picture more than five seconds hold at 25 per second.
  EXPECT_EQ(pictures, 126);
  EXPECT_TRUE(harness.session().isFinishedPlaying());
}

}  // namespace
