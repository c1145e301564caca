#pragma once

#include <QVariantMap>

#include <cstdint>

#include "AudioStreamBasicDescription.h"

// Class operations on audio stream descriptions and on samples per video frame at any rate.
class VNKAudioUtility {
 public:
  VNKAudioUtility() = delete;

  // Equal sample rates (NaN never equals) and equal fields; the reserved word is ignored.
  static bool isAudioFormat(const AudioStreamBasicDescription& format, const AudioStreamBasicDescription& equalTo);

  // "SampleRate" (double) and "AudioFormatID", "FormatFlags", "BytesPerPacket", "FramesPerPacket",
  // "BytesPerFrame", "ChannelsPerFrame", "BitsPerChannel" (unsigned 32-bit).
  static QVariantMap dictionaryFromAudioStreamBasicDescription(const AudioStreamBasicDescription& description);
  // The reverse; the sample rate goes through single precision, missing keys give 0.
  static AudioStreamBasicDescription audioStreamBasicDescriptionFromDictionary(const QVariantMap& dictionary);

  // floor(sample rate × n / frames per second), clamped to 32 bits.
  static int32_t audioSampleOffsetForFrameNumber(int32_t frameNumber, int32_t audioSampleRate, double framesPerSeconds);
  // offset(n + 1) − offset(n).
  static int32_t audioSamplesCountForFrameNumber(int32_t frameNumber, int32_t audioSampleRate, double framesPerSeconds);
};
