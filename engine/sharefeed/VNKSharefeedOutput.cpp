/*
 * Shares played frames with client processes over a local socket. sendFrame writes audio and
 * captions into two shared rings, makes sure the picture has a descriptor, queues the frame and
 * wakes the serving thread. That thread, in serve, accepts clients, sends hello and frames, reads
 * done messages and drops connections; it alone touches clients_, which therefore has no lock. The
 * rings, the queue and the published state each have their own mutex. startPlayback must run
 * before a client can connect, and stopPlayback joins the thread before freeing what the thread
 * uses.
 */
#include "VNKSharefeedOutput.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "FormatDescription.h"
#include "FourCC.h"
#include "PixelBuffer.h"
#include "SampleBuffer.h"
#include "SealedMemory.h"
#include "VNKLogController.h"

namespace {

constexpr uint32_t kCaptionSubtype = fourCC("c708");
constexpr uint64_t kCaptionHeaderBytes = 8;

void logError(const QString& text) { VNKLogController::sharedLogController().logMessage(text, VNKLogLevelError, true); }

uint64_t monotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
}

QByteArray jsonText(const QString& text) {
  QByteArray out = "\"";
  for (const char c : text.toUtf8()) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (uint8_t(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(uint8_t(c)));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + '"';
}

// Sends one datagram with descriptors beside it, without waiting. Answers 0 or the errno.
int sendWithDescriptors(int socketFd, const QByteArray& bytes, const int* fds, size_t fdCount) {
  iovec part{const_cast<char*>(bytes.constData()), size_t(bytes.size())};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  // Room for two descriptors, the most a caller passes (the two rings of a hello). A larger
  // fdCount would need a larger array.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 2)] = {};
  if (fdCount > 0) {
    message.msg_control = control;
    message.msg_controllen = CMSG_SPACE(sizeof(int) * fdCount);
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int) * fdCount);
    std::memcpy(CMSG_DATA(header), fds, sizeof(int) * fdCount);
  }
  // MSG_NOSIGNAL turns a closed peer into EPIPE instead of a SIGPIPE that could end the process.
  // MSG_DONTWAIT gives EAGAIN when the client's queue is full, which sendPending counts as a
  // skipped frame.
  const ssize_t sent = sendmsg(socketFd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (sent < 0) return errno;
  return sent == bytes.size() ? 0 : EMSGSIZE;
}

// The errors that mean the client has gone: sendPending drops it without logging, and sendHello
// stays quiet.
bool isDeadPeer(int error) { return error == EPIPE || error == ECONNRESET || error == ENOTCONN || error == ECONNREFUSED; }

}  // namespace

// Clients must have this process's effective user id unless setPeerUid changes it. The eventfd is
// non-blocking, so neither wake nor the read in serve can stall.
VNKSharefeedOutput::VNKSharefeedOutput(QString feedName)
    : feedName_(std::move(feedName)), peerUid_(geteuid()), wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  setName(QStringLiteral("Sharefeed %1").arg(feedName_));
}

VNKSharefeedOutput::~VNKSharefeedOutput() {
  // The serving thread polls wakeFd_, so it has to be joined before the descriptor is closed.
  stopPlayback();
  if (wakeFd_ >= 0) close(wakeFd_);
}

void VNKSharefeedOutput::setRuntimeFolder(const QString& folder) {
  runtimeFolderOverride_ = folder;
  // A separate flag, so that an empty override stays an override and doesn't fall back to the
  // environment. It is read at the next startPlayback.
  runtimeFolderOverridden_ = true;
}

// To be set before startPlayback, as the serving thread reads it for each connection it accepts.
void VNKSharefeedOutput::setPeerUid(uid_t uid) { peerUid_ = uid; }

QString VNKSharefeedOutput::socketPath() const {
  std::lock_guard lock(stateMutex_);
  return socketPath_;
}

QString VNKSharefeedOutput::failureReason() const {
  std::lock_guard lock(stateMutex_);
  return failureReason_;
}

QByteArray VNKSharefeedOutput::serverInfo() const {
  std::lock_guard lock(stateMutex_);
  return serverInfo_;
}

