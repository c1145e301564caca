/*
 * Decodes compressed video samples of one format and hands each finished picture to a delegate as
 * a timed sample buffer. Output size, pixel format and field order are read by setup(), which
 * builds the session, so they should be set before it. decodeSampleBuffer feeds the session, whose
 * callback passes pictures to didDecompressPixelBuffer for cutting, optional scaling and wrapping.
 * Errors from any of these steps reach the delegate through failed().
 */
#include "VNKVideoToolboxDecoder.h"

#include "SampleBuffer.h"
#include "VNKFFmpegError.h"
#include "VNKLogController.h"

#include <QString>
#include <QVariant>

extern "C" {
#include <libavutil/error.h>
}

namespace {

// Formats other than 'mp2v' give 0, as does a missing extension, and topPaddingForProfile maps 0
// to no padding.
uint32_t mpeg2Profile(const FormatDescription& description) {
  if (description.mediaSubType() != fourCC("mp2v")) return 0;
  return description.extension(kFormatDescriptionExtension_ConformsToMPEG2VideoProfile).toUInt();
}

QString describe(const FormatDescription& description) {
  const VideoDimensions dimensions = description.dimensions();
  return QStringLiteral("'%1' %2 x %3")
      .arg(QString::fromStdString(fourCCString(description.mediaSubType())))
      .arg(dimensions.width)
      .arg(dimensions.height);
}

}  // namespace

uint64_t VNKVideoToolboxDecoder::topPaddingForProfile(uint32_t profile) {
  switch (profile) {
    case fourCC("mx3n"):
    case fourCC("mx4n"):
    case fourCC("mx5n"):
      return 26;
    case fourCC("mx3p"):
    case fourCC("mx4p"):
    case fourCC("mx5p"):
      return 32;
    default:
      return 0;
  }
}

VNKVideoToolboxDecoder::VNKVideoToolboxDecoder(FormatDescription::Ptr videoFormatDescription)
    : videoFormatDescription_(std::move(videoFormatDescription)) {
  if (videoFormatDescription_) {
    const VideoDimensions dimensions = videoFormatDescription_->dimensions();
    const auto padding = int32_t(topPaddingForProfile(mpeg2Profile(*videoFormatDescription_)));
    // The default output is the visible picture: a coded height of 608 with 32 lines of padding
    // gives 576. setOutputDimensions may replace it before setup.
    outputDimensions_ = {dimensions.width, dimensions.height - padding};
  }
}

VNKVideoToolboxDecoder::~VNKVideoToolboxDecoder() { releaseSessions(); }

// The decompression session goes first, because its callback uses the transfer session and the
// pool.
void VNKVideoToolboxDecoder::releaseSessions() {
  decompressionSession_.reset();
  pixelTransferSession_.reset();
  pixelBufferPool_.reset();
}

int64_t VNKVideoToolboxDecoder::framesNeededForPlayback() const {
  const uint32_t subtype = videoFormatDescription_ ? videoFormatDescription_->mediaSubType() : 0;
  // The || binds tighter than ?:, so both subtypes give 5. Other formats, and a missing
  // description, give 3.
  return subtype == fourCC("avc1") || subtype == fourCC("mp4v") ? 5 : 3;
}

