#pragma once

// The client side of the switcher's datagram transport, on a socket thread of its own: the hello,
// acks of the switcher's reliable packets (strictly in order), our commands in reliable packets
// with resends, the switcher's retransmit requests, liveness and the close.

#include "SwitcherDiscovery.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>

namespace switcher {

class SwitcherClientTransport {
 public:
  enum class HandshakeResult { Pending, Accepted, NoResponse, Rejected };

  struct Handlers {
    // The payload of each reliable packet, in the switcher's order, on the socket thread.
    std::function<void(std::vector<uint8_t>)> payload;
    // The connection ended (silence, our resends exhausted, closed by the switcher), once.
    std::function<void()> lost;
  };

  // A parsed IPv4 or IPv6 address and the port; empty when the text is no address.
  struct Endpoint {
    sockaddr_storage address{};
    socklen_t length = 0;
  };
  static std::optional<Endpoint> parseEndpoint(const std::string& address, uint16_t port);

  SwitcherClientTransport(const SwitcherConnectionOptions& options, Handlers handlers);
  ~SwitcherClientTransport();  // closes
  SwitcherClientTransport(const SwitcherClientTransport&) = delete;
  SwitcherClientTransport& operator=(const SwitcherClientTransport&) = delete;

  // Opens the socket and says hello; blocks until the switcher accepted or refused the session or
  // the hello went unanswered.
  HandshakeResult open(const Endpoint& endpoint);

  // Queues a payload of framed commands for one reliable packet; false once the connection is gone.
  bool send(std::vector<uint8_t> payload);
  bool isLost() const;

  // Says goodbye (waits briefly for the switcher's answer) and ends the socket thread. Idempotent.
  void close();

 private:
  struct InFlight {
    uint16_t id = 0;
    std::vector<uint8_t> bytes;
    int attempts = 0;
    std::chrono::steady_clock::time_point sentAt{};
  };
  using Clock = std::chrono::steady_clock;

  void run();
  void wake();
  void sendDatagram(const uint8_t* data, size_t size);
  void sendSyn(uint8_t opcode, uint16_t session, bool retransmit);
  void sendAck();
  void sendRetransmitRequest(uint16_t fromId);
  void receive(const uint8_t* data, size_t size, Clock::time_point now);
  void takeQueued(Clock::time_point now);
  void resendFrom(size_t index, Clock::time_point now);
  void markLost();
  void finishHandshake(HandshakeResult result);

  const SwitcherConnectionOptions options_;
  Handlers handlers_;
  int socket_ = -1;
  int wakeFd_ = -1;
  std::thread thread_;

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  HandshakeResult handshake_ = HandshakeResult::Pending;
  std::deque<std::vector<uint8_t>> queued_;
  bool lost_ = false;
  bool stopRequested_ = false;
  bool closed_ = false;

  // Socket thread only.
  uint16_t clientSession_ = 0;
  uint16_t session_ = 0;
  bool connected_ = false;
  int helloSends_ = 0;
  Clock::time_point helloSentAt_{};
  Clock::time_point lastReceived_{};
  uint16_t lastRemoteId_ = 0;  // the switcher's last id taken in order
  int unackedCount_ = 0;
  std::optional<Clock::time_point> ackDue_;
  std::optional<Clock::time_point> retransmitAskedAt_;
  uint16_t nextLocalId_ = 1;
  std::deque<InFlight> inFlight_;
  bool lostReported_ = false;
};

}  // namespace switcher
