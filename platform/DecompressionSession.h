#pragma once

#include "FormatDescription.h"
#include "MediaTime.h"
#include "PixelBuffer.h"
#include "PixelTransferSession.h"

#include <QByteArray>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

extern "C" {
#include <libavcodec/codec_id.h>
}

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
class SampleBuffer;

// Decodes the compressed video samples of one format description with libavcodec (frame and
// slice threads) and hands out each picture as a pixel buffer of the asked format and size.
// Pictures reach the output callback on the calling thread, inside decode() or finish(), in the
// order the decoder gives them. When the decoder runs threads of its own (frame or slice threads)
// pictures are converted on the row-band workers while the next samples are decoded: a picture
// reaches the callback in the first decode() after its conversion has ended, at the latest once
// kConversionDepth pictures have come after it, or in finish(). A decoder without threads has
// each picture converted at once, in bands, and delivered by the call that decoded it.
class DecompressionSession {
 public:
  // Decode the sample but deliver no picture for it.
  static constexpr uint32_t kDecodeFrame_DoNotOutputFrame = 2;
  // Pictures converted at once beside decoding: one conversion takes several pictures' decoding
  // time with frame threads, so fewer would hold the decoder up.
  static constexpr int32_t kConversionDepth = 8;

  struct ImageAttributes {
    uint32_t pixelFormat = kPixelFormat_422YpCbCr8;
    int32_t width = 0;   // 0: the decoded width
    int32_t height = 0;  // 0: the decoded height
  };

  // Status 0 with a picture; or a negative error and no picture for a sample whose picture could
  // not be converted, or whose failure came to light while a later sample was being decoded (frame
  // threads report failures late).
  using OutputCallback = std::function<void(int status, std::shared_ptr<PixelBuffer> imageBuffer,
                                            const MediaTime& presentationTimeStamp,
                                            const MediaTime& presentationDuration)>;

  // Null, with a negative error in `status` when given, for a subtype that no decoder serves, a
  // format the pixel buffers do not have, or a codec that does not open. Sessions open and close
  // their codecs on any thread without a lock: libavcodec serialises the codecs that need it.
  static std::unique_ptr<DecompressionSession> create(FormatDescription::Ptr formatDescription,
                                                      const ImageAttributes& imageAttributes,
                                                      OutputCallback outputCallback, int* status = nullptr);
  ~DecompressionSession();
  DecompressionSession(const DecompressionSession&) = delete;
  DecompressionSession& operator=(const DecompressionSession&) = delete;

  // The libavcodec decoder of a codec FourCC; AV_CODEC_ID_NONE when there is none.
  static AVCodecID codecIDForCodecType(uint32_t codecType);
  // The decoder's extra data taken from the description's atoms ('avcC', 'esds', 'SMI ').
  static QByteArray extraDataForFormatDescription(const FormatDescription& formatDescription);

  // Where the decoded picture goes in the output picture. Needs an output size of its own (both
  // attributes above 0): otherwise, or for a placement without area, a negative error and the
  // pictures stay unplaced.
  int setPixelTransferPlacement(const std::optional<PixelTransferSession::Placement>& placement);

  // 0 when the sample was taken and its pictures delivered; a negative error when its bytes could
  // not be decoded (the sample was still consumed).
  int decode(const SampleBuffer& sampleBuffer, uint32_t decodeFlags = 0);
  // Delivers every picture still held, then makes the decoder ready for new samples.
  int finish();
  // Drops held pictures without delivering them.
  void flush();

  const FormatDescription::Ptr& formatDescription() const { return formatDescription_; }
  const ImageAttributes& imageAttributes() const { return attributes_; }
  bool usesFrameThreads() const;
  // Pictures are converted beside decoding (the decoder runs threads of its own).
  bool convertsBesideDecoding() const { return overlapped_; }

 private:
  struct Pending {
    MediaTime presentationTimeStamp;
    MediaTime duration;
    bool output = true;
  };
  // A failure, or a picture in the conversion pipeline, on its way to the output callback.
  struct Outgoing {
    int status = 0;
    bool converting = false;
    MediaTime presentationTimeStamp;
    MediaTime duration;
  };

  DecompressionSession(FormatDescription::Ptr formatDescription, const ImageAttributes& imageAttributes,
                       OutputCallback outputCallback);
  int open();
  // Takes every frame the decoder has ready; a decoding failure is returned (not at end of data).
  int receiveFrames(int64_t currentSequence, int* failure);
  void deliver(AVFrame& frame);
  void failed(int status, int64_t currentSequence, int* failure);
  int convert(const AVFrame& frame, std::shared_ptr<PixelBuffer>& picture);
  int outputBuffer(const AVFrame& frame, std::shared_ptr<PixelBuffer>& buffer);
  void forgetPending();
  // Conversions beside decoding: pictures and failures go out in the order they came.
  void queueOutput(int status, const Pending& entry, const AVFrame* frame);
  // Hands out queued entries until no more than `keptPictures` pictures are left queued, and then
  // those whose conversion has already ended.
  void handOutQueued(int32_t keptPictures);

  FormatDescription::Ptr formatDescription_;
  ImageAttributes attributes_;
  OutputCallback outputCallback_;
  AVCodecContext* context_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  PixelTransferSession transfer_;
  std::shared_ptr<PixelBufferPool> pool_;
  // Samples handed to the decoder whose pictures have not come out, by decode sequence number
  // (the packet time stamps).
  std::map<int64_t, Pending> pending_;
  int64_t nextSequence_ = 0;
  int64_t collectedSequence_ = -1;  // latest sample known to be through the decoder
  bool overlapped_ = false;         // decoder threads: pictures are converted beside decoding
  std::deque<Outgoing> outgoing_;
  PixelTransferSession::Pipeline conversions_{kConversionDepth};
};