// Describes the output as it is when called; startPlayback keeps the result, and each hello
// repeats it. Without a display mode the names are empty and the mode's numbers 0.
QByteArray VNKSharefeedOutput::buildServerInfo() const {
  const DisplayModePtr mode = selectedDisplayMode();
  const QString modeName = mode ? mode->name() : QString();
  QByteArray json = "{";
  auto number = [&](const char* key, long long value, bool comma = true) {
    json += '"';
    json += key;
    json += "\":";
    json += QByteArray::number(value);
    if (comma) json += ',';
  };
  auto text = [&](const char* key, const QString& value) {
    json += '"';
    json += key;
    json += "\":";
    json += jsonText(value);
    json += ',';
  };
  text("name", modeName);
  number("frameDuration", mode ? mode->frameDuration() : 0);
  number("timeScale", mode ? mode->timeScale() : 0);
  number("width", mode ? mode->width() : 0);
  number("height", mode ? mode->height() : 0);
  number("fieldDominance", mode ? uint32_t(mode->fieldDominance()) : 0);
  text("displayMode", modeName);
  number("bufferFormat", bufferFormat());
  number("bitsPerAudioChannel", (long long)bitsPerChannel());
  number("numberOfAudioChannels", (long long)numberOfChannels());
  text("mappedMemoryPath", QString());
  text("ccMappedMemoryPath", QString());
  // The last key must go through number with comma false, since text ends with a comma every time.
  number("protocolVersion", 1, false);
  return json + '}';
}

void VNKSharefeedOutput::openRing(Ring& ring, uint64_t size, const char* name, const char* setupMessage,
                                  const char* mapMessage) {
  (void)mapMessage;  // one call makes, maps and seals the memory
  // Starting from an empty ring means a failure leaves null memory and descriptor -1. sendFrame
  // then skips that ring, and sendHello sends no descriptors.
  ring = Ring();
  uint8_t* memory = nullptr;
  const int fd = SealedMemory::create(name, size_t(size), &memory, true);
  if (fd < 0) {
    logError(QString::asprintf(setupMessage, errno));
    return;
  }
  ring.memory = memory;
  ring.fd = fd;
  ring.ring = SharefeedRing(size);
}

void VNKSharefeedOutput::closeRings() {
  std::lock_guard lock(ringMutex_);
  for (Ring* ring : {&audio_, &captions_}) {
    // The mapping's length comes from the ring, so it must be unmapped before the ring is reset.
    if (ring->memory) munmap(ring->memory, size_t(ring->ring.size()));
    if (ring->fd >= 0) close(ring->fd);
    *ring = Ring();
  }
}

bool VNKSharefeedOutput::startPlayback(QString* error) {
  (void)error;
  // A second start begins from a stopped state: the old thread is joined and its rings are gone
  // before new ones are made.
  stopPlayback();
  const QByteArray info = buildServerInfo();
  {
    std::lock_guard lock(pendingMutex_);
    pending_.clear();
  }
  {
    std::lock_guard lock(ringMutex_);
    bytesPerSampleFrame_ = sharefeedBytesPerSampleFrame(numberOfChannels(), bitsPerChannel());
    // The ring holds a fixed number of sample frames, so its bytes follow the format: at 8 bytes
    // per sample frame it is 1,440,000 × 8 = 11,520,000 bytes.
    openRing(audio_, SharefeedWire::kAudioRingSampleFrames * bytesPerSampleFrame_, "caldrane-sharefeed-audio",
             "Failed to setup audio buffer for Sharefeed (error: %i)", "Failed to map audio buffer for Sharefeed (error: %i)");
    openRing(captions_, SharefeedWire::kCaptionRingBytes, "caldrane-sharefeed-cc",
             "Failed to setup cc buffer for Sharefeed (error: %i)", "Failed to map cc buffer for Sharefeed (error: %i)");
    audioTooLargeLogged_ = false;
    captionTooLargeLogged_ = false;
  }
  const DisplayModePtr mode = selectedDisplayMode();
  frameDuration_ = mode ? mode->frameDuration() : 0;
  videoTimestamp_ = 0;
  audioTimestamp_ = 0;
  sendDurationWrites_.store(0);
  if (sendDurations_.size() != kSendDurationCount) sendDurations_.assign(kSendDurationCount, 0);
  acceptedClients_.store(0);
  sentFrames_.store(0);
  skippedFrames_.store(0);
  copiedPictures_.store(0);
  skippedLogged_.store(false);

  const QString runtime =
      runtimeFolderOverridden_ ? runtimeFolderOverride_ : QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
  QString reason;
  const bool listening = folder_.listen(runtime, feedName_, geteuid(), &reason);
  {
    // Published before the thread starts, because sendHello reads serverInfo_ and announce reads
    // both the path and the information.
    std::lock_guard lock(stateMutex_);
    serverInfo_ = info;
    socketPath_ = listening ? folder_.path() : QString();
    failureReason_ = listening ? QString() : reason;
  }
  setIsRunning(true);
  started_ = true;
  if (!listening) {
    logError(QStringLiteral("Sharefeed \"%1\" has no server: %2").arg(feedName_, reason));
    // A refused socket doesn't stop playback. With no thread there are no clients, so sendFrame
    // only advances its timestamps and records its duration; failureReason tells why.
    return true;
  }
  // Must precede the thread: after an earlier stop the flag is still true, and serve would leave
  // its loop at once.
  stopping_.store(false);
  thread_ = std::thread([this] { serve(); });
  announce(true);
  return true;
}

