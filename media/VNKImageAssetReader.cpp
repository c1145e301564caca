/*
 * Reads a still image in two stages: its size and EXIF entries on loading, its pixels when the
 * first sample is asked for. loadInfoWithMetadata passes load() to the base class; load() opens
 * the file, stores the dimensions and format description and sets isValid_, without which
 * makePicture refuses to work. The finished sample stays in sampleBuffer_, and finishedReading_
 * hands it out once per load. The desired size and frame duration shape the picture only if they
 * are set before it is made.
 */
#include "VNKImageAssetReader.h"

#include "PixelBuffer.h"
#include "VNKLogController.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QtEndian>

#include <libexif/exif-data.h>

namespace {

void logImageProblem(const QString& text, int level) {
  VNKLogController::sharedLogController().logMessage(text, level, false);
}

// The codec code of a still by the reader's format name; "jp2" counts as JPEG like its type does.
uint32_t codecTypeForImageFormat(const QByteArray& format) {
  // Matching is by the start of the lower-cased name, so "JPEG", "jpg" and "jp2" all give "jpeg"
  // and "tif" also covers "tiff"; a name that fits no test, such as "webp", ends as "img ".
  const QByteArray name = format.toLower();
  if (name.startsWith("jp")) return fourCC("jpeg");
  if (name.startsWith("png")) return fourCC("png ");
  if (name.startsWith("gif")) return fourCC("gif ");
  if (name.startsWith("bmp")) return fourCC("bmp ");
  if (name.startsWith("tif")) return fourCC("tiff");
  return fourCC("img ");
}

// The EXIF entries of the image (auxiliary lens and body entries live in the same directory).
QVariantMap exifDictionary(const QString& path) {
  QVariantMap dictionary;
  // A null result leads to an empty map, so a picture without readable EXIF data still loads.
  ExifData* data = exif_data_new_from_file(QFile::encodeName(path).constData());
  if (!data) return dictionary;
  ExifContent* content = data->ifd[EXIF_IFD_EXIF];
  for (unsigned i = 0; content && i < content->count; ++i) {
    ExifEntry* entry = content->entries[i];
    const char* name = exif_tag_get_name_in_ifd(entry->tag, EXIF_IFD_EXIF);
    // The name is the key in the dictionary, so a tag that libexif cannot name is left out.
    if (!name) continue;
    char value[1024];
    // The value is written as text and cut to fit the buffer, terminator included.
    exif_entry_get_value(entry, value, sizeof value);
    dictionary.insert(QString::fromLatin1(name), QString::fromUtf8(value).trimmed());
  }
  // The entries belong to data, so it is released only after the loop has copied their text.
  exif_data_unref(data);
  return dictionary;
}

}  // namespace

bool VNKImageAssetReader::canOpenAssetWithFileURL(const QUrl& fileURL) { return fileURLConformsToImage(fileURL); }

VNKImageAssetReader::VNKImageAssetReader(const QUrl& fileURL) : VNKAssetReader(fileURL) {}

VNKImageAssetReader::~VNKImageAssetReader() { close(); }

bool VNKImageAssetReader::open() {
  if (isOpen_) return true;
  auto source = std::make_unique<QImageReader>(fileURL_.toLocalFile());
  // EXIF orientation is not applied, here or in makePicture, so the size from the header and the
  // decoded pixels have the same width and height.
  source->setAutoTransform(false);
  if (!source->canRead()) {
    validationError_ = VNKAssetValidationFormatNotSupported;
    logImageProblem(QStringLiteral("Unable to open image %1: %2").arg(fileURL_.toLocalFile(), source->errorString()),
                    VNKLogLevelWarning);
    return false;
  }
  // The source is kept only once it has proved readable; imageSource_ is therefore non-null
  // whenever isOpen_ is true.
  imageSource_ = std::move(source);
  isOpen_ = true;
  assetType_ = VNKAssetTypeStillImage;
  return true;
}

void VNKImageAssetReader::close() {
  imageSource_.reset();
  isOpen_ = false;
}

void VNKImageAssetReader::loadInfoWithMetadata(bool withMetadata, CompletionHandler completionHandler) {
  // open() sets this type, so an image opened before skips the work and the handler runs at once
  // on the calling thread.
  if (assetType_ == VNKAssetTypeStillImage) {
    finishedReading_ = false;  // the kept picture can be read again
    if (completionHandler) completionHandler();
    return;
  }
  // The lambda holds a plain this, so the reader has to stay alive until the load has run.
  loadOnLoadInfoQueue([this, withMetadata] { load(withMetadata); }, std::move(completionHandler));
}

void VNKImageAssetReader::load(bool withMetadata) {
  if (!open()) return;
  // The size comes from the header; nothing is decoded here.
  const QSize size = imageSource_->size();
  if (!size.isValid() || size.isEmpty()) {
    validationError_ = VNKAssetValidationNoDescription;
    logImageProblem(QStringLiteral("Image %1 has no pixel size").arg(fileURL_.toLocalFile()), VNKLogLevelWarning);
    return;
  }
  // Checked before anything is allocated or decoded; a side exactly at the limit still passes.
  if (size.width() > PixelBuffer::kMaximumDimension || size.height() > PixelBuffer::kMaximumDimension) {
    validationError_ = VNKAssetValidationNoDescription;
    logImageProblem(QStringLiteral("Image %1 is too large (%2 x %3)")
                        .arg(fileURL_.toLocalFile())
                        .arg(size.width())
                        .arg(size.height()),
                    VNKLogLevelWarning);
    return;
  }
  imageWidth_ = size.width();
  imageHeight_ = size.height();
  const uint32_t codec = codecTypeForImageFormat(imageSource_->format());
  // Without the metadata request the optional stays empty, and metadata() answers with an empty
  // map.
  if (withMetadata) metadataDictionary_ = exifDictionary(fileURL_.toLocalFile());
  videoFormatDescription_ = FormatDescription::createVideo(codec, imageWidth_, imageHeight_);
  isValid_ = true;
}

