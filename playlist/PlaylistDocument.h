#pragma once

#include "DocumentBase.h"
#include "IndexSet.h"
#include "PlaylistDocumentLink.h"
#include "PlaylistItem.h"

#include <QDateTime>
#include <QRectF>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class PlaylistWindowControllerProtocol;
class QByteArray;

namespace pugi {
class xml_document;
class xml_node;
}  // namespace pugi

// What `playlistDocumentFormatAtPath` finds in a playlist file.
enum PlaylistDocumentFormat : int32_t {
  PlaylistDocumentFormatUnknown = 0,
  PlaylistDocumentFormatKLDV2 = 1,  // property list
  PlaylistDocumentFormatXML = 2,
  PlaylistDocumentFormatKLDL1 = 3,   // property list
  PlaylistDocumentFormatKLDVT1 = 4,  // property list
};

// What a document tells its window with `playlistDidChangeForItem`.
enum PlaylistChangeType : int32_t {
  PlaylistChangeTypeWholeList = -1,  // the item is none
  PlaylistChangeTypeValidationStarted = 0,
  PlaylistChangeTypeValidated = 1,
  PlaylistChangeTypeThumbnailRequested = 2,
  PlaylistChangeTypeThumbnailStored = 3,
};

// The document of one playlist: its ordered items under one recursive lock, its settings, the
// rules that choose the item to play, the start times, and the edits of its items with undo.
//
// Edits and settings changes run on the main thread. The rules also run on the engine's playback
// queue: every access to the list takes the items lock, and the settings are atomic.
class PlaylistDocument : public DocumentBase {
  Q_OBJECT

 public:
  using Items = std::vector<PlaylistItem::Ptr>;
  // Makes the document's window controller; installed by the interface.
  using WindowControllerFactory = std::function<std::shared_ptr<PlaylistWindowControllerProtocol>(PlaylistDocument&)>;
  // A number drawn uniformly from 0 to upperBound − 1.
  using RandomSource = std::function<uint32_t(uint32_t upperBound)>;

  // An empty playlist with the user defaults for new playlists.
  PlaylistDocument();
  ~PlaylistDocument() override;

  static void setWindowControllerFactory(WindowControllerFactory factory);
  // The weak reference the document's items keep to it.
  std::shared_ptr<const PlaylistDocumentLink> link() const { return link_; }
  static bool autosavesInPlace() { return true; }
  static bool preservesVersions() { return true; }
  QString autosavingFileType() const { return QStringLiteral("XMLPlaylistDocument"); }

  // Settings. Observable under their names.
  bool chain() const { return chain_.load(); }
  // A changed value also updates the already-played marks.
  void setChain(bool chain);
  bool loop() const { return loop_.load(); }
  void setLoop(bool loop);
  bool cueMode() const { return cueMode_.load(); }
  void setCueMode(bool cueMode);
  bool isUsedByTheScheduler() const { return isUsedByTheScheduler_.load(); }
  void setIsUsedByTheScheduler(bool used);
  bool showThumbnails() const { return showThumbnails_.load(); }
  void setShowThumbnails(bool show);
  // When not empty, the undo action name of the next edits instead of their own.
  QString currentOperationName() const;
  void setCurrentOperationName(const QString& name);
  QString playerName() const;
  void setPlayerName(const QString& name);
  QString uniqueID() const;
  void setUniqueID(const QString& uniqueID);
  QString playerUniqueID() const;  // null when none
  void setPlayerUniqueID(const QString& uniqueID);
  int32_t leftCounterMode() const { return leftCounterMode_.load(); }
  void setLeftCounterMode(int32_t mode);
  int32_t rightCounterMode() const { return rightCounterMode_.load(); }
  void setRightCounterMode(int32_t mode);
  uint64_t detailsLevel() const { return detailsLevel_.load(); }
  void setDetailsLevel(uint64_t level);
  // The window frame read from a file; zero when none.
  QRectF restoredWindowFrame() const;
  void setRestoredWindowFrame(const QRectF& frame);
  double playlistDurationInSeconds() const { return playlistDurationInSeconds_.load(); }