void VNKSharefeedOutput::stopPlayback() {
  // Makes repeated stops harmless, as startPlayback and the destructor both call this whatever the
  // state.
  if (!started_) return;
  started_ = false;
  if (thread_.joinable()) {
    // The flag is set before the wake, so a thread woken from poll finds it and leaves the loop.
    stopping_.store(true);
    wake();
    thread_.join();  // the thread tells its clients "gone" and forgets them
    announce(false);
  }
  // Only after the join, since the thread polls and accepts on this socket.
  folder_.close();
  {
    std::lock_guard lock(stateMutex_);
    socketPath_.clear();
  }
  {
    std::lock_guard lock(pendingMutex_);
    // Lets go of pictures queued after the thread took its last batch.
    pending_.clear();
  }
  closeRings();
  setIsRunning(false);
}

void VNKSharefeedOutput::setAnnouncementBus(const QDBusConnection& bus) { announcementBus_ = bus; }

void VNKSharefeedOutput::announce(bool appeared) {
  // Besides the socket, a signal on the session bus when there is one; no bus is no error.
  if (!announcementBus_ && qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return;
  QDBusConnection bus = announcementBus_ ? *announcementBus_ : QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage signal = QDBusMessage::createSignal(
      QString::fromLatin1(kAnnouncementPath), QString::fromLatin1(kAnnouncementInterface),
      appeared ? QStringLiteral("serverAnnouncement") : QStringLiteral("serverDisappeared"));
  if (appeared) {
    signal << feedName_ << socketPath() << QString::fromUtf8(serverInfo());
  } else {
    signal << feedName_;
  }
  bus.send(signal);
}

// Answers a picture whose memory can be passed as a descriptor: the given one if it has one,
// otherwise a copy from a pool. Null means there was no picture or no shareable copy could be
// made.
std::shared_ptr<PixelBuffer> VNKSharefeedOutput::shareablePicture(const std::shared_ptr<PixelBuffer>& picture) {
  if (!picture || picture->memoryFd() >= 0) return picture;
  // The pool fits one size and format, so it is kept while these stay the same and replaced when
  // one changes.
  if (!copyPool_ || copyPool_->width() != picture->width() || copyPool_->height() != picture->height() ||
      copyPool_->pixelFormat() != picture->pixelFormat()) {
    copyPool_ = PixelBufferPool::create(picture->width(), picture->height(), picture->pixelFormat());
  }
  std::shared_ptr<PixelBuffer> copy = copyPool_ ? copyPool_->createPixelBuffer() : nullptr;
  if (!copy || copy->memoryFd() < 0) return nullptr;
  // The two buffers may pad their rows differently, so rows are copied one by one, up to the
  // shorter length. sendFrame reports bytesPerRow from the copy, not from the source.
  const size_t rowBytes = std::min(copy->bytesPerRow(), picture->bytesPerRow());
  for (int32_t y = 0; y < picture->height(); ++y) std::memcpy(copy->row(y), picture->row(y), rowBytes);
  copiedPictures_.fetch_add(1);
  return copy;
}

void VNKSharefeedOutput::sendFrame(const std::shared_ptr<PixelBuffer>& pixelBuffer, const uint8_t* audioBuffer,
                                   uint64_t audioBufferLength, const std::shared_ptr<SampleBuffer>& closedCaptionBuffer,
                                   const AudioStreamBasicDescription& audioStreamBasicDescription) {
  (void)audioStreamBasicDescription;  // the output's own channels and depth size the samples
  const auto begin = std::chrono::steady_clock::now();
  // Without clients the ring writes and the picture copy are skipped.
  if (clientCount_.load() > 0) {
    Pending pending;
    pending.frame.vpts = videoTimestamp_;
    pending.frame.apts = audioTimestamp_;
    bool audioTooLarge = false;
    bool captionTooLarge = false;
    {
      std::lock_guard lock(ringMutex_);
      // Taken under the same lock as the ring writes, so the number tells for certain which run of
      // the rings the offsets belong to. acceptClients resets the rings and raises series_ under
      // this lock too.
      pending.series = series_;
      SharefeedWire::Frame& frame = pending.frame;
      frame.offset = audio_.ring.position();
      frame.samples = 0;
      if (audio_.memory && audioBuffer && audioBufferLength > 0) {
        const uint64_t length = audioBufferLength * bytesPerSampleFrame_;
        // Dividing the ring size avoids relying on the product, which could wrap for a huge count.
        // With 8 bytes per sample frame and a ring of 11,520,000 bytes, up to 1,440,000 sample
        // frames pass. When this fails, length is not used.
        const bool fits = bytesPerSampleFrame_ != 0 && audioBufferLength <= audio_.ring.size() / bytesPerSampleFrame_;
        if (const std::optional<uint64_t> at = fits ? audio_.ring.place(length) : std::nullopt) {
          std::memcpy(audio_.memory + *at, audioBuffer, size_t(length));
          frame.offset = *at;
          frame.samples = audioBufferLength;
        } else if (!audioTooLargeLogged_) {
          // Only noted here and logged after the lock is released. The member limits it to one
          // message per start.
          audioTooLargeLogged_ = audioTooLarge = true;
        }
      }
      frame.ccOffset = SharefeedWire::kNoCaption;
      if (captions_.memory && closedCaptionBuffer && closedCaptionBuffer->formatDescription() &&
          closedCaptionBuffer->formatDescription()->mediaSubType() == kCaptionSubtype) {
        const BlockBuffer& data = closedCaptionBuffer->dataBuffer();
        // A caption record is its whole length in four big-endian bytes, then "ccdp", then the
        // data. For 100 bytes of data the length is 108, written 00 00 00 6C. This order differs
        // from the little-endian wire messages.
        const uint64_t length = uint64_t(data.size()) + kCaptionHeaderBytes;
        if (const std::optional<uint64_t> at = captions_.ring.place(length)) {
          uint8_t* record = captions_.memory + *at;
          const uint32_t total = uint32_t(length);
          record[0] = uint8_t(total >> 24);
          record[1] = uint8_t(total >> 16);
          record[2] = uint8_t(total >> 8);
          record[3] = uint8_t(total);
          std::memcpy(record + 4, "ccdp", 4);
          if (data.size() > 0) std::memcpy(record + kCaptionHeaderBytes, data.data(), data.size());
          frame.ccOffset = *at;
        } else if (!captionTooLargeLogged_) {
          captionTooLargeLogged_ = captionTooLarge = true;
        }
      }
    }
    if (audioTooLarge) logError(QStringLiteral("Sharefeed audio of a frame larger than its ring: not written"));
    if (captionTooLarge) logError(QStringLiteral("Sharefeed caption of a frame larger than its ring: not written"));
    // Done without ringMutex_, so copying a large picture doesn't hold up acceptClients or
    // sendHello.
    pending.picture = shareablePicture(pixelBuffer);
    if (!pending.picture) {
      logError(QStringLiteral("No data to send through Sharefeed"));
    } else {
      SharefeedWire::Frame& frame = pending.frame;
      frame.number = pending.picture->bufferId();
      frame.fourCC = pending.picture->pixelFormat();
      frame.width = pending.picture->width();
      frame.height = pending.picture->height();
      frame.bytesPerRow = uint32_t(pending.picture->bytesPerRow());
      bool queued = false;
      {
        std::lock_guard lock(pendingMutex_);
        // The queue is bounded so that a slow serving thread can't make pictures pile up. A frame
        // that finds it full is dropped for all clients and counted once.
        if (pending_.size() < kMaximumPending) {
          pending_.push_back(std::move(pending));
          queued = true;
        }
      }
      if (queued) {
        wake();
      } else {
        noteSkipped();
      }
    }
  }
  // Both clocks advance for every call, even without clients or a picture, so a late client gets
  // timestamps that match the playback. With a frame duration of 1001 the third frame has vpts
  // 2002; audio counts sample frames.
  videoTimestamp_ += frameDuration_;
  audioTimestamp_ += int64_t(audioBufferLength);
  const auto nanoseconds =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - begin).count();
  if (!sendDurations_.empty()) {
    const uint64_t index = sendDurationWrites_.load(std::memory_order_relaxed);
    // Overwrites the oldest entry once the list is full; durations above UINT32_MAX nanoseconds,
    // about 4.29 s, are capped.
    sendDurations_[index % sendDurations_.size()] = uint32_t(std::min<int64_t>(nanoseconds, UINT32_MAX));
    // Stored after the entry, with release order, so a reader that sees the new count also sees
    // the entry it covers.
    sendDurationWrites_.store(index + 1, std::memory_order_release);
  }
}

