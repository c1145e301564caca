#include "PlaylistWindowFileAdder.h"

#include "DropPlanner.h"
#include "PlaylistDocument.h"
#include "PlaylistItemTypes.h"
#include "PlaylistWindowController.h"
#include "PlaylistWindowView.h"
#include "PropertyList.h"
#include "VNKEngineBase.h"

#include <QFile>
#include <QFileInfo>

#include <pugixml.hpp>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

using Items = std::vector<PlaylistItem::Ptr>;

// The items a playlist file holds, with their IDs; none, with the reason, when it cannot be read.
std::optional<Items> itemsOfPlaylistFile(PlaylistDocument& document, const QString& path, int32_t format,
                                         QString* reason) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    *reason = QStringLiteral("it cannot be opened (%1)").arg(file.errorString());
    return std::nullopt;
  }
  const QByteArray data = file.readAll();
  if (format == PlaylistDocumentFormatXML) {
    const std::unique_ptr<pugi::xml_document> xml = PlaylistDocument::tidyXMLDocumentWithData(data, nullptr);
    const pugi::xml_node root = xml ? xml->document_element() : pugi::xml_node();
    if (!root || std::strcmp(root.name(), "playlistDocument") != 0) {
      *reason = QStringLiteral("it is not a playlist");
      return std::nullopt;
    }
    const QStringList version = QString::fromUtf8(root.attribute("version").value()).split(u'.');
    if (version.size() >= 2 && version[0].toInt() > PlaylistDocument::documentFormatMajorVersion()) {
      *reason = QStringLiteral("it was written in the newer format %1, which this version cannot read")
                    .arg(version.join(u'.'));
      return std::nullopt;
    }
    // An item that cannot be read is left out; the others come in.
    return document.itemsFromKLDV3RootElement(root);
  }
  QVariant parsed;
  if (!PropertyList::propertyListWithData(data, &parsed, nullptr) || parsed.typeId() != QMetaType::QVariantMap) {
    *reason = QStringLiteral("it is not a property list");
    return std::nullopt;
  }
  return PlaylistDocument::itemsFromPropertyList(parsed.toMap());
}

}  // namespace

bool PlaylistWindowFileAdder::isAcceptableDroppedFile(const QString& path) {
  return VNKEngineBase::canPlayItemWithURL(QUrl::fromLocalFile(path)) ||
         PlaylistDocument::playlistDocumentFormatAtPath(path) != PlaylistDocumentFormatUnknown;
}

bool PlaylistWindowFileAdder::addFilesAndDirectoriesToPlaylist(const QList<QUrl>& urls, int64_t row) {
  PlaylistDocument& document = window_.document();
  PlaylistWindowView* view = window_.view();
  const std::size_t count = document.playlistItemsCount();
  const std::size_t target = row < 0 || row > int64_t(count) ? count : std::size_t(row);
  Items items;
  QStringList unreadable;
  for (const QUrl& url : urls) {
    if (!url.isLocalFile()) continue;
    const QFileInfo info(url.toLocalFile());
    // Folders are walked by the Add command; a drop takes the files and playlists themselves.
    if (info.isDir()) continue;
    const QString path = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
    if (const int32_t format = PlaylistDocument::playlistDocumentFormatAtPath(path)) {
      QString reason;
      std::optional<Items> read = itemsOfPlaylistFile(document, path, format, &reason);
      if (!read) {
        unreadable << QStringLiteral("Nothing was added from \"%1\": %2.").arg(QFileInfo(path).fileName(), reason);
        continue;
      }
      for (PlaylistItem::Ptr& item : *read) items.push_back(std::move(item));
    } else if (PlaylistItem::Ptr item = PlaylistItem::createWithMediaFilePath(path)) {
      items.push_back(std::move(item));
    }
  }
  if (!unreadable.isEmpty()) {
    window_.showAlert(unreadable.size() == 1 ? QStringLiteral("The playlist could not be read.")
                                     : QStringLiteral("Some playlists could not be read."),
              unreadable.join(u'\n'));
  }
  // A drop that brought nothing because its playlists could not be read is refused.
  if (items.empty()) return unreadable.isEmpty();
  const std::optional<IndexSet> selection = view ? std::optional<IndexSet>(view->selectedRows()) : std::nullopt;
  // The document validates the items it takes.
  document.setCurrentOperationName(QStringLiteral("Add"));
  document.insertClips(items, DropPlanner::consecutiveRows(target, items.size()), selection, false);
  window_.reloadClipTableView();
  document.updatePlaylistItemsRelativeStartTimes();
  window_.updateClipCountTextField();
  return true;
}
