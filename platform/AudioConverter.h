#pragma once

#include "AudioStreamBasicDescription.h"
#include "FourCC.h"
#include "SampleBuffer.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
}

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

// One run of audio bytes: interleaved samples of `mNumberChannels` channels, or one channel of a
// non-interleaved format.
struct AudioBuffer {
  uint32_t mNumberChannels = 0;
  uint32_t mDataByteSize = 0;
  void* mData = nullptr;
};

// Status codes with CoreAudio's values. Decoding failures answer libavcodec's (negative) codes.
constexpr int32_t kAudioConverterErr_FormatNotSupported = int32_t(fourCC("fmt?"));
constexpr int32_t kAudioConverterErr_PropertyNotSupported = int32_t(fourCC("prop"));
constexpr int32_t kAudioConverterErr_UnspecifiedError = int32_t(fourCC("what"));

// What an input procedure hands the converter: the bytes of some packets (one buffer; one per
// channel for non-interleaved PCM) and, for a compressed format, where each packet lies. The bytes
// stay valid until the procedure is called again or the fill returns.
struct AudioConverterInputData {
  std::span<const AudioBuffer> buffers;
  uint32_t numberOfPackets = 0;
  std::span<const AudioStreamPacketDescription> packetDescriptions;
};

// Answers 0 with data, or any other status (or 0 packets) when it has nothing more for now.
using AudioConverterComplexInputDataProc = std::function<int32_t(AudioConverterInputData& data)>;

// Converts audio of one format into linear PCM of another: decodes compressed formats with
// libavcodec, changes sample type, channel count and rate with libswresample. Decoder, resampler
// and converted frames not yet asked for are kept from one fill to the next, so a stream converts
// as one. A resampling converter starts with its resampler's latency as silence, so that every
// fill after the first yields exactly the frames its input is worth.
class AudioConverter {
 public:
  // Null when no conversion from `source` to `destination` exists (`status` tells why): the
  // destination must be linear PCM; the source linear PCM or a format libavcodec decodes.
  static std::unique_ptr<AudioConverter> create(const AudioStreamBasicDescription& source,
                                                const AudioStreamBasicDescription& destination,
                                                int32_t* status = nullptr);
  ~AudioConverter();
  AudioConverter(const AudioConverter&) = delete;
  AudioConverter& operator=(const AudioConverter&) = delete;

  // The decoder configuration of an AAC (an AudioSpecificConfig or an MPEG-4 elementary stream
  // descriptor) or Apple Lossless track. A cookie the decoder refuses leaves the converter as it
  // was and answers an error.
  int32_t setDecompressionMagicCookie(const QByteArray& cookie);

  // Produces up to *ioOutputDataPacketSize frames into `output` (one buffer, or one per channel for
  // a non-interleaved destination; each buffer's size bounds the frames), pulling input through
  // `inputProc` until enough is converted or the procedure has no more. *ioOutputDataPacketSize
  // becomes the number of frames produced. Answers 0, the procedure's own status when it ran dry,
  // or a conversion error (then nothing is produced; frames kept from earlier fills stay for the
  // next one).
  int32_t fillComplexBuffer(const AudioConverterComplexInputDataProc& inputProc, uint32_t* ioOutputDataPacketSize,
                            std::span<AudioBuffer> output);

  // Forgets the stream: decoder state, resampler history and the frames kept.
  void reset();

  const AudioStreamBasicDescription& sourceFormat() const { return source_; }
  const AudioStreamBasicDescription& destinationFormat() const { return destination_; }
  // Converted frames waiting for the next fill.
  uint32_t framesKept() const;

  // How linear PCM bytes are laid out; `valid` is false for a layout the converter cannot take.
  struct PCMLayout {
    bool valid = false;
    bool isFloat = false;
    bool isSigned = false;
    bool bigEndian = false;
    bool nonInterleaved = false;
    bool alignedHigh = false;
    uint32_t channels = 0;
    uint32_t containerBytes = 0;  // of one sample of one channel
    uint32_t bits = 0;            // significant bits of a sample
    int sampleFormat = -1;        // the libswresample format the samples go through
    bool direct = false;          // libswresample reads or writes the bytes as they are
    uint32_t planes() const { return nonInterleaved ? channels : 1; }
    uint32_t bytesPerPlaneFrame() const { return nonInterleaved ? containerBytes : containerBytes * channels; }
  };
  static PCMLayout layoutOf(const AudioStreamBasicDescription& format);

 private:
  struct Plane {
    std::vector<uint8_t> bytes;
    size_t begin = 0;
    size_t end = 0;
  };

  AudioConverter(const AudioStreamBasicDescription& source, const AudioStreamBasicDescription& destination);
  int32_t openDecoder(const QByteArray& extraData);
  void closeDecoder();
  int32_t convertInput(const AudioConverterInputData& data);
  int32_t convertPCM(const AudioConverterInputData& data);
  int32_t decode(const AudioConverterInputData& data);
  int32_t receiveFrames();
  int32_t resample(const uint8_t* const* planes, int frames, int sampleFormat, int rate, int channels);
  int32_t configureResampler(int sampleFormat, int rate, int channels);
  int measureResamplerLatency() const;
  uint8_t** reserve(size_t frames);
  void commit(size_t frames);
  void freeResampler();

  AudioStreamBasicDescription source_;
  AudioStreamBasicDescription destination_;
  PCMLayout sourceLayout_;
  PCMLayout destinationLayout_;

  // Compressed sources.
  AVCodecID codecID_ = AV_CODEC_ID_NONE;
  AVCodecContext* decoder_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  QByteArray extraData_;

  // The resampler and the input it was set up for.
  SwrContext* resampler_ = nullptr;
  int resamplerFormat_ = -1;
  int resamplerRate_ = 0;
  int resamplerChannels_ = 0;
  int resamplerLatency_ = 0;
  bool startsWithLatency_ = true;

  // Source samples brought into a format libswresample reads, and its output before it is packed
  // into the destination's bytes.
  std::vector<uint8_t> sourceScratch_;
  std::vector<uint8_t> destinationScratch_;
  std::vector<uint8_t*> planePointers_;
  std::vector<uint8_t*> scratchPointers_;
  std::vector<const uint8_t*> inputPointers_;
  // Converted frames in the destination's bytes, one plane per output buffer.
  std::vector<Plane> kept_;
  // The caller's buffers during a fill, written straight while nothing is kept.
  std::span<AudioBuffer> direct_;
  size_t directCapacity_ = 0;
  size_t directFrames_ = 0;
  bool reservedDirect_ = false;
};
