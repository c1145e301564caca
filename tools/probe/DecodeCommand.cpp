#include "ProbeCommands.h"

#include "DispatchQueue.h"
#include "PixelBuffer.h"
#include "VNKAssetReader.h"
#include "VNKAssetThumbnailGenerator.h"
#include "VNKDecoder.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <chrono>
#include <map>
#include <optional>

namespace {

struct DecodeRequest {
  QString file;
  uint32_t format = kPixelFormat_422YpCbCr8;
  std::optional<VNKOutputDimensions> size;
  int frames = -1;
  bool reverseFields = false;
};

std::optional<uint32_t> formatNamed(const QString& name) {
  static const std::map<QString, uint32_t> formats{{"2vuy", kPixelFormat_422YpCbCr8}, {"v210", kPixelFormat_422YpCbCr10},
                                                   {"BGRA", kPixelFormat_32BGRA},     {"ARGB", kPixelFormat_32ARGB},
                                                   {"RGBA", kPixelFormat_32RGBA}};
  auto it = formats.find(name);
  return it == formats.end() ? std::nullopt : std::optional<uint32_t>(it->second);
}

std::optional<VNKOutputDimensions> sizeNamed(const QString& text) {
  static const QRegularExpression pattern(R"(^(\d{1,5})x(\d{1,5})$)");
  QRegularExpressionMatch match = pattern.match(text);
  if (!match.hasMatch()) return std::nullopt;
  VNKOutputDimensions size{match.captured(1).toInt(), match.captured(2).toInt()};
  if (size.width <= 0 || size.height <= 0) return std::nullopt;
  return size;
}

// Collects the decoder's pictures as lines.
struct PrintingDelegate : VNKDecoderDelegateProtocol {
  FILE* out;
  int limit;
  int printed = 0;
  int failures = 0;
  PrintingDelegate(FILE* stream, int frames) : out(stream), limit(frames) {}
  void didDecompressSampleBuffer(const SampleBuffer::Ptr& sample, const MediaTime&) override {
    const PixelBuffer* picture = sample ? sample->imageBuffer().get() : nullptr;
    if (!picture || (limit >= 0 && printed >= limit)) return;
    // Rows packed tightly, as a raw-video writer lays the same format out.
    QCryptographicHash md5(QCryptographicHash::Md5);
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
  DecodeRequest request;
  for (int i = 0; i < arguments.size(); ++i) {
    const QString& option = arguments[i];
    const QString value = i + 1 < arguments.size() ? arguments[i + 1] : QString();
    bool ok = true;
    if (option == "--format") {
      auto format = formatNamed(value);
      ok = format.has_value();
      if (ok) request.format = *format;
      ++i;
    } else if (option == "--size") {
      request.size = sizeNamed(value);
      ok = request.size.has_value();
      ++i;
    } else if (option == "--frames") {
      request.frames = value.toInt(&ok);
      ok = ok && request.frames > 0;
      ++i;
    } else if (option == "--reverse-fields") {
      request.reverseFields = true;
    } else if (!option.startsWith("--") && request.file.isEmpty()) {
      request.file = option;
    } else {
      ok = false;
    }
    if (!ok) {
      std::fprintf(err, "caldrane-probe decode: bad option '%s'\n", option.toUtf8().constData());
      return 2;
    }
  }
  if (request.file.isEmpty()) {
    std::fprintf(err, "caldrane-probe decode: give a file\n");
    return 2;
  }
  VNKAssetReader::Ptr reader = openLoadedReader(request.file, "caldrane-probe", err);
  if (!reader) return 1;
  std::unique_ptr<VNKDecoderProtocol> decoder = VNKDecoder::copyDecoderForAsset(*reader);
  if (!decoder) {
    std::fprintf(err, "caldrane-probe decode: no decoder for this file\n");
    return 1;
  }
  PrintingDelegate delegate(out, request.frames);
  if (request.reverseFields && !decoder->setReverseFieldOrder(true)) {
    std::fprintf(err, "caldrane-probe decode: this decoder cannot reverse fields\n");
    return 1;
  }
  if (request.size) decoder->setOutputDimensions(*request.size);
  decoder->setPixelFormat(request.format);
  decoder->setDelegate(&delegate);
  if (!decoder->setup()) {
    std::fprintf(err, "caldrane-probe decode: the decoder refused the file\n");
    return 1;
  }
  reader->initReading();
  reader->calculateInOutPoints();
  while (request.frames < 0 || delegate.printed < request.frames) {
    SampleBuffer::Ptr sample = reader->nextSampleBufferForTrackIndex(nullptr);
    if (!sample) break;
    if (sample->mediaType() != kMediaTypeVideo) continue;
    decoder->decodeSampleBuffer(sample, !sample->doNotDisplay());
  }
  if (request.frames < 0 || delegate.printed < request.frames) decoder->finish();
  return delegate.failures == 0 ? 0 : 1;
}

int runThumbnailCommand(const QStringList& arguments, FILE*, FILE* err) {
  QString file, output;
  double time = 0;
  std::optional<VNKOutputDimensions> size;
  for (int i = 0; i < arguments.size(); ++i) {
    const QString& option = arguments[i];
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
    if (!ok) {
      std::fprintf(err, "caldrane-probe thumbnail: bad option '%s'\n", option.toUtf8().constData());
      return 2;
    }
  }
  if (file.isEmpty() || !size || output.isEmpty()) {
    std::fprintf(err, "caldrane-probe thumbnail: FILE --time S --size WxH -o OUT.jpg\n");
    return 2;
  }
  auto generator = VNKAssetThumbnailGenerator::create(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
  DispatchSemaphore done;
  std::optional<BlockBuffer> result;
  generator->thumbnailWithDimensions({size->width, size->height}, time, false, VNKThumbnailFormatJPEG,
                                     [&](std::optional<BlockBuffer> thumbnail, int64_t) {
                                       result = std::move(thumbnail);
                                       done.signal();
                                     });
  if (!done.wait(std::chrono::seconds(120)) || !result) {
    std::fprintf(err, "caldrane-probe thumbnail: no thumbnail for %s\n", file.toUtf8().constData());
    return 1;
  }
  QFile target(output);
  if (!target.open(QIODevice::WriteOnly) ||
      target.write(reinterpret_cast<const char*>(result->data()), qint64(result->size())) != qint64(result->size())) {
    std::fprintf(err, "caldrane-probe thumbnail: cannot write %s\n", output.toUtf8().constData());
    return 1;
  }
  return 0;
}
