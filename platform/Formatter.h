#pragma once

#include "StyledText.h"

#include <QString>
#include <QVariant>

// Turns values into text for display and parses text back.
class Formatter {
 public:
  virtual ~Formatter() = default;

  virtual QString stringForObjectValue(const QVariant& value) const = 0;
  // True when the text gave a value; `error` (may be null) describes a failure.
  virtual bool getObjectValue(QVariant* out, const QString& string, QString* error) const = 0;
  // By default the plain text with the default attributes.
  virtual StyledText attributedStringForObjectValue(const QVariant& value, const TextAttributes& defaultAttributes) const {
    return StyledText(stringForObjectValue(value), defaultAttributes);
  }

 protected:
  // Numbers (booleans among them), as opposed to text and other values.
  static bool isNumber(const QVariant& value) {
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
      default:
        return false;
    }
  }
};
