/*
 * Converts between libplist node trees and QVariant trees by recursion, one level of depth per
 * container. valueWithNode() reads nodes without taking ownership of them, while nodeWithValue()
 * builds a new tree whose containers own their entries. xmlData() consumes such a tree and returns
 * its XML text. Both directions stop at kMaximumDepth, but reading fails as a whole where writing
 * only leaves out the entry that is too deep.
 */
#include "PropertyListNodes.h"

#include <QDateTime>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <cstdlib>
#include <limits>

namespace {

// Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
constexpr int64_t kReferenceDateSinceUnixEpoch = 978307200;

}  // namespace

namespace PropertyListNodes {

// The result and the value say different things: false means the nesting is too deep or no
// iterator could be had, and it ends the whole conversion. True with an invalid `*out` means the
// node has no counterpart, and only that entry is skipped.
bool valueWithNode(plist_t node, int depth, QVariant* out) {
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t value = 0;
      plist_get_bool_val(node, &value);
      *out = QVariant(value != 0);
      return true;
    }
    case PLIST_UINT: {
      uint64_t value = 0;
      plist_get_uint_val(node, &value);
      // Stored two's complement: negative integers come back negative.
      *out = QVariant(static_cast<qint64>(value));
      return true;
    }
    case PLIST_REAL: {
      double value = 0;
      plist_get_real_val(node, &value);
      *out = QVariant(value);
      return true;
    }
    case PLIST_STRING: {
      uint64_t length = 0;
      const char* text = plist_get_string_ptr(node, &length);
      *out = QVariant(text ? QString::fromUtf8(text, static_cast<qsizetype>(length)) : QString(""));
      return true;
    }
    case PLIST_DATA: {
      uint64_t length = 0;
      const char* bytes = plist_get_data_ptr(node, &length);
      *out = QVariant(bytes ? QByteArray(bytes, static_cast<qsizetype>(length)) : QByteArray(""));
      return true;
    }
    case PLIST_DATE: {
      int32_t seconds = 0;
      int32_t microseconds = 0;
      plist_get_date_val(node, &seconds, &microseconds);
      // Added up in 64 bits, since the sum in milliseconds does not fit in 32. For example,
      // seconds = -1 and microseconds = 500000 give (978307200 - 1) * 1000 + 500 = 978307199500,
      // half a second before the reference date.
      const int64_t msecs = (kReferenceDateSinceUnixEpoch + seconds) * 1000 + microseconds / 1000;
      *out = QVariant(QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC));
      return true;
    }
    case PLIST_ARRAY: {
      // Only containers are checked: an array at depth 255 is read, and so are plain values in it
      // at depth 256, but another array there fails.
      if (depth >= kMaximumDepth) return false;
      QVariantList list;
      const uint32_t count = plist_array_get_size(node);
      for (uint32_t i = 0; i < count; ++i) {
        QVariant entry;
        if (!valueWithNode(plist_array_get_item(node, i), depth + 1, &entry)) return false;
        if (entry.isValid()) list.append(entry);
      }
      *out = QVariant(list);
      return true;
    }
    case PLIST_DICT: {
      if (depth >= kMaximumDepth) return false;
      QVariantMap map;
      plist_dict_iter iterator = nullptr;
      plist_dict_new_iter(node, &iterator);
      if (!iterator) return false;
      bool ok = true;
      while (ok) {
        char* key = nullptr;
        plist_t entryNode = nullptr;
        plist_dict_next_item(node, iterator, &key, &entryNode);
        // A null entry is how libplist reports the end of the dictionary.
        if (!entryNode) {
          std::free(key);
          break;
        }
        QVariant entry;
        ok = valueWithNode(entryNode, depth + 1, &entry);
        if (ok && entry.isValid() && key) map.insert(QString::fromUtf8(key), entry);
        // libplist allocates a key string for each step, and it is the caller's to free, also when
        // the entry failed to convert.
        std::free(key);
      }
      // Reached after a failed entry too, because the loop ends through `ok` instead of returning
      // from inside.
      std::free(iterator);
      if (!ok) return false;
      *out = QVariant(map);
      return true;
    }
    default:  // keyed-archive identifiers and anything unknown
      *out = QVariant();
      return true;
  }
}

plist_t nodeWithValue(const QVariant& value, int depth) {
  // Here the limit holds for plain values as well: whatever sits at depth 256 gives no node, and
  // its container is still returned without it.
  if (depth >= kMaximumDepth) return nullptr;
  switch (value.typeId()) {
    case QMetaType::QVariantMap: {
      const QVariantMap map = value.toMap();
      plist_t dict = plist_new_dict();
      for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        plist_t entry = nodeWithValue(it.value(), depth + 1);
        // The dictionary takes ownership of the entry, so it must not be freed here.
        if (entry) plist_dict_set_item(dict, it.key().toUtf8().constData(), entry);
      }
      return dict;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
      plist_t array = plist_new_array();
      for (const QVariant& each : value.toList()) {
        plist_t entry = nodeWithValue(each, depth + 1);
        if (entry) plist_array_append_item(array, entry);
      }
      return array;
    }
    case QMetaType::Bool:
      return plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
      // A negative number is stored as its two's complement bits: -1 becomes 18446744073709551615,
      // which valueWithNode() casts back to -1.
      return plist_new_uint(static_cast<uint64_t>(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::ULong:
      return plist_new_uint(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
      return plist_new_real(value.toDouble());
    case QMetaType::QString:
      return plist_new_string(value.toString().toUtf8().constData());
    case QMetaType::QByteArray: {
      const QByteArray bytes = value.toByteArray();
      return plist_new_data(bytes.constData(), static_cast<uint64_t>(bytes.size()));
    }
    case QMetaType::QDateTime: {
      const QDateTime date = value.toDateTime();
      if (!date.isValid()) return nullptr;
      const int64_t msecs = date.toMSecsSinceEpoch() - kReferenceDateSinceUnixEpoch * 1000;
      int64_t seconds = msecs / 1000;
      int64_t remainder = msecs % 1000;
      // Division truncates toward zero, so dates before the reference need a borrow to keep the
      // fraction positive. For -1500 ms, seconds = -1 and remainder = -500 become -2 and 500,
      // which is again -1.5 s.
      if (remainder < 0) {
        remainder += 1000;
        --seconds;
      }
      // The node keeps seconds in 32 bits; a date further away gives no node instead of a wrapped
      // one.
      if (seconds < std::numeric_limits<int32_t>::min() || seconds > std::numeric_limits<int32_t>::max()) return nullptr;
      return plist_new_date(static_cast<int32_t>(seconds), static_cast<int32_t>(remainder * 1000));
    }
    default:
      return nullptr;
  }
}

QByteArray xmlData(plist_t node) {
  // Owning the node from the start frees it on every return path.
  const NodePtr root(node);
  if (!root) return QByteArray();
  char* text = nullptr;
  uint32_t length = 0;
  plist_to_xml(root.get(), &text, &length);
  QByteArray data = text ? QByteArray(text, static_cast<qsizetype>(length)) : QByteArray();
  if (text) plist_to_xml_free(text);
  return data;
}

}  // namespace PropertyListNodes
