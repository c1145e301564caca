/*
 * Converts Qt values to XML property lists and back, and writes the bytes to disk. Node conversion
 * is left to PropertyListNodes and parsing to libplist; callers pass the result of xmlData to
 * writeAtomically, where empty data signals that encoding failed.
 */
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

namespace SupportPropertyList {

QByteArray xmlData(const QVariant& value) { return PropertyListNodes::xmlData(PropertyListNodes::nodeWithValue(value, 0)); }

QByteArray xmlData(const OrderedDictionary& dictionary) {
  plist_t dict = plist_new_dict();
  for (const auto& [key, value] : dictionary) {
    // Depth 1, since these values sit one level below the root made here. A value without a node
    // is skipped along with its key.
    plist_t entry = PropertyListNodes::nodeWithValue(value, 1);
    if (entry) plist_dict_set_item(dict, key.toUtf8().constData(), entry);
  }
  return PropertyListNodes::xmlData(dict);
}

std::optional<QVariant> valueWithData(const QByteArray& data) {
  // libplist takes a 32-bit length, so larger data is refused rather than cut short by the cast
  // below.
  if (data.isEmpty() || static_cast<uint64_t>(data.size()) > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  plist_t parsed = nullptr;
  plist_from_memory(data.constData(), static_cast<uint32_t>(data.size()), &parsed);
  const PropertyListNodes::NodePtr root(parsed);
  if (!root) return std::nullopt;
  QVariant result;
  if (!PropertyListNodes::valueWithNode(parsed, 0, &result)) return std::nullopt;
  return result;
}

bool writeAtomically(const QString& path, const QByteArray& data) {
  // Refusing before the file is opened leaves an existing file at the path untouched.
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
