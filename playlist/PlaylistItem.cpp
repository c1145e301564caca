/*
 * Holds one entry of a playlist: its media file, what was learnt from that file, and the settings
 * for playing it. Scalar values are atomics, while strings, lists, the URL and the thumbnail sit
 * behind mutex_; public setters store first, let go of the mutex and then announce the key to
 * observers. An item travels as a QVariantMap: dictionary() writes it, initWithDictionary() reads
 * it back, and the coder methods wrap that same map for a QDataStream. On reading, the file's
 * modification date decides whether the learnt values are kept or reset for a new validation. The
 * thumbnail is held as bytes, as Base64 text or as both, and is converted on first need.
 */
#include "PlaylistItem.h"

#include "Base64.h"
#include "FileDatePrefetch.h"
#include "GenerateUniqueID.h"
#include "LivePlaylistItem.h"
#include "PlaylistDocument.h"
#include "UserDefaults.h"
#include "VideoFormat.h"

#include <QBuffer>
#include <QDataStream>
#include <QFileInfo>
#include <QImageWriter>

#include <sys/stat.h>

#include <cmath>
#include <utility>

namespace {

const QString kContentDescriptionKey = QStringLiteral("contentDescription");
const QString kThumbnailImageKey = QStringLiteral("thumbnailImage");
const QString kStartTimeInSecondsKey = QStringLiteral("startTimeInSeconds");

// A function-local static is built on first use, so no other static's initialisation order can
// matter. The date is valid, unlike a default QDateTime, so dictionary() writes it out.
const QDateTime& referenceDate1970() {
  static const QDateTime date = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
  return date;
}

// Keeps "no entry" apart from "an empty list": a missing or invalid value gives nullopt, an empty
// list gives an empty list. dictionary() leaves out the key for nullopt, so the difference
// survives saving and loading.
std::optional<QStringList> stringListValue(const QVariantMap& dictionary, const QString& key) {
  const auto it = dictionary.constFind(key);
  if (it == dictionary.constEnd() || !it->isValid()) return std::nullopt;
  return it->toStringList();
}

// Follows the same rule as stringListValue: nullopt for a missing or invalid value, and an empty
// map for an empty one.
std::optional<QVariantMap> mapValue(const QVariantMap& dictionary, const QString& key) {
  const auto it = dictionary.constFind(key);
  if (it == dictionary.constEnd() || !it->isValid()) return std::nullopt;
  return it->toMap();
}

// QString tells null from empty, and dictionary() skips null strings. Turning null into "" here
// means that a name or codec text read from a dictionary is written again on the next save, even
// if its key was missing.
QString stringValueOrEmpty(const QVariantMap& dictionary, const QString& key) {
  const QString value = dictionary.value(key).toString();
  return value.isNull() ? QString("") : value;
}

// Each action dictionary copied into a new one.
QVariantList deepCopyOfActions(const QVariantList& actions) {
  QVariantList copy;
  copy.reserve(actions.size());
  for (const QVariant& action : actions) {
    QVariantMap entry = action.toMap();
    // toMap() may still share its storage with the source, as Qt containers copy on write.
    // detach() forces separate storage for the entry itself; values nested deeper stay shared
    // until one side writes to them.
    entry.detach();
    copy.append(entry);
  }
  return copy;
}

// Rounds down, also before 1970, where plain integer division would round towards zero. For
// example 1999 ms gives 1, -1 ms gives -(1000 / 1000) = -1, -1000 ms gives -(1999 / 1000) = -1,
// and -1001 ms gives -2.
int64_t wholeSecondsSinceEpoch(const QDateTime& date) {
  const int64_t msecs = date.toMSecsSinceEpoch();
  return msecs >= 0 ? msecs / 1000 : -((-msecs + 999) / 1000);
}

// Booleans become 1 or 0 instead of QVariant's "true" and "false", and byte arrays become hex in
// angle brackets. Other types rely on toString(), which is empty for a type with no text form,
// such as a map.
QString metadataValueText(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Bool:
      return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::QByteArray: {
      const QByteArray hex = value.toByteArray().toHex();
      QString text = QStringLiteral("<");
      // Eight hex digits are four bytes, so the bytes 01 02 03 04 05 06 give "<01020304 0506>". An
      // empty array gives "<>".
      for (qsizetype i = 0; i < hex.size(); i += 8) {
        if (i > 0) text += u' ';
        text += QString::fromLatin1(hex.mid(i, 8));
      }
      return text + u'>';
    }
    default:
      return value.toString();
  }
}

}  // namespace

// The size is given explicitly because a default QSizeF is -1 x -1, not 0 x 0. This constructor
// skips initDefaults(), so whoever uses it has to fill in the identity and the defaults, as
// initWithDictionary() does.
PlaylistItem::PlaylistItem(Blank) : mediaFileDisplaySize_(0, 0) {}

PlaylistItem::PlaylistItem() : PlaylistItem(Blank{}) { initDefaults(); }

PlaylistItem::~PlaylistItem() = default;

void PlaylistItem::initDefaults() {
  uniqueID_ = GenerateUniqueID::generateUniqueID();
  displayName_ = QString("");
  mediaFileLastModificationDate_ = referenceDate1970();
  framesPerSecond_.store(25.0);
  audioVolume_.store(1.0);
  availableAudioLanguages_ = QStringList();
  availableClosedCaptionTypes_ = QStringList();
  availableSubtitleLanguages_ = QStringList();
  // An empty map, not nullopt, so a default item writes its metadata key. initWithMediaFilePath()
  // resets it to nullopt, and such an item leaves the key out until metadata is set.
  metadata_ = QVariantMap();
}

