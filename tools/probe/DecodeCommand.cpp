/*
 * Holds two commands that turn a file into pictures. Decoding pulls samples from a reader, hands
 * the video ones to a decoder and lets a delegate print one line with a checksum per picture; the
 * delegate's counters also steer the read loop and the exit code. The thumbnail command asks a
 * generator for one JPEG, waits for its asynchronous answer and writes the bytes to a file.
 */
#include "ProbeCommands.h"

#include "PixelBuffer.h"
#include "ProbeCompletion.h"
#include "VNKAssetReader.h"
#include "VNKAssetThumbnailGenerator.h"
#include "VNKDecoder.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <optional>

namespace {

struct DecodeRequest {
  QString file;
  PictureOptions picture;
  bool reverseFields = false;
};

// Collects the decoder's pictures as lines.
struct PrintingDelegate : VNKDecoderDelegateProtocol {
  FILE* out;
  // A negative limit means no limit.
  int limit;
  // Serves as the index of the next line, starting at 0, and as the progress count the read loop
  // in runDecodeCommand tests.
  int printed = 0;
  int failures = 0;
  PrintingDelegate(FILE* stream, int frames) : out(stream), limit(frames) {}
  void didDecompressSampleBuffer(const SampleBuffer::Ptr& sample, const MediaTime&) override {
    const PixelBuffer* picture = sample ? sample->imageBuffer().get() : nullptr;
    // One decode call or the final flush may deliver more pictures than were asked for, so the
    // limit is enforced here as well as in the read loop. A missing picture is passed over without
    // counting as a failure.
    if (!picture || (limit >= 0 && printed >= limit)) return;
    // Rows packed tightly, as a raw-video writer lays the same format out.
    QCryptographicHash md5(QCryptographicHash::Md5);
    // Only the bytes that hold pixels are hashed, row by row, so padding at the end of a row
    // cannot change the checksum.
    const size_t rowBytes = PixelBuffer::minimumBytesPerRow(picture->pixelFormat(), picture->width());
    for (int32_t y = 0; y < picture->height(); ++y) {
      md5.addData(QByteArrayView(reinterpret_cast<const char*>(picture->row(y)), qsizetype(rowBytes)));
    }
    const MediaTime pts = sample->presentationTimeStamp();
    std::fprintf(out, "index=%d pts=%lld/%d width=%d height=%d md5=%s\n", printed++,
                 static_cast<long long>(pts.value()), pts.timescale(), picture->width(), picture->height(),
                 md5.result().toHex().constData());
  }
  void decodingFailedForPresentationTimestamp(const MediaTime&) override { ++failures; }
};

}  // namespace

int runDecodeCommand(const QStringList& arguments, FILE* out, FILE* err) {
  constexpr const char* kPrefix = "caldrane-probe decode";
  DecodeRequest request;
  for (int i = 0; i < arguments.size(); ++i) {
    const QString& option = arguments[i];
    bool ok = true;
    // The index goes in by reference so that an option's value can be skipped, and ok tells a bad
    // value from a good one. The refusal below still names the option, since its reference was
    // taken before the index moved.
    if (takePictureOption(arguments, i, request.picture, ok)) {
      // --format, --size or --frames
    } else if (option == "--reverse-fields") {
      request.reverseFields = true;
    } else if (!option.startsWith("--") && request.file.isEmpty()) {
      request.file = option;
    } else {
      ok = false;
    }
    if (!ok) return refuseArguments(err, kPrefix, "bad option '" + option + "'");
  }
  if (request.file.isEmpty()) return refuseArguments(err, kPrefix, "give a file");
  VNKAssetReader::Ptr reader = openLoadedReader(request.file, kPrefix, err);
  if (!reader) return 1;
  std::unique_ptr<VNKDecoderProtocol> decoder = VNKDecoder::copyDecoderForAsset(*reader);
  if (!decoder) {
    std::fprintf(err, "%s: no decoder for this file\n", kPrefix);
    return 1;
  }
  PrintingDelegate delegate(out, request.picture.frames);
  // Field order, size, pixel format and delegate are all given to the decoder before setup().
  if (request.reverseFields && !decoder->setReverseFieldOrder(true)) {
    std::fprintf(err, "%s: this decoder cannot reverse fields\n", kPrefix);
    return 1;
  }
  if (const auto& size = request.picture.size) decoder->setOutputDimensions({size->width(), size->height()});
  decoder->setPixelFormat(request.picture.format);
  decoder->setDelegate(&delegate);
  if (!decoder->setup()) {
    std::fprintf(err, "%s: the decoder refused the file\n", kPrefix);
    return 1;
  }
  reader->initReading();
  reader->calculateInOutPoints();
  // The count is of pictures delivered, not samples read, so a decoder that holds pictures back is
  // simply fed more. A limit of 0 reads nothing.
  while (request.picture.frames < 0 || delegate.printed < request.picture.frames) {
    SampleBuffer::Ptr sample = reader->nextSampleBufferForTrackIndex(nullptr);
    if (!sample) break;
    if (sample->mediaType() != kMediaTypeVideo) continue;
    // Samples marked as not for display are decoded too, with the flag off, because later pictures
    // may be predicted from them.
    decoder->decodeSampleBuffer(sample, !sample->doNotDisplay());
  }
  // Pictures still held in the decoder matter only while the limit has not been reached.
  if (request.picture.frames < 0 || delegate.printed < request.picture.frames) decoder->finish();
  return delegate.failures == 0 ? 0 : 1;
}

