/*
 * Runs one UDP session with the switcher. open() starts run() on its own thread and waits for the
 * handshake result; from then on run() polls the socket and an eventfd, feeds each datagram to
 * receive(), handles the timers and lets takeQueued() send what send() left in the queue. A sent
 * packet stays in inFlight_ until an ack covers it. The mutex guards what callers and the socket
 * thread share: the queue, the handshake result and the stop and lost flags. Sequence state
 * belongs to the socket thread and takes no lock.
 */
#include "SwitcherClientTransport.h"

#include "SwitcherPacket.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <random>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace switcher {

namespace {

// Commands waiting for an ack at once; the rest wait in the queue (keeps ids far from the
// half-range the ack arithmetic allows).
constexpr size_t kMaxInFlight = 64;
// After this many packets taken in order an ack goes out at once; below it, the ack waits for
// options_.ackDelay, so one ack can cover several packets.
constexpr int kAckAfterPackets = 16;

// Leaves out 0 and keeps the top bit clear. Session ids taken from the switcher's accept have that
// bit set (see receive()), so the two kinds can't collide.
uint16_t randomSessionId() {
  std::random_device device;
  return uint16_t(std::uniform_int_distribution<int>(1, 0x7FFF)(device));
}

}  // namespace

// Takes numeric addresses only: inet_pton does no name lookup, so a host name gives nullopt. IPv4
// is tried first, then IPv6. The length is kept beside the storage because connect() needs the
// size of the actual family, not of sockaddr_storage.
std::optional<SwitcherClientTransport::Endpoint> SwitcherClientTransport::parseEndpoint(const std::string& address,
                                                                                      uint16_t port) {
  Endpoint endpoint;
  sockaddr_in v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    std::memcpy(&endpoint.address, &v4, sizeof v4);
    endpoint.length = sizeof v4;
    return endpoint;
  }
  sockaddr_in6 v6{};
  if (inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    std::memcpy(&endpoint.address, &v6, sizeof v6);
    endpoint.length = sizeof v6;
    return endpoint;
  }
  return std::nullopt;
}

SwitcherClientTransport::SwitcherClientTransport(const SwitcherConnectionOptions& options, Handlers handlers)
    : options_(options), handlers_(std::move(handlers)) {}

