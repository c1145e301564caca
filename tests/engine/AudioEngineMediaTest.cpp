// The audio engine fed by the readers from generated files: an AAC track against its PCM twin,
// decoder configurations, a broken packet, and a 44.1 kHz file.
#include "DispatchQueue.h"
#include "LogRecorder.h"
#include "VNKAssetReader.h"
#include "VNKAudioEngine.h"

#include <gtest/gtest.h>

#include <QUrl>

#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <ostream>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

using TestSupport::mediaFixture;

// Plays generated files through the audio engine and checks the timing and amount of sound that
// comes out. The usual path is `render`: `preparedReader` opens the file, `engineFor` starts an
// engine with one input per audio track, and `audioSamples` drains the reader into it, after the
// sync time has been set. `bestLag` then measures how far two such renderings are apart. The
// cookie comparison goes round both reader and engine: `aacPackets` takes packets from libavformat
// and `decodeWith` gives them to an AudioConverter directly.
AudioStreamBasicDescription stereo16() { return TestSupport::linearPCM(48000, 2, 16); }

// Keeps the track index next to the buffer, since the engine has to be told which input each
// buffer belongs to.
struct AudioSample {
  SampleBuffer::Ptr buffer;
  int32_t track;
};

// The file's reader, loaded and prepared as the file session prepares it: start position, in and
// out points, the seek to the start.
VNKAssetReader::Ptr preparedReader(const QString& name, double startPosition = 0) {
  // Gives null when the file cannot be opened, does not load within 30 seconds or is not valid;
  // callers check for that.
  auto reader = VNKAssetReader::assetReaderWithFileURL(QUrl::fromLocalFile(mediaFixture(name)));
  if (!reader) return nullptr;
  // Shared with the callback by value: if the wait below times out and this function returns, a
  // late callback still signals a living semaphore.
  auto loaded = std::make_shared<DispatchSemaphore>(0);
  reader->loadInfoWithMetadata(false, [loaded] { loaded->signal(); });
  if (!loaded->wait(std::chrono::seconds(30)) || !reader->isValid()) return nullptr;
  // Has to come before the in and out times are calculated and reading begins. At 0 the reader
  // keeps the start it has by itself.
  if (startPosition > 0) reader->setStartPosition(startPosition);
  reader->calculateInOutCMTimes();
  reader->initReading();
  reader->calculateInOutPoints();
  return reader;
}

// Reads the file to its end and keeps the audio, in the order in which the reader delivers it.
// Samples of other media types are read and dropped.
std::vector<AudioSample> audioSamples(VNKAssetReader& reader) {
  std::vector<AudioSample> samples;
  // Counts all empty answers, not just those in a row. A reader that never reports its end
  // therefore stops the loop after 1000 of them instead of hanging the test.
  for (int empty = 0; empty < 1000;) {
    int32_t track = -1;
    SampleBuffer::Ptr sample = reader.nextSampleBufferForTrackIndex(&track);
    if (!sample) {
      // No sample can mean the end or just nothing at this moment, so the reader is asked which it
      // is.
      if (reader.finishedReading()) break;
      ++empty;
      continue;
    }
    if (sample->mediaType() == kMediaTypeAudio) samples.push_back({sample, track});
  }
  return samples;
}

// Gathers the output of one engine run. Left and right alternate, so frame n sits at samples 2n
// and 2n + 1.
struct Rendered {
  std::vector<int16_t> samples;  // interleaved stereo
  int64_t frames() const { return int64_t(samples.size() / 2); }
};

// The inputs go in before start(), since the engine takes none afterwards. Its callback holds a
// reference to `rendered`, which therefore has to outlive the engine.
std::unique_ptr<VNKAudioEngine> engineFor(VNKAssetReader& reader, Rendered& rendered) {
  auto engine = std::make_unique<VNKAudioEngine>();
  engine->setOutputFormat(stereo16());
  // Added in track order, so that a track's index in the file is also its input index in
  // processBuffer.
  for (int32_t track = 0; track < reader.numberOfAudioTracks(); ++track) {
    engine->addInputWithFormatDescription(reader.audioFormatDescriptionForTrackIndex(track), 1.0);
  }
  EXPECT_TRUE(engine->start());
  engine->setOutputCallback([&rendered](const uint8_t* bytes, uint64_t length) {
    const size_t at = rendered.samples.size();
    // `length` is in bytes and a sample has two. The target pointer is fetched after the resize,
    // which may move the storage.
    rendered.samples.resize(at + length / 2);
    std::memcpy(rendered.samples.data() + at, bytes, length);
  });
  return engine;
}

