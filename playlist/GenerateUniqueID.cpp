#include "GenerateUniqueID.h"

#include <QRandomGenerator>
#include <QUuid>

#include <array>

QString GenerateUniqueID::generateUniqueID() {
  // The system's source seeds one generator per thread: asked for each identifier, it costs a
  // long playlist's reading more than its files do.
  thread_local QRandomGenerator64 generator = [] {
    std::array<quint32, 8> seed{};
    QRandomGenerator::system()->fillRange(seed.data(), seed.size());
    return QRandomGenerator64(seed.data(), seed.size());
  }();
  std::array<quint64, 2> words{generator.generate64(), generator.generate64()};
  std::array<char, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(words[i / 8] >> (8 * (i % 8)));
  // A version 4 (random) UUID of the RFC 4122 variant.
  bytes[6] = char((bytes[6] & 0x0f) | 0x40);
  bytes[8] = char((bytes[8] & 0x3f) | 0x80);
  return QUuid::fromRfc4122(QByteArrayView(bytes.data(), qsizetype(bytes.size())))
      .toString(QUuid::WithoutBraces)
      .toUpper();
}