PlaylistItem::Ptr PlaylistItem::create() { return std::make_shared<PlaylistItem>(); }

PlaylistItem::Ptr PlaylistItem::createWithMediaFilePath(const QString& path) {
  Ptr item = create();
  item->initWithMediaFilePath(path);
  return item;
}

// Expects an item fresh from create(): the ID, frame rate of 25 and volume of 1 set by
// initDefaults() stay as they are. Fields are written directly, without telling observers.
void PlaylistItem::initWithMediaFilePath(const QString& path) {
  UserDefaults& defaults = UserDefaults::standardUserDefaults();
  const QUrl url = QUrl::fromLocalFile(path);
  {
    std::lock_guard lock(mutex_);
    // completeBaseName() cuts at the last dot, so "clip.final.mov" is shown as "clip.final".
    displayName_ = QFileInfo(path).completeBaseName();
    if (displayName_.isNull()) displayName_ = QString("");
    mediaFileURL_ = url;
    // A reader of many paths has asked for their dates before, keyed by the path's text.
    const std::optional<QDateTime> prefetched = FileDatePrefetch::lookUp(&path);
    mediaFileLastModificationDate_ = prefetched ? *prefetched : lastModificationDateOfFileAtURL(url);
    metadata_.reset();
  }
  resizeMode_.store(static_cast<int32_t>(defaults.integerForKey(QStringLiteral("defaultResizeMode"))));
  playbackMode_.store(static_cast<int32_t>(defaults.integerForKey(kPlaylistItemPlaybackModeKey)));
  logoIsEnabled_.store(defaults.boolForKey(QStringLiteral("logoEnabledByDefault")));
}

// Returns null when there is no dictionary at all; an empty dictionary still gives an item, with a
// new ID and no file.
PlaylistItem::Ptr PlaylistItem::createWithDictionary(const std::optional<QVariantMap>& dictionary) {
  if (!dictionary) return nullptr;
  // The form of a live item comes back as a live item, as its archive does.
  if (dictionary->value(kPlaylistItemIsLiveClipKey).toBool()) return LivePlaylistItem::createWithDictionary(dictionary);
  // The Blank constructor avoids generating an ID and defaults that initWithDictionary() would
  // replace straight away.
  Ptr item(new PlaylistItem(Blank{}));
  item->initWithDictionary(*dictionary);
  return item;
}

PlaylistItem::Ptr PlaylistItem::createWithCoder(QDataStream& decoder) {
  QVariant object;
  decoder >> object;
  // A damaged stream, or a value that is not a map, gives a default item and not null. The status
  // has to be tested after the read, since a failed read is reported there.
  if (decoder.status() != QDataStream::Ok || object.typeId() != QMetaType::QVariantMap) return create();
  return createWithDictionary(object.toMap());
}

// The map is wrapped in a QVariant so that its type goes into the stream ahead of the data.
// createWithCoder() reads a QVariant and checks that type, so the two must change together.
void PlaylistItem::encodeWithCoder(QDataStream& encoder) const { encoder << QVariant(dictionary()); }

