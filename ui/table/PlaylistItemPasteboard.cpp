/*
 * Turns playlist items into bytes on a QMimeData and back, and does the same for the mark a drag
 * carries of its rows. Items go through a pugixml tree to UTF-8 text; reading runs the other way
 * and gives a complete result or none, so a caller never gets part of an archive. Order matters
 * when writing a drag: writeItems clears the pasteboard, so writeDragSource has to come after it.
 */
#include "PlaylistItemPasteboard.h"

#include "PlaylistDocument.h"
#include "XMLPlaylistCoding.h"

#include <pugixml.hpp>

#include <QDataStream>
#include <QIODevice>
#include <QList>
#include <QMimeData>
#include <QUrl>
#include <QVariant>

#include <cstring>
#include <memory>

namespace PlaylistItemPasteboard {

namespace {

// The root of the archive; its version is the XML playlist's.
constexpr const char* kRootName = "playlistItems";

// pugixml may deliver its output in several pieces, so each call appends.
class ByteWriter : public pugi::xml_writer {
 public:
  void write(const void* data, std::size_t size) override {
    bytes.append(static_cast<const char*>(data), static_cast<qsizetype>(size));
  }
  QByteArray bytes;
};

// Major and minor joined by a dot, so 3 and 1 give "3.1". decodeItems compares this text for
// equality: another minor version is refused too.
QByteArray formatVersion() {
  return QByteArray::number(PlaylistDocument::documentFormatMajorVersion()) + '.' +
         QByteArray::number(PlaylistDocument::documentFormatMinorVersion());
}

}  // namespace

QByteArray encodeItems(const Items& items) {
  pugi::xml_document document;
  pugi::xml_node root = document.append_child(kRootName);
  root.append_attribute("version").set_value(formatVersion().constData());
  for (const PlaylistItem::Ptr& item : items) item->XMLElement(root);
  ByteWriter writer;
  document.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
  return writer.bytes;
}

std::optional<Items> decodeItems(const QByteArray& data) {
  // Any program can put data of this type on the clipboard: it is read as a playlist file is.
  const std::unique_ptr<pugi::xml_document> document = XMLPlaylistCoding::parse(data, nullptr);
  if (!document) return std::nullopt;
  const pugi::xml_node root = document->document_element();
  if (std::strcmp(root.name(), kRootName) != 0 || formatVersion() != root.attribute("version").value())
    return std::nullopt;
  Items items;
  for (const pugi::xml_node& element : root.children("playlistItem")) {
    PlaylistItem::Ptr item = PlaylistItem::itemWithXMLElement(element, PlaylistDocument::documentFormatMajorVersion(),
                                                              PlaylistDocument::documentFormatMinorVersion());
    // One unreadable item refuses the whole archive, so a paste never brings in fewer items than
    // were copied.
    if (!item) return std::nullopt;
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
  // The end hint suits rows in ascending order, the order readDragSource insists on.
  for (const auto& row : rows) indexes.insert(indexes.end(), row.first);
  return indexes;
}

void writeDragSource(QMimeData& pasteboard, const DragSource& source) {
  QByteArray data;
  QDataStream stream(&data, QIODevice::WriteOnly);
  // Writer and reader fix the same stream version; otherwise two programs built with different Qt
  // releases could lay out the bytes differently.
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
  // A row takes at least 12 bytes (8 for its number, 4 for the string's length), so a count above
  // the size in bytes cannot be true. The test comes before reserve, which would otherwise
  // allocate whatever the data asks for.
  if (stream.status() != QDataStream::Ok || count > quint32(data.size())) return std::nullopt;
  source.rows.reserve(count);
  // The first row is not compared, so row 0 can start the list; after 2 and 5, another 5 or a 3
  // refuses the mark.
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
