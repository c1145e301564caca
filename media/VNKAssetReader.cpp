/*
 * Picks a reader for a media file and supplies the behaviour that concrete readers inherit. The
 * factory and the validity check walk one table of reader kinds, so they agree on which kind takes
 * a URL. The base class answers with neutral defaults (no tracks, zero sizes, null samples), which
 * subclasses override; the protected descriptions, start position and first frame number feed the
 * shared getters. Loading can be moved to a serial queue, whose block fills in the facts before
 * the completion handler runs. The read counters have their own mutex, separate from the rest of
 * the state.
 */
#include "VNKAssetReader.h"

#include "DispatchQueue.h"
#include "VNKAudioAssetReader.h"
#include "VNKFFmpegMovieAssetReader.h"
#include "VNKImageAssetReader.h"
#include "VNKTimeCodeUtilities.h"

#include <QFileInfo>
#include <QMimeDatabase>

#include <cstdint>

namespace {

// The reader kinds the factory asks, in order.
struct ReaderKind {
  // canOpen is a static function of each reader class, so a URL can be tested without constructing
  // a reader.
  bool (*canOpen)(const QUrl&);
  VNKAssetReader::Ptr (*make)(const QUrl&);
  bool isImage;
  bool isAudioOnly;
};

template <typename Reader>
VNKAssetReader::Ptr makeReader(const QUrl& url) {
  // shared_from_this in loadOnLoadInfoQueue needs a reader owned by a shared_ptr, which
  // make_shared provides.
  return std::make_shared<Reader>(url);
}

// Order decides: a URL that several kinds accept goes to the first row. The two flags are isImage
// and isAudioOnly, and both are false for movies.
const ReaderKind kReaderKinds[] = {
    {&VNKFFmpegMovieAssetReader::canOpenAssetWithFileURL, &makeReader<VNKFFmpegMovieAssetReader>, false, false},
    {&VNKImageAssetReader::canOpenAssetWithFileURL, &makeReader<VNKImageAssetReader>, true, false},
    {&VNKAudioAssetReader::canOpenAssetWithFileURL, &makeReader<VNKAudioAssetReader>, false, true},
};

// By the name's extension only, so the answer never depends on the file's contents.
QMimeType mimeTypeOf(const QUrl& url) {
  // One shared instance serves all calls; initialisation of a local static is thread-safe.
  static const QMimeDatabase database;
  return database.mimeTypeForFile(QFileInfo(url.toLocalFile()).fileName(), QMimeDatabase::MatchExtension);
}

// Accepts a type whose own name or any ancestor's name starts with the category, so a type filed
// under another prefix still counts when it derives from, say, a "video/" type. URLs that are not
// local files never conform.
bool conformsTo(const QUrl& url, const QString& category) {
  if (!url.isLocalFile()) return false;
  QMimeType type = mimeTypeOf(url);
  if (!type.isValid()) return false;
  if (type.name().startsWith(category)) return true;
  for (const QString& ancestor : type.allAncestors()) {
    if (ancestor.startsWith(category)) return true;
  }
  return false;
}

}  // namespace

bool VNKAssetReader::fileURLConformsToMovie(const QUrl& fileURL) { return conformsTo(fileURL, "video/"); }

bool VNKAssetReader::fileURLConformsToImage(const QUrl& fileURL) { return conformsTo(fileURL, "image/"); }

bool VNKAssetReader::fileURLConformsToAudio(const QUrl& fileURL) { return conformsTo(fileURL, "audio/"); }

bool VNKAssetReader::fileURLIsProtectedAudio(const QUrl& fileURL) {
  // The type database has no type for protected MPEG-4 audio: its extension stands for it.
  if (QFileInfo(fileURL.toLocalFile()).suffix().toLower() == "m4p") return true;
  const QString name = mimeTypeOf(fileURL).name();
  return name == "audio/x-m4p" || name == "audio/m4p";
}

// The base class accepts nothing. This is static, not virtual: a reader declares its own version,
// and only the table above makes the factory ask it.
bool VNKAssetReader::canOpenAssetWithFileURL(const QUrl&) { return false; }

// Stops at the first kind that accepts, so later kinds are not asked; null means that none did.
// The new reader has not loaded its information yet.
VNKAssetReader::Ptr VNKAssetReader::assetReaderWithFileURL(const QUrl& fileURL) {
  for (const ReaderKind& kind : kReaderKinds) {
    if (kind.canOpen(fileURL)) return kind.make(fileURL);
  }
  return nullptr;
}