// Writes the fields directly and not through the setters, so no observer is told and
// updateDuration() does not run; the duration comes from the dictionary as stored. A numeric or
// boolean key that is missing reads as 0 or false.
void PlaylistItem::initWithDictionary(const QVariantMap& d) {
  // Identity, names and the values the operator chose.
  QString uniqueID = d.value(kPlaylistItemUniqueIDKey).toString();
  // An item must have an ID, so a missing or empty one is replaced by a new one.
  if (uniqueID.isEmpty()) uniqueID = GenerateUniqueID::generateUniqueID();
  const QString path = d.value(kPlaylistItemMediaFilePathKey).toString();
  const QUrl url = path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
  // Asked before the lock is taken, so that a slow disk does not hold up other threads that need
  // mutex_. An empty path makes an empty URL, which gives an invalid date and is treated below
  // like a missing file.
  const QDateTime current = lastModificationDateOfFileAtURL(url);
  {
    std::lock_guard lock(mutex_);
    uniqueID_ = uniqueID;
    displayName_ = stringValueOrEmpty(d, kPlaylistItemDisplayNameKey);
    const QVariant size = d.value(kPlaylistItemMediaFileDisplaySizeKey);
    mediaFileDisplaySize_ = size.isValid() ? size.toSizeF() : QSizeF(0, 0);
    videoCodecDescription_ = stringValueOrEmpty(d, kPlaylistItemVideoCodecDescriptionKey);
    audioCodecDescription_ = stringValueOrEmpty(d, kPlaylistItemAudioCodecDescriptionKey);
    actions_ = deepCopyOfActions(d.value(kPlaylistItemActionsKey).toList());
    mediaFileURL_ = url;
    // Keeps the date found now, not the stored one. If the file is missing this date is invalid
    // and dictionary() leaves it out, so when the item is saved in that state and loaded after the
    // file returns, the dates cannot match and the file is validated again.
    mediaFileLastModificationDate_ = current;
    logoFilename_ = d.value(kPlaylistItemLogoFilenameKey).toString();
  }
  isStillImage_.store(false);
  isSoundFile_.store(false);
  isLocked_.store(false);
  isAlreadyPlayed_.store(false);
  playbackStatus_.store(PlaylistItemPlaybackStatusIdle);
  absoluteStartTimeInSeconds_.store(0);
  relativeStartTimeInSeconds_.store(0);
  hasAbsoluteStartTime_.store(false);
  playbackMode_.store(d.value(kPlaylistItemPlaybackModeKey).toInt());
  logoIsEnabled_.store(d.value(kPlaylistItemLogoIsEnabledKey).toBool());
  audioVolume_.store(d.value(kPlaylistItemAudioVolumeKey).toDouble());

  // What was learnt from the file holds while the file is missing or has not changed.
  const QDateTime stored = d.value(kPlaylistItemFileLastModificationDateKey).toDateTime();
  const bool unchanged = modificationDatesMatch(stored, current);
  // Three cases keep the stored values: the file is missing, its date matches, or the item is a
  // live clip. The second and third also keep the stored validation result, while a missing file
  // is marked offline whatever the dictionary says. A file that exists with another date, or
  // without a stored date to compare, goes to the reset branch.
  if (!current.isValid() || unchanged || isLiveClip()) {
    if (unchanged || isLiveClip()) {
      validationStatus_.store(d.value(kPlaylistItemValidationStatusKey).toInt());
      validationErrorReason_.store(d.value(kPlaylistItemValidationErrorReasonKey).toInt());
    } else {
      validationStatus_.store(ValidationStatusOffline);
      validationErrorReason_.store(ValidationErrorReasonFileNotFound);
    }
    finderLabelIndex_.store(d.value(kPlaylistItemFinderLabelIndexKey).toInt());
    resizeMode_.store(d.value(kPlaylistItemResizeModeKey).toInt());
    mediaFileDurationInSeconds_.store(d.value(kPlaylistItemFileDurationInSecondsKey).toDouble());
    framesPerSecond_.store(d.value(kPlaylistItemFramesPerSecondKey).toDouble());
    dropFrame_.store(d.value(kPlaylistItemDropFrameKey).toBool());
    reverseFieldOrder_.store(d.value(kPlaylistItemReverseFieldOrderKey).toBool());
    hasInPoint_.store(d.value(kPlaylistItemHasInPointKey).toBool());
    hasOutPoint_.store(d.value(kPlaylistItemHasOutPointKey).toBool());
    inPointInSeconds_.store(d.value(kPlaylistItemInPointInSecondsKey).toDouble());
    outPointInSeconds_.store(d.value(kPlaylistItemOutPointInSecondsKey).toDouble());
    durationInSeconds_.store(d.value(kPlaylistItemDurationInSecondsKey).toDouble());
    // The lock is taken after the atomic stores, which do not need it, and lasts to the end of the
    // branch. setThumbnailBytesLocked() requires it to be held.
    std::lock_guard lock(mutex_);
    availableAudioLanguages_ = stringListValue(d, kPlaylistItemAvailableAudioLanguagesKey);
    availableClosedCaptionTypes_ = stringListValue(d, kPlaylistItemAvailableClosedCaptionTypesKey);
    availableSubtitleLanguages_ = stringListValue(d, kPlaylistItemAvailableSubtitleLanguagesKey);
    setThumbnailBytesLocked(d.value(kPlaylistItemThumbnailDataKey).toByteArray());
    metadata_ = mapValue(d, kPlaylistItemMetadataKey);
  } else {
    // The file changed: validate it again from scratch.
    validationStatus_.store(ValidationStatusNotYetValidated);
    validationErrorReason_.store(ValidationErrorReasonNone);
    finderLabelIndex_.store(finderLabelIndexForFileURL(url));
    resizeMode_.store(0);
    mediaFileDurationInSeconds_.store(0);
    framesPerSecond_.store(25.0);
    dropFrame_.store(false);
    reverseFieldOrder_.store(false);
    // Edit points go too, because they were chosen against the earlier content and may lie outside
    // the new one.
    hasInPoint_.store(false);
    hasOutPoint_.store(false);
    inPointInSeconds_.store(0);
    outPointInSeconds_.store(0);
    durationInSeconds_.store(0);
    std::lock_guard lock(mutex_);
    // Empty lists and not nullopt, the same state that initDefaults() gives a new item.
    availableAudioLanguages_ = QStringList();
    availableClosedCaptionTypes_ = QStringList();
    availableSubtitleLanguages_ = QStringList();
    setThumbnailBytesLocked(QByteArray());
    metadata_ = QVariantMap();
  }
  // Can apply only where the stored status was restored, since the other paths have just set
  // offline or not yet validated. The file's own duration is left alone.
  if (validationStatus_.load() == ValidationStatusInvalid) durationInSeconds_.store(0);
}

