#pragma once

#include "ObservableObject.h"
#include "PlaylistDocumentLink.h"
#include "PlaylistItemTypes.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QMetaType>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace pugi {
class xml_node;
}

class PlaylistDocument;
class QDataStream;

// One clip of a playlist: its media file and edit points, its playing rules, what validation
// learnt of the file, its place in the playlist's time, its timed actions and the states the
// player and the playlist window set on it.
//
// Items are edited and observed on the main thread and read by the player on the engine's
// playback queue. Object and structure values are read and written under the item's lock, so a
// reader always gets a whole value; scalars are atomic. Every setter tells the observers of its
// key (the field's name) on the calling thread, whether the value changed or not.
class PlaylistItem : public ObservableObject {
  Q_OBJECT

 public:
  using Ptr = std::shared_ptr<PlaylistItem>;

  // An empty item: a new unique ID, no file, 25 frames per second, volume 1.0.
  PlaylistItem();
  ~PlaylistItem() override;
  PlaylistItem(const PlaylistItem&) = delete;
  PlaylistItem& operator=(const PlaylistItem&) = delete;

  static Ptr create();
  // An item for a media file, not yet validated, with the defaults for new items.
  static Ptr createWithMediaFilePath(const QString& path);
  // An item from its dictionary form; none for a missing dictionary. A form with "isLiveClip"
  // true gives a LivePlaylistItem.
  static Ptr createWithDictionary(const std::optional<QVariantMap>& dictionary);
  // An item from its archive (one encoded object, its dictionary form), of the class the form
  // names. An archive that holds no dictionary gives an item with a new unique ID and nothing
  // else set.
  static Ptr createWithCoder(QDataStream& decoder);
  // Items from the clip dictionaries of the older property-list playlists, one per generation;
  // none for a missing dictionary. Each gets a new unique ID; the stored durations, edit points
  // and thumbnail are kept while the file is missing (offline, file not found) or unchanged, and
  // dropped when it changed. A missing path gives an item without a file.
  static Ptr createWithKLDV2Dictionary(const std::optional<QVariantMap>& dictionary);
  static Ptr createWithKLDVT1Dictionary(const std::optional<QVariantMap>& dictionary);
  static Ptr createWithKLDL1Dictionary(const std::optional<QVariantMap>& dictionary);

  // An item from a `playlistItem` element of an XML playlist of that format version: a
  // LivePlaylistItem when the first `isLiveClip` child reads true. None, with the reason in
  // `error`, when the element holds a number that is not a finite single-precision value or a
  // thumbnail beyond kMaximumXMLThumbnailTextSize.
  static Ptr itemWithXMLElement(const pugi::xml_node& element, int32_t majorVersion, int32_t minorVersion,
                                QString* error = nullptr);
  // Base64 text of a thumbnail larger than this is refused.
  static constexpr std::size_t kMaximumXMLThumbnailTextSize = 16u * 1024u * 1024u;

  // Class operations.
  // The file's content-modification date; invalid when it cannot be read.
  static QDateTime lastModificationDateOfFileAtURL(const QUrl& url);
  static QImage imageWithData(const QByteArray& data);
  static QByteArray dataWithImage(const QImage& image);  // TIFF
  // Linux files carry no labels: always 0.
  static int32_t finderLabelIndexForFileURL(const QUrl& url);
  // "Red", "Orange", "Yellow", "Green", "Blue", "Purple", "Gray" for 1 to 7, else "".
  static QString preferenceNameForLabel(int32_t label);
  // round(rate × 1000) / 1000; rates are compared through it.
  static double roundedFramesPerSecond(double rate);
  // Two modification dates are the same when they name the same whole second: stored forms
  // keep no finer time.
  static bool modificationDatesMatch(const QDateTime& stored, const QDateTime& current);

  // Key-value observation: "contentDescription", "thumbnailImage" and "startTimeInSeconds"
  // follow the keys they are derived from.
  QSet<QString> keyPathsForValuesAffectingValueForKey(const QString& key) const override;
  QStringList derivedKeys() const override;

