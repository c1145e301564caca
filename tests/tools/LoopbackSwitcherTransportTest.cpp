/*
 * Checks the packet layer of the loopback switcher from the outside: handshake, session ids, acks,
 * ordering, resends, dropped datagrams, timeouts and restart. Each test starts its own switcher
 * and drives it with one or more test clients, then compares what came back over the socket with
 * the switcher's own state(). Where no packet marks the moment a change is done, the test polls
 * with waitFor instead of reading the state once. The client sends its acks from inside its
 * receive calls, so a test that stops receiving also stops acking.
 */
#include "LoopbackSwitcherTestSupport.h"

#include <algorithm>
#include <set>

using namespace switcher;
using namespace std::chrono_literals;

namespace {

// An empty payload gives 0, so callers need no size check of their own.
uint8_t synOpcode(const ReceivedPacket& p) { return p.payload.empty() ? 0 : p.payload[0]; }
bool isSyn(const ReceivedPacket& p) { return (p.header.flags & kFlagSyn) != 0; }

TEST(LoopbackSwitcherTransport, HandshakeAcceptsUntilTheLimitAndCloses) {
  LoopbackSwitcherOptions options;
  options.sessionLimit = 2;
  auto sw = startedSwitcher(options);
  LoopbackSwitcherTestClient first(sw->port()), second(sw->port()), third(sw->port());

  first.sendHello(0x0101);
  const auto accept = first.receiveUntil(isSyn);
  ASSERT_TRUE(accept);
  EXPECT_EQ(accept->header.sessionId, 0x0101);  // the reply still names the client's id
  EXPECT_EQ(accept->header.packetId, 0);
  ASSERT_EQ(accept->payload.size(), kSynPayloadSize);
  EXPECT_EQ(synOpcode(*accept), uint8_t(SynOpcode::Accept));
  // The assigned id arrives with its top bit clear; connect() sets that bit to get the id used on
  // the wire.
  EXPECT_EQ(accept->payload[2] & 0x80, 0);

  const auto firstId = first.connect(0x0101);  // the hello again: the same session is offered
  const auto secondId = second.connect(0x0202);
  ASSERT_TRUE(firstId && secondId);
  EXPECT_NE(*firstId, *secondId);
  EXPECT_TRUE(sw->waitFor([](const auto& s) { return s.sessions == 2; }));

  // Both places are taken by now, so this hello must be answered with a reject rather than with
  // silence.
  third.sendHello(0x0303);
  const auto reject = third.receiveUntil(isSyn);
  ASSERT_TRUE(reject);
  EXPECT_EQ(synOpcode(*reject), uint8_t(SynOpcode::Reject));
  EXPECT_EQ(sw->state().sessionsRejected, 1u);

  first.sendClose();
  const auto closed = first.receiveUntil(isSyn);
  ASSERT_TRUE(closed);
  EXPECT_EQ(synOpcode(*closed), uint8_t(SynOpcode::Closed));
  EXPECT_TRUE(sw->waitFor([](const auto& s) { return s.sessions == 1; }));
  const auto thirdId = third.connect(0x0303);  // a place is free again
  ASSERT_TRUE(thirdId);
  // The freed id is not handed out again straight away, so late packets of the closed session
  // can't be mistaken for the new one's.
  EXPECT_NE(*thirdId, *firstId);
  EXPECT_NE(*thirdId, *secondId);
}

TEST(LoopbackSwitcherTransport, PacketsAfterTheAcceptUseTheAssignedSessionAndFitTheLimit) {
  auto sw = startedSwitcher({.inputs = 20, .auxes = 6});
  LoopbackSwitcherTestClient client(sw->port());
  client.sendHello(0x0042);
  ASSERT_TRUE(client.receiveUntil(isSyn));
  // The handshake is finished by hand because connect() would read the state dump itself, before
  // the test could look at its packets.
  client.sendHeader({.flags = kFlagAck, .sessionId = 0x0042});
  std::set<uint16_t> sessions;
  std::vector<uint16_t> ids;
  size_t largest = 0;
  const auto last = client.receiveUntil([&](const ReceivedPacket& p) {
    sessions.insert(p.header.sessionId);
    ids.push_back(p.header.packetId);
    largest = std::max(largest, size_t(p.header.length));
    // receive() has already stored the packet's commands when this runs, so the check sees the
    // packet that brought InCm and stops there.
    return client.commands.size() > 0 && client.commands.back().name == "InCm";
  });
  ASSERT_TRUE(last);
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_TRUE(*sessions.begin() & 0x8000);
  EXPECT_LE(largest, kMaxSendPacketSize);
  ASSERT_GT(ids.size(), 1u);  // the dump of this size takes several packets, counted from 1
  // Ids must be 1, 2, 3 and so on without a gap or a repeat, so a resent packet in the middle of
  // the dump would fail here too.
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], i + 1);
}

