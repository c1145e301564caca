/*
 * Lets a live event pass through the same load, configure and read steps as a file-based item.
 */
#pragma once

#include "VNKAssetReader.h"

// The placeholder reader of a live-event item: no file, one transparent 1920 × 1080 picture.
class VNKLiveAssetReader : public VNKAssetReader {
 public:
  // Used both for the format description on loading and for the picture itself, so the two agree.
  static constexpr int32_t kWidth = 1920;
  static constexpr int32_t kHeight = 1080;

  VNKLiveAssetReader();
  // The URL is ignored.
  explicit VNKLiveAssetReader(const QUrl& fileURL);

  void loadInfoWithMetadata(bool withMetadata, CompletionHandler completionHandler) override;
  bool setDesiredDimensions(VNKDimensions dimensions) override;
  bool setFrameDuration(const MediaTime& frameDuration) override;
  bool setDuration(const MediaTime& duration) override;
  bool isIFrameOnlyCodec() const override { return true; }
  MediaTime duration() const override { return duration_; }
  QSizeF displaySize() const override;
  double framerate() const override;
  MediaTime frameRateAsCMTime() const override;
  int32_t fieldOrder() const override { return VNKFieldOrderProgressive; }
  SampleBuffer::Ptr nextSampleBufferForTrackIndex(int32_t* trackIndex) override;

 private:
  // 25 frames per second until setFrameDuration is called.
  MediaTime frameDuration_ = MediaTime::make(1, 25);
  // Ten seconds until setDuration is called.
  MediaTime duration_ = MediaTime::make(10, 1);
  VNKDimensions desiredDimensions_;
};
