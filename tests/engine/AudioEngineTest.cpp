// The audio engine with made-up PCM buffers: the path it chooses, alignment with the sync time,
// rate remainders, the channel matrix, volume and the writes into a session's ring buffer.
#include "LogRecorder.h"
#include "VNKAudioEngine.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>
#include <vector>

namespace {

// Sends computed sound through the audio engine and checks where each frame ends up. The value of
// a sample follows from its frame and channel (`valueAt`), so a wrong offset, order or channel
// shows in the output. `pcmBuffer` wraps such sound in timed buffers, `startedEngine` builds an
// engine around the given inputs, and a Recorder collects what its callback receives; the ring
// buffer tests set up the engine themselves and read the ring. Inputs have to be added before
// start(), and a sync time is set before the buffers that are to be lined up with it.
constexpr uint32_t kSignedPacked = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;

AudioStreamBasicDescription pcmFormat(double rate, uint32_t channels, uint32_t bits) {
  return TestSupport::linearPCM(rate, channels, bits, kSignedPacked);
}

// Two channels of two bytes: this is where the 4 bytes per frame in the tests below come from.
const AudioStreamBasicDescription kStereo16 = pcmFormat(48000, 2, 16);

// The 16-bit value of channel c in frame n of the made-up sound: every frame of the first 30000
// differs, and so do the channels.
int16_t valueAt(int64_t frame, uint32_t channel) { return int16_t((frame + int64_t(channel) * 5000) % 30000 - 15000); }

// `frames` frames of the sound from frame `first` on, in `format` (16, 24 or 32 bits: the 16-bit
// value at the top), presented at `presentation` output frames.
SampleBuffer::Ptr pcmBuffer(const AudioStreamBasicDescription& format, int64_t first, int64_t frames,
                            int64_t presentation, uint32_t channelOffset = 0) {
  const uint32_t bytes = format.mBitsPerChannel / 8;
  QByteArray data(qsizetype(frames * format.mBytesPerFrame), '\0');
  auto* at = reinterpret_cast<uint8_t*>(data.data());
  for (int64_t n = 0; n < frames; ++n) {
    for (uint32_t c = 0; c < format.mChannelsPerFrame; ++c) {
      // Moves the 16-bit value to the top of the sample: by 0 bits for 16, 8 for 24 and 16 for 32.
      // The value -15000 is 0xC568 and becomes the bytes 00 68 C5 in 24 bits. The shift is done
      // unsigned, after the sign has been extended.
      const uint32_t value = uint32_t(int32_t(valueAt(first + n, c + channelOffset))) << (8 * (bytes - 2));
      // Lowest byte first, as the format has no big-endian flag.
      for (uint32_t b = 0; b < bytes; ++b) *at++ = uint8_t(value >> (8 * b));
    }
  }
  // Duration and presentation both count in the rate of `format`. For a 44.1 kHz buffer
  // `presentation` is therefore a number of 44.1 kHz frames.
  const int32_t rate = int32_t(format.mSampleRate);
  return SampleBuffer::create(
      FormatDescription::createAudio(format), BlockBuffer::fromBytes(data), frames,
      {SampleTimingInfo{MediaTime::make(1, rate), MediaTime::make(presentation, rate), MediaTime::invalid()}});
}

// Everything the engine hands to its output callback.
struct Recorder {
  std::vector<uint8_t> bytes;
  // Addresses and lengths in bytes. The pointers are for comparing; the memory behind them belongs
  // to others and may be gone later.
  std::vector<std::pair<const uint8_t*, uint64_t>> blocks;

