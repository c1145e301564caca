// The older playlists: property lists of three generations and text playlists, read and
// converted to XML playlists; the document's settings dictionary; the resume-playback cache.
#include "PlaylistDocument.h"

#include "ApplicationDelegateProtocol.h"
#include "FileDatePrefetch.h"
#include "PropertyList.h"
#include "ResumePlaybackCache.h"
#include "StringAdditions.h"
#include "UndoManager.h"
#include "WindowController.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <limits>
#include <vector>

namespace {

// The type names `readFromData` accepts, compared exactly. A converted document takes the first
// one as its file type.
const QString kXMLPlaylistType = QStringLiteral("XMLPlaylistDocument");
const QString kPropertyListPlaylistType = QStringLiteral("PlaylistDocument");
const QString kTextPlaylistType = QStringLiteral("ASCIIPlaylistDocument");

const QString kDocumentSettingsKey = QStringLiteral("Document Settings");
const QString kFilePathKey = QStringLiteral("File Path");

// Returns false so that a caller can store the reason and give up in one expression. A null
// `error` drops the reason.
bool fail(QString* error, const QString& reason) {
  if (error) *error = reason;
  return false;
}

QString clipKey(int number) { return QStringLiteral("Clip %1").arg(number); }

using Initialiser = PlaylistItem::Ptr (*)(const std::optional<QVariantMap>&);

// Clip numbers must run from 0 without a gap: with "Clip 0", "Clip 1" and "Clip 3", the walk ends
// at 2 and "Clip 3" is not read. A clip for which `make` gives no item is skipped without ending
// the walk, so an item's index can be lower than its clip's number.
PlaylistDocument::Items itemsFromClips(const QVariantMap& propertyList, Initialiser make) {
  PlaylistDocument::Items items;
  // The bound ends the loop before the increment could overflow a signed int.
  for (int number = 0; number < std::numeric_limits<int>::max(); ++number) {
    const std::optional<QVariantMap> clip = PropertyList::optionalDictionaryForKey(propertyList, clipKey(number));
    if (!clip) break;
    if (PlaylistItem::Ptr item = make(clip)) items.push_back(std::move(item));
  }
  return items;
}

// The frame from four window keys, only when all four are there.
std::optional<QRectF> windowFrame(const QVariantMap& settings, const QString& x, const QString& y, const QString& width,
                                  const QString& height) {
  // A stored 0 counts as there, since the test below asks whether a value exists and not what it
  // is. Without a frame, `replaceItemsWithOlderFormatItems` keeps the one the document already
  // has.
  const auto fx = PropertyList::numberForKey(settings, x);
  const auto fy = PropertyList::numberForKey(settings, y);
  const auto fw = PropertyList::numberForKey(settings, width);
  const auto fh = PropertyList::numberForKey(settings, height);
  if (!fx || !fy || !fw || !fh) return std::nullopt;
  // Stored as single-precision reals.
  return QRectF(static_cast<float>(*fx), static_cast<float>(*fy), static_cast<float>(*fw), static_cast<float>(*fh));
}

// Strict UTF-8; false for anything else.
bool decodeText(const QByteArray& data, QString* text) {
  // Stateless makes a sequence cut off at the end of the data an error. A stateful decoder would
  // keep those bytes for a next chunk and report nothing.
  QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
  // `decode` returns a lazy object and the conversion to QString does the work, so `hasError` has
  // its answer only after this line. Declaring `decoded` with auto would make the check below come
  // too early.
  QString decoded = decoder.decode(data);
  if (decoder.hasError()) return false;
  *text = decoded;
  return true;
}

}  // namespace

// The one rule, for opening, scanning, accepting a dropped file and reading its items.
int32_t PlaylistDocument::propertyListPlaylistFormat(const QVariantMap& propertyList) {
  // The order of the tests settles a file that has several of the keys: "NodeAUniqueID" goes
  // before "MIDI Channel for Button 0", and that before "PlayerName". Only the presence of a key
  // counts, so an empty value still decides the generation.
  const QVariantMap settings = PropertyList::dictionaryForKey(propertyList, kDocumentSettingsKey);
  if (settings.contains(QStringLiteral("NodeAUniqueID"))) return PlaylistDocumentFormatKLDL1;
  if (settings.contains(QStringLiteral("MIDI Channel for Button 0"))) return PlaylistDocumentFormatKLDV2;
  if (settings.contains(QStringLiteral("PlayerName"))) {
    const QVariantMap firstClip = PropertyList::dictionaryForKey(propertyList, clipKey(0));
    return firstClip.contains(kFilePathKey) ? PlaylistDocumentFormatKLDVT1 : PlaylistDocumentFormatUnknown;
  }
  return PlaylistDocumentFormatKLDV2;
}

