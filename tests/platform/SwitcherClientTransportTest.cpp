// The client transport against a scripted peer socket on 127.0.0.1: the hello, in-order acks,
// resends, retransmit requests, the 15-bit wrap, liveness and the close.

#include "SwitcherClientScriptedPeer.h"
#include "SwitcherClientTransport.h"
#include "SwitcherPacket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <vector>

using namespace switcher;
using switcher_test::Datagram;
using switcher_test::ScriptedPeer;
using namespace std::chrono_literals;

namespace {

// Gives up quickly where a test is about giving up: three more tries after the first, 10 ms apart
// for the hello and 20 ms for commands. The liveness limit stays at 30s so that a quiet peer does
// not end the connection in tests about something else.
SwitcherConnectionOptions shortOptions(uint16_t port) {
  SwitcherConnectionOptions options;
  options.port = port;
  options.handshakeResendInterval = 10ms;
  options.handshakeAttempts = 3;
  options.resendInterval = 20ms;
  options.resendAttempts = 3;
  options.ackDelay = 2ms;
  options.livenessTimeout = 30s;
  return options;
}

// What the transport handed up.
struct Received {
  // Guards payloads and lost, which the handlers write while the test's thread waits or reads.
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::vector<uint8_t>> payloads;
  int lost = 0;

  // Both handlers capture this, so a Received must outlive the transport they are given to.
  SwitcherClientTransport::Handlers handlers() {
    return {[this](std::vector<uint8_t> payload) {
              std::lock_guard lock(mutex);
              payloads.push_back(std::move(payload));
              cv.notify_all();
            },
            [this] {
              std::lock_guard lock(mutex);
              ++lost;
              cv.notify_all();
            }};
  }
  // Payloads are never cleared, so count is the total since the start, not the number of new ones.
  // Answers false after 5s without them.
  bool waitForPayloads(size_t count) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, 5s, [&] { return payloads.size() >= count; });
  }
  bool waitForLost() {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, 5s, [&] { return lost > 0; });
  }
};

// The optional is taken without a check because a literal loopback address parses;
// OnlyAddressesParse covers that.
SwitcherClientTransport::Endpoint loopback(uint16_t port) {
  return *SwitcherClientTransport::parseEndpoint("127.0.0.1", port);
}

// The hello answered with an accept; answers the hello's session.
uint16_t acceptHello(ScriptedPeer& peer) {
  auto hello = peer.receive();
  EXPECT_TRUE(hello);
  // ASSERT cannot be used in a function that returns a value, so a missing hello is recorded above
  // and answered with 0.
  if (!hello) return 0;
  // The accept goes out under the session the client chose for its hello. The commands that follow
  // are expected under ScriptedPeer::kSession instead.
  peer.sendSyn(hello->header.sessionId, SynOpcode::Accept, ScriptedPeer::kAssigned);
  return hello->header.sessionId;
}

// Each test gets a fresh peer and a fresh Received. The transports are locals of the test bodies,
// so they are destroyed before the two members they talk to.
class SwitcherClientTransportTest : public ::testing::Test {
 protected:
  // Opens a transport whose hello the peer accepts.
  std::unique_ptr<SwitcherClientTransport> openAccepted(SwitcherConnectionOptions options) {
    auto transport = std::make_unique<SwitcherClientTransport>(options, received.handlers());
    // open() waits for the peer's answer, so it runs on another thread while this one plays the
    // peer.
    auto opened = std::async(std::launch::async, [&, endpoint = loopback(peer.port())] { return transport->open(endpoint); });
    const uint16_t hello = acceptHello(peer);
    EXPECT_EQ(opened.get(), SwitcherClientTransport::HandshakeResult::Accepted);
    // Takes the ack that ends the handshake, still under the hello's session. Left unread, it
    // would be what a test's first receive() finds in place of its command.
    auto ack = peer.receive();
    EXPECT_TRUE(ack && ack->header.flags == kFlagAck && ack->header.sessionId == hello);
    return transport;
  }
  ScriptedPeer peer;
  Received received;
};

// Matches one exact id, not "this or later". A test that sends several packets therefore waits for
// the ack of the last one.
bool isAckOf(const Datagram& d, uint16_t id) { return (d.header.flags & kFlagAck) && d.header.ackedId == id; }

}  // namespace

