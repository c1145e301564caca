/*
 * Connects to a sharefeed server over a Unix SOCK_SEQPACKET socket and hands its frames, read from
 * shared memory, to a callback on the calling thread. connect or adopt makes the object,
 * receiveHello takes the first message and maps the audio and caption rings, and run then loops
 * over receive, decoding and handleFrame. Frame messages carry offsets and sizes, while pixels,
 * sound and captions are read from the mappings. handleFrame checks those numbers against the
 * mapped sizes before the callback gets a pointer, then sends done. A descriptor belongs to its
 * message until it is closed or moved into a mapping, which keeps it until unmap.
 */
#include "SharefeedClient.h"

#include "PixelBuffer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <thread>

namespace {

// More buffer ids than any pool holds: a server naming more is not followed.
constexpr size_t kMaximumPictureMappings = 256;
// Descriptors taken from one datagram; more make it cut short.
constexpr size_t kMaximumDescriptors = 8;
// Pause between two attempts in connect; the last pause is shortened to end at the deadline.
constexpr auto kRetryInterval = std::chrono::milliseconds(20);

// The monotonic clock does not jump when the wall clock is set. 2 s and 5 ns give 2000000005.
uint64_t monotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint64_t(now.tv_sec) * 1000000000ull + uint64_t(now.tv_nsec);
}

// Leaves -1 behind, the mark for "no descriptor" here, so a second call on the same variable does
// nothing.
void closeDescriptor(int& descriptor) {
  if (descriptor >= 0) ::close(descriptor);
  descriptor = -1;
}

// Whether a + b ≤ limit, without overflow.
bool fits(uint64_t a, uint64_t b, uint64_t limit) { return a <= limit && b <= limit - a; }

// Put together byte by byte, because a record may start at any offset and the host may be
// little-endian: 00 00 00 14 gives 20. Each byte is widened before its shift so that a high first
// byte does not overflow an int.
uint32_t bigEndian32(const uint8_t* bytes) {
  return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | uint32_t(bytes[3]);
}

}  // namespace

SharefeedClient::SharefeedClient(int socket) : socket_(socket) {}

// Pointers and descriptors obtained from the object end with it, as the mappings own both.
SharefeedClient::~SharefeedClient() {
  for (auto& [number, mapping] : pictures_) unmap(mapping);
  unmap(audioRing_);
  unmap(captionRing_);
  closeDescriptor(socket_);
}

// The object owns the socket from here on and closes it in its destructor. Nothing is read yet, so
// the hello is still waiting. Plain new is used because make_unique cannot reach the private
// constructor.
std::unique_ptr<SharefeedClient> SharefeedClient::adopt(int socket) {
  return std::unique_ptr<SharefeedClient>(new SharefeedClient(socket));
}

// Tries at least once, even with a wait of zero. A refused connection and a server of another user
// are both retried until the deadline, and the last problem is the one reported. Success says
// nothing yet about the hello.
std::unique_ptr<SharefeedClient> SharefeedClient::connect(const QString& path, std::chrono::milliseconds wait,
                                                          QString* error) {
  const QByteArray encoded = QFile::encodeName(path);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The name must leave room for the final zero, which the zeroed address supplies: with the 108
  // bytes of sun_path on Linux, 107 is the longest.
  if (encoded.isEmpty() || size_t(encoded.size()) >= sizeof(address.sun_path)) {
    if (error) *error = QStringLiteral("no socket path for the feed");
    return nullptr;
  }
  std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
  const auto deadline = std::chrono::steady_clock::now() + wait;
  QString lastProblem = QStringLiteral("no server");
  for (;;) {
    // Each attempt gets a fresh socket. SOCK_SEQPACKET keeps message boundaries, so one receive
    // yields one message. Failing to make a socket ends the attempts at once.
    const int socket = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (socket < 0) {
      if (error) *error = QStringLiteral("socket: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
      return nullptr;
    }
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
      // Only a server of this user is followed.
      ucred peer{};
      socklen_t length = sizeof(peer);
      // The kernel supplies these credentials, so the check does not depend on anything the server
      // says in a message.
      if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == getuid()) {
        return adopt(socket);
      }
      lastProblem = QStringLiteral("the server is not of this user");
    } else {
      // The error text is taken before the close below, which may change errno.
      lastProblem = QString::fromLocal8Bit(std::strerror(errno));
    }
    ::close(socket);
    if (std::chrono::steady_clock::now() >= deadline) break;
    // Sleeps for the interval or the time left, whichever is shorter: with 7 ms left it sleeps
    // about 7 ms and tries once more. The inner max keeps the duration from going negative when
    // the deadline passes after the check above.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        kRetryInterval, std::max<std::chrono::steady_clock::duration>(
                            deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration(0))));
  }
  if (error) *error = lastProblem;
  return nullptr;
}

