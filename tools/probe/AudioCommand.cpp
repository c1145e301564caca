/*
 * Turns the command line into a request, sets up an audio engine for 48 kHz packed integer PCM and
 * gives it one input per audio track of the file. The reader is placed at or shortly before the
 * start position, and then every audio sample goes reader, engine, ring buffer, output stream. The
 * ring is emptied on the same path that fills it. A failure after the arguments were accepted ends
 * the command with 1.
 */
#include "ProbeCommands.h"

#include "VNKAssetReader.h"
#include "VNKAudioEngine.h"
#include "VNKCircularBuffer.h"

#include <optional>

namespace {

struct AudioRequest {
  QString file;
  double start = 0;
  uint32_t channels = 2;
  uint32_t bits = 16;
};

// Returns the text of the first problem, or an empty string when the request is complete. A
// repeated option overwrites the earlier value, while a second file name falls through to the
// unknown option answer.
QString parse(const QStringList& arguments, AudioRequest& request) {
  for (int i = 0; i < arguments.size(); ++i) {
    const QString& option = arguments[i];
    // Moves the loop's own index onto the value, so the value is not read again as an option. At
    // the end of the list it gives nothing, which leaves ok false below and is refused like a
    // malformed number.
    auto value = [&]() -> std::optional<QString> {
      if (i + 1 >= arguments.size()) return std::nullopt;
      return arguments[++i];
    };
    if (option == "--start") {
      const auto text = value();
      bool ok = false;
      request.start = text ? text->toDouble(&ok) : 0;
      // Written as a negated comparison so that NaN, which compares false with everything, is
      // refused too.
      if (!ok || !(request.start >= 0)) return "--start takes seconds, 0 or more";
    } else if (option == "--channels") {
      const auto text = value();
      bool ok = false;
      const int channels = text ? text->toInt(&ok) : 0;
      if (!ok || channels < 1 || channels > 64) return "--channels takes 1 to 64";
      request.channels = uint32_t(channels);
    } else if (option == "--bits") {
      const auto text = value();
      bool ok = false;
      const int bits = text ? text->toInt(&ok) : 0;
      if (!ok || (bits != 16 && bits != 24 && bits != 32)) return "--bits takes 16, 24 or 32";
      request.bits = uint32_t(bits);
    } else if (!option.startsWith("--") && request.file.isEmpty()) {
      request.file = option;
    } else {
      return "unknown option '" + option + "'";
    }
  }
  if (request.file.isEmpty()) return "give a file";
  return {};
}

void drain(VNKCircularBuffer& ring, FILE* out) {
  const uint64_t readable = ring.availableBytesForReading();
  if (readable == 0) return;
  std::fwrite(ring.getReadPointer(), 1, readable, out);
  ring.advanceReadPointer(readable);
}

}  // namespace

// Renders a file's audio through the audio engine, from the start position on, as raw
// interleaved little-endian signed PCM at 48 kHz.
int runAudioCommand(const QStringList& arguments, FILE* out, FILE* err) {
  constexpr const char* kPrefix = "caldrane-probe audio";
  AudioRequest request;
  if (QString problem = parse(arguments, request); !problem.isEmpty()) return refuseArguments(err, kPrefix, problem);
  auto reader = openLoadedReader(request.file, kPrefix, err);
  if (!reader) return 1;
  const int64_t tracks = reader->numberOfAudioTracks();
  if (tracks <= 0) {
    std::fprintf(err, "%s: %s has no audio track\n", kPrefix, request.file.toUtf8().constData());
    return 1;
  }

  AudioStreamBasicDescription format;
  format.mSampleRate = 48000;
  format.mFormatID = kAudioFormatLinearPCM;
  format.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
  // Packed samples have no padding: 2 channels of 16 bits make 4 bytes per frame, 6 channels of 24
  // bits make 18.
  format.mBytesPerPacket = format.mBytesPerFrame = request.channels * request.bits / 8;
  format.mFramesPerPacket = 1;
  format.mChannelsPerFrame = request.channels;
  format.mBitsPerChannel = request.bits;

  VNKAudioEngine engine;
  engine.setOutputFormat(format);
  // Inputs are added in track order because the sample callback below passes the track index as
  // the input number.
  for (int32_t track = 0; track < tracks; ++track) {
    engine.addInputWithFormatDescription(reader->audioFormatDescriptionForTrackIndex(track), 1.0);
  }
  if (!engine.start()) {
    std::fprintf(err, "%s: the audio engine does not take the audio of %s\n", kPrefix,
                 request.file.toUtf8().constData());
    return 1;
  }
  // Ten seconds of output, emptied after every buffer.
  VNKCircularBuffer ring(QStringLiteral("Probe output"), uint64_t(format.mBytesPerFrame) * 48000 * 10);
  engine.setOutputBuffer(&ring);

  prepareReading(*reader);
  MediaTime sync = reader->syncPTS();
  if (request.start > 0) {
    if (reader->assetType() == VNKAssetTypeAudioOnly) {
      // Its buffers carry no time of their own: the reader starts where asked.
      reader->seekToTime(request.start, true, false);
    } else {
      // Read from a second before (or from the beginning) and let the engine start at the position.
      if (request.start > 1.0) reader->seekToTime(request.start - 1.0, true, false);
      sync = MediaTime::makeWithSeconds(request.start, 48000);
    }
  }
  engine.setSyncTime(sync);

  const bool complete = readEverySample(*reader, kPrefix, err, [&](const SampleBuffer::Ptr& sample, int32_t track) {
    // A negative track must not get past here: the unsigned cast below would make it a huge input
    // number.
    if (sample->mediaType() != kMediaTypeAudio || track < 0) return;
    engine.processBuffer(sample, uint64_t(track), true);
    // Emptying the ring per sample means its ten seconds only have to hold what one buffer
    // produces.
    drain(ring, out);
  });
  if (!complete) return 1;
  drain(ring, out);
  std::fflush(out);
  return 0;
}
