// The audio engine mixing eight mono 24-bit tracks into sixteen output channels at 48 kHz, as a
// file session drives it: buffers of one 25 fps frame, track by track, into a session-sized ring
// buffer that a consumer empties. One iteration is one second of audio; "x_realtime" is seconds
// of audio mixed per second, on one core.
#include "VNKAudioEngine.h"
#include "VNKCircularBuffer.h"

#include <benchmark/benchmark.h>

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace {

constexpr int kTracks = 8;
constexpr int kFramesPerBuffer = 1920;
constexpr int kBuffersPerSecond = 48000 / kFramesPerBuffer;

AudioStreamBasicDescription pcm(uint32_t channels, uint32_t bits) {
  AudioStreamBasicDescription format;
  format.mSampleRate = 48000;
  format.mFormatID = kAudioFormatLinearPCM;
  format.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
  format.mBytesPerPacket = format.mBytesPerFrame = channels * bits / 8;
  format.mFramesPerPacket = 1;
  format.mChannelsPerFrame = channels;
  format.mBitsPerChannel = bits;
  return format;
}

// One second of a track: noise-like 24-bit samples, one buffer per frame, each at its time.
std::vector<SampleBuffer::Ptr> trackSecond(const FormatDescription::Ptr& description, uint32_t seed) {
  std::vector<SampleBuffer::Ptr> buffers;
  uint32_t state = seed * 2654435761u + 1;
  for (int b = 0; b < kBuffersPerSecond; ++b) {
    QByteArray bytes(kFramesPerBuffer * 3, '\0');
    for (int n = 0; n < kFramesPerBuffer; ++n) {
      state = state * 1664525u + 1013904223u;
      const uint32_t sample = (state >> 8) & 0x3FFFFF;  // a quarter of full scale
      bytes[3 * n] = char(sample & 0xFF);
      bytes[3 * n + 1] = char((sample >> 8) & 0xFF);
      bytes[3 * n + 2] = char((sample >> 16) & 0xFF);
    }
    buffers.push_back(SampleBuffer::create(
        description, BlockBuffer::fromBytes(bytes), kFramesPerBuffer,
        {SampleTimingInfo{MediaTime::make(1, 48000), MediaTime::make(int64_t(b) * kFramesPerBuffer, 48000),
                          MediaTime::invalid()}}));
  }
  return buffers;
}

void BM_MixEightMono24BitTracksTo16Channels(benchmark::State& state) {
  const auto outputBits = uint32_t(state.range(0));
  const AudioStreamBasicDescription output = pcm(16, outputBits);
  const FormatDescription::Ptr mono = FormatDescription::createAudio(pcm(1, 24));
  VNKAudioEngine engine;
  engine.setOutputFormat(output);
  for (int k = 0; k < kTracks; ++k) engine.addInputWithFormatDescription(mono, 1.0);
  if (!engine.start()) {
    state.SkipWithError("the engine did not start");
    return;
  }
  // The session's ring: ten seconds of output.
  VNKCircularBuffer ring(QStringLiteral("bench"), uint64_t(output.mBytesPerFrame) * 48000 * 10);
  engine.setOutputBuffer(&ring);
  engine.setSyncTime(MediaTime::make(0, 48000));
  std::vector<std::vector<SampleBuffer::Ptr>> tracks;
  for (int k = 0; k < kTracks; ++k) tracks.push_back(trackSecond(mono, uint32_t(k)));

  uint64_t bytes = 0;
  for (auto _ : state) {
    for (int b = 0; b < kBuffersPerSecond; ++b) {
      for (int k = 0; k < kTracks; ++k) engine.processBuffer(tracks[size_t(k)][size_t(b)], uint64_t(k), true);
    }
    bytes += ring.availableBytesForReading();
    benchmark::DoNotOptimize(ring.getReadPointer());
    ring.advanceReadPointer(ring.availableBytesForReading());
  }
  const double seconds = double(bytes) / (double(output.mBytesPerFrame) * 48000);
  if (seconds + 0.5 < double(state.iterations())) state.SkipWithError("output went missing");
  state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
  state.SetBytesProcessed(int64_t(bytes));
}

}  // namespace

BENCHMARK(BM_MixEightMono24BitTracksTo16Channels)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