// Entries set to -1 have been moved elsewhere and are passed over.
void SharefeedClient::closeAll(std::vector<int>& descriptors) {
  for (int& descriptor : descriptors) closeDescriptor(descriptor);
  descriptors.clear();
}

// Waits for one datagram. On Receive::Message the caller owns the descriptors in it, even when the
// message turns out to be cut or of the wrong kind.
SharefeedClient::Receive SharefeedClient::receive(Message& message, std::chrono::milliseconds timeout) {
  // Grown anew on each call, because the previous one shrank it to the length received.
  message.bytes.resize(qsizetype(SharefeedWire::kMaximumMessageBytes) + 1);
  // This forgets the numbers without closing them, so the caller must have closed or moved the
  // descriptors before using the message again.
  message.descriptors.clear();
  message.cut = false;
  message.descriptorsCut = false;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd waiting{socket_, POLLIN, 0};
    // The time left is worked out anew on each pass, so interruptions do not lengthen the wait.
    // Past the deadline it is 0, which still picks up a message that is already queued.
    const int ready = ::poll(&waiting, 1, int(std::clamp<int64_t>(left.count(), 0, std::numeric_limits<int>::max())));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Receive::Closed;
    if (ready == 0) return Receive::TimedOut;

    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaximumDescriptors)];
    iovec vector{message.bytes.data(), size_t(message.bytes.size())};
    msghdr header{};
    header.msg_iov = &vector;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof(control);
    // MSG_DONTWAIT keeps a wakeup without data from blocking past the deadline; EAGAIN then leads
    // back to poll. MSG_CMSG_CLOEXEC keeps the received descriptors out of programs this process
    // starts.
    const ssize_t received = ::recvmsg(socket_, &header, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
    // A reset reports that the server closed with answers unread; what it sent before is still
    // queued, and the end follows it.
    if (received < 0 && (errno == EINTR || errno == EAGAIN || errno == ECONNRESET)) continue;
    if (received <= 0) return Receive::Closed;
    for (cmsghdr* part = CMSG_FIRSTHDR(&header); part; part = CMSG_NXTHDR(&header, part)) {
      if (part->cmsg_level != SOL_SOCKET || part->cmsg_type != SCM_RIGHTS) continue;
      // cmsg_len includes the header, which is taken off first: 12 bytes of payload are three
      // descriptors.
      const size_t count = (part->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (size_t i = 0; i < count; ++i) {
        int descriptor = -1;
        std::memcpy(&descriptor, CMSG_DATA(part) + i * sizeof(int), sizeof(int));
        message.descriptors.push_back(descriptor);
      }
    }
    // The flags are recorded after the descriptors are collected, so that those which did arrive
    // with a cut message can still be closed.
    message.cut = (header.msg_flags & MSG_TRUNC) != 0;
    message.descriptorsCut = (header.msg_flags & MSG_CTRUNC) != 0;
    message.bytes.resize(qsizetype(received));
    return Receive::Message;
  }
}

// Maps the whole file read-only. On success the mapping owns the descriptor; on failure the
// mapping is untouched and the caller still has to close it.
bool SharefeedClient::map(int descriptor, size_t minimumSize, Mapping& mapping) {
  struct stat status{};
  // A regular file is required because its size is what later bounds checks rest on; a pipe or
  // socket has no such size. An empty file cannot be mapped.
  if (descriptor < 0 || fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0 ||
      uint64_t(status.st_size) < minimumSize || uint64_t(status.st_size) > std::numeric_limits<size_t>::max()) {
    return false;
  }
  const size_t size = size_t(status.st_size);
  void* address = mmap(nullptr, size, PROT_READ, MAP_SHARED, descriptor, 0);
  if (address == MAP_FAILED) return false;
  mapping.descriptor = descriptor;
  mapping.address = static_cast<const uint8_t*>(address);
  mapping.size = size;
  // Device and inode together identify the memory, so handleFrame can tell whether a later
  // descriptor, whatever its number, refers to the same file.
  mapping.device = uint64_t(status.st_dev);
  mapping.inode = uint64_t(status.st_ino);
  return true;
}

void SharefeedClient::unmap(Mapping& mapping) {
  if (mapping.address) munmap(const_cast<uint8_t*>(mapping.address), mapping.size);
  mapping.address = nullptr;
  mapping.size = 0;
  closeDescriptor(mapping.descriptor);
}

