// Items from the clip dictionaries of the older property-list playlists.
#include "PlaylistItem.h"

#include "GenerateUniqueID.h"
#include "PropertyList.h"
#include "UserDefaults.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The dictionaries of the array, each a copy of its own.
QVariantList actionsValue(const QVariantMap& d, const QString& key) {
  // Entries that are not dictionaries are skipped, so the result can be shorter than the stored
  // array. A missing key, or a value that is not a list, gives an empty list.
  QVariantList actions;
  const auto it = d.constFind(key);
  if (it == d.constEnd() || it->typeId() != QMetaType::QVariantList) return actions;
  for (const QVariant& entry : it->toList()) {
    if (entry.typeId() != QMetaType::QVariantMap) continue;
    QVariantMap action = entry.toMap();
    // Detaching gives the action a map of its own, no longer sharing storage with the playlist
    // dictionary it was read from.
    action.detach();
    actions.append(action);
  }
  return actions;
}

// A size value stored as its text, "{width, height}"; anything else is no size.
QSizeF sizeValue(const QVariantMap& d, const QString& key) {
  // Built once and reused for each clip. Spaces are allowed around the braces, the comma and both
  // numbers: "{1920, 1080}" captures "1920" and "1080", while "{1920}" does not match.
  static const QRegularExpression form(QStringLiteral(R"(^\s*\{\s*([^,{}\s]+)\s*,\s*([^,{}\s]+)\s*\}\s*$)"));
  const QRegularExpressionMatch match = form.match(PropertyList::stringForKey(d, key));
  if (!match.hasMatch()) return QSizeF(0, 0);
  bool widthOK = false;
  bool heightOK = false;
  const double width = match.captured(1).toDouble(&widthOK);
  const double height = match.captured(2).toDouble(&heightOK);
  if (!widthOK || !heightOK || !std::isfinite(width) || !std::isfinite(height)) return QSizeF(0, 0);
  return QSizeF(width, height);
}

// The placement rectangle, only when both sizes are above 0.
QRectF rectValue(const QVariantMap& d, const QString& x, const QString& y, const QString& width, const QString& height) {
  const int32_t w = PropertyList::intForKey(d, width);
  const int32_t h = PropertyList::intForKey(d, height);
  // One bad side discards the whole rectangle: a width of 720 with a height of 0 gives a null
  // rectangle, which the item treats as not resized. The origin is not checked and may be
  // negative.
  if (w <= 0 || h <= 0) return QRectF();
  return QRectF(PropertyList::intForKey(d, x), PropertyList::intForKey(d, y), w, h);
}

// Maps the end behaviour text to the playback mode number. The match is exact and case-sensitive;
// a missing or unknown text gives 0.
int32_t endBehaviourValue(const QString& text) {
  if (text == QLatin1String("Stop At End")) return 1;
  if (text == QLatin1String("Hold Last Frame")) return 2;
  if (text == QLatin1String("Chain")) return 3;
  if (text == QLatin1String("Loop")) return 4;
  return 0;
}

}  // namespace

// One clip of an older generation, in this system's terms.
struct PlaylistItem::OlderClip {
  QString displayName;
  QString path;
  // Compared with the file's present date to decide whether the stored values still describe the
  // file; the item itself keeps the present date.
  QDateTime storedDate;
  // Read while the file is missing or unchanged.
  double mediaFileDuration = 0;
  double inPoint = 0;
  // Optional, so that a clip without an out point can be told from one that stores 0.
  std::optional<double> outPoint;
  bool outPointAgainstZero = false;  // KLDL1: an out point of 0 is none
  // Taken as stored, not worked out from the edit points.
  double duration = 0;
  QByteArray thumbnail;
  QStringList languages;
  QVariantMap metadata;
  bool unchangedIsValid = false;  // KLDL1: an unchanged file needs no validation
  // Read in every case.
  QVariantList actions;
  // Spelled out because a default QSizeF is -1 by -1, not 0 by 0.
  QSizeF displaySize{0, 0};
  QString videoCodecDescription;
  QString audioCodecDescription;
  int32_t playbackMode = 0;
  QString logoFilename;
  bool logoIsEnabled = false;
  bool reverseFieldOrder = false;
  QRectF displayRect;
  int32_t inputMIDIChannel = 0;
  int32_t inputMIDINote = 0;
  double audioVolume = 1.0;
};

