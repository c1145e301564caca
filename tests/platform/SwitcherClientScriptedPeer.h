/*
 * Plays a switcher over a UDP socket on the loopback address, sending just the packets a test asks
 * for and handing back what the client sent. The client's address is learned from the last
 * datagram received, so a test has to receive the hello before it sends anything. Nothing is
 * acknowledged or repeated on its own: packet ids, acks and resends are up to the test.
 */
#pragma once

// A socket on 127.0.0.1 playing the switcher's side of the protocol by hand, for the cases the
// loopback switcher does not make: exact packets, lost answers, broken states.

#include "SwitcherPacket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace switcher_test {

using namespace switcher;
using namespace std::chrono_literals;

struct Datagram {
  PacketHeader header;
  std::vector<uint8_t> payload;
};

class ScriptedPeer {
 public:
  ScriptedPeer() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // The socket was bound to port 0, which lets the system pick a free port, so the real one has
    // to be asked for. Tests running side by side therefore do not collide.
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~ScriptedPeer() { ::close(fd_); }
  uint16_t port() const { return port_; }

  // The next datagram from the client, or empty when none came within the bound.
  std::optional<Datagram> receive(std::chrono::milliseconds bound = 5000ms) {
    pollfd fd{fd_, POLLIN, 0};
    if (::poll(&fd, 1, int(bound.count())) <= 0) return std::nullopt;
    std::vector<uint8_t> buffer(2048);
    socklen_t length = sizeof client_;
    const ssize_t got = ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&client_), &length);
    if (got < 0) return std::nullopt;
    buffer.resize(size_t(got));
    auto header = decodeHeader(buffer);
    // A datagram whose header cannot be decoded gives the same empty result as a timeout, and so
    // also ends receiveUntil.
    if (!header) return std::nullopt;
    return Datagram{*header, std::vector<uint8_t>(buffer.begin() + kHeaderSize, buffer.end())};
  }
  // The next datagram that matches, skipping others.
  template <class Match>
  std::optional<Datagram> receiveUntil(Match match) {
    // The limit is checked between datagrams, and each receive may wait 5 s by itself, so a call
    // can last up to about 10 s.
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < until) {
      auto datagram = receive();
      if (!datagram) return std::nullopt;
      if (match(*datagram)) return datagram;
    }
    return std::nullopt;
  }

  void send(PacketHeader header, const std::vector<uint8_t>& payload = {}) {
    std::vector<uint8_t> bytes(kHeaderSize + payload.size());
    // The length covers header and payload and is filled in here, which is why the callers below
    // leave it at 0.
    header.length = uint16_t(bytes.size());
    encodeHeader(header, bytes.data());
    std::copy(payload.begin(), payload.end(), bytes.begin() + kHeaderSize);
    ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&client_), sizeof client_);
  }
  // The assigned id goes into payload bytes 2 and 3, high byte first: 0x0123 is sent as 01 23.
  void sendSyn(uint16_t session, SynOpcode opcode, uint16_t assigned = 0) {
    send({kFlagSyn, 0, session, 0, 0, 0, 0},
         {uint8_t(opcode), 0, uint8_t(assigned >> 8), uint8_t(assigned & 0xFF), 0, 0, 0, 0});
  }
  // Asks the client for an ack but does not wait for it. The caller numbers the packets, and the
  // tests start at 1.
  void sendReliable(uint16_t id, std::vector<uint8_t> payload) {
    send({kFlagAckRequest, 0, kSession, 0, 0, 0, id}, payload);
  }
  void ack(uint16_t id) { send({kFlagAck, 0, kSession, id, 0, 0, 0}); }

  static constexpr uint16_t kAssigned = 0x0123;
  // The session id used after the handshake is the assigned id with the top bit set: 0x8000 |
  // 0x0123 = 0x8123.
  static constexpr uint16_t kSession = 0x8000 | kAssigned;

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  sockaddr_in client_{};
};

}  // namespace switcher_test