  // The list, each read under the items lock.
  Items playlistItems() const;  // a snapshot to walk without the lock
  PlaylistItem::Ptr playlistItemAtIndex(std::size_t index) const;  // none out of range
  Items playlistItemsAtIndexes(const IndexSet& indexes) const;     // out-of-range indexes skipped
  std::size_t playlistItemsCount() const;
  // Items compare by identity; kNotFoundIndex for none or an item not in the list.
  std::size_t indexOfPlaylistItem(const PlaylistItem* item) const;
  std::size_t indexOfPlaylistItem(const PlaylistItem::Ptr& item) const { return indexOfPlaylistItem(item.get()); }

  // The rules that choose the item to play; none when nothing fits.
  PlaylistItem::Ptr firstPlayableItem() const;
  PlaylistItem::Ptr lastPlayableItem() const;
  // The item to play after `item` ends, by its playback mode and the chain and loop settings.
  PlaylistItem::Ptr nextValidItemAfterItem(const PlaylistItem::Ptr& item) const;
  // The neighbour to jump to, whatever the playback modes.
  PlaylistItem::Ptr forcedNextValidItemAfterItem(const PlaylistItem::Ptr& item) const;
  PlaylistItem::Ptr forcedPreviousValidItemBeforeItem(const PlaylistItem::Ptr& item) const;
  // The playable item at `position` seconds into the playlist, which repeats; false (after an
  // as-run error line when nothing is playable) when there is none.
  bool findValidPlaylistItem(PlaylistItem::Ptr* item, double atAbsolutePosition, double* offsetInItem) const;
  // Whether playback of `item` ends on its held last frame.
  bool shouldHoldLastFrameForItem(const PlaylistItem::Ptr& item) const;

  // Start times. Relative starts, times to the next stop and the playlist duration, again.
  void updatePlaylistItemsRelativeStartTimes();
  // Seconds since midnight GMT.
  double startTimeOffset() const { return startTimeOffset_.load(); }
  void setStartTimeOffset(double seconds);
  // The time of day of `date` in GMT; an invalid date clears it. Undoable.
  void setStartTimeOffsetDate(const QDateTime& date);
  QDateTime startTimeOffsetDate() const;
  bool manuallySetStartTimeOffset() const { return manuallySetStartTimeOffset_.load(); }
  // Undoable; turning it off clears the offset.
  void setManuallySetStartTimeOffset(bool manually);
  // Items carry no absolute start times: these do nothing.
  void updatePlaylistItemsAbsoluteStartTimes() {}
  void updatePlaylistItemsAbsoluteStartTimesFromItem(const PlaylistItem::Ptr& item, double startOffset) {
    (void)item;
    (void)startOffset;
  }
  void resetAbsoluteStartTimes() {}

  // Document life.
  void makeWindowControllers() override;
  PlaylistWindowControllerProtocol* playlistWindowController() const;
  // Asks before closing a playing document; `answer` gets the decision exactly once.
  void canCloseDocument(std::function<void(bool shouldClose)> answer) override;
  // The window's last player status is Playing, Paused or Hold First Frame.
  bool isPlaying() const;

  // The player's cued next item.
  bool loadAsNextPlaylist();
  bool isLoadedAsNext() const;
  void clearLoadedAsNextPlaylist();

  // Edits, each undoable except `randomize`. Main thread.
  // Appends without validating: the caller validates the list it has built.
  void addClips(const Items& items);
  // Inserts `items` at `atIndexes` (final positions, ascending) and validates them; then selects
  // `selectedRows` when given. Undoing it is refused while one of them plays or is queued.
  void insertClips(const Items& items, const IndexSet& atIndexes, const std::optional<IndexSet>& selectedRows,
                   bool reload);
  void removeClipsAtIndexes(const IndexSet& indexes, const std::optional<IndexSet>& selectedRows, bool reload);
  void replaceClipAtIndex(std::size_t index, const PlaylistItem::Ptr& withClip);
  void removeAllClips();
  void randomize();
  void setRandomSource(RandomSource source);
  // The index of the window's playing clip; kNotFoundIndex when none.
  std::size_t indexOfPlayingItem() const;
  void updateItemsAlreadyPlayedStatus();

