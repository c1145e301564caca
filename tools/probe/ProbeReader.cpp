// Opening the file a sub-command reads, and the errors a user can act on when that fails.
#include "ProbeCommands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "ProbeCompletion.h"
#include "VNKAudioAssetReader.h"
#include "VNKFFmpegMovieAssetReader.h"
#include "VNKImageAssetReader.h"

namespace {

// openLoadedReader words this limit as "within a minute" in its message, so the two have to change
// together.
constexpr auto kLoadTimeout = std::chrono::seconds(60);

// The system's reason for an error number, as the middle of a sentence.
QString errorText(int error) {
  // strerror answers in the locale's encoding, hence fromLocal8Bit. The first letter is lowered
  // because the text follows a colon, and an empty text has no first letter to touch.
  QString text = QString::fromLocal8Bit(std::strerror(error));
  if (!text.isEmpty()) text[0] = text[0].toLower();
  return text;
}

// What the file is not, by the kind of reader that refused its format.
QString notOfItsKind(const VNKAssetReader& reader) {
  // The first cast that succeeds decides, so a reader class that derives from another one listed
  // here has to be tested before it.
  if (dynamic_cast<const VNKFFmpegMovieAssetReader*>(&reader)) return QStringLiteral("not a movie");
  if (dynamic_cast<const VNKImageAssetReader*>(&reader)) return QStringLiteral("not an image");
  if (dynamic_cast<const VNKAudioAssetReader*>(&reader)) return QStringLiteral("not an audio file");
  return QStringLiteral("not a media file");
}

// Why opening `path` fails, from the system, for a reader that could not open it.
QString openFailure(const QString& path) {
  // The reader reports that opening failed but not why, so the file is opened a second time just
  // to get errno. If this attempt succeeds, there is no system reason to give and the plain
  // sentence is returned.
  const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY);
  if (descriptor < 0) return QStringLiteral("cannot open it: ") + errorText(errno);
  ::close(descriptor);
  return QStringLiteral("cannot open it");
}

}  // namespace

bool fileIsThere(const QString& file, FILE* err) {
  struct stat status;
  // Just ENOENT counts as missing. Another stat failure, such as a folder that may not be
  // searched, returns true, so that the reader runs into it and the more exact reason is printed
  // later.
  if (::stat(QFile::encodeName(file).constData(), &status) == 0 || errno != ENOENT) return true;
  std::fprintf(err, "no such file: %s\n", file.toUtf8().constData());
  return false;
}

QString readerProblem(const VNKAssetReader* reader) {
  // A null reader is a valid argument: openLoadedReader passes nullptr when no reader class was
  // found for the file.
  if (!reader) return QStringLiteral("no reader takes this kind of file");
  switch (reader->validationError()) {
    case VNKAssetValidationFileNotFound:
      return QStringLiteral("no such file");
    case VNKAssetValidationOpenFailed:
      return openFailure(reader->fileURL().toLocalFile());
    case VNKAssetValidationFormatNotSupported:
      return notOfItsKind(*reader) + QStringLiteral(": format not supported");
    // Reached when the caller found the reader unusable although it recorded no validation error.
    case VNKAssetValidationNoError:
      return QStringLiteral("the reader did not take it");
    default:
      return descriptionOfAssetValidation(reader->validationError());
  }
}

void printCannotRead(FILE* err, const char* prefix, const QString& file, const QString& reason) {
  std::fprintf(err, "%s: cannot read %s: %s\n", prefix, file.toUtf8().constData(), reason.toUtf8().constData());
}

bool loadReaderInformation(const VNKAssetReader::Ptr& reader) {
  // The result says that the completion came in time, not that the file is good, so callers still
  // have to ask isValid(). `done` is captured by value because the callback may run after this
  // function has returned.
  return waitForCompletion<bool>(kLoadTimeout, [&](auto done) {
           reader->loadInfoWithMetadata(false, [done] { done(true); });
         }).has_value();
}

// Each step needs the one before: the file exists, a reader class takes it, its information is
// loaded, and then isValid() is asked. A null result means that the reason is already on `err`, so
// callers just return their exit code.
VNKAssetReader::Ptr openLoadedReader(const QString& file, const char* prefix, FILE* err) {
  if (!fileIsThere(file, err)) return nullptr;
  auto reader = VNKAssetReader::assetReaderWithFileURL(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
  if (!reader) {
    printCannotRead(err, prefix, file, readerProblem(nullptr));
    return nullptr;
  }
  if (!loadReaderInformation(reader)) {
    printCannotRead(err, prefix, file, QStringLiteral("its information did not load within a minute"));
    return nullptr;
  }
  if (!reader->isValid()) {
    printCannotRead(err, prefix, file, readerProblem(reader.get()));
    return nullptr;
  }
  return reader;
}

// In and out points have to be set on the reader before this call, and a seek comes after it, as
// runSamplesCommand does. The order of the three calls matters too: the times are calculated
// before reading is initialised, the points after.
void prepareReading(VNKAssetReader& reader) {
  reader.calculateInOutCMTimes();
  reader.initReading();
  reader.calculateInOutPoints();
}

bool readEverySample(VNKAssetReader& reader, const char* prefix, FILE* err,
                     const std::function<void(const SampleBuffer::Ptr&, int32_t)>& take) {
  int emptyReads = 0;
  for (;;) {
    int32_t track = -1;
    SampleBuffer::Ptr sample = reader.nextSampleBufferForTrackIndex(&track);
    // A null sample alone is not the end; finishedReading() tells the end from a read that merely
    // gave nothing.
    if (!sample) {
      if (reader.finishedReading()) return true;
      // Keeps a reader that never finishes from looping forever. The count is of empty reads in a
      // row: 1000 are tolerated, the 1001st gives up, and one sample in between starts it again
      // from zero.
      if (++emptyReads > 1000) {
        std::fprintf(err, "%s: the reader stopped giving samples before its end\n", prefix);
        return false;
      }
      continue;
    }
    emptyReads = 0;
    take(sample, track);
  }
}
