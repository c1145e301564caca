#pragma once

#include "DispatchQueue.h"
#include "SampleBuffer.h"
#include "VNKAssetReader.h"
#include "VNKDecoderProtocol.h"

#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class PixelBuffer;

enum VNKThumbnailFormat : int32_t {
  VNKThumbnailFormatJPEG = 0,
  VNKThumbnailFormatARGB = 1,  // raw 32-bit ARGB pixels
  VNKThumbnailFormatBGRA = 2,  // raw 'BGRA' pixels
};

// Makes one picture of a media file at a time and size: JPEG data, or raw pixels of a movie.
class VNKAssetThumbnailGenerator : public VNKDecoderDelegateProtocol,
                                   public std::enable_shared_from_this<VNKAssetThumbnailGenerator> {
 public:
  // The result (none on any failure) and the bytes per row (0 but for raw pixels).
  using CompletionHandler = std::function<void(std::optional<BlockBuffer> thumbnail, int64_t bytesPerRow)>;

  static std::shared_ptr<VNKAssetThumbnailGenerator> create(const QUrl& fileURL);
  ~VNKAssetThumbnailGenerator() override;

  // Asynchronous; the handler runs exactly once, on the generator's queue (at once on the
  // caller's thread when no reader takes the file). Seeks are never precise.
  void thumbnailWithDimensions(VNKDimensions dimensions, double forTime, bool precisely, int32_t format,
                               CompletionHandler completionHandler);

  void didDecompressSampleBuffer(const SampleBuffer::Ptr& sampleBuffer, const MediaTime& decodingTimestamp) override;
  void decodingFailedForPresentationTimestamp(const MediaTime& presentationTimestamp) override;

  const VNKAssetReader::Ptr& asset() const { return asset_; }

  // A 32-bit ARGB picture (bytes A R G B, alpha over black) as JPEG.
  static std::optional<QByteArray> jpegFromARGB(const PixelBuffer& picture);

 private:
  explicit VNKAssetThumbnailGenerator(const QUrl& fileURL);
  void work(VNKDimensions dimensions, double time, int32_t format, const CompletionHandler& completionHandler);
  std::optional<BlockBuffer> movieThumbnail(VNKDimensions dimensions, double time, int32_t format,
                                            int64_t* bytesPerRow);

  VNKAssetReader::Ptr asset_;
  std::shared_ptr<PixelBuffer> thumbnailPixelBuffer_;
  std::shared_ptr<DispatchQueue> thumbnailGenerationQueue_;
  bool decodingFailed_ = false;
};
