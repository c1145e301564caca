/*
 * Produces a thumbnail by loading the asset's info, then running work() on the generator's own
 * serial queue. work() picks a way by asset type: embedded artwork for audio, one decoded sample
 * for a still image, and a decoder run for a movie. In the movie case the generator is the
 * decoder's delegate, and the picture passes from the callback to movieThumbnail() through
 * thumbnailPixelBuffer_. Artwork and still images yield JPEG data only, while movies can also
 * yield raw pixels.
 */
#include "VNKAssetThumbnailGenerator.h"

#include "PixelBuffer.h"
#include "VNKAudioAssetReader.h"
#include "VNKDecoder.h"

#include <QBuffer>
#include <QImage>

// The object must be owned by a shared_ptr from the start, because thumbnailWithDimensions() calls
// shared_from_this(). make_shared cannot reach the private constructor, hence the plain new.
std::shared_ptr<VNKAssetThumbnailGenerator> VNKAssetThumbnailGenerator::create(const QUrl& fileURL) {
  return std::shared_ptr<VNKAssetThumbnailGenerator>(new VNKAssetThumbnailGenerator(fileURL));
}

VNKAssetThumbnailGenerator::VNKAssetThumbnailGenerator(const QUrl& fileURL)
    : asset_(VNKAssetReader::assetReaderWithFileURL(fileURL)),
      thumbnailGenerationQueue_(DispatchQueue::createSerial(QStringLiteral("com.varnokmedia.thumbnailGenerationQueue"))) {}

VNKAssetThumbnailGenerator::~VNKAssetThumbnailGenerator() = default;

void VNKAssetThumbnailGenerator::thumbnailWithDimensions(VNKDimensions dimensions, double forTime, bool,
                                                         int32_t format, CompletionHandler completionHandler) {
  if (!asset_) {
    completionHandler(std::nullopt, 0);
    return;
  }
  // Both lambdas hold this reference, so the generator outlives its caller's pointer until the
  // completion handler has run.
  auto self = shared_from_this();
  asset_->loadInfoWithMetadata(false, [self, dimensions, forTime, format, completionHandler] {
    self->thumbnailGenerationQueue_->async(
        [self, dimensions, forTime, format, completionHandler] { self->work(dimensions, forTime, format, completionHandler); });
  });
}

void VNKAssetThumbnailGenerator::work(VNKDimensions dimensions, double time, int32_t format,
                                      const CompletionHandler& completionHandler) {
  std::optional<BlockBuffer> result;
  int64_t bytesPerRow = 0;
  // Validity is known only after the info has loaded, so it is tested here and not when the
  // request comes in. An asset that is not valid falls through to an empty result.
  if (asset_->isValid()) {
    if (asset_->assetType() == VNKAssetTypeAudioOnly) {
      auto* audio = dynamic_cast<VNKAudioAssetReader*>(asset_.get());
      if (format == VNKThumbnailFormatJPEG && audio) {
        if (auto artwork = audio->artwork()) result = BlockBuffer::fromBytes(*artwork);
      }
    } else if (asset_->assetType() == VNKAssetTypeStillImage) {
      if (format == VNKThumbnailFormatJPEG) {
        // The size has to be set before the sample is read, as the reader makes the picture.
        asset_->setDesiredDimensions(dimensions);
        if (auto sample = asset_->nextSampleBufferForTrackIndex(nullptr); sample && sample->imageBuffer()) {
          if (auto jpeg = jpegFromARGB(*sample->imageBuffer())) result = BlockBuffer::fromBytes(*jpeg);
        }
      }
    } else if (format >= VNKThumbnailFormatJPEG && format <= VNKThumbnailFormatBGRA) {
      result = movieThumbnail(dimensions, time, format, &bytesPerRow);
    }
  }
  if (!result) bytesPerRow = 0;
  completionHandler(result, bytesPerRow);
}

