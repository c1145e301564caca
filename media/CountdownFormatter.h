#pragma once

#include "Formatter.h"

// Display-only "HH:MM:SS" of the time left: red under 10 s, orange under 30 s, else grey.
class CountdownFormatter : public Formatter {
 public:
  CountdownFormatter() = default;

  // Not a number, or 0: "00:00:00"; more than 99 hours: "--:--:--". No sign.
  QString stringForObjectValue(const QVariant& value) const override;
  StyledText attributedStringForObjectValue(const QVariant& value, const TextAttributes& defaultAttributes) const override;
  // No parsing.
  bool getObjectValue(QVariant* out, const QString& string, QString* error) const override;

  // Characters to fade: 5 for text starting "00:00", else the leading '0' and ':' characters,
  // none when the text is nothing else.
  static qsizetype fadedLength(const QString& text);

 private:
  Color greenColor_{0, 0.8, 0, 1};
  Color redColor_{1, 0, 0, 1};
  Color orangeColor_{1, 0.5, 0, 1};
  Color grayColor_{0.4, 0.4, 0.4, 1};
};