  // Captures `this`, so the recorder has to stay where it is while the engine can still call.
  // Assigning a new Recorder{} empties it between steps without changing its address.
  VNKAudioEngine::OutputCallback callback() {
    return [this](const uint8_t* data, uint64_t length) {
      blocks.emplace_back(data, length);
      bytes.insert(bytes.end(), data, data + length);
    };
  }
  // Assumes 16-bit output: two bytes for each channel.
  int64_t frames(uint32_t channels = 2) const { return int64_t(bytes.size() / (2 * channels)); }
  int16_t sample(int64_t frame, uint32_t channel, uint32_t channels = 2) const {
    int16_t value;
    std::memcpy(&value, bytes.data() + (frame * channels + channel) * 2, 2);
    return value;
  }
};

// The default volume lets a test write just the format, as in {{kStereo16}}.
struct Input {
  AudioStreamBasicDescription format;
  double volume = 1.0;
};

// An engine rendering to `output`, its inputs added as the file session adds them.
std::unique_ptr<VNKAudioEngine> startedEngine(const AudioStreamBasicDescription& output,
                                              const std::vector<Input>& inputs, Recorder& recorder,
                                              double outputVolume = 1.0) {
  auto engine = std::make_unique<VNKAudioEngine>();
  // Set before start(), as a later change no longer affects the sound.
  engine->setOutputVolume(outputVolume);
  engine->setOutputFormat(output);
  for (const Input& input : inputs)
    engine->addInputWithFormatDescription(FormatDescription::createAudio(input.format), input.volume);
  // A failed start is recorded, but the engine is returned all the same, as a fatal assertion
  // cannot be used in a function that returns a value.
  EXPECT_TRUE(engine->start());
  engine->setOutputCallback(recorder.callback());
  return engine;
}

// Frames from `from` of the recording hold the sound from frame `first` on, on `channels` channels.
void expectSound(const Recorder& recorder, int64_t from, int64_t first, int64_t count, uint32_t channels = 2) {
  // Stops before reading beyond the recording. A fatal assertion leaves just this helper, and the
  // test that called it goes on.
  ASSERT_GE(recorder.frames(channels), from + count);
  for (int64_t n = 0; n < count; ++n) {
    for (uint32_t c = 0; c < channels; ++c) {
      ASSERT_EQ(recorder.sample(from + n, c, channels), valueAt(first + n, c))
          << "frame " << from + n << " channel " << c;
    }
  }
}

// Checks one channel, so a test can tell a silent channel from one that plays. A count of 0 passes
// when the recording is long enough.
void expectSilence(const Recorder& recorder, int64_t from, int64_t count, uint32_t channel, uint32_t channels = 2) {
  ASSERT_GE(recorder.frames(channels), from + count);
  for (int64_t n = 0; n < count; ++n)
    ASSERT_EQ(recorder.sample(from + n, channel, channels), 0) << "frame " << from + n;
}

// With nothing to convert or mix, the engine passes on the pointer of the incoming buffer.
TEST(AudioEnginePath, OneTrackInTheOutputFormatIsHandedOnWholeAndUncopied) {
  Recorder recorder;
  auto engine = startedEngine(kStereo16, {{kStereo16}}, recorder);
  EXPECT_FALSE(engine->shouldUseGraph());
  EXPECT_EQ(engine->mixer(), nullptr);
  ASSERT_EQ(engine->inputs().size(), 1u);
  EXPECT_EQ(engine->inputs()[0]->audioConverter(), nullptr);
  engine->setSyncTime(MediaTime::make(0, 48000));
  // Holds the buffers until the comparison. If they were released earlier, a later one could get
  // the same address and the check would prove nothing.
  std::vector<SampleBuffer::Ptr> buffers;
  for (int i = 0; i < 3; ++i) {
    buffers.push_back(pcmBuffer(kStereo16, i * 1920, 1920, i * 1920));
    engine->processBuffer(buffers.back(), 0, true);
  }
  ASSERT_EQ(recorder.blocks.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    // The same address and the full size: handed on without a copy, one block per buffer.
    EXPECT_EQ(recorder.blocks[size_t(i)].first, buffers[size_t(i)]->dataBuffer().data());
    EXPECT_EQ(recorder.blocks[size_t(i)].second, buffers[size_t(i)]->dataBuffer().size());
  }
}

TEST(AudioEnginePath, ATrackInAnotherFormatGetsAConverterAndOneSecondRing) {
  Recorder recorder;
  auto engine = startedEngine(kStereo16, {{pcmFormat(48000, 2, 24)}}, recorder);
  EXPECT_FALSE(engine->shouldUseGraph());
  const VNKAudioInputContext& input = *engine->inputs()[0];
  ASSERT_NE(input.audioConverter(), nullptr);
  ASSERT_EQ(input.circularBuffers().size(), 1u);
  // One second of output: 48000 frames of 4 bytes, counted in the output format and not in the
  // 6-byte frames of the input.
  EXPECT_EQ(input.circularBuffers()[0]->bufferSize(), 48000u * 4);
  engine->setSyncTime(MediaTime::make(0, 48000));
  engine->processBuffer(pcmBuffer(pcmFormat(48000, 2, 24), 0, 1024, 0), 0, true);
  // Converted and handed on before the call returns.
  EXPECT_EQ(recorder.blocks.size(), 1u);
  // The 24-bit samples have a zero low byte, so the step to 16 bits loses nothing and the values
  // must match exactly.
  expectSound(recorder, 0, 0, 1024);
}

// Index 1 is the first one past the single input and 7 is far beyond; both are ignored, with
// alignment and without.
TEST(AudioEnginePath, AnIndexBeyondTheInputsDoesNothing) {
  Recorder recorder;
  auto engine = startedEngine(kStereo16, {{kStereo16}}, recorder);
  engine->processBuffer(pcmBuffer(kStereo16, 0, 1024, 0), 1, true);
  engine->processBuffer(pcmBuffer(kStereo16, 0, 1024, 0), 7, false);
  EXPECT_TRUE(recorder.bytes.empty());
}

// Buffers placed against a sync time of frame 48000, through both paths of a single track: its
// bytes as they are (16-bit, no converter) and through a converter (24-bit).
struct SyncCase {
  const char* name;
  int64_t presentation;  // of the first of two back-to-back 1024-frame buffers
  int64_t silence;       // frames of silence before the sound
  int64_t firstFrame;    // sound frame heard first (0 is the first buffer's first frame)
  int64_t frames;        // sound frames heard in all
  friend void PrintTo(const SyncCase& c, std::ostream* os) { *os << c.name; }
};

// Runs every placement with both sample sizes, since the two paths drop early frames in different
// ways.
class AudioEngineSync : public ::testing::TestWithParam<std::tuple<SyncCase, uint32_t>> {};

TEST_P(AudioEngineSync, AudioBeforeTheSyncTimeIsDroppedAndAudioAfterItFollowsSilence) {
  const auto& [sync, bits] = GetParam();
  const AudioStreamBasicDescription format = pcmFormat(48000, 2, bits);
  Recorder recorder;
  auto engine = startedEngine(kStereo16, {{format}}, recorder);
  // Makes sure the case really takes the path it is named after.
  EXPECT_EQ(engine->inputs()[0]->audioConverter() != nullptr, bits != 16);
  // One second on a timescale of 1. It has to equal frame 48000 of the output, from which the
  // cases count.
  engine->setSyncTime(MediaTime::make(1, 1));
  EXPECT_EQ(engine->syncTime(), MediaTime::make(48000, 48000));
  auto first = pcmBuffer(format, 0, 1024, sync.presentation);
  engine->processBuffer(first, 0, true);
  engine->processBuffer(pcmBuffer(format, 1024, 1024, sync.presentation + 1024), 0, true);
  // The exact total also rules out extra frames at the end, which the checks of the content would
  // not notice.
  ASSERT_EQ(recorder.frames(), sync.silence + sync.frames);
  expectSilence(recorder, 0, sync.silence, 0);
  expectSilence(recorder, 0, sync.silence, 1);
  expectSound(recorder, sync.silence, sync.firstFrame, sync.frames);
  // Holds for EarlyBy100 at 16 bits. If 1024 frames or fewer are left, the first buffer was
  // dropped whole, and no block points into it.
  if (bits == 16 && sync.presentation < 48000 && sync.frames > 1024) {
    // The frames before the sync time are skipped in place, not copied.
    EXPECT_EQ(recorder.blocks.front().first, first->dataBuffer().data() + sync.firstFrame * 4);
  }
}

// The two buffers span 2048 frames. Starting at 47900 they are 100 early and 1948 remain. Starting
// at 46000 they are 2000 early, which takes the whole first buffer and 976 frames of the second
// and leaves 48. From 45000 they end at 47048, before the sync time.
INSTANTIATE_TEST_SUITE_P(
    Table, AudioEngineSync,
    ::testing::Combine(::testing::Values(SyncCase{"OnTime", 48000, 0, 0, 2048},
                                         SyncCase{"EarlyBy100", 47900, 0, 100, 1948},
                                         SyncCase{"EarlyByMoreThanABuffer", 46000, 0, 1024 + 976, 48},
                                         SyncCase{"WhollyBefore", 45000, 0, 0, 0},
                                         SyncCase{"LateBy480", 48480, 480, 0, 2048}),
                       ::testing::Values(16u, 24u)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) == 16 ? "_AsItIs" : "_Converted");
    });