std::vector<uint32_t> VNKSharefeedOutput::sendDurations() const {
  const uint64_t writes = sendDurationWrites_.load(std::memory_order_acquire);
  if (sendDurations_.empty()) return {};
  if (writes <= sendDurations_.size()) return {sendDurations_.begin(), sendDurations_.begin() + ptrdiff_t(writes)};
  std::vector<uint32_t> ordered;
  ordered.reserve(sendDurations_.size());
  // The next slot to be overwritten holds the oldest value, so the copy starts there and wraps.
  // With 4 slots and 6 writes the order is 2, 3, 0, 1.
  const size_t first = size_t(writes % sendDurations_.size());
  ordered.insert(ordered.end(), sendDurations_.begin() + ptrdiff_t(first), sendDurations_.end());
  ordered.insert(ordered.end(), sendDurations_.begin(), sendDurations_.begin() + ptrdiff_t(first));
  return ordered;
}

VNKSharefeedOutput::Statistics VNKSharefeedOutput::statistics() const {
  return Statistics{acceptedClients_.load(), sentFrames_.load(), skippedFrames_.load(), copiedPictures_.load()};
}

bool VNKSharefeedOutput::waitForClients(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(clientsChangedMutex_);
  // The count can rise between the check and the wait only if it changes outside the mutex; the
  // serving thread therefore stores it while holding the mutex, and no wake-up is lost.
  return clientsChanged_.wait_for(lock, timeout, [&] { return clientCount_.load() >= count; });
}

