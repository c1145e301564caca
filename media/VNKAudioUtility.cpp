/*
 * Compares audio stream descriptions, converts them to and from a QVariantMap, and maps video
 * frame numbers to audio sample positions. Both conversions walk one key table, so their keys
 * cannot drift apart. Sample counts are differences of neighbouring offsets, so rounding never
 * builds up from frame to frame.
 */
#include "VNKAudioUtility.h"

#include <cmath>

namespace {

const QString kSampleRate = QStringLiteral("SampleRate");

// Pairs a key with a pointer to member, so one loop can read or write each field.
struct FieldKey {
  const char* key;
  uint32_t AudioStreamBasicDescription::*field;
};

// The sample rate is handled apart because it is a double. A field added here joins both
// conversions, but isAudioFormat names its fields itself.
constexpr FieldKey kFieldKeys[] = {
    {"AudioFormatID", &AudioStreamBasicDescription::mFormatID},
    {"FormatFlags", &AudioStreamBasicDescription::mFormatFlags},
    {"BytesPerPacket", &AudioStreamBasicDescription::mBytesPerPacket},
    {"FramesPerPacket", &AudioStreamBasicDescription::mFramesPerPacket},
    {"BytesPerFrame", &AudioStreamBasicDescription::mBytesPerFrame},
    {"ChannelsPerFrame", &AudioStreamBasicDescription::mChannelsPerFrame},
    {"BitsPerChannel", &AudioStreamBasicDescription::mBitsPerChannel},
};

// Converting an out-of-range double to an integer is undefined, so NaN (from 0 / 0, say) becomes 0
// and large values stop at the limits.
int32_t clampToInt32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// Floor, unlike truncation, also rounds down before frame 0: at 48000 Hz and 29.97 fps, frame 1
// gives 1601 and frame -1 gives -1602.
int32_t sampleOffset(int64_t frameNumber, int32_t audioSampleRate, double framesPerSeconds) {
  return clampToInt32(std::floor(static_cast<double>(audioSampleRate) * static_cast<double>(frameNumber) /
                                 framesPerSeconds));
}

}  // namespace

bool VNKAudioUtility::isAudioFormat(const AudioStreamBasicDescription& format,
                                    const AudioStreamBasicDescription& equalTo) {
  return format.mSampleRate == equalTo.mSampleRate && format.mFormatID == equalTo.mFormatID &&
         format.mFormatFlags == equalTo.mFormatFlags && format.mBytesPerPacket == equalTo.mBytesPerPacket &&
         format.mFramesPerPacket == equalTo.mFramesPerPacket && format.mBytesPerFrame == equalTo.mBytesPerFrame &&
         format.mChannelsPerFrame == equalTo.mChannelsPerFrame && format.mBitsPerChannel == equalTo.mBitsPerChannel;
}

QVariantMap VNKAudioUtility::dictionaryFromAudioStreamBasicDescription(const AudioStreamBasicDescription& description) {
  QVariantMap dictionary;
  dictionary.insert(kSampleRate, description.mSampleRate);
  for (const FieldKey& entry : kFieldKeys) {
    dictionary.insert(QLatin1String(entry.key), QVariant(static_cast<uint>(description.*entry.field)));
  }
  return dictionary;
}

AudioStreamBasicDescription VNKAudioUtility::audioStreamBasicDescriptionFromDictionary(const QVariantMap& dictionary) {
  AudioStreamBasicDescription description;
  // Whole rates such as 44100 or 48000 pass through single precision unchanged.
  description.mSampleRate = static_cast<double>(dictionary.value(kSampleRate).toFloat());
  for (const FieldKey& entry : kFieldKeys) {
    description.*entry.field = static_cast<uint32_t>(dictionary.value(QLatin1String(entry.key)).toULongLong());
  }
  return description;
}

int32_t VNKAudioUtility::audioSampleOffsetForFrameNumber(int32_t frameNumber, int32_t audioSampleRate,
                                                         double framesPerSeconds) {
  return sampleOffset(frameNumber, audioSampleRate, framesPerSeconds);
}

int32_t VNKAudioUtility::audioSamplesCountForFrameNumber(int32_t frameNumber, int32_t audioSampleRate,
                                                         double framesPerSeconds) {
  // Widened first, so that INT32_MAX + 1 does not overflow. At 48000 Hz and 29.97 fps, frame 0
  // gets 1601 - 0 = 1601 samples and frame 1 gets 3203 - 1601 = 1602.
  const int64_t next = sampleOffset(int64_t(frameNumber) + 1, audioSampleRate, framesPerSeconds);
  const int64_t current = sampleOffset(frameNumber, audioSampleRate, framesPerSeconds);
  return static_cast<int32_t>(next - current);
}