QString PlaylistDocument::readFormat() const { return readFormat_; }

// An empty format means that no read has succeeded yet, so a new document does not count as
// converted.
bool PlaylistDocument::isConverted() const { return !readFormat_.isEmpty() && readFormat_ != QStringLiteral("XML"); }

bool PlaylistDocument::readFromData(const QByteArray& data, const QString& typeName, QString* error) {
  if (isPlaying()) return true;
  UndoManager* undo = undoManager();
  // From here on each branch sets `result` and runs through to the end, where registration is
  // enabled again. An early return in between would leave the document without undo. The return
  // for a playing document comes before this line and has nothing to restore.
  undo->disableUndoRegistration();
  bool result = false;
  QString format;
  if (typeName == kPropertyListPlaylistType) {
    QVariant parsed;
    QString reason;
    if (!PropertyList::propertyListWithData(data, &parsed, &reason)) {
      result = fail(error, reason);
    } else if (parsed.typeId() != QMetaType::QVariantMap) {
      result = fail(error, QStringLiteral("The property list holds no playlist: its top level is not a dictionary."));
    } else {
      const QVariantMap propertyList = parsed.toMap();
      const int32_t generation = propertyListPlaylistFormat(propertyList);
      // Refused before anything in the document changes, so its file, name, settings and items
      // stay.
      if (generation == PlaylistDocumentFormatUnknown) {
        result = fail(error, QStringLiteral("The playlist names a player but its first clip has no file path."));
      } else {
        // This gives up the document's file, so it comes after the last check that can fail: the
        // three readers below answer true in every case.
        convertDocumentFormatToXPLS();
        switch (generation) {
          case PlaylistDocumentFormatKLDVT1:
            result = readFromKLDVT1Dictionary(propertyList, error);
            format = QStringLiteral("KLDVT1");
            break;
          case PlaylistDocumentFormatKLDL1:
            result = readFromKLDL1Dictionary(propertyList, error);
            format = QStringLiteral("KLDL1");
            break;
          // Only KLDV2 arrives here, as the unknown generation was refused above.
          default:
            result = readFromKLDV2Dictionary(propertyList, error);
            format = QStringLiteral("KLDV2");
            break;
        }
      }
    }
  } else if (typeName == kXMLPlaylistType) {
    // This reader reports its own failures. `format` is set either way, but it is used only when
    // `result` is true.
    result = readFromKLDV3Data(data, error);
    format = QStringLiteral("XML");
  } else if (typeName == kTextPlaylistType) {
    QString text;
    // The text is decoded here just to check it. `readFromASCIIPlaylistData` makes the same check,
    // but by then the conversion would have taken the file from a document that cannot be read.
    if (!decodeText(data, &text)) {
      result = fail(error, QStringLiteral("The text playlist is not UTF-8 text."));
    } else {
      convertDocumentFormatToXPLS();
      result = readFromASCIIPlaylistData(data, error);
      format = QStringLiteral("text");
    }
  } else {
    result = fail(error, QStringLiteral("Playlists of the type %1 cannot be read.").arg(typeName));
  }
  undo->enableUndoRegistration();
  // A failed read keeps the format of the last successful one.
  if (result) readFormat_ = format;
  return result;
}

void PlaylistDocument::convertDocumentFormatToXPLS() {
  // The name has to be taken before the URL is cleared below. Only the last suffix goes:
  // "Evening.v2.vpls" gives "Evening.v2".
  const QString name = QFileInfo(fileURL().toLocalFile()).completeBaseName();
  setFileType(kXMLPlaylistType);
  setFileURL(QUrl());
  setDisplayName(name);
}

void PlaylistDocument::replaceItemsWithOlderFormatItems(const Items& items, const std::optional<QRectF>& frame) {
  // The old items leave first because `addClips` appends. Both calls are undoable edits;
  // `readFromData` keeps them out of the undo history by turning registration off around the whole
  // read. The new items were built before this call, as its argument.
  removeAllClips();
  addClips(items);
  if (frame) setRestoredWindowFrame(*frame);
  // `addClips` validates nothing, so validation runs once, over the complete list.
  validateUnvalidatedPlaylistItems();
}

