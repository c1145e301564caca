#pragma once

#include "FormatDescription.h"
#include "PixelBuffer.h"
#include "PixelTransferSession.h"
#include "SampleBuffer.h"
#include "VNKDecoderProtocol.h"

#include <deque>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

// Decodes with libavcodec on the movie reader's own codec context (send/receive), and scales and
// converts each picture from its own size and format into a pool buffer of the output size and
// pixel format. Every picture reaches the delegate while decodeSampleBuffer or finish runs, in the
// order the codec gives them. With frame threads (whose pictures come out in later samples' calls
// anyway) pictures are converted on the row-band workers while the next samples decode: a picture
// reaches the delegate once kConversionDepth pictures have come after it, or in finish().
class VNKFFmpegDecoder : public VNKDecoderProtocol {
 public:
  // The context stays the reader's and must outlive the decoder; setup opens it, the destructor
  // closes it.
  VNKFFmpegDecoder(AVCodecContext* codecContext, AVRational videoStreamTimeBase, bool reverseField);
  ~VNKFFmpegDecoder() override;
  VNKFFmpegDecoder(const VNKFFmpegDecoder&) = delete;
  VNKFFmpegDecoder& operator=(const VNKFFmpegDecoder&) = delete;

  // As many conversions at once as keep pace with frame-threaded decoding.
  static constexpr int32_t kConversionDepth = 8;

  int64_t framesNeededForPlayback() const override { return 5; }
  void setDelegate(VNKDecoderDelegateProtocol* delegate) override { delegate_ = delegate; }
  void setOutputDimensions(VNKOutputDimensions outputDimensions) override { outputDimensions_ = outputDimensions; }
  void setPixelFormat(uint32_t pixelFormat) override { pixelFormat_ = pixelFormat; }
  bool setup() override;
  // shouldOutput is not used.
  void decodeSampleBuffer(const SampleBuffer::Ptr& sampleBuffer, bool shouldOutput) override;
  void flush() override;
  // Drains the codec: every picture it still holds, with decode time zero; the decoder can then
  // be used again.
  void finish() override;
  std::optional<bool> reverseFieldOrder() const override { return reverseField_; }
  bool setReverseFieldOrder(bool reverse) override {
    reverseField_ = reverse;
    return true;
  }

  // Sends one packet (null: the end of the stream) and returns the pictures the codec gives for
  // it, in presentation order, converted here. A packet the codec rejects is reported to the
  // delegate.
  std::vector<SampleBuffer::Ptr> decodePacket(const AVPacket* packet);

  VNKOutputDimensions outputDimensions() const { return outputDimensions_; }
  uint32_t pixelFormat() const { return pixelFormat_; }
  // Pictures received for the last packet sent.
  int32_t didOutputFrame() const { return didOutputFrame_; }

 private:
  // A failure, or a picture in the conversion pipeline, on its way to the delegate.
  struct Outgoing {
    bool converting = false;
    int64_t presentationTime = 0;
    SampleTimingInfo timing;
  };

  // Sends the packet; pictures are converted here and returned, or with `queued` go into the
  // pipeline, failures with them, to reach the delegate with `decodingTimestamp`.
  std::vector<SampleBuffer::Ptr> exchange(const AVPacket* packet, bool queued, const MediaTime& decodingTimestamp);
  SampleBuffer::Ptr pictureFromFrame(int64_t packetDuration);
  void queuePicture(int64_t packetDuration, const MediaTime& decodingTimestamp);
  // Hands out queued entries until no more than `keptPictures` pictures are left queued.
  void handOutQueued(int32_t keptPictures, const MediaTime& decodingTimestamp);
  // The frame as it goes into `session` (the same planes, read only), and the session's placement:
  // one line lower under a black first line with reverseField.
  void placeFrame(PixelTransferSession& session, AVFrame& placed) const;
  SampleTimingInfo timingOfFrame(int64_t packetDuration) const;
  SampleBuffer::Ptr sampleForPicture(std::shared_ptr<PixelBuffer> picture, const SampleTimingInfo& timing);
  bool usesFrameThreads() const;
  void reportFailure(int64_t presentationTime);
  int32_t effectiveTimescale() const;
  void forgetPending(int64_t presentationTime);
  // Whether the picture or failure at `presentationTime` belongs to a packet sent only as a
  // reference; the entry goes.
  bool takeHidden(int64_t presentationTime);

  static constexpr int kMaximumPendingPackets = 256;

  std::shared_ptr<PixelBufferPool> pixelBufferPool_;
  FormatDescription::Ptr outVideoFormatDescription_;
  AVCodecContext* codecContext_;
  std::unique_ptr<PixelTransferSession> pixelTransferSession_;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  int32_t didOutputFrame_ = 0;
  VNKOutputDimensions outputDimensions_;
  uint32_t pixelFormat_ = kPixelFormat_422YpCbCr8;
  uint32_t timescale_ = 0;
  AVRational videoStreamTimeBase_;
  bool reverseField_;
  bool opened_ = false;
  // Presentation times of the packets sent whose pictures have not come out, in decode order.
  std::deque<int64_t> pendingPresentationTimes_;
  // Presentation times of packets sent without output: decoded, never handed out.
  std::deque<int64_t> hiddenPresentationTimes_;
  VNKDecoderDelegateProtocol* delegate_ = nullptr;
  std::deque<Outgoing> outgoing_;
  std::unique_ptr<PixelTransferSession::Pipeline> conversions_;
};
