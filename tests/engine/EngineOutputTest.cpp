// Starting and stopping the engine's output: black frames, audio format, failures, and stopping
// while the output's thread waits in a frame request.

#include "EngineTestSupport.h"
#include "FourCC.h"
#include "LogRecorder.h"
#include "VNKEngineBundle.h"

namespace {

using namespace EngineTest;

struct BlackCase {
  uint32_t format;
  // The bytes repeat from the start of the buffer, so the byte at offset i is expected to be
  // pattern[i % length]. With a 16-byte pattern, offset 17 is compared with entry 1.
  std::vector<uint8_t> pattern;
};

class EngineBlackTest : public ::testing::TestWithParam<BlackCase> {};

// Starts an engine on a small output in the given format, checks the black picture byte by byte,
// and then checks that a frame request returns that same picture while nothing plays.
TEST_P(EngineBlackTest, BlackFrameIsVideoBlackOfTheFormat) {
  const BlackCase c = GetParam();
  SimulatedOutput output("m", 1, 25, 100, 7, c.format);
  VNKIOLibTessary engine;
  engine.setSelectedOutput(&output);
  ASSERT_TRUE(engine.startEngine());
  const auto black = engine.blackPixelBuffer();
  ASSERT_TRUE(black);
  EXPECT_EQ(black->width(), 100);
  EXPECT_EQ(black->height(), 7);
  EXPECT_EQ(black->pixelFormat(), c.format);
  // Filling the picture must leave no lock behind, since the same buffer is handed out again for
  // later requests.
  EXPECT_EQ(black->lockCount(), 0);
  const uint8_t* bytes = black->baseAddress();
  // Runs over dataSize() and not over width times height, so any padding at the end of a row has
  // to carry the pattern too.
  for (size_t i = 0; i < black->dataSize(); ++i) {
    ASSERT_EQ(bytes[i], c.pattern[i % c.pattern.size()]) << "byte " << i;
  }
  // Stopped: every request answers that frame.
  std::shared_ptr<PixelBuffer> picture;
  const uint8_t* audio = nullptr;
  engine.copyNextPixelBuffer(&picture, &audio, 1920, nullptr, false);
  // Compares pointers: the request hands out the shared black buffer itself, not a copy of it.
  EXPECT_EQ(picture, black);
  ASSERT_TRUE(engine.stopEngine());
  runMainQueueToHere();
}

INSTANTIATE_TEST_SUITE_P(
    Formats, EngineBlackTest,
    ::testing::Values(BlackCase{kPixelFormat_422YpCbCr8, {0x80, 0x10, 0x80, 0x10}},
                      BlackCase{kPixelFormat_422YpCbCr10,
                                {0x00, 0x02, 0x01, 0x20, 0x40, 0x00, 0x08, 0x04, 0x00, 0x02, 0x01, 0x20, 0x40, 0x00,
                                 0x08, 0x04}},
                      BlackCase{kPixelFormat_32BGRA, {0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<BlackCase>& info) {
      // googletest accepts only letters, digits and underscores in parameter names, so the
      // four-character code goes through testName() first.
      return TestSupport::testName(fourCCString(info.param.format));
    });

// A three-byte pattern does not fit the four-byte pixels and must change nothing, so the buffer
// keeps its zeros. The four-byte pattern that follows shows that the same buffer can be filled:
// with 32-byte rows the last offset is 63, and 63 % 4 = 3 picks the byte 4.
TEST(EngineFillTest, PatternsOfOtherLengthsLeaveTheBufferAlone) {
  auto buffer = PixelBuffer::create(8, 2, kPixelFormat_32BGRA);
  VNKIOLibTessary::fillPixelBuffer(*buffer, QByteArray("\x01\x02\x03", 3));
  for (size_t i = 0; i < buffer->dataSize(); ++i) ASSERT_EQ(buffer->baseAddress()[i], 0);
  VNKIOLibTessary::fillPixelBuffer(*buffer, QByteArray("\x01\x02\x03\x04", 4));
  EXPECT_EQ(buffer->baseAddress()[buffer->dataSize() - 1], 4);
}

// An output depth and the stream description expected from it. Frame size is channels times whole
// bytes per sample: 16 channels at 24 bits give 16 * 3 = 48. Samples of 20 bits also take three
// bytes, so 8 channels give 24, and that is the one case here with different flags.
struct FormatCase {
  uint64_t channels;
  uint64_t bits;
  uint32_t flags;
  uint32_t bytesPerFrame;
};

class EngineAudioFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(EngineAudioFormatTest, AudioFormatFollowsTheOutput) {
  const FormatCase c = GetParam();
  SimulatedOutput output;
  // Channels and depth are set before startEngine(), because the start is what gives the engine
  // its stream description; an engine that has not started reports zero channels.
  output.setNumberOfChannels(c.channels);
  output.setBitsPerChannel(c.bits);
  VNKIOLibTessary engine;
  engine.setSelectedOutput(&output);
  ASSERT_TRUE(engine.startEngine());
  const AudioStreamBasicDescription asbd = engine.asbd();
  EXPECT_EQ(asbd.mSampleRate, 48000);
  EXPECT_EQ(asbd.mFormatID, kAudioFormatLinearPCM);
  EXPECT_EQ(asbd.mFormatFlags, c.flags);
  EXPECT_EQ(asbd.mChannelsPerFrame, c.channels);
  EXPECT_EQ(asbd.mBitsPerChannel, c.bits);
  EXPECT_EQ(asbd.mBytesPerFrame, c.bytesPerFrame);
  // Linear PCM has one frame in each packet, so packet size and frame size are equal.
  EXPECT_EQ(asbd.mBytesPerPacket, c.bytesPerFrame);
  EXPECT_EQ(asbd.mFramesPerPacket, 1u);
  // 2002 frames of silence come back whole.
  std::shared_ptr<PixelBuffer> picture;
  const uint8_t* audio = nullptr;
  engine.copyNextPixelBuffer(&picture, &audio, 2002, nullptr, false);
  ASSERT_NE(audio, nullptr);
  // The whole requested length must be readable and zero. For 16 channels at 24 bits that is 2002
  // * 48 = 96096 bytes.
  for (size_t i = 0; i < size_t(2002) * c.bytesPerFrame; ++i) ASSERT_EQ(audio[i], 0);
  ASSERT_TRUE(engine.stopEngine());
  runMainQueueToHere();
}

INSTANTIATE_TEST_SUITE_P(Depths, EngineAudioFormatTest,
                         ::testing::Values(FormatCase{2, 16, 12, 4}, FormatCase{16, 24, 12, 48},
                                           FormatCase{8, 20, 20, 24}, FormatCase{2, 32, 12, 8}),
                         [](const ::testing::TestParamInfo<FormatCase>& info) {
                           return std::to_string(info.param.channels) + "ch_" + std::to_string(info.param.bits) + "bit";
                         });

// Before any output is selected the engine is Closed, already knows its sample rate and format id,
// and refuses to play or to force an item.
TEST(EngineStartTest, NewEngineIsClosedWithTheDefaults) {
  VNKIOLibTessary engine;
  EXPECT_EQ(engine.enginePlaybackStatus(), EnginePlaybackStatusClosed);
  EXPECT_EQ(engine.resizeMode(), 2);
  engine.setResizeMode(4);
  EXPECT_EQ(engine.resizeMode(), 4);
  // Values outside the accepted range are ignored, not clamped: neither 5 nor -1 moves the mode
  // away from 4.
  engine.setResizeMode(5);
  engine.setResizeMode(-1);
  EXPECT_EQ(engine.resizeMode(), 4);
  const AudioStreamBasicDescription asbd = engine.asbd();
  EXPECT_EQ(asbd.mSampleRate, 48000);
  EXPECT_EQ(asbd.mFormatID, kAudioFormatLinearPCM);
  EXPECT_EQ(asbd.mFramesPerPacket, 1u);
  EXPECT_EQ(asbd.mChannelsPerFrame, 0u);
  EXPECT_FALSE(engine.startPlayback());
  EXPECT_FALSE(engine.forceNextItem());
}

// Walks through three failed starts on one engine: no output, an output that refuses, and an
// output without a display mode. Each logs its own reason, and none leaves the engine running.
TEST(EngineStartTest, FailuresLeaveTheStatusAndLogTheReason) {
  ScopedLogRecorder log;
  // Supplies the message text itself, so the log check does not depend on whatever table is
  // installed elsewhere.
  const VNKEngineBundle bundle({{"VNKEngineMessageNoOutputSelected", "No output device is selected."}});
  VNKIOLibTessary engine(&bundle);
  EXPECT_FALSE(engine.startEngine());
  EXPECT_EQ(log.matching("No output device is selected.").size(), 1u);

  SimulatedOutput refusing;
  refusing.refuse = true;
  engine.setSelectedOutput(&refusing);
  EXPECT_FALSE(engine.startEngine());
  EXPECT_EQ(log.matching("Could not start output: refused").size(), 1u);
  // After a refused start the engine must no longer be registered as the output's delegate, and it
  // must keep neither a black picture nor a changed status.
  EXPECT_EQ(refusing.delegate(), nullptr);
  EXPECT_EQ(engine.enginePlaybackStatus(), EnginePlaybackStatusClosed);
  EXPECT_FALSE(engine.blackPixelBuffer());

  SimulatedOutput noMode;
  // Without a display mode there is no picture size to work from, so the start fails while making
  // the black picture.
  noMode.setSelectedDisplayMode(nullptr);
  engine.setSelectedOutput(&noMode);
  EXPECT_FALSE(engine.startEngine());
  EXPECT_EQ(log.matching("Could not start output: pixel buffer creation failed").size(), 1u);
  EXPECT_FALSE(engine.stopEngine());  // never started
}

// An engine that owns its output becomes the output's delegate, starts it and reports status 1.
// One that does not own it only changes its own status to Stopped: the output stays idle, without
// a delegate, and nothing is reported.
TEST(EngineStartTest, StartReportsStoppedOnlyWhenItOwnsTheOutput) {
  SimulatedOutput output;
  ScriptedDelegate delegate;
  VNKIOLibTessary engine;
  engine.setDelegate(&delegate);
  engine.setSelectedOutput(&output);
  ASSERT_TRUE(engine.startEngine());
  EXPECT_EQ(output.delegate(), &engine);
  runMainQueueToHere();
  EXPECT_EQ(delegate.transport(), std::vector<QString>{"status 1"});
  ASSERT_TRUE(engine.stopEngine());
  EXPECT_EQ(output.delegate(), nullptr);
  runMainQueueToHere();
  // The main queue was run just before this, so late reports of the first engine cannot be counted
  // against the second one, which shares the delegate.
  delegate.clear();

  SimulatedOutput other;
  VNKIOLibTessary unowned;
  unowned.setDelegate(&delegate);
  unowned.setOwnsOutput(false);
  unowned.setSelectedOutput(&other);
  ASSERT_TRUE(unowned.startEngine());
  EXPECT_EQ(unowned.enginePlaybackStatus(), EnginePlaybackStatusStopped);
  EXPECT_EQ(other.delegate(), nullptr);
  EXPECT_FALSE(other.isRunning());
  runMainQueueToHere();
  EXPECT_TRUE(delegate.transport().empty());
  EXPECT_TRUE(unowned.stopEngine());
  runMainQueueToHere();
}

// The output's stop joins its frame thread, which may be waiting on the playback queue in a
// request; the engine stops it outside that queue's step.
TEST(EngineStopTest, StopWhileAFrameRequestWaitsFinishes) {
  ThreadedOutput output;
  VNKIOLibTessary engine;
  engine.setSelectedOutput(&output);
  // Even runs force the case where a request is stuck behind the playback queue; odd runs stop
  // immediately and leave the overlap to timing. The many repeats give rare orderings a chance to
  // occur.
  for (int run = 0; run < 1000; ++run) {
    ASSERT_TRUE(engine.startEngine());
    if (run % 2 == 0) {
      // Hold the playback queue until the frame thread waits in a request.
      auto gate = std::make_shared<DispatchSemaphore>(0);
      // The block keeps its own reference to the semaphore, so the semaphore lives until the
      // queue, the opener thread and the test have all let go of it.
      engine.playbackQueue()->async([gate] { gate->wait(); });
      while (output.requests_.load() == output.frames_.load()) std::this_thread::yield();
      // The gate is opened from a second thread so that it can open while stopEngine() is already
      // waiting. Opening it on this thread after the call would be too late if the call needs the
      // held queue.
      std::thread opener([gate] { gate->signal(); });
      ASSERT_TRUE(engine.stopEngine());
      opener.join();
    } else {
      ASSERT_TRUE(engine.stopEngine());
    }
    // The output has to be fully stopped when stopEngine() returns, since the next run starts the
    // same output again.
    ASSERT_FALSE(output.isRunning());
    ASSERT_EQ(engine.enginePlaybackStatus(), EnginePlaybackStatusClosed);
  }
  runMainQueueToHere();
}

}  // namespace