bool VNKVideoToolboxDecoder::setup() {
  // Setup can be repeated; the old sessions and placement go first, so a failed attempt leaves no
  // decoder behind and decodeSampleBuffer then reports errors.
  releaseSessions();
  fieldPlacement_.reset();
  if (!videoFormatDescription_) return false;
  DecompressionSession::ImageAttributes attributes;
  const VideoDimensions coded = videoFormatDescription_->dimensions();

  // Field placement, decided before IMX detection.
  if (outputDimensions_.height <= 719 && !isIMX_) {
    const int32_t sourceHeight = coded.height;
    const int32_t outputHeight = outputDimensions_.height;
    if (reverseField_ || (sourceHeight == 480 && outputHeight == 486)) {
      // One extra output line makes room for the picture moved down by one. outputHeight still
      // holds the old height, so the offset below does not count this line.
      if (sourceHeight == outputHeight) outputDimensions_.height = sourceHeight + 1;
      int32_t d = outputHeight - sourceHeight;
      if (reverseField_) d = d < 0 ? d - 1 : d + 1;
      // Half the difference, with an odd line rounded away from zero. 480 lines into 486 give d =
      // 6 and offset 3; with the field reversed d is 7 and the offset 4. Equal heights with
      // reversal give d = 1 and offset 1.
      const int32_t offset = d / 2 + d % 2;
      fieldPlacement_ = PixelTransferSession::Placement{outputDimensions_.width, sourceHeight, 0, offset};
    }
  }

  attributes.pixelFormat = pixelFormat_;

  const uint64_t padding = topPaddingForProfile(mpeg2Profile(*videoFormatDescription_));
  if (padding != 0) {
    isIMX_ = true;
    topPaddingPixels_ = padding;
  }

  if (isIMX_) {
    // Decoded at the coded size, so that the lines above the picture can be cut off exactly.
    const int32_t pictureHeight = coded.height - int32_t(topPaddingPixels_);
    // Scaling is set up only if the requested size differs from the cut picture. For 720 x 608
    // with padding 32, an output of 720 x 576 needs none, while 1024 x 576 creates the pool and
    // the transfer session.
    if (outputDimensions_.width != coded.width || outputDimensions_.height != pictureHeight) {
      pixelBufferPool_ = PixelBufferPool::create(outputDimensions_.width, outputDimensions_.height, pixelFormat_);
      pixelTransferSession_ = std::make_unique<PixelTransferSession>();
    }
  } else {
    // A dimension of zero or less is not passed on, leaving that attribute unset.
    if (outputDimensions_.width > 0) attributes.width = outputDimensions_.width;
    if (outputDimensions_.height > 0) attributes.height = outputDimensions_.height;
  }

  int status = 0;
  decompressionSession_ = DecompressionSession::create(
      videoFormatDescription_, attributes,
      [this](int result, std::shared_ptr<PixelBuffer> imageBuffer, const MediaTime& pts, const MediaTime& duration) {
        if (imageBuffer) {
          // The session reports pts before duration, but this method takes duration first. Both
          // are MediaTime, so the compiler would not notice a swap. An image wins over an error
          // code, and a result that is neither an image nor a negative code is passed over
          // silently.
          didDecompressPixelBuffer(imageBuffer, duration, pts);
        } else if (result < 0) {
          // With frame threads a sample's error comes back while a later sample decodes.
          VNKLogController::sharedLogController().logMessage(
              QStringLiteral("Decoding failed. Error: %1 (%2)").arg(result).arg(VNKFFmpegError::description(result)),
              VNKLogLevelWarning, false);
          failed(pts);
        }
      },
      &status);
  if (!decompressionSession_) {
    VNKLogController::sharedLogController().logMessage(
        QStringLiteral("Error creating decoder: %1 (%2)")
            .arg(VNKFFmpegError::description(status), describe(*videoFormatDescription_)),
        VNKLogLevelError, true);
    return false;
  }

  if (fieldPlacement_) {
    // A refused placement is only logged: setup still succeeds and decoding goes on without the
    // shift.
    const int result = decompressionSession_->setPixelTransferPlacement(fieldPlacement_);
    if (result != 0) {
      VNKLogController::sharedLogController().logMessageWithLevel(
          VNKLogLevelWarning, true, "Error: Reverse field could not be applied: %i", result);
    }
  }
  return true;
}

