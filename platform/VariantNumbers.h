/*
 * Sorts a variant by its stored type alone, never by trying a conversion, so a QString "12" is not
 * a number.
 */
#pragma once

#include <QMetaType>
#include <QVariant>

// Numbers, booleans among them, as opposed to text and other values.
inline bool isNumberVariant(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Float:
    case QMetaType::Double:
      return true;
    // An invalid variant ends here too, as does QChar, whose type id differs from Char.
    default:
      return false;
  }
}
