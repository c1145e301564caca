#pragma once

// A small sharefeed server for the client's tests: one end of a socketpair (or an accepted
// connection), memfd rings and pictures handed out read-only and sealed, messages made with the
// wire's encoders.

#include "SharefeedWire.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace SharefeedTestServer {

// Memory the server writes and its clients read: a memfd mapped once, then sealed against
// shrinking, growing and later writable mappings.
class SharedMemory {
 public:
  explicit SharedMemory(size_t size, bool seal = true) : size_(size) {
    descriptor_ = memfd_create("sharefeed-test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (descriptor_ < 0 || ftruncate(descriptor_, off_t(size)) != 0) return;
    void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor_, 0);
    if (address == MAP_FAILED) return;
    bytes_ = static_cast<uint8_t*>(address);
    if (seal) fcntl(descriptor_, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_FUTURE_WRITE | F_SEAL_SEAL);
  }
  ~SharedMemory() {
    if (bytes_) munmap(bytes_, size_);
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  bool valid() const { return bytes_ != nullptr; }
  uint8_t* bytes() { return bytes_; }
  size_t size() const { return size_; }
  int descriptor() const { return descriptor_; }
  // A new read-only descriptor of the memory; the caller closes it.
  int readOnlyDescriptor() const {
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(descriptor_);
    return ::open(link.constData(), O_RDONLY | O_CLOEXEC);
  }

 private:
  size_t size_;
  int descriptor_ = -1;
  uint8_t* bytes_ = nullptr;
};

inline bool sendWithDescriptors(int socket, const QByteArray& bytes, const std::vector<int>& descriptors) {
  iovec vector{const_cast<char*>(bytes.constData()), size_t(bytes.size())};
  msghdr header{};
  header.msg_iov = &vector;
  header.msg_iovlen = 1;
  std::vector<char> control(CMSG_SPACE(sizeof(int) * descriptors.size()));
  if (!descriptors.empty()) {
    header.msg_control = control.data();
    header.msg_controllen = control.size();
    cmsghdr* part = CMSG_FIRSTHDR(&header);
    part->cmsg_level = SOL_SOCKET;
    part->cmsg_type = SCM_RIGHTS;
    part->cmsg_len = CMSG_LEN(sizeof(int) * descriptors.size());
    std::memcpy(CMSG_DATA(part), descriptors.data(), sizeof(int) * descriptors.size());
  }
  return ::sendmsg(socket, &header, MSG_NOSIGNAL) == ssize_t(bytes.size());
}

// The server information of a feed of `channels` × `bits` audio at 25 frames a second.
inline QJsonObject serverInfo(int channels = 2, int bits = 16) {
  QJsonObject info;
  info.insert(QStringLiteral("name"), QStringLiteral("test"));
  info.insert(QStringLiteral("frameDuration"), 1000);
  info.insert(QStringLiteral("timeScale"), 25000);
  info.insert(QStringLiteral("width"), 8);
  info.insert(QStringLiteral("height"), 2);
  info.insert(QStringLiteral("fieldDominance"), 3);
  info.insert(QStringLiteral("displayMode"), QStringLiteral("test"));
  info.insert(QStringLiteral("bufferFormat"), 0x42475241);
  info.insert(QStringLiteral("bitsPerAudioChannel"), bits);
  info.insert(QStringLiteral("numberOfAudioChannels"), channels);
  info.insert(QStringLiteral("mappedMemoryPath"), QString());
  info.insert(QStringLiteral("ccMappedMemoryPath"), QString());
  info.insert(QStringLiteral("protocolVersion"), 1);
  return info;
}

// One connection's server end with its rings.
class Feed {
 public:
  explicit Feed(int socket, size_t audioRingBytes = 4096, size_t captionRingBytes = 256)
      : socket_(socket), audio_(audioRingBytes), captions_(captionRingBytes) {}
  ~Feed() {
    if (socket_ >= 0) ::close(socket_);
  }
  Feed(const Feed&) = delete;
  Feed& operator=(const Feed&) = delete;

  SharedMemory& audio() { return audio_; }
  SharedMemory& captions() { return captions_; }
  int socket() const { return socket_; }
  void close() {
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
  }

  bool sendHello(uint32_t version = SharefeedWire::kProtocolVersion, const QJsonObject& info = serverInfo()) {
    SharefeedWire::Hello hello;
    hello.version = version;
    hello.audioRingBytes = audio_.size();
    hello.captionRingBytes = captions_.size();
    hello.serverInfoJSON = QJsonDocument(info).toJson(QJsonDocument::Compact);
    const int audio = audio_.readOnlyDescriptor();
    const int captions = captions_.readOnlyDescriptor();
    const bool sent = sendWithDescriptors(socket_, SharefeedWire::encode(hello), {audio, captions});
    ::close(audio);
    ::close(captions);
    return sent;
  }
  // `picture` null: no descriptor; `extra` more descriptors after the picture's.
  bool sendFrame(const SharefeedWire::Frame& frame, const SharedMemory* picture, int extra = 0) {
    std::vector<int> descriptors;
    if (picture) descriptors.push_back(picture->readOnlyDescriptor());
    for (int i = 0; i < extra; ++i) descriptors.push_back(audio_.readOnlyDescriptor());
    const bool sent = sendWithDescriptors(socket_, SharefeedWire::encode(frame), descriptors);
    for (int descriptor : descriptors) ::close(descriptor);
    return sent;
  }
  bool sendGone() { return sendWithDescriptors(socket_, SharefeedWire::encodeGone(), {}); }
  bool sendRaw(const QByteArray& bytes) { return sendWithDescriptors(socket_, bytes, {}); }

  // A caption record at `offset` of the caption ring.
  void writeCaption(size_t offset, const QByteArray& payload) {
    const uint32_t length = uint32_t(payload.size()) + 8;
    uint8_t* record = captions_.bytes() + offset;
    record[0] = uint8_t(length >> 24);
    record[1] = uint8_t(length >> 16);
    record[2] = uint8_t(length >> 8);
    record[3] = uint8_t(length);
    std::memcpy(record + 4, "ccdp", 4);
    std::memcpy(record + 8, payload.constData(), size_t(payload.size()));
  }

  // The done messages the client has sent so far, in order; none when it sent something else.
  std::vector<SharefeedWire::Done> takeDones() {
    std::vector<SharefeedWire::Done> dones;
    uint8_t bytes[64];
    for (;;) {
      const ssize_t received = ::recv(socket_, bytes, sizeof(bytes), MSG_DONTWAIT);
      if (received <= 0) break;
      const std::optional<SharefeedWire::Done> done = SharefeedWire::decodeDone(bytes, size_t(received));
      if (!done) return {};
      dones.push_back(*done);
    }
    return dones;
  }

 private:
  int socket_;
  SharedMemory audio_;
  SharedMemory captions_;
};

}  // namespace SharefeedTestServer
