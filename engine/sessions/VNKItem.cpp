/*
 * Wraps one playback session behind an item the engine can poll and command, configured from a
 * dictionary of values. Creation obtains a session from a replaceable factory, and the session's
 * reports come back through callbacks that wait for creation to finish. The initialization
 * callback sizes, times and trims the session before telling the delegate, and buffering starts
 * once both that set-up and the engine's permission are in. Frame requests then refresh the
 * elapsed and remaining times and release the end-of-reading report when the item nears its end.
 * Destruction hands the session to a background queue and counts it until it is discarded.
 */
#include "VNKItem.h"

#include <QUrl>

#include <cmath>
#include <condition_variable>
#include <limits>
#include <optional>
#include <utility>

#include "SessionContent.h"
#include "SessionStatus.h"
#include "VNKAssetReader.h"
#include "VNKDictionaryValues.h"
#include "VNKItemDelegate.h"
#include "VNKItemKeys.h"
#include "VNKLiveSource.h"
#include "VNKLogController.h"
#include "VNKSessionBase.h"

namespace values = VNKDictionaryValues;

namespace {

// Sessions on their way out. Never destroyed: discards may still end while the process exits.
struct DiscardedSessions {
  // Guards `count`, and is the mutex that waiters on `none` release while they sleep.
  std::mutex mutex;
  // Signalled when `count` drops back to zero.
  std::condition_variable none;
  // Raised before a discard is queued and lowered after it ends, so a queued discard that has not
  // started is already counted.
  int64_t count = 0;
};

DiscardedSessions& discardedSessions() {
  static DiscardedSessions* sessions = new DiscardedSessions;
  return *sessions;
}

// Engine resize modes.

// An asset kind whose samples the session never reads.
constexpr int32_t kAssetTypeNotRead = 8;

// An output exactly this wide is treated as standard definition with non-square pixels; no other
// width is.
constexpr double kStandardDefinitionWidth = 720;
// A still, live event or live input without a duration plays this many seconds' worth of frames.
constexpr int64_t kDefaultDurationSeconds = 10;

// The fraction is cut off first, so 803.9 counts as odd and 804.375 as even.
bool hasOddIntegerPart(double value) { return std::fmod(std::trunc(value), 2.0) != 0; }

// The picture size the session decodes to, for a picture of `display` size on an output of
// `output` size in resize mode `mode`. Zero asks for the picture's own size.
QSizeF decompressSize(int32_t mode, const QSizeF& output, const QSizeF& display, bool sixteenByNine) {
  // The fit is computed in square pixels and, for a 720-wide output, squeezed back onto the 720
  // grid at the end. A letterboxed 1920x1080 picture on a 4:3 720x576 output fits a 768-wide
  // picture as 768x432, then becomes 720x432.
  const double outputWidth = output.width();
  const double outputHeight = output.height();
  const bool standardDefinition = outputWidth == kStandardDefinitionWidth;
  // The square-pixel width of the output picture.
  double pictureWidth = outputWidth;
  if (standardDefinition) {
    // A 576-line output is 1024 square pixels wide at 16:9 and 768 at 4:3; a 486-line one is 864
    // or 648.
    pictureWidth = sixteenByNine ? std::floor(16 * outputHeight / 9) : std::floor(4 * outputHeight / 3);
  }
  const double dw = display.width();
  const double dh = display.height();
  // Without a picture size to fit, the picture keeps its own.
  const bool fits = dw > 0 && dh > 0 && pictureWidth > 0 && outputHeight > 0 && std::isfinite(dw) && std::isfinite(dh);

  // Both stay zero when the mode is none of those handled below, or when pan and scan or letterbox
  // has no usable picture size.
  double width = 0;
  double height = 0;
  if (mode == EngineResizeModePanAndScan && fits) {
    // Cover the output.
    if (pictureWidth / dw > outputHeight / dh) {
      // The width is the tighter side here: a 1440x1080 picture on 1920x1080 becomes 1920x1440,
      // overflowing in height only.
      width = pictureWidth;
      height = dh * pictureWidth / dw;
      // Rounding goes up so that the picture still covers the output; the letterbox branch rounds
      // down to stay inside it.
      if (hasOddIntegerPart(height)) height += 1;
    } else {
      // A 2048x858 picture on 1920x1080 gives 2577 after the floor, which is odd, so the width
      // becomes 2578.
      width = std::floor(dw * outputHeight / dh);
      if (hasOddIntegerPart(width)) width += 1;
      height = outputHeight;
    }
  } else if (mode == EngineResizeModeLetterbox && fits) {
    // Fit inside the output.
    if (pictureWidth / dw > outputHeight / dh) {
      width = dw * outputHeight / dh;
      height = outputHeight;
    } else {
      width = pictureWidth;
      height = dh * pictureWidth / dw;
      // An odd height of 803 becomes 802. A fraction is kept, so 804.375 passes through unchanged.
      if (hasOddIntegerPart(height)) height -= 1;
    }
  } else if (mode == EngineResizeModeFill) {
    width = outputWidth;
    height = outputHeight;
  }

  if (standardDefinition) {
    // Back to the 720 grid, then onto the output size when close to it.
    if (mode != EngineResizeModeFill && pictureWidth > 0) {
      // Fill mode skips this because its width is already the output's 720, not a square-pixel
      // width.
      width = std::floor(width / pictureWidth * kStandardDefinitionWidth);
      if (hasOddIntegerPart(width)) width -= 1;
    }
    // Within 72 pixels of the width and a tenth of the height, the picture is stretched to the
    // whole output. On 720x576, 704x560 snaps to full size, while 720x432 misses by 144 lines
    // against a limit of 57.6 and keeps its bars. A size of zero is too far off to snap, so it
    // still asks for the picture's own size.
    if (std::fabs(width - kStandardDefinitionWidth) <= 72 && std::fabs(height - outputHeight) <= outputHeight / 10) {
      width = kStandardDefinitionWidth;
      height = outputHeight;
    }
  }
  return QSizeF(width, height);
}

// Standard-definition material whose field order must be swapped for a 720-wide output.
bool needsStandardDefinitionFieldSwap(const QSizeF& output, const QSizeF& decoded, int32_t fieldOrder) {
  // Only 576-line and 486-line outputs can need the swap: 576 when the material is bottom field
  // first, 486 when it is top field first. Decoded pictures of 480 lines count as a match for 486,
  // and any other line count leaves the order alone.
  if (output.width() != kStandardDefinitionWidth) return false;
  const double lines = output.height();
  const double decodedLines = decoded.height();
  if (lines == 576) return decodedLines == 576 && fieldOrder == VNKFieldOrderBottomFirst;
  if (lines == 486) return (decodedLines == 486 || decodedLines == 480) && fieldOrder == VNKFieldOrderTopFirst;
  return false;
}

// Trailing slashes are dropped first, so "/media/clip.mov/" gives "clip.mov". A path of just "/"
// is returned as it is instead of as an empty name.
QString lastPathComponent(const QUrl& url) {
  QString path = url.path();
  while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
  const qsizetype slash = path.lastIndexOf(u'/');
  if (slash < 0 || path.size() == 1) return path;
  return path.mid(slash + 1);
}

// Converting an out-of-range double to an integer is undefined in C++, so the ends are tested
// first. The upper literal rounds to 2^63 as a double, hence the test with >=. Not-a-number passes
// both tests, so callers must rule it out beforehand.
int64_t clampedToInt64(double value) {
  if (value >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return int64_t(value);
}

// Guards the stored factory; a function-local static is ready at first use, whatever the order of
// static initialization.
std::mutex& sessionFactoryMutex() {
  static std::mutex mutex;
  return mutex;
}

// Read or write the returned reference only while holding sessionFactoryMutex().
VNKItem::SessionFactory& sessionFactoryStorage() {
  static VNKItem::SessionFactory factory;
  return factory;
}

}  // namespace

// Creation and destruction

void VNKItem::setSessionFactory(SessionFactory factory) {
  // Affects items created from now on; existing items keep the session they have. An empty factory
  // brings back the default one.
  std::lock_guard lock(sessionFactoryMutex());
  sessionFactoryStorage() = std::move(factory);
}

// Returns a copy, so the factory itself runs outside the lock and may take its time without
// blocking setSessionFactory.
VNKItem::SessionFactory VNKItem::currentSessionFactory() {
  std::lock_guard lock(sessionFactoryMutex());
  const SessionFactory& factory = sessionFactoryStorage();
  return factory ? factory : SessionFactory(&VNKItem::defaultSessionFactory);
}

// The result is an item even when no session could be made, so callers must check isValid(). The
// creation lock is held until return, which keeps session callbacks from seeing a half-built item.
VNKItem::Ptr VNKItem::create(const QVariantMap& itemDictionary, int32_t resizeMode, const QSizeF& outputSize,
                             const AudioStreamBasicDescription& audioStreamBasicDescription,
                             std::weak_ptr<VNKItemDelegate> delegate, std::shared_ptr<DispatchQueue> delegateQueue) {
  Ptr item = std::make_shared<VNKItem>(Token{}, itemDictionary, resizeMode, outputSize, audioStreamBasicDescription,
                                       std::move(delegate), std::move(delegateQueue));
  // The session may report before it is handed back; its reports wait for the end of creation.
  std::lock_guard creation(item->creationMutex_);
  // A live input session cannot be made without its source.
  if (item->sessionKind() != SessionKind::LiveInput || item->hasLiveSource()) {
    const SessionFactory factory = currentSessionFactory();
    // The session is given only a weak pointer to the item, so that this argument does not keep
    // the item alive.
    item->session_ = factory(*item, std::weak_ptr<VNKItem>(item), item->delegateQueue_);
  }

  if (!item->session_) {
    // Nothing will ever open: report the item not valid, so that the engine replaces it.
    if (item->delegateQueue_) {
      // Queued rather than called directly, and with a weak pointer: an item dropped before the
      // queue gets to it reports nothing.
      item->delegateQueue_->async([weak = std::weak_ptr<VNKItem>(item)] {
        if (const Ptr self = weak.lock()) self->reportToDelegate(&VNKItemDelegate::itemIsInitialized);
      });
    }
    return item;
  }

  // These settings are made under the creation lock, so they are in place before a waiting
  // initialization report configures the session.
  if (item->itemDictionary_.contains(kItemDisplayNameKey)) {
    item->session_->setDisplayName(values::string(item->itemDictionary_, kItemDisplayNameKey));
  }
  if (const std::optional<int64_t> seconds = values::integer(item->itemDictionary_, kItemReadAheadBufferKey)) {
    item->session_->setReadAheadBufferInSeconds(double(*seconds));
  }
  return item;
}

// Only stores its arguments. The session is made in create(), because a weak pointer to the item
// exists only once a shared pointer owns it.
VNKItem::VNKItem(Token, const QVariantMap& itemDictionary, int32_t resizeMode, const QSizeF& outputSize,
                 const AudioStreamBasicDescription& audioStreamBasicDescription,
                 std::weak_ptr<VNKItemDelegate> delegate, std::shared_ptr<DispatchQueue> delegateQueue)
    : itemDictionary_(itemDictionary),
      resizeMode_(resizeMode),
      outputSize_(outputSize),
      asbd_(audioStreamBasicDescription),
      delegate_(std::move(delegate)),
      delegateQueue_(std::move(delegateQueue)),
      endBehaviour_(values::int32Value(itemDictionary, kItemEndBehaviourKey)) {}

VNKItem::~VNKItem() {
  if (!session_) return;
  // The delegate is cleared before the hand-over, since the session outlives this item.
  session_->setDelegate({});
  // Discarding waits for the session's reading and decoding to stop: never on the caller's queue.
  DiscardedSessions& discarded = discardedSessions();
  {
    std::lock_guard lock(discarded.mutex);
    ++discarded.count;
  }
  // The task owns the session and captures nothing of the item, which is gone by the time it runs.
  DispatchQueue::global(DispatchQueue::Priority::Background).async([session = std::move(session_)]() mutable {
    session->discard();
    // Releases this reference before the count drops, so a waiter does not wake while the task
    // still holds the session.
    session.reset();
    DiscardedSessions& discarded = discardedSessions();
    std::lock_guard lock(discarded.mutex);
    if (--discarded.count == 0) discarded.none.notify_all();
  });
}

// Returns true once no discard is pending, at once if there is none, and false if the timeout
// passes first. The count is global, so discards of other items are waited for too.
bool VNKItem::waitForDiscardedSessions(std::chrono::milliseconds timeout) {
  DiscardedSessions& discarded = discardedSessions();
  std::unique_lock lock(discarded.mutex);
  return discarded.none.wait_for(lock, timeout, [&] { return discarded.count == 0; });
}

// A live event wins when both flags are set. Anything without a true flag is a file.
VNKItem::SessionKind VNKItem::sessionKind() const {
  if (values::boolValue(itemDictionary_, kItemIsLiveEventKey)) return SessionKind::LiveEvent;
  if (values::boolValue(itemDictionary_, kItemIsLiveInputKey)) return SessionKind::LiveInput;
  return SessionKind::File;
}

// The stored value must have exactly the pointer type VNKLiveSource::Ptr and be non-null; no
// conversion from other types is tried.
bool VNKItem::hasLiveSource() const {
  const auto found = itemDictionary_.constFind(kItemLiveSourceKey);
  return found != itemDictionary_.constEnd() && found->metaType() == QMetaType::fromType<VNKLiveSource::Ptr>() &&
         found->value<VNKLiveSource::Ptr>() != nullptr;
}

// Operations of the engine

bool VNKItem::isValid() const { return session_ && session_->isValid(); }

// Goes from the outermost cause inwards: no session, then no asset, then the asset's own
// validation error. An asset without an error in a session that is still not valid reads as "not
// playable".
QString VNKItem::invalidReason() const {
  if (isValid()) return {};
  if (!session_) {
    return sessionKind() == SessionKind::LiveInput && !hasLiveSource() ? QStringLiteral("no live source")
                                                                       : QStringLiteral("no playback session");
  }
  const VNKAssetReader::Ptr asset = session_->asset();
  if (!asset) return QStringLiteral("no media");
  const int32_t error = asset->validationError();
  return error == VNKAssetValidationNoError ? QStringLiteral("not playable") : descriptionOfAssetValidation(error);
}

// One half of a two-way handshake with configureSession(). Each side sets its own flag before
// reading the other's, so whichever comes second finds both set and starts the buffering.
void VNKItem::allowBufferingWithBufferFormat(uint32_t bufferFormat) {
  if (!delegateQueue_) return;
  delegateQueue_->async([weak = weak_from_this(), bufferFormat] {
    const Ptr self = weak.lock();
    if (!self || !self->session_) return;
    // The format must be set before the flag is stored, because configureSession() may start
    // buffering as soon as it sees the flag.
    self->session_->setBufferFormat(bufferFormat);
    self->isAllowedToBuffer_.store(true);
    // Before its set-up the session is not ready to buffer, whatever its status says; the set-up
    // starts it then.
    if (self->sessionConfigured_.load() && self->session_->status() == SessionStatusInitialized) {
      self->session_->startBuffering();
    }
  });
}

void VNKItem::scrubToTime(double seconds, bool quickly) {
  // The third argument is the opposite of the second, so exactly one of them is true.
  if (session_) session_->scrubToTime(seconds, quickly, !quickly);
}

void VNKItem::stopBuffering() {
  if (session_) session_->stopBuffering();
}

int32_t VNKItem::decompressionStatus() const { return session_ ? session_->status() : 0; }

double VNKItem::bufferCompletionPercentage() const { return session_ ? session_->bufferCompletionPercentage() : 0; }

void VNKItem::setAllowedBufferCompletionPercentage(double percentage) {
  if (session_) session_->setAllowedBufferPercentage(percentage);
}

// Only the end behaviour can change after creation; other attributes are ignored. The stored
// dictionary is left as it was, so extendedItemDictionary() still shows the original value.
void VNKItem::updateWithAttributes(const QVariantMap& attributes) {
  if (attributes.contains(kItemEndBehaviourKey)) setEndBehaviour(values::int32Value(attributes, kItemEndBehaviourKey));
}

// Works on a copy. The duration appears only after the session is configured, and the two times
// only after the first frame request.
QVariantMap VNKItem::extendedItemDictionary() const {
  QVariantMap dictionary = itemDictionary_;
  std::lock_guard lock(extendedLock_);
  if (hasPlaybackDuration_) dictionary.insert(kEngineItemPlaybackDurationKey, playbackDuration_);
  if (hasTimes_) {
    dictionary.insert(kEngineItemElapsedTimeKey, elapsedTime_);
    dictionary.insert(kEngineItemRemainingTimeKey, remainingTime_);
  }
  return dictionary;
}

// Prefers the session's own remaining time from the last frame request. Before that it falls back
// to the length computed at set-up, and before set-up there is no answer.
std::optional<double> VNKItem::remainingPlaybackSeconds() const {
  std::lock_guard lock(extendedLock_);
  if (hasTimes_) return remainingTime_;
  if (hasPlaybackDuration_) return secondsToPlay_;
  return std::nullopt;
}

// What the item plays from its start: a movie's reader takes its in and out points (and the start
// position) only when it starts reading, so they are applied to the file's duration here.
double VNKItem::secondsToPlay(double playbackDuration, int32_t assetType, bool liveInput,
                              std::optional<double> startPosition) const {
  // These kinds get no in or out point in configureSession(), so nothing is subtracted.
  if (liveInput || assetType == VNKAssetTypeStillImage || assetType == kAssetTypeNotRead) return playbackDuration;
  // A point at or before zero, at or past the end, or not-a-number is treated as not given.
  const auto within = [&](std::optional<double> seconds) {
    return seconds && *seconds > 0 && *seconds < playbackDuration ? seconds : std::nullopt;
  };
  const double in = within(values::number(itemDictionary_, kItemInPointKey)).value_or(0);
  const double out = within(values::number(itemDictionary_, kItemOutPointKey)).value_or(playbackDuration);
  // The start position counts from the in point and is ignored if it would land at or past the end
  // of the file. For a 60 s file with in 10, out 40 and start 5, the result is 40 - 10 - 5 = 25 s.
  const double start = startPosition && *startPosition > 0 && in + *startPosition < playbackDuration ? *startPosition : 0;
  // An out point before the in point would give a negative length, so the result is held at zero.
  return std::max(0.0, out - in - start);
}

QString VNKItem::displayName() const { return values::string(itemDictionary_, kItemDisplayNameKey); }

// Falls back to the display name when the dictionary has no value of URL type.
QString VNKItem::itemFileName() const {
  if (const std::optional<QUrl> url = values::url(itemDictionary_, kItemURLKey)) return lastPathComponent(*url);
  return displayName();
}

bool VNKItem::shouldHoldFirstFrame() const { return values::boolValue(itemDictionary_, kItemHoldFirstFrameKey); }

// The dictionary's request and the swap found at set-up cancel out: if both are true, the field
// order stays as it is.
bool VNKItem::shouldInverseFieldOrder() {
  return values::boolValue(itemDictionary_, kItemReverseFieldOrderKey) != reverseFieldOrder_.load();
}

// Tests only that the key is present. keyModeAudioSource() returns 0 both for a stored 0 and for a
// missing key, so this tells the two apart.
bool VNKItem::hasAudioRoutingMode() const { return itemDictionary_.contains(kItemAudioRoutingKey); }

int32_t VNKItem::keyModeAudioSource() const { return values::int32Value(itemDictionary_, kItemAudioRoutingKey); }

bool VNKItem::hasAudio() const {
  if (!session_) return false;
  const int32_t content = session_->content();
  return content != SessionContentNoAudioTrack && content != SessionContentInvalid;
}

bool VNKItem::isFinishedPlaying() const { return session_ && session_->isFinishedPlaying(); }

// Hands out the next frame, records the times as they stand after it, and sends the postponed
// end-of-reading report when due.
SampleBuffer::Ptr VNKItem::nextVideoSampleBufferWithFieldToRender(int32_t* fieldToRender) {
  if (!session_) return nullptr;
  SampleBuffer::Ptr sample = session_->nextVideoSampleBufferWithFieldToRender(fieldToRender);
  const MediaTime remaining = session_->remainingTime();
  const double elapsed = session_->elapsedTime().seconds();
  {
    // The session is queried before the lock is taken, so the lock covers only the copying of the
    // values.
    std::lock_guard lock(extendedLock_);
    hasTimes_ = true;
    remainingTime_ = remaining.seconds();
    elapsedTime_ = elapsed;
  }
  // A missing sample also counts as being near the end. The exchange comes last and lets just one
  // caller take the report, even if two requests get this far or the flag is cleared in between.
  if (checkRemainingTime_.load() && (!sample || remaining <= MediaTime::make(kFollowingItemLeadSeconds, 1)) &&
      checkRemainingTime_.exchange(false)) {
    // Reported in a step of their own on the delegate's queue: a frame request only hands out.
    const bool decompressed = session_->status() == SessionStatusAllDecompressed;
    if (delegateQueue_) {
      delegateQueue_->async([weak = weak_from_this(), decompressed] {
        const Ptr self = weak.lock();
        if (!self) return;
        // Disk always comes before CPU here. If decompression is still running, only the disk
        // report goes out, and decompressionSessionDidDecompressAllFrames() sends the other one
        // later.
        self->reportToDelegate(&VNKItemDelegate::itemFinishedUsingDisk);
        if (decompressed) self->reportToDelegate(&VNKItemDelegate::itemFinishedUsingCPU);
      });
    }
  }
  return sample;
}

const uint8_t* VNKItem::nextAudioSamples(uint64_t numberOfSamples) {
  return session_ ? session_->nextAudioSamples(numberOfSamples) : nullptr;
}

QString VNKItem::decompressionSessionDebugDescription() const {
  return session_ ? session_->debugDescription() : QString();
}

MediaTime VNKItem::naturalPlaybackRate() const { return session_ ? session_->naturalFrameDuration() : MediaTime::zero(); }

SampleBuffer::Ptr VNKItem::nextClosedCaptionSampleBuffer() {
  return session_ ? session_->nextClosedCaptionSampleBuffer() : nullptr;
}

int32_t VNKItem::diskReadPerformanceCpt() { return session_ ? session_->diskReadPerformanceCpt() : 0; }

double VNKItem::diskReadPerformanceElapsedTime() { return session_ ? session_->diskReadPerformanceElapsedTime() : 0; }

int32_t VNKItem::decompressionPerformanceCpt() { return session_ ? session_->decompressionPerformanceCpt() : 0; }

double VNKItem::decompressionPerformanceElapsedTime() {
  return session_ ? session_->decompressionPerformanceElapsedTime() : 0;
}

// Session reports

void VNKItem::reportToDelegate(void (VNKItemDelegate::*report)(const std::shared_ptr<VNKItem>&)) {
  // Locking keeps the delegate alive for the length of the call, and a delegate that is gone is
  // skipped. shared_from_this() needs a live shared pointer, so this cannot be used from the
  // constructor or destructor.
  if (const std::shared_ptr<VNKItemDelegate> delegate = delegate_.lock()) ((*delegate).*report)(shared_from_this());
}

// Takes the lock create() holds and releases it straight away. After this returns, session_ and
// the early session settings are in place.
void VNKItem::waitForCreation() const { std::lock_guard creation(creationMutex_); }

// Configures first and reports second, so the delegate finds the duration and sizes ready. A
// session that is not valid is reported as well, without set-up, and the delegate tells the two
// apart with isValid().
void VNKItem::decompressionSessionDidInitialize(VNKSessionBase* session) {
  waitForCreation();
  if (session && session->isValid()) configureSession(*session);
  reportToDelegate(&VNKItemDelegate::itemIsInitialized);
}

// Applies the dictionary to a valid session. Buffering must come last, after sizes, timing and
// trim points are set.
void VNKItem::configureSession(VNKSessionBase& session) {
  VNKLogController::sharedLogController().logMessage(QStringLiteral("Item '%1' (%2) did initialize (read ahead:%3s)")
                                                         .arg(displayName(), itemFileName())
                                                         .arg(session.readAheadBufferInSeconds(), 0, 'f', 2),
                                                     VNKLogLevelInformation, false);
  session.setOutputAudioStreamBasicDescription(asbd_);
  if (const std::optional<double> volume = values::number(itemDictionary_, kItemOutputVolumeKey)) {
    session.setOutputVolume(*volume);
  }

  const VNKAssetReader::Ptr asset = session.asset();
  // Without an asset the type is unknown, so the branches below that use the asset for a known
  // type have one.
  const int32_t assetType = asset ? asset->assetType() : VNKAssetTypeUnknown;
  const bool liveInput = sessionKind() == SessionKind::LiveInput;

  if (assetType == VNKAssetTypeAudioOnly) {
    // There is no picture to fit, so the output size is used as it is.
    session.setDecompressSize(outputSize_);
  } else {
    // The dictionary's resize mode overrides the one passed to create().
    const int32_t mode = values::int32Value(itemDictionary_, kItemResizeModeKey, resizeMode_);
    const bool sixteenByNine = values::int32Value(itemDictionary_, kItemSDAspectRatioKey) == 1;
    session.setDecompressSize(decompressSize(mode, outputSize_, session.displaySize(), sixteenByNine));
  }

  reverseFieldOrder_.store(needsStandardDefinitionFieldSwap(outputSize_, session.decodedFrameSize(), session.fieldOrder()));

  // Output timing; without it the session keeps its own frame duration and duration.
  const std::optional<int64_t> timeScale = values::integer(itemDictionary_, kItemTimeScaleKey);
  const std::optional<int64_t> frameDuration = values::integer(itemDictionary_, kItemFrameDurationKey);
  // Both stay empty unless the time scale and frame duration are positive and fit 32 bits, which
  // also keeps the division below from dividing by zero.
  std::optional<MediaTime> outputFrameDuration;
  std::optional<MediaTime> stillDuration;
  if (timeScale && frameDuration && *timeScale > 0 && *timeScale <= std::numeric_limits<int32_t>::max() &&
      *frameDuration > 0 && *frameDuration <= std::numeric_limits<int32_t>::max()) {
    const int32_t ts = int32_t(*timeScale);
    const int64_t fd = *frameDuration;
    outputFrameDuration = MediaTime::make(fd, ts);
    // Rounded up to whole frames: a scale of 30000 with frames of 1001 gives 31000 / 1001 = 30,
    // and 25 with 1 gives 25.
    const int64_t framesPerSecond = (ts + fd - 1) / fd;
    const std::optional<double> seconds = values::number(itemDictionary_, kItemDurationKey);
    if (!seconds || std::isnan(*seconds) || *seconds <= 0) {
      // With 1001/30000 frames this is 1001 * 30 * 10 = 300300 units, or 10.01 s: exactly 300
      // frames instead of a duration that ends inside one.
      stillDuration = MediaTime::make(fd * framesPerSecond * kDefaultDurationSeconds, ts);
    } else {
      // Five seconds at 1001/30000 gives 150150 units, or 5.005 s. The product is computed in
      // doubles and clamped, so a huge duration cannot overflow the integer.
      stillDuration = MediaTime::make(clampedToInt64(std::trunc(*seconds * double(fd) * double(framesPerSecond))), ts);
    }
  }

  if (assetType == VNKAssetTypeAudioOnly && outputFrameDuration) asset->setFrameDuration(*outputFrameDuration);
  if (assetType == VNKAssetTypeStillImage) {
    if (outputFrameDuration) asset->setFrameDuration(*outputFrameDuration);
    if (stillDuration) session.setDuration(*stillDuration);
  } else if (liveInput || assetType == kAssetTypeNotRead) {
    // Unlike a still, these get only the duration; the asset's frame duration is not touched.
    if (stillDuration) session.setDuration(*stillDuration);
  } else {
    if (const std::optional<double> inPoint = values::number(itemDictionary_, kItemInPointKey)) {
      session.setInPoint(*inPoint);
    }
    if (const std::optional<double> outPoint = values::number(itemDictionary_, kItemOutPointKey)) {
      session.setOutPoint(*outPoint);
    }
  }

  const std::optional<double> startPosition = values::number(itemDictionary_, kItemStartPositionKey);
  if (startPosition) session.setStartPosition(*startPosition);
  {
    // Read after the duration and trim points are set, so that the published values reflect them.
    const double playbackDuration = session.playbackDuration().seconds();
    const double toPlay = secondsToPlay(playbackDuration, assetType, liveInput, startPosition);
    std::lock_guard lock(extendedLock_);
    hasPlaybackDuration_ = true;
    playbackDuration_ = playbackDuration;
    secondsToPlay_ = toPlay;
  }
  if (outputFrameDuration) session.setOutputFrameDuration(*outputFrameDuration);

  // The other half of the handshake in allowBufferingWithBufferFormat(): store first, then look
  // whether permission has already come.
  sessionConfigured_.store(true);
  if (isAllowedToBuffer_.load()) session.startBuffering();
}

void VNKItem::decompressionSessionIsReadyForPlayback(VNKSessionBase*) {
  waitForCreation();
  // A report of the last 10 s still waiting is dropped (after a seek, for one).
  checkRemainingTime_.store(false);
  reportToDelegate(&VNKItemDelegate::itemIsReadyForPlayback);
}

// Reading can end long before playback does. If more than the lead time is left, or no session is
// given, the report is postponed and nextVideoSampleBufferWithFieldToRender() sends it later.
void VNKItem::decompressionSessionDidReadAllFrames(VNKSessionBase* session) {
  waitForCreation();
  if (session && session->remainingTime() <= MediaTime::make(kFollowingItemLeadSeconds, 1)) {
    reportToDelegate(&VNKItemDelegate::itemFinishedUsingDisk);
  } else {
    checkRemainingTime_.store(true);
  }
}

// When held back here, the CPU report is sent by the frame request that releases the disk report,
// provided the session's status then says that everything is decompressed.
void VNKItem::decompressionSessionDidDecompressAllFrames(VNKSessionBase*) {
  waitForCreation();
  // While the read-all report waits for the last 10 s, this one follows it.
  if (!checkRemainingTime_.load()) reportToDelegate(&VNKItemDelegate::itemFinishedUsingCPU);
}

// Any such call is passed on as an unrecoverable error; neither argument is looked at.
void VNKItem::liveSession(VNKSessionBase*, double) {
  waitForCreation();
  reportToDelegate(&VNKItemDelegate::itemEncounteredUnrecoverableError);
}