void VNKSharefeedOutput::wake() {
  if (wakeFd_ < 0) return;
  // The eventfd adds writes up, so several wakes before a read become one. serve takes the whole
  // queue each pass, so no frame is left behind.
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof one);
}

void VNKSharefeedOutput::noteSkipped() {
  skippedFrames_.fetch_add(1);
  // Called from sendFrame and from the serving thread, hence the atomics. The exchange lets only
  // the first skip after a start be logged.
  if (!skippedLogged_.exchange(true)) {
    logError(QStringLiteral("Sharefeed frames skipped for a client that is behind"));
  }
}

void VNKSharefeedOutput::serve() {
  // Linux allows a thread name 15 characters, which this one fills.
  pthread_setname_np(pthread_self(), "achMessageQueue");
  std::vector<pollfd> polled;
  while (!stopping_.load()) {
    polled.clear();
    polled.push_back(pollfd{wakeFd_, POLLIN, 0});
    polled.push_back(pollfd{folder_.listeningFd(), POLLIN, 0});
    // Client i sits at index i + 2, after the wake and listening descriptors. clients_ must not
    // change before the loop below has read these events.
    for (const Client& client : clients_) polled.push_back(pollfd{client.fd, POLLIN, 0});
    if (poll(polled.data(), nfds_t(polled.size()), -1) < 0 && errno != EINTR) break;
    if (stopping_.load()) break;
    if (polled[0].revents & POLLIN) {
      // Cleared before the queue is taken: a frame pushed after that sets it again, and the next
      // poll returns at once.
      uint64_t count = 0;
      [[maybe_unused]] const ssize_t got = read(wakeFd_, &count, sizeof count);
    }
    // Answers and hang-ups first, so that done frames make room for the new ones.
    std::vector<size_t> dropped;
    for (size_t i = 0; i < clients_.size(); ++i) {
      const short events = polled[i + 2].revents;
      if (events == 0) continue;
      bool drop = (events & (POLLERR | POLLNVAL)) != 0;
      if (!drop && (events & (POLLIN | POLLHUP))) readClient(clients_[i], &drop);
      if (drop) dropped.push_back(i);
    }
    // From the highest index down, so that erasing one client doesn't shift the indices still to
    // come.
    for (auto it = dropped.rbegin(); it != dropped.rend(); ++it) {
      close(clients_[*it].fd);
      clients_.erase(clients_.begin() + ptrdiff_t(*it));
    }
    if (!dropped.empty()) {
      std::lock_guard lock(clientsChangedMutex_);
      clientCount_.store(clients_.size());
    }
    if (polled[1].revents & POLLIN) acceptClients();
    std::deque<Pending> work;
    {
      std::lock_guard lock(pendingMutex_);
      // Swapped out so that sendFrame isn't kept waiting on the lock while datagrams are sent.
      work.swap(pending_);
    }
    for (Pending& pending : work) sendPending(clients_, pending);
  }
  // The frames pushed before the stop still go out, before gone.
  {
    std::deque<Pending> work;
    {
      std::lock_guard lock(pendingMutex_);
      work.swap(pending_);
    }
    for (Pending& pending : work) sendPending(clients_, pending);
  }
  const QByteArray gone = SharefeedWire::encodeGone();
  for (Client& client : clients_) {
    sendWithDescriptors(client.fd, gone, nullptr, 0);
    close(client.fd);
  }
  clients_.clear();
  std::lock_guard lock(clientsChangedMutex_);
  clientCount_.store(0);
}

