/*
 * Drives VNKSessionBase through a small test subclass: frames with known numbers go into its audio
 * ring, pictures into its sorted video queue, and reports out through a delegate on a serial
 * queue. The audio tests follow one account: a request that finds too little audio is padded with
 * silence, the padding becomes debt and a late count, and later requests drop buffered frames to
 * pay the debt. Since a request consumes the previous answer only when it starts, the order of
 * produce() and nextAudioSamples() calls decides every expected number. The remaining tests cover
 * settings, frame durations, timing, scrubbing and how reports reach a delegate.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "LogRecorder.h"
#include "PixelBuffer.h"
#include "VNKCircularBuffer.h"
#include "VNKSessionBase.h"

namespace {

using TestSupport::QueueGate;

constexpr uint64_t kBytesPerFrame = 4;  // the default output format: 16-bit stereo

// A session whose audio path is a ring buffer filled by the test: each frame is one 32-bit word
// holding its running number, counted from 1, so silence (0) cannot be mistaken for audio.
class TestSession : public VNKSessionBase {
 public:
  using VNKSessionBase::scrubToTime;
  using VNKSessionBase::VNKSessionBase;

  // Read anew by each frameRateAsCMTime() call, so a test can change it between two questions to
  // the same session.
  MediaTime rate = MediaTime::make(1, 1);
  MediaTime frameRateAsCMTime() const override { return rate; }

  // Takes the capacity in frames and hands the ring its size in bytes: 16000 frames make 64000
  // bytes.
  void makeAudioPath(uint64_t ringFrames) {
    installAudioBuffers(std::make_unique<VNKCircularBuffer>(QStringLiteral("test"), ringFrames * kBytesPerFrame));
  }
  // Plays the part of a decoder: writes the words straight at the write pointer, advances it, then
  // raises the buffered count by the same number of frames. The ring's position and
  // audioSamplesBuffered_ must move together, since the tests compare both. Nothing here checks
  // for room, so a caller must stay within the capacity given to makeAudioPath(). Numbering goes
  // on across calls: after produce(1000) the next call starts with 1001.
  void produce(uint32_t frames) {
    VNKCircularBuffer* ring = circularAudioBuffer();
    uint8_t* at = ring->getWritePointer();
    for (uint32_t i = 0; i < frames; ++i, ++nextFrame_) std::memcpy(at + kBytesPerFrame * i, &nextFrame_, 4);
    ring->advanceWritePointer(uint64_t(frames) * kBytesPerFrame);
    audioSamplesBuffered_.fetch_add(int32_t(frames));
  }
  // The session keeps its debt in bytes, whereas the late and buffered counts are in frames;
  // dividing by 4 lets the tests compare them directly.
  uint64_t debtFrames() const { return audioBytesToDiscard_.load() / kBytesPerFrame; }
  uint64_t lateFrames() const { return audioSamplesLateToLog_.load(); }
  int32_t bufferedFrames() const { return audioSamplesBuffered_.load(); }
  // Still includes the last answer handed out, because the ring is advanced only at the next
  // request; bufferedFrames() has it subtracted already.
  uint64_t ringReadableFrames() const { return circularAudioBuffer()->availableBytesForReading() / kBytesPerFrame; }

  // Must run before videoQueue(), which dereferences the pointer. Tests that leave it out exercise
  // the session without a picture queue.
  void makeVideoQueue() {
    videoBufferQueue_ = BufferQueue::create(BufferQueue::Ordering::SortedByOutputPresentationTime);
  }
  BufferQueue& videoQueue() { return *videoBufferQueue_; }
  MediaTime position() const { return playbackPTS(); }
  MediaTime frameDurationOfOutput() const { return outputFrameDuration(); }

  // Sends the same report by either of the two routes: with true the delegate is settled at the
  // time of posting, with false it is looked up when the report is delivered. The difference shows
  // only if the delegate changes in between.
  void reportReady(bool toCurrentDelegate) {
    Report report = [](VNKDecompressionSessionDelegate& delegate, VNKSessionBase& session) {
      delegate.decompressionSessionIsReadyForPlayback(&session);
    };
    if (toCurrentDelegate) {
      postReportToCurrentDelegate(report);
    } else {
      postReportToDelegateOnDelivery(report);
    }
  }

 private:
  uint32_t nextFrame_ = 1;
};

// Records the sessions from which readiness reports came, in order of delivery; the other
// notifications are ignored.
class RecordingDelegate : public VNKDecompressionSessionDelegate {
 public:
  void decompressionSessionDidInitialize(VNKSessionBase*) override {}
  void decompressionSessionIsReadyForPlayback(VNKSessionBase* session) override { readyFrom->push_back(session); }
  void decompressionSessionDidReadAllFrames(VNKSessionBase*) override {}
  void decompressionSessionDidDecompressAllFrames(VNKSessionBase*) override {}
  bool shouldInverseFieldOrder() override { return false; }

  // Touched on the delegate queue only; shared so that it outlives the delegate.
  std::shared_ptr<std::vector<VNKSessionBase*>> readyFrom = std::make_shared<std::vector<VNKSessionBase*>>();
};

// Makes the smallest useful picture: 2 × 2 pixels at two bytes each need the 8 zero bytes. Only
// the times matter to the tests, so one format description is shared by all pictures.
SampleBuffer::Ptr picture(const MediaTime& presentationTime, const MediaTime& duration) {
  static const auto format = FormatDescription::createVideo(kPixelFormat_422YpCbCr8, 2, 2);
  return SampleBuffer::create(format, BlockBuffer::fromBytes(QByteArray(8, '\0')), 1,
                              {{duration, presentationTime, MediaTime::invalid()}});
}

// Both parts of a time, since 1000/25000 and 1/25 compare equal.
::testing::AssertionResult exactly(const MediaTime& time, int64_t value, int32_t timescale) {
  // Value and timescale are compared separately because operator== on times looks at the quotient;
  // isNumeric() comes first so that an invalid time fails instead of being compared by its parts.
  if (time.isNumeric() && time.value() == value && time.timescale() == timescale) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << time.debugString() << " is not " << value << "/" << timescale;
}

// The first word that breaks the run first, first + 1, …; -1 when there is none.
int64_t brokenRunAt(const uint8_t* samples, uint64_t frames, uint32_t first) {
  for (uint64_t i = 0; i < frames; ++i) {
    uint32_t word;
    // Copied rather than read through a cast pointer, so the sample bytes need no particular
    // alignment.
    std::memcpy(&word, samples + kBytesPerFrame * i, 4);
    if (word != first + i) return int64_t(i);
  }
  return -1;
}

// Checks byte by byte, so a single stray byte inside a frame is noticed too.
bool isSilence(const uint8_t* samples, uint64_t frames) {
  for (uint64_t i = 0; i < frames * kBytesPerFrame; ++i) {
    if (samples[i] != 0) return false;
  }
  return true;
}

// Gives each test a fresh session with a delegate and a serial queue. The queue and the delegate
// are declared before the session because its initializer uses both.
class SessionBaseTest : public ::testing::Test {
 protected:
  std::shared_ptr<DispatchQueue> queue =
      DispatchQueue::createSerial(QStringLiteral("com.varnokmedia.test.sessionBase"));
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  std::shared_ptr<TestSession> session = std::make_shared<TestSession>(delegate, queue);

  // 16000 frames leave room for the largest amount a test buffers in this session, 3840 + 5920 =
  // 9760 frames, so produce() needs no check for space.
  void SetUp() override { session->makeAudioPath(16000); }
};

TEST_F(SessionBaseTest, StartsWithTheDefaults) {
  EXPECT_EQ(session->status(), SessionStatusCreated);
  EXPECT_EQ(session->content(), SessionContentInvalid);
  EXPECT_EQ(session->bufferFormat(), fourCC("2vuy"));
  EXPECT_FALSE(session->keepTransparency());
  EXPECT_FALSE(session->isReadyForPlayback());
  // 250/25 is ten seconds; both parts are checked, as a time of 10/1 would compare equal.
  EXPECT_TRUE(exactly(session->playbackDuration(), 250, 25));
  EXPECT_FALSE(session->videoPresentationTimestamp().isValid());
  EXPECT_FALSE(session->frameDurationOfOutput().isValid());
  EXPECT_EQ(session->decompressSize(), QSizeF(0, 0));
  EXPECT_EQ(session->readAheadBufferInSeconds(), 10.0);
  EXPECT_TRUE(session->displayName().isEmpty());
  const AudioStreamBasicDescription audio = session->outputAudioStreamBasicDescription();
  EXPECT_EQ(audio.mSampleRate, 48000);
  EXPECT_EQ(audio.mFormatID, kAudioFormatLinearPCM);
  EXPECT_EQ(audio.mFormatFlags, 12u);
  EXPECT_EQ(audio.mChannelsPerFrame, 2u);
  EXPECT_EQ(audio.mBitsPerChannel, 16u);
  // Two channels of 16 bits make 4 bytes, the size on which kBytesPerFrame and the numbered words
  // of produce() rest.
  EXPECT_EQ(audio.mBytesPerFrame, 4u);
  EXPECT_EQ(audio.mBytesPerPacket, 4u);
  EXPECT_EQ(audio.mFramesPerPacket, 1u);
}

// Follows one shortfall through two requests. Of 1920 frames asked for, 1000 are there, so 920 are
// padded and entered both as debt and as late. The second request gets enough audio: it logs the
// late count and clears it, but leaves the debt standing.
TEST_F(SessionBaseTest, ShortAudioIsPaddedWithSilenceThatBecomesDebtAndIsReportedLate) {
  ScopedLogRecorder log;
  session->produce(1000);
  const uint8_t* samples = session->nextAudioSamples(1920);
  ASSERT_NE(samples, nullptr);
  EXPECT_EQ(brokenRunAt(samples, 1000, 1), -1);
  EXPECT_TRUE(isSilence(samples + 1000 * kBytesPerFrame, 920));
  EXPECT_EQ(session->debtFrames(), 920u);
  EXPECT_EQ(session->lateFrames(), 920u);
  EXPECT_EQ(session->bufferedFrames(), 0);

  session->produce(1920);
  samples = session->nextAudioSamples(1920);
  ASSERT_NE(samples, nullptr);
  // The numbering goes on at 1001 without a gap: padding adds time to the output but takes no
  // frame away from the ring.
  EXPECT_EQ(brokenRunAt(samples, 1920, 1001), -1);
  EXPECT_EQ(session->lateFrames(), 0u);
  EXPECT_EQ(session->debtFrames(), 920u);  // not more than three requests' worth is buffered
  EXPECT_EQ(log.writtenMatching("Warning: Audio was late by 920 samples").size(), 1);
  EXPECT_TRUE(log.writtenMatching("Dropped").isEmpty());
  EXPECT_TRUE(log.shown().empty());
}

// With 920 frames of debt, a request for 1920 keeps 3 × 1920 = 5760 frames buffered: it drops
// part of the debt from 5761 readable frames on, and all of it from 5760 + 920 = 6680 on.
TEST_F(SessionBaseTest, DebtIsDroppedDownToThreeRequestsWorth) {
  // One row of the table: how many frames are readable at the second request, and how many of them
  // it is expected to drop.
  struct Case {
    uint32_t readable;
    uint32_t dropped;
  };
  const Case cases[] = {{5760, 0}, {5761, 1}, {6000, 240}, {6679, 919}, {6680, 920}, {6681, 920}, {9000, 920}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.readable);
    ScopedLogRecorder log;
    // A new session for each case, because debt and numbering carry over from one request to the
    // next.
    auto subject = std::make_shared<TestSession>(delegate, queue);
    subject->makeAudioPath(16000);
    subject->produce(1000);
    // Builds the debt: 1000 frames for a request of 1920 leave 920 owed. These 1000 are consumed
    // by the next request, so afterwards exactly c.readable frames count.
    ASSERT_NE(subject->nextAudioSamples(1920), nullptr);
    ASSERT_EQ(subject->debtFrames(), 920u);

    subject->produce(c.readable);
    const uint8_t* samples = subject->nextAudioSamples(1920);
    ASSERT_NE(samples, nullptr);
    // Dropping takes the oldest frames. With 6000 readable, 240 go and the answer starts at word
    // 1241.
    EXPECT_EQ(brokenRunAt(samples, 1920, 1001 + c.dropped), -1);
    EXPECT_EQ(subject->debtFrames(), 920u - c.dropped);
    // The buffered count falls by the dropped frames and by the answer at once. For 6000 readable
    // that leaves 6000 − 240 − 1920 = 3840, while the ring still shows 5760.
    EXPECT_EQ(subject->bufferedFrames(), int32_t(c.readable - c.dropped - 1920));
    EXPECT_EQ(subject->ringReadableFrames(), c.readable - c.dropped);  // the answer is consumed next time

    // Taken once, so that the positions of the late and the dropped line compared below belong to
    // the same list.
    const QStringList lines = log.written();
    const QStringList dropped = lines.filter("Dropped");
    const QStringList late = lines.filter("Warning: Audio was late by 920 samples");
    ASSERT_EQ(late.size(), 1);
    if (c.dropped == 0) {
      EXPECT_TRUE(dropped.isEmpty());
    } else {
      ASSERT_EQ(dropped.size(), 1);
      EXPECT_TRUE(dropped[0].contains(QStringLiteral("Warning: Dropped %1 audio samples to keep sync").arg(c.dropped)));
      EXPECT_LT(lines.indexOf(late[0]), lines.indexOf(dropped[0]));  // the late count comes first
    }
  }
}

// A single request drops no more than the surplus over 5760 frames, so a large debt shrinks in
// steps: 3840, then 2600, then 520.
TEST_F(SessionBaseTest, DebtLargerThanWhatCanBeDroppedIsPaidOverSeveralRequests) {
  ScopedLogRecorder log;
  // Two requests to an empty ring are answered wholly with silence, each adding 1920 frames of
  // debt.
  ASSERT_NE(session->nextAudioSamples(1920), nullptr);
  ASSERT_NE(session->nextAudioSamples(1920), nullptr);
  ASSERT_EQ(session->debtFrames(), 3840u);

  session->produce(7000);
  const uint8_t* samples = session->nextAudioSamples(1920);
  // Of 7000 readable frames 7000 − 5760 = 1240 can go, so the answer begins at word 1241 and 3840
  // − 1240 = 2600 frames stay owed.
  EXPECT_EQ(brokenRunAt(samples, 1920, 1 + 1240), -1);
  EXPECT_EQ(session->debtFrames(), 2600u);

  session->nextAudioSamples(1920);  // 3840 left after consuming: nothing dropped
  EXPECT_EQ(session->debtFrames(), 2600u);

  session->produce(5920);  // 7840 readable once the last answer is consumed
  session->nextAudioSamples(1920);
  // The surplus is now 7840 − 5760 = 2080 frames, which leaves 2600 − 2080 = 520.
  EXPECT_EQ(session->debtFrames(), 520u);
  EXPECT_EQ(log.writtenMatching("Warning: Dropped 1240 audio samples to keep sync").size(), 1);
  EXPECT_EQ(log.writtenMatching("Warning: Dropped 2080 audio samples to keep sync").size(), 1);
}

// Without audio the late count would never be closed by a good answer, so it is also written once
// it has passed 48000 frames. Logging resets that count alone; the debt keeps growing.
TEST_F(SessionBaseTest, SilenceIsReportedLateOnceMoreThan48000FramesHaveGathered) {
  ScopedLogRecorder log;
  // The limit must be exceeded, not just reached: after 25 requests the count is exactly 25 × 1920
  // = 48000, so the 26th request still logs nothing.
  for (int request = 1; request <= 26; ++request) {
    const uint8_t* samples = session->nextAudioSamples(1920);
    ASSERT_NE(samples, nullptr);
    ASSERT_TRUE(isSilence(samples, 1920));
  }
  // 26 × 1920 = 49920 frames, but the count is tested before the request adds its own.
  EXPECT_TRUE(log.writtenMatching("late").isEmpty());
  EXPECT_EQ(session->lateFrames(), 49920u);

  // This request finds 49920 gathered, logs and clears them, and then adds its own 1920 frames.
  session->nextAudioSamples(1920);
  EXPECT_EQ(log.writtenMatching("Warning: Audio was late by 49920 samples").size(), 1);
  EXPECT_EQ(session->lateFrames(), 1920u);  // counting again from zero
  EXPECT_EQ(session->debtFrames(), 27u * 1920u);
}

// Each request consumes what the one before it handed out, so an answer stays readable (even
// across a compaction of the ring) until the next request.
TEST_F(SessionBaseTest, AnAnswerStaysValidUntilTheNextRequest) {
  auto small = std::make_shared<TestSession>(delegate, queue);
  small->makeAudioPath(4000);
  small->produce(4000);
  const uint8_t* first = small->nextAudioSamples(1920);
  EXPECT_EQ(small->ringReadableFrames(), 4000u);  // nothing consumed yet
  const uint8_t* second = small->nextAudioSamples(1920);
  EXPECT_EQ(small->ringReadableFrames(), 2080u);
  // Both answers point into the ring itself, so the second lies directly behind the first: 1920 ×
  // 4 = 7680 bytes further on.
  EXPECT_EQ(second - first, std::ptrdiff_t(1920 * kBytesPerFrame));

  small->produce(1920);
  const uint8_t* third = small->nextAudioSamples(1920);
  // Two answers of 1920 frames have been consumed by now, so the third starts at word 3841.
  EXPECT_EQ(brokenRunAt(third, 1920, 3841), -1);
  small->produce(1920);
  const uint8_t* fourth = small->nextAudioSamples(1920);  // the read position is now past the first third
  small->produce(100);                                    // so this write moves the readable bytes
  // Compared only after the write, through the pointer obtained before it. Checking earlier would
  // not show whether making room damages an answer still in use.
  EXPECT_EQ(brokenRunAt(fourth, 1920, 5761), -1);
  const uint8_t* fifth = small->nextAudioSamples(100);
  // The fourth answer ended at word 7680, so after the move the ring still goes on in sequence
  // with 7681.
  EXPECT_EQ(brokenRunAt(fifth, 100, 7681), -1);
}

// Covers the two ways to get a null answer: no ring at all, and a padded answer too long for the
// temporary block. The limit applies only to answers that need padding.
TEST_F(SessionBaseTest, NoAnswerWithoutAnAudioPathOrBeyondTheTemporaryBlock) {
  auto silent = std::make_shared<TestSession>(delegate, queue);
  EXPECT_EQ(silent->nextAudioSamples(1920), nullptr);

  // A short answer of more than 2002 frames has no room: nothing changes.
  session->produce(1000);
  // Only 1000 of the 2003 frames are buffered, so the answer would have to be put together in the
  // temporary block, one frame too small. The refusal must enter no debt and consume nothing.
  EXPECT_EQ(session->nextAudioSamples(2003), nullptr);
  EXPECT_EQ(session->debtFrames(), 0u);
  EXPECT_EQ(session->bufferedFrames(), 1000);
  // From the ring itself any length is answered.
  session->produce(3000);
  const uint8_t* samples = session->nextAudioSamples(4000);
  ASSERT_NE(samples, nullptr);
  // The run starts at word 1, which shows that the refused request left its 1000 frames in the
  // ring.
  EXPECT_EQ(brokenRunAt(samples, 4000, 1), -1);
  // The next one finds nothing: 2002 frames of silence still fit.
  const uint8_t* silence = session->nextAudioSamples(VNKSessionBase::kTemporaryAudioFrames);
  ASSERT_NE(silence, nullptr);
  EXPECT_TRUE(isSilence(silence, VNKSessionBase::kTemporaryAudioFrames));
}

// Values outside the range move to its nearer end, infinities included. NaN has no nearer end,
// since each comparison with it is false; the lower bound is expected for it.
TEST(SessionBaseSettingsTest, ReadAheadIsKeptBetweenOneAndTenSeconds) {
  auto session = std::make_shared<TestSession>(std::weak_ptr<VNKDecompressionSessionDelegate>(),
                                               DispatchQueue::createSerial(QStringLiteral("test")));
  const std::pair<double, double> cases[] = {{0.2, 1.0},
                                             {30.0, 10.0},
                                             {std::nan(""), 1.0},
                                             {2.5, 2.5},
                                             {-std::numeric_limits<double>::infinity(), 1.0},
                                             {std::numeric_limits<double>::infinity(), 10.0}};
  for (const auto& [given, kept] : cases) {
    // One session serves all cases, as each call replaces the previous value. The expected numbers
    // are exactly representable as doubles, so they can be compared for equality.
    session->setReadAheadBufferInSeconds(given);
    EXPECT_EQ(session->readAheadBufferInSeconds(), kept) << given;
  }
}

// A rate close to a listed one gets that rate's fixed fraction, another rate its own fraction
// turned over. 25.004 lies 0.004 from 25 and snaps to 1000/25000; 25.02 lies 0.02 away and becomes
// 100/2502. Likewise 23.98 lies about 0.004 from 24000/1001 and becomes 1001/24000.
TEST(SessionBaseSettingsTest, FrameDurationSnapsToBroadcastRatesAndInvertsOthers) {
  struct Case {
    MediaTime rate;
    int64_t value;
    int32_t timescale;
  };
  const Case cases[] = {
      {MediaTime::make(25004, 1000), 1000, 25000},  // 25.004 fps
      {MediaTime::make(60000, 1001), 1001, 60000},  // 59.94 is not in the list: the plain inverse
      {MediaTime::make(25, 2), 2, 25},              // 12.5 fps
      {MediaTime::make(24000, 1001), 1001, 24000},
      {MediaTime::make(2398, 100), 1001, 24000},
      {MediaTime::make(24, 1), 1000, 24000},
      {MediaTime::make(30000, 1001), 1001, 30000},
      {MediaTime::make(30, 1), 1000, 30000},
      {MediaTime::make(50, 1), 1000, 50000},
      {MediaTime::make(60, 1), 1000, 60000},
      {MediaTime::make(2502, 100), 100, 2502},  // 0.02 away from 25
      {MediaTime::make(15, 1), 1, 15},
      {MediaTime::make(48, 1), 1, 48},
  };
  auto session = std::make_shared<TestSession>(std::weak_ptr<VNKDecompressionSessionDelegate>(),
                                               DispatchQueue::createSerial(QStringLiteral("test")));
  for (const Case& c : cases) {
    session->rate = c.rate;
    // Equality alone would not tell a snapped result from an inverted one: for 24 fps, 1000/24000
    // equals 1/24.
    EXPECT_TRUE(exactly(session->naturalFrameDuration(), c.value, c.timescale)) << c.rate.debugString();
  }
  // A rate of zero has no inverse, so the duration is invalid, just as for an invalid rate.
  session->rate = MediaTime::make(0, 1);
  EXPECT_FALSE(session->naturalFrameDuration().isValid());
  session->rate = MediaTime::invalid();
  EXPECT_FALSE(session->naturalFrameDuration().isValid());
}

// Elapsed and remaining time are derived from the picture at the head of the queue. Without one,
// elapsed time is zero and the whole duration remains.
TEST_F(SessionBaseTest, TimingFollowsTheHeadPicture) {
  EXPECT_EQ(session->remainingTime(), session->playbackDuration());
  EXPECT_TRUE(exactly(session->elapsedTime(), 0, 1));
  EXPECT_EQ(session->videoBufferHead(), nullptr);  // no picture queue yet

  session->makeVideoQueue();
  EXPECT_EQ(session->videoBufferHead(), nullptr);
  EXPECT_FALSE(session->videoPresentationTimestamp().isValid());

  const auto later = picture(MediaTime::make(5, 25), MediaTime::make(1, 25));
  const auto earlier = picture(MediaTime::make(3, 25), MediaTime::make(1, 25));
  // Enqueued in the wrong order on purpose: the queue sorts by presentation time, so the picture
  // at 3/25 becomes the head although it came second.
  session->videoQueue().enqueue(later);
  session->videoQueue().enqueue(earlier);
  EXPECT_EQ(session->videoBufferHead(), earlier);
  // Asking for the head only looks at it; both pictures are still queued.
  EXPECT_EQ(session->videoQueue().bufferCount(), 2);
  EXPECT_EQ(session->videoPresentationTimestamp(), MediaTime::make(3, 25));
  EXPECT_EQ(session->elapsedTime(), MediaTime::make(3, 25));
  // 250/25 less the 3/25 of the head picture. A new duration takes effect at once: 100/25 − 3/25 =
  // 97/25.
  EXPECT_EQ(session->remainingTime(), MediaTime::make(247, 25));
  session->setDuration(MediaTime::make(100, 25));
  EXPECT_EQ(session->remainingTime(), MediaTime::make(97, 25));
}

// The wanted second is converted to the timescale of the head picture and rounded down to a whole
// number of its durations, so the position falls on a frame boundary.
TEST_F(SessionBaseTest, ScrubPutsThePositionOnTheHeadPicturesFrameGrid) {
  session->scrubToTime(1.0, true, false);  // no picture queue: nothing
  EXPECT_FALSE(session->position().isValid());

  session->makeVideoQueue();
  session->videoQueue().enqueue(picture(MediaTime::make(0, 30000), MediaTime::make(1001, 30000)));
  session->scrubToTime(1.0, true, false);
  EXPECT_TRUE(exactly(session->position(), 29029, 30000));  // 30000 units, down to 29 frames

  // The queue is emptied first, because both pictures have time 0 and the new one has to be the
  // head that sets the grid.
  session->videoQueue().reset();
  session->videoQueue().enqueue(picture(MediaTime::make(0, 25), MediaTime::make(1, 25)));
  session->scrubToTime(2.53, false, true, true);
  // 2.53 s × 25 = 63.25 units, which go down to frame 63.
  EXPECT_TRUE(exactly(session->position(), 63, 25));

  session->videoQueue().reset();
  session->videoQueue().enqueue(picture(MediaTime::make(0, 25), MediaTime::make(0, 25)));
  // A duration of zero gives no grid to round to, so the position from the previous scrub is kept.
  session->scrubToTime(7.0, false, false);  // a picture without duration: the position stays
  EXPECT_TRUE(exactly(session->position(), 63, 25));
}

// Three reports wait behind the gate while the delegate is replaced. The first delegate must get
// one of them and the second delegate two: the report looked up at delivery and the one posted
// after the change.
TEST_F(SessionBaseTest, ReportsGoToTheDelegateOfTheirKindOnTheDelegateQueue) {
  auto other = std::make_shared<RecordingDelegate>();
  std::weak_ptr<RecordingDelegate> firstDelegate = delegate;
  // Keeps the list itself, since the first delegate is expected to be destroyed before the list is
  // read.
  const auto firstReceived = delegate->readyFrom;
  // Holds the serial queue so that no report is delivered before the delegate has been exchanged;
  // otherwise both kinds of report would reach the first one.
  QueueGate held(*queue);

  session->reportReady(true);   // keeps the first delegate
  session->reportReady(false);  // reads the delegate when delivered
  session->setDelegate(other);
  session->reportReady(true);
  delegate.reset();  // the first report still holds it
  held.open();
  // An empty block on a serial queue returns only after everything posted before it has run, so
  // the lists can then be read on the test's thread.
  queue->sync([] {});

  EXPECT_EQ(*firstReceived, (std::vector<VNKSessionBase*>{session.get()}));
  EXPECT_TRUE(firstDelegate.expired());  // released once its report was delivered
  EXPECT_EQ(*other->readyFrom, (std::vector<VNKSessionBase*>{session.get(), session.get()}));

  // With no delegate set, both kinds of report are dropped, and the second delegate's list stays
  // at two.
  session->setDelegate({});
  session->reportReady(true);
  session->reportReady(false);
  queue->sync([] {});
  EXPECT_EQ(other->readyFrom->size(), 2u);
}

TEST_F(SessionBaseTest, ReportsOfASessionThatIsGoneAreDropped) {
  QueueGate held(*queue);
  session->reportReady(true);
  session->reportReady(false);
  // Gives up the test's reference while both reports are still waiting. They must not keep the
  // session alive, and the delegate, although it still exists, hears nothing.
  session.reset();
  held.open();
  queue->sync([] {});
  EXPECT_TRUE(delegate->readyFrom->empty());
}

}  // namespace
