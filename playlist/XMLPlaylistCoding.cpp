/*
 * Reads and writes the numbers, flags and elements of XML playlists. Numbers use the standard
 * character conversions, so the decimal sign is a point in every locale. Reading is lenient: a
 * number is taken from the front of the text and what follows it is ignored. Element texts from
 * childText can be passed straight to these readers.
 */
#include "XMLPlaylistCoding.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

const char* skipBlanks(const char* text) {
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') ++text;
  return text;
}

// "12.5abc" gives 12.5. A text without a number gives 0 and still counts as finite; only an
// out-of-range, infinite or NaN value clears the flag.
template <typename Real>
Real leadingReal(const char* text, bool* finite) {
  text = skipBlanks(text);
  // std::from_chars does not accept a leading plus sign.
  if (*text == '+') ++text;
  Real value = 0;
  const char* end = text + std::strlen(text);
  const auto result = std::from_chars(text, end, value, std::chars_format::general);
  bool ok = true;
  // This covers numbers too large as well as too close to zero for the type.
  if (result.ec == std::errc::result_out_of_range) {
    ok = false;
    value = 0;
  } else if (result.ec != std::errc()) {
    value = 0;
  } else if (!std::isfinite(value)) {
    // Texts such as "inf" and "nan" parse successfully; the value is returned as it is, and only
    // the flag warns the caller.
    ok = false;
  }
  if (finite) *finite = ok;
  return value;
}

// Negative numbers are built downwards from 0, because the minimum has no positive counterpart in
// the type. Too many digits give the nearest limit.
template <typename Integer>
Integer leadingInteger(const char* text) {
  text = skipBlanks(text);
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  constexpr Integer kMax = std::numeric_limits<Integer>::max();
  constexpr Integer kMin = std::numeric_limits<Integer>::min();
  Integer value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    const int digit = *text - '0';
    if (!negative) {
      // Tested before multiplying, as signed overflow is undefined. For 32 bits, 214748364
      // followed by 7 still fits, while an 8 returns the maximum.
      if (value > (kMax - digit) / 10) return kMax;
      value = value * 10 + digit;
    } else {
      if (value < (kMin + digit) / 10) return kMin;
      value = value * 10 - digit;
    }
  }
  return value;
}

}  // namespace

const char* XMLPlaylistCoding::fixedText(double value, int fractionDigits, char (&buffer)[512]) {
  // One byte is kept for the terminator. The largest double has 309 digits before the point, so
  // about 200 fraction digits fit beside it; a failed conversion leaves an empty text.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer - 1, value, std::chars_format::fixed, fractionDigits);
  *(result.ec == std::errc() ? result.ptr : buffer) = '\0';
  return buffer;
}

QString XMLPlaylistCoding::fixed(double value, int fractionDigits) {
  char buffer[512];
  return QString::fromLatin1(fixedText(value, fractionDigits, buffer));
}

// Parsed in single precision and then widened, so "0.1" gives about 0.100000001, and "1e39" is out
// of range although a double could hold it.
double XMLPlaylistCoding::floatValue(const char* text, bool* finite) {
  return static_cast<double>(leadingReal<float>(text, finite));
}

double XMLPlaylistCoding::doubleValue(const char* text, bool* finite) { return leadingReal<double>(text, finite); }

int32_t XMLPlaylistCoding::intValue(const char* text) { return leadingInteger<int32_t>(text); }

int64_t XMLPlaylistCoding::longLongValue(const char* text) { return leadingInteger<int64_t>(text); }

// Stricter than boolValue: blanks are not skipped, so " 1" and "01" are false.
bool XMLPlaylistCoding::readsAsTrue(const char* text) {
  return std::strcmp(text, "1") == 0 || QString::fromUtf8(text).toLower() == QLatin1String("true");
}

// Only the first character after blanks, one sign and leading zeros decides: "007" and "yes" are
// true, "0" and "no" false, and so is "0.5", which stops at the point.
bool XMLPlaylistCoding::boolValue(const char* text) {
  text = skipBlanks(text);
  if (*text == '+' || *text == '-') ++text;
  while (*text == '0') ++text;
  const char c = *text;
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// Keeps a text of blanks alone when it is the sole content of its element; by default pugixml
// would drop it.
unsigned int XMLPlaylistCoding::parseOptions() { return pugi::parse_default | pugi::parse_ws_pcdata_single; }

// The document works on its own copy of the data, so `data` may go away afterwards. Null means
// failure.
std::unique_ptr<pugi::xml_document> XMLPlaylistCoding::parse(const QByteArray& data, QString* error) {
  auto document = std::make_unique<pugi::xml_document>();
  const pugi::xml_parse_result result =
      document->load_buffer(data.constData(), static_cast<std::size_t>(data.size()), parseOptions(), pugi::encoding_utf8);
  if (!result) {
    if (error)
      *error = QStringLiteral("The playlist is not well-formed XML: %1 at byte %2.")
                   .arg(QString::fromUtf8(result.description()))
                   .arg(result.offset);
    return nullptr;
  }
  if (!document->document_element()) {
    if (error) *error = QStringLiteral("The playlist has no root element.");
    return nullptr;
  }
  return document;
}

// The text belongs to the document and must not be used after it is gone. A missing child gives an
// empty text, not null, so only `found` tells it from an empty element; of several children with
// the name, the first counts.
const char* XMLPlaylistCoding::childText(const pugi::xml_node& element, const char* name, bool* found) {
  const pugi::xml_node child = element.child(name);
  if (found) *found = static_cast<bool>(child);
  return child.text().get();
}
