#pragma once

#include "FormatDescription.h"
#include "PixelBuffer.h"
#include "PixelTransferSession.h"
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
// pixel format. Every picture reaches the delegate while decodeSampleBuffer or finish runs.
class VNKFFmpegDecoder : public VNKDecoderProtocol {
 public:
  // The context stays the reader's and must outlive the decoder; setup opens it, the destructor
  // closes it.
  VNKFFmpegDecoder(AVCodecContext* codecContext, AVRational videoStreamTimeBase, bool reverseField);
  ~VNKFFmpegDecoder() override;
  VNKFFmpegDecoder(const VNKFFmpegDecoder&) = delete;
  VNKFFmpegDecoder& operator=(const VNKFFmpegDecoder&) = delete;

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
  // it, in presentation order. A packet the codec rejects is reported to the delegate.
  std::vector<SampleBuffer::Ptr> decodePacket(const AVPacket* packet);

  VNKOutputDimensions outputDimensions() const { return outputDimensions_; }
  uint32_t pixelFormat() const { return pixelFormat_; }
  // Pictures received for the last packet sent.
  int32_t didOutputFrame() const { return didOutputFrame_; }

 private:
  SampleBuffer::Ptr pictureFromFrame(int64_t packetDuration);
  void reportFailure(int64_t presentationTime);
  int32_t effectiveTimescale() const;
  void forgetPending(int64_t presentationTime);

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
  VNKDecoderDelegateProtocol* delegate_ = nullptr;
};
