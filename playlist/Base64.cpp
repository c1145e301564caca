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
  QByteArray bytes;
  bytes.reserve(static_cast<qsizetype>(length / 4 * 3));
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
    bytes.append(char(group >> 16));
    if (!last || padding < 2) bytes.append(char((group >> 8) & 0xFF));
    if (!last || padding < 1) bytes.append(char(group & 0xFF));
  }
  return bytes;
}

QByteArray Base64::encode(const QByteArray& data) { return data.toBase64(); }