// Each new sync time has to line up the buffers that follow, not just the first one after start.
// The first buffer here covers frames 0 to 1919, so a sync time of 1000 leaves 920.
TEST(AudioEngineSyncTime, EverySeekLinesTheNextBuffersUpAgain) {
  Recorder recorder;
  auto engine = startedEngine(kStereo16, {{kStereo16}}, recorder);
  engine->setSyncTime(MediaTime::make(1000, 48000));
  engine->processBuffer(pcmBuffer(kStereo16, 0, 1920, 0), 0, true);
  EXPECT_EQ(recorder.frames(), 920);
  // A seek into the middle of a buffer, then one that lands before a buffer.
  recorder = Recorder{};
  // The buffer begins at 95000, so 96037 - 95000 = 1037 frames are dropped from its front.
  engine->setSyncTime(MediaTime::make(96037, 48000));
  engine->processBuffer(pcmBuffer(kStereo16, 95000, 1920, 95000), 0, true);
  ASSERT_EQ(recorder.frames(), 1920 - 1037);
  expectSound(recorder, 0, 96037, 1920 - 1037);
  recorder = Recorder{};
  // This time the buffer begins 100 frames after the sync time, and that gap is filled with
  // silence.
  engine->setSyncTime(MediaTime::make(200000, 48000));
  engine->processBuffer(pcmBuffer(kStereo16, 200100, 1920, 200100), 0, true);
  ASSERT_EQ(recorder.frames(), 100 + 1920);
  expectSilence(recorder, 0, 100, 0);
  expectSound(recorder, 100, 200100, 1920);
}