// Fills the item by writing its fields directly, not through the setters. No observer is told, and
// the stored duration is not recalculated, as the edit points' setters would do.
void PlaylistItem::initWithOlderClip(const OlderClip& clip) {
  const QUrl url = clip.path.isEmpty() ? QUrl() : QUrl::fromLocalFile(clip.path);
  const QDateTime current = lastModificationDateOfFileAtURL(url);
  const bool missing = !current.isValid();
  const bool unchanged = modificationDatesMatch(clip.storedDate, current);
  // A missing file cannot contradict the stored values, so they are kept for it as well. They are
  // dropped only when the file is there and its date falls in another whole second than the stored
  // one.
  const bool readStored = missing || unchanged;
  {
    // The block ends before the atomic fields are stored, as they need no lock. The mutex is not
    // recursive, so calling a setter that takes the same lock in here would deadlock.
    std::lock_guard lock(mutex_);
    uniqueID_ = GenerateUniqueID::generateUniqueID();
    displayName_ = clip.displayName;
    nodeUniqueID_ = QString();
    mediaFileURL_ = url;
    videoCodecDescription_ = clip.videoCodecDescription;
    audioCodecDescription_ = clip.audioCodecDescription;
    // The date found now, not the stored one; it is invalid when the file is missing.
    mediaFileLastModificationDate_ = current;
    actions_ = clip.actions;
    logoFilename_ = clip.logoFilename;
    mediaFileDisplaySize_ = clip.displaySize;
    displayRect_ = clip.displayRect;
    // An empty list counts as set, unlike an empty optional, which means the value was never set.
    availableClosedCaptionTypes_ = QStringList();
    availableSubtitleLanguages_ = QStringList();
    availableAudioLanguages_ = readStored ? clip.languages : QStringList();
    setThumbnailBytesLocked(readStored ? clip.thumbnail : QByteArray());
    metadata_ = readStored ? clip.metadata : QVariantMap();
  }
  finderLabelIndex_.store(finderLabelIndexForFileURL(url));
  // The older clip form carries no resize mode, so the user's default is used.
  resizeMode_.store(
      static_cast<int32_t>(UserDefaults::standardUserDefaults().integerForKey(QStringLiteral("defaultResizeMode"))));
  framesPerSecond_.store(25.0);
  dropFrame_.store(false);
  outputMIDIChannel_.store(0);
  outputMIDINote_.store(0);
  inputMIDIChannel_.store(clip.inputMIDIChannel);
  inputMIDINote_.store(clip.inputMIDINote);
  audioVolume_.store(clip.audioVolume);
  playbackMode_.store(clip.playbackMode);
  logoIsEnabled_.store(clip.logoIsEnabled);
  reverseFieldOrder_.store(clip.reverseFieldOrder);
  isLocked_.store(false);
  isAlreadyPlayed_.store(false);
  isStillImage_.store(false);
  isSoundFile_.store(false);
  playbackStatus_.store(PlaylistItemPlaybackStatusIdle);
  relativeStartTimeInSeconds_.store(0);
  absoluteStartTimeInSeconds_.store(0);
  hasAbsoluteStartTime_.store(false);
  timeUntilNextStopOrEndOfPlaylist_.store(0);

  if (readStored) {
    mediaFileDurationInSeconds_.store(clip.mediaFileDuration);
    inPointInSeconds_.store(clip.inPoint);
    // An in point of 0 is the start of the file and so counts as none.
    hasInPoint_.store(clip.inPoint != 0);
    // No stored out point is no out point, whatever the generation compares it with.
    const double outPoint = clip.outPoint.value_or(0);
    outPointInSeconds_.store(outPoint);
    // With a 60-second file, the usual rule takes an out point of 60 as none and one of 45 as set.
    // Under the KLDL1 rule 60 is set and only 0 is none.
    hasOutPoint_.store(clip.outPoint &&
                       (clip.outPointAgainstZero ? outPoint != 0 : outPoint != clip.mediaFileDuration));
    durationInSeconds_.store(clip.duration);
  } else {
    mediaFileDurationInSeconds_.store(0);
    inPointInSeconds_.store(0);
    outPointInSeconds_.store(0);
    hasInPoint_.store(false);
    hasOutPoint_.store(false);
    durationInSeconds_.store(0);
  }
  // Missing is tested first, so an offline item keeps its stored durations and edit points but is
  // never marked valid. An unchanged file is valid at once only for KLDL1; other present files
  // wait for validation.
  if (missing) {
    validationStatus_.store(ValidationStatusOffline);
    validationErrorReason_.store(ValidationErrorReasonFileNotFound);
  } else if (unchanged && clip.unchangedIsValid) {
    validationStatus_.store(ValidationStatusValid);
    validationErrorReason_.store(ValidationErrorReasonNone);
  } else {
    validationStatus_.store(ValidationStatusNotYetValidated);
    validationErrorReason_.store(ValidationErrorReasonNone);
  }
}