  // Writes the dictionary form as one object.
  void encodeWithCoder(QDataStream& encoder) const;
  // A copy of the same class: the same unique ID, actions copied deeply, playback status 0;
  // the absolute start, the next-stop time, the still-image and sound flags, the lock, the
  // already-played mark and the node ID keep their empty values.
  virtual Ptr copy() const;
  Ptr mutableCopy() const { return copy(); }
  // The dictionary form, keyed by the serialisation keys.
  virtual QVariantMap dictionary() const;
  // Appends the item's `playlistItem` element to `parent` and returns it. Every text but the
  // media path is cleaned of the characters XML cannot carry; a path that cannot be stored as
  // it is (XMLValidation::isStorableMediaPath) is written empty, with a warning in the log.
  virtual pugi::xml_node XMLElement(pugi::xml_node& parent) const;

  // Derived values.
  QString mediaFilePath() const;  // "" without a file
  // The relative start as timecode text at the item's rate.
  QString durationString() const;
  double startTimeInSeconds() const;
  bool isPlayable() const;  // not yet validated, or valid
  bool isResized() const;   // the display rectangle has a size
  // durationInSeconds := (out point if set, else media duration) − (in point if set, else 0).
  void updateDuration();
  QString metadataAsString() const;  // "key=value" entries joined by tabs
  virtual bool isLiveClip() const { return false; }
  virtual QString contentDescription() const;
  virtual QImage thumbnailImage() const;
  virtual QString subTitle() const { return QString(""); }

  // Fields, in their declared order.
  QString uniqueID() const;
  void setUniqueID(const QString& uniqueID);
  QString displayName() const;
  void setDisplayName(const QString& displayName);
  QString nodeUniqueID() const;
  void setNodeUniqueID(const QString& nodeUniqueID);
  QUrl mediaFileURL() const;
  void setMediaFileURL(const QUrl& url);
  // Null when not set.
  QString videoCodecDescription() const;
  void setVideoCodecDescription(const QString& description);
  QString audioCodecDescription() const;
  void setAudioCodecDescription(const QString& description);
  // Invalid when none.
  QDateTime mediaFileLastModificationDate() const;
  void setMediaFileLastModificationDate(const QDateTime& date);
  int32_t resizeMode() const { return resizeMode_.load(); }
  void setResizeMode(int32_t mode);
  int32_t finderLabelIndex() const { return finderLabelIndex_.load(); }
  void setFinderLabelIndex(int32_t index);
  int32_t inputMIDIChannel() const { return inputMIDIChannel_.load(); }
  void setInputMIDIChannel(int32_t channel);
  int32_t inputMIDINote() const { return inputMIDINote_.load(); }
  void setInputMIDINote(int32_t note);
  int32_t outputMIDIChannel() const { return outputMIDIChannel_.load(); }
  void setOutputMIDIChannel(int32_t channel);
  int32_t outputMIDINote() const { return outputMIDINote_.load(); }
  void setOutputMIDINote(int32_t note);
  double mediaFileDurationInSeconds() const { return mediaFileDurationInSeconds_.load(); }
  void setMediaFileDurationInSeconds(double seconds);
  double relativeStartTimeInSeconds() const { return relativeStartTimeInSeconds_.load(); }
  void setRelativeStartTimeInSeconds(double seconds);
  double absoluteStartTimeInSeconds() const { return absoluteStartTimeInSeconds_.load(); }
  void setAbsoluteStartTimeInSeconds(double seconds);
  double timeUntilNextStopOrEndOfPlaylist() const { return timeUntilNextStopOrEndOfPlaylist_.load(); }
  void setTimeUntilNextStopOrEndOfPlaylist(double seconds);
  double framesPerSecond() const { return framesPerSecond_.load(); }
  void setFramesPerSecond(double rate);
  bool dropFrame() const { return dropFrame_.load(); }
  void setDropFrame(bool dropFrame);
  bool reverseFieldOrder() const { return reverseFieldOrder_.load(); }
  void setReverseFieldOrder(bool reverse);
  bool hasAbsoluteStartTime() const { return hasAbsoluteStartTime_.load(); }
  void setHasAbsoluteStartTime(bool has);
  double audioVolume() const { return audioVolume_.load(); }
  void setAudioVolume(double volume);
  // The edit points' setters also update the duration.
  bool hasInPoint() const { return hasInPoint_.load(); }
  void setHasInPoint(bool has);
  bool hasOutPoint() const { return hasOutPoint_.load(); }
  void setHasOutPoint(bool has);
  bool isStillImage() const { return isStillImage_.load(); }
  void setIsStillImage(bool still);
  bool isSoundFile() const { return isSoundFile_.load(); }
  void setIsSoundFile(bool sound);
  double inPointInSeconds() const { return inPointInSeconds_.load(); }
  void setInPointInSeconds(double seconds);
  double outPointInSeconds() const { return outPointInSeconds_.load(); }
  void setOutPointInSeconds(double seconds);
  double durationInSeconds() const { return durationInSeconds_.load(); }
  void setDurationInSeconds(double seconds);
  // Empty when not set.
  std::optional<QStringList> availableAudioLanguages() const;
  void setAvailableAudioLanguages(const std::optional<QStringList>& languages);
  std::optional<QStringList> availableClosedCaptionTypes() const;
  void setAvailableClosedCaptionTypes(const std::optional<QStringList>& types);
  std::optional<QStringList> availableSubtitleLanguages() const;
  void setAvailableSubtitleLanguages(const std::optional<QStringList>& languages);
  // Null when none.
  QByteArray thumbnailData() const;
  void setThumbnailData(const QByteArray& data);
  // Whether thumbnailData() is not empty, and about how long its base64 text is; neither decodes
  // a thumbnail read from a file.
  bool hasThumbnailData() const;
  qsizetype thumbnailTextSize() const;
  std::optional<QVariantMap> metadata() const;
  void setMetadata(const std::optional<QVariantMap>& metadata);
  int32_t validationStatus() const { return validationStatus_.load(); }
  void setValidationStatus(int32_t status);
  int32_t validationErrorReason() const { return validationErrorReason_.load(); }
  void setValidationErrorReason(int32_t reason);
  int32_t playbackStatus() const { return playbackStatus_.load(); }
  void setPlaybackStatus(int32_t status);
  int32_t playbackMode() const { return playbackMode_.load(); }
  void setPlaybackMode(int32_t mode);
  // Dictionaries of "Action Name", "Action Time" (seconds into the item), "Action Parameter".
  QVariantList actions() const;
  void setActions(const QVariantList& actions);
  bool isLocked() const { return isLocked_.load(); }
  void setIsLocked(bool locked);
  bool isAlreadyPlayed() const { return isAlreadyPlayed_.load(); }
  void setIsAlreadyPlayed(bool played);
  bool logoIsEnabled() const { return logoIsEnabled_.load(); }
  void setLogoIsEnabled(bool enabled);
  QString logoFilename() const;  // null for the default logo
  void setLogoFilename(const QString& filename);
  QSizeF mediaFileDisplaySize() const;
  void setMediaFileDisplaySize(const QSizeF& size);
  QRectF displayRect() const;
  void setDisplayRect(const QRectF& rect);
  // The document that holds the item, not owned; none once that document has gone. For the
  // main thread, where documents go away; other threads use `holdDocument`.
  PlaylistDocument* document() const;
  void setDocument(PlaylistDocument* document);
  // The item's document, kept from going away while the hold lives (none when the item has no
  // document or its document is going away). Any thread.
  PlaylistDocumentLink::Hold holdDocument() const;