// The buffer lies a full second before the sync time and would be dropped if it were lined up.
// With the last argument false it plays whole.
TEST(AudioEngineSyncTime, WithoutSyncABufferIsTakenAsItComes) {
  Recorder recorder;
  auto engine = startedEngine(kStereo16, {{kStereo16}}, recorder);
  engine->setSyncTime(MediaTime::make(48000, 48000));
  engine->processBuffer(pcmBuffer(kStereo16, 0, 1024, 0), 0, false);
  EXPECT_EQ(recorder.frames(), 1024);
}

// A track that starts late among several: the silence goes into its own ring buffers, so it
// lines up in the mix.
TEST(AudioEngineSyncTime, ALateTrackAmongSeveralIsPaddedInTheMix) {
  const AudioStreamBasicDescription mono = pcmFormat(48000, 1, 16);
  Recorder recorder;
  auto engine = startedEngine(kStereo16, {{mono}, {mono}}, recorder);
  ASSERT_TRUE(engine->shouldUseGraph());
  engine->setSyncTime(MediaTime::make(0, 48000));
  engine->processBuffer(pcmBuffer(mono, 0, 1024, 0), 0, true);
  EXPECT_TRUE(recorder.bytes.empty()) << "the second track has nothing yet";
  // Carries the sound of channel 1 and starts 480 frames late, so its track then holds 480 + 1024
  // = 1504 frames.
  engine->processBuffer(pcmBuffer(mono, 0, 1024, 480, 1), 1, true);
  // The mix goes as far as the shorter track, the first one with 1024 frames. The other 480 of the
  // second track are left over.
  ASSERT_EQ(recorder.frames(), 1024);
  for (int64_t n = 0; n < 1024; ++n) {
    ASSERT_EQ(recorder.sample(n, 0), valueAt(n, 0)) << n;
    ASSERT_EQ(recorder.sample(n, 1), n < 480 ? 0 : valueAt(n - 480, 1)) << n;
  }
}

TEST(AudioEngineSyncTime, SilenceLongerThanTheSessionRingIsCappedAndLogged) {
  ScopedLogRecorder log;
  VNKAudioEngine engine;
  engine.setOutputFormat(kStereo16);
  engine.addInputWithFormatDescription(FormatDescription::createAudio(kStereo16), 1.0);
  ASSERT_TRUE(engine.start());
  // 4800 frames of 4 bytes, a tenth of a second at 48 kHz.
  VNKCircularBuffer ring(QStringLiteral("Session output buffer 'late'"), 4800 * 4);
  // Sums up the lengths that the engine reports as written, which has to agree with what the ring
  // really holds.
  uint64_t told = 0;
  engine.setOutputBuffer(&ring, [&told](uint64_t length) { told += length; });
  engine.setSyncTime(MediaTime::make(0, 48000));
  // A second of silence ahead of a ring that holds a tenth of that.
  engine.processBuffer(pcmBuffer(kStereo16, 0, 1024, 48000), 0, true);
  // The ring is full of silence: the padding takes all the space, and none of the 1024 frames of
  // sound gets in.
  EXPECT_EQ(ring.availableBytesForReading(), 4800u * 4);
  EXPECT_EQ(ring.totalRead(), 0u) << "the ring itself never overflowed";
  EXPECT_EQ(told, 4800u * 4);
  for (uint64_t i = 0; i < ring.availableBytesForReading(); ++i) ASSERT_EQ(ring.getReadPointer()[i], 0) << i;
  // The message names both times, so the log shows how far apart they were.
  EXPECT_EQ(log.matching("Error: Audio sync issue. Asked to sync to time 0/48000 and received audio with time "
                         "48000/48000")
                .size(),
            1u);
  EXPECT_EQ(log.writtenMatching("Error: Circular Buffer 'Session output buffer 'late'' is full").size(), 1);
}

