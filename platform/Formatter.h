#pragma once

#include "VariantNumbers.h"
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
  static bool isNumber(const QVariant& value) { return isNumberVariant(value); }
};
