/*
 * Turns samples that already hold an image into pictures from a buffer pool and hands them to the
 * delegate. The size starts as that of the format description and a setter may replace it, but
 * setup() fixes size and pixel format in the pool, so later settings take effect only at the next
 * setup(). With a delegate set, each non-null sample ends in one call to it, a picture or a
 * failure, before decodeSampleBuffer returns.
 */
#include "VNKPixelFormatDecoder.h"

#include "SampleBuffer.h"
#include "VNKFFmpegError.h"
#include "VNKLogController.h"

extern "C" {
#include <libavutil/error.h>
}

VNKPixelFormatDecoder::VNKPixelFormatDecoder(FormatDescription::Ptr videoFormatDescription)
    : pixelTransferSession_(std::make_unique<PixelTransferSession>()),
      videoFormatDescription_(std::move(videoFormatDescription)) {
  if (videoFormatDescription_) {
    const VideoDimensions dimensions = videoFormatDescription_->dimensions();
    outputDimensions_ = {dimensions.width, dimensions.height};
  }
}

VNKPixelFormatDecoder::~VNKPixelFormatDecoder() = default;

bool VNKPixelFormatDecoder::setup() {
  if (!pixelTransferSession_) return false;
  pixelBufferPool_ = PixelBufferPool::create(outputDimensions_.width, outputDimensions_.height, pixelFormat_);
  return pixelBufferPool_ != nullptr;
}

void VNKPixelFormatDecoder::decodeSampleBuffer(const SampleBuffer::Ptr& sampleBuffer, bool shouldOutput) {
  (void)shouldOutput;
  if (!sampleBuffer) return;
  auto fail = [&] {
    if (delegate_) delegate_->decodingFailedForPresentationTimestamp(sampleBuffer->presentationTimeStamp());
  };

  // Without a successful setup() there is no pool, and every sample fails here.
  std::shared_ptr<PixelBuffer> picture = pixelBufferPool_ ? pixelBufferPool_->createPixelBuffer() : nullptr;
  if (!picture) {
    VNKLogController::sharedLogController().logMessageWithLevel(
        VNKLogLevelInformation, false, "Could not create pixel buffer for PixelFormatDecoder (%i)", AVERROR(ENOMEM));
    fail();
    return;
  }

  const std::shared_ptr<PixelBuffer>& source = sampleBuffer->imageBuffer();
  // Stays the error when the sample has no image, so that case takes the same failure path as a
  // failed transfer.
  int status = AVERROR(EINVAL);
  if (source) {
    source->lockBaseAddress();
    picture->lockBaseAddress();
    status = pixelTransferSession_->transferImage(*source, *picture);
    picture->unlockBaseAddress();
    source->unlockBaseAddress();
  }
  if (status != 0) {
    VNKLogController::sharedLogController().logMessage(
        QStringLiteral("Could not resize and/or convert pixel buffer (%1: %2)")
            .arg(status)
            .arg(VNKFFmpegError::description(status)),
        VNKLogLevelInformation, false);
    fail();
    return;
  }

  // Built from the first converted picture and reused for later samples.
  if (!outVideoFormatDescription_) outVideoFormatDescription_ = FormatDescription::createForImageBuffer(*picture);
  if (!outVideoFormatDescription_) {
    fail();
    return;
  }

  SampleTimingInfo timing;
  if (!sampleBuffer->timingInfo().empty()) timing = sampleBuffer->timingInfo().front();
  // The picture carries no decode time of its own; the sample's decode time goes to the delegate
  // as a separate argument.
  timing.decodeTimeStamp = MediaTime::invalid();
  SampleBuffer::Ptr decoded = SampleBuffer::createForImageBuffer(picture, outVideoFormatDescription_, timing);
  if (!decoded) {
    fail();
    return;
  }
  if (delegate_) delegate_->didDecompressSampleBuffer(decoded, sampleBuffer->decodeTimeStamp());
}