// The engine has to cut a write to the free space. The ring takes 3000 frames, and four buffers
// bring 4096.
TEST(AudioEngineOutputBuffer, WritesNeverExceedTheFreeSpaceOfAFullRing) {
  ScopedLogRecorder log;
  VNKAudioEngine engine;
  engine.setOutputFormat(kStereo16);
  engine.addInputWithFormatDescription(FormatDescription::createAudio(kStereo16), 1.0);
  ASSERT_TRUE(engine.start());
  VNKCircularBuffer ring(QStringLiteral("small"), 3000 * 4);
  std::vector<uint64_t> writes;
  engine.setOutputBuffer(&ring, [&writes](uint64_t length) { writes.push_back(length); });
  engine.setSyncTime(MediaTime::make(0, 48000));
  for (int i = 0; i < 4; ++i) engine.processBuffer(pcmBuffer(kStereo16, i * 1024, 1024, i * 1024), 0, true);
  // Two buffers fit whole and make 2048 frames. The third is cut to the remaining 3000 - 2048 =
  // 952, and for the fourth nothing is written or reported.
  EXPECT_EQ(writes, (std::vector<uint64_t>{4096, 4096, 952 * 4}));
  EXPECT_EQ(ring.availableBytesForReading(), 3000u * 4);
  // Nothing counts as read, so the engine did not make room by throwing away older sound.
  EXPECT_EQ(ring.totalRead(), 0u);
  EXPECT_FALSE(log.writtenMatching("Error: Circular Buffer 'small' is full").isEmpty());

  // Once the consumer has taken some, the next buffer fits again, behind what was kept.
  ring.advanceReadPointer(2000 * 4);
  // Taking 2000 frames leaves 1000 in the ring and room for this whole buffer.
  engine.processBuffer(pcmBuffer(kStereo16, 4096, 1024, 4096), 0, true);
  EXPECT_EQ(writes.back(), 4096u);
  ASSERT_EQ(ring.availableBytesForReading(), 2024u * 4);
  Recorder kept;
  // A Recorder serves as the checker here: the ring's content is copied into it as one run from
  // the read pointer.
  kept.bytes.assign(ring.getReadPointer(), ring.getReadPointer() + ring.availableBytesForReading());
  // Frames 2000 to 2999 are what was kept. The sound then jumps to 4096, as frames 3000 to 4095
  // found no room.
  expectSound(kept, 0, 2000, 1000);
  expectSound(kept, 1000, 4096, 1024);
}

// The same overflow on the mixing path. The volume of 0.5 is what forces the mixer, since a single
// track in the output format would otherwise be passed straight through.
TEST(AudioEngineOutputBuffer, AMixRenderedIntoAFullRingStopsAtItsFreeSpace) {
  ScopedLogRecorder log;
  VNKAudioEngine engine;
  engine.setOutputVolume(0.5);
  engine.setOutputFormat(kStereo16);
  engine.addInputWithFormatDescription(FormatDescription::createAudio(kStereo16), 1.0);
  ASSERT_TRUE(engine.start());
  ASSERT_TRUE(engine.shouldUseGraph());
  VNKCircularBuffer ring(QStringLiteral("mixed"), 3000 * 4);
  uint64_t told = 0;
  engine.setOutputBuffer(&ring, [&told](uint64_t length) { told += length; });
  engine.setSyncTime(MediaTime::make(0, 48000));
  for (int i = 0; i < 4; ++i) engine.processBuffer(pcmBuffer(kStereo16, i * 1024, 1024, i * 1024), 0, true);
  // What is reported counts just the frames that went into the ring, not the 4096 that were mixed.
  EXPECT_EQ(told, 3000u * 4);
  EXPECT_EQ(ring.availableBytesForReading(), 3000u * 4);
  EXPECT_EQ(ring.totalRead(), 0u);
  // The mixer's clock still moves on by all four buffers, 4 * 1024 frames, although the ring took
  // 3000.
  EXPECT_EQ(engine.sampleTime(), 4096);
  EXPECT_FALSE(log.writtenMatching("Error: Circular Buffer 'mixed' is full").isEmpty());
}

