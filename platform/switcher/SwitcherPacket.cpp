/*
 * Converts the 12-byte datagram header to and from big-endian bytes and compares packet ids across
 * their wrap.
 */
#include "SwitcherPacket.h"

namespace switcher {

namespace {

uint16_t readU16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
void writeU16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v & 0xFF);
}

}  // namespace

std::optional<PacketHeader> decodeHeader(std::span<const uint8_t> datagram) {
  if (datagram.size() < kHeaderSize) return std::nullopt;
  const uint8_t* p = datagram.data();
  PacketHeader header;
  // Flags and length share two bytes: 0x80 0x0C gives flags 0x10 and length 12.
  header.flags = uint8_t(p[0] >> 3);
  header.length = uint16_t(((p[0] & 0x07) << 8) | p[1]);
  if (header.length != datagram.size()) return std::nullopt;
  header.sessionId = readU16(p + 2);
  header.ackedId = readU16(p + 4);
  header.retransmitFromId = readU16(p + 6);
  header.unknown = readU16(p + 8);
  header.packetId = readU16(p + 10);
  return header;
}

void encodeHeader(const PacketHeader& header, uint8_t* out) {
  // Only 11 length bits fit: 0x800 would be written as 0, so callers must stay within
  // kMaxLengthField.
  out[0] = uint8_t((header.flags << 3) | ((header.length >> 8) & 0x07));
  out[1] = uint8_t(header.length & 0xFF);
  writeU16(out + 2, header.sessionId);
  writeU16(out + 4, header.ackedId);
  writeU16(out + 6, header.retransmitFromId);
  writeU16(out + 8, header.unknown);
  writeU16(out + 10, header.packetId);
}

int packetIdDistance(uint16_t from, uint16_t to) {
  // The mask brings a negative difference into 0..0x7FFF: from 0x7FFF to 1 gives 2. The reverse
  // gives 0x7FFE, which the next line turns into -2.
  int d = (int(normalisedPacketId(to)) - int(normalisedPacketId(from))) & (kPacketIdModulo - 1);
  if (d >= int(kPacketIdModulo / 2)) d -= int(kPacketIdModulo);
  return d;
}

// Ids exactly 0x4000 apart count as not covered.
bool isPacketIdCoveredByAck(uint16_t id, uint16_t acked) { return packetIdDistance(id, acked) >= 0; }

}  // namespace switcher