void VNKSharefeedOutput::acceptClients() {
  for (;;) {
    const int fd = accept4(folder_.listeningFd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    // The listening socket is non-blocking, so this ends the loop once no connection is waiting.
    if (fd < 0) return;
    ucred peer{};
    socklen_t length = sizeof peer;
    // The kernel supplies these credentials, not the client. A failed lookup is refused like a
    // wrong user.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer || peer.uid != peerUid_) {
      logError(QStringLiteral("Sharefeed refused a client of another user"));
      close(fd);
      continue;
    }
    Client client;
    client.fd = fd;
    if (clients_.empty()) {
      // The first client of a series finds the rings from 0.
      std::lock_guard lock(ringMutex_);
      audio_.ring.reset();
      captions_.ring.reset();
      ++series_;
    }
    {
      std::lock_guard lock(ringMutex_);
      client.series = series_;
    }
    // Sent before the client joins clients_, and frames go out on this same thread, so hello comes
    // ahead of any frame.
    sendHello(client);
    clients_.push_back(std::move(client));
    acceptedClients_.fetch_add(1);
    {
      std::lock_guard lock(clientsChangedMutex_);
      clientCount_.store(clients_.size());
    }
    clientsChanged_.notify_all();
  }
}

void VNKSharefeedOutput::sendHello(Client& client) {
  SharefeedWire::Hello hello;
  hello.serverInfoJSON = serverInfo();
  int fds[2] = {-1, -1};
  size_t count = 0;
  {
    std::lock_guard lock(ringMutex_);
    if (audio_.fd >= 0 && captions_.fd >= 0) {
      fds[0] = SealedMemory::openReadOnly(audio_.fd);
      fds[1] = SealedMemory::openReadOnly(captions_.fd);
      // Both descriptors or none: if one can't be opened, the client gets a hello with ring sizes
      // 0 and no descriptors.
      if (fds[0] >= 0 && fds[1] >= 0) {
        count = 2;
        hello.audioRingBytes = audio_.ring.size();
        hello.captionRingBytes = captions_.ring.size();
      }
    }
  }
  const int result = sendWithDescriptors(client.fd, SharefeedWire::encode(hello), fds, count);
  if (result != 0 && !isDeadPeer(result)) logError(QStringLiteral("Sending data through Sharefeed failed (%1)").arg(result));
  // The client receives its own duplicates with the message, so ours are closed whether or not the
  // send worked.
  for (const int fd : fds) {
    if (fd >= 0) close(fd);
  }
}