// The guarded fields are read under one lock and so belong together. The atomics are loaded one by
// one, and a setter on another thread can still change some of them midway. A key left out here
// must have a sensible meaning when initWithDictionary() finds it missing.
QVariantMap PlaylistItem::dictionary() const {
  QVariantMap d;
  std::lock_guard lock(mutex_);
  d.insert(kPlaylistItemUniqueIDKey, uniqueID_);
  d.insert(kPlaylistItemPlaybackModeKey, playbackMode_.load());
  d.insert(kPlaylistItemMediaFilePathKey, mediaFileURL_.isEmpty() ? QString("") : mediaFileURL_.toLocalFile());
  if (mediaFileLastModificationDate_.isValid())
    d.insert(kPlaylistItemFileLastModificationDateKey, mediaFileLastModificationDate_);
  if (!displayName_.isNull()) d.insert(kPlaylistItemDisplayNameKey, displayName_);
  // A size with a zero or negative side is left out, and comes back as 0 x 0.
  if (mediaFileDisplaySize_.width() > 0 && mediaFileDisplaySize_.height() > 0)
    d.insert(kPlaylistItemMediaFileDisplaySizeKey, mediaFileDisplaySize_);
  if (!videoCodecDescription_.isNull()) d.insert(kPlaylistItemVideoCodecDescriptionKey, videoCodecDescription_);
  if (!audioCodecDescription_.isNull()) d.insert(kPlaylistItemAudioCodecDescriptionKey, audioCodecDescription_);
  d.insert(kPlaylistItemValidationStatusKey, validationStatus_.load());
  d.insert(kPlaylistItemValidationErrorReasonKey, validationErrorReason_.load());
  d.insert(kPlaylistItemLogoIsEnabledKey, logoIsEnabled_.load());
  d.insert(kPlaylistItemIsLiveClipKey, isLiveClip());
  if (!logoFilename_.isNull()) d.insert(kPlaylistItemLogoFilenameKey, logoFilename_);
  d.insert(kPlaylistItemFileDurationInSecondsKey, mediaFileDurationInSeconds_.load());
  d.insert(kPlaylistItemFinderLabelIndexKey, finderLabelIndex_.load());
  d.insert(kPlaylistItemResizeModeKey, resizeMode_.load());
  d.insert(kPlaylistItemFramesPerSecondKey, framesPerSecond_.load());
  d.insert(kPlaylistItemDropFrameKey, dropFrame_.load());
  d.insert(kPlaylistItemReverseFieldOrderKey, reverseFieldOrder_.load());
  d.insert(kPlaylistItemHasInPointKey, hasInPoint_.load());
  d.insert(kPlaylistItemHasOutPointKey, hasOutPoint_.load());
  d.insert(kPlaylistItemInPointInSecondsKey, inPointInSeconds_.load());
  d.insert(kPlaylistItemOutPointInSecondsKey, outPointInSeconds_.load());
  d.insert(kPlaylistItemDurationInSecondsKey, durationInSeconds_.load());
  d.insert(kPlaylistItemAudioVolumeKey, audioVolume_.load());
  d.insert(kPlaylistItemActionsKey, actions_);
  if (availableAudioLanguages_) d.insert(kPlaylistItemAvailableAudioLanguagesKey, *availableAudioLanguages_);
  if (availableClosedCaptionTypes_)
    d.insert(kPlaylistItemAvailableClosedCaptionTypesKey, *availableClosedCaptionTypes_);
  if (availableSubtitleLanguages_) d.insert(kPlaylistItemAvailableSubtitleLanguagesKey, *availableSubtitleLanguages_);
  // Takes the bytes, so a thumbnail held as pending text is decoded here. The reference points
  // into this item and may be used because the lock is still held.
  if (const QByteArray& thumbnail = thumbnailBytesLocked(); !thumbnail.isNull())
    d.insert(kPlaylistItemThumbnailDataKey, thumbnail);
  if (metadata_) d.insert(kPlaylistItemMetadataKey, *metadata_);
  return d;
}

PlaylistItem::Ptr PlaylistItem::makeEmptyOfSameClass() const { return create(); }

// The copy has the same uniqueID as its source: create() generates one, and copyFieldsInto() then
// replaces it. A caller that needs a distinct ID has to set it afterwards.
PlaylistItem::Ptr PlaylistItem::copy() const {
  Ptr item = makeEmptyOfSameClass();
  copyFieldsInto(*item);
  return item;
}

// Takes all these fields under one lock, so the caller gets values that belong together and can
// work on them with the mutex released. Just one thumbnail form is filled and the other is empty.
// Asking for Base64 does not decode a pending text, and bytes that have no text yet are encoded
// and kept.
PlaylistItem::GuardedValues PlaylistItem::guardedValues(ThumbnailForm form) const {
  std::lock_guard lock(mutex_);
  const bool text = form == ThumbnailForm::Base64;
  // These values are matched by position. Their order has to agree with the struct's fields and
  // with the names bound in copyFieldsInto(); swapping two of the same type would compile and mix
  // them up.
  return {uniqueID_,
          displayName_,
          mediaFileURL_,
          mediaFileLastModificationDate_,
          availableAudioLanguages_,
          availableClosedCaptionTypes_,
          availableSubtitleLanguages_,
          text ? QByteArray() : thumbnailBytesLocked(),
          text ? thumbnailTextLocked() : QByteArray(),
          metadata_,
          actions_,
          displayRect_,
          mediaFileDisplaySize_,
          videoCodecDescription_,
          audioCodecDescription_,
          logoFilename_};
}

