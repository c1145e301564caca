/*
 * Checks the arithmetic on packet numbers and the codec for packet headers. The number tests run
 * tables of pairs through the step, distance and ack coverage functions, including the wrap from
 * 0x7FFF to 0. The header tests decode literal datagrams, compare the result with an expected
 * PacketHeader and encode that header again. They then feed in datagrams whose length field
 * disagrees with their size and expect no result.
 */
#include "SwitcherPacket.h"

#include <gtest/gtest.h>

#include <vector>

using namespace switcher;

namespace {

std::vector<uint8_t> bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(uint8_t(v));
  return out;
}

TEST(SwitcherPacketId, NextWrapsAtFifteenBits) {
  struct Row { uint16_t id, next; };
  for (const Row& row : {Row{0, 1}, Row{1, 2}, Row{0x7FFE, 0x7FFF}, Row{0x7FFF, 0}}) {
    EXPECT_EQ(nextPacketId(row.id), row.next) << row.id;
  }
}

TEST(SwitcherPacketId, DistanceCoverageAndWrap) {
  struct Row {
    uint16_t from, to;
    int distance;
    bool toCoversFrom;  // a cumulative ack of `to` covers `from`
  };
  // A distance is the difference modulo 0x8000, brought into the range -0x4000 to 0x3FFF. From
  // 0x7FF0 to 0x0010 the plain difference is -0x7FE0, which becomes 0x20. An ack covers a number
  // when the distance to the ack is zero or more.
  const Row rows[] = {
      {5, 5, 0, true},
      {5, 6, 1, true},
      {6, 5, -1, false},
      {0x7FFF, 0, 1, true},        // ahead across the wrap
      {0, 0x7FFF, -1, false},      // behind across the wrap
      {0x7FF0, 0x0010, 0x20, true},
      {0x0010, 0x7FF0, -0x20, false},
      {0, 0x3FFF, 0x3FFF, true},   // the far edge of "ahead"
      {0, 0x4000, -0x4000, false}, // half the range away counts as behind
      {0x7FFF, 0x8000, 1, true},   // 0x8000 read as 0
      {0x8000, 0, 0, true},
      {0x8000, 1, 1, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << row.from << " -> " << row.to);
    EXPECT_EQ(packetIdDistance(row.from, row.to), row.distance);
    EXPECT_EQ(isPacketIdCoveredByAck(row.from, row.to), row.toCoversFrom);
  }
  EXPECT_EQ(normalisedPacketId(0x8000), 0);
  EXPECT_EQ(normalisedPacketId(0x8005), 5);
  EXPECT_EQ(normalisedPacketId(0x7FFF), 0x7FFF);
}

TEST(SwitcherPacketHeader, DecodesAndReencodesEachKind) {
  struct Row {
    const char* label;
    std::vector<uint8_t> datagram;
    PacketHeader header;
  };
  const std::vector<Row> rows = {
      {"client hello", bytes({0x10, 0x14, 0x12, 0x34, 0, 0, 0, 0, 0, 0x3a, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}),
       {kFlagSyn, 20, 0x1234, 0, 0, 0x003a, 0}},
      {"ack", bytes({0x80, 0x0c, 0x80, 0x01, 0x7f, 0xff, 0, 0, 0, 0, 0, 0}), {kFlagAck, 12, 0x8001, 0x7FFF, 0, 0, 0}},
      {"ping carrying an ack", bytes({0x88, 0x0c, 0x80, 0x02, 0x00, 0x05, 0, 0, 0, 0, 0x01, 0x02}),
       {kFlagAck | kFlagAckRequest, 12, 0x8002, 5, 0, 0, 0x0102}},
      {"retransmit request", bytes({0x40, 0x0c, 0x80, 0x02, 0, 0, 0x00, 0x07, 0, 0, 0, 0}),
       {kFlagRetransmitRequest, 12, 0x8002, 0, 7, 0, 0}},
      {"resent reliable with payload", bytes({0x29, 0x10, 0x80, 0x03, 0, 0, 0, 0, 0, 0, 0x00, 0x09}),
       {kFlagAckRequest | kFlagIsRetransmit, 0x110, 0x8003, 0, 0, 0, 9}},
  };
  // The row is copied because its datagram is padded to the stated length. The resent row grows
  // from 12 bytes to 272 (0x110); unpadded, it would be refused for its size.
  for (Row row : rows) {
    SCOPED_TRACE(row.label);
    row.datagram.resize(row.header.length, 0xEE);  // the payload, whatever it holds
    const auto decoded = decodeHeader(row.datagram);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, row.header);
    uint8_t out[kHeaderSize] = {};
    encodeHeader(row.header, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + kHeaderSize),
              std::vector<uint8_t>(row.datagram.begin(), row.datagram.begin() + kHeaderSize));
  }
}

TEST(SwitcherPacketHeader, RefusesLengthsThatDoNotMatchTheDatagram) {
  struct Row {
    const char* label;
    std::vector<uint8_t> datagram;
  };
  // The length must equal the datagram's size, so surplus bytes are refused as well as missing
  // ones. In the last row the low three bits of 0x0f belong to the length, which makes it 0x70c
  // for a datagram of 12 bytes.
  const std::vector<Row> rows = {
      {"empty", {}},
      {"shorter than a header", bytes({0x08, 0x0b, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
      {"length field larger", bytes({0x08, 0x0d, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
      {"length field smaller", bytes({0x08, 0x0c, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0})},
      {"length field below a header", bytes({0x08, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
      {"high length bits set", bytes({0x0f, 0x0c, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
  };
  for (const Row& row : rows) {
    EXPECT_FALSE(decodeHeader(row.datagram).has_value()) << row.label;
  }
}

}  // namespace
