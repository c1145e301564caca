#include "PlaylistItemPasteboard.h"

#include <QDataStream>
#include <QIODevice>
#include <QList>
#include <QMimeData>
#include <QUrl>
#include <QVariant>

namespace PlaylistItemPasteboard {

namespace {

const QByteArray kMark = QByteArrayLiteral("KLDV3");
const QString kPlainClass = QStringLiteral("PlaylistItem");
const QString kLiveClass = QStringLiteral("LivePlaylistItem");

}  // namespace

QByteArray encodeItems(const Items& items) {
  QByteArray data;
  QDataStream stream(&data, QIODevice::WriteOnly);
  stream.setVersion(QDataStream::Qt_6_4);
  stream << kMark << quint32(items.size());
  for (const PlaylistItem::Ptr& item : items) {
    stream << (item->isLiveClip() ? kLiveClass : kPlainClass);
    item->encodeWithCoder(stream);
  }
  return data;
}

std::optional<Items> decodeItems(const QByteArray& data) {
  QDataStream stream(data);
  stream.setVersion(QDataStream::Qt_6_4);
  QByteArray mark;
  quint32 count = 0;
  stream >> mark >> count;
  // Every item takes more than one byte: a larger count is no archive of ours.
  if (stream.status() != QDataStream::Ok || mark != kMark || count > quint32(data.size())) return std::nullopt;
  Items items;
  items.reserve(count);
  for (quint32 i = 0; i < count; ++i) {
    QString className;
    QVariant form;
    stream >> className >> form;
    if (stream.status() != QDataStream::Ok || form.typeId() != QMetaType::QVariantMap) return std::nullopt;
    if (className != kPlainClass && className != kLiveClass) return std::nullopt;
    PlaylistItem::Ptr item = PlaylistItem::createWithDictionary(form.toMap());
    if (!item || item->isLiveClip() != (className == kLiveClass)) return std::nullopt;
    items.push_back(std::move(item));
  }
  return items;
}

void writeItems(QMimeData& pasteboard, const Items& items) {
  pasteboard.clear();
  QList<QUrl> files;
  for (const PlaylistItem::Ptr& item : items) {
    const QString path = item->mediaFilePath();
    if (!path.isEmpty()) files << QUrl::fromLocalFile(path);
  }
  pasteboard.setData(kItemsType, encodeItems(items));
  pasteboard.setUrls(files);
}

bool hasItems(const QMimeData& pasteboard) { return pasteboard.hasFormat(kItemsType); }

std::optional<Items> readItems(const QMimeData& pasteboard) {
  if (!hasItems(pasteboard)) return std::nullopt;
  const QByteArray data = pasteboard.data(kItemsType);
  if (data.isEmpty()) return std::nullopt;
  return decodeItems(data);
}

IndexSet DragSource::rowIndexes() const {
  IndexSet indexes;
  for (const auto& row : rows) indexes.insert(indexes.end(), row.first);
  return indexes;
}

void writeDragSource(QMimeData& pasteboard, const DragSource& source) {
  QByteArray data;
  QDataStream stream(&data, QIODevice::WriteOnly);
  stream.setVersion(QDataStream::Qt_6_4);
  stream << source.token << quint32(source.rows.size());
  for (const auto& [row, uniqueID] : source.rows) stream << quint64(row) << uniqueID;
  pasteboard.setData(kDragSourceType, data);
}

std::optional<DragSource> readDragSource(const QMimeData& pasteboard) {
  if (!pasteboard.hasFormat(kDragSourceType)) return std::nullopt;
  const QByteArray data = pasteboard.data(kDragSourceType);
  QDataStream stream(data);
  stream.setVersion(QDataStream::Qt_6_4);
  DragSource source;
  quint32 count = 0;
  stream >> source.token >> count;
  if (stream.status() != QDataStream::Ok || count > quint32(data.size())) return std::nullopt;
  source.rows.reserve(count);
  quint64 previous = 0;
  for (quint32 i = 0; i < count; ++i) {
    quint64 row = 0;
    QString uniqueID;
    stream >> row >> uniqueID;
    // Ascending rows, each once.
    if (stream.status() != QDataStream::Ok || (i > 0 && row <= previous)) return std::nullopt;
    previous = row;
    source.rows.emplace_back(std::size_t(row), uniqueID);
  }
  return source;
}

}  // namespace PlaylistItemPasteboard