// 44.1 kHz buffers of 1024 frames into 48 kHz.
TEST(AudioEngineRates, RemaindersCarryTheFractionOfAFrame) {
  Recorder recorder;
  const AudioStreamBasicDescription input = pcmFormat(44100, 2, 16);
  auto engine = startedEngine(kStereo16, {{input}}, recorder);
  engine->setSyncTime(MediaTime::make(0, 48000));
  std::vector<uint64_t> frames, remainders;
  for (int i = 0; i < 5; ++i) {
    engine->processBuffer(pcmBuffer(input, i * 1024, 1024, i * 1024), 0, true);
    // Bytes of the latest block divided by 4 bytes per frame.
    frames.push_back(recorder.blocks.back().second / 4);
    remainders.push_back(engine->inputs()[0]->rateConversionRemainder());
  }
  // 1024 * 48000 = 49152000, and divided by 44100 that is 1114 with 24600 left. The second buffer
  // adds this rest: 49176600 / 44100 is 1115 with 5100 left. The carried rest is why the counts
  // alternate.
  EXPECT_EQ(frames, (std::vector<uint64_t>{1114, 1115, 1114, 1115, 1114}));
  EXPECT_EQ(remainders, (std::vector<uint64_t>{24600, 5100, 29700, 10200, 34800}));
}

TEST(AudioEngineRates, TheFrameCountStaysExactOverTime) {
  Recorder recorder;
  const AudioStreamBasicDescription input = pcmFormat(44100, 2, 16);
  auto engine = startedEngine(kStereo16, {{input}}, recorder);
  engine->setSyncTime(MediaTime::make(0, 48000));
  // Ten seconds, in buffers of 1024 frames: every buffer gives what its duration is worth so far.
  for (int64_t i = 0; i < 441 * 2; ++i) {
    engine->processBuffer(pcmBuffer(input, i * 1024, 1024, i * 1024), 0, true);
    ASSERT_EQ(recorder.frames(), (i + 1) * 1024 * 48000 / 44100) << "after buffer " << i;
  }
  // The 882 buffers hold 903168 frames, which are worth exactly 983040 at 48 kHz, so the division
  // leaves no rest.
  EXPECT_EQ(engine->inputs()[0]->rateConversionRemainder(), 0u);
}

TEST(AudioEngineRates, ANewSyncTimeClearsTheRemainderAndRestartsTheConverter) {
  Recorder recorder;
  const AudioStreamBasicDescription input = pcmFormat(44100, 2, 16);
  auto engine = startedEngine(kStereo16, {{input}}, recorder);
  engine->setSyncTime(MediaTime::make(0, 48000));
  engine->processBuffer(pcmBuffer(input, 0, 1024, 0), 0, true);
  EXPECT_EQ(engine->inputs()[0]->rateConversionRemainder(), 24600u);
  // A seek breaks the stream, so both the fraction of a frame and the frames held in the converter
  // belong to sound that no longer continues.
  engine->setSyncTime(MediaTime::make(48000, 48000));
  EXPECT_EQ(engine->inputs()[0]->rateConversionRemainder(), 0u);
  EXPECT_EQ(engine->inputs()[0]->audioConverter()->framesKept(), 0u);
  recorder = Recorder{};
  // Frame 44100 at 44.1 kHz is one second, the same moment as the sync time, so nothing is dropped
  // or padded.
  engine->processBuffer(pcmBuffer(input, 44100, 1024, 44100), 0, true);
  // The count of a first buffer again; with the old rest of 24600 carried over it would be 1115.
  EXPECT_EQ(recorder.frames(), 1114);
}