std::optional<BlockBuffer> VNKAssetThumbnailGenerator::movieThumbnail(VNKDimensions dimensions, double time,
                                                                      int32_t format, int64_t* bytesPerRow) {
  // The decoder lives for this one call and reports back through the two delegate methods at the
  // end of the class.
  std::unique_ptr<VNKDecoderProtocol> decoder = VNKDecoder::copyDecoderForAsset(*asset_);
  if (!decoder) return std::nullopt;
  decoder->setDelegate(this);
  decoder->setOutputDimensions({dimensions.width, dimensions.height});
  // JPEG shares the ARGB path, since jpegFromARGB() accepts no other layout.
  decoder->setPixelFormat(format == VNKThumbnailFormatBGRA ? kPixelFormat_32BGRA : kPixelFormat_32ARGB);
  if (!decoder->setup()) return std::nullopt;
  // A picture left from an earlier request would end the loop below before anything was decoded.
  thumbnailPixelBuffer_.reset();

  asset_->initReading();
  asset_->calculateInOutPoints();
  const uint32_t codec = asset_->videoFormatDescription()->mediaSubType();
  if ((codec == fourCC("mp1v") || codec == fourCC("mp2v")) && time != 0) {
    // The decoder sees the file's first picture, with its sequence header, before the jump.
    while (auto sample = asset_->nextSampleBufferForTrackIndex(nullptr)) {
      if (sample->mediaType() != kMediaTypeVideo) continue;
      decoder->decodeSampleBuffer(sample, false);
      break;
    }
  }
  // At time 0 the reader is left where initReading() and calculateInOutPoints() put it.
  if (time != 0) asset_->seekToTime(time, false, false);
  while (!thumbnailPixelBuffer_) {
    SampleBuffer::Ptr sample = asset_->nextSampleBufferForTrackIndex(nullptr);
    if (!sample) break;
    if (sample->mediaType() != kMediaTypeVideo) continue;
    decoder->decodeSampleBuffer(sample, true);
    // Finishing after each sample gives the decoder the chance to deliver its picture before the
    // loop condition looks for one.
    decoder->finish();
    if (decodingFailed_) break;
  }
  decoder.reset();
  if (!thumbnailPixelBuffer_) return std::nullopt;

  std::shared_ptr<PixelBuffer> picture = std::move(thumbnailPixelBuffer_);
  if (format == VNKThumbnailFormatJPEG) {
    auto jpeg = jpegFromARGB(*picture);
    return jpeg ? std::optional<BlockBuffer>(BlockBuffer::fromBytes(*jpeg)) : std::nullopt;
  }
  // Raw pixels: the decoder's buffer itself, kept alive by the data.
  *bytesPerRow = int64_t(picture->bytesPerRow());
  // Row padding is included: 2560 bytes per row and 360 rows make 921600 bytes, so a consumer must
  // step by bytesPerRow and not by the width.
  const size_t size = picture->bytesPerRow() * size_t(picture->height());
  return BlockBuffer::withOwner(picture->baseAddress(), size, picture);
}

void VNKAssetThumbnailGenerator::didDecompressSampleBuffer(const SampleBuffer::Ptr& sampleBuffer, const MediaTime&) {
  if (sampleBuffer && sampleBuffer->imageBuffer()) thumbnailPixelBuffer_ = sampleBuffer->imageBuffer();
}

void VNKAssetThumbnailGenerator::decodingFailedForPresentationTimestamp(const MediaTime&) { decodingFailed_ = true; }

std::optional<QByteArray> VNKAssetThumbnailGenerator::jpegFromARGB(const PixelBuffer& picture) {
  if (picture.pixelFormat() != kPixelFormat_32ARGB) return std::nullopt;
  // Alpha-first bytes over black: the colour bytes as they stand (premultiplied), opaque.
  QImage image(picture.width(), picture.height(), QImage::Format_RGB32);
  for (int32_t y = 0; y < picture.height(); ++y) {
    const uint8_t* source = picture.row(y);
    auto* target = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int32_t x = 0; x < picture.width(); ++x) {
      const uint8_t* p = source + 4 * x;
      // p[0] is the alpha and is dropped: the bytes 80 40 20 10 become red 40, green 20, blue 10.
      target[x] = qRgb(p[1], p[2], p[3]);
    }
  }
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "JPEG")) return std::nullopt;
  return jpeg;
}
