#pragma once

#include <QByteArray>
#include <QString>

#include <pugixml.hpp>

#include <cstdint>
#include <memory>
#include <optional>

// The texts of the XML playlist: fixed-point numbers in the "C" locale, the readers' number and
// boolean rules, and the parse that keeps blank-only texts.
class XMLPlaylistCoding {
 public:
  // `value` with `fractionDigits` digits after a point, as printf's "%.Nf" in the "C" locale.
  static QString fixed(double value, int fractionDigits);
  static const char* fixedText(double value, int fractionDigits, char (&buffer)[512]);

  // The leading number of `text` after blanks and an optional sign, as a 32-bit real widened;
  // 0 when there is none. `finite` (when given) is false for a value that is not a finite
  // single-precision number.
  static double floatValue(const char* text, bool* finite = nullptr);
  static double doubleValue(const char* text, bool* finite = nullptr);
  // The leading integer after blanks and an optional sign, clamped to the type; 0 when none.
  static int32_t intValue(const char* text);
  static int64_t longLongValue(const char* text);
  // True for "true" in any case or exactly "1".
  static bool readsAsTrue(const char* text);
  // True when, after leading blanks, a sign and zeros, the text begins with Y, y, T, t or 1 to 9.
  static bool boolValue(const char* text);

  // The parse of both readers: well-formed XML 1.0, blank-only texts kept.
  static unsigned int parseOptions();
  // Parses `data`; none, with the parser's reason in `error`, when it is not well-formed or has
  // no root element.
  static std::unique_ptr<pugi::xml_document> parse(const QByteArray& data, QString* error);
  // The text of `element`'s first child named `name`; `found` tells whether there is one.
  static const char* childText(const pugi::xml_node& element, const char* name, bool* found = nullptr);
  static QString qstring(const char* text) { return QString::fromUtf8(text); }
};