// What the engine makes of a file read from `startPosition`, lined up with the reader's sync time
// or with `syncFrames` when given.
Rendered render(const QString& name, double startPosition = 0, std::optional<int64_t> syncFrames = std::nullopt) {
  // Declared ahead of the engine and so destroyed after it, which keeps the callback's reference
  // valid. A file that does not open gives an empty result along with the failure.
  Rendered rendered;
  auto reader = preparedReader(name, startPosition);
  EXPECT_NE(reader, nullptr) << name.toStdString();
  if (!reader) return rendered;
  auto engine = engineFor(*reader, rendered);
  // Set before the first buffer, because each buffer is lined up against it as it arrives.
  engine->setSyncTime(syncFrames ? MediaTime::make(*syncFrames, 48000) : reader->syncPTS());
  for (const AudioSample& sample : audioSamples(*reader))
    engine->processBuffer(sample.buffer, uint64_t(sample.track), true);
  return rendered;
}

// The shift of `b` against `a` (in frames, within ±range) at which one channel of the two matches
// best over `length` frames from `from`, and how well (normalised correlation).
std::pair<int, double> bestLag(const Rendered& a, const Rendered& b, int channel, int64_t from, int64_t length,
                               int range = 200) {
  int best = 0;
  // A normalised correlation lies between -1 and 1, so the first lag tried replaces this value
  // whatever its score.
  double bestScore = -2;
  for (int lag = -range; lag <= range; ++lag) {
    double ab = 0, aa = 0, bb = 0;
    for (int64_t n = from; n < from + length; ++n) {
      // A positive lag means that `b` is late: with lag 10, frame 100 of `a` is compared with
      // frame 110 of `b`.
      const int64_t m = n + lag;
      // Pairs that reach outside either recording are left out of all three sums, so the score
      // describes just the overlap.
      if (m < 0 || m >= b.frames() || n >= a.frames()) continue;
      const double x = a.samples[size_t(2 * n + channel)];
      const double y = b.samples[size_t(2 * m + channel)];
      ab += x * y;
      aa += x * x;
      bb += y * y;
    }
    // Silence on either side, or no overlap, would divide by zero; it scores 0 instead.
    const double score = aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
    // On equal scores the earlier, more negative lag stays.
    if (score > bestScore) {
      bestScore = score;
      best = lag;
    }
  }
  return {best, bestScore};
}

// Where to start reading and what to line up with. Without `syncFrames` the reader's own sync time
// is used.
struct TwinCase {
  const char* name;
  double startPosition;
  std::optional<int64_t> syncFrames;
  friend void PrintTo(const TwinCase& c, std::ostream* os) { *os << c.name; }
};

class AudioEngineAACTwin : public ::testing::TestWithParam<TwinCase> {};

// The same sound as AAC and as PCM lines up within a millisecond: the demuxer's timing already
// accounts for the encoder's priming, so nothing is added for it.
TEST_P(AudioEngineAACTwin, LinesUpWithItsPCMTwin) {
  const TwinCase& c = GetParam();
  const Rendered pcm = render("pcm_stereo.mov", c.startPosition, c.syncFrames);
  const Rendered aac = render("aac_stereo.mov", c.startPosition, c.syncFrames);
  // More than a second of sound, so the window compared below, frames 4096 to 13695, lies inside
  // the PCM rendering.
  ASSERT_GT(pcm.frames(), 48000);
  // The lengths may differ by up to one AAC packet of 1024 frames, as compressed sound starts and
  // ends on packet borders.
  EXPECT_NEAR(double(aac.frames()), double(pcm.frames()), 1024.0);
  for (int channel = 0; channel < 2; ++channel) {
    // The window starts four packets in, away from the beginning, and covers 0.2 seconds.
    const auto [lag, score] = bestLag(pcm, aac, channel, 4096, 9600);
    // 48 frames are one millisecond. The lag alone proves little, because some lag within the ±200
    // searched is returned even for unrelated sounds, so the score has to be high as well.
    EXPECT_LE(std::abs(lag), 48) << "channel " << channel;
    EXPECT_GT(score, 0.9) << "channel " << channel;
  }
}