  // Reading a playlist file into this document. The XML playlist (the current format) is read by
  // readFromKLDV3Data; readFromData decides the file's generation and reads the older ones, which
  // then open as unsaved XML playlists. False, with the reason in `error`, leaves the document as
  // it was.
  //
  // Types: "XMLPlaylistDocument", "PlaylistDocument" (a property list of the generation KLDV2,
  // KLDVT1 or KLDL1), "ASCIIPlaylistDocument" (UTF-8 text, one media file path per line). A
  // playing document reads nothing and answers true. Undo registration is off while reading.
  bool readFromData(const QByteArray& data, const QString& typeName, QString* error);
  // Replaces the settings and items with those of an XML playlist, without undo. A file that is
  // not well-formed, has another root than `playlistDocument`, comes from a newer major format
  // version or holds an item that cannot be read gives false and leaves the document as it was.
  bool readFromKLDV3Data(const QByteArray& data, QString* error);
  // The generation the last successful readFromData read: "XML", "KLDV2", "KLDVT1", "KLDL1" or
  // "text"; empty before. Older generations open converted: as unsaved XML playlists.
  QString readFormat() const;
  bool isConverted() const;

  // Reads the playlist file at `path` without opening a document: its items' total duration,
  // whether one of them loops, and how many cannot be used (invalid or offline). 0, with both
  // left as they are, for a file that cannot be read.
  static double durationOfPlaylistAtPath(const QString& path, bool* containsLoopingClip, int32_t* missingItems);
  // Makes the document an unsaved XML playlist named after its file, which it no longer has.
  void convertDocumentFormatToXPLS();
  // Replace the settings and items with those of a property-list playlist of that generation
  // (its top-level dictionary); always true.
  bool readFromKLDV2Dictionary(const QVariantMap& propertyList, QString* error);
  bool readFromKLDVT1Dictionary(const QVariantMap& propertyList, QString* error);
  bool readFromKLDL1Dictionary(const QVariantMap& propertyList, QString* error);
  // The items of the "Clip 0", "Clip 1", … dictionaries up to the first number without one.
  static Items itemsFromKLDV2Dictionary(const QVariantMap& propertyList);
  static Items itemsFromKLDVT1Dictionary(const QVariantMap& propertyList);
  static Items itemsFromKLDL1Dictionary(const QVariantMap& propertyList);
  // The generation of a property-list playlist (its top-level dictionary), by the keys of its
  // "Document Settings" and "Clip 0": KLDL1 with "NodeAUniqueID", KLDV2 with "MIDI Channel for
  // Button 0", KLDVT1 with "PlayerName" and a first clip with "File Path" (unknown without that
  // path), and KLDV2 for any other. The one rule of opening, the scan, playlistDocumentFormatAtPath
  // and dropped files.
  static int32_t propertyListPlaylistFormat(const QVariantMap& propertyList);
  // The items of a property-list playlist of whichever generation it is; none when the
  // generation is unknown.
  static Items itemsFromPropertyList(const QVariantMap& propertyList);
  // Replaces the items with those of a text playlist; false, the document untouched, for data
  // that is not UTF-8.
  bool readFromASCIIPlaylistData(const QByteArray& data, QString* error);
  // One item per non-empty line, in order; none for data that is not UTF-8.
  Items itemsFromASCIIPlaylistData(const QByteArray& data);
  // The settings under the keys of a KLDVT1 "Document Settings"; the window frame of the first
  // window, zero without one.
  QVariantMap settingsDictionary() const;

  // The resume-playback cache: the playing item's index (-1 when it is not in the document) and
  // its position, for a document with a file, in the file the application names for this run.
  // Both are done off the main thread, in order (ResumePlaybackCache); failures are ignored.
  void saveCurrentRestartItemIndex(int64_t index, double atTime);
  void erasePositionCacheFile();

  // The XML playlist ("XMLPlaylistDocument", extension "xpls"), format version 3.2.
  enum SaveOperation : int32_t { SaveOperationSave, SaveOperationSaveAs, SaveOperationSaveTo, SaveOperationAutosave };
  static int32_t documentFormatMajorVersion() { return 3; }
  static int32_t documentFormatMinorVersion() { return 2; }
  // The document as an XML playlist; none for any other type.
  std::optional<QByteArray> dataOfType(const QString& typeName, QString* error) const;
  // Appends the `settings` element to `parent` and returns it.
  pugi::xml_node settingsXMLElement(pugi::xml_node& parent) const;
  // Applies the children of a `settings` element that are present.
  void setSettingsWithXMLElement(const pugi::xml_node& element);
  // The items of a `playlistDocument` element, duplicate IDs renewed and statuses repaired; an
  // element that gives no item is left out (with its reason in `error` when given, and then
  // none is returned at all).
  Items itemsFromKLDV3RootElement(const pugi::xml_node& root);
  std::optional<Items> itemsFromKLDV3RootElement(const pugi::xml_node& root, QString* error);
  // Writes `dataOfType` to the file; Save As first renews the document's and every item's IDs.
  bool writeToURL(const QUrl& url, const QString& typeName, QString* error) override;
  bool writeToURL(const QUrl& url, const QString& typeName, SaveOperation operation, QString* error);
  // The kind of playlist file at `path`, by its extension ("vpls" or "xpls", case matters) and
  // its content.
  static int32_t playlistDocumentFormatAtPath(const QString& path);
  // The lenient parse of XML playlist data, blank-only texts kept; none, with the reason, when
  // the data is not well-formed or has no root element. The root is `document_element()`.
  static std::unique_ptr<pugi::xml_document> tidyXMLDocumentWithData(const QByteArray& data, QString* error);