// Only numeric IPv4 and IPv6 text is taken: no host name to look up, no port within the text and
// nothing trailing. The port comes as its own argument.
TEST(SwitcherClientEndpointTest, OnlyAddressesParse) {
  const struct {
    const char* text;
    bool parses;
  } cases[] = {{"127.0.0.1", true}, {"::1", true}, {"", false}, {"localhost", false}, {"127.0.0.1; rm", false},
               {"300.1.1.1", false}, {"127.0.0.1:9910", false}};
  for (const auto& c : cases) EXPECT_EQ(SwitcherClientTransport::parseEndpoint(c.text, 9910).has_value(), c.parses) << c.text;
}

TEST_F(SwitcherClientTransportTest, TheHelloIsSentAgainThenGivenUp) {
  auto options = shortOptions(peer.port());
  SwitcherClientTransport transport(options, received.handlers());
  auto opened = std::async(std::launch::async, [&] { return transport.open(loopback(peer.port())); });
  // Waiting for the result first means every hello has already been sent, so the reads below can
  // use a zero timeout.
  EXPECT_EQ(opened.get(), SwitcherClientTransport::HandshakeResult::NoResponse);
  std::vector<Datagram> hellos;
  while (auto hello = peer.receive(0ms)) hellos.push_back(*hello);
  // With three attempts allowed this is four datagrams: the first hello and three repeats.
  ASSERT_EQ(hellos.size(), size_t(1 + options.handshakeAttempts));
  for (size_t i = 0; i < hellos.size(); ++i) {
    EXPECT_EQ(hellos[i].header.flags & kFlagSyn, kFlagSyn);
    // Only the repeats carry the retransmit flag. All four keep one session id, so an answer to
    // any of them fits.
    EXPECT_EQ(bool(hellos[i].header.flags & kFlagIsRetransmit), i > 0);
    EXPECT_EQ(hellos[i].header.sessionId, hellos[0].header.sessionId);
    ASSERT_EQ(hellos[i].payload.size(), kSynPayloadSize);
    EXPECT_EQ(hellos[i].payload[0], uint8_t(SynOpcode::Open));
  }
  EXPECT_FALSE(transport.send({1, 2, 3}));
}

TEST_F(SwitcherClientTransportTest, ARefusedHelloIsReported) {
  SwitcherClientTransport transport(shortOptions(peer.port()), received.handlers());
  auto opened = std::async(std::launch::async, [&] { return transport.open(loopback(peer.port())); });
  auto hello = peer.receive();
  ASSERT_TRUE(hello);
  // Flipping the lowest bit gives an id that is sure to differ from the hello's, whatever the
  // client chose.
  peer.sendSyn(uint16_t(hello->header.sessionId ^ 1), SynOpcode::Reject);  // another session's answer
  peer.sendSyn(hello->header.sessionId, SynOpcode::Reject);
  EXPECT_EQ(opened.get(), SwitcherClientTransport::HandshakeResult::Rejected);
}

TEST_F(SwitcherClientTransportTest, PacketsAreTakenStrictlyInOrder) {
  auto transport = openAccepted(shortOptions(peer.port()));
  peer.sendReliable(1, {1});
  // The first ack is consumed before packet 1 is repeated, so that the wait after the repeat needs
  // a further ack.
  ASSERT_TRUE(peer.receiveUntil([](const Datagram& d) { return isAckOf(d, 1); }));
  peer.sendReliable(1, {1});  // again: acked again, not handed up twice
  ASSERT_TRUE(peer.receiveUntil([](const Datagram& d) { return isAckOf(d, 1); }));
  peer.sendReliable(3, {3});  // ahead: dropped, and the missing one asked for
  auto request = peer.receiveUntil([](const Datagram& d) { return d.header.flags & kFlagRetransmitRequest; });
  ASSERT_TRUE(request);
  // The request names the first missing id, 2, and not the last one received.
  EXPECT_EQ(request->header.retransmitFromId, 2);
  peer.sendReliable(2, {2});
  // Packet 3 has to be sent again: the early copy was dropped, not kept until 2 arrived.
  peer.sendReliable(3, {3});
  peer.sendReliable(4, {});  // a ping: acked, nothing handed up
  ASSERT_TRUE(peer.receiveUntil([](const Datagram& d) { return isAckOf(d, 4); }));
  ASSERT_TRUE(received.waitForPayloads(3));
  std::lock_guard lock(received.mutex);
  // Comparing the whole list shows a repeated 1, an early 3 or an empty entry from the ping, none
  // of which may be there.
  EXPECT_EQ(received.payloads, (std::vector<std::vector<uint8_t>>{{1}, {2}, {3}}));
}