 protected:
  struct Blank {};
  // Every field empty: what the dictionary and file readers start from.
  explicit PlaylistItem(Blank);
  // Sets what an item for that media file starts with, over the `PlaylistItem()` defaults.
  void initWithMediaFilePath(const QString& path);
  // Fills the item from its dictionary form.
  void initWithDictionary(const QVariantMap& dictionary);
  // Fill the item from a clip dictionary of that generation.
  void initWithKLDV2Dictionary(const QVariantMap& dictionary);
  void initWithKLDVT1Dictionary(const QVariantMap& dictionary);
  void initWithKLDL1Dictionary(const QVariantMap& dictionary);
  // Fills a blank item from its `playlistItem` element; false, with the reason, for a number
  // that is not finite or a thumbnail beyond the limit.
  virtual bool initWithXMLElement(const pugi::xml_node& element, int32_t majorVersion, int32_t minorVersion,
                                  QString* error);
  // A new item of this class made as `PlaylistItem()` makes one.
  virtual Ptr makeEmptyOfSameClass() const;
  // Copies this item's fields into `copy` through its setters.
  void copyFieldsInto(PlaylistItem& copy) const;

 private:
  void initDefaults();
  struct OlderClip;
  // The frame the three older initialisers share.
  void initWithOlderClip(const OlderClip& clip);
  static OlderClip olderClipWithSharedKeys(const QVariantMap& dictionary);
  // The object and structure values, read together under the item's lock.
  struct GuardedValues {
    QString uniqueID;
    QString displayName;
    QUrl url;
    QDateTime date;
    std::optional<QStringList> audioLanguages;
    std::optional<QStringList> captionTypes;
    std::optional<QStringList> subtitleLanguages;
    QByteArray thumbnail;      // the bytes, unless the text was asked for
    QByteArray thumbnailText;  // the base64 text, when asked for
    std::optional<QVariantMap> metadata;
    QVariantList actions;
    QRectF rect;
    QSizeF size;
    QString videoCodec;
    QString audioCodec;
    QString logoFilename;
  };
  enum class ThumbnailForm { Bytes, Base64 };
  GuardedValues guardedValues(ThumbnailForm form = ThumbnailForm::Bytes) const;
  // Under mutex_: the thumbnail's bytes, decoded from the text read when first asked for; its
  // base64 text, encoded once; and the two ways in.
  const QByteArray& thumbnailBytesLocked() const;
  const QByteArray& thumbnailTextLocked() const;
  void setThumbnailBytesLocked(const QByteArray& bytes);
  void setThumbnailTextLocked(const QByteArray& text);  // strict base64, or empty