bool VNKImageAssetReader::setDesiredDimensions(VNKDimensions dimensions) {
  desiredDimensions_ = dimensions;
  return true;
}

// Goes into the sample's timing when the picture is made; a picture already kept retains its
// earlier timing, while framerate() follows the new value at once.
bool VNKImageAssetReader::setFrameDuration(const MediaTime& frameDuration) {
  frameDuration_ = frameDuration;
  return true;
}

bool VNKImageAssetReader::setDuration(const MediaTime& duration) {
  duration_ = duration;
  return true;
}

QSizeF VNKImageAssetReader::displaySize() const { return decodedFrameSize(); }

double VNKImageAssetReader::framerate() const { return framerateOfFrameDuration(frameDuration_); }

MediaTime VNKImageAssetReader::frameRateAsCMTime() const { return frameRateOfFrameDuration(frameDuration_); }

QVariantMap VNKImageAssetReader::metadata() const { return metadataDictionary_.value_or(QVariantMap()); }

// The track index is neither read nor written. A null result means either that the picture was
// already delivered or that this attempt failed.
SampleBuffer::Ptr VNKImageAssetReader::nextSampleBufferForTrackIndex(int32_t*) {
  if (finishedReading_) return nullptr;
  // After a reload the kept sample is returned again, without a second decode.
  if (!sampleBuffer_) {
    sampleBuffer_ = makePicture();
    if (!sampleBuffer_) {
      notePictureFailure();
      return nullptr;
    }
  }
  finishedReading_ = true;
  return sampleBuffer_;
}

// Failures one to seven leave finishedReading_ clear, so the next poll tries again; the eighth
// sets it and logs the error.
void VNKImageAssetReader::notePictureFailure() {
  // A picture that cannot be made now will not be made on the next poll either: give up after a
  // few attempts instead of being asked for it forever.
  if (++pictureFailures_ < kMaximumPictureFailures) return;
  finishedReading_ = true;
  logImageProblem(QStringLiteral("Error: giving up on image %1 after %2 failed attempts")
                      .arg(fileURL_.toLocalFile())
                      .arg(pictureFailures_),
                  VNKLogLevelError);
}

SampleBuffer::Ptr VNKImageAssetReader::makePicture() {
  if (!isValid_) return nullptr;
  // One zero side is enough to replace both: a desired 1280 × 0 for a 640 × 480 image becomes 640
  // × 480. The result is stored, so desiredDimensions() reports it afterwards.
  if (desiredDimensions_.width == 0 || desiredDimensions_.height == 0) {
    desiredDimensions_ = {imageWidth_, imageHeight_};
  }
  const int32_t width = desiredDimensions_.width;
  const int32_t height = desiredDimensions_.height;
  // The buffer's width is rounded up to an even number, 641 to 642 for example, while the canvas
  // below keeps the 641 columns asked for.
  auto pixelBuffer = PixelBuffer::create(width + width % 2, height, kPixelFormat_32ARGB);
  if (!pixelBuffer) {
    logImageProblem(QStringLiteral("Unable to create pixel buffer for image asset (%1)").arg(-1), VNKLogLevelWarning);
    return nullptr;
  }

  QElapsedTimer timer;
  // Started after the buffer exists, so the time reported at the end covers decoding, scaling,
  // copying and wrapping, but not that allocation.
  timer.start();
  // Decoded afresh, nothing cached; scaled to fill the desired size exactly.
  QImageReader decoder(fileURL_.toLocalFile());
  decoder.setAutoTransform(false);
  QImage image = decoder.read();
  if (image.isNull()) {
    logImageProblem(QStringLiteral("Unable to decode image asset %1: %2")
                        .arg(fileURL_.toLocalFile(), decoder.errorString()),
                    VNKLogLevelWarning);
    return nullptr;
  }
  QImage canvas(width, height, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  {
    // The painter lives in its own block so that its destructor ends the drawing before the canvas
    // is read.
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Width and height are scaled separately, so a desired size of another shape stretches the
    // image.
    painter.drawImage(QRect(0, 0, width, height), image);
  }
  // Premultiplied ARGB words become the bytes A R G B; an odd width's extra column stays clear.
  pixelBuffer->lockBaseAddress();
  for (int32_t y = 0; y < height; ++y) {
    const auto* source = reinterpret_cast<const quint32*>(canvas.constScanLine(y));
    auto* target = reinterpret_cast<quint32*>(pixelBuffer->row(y));
    // The word 0x80402010 is stored as the bytes 80 40 20 10, whatever the byte order of the
    // machine.
    for (int32_t x = 0; x < width; ++x) target[x] = qToBigEndian(source[x]);
  }
  pixelBuffer->unlockBaseAddress();

  pixelFormatDescription_ = FormatDescription::createForImageBuffer(*pixelBuffer);
  auto sample = SampleBuffer::createForImageBuffer(pixelBuffer, pixelFormatDescription_,
                                                   stillPictureTiming(frameDuration_));
  if (!sample) {
    logImageProblem(QStringLiteral("Unable to create sample buffer for image asset (%1)").arg(-1), VNKLogLevelWarning);
    // Dropped with the failed sample, so no description stays behind for a picture that does not
    // exist.
    pixelFormatDescription_.reset();
    return nullptr;
  }
  didReadFrames(10, double(timer.nsecsElapsed()) / 1e9);
  return sample;
}
