// Reading and buffering on a scripted reader and decoder: sizes, the pause rules, audio-only and
// still items, the ends of reading, stop and discard, and input that goes wrong.
#include <gtest/gtest.h>

#include "DecompressionSessionTestSupport.h"
#include "LogRecorder.h"
#include "VNKLiveAssetReader.h"

using namespace DecompressionSessionTestSupport;

namespace {

// Builds a scripted movie reader whose sound covers only the first `audioPictures` pictures, 1920
// frames each, which is one picture's worth of 48 kHz sound at 25 pictures a second. Tests with
// sound therefore use a frame duration of 1/25.
std::shared_ptr<FakeReader> fakeMovie(const MediaTime& frameDuration, int32_t count, int32_t audioPictures = 0,
                                      int32_t kind = VNKAssetTypeQuickTime) {
  FakeReader::Script script;
  script.kind = kind;
  script.frameDuration = frameDuration;
  script.samples = movie(count, frameDuration.value(), false, audioPictures, 1920);
  // The track count follows from the sound asked for: with `audioPictures` at 0 the reader reports
  // no audio track at all, which is what the SessionContentNoAudioTrack cases rely on.
  script.audioTracks = audioPictures > 0 ? 1 : 0;
  return std::make_shared<FakeReader>(script);
}

// A reader with sound only, in `count` buffers of `frames` frames each, so the total is their
// product: fakeSound(3, 1000) holds 3000 frames.
std::shared_ptr<FakeReader> fakeSound(int32_t count, int64_t frames, bool stallAtEnd = false) {
  FakeReader::Script script;
  script.kind = VNKAssetTypeAudioOnly;
  script.audioTracks = 1;
  script.samples = sound(count, frames);
  script.stallAtEnd = stallAtEnd;
  return std::make_shared<FakeReader>(script);
}

// Sizes.

struct CapacityCase {
  // Doubles as the suffix of the generated test name, so it must be unique and hold only letters,
  // digits and underscores; hence "25_half_s" rather than a decimal point.
  const char* name;
  MediaTime frameDuration;
  double readAhead;
  int32_t capacity;
  // GoogleTest finds this by argument-dependent lookup and prints the name on failure instead of
  // the raw bytes of the struct.
  friend void PrintTo(const CapacityCase& c, std::ostream* os) { *os << c.name; }
};

class DecompressionSessionCapacityTest : public ::testing::TestWithParam<CapacityCase> {};

// The capacity is the read-ahead divided by the frame duration, as a whole number: 10 s at
// 1001/30000 is 299.7, so 300. At 24 pictures a second one second gives 24, which is raised to the
// minimum of 25. With no percentage set, the allowance equals the capacity.
TEST_P(DecompressionSessionCapacityTest, FollowsTheRateAndTheReadAhead) {
  const CapacityCase& c = GetParam();
  SessionHarness harness(fakeMovie(c.frameDuration, 10));
  ASSERT_TRUE(harness.start([&](VNKDecompressionSession& s) { s.setReadAheadBufferInSeconds(c.readAhead); }));
  EXPECT_EQ(harness.session().videoBufferQueueCapacity(), c.capacity);
  EXPECT_EQ(harness.session().allowedBufferSize(), c.capacity);
}

INSTANTIATE_TEST_SUITE_P(Rates, DecompressionSessionCapacityTest,
                         ::testing::Values(CapacityCase{"25_10s", MediaTime::make(1, 25), 10, 250},
                                           CapacityCase{"2997_10s", MediaTime::make(1001, 30000), 10, 300},
                                           CapacityCase{"24_1s", MediaTime::make(1, 24), 1, 25},
                                           // Kept as 1 s.
                                           CapacityCase{"25_half_s", MediaTime::make(1, 25), 0.5, 25},
                                           // Never below 25 frames.
                                           CapacityCase{"10_1s", MediaTime::make(1, 10), 1, 25}),
                         [](const ::testing::TestParamInfo<CapacityCase>& info) {
                           return std::string(info.param.name);
                         });

// A share strictly between 0 and 1 scales the capacity of 250: 0.05 gives 12.5, rounded to 13. The
// decoder's need is the lower bound, so the same share with 20 frames needed gives 20. Shares of 0
// or less, and of 1 or more, allow the whole capacity.
TEST(DecompressionSessionAllowanceTest, TakesShareOfTheCapacityOrWhatTheDecoderNeeds) {
  struct Case {
    double percentage;
    int64_t framesNeeded;
    int32_t allowed;
  };
  for (const Case& c : {Case{0, 3, 250}, Case{1.5, 3, 250}, Case{-0.1, 3, 250}, Case{0.05, 3, 13}, Case{0.05, 20, 20},
                        Case{1, 3, 250}}) {
    SCOPED_TRACE(c.percentage);
    FakeDecoder::Script decoder;
    decoder.framesNeeded = c.framesNeeded;
    SessionHarness harness(fakeMovie(MediaTime::make(1, 25), 10), decoder);
    ASSERT_TRUE(harness.start());
    // The share is changed on the session's queue and after the start, so the allowance has to be
    // worked out anew rather than fixed when buffering begins.
    harness.onQueue([&] { harness.session().setAllowedBufferPercentage(c.percentage); });
    EXPECT_EQ(harness.session().allowedBufferSize(), c.allowed);
  }
}

TEST(DecompressionSessionAllowanceTest, ReadingPausesAtTheAllowanceAndResumesWhenItGrows) {
  auto reader = fakeMovie(MediaTime::make(1, 25), 200);
  // Holds every sample back until the smaller allowance is set. Otherwise the reading loop could
  // already have gone past 25 pictures under the full allowance of 250.
  reader->setAvailable(0);
  SessionHarness harness(reader);
  ASSERT_TRUE(harness.start());
  // A tenth of the capacity of 250 allows 25 pictures. The later change to 0.5 allows 125, still
  // well below the 200 the reader has, so both pauses come from the allowance and not from the end
  // of the clip.
  harness.onQueue([&] { harness.session().setAllowedBufferPercentage(0.1); });
  reader->openGate();
  ASSERT_TRUE(harness.delegate().waitFor(Report::Ready));
  // The loops meet only through their flags: the decoding loop's resume, decided on a count taken
  // just before the reading loop's pause, reads one sample more. Both outcomes are real.
  ASSERT_TRUE(harness.settle());
  EXPECT_GE(harness.session().numberOfFramesBuffered(), 25);
  EXPECT_LE(harness.session().numberOfFramesBuffered(), 26);
  harness.onQueue([&] { harness.session().setAllowedBufferPercentage(0.5); });
  // Nothing is pulled in between, so the growth from about 25 to about 125 pictures can only come
  // from the larger allowance waking the paused reading loop.
  ASSERT_TRUE(harness.settle());
  EXPECT_GE(harness.session().numberOfFramesBuffered(), 125);
  EXPECT_LE(harness.session().numberOfFramesBuffered(), 126);
}

// Starting.

TEST(DecompressionSessionStartTest, RefusesUnlessInitializedWithAValidReaderAndADecoder) {
  {
    // Nothing can be read: the session stays buffering.
    auto reader = fakeMovie(MediaTime::make(1, 25), 10);
    reader->setAvailable(0);
    SessionHarness harness(reader);
    ASSERT_TRUE(harness.start());
    // A second start while buffering is refused and leaves the running session as it was. The gate
    // stays closed so that the status cannot move on to ready before it is checked.
    EXPECT_FALSE(harness.onQueue([&] { return harness.session().startBuffering(); }));
    EXPECT_EQ(harness.session().status(), SessionStatusBuffering);
  }
  {
    FakeReader::Script script;
    script.valid = false;
    SessionHarness harness(std::make_shared<FakeReader>(script));
    // An invalid reader still leads to the Initialized report; the failure shows in the content,
    // in isValid() and in the refused start, not in a missing report.
    ASSERT_TRUE(harness.delegate().waitFor(Report::Initialized));
    EXPECT_EQ(harness.session().status(), SessionStatusInitialized);
    EXPECT_EQ(harness.session().content(), SessionContentInvalid);
    EXPECT_FALSE(harness.session().isValid());
    EXPECT_FALSE(harness.onQueue([&] { return harness.session().startBuffering(); }));
  }
  {
    // No decoder for the video.
    SessionHarness harness(fakeMovie(MediaTime::make(1, 25), 10), std::nullopt);
    // Replaces the factory before buffering is asked for. A null decoder makes the start fail and
    // leaves the status at Initialized instead of half started.
    harness.session().setDecoderFactory([](VNKAssetReader&) { return nullptr; });
    ASSERT_TRUE(harness.delegate().waitFor(Report::Initialized));
    EXPECT_FALSE(harness.onQueue([&] { return harness.session().startBuffering(); }));
    EXPECT_EQ(harness.session().status(), SessionStatusInitialized);
  }
}

TEST(DecompressionSessionStartTest, WithoutAReaderReportsInitializedAndIsNotValid) {
  const QUrl url = QUrl::fromLocalFile(TestSupport::makeTempDir("session") + "/nothing.xyz");
  auto queue = DispatchQueue::createSerial(QStringLiteral("com.varnokmedia.test.session"));
  auto delegate = std::make_shared<RecordingDelegate>();
  // Nothing here creates the file and its extension is made up, so the session gets no reader. The
  // delegate must still hear Initialized, or a caller waiting for it would wait for ever.
  auto session = VNKDecompressionSession::initWithFileURL(url, delegate, queue);
  ASSERT_TRUE(delegate->waitFor(Report::Initialized));
  EXPECT_EQ(session->status(), SessionStatusInitialized);
  EXPECT_EQ(session->content(), SessionContentInvalid);
  EXPECT_FALSE(session->isValid());
  // Starts as true so that the check below proves startBuffering() ran and returned false, rather
  // than the block never having run.
  bool started = true;
  queue->sync([&] { started = session->startBuffering(); });
  EXPECT_FALSE(started);
  session->discard();
}

TEST(DecompressionSessionStartTest, ContentFollowsTheAudioTracksForEveryKindOfMovie) {
  struct Case {
    int32_t kind;
    int32_t audioPictures;
    int32_t content;
  };
  for (const Case& c : {Case{VNKAssetTypeQuickTime, 3, SessionContentHasAudio},
                        Case{VNKAssetTypeQuickTime, 0, SessionContentNoAudioTrack},
                        // A reader of no known kind: its sound plays too.
                        Case{VNKAssetTypeUnknown, 3, SessionContentHasAudio},
                        Case{VNKAssetTypeUnknown, 0, SessionContentNoAudioTrack}}) {
    SCOPED_TRACE(c.kind);
    SCOPED_TRACE(c.audioPictures);
    SessionHarness harness(fakeMovie(MediaTime::make(1, 25), 10, c.audioPictures, c.kind));
    ASSERT_TRUE(harness.delegate().waitFor(Report::Initialized));
    EXPECT_EQ(harness.session().content(), c.content);
  }
}

TEST(DecompressionSessionStartTest, AnUnknownKindOfMovieHandsOutItsSound) {
  ScopedLogRecorder log;
  SessionHarness harness(fakeMovie(MediaTime::make(1, 25), 20, 20, VNKAssetTypeUnknown));
  ASSERT_TRUE(harness.start());
  ASSERT_TRUE(harness.delegate().waitFor(Report::DecompressedAll));
  ASSERT_TRUE(harness.settle());
  // All 20 pictures' sound, 38,400 frames, must be in the ring before the first pull; the loop
  // below then takes picture and sound in step.
  EXPECT_EQ(harness.session().audioSamplesBuffered(), 20 * 1920);
  for (int frame = 0; frame < 20; ++frame) {
    ASSERT_TRUE(harness.pull());
    // The scripted sound numbers its frames from 1 to 30,000 and starts over, so a buffer's first
    // sample shows its place: picture 16 starts at frame 30,720, which gives 721. The value is
    // never 0, so silence or a null pointer cannot pass. The samples are looked at inside the
    // block, while the queue is held.
    const bool audible = harness.onQueue([&] {
      const uint8_t* samples = harness.session().nextAudioSamples(1920);
      int16_t first = 0;
      if (samples) std::memcpy(&first, samples, 2);
      return samples && first == int16_t((frame * 1920) % 30000 + 1);
    });
    EXPECT_TRUE(audible) << frame;
  }
  // Any log line that names the ring fails the test, so the sound must have passed through without
  // the ring complaining.
  EXPECT_TRUE(log.writtenMatching(QStringLiteral("Circular Buffer")).isEmpty());
}

// Pausing with audio.

TEST(DecompressionSessionPauseTest, ReadingPausesOnceTheAudioTrackHasEndedBeforeTheVideo) {
  // Sound for the first 5 pictures of 300; a one-second read-ahead: 25 pictures allowed.
  SessionHarness harness(fakeMovie(MediaTime::make(1, 25), 300, 5));
  // One second at 25 pictures a second allows 25 pictures. With the sound gone after picture 5, a
  // pause rule that went on waiting for audio would read all 300.
  ASSERT_TRUE(harness.start([](VNKDecompressionSession& s) { s.setReadAheadBufferInSeconds(1); }));
  ASSERT_TRUE(harness.delegate().waitFor(Report::Ready));
  for (int frame = 0; frame < 100; ++frame) {
    ASSERT_TRUE(harness.pull()) << frame;
    harness.onQueue([&] { harness.session().nextAudioSamples(1920); });
    // One second past the allowance, and the decoding loop's late resume (see above).
    EXPECT_LE(harness.session().numberOfFramesBuffered(), 25 + 25 + 1) << frame;
  }
  EXPECT_EQ(harness.session().status(), SessionStatusReady);
  // 100 pictures pulled plus at most 51 buffered makes about 151 read. Staying below 200 shows
  // that reading paused, rather than running on to the end of the 300.
  EXPECT_LT(harness.session().numberOfFramesRead(), 200);

  // Past the end of the sound a scrub still becomes ready.
  harness.onQueue([&] { harness.session().scrubToTime(8.0, false, false); });
  // Waits for the second Ready, because the first one, from the start, is already recorded and
  // would satisfy a plain wait at once.
  ASSERT_TRUE(harness.delegate().waitFor(Report::Ready, 2));
  SampleBuffer::Ptr picture = harness.pull();
  ASSERT_TRUE(picture);
  // 8 s at 25 pictures a second is picture 200, counted from 0. It lies far beyond the sound,
  // which ends with the fifth picture.
  EXPECT_EQ(markerOf(*picture), 200);
}

// With only two pictures the allowance of 25 is never reached, so reading goes on through all
// 384,000 frames of sound. The ring takes exactly 75 buffers of 1920; the other 125 are dropped
// with a logged error, and the count must stay at what the ring really holds.
TEST(DecompressionSessionPauseTest, AudioBeyondTheRingIsDroppedAndNotCounted) {
  ScopedLogRecorder log;
  // Two pictures, then 200 × 1920 frames of sound; the ring of a one-second read-ahead holds 144,000.
  FakeReader::Script script;
  script.frameDuration = MediaTime::make(1, 25);
  script.audioTracks = 1;
  script.samples = movie(2, 1, false);
  std::vector<FakeSample> audio = sound(200, 1920);
  script.samples.insert(script.samples.end(), audio.begin(), audio.end());
  SessionHarness harness(std::make_shared<FakeReader>(script));
  ASSERT_TRUE(harness.start([](VNKDecompressionSession& s) { s.setReadAheadBufferInSeconds(1); }));
  ASSERT_TRUE(harness.delegate().waitFor(Report::DecompressedAll));
  ASSERT_TRUE(harness.settle());
  EXPECT_EQ(harness.session().audioSamplesBuffered(), 144000);
  EXPECT_FALSE(log.writtenMatching(QStringLiteral("Error: Circular Buffer 'Session output buffer ''")).isEmpty());
}

// Audio-only items.

TEST(DecompressionSessionAudioOnlyTest, IsReadyAt4004FramesWithOneBlackPicture) {
  auto reader = fakeSound(100, 1001);
  // Three buffers of 1001 make 3003 frames, one buffer short of the 4004 that make the session
  // ready. Opening the reader by a single buffer then reaches the threshold exactly.
  reader->setAvailable(3);
  SessionHarness harness(reader, std::nullopt);
  ASSERT_TRUE(harness.start([](VNKDecompressionSession& s) { s.setDecompressSize(QSizeF(64, 36)); }));
  ASSERT_TRUE(waitUntil([&] { return harness.session().audioSamplesBuffered() == 3003; }));
  // An empty block on the serial queue returns only after everything queued earlier has run, so a
  // Ready report already on its way would be counted by the next check.
  harness.queue()->sync([] {});
  EXPECT_EQ(harness.delegate().count(Report::Ready), 0);
  EXPECT_EQ(harness.session().status(), SessionStatusBuffering);

  reader->setAvailable(4);
  ASSERT_TRUE(harness.delegate().waitFor(Report::Ready));
  EXPECT_EQ(harness.session().status(), SessionStatusReady);
  EXPECT_EQ(harness.session().audioSamplesBuffered(), 4004);
  ASSERT_EQ(harness.session().bufferedPictureCount(), 1);
  SampleBuffer::Ptr black = harness.onQueue([&] { return harness.session().nextVideoSampleBuffer(); });
  ASSERT_TRUE(black && black->imageBuffer());
  const PixelBuffer& picture = *black->imageBuffer();
  EXPECT_EQ(picture.width(), 64);
  EXPECT_EQ(picture.pixelFormat(), kPixelFormat_422YpCbCr8);
  // The last of the 36 rows, so the fill must reach the bottom of the picture. In this 4:2:2
  // layout each pair of bytes is chroma 0x80, then luma 0x10, which is black in video range.
  const uint8_t* row = picture.row(35);
  EXPECT_EQ(std::vector<uint8_t>(row, row + 8), (std::vector<uint8_t>{0x80, 0x10, 0x80, 0x10, 0x80, 0x10, 0x80, 0x10}));
  EXPECT_EQ(black->duration(), MediaTime::make(1, 25));
  // The picture stays for every frame.
  EXPECT_TRUE(harness.onQueue([&] { return harness.session().nextVideoSampleBuffer(); }));
  EXPECT_EQ(harness.session().bufferedPictureCount(), 1);
}

TEST(DecompressionSessionAudioOnlyTest, AShortFileIsReadyOnlyAtTheEndWithoutAPicture) {
  // 3000 frames never reach the 4004 needed for an early Ready, so Ready has to come from the end
  // of reading, after ReadAll and DecompressedAll, and no black picture is made.
  SessionHarness harness(fakeSound(3, 1000), std::nullopt);
  ASSERT_TRUE(harness.start([](VNKDecompressionSession& s) { s.setDecompressSize(QSizeF(64, 36)); }));
  ASSERT_TRUE(harness.delegate().waitFor(Report::Ready));
  EXPECT_EQ(harness.delegate().reports(),
            (std::vector<Report>{Report::Initialized, Report::ReadAll, Report::DecompressedAll, Report::Ready}));
  EXPECT_EQ(harness.session().bufferedPictureCount(), 0);
  EXPECT_EQ(harness.session().audioSamplesBuffered(), 3000);
  EXPECT_FALSE(harness.onQueue([&] { return harness.session().nextVideoSampleBuffer(); }));
  // Everything is decompressed by now, but the 3000 frames are still unplayed. Finished playing
  // depends on the ring being used up, not on the end of reading.
  EXPECT_FALSE(harness.session().isFinishedPlaying());
  // The first request leaves 1080 frames, less than the next one asks for. The third comes when no
  // sound is left, and by then the session must count as finished.
  harness.onQueue([&] { harness.session().nextAudioSamples(1920); });
  harness.onQueue([&] { harness.session().nextAudioSamples(1920); });
  harness.onQueue([&] { harness.session().nextAudioSamples(1920); });
  EXPECT_TRUE(harness.session().isFinishedPlaying());
}

// The ring holds 144,000 frames per second of read-ahead, and reading pauses 4004 frames short of
// full so that late buffers still fit: 432,000 gives 427,996. For 10 s the pause comes at 480,000
// instead, far below the ring's room. The reader has 768,000 frames, more than any pause point, so
// it cannot run dry first.
TEST(DecompressionSessionAudioOnlyTest, PausesBelowTheRingsRoomAndResumesAtTheNextRequest) {
  struct Case {
    double readAhead;
    int32_t pauseAt;  // below the ring's room: ring frames − 2 × 2002
    int32_t ringFrames;
  };
  for (const Case& c : {Case{1, 139996, 144000}, Case{3, 427996, 432000}, Case{10, 480000, 1440000}}) {
    SCOPED_TRACE(c.readAhead);
    ScopedLogRecorder log;
    auto reader = fakeSound(400, 1920);
    SessionHarness harness(reader, std::nullopt);
    ASSERT_TRUE(harness.start([&](VNKDecompressionSession& s) {
      s.setReadAheadBufferInSeconds(c.readAhead);
      s.setDecompressSize(QSizeF(64, 36));
    }));
    ASSERT_TRUE(harness.delegate().waitFor(Report::Ready));
    ASSERT_TRUE(harness.settle());
    EXPECT_GE(harness.session().audioSamplesBuffered(), c.pauseAt);
    // The loop checks between buffers, so it can overshoot the mark by less than one buffer of
    // 1920: for one second, 72 buffers hold 138,240 frames and the 73rd brings 140,160.
    EXPECT_LT(harness.session().audioSamplesBuffered(), c.pauseAt + 1920);
    // Taken while reading is paused, so any later growth must come from the resume that the ten
    // requests, 19,200 frames in all, set off.
    const size_t delivered = reader->delivered();
    for (int i = 0; i < 10; ++i) harness.onQueue([&] { harness.session().nextAudioSamples(1920); });
    ASSERT_TRUE(harness.settle());
    EXPECT_GT(reader->delivered(), delivered);
    // A request taken while the loop decides to pause leaves it one request below.
    EXPECT_GE(harness.session().audioSamplesBuffered(), c.pauseAt - 1920);
    EXPECT_LE(harness.session().audioSamplesBuffered(), c.ringFrames);
    EXPECT_TRUE(log.writtenMatching(QStringLiteral("Circular Buffer")).isEmpty());
  }
}

TEST(DecompressionSessionAudioOnlyTest, AQuickScrubReportsReadyOnceItsAudioIsThere) {
  // 200,200 frames are more than the ring of a one-second read-ahead takes, so reading is paused,
  // not finished, when the scrub arrives.
  auto reader = fakeSound(200, 1001);
  SessionHarness harness(reader, std::nullopt);
  ASSERT_TRUE(harness.start([](VNKDecompressionSession& s) {
    s.setReadAheadBufferInSeconds(1);
    s.setDecompressSize(QSizeF(64, 36));
  }));
  ASSERT_TRUE(harness.delegate().waitFor(Report::Ready));
  ASSERT_TRUE(harness.settle());
  harness.onQueue([&] { harness.session().scrubToTime(1.0, true, false); });
  // The second Ready belongs to the scrub. It needs the same 4004 frames as the first start, and
  // the black picture must be there once, not added again.
  ASSERT_TRUE(harness.delegate().waitFor(Report::Ready, 2));
  EXPECT_GE(harness.session().audioSamplesBuffered(), 4004);
  EXPECT_EQ(harness.session().status(), SessionStatusReady);
  EXPECT_EQ(harness.session().bufferedPictureCount(), 1);
}

// Still images.

// A still (the live-event placeholder picture) of `duration`, buffering on a queue of its own;
// `session` is null when it did not start.
struct Still {
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  std::shared_ptr<DispatchQueue> queue = DispatchQueue::createSerial(QStringLiteral("com.varnokmedia.test.session"));
  std::shared_ptr<VNKDecompressionSession> session;

