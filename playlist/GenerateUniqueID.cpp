#include "GenerateUniqueID.h"

#include <QRandomGenerator>

#include <array>

QString GenerateUniqueID::generateUniqueID() {
  // The system's source seeds one generator per thread: asked for each identifier, it costs a
  // long playlist's reading more than its files do.
  thread_local QRandomGenerator64 generator = [] {
    std::array<quint32, 8> seed{};
    QRandomGenerator::system()->fillRange(seed.data(), seed.size());
    return QRandomGenerator64(seed.data(), seed.size());
  }();
  const std::array<quint64, 2> words{generator.generate64(), generator.generate64()};
  std::array<unsigned char, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(words[i / 8] >> (8 * (i % 8)));
  // A version 4 (random) UUID of the RFC 4122 variant, written upper-case: 8-4-4-4-12 digits.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
  static constexpr char kDigits[] = "0123456789ABCDEF";
  QString text(36, QLatin1Char('-'));
  QChar* out = text.data();
  std::size_t at = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) ++at;
    out[at++] = QLatin1Char(kDigits[bytes[i] >> 4]);
    out[at++] = QLatin1Char(kDigits[bytes[i] & 0x0f]);
  }
  return text;
}
