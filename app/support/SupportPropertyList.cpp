#include "SupportPropertyList.h"

#include "PropertyListNodes.h"

#include <QDateTime>
#include <QSaveFile>
#include <QVariantList>
#include <QVariantMap>

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

namespace {

struct PlistDeleter {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

QByteArray xmlDataWithNode(plist_t node) {
  PlistPtr root(node);
  if (!root) return QByteArray();
  char* text = nullptr;
  uint32_t length = 0;
  plist_to_xml(root.get(), &text, &length);
  QByteArray data = text ? QByteArray(text, static_cast<qsizetype>(length)) : QByteArray();
  if (text) plist_to_xml_free(text);
  return data;
}

}  // namespace

namespace SupportPropertyList {

QByteArray xmlData(const QVariant& value) { return xmlDataWithNode(PropertyListNodes::nodeWithValue(value, 0)); }

QByteArray xmlData(const OrderedDictionary& dictionary) {
  plist_t dict = plist_new_dict();
  for (const auto& [key, value] : dictionary) {
    plist_t entry = PropertyListNodes::nodeWithValue(value, 1);
    if (entry) plist_dict_set_item(dict, key.toUtf8().constData(), entry);
  }
  return xmlDataWithNode(dict);
}

std::optional<QVariant> valueWithData(const QByteArray& data) {
  if (data.isEmpty() || static_cast<uint64_t>(data.size()) > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  plist_t parsed = nullptr;
  plist_from_memory(data.constData(), static_cast<uint32_t>(data.size()), &parsed);
  PlistPtr root(parsed);
  if (!root) return std::nullopt;
  QVariant result;
  if (!PropertyListNodes::valueWithNode(parsed, 0, &result)) return std::nullopt;
  return result;
}

bool writeAtomically(const QString& path, const QByteArray& data) {
  if (data.isEmpty()) return false;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (file.write(data) != data.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

}  // namespace SupportPropertyList
