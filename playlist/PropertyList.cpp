/*
 * Turns property-list bytes into Qt values and back through libplist node trees, and reads typed
 * entries from the parsed dictionaries. Decoding builds a node tree and lets PropertyListNodes
 * convert it; encoding builds the tree from the value first and then serialises it. The look-ups
 * keep no state. Those for reals and booleans, and integerForKey for whatever is not a signed
 * integer, go through numberForKey; the others demand one exact stored type.
 */
#include "PropertyList.h"

#include "PropertyListNodes.h"

#include <QDateTime>
#include <QVariantList>
#include <QVariantMap>

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

// Both out pointers may be null. On failure `value` keeps its old content, and on success `error`
// is left alone.
bool PropertyList::propertyListWithData(const QByteArray& data, QVariant* value, QString* error) {
  auto fail = [error](const QString& reason) {
    if (error) *error = reason;
    return false;
  };
  if (data.isEmpty()) return fail(QStringLiteral("The file is empty."));
  // The parser takes a 32-bit length, so the cast below would silently cut a larger size and only
  // part of the data would be parsed.
  if (static_cast<uint64_t>(data.size()) > std::numeric_limits<uint32_t>::max())
    return fail(QStringLiteral("The file is too large for a property list."));
  plist_t parsed = nullptr;
  plist_from_memory(data.constData(), static_cast<uint32_t>(data.size()), &parsed);
  // From here `root` holds the tree for the rest of the call, while `parsed` is only borrowed by
  // the conversion.
  const PropertyListNodes::NodePtr root(parsed);
  if (!root) return fail(QStringLiteral("The file is not a property list in binary or XML form."));
  QVariant result;
  // The conversion fills a local, so the caller does not see a half-converted value when the depth
  // limit stops it.
  if (!PropertyListNodes::valueWithNode(parsed, 0, &result))
    return fail(QStringLiteral("The property list is nested more than %1 levels deep.").arg(kMaximumDepth));
  if (value) *value = result;
  return true;
}

QByteArray PropertyList::xmlDataWithValue(const QVariant& value) {
  return PropertyListNodes::xmlData(PropertyListNodes::nodeWithValue(value, 0));
}

QByteArray PropertyList::binaryDataWithValue(const QVariant& value) {
  const PropertyListNodes::NodePtr root(PropertyListNodes::nodeWithValue(value, 0));
  // No node means that nothing in the value could be encoded.
  if (!root) return QByteArray();
  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(root.get(), &bytes, &length);
  // This constructor copies the bytes, which lets the library's buffer be released right after.
  // The length is passed because binary data may contain zero bytes.
  QByteArray data = bytes ? QByteArray(bytes, static_cast<qsizetype>(length)) : QByteArray();
  if (bytes) plist_to_bin_free(bytes);
  return data;
}

// Typed look-ups.

std::optional<double> PropertyList::numberForKey(const QVariantMap& d, const QString& key) {
  const auto it = d.constFind(key);
  if (it == d.constEnd()) return std::nullopt;
  switch (it->typeId()) {
    case QMetaType::Bool:
      // A stored true counts as 1.0, which is how the real and integer look-ups come to accept
      // booleans.
      return it->toBool() ? 1.0 : 0.0;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: {
      const double value = it->toDouble();
      if (!std::isfinite(value)) return std::nullopt;
      return value;
    }
    // A text such as "5" ends here too: QVariant could convert it, but it is not a number by type.
    default:
      return std::nullopt;
  }
}

// `absent` also stands in for an entry of the wrong type or a real that is not finite.
double PropertyList::realForKey(const QVariantMap& d, const QString& key, double absent) {
  return numberForKey(d, key).value_or(absent);
}

std::optional<int32_t> PropertyList::integerForKey(const QVariantMap& d, const QString& key) {
  const auto it = d.constFind(key);
  if (it == d.constEnd()) return std::nullopt;
  // Signed integers are clamped as integers, without a detour through double: 5000000000 becomes
  // 2147483647.
  if (it->typeId() == QMetaType::LongLong || it->typeId() == QMetaType::Int) {
    const qint64 value = it->toLongLong();
    return static_cast<int32_t>(std::clamp<qint64>(value, std::numeric_limits<int32_t>::min(),
                                                   std::numeric_limits<int32_t>::max()));
  }
  const std::optional<double> number = numberForKey(d, key);
  if (!number) return std::nullopt;
  // The fraction is dropped towards zero, so -2.7 gives -2. Clamping must come before the cast,
  // since converting a double outside the 32-bit range is undefined; NaN has already been refused
  // by numberForKey.
  return static_cast<int32_t>(std::clamp(std::trunc(*number), double(std::numeric_limits<int32_t>::min()),
                                         double(std::numeric_limits<int32_t>::max())));
}

int32_t PropertyList::intForKey(const QVariantMap& d, const QString& key) { return integerForKey(d, key).value_or(0); }

// Any number other than zero is true, so 0.5 is true here although intForKey reads it as 0.
bool PropertyList::boolForKey(const QVariantMap& d, const QString& key) { return numberForKey(d, key).value_or(0) != 0; }

QString PropertyList::stringForKey(const QVariantMap& d, const QString& key) {
  const auto it = d.constFind(key);
  if (it == d.constEnd() || it->typeId() != QMetaType::QString) return QString();
  return it->toString();
}

// A missing or wrongly typed entry becomes a non-null string, so callers cannot tell it from a
// stored text by isNull.
QString PropertyList::stringOrEmptyForKey(const QVariantMap& d, const QString& key) {
  const QString value = stringForKey(d, key);
  return value.isNull() ? QString("") : value;
}

QDateTime PropertyList::dateForKey(const QVariantMap& d, const QString& key) {
  const auto it = d.constFind(key);
  // A date stored as text is not parsed; it counts as absent.
  if (it == d.constEnd() || it->typeId() != QMetaType::QDateTime) return QDateTime();
  return it->toDateTime();
}

QByteArray PropertyList::dataForKey(const QVariantMap& d, const QString& key) {
  const auto it = d.constFind(key);
  if (it == d.constEnd() || it->typeId() != QMetaType::QByteArray) return QByteArray();
  return it->toByteArray();
}

// Use optionalDictionaryForKey where a missing dictionary must be told from an empty one.
QVariantMap PropertyList::dictionaryForKey(const QVariantMap& d, const QString& key) {
  return optionalDictionaryForKey(d, key).value_or(QVariantMap());
}

std::optional<QVariantMap> PropertyList::optionalDictionaryForKey(const QVariantMap& d, const QString& key) {
  const auto it = d.constFind(key);
  if (it == d.constEnd() || it->typeId() != QMetaType::QVariantMap) return std::nullopt;
  return it->toMap();
}

QStringList PropertyList::stringsForKey(const QVariantMap& d, const QString& key) {
  QStringList list;
  const auto it = d.constFind(key);
  if (it == d.constEnd() || it->typeId() != QMetaType::QVariantList) return list;
  for (const QVariant& entry : it->toList()) {
    // The order is kept: an array of "a", 1, "b" gives "a", "b".
    if (entry.typeId() == QMetaType::QString) list << entry.toString();
  }
  return list;
}
