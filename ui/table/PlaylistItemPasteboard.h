#pragma once

#include "IndexSet.h"
#include "PlaylistItem.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QMimeData;

// The playlist's private pasteboard type and its drag-source mark.
//
// "PlaylistItemsDragInfoTypeKLDV3" holds the items' archive: a `playlistItems` element, versioned
// as the XML playlist, holding each item's `playlistItem` element as a playlist file stores it (a
// live item marked by its `isLiveClip` child). It is read as a playlist file is read, so damaged
// data from another program is refused, never trusted.
// `text/uri-list` lists the items' media files for other programs, items without one left out.
// A drag adds its source: the window's token and the dragged rows with their items' unique IDs.
namespace PlaylistItemPasteboard {

inline const QString kItemsType = QStringLiteral("PlaylistItemsDragInfoTypeKLDV3");
inline const QString kDragSourceType = QStringLiteral("application/x-caldrane-playlist-drag-source");

using Items = std::vector<PlaylistItem::Ptr>;

QByteArray encodeItems(const Items& items);
// None when the data is not such an archive, or one of its items cannot be read.
std::optional<Items> decodeItems(const QByteArray& data);

// Replaces the pasteboard's contents with the items (already copied) and their file list.
void writeItems(QMimeData& pasteboard, const Items& items);
bool hasItems(const QMimeData& pasteboard);
std::optional<Items> readItems(const QMimeData& pasteboard);

// The rows a drag carries, each with the unique ID its item had when the drag started.
struct DragSource {
  QString token;
  std::vector<std::pair<std::size_t, QString>> rows;
  IndexSet rowIndexes() const;
};
void writeDragSource(QMimeData& pasteboard, const DragSource& source);
std::optional<DragSource> readDragSource(const QMimeData& pasteboard);

}  // namespace PlaylistItemPasteboard