int runThumbnailCommand(const QStringList& arguments, FILE*, FILE* err) {
  constexpr const char* kPrefix = "caldrane-probe thumbnail";
  QString file, output;
  // Stays 0 when --time is not given; only the file, the size and the output are required.
  double time = 0;
  std::optional<QSize> size;
  for (int i = 0; i < arguments.size(); ++i) {
    const QString& option = arguments[i];
    // Empty when the option is the last argument, which fails the number conversion for --time and
    // the explicit check for -o.
    const QString value = i + 1 < arguments.size() ? arguments[i + 1] : QString();
    bool ok = true;
    if (option == "--time") {
      time = value.toDouble(&ok);
      ++i;
    } else if (option == "--size") {
      size = sizeNamed(value);
      ok = size.has_value();
      ++i;
    } else if (option == "-o") {
      output = value;
      ok = !output.isEmpty();
      ++i;
    } else if (!option.startsWith("-") && file.isEmpty()) {
      file = option;
    } else {
      ok = false;
    }
    if (!ok) return refuseArguments(err, kPrefix, "bad option '" + option + "'");
  }
  if (file.isEmpty() || !size || output.isEmpty()) {
    return refuseArguments(err, kPrefix, "FILE --time S --size WxH -o OUT.jpg");
  }
  if (!fileIsThere(file, err)) return 1;
  auto generator = VNKAssetThumbnailGenerator::create(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
  // Two levels of optional keep two outcomes apart: the outer one is empty when no answer came
  // within 120 seconds, the inner one when the generator answered without a thumbnail.
  const std::optional<std::optional<BlockBuffer>> answer =
      waitForCompletion<std::optional<BlockBuffer>>(std::chrono::seconds(120), [&](auto done) {
        generator->thumbnailWithDimensions(
            {size->width(), size->height()}, time, false, VNKThumbnailFormatJPEG,
            [done](std::optional<BlockBuffer> thumbnail, int64_t) { done(std::move(thumbnail)); });
      });
  const VNKAssetReader::Ptr& asset = generator->asset();
  // An unreadable file also ends without a thumbnail, so this check comes first to report the
  // reader's problem instead of the general message.
  if (answer && (!asset || !asset->isValid())) {
    printCannotRead(err, kPrefix, file, readerProblem(asset.get()));
    return 1;
  }
  if (!answer || !*answer) {
    std::fprintf(err, "%s: no thumbnail for %s\n", kPrefix, file.toUtf8().constData());
    return 1;
  }
  const BlockBuffer& result = **answer;
  QFile target(output);
  // A short write counts as a failure too, hence the comparison with the full size.
  if (!target.open(QIODevice::WriteOnly) ||
      target.write(reinterpret_cast<const char*>(result.data()), qint64(result.size())) != qint64(result.size())) {
    std::fprintf(err, "%s: cannot write %s\n", kPrefix, output.toUtf8().constData());
    return 1;
  }
  return 0;
}