// Every track gets the output channel after those of the tracks before it, so eight mono tracks
// fill eight channels.
TEST(AudioEngineMatrix, EightMonoTracksPlayOnTheirOwnChannels) {
  const AudioStreamBasicDescription mono = pcmFormat(48000, 1, 16);
  const AudioStreamBasicDescription eight = pcmFormat(48000, 8, 16);
  Recorder recorder;
  auto engine = startedEngine(eight, std::vector<Input>(8, Input{mono}), recorder);
  ASSERT_NE(engine->mixer(), nullptr);
  const VNKMatrixMixer& mixer = *engine->mixer();
  ASSERT_EQ(mixer.numberOfInputChannels(), 8u);
  ASSERT_EQ(mixer.numberOfOutputChannels(), 8u);
  EXPECT_EQ(mixer.masterGain(), 1.0f);
  for (uint32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(engine->inputs()[i]->outputChannelOffset(), i);
    EXPECT_EQ(mixer.inputGain(i), 1.0f);
    EXPECT_EQ(mixer.outputGain(i), 1.0f);
    // A one on the diagonal and zeros elsewhere: no track leaks into the channel of another.
    for (uint32_t o = 0; o < 8; ++o) EXPECT_EQ(mixer.crosspointGain(i, o), i == o ? 1.0f : 0.0f);
  }
  engine->setSyncTime(MediaTime::make(0, 48000));
  // Track k carries the sound of channel k. The mix can thus be checked like one eight-channel
  // recording, and swapped tracks would show.
  for (uint32_t k = 0; k < 8; ++k) engine->processBuffer(pcmBuffer(mono, 0, 1024, 0, k), k, true);
  expectSound(recorder, 0, 0, 1024, 8);
}

TEST(AudioEngineMatrix, TwoStereoTracksOnAStereoOutputPlayTheFirstAlone) {
  Recorder recorder;
  auto engine = startedEngine(kStereo16, {{kStereo16}, {kStereo16}}, recorder);
  ASSERT_TRUE(engine->shouldUseGraph());
  // The first track takes channels 0 and 1, so the second begins at 2, beyond the last channel of
  // a stereo output. Its crosspoints to both outputs therefore stay at zero.
  EXPECT_EQ(engine->inputs()[1]->outputChannelOffset(), 2u);
  const VNKMatrixMixer& mixer = *engine->mixer();
  ASSERT_EQ(mixer.numberOfInputChannels(), 4u);
  for (uint32_t i = 2; i < 4; ++i) {
    for (uint32_t o = 0; o < 2; ++o) EXPECT_EQ(mixer.crosspointGain(i, o), 0.0f);
  }
  engine->setSyncTime(MediaTime::make(0, 48000));
  engine->processBuffer(pcmBuffer(kStereo16, 0, 2048, 0), 0, true);
  // The track with the least audio decides, and the second one has none yet, although the first
  // has 2048 frames.
  EXPECT_EQ(engine->samplesAvailableForProcessing(), 0u);
  EXPECT_TRUE(recorder.bytes.empty()) << "nothing is rendered before both tracks have audio";
  // The second track, loud and different, is not heard.
  engine->processBuffer(pcmBuffer(kStereo16, 7000, 1024, 0), 1, true);
  // Half of the first track is used up, as far as the second one reaches. Although it is not
  // heard, the second track still sets the pace.
  ASSERT_EQ(recorder.frames(), 1024);
  expectSound(recorder, 0, 0, 1024);
  // Continues the second track, 7000 + 1024 = 8024, and releases the rest of the first.
  engine->processBuffer(pcmBuffer(kStereo16, 8024, 1024, 1024), 1, true);
  ASSERT_EQ(recorder.frames(), 2048);
  expectSound(recorder, 0, 0, 2048);
}

TEST(AudioEngineVolume, AMasterGainSetBeforeStartScalesTheMix) {
  Recorder recorder;
  // The master gain alone brings in the mixer here: the format matches and there is one track.
  auto engine = startedEngine(kStereo16, {{kStereo16}}, recorder, 0.5);
  ASSERT_TRUE(engine->shouldUseGraph());
  EXPECT_EQ(engine->mixer()->masterGain(), 0.5f);
  engine->setSyncTime(MediaTime::make(0, 48000));
  engine->processBuffer(pcmBuffer(kStereo16, 0, 1024, 0), 0, true);
  ASSERT_EQ(recorder.frames(), 1024);
  // Ties go to the even number: frame 1 on channel 0 is -14999, half of that is -7499.5, and the
  // result is -7500. Frame 3 is -14997 and gives -7498.
  for (int64_t n = 0; n < 1024; ++n) {
    for (uint32_t c = 0; c < 2; ++c) {
      // Half, rounded to even as the float-to-integer step rounds.
      ASSERT_EQ(recorder.sample(n, c), int16_t(std::nearbyint(valueAt(n, c) * 0.5))) << n;
    }
  }
}

