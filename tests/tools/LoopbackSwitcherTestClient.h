#pragma once

// A bare client of the switcher protocol for tests: a UDP socket on 127.0.0.1 and hand-built
// packets. It acks the switcher's reliable packets in order (or not, on request) and keeps
// every command it has received.

#include "SwitcherCommands.h"
#include "SwitcherPacket.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct ReceivedPacket {
  switcher::PacketHeader header;
  std::vector<uint8_t> payload;
};

struct ReceivedCommand {
  std::string name;
  std::vector<uint8_t> data;
};

class LoopbackSwitcherTestClient {
 public:
  explicit LoopbackSwitcherTestClient(uint16_t serverPort);
  ~LoopbackSwitcherTestClient();
  LoopbackSwitcherTestClient(const LoopbackSwitcherTestClient&) = delete;
  LoopbackSwitcherTestClient& operator=(const LoopbackSwitcherTestClient&) = delete;

  void sendRaw(const std::vector<uint8_t>& datagram);
  void sendHello(uint16_t clientSessionId = 0x1234);
  void sendHeader(const switcher::PacketHeader& header);  // a packet without payload
  // A reliable packet with the given id carrying `payload`, in the assigned session.
  void sendReliable(uint16_t packetId, const std::vector<uint8_t>& payload);
  void sendClose();

  // The next packet, answered as a client would (reliable ones acked when `autoAck`); empty
  // once `timeout` passes without one.
  std::optional<ReceivedPacket> receive(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Receives until a packet satisfies `match`; empty on timeout.
  std::optional<ReceivedPacket> receiveUntil(const std::function<bool(const ReceivedPacket&)>& match,
                                            std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Receives until a command named `name` satisfying `match` has arrived; its data.
  std::optional<std::vector<uint8_t>> waitForCommand(
      const std::string& name, const std::function<bool(std::span<const uint8_t>)>& match = {},
      std::chrono::milliseconds timeout = std::chrono::seconds(5));

  // Hello, accept, ack, then the state up to InCm; the accepted session id (top bit clear).
  std::optional<uint16_t> connect(uint16_t clientSessionId = 0x1234);

  bool autoAck = true;
  uint16_t sessionId = 0;                 // as used on the wire after the accept
  std::vector<ReceivedCommand> commands;  // every command received in a new reliable packet, in order
  std::vector<uint16_t> acksReceived;
  std::vector<uint16_t> retransmitRequests;

 private:
  int fd_ = -1;
  std::optional<uint16_t> lastReliableId_;  // the switcher's last in-order reliable packet
  size_t commandsSeen_ = 0;
};