// Returns at once when the hello has already been taken. A failed call has used up the message it
// read, so calling again would take the next one for the hello.
bool SharefeedClient::receiveHello(std::chrono::milliseconds timeout, QString* error) {
  if (helloReceived_) return true;
  Message message;
  const Receive result = receive(message, timeout);
  // Each failure goes through here so that descriptors which came with the message are closed.
  auto fail = [&](const QString& problem) {
    closeAll(message.descriptors);
    if (error) *error = problem;
    return false;
  };
  if (result == Receive::TimedOut) return fail(QStringLiteral("no hello in time"));
  if (result == Receive::Closed) return fail(QStringLiteral("the server closed the connection"));
  const auto* bytes = reinterpret_cast<const uint8_t*>(message.bytes.constData());
  // A message that lost bytes or descriptors is not decoded: with descriptors missing, the rings
  // could not be matched by position.
  const std::optional<SharefeedWire::Hello> hello =
      message.cut || message.descriptorsCut ? std::nullopt : SharefeedWire::decodeHello(bytes, size_t(message.bytes.size()));
  if (!hello) {
    ++counters_.malformedMessages;
    return fail(QStringLiteral("the first message is not a hello"));
  }
  if (hello->version != SharefeedWire::kProtocolVersion) {
    return fail(QStringLiteral("protocol version %1, not %2").arg(hello->version).arg(SharefeedWire::kProtocolVersion));
  }
  QJsonParseError parseError{};
  const QJsonDocument document = QJsonDocument::fromJson(hello->serverInfoJSON, &parseError);
  if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
    return fail(QStringLiteral("the server information is not a JSON object"));
  }
  serverInfo_ = document.object();
  hello_ = *hello;
  frameDuration_ = serverInfo_.value(QStringLiteral("frameDuration")).toInteger();
  const qint64 channels = serverInfo_.value(QStringLiteral("numberOfAudioChannels")).toInteger();
  const qint64 bits = serverInfo_.value(QStringLiteral("bitsPerAudioChannel")).toInteger();
  // Bits are rounded up to whole bytes: 2 channels of 20 bits give 2 × 3 = 6. The limits keep the
  // result at or below 8192. Missing or odd values give 0, and handleFrame then refuses frames if
  // there is an audio ring.
  bytesPerAudioFrame_ = channels > 0 && channels <= 1024 && bits > 0 && bits <= 64
                            ? size_t(channels) * ((size_t(bits) + 7) / 8)
                            : 0;
  // The rings, in order; a ring the server could not make is missing, and frames then come
  // without that ring's data.
  std::vector<int>& descriptors = message.descriptors;
  if (!descriptors.empty() && hello_.audioRingBytes > 0) {
    if (map(descriptors[0], size_t(hello_.audioRingBytes), audioRing_)) {
      audioRing_.size = size_t(hello_.audioRingBytes);  // what the server writes into
      // The mapping owns the descriptor now; -1 keeps closeAll from closing it.
      descriptors[0] = -1;
    }
  }
  // The caption ring is looked for in the second place, even when the first descriptor could not
  // be mapped.
  if (descriptors.size() > 1 && hello_.captionRingBytes > 0) {
    if (map(descriptors[1], size_t(hello_.captionRingBytes), captionRing_)) {
      captionRing_.size = size_t(hello_.captionRingBytes);
      descriptors[1] = -1;
    }
  }
  for (int& descriptor : descriptors) {
    if (descriptor >= 0) ++counters_.unexpectedDescriptors;
  }
  closeAll(descriptors);
  helloReceived_ = true;
  return true;
}

