#pragma once

#include "DecompressionSession.h"
#include "FormatDescription.h"
#include "MediaTime.h"
#include "PixelBuffer.h"
#include "PixelTransferSession.h"
#include "VNKDecoderProtocol.h"

#include <cstdint>
#include <memory>
#include <optional>

// The platform decoder (ProRes, DV, MPEG-1/2/4, H.263, H.264 in QuickTime, Photo-JPEG, Animation,
// Cinepak, Sorenson) on a decompression session. Removes the lines above the picture of IMX frames
// and, on request, moves the picture one line to swap the field order; 480 lines go into a
// 486-line output at a fixed offset.
class VNKVideoToolboxDecoder : public VNKDecoderProtocol {
 public:
  explicit VNKVideoToolboxDecoder(FormatDescription::Ptr videoFormatDescription);
  ~VNKVideoToolboxDecoder() override;
  VNKVideoToolboxDecoder(const VNKVideoToolboxDecoder&) = delete;
  VNKVideoToolboxDecoder& operator=(const VNKVideoToolboxDecoder&) = delete;

  int64_t framesNeededForPlayback() const override;
  void setDelegate(VNKDecoderDelegateProtocol* delegate) override { delegate_ = delegate; }
  void setOutputDimensions(VNKOutputDimensions outputDimensions) override { outputDimensions_ = outputDimensions; }
  void setPixelFormat(uint32_t pixelFormat) override { pixelFormat_ = pixelFormat; }
  bool setup() override;
  void decodeSampleBuffer(const SampleBuffer::Ptr& sampleBuffer, bool shouldOutput) override;
  void flush() override;
  void finish() override;
  std::optional<bool> reverseFieldOrder() const override { return reverseField_; }
  bool setReverseFieldOrder(bool reverse) override {
    reverseField_ = reverse;
    return true;
  }

  // Turns a decoded picture into a delegate call.
  void didDecompressPixelBuffer(const std::shared_ptr<PixelBuffer>& imageBuffer, const MediaTime& duration,
                                const MediaTime& pts);

  VNKOutputDimensions outputDimensions() const { return outputDimensions_; }
  uint32_t pixelFormat() const { return pixelFormat_; }
  uint64_t topPaddingPixels() const { return topPaddingPixels_; }
  bool isIMX() const { return isIMX_; }
  MediaTime decodingTimestamp() const { return decodingTimestamp_; }
  // The field placement worked out by the last setup, applied or not.
  const std::optional<PixelTransferSession::Placement>& fieldPlacement() const { return fieldPlacement_; }
  bool usesPixelTransfer() const { return pixelTransferSession_ != nullptr; }

  // Lines above the picture area for an IMX profile ('mx3n' … 'mx5p'); 0 for any other.
  static uint64_t topPaddingForProfile(uint32_t profile);

 private:
  void releaseSessions();
  void failed(const MediaTime& pts);

  std::unique_ptr<DecompressionSession> decompressionSession_;
  std::unique_ptr<PixelTransferSession> pixelTransferSession_;
  std::shared_ptr<PixelBufferPool> pixelBufferPool_;
  FormatDescription::Ptr videoFormatDescription_;
  VNKOutputDimensions outputDimensions_;
  uint32_t pixelFormat_ = kPixelFormat_422YpCbCr8;
  uint64_t topPaddingPixels_ = 0;
  MediaTime decodingTimestamp_ = MediaTime::zero();
  VNKDecoderDelegateProtocol* delegate_ = nullptr;
  bool reverseField_ = false;
  bool isIMX_ = false;
  std::optional<PixelTransferSession::Placement> fieldPlacement_;
};