void PlaylistItem::copyFieldsInto(PlaylistItem& c) const {
  // guardedValues() has released this item's mutex before the setters below lock the target's. The
  // two are not held together, so two items copied into each other on different threads cannot
  // deadlock.
  const auto [uniqueID, displayName, url, date, audioLanguages, captionTypes, subtitleLanguages, thumbnail,
               thumbnailText, metadata, actions, rect, size, videoCodec, audioCodec, logoFilename] = guardedValues();
  c.setUniqueID(uniqueID);
  c.setDisplayName(displayName);
  c.setMediaFileURL(url);
  c.setMediaFileLastModificationDate(date);
  c.setValidationStatus(validationStatus());
  c.setValidationErrorReason(validationErrorReason());
  // A copy starts idle even if its source is playing. The absolute start time and the locked and
  // already-played flags are not carried over either.
  c.setPlaybackStatus(PlaylistItemPlaybackStatusIdle);
  c.setFinderLabelIndex(finderLabelIndex());
  c.setResizeMode(resizeMode());
  c.setPlaybackMode(playbackMode());
  c.setMediaFileDurationInSeconds(mediaFileDurationInSeconds());
  c.setRelativeStartTimeInSeconds(relativeStartTimeInSeconds());
  c.setFramesPerSecond(framesPerSecond());
  c.setDropFrame(dropFrame());
  c.setHasInPoint(hasInPoint());
  c.setHasOutPoint(hasOutPoint());
  c.setInPointInSeconds(inPointInSeconds());
  c.setOutPointInSeconds(outPointInSeconds());
  // Must come after the four edit point setters, since each of them recomputes the duration. With
  // a file of 60 s, in point 10 and out point 40, a target whose points are still 0 passes through
  // 60, 0, -10 and 30. Setting the source's value last also keeps one that does not follow from
  // the points, such as the 0 of an invalid item.
  c.setDurationInSeconds(durationInSeconds());
  c.setAvailableAudioLanguages(audioLanguages);
  c.setAvailableClosedCaptionTypes(captionTypes);
  c.setAvailableSubtitleLanguages(subtitleLanguages);
  c.setThumbnailData(thumbnail);
  c.setMetadata(metadata);
  // Gives the copy its own action dictionaries, so that editing one item's actions leaves the
  // other's alone.
  c.setActions(deepCopyOfActions(actions));
  c.setAudioVolume(audioVolume());
  c.setInputMIDIChannel(inputMIDIChannel());
  c.setInputMIDINote(inputMIDINote());
  c.setOutputMIDIChannel(outputMIDIChannel());
  c.setOutputMIDINote(outputMIDINote());
  c.setDisplayRect(rect);
  c.setMediaFileDisplaySize(size);
  c.setVideoCodecDescription(videoCodec);
  c.setAudioCodecDescription(audioCodec);
  c.setLogoFilename(logoFilename);
  c.setLogoIsEnabled(logoIsEnabled());
  c.setReverseFieldOrder(reverseFieldOrder());
  c.setDocument(document());
}

// Class operations.