// True when the whole message went out. MSG_NOSIGNAL turns a closed connection into an error
// return, where SIGPIPE would by default end the process.
bool SharefeedClient::sendDone(const SharefeedWire::Frame& frame) {
  const QByteArray done = SharefeedWire::encode(SharefeedWire::Done{frame.number, frame.vpts});
  for (;;) {
    const ssize_t sent = ::send(socket_, done.constData(), size_t(done.size()), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    return sent == ssize_t(done.size());
  }
}

// Finds the picture, checks all ranges, calls the callback and answers. It empties descriptors on
// every path, and its result is false only when the callback asked to stop; a skipped frame lets
// run go on.
bool SharefeedClient::handleFrame(const SharefeedWire::Frame& frame, std::vector<int>& descriptors,
                                  uint64_t receivedNanoseconds, const FrameCallback& callback) {
  // The picture: one mapping per buffer id; a later descriptor of the same memory is closed.
  int descriptor = descriptors.empty() ? -1 : descriptors[0];
  // Taken out of the list first, so that closeAll below closes the extra ones and leaves this one
  // open.
  if (!descriptors.empty()) descriptors[0] = -1;
  for (int& extra : descriptors) {
    if (extra >= 0) ++counters_.unexpectedDescriptors;
  }
  closeAll(descriptors);

  Mapping* picture = nullptr;
  auto known = pictures_.find(frame.number);
  if (descriptor >= 0) {
    struct stat status{};
    // Numbers of descriptors differ from one message to the next, so the files behind them are
    // compared.
    const bool same = known != pictures_.end() && fstat(descriptor, &status) == 0 &&
                      uint64_t(status.st_dev) == known->second.device && uint64_t(status.st_ino) == known->second.inode;
    if (known != pictures_.end() && same) {
      closeDescriptor(descriptor);
      picture = &known->second;
    } else {
      if (known != pictures_.end()) {
        // The id now stands for other memory. The old mapping goes first, which also frees its
        // place under the limit.
        unmap(known->second);
        pictures_.erase(known);
      }
      Mapping mapping;
      // One byte is enough here, because the size needed depends on each frame's geometry and is
      // checked below. Past the limit a new id stays unmapped and its frame counts as bad.
      if (pictures_.size() < kMaximumPictureMappings && map(descriptor, 1, mapping)) {
        picture = &pictures_.emplace(frame.number, mapping).first->second;
        ++counters_.pictureMappings;
      } else {
        closeDescriptor(descriptor);
      }
    }
  } else if (known != pictures_.end()) {
    // Without a descriptor, the frame reuses the memory mapped earlier for its id.
    picture = &known->second;
  }

  Delivery delivery;
  delivery.frame = frame;
  delivery.receivedNanoseconds = receivedNanoseconds;
  bool inside = picture != nullptr;
  if (inside) {
    const size_t rowBytes = frame.width > 0 && frame.width <= PixelBuffer::kMaximumDimension
                                ? PixelBuffer::minimumBytesPerRow(frame.fourCC, frame.width)
                                : 0;
    // Rows must hold their pixels, and all rows with their padding must lie in the mapping: 7680
    // bytes per row and 1080 rows need 8294400 bytes. Multiplying in 64 bits avoids a 32-bit
    // overflow.
    inside = rowBytes > 0 && rowBytes <= frame.bytesPerRow && frame.height > 0 &&
             frame.height <= PixelBuffer::kMaximumDimension &&
             uint64_t(frame.bytesPerRow) * uint64_t(frame.height) <= picture->size;
    delivery.picture = picture->address;
    delivery.pictureRowBytes = rowBytes;
    delivery.pictureDescriptor = picture->descriptor;
  }
  if (inside && audioRing_.address) {
    // The division comes first so that the product cannot overflow. In a ring of 48000 bytes with
    // 6 per sample frame, 100 samples at offset 47000 end at 47600 and pass; at 47500 they would
    // end at 48100 and are refused. Audio does not wrap around the end.
    inside = bytesPerAudioFrame_ > 0 && frame.samples <= audioRing_.size / bytesPerAudioFrame_ &&
             fits(frame.offset, frame.samples * bytesPerAudioFrame_, audioRing_.size);
    delivery.audio = audioRing_.address + (inside ? frame.offset : 0);
    delivery.audioBytes = inside ? size_t(frame.samples) * bytesPerAudioFrame_ : 0;
  }
  if (inside && frame.ccOffset != SharefeedWire::kNoCaption && captionRing_.address) {
    // A "ccdp" record: its big-endian length (header included), the type, the payload.
    inside = fits(frame.ccOffset, 8, captionRing_.size);
    if (inside) {
      const uint8_t* record = captionRing_.address + frame.ccOffset;
      const uint32_t length = bigEndian32(record);
      // A length below 8 would make the payload size wrap around. A length of 20 leaves 12 bytes
      // of payload.
      inside = std::memcmp(record + 4, "ccdp", 4) == 0 && length >= 8 &&
               fits(frame.ccOffset, length, captionRing_.size);
      delivery.caption = record + 8;
      delivery.captionBytes = inside ? length - 8 : 0;
    }
  }

  bool goOn = true;
  if (inside) {
    ++counters_.frames;
    goOn = callback(delivery);
  } else {
    ++counters_.badFrames;
  }
  // Every frame is answered, also one skipped, so that the server lets its picture go. When the
  // server has closed its end, the frames still queued are read all the same.
  if (!answersLost_ && !sendDone(frame)) answersLost_ = true;
  return goOn;
}

// The idle time applies to each message anew, not to the whole run. Any failure of the hello, a
// timeout included, ends as Malformed.
SharefeedClient::End SharefeedClient::run(const FrameCallback& callback, std::chrono::milliseconds idle) {
  if (!helloReceived_ && !receiveHello(idle, nullptr)) return End::Malformed;
  Message message;
  for (;;) {
    const Receive result = receive(message, idle);
    if (result == Receive::TimedOut) return End::TimedOut;
    if (result == Receive::Closed) return End::Closed;
    // Taken before decoding. A frame that queued up while a callback was running gets the time at
    // which it was read.
    const uint64_t receivedNanoseconds = monotonicNanoseconds();
    const auto* bytes = reinterpret_cast<const uint8_t*>(message.bytes.constData());
    const size_t size = size_t(message.bytes.size());
    const std::optional<SharefeedWire::MessageType> type =
        message.cut ? std::nullopt : SharefeedWire::messageType(bytes, size);
    std::optional<SharefeedWire::Frame> frame;
    if (type == SharefeedWire::MessageType::Frame) frame = SharefeedWire::decodeFrame(bytes, size);
    // This must come before handleFrame, where an empty descriptor list would pass for a reuse of
    // the id's earlier memory.
    if (frame && message.descriptorsCut) {
      // Its picture did not come through: skipped, and answered.
      ++counters_.badFrames;
      counters_.unexpectedDescriptors += message.descriptors.size();
      closeAll(message.descriptors);
      if (!answersLost_ && !sendDone(*frame)) answersLost_ = true;
      continue;
    }
    if (frame) {
      if (!handleFrame(*frame, message.descriptors, receivedNanoseconds, callback)) {
        closeAll(message.descriptors);
        return End::Stopped;
      }
      continue;
    }
    // Frames sent before gone have been handled by now, as the socket keeps their order.
    if (type == SharefeedWire::MessageType::Gone) {
      counters_.unexpectedDescriptors += message.descriptors.size();
      closeAll(message.descriptors);
      return End::Gone;
    }
    // Anything else is not followed.
    ++counters_.malformedMessages;
    counters_.unexpectedDescriptors += message.descriptors.size();
    closeAll(message.descriptors);
  }
}

// Tries the descriptor as it is, then a reopened one, and stops at the first way that works. The
// result is also empty when the descriptor cannot be examined.
QString SharefeedClient::writeAccess(int descriptor) {
  struct stat status{};
  if (descriptor < 0 || fstat(descriptor, &status) != 0) return QString();
  const size_t size = size_t(std::max<off_t>(status.st_size, 0));
  // mmap refuses a length of 0, so an empty file is tried with one byte.
  const size_t mapped = std::max<size_t>(size, 1);

  auto tryOn = [&](int fd) -> QString {
    void* writable = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (writable != MAP_FAILED) {
      munmap(writable, mapped);
      return QStringLiteral("mmap");
    }
    // A mapping that starts read-only may still be raised to writable if the descriptor was opened
    // for writing, so this is tried separately.
    void* readable = mmap(nullptr, mapped, PROT_READ, MAP_SHARED, fd, 0);
    if (readable != MAP_FAILED) {
      const bool changed = mprotect(readable, mapped, PROT_READ | PROT_WRITE) == 0;
      munmap(readable, mapped);
      if (changed) return QStringLiteral("mprotect");
    }
    // The first byte written back as it is.
    uint8_t byte = 0;
    if (size > 0 && pread(fd, &byte, 1, 0) == 1 && pwrite(fd, &byte, 1, 0) == 1) return QStringLiteral("write");
    // Grows the file and then restores its size; shrinking first would lose contents.
    if (ftruncate(fd, off_t(size) + 4096) == 0) {
      const int restored = ftruncate(fd, off_t(size));
      (void)restored;
      return QStringLiteral("ftruncate");
    }
    // Room past the end (within the size, fallocate only reserves pages and changes nothing).
    if (fallocate(fd, 0, off_t(size), 4096) == 0) {
      const int restored = ftruncate(fd, off_t(size));
      (void)restored;
      return QStringLiteral("fallocate");
    }
    return QString();
  };

  QString how = tryOn(descriptor);
  if (!how.isEmpty()) return how;
  // Opening this link makes a new open file with its own access mode, so a read-only descriptor
  // may still lead to a writable one if the file's permissions allow it.
  const QByteArray link = "/proc/self/fd/" + QByteArray::number(descriptor);
  const int reopened = ::open(link.constData(), O_RDWR | O_CLOEXEC);
  if (reopened >= 0) {
    how = tryOn(reopened);
    ::close(reopened);
    if (!how.isEmpty()) return QStringLiteral("reopen+") + how;
  }
  return QString();
}