// Apart from zero, none of these positions falls on a multiple of 1024 frames: 30000 is 29 packets
// and 304 frames, and 1.52 seconds are 72960 frames, 71 packets and 256 frames.
INSTANTIATE_TEST_SUITE_P(Starts, AudioEngineAACTwin,
                         ::testing::Values(TwinCase{"FromTheBeginning", 0, std::nullopt},
                                           TwinCase{"SyncInsideAPacket", 0, 30000},
                                           TwinCase{"SyncFarIntoTheFile", 0, 70001},
                                           TwinCase{"StartPosition", 1.0, std::nullopt},
                                           TwinCase{"StartPositionBetweenPackets", 1.52, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

// The packets of the AAC fixture, straight from libavformat, with its AudioSpecificConfig.
struct AACPackets {
  // Holds copies of its own, which stay valid after the file is closed.
  QByteArray config;
  std::vector<QByteArray> packets;
};

// Gives up to `count` packets. A file that does not open or has no audio gives none, and a short
// one fewer, so the caller checks the number.
AACPackets aacPackets(const QString& name, int count) {
  AACPackets result;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, mediaFixture(name).toUtf8().constData(), nullptr, nullptr) < 0) return result;
  const int stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (stream >= 0) {
    const AVCodecParameters* codec = format->streams[stream]->codecpar;
    // Copied, because the codec parameters are released together with the format context.
    result.config = QByteArray(reinterpret_cast<const char*>(codec->extradata), codec->extradata_size);
    AVPacket* packet = av_packet_alloc();
    // The count is tested first, so no packet is read beyond the last one wanted.
    while (int(result.packets.size()) < count && av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == stream)
        result.packets.emplace_back(reinterpret_cast<const char*>(packet->data), packet->size);
      // Releases the data of every packet read, also of those from other streams, before the next
      // read reuses the struct.
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
  }
  avformat_close_input(&format);
  return result;
}

// An 'esds' box around a config, as a QuickTime sample description carries it.
QByteArray esdsBox(const QByteArray& config) {
  // Built from the inside out, since each descriptor starts with a tag and the length of what it
  // holds. A two-byte config makes 4 bytes here, then 19, then 24, and a box of 36. Each length is
  // a single byte, which in this format reaches up to 127, so the config has to be short.
  QByteArray specific = QByteArray(1, char(0x05)) + char(config.size()) + config;
  QByteArray decoder = QByteArray(1, char(0x04)) + char(13 + specific.size()) +
                       QByteArray::fromHex("4015000000000177000001f400") + specific;
  QByteArray es = QByteArray(1, char(0x03)) + char(3 + decoder.size()) + QByteArray::fromHex("000000") + decoder;
  QByteArray box = QByteArray::fromHex("00000000") + "esds" + QByteArray::fromHex("00000000") + es;
  // The size includes the header and is known only now. It goes into the last of the four
  // big-endian size bytes, which is enough for a box below 256 bytes.
  box[3] = char(box.size());
  return box;
}

// Decodes packet by packet with one converter, so the decoder state runs on from packet to packet.
// Without a cookie the converter has just the format description to go by.
std::vector<int16_t> decodeWith(const AACPackets& aac, const std::optional<QByteArray>& cookie) {
  AudioStreamBasicDescription format;
  format.mSampleRate = 48000;
  format.mFormatID = fourCC("aac ");
  format.mChannelsPerFrame = 2;
  format.mFramesPerPacket = 1024;
  auto converter = AudioConverter::create(format, stereo16());
  EXPECT_NE(converter, nullptr);
  if (!converter) return {};
  if (cookie) {
    EXPECT_EQ(converter->setDecompressionMagicCookie(*cookie), 0);
  }
  std::vector<int16_t> decoded;
  for (const QByteArray& packet : aac.packets) {
    // The buffer type takes a pointer to writable memory even for input, hence the cast.
    AudioBuffer in{2, uint32_t(packet.size()), const_cast<char*>(packet.constData())};
    // Compressed packets vary in size, so each needs a description: this one starts at byte 0 and
    // spans the whole buffer.
    AudioStreamPacketDescription description{0, 0, uint32_t(packet.size())};
    bool given = false;
    auto supply = [&](AudioConverterInputData& data) -> int32_t {
      if (given) return -1;
      given = true;
      data.buffers = std::span<const AudioBuffer>(&in, 1);
      data.numberOfPackets = 1;
      data.packetDescriptions = std::span<const AudioStreamPacketDescription>(&description, 1);
      return 0;
    };
    std::vector<int16_t> frames(1024 * 2);
    AudioBuffer out{2, uint32_t(frames.size() * 2), frames.data()};
    // One AAC packet holds 1024 frames, so one packet is asked for per fill. The call replaces the
    // value with the frames actually made, and only those are appended.
    uint32_t count = 1024;
    const int32_t status = converter->fillComplexBuffer(supply, &count, std::span<AudioBuffer>(&out, 1));
    EXPECT_TRUE(status == 0 || status == -1) << status;
    decoded.insert(decoded.end(), frames.begin(), frames.begin() + count * 2);
  }
  return decoded;
}

// Decoding without a cookie is the yardstick; the bare config and the same config in an 'esds' box
// have to match it sample for sample.
TEST(AudioEngineAACConfiguration, ACookieAsConfigOrAsDescriptorDecodesLikeTheDescribedStream) {
  const AACPackets aac = aacPackets("aac_stereo.mov", 20);
  ASSERT_EQ(aac.packets.size(), 20u);
  ASSERT_FALSE(aac.config.isEmpty());
  const std::vector<int16_t> described = decodeWith(aac, std::nullopt);
  // Twenty full packets: the first one gives its 1024 frames too.
  ASSERT_EQ(described.size(), 20u * 1024 * 2);
  EXPECT_EQ(decodeWith(aac, aac.config), described);
  EXPECT_EQ(decodeWith(aac, esdsBox(aac.config)), described);
  // Three silent results would also be equal, so the sound must not be all zeros.
  EXPECT_NE(described, std::vector<int16_t>(described.size(), 0));
}

TEST(AudioEngineAACConfiguration, ARefusedCookieIsLoggedAndTheTrackStillPlays) {
  ScopedLogRecorder log;
  auto reader = preparedReader("aac_stereo.mov");
  ASSERT_NE(reader, nullptr);
  const AudioStreamBasicDescription format =
      *reader->audioFormatDescriptionForTrackIndex(0)->audioStreamBasicDescription();
  // The true format of the track with two zero bytes as its cookie, so the cookie is what start()
  // stumbles over.
  auto description = FormatDescription::createAudio(format, {}, QByteArray::fromHex("0000"));
  VNKAudioEngine engine;
  engine.setOutputFormat(stereo16());
  ASSERT_TRUE(engine.addInputWithFormatDescription(description, 1.0));
  EXPECT_EQ(engine.inputs()[0]->magicCookie(), QByteArray::fromHex("0000"));
  ASSERT_TRUE(engine.start());
  // The failure is logged once and start() still succeeds.
  EXPECT_EQ(log.matching("Failed to set magic cookie for AudioConverter. Error: ").size(), 1u);
  int64_t bytes = 0;
  engine.setOutputCallback([&bytes](const uint8_t*, uint64_t length) { bytes += int64_t(length); });
  engine.setSyncTime(reader->syncPTS());
  for (const AudioSample& sample : audioSamples(*reader)) engine.processBuffer(sample.buffer, 0, true);
  // At 4 bytes per frame this asks for more than 140000 frames, nearly three seconds, so the track
  // plays on and does not stop after a few packets.
  EXPECT_GT(bytes, 4 * 140000);
}

TEST(AudioEngineConversion, ABrokenPacketIsReportedAndTheNextOnesConvert) {
  ScopedLogRecorder log;
  auto reader = preparedReader("aac_stereo.mov");
  ASSERT_NE(reader, nullptr);
  Rendered rendered;
  auto engine = engineFor(*reader, rendered);
  engine->setSyncTime(reader->syncPTS());
  const std::vector<AudioSample> samples = audioSamples(*reader);
  // The test uses the samples up to index 39.
  ASSERT_GT(samples.size(), 40u);
  for (size_t i = 0; i < 20; ++i) engine->processBuffer(samples[i].buffer, 0, true);
  const int64_t before = rendered.frames();
  // The next packet cut to its first three bytes.
  const SampleBuffer& whole = *samples[20].buffer;
  // Keeps the description and timing of the whole packet, so the damaged data is all that differs.
  auto broken = SampleBuffer::create(
      whole.formatDescription(),
      BlockBuffer::fromBytes(QByteArray(reinterpret_cast<const char*>(whole.dataBuffer().data()), 3)), 1,
      whole.timingInfo(), {AudioStreamPacketDescription{0, 0, 3}});
  ASSERT_NE(broken, nullptr);
  engine->processBuffer(broken, 0, true);
  EXPECT_EQ(rendered.frames(), before);
  EXPECT_EQ(log.matching("Could not convert audio to output format. AudioConverter error: ").size(), 1u);
  EXPECT_EQ(log.matching("Could not convert audio to output format. AudioConverter error: ")[0].second,
            VNKLogLevelWarning);
  // Starts again at packet 20, this time whole. Each packet adds exactly 1024 frames, from before
  // + 1024 at i = 20 to before + 20480 at i = 39, so the error cost neither the decoder nor the
  // alignment anything.
  for (size_t i = 20; i < 40; ++i) {
    engine->processBuffer(samples[i].buffer, 0, true);
    EXPECT_EQ(rendered.frames(), before + int64_t(i - 19) * 1024) << "packet " << i;
  }
}

TEST(AudioEngineRatesFromAFile, A44100HertzFileBecomesExactlyItsLengthAt48000) {
  const Rendered rendered = render("tone44.wav");
  // Two seconds: 88200 frames at 44100 Hz times 48000 / 44100 are 96000, with no frame lost to the
  // resampler.
  EXPECT_EQ(rendered.frames(), 96000);
  // The frame count would also be right for silence, so a peak has to stand out. The check against
  // end() comes before the iterator is read.
  const auto peak = std::max_element(rendered.samples.begin(), rendered.samples.end());
  ASSERT_NE(peak, rendered.samples.end());
  EXPECT_GT(*peak, 1000);
}

}  // namespace
