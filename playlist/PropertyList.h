#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <optional>

// Property lists in their binary and XML encodings, as Qt values: a dictionary is a QVariantMap,
// an array a QVariantList, and strings, integers (64-bit), reals, booleans, dates (UTC) and data
// the matching QVariant types. Identifiers of keyed archives are no playlist value and are left
// out. The old OpenStep text encoding is not read.
class PropertyList {
 public:
  // Dictionaries and arrays deeper than this make the data unreadable.
  static constexpr int kMaximumDepth = 256;

  // Parses `data` into `value`; false, with the reason in `error`, when it is no property list.
  static bool propertyListWithData(const QByteArray& data, QVariant* value, QString* error);
  // The encodings of `value`; values of other types are left out. Empty when nothing is left.
  static QByteArray xmlDataWithValue(const QVariant& value);
  static QByteArray binaryDataWithValue(const QVariant& value);

  // Typed look-ups in a parsed dictionary. A value counts only with the type the key calls for;
  // booleans and numbers are read by their value, whichever of the two is stored, and reals that
  // are not finite count as absent.
  static std::optional<double> numberForKey(const QVariantMap& dictionary, const QString& key);
  static double realForKey(const QVariantMap& dictionary, const QString& key, double absent);
  // Clamped to the 32-bit range.
  static std::optional<int32_t> integerForKey(const QVariantMap& dictionary, const QString& key);
  static int32_t intForKey(const QVariantMap& dictionary, const QString& key);  // 0 when absent
  static bool boolForKey(const QVariantMap& dictionary, const QString& key);    // false when absent
  static QString stringForKey(const QVariantMap& dictionary, const QString& key);  // null when absent
  static QString stringOrEmptyForKey(const QVariantMap& dictionary, const QString& key);
  static QDateTime dateForKey(const QVariantMap& dictionary, const QString& key);  // invalid when absent
  static QByteArray dataForKey(const QVariantMap& dictionary, const QString& key);  // null when absent
  static QVariantMap dictionaryForKey(const QVariantMap& dictionary, const QString& key);  // empty when absent
  static std::optional<QVariantMap> optionalDictionaryForKey(const QVariantMap& dictionary, const QString& key);
  // The string entries of an array; other entries are skipped.
  static QStringList stringsForKey(const QVariantMap& dictionary, const QString& key);
};
