#include "AudioConverter.h"

#include <algorithm>
#include <cstring>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace {

struct CodecOfFormat {
  uint32_t formatID;
  AVCodecID codec;
};

constexpr CodecOfFormat kDecoders[] = {
    {fourCC("aac "), AV_CODEC_ID_AAC},       {fourCC("alac"), AV_CODEC_ID_ALAC},
    {fourCC(".mp1"), AV_CODEC_ID_MP1},       {fourCC(".mp2"), AV_CODEC_ID_MP2},
    {fourCC(".mp3"), AV_CODEC_ID_MP3},       {fourCC("ac-3"), AV_CODEC_ID_AC3},
    {fourCC("ec-3"), AV_CODEC_ID_EAC3},      {fourCC("ima4"), AV_CODEC_ID_ADPCM_IMA_QT},
    {fourCC("ulaw"), AV_CODEC_ID_PCM_MULAW}, {fourCC("alaw"), AV_CODEC_ID_PCM_ALAW},
    {fourCC("flac"), AV_CODEC_ID_FLAC},      {fourCC("opus"), AV_CODEC_ID_OPUS},
    {fourCC("vorb"), AV_CODEC_ID_VORBIS},    {fourCC("samr"), AV_CODEC_ID_AMR_NB},
    {fourCC("sawb"), AV_CODEC_ID_AMR_WB},    {fourCC("ilbc"), AV_CODEC_ID_ILBC},
    {fourCC("QDM2"), AV_CODEC_ID_QDM2},      {fourCC("QDMC"), AV_CODEC_ID_QDMC},
    {fourCC("MAC3"), AV_CODEC_ID_MACE3},     {fourCC("MAC6"), AV_CODEC_ID_MACE6},
};

AVCodecID decoderFor(uint32_t formatID) {
  for (const CodecOfFormat& entry : kDecoders) {
    if (entry.formatID == formatID) return entry.codec;
  }
  return AV_CODEC_ID_NONE;
}

// An AudioSpecificConfig for AAC of the given object type, rate and channels.
QByteArray makeAudioSpecificConfig(uint32_t objectType, uint32_t sampleRate, uint32_t channels) {
  static constexpr uint32_t kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                        22050, 16000, 12000, 11025, 8000,  7350};
  uint32_t rateIndex = 15;
  for (uint32_t i = 0; i < std::size(kRates); ++i) {
    if (kRates[i] == sampleRate) rateIndex = i;
  }
  const uint32_t configuration = channels <= 6 ? channels : (channels == 8 ? 7 : 0);
  uint64_t bits = 0;
  int count = 0;
  auto put = [&](uint64_t value, int width) {
    bits = (bits << width) | (value & ((uint64_t(1) << width) - 1));
    count += width;
  };
  put(objectType, 5);
  put(rateIndex, 4);
  if (rateIndex == 15) put(sampleRate, 24);
  put(configuration, 4);
  put(0, 3);  // frame length 1024, no core coder dependency, no extension
  const int padding = (8 - count % 8) % 8;
  put(0, padding);
  QByteArray config;
  for (int shift = count - 8; shift >= 0; shift -= 8) config.append(char((bits >> shift) & 0xFF));
  return config;
}

// The AudioSpecificConfig inside an MPEG-4 elementary stream descriptor ('esds' box or its
// descriptors); anything else is taken as the config itself.
QByteArray audioSpecificConfigOf(const QByteArray& cookie) {
  QByteArray data = cookie;
  if (data.size() >= 12 && data.mid(4, 4) == "esds") data = data.mid(12);
  if (data.isEmpty() || (uint8_t(data[0]) != 0x03 && uint8_t(data[0]) != 0x04 && uint8_t(data[0]) != 0x05)) {
    return cookie;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.constData());
  const qsizetype size = data.size();
  qsizetype at = 0;
  while (at < size) {
    const uint8_t tag = bytes[at++];
    uint32_t length = 0;
    for (int i = 0; i < 4 && at < size; ++i) {
      const uint8_t byte = bytes[at++];
      length = (length << 7) | (byte & 0x7F);
      if (!(byte & 0x80)) break;
    }
    if (tag == 0x03) {  // ES descriptor: its header, then the descriptors inside
      if (at + 3 > size) break;
      const uint8_t flags = bytes[at + 2];
      at += 3;
      if (flags & 0x80) at += 2;
      if ((flags & 0x40) && at < size) at += 1 + bytes[at];
      if (flags & 0x20) at += 2;
    } else if (tag == 0x04) {  // decoder configuration: 13 bytes, then the specific info
      at += 13;
    } else if (tag == 0x05) {
      if (at + qsizetype(length) > size) break;
      return data.mid(at, qsizetype(length));
    } else {
      at += qsizetype(length);
    }
  }
  return {};
}