  mutable std::mutex mutex_;  // guards the object and structure values below
  QString uniqueID_;
  QString displayName_;
  QString nodeUniqueID_;
  QUrl mediaFileURL_;
  QString videoCodecDescription_;
  QString audioCodecDescription_;
  QDateTime mediaFileLastModificationDate_;
  std::atomic<int32_t> resizeMode_{0};
  std::atomic<int32_t> finderLabelIndex_{0};
  std::atomic<int32_t> inputMIDIChannel_{0};
  std::atomic<int32_t> inputMIDINote_{0};
  std::atomic<int32_t> outputMIDIChannel_{0};
  std::atomic<int32_t> outputMIDINote_{0};
  std::atomic<double> mediaFileDurationInSeconds_{0};
  std::atomic<double> relativeStartTimeInSeconds_{0};
  std::atomic<double> absoluteStartTimeInSeconds_{0};
  std::atomic<double> timeUntilNextStopOrEndOfPlaylist_{0};
  std::atomic<double> framesPerSecond_{0};
  std::atomic<bool> dropFrame_{false};
  std::atomic<bool> reverseFieldOrder_{false};
  std::atomic<bool> hasAbsoluteStartTime_{false};
  std::atomic<double> audioVolume_{0};
  std::atomic<bool> hasInPoint_{false};
  std::atomic<bool> hasOutPoint_{false};
  std::atomic<bool> isStillImage_{false};
  std::atomic<bool> isSoundFile_{false};
  std::atomic<double> inPointInSeconds_{0};
  std::atomic<double> outPointInSeconds_{0};
  std::atomic<double> durationInSeconds_{0};
  std::optional<QStringList> availableAudioLanguages_;
  std::optional<QStringList> availableClosedCaptionTypes_;
  std::optional<QStringList> availableSubtitleLanguages_;
  // The thumbnail and its base64 text: a thumbnail read from a file is kept as its text until it
  // is first used, and an unchanged one is written back without being encoded again.
  mutable QByteArray thumbnailData_;
  mutable QByteArray thumbnailText_;
  mutable bool thumbnailIsPending_ = false;  // thumbnailText_ is still to be decoded
  std::optional<QVariantMap> metadata_;
  std::atomic<int32_t> validationStatus_{0};
  std::atomic<int32_t> validationErrorReason_{0};
  std::atomic<int32_t> playbackStatus_{PlaylistItemPlaybackStatusIdle};
  std::atomic<int32_t> playbackMode_{0};
  QVariantList actions_;
  std::atomic<bool> isLocked_{false};
  std::atomic<bool> isAlreadyPlayed_{false};
  std::atomic<bool> logoIsEnabled_{false};
  QString logoFilename_;
  QSizeF mediaFileDisplaySize_;
  QRectF displayRect_;
  std::shared_ptr<const PlaylistDocumentLink> documentLink_;  // under mutex_
};

Q_DECLARE_METATYPE(PlaylistItem::Ptr)