bool VNKAssetReader::fileURLIsValidAsset(const QUrl& fileURL, bool* isImage, bool* isAudioOnly) {
  for (const ReaderKind& kind : kReaderKinds) {
    if (!kind.canOpen(fileURL)) continue;
    // The outputs are written only on success; when no kind accepts, the caller's variables keep
    // their old values.
    if (isImage) *isImage = kind.isImage;
    if (isAudioOnly) *isAudioOnly = kind.isAudioOnly;
    return true;
  }
  return false;
}

VNKAssetReader::VNKAssetReader(const QUrl& fileURL) : fileURL_(fileURL) {}

VNKAssetReader::~VNKAssetReader() = default;

// The default has nothing to load, so it runs the handler at once on the calling thread and leaves
// isValid_ as it was.
void VNKAssetReader::loadInfoWithMetadata(bool, CompletionHandler completionHandler) {
  if (completionHandler) completionHandler();
}

// Makes a new serial queue for each call and returns without waiting. The reader must already be
// owned by a shared_ptr, so this cannot be called from a constructor.
void VNKAssetReader::loadOnLoadInfoQueue(std::function<void()> load, CompletionHandler completionHandler) {
  auto queue = DispatchQueue::createSerial(QString::fromLatin1(kLoadInfoQueueLabel));
  // The block keeps the queue and the reader alive until it has run; the queue ends with it.
  queue->async([queue, self = shared_from_this(), load = std::move(load),
                completionHandler = std::move(completionHandler)]() mutable {
    // Loading finishes before the handler starts, so the handler can read the facts that `load`
    // stored.
    load();
    if (completionHandler) completionHandler();
    // The queue holds the block and the block holds the queue; dropping the captured pointer
    // breaks that cycle. It is also why the lambda is mutable.
    queue.reset();
  });
}

// In this group of setters, false means that the reader did not take the value; the base class
// supports none of them except the start position.
bool VNKAssetReader::setDesiredDimensions(VNKDimensions) { return false; }

bool VNKAssetReader::setFrameDuration(const MediaTime&) { return false; }

bool VNKAssetReader::setDuration(const MediaTime&) { return false; }

bool VNKAssetReader::setStartPosition(double seconds) {
  // Written as a negated test so that NaN is refused along with 0 and negative values; a refused
  // call keeps the previous position.
  if (!(seconds > 0)) return false;
  startPosition_ = seconds;
  return true;
}

bool VNKAssetReader::setInPoint(double) { return false; }

bool VNKAssetReader::setOutPoint(double) { return false; }

void VNKAssetReader::calculateInOutPoints() {}

void VNKAssetReader::calculateInOutCMTimes() {}

MediaTime VNKAssetReader::inPoint() const { return MediaTime::make(0, 1); }

// Calls the virtual duration(), so a reader that overrides only its duration also gets a matching
// out point.
MediaTime VNKAssetReader::outPoint() const { return duration(); }

FormatDescription::Ptr VNKAssetReader::audioFormatDescriptionForTrackIndex(int32_t index) const {
  // The track count is virtual and kept apart from the array, so both limits are checked; the sign
  // test comes first because a negative index would turn into a huge size_t.
  if (index < 0 || int64_t(index) >= numberOfAudioTracks() || size_t(index) >= audioFormatDescriptionArray_.size()) {
    return nullptr;
  }
  return audioFormatDescriptionArray_[size_t(index)];
}

bool VNKAssetReader::isDropFrame() const {
  return timeCodeFormatDescription_ &&
         (timeCodeFormatDescription_->timeCodeFlags() & TimeCodeFormatDescription::kFlagDropFrame);
}

bool VNKAssetReader::isIFrameOnlyCodec() const { return false; }

MediaTime VNKAssetReader::duration() const { return MediaTime::make(0, 1); }

int64_t VNKAssetReader::numberOfAudioTracks() const { return 0; }

int64_t VNKAssetReader::numberOfAudioChannels() const { return 0; }

QSizeF VNKAssetReader::decodedFrameSize() const {
  // Readers without a video description, such as before loading, report an empty size instead of
  // dereferencing null.
  if (!videoFormatDescription_) return QSizeF(0, 0);
  VideoDimensions dimensions = videoFormatDescription_->dimensions();
  return QSizeF(dimensions.width, dimensions.height);
}

QSizeF VNKAssetReader::displaySize() const { return QSizeF(0, 0); }

double VNKAssetReader::framerate() const { return 0; }

MediaTime VNKAssetReader::frameRateAsCMTime() const { return MediaTime::make(1, 1); }