// libavcodec's Apple Lossless decoder wants the whole 'alac' atom; a bare 24-byte config gets one.
QByteArray alacExtraDataOf(const QByteArray& cookie) {
  if (cookie.size() != 24) return cookie;
  QByteArray atom;
  for (uint32_t value : {36u, fourCC("alac"), 0u}) {
    for (int shift = 24; shift >= 0; shift -= 8) atom.append(char((value >> shift) & 0xFF));
  }
  return atom + cookie;
}

// Integer samples of any layout to signed 32-bit values with their bits at the top, and back.
// One loop per container size and byte order, so that the common ones run at memory speed.
struct IntegerCoding {
  uint32_t shift = 0;       // to the top of 32 bits (unpacking), from it (packing)
  uint32_t alignShift = 0;  // aligned high: from the significant bits to the container's top
  uint32_t mask = ~0u;      // bits below the significant ones, cleared
  bool isSigned = true;
};

IntegerCoding codingOf(const AudioConverter::PCMLayout& layout) {
  IntegerCoding coding;
  coding.isSigned = layout.isSigned;
  coding.shift = 32 - layout.bits;
  if (layout.alignedHigh) {
    coding.alignShift = 8 * layout.containerBytes - layout.bits;
    if (layout.bits < 32) coding.mask = ~((uint32_t(1) << (32 - layout.bits)) - 1);
  }
  return coding;
}

template <uint32_t Bytes, bool BigEndian>
void unpackSamples(const uint8_t* from, int32_t* to, size_t count, const IntegerCoding& coding) {
  const uint32_t shift = coding.shift - coding.alignShift;
  const uint32_t flip = coding.isSigned ? 0 : 0x80000000u;
  const uint32_t mask = coding.mask;
  size_t s = 0;
  if constexpr (Bytes == 3 && !BigEndian) {
    // Three words into four samples at a time.
    for (; s + 4 <= count; s += 4) {
      uint64_t low;
      uint32_t high;
      std::memcpy(&low, from + s * 3, 8);
      std::memcpy(&high, from + s * 3 + 8, 4);
      const uint32_t raw[4] = {uint32_t(low) & 0xFFFFFF, uint32_t(low >> 24) & 0xFFFFFF,
                               uint32_t(low >> 48 | uint64_t(high) << 16) & 0xFFFFFF, high >> 8};
      for (int i = 0; i < 4; ++i) to[s + size_t(i)] = int32_t(((raw[i] << shift) & mask) ^ flip);
    }
  }
  for (; s < count; ++s) {
    const uint8_t* at = from + s * Bytes;
    uint32_t raw = 0;
    for (uint32_t i = 0; i < Bytes; ++i) raw |= uint32_t(at[BigEndian ? Bytes - 1 - i : i]) << (8 * i);
    to[s] = int32_t(((raw << shift) & mask) ^ flip);
  }
}

// FixedShift: the shift known at compile time (plain samples filling their container), else -1.
template <uint32_t Bytes, bool BigEndian, bool Signed, int FixedShift = -1>
void packSamples(const int32_t* from, uint8_t* to, size_t count, const IntegerCoding& coding) {
  const uint32_t shift = FixedShift >= 0 ? uint32_t(FixedShift) : coding.shift;
  const uint32_t alignShift = FixedShift >= 0 ? 0 : coding.alignShift;
  auto word = [&](int32_t sample) -> uint32_t {
    const uint32_t value = Signed ? uint32_t(sample >> shift) : (uint32_t(sample) ^ 0x80000000u) >> shift;
    return value << alignShift;
  };
  size_t s = 0;
  if constexpr (Bytes == 3 && !BigEndian) {
    // Four samples into three words at a time.
    for (; s + 4 <= count; s += 4) {
      const uint64_t a = word(from[s]) & 0xFFFFFF, b = word(from[s + 1]) & 0xFFFFFF;
      const uint64_t c = word(from[s + 2]) & 0xFFFFFF, d = word(from[s + 3]) & 0xFFFFFF;
      const uint64_t low = a | b << 24 | c << 48;
      const uint32_t high = uint32_t(c >> 16 | d << 8);
      std::memcpy(to + s * 3, &low, 8);
      std::memcpy(to + s * 3 + 8, &high, 4);
    }
  }
  for (; s < count; ++s) {
    const uint32_t w = word(from[s]);
    uint8_t* at = to + s * Bytes;
    for (uint32_t i = 0; i < Bytes; ++i) at[BigEndian ? Bytes - 1 - i : i] = uint8_t(w >> (8 * i));
  }
}