// The keys a KLDV2 clip shares with a KLDVT1 clip. Without a volume a clip plays at full volume.
PlaylistItem::OlderClip PlaylistItem::olderClipWithSharedKeys(const QVariantMap& d) {
  // Fields without a shared key keep the defaults of OlderClip, which the KLDV2 reader then
  // overwrites and the KLDVT1 reader leaves alone.
  OlderClip clip;
  clip.displayName = PropertyList::stringOrEmptyForKey(d, QStringLiteral("File Name"));
  clip.path = PropertyList::stringForKey(d, QStringLiteral("File Path"));
  clip.storedDate = PropertyList::dateForKey(d, QStringLiteral("Last Modification Date"));
  clip.mediaFileDuration = PropertyList::realForKey(d, QStringLiteral("File Duration"), 0);
  clip.inPoint = PropertyList::realForKey(d, QStringLiteral("In Point"), 0);
  // Read as an optional number, not with a default of 0: for a 60-second file a made-up 0 would
  // differ from 60 and be flagged as an out point.
  clip.outPoint = PropertyList::numberForKey(d, QStringLiteral("Out Point"));
  clip.duration = PropertyList::realForKey(d, QStringLiteral("Duration"), 0);
  clip.thumbnail = PropertyList::dataForKey(d, QStringLiteral("Thumbnail"));
  clip.inputMIDIChannel = PropertyList::intForKey(d, QStringLiteral("MIDI Channel"));
  clip.inputMIDINote = PropertyList::intForKey(d, QStringLiteral("MIDI Note"));
  clip.audioVolume = PropertyList::realForKey(d, QStringLiteral("Volume"), 1.0);
  return clip;
}

void PlaylistItem::initWithKLDV2Dictionary(const QVariantMap& d) {
  OlderClip clip = olderClipWithSharedKeys(d);
  clip.languages = PropertyList::stringsForKey(d, QStringLiteral("Languages"));
  clip.metadata = PropertyList::dictionaryForKey(d, QStringLiteral("Metadata"));
  clip.actions = actionsValue(d, QStringLiteral("Actions"));
  clip.displaySize = sizeValue(d, QStringLiteral("mediaFileDisplaySize"));
  clip.videoCodecDescription = PropertyList::stringOrEmptyForKey(d, QStringLiteral("videoCodecDescription"));
  clip.audioCodecDescription = PropertyList::stringOrEmptyForKey(d, QStringLiteral("audioCodecDescription"));
  clip.playbackMode = PropertyList::intForKey(d, QStringLiteral("Playback Mode"));
  // A null name stands for the default logo, so whether a logo is shown is read from its own key.
  clip.logoFilename = PropertyList::stringForKey(d, QStringLiteral("Overlay Logo Path"));
  clip.logoIsEnabled = PropertyList::boolForKey(d, QStringLiteral("Should Overlay Logo"));
  clip.reverseFieldOrder = PropertyList::boolForKey(d, QStringLiteral("Reverse Field Order"));
  clip.displayRect = rectValue(d, QStringLiteral("Horizontal Position"), QStringLiteral("Vertical Position"),
                               QStringLiteral("Horizontal Size"), QStringLiteral("Vertical Size"));
  initWithOlderClip(clip);
}

// Has only the shared keys, so such a clip gets no actions, languages or metadata, playback mode 0
// and no logo.
void PlaylistItem::initWithKLDVT1Dictionary(const QVariantMap& d) { initWithOlderClip(olderClipWithSharedKeys(d)); }

