/*
 * Converts between bytes and base64 text with lookup tables that take two characters, or 12 bits,
 * at a time. Decoding first works out the output size from the length and the padding, then runs
 * one template that either writes the bytes or only checks the characters, so decode and isValid
 * follow the same rules. Bad characters in the full groups are gathered in a flag that is examined
 * after the loop. The last group is handled separately, because padding is allowed only there.
 */
#include "Base64.h"

#include <array>
#include <cstring>

namespace {

// Bytes outside the alphabet, '=' included, map to -1, so one sign test finds them. 'A' gives 0
// and '/' gives 63.
constexpr std::array<int8_t, 256> decodingTable() {
  std::array<int8_t, 256> table{};
  for (auto& entry : table) entry = -1;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
  return table;
}

constexpr std::array<int8_t, 256> kDecoding = decodingTable();

// The 12 bits of two characters, indexed by the two bytes as they lie in memory; kBadPair when
// either is not of the alphabet.
constexpr uint16_t kBadPair = 0x8000;

// Built on first use and then shared; it takes 128 KB. Valid entries reach at most 0xFFF, so the
// kBadPair bit can't be mistaken for data.
const std::array<uint16_t, 65536>& pairTable() {
  static const auto table = [] {
    std::array<uint16_t, 65536> pairs{};
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      unsigned char bytes[2];
      const auto index = static_cast<uint16_t>(i);
      // Copying the index bytes as they lie in memory matches how decodeText loads a pair, so the
      // table works in either byte order.
      std::memcpy(bytes, &index, 2);
      const int32_t a = kDecoding[bytes[0]], b = kDecoding[bytes[1]];
      // "TW" is 19 and 22, which gives 19 * 64 + 22 = 1238.
      pairs[i] = (a < 0 || b < 0) ? kBadPair : static_cast<uint16_t>((a << 6) | b);
    }
    return pairs;
  }();
  return table;
}

// The decoded length of a text of strict base64, or none.
std::optional<std::size_t> decodedLength(const char* text, std::size_t length) {
  // A length that passes this and the next test is at least 4, so the reads from the end below
  // stay inside the text.
  if (length % 4 != 0) return std::nullopt;
  if (length == 0) return 0;
  std::size_t padding = 0;
  if (text[length - 1] == '=') ++padding;
  if (text[length - 2] == '=') ++padding;
  // "TWFu" gives 3 bytes, "TWE=" gives 2 and "TQ==" gives 1.
  return length / 4 * 3 - padding;
}

// Checks a text whose length decodedLength accepted, and writes its bytes to `out` when given.
template <bool Write>
bool decodeText(const char* text, std::size_t length, unsigned char* out) {
  // Without this return the group count below would wrap around for an empty text.
  if (length == 0) return true;
  const auto& pairs = pairTable();
  const auto* in = reinterpret_cast<const unsigned char*>(text);
  // Every group but the last: four alphabet characters, two pairs of 12 bits.
  const std::size_t fullGroups = length / 4 - 1;
  uint16_t bad = 0;
  for (std::size_t g = 0; g < fullGroups; ++g, in += 4) {
    uint16_t first, second;
    std::memcpy(&first, in, 2);
    std::memcpy(&second, in + 2, 2);
    const uint16_t high = pairs[first], low = pairs[second];
    // Collected without a branch in the loop; the bad bit of a single pair survives to the end.
    bad |= high | low;
    if constexpr (Write) {
      // "TWFu" has the pairs 0x4D6 and 0x16E, which join to 0x4D616E, the bytes of "Man".
      const uint32_t group = (uint32_t(high) << 12) | low;
      out[0] = static_cast<unsigned char>(group >> 16);
      out[1] = static_cast<unsigned char>(group >> 8);
      out[2] = static_cast<unsigned char>(group);
      out += 3;
    }
  }
  // Bytes may already have been written when this fails; decode then drops its whole buffer.
  if (bad & kBadPair) return false;
  const std::size_t padding = (in[3] == '=') + (in[2] == '=');
  int32_t values[4];
  for (std::size_t j = 0; j < 4; ++j) {
    // Only the last places count as padding. In "AB=C" one '=' is counted, the place that is
    // skipped is the 'C', and the '=' itself is then rejected as a character.
    values[j] = j >= 4 - padding ? 0 : kDecoding[in[j]];
    if (values[j] < 0) return false;
  }
  if constexpr (Write) {
    const uint32_t group = (uint32_t(values[0]) << 18) | (uint32_t(values[1]) << 12) | (uint32_t(values[2]) << 6) |
                           uint32_t(values[3]);
    *out++ = static_cast<unsigned char>(group >> 16);
    // Two bytes for one '=' and one byte for two, the same size that decodedLength promised.
    if (padding < 2) *out++ = static_cast<unsigned char>(group >> 8);
    if (padding < 1) *out++ = static_cast<unsigned char>(group);
  }
  return true;
}

}  // namespace

std::optional<QByteArray> Base64::decodeString(const QString& text) {
  // Tested before toLatin1, which replaces characters it can't represent and would hide them from
  // the decoder.
  for (const QChar c : text)
    if (c.unicode() > 0x7F) return std::nullopt;
  const QByteArray ascii = text.toLatin1();
  return decode(ascii.constData(), static_cast<std::size_t>(ascii.size()));
}

std::optional<QByteArray> Base64::decode(const char* text, std::size_t length) {
  const std::optional<std::size_t> size = decodedLength(text, length);
  if (!size) return std::nullopt;
  // An empty text is valid and gives an empty array, as distinct from none.
  if (*size == 0 && length == 0) return QByteArray("");
  QByteArray bytes(static_cast<qsizetype>(*size), Qt::Uninitialized);
  if (!decodeText<true>(text, length, reinterpret_cast<unsigned char*>(bytes.data()))) return std::nullopt;
  return bytes;
}

bool Base64::isValid(const char* text, std::size_t length) {
  if (!decodedLength(text, length)) return false;
  // Blocks of 64 characters before the last group, by comparisons the compiler makes wide.
  const auto* in = reinterpret_cast<const unsigned char*>(text);
  std::size_t done = 0;
  uint8_t bad = 0;
  // Always leaves at least four characters, so the padding reaches decodeText. A length of 132
  // checks 128 here and leaves 4; a length of 64 leaves everything. Steps of 64 keep the rest on a
  // group boundary.
  for (; length >= 4 && done + 64 <= length - 4; done += 64) {
    for (std::size_t i = 0; i < 64; ++i) {
      const unsigned char c = in[done + i];
      // Setting bit 0x20 folds capitals onto small letters. The unsigned subtraction wraps for
      // bytes below the range, so one comparison tests both ends.
      const bool ok = uint8_t((c | 0x20) - 'a') < 26 || uint8_t(c - '0') < 10 || c == '+' || c == '/';
      bad |= uint8_t(!ok);
    }
  }
  if (bad) return false;
  return decodeText<false>(text + done, length - done, nullptr);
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
      // Entry i holds the two characters for its 12 bits; entry 1238 holds "TW".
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
  // One or two bytes remain and are filled up with zero bits: "M" becomes "TQ==" and "Ma" becomes
  // "TWE=".
  if (i < size) {
    const bool two = i + 1 < size;
    const uint32_t group = (uint32_t(bytes[i]) << 16) | (two ? uint32_t(bytes[i + 1]) << 8 : 0);
    *out++ = alphabet[group >> 18];
    *out++ = alphabet[(group >> 12) & 63];
    *out++ = two ? alphabet[(group >> 6) & 63] : '=';
    *out++ = '=';
  }
}