void VNKVideoToolboxDecoder::decodeSampleBuffer(const SampleBuffer::Ptr& sampleBuffer, bool shouldOutput) {
  if (!sampleBuffer) return;
  // Stored before decoding because the callback may run inside decode(), and
  // didDecompressPixelBuffer passes this value on. The delegate therefore gets the decode time of
  // the sample submitted last.
  decodingTimestamp_ = sampleBuffer->decodeTimeStamp();
  const uint32_t flags = shouldOutput ? 0 : DecompressionSession::kDecodeFrame_DoNotOutputFrame;
  auto decode = [&] {
    return decompressionSession_ ? decompressionSession_->decode(*sampleBuffer, flags) : AVERROR(EINVAL);
  };
  int status = decode();
  // A failed sample is tried once more, and only the second result counts. If it fails again, the
  // delegate hears of it only when output was wanted. Without a session both attempts give
  // AVERROR(EINVAL).
  if (status != 0) status = decode();
  if (status != 0 && shouldOutput) {
    VNKLogController::sharedLogController().logMessage(
        QStringLiteral("Decoding failed. Error: %1 (%2)").arg(status).arg(VNKFFmpegError::description(status)),
        VNKLogLevelWarning, false);
    failed(sampleBuffer->presentationTimeStamp());
  }
}

// Does nothing until setup has created a session; the same holds for finish().
void VNKVideoToolboxDecoder::flush() {
  if (decompressionSession_) decompressionSession_->flush();
}

void VNKVideoToolboxDecoder::finish() {
  if (decompressionSession_) decompressionSession_->finish();
}

void VNKVideoToolboxDecoder::failed(const MediaTime& pts) {
  // The delegate is a plain pointer that this class does not own, so it has to outlive the decoder
  // or be cleared with setDelegate(nullptr).
  if (delegate_) delegate_->decodingFailedForPresentationTimestamp(pts);
}

void VNKVideoToolboxDecoder::didDecompressPixelBuffer(const std::shared_ptr<PixelBuffer>& imageBuffer,
                                                      const MediaTime& duration, const MediaTime& pts) {
  // Stays null whenever a step below fails, and the single check further down turns that into a
  // failure report. With a delegate set, each call thus ends in exactly one delegate call.
  std::shared_ptr<PixelBuffer> picture;
  if (!isIMX_) {
    picture = imageBuffer;
  } else if (imageBuffer) {
    // The picture starts below the padding, one line earlier for the other field first.
    const uint64_t firstRow = topPaddingPixels_ - (reverseField_ ? 1 : 0);
    // The height ignores field reversal, so the window only slides: with 608 lines and padding 32
    // it covers rows 32 to 607, or 31 to 606 when reversed. The test below rejects images no
    // taller than the padding.
    const int64_t height = int64_t(imageBuffer->height()) - int64_t(topPaddingPixels_);
    std::shared_ptr<PixelBuffer> wrapped;
    if (height > 0 && firstRow < uint64_t(imageBuffer->height())) {
      // The lock outlasts this block. The release callback holds a reference to imageBuffer, which
      // keeps the decoded memory alive and locked until it runs and unlocks it.
      imageBuffer->lockBaseAddress();
      wrapped = PixelBuffer::createWithBytes(imageBuffer->width(), int32_t(height), imageBuffer->pixelFormat(),
                                             imageBuffer->row(int32_t(firstRow)), imageBuffer->bytesPerRow(),
                                             [imageBuffer] { imageBuffer->unlockBaseAddress(); });
    }
    if (wrapped && pixelTransferSession_) {
      std::shared_ptr<PixelBuffer> scaled = pixelBufferPool_ ? pixelBufferPool_->createPixelBuffer() : nullptr;
      // If no buffer is available or the transfer fails, picture remains null; the unscaled image
      // is not used instead, since its size would differ from the requested output.
      if (scaled && pixelTransferSession_->transferImage(*wrapped, *scaled) == 0) picture = std::move(scaled);
    } else {
      picture = std::move(wrapped);
    }
  }
  if (!picture) {
    failed(pts);
    return;
  }
  // Built from the final picture rather than from videoFormatDescription_, because cutting and
  // scaling can change the size. The decode time is left empty in the timing and goes to the
  // delegate as a separate argument.
  FormatDescription::Ptr description = FormatDescription::createForImageBuffer(*picture);
  SampleBuffer::Ptr sample =
      description ? SampleBuffer::createForImageBuffer(picture, description, SampleTimingInfo{duration, pts, {}})
                  : nullptr;
  if (!sample) {
    failed(pts);
    return;
  }
  if (delegate_) delegate_->didDecompressSampleBuffer(sample, decodingTimestamp_);
}