QDateTime PlaylistItem::lastModificationDateOfFileAtURL(const QUrl& url) {
  if (!url.isLocalFile()) return QDateTime();
  struct stat status {};
  // stat() follows symbolic links, so the date is that of the file pointed to.
  if (::stat(QFile::encodeName(url.toLocalFile()).constData(), &status) != 0) return QDateTime();
  // Nanoseconds are cut to milliseconds, the precision of QDateTime: 250999999 ns counts as 250
  // ms.
  const int64_t msecs = static_cast<int64_t>(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000;
  return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

// Data that Qt cannot decode gives a null image.
QImage PlaylistItem::imageWithData(const QByteArray& data) { return QImage::fromData(data); }

QByteArray PlaylistItem::dataWithImage(const QImage& image) {
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "tiff");
  // On failure, such as a null image or no TIFF support among Qt's image plugins, anything already
  // written to the buffer is dropped and a null array returned.
  if (!writer.write(image)) return QByteArray();
  return data;
}

int32_t PlaylistItem::finderLabelIndexForFileURL(const QUrl& url) {
  (void)url;
  return 0;
}

QString PlaylistItem::preferenceNameForLabel(int32_t label) {
  static const std::array<QString, 7> names = {QStringLiteral("Red"),  QStringLiteral("Orange"), QStringLiteral("Yellow"),
                                               QStringLiteral("Green"), QStringLiteral("Blue"),  QStringLiteral("Purple"),
                                               QStringLiteral("Gray")};
  // Labels count from 1 while the array counts from 0: 1 gives "Red" and 7 gives "Gray". Zero,
  // negative numbers and anything above 7 give an empty string.
  if (label >= 1 && label <= 7) return names[label - 1];
  return QString("");
}

// Rounds to three decimals, so 30000/1001 = 29.97002... becomes 29.97 and 24000/1001 = 23.97602...
// becomes 23.976.
double PlaylistItem::roundedFramesPerSecond(double rate) { return std::round(rate * 1000.0) / 1000.0; }

// Compares whole seconds, so a date that lost its fraction in storage still matches: 12.000 s and
// 12.750 s are equal, 12.999 s and 13.000 s are not. Two invalid dates do not match, so a missing
// file does not count as unchanged.
bool PlaylistItem::modificationDatesMatch(const QDateTime& stored, const QDateTime& current) {
  return stored.isValid() && current.isValid() && wholeSecondsSinceEpoch(stored) == wholeSecondsSinceEpoch(current);
}

// Names the stored keys whose change also changes a derived value. The strings must be spelt
// exactly as the setters announce them, or observers of the derived key are not told. Other keys
// are left to the base class.
QSet<QString> PlaylistItem::keyPathsForValuesAffectingValueForKey(const QString& key) const {
  if (key == kContentDescriptionKey)
    return {QStringLiteral("audioCodecDescription"), QStringLiteral("videoCodecDescription"),
            QStringLiteral("mediaFileDisplaySize"), QStringLiteral("isStillImage")};
  if (key == kThumbnailImageKey) return {QStringLiteral("thumbnailData")};
  if (key == kStartTimeInSecondsKey)
    return {QStringLiteral("hasAbsoluteStartTime"), QStringLiteral("absoluteStartTimeInSeconds"),
            QStringLiteral("relativeStartTimeInSeconds")};
  return ObservableObject::keyPathsForValuesAffectingValueForKey(key);
}

QStringList PlaylistItem::derivedKeys() const {
  // These are the keys that have a branch of their own in keyPathsForValuesAffectingValueForKey();
  // a new derived key belongs in both places.
  return {kContentDescriptionKey, kThumbnailImageKey, kStartTimeInSecondsKey};
}

// Derived values.

QString PlaylistItem::mediaFilePath() const {
  std::lock_guard lock(mutex_);
  return mediaFileURL_.isEmpty() ? QString("") : mediaFileURL_.toLocalFile();
}

QString PlaylistItem::durationString() const {
  return VideoFormat::timeCodeStringWithSeconds(relativeStartTimeInSeconds(), framesPerSecond(), dropFrame());
}

double PlaylistItem::startTimeInSeconds() const {
  return hasAbsoluteStartTime() ? absoluteStartTimeInSeconds() : relativeStartTimeInSeconds();
}

bool PlaylistItem::isPlayable() const {
  // Read once, so both comparisons see the same status if another thread changes it. An item not
  // yet validated counts as playable; an offline or invalid one does not.
  const int32_t status = validationStatus();
  return status == ValidationStatusNotYetValidated || status == ValidationStatusValid;
}

bool PlaylistItem::isResized() const {
  std::lock_guard lock(mutex_);
  // Both sides must be positive, so an empty rectangle counts as "not resized".
  return displayRect_.width() > 0 && displayRect_.height() > 0;
}

// An edit point counts only while its flag is set; otherwise the file's end or 0 stands in. For a
// file of 60 s, in point 10 and out point 40 give 30, and in point 10 alone gives 50. The edit
// point setters call this, but setMediaFileDurationInSeconds() does not, so a new file duration
// takes effect at the next call.
void PlaylistItem::updateDuration() {
  const double end = hasOutPoint() ? outPointInSeconds() : mediaFileDurationInSeconds();
  const double start = hasInPoint() ? inPointInSeconds() : 0.0;
  setDurationInSeconds(end - start);
}

QString PlaylistItem::metadataAsString() const {
  // Works on a copy, so the loop runs without the mutex. Entries come out in key order, as QMap
  // sorts them, separated by tabs; missing and empty metadata both give an empty string.
  const std::optional<QVariantMap> entries = metadata();
  if (!entries) return QString("");
  QStringList parts;
  for (auto it = entries->constBegin(); it != entries->constEnd(); ++it)
    parts.append(QStringLiteral("%1=%2").arg(it.key(), metadataValueText(it.value())));
  return parts.join(u'\t');
}

// A sound file is described by its audio codec alone. Anything else gets codec, size, and a frame
// rate or still image mark: "H.264", 1920 x 1080 and 25 give "H.264 (1920 x 1080) 25.00 fps". The
// parts are fetched one after another, so they are not one snapshot.
QString PlaylistItem::contentDescription() const {
  if (isSoundFile()) {
    const QString audio = audioCodecDescription();
    return audio.isNull() ? QString("") : audio;
  }
  QString description = videoCodecDescription();
  if (description.isNull()) description = QString("");
  const QSizeF size = mediaFileDisplaySize();
  description += QString::asprintf(" (%0.0f x %0.0f)", size.width(), size.height());
  if (isStillImage())
    description += QStringLiteral(" Still Image");
  else
    description += QString::asprintf(" %0.02f fps", framesPerSecond());
  return description;
}

QImage PlaylistItem::thumbnailImage() const {
  // The image is decoded anew on each call, as nothing here caches it; callers that draw often may
  // want to keep the result.
  const QByteArray data = thumbnailData();
  return data.isEmpty() ? QImage() : imageWithData(data);
}

// Accessors.

#define CALDRANE_GUARDED_ACCESSORS(Type, getter, setter, field)   \
  Type PlaylistItem::getter() const {                             \
    std::lock_guard lock(mutex_);                                 \
    return field;                                                 \
  }                                                               \
  void PlaylistItem::setter(const Type& value) {                  \
    {                                                             \
      std::lock_guard lock(mutex_);                               \
      field = value;                                              \
    }                                                             \
    didChangeValueForKey(QStringLiteral(#getter));                \
  }

// The macro uses the getter's name as the observed key, so renaming a getter also renames its key.
// Getters return a copy made under the lock. Setters announce after unlocking, so an observer can
// read the item back without this thread already holding the mutex, and they announce even when
// the value is the same as before.
CALDRANE_GUARDED_ACCESSORS(QString, uniqueID, setUniqueID, uniqueID_)
CALDRANE_GUARDED_ACCESSORS(QString, displayName, setDisplayName, displayName_)
CALDRANE_GUARDED_ACCESSORS(QString, nodeUniqueID, setNodeUniqueID, nodeUniqueID_)
CALDRANE_GUARDED_ACCESSORS(QUrl, mediaFileURL, setMediaFileURL, mediaFileURL_)
CALDRANE_GUARDED_ACCESSORS(QString, videoCodecDescription, setVideoCodecDescription, videoCodecDescription_)
CALDRANE_GUARDED_ACCESSORS(QString, audioCodecDescription, setAudioCodecDescription, audioCodecDescription_)
CALDRANE_GUARDED_ACCESSORS(QDateTime, mediaFileLastModificationDate, setMediaFileLastModificationDate,
                           mediaFileLastModificationDate_)
CALDRANE_GUARDED_ACCESSORS(std::optional<QStringList>, availableAudioLanguages, setAvailableAudioLanguages,
                           availableAudioLanguages_)
CALDRANE_GUARDED_ACCESSORS(std::optional<QStringList>, availableClosedCaptionTypes, setAvailableClosedCaptionTypes,
                           availableClosedCaptionTypes_)
CALDRANE_GUARDED_ACCESSORS(std::optional<QStringList>, availableSubtitleLanguages, setAvailableSubtitleLanguages,
                           availableSubtitleLanguages_)
CALDRANE_GUARDED_ACCESSORS(std::optional<QVariantMap>, metadata, setMetadata, metadata_)
CALDRANE_GUARDED_ACCESSORS(QVariantList, actions, setActions, actions_)
CALDRANE_GUARDED_ACCESSORS(QString, logoFilename, setLogoFilename, logoFilename_)
CALDRANE_GUARDED_ACCESSORS(QSizeF, mediaFileDisplaySize, setMediaFileDisplaySize, mediaFileDisplaySize_)
CALDRANE_GUARDED_ACCESSORS(QRectF, displayRect, setDisplayRect, displayRect_)

#undef CALDRANE_GUARDED_ACCESSORS

QByteArray PlaylistItem::thumbnailData() const {
  std::lock_guard lock(mutex_);
  // The helper returns a reference to the field, and returning by value copies it before the lock
  // is released.
  return thumbnailBytesLocked();
}

void PlaylistItem::setThumbnailData(const QByteArray& value) {
  {
    std::lock_guard lock(mutex_);
    setThumbnailBytesLocked(value);
  }
  didChangeValueForKey(QStringLiteral("thumbnailData"));
}

// Answers without decoding, so asking does not cost a conversion of the whole text.
bool PlaylistItem::hasThumbnailData() const {
  std::lock_guard lock(mutex_);
  // A pending text was checked when it was read, and gives at least one byte.
  return thumbnailIsPending_ || !thumbnailData_.isEmpty();
}

qsizetype PlaylistItem::thumbnailTextSize() const {
  std::lock_guard lock(mutex_);
  // Uses the text's real length if there is one. Otherwise the length is worked out from the byte
  // count without encoding, so encodedSize() must agree with what encode() produces.
  if (thumbnailIsPending_ || !thumbnailText_.isEmpty()) return thumbnailText_.size();
  return static_cast<qsizetype>(Base64::encodedSize(static_cast<std::size_t>(thumbnailData_.size())));
}

// The caller must hold mutex_, because this const method fills the cached fields. A pending text
// is decoded once; the text is kept afterwards, so a later request for it needs no encoding. The
// reference is good while the lock is held.
const QByteArray& PlaylistItem::thumbnailBytesLocked() const {
  if (thumbnailIsPending_) {
    const std::optional<QByteArray> decoded =
        Base64::decode(thumbnailText_.constData(), static_cast<std::size_t>(thumbnailText_.size()));
    if (decoded && !decoded->isEmpty()) {
      thumbnailData_ = *decoded;
    } else {
      thumbnailData_ = QByteArray();
      thumbnailText_ = QByteArray();
    }
    thumbnailIsPending_ = false;
  }
  return thumbnailData_;
}

// Also needs mutex_ held. A pending text is handed back untouched; bytes without a text are
// encoded on the first call and the result kept for the next.
const QByteArray& PlaylistItem::thumbnailTextLocked() const {
  if (thumbnailIsPending_) return thumbnailText_;
  const QByteArray& bytes = thumbnailData_;
  if (thumbnailText_.isEmpty() && !bytes.isEmpty()) thumbnailText_ = Base64::encode(bytes);
  return thumbnailText_;
}

void PlaylistItem::setThumbnailBytesLocked(const QByteArray& bytes) {
  thumbnailData_ = bytes;
  // The old text must go with the old bytes, or thumbnailTextLocked() would go on returning the
  // previous image.
  thumbnailText_ = QByteArray();
  thumbnailIsPending_ = false;
}

// Stores the text and leaves decoding until thumbnailBytesLocked() is called. hasThumbnailData()
// reports a pending text as a thumbnail, so the caller must have checked that it decodes to
// something. An empty text means no thumbnail, and nothing is left pending.
void PlaylistItem::setThumbnailTextLocked(const QByteArray& text) {
  thumbnailData_ = QByteArray();
  thumbnailText_ = text;
  thumbnailIsPending_ = !text.isEmpty();
}

// These fields are atomics, so the store needs no mutex. The value is in place before the key is
// announced, and an observer that reads it back finds the new one. The four edit point setters are
// written out further down because they have more to do.
#define CALDRANE_ATOMIC_SETTER(Type, setter, field, key) \
  void PlaylistItem::setter(Type value) {                \
    field.store(value);                                  \
    didChangeValueForKey(QStringLiteral(key));           \
  }

CALDRANE_ATOMIC_SETTER(int32_t, setResizeMode, resizeMode_, "resizeMode")
CALDRANE_ATOMIC_SETTER(int32_t, setFinderLabelIndex, finderLabelIndex_, "finderLabelIndex")
CALDRANE_ATOMIC_SETTER(int32_t, setInputMIDIChannel, inputMIDIChannel_, "inputMIDIChannel")
CALDRANE_ATOMIC_SETTER(int32_t, setInputMIDINote, inputMIDINote_, "inputMIDINote")
CALDRANE_ATOMIC_SETTER(int32_t, setOutputMIDIChannel, outputMIDIChannel_, "outputMIDIChannel")
CALDRANE_ATOMIC_SETTER(int32_t, setOutputMIDINote, outputMIDINote_, "outputMIDINote")
CALDRANE_ATOMIC_SETTER(double, setMediaFileDurationInSeconds, mediaFileDurationInSeconds_, "mediaFileDurationInSeconds")
CALDRANE_ATOMIC_SETTER(double, setRelativeStartTimeInSeconds, relativeStartTimeInSeconds_, "relativeStartTimeInSeconds")
CALDRANE_ATOMIC_SETTER(double, setAbsoluteStartTimeInSeconds, absoluteStartTimeInSeconds_, "absoluteStartTimeInSeconds")
CALDRANE_ATOMIC_SETTER(double, setTimeUntilNextStopOrEndOfPlaylist, timeUntilNextStopOrEndOfPlaylist_,
                       "timeUntilNextStopOrEndOfPlaylist")
CALDRANE_ATOMIC_SETTER(double, setFramesPerSecond, framesPerSecond_, "framesPerSecond")
CALDRANE_ATOMIC_SETTER(bool, setDropFrame, dropFrame_, "dropFrame")
CALDRANE_ATOMIC_SETTER(bool, setReverseFieldOrder, reverseFieldOrder_, "reverseFieldOrder")
CALDRANE_ATOMIC_SETTER(bool, setHasAbsoluteStartTime, hasAbsoluteStartTime_, "hasAbsoluteStartTime")
CALDRANE_ATOMIC_SETTER(double, setAudioVolume, audioVolume_, "audioVolume")
CALDRANE_ATOMIC_SETTER(bool, setIsStillImage, isStillImage_, "isStillImage")
CALDRANE_ATOMIC_SETTER(bool, setIsSoundFile, isSoundFile_, "isSoundFile")
CALDRANE_ATOMIC_SETTER(double, setDurationInSeconds, durationInSeconds_, "durationInSeconds")
CALDRANE_ATOMIC_SETTER(int32_t, setValidationStatus, validationStatus_, "validationStatus")
CALDRANE_ATOMIC_SETTER(int32_t, setValidationErrorReason, validationErrorReason_, "validationErrorReason")
CALDRANE_ATOMIC_SETTER(int32_t, setPlaybackStatus, playbackStatus_, "playbackStatus")
CALDRANE_ATOMIC_SETTER(int32_t, setPlaybackMode, playbackMode_, "playbackMode")
CALDRANE_ATOMIC_SETTER(bool, setIsLocked, isLocked_, "isLocked")
CALDRANE_ATOMIC_SETTER(bool, setIsAlreadyPlayed, isAlreadyPlayed_, "isAlreadyPlayed")
CALDRANE_ATOMIC_SETTER(bool, setLogoIsEnabled, logoIsEnabled_, "logoIsEnabled")

PlaylistDocument* PlaylistItem::document() const {
  std::lock_guard lock(mutex_);
  // Null when no document has been set; otherwise the answer comes from the link, as the item
  // stores no pointer to the document itself.
  return documentLink_ ? documentLink_->document() : nullptr;
}

void PlaylistItem::setDocument(PlaylistDocument* document) {
  std::shared_ptr<const PlaylistDocumentLink> link = document ? document->link() : nullptr;
  {
    std::lock_guard lock(mutex_);
    // Swapping leaves the old link in the local variable, so it is released when the method
    // returns and not while the mutex is held.
    documentLink_.swap(link);
  }
  didChangeValueForKey(QStringLiteral("document"));
}

PlaylistDocumentLink::Hold PlaylistItem::holdDocument() const {
  std::shared_ptr<const PlaylistDocumentLink> link;
  {
    std::lock_guard lock(mutex_);
    link = documentLink_;
  }
  // The link is copied under the mutex, but the Hold is built after it is released, so whatever
  // building it involves cannot block other users of this item.
  return PlaylistDocumentLink::Hold(std::move(link));
}

#undef CALDRANE_ATOMIC_SETTER

// The edit points' setters keep the duration in step.

void PlaylistItem::setHasInPoint(bool has) {
  // The flag must be stored before updateDuration() reads it. Observers of this key are told
  // before the duration is recomputed, so one that reads durationInSeconds() during that call
  // still gets the former value; the new one is announced under its own key. The other three
  // setters keep the same order.
  hasInPoint_.store(has);
  didChangeValueForKey(QStringLiteral("hasInPoint"));
  updateDuration();
}

void PlaylistItem::setHasOutPoint(bool has) {
  hasOutPoint_.store(has);
  didChangeValueForKey(QStringLiteral("hasOutPoint"));
  updateDuration();
}

void PlaylistItem::setInPointInSeconds(double seconds) {
  // While hasInPoint is false the new point is stored but does not count, so the recomputed
  // duration still starts from 0.
  inPointInSeconds_.store(seconds);
  didChangeValueForKey(QStringLiteral("inPointInSeconds"));
  updateDuration();
}

void PlaylistItem::setOutPointInSeconds(double seconds) {
  // Likewise, without hasOutPoint the duration still runs to the end of the file.
  outPointInSeconds_.store(seconds);
  didChangeValueForKey(QStringLiteral("outPointInSeconds"));
  updateDuration();
}