TEST_F(SwitcherClientTransportTest, CommandsAreSentAgainUntilAcked) {
  auto options = shortOptions(peer.port());
  options.resendInterval = 300ms;  // both commands go out before the first resend
  auto transport = openAccepted(options);
  ASSERT_TRUE(transport->send({7, 7}));
  auto first = peer.receive();
  ASSERT_TRUE(first);
  // Equality, not a bit test: a first send carries neither the ack nor the retransmit flag.
  EXPECT_EQ(first->header.flags, kFlagAckRequest);
  EXPECT_EQ(first->header.sessionId, ScriptedPeer::kSession);
  EXPECT_EQ(first->header.packetId, 1);
  EXPECT_EQ(first->payload, (std::vector<uint8_t>{7, 7}));
  ASSERT_TRUE(transport->send({8}));
  auto second = peer.receive();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->header.packetId, 2);
  // Unacked: both again, marked as resent, in order.
  auto again = peer.receiveUntil([](const Datagram& d) { return d.header.flags & kFlagIsRetransmit; });
  ASSERT_TRUE(again);
  EXPECT_EQ(again->header.packetId, 1);
  auto againSecond = peer.receive();
  ASSERT_TRUE(againSecond);
  EXPECT_EQ(againSecond->header.packetId, 2);
  EXPECT_TRUE(againSecond->header.flags & kFlagIsRetransmit);
  // One ack settles everything up to its id, so naming 2 covers packet 1 as well.
  peer.ack(2);
  // Acked: the next command is the only one still coming.
  ASSERT_TRUE(transport->send({9}));
  // Skips resends of 1 and 2 that may have been on their way before the ack was handled.
  auto third = peer.receiveUntil([](const Datagram& d) { return d.header.packetId == 3; });
  ASSERT_TRUE(third);
  peer.ack(3);
  // Each side numbers its own packets, so the peer's first is 1 although the client has reached 3.
  peer.sendReliable(1, {});  // keeps the peer alive while the client has nothing left to send
  ASSERT_TRUE(peer.receiveUntil([](const Datagram& d) { return isAckOf(d, 1); }));
  EXPECT_FALSE(transport->isLost());
}

TEST_F(SwitcherClientTransportTest, UnackedCommandsEndTheConnection) {
  const auto options = shortOptions(peer.port());
  auto transport = openAccepted(options);
  ASSERT_TRUE(transport->send({1}));
  ASSERT_TRUE(received.waitForLost());
  int sends = 0;
  while (peer.receive(0ms)) ++sends;
  // One send and three resends make four datagrams. The loss was awaited first, so no more can
  // follow, and anything else the client had sent would spoil the count.
  EXPECT_EQ(sends, 1 + options.resendAttempts);
  EXPECT_FALSE(transport->send({2}));
  // The refused send above does not report the loss a second time.
  EXPECT_EQ(received.lost, 1);
}

TEST_F(SwitcherClientTransportTest, RetransmitRequestsAreAnswered) {
  auto options = shortOptions(peer.port());
  options.resendInterval = 60s;  // only the requests make it send again
  auto transport = openAccepted(options);
  for (uint8_t i = 1; i <= 3; ++i) ASSERT_TRUE(transport->send({i}));
  // Takes the three first sends off the socket, so that whatever arrives after the request is a
  // resend.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(peer.receive());
  // Asks for everything from packet 2 on: 2 and 3 come back, 1 does not.
  peer.send({kFlagRetransmitRequest, 0, ScriptedPeer::kSession, 0, 2, 0, 0});
  auto two = peer.receive();
  auto three = peer.receive();
  ASSERT_TRUE(two && three);
  EXPECT_EQ(two->header.packetId, 2);
  EXPECT_EQ(three->header.packetId, 3);
  // Lets the client drop all three packets, which makes the request for 1 below impossible to
  // meet.
  peer.ack(3);
  // A request for what is no longer held cannot be met: the connection is lost.
  peer.send({kFlagRetransmitRequest, 0, ScriptedPeer::kSession, 0, 1, 0, 0});
  EXPECT_TRUE(received.waitForLost());
}

