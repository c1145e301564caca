#pragma once

#include "PlaylistItem.h"
#include "VNKLiveSource.h"
#include "VNKLiveSourceController.h"

#include <QImage>
#include <QMetaObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <optional>

// Key of the stored source name in the dictionary form of a live item.
inline const QString kLivePlaylistItemLiveSourceNameKey = QStringLiteral("liveSourceName");

// A playlist item that plays one of the operator's live sources instead of a media file. It is
// bound to the source by the source's display name: it binds itself when a source of its stored
// name joins the shared source list, unbinds when that source leaves it, and keeps the name while
// unbound. Its validation status follows the bound source (offline with reason 12 without a source
// or input, 13 disabled, 14 not capturing, 15 a mode the output cannot take, else valid), and the
// input's display mode gives it its frame rate, drop-frame flag and size.
//
// The source and the source list tell their changes on the main thread, so the item's own
// reactions run there; the bound source and the stored name may be read from any thread.
//
// Observable keys beyond PlaylistItem's: "liveSource", "liveSourceName"; derived: "subTitle"
// (from "liveSourceName", "liveSource" and the source's "displayName") and "contentDescription"
// (from "liveSource" and the source's "inputDescription"), told as "liveSource.displayName" and
// "liveSource.inputDescription".
class LivePlaylistItem : public PlaylistItem {
  Q_OBJECT
  friend class PlaylistItem;

 public:
  using Ptr = std::shared_ptr<LivePlaylistItem>;

  // PlaylistItem(), then the live defaults.
  LivePlaylistItem();
  // Ends every observation without telling the item's observers.
  ~LivePlaylistItem() override;

  static Ptr create();
  static Ptr createWithMediaFilePath(const QString& path);
  // The stored values kept as they are, then the live defaults, then the stored source name and
  // the source of that name in the shared list, when the form has a name. None for a missing
  // dictionary.
  static Ptr createWithDictionary(const std::optional<QVariantMap>& dictionary);
  // The PlaylistItem reading of an older clip dictionary, then the live defaults.
  static Ptr createWithKLDV2Dictionary(const std::optional<QVariantMap>& dictionary);
  static Ptr createWithKLDVT1Dictionary(const std::optional<QVariantMap>& dictionary);
  static Ptr createWithKLDL1Dictionary(const std::optional<QVariantMap>& dictionary);

  // The PlaylistItem copy, bound to the same source under the same name.
  PlaylistItem::Ptr copy() const override;
  // The PlaylistItem form and "liveSourceName", the stored name, when there is one.
  QVariantMap dictionary() const override;
  // The PlaylistItem element and, last, `liveSourceName` with the stored name when there is one.
  pugi::xml_node XMLElement(pugi::xml_node& parent) const override;

  VNKLiveSource::Ptr liveSource() const;
  // Binds `source` (none unbinds): takes its display name, validates, and follows the source's
  // enabled flag, input, capture and display mode from then on, starting with the input and its
  // current mode.
  void setLiveSource(const VNKLiveSource::Ptr& source);
  // Offline 3 with reason 12, 13, 14 or 15, else valid with reason 0; the first that applies.
  void updateValidationStatus();
  // The bound source's display name, else the stored name.
  QString liveSourceName() const;
  void setLiveSourceName(const QString& name);

  bool isLiveClip() const override { return true; }
  // The source name.
  QString subTitle() const override;
  // The bound source's input description; empty without a source.
  QString contentDescription() const override;
  QImage thumbnailImage() const override { return bigLiveClipImage(); }

  // The application images "Live" and "SmallLiveClipImage", read once.
  static QImage bigLiveClipImage();
  static QImage smallLiveClipImage();

  QSet<QString> keyPathsForValuesAffectingValueForKey(const QString& key) const override;
  QStringList derivedKeys() const override;

 protected:
  explicit LivePlaylistItem(Blank);
  // The PlaylistItem reading, the live defaults, then the stored source name, the live duration
  // and the source of that name in the shared list.
  bool initWithXMLElement(const pugi::xml_node& element, int32_t majorVersion, int32_t minorVersion,
                          QString* error) override;
  // The live defaults, last in every way of making an item: "Untitled Source", no source, the
  // codec texts "Live Input" and "PCM" where none is set, offline with reason 12; and the
  // observation of the shared source list.
  void initializeLiveProperties();
  PlaylistItem::Ptr makeEmptyOfSameClass() const override;

 private:
  struct Plain {};
  // PlaylistItem() without the live defaults.
  explicit LivePlaylistItem(Plain);

  void liveSourcesDidChange(VNKLiveSourceController::Change change, const VNKLiveSourceController::Sources& oldSources,
                            const VNKLiveSourceController::Sources& newSources);
  void liveSourceValueDidChange(const VNKLiveSource* source, const QString& key);
  // The input's selected mode gives the rate, drop-frame flag and size; nothing changes without one.
  void takeDisplayModeOfInput();
  QString storedLiveSourceName() const;

  mutable std::mutex liveMutex_;  // guards the name and the source
  QString liveSourceName_;
  VNKLiveSource::Ptr liveSource_;
  QMetaObject::Connection liveSourcesObservation_;
  QMetaObject::Connection liveSourceObservation_;
};
