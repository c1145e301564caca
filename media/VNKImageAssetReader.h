/*
 * Adapts a single still image to the sample-by-sample interface of VNKAssetReader: load it, set
 * the size and timing, then ask for samples until null.
 */
#pragma once

#include "VNKAssetReader.h"

#include <QImageReader>

#include <memory>
#include <optional>

// Turns a still image into one 32-bit ARGB picture, drawn once at the desired size and kept.
class VNKImageAssetReader : public VNKAssetReader {
 public:
  static bool canOpenAssetWithFileURL(const QUrl& fileURL);

  explicit VNKImageAssetReader(const QUrl& fileURL);
  ~VNKImageAssetReader() override;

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
  QVariantMap metadata() const override;
  SampleBuffer::Ptr nextSampleBufferForTrackIndex(int32_t* trackIndex) override;

  int32_t imageWidth() const { return imageWidth_; }
  int32_t imageHeight() const { return imageHeight_; }
  VNKDimensions desiredDimensions() const { return desiredDimensions_; }

  // Consecutive failed attempts at the picture after which the reader gives up.
  static constexpr int kMaximumPictureFailures = 8;

 private:
  bool open();
  void close();
  void load(bool withMetadata);
  SampleBuffer::Ptr makePicture();
  void notePictureFailure();

  std::unique_ptr<QImageReader> imageSource_;
  // The one finished picture; null until makePicture succeeds, then kept until the reader is
  // destroyed.
  SampleBuffer::Ptr sampleBuffer_;
  FormatDescription::Ptr pixelFormatDescription_;
  // Stays empty unless a load asked for metadata.
  std::optional<QVariantMap> metadataDictionary_;
  // One twenty-fifth of a second, 25 frames per second, until a caller sets another.
  MediaTime frameDuration_ = MediaTime::make(1, 25);
  // Zero until setDuration is called, as the file supplies no length.
  MediaTime duration_ = MediaTime::make(0, 1);
  // A zero width or height stands for the image's own size, which makePicture then stores here.
  VNKDimensions desiredDimensions_;
  int32_t imageWidth_ = 0;
  int32_t imageHeight_ = 0;
  // Raised by each failed attempt; loading again does not set it back to zero.
  int pictureFailures_ = 0;
};