TEST(LoopbackSwitcherTransport, AcksEachClientPacketAndAppliesItOnce) {
  auto sw = startedSwitcher();
  LoopbackSwitcherTestClient client(sw->port());
  ASSERT_TRUE(client.connect());

  struct Step {
    const char* label;
    uint16_t packetId;
    std::vector<uint8_t> payload;
    uint16_t expectedAck;
  };
  // The steps build on each other and their order matters. The repeated 1 is acked with 1 again,
  // the unknown command doesn't keep packet 2 from being acked, and the old 2 arriving after 3 is
  // answered with 3, the highest id taken so far.
  const Step steps[] = {
      {"a program change", 1, framed(ChangeProgramInputCommand{0, 3}), 1},
      {"the same packet again", 1, framed(ChangeProgramInputCommand{0, 3}), 1},
      {"an unknown command beside a known one", 2, [] {
         auto p = framed(ChangePreviewInputCommand{0, 4});
         const uint8_t time[4] = {0, 0, 0, 0};
         appendCommand(p, fourCC("TiRq"), time);
         return p;
       }(), 2},
      {"an empty packet", 3, {}, 3},
      {"an old packet", 2, framed(ChangePreviewInputCommand{0, 4}), 3},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    // Cleared so that back() below can only be an ack that arrived during this step.
    client.acksReceived.clear();
    client.sendReliable(step.packetId, step.payload);
    ASSERT_TRUE(client.receiveUntil([](const ReceivedPacket& p) { return (p.header.flags & kFlagAck) != 0; }));
    EXPECT_EQ(client.acksReceived.back(), step.expectedAck);
  }
  const auto state = sw->state();
  EXPECT_EQ(state.program, 3);
  EXPECT_EQ(state.preview, 4);
  EXPECT_EQ(state.appliedCommands.at("CPgI"), 1);
  // The old packet carries the same preview input 4, so the preview value alone would not show a
  // second run; the count does.
  EXPECT_EQ(state.appliedCommands.at("CPvI"), 1);
  EXPECT_EQ(state.appliedCommands.count("TiRq"), 0u);
}

TEST(LoopbackSwitcherTransport, APacketAheadOfSequenceIsAskedForAgainAndWaits) {
  auto sw = startedSwitcher();
  LoopbackSwitcherTestClient client(sw->port());
  ASSERT_TRUE(client.connect());
  // Read from the switcher rather than assumed, so the test doesn't depend on the starting
  // program.
  const uint16_t program = sw->state().program;

  client.sendReliable(2, framed(ChangeProgramInputCommand{0, 5}));  // id 1 is missing
  ASSERT_TRUE(client.receiveUntil([](const ReceivedPacket& p) { return (p.header.flags & kFlagRetransmitRequest) != 0; }));
  // The request names the first missing id, 1, not the id 2 that arrived early.
  EXPECT_EQ(client.retransmitRequests.back(), 1);
  EXPECT_EQ(sw->state().program, program);
  EXPECT_EQ(sw->state().appliedCommands.count("CPgI"), 0u);

  client.acksReceived.clear();
  client.sendReliable(1, framed(ChangePreviewInputCommand{0, 6}));
  client.sendReliable(2, framed(ChangeProgramInputCommand{0, 5}));
  // Looks through the collected acks instead of the current packet, so it holds whether 1 and 2
  // are acked separately or together.
  ASSERT_TRUE(client.receiveUntil([&](const ReceivedPacket&) {
    return std::find(client.acksReceived.begin(), client.acksReceived.end(), 2) != client.acksReceived.end();
  }));
  EXPECT_EQ(sw->state().program, 5);
  EXPECT_EQ(sw->state().preview, 6);
}