void VNKSharefeedOutput::readClient(Client& client, bool* drop) {
  // One byte more than the largest message, so an oversized datagram shows a size that messageType
  // refuses.
  uint8_t bytes[SharefeedWire::kMaximumMessageBytes + 1];
  for (;;) {
    const ssize_t got = recv(client.fd, bytes, sizeof bytes, MSG_DONTWAIT);
    if (got == 0) {
      *drop = true;
      return;
    }
    if (got < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) *drop = true;
      return;
    }
    const std::optional<SharefeedWire::Done> done = SharefeedWire::decodeDone(bytes, size_t(got));
    if (!done) {
      *drop = true;  // a client speaking out of turn ends only itself
      return;
    }
    // The number alone isn't enough, because a buffer id can come back with a later frame; vpts
    // tells them apart. A done without a match is ignored.
    auto it = std::find_if(client.inFlight.begin(), client.inFlight.end(), [&](const InFlight& frame) {
      return frame.number == done->number && frame.vpts == done->vpts;
    });
    if (it != client.inFlight.end()) client.inFlight.erase(it);
  }
}

void VNKSharefeedOutput::sendPending(std::vector<Client>& clients, Pending& pending) {
  if (!pending.picture) return;
  int pictureFd = -1;
  std::vector<size_t> dropped;
  for (size_t i = 0; i < clients.size(); ++i) {
    Client& client = clients[i];
    if (client.series != pending.series) continue;  // written before this client's rings started
    // Counted per client, so one that is behind misses frames while the others still get them.
    if (client.inFlight.size() >= SharefeedWire::kMaximumFramesInFlight) {
      noteSkipped();
      continue;
    }
    // Opened for the first client that needs it and reused for the rest, so a frame nobody takes
    // opens nothing.
    if (pictureFd < 0) pictureFd = SealedMemory::openReadOnly(pending.picture->memoryFd());
    if (pictureFd < 0) {
      logError(QStringLiteral("No data to send through Sharefeed"));
      return;
    }
    pending.frame.sentNanoseconds = monotonicNanoseconds();
    const int result = sendWithDescriptors(client.fd, SharefeedWire::encode(pending.frame), &pictureFd, 1);
    if (result == 0) {
      // Keeps a reference to the picture until the client's done message arrives or the client is
      // dropped, so the buffer isn't released while it may be read.
      client.inFlight.push_back(InFlight{pending.frame.number, pending.frame.vpts, pending.picture});
      sentFrames_.fetch_add(1);
    } else if (result == EAGAIN || result == EWOULDBLOCK) {
      noteSkipped();
    } else if (isDeadPeer(result)) {
      dropped.push_back(i);
    } else {
      // Other errors lose this frame for the client but leave it connected.
      logError(QStringLiteral("Sending data through Sharefeed failed (%1)").arg(result));
    }
  }
  if (pictureFd >= 0) close(pictureFd);
  for (auto it = dropped.rbegin(); it != dropped.rend(); ++it) {
    close(clients[*it].fd);
    clients.erase(clients.begin() + ptrdiff_t(*it));
  }
  if (!dropped.empty()) {
    std::lock_guard lock(clientsChangedMutex_);
    clientCount_.store(clients.size());
  }
}
