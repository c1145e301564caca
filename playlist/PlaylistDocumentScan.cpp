// The playlist scan: a playlist file's duration without opening a document.
#include "PlaylistDocument.h"

#include <QFile>
#include <QFileInfo>

#include <pugixml.hpp>

#include "PropertyList.h"

namespace {

// Scanned files are playlists, not media: more than this is not one.
constexpr qint64 kLargestScannedFile = qint64(512) * 1024 * 1024;

// Text that cannot be parsed gives an empty list, and an element that makes no item is passed
// over. A damaged playlist therefore scans to a shorter total, whereas itemsFromKLDV3RootElement
// refuses the whole file when it is given an error pointer.
PlaylistDocument::Items itemsOfXML(const QByteArray& data) {
  PlaylistDocument::Items items;
  const std::unique_ptr<pugi::xml_document> document = PlaylistDocument::tidyXMLDocumentWithData(data, nullptr);
  if (!document) return items;
  for (const pugi::xml_node& element : document->document_element().children("playlistItem")) {
    // Read as this system's own format version, whatever the file says.
    if (PlaylistItem::Ptr item = PlaylistItem::itemWithXMLElement(element, PlaylistDocument::documentFormatMajorVersion(),
                                                                 PlaylistDocument::documentFormatMinorVersion())) {
      items.push_back(std::move(item));
    }
  }
  return items;
}

}  // namespace

// The dictionary's content picks the reader, through the same test playlistDocumentFormatAtPath
// applies to a file. A format without a reader here gives an empty list, not an error.
PlaylistDocument::Items PlaylistDocument::itemsFromPropertyList(const QVariantMap& propertyList) {
  switch (propertyListPlaylistFormat(propertyList)) {
    case PlaylistDocumentFormatKLDL1:
      return itemsFromKLDL1Dictionary(propertyList);
    case PlaylistDocumentFormatKLDV2:
      return itemsFromKLDV2Dictionary(propertyList);
    case PlaylistDocumentFormatKLDVT1:
      return itemsFromKLDVT1Dictionary(propertyList);
    default:
      return {};
  }
}

// A result of 0 can mean an unreadable file, an unknown extension or a playlist without counted
// time. Either pointer may be null, and missingItems is written only when the scan reaches its
// end.
double PlaylistDocument::durationOfPlaylistAtPath(const QString& path, bool* containsLoopingClip,
                                                  int32_t* missingItems) {
  QFile file(path);
  // The size is tested before readAll, so an oversized file is turned away without being loaded.
  if (!file.open(QIODevice::ReadOnly) || file.size() > kLargestScannedFile) return 0;
  const QByteArray data = file.readAll();
  if (containsLoopingClip) *containsLoopingClip = false;

  const QString extension = QFileInfo(path).suffix();
  Items items;
  if (extension == QStringLiteral("vpls")) {
    QVariant parsed;
    if (!PropertyList::propertyListWithData(data, &parsed, nullptr) || parsed.typeId() != QMetaType::QVariantMap) {
      return 0;
    }
    items = itemsFromPropertyList(parsed.toMap());
  } else if (extension == QStringLiteral("xpls")) {
    items = itemsOfXML(data);
  } else {
    return 0;
  }

  double total = 0;
  int32_t unusable = 0;
  for (const PlaylistItem::Ptr& item : items) {
    // An offline clip still counts with the length the playlist gives it, while an invalid one
    // adds no time. Valid 30 s, offline 20 s and invalid 10 s give a total of 50 s and 2 missing
    // items.
    switch (item->validationStatus()) {
      case ValidationStatusNotYetValidated:
      case ValidationStatusValid:
        total += item->durationInSeconds();
        break;
      case ValidationStatusInvalid:
        ++unusable;
        break;
      case ValidationStatusOffline:
        total += item->durationInSeconds();
        ++unusable;
        break;
      default:
        break;
    }
    if (item->playbackMode() == PlaylistItemPlaybackModeLoop && containsLoopingClip) *containsLoopingClip = true;
  }
  if (missingItems) *missingItems = unusable;
  return total;
}