void unpack(const uint8_t* from, int32_t* to, size_t count, const AudioConverter::PCMLayout& layout) {
  const IntegerCoding coding = codingOf(layout);
  switch (layout.containerBytes * 2 + (layout.bigEndian ? 1 : 0)) {
    case 2:
      return unpackSamples<1, false>(from, to, count, coding);
    case 3:
      return unpackSamples<1, true>(from, to, count, coding);
    case 4:
      return unpackSamples<2, false>(from, to, count, coding);
    case 5:
      return unpackSamples<2, true>(from, to, count, coding);
    case 6:
      return unpackSamples<3, false>(from, to, count, coding);
    case 7:
      return unpackSamples<3, true>(from, to, count, coding);
    case 8:
      return unpackSamples<4, false>(from, to, count, coding);
    default:
      return unpackSamples<4, true>(from, to, count, coding);
  }
}

template <bool Signed>
void packAs(const int32_t* from, uint8_t* to, size_t count, const AudioConverter::PCMLayout& layout) {
  const IntegerCoding coding = codingOf(layout);
  switch (layout.containerBytes * 2 + (layout.bigEndian ? 1 : 0)) {
    case 2:
      return packSamples<1, false, Signed>(from, to, count, coding);
    case 3:
      return packSamples<1, true, Signed>(from, to, count, coding);
    case 4:
      return packSamples<2, false, Signed>(from, to, count, coding);
    case 5:
      return packSamples<2, true, Signed>(from, to, count, coding);
    case 6:
      if (coding.shift == 8 && coding.alignShift == 0) return packSamples<3, false, Signed, 8>(from, to, count, coding);
      return packSamples<3, false, Signed>(from, to, count, coding);
    case 7:
      return packSamples<3, true, Signed>(from, to, count, coding);
    case 8:
      return packSamples<4, false, Signed>(from, to, count, coding);
    default:
      return packSamples<4, true, Signed>(from, to, count, coding);
  }
}

void pack(const int32_t* from, uint8_t* to, size_t count, const AudioConverter::PCMLayout& layout) {
  if (layout.isSigned) {
    packAs<true>(from, to, count, layout);
  } else {
    packAs<false>(from, to, count, layout);
  }
}

void byteSwap(uint8_t* to, const uint8_t* from, size_t count, uint32_t width) {
  for (size_t i = 0; i < count; ++i) {
    for (uint32_t b = 0; b < width; ++b) to[i * width + b] = from[i * width + width - 1 - b];
  }
}

AVChannelLayout unspecifiedLayout(int channels) {
  AVChannelLayout layout{};
  layout.order = AV_CHANNEL_ORDER_UNSPEC;
  layout.nb_channels = channels;
  return layout;
}

}  // namespace

