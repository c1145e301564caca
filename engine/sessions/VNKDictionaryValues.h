#pragma once

#include "VariantNumbers.h"
#include <QMetaType>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

// Typed readers of dictionary values. A value of the wrong kind reads as absent.
namespace VNKDictionaryValues {

inline bool isNumber(const QVariant& value) { return isNumberVariant(value); }

inline bool contains(const QVariantMap& dictionary, const QString& key) { return dictionary.contains(key); }

// The number under `key` as a double.
inline std::optional<double> number(const QVariantMap& dictionary, const QString& key) {
  const auto found = dictionary.constFind(key);
  if (found == dictionary.constEnd() || !isNumber(*found)) return std::nullopt;
  return found->toDouble();
}

// The number under `key` as a whole number: fractions dropped toward zero, not-a-number 0, and
// values beyond the 64-bit range held at its ends.
inline std::optional<int64_t> integer(const QVariantMap& dictionary, const QString& key) {
  const auto found = dictionary.constFind(key);
  if (found == dictionary.constEnd() || !isNumber(*found)) return std::nullopt;
  switch (found->typeId()) {
    case QMetaType::Float:
    case QMetaType::Double: {
      const double d = found->toDouble();
      if (std::isnan(d)) return 0;
      if (d >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
      if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
      return int64_t(d);
    }
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
      const qulonglong u = found->toULongLong();
      return u > qulonglong(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max() : int64_t(u);
    }
    default:
      return int64_t(found->toLongLong());
  }
}

// The whole number under `key` held within 32 bits, or `fallback` without one.
inline int32_t int32Value(const QVariantMap& dictionary, const QString& key, int32_t fallback = 0) {
  const std::optional<int64_t> value = integer(dictionary, key);
  if (!value) return fallback;
  if (*value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (*value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return int32_t(*value);
}

// True for a true boolean or a non-zero number under `key`.
inline bool boolValue(const QVariantMap& dictionary, const QString& key) {
  const auto found = dictionary.constFind(key);
  if (found == dictionary.constEnd() || !isNumber(*found)) return false;
  if (found->typeId() == QMetaType::Bool) return found->toBool();
  return found->toDouble() != 0;
}

inline std::optional<QUrl> url(const QVariantMap& dictionary, const QString& key) {
  const auto found = dictionary.constFind(key);
  if (found == dictionary.constEnd() || found->typeId() != QMetaType::QUrl) return std::nullopt;
  return found->toUrl();
}

// The text under `key`, or the empty string.
inline QString string(const QVariantMap& dictionary, const QString& key) {
  const auto found = dictionary.constFind(key);
  if (found == dictionary.constEnd() || found->typeId() != QMetaType::QString) return QString();
  return found->toString();
}

}  // namespace VNKDictionaryValues