  // Validation and thumbnails, through the player's media services (answers on the main queue).
  // The items not yet validated or without a thumbnail.
  void validateUnvalidatedPlaylistItems();
  // Every item; the walk starts on a background queue and each step runs on the main queue.
  void validateAllPlaylistItems();
  // True when an answer will come later (a media read started) or no check applies; false when
  // the item was settled at once.
  virtual bool validatePlaylistItem(const PlaylistItem::Ptr& item);
  void playlistItemHasBeenValidated(const PlaylistItem::Ptr& item, const QVariantMap& infoDictionary);
  void validateFramesPerSecondForItem(const PlaylistItem::Ptr& item);
  // The item's rate is the output's, its double or its half (at thousandths).
  bool itemFramesPerSecondIsMultipleOfOutput(const PlaylistItem::Ptr& item) const;
  void getThumbnailForPlaylistItem(const PlaylistItem::Ptr& item);
  void setThumbnailData(const QByteArray& data, const PlaylistItem::Ptr& forItem);
  bool hasUnvalidatedPlaylistItems() const;
  bool hasALoopingClip() const;
  std::size_t missingOrInvalidClipsCount() const;

 private:
  QString readFormat_;  // main thread
  // The document readers' common steps: settings already applied, the items replaced, the
  // window frame when all four values are there, validation started.
  void replaceItemsWithOlderFormatItems(const Items& items, const std::optional<QRectF>& windowFrame);
  // Writes an as-run line marked as a problem, with the document's name.
  void writeProblemToAsRunLog(const QString& text) const;
  // Names the undo action being registered, unless undoing.
  void nameUndoAction(const QString& ownName);
  // The start times once the main queue has handed out what it holds (validation answers).
  void scheduleRelativeStartTimesUpdate();
  bool startTimesUpdatePending_ = false;  // main thread
  // `validate`: the entering items are validated (the readers validate the whole list after).
  void insertClips(const Items& items, const IndexSet& atIndexes, const std::optional<IndexSet>& selectedRows,
                   bool reload, bool validate);
  // Puts `with` where the item at `index` is, in one step with its own undo; `validate` for an
  // item that has not been validated on its way in.
  void exchangeClipAtIndex(std::size_t index, const PlaylistItem::Ptr& with, bool validate);
  // Each item, then the thumbnail of one settled at once that has none.
  void validateEnteringPlaylistItems(const Items& items);
  // None of the items plays or is queued in the engine: an undo may take them out.
  bool playlistItemsMayLeave(const Items& items) const;

  mutable std::recursive_mutex itemsLock_;
  Items playlistItems_;

  std::atomic<bool> chain_{false};
  std::atomic<bool> loop_{false};
  std::atomic<bool> cueMode_{false};
  std::atomic<bool> isUsedByTheScheduler_{false};
  std::atomic<bool> showThumbnails_{true};
  std::atomic<int32_t> leftCounterMode_{0};
  std::atomic<int32_t> rightCounterMode_{0};
  std::atomic<uint64_t> detailsLevel_{1};
  std::atomic<double> playlistDurationInSeconds_{0};
  std::atomic<double> startTimeOffset_{0};
  std::atomic<bool> manuallySetStartTimeOffset_{false};

  mutable std::mutex settingsMutex_;  // guards the texts and the frame
  QString currentOperationName_;
  QString playerName_;
  QString uniqueID_;
  QString playerUniqueID_;
  QRectF restoredWindowFrame_;

  RandomSource randomSource_;
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  std::shared_ptr<PlaylistDocumentLink> link_ = std::make_shared<PlaylistDocumentLink>(this);
};
