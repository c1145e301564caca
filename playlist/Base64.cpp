#include "Base64.h"

#include <array>

namespace {

constexpr std::array<int8_t, 256> decodingTable() {
  std::array<int8_t, 256> table{};
  for (auto& entry : table) entry = -1;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
  return table;
}

constexpr std::array<int8_t, 256> kDecoding = decodingTable();

}  // namespace

std::optional<QByteArray> Base64::decodeString(const QString& text) {
  for (const QChar c : text)
    if (c.unicode() > 0x7F) return std::nullopt;
  const QByteArray ascii = text.toLatin1();
  return decode(ascii.constData(), static_cast<std::size_t>(ascii.size()));
}

std::optional<QByteArray> Base64::decode(const char* text, std::size_t length) {
  if (length % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (length > 0 && text[length - 1] == '=') ++padding;
  if (length > 1 && text[length - 2] == '=') ++padding;
  QByteArray bytes(static_cast<qsizetype>(length / 4 * 3 - padding), Qt::Uninitialized);
  char* out = bytes.data();
  for (std::size_t i = 0; i < length; i += 4) {
    const bool last = i + 4 == length;
    int32_t values[4];
    for (std::size_t j = 0; j < 4; ++j) {
      const auto c = static_cast<unsigned char>(text[i + j]);
      if (last && c == '=' && j >= 4 - padding) {
        values[j] = 0;
        continue;
      }
      values[j] = kDecoding[c];
      if (values[j] < 0) return std::nullopt;
    }
    const uint32_t group = (uint32_t(values[0]) << 18) | (uint32_t(values[1]) << 12) | (uint32_t(values[2]) << 6) |
                           uint32_t(values[3]);
    *out++ = char(group >> 16);
    if (!last || padding < 2) *out++ = char((group >> 8) & 0xFF);
    if (!last || padding < 1) *out++ = char(group & 0xFF);
  }
  return bytes;
}

QByteArray Base64::encode(const QByteArray& data) {
  QByteArray text(static_cast<qsizetype>(encodedSize(static_cast<std::size_t>(data.size()))), Qt::Uninitialized);
  encode(data.constData(), static_cast<std::size_t>(data.size()), text.data());
  return text;
}

void Base64::encode(const char* data, std::size_t size, char* out) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const uint32_t group = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
    *out++ = alphabet[group >> 18];
    *out++ = alphabet[(group >> 12) & 63];
    *out++ = alphabet[(group >> 6) & 63];
    *out++ = alphabet[group & 63];
  }
  if (i < size) {
    const bool two = i + 1 < size;
    const uint32_t group = (uint32_t(bytes[i]) << 16) | (two ? uint32_t(bytes[i + 1]) << 8 : 0);
    *out++ = alphabet[group >> 18];
    *out++ = alphabet[(group >> 12) & 63];
    *out++ = two ? alphabet[(group >> 6) & 63] : '=';
    *out++ = '=';
  }
}
