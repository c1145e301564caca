/*
 * Stands in for a source without media: loading only fills in a fixed format description, and the
 * first request for a sample builds one blank picture. The setters store values for the base
 * class's questions about timing, and finishedReading_ ends the reading after that single request.
 */
#include "VNKLiveAssetReader.h"

#include "PixelBuffer.h"
#include "VNKLogController.h"

VNKLiveAssetReader::VNKLiveAssetReader() : VNKAssetReader(QUrl()) {}

VNKLiveAssetReader::VNKLiveAssetReader(const QUrl&) : VNKLiveAssetReader() {}

// There is nothing to open, so loading cannot fail and the handler runs before this returns, on
// the calling thread.
void VNKLiveAssetReader::loadInfoWithMetadata(bool, CompletionHandler completionHandler) {
  assetType_ = VNKAssetTypeStillImage;
  videoFormatDescription_ = FormatDescription::createVideo(fourCC("img "), kWidth, kHeight);
  isValid_ = true;
  if (completionHandler) completionHandler();
}

// The picture keeps kWidth × kHeight whatever is stored here.
bool VNKLiveAssetReader::setDesiredDimensions(VNKDimensions dimensions) {
  desiredDimensions_ = dimensions;
  return true;
}

bool VNKLiveAssetReader::setFrameDuration(const MediaTime& frameDuration) {
  frameDuration_ = frameDuration;
  return true;
}

bool VNKLiveAssetReader::setDuration(const MediaTime& duration) {
  duration_ = duration;
  return true;
}

QSizeF VNKLiveAssetReader::displaySize() const { return decodedFrameSize(); }

double VNKLiveAssetReader::framerate() const { return framerateOfFrameDuration(frameDuration_); }

MediaTime VNKLiveAssetReader::frameRateAsCMTime() const { return frameRateOfFrameDuration(frameDuration_); }

SampleBuffer::Ptr VNKLiveAssetReader::nextSampleBufferForTrackIndex(int32_t*) {
  if (finishedReading_) return nullptr;
  // New pixel buffers are zeroed: fully transparent black.
  auto picture = PixelBuffer::create(kWidth, kHeight, kPixelFormat_32ARGB);
  // Set before the result is checked, so a failed allocation is not tried again on the next
  // request.
  finishedReading_ = true;
  if (!picture) return nullptr;
  auto sample = SampleBuffer::createForImageBuffer(picture, FormatDescription::createForImageBuffer(*picture),
                                                   stillPictureTiming(frameDuration_));
  if (!sample) {
    VNKLogController::sharedLogController().logMessage(
        QStringLiteral("Error: Unable to create sample buffer for live event (%1)").arg(-1), VNKLogLevelWarning, true);
  }
  // Null when the sample could not be made; the failure has been logged by then.
  return sample;
}
