#pragma once

#include "Formatter.h"

// Display-only "HH:MM:SS" of elapsed time, in grey.
class ElapsedFormatter : public Formatter {
 public:
  ElapsedFormatter() = default;

  // More than 99 hours: "--:--:--:--". A field out of its range prints as 00.
  QString stringForObjectValue(const QVariant& value) const override;
  StyledText attributedStringForObjectValue(const QVariant& value, const TextAttributes& defaultAttributes) const override;
  // No parsing.
  bool getObjectValue(QVariant* out, const QString& string, QString* error) const override;

 private:
  Color grayColor_{0.4, 0.4, 0.4, 1};
};
