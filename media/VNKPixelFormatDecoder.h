#pragma once

#include "FormatDescription.h"
#include "PixelBuffer.h"
#include "PixelTransferSession.h"
#include "VNKDecoderProtocol.h"

#include <memory>

// "Decodes" samples that already carry a picture (stills, uncompressed movie video): one pixel
// transfer into a pool buffer of the output size and pixel format, which scales and converts.
class VNKPixelFormatDecoder : public VNKDecoderProtocol {
 public:
  explicit VNKPixelFormatDecoder(FormatDescription::Ptr videoFormatDescription);
  ~VNKPixelFormatDecoder() override;

  int64_t framesNeededForPlayback() const override { return 1; }
  void setDelegate(VNKDecoderDelegateProtocol* delegate) override { delegate_ = delegate; }
  void setOutputDimensions(VNKOutputDimensions outputDimensions) override { outputDimensions_ = outputDimensions; }
  void setPixelFormat(uint32_t pixelFormat) override { pixelFormat_ = pixelFormat; }
  bool setup() override;
  // shouldOutput is ignored: every sample gives a picture.
  void decodeSampleBuffer(const SampleBuffer::Ptr& sampleBuffer, bool shouldOutput) override;
  void flush() override {}
  void finish() override {}

  VNKOutputDimensions outputDimensions() const { return outputDimensions_; }
  uint32_t pixelFormat() const { return pixelFormat_; }

 private:
  std::unique_ptr<PixelTransferSession> pixelTransferSession_;
  std::shared_ptr<PixelBufferPool> pixelBufferPool_;
  FormatDescription::Ptr videoFormatDescription_;
  FormatDescription::Ptr outVideoFormatDescription_;
  VNKOutputDimensions outputDimensions_;
  uint32_t pixelFormat_ = kPixelFormat_422YpCbCr8;
  VNKDecoderDelegateProtocol* delegate_ = nullptr;
};
