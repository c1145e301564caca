/*
 * Plays the client side of the switcher protocol over one loopback UDP socket. The send methods
 * build a header, add any payload and hand the bytes to sendRaw. receive() is the one place that
 * reads the socket, and it also records acks, resend requests and commands and sends the ack. The
 * waiting methods and connect are built on it, so nothing is acked while none of them is running.
 * connect comes before sendReliable and sendClose, which put the session id it stores into their
 * headers.
 */
#include "LoopbackSwitcherTestClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

using namespace switcher;
using Clock = std::chrono::steady_clock;

LoopbackSwitcherTestClient::LoopbackSwitcherTestClient(uint16_t serverPort) {
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error("socket");
  const int bufferBytes = 1 << 20;
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is left at zero, so the kernel picks a free one and several clients can run side by
  // side.
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) throw std::runtime_error("bind");
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  server.sin_port = htons(serverPort);
  // Connecting a UDP socket sends nothing; it fixes the peer, so send and recv need no address and
  // datagrams from other senders are filtered out.
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) throw std::runtime_error("connect");
}

LoopbackSwitcherTestClient::~LoopbackSwitcherTestClient() {
  if (fd_ >= 0) ::close(fd_);
}

void LoopbackSwitcherTestClient::sendRaw(const std::vector<uint8_t>& datagram) {
  ::send(fd_, datagram.data(), datagram.size(), 0);
}

void LoopbackSwitcherTestClient::sendHello(uint16_t clientSessionId) {
  PacketHeader header;
  header.flags = kFlagSyn;
  header.length = uint16_t(kHeaderSize + kSynPayloadSize);
  header.sessionId = clientSessionId;
  std::vector<uint8_t> bytes(header.length, 0);
  encodeHeader(header, bytes.data());
  bytes[kHeaderSize] = uint8_t(SynOpcode::Open);
  sendRaw(bytes);
}

void LoopbackSwitcherTestClient::sendClose() {
  PacketHeader header;
  header.flags = kFlagSyn;
  header.length = uint16_t(kHeaderSize + kSynPayloadSize);
  header.sessionId = sessionId;
  std::vector<uint8_t> bytes(header.length, 0);
  encodeHeader(header, bytes.data());
  bytes[kHeaderSize] = uint8_t(SynOpcode::Close);
  sendRaw(bytes);
}

void LoopbackSwitcherTestClient::sendHeader(const PacketHeader& header) {
  std::vector<uint8_t> bytes(kHeaderSize);
  PacketHeader h = header;
  h.length = kHeaderSize;
  encodeHeader(h, bytes.data());
  sendRaw(bytes);
}

void LoopbackSwitcherTestClient::sendReliable(uint16_t packetId, const std::vector<uint8_t>& payload) {
  PacketHeader header;
  header.flags = kFlagAckRequest;
  header.length = uint16_t(kHeaderSize + payload.size());
  header.sessionId = sessionId;
  header.packetId = packetId;
  std::vector<uint8_t> bytes(kHeaderSize);
  encodeHeader(header, bytes.data());
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  sendRaw(bytes);
}

std::optional<ReceivedPacket> LoopbackSwitcherTestClient::receive(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::vector<uint8_t> buffer(2048);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left < 0) return std::nullopt;
    pollfd p{fd_, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the deadline check, which ends the loop once
    // the deadline is a whole millisecond past.
    if (::poll(&p, 1, int(left)) <= 0) continue;
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (n <= 0) continue;
    const std::span<const uint8_t> datagram(buffer.data(), size_t(n));
    const auto header = decodeHeader(datagram);
    if (!header) throw std::runtime_error("the switcher sent a malformed datagram");
    ReceivedPacket packet{*header, std::vector<uint8_t>(datagram.begin() + kHeaderSize, datagram.end())};
    if (header->flags & kFlagAck) acksReceived.push_back(header->ackedId);
    if (header->flags & kFlagRetransmitRequest) retransmitRequests.push_back(header->retransmitFromId);
    if ((header->flags & kFlagAckRequest) && !(header->flags & kFlagSyn)) {
      const uint16_t id = header->packetId;
      // The first reliable packet sets the starting id; after that just its successor counts. With
      // 5 as the last id, 6 adds its commands, while a repeated 5 or an early 7 adds none, so a
      // resend can't list a command twice.
      const bool inOrder = !lastReliableId_ || id == nextPacketId(*lastReliableId_);
      if (inOrder) {
        lastReliableId_ = id;
        std::vector<CommandView> views;
        if (!splitCommands(packet.payload, views)) throw std::runtime_error("the switcher sent a broken command frame");
        for (const auto& v : views)
          commands.push_back({fourCCString(v.name), std::vector<uint8_t>(v.data.begin(), v.data.end())});
      }
      // The ack names the last in-order id, not the one just received: an early 7 after 5 is
      // answered with 5, and a repeated 5 is acked again in case the first ack was lost.
      if (autoAck && lastReliableId_) {
        PacketHeader ack;
        ack.flags = kFlagAck;
        ack.sessionId = sessionId;
        ack.ackedId = *lastReliableId_;
        sendHeader(ack);
      }
    }
    return packet;
  }
}

std::optional<ReceivedPacket> LoopbackSwitcherTestClient::receiveUntil(
    const std::function<bool(const ReceivedPacket&)>& match, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    auto packet = receive(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    if (packet && match(*packet)) return packet;
  }
  return std::nullopt;
}

std::optional<std::vector<uint8_t>> LoopbackSwitcherTestClient::waitForCommand(
    const std::string& name, const std::function<bool(std::span<const uint8_t>)>& match,
    std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // The index outlives the call, so a stored command is examined once: with A, B, A stored,
    // waiting for B and then for A gives the second A. Commands passed over can't be found later,
    // and `commands` must not be cleared between waits.
    for (; commandsSeen_ < commands.size(); ++commandsSeen_) {
      const auto& c = commands[commandsSeen_];
      if (c.name == name && (!match || match(c.data))) {
        ++commandsSeen_;
        return c.data;
      }
    }
    if (Clock::now() >= deadline) return std::nullopt;
    receive(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
  }
}

std::optional<uint16_t> LoopbackSwitcherTestClient::connect(uint16_t clientSessionId) {
  sendHello(clientSessionId);
  const auto accept = receiveUntil([](const ReceivedPacket& p) { return (p.header.flags & kFlagSyn) != 0; });
  if (!accept || accept->payload.size() != kSynPayloadSize || accept->payload[0] != uint8_t(SynOpcode::Accept))
    return std::nullopt;
  // The id is big-endian in bytes 2 and 3: 0x01, 0x02 gives 0x0102, and its wire form with the top
  // bit set is 0x8102.
  const uint16_t assigned = uint16_t((accept->payload[2] << 8) | accept->payload[3]);
  PacketHeader ack;
  ack.flags = kFlagAck;
  // This ack still goes out under the client's own id; the assigned one is used from the next
  // packet on.
  ack.sessionId = clientSessionId;
  sendHeader(ack);
  sessionId = uint16_t(0x8000 | assigned);
  if (!waitForCommand("InCm")) return std::nullopt;
  return assigned;
}