TEST(LoopbackSwitcherTransport, AcrossTheIdWrapPacketsStayInOrder) {
  auto sw = startedSwitcher();
  LoopbackSwitcherTestClient client(sw->port());
  ASSERT_TRUE(client.connect());
  // Walk the client's ids up to the wrap with empty packets, then change the program across it.
  // Batches, each waited for, so that no socket buffer overflows.
  for (uint16_t id = 1; id != 0x7FFF;) {
    uint16_t last = id;
    // Ids 1 to 0x7FFE make 32766 packets: 127 batches of 256 and a last one of 254. The loop stops
    // before 0x7FFF, which is kept for the command below.
    for (int i = 0; i < 256 && id != 0x7FFF; ++i, id = nextPacketId(id)) {
      client.sendReliable(id, {});
      last = id;
    }
    // Waiting for the ack of the batch's last id means the switcher has taken the whole batch
    // before more is sent.
    ASSERT_TRUE(client.receiveUntil([&](const ReceivedPacket& p) { return (p.header.flags & kFlagAck) && p.header.ackedId == last; }));
  }
  client.sendReliable(0x7FFF, framed(ChangeProgramInputCommand{0, 2}));
  client.sendReliable(0, framed(ChangeProgramInputCommand{0, 7}));
  // 0x7FFF is numerically larger than 0, so a plain comparison would take this duplicate for a
  // newer packet. Running it would bring the count to 3 and the program back to 2.
  client.sendReliable(0x7FFF, framed(ChangeProgramInputCommand{0, 2}));  // a late duplicate
  ASSERT_TRUE(client.receiveUntil([&](const ReceivedPacket& p) { return (p.header.flags & kFlagAck) && p.header.ackedId == 0; }));
  EXPECT_TRUE(sw->waitFor([](const auto& s) { return s.appliedCommands.count("CPgI") && s.appliedCommands.at("CPgI") == 2; }));
  EXPECT_EQ(sw->state().program, 7);
}

TEST(LoopbackSwitcherTransport, MalformedDatagramsAreDropped) {
  auto sw = startedSwitcher();
  LoopbackSwitcherTestClient client(sw->port());
  ASSERT_TRUE(client.connect());
  const uint16_t session = client.sessionId;
  // The length field is a parameter of its own, so a row can make it disagree with the bytes
  // really sent. The id is 1 in each packet built here, the one the switcher expects next.
  auto reliable = [&](uint16_t length, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> bytes(kHeaderSize);
    encodeHeader({.flags = kFlagAckRequest, .length = length, .sessionId = session, .packetId = 1}, bytes.data());
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
  };
  const auto change = framed(ChangeProgramInputCommand{0, 4});
  std::vector<uint8_t> shortFrame = change;
  // Byte 1 is the low byte of the big-endian frame length. The packet's own length field stays
  // right, so only the frame inside is broken.
  shortFrame[1] = 4;  // a frame length under the command header
  std::vector<uint8_t> longFrame = change;
  longFrame[1] = 40;  // a frame past the packet's end
  std::vector<uint8_t> oversized = reliable(1500, std::vector<uint8_t>(1488, 0));
  struct Row {
    const char* label;
    std::vector<uint8_t> datagram;
  };
  const std::vector<Row> rows = {
      {"length field larger than the datagram", reliable(uint16_t(kHeaderSize + change.size() + 1), change)},
      {"length field smaller than the datagram", reliable(uint16_t(kHeaderSize + change.size() - 1), change)},
      {"shorter than a header", [&] {
         auto bytes = reliable(10, {});
         bytes.resize(10);
         return bytes;
       }()},
      {"longer than 1422 bytes", oversized},
      {"a command frame under 8 bytes", reliable(uint16_t(kHeaderSize + shortFrame.size()), shortFrame)},
      {"a command frame past the end", reliable(uint16_t(kHeaderSize + longFrame.size()), longFrame)},
      {"a hello of the wrong size", [] {
         // The length field matches the datagram; what is wrong is a payload of 4 bytes instead of
         // kSynPayloadSize.
         std::vector<uint8_t> hello(kHeaderSize + 4, 0);
         encodeHeader({.flags = kFlagSyn, .length = kHeaderSize + 4, .sessionId = 9}, hello.data());
         return hello;
       }()},
  };
  for (const Row& row : rows) client.sendRaw(row.datagram);
  // The count has to be exact: a row that slipped through would leave it below 7 and the wait
  // would run out.
  EXPECT_TRUE(sw->waitFor([&](const auto& s) { return s.droppedDatagrams == rows.size(); }))
      << sw->state().droppedDatagrams << " of " << rows.size();
  EXPECT_EQ(sw->state().appliedCommands.count("CPgI"), 0u);

  // None of them took an id or the session: id 1 is still the next one.
  client.sendRaw(reliable(uint16_t(kHeaderSize + change.size()), change));
  // The ack for 1 shows the id was still free, and program 4 shows the command ran. Had a bad row
  // used up id 1, this packet would count as a repeat and change nothing.
  EXPECT_TRUE(client.receiveUntil([](const ReceivedPacket& p) { return (p.header.flags & kFlagAck) && p.header.ackedId == 1; }));
  EXPECT_EQ(sw->state().program, 4);
}