bool PlaylistDocument::readFromKLDV2Dictionary(const QVariantMap& propertyList, QString* error) {
  (void)error;
  const QVariantMap settings = PropertyList::dictionaryForKey(propertyList, kDocumentSettingsKey);
  // A key that is absent leaves its setting as it is. For the switches any number other than 0
  // means on, so 1 and 2 both turn looping on.
  if (auto v = PropertyList::numberForKey(settings, QStringLiteral("Loop"))) setLoop(*v != 0);
  if (auto v = PropertyList::numberForKey(settings, QStringLiteral("Chain"))) setChain(*v != 0);
  if (auto v = PropertyList::numberForKey(settings, QStringLiteral("Cue"))) setCueMode(*v != 0);
  if (auto v = PropertyList::numberForKey(settings, QStringLiteral("Show Thumbnails"))) setShowThumbnails(*v != 0);
  // The counter modes are numbers to keep, not switches, so they are read as integers and passed
  // on unchanged.
  if (auto v = PropertyList::integerForKey(settings, QStringLiteral("Left Counter Mode"))) setLeftCounterMode(*v);
  if (auto v = PropertyList::integerForKey(settings, QStringLiteral("Right Counter Mode"))) setRightCounterMode(*v);
  replaceItemsWithOlderFormatItems(
      itemsFromKLDV2Dictionary(propertyList),
      windowFrame(settings, QStringLiteral("Window Origin X"), QStringLiteral("Window Origin Y"),
                  QStringLiteral("Window Size Width"), QStringLiteral("Window Size Height")));
  return true;
}

bool PlaylistDocument::readFromKLDVT1Dictionary(const QVariantMap& propertyList, QString* error) {
  (void)error;
  // This generation sets neither the thumbnails switch nor the counter modes, which keep their
  // present values. Its frame keys are also spelled differently, "WindowFrameOriginX" for "Window
  // Origin X"; with the wrong set the frame would be dropped without an error.
  const QVariantMap settings = PropertyList::dictionaryForKey(propertyList, kDocumentSettingsKey);
  if (auto v = PropertyList::numberForKey(settings, QStringLiteral("Loop"))) setLoop(*v != 0);
  if (auto v = PropertyList::numberForKey(settings, QStringLiteral("Chain"))) setChain(*v != 0);
  if (auto v = PropertyList::numberForKey(settings, QStringLiteral("Cue"))) setCueMode(*v != 0);
  replaceItemsWithOlderFormatItems(
      itemsFromKLDVT1Dictionary(propertyList),
      windowFrame(settings, QStringLiteral("WindowFrameOriginX"), QStringLiteral("WindowFrameOriginY"),
                  QStringLiteral("WindowFrameSizeWidth"), QStringLiteral("WindowFrameSizeHeight")));
  return true;
}

bool PlaylistDocument::readFromKLDL1Dictionary(const QVariantMap& propertyList, QString* error) {
  (void)error;
  const QVariantMap settings = PropertyList::dictionaryForKey(propertyList, kDocumentSettingsKey);
  if (auto v = PropertyList::numberForKey(settings, QStringLiteral("Loop"))) setLoop(*v != 0);
  if (auto v = PropertyList::numberForKey(settings, QStringLiteral("Chain"))) setChain(*v != 0);
  if (auto v = PropertyList::numberForKey(settings, QStringLiteral("Cue"))) setCueMode(*v != 0);
  // An empty ID in the file does not replace the one the document has.
  const QString playlistID = PropertyList::stringForKey(settings, QStringLiteral("PlaylistUniqueID"));
  if (!playlistID.isEmpty()) setUniqueID(playlistID);
  // The key that marks this generation also supplies the player's ID. The format test only asks
  // whether the key exists, so its text can still be empty here.
  const QString playerID = PropertyList::stringForKey(settings, QStringLiteral("NodeAUniqueID"));
  if (!playerID.isEmpty()) setPlayerUniqueID(playerID);
  replaceItemsWithOlderFormatItems(
      itemsFromKLDL1Dictionary(propertyList),
      windowFrame(settings, QStringLiteral("WindowFrameOriginX"), QStringLiteral("WindowFrameOriginY"),
                  QStringLiteral("WindowFrameSizeWidth"), QStringLiteral("WindowFrameSizeHeight")));
  return true;
}

PlaylistDocument::Items PlaylistDocument::itemsFromKLDV2Dictionary(const QVariantMap& propertyList) {
  // The generations differ only in the function that makes an item from one clip; the numbering
  // and the end of the walk are common to all three.
  return itemsFromClips(propertyList, &PlaylistItem::createWithKLDV2Dictionary);
}

PlaylistDocument::Items PlaylistDocument::itemsFromKLDVT1Dictionary(const QVariantMap& propertyList) {
  return itemsFromClips(propertyList, &PlaylistItem::createWithKLDVT1Dictionary);
}