// The path is chosen at start. The new volume is stored and can be read back, but without a mixer
// nothing applies it.
TEST(AudioEngineVolume, AMasterGainSetAfterStartChangesNothing) {
  Recorder recorder;
  auto engine = startedEngine(kStereo16, {{kStereo16}}, recorder);
  engine->setOutputVolume(0.5);
  EXPECT_EQ(engine->outputVolume(), 0.5);
  EXPECT_FALSE(engine->shouldUseGraph());
  engine->setSyncTime(MediaTime::make(0, 48000));
  engine->processBuffer(pcmBuffer(kStereo16, 0, 1024, 0), 0, true);
  expectSound(recorder, 0, 0, 1024);
}

TEST(AudioEngineVolume, AnInputGainGoesOnItsChannels) {
  const AudioStreamBasicDescription mono = pcmFormat(48000, 1, 16);
  Recorder recorder;
  auto engine = startedEngine(kStereo16, {{mono, 0.25}, {mono, 2.0}}, recorder);
  // The volume of an input is set as the gain of the output channel it plays on: the first track
  // on channel 0, the second on channel 1.
  EXPECT_EQ(engine->mixer()->outputGain(0), 0.25f);
  EXPECT_EQ(engine->mixer()->outputGain(1), 2.0f);
  engine->setSyncTime(MediaTime::make(0, 48000));
  engine->processBuffer(pcmBuffer(mono, 0, 1024, 0), 0, true);
  engine->processBuffer(pcmBuffer(mono, 0, 1024, 0, 1), 1, true);
  ASSERT_EQ(recorder.frames(), 1024);
  for (int64_t n = 0; n < 1024; ++n) {
    ASSERT_EQ(recorder.sample(n, 0), int16_t(std::nearbyint(valueAt(n, 0) * 0.25))) << n;
    // On channel 1 these frames run from -10000 to -8977, so twice the value still fits into 16
    // bits and the clamp leaves it as it is.
    ASSERT_EQ(recorder.sample(n, 1), int16_t(std::clamp(valueAt(n, 1) * 2, -32768, 32767))) << n;
  }
}

// Volumes are held between 0 and 2, both for the engine as a whole and for each input, and this
// works before start().
TEST(AudioEngineVolume, GainsAreClamped) {
  VNKAudioEngine engine;
  engine.setOutputVolume(3.0);
  EXPECT_EQ(engine.outputVolume(), 2.0);
  engine.setOutputVolume(-1);
  EXPECT_EQ(engine.outputVolume(), 0.0);
  engine.addInputWithAudioStreamBasicDescription(kStereo16, 3.0, 0);
  engine.addInputWithAudioStreamBasicDescription(kStereo16, -1, 2);
  EXPECT_EQ(engine.inputs()[0]->volume(), 2.0);
  EXPECT_EQ(engine.inputs()[1]->volume(), 0.0);
  EXPECT_EQ(engine.numberOfInputChannels(), 4u);
  // Already answered before start(): two inputs have to be mixed.
  EXPECT_TRUE(engine.shouldUseGraph());
}

TEST(AudioEngineStart, StartsOnceAndRefusesAnOutputWithoutSamples) {
  VNKAudioEngine engine;
  engine.addInputWithAudioStreamBasicDescription(kStereo16, 1.0, 0);
  // A refused start leaves the engine usable, and the same object starts once it has an output
  // format.
  EXPECT_FALSE(engine.start()) << "no output format";
  engine.setOutputFormat(kStereo16);
  EXPECT_TRUE(engine.start());
  // The second start is refused, and so is a further input; the list stays as it was when the
  // engine started.
  EXPECT_FALSE(engine.start());
  EXPECT_FALSE(engine.addInputWithAudioStreamBasicDescription(kStereo16, 1.0, 2));
  EXPECT_EQ(engine.inputs().size(), 1u);
}

TEST(AudioEngineStart, AFormatNoConverterTakesFailsTheStart) {
  ScopedLogRecorder log;
  AudioStreamBasicDescription unknown;
  unknown.mSampleRate = 48000;
  // An ID that the converter does not know, so the engine cannot build the way from this input to
  // the output.
  unknown.mFormatID = fourCC("zzzz");
  unknown.mChannelsPerFrame = 2;
  VNKAudioEngine engine;
  engine.setOutputFormat(kStereo16);
  engine.addInputWithAudioStreamBasicDescription(unknown, 1.0, 0);
  // One input without a converter is enough to fail the whole start, and the reason is logged
  // once.
  EXPECT_FALSE(engine.start());
  EXPECT_EQ(log.matching("Failed to create AudioConverter. Error: ").size(), 1u);
}

}  // namespace