TEST(LoopbackSwitcherTransport, UnackedPacketsAreResentThenPingsAndSilenceEndTheSession) {
  LoopbackSwitcherOptions options;
  // The three times are kept well apart: several resends and pings fit into the 600 ms after which
  // an unacked session ends.
  options.pingInterval = 50ms;
  options.resendTimeout = 30ms;
  options.sessionTimeout = 600ms;
  auto sw = startedSwitcher(options);
  LoopbackSwitcherTestClient client(sw->port());
  ASSERT_TRUE(client.connect());

  // Pings: empty reliable packets, acked by the client.
  ASSERT_TRUE(client.receiveUntil([](const ReceivedPacket& p) {
    // The retransmit flag is ruled out so that a resent packet isn't taken for a fresh ping.
    return (p.header.flags & kFlagAckRequest) && p.payload.empty() && !(p.header.flags & kFlagIsRetransmit);
  }));

  // Without acks the same packet comes again, marked as resent.
  client.autoAck = false;
  sw->setProgram(6);
  // Pings have no payload, so the first packet with one carries the program change.
  const auto sent = client.receiveUntil([](const ReceivedPacket& p) { return !p.payload.empty(); });
  ASSERT_TRUE(sent);
  // receiveUntil starts after the packet already returned, so a match on the same id is a second
  // copy.
  const auto again = client.receiveUntil([&](const ReceivedPacket& p) { return p.header.packetId == sent->header.packetId; });
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->header.flags & kFlagIsRetransmit);
  EXPECT_EQ(again->payload, sent->payload);

  // A client that sends but acks nothing loses its session.
  bool closed = false;
  // Each packet asks for an ack but gives none, so the switcher keeps hearing from the client
  // while its own packets stay unanswered. With up to 50 ms a round, 600 ms takes about 12 rounds;
  // the limit of 499 only bounds a failing run at roughly 25 seconds.
  for (uint16_t id = 1; id < 500 && !closed; ++id) {
    client.sendReliable(id, {});
    closed = sw->waitFor([](const auto& s) { return s.sessions == 0; }, 50ms);
  }
  EXPECT_TRUE(closed);
}

TEST(LoopbackSwitcherTransport, ARestartEndsSessionsAndLaterHellosGetNewIds) {
  auto sw = startedSwitcher();
  LoopbackSwitcherTestClient client(sw->port());
  const auto before = client.connect(0x0777);
  ASSERT_TRUE(before);
  sw->restart();
  EXPECT_EQ(sw->state().sessions, 0u);
  LoopbackSwitcherTestClient again(sw->port());
  // The same client id is used on purpose: within one run a repeated hello gets its old session
  // back, but after a restart it must get a different one.
  const auto after = again.connect(0x0777);
  ASSERT_TRUE(after);
  EXPECT_NE(*after, *before);
}

TEST(LoopbackSwitcherTransport, SilenceStopsPingsUntilItEnds) {
  LoopbackSwitcherOptions options;
  options.pingInterval = 40ms;
  auto sw = startedSwitcher(options);
  LoopbackSwitcherTestClient client(sw->port());
  ASSERT_TRUE(client.connect());
  sw->setSilent(true);
  // Drain what was on its way, then nothing more comes while silent.
  while (client.receive(200ms)) {
  }
  // 400 ms is ten ping intervals, so a switcher that still pinged would be noticed.
  EXPECT_FALSE(client.receive(400ms));
  sw->setSilent(false);
  EXPECT_TRUE(client.receive(5s));
}

}  // namespace