// Uses key names of its own, hence no call to olderClipWithSharedKeys. MIDI input, actions,
// display size and codec descriptions are not read and keep their defaults.
void PlaylistItem::initWithKLDL1Dictionary(const QVariantMap& d) {
  OlderClip clip;
  clip.displayName = PropertyList::stringOrEmptyForKey(d, QStringLiteral("clipInfoDisplayName"));
  clip.path = PropertyList::stringForKey(d, QStringLiteral("clipInfoAbsolutePathToMediaItem"));
  clip.storedDate = PropertyList::dateForKey(d, QStringLiteral("clipInfoLastModificationDate"));
  clip.mediaFileDuration = PropertyList::realForKey(d, QStringLiteral("clipInfoMediaFileDurationInSeconds"), 0);
  clip.inPoint = PropertyList::realForKey(d, QStringLiteral("clipInfoInPointInSeconds"), 0);
  clip.outPoint = PropertyList::numberForKey(d, QStringLiteral("clipInfoOutPointInSeconds"));
  clip.outPointAgainstZero = true;
  clip.duration = PropertyList::realForKey(d, QStringLiteral("clipInfoDurationInSeconds"), 0);
  clip.languages = PropertyList::stringsForKey(d, QStringLiteral("clipInfoLanguages"));
  clip.thumbnail = PropertyList::dataForKey(d, QStringLiteral("clipInfoThumbnail"));
  clip.metadata = PropertyList::dictionaryForKey(d, QStringLiteral("clipInfoMetadata"));
  clip.unchangedIsValid = true;
  clip.displayRect =
      rectValue(d, QStringLiteral("clipInfoDisplayVideoOriginX"), QStringLiteral("clipInfoDisplayVideoOriginY"),
                QStringLiteral("clipInfoDisplayVideoSizeWidth"), QStringLiteral("clipInfoDisplayVideoSizeHeight"));

  // The playing rules sit in a nested dictionary. It is kept in a local because the logo iterator
  // below points into it.
  const QVariantMap attributes = PropertyList::dictionaryForKey(d, QStringLiteral("clipInfoAttributes"));
  clip.playbackMode = endBehaviourValue(PropertyList::stringForKey(attributes, QStringLiteral("Clip End Behaviour")));
  const auto logo = attributes.constFind(QStringLiteral("Overlay Logo"));
  // The logo has three cases: no entry shows the default logo, "None" shows no logo, and any other
  // text shows the logo of that name.
  if (logo == attributes.constEnd()) {
    clip.logoIsEnabled = true;
  } else {
    // An entry that is not text becomes a null name. That differs from "None", so the logo stays
    // enabled, and the null test below leaves the default logo in place.
    const QString name = logo->typeId() == QMetaType::QString ? logo->toString() : QString();
    clip.logoIsEnabled = name != QLatin1String("None");
    if (clip.logoIsEnabled && !name.isNull()) clip.logoFilename = name;
  }
  clip.reverseFieldOrder = PropertyList::stringForKey(attributes, QStringLiteral("Reverse Field Order")) == QLatin1String("Reversed");
  clip.audioVolume = PropertyList::realForKey(attributes, QStringLiteral("Audio Volume"), 1.0);
  initWithOlderClip(clip);
}

PlaylistItem::Ptr PlaylistItem::createWithKLDV2Dictionary(const std::optional<QVariantMap>& dictionary) {
  if (!dictionary) return nullptr;
  // The constructor is protected, which rules out make_shared. Starting blank is enough because
  // initWithOlderClip sets the remaining fields itself.
  Ptr item(new PlaylistItem(Blank{}));
  item->initWithKLDV2Dictionary(*dictionary);
  return item;
}

PlaylistItem::Ptr PlaylistItem::createWithKLDVT1Dictionary(const std::optional<QVariantMap>& dictionary) {
  if (!dictionary) return nullptr;
  Ptr item(new PlaylistItem(Blank{}));
  item->initWithKLDVT1Dictionary(*dictionary);
  return item;
}

PlaylistItem::Ptr PlaylistItem::createWithKLDL1Dictionary(const std::optional<QVariantMap>& dictionary) {
  if (!dictionary) return nullptr;
  Ptr item(new PlaylistItem(Blank{}));
  // An empty dictionary still gives an item, unlike a missing one: it has a new unique ID and no
  // file.
  item->initWithKLDL1Dictionary(*dictionary);
  return item;
}
