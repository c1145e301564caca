/*
 * Lists the samples of one media file as text, without decoding them itself. The arguments are
 * parsed into a request, the file is opened and checked by the shared reader helpers, and each
 * sample read is printed by a callback. In and out points go to the reader before it is prepared,
 * the seek after. Refused arguments end in refuseArguments, while a file that cannot be opened or
 * read to its end gives 1.
 */
#include "ProbeCommands.h"

#include "PixelBuffer.h"
#include "VNKAssetReader.h"

#include <optional>

namespace {

// Prints the fraction as stored, so 1001/30000 stays exact instead of becoming a rounded decimal.
// A time that is not numeric gives "none".
QString timeText(const MediaTime& time) {
  return time.isNumeric() ? QStringLiteral("%1/%2").arg(time.value()).arg(time.timescale()) : QStringLiteral("none");
}

struct SamplesRequest {
  QString file;
  // Unset means that the option was not given, which differs from 0: `--in 0` does set an in
  // point.
  std::optional<double> in, out, seek;
  bool precise = false;
};

// Returns the complaint for the user, or an empty string when `request` is complete.
QString parse(const QStringList& arguments, SamplesRequest& request) {
  for (int i = 0; i < arguments.size(); ++i) {
    const QString& option = arguments[i];
    // Takes the word after the option and moves `i` past it, so that the loop does not read the
    // value as an option or a file.
    auto number = [&](std::optional<double>& into) -> QString {
      if (i + 1 >= arguments.size()) return option + " needs a value";
      bool ok = false;
      // A word that is no number still leaves 0 in `into`; the returned problem stops the command
      // before it is used.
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
      // Just the first bare word is the file. A second one falls through to the complaint below.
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
  constexpr const char* kPrefix = "caldrane-probe samples";
  SamplesRequest request;
  if (QString problem = parse(arguments, request); !problem.isEmpty()) return refuseArguments(err, kPrefix, problem);
  auto reader = openLoadedReader(request.file, kPrefix, err);
  if (!reader) return 1;
  if (request.in) reader->setInPoint(*request.in);
  if (request.out) reader->setOutPoint(*request.out);
  prepareReading(*reader);
  // Follows prepareReading, which sets up the reading position that the seek then moves.
  if (request.seek) reader->seekToTime(*request.seek, request.precise, false);
  const bool complete = readEverySample(*reader, kPrefix, err, [&](const SampleBuffer::Ptr& sample, int32_t track) {
    const bool video = sample->mediaType() == kMediaTypeVideo;
    // A sample carries either an image buffer or plain data bytes; the size is taken from
    // whichever it has.
    const size_t size = sample->imageBuffer() ? sample->imageBuffer()->dataSize() : sample->dataBuffer().size();
    // The byte arrays behind these constData() pointers are temporaries that live until the whole
    // call ends, so they must stay inside it. A sample counts as a key sample unless its NotSync
    // attachment reads as true.
    std::fprintf(out, "track=%s pts=%s dts=%s duration=%s size=%zu key=%d doNotDisplay=%d\n",
                 video ? "video" : QStringLiteral("audio%1").arg(track).toUtf8().constData(),
                 timeText(sample->presentationTimeStamp()).toUtf8().constData(),
                 timeText(sample->decodeTimeStamp()).toUtf8().constData(),
                 timeText(sample->duration()).toUtf8().constData(), size,
                 sample->attachment(kSampleAttachmentKey_NotSync).toBool() ? 0 : 1, sample->doNotDisplay() ? 1 : 0);
  });
  return complete ? 0 : 1;
}