AudioConverter::PCMLayout AudioConverter::layoutOf(const AudioStreamBasicDescription& format) {
  PCMLayout layout;
  const uint32_t flags = format.mFormatFlags;
  if (format.mFormatID != kAudioFormatLinearPCM || format.mChannelsPerFrame == 0 || format.mBytesPerFrame == 0 ||
      !(format.mSampleRate > 0) || format.mFramesPerPacket > 1 || format.mChannelsPerFrame > 64) {
    return layout;
  }
  layout.channels = format.mChannelsPerFrame;
  layout.nonInterleaved = flags & kAudioFormatFlagIsNonInterleaved;
  layout.isFloat = flags & kAudioFormatFlagIsFloat;
  layout.isSigned = layout.isFloat || (flags & kAudioFormatFlagIsSignedInteger);
  layout.bigEndian = flags & kAudioFormatFlagIsBigEndian;
  layout.alignedHigh = !layout.isFloat && (flags & kAudioFormatFlagIsAlignedHigh);
  if (!layout.nonInterleaved && format.mBytesPerFrame % layout.channels != 0) return layout;
  layout.containerBytes = layout.nonInterleaved ? format.mBytesPerFrame : format.mBytesPerFrame / layout.channels;
  layout.bits = format.mBitsPerChannel ? format.mBitsPerChannel : 8 * layout.containerBytes;
  if (layout.bits > 8 * layout.containerBytes) return layout;
  AVSampleFormat sampleFormat;
  if (layout.isFloat) {
    if (layout.containerBytes == 4 && layout.bits == 32) {
      sampleFormat = AV_SAMPLE_FMT_FLT;
    } else if (layout.containerBytes == 8 && layout.bits == 64) {
      sampleFormat = AV_SAMPLE_FMT_DBL;
    } else {
      return layout;
    }
    layout.direct = !layout.bigEndian;
  } else {
    if (layout.containerBytes < 1 || layout.containerBytes > 4 || layout.bits < 8) return layout;
    const bool full = layout.bits == 8 * layout.containerBytes;
    if (layout.containerBytes == 1 && full && !layout.isSigned) {
      sampleFormat = AV_SAMPLE_FMT_U8;
      layout.direct = true;
    } else if (layout.containerBytes == 2 && full && layout.isSigned && !layout.bigEndian) {
      sampleFormat = AV_SAMPLE_FMT_S16;
      layout.direct = true;
    } else {
      sampleFormat = AV_SAMPLE_FMT_S32;
      layout.direct = layout.containerBytes == 4 && full && layout.isSigned && !layout.bigEndian;
    }
  }
  if (layout.nonInterleaved) sampleFormat = av_get_planar_sample_fmt(sampleFormat);
  layout.sampleFormat = sampleFormat;
  layout.valid = true;
  return layout;
}

AudioConverter::AudioConverter(const AudioStreamBasicDescription& source,
                               const AudioStreamBasicDescription& destination)
    : source_(source),
      destination_(destination),
      sourceLayout_(layoutOf(source)),
      destinationLayout_(layoutOf(destination)) {}

AudioConverter::~AudioConverter() {
  closeDecoder();
  av_packet_free(&packet_);
  av_frame_free(&frame_);
  freeResampler();
}

std::unique_ptr<AudioConverter> AudioConverter::create(const AudioStreamBasicDescription& source,
                                                       const AudioStreamBasicDescription& destination,
                                                       int32_t* status) {
  auto fail = [status](int32_t code) {
    if (status) *status = code;
    return nullptr;
  };
  std::unique_ptr<AudioConverter> converter(new AudioConverter(source, destination));
  if (!converter->destinationLayout_.valid || !(source.mSampleRate > 0) || source.mChannelsPerFrame == 0 ||
      source.mChannelsPerFrame > 64 || source.mSampleRate > std::numeric_limits<int>::max() ||
      destination.mSampleRate > std::numeric_limits<int>::max()) {
    return fail(kAudioConverterErr_FormatNotSupported);
  }
  converter->kept_.resize(converter->destinationLayout_.planes());
  if (source.mFormatID != kAudioFormatLinearPCM) {
    converter->codecID_ = decoderFor(source.mFormatID);
    if (converter->codecID_ == AV_CODEC_ID_NONE || !avcodec_find_decoder(converter->codecID_)) {
      return fail(kAudioConverterErr_FormatNotSupported);
    }
    converter->packet_ = av_packet_alloc();
    converter->frame_ = av_frame_alloc();
    if (!converter->packet_ || !converter->frame_) return fail(kAudioConverterErr_UnspecifiedError);
    QByteArray extraData;
    if (converter->codecID_ == AV_CODEC_ID_AAC) {
      // Without a cookie the stream is plain AAC of the described rate and channels; the object
      // type travels in the flags when a reader knows it.
      const uint32_t objectType = source.mFormatFlags >= 1 && source.mFormatFlags <= 31 ? source.mFormatFlags : 2;
      extraData = makeAudioSpecificConfig(objectType, uint32_t(source.mSampleRate), source.mChannelsPerFrame);
    }
    const int32_t opened = converter->openDecoder(extraData);
    // Apple Lossless opens only with its cookie, which comes later.
    if (opened != 0 && converter->codecID_ != AV_CODEC_ID_ALAC) return fail(opened);
  } else if (!converter->sourceLayout_.valid) {
    return fail(kAudioConverterErr_FormatNotSupported);
  }
  if (status) *status = 0;
  return converter;
}