int32_t VNKAssetReader::fieldOrder() const { return VNKFieldOrderUnknown; }

bool VNKAssetReader::hasBFrames() const { return false; }

QVariantMap VNKAssetReader::metadata() const { return {}; }

MediaTime VNKAssetReader::syncPTS() { return MediaTime::zero(); }

std::optional<QString> VNKAssetReader::firstTimeCode() const {
  // No timecode description means no timecode at all, which nullopt keeps distinct from a timecode
  // of zero.
  if (!timeCodeFormatDescription_) return std::nullopt;
  SMPTETime time =
      VNKTimeCodeUtilities::SMPTETimeFromFrameNumber(firstFrameNumber_, timeCodeFormatDescription_->timeCodeDescription());
  return VNKTimeCodeUtilities::timeCodeStringFromSMPTETime(time);
}

// Inverts the duration: 1001/30000 s gives 30000 / 1001, about 29.97. A zero or non-numeric
// duration gives 0 and avoids the division.
double VNKAssetReader::framerateOfFrameDuration(const MediaTime& frameDuration) {
  if (!frameDuration.isNumeric() || frameDuration.value() == 0) return 0;
  return double(frameDuration.timescale()) / double(frameDuration.value());
}

MediaTime VNKAssetReader::frameRateOfFrameDuration(const MediaTime& frameDuration) {
  // The value becomes the 32-bit timescale of the result, so it must be positive and fit; anything
  // else falls back to 1/1, the same as frameRateAsCMTime.
  if (!frameDuration.isNumeric() || frameDuration.value() <= 0 || frameDuration.value() > INT32_MAX) {
    return MediaTime::make(1, 1);
  }
  return MediaTime::make(frameDuration.timescale(), int32_t(frameDuration.value()));
}

SampleTimingInfo VNKAssetReader::stillPictureTiming(const MediaTime& frameDuration) const {
  const int32_t scale = frameDuration.timescale() > 0 ? frameDuration.timescale() : 1;
  // At least 1, because the grid computation below divides by it.
  const int64_t frame = frameDuration.value() > 0 ? frameDuration.value() : 1;
  // The start position in units of the frame's scale, truncated, then down onto the frame grid.
  const int64_t units = int64_t(startPosition_ * double(scale));
  // With a start of 1.5 s and frames of 1001/30000 s, units is 45000; 45000 / 1001 truncates to
  // 44, so the picture starts at 44044/30000.
  const MediaTime start = MediaTime::make(units / frame * frame, scale);
  return SampleTimingInfo{frameDuration, start, start};
}

void VNKAssetReader::initReading() {}

void VNKAssetReader::seekToTime(double, bool, bool) {}

// Returns null without writing the track index.
SampleBuffer::Ptr VNKAssetReader::nextSampleBufferForTrackIndex(int32_t*) { return nullptr; }

int32_t VNKAssetReader::diskReadPerformanceCpt() {
  QMutexLocker lock(&performanceSync_);
  // Reading and clearing happen under one lock, so no frames are lost between them. The elapsed
  // time is taken by a separate call, so the two values may cover slightly different spans.
  return std::exchange(readPerformanceCpt_, 0);
}

double VNKAssetReader::diskReadPerformanceElapsedTime() {
  QMutexLocker lock(&performanceSync_);
  return std::exchange(readPerformanceElapsedTime_, 0.0);
}

void VNKAssetReader::didReadFrames(int32_t frames, double seconds) {
  // Both counters grow under a single lock, so a reader of either one never sees a half-made
  // update of it.
  QMutexLocker lock(&performanceSync_);
  readPerformanceCpt_ += frames;
  readPerformanceElapsedTime_ += seconds;
}

QString descriptionOfAssetValidation(int32_t validationError) {
  switch (validationError) {
    case VNKAssetValidationNoError:
      return QStringLiteral("no error");
    case VNKAssetValidationFileNotFound:
      return QStringLiteral("file not found");
    case VNKAssetValidationOpenFailed:
      return QStringLiteral("the file could not be opened");
    case VNKAssetValidationNoStreamInformation:
      return QStringLiteral("no stream information");
    case VNKAssetValidationNoDescription:
      return QStringLiteral("no usable duration or picture description");
    case VNKAssetValidationNoVideoTrack:
      return QStringLiteral("no video track");
    case VNKAssetValidationFormatNotSupported:
      return QStringLiteral("file format not supported");
    // Takes a plain integer, so codes outside the enum still give a text: 42 becomes "validation
    // error 42".
    default:
      return QStringLiteral("validation error %1").arg(validationError);
  }
}
