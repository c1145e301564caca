#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "SharefeedWire.h"
#include "TestSupport.h"

// A private folder with a short path, so that socket paths inside it fit a socket address;
// removed with what is in it when it goes.
class ShortPrivateTempDir {
 public:
  ShortPrivateTempDir() {
    char pattern[] = "/tmp/caldrane-sf-XXXXXX";
    if (mkdtemp(pattern)) path_ = QString::fromLocal8Bit(pattern);
  }
  ~ShortPrivateTempDir() {
    if (path_.isEmpty()) return;
    chmod(path_.toLocal8Bit().constData(), 0700);
    QDir(path_).removeRecursively();
  }
  ShortPrivateTempDir(const ShortPrivateTempDir&) = delete;
  ShortPrivateTempDir& operator=(const ShortPrivateTempDir&) = delete;
  const QString& path() const { return path_; }

 private:
  QString path_;
};

// The same folder without the guard: the caller removes it.
inline QString shortPrivateTempDir() {
  char pattern[] = "/tmp/caldrane-sf-XXXXXX";
  return QString::fromLocal8Bit(mkdtemp(pattern));
}

// A raw client of a feed for tests: one SOCK_SEQPACKET connection, messages and their descriptors
// as they arrive.
class SharefeedTestClient {
 public:
  struct Message {
    QByteArray bytes;
    std::vector<int> fds;  // owned by the message's receiver
    std::optional<SharefeedWire::MessageType> type() const {
      return SharefeedWire::messageType(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    }
  };

  SharefeedTestClient() = default;
  ~SharefeedTestClient() { close(); }
  SharefeedTestClient(const SharefeedTestClient&) = delete;
  SharefeedTestClient& operator=(const SharefeedTestClient&) = delete;

  bool connect(const QString& path) {
    close();
    fd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = path.toLocal8Bit();
    if (fd_ < 0 || size_t(bytes.size()) >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, bytes.constData(), size_t(bytes.size()));
    return ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd() const { return fd_; }

  // The next message; none when the server hung up or nothing came within `timeout`.
  std::optional<Message> receive(std::chrono::milliseconds timeout = TestSupport::kPatience) {
    pollfd polled{fd_, POLLIN, 0};
    if (poll(&polled, 1, int(timeout.count())) <= 0) return std::nullopt;
    Message message;
    message.bytes.resize(int(SharefeedWire::kMaximumMessageBytes));
    iovec part{message.bytes.data(), size_t(message.bytes.size())};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)] = {};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    const ssize_t got = recvmsg(fd_, &header, MSG_CMSG_CLOEXEC);
    if (got <= 0) return std::nullopt;
    message.bytes.resize(int(got));
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
      const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (size_t i = 0; i < count; ++i) {
        int fd = -1;
        std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
        message.fds.push_back(fd);
      }
    }
    return message;
  }

  // The hello, keeping its ring descriptors.
  std::optional<SharefeedWire::Hello> receiveHello() {
    std::optional<Message> message = receive();
    if (!message) return std::nullopt;
    auto hello = SharefeedWire::decodeHello(data(*message), size_t(message->bytes.size()));
    ringFds = message->fds;
    return hello;
  }
  // The next frame; its picture descriptor is closed unless `pictureFd` takes it.
  std::optional<SharefeedWire::Frame> receiveFrame(std::chrono::milliseconds timeout = TestSupport::kPatience,
                                                   int* pictureFd = nullptr) {
    std::optional<Message> message = receive(timeout);
    if (!message) return std::nullopt;
    auto frame = SharefeedWire::decodeFrame(data(*message), size_t(message->bytes.size()));
    for (size_t i = 0; i < message->fds.size(); ++i) {
      if (i == 0 && pictureFd) {
        *pictureFd = message->fds[i];
      } else {
        ::close(message->fds[i]);
      }
    }
    return frame;
  }
  bool sendDone(const SharefeedWire::Frame& frame) {
    const QByteArray bytes = SharefeedWire::encode(SharefeedWire::Done{frame.number, frame.vpts});
    return send(fd_, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
  }

  std::vector<int> ringFds;  // audio, captions; closed by the test

 private:
  static const uint8_t* data(const Message& message) { return reinterpret_cast<const uint8_t*>(message.bytes.constData()); }
  int fd_ = -1;
};
