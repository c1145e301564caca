#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Base64 of RFC 4648 (standard alphabet, padded, no line breaks).
class Base64 {
 public:
  // The bytes of `text`; none when it holds anything but the alphabet and its padding, or its
  // length is not a multiple of four.
  static std::optional<QByteArray> decodeString(const QString& text);
  static std::optional<QByteArray> decode(const char* text, std::size_t length);
  // Whether decode would give bytes, found without making them.
  static bool isValid(const char* text, std::size_t length);
  static QByteArray encode(const QByteArray& data);
  // Writes the text of `size` bytes to `out`, which holds encodedSize(size) characters.
  static std::size_t encodedSize(std::size_t size) { return (size + 2) / 3 * 4; }
  static void encode(const char* data, std::size_t size, char* out);
};