TEST_F(SwitcherClientTransportTest, IdsWrapAfter0x7FFF) {
  auto options = shortOptions(peer.port());
  options.resendInterval = 30s;  // every packet is seen once
  auto transport = openAccepted(options);
  // The switcher's ids: 1 .. 0x7FFF, then 0 and 1 again.
  const int total = 0x8000 + 1;
  uint16_t id = 1;
  // Waits for an ack every 16 packets so that the sockets are not flooded. The total is 32769, or
  // 2048 batches of 16 and a last one holding a single packet, the second with id 1.
  for (int sent = 0; sent < total; sent += 16) {
    uint16_t last = id;
    for (int i = 0; i < 16 && sent + i < total; ++i) {
      last = id;
      peer.sendReliable(id, {uint8_t(id & 0xFF)});
      id = nextPacketId(id);
    }
    ASSERT_TRUE(peer.receiveUntil([&](const Datagram& d) { return isAckOf(d, last); })) << last;
  }
  ASSERT_TRUE(received.waitForPayloads(size_t(total)));
  {
    std::lock_guard lock(received.mutex);
    // Ids start at 1, so index 0x7FFE holds id 0x7FFF with low byte FF. Index 0x7FFF holds id 0,
    // and the last entry, index 0x8000, holds id 1 again.
    EXPECT_EQ(received.payloads[0x7FFE], (std::vector<uint8_t>{0xFF}));
    EXPECT_EQ(received.payloads[0x7FFF], (std::vector<uint8_t>{0}));
    EXPECT_EQ(received.payloads.back(), (std::vector<uint8_t>{1}));
  }
  // Our ids the same way, acked in batches, past the wrap.
  uint16_t expected = 1;
  for (int sent = 0; sent < total; sent += 32) {
    const int batch = std::min(32, total - sent);
    for (int i = 0; i < batch; ++i) ASSERT_TRUE(transport->send({1}));
    for (int i = 0; i < batch; ++i) {
      auto packet = peer.receiveUntil([](const Datagram& d) { return d.header.flags & kFlagAckRequest; });
      ASSERT_TRUE(packet);
      ASSERT_EQ(packet->header.packetId, expected);
      expected = nextPacketId(expected);
    }
    // Acks the id before the expected one. After the first batch that is 33 - 1 = 32; a batch that
    // ends on id 0 leaves 1 expected and acks 0. Before 0 comes 0x7FFF, since 0 - 1 would leave
    // the 15-bit range.
    peer.ack(uint16_t(expected == 0 ? 0x7FFF : expected - 1));
  }
  // 32769 sends use 1 to 0x7FFF, then 0 and 1, which leaves 2 as the next.
  EXPECT_EQ(expected, 2);
  EXPECT_FALSE(transport->isLost());
}

TEST_F(SwitcherClientTransportTest, SilenceEndsTheConnection) {
  auto options = shortOptions(peer.port());
  // No command is outstanding and the peer says nothing after the handshake, so only this limit
  // can end the connection.
  options.livenessTimeout = 200ms;
  auto transport = openAccepted(options);
  EXPECT_TRUE(received.waitForLost());
  EXPECT_FALSE(transport->send({1}));
}

TEST_F(SwitcherClientTransportTest, ClosingSaysGoodbye) {
  auto transport = openAccepted(shortOptions(peer.port()));
  // Runs on its own thread so that this one can read the goodbye and answer it before joining.
  auto closed = std::async(std::launch::async, [&] { transport->close(); });
  auto goodbye = peer.receiveUntil([](const Datagram& d) { return d.header.flags & kFlagSyn; });
  ASSERT_TRUE(goodbye);
  EXPECT_EQ(goodbye->header.sessionId, ScriptedPeer::kSession);
  EXPECT_EQ(goodbye->payload.at(0), uint8_t(SynOpcode::Close));
  peer.sendSyn(ScriptedPeer::kSession, SynOpcode::Closed);
  closed.get();
  EXPECT_EQ(received.lost, 0);  // closing on purpose is no loss
  EXPECT_FALSE(transport->send({1}));
}

// The counterpart of closing from our side: the client answers Close with Closed, and here the end
// does count as a loss.
TEST_F(SwitcherClientTransportTest, TheSwitcherClosingEndsTheConnection) {
  auto transport = openAccepted(shortOptions(peer.port()));
  peer.sendSyn(ScriptedPeer::kSession, SynOpcode::Close);
  auto answer = peer.receiveUntil([](const Datagram& d) { return d.header.flags & kFlagSyn; });
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->payload.at(0), uint8_t(SynOpcode::Closed));
  EXPECT_TRUE(received.waitForLost());
}
