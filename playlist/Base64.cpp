#include "Base64.h"

#include <array>
#include <cstring>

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
  if (length == 0) return QByteArray("");
  std::size_t padding = 0;
  if (text[length - 1] == '=') ++padding;
  if (text[length - 2] == '=') ++padding;
  QByteArray bytes(static_cast<qsizetype>(length / 4 * 3 - padding), Qt::Uninitialized);
  auto* out = reinterpret_cast<unsigned char*>(bytes.data());
  const auto* in = reinterpret_cast<const unsigned char*>(text);
  // Every group but the last: four alphabet characters; one invalid character makes the OR
  // of the values negative.
  const std::size_t fullGroups = length / 4 - 1;
  for (std::size_t g = 0; g < fullGroups; ++g, in += 4, out += 3) {
    const int32_t a = kDecoding[in[0]], b = kDecoding[in[1]], c = kDecoding[in[2]], d = kDecoding[in[3]];
    if ((a | b | c | d) < 0) return std::nullopt;
    const uint32_t group = (uint32_t(a) << 18) | (uint32_t(b) << 12) | (uint32_t(c) << 6) | uint32_t(d);
    out[0] = static_cast<unsigned char>(group >> 16);
    out[1] = static_cast<unsigned char>(group >> 8);
    out[2] = static_cast<unsigned char>(group);
  }
  int32_t values[4];
  for (std::size_t j = 0; j < 4; ++j) {
    values[j] = j >= 4 - padding ? 0 : kDecoding[in[j]];
    if (values[j] < 0) return std::nullopt;
  }
  const uint32_t group = (uint32_t(values[0]) << 18) | (uint32_t(values[1]) << 12) | (uint32_t(values[2]) << 6) |
                         uint32_t(values[3]);
  *out++ = static_cast<unsigned char>(group >> 16);
  if (padding < 2) *out++ = static_cast<unsigned char>(group >> 8);
  if (padding < 1) *out++ = static_cast<unsigned char>(group);
  return bytes;
}

QByteArray Base64::encode(const QByteArray& data) {
  QByteArray text(static_cast<qsizetype>(encodedSize(static_cast<std::size_t>(data.size()))), Qt::Uninitialized);
  encode(data.constData(), static_cast<std::size_t>(data.size()), text.data());
  return text;
}

void Base64::encode(const char* data, std::size_t size, char* out) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Two characters for every 12 bits.
  static const auto pairs = [] {
    std::array<char, 8192> table{};
    for (int i = 0; i < 4096; ++i) {
      table[std::size_t(2 * i)] = alphabet[i >> 6];
      table[std::size_t(2 * i + 1)] = alphabet[i & 63];
    }
    return table;
  }();
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3, out += 4) {
    const uint32_t group = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
    std::memcpy(out, &pairs[std::size_t(group >> 12) * 2], 2);
    std::memcpy(out + 2, &pairs[std::size_t(group & 0xFFF) * 2], 2);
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