  // The size and the duration are set in the same queue block as the start, so buffering never
  // begins without them. On any failure `session` stays null, and a test must check it before
  // calling pull(), which uses it unchecked.
  explicit Still(const MediaTime& duration) {
    auto made = VNKDecompressionSession::initWithLiveEventAndDelegate(delegate, queue);
    if (!delegate->waitFor(Report::Initialized)) return;
    bool started = false;
    queue->sync([&] {
      made->setDecompressSize(QSizeF(64, 36));
      made->setDuration(duration);
      started = made->startBuffering();
    });
    if (started) session = made;
  }
  // Asks for the next picture on the delegate queue; whether one came.
  bool pull() {
    bool pulled = false;
    queue->sync([&] { pulled = session->nextVideoSampleBuffer() != nullptr; });
    return pulled;
  }
};

TEST(DecompressionSessionStillTest, AStillOfTenSecondsOrMoreSendsItsEndReportsOnceLessThanTenRemain) {
  Still still(MediaTime::make(15, 1));
  ASSERT_TRUE(still.session);
  RecordingDelegate& delegate = *still.delegate;
  ASSERT_TRUE(delegate.waitFor(Report::Ready));
  // The status reaches AllDecompressed early even though the end reports are held back; for a long
  // still the two are separate events.
  ASSERT_TRUE(waitUntil([&] { return still.session->status() == SessionStatusAllDecompressed; }));
  // 5 s pass at 25 frames a second; the reports come with the first picture after that.
  int pictures = 0;
  // Picture 126 is at 125/25 = 5 s and leaves exactly 10 s, which is not yet less than ten.
  // Picture 127, at 5.04 s, leaves 9.96 s and sends the reports. The limit of 200 keeps a missing
  // report from looping for ever.
  while (delegate.count(Report::ReadAll) == 0 && pictures < 200) {
    if (still.pull()) ++pictures;
    // Lets reports queued by this pull run before the loop looks at the count again; otherwise one
    // picture too many could be counted.
    still.queue->sync([] {});
  }
  EXPECT_EQ(pictures, 127);
  ASSERT_TRUE(delegate.waitFor(Report::DecompressedAll));
  // Two more seconds of pictures, then a discard and an emptied queue, give a repeated report
  // every chance to show before the counts are checked.
  for (int i = 0; i < 50; ++i) still.pull();
  still.session->discard();
  still.queue->sync([] {});
  EXPECT_EQ(delegate.count(Report::ReadAll), 1);
  EXPECT_EQ(delegate.count(Report::DecompressedAll), 1);
}

TEST(DecompressionSessionStillTest, AShortStillSendsItsEndReportsAtOnceAndEndsAfterItsDuration) {
  Still still(MediaTime::make(1, 5));
  ASSERT_TRUE(still.session);
  RecordingDelegate& delegate = *still.delegate;
  ASSERT_TRUE(delegate.waitFor(Report::DecompressedAll));
  ASSERT_TRUE(delegate.waitFor(Report::ReadAll));
  ASSERT_TRUE(delegate.waitFor(Report::Ready));
  int pictures = 0;
  // Pulls more often than there are pictures, adding 1 for each one that came, so the count shows
  // where the still stops by itself.
  for (int i = 0; i < 10; ++i) pictures += still.pull();
  // Positions 0 to 5/25 are within 1/5 s.
  EXPECT_EQ(pictures, 6);
  EXPECT_TRUE(still.session->isFinishedPlaying());
  still.session->discard();
}

// Stop and discard.

TEST(DecompressionSessionLifecycleTest, DiscardBeforeBufferingReturnsAtOnce) {
  SessionHarness harness(fakeMovie(MediaTime::make(1, 25), 10));
  ASSERT_TRUE(harness.delegate().waitFor(Report::Initialized));
  // No loop has started, so there is nothing to wait for: the status must be Discarded as soon as
  // the call returns, and it is final, since a later start is refused.
  harness.session().discard();
  EXPECT_EQ(harness.session().status(), SessionStatusDiscarded);
  EXPECT_FALSE(harness.onQueue([&] { return harness.session().startBuffering(); }));
}

TEST(DecompressionSessionLifecycleTest, StopEndsTheLoopsAndSendsNoMoreReports) {
  auto reader = fakeMovie(MediaTime::make(1, 25), 100);
  reader->setAvailable(2);
  SessionHarness harness(reader);
  ASSERT_TRUE(harness.start());
  ASSERT_TRUE(waitUntil([&] { return harness.session().numberOfFramesDecoded() == 2; }));
  harness.onQueue([&] { harness.session().stopBuffering(); });
  // Lets the other 98 samples through after the stop. A loop that missed the stop would now read
  // on, and the limit on frames read would catch it.
  reader->openGate();
  // Waits for both loops before discard() is called, so that it is the stop which ends them and
  // not the discard.
  ASSERT_TRUE(waitUntil([&] { return !harness.session().isReading() && !harness.session().isDecoding(); }));
  harness.session().discard();
  harness.queue()->sync([] {});
  EXPECT_EQ(harness.session().status(), SessionStatusDiscarded);
  EXPECT_EQ(harness.delegate().count(Report::Ready), 0);
  // The reading loop may have read once more between its look at the flag and the stop.
  EXPECT_LE(harness.session().numberOfFramesRead(), 3);
}

TEST(DecompressionSessionLifecycleTest, AReleasedSessionEndsItsLoops) {
  // The reader never delivers: the reading loop waits for it until the session goes.
  FakeReader::Script script;
  script.stallAtEnd = true;
  auto reader = std::make_shared<FakeReader>(script);
  auto delegate = std::make_shared<RecordingDelegate>();
  auto queue = DispatchQueue::createSerial(QStringLiteral("com.varnokmedia.test.session"));
  // Made without SessionHarness, so that `session` is the only owning reference this test holds
  // and reset() really lets go of it.
  auto session = VNKDecompressionSession::initWithAsset(reader, delegate, queue);
  session->setDecoderFactory([](VNKAssetReader&) { return std::make_unique<FakeDecoder>(FakeDecoder::Script{}); });
  ASSERT_TRUE(delegate->waitFor(Report::Initialized));
  bool started = false;
  queue->sync([&] { started = session->startBuffering(); });
  ASSERT_TRUE(started);
  ASSERT_TRUE(waitUntil([&] { return session->isReading(); }));
  // The weak pointer expires only when no loop holds the session any longer. A loop that kept a
  // strong reference while waiting for the reader would keep the session alive for ever.
  std::weak_ptr<VNKDecompressionSession> weak = session;
  session.reset();
  EXPECT_TRUE(waitUntil([&] { return weak.expired(); }));
}

// Input that goes wrong.

TEST(DecompressionSessionBadInputTest, AReaderThatStopsDeliveringNeverHangsStopOrDiscard) {
  FakeReader::Script script;
  script.samples = movie(2, 1, false);
  script.stallAtEnd = true;
  SessionHarness harness(std::make_shared<FakeReader>(script));
  ASSERT_TRUE(harness.start());
  ASSERT_TRUE(waitUntil([&] { return harness.session().numberOfFramesDecoded() == 2; }));
  EXPECT_EQ(harness.session().status(), SessionStatusBuffering);
  EXPECT_TRUE(harness.session().isReading());
  harness.session().discard();
  // Checked directly after discard(), without waiting: the call may return only once the reading
  // loop has ended, even though the reader neither delivers nor finishes.
  EXPECT_FALSE(harness.session().isReading());
  harness.queue()->sync([] {});
  EXPECT_EQ(harness.delegate().count(Report::Ready), 0);
}

TEST(DecompressionSessionBadInputTest, DiscardWinsOverAResumeThatComesJustAfterIt) {
  // The decoding loop's last look resumes reading as discard clears the flags; the reader then
  // never delivers nor finishes, so a resumed loop would keep the reading queue for ever.
  for (int round = 0; round < 30; ++round) {
    // The clash depends on timing, so one round proves little. Each round builds a new session and
    // discards it right after the second picture is decoded, when the decoding loop may be about
    // to resume reading.
    SCOPED_TRACE(round);
    FakeReader::Script script;
    script.samples = movie(2, 1, false);
    script.stallAtEnd = true;
    SessionHarness harness(std::make_shared<FakeReader>(script));
    ASSERT_TRUE(harness.start());
    ASSERT_TRUE(waitUntil([&] { return harness.session().numberOfFramesDecoded() == 2; }));
    harness.session().discard();
    EXPECT_FALSE(harness.session().isReading());
  }
}

TEST(DecompressionSessionBadInputTest, AZeroLengthClipEndsAtOnce) {
  // The default script has no samples and does not stall, so reading ends at its first attempt.
  // All the end reports still come, in the usual order with Ready last, and playing counts as
  // finished without a single pull.
  FakeReader::Script script;
  SessionHarness harness(std::make_shared<FakeReader>(script));
  ASSERT_TRUE(harness.start());
  ASSERT_TRUE(harness.delegate().waitFor(Report::Ready));
  EXPECT_EQ(harness.delegate().reports(),
            (std::vector<Report>{Report::Initialized, Report::ReadAll, Report::DecompressedAll, Report::Ready}));
  EXPECT_EQ(harness.session().status(), SessionStatusAllDecompressed);
  EXPECT_TRUE(harness.session().isFinishedPlaying());
  EXPECT_FALSE(harness.onQueue([&] { return harness.session().nextVideoSampleBuffer(); }));
}

TEST(DecompressionSessionBadInputTest, FewerPicturesThanTheDecoderNeedsAreReadyAtTheEnd) {
  FakeDecoder::Script decoder;
  // The decoder asks for 5 pictures and the clip has 2, so the normal condition for Ready is never
  // met and the end of the clip has to bring it, exactly once. Both pictures must then come out
  // before the pulls run empty.
  decoder.framesNeeded = 5;
  SessionHarness harness(fakeMovie(MediaTime::make(1, 25), 2), decoder);
  ASSERT_TRUE(harness.start());
  ASSERT_TRUE(harness.delegate().waitFor(Report::Ready));
  ASSERT_TRUE(harness.delegate().waitFor(Report::DecompressedAll));
  EXPECT_EQ(harness.delegate().count(Report::Ready), 1);
  EXPECT_TRUE(harness.pull());
  EXPECT_TRUE(harness.pull());
  EXPECT_FALSE(harness.pull());
}

}  // namespace
