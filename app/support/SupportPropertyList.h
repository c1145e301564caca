#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

#include <optional>

// XML property lists of the support folder, as Qt values: dictionaries are QVariantMap (keys in
// sorted order) or an ordered list of pairs, arrays QVariantList, and strings, integers, reals,
// booleans, dates and data the matching QVariant types. Values of other types (null among them)
// are left out.
namespace SupportPropertyList {

using OrderedDictionary = QList<QPair<QString, QVariant>>;

// The XML encoding of `value`; empty when nothing of it can be encoded.
QByteArray xmlData(const QVariant& value);
// A dictionary whose keys keep the order given.
QByteArray xmlData(const OrderedDictionary& dictionary);
// Reads a property list, XML or binary; none when `data` is not one. Dictionaries come back as
// QVariantMap.
std::optional<QVariant> valueWithData(const QByteArray& data);
// Writes `data` to `path` through a temporary file renamed into place; false when that failed.
bool writeAtomically(const QString& path, const QByteArray& data);

}  // namespace SupportPropertyList