// The descriptors go after close(), since run() polls and reads them until it has been joined.
SwitcherClientTransport::~SwitcherClientTransport() {
  close();
  if (socket_ >= 0) ::close(socket_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

// Call it once per object: handshake_ never returns to Pending. A local failure, such as no socket
// or a failed connect, is reported as NoResponse too, and no thread has been started then.
SwitcherClientTransport::HandshakeResult SwitcherClientTransport::open(const Endpoint& endpoint) {
  // Non-blocking matters: run() drains the socket by calling recv() until it fails, and a blocking
  // socket would hang there with the timers stopped.
  socket_ = ::socket(endpoint.address.ss_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (socket_ < 0 || wakeFd_ < 0) return HandshakeResult::NoResponse;
  const int bufferBytes = options_.receiveBufferBytes;
  ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
  // A connected socket takes datagrams from the switcher's address and port only.
  if (::connect(socket_, reinterpret_cast<const sockaddr*>(&endpoint.address), endpoint.length) != 0)
    return HandshakeResult::NoResponse;
  // Set before the thread starts, because run() puts it into the first hello.
  clientSession_ = randomSessionId();
  thread_ = std::thread([this] { run(); });
  std::unique_lock lock(mutex_);
  // The predicate covers spurious wakeups and a result that arrived before the wait began.
  cv_.wait(lock, [&] { return handshake_ != HandshakeResult::Pending; });
  return handshake_;
}

// True means queued, not delivered: the payload is still dropped if the connection is lost before
// it is acked. A payload that would exceed the packet limit together with its header is refused,
// as it is never split.
bool SwitcherClientTransport::send(std::vector<uint8_t> payload) {
  if (payload.size() + kHeaderSize > kMaxSendPacketSize) return false;
  {
    std::lock_guard lock(mutex_);
    if (lost_ || closed_ || handshake_ != HandshakeResult::Accepted) return false;
    queued_.push_back(std::move(payload));
  }
  wake();
  return true;
}

bool SwitcherClientTransport::isLost() const {
  std::lock_guard lock(mutex_);
  return lost_;
}

// Called from another thread, it returns only after run() has ended, which includes the wait for
// the switcher's answer. Later calls return at once because closed_ is already set.
void SwitcherClientTransport::close() {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    stopRequested_ = true;
  }
  wake();
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }
}

// Makes the eventfd readable, which ends the poll() in run(). Several wakes before the thread gets
// to run add up in the counter and are cleared by one read.
void SwitcherClientTransport::wake() {
  if (wakeFd_ < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

// The result is ignored because a failed send is treated like a datagram lost on the way: hellos
// and reliable packets are resent by timer, and a missing ack is repeated when the switcher's
// packet comes again.
void SwitcherClientTransport::sendDatagram(const uint8_t* data, size_t size) {
  [[maybe_unused]] ssize_t sent = ::send(socket_, data, size, MSG_NOSIGNAL);
}

// Session packets carry no packet id and don't enter inFlight_, so the caller handles any repeat.
// The payload after the opcode byte stays zero.
void SwitcherClientTransport::sendSyn(uint8_t opcode, uint16_t session, bool retransmit) {
  std::array<uint8_t, kHeaderSize + kSynPayloadSize> packet{};
  PacketHeader header;
  header.flags = uint8_t(kFlagSyn | (retransmit ? kFlagIsRetransmit : 0));
  header.length = uint16_t(packet.size());
  header.sessionId = session;
  encodeHeader(header, packet.data());
  packet[kHeaderSize] = opcode;
  sendDatagram(packet.data(), packet.size());
}

// One ack covers everything up to lastRemoteId_, so the packet count and the pending deadline are
// cleared with it.
void SwitcherClientTransport::sendAck() {
  std::array<uint8_t, kHeaderSize> packet{};
  PacketHeader header;
  header.flags = kFlagAck;
  header.sessionId = session_;
  header.ackedId = lastRemoteId_;
  encodeHeader(header, packet.data());
  sendDatagram(packet.data(), packet.size());
  unackedCount_ = 0;
  ackDue_.reset();
}

void SwitcherClientTransport::sendRetransmitRequest(uint16_t fromId) {
  std::array<uint8_t, kHeaderSize> packet{};
  PacketHeader header;
  header.flags = kFlagRetransmitRequest;
  header.sessionId = session_;
  header.retransmitFromId = fromId;
  encodeHeader(header, packet.data());
  sendDatagram(packet.data(), packet.size());
}

// The first result wins; a later call changes nothing, so open() can't see its answer replaced.
void SwitcherClientTransport::finishHandshake(HandshakeResult result) {
  std::lock_guard lock(mutex_);
  if (handshake_ != HandshakeResult::Pending) return;
  handshake_ = result;
  cv_.notify_all();
}

// The handler is called outside the lock, so it can use isLost() or send() without deadlocking on
// mutex_. Clearing inFlight_ invalidates iterators and references into it, so callers must stop
// using them after this call.
void SwitcherClientTransport::markLost() {
  {
    std::lock_guard lock(mutex_);
    if (lost_) return;
    lost_ = true;
    queued_.clear();
  }
  inFlight_.clear();
  if (!lostReported_) {
    lostReported_ = true;
    if (handlers_.lost) handlers_.lost();
  }
}

void SwitcherClientTransport::receive(const uint8_t* data, size_t size, Clock::time_point now) {
  const auto header = decodeHeader(std::span<const uint8_t>(data, size));
  if (!header) return;
  const std::span<const uint8_t> payload(data + kHeaderSize, size - kHeaderSize);

  if (header->flags & kFlagSyn) {
    if (payload.empty()) return;
    const auto opcode = SynOpcode(payload[0]);
    if (!connected_) {
      // Until the accept, the session is known by our own id; answers carrying another id are
      // ignored.
      if (header->sessionId != clientSession_) return;
      if (opcode == SynOpcode::Accept && payload.size() >= 4) {
        // Bytes 2 and 3 hold the assigned id, and the top bit is forced on: 00 05 becomes session
        // 0x8005.
        session_ = uint16_t(0x8000 | (((payload[2] << 8) | payload[3]) & 0x7FFF));
        connected_ = true;
        lastReceived_ = now;
        lastRemoteId_ = 0;  // the accept is the switcher's packet 0
        const uint16_t assigned = session_;
        session_ = clientSession_;  // the hello's ack still carries our own id
        sendAck();
        session_ = assigned;
        // Last, so that open() returns only once the session state is set and the accept has been
        // acked.
        finishHandshake(HandshakeResult::Accepted);
      } else if (opcode == SynOpcode::Reject) {
        finishHandshake(HandshakeResult::Rejected);
      }
      return;
    }
    lastReceived_ = now;
    if (opcode == SynOpcode::Accept) {  // our ack of it went missing
      const uint16_t assigned = session_;
      session_ = clientSession_;
      const uint16_t last = lastRemoteId_;
      lastRemoteId_ = 0;
      sendAck();
      lastRemoteId_ = last;
      session_ = assigned;
    } else if (opcode == SynOpcode::Close) {
      sendSyn(uint8_t(SynOpcode::Closed), session_, false);
      markLost();
    }
    return;
  }
  if (!connected_) return;
  lastReceived_ = now;
  // Takes over the id the switcher uses now; later acks, new packets and resends go out under it.
  session_ = header->sessionId;

  if (header->flags & kFlagAck) {
    // Acks are cumulative: with 5, 6 and 7 in flight, an ack of 6 removes 5 and 6.
    const uint16_t acked = normalisedPacketId(header->ackedId);
    while (!inFlight_.empty() && isPacketIdCoveredByAck(inFlight_.front().id, acked)) inFlight_.pop_front();
  }
  if (header->flags & kFlagRetransmitRequest) {
    // With 5, 6 and 7 in flight, a request from 6 resends 6 and 7. A request for 8, the next id to
    // be given out, needs nothing. Any other id can't be served, and the session ends.
    const uint16_t from = normalisedPacketId(header->retransmitFromId);
    const auto it = std::find_if(inFlight_.begin(), inFlight_.end(), [&](const InFlight& p) { return p.id == from; });
    if (it != inFlight_.end())
      resendFrom(size_t(it - inFlight_.begin()), now);
    else if (from != nextLocalId_)
      markLost();  // the switcher misses a packet we no longer hold
    if (lost_) return;
  }
  if (header->flags & kFlagAckRequest) {
    const uint16_t id = normalisedPacketId(header->packetId);
    // Distance is counted from the last id taken. After 10, packet 11 is next and is delivered, 10
    // is a repeat, and 13 shows a gap, so 11 is asked for.
    const int distance = packetIdDistance(lastRemoteId_, id);
    if (distance == 1) {
      lastRemoteId_ = id;
      // The gap is closed, so the next one may be asked about at once instead of waiting out
      // resendInterval.
      retransmitAskedAt_.reset();
      if (!payload.empty() && handlers_.payload) handlers_.payload(std::vector<uint8_t>(payload.begin(), payload.end()));
      if (++unackedCount_ >= kAckAfterPackets)
        sendAck();
      else if (!ackDue_)
        ackDue_ = now + options_.ackDelay;
    } else if (distance <= 0) {
      sendAck();  // a packet again: its ack went missing
    } else if (!retransmitAskedAt_ || now - *retransmitAskedAt_ >= options_.resendInterval) {
      // Ahead of order: dropped; it comes again, sooner when asked for.
      retransmitAskedAt_ = now;
      sendRetransmitRequest(nextPacketId(lastRemoteId_));
    }
  }
}

// Moves payloads from the shared queue into the window until it is full or the queue is empty. Ids
// are given out here, on the socket thread, so they follow the order of the queue. The lock is
// held only for the pop, not while sending.
void SwitcherClientTransport::takeQueued(Clock::time_point now) {
  while (inFlight_.size() < kMaxInFlight) {
    std::vector<uint8_t> payload;
    {
      std::lock_guard lock(mutex_);
      if (queued_.empty()) return;
      payload = std::move(queued_.front());
      queued_.pop_front();
    }
    InFlight packet;
    packet.id = nextLocalId_;
    nextLocalId_ = nextPacketId(nextLocalId_);
    packet.bytes.resize(kHeaderSize + payload.size());
    PacketHeader header;
    header.flags = kFlagAckRequest;
    header.length = uint16_t(packet.bytes.size());
    header.sessionId = session_;
    header.packetId = packet.id;
    encodeHeader(header, packet.bytes.data());
    std::copy(payload.begin(), payload.end(), packet.bytes.begin() + kHeaderSize);
    sendDatagram(packet.bytes.data(), packet.bytes.size());
    packet.sentAt = now;
    inFlight_.push_back(std::move(packet));
  }
}

// Sends this packet and all after it again, because the receiver drops what comes ahead of order.
// The stored header is rewritten to mark the repeat and to carry the current session id. It
// doesn't touch attempts, so resends the switcher asks for don't count towards giving up.
void SwitcherClientTransport::resendFrom(size_t index, Clock::time_point now) {
  for (size_t i = index; i < inFlight_.size(); ++i) {
    auto& packet = inFlight_[i];
    auto header = decodeHeader(packet.bytes);
    if (!header) continue;
    header->flags = uint8_t(header->flags | kFlagIsRetransmit);
    header->sessionId = session_;
    encodeHeader(*header, packet.bytes.data());
    sendDatagram(packet.bytes.data(), packet.bytes.size());
    packet.sentAt = now;
  }
}

void SwitcherClientTransport::run() {
  const auto helloInterval = options_.handshakeResendInterval;
  sendSyn(uint8_t(SynOpcode::Open), clientSession_, false);
  helloSends_ = 1;
  helloSentAt_ = Clock::now();
  std::array<uint8_t, 2048> buffer{};
  bool stopping = false;

  while (true) {
    auto now = Clock::now();
    // The one-second cap only bounds the wait; nearer deadlines shorten it below.
    Clock::time_point deadline = now + std::chrono::seconds(1);
    if (!connected_) {
      deadline = std::min(deadline, helloSentAt_ + helloInterval);
    } else {
      if (ackDue_) deadline = std::min(deadline, *ackDue_);
      // The front packet is the oldest unacked one, so its timer stands for the whole window.
      if (!inFlight_.empty()) deadline = std::min(deadline, inFlight_.front().sentAt + options_.resendInterval);
      deadline = std::min(deadline, lastReceived_ + options_.livenessTimeout);
    }
    // Rounded up, because poll() takes whole milliseconds: 0.4 ms left must become 1, or the loop
    // would spin with zero timeouts until the deadline.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::max(deadline - now, Clock::duration::zero()));
    std::array<pollfd, 2> fds{{{socket_, POLLIN, 0}, {wakeFd_, POLLIN, 0}}};
    ::poll(fds.data(), fds.size(), int(wait.count()));
    if (fds[1].revents & POLLIN) {
      uint64_t count = 0;
      // Resets the counter; left unread, it would make every following poll() return at once.
      [[maybe_unused]] ssize_t got = ::read(wakeFd_, &count, sizeof count);
    }
    {
      std::lock_guard lock(mutex_);
      stopping = stopRequested_;
    }
    if (stopping) break;

    while (true) {
      const ssize_t got = ::recv(socket_, buffer.data(), buffer.size(), 0);
      if (got < 0) {
        if (errno == EINTR) continue;
        break;  // drained, or an ICMP error of an unreachable port: the hello goes on
      }
      receive(buffer.data(), size_t(got), Clock::now());
      if (lost_ || handshake_ == HandshakeResult::Rejected) break;
    }
    now = Clock::now();
    if (!connected_) {
      if (handshake_ == HandshakeResult::Rejected) return;
      if (now >= helloSentAt_ + helloInterval) {
        // The first hello isn't counted as an attempt: with handshakeAttempts 3, one hello and
        // three resends go out, and the next expiry gives up.
        if (helloSends_ > options_.handshakeAttempts) {
          finishHandshake(HandshakeResult::NoResponse);
          return;
        }
        sendSyn(uint8_t(SynOpcode::Open), clientSession_, true);
        ++helloSends_;
        helloSentAt_ = now;
      }
      continue;
    }
    if (lost_) return;
    if (ackDue_ && now >= *ackDue_) sendAck();
    if (!inFlight_.empty() && now >= inFlight_.front().sentAt + options_.resendInterval) {
      // With resendAttempts 3, the window is resent on three expiries and the fourth ends the
      // session.
      if (inFlight_.front().attempts >= options_.resendAttempts) {
        markLost();
        return;
      }
      for (auto& packet : inFlight_) ++packet.attempts;
      resendFrom(0, now);
    }
    if (now - lastReceived_ >= options_.livenessTimeout) {
      markLost();
      return;
    }
    // After the datagrams, so that acks just received have already made room in the window.
    takeQueued(now);
  }

  // Closing: say goodbye and wait briefly for the switcher's answer.
  if (!connected_) {
    // Releases an open() still waiting in another thread when close() comes before any answer.
    finishHandshake(HandshakeResult::NoResponse);
    return;
  }
  if (lost_) return;
  {
    std::lock_guard lock(mutex_);
    // Set directly rather than through markLost(), so a close from our side doesn't call the lost
    // handler, while send() refuses from here on.
    lost_ = true;
    queued_.clear();
  }
  sendSyn(uint8_t(SynOpcode::Close), session_, false);
  // Three resend intervals but at most 200 ms: an interval of 40 ms waits 120 ms, one of 100 ms
  // waits 200 ms.
  const auto closeWait = std::min<std::chrono::milliseconds>(options_.resendInterval * 3, std::chrono::milliseconds(200));
  const auto until = Clock::now() + closeWait;
  while (Clock::now() < until) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    pollfd fd{socket_, POLLIN, 0};
    if (::poll(&fd, 1, int(left.count())) <= 0) continue;
    const ssize_t got = ::recv(socket_, buffer.data(), buffer.size(), 0);
    // Too short to hold an opcode byte after the header. Anything but the Closed answer is
    // skipped, and the wait goes on until its time is up.
    if (got < ssize_t(kHeaderSize + 1)) continue;
    const auto header = decodeHeader(std::span<const uint8_t>(buffer.data(), size_t(got)));
    if (header && (header->flags & kFlagSyn) && SynOpcode(buffer[kHeaderSize]) == SynOpcode::Closed) return;
  }
}

}  // namespace switcher
