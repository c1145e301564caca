#pragma once

// The switcher protocol's datagram header and its 15-bit packet ids.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace switcher {

// Flags, as the five high bits of the first byte.
enum PacketFlag : uint8_t {
  kFlagAckRequest = 0x01,         // reliable: the receiver acks it
  kFlagSyn = 0x02,                // hello, accept, reject, close
  kFlagIsRetransmit = 0x04,
  kFlagRetransmitRequest = 0x08,  // "send this id and all that follow again"
  kFlagAck = 0x10,                // `ackedId` is valid (cumulative)
};

constexpr size_t kHeaderSize = 12;
constexpr size_t kMaxPacketSize = 1422;     // the largest a switcher accepts
constexpr size_t kMaxSendPacketSize = 1416;  // the largest we send
constexpr size_t kMaxLengthField = 0x7FF;    // 11 bits
constexpr uint16_t kPacketIdModulo = 0x8000;

struct PacketHeader {
  uint8_t flags = 0;  // PacketFlag bits
  uint16_t length = kHeaderSize;  // the whole datagram, header included
  uint16_t sessionId = 0;
  uint16_t ackedId = 0;
  uint16_t retransmitFromId = 0;
  uint16_t unknown = 0;
  uint16_t packetId = 0;  // reliable packets only
  friend bool operator==(const PacketHeader&, const PacketHeader&) = default;
};

// The header of a received datagram; empty when it is shorter than a header or its length field
// differs from the datagram's size.
std::optional<PacketHeader> decodeHeader(std::span<const uint8_t> datagram);
void encodeHeader(const PacketHeader& header, uint8_t* out);  // writes kHeaderSize bytes

// SYN payloads (8 bytes; the first is the opcode).
enum class SynOpcode : uint8_t { Open = 1, Accept = 2, Reject = 3, Close = 4, Closed = 5 };
constexpr size_t kSynPayloadSize = 8;

// 15-bit ids: the next one wraps 0x7FFF to 0.
constexpr uint16_t nextPacketId(uint16_t id) { return uint16_t((id + 1) % kPacketIdModulo); }
// How far `to` lies ahead of `from` (negative: behind), across the wrap, in -0x4000..0x3FFF.
int packetIdDistance(uint16_t from, uint16_t to);
// Whether a cumulative ack of `acked` covers `id` (the id is at or before it within half the range).
bool isPacketIdCoveredByAck(uint16_t id, uint16_t acked);
// Ids as a switcher may write them: 0x8000 stands for 0.
constexpr uint16_t normalisedPacketId(uint16_t id) { return uint16_t(id % kPacketIdModulo); }

}  // namespace switcher