PlaylistDocument::Items PlaylistDocument::itemsFromKLDL1Dictionary(const QVariantMap& propertyList) {
  return itemsFromClips(propertyList, &PlaylistItem::createWithKLDL1Dictionary);
}

bool PlaylistDocument::readFromASCIIPlaylistData(const QByteArray& data, QString* error) {
  QString text;
  // Checked here because `itemsFromASCIIPlaylistData` gives an empty list both for bad data and
  // for an empty text, and so cannot report a failure.
  if (!decodeText(data, &text)) return fail(error, QStringLiteral("The text playlist is not UTF-8 text."));
  const Items items = itemsFromASCIIPlaylistData(data);
  // Reached only with the new items already built. A text playlist carries no settings and no
  // window frame, so those of the document stay.
  removeAllClips();
  addClips(items);
  validateUnvalidatedPlaylistItems();
  return true;
}

PlaylistDocument::Items PlaylistDocument::itemsFromASCIIPlaylistData(const QByteArray& data) {
  Items items;
  QString text;
  if (!decodeText(data, &text)) return items;
  const QStringList lines = StringAdditions::componentsSeparatedByLineDelimiter(text);
  // The files' dates are asked for at once, keyed by the line the item is made from.
  std::vector<FileDatePrefetch::Entry> paths;
  // Each entry holds the address of a string in `lines`. That list is const and outlives `dates`,
  // so the addresses stay valid, and both loops must go by reference: a copied line would have
  // another address.
  paths.reserve(std::size_t(lines.size()));
  for (const QString& line : lines) {
    if (!line.isEmpty()) paths.push_back({&line, line});
  }
  // Not used by name again, but as a local it lives on through the loop that makes the items.
  const FileDatePrefetch dates(std::move(paths));
  for (const QString& line : lines) {
    // An empty line names no file.
    if (line.isEmpty()) continue;
    PlaylistItem::Ptr item = PlaylistItem::createWithMediaFilePath(line);
    // The item is tied to this document before it enters any list. The property-list counterparts
    // are static and have no document to set.
    item->setDocument(this);
    items.push_back(std::move(item));
  }
  return items;
}

QVariantMap PlaylistDocument::settingsDictionary() const {
  // Stays all zero without a window, so the four frame keys are written in either case.
  QRectF frame;
  // Both tests are needed: `front` on an empty list is undefined, and the first entry may be null.
  if (!windowControllers().empty() && windowControllers().front()) frame = windowControllers().front()->windowFrame();
  return QVariantMap{
      {QStringLiteral("Loop"), loop()},
      {QStringLiteral("Chain"), chain()},
      {QStringLiteral("Cue"), cueMode()},
      {QStringLiteral("PlayerName"), playerName()},
      {QStringLiteral("UniqueID"), uniqueID()},
      {QStringLiteral("PlayerUniqueID"), playerUniqueID()},
      {QStringLiteral("WindowFrameOriginX"), static_cast<float>(frame.x())},
      {QStringLiteral("WindowFrameOriginY"), static_cast<float>(frame.y())},
      {QStringLiteral("WindowFrameSizeWidth"), static_cast<float>(frame.width())},
      {QStringLiteral("WindowFrameSizeHeight"), static_cast<float>(frame.height())},
      {QStringLiteral("ShowThumbnails"), showThumbnails()},
  };
}

void PlaylistDocument::saveCurrentRestartItemIndex(int64_t index, double atTime) {
  const QUrl url = fileURL();
  // A playlist converted from an older format has no URL until it is saved, so nothing is recorded
  // for it.
  if (url.isEmpty() || !url.isLocalFile()) return;
  // Everything the write needs is gathered here, on the calling thread. The cast gives QVariant a
  // type it has a constructor for, also where int64_t is a long.
  const QVariantMap record{
      {QStringLiteral("documentPath"), url.toLocalFile()},
      {QStringLiteral("itemIndex"), static_cast<qint64>(index)},
      {QStringLiteral("itemPosition"), atTime},
  };
  // Written whole, off the main thread.
  ResumePlaybackCache::shared().write(ApplicationDelegateProtocol::applicationDelegate().resumePlaybackCacheFilePath(),
                                      record);
}

void PlaylistDocument::erasePositionCacheFile() {
  // Unlike saving, this needs no file URL, and it erases the record whichever document wrote it.
  ResumePlaybackCache::shared().erase(ApplicationDelegateProtocol::applicationDelegate().resumePlaybackCacheFilePath());
}