int32_t AudioConverter::openDecoder(const QByteArray& extraData) {
  const AVCodec* codec = avcodec_find_decoder(codecID_);
  if (!codec) return kAudioConverterErr_FormatNotSupported;
  AVCodecContext* context = avcodec_alloc_context3(codec);
  if (!context) return kAudioConverterErr_UnspecifiedError;
  context->sample_rate = int(source_.mSampleRate);
  av_channel_layout_default(&context->ch_layout, int(source_.mChannelsPerFrame));
  if (!extraData.isEmpty()) {
    context->extradata = static_cast<uint8_t*>(av_mallocz(size_t(extraData.size()) + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!context->extradata) {
      avcodec_free_context(&context);
      return kAudioConverterErr_UnspecifiedError;
    }
    std::memcpy(context->extradata, extraData.constData(), size_t(extraData.size()));
    context->extradata_size = int(extraData.size());
  }
  context->thread_count = 1;
  const int result = avcodec_open2(context, codec, nullptr);
  if (result < 0) {
    avcodec_free_context(&context);
    return result;
  }
  closeDecoder();
  decoder_ = context;
  extraData_ = extraData;
  return 0;
}

void AudioConverter::closeDecoder() { avcodec_free_context(&decoder_); }

int32_t AudioConverter::setDecompressionMagicCookie(const QByteArray& cookie) {
  if (codecID_ == AV_CODEC_ID_NONE) return kAudioConverterErr_PropertyNotSupported;
  QByteArray extraData = cookie;
  if (codecID_ == AV_CODEC_ID_AAC) extraData = audioSpecificConfigOf(cookie);
  if (codecID_ == AV_CODEC_ID_ALAC) extraData = alacExtraDataOf(cookie);
  if (extraData.isEmpty()) return kAudioConverterErr_UnspecifiedError;
  const int32_t result = openDecoder(extraData);
  if (result == 0) reset();
  return result;
}

void AudioConverter::freeResampler() {
  swr_free(&resampler_);
  resamplerFormat_ = -1;
  resamplerRate_ = 0;
  resamplerChannels_ = 0;
}

void AudioConverter::reset() {
  if (decoder_) avcodec_flush_buffers(decoder_);
  freeResampler();
  for (Plane& plane : kept_) plane.begin = plane.end = 0;
  startsWithLatency_ = true;
}

uint32_t AudioConverter::framesKept() const {
  if (kept_.empty()) return 0;
  return uint32_t((kept_[0].end - kept_[0].begin) / destinationLayout_.bytesPerPlaneFrame());
}

int32_t AudioConverter::configureResampler(int sampleFormat, int rate, int channels) {
  if (resampler_ && sampleFormat == resamplerFormat_ && rate == resamplerRate_ && channels == resamplerChannels_) {
    return 0;
  }
  freeResampler();
  const int outChannels = int(destinationLayout_.channels);
  AVChannelLayout in = unspecifiedLayout(channels);
  AVChannelLayout out = unspecifiedLayout(outChannels);
  auto make = [&](SwrContext** context) -> int {
    int result =
        swr_alloc_set_opts2(context, &out, AVSampleFormat(destinationLayout_.sampleFormat),
                            int(destination_.mSampleRate), &in, AVSampleFormat(sampleFormat), rate, 0, nullptr);
    if (result < 0) return result;
    if (channels != outChannels) {
      // Channel by channel; a mono source plays on the first two outputs.
      std::vector<double> matrix(size_t(outChannels) * size_t(channels), 0.0);
      for (int o = 0; o < outChannels; ++o) {
        const int i = channels == 1 ? (o < 2 ? 0 : -1) : (o < channels ? o : -1);
        if (i >= 0) matrix[size_t(o) * size_t(channels) + size_t(i)] = 1.0;
      }
      result = swr_set_matrix(*context, matrix.data(), channels);
      if (result < 0) return result;
    }
    return swr_init(*context);
  };
  if (const int result = make(&resampler_); result < 0) {
    freeResampler();
    return result;
  }
  resamplerFormat_ = sampleFormat;
  resamplerRate_ = rate;
  resamplerChannels_ = channels;
  resamplerLatency_ = 0;
  if (rate != int(destination_.mSampleRate)) {
    SwrContext* probe = nullptr;
    if (make(&probe) >= 0) {
      std::swap(probe, resampler_);
      resamplerLatency_ = measureResamplerLatency();
      std::swap(probe, resampler_);
    }
    swr_free(&probe);
  }
  return 0;
}

// The frames a resampler holds back once it runs: silence through it, then what it still keeps.
int AudioConverter::measureResamplerLatency() const {
  constexpr int kFrames = 8192;
  uint8_t** input = nullptr;
  uint8_t** output = nullptr;
  int latency = 0;
  const int outFrames = swr_get_out_samples(resampler_, kFrames);
  if (outFrames > 0 &&
      av_samples_alloc_array_and_samples(&input, nullptr, resamplerChannels_, kFrames, AVSampleFormat(resamplerFormat_),
                                         0) >= 0 &&
      av_samples_alloc_array_and_samples(&output, nullptr, int(destinationLayout_.channels), outFrames,
                                         AVSampleFormat(destinationLayout_.sampleFormat), 0) >= 0) {
    av_samples_set_silence(input, 0, kFrames, resamplerChannels_, AVSampleFormat(resamplerFormat_));
    if (swr_convert(resampler_, output, outFrames, const_cast<const uint8_t**>(input), kFrames) >= 0) {
      latency = int(swr_get_delay(resampler_, int64_t(destination_.mSampleRate))) + 1;
    }
  }
  if (input) av_freep(&input[0]);
  av_freep(&input);
  if (output) av_freep(&output[0]);
  av_freep(&output);
  return latency;
}

// Room for `frames` converted frames: straight in the caller's buffers while nothing waits before
// them and they have the room, else at the end of the kept frames.
uint8_t** AudioConverter::reserve(size_t frames) {
  const size_t bytesPerFrame = destinationLayout_.bytesPerPlaneFrame();
  const size_t bytes = frames * bytesPerFrame;
  planePointers_.resize(kept_.size());
  reservedDirect_ = !direct_.empty() && framesKept() == 0 && directFrames_ + frames <= directCapacity_;
  if (reservedDirect_) {
    for (size_t p = 0; p < kept_.size(); ++p) {
      planePointers_[p] = static_cast<uint8_t*>(direct_[p].mData) + directFrames_ * bytesPerFrame;
    }
    return planePointers_.data();
  }
  for (size_t p = 0; p < kept_.size(); ++p) {
    Plane& plane = kept_[p];
    if (plane.bytes.size() - plane.end < bytes) {
      const size_t held = plane.end - plane.begin;
      if (plane.begin > 0) {
        std::memmove(plane.bytes.data(), plane.bytes.data() + plane.begin, held);
        plane.begin = 0;
        plane.end = held;
      }
      if (plane.bytes.size() - plane.end < bytes) plane.bytes.resize(std::max(plane.bytes.size() * 2, held + bytes));
    }
    planePointers_[p] = plane.bytes.data() + plane.end;
  }
  return planePointers_.data();
}

void AudioConverter::commit(size_t frames) {
  if (reservedDirect_) {
    directFrames_ += frames;
    return;
  }
  const size_t bytes = frames * destinationLayout_.bytesPerPlaneFrame();
  for (Plane& plane : kept_) plane.end += bytes;
}

int32_t AudioConverter::resample(const uint8_t* const* planes, int frames, int sampleFormat, int rate, int channels) {
  if (frames <= 0) return 0;
  if (const int32_t result = configureResampler(sampleFormat, rate, channels); result != 0) return result;
  if (startsWithLatency_) {
    startsWithLatency_ = false;
    if (resamplerLatency_ > 0) {
      uint8_t** at = reserve(size_t(resamplerLatency_));
      const PCMLayout& layout = destinationLayout_;
      const size_t samples = size_t(resamplerLatency_) * (layout.nonInterleaved ? 1 : layout.channels);
      const std::vector<int32_t> zeros(samples, 0);
      for (size_t p = 0; p < kept_.size(); ++p) {
        if (layout.isFloat) {
          std::memset(at[p], 0, samples * layout.containerBytes);
        } else {
          pack(zeros.data(), at[p], samples, layout);
        }
      }
      commit(size_t(resamplerLatency_));
    }
  }
  const int capacity = swr_get_out_samples(resampler_, frames);
  if (capacity < 0) return capacity;
  const PCMLayout& layout = destinationLayout_;
  if (layout.direct) {
    uint8_t** at = reserve(size_t(capacity));
    const int produced = swr_convert(resampler_, at, capacity, const_cast<const uint8_t**>(planes), frames);
    if (produced < 0) return produced;
    commit(size_t(produced));
    return 0;
  }
  // Through the resampler's own sample type, then into the destination's bytes.
  const int sampleBytes = av_get_bytes_per_sample(AVSampleFormat(layout.sampleFormat));
  const size_t planeSamples = size_t(capacity) * (layout.nonInterleaved ? 1 : layout.channels);
  destinationScratch_.resize(planeSamples * size_t(sampleBytes) * layout.planes());
  std::vector<uint8_t*>& scratch = scratchPointers_;
  scratch.resize(layout.planes());
  for (uint32_t p = 0; p < layout.planes(); ++p) {
    scratch[p] = destinationScratch_.data() + p * planeSamples * size_t(sampleBytes);
  }
  const int produced = swr_convert(resampler_, scratch.data(), capacity, const_cast<const uint8_t**>(planes), frames);
  if (produced < 0) return produced;
  const size_t samples = size_t(produced) * (layout.nonInterleaved ? 1 : layout.channels);
  uint8_t* const* from = scratch.data();
  uint8_t** to = reserve(size_t(produced));
  for (uint32_t p = 0; p < layout.planes(); ++p) {
    if (layout.isFloat) {
      byteSwap(to[p], from[p], samples, layout.containerBytes);
      continue;
    }
    pack(reinterpret_cast<const int32_t*>(from[p]), to[p], samples, layout);
  }
  commit(size_t(produced));
  return 0;
}

int32_t AudioConverter::convertPCM(const AudioConverterInputData& data) {
  const PCMLayout& layout = sourceLayout_;
  if (data.buffers.size() < layout.planes()) return kAudioConverterErr_UnspecifiedError;
  size_t frames = std::numeric_limits<size_t>::max();
  for (uint32_t p = 0; p < layout.planes(); ++p) {
    if (!data.buffers[p].mData) return kAudioConverterErr_UnspecifiedError;
    frames = std::min<size_t>(frames, data.buffers[p].mDataByteSize / layout.bytesPerPlaneFrame());
  }
  if (frames == 0) return 0;
  if (frames > size_t(std::numeric_limits<int>::max() / 8)) return kAudioConverterErr_UnspecifiedError;
  inputPointers_.resize(layout.planes());
  if (layout.direct) {
    for (uint32_t p = 0; p < layout.planes(); ++p)
      inputPointers_[p] = static_cast<const uint8_t*>(data.buffers[p].mData);
    return resample(inputPointers_.data(), int(frames), layout.sampleFormat, int(source_.mSampleRate),
                    int(layout.channels));
  }
  const int sampleBytes = av_get_bytes_per_sample(AVSampleFormat(layout.sampleFormat));
  const size_t planeSamples = frames * (layout.nonInterleaved ? 1 : layout.channels);
  sourceScratch_.resize(planeSamples * size_t(sampleBytes) * layout.planes());
  for (uint32_t p = 0; p < layout.planes(); ++p) {
    uint8_t* to = sourceScratch_.data() + p * planeSamples * size_t(sampleBytes);
    const auto* from = static_cast<const uint8_t*>(data.buffers[p].mData);
    inputPointers_[p] = to;
    if (layout.isFloat) {
      byteSwap(to, from, planeSamples, layout.containerBytes);
      continue;
    }
    unpack(from, reinterpret_cast<int32_t*>(to), planeSamples, layout);
  }
  return resample(inputPointers_.data(), int(frames), layout.sampleFormat, int(source_.mSampleRate),
                  int(layout.channels));
}

int32_t AudioConverter::receiveFrames() {
  for (;;) {
    const int result = avcodec_receive_frame(decoder_, frame_);
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return 0;
    if (result < 0) return result;
    const int32_t converted = resample(const_cast<const uint8_t* const*>(frame_->extended_data), frame_->nb_samples,
                                       frame_->format, frame_->sample_rate, frame_->ch_layout.nb_channels);
    av_frame_unref(frame_);
    if (converted != 0) return converted;
  }
}

int32_t AudioConverter::decode(const AudioConverterInputData& data) {
  if (!decoder_ || data.buffers.empty() || !data.buffers[0].mData) return kAudioConverterErr_UnspecifiedError;
  const auto* bytes = static_cast<const uint8_t*>(data.buffers[0].mData);
  const uint64_t size = data.buffers[0].mDataByteSize;
  int32_t failure = 0;
  auto send = [&](uint64_t offset, uint64_t length) {
    if (length == 0 || offset > size || length > size - offset || length > uint64_t(std::numeric_limits<int>::max())) {
      if (failure == 0) failure = AVERROR_INVALIDDATA;
      return;
    }
    // Not reference counted: the decoder takes a padded copy.
    av_packet_unref(packet_);
    packet_->data = const_cast<uint8_t*>(bytes + offset);
    packet_->size = int(length);
    int result = avcodec_send_packet(decoder_, packet_);
    if (result == AVERROR(EAGAIN)) {
      if (const int32_t received = receiveFrames(); received != 0 && failure == 0) failure = received;
      result = avcodec_send_packet(decoder_, packet_);
    }
    packet_->data = nullptr;
    packet_->size = 0;
    if (result < 0 && failure == 0) failure = result;
    if (const int32_t received = receiveFrames(); received != 0 && failure == 0) failure = received;
  };
  if (data.packetDescriptions.empty()) {
    send(0, size);
  } else {
    for (const AudioStreamPacketDescription& packet : data.packetDescriptions) {
      send(uint64_t(std::max<int64_t>(packet.mStartOffset, 0)), packet.mDataByteSize);
    }
  }
  return failure;
}

int32_t AudioConverter::convertInput(const AudioConverterInputData& data) {
  return codecID_ != AV_CODEC_ID_NONE ? decode(data) : convertPCM(data);
}

int32_t AudioConverter::fillComplexBuffer(const AudioConverterComplexInputDataProc& inputProc,
                                          uint32_t* ioOutputDataPacketSize, std::span<AudioBuffer> output) {
  if (!ioOutputDataPacketSize) return kAudioConverterErr_UnspecifiedError;
  uint32_t wanted = *ioOutputDataPacketSize;
  *ioOutputDataPacketSize = 0;
  const uint32_t planes = destinationLayout_.planes();
  const uint32_t bytesPerFrame = destinationLayout_.bytesPerPlaneFrame();
  if (output.size() < planes) return kAudioConverterErr_UnspecifiedError;
  for (uint32_t p = 0; p < planes; ++p) {
    if (!output[p].mData) return kAudioConverterErr_UnspecifiedError;
    wanted = std::min(wanted, output[p].mDataByteSize / bytesPerFrame);
  }
  direct_ = output.first(planes);
  directCapacity_ = wanted;
  directFrames_ = 0;
  int32_t status = 0;
  while (directFrames_ + framesKept() < wanted) {
    AudioConverterInputData data;
    const int32_t supplied = inputProc ? inputProc(data) : kAudioConverterErr_UnspecifiedError;
    if (supplied != 0) {
      status = supplied;
      break;
    }
    if (data.numberOfPackets == 0 || data.buffers.empty()) break;
    if (const int32_t result = convertInput(data); result != 0) {
      // What this input gave so far is dropped with it.
      direct_ = {};
      directFrames_ = 0;
      return result;
    }
  }
  direct_ = {};
  const uint32_t fromKept = std::min(wanted - uint32_t(directFrames_), framesKept());
  const size_t offset = directFrames_ * bytesPerFrame;
  const size_t bytes = size_t(fromKept) * bytesPerFrame;
  for (uint32_t p = 0; p < planes; ++p) {
    Plane& plane = kept_[p];
    if (bytes > 0)
      std::memcpy(static_cast<uint8_t*>(output[p].mData) + offset, plane.bytes.data() + plane.begin, bytes);
    plane.begin += bytes;
    if (plane.begin == plane.end) plane.begin = plane.end = 0;
    output[p].mDataByteSize = uint32_t(offset + bytes);
  }
  const uint32_t frames = uint32_t(directFrames_) + fromKept;
  directFrames_ = 0;
  *ioOutputDataPacketSize = frames;
  return status;
}
