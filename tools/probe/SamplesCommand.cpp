#include "ProbeCommands.h"

#include "DispatchQueue.h"
#include "PixelBuffer.h"
#include "VNKAssetReader.h"

#include <QFileInfo>

#include <chrono>
#include <optional>

namespace {

QString timeText(const MediaTime& time) {
  return time.isNumeric() ? QStringLiteral("%1/%2").arg(time.value()).arg(time.timescale()) : QStringLiteral("none");
}

struct SamplesRequest {
  QString file;
  std::optional<double> in, out, seek;
  bool precise = false;
};

QString parse(const QStringList& arguments, SamplesRequest& request) {
  for (int i = 0; i < arguments.size(); ++i) {
    const QString& option = arguments[i];
    auto number = [&](std::optional<double>& into) -> QString {
      if (i + 1 >= arguments.size()) return option + " needs a value";
      bool ok = false;
      into = arguments[++i].toDouble(&ok);
      return ok ? QString() : option + " takes seconds";
    };
    QString problem;
    if (option == "--in") {
      problem = number(request.in);
    } else if (option == "--out") {
      problem = number(request.out);
    } else if (option == "--seek") {
      problem = number(request.seek);
    } else if (option == "--precise") {
      request.precise = true;
    } else if (!option.startsWith("--") && request.file.isEmpty()) {
      request.file = option;
    } else {
      problem = "unknown option '" + option + "'";
    }
    if (!problem.isEmpty()) return problem;
  }
  if (request.file.isEmpty()) return "give a file";
  if (request.precise && !request.seek) return "--precise goes with --seek";
  return {};
}

}  // namespace

// One line per sample in reading order: track, presentation and decode time, duration, size, key
// and do-not-display flags.
int runSamplesCommand(const QStringList& arguments, FILE* out, FILE* err) {
  SamplesRequest request;
  if (QString problem = parse(arguments, request); !problem.isEmpty()) {
    std::fprintf(err, "caldrane-probe samples: %s\n", problem.toUtf8().constData());
    return 2;
  }
  auto reader = openLoadedReader(request.file, "caldrane-probe samples", err);
  if (!reader) return 1;
  if (request.in) reader->setInPoint(*request.in);
  if (request.out) reader->setOutPoint(*request.out);
  reader->calculateInOutCMTimes();
  reader->initReading();
  reader->calculateInOutPoints();
  if (request.seek) reader->seekToTime(*request.seek, request.precise, false);
  int emptyReads = 0;
  while (true) {
    int32_t track = -1;
    SampleBuffer::Ptr sample = reader->nextSampleBufferForTrackIndex(&track);
    if (!sample) {
      if (reader->finishedReading()) break;
      if (++emptyReads > 1000) {
        std::fprintf(err, "caldrane-probe samples: the reader stopped giving samples before its end\n");
        return 1;
      }
      continue;
    }
    emptyReads = 0;
    const bool video = sample->mediaType() == kMediaTypeVideo;
    const size_t size = sample->imageBuffer() ? sample->imageBuffer()->dataSize() : sample->dataBuffer().size();
    std::fprintf(out, "track=%s pts=%s dts=%s duration=%s size=%zu key=%d doNotDisplay=%d\n",
                 video ? "video" : QStringLiteral("audio%1").arg(track).toUtf8().constData(),
                 timeText(sample->presentationTimeStamp()).toUtf8().constData(),
                 timeText(sample->decodeTimeStamp()).toUtf8().constData(),
                 timeText(sample->duration()).toUtf8().constData(), size,
                 sample->attachment(kSampleAttachmentKey_NotSync).toBool() ? 0 : 1, sample->doNotDisplay() ? 1 : 0);
  }
  return 0;
}
