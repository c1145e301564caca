#pragma once

#include "SharefeedWire.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// A client of a sharefeed: one connection to a server's socket, on the caller's thread. It takes
// the hello (protocol version, the two rings, the server information), then each frame with its
// picture, and answers every frame with done once the frame's callback has returned.
//
// Nothing the server sends is trusted: every offset and size is checked against what is mapped,
// and a frame that points outside its memory is counted and skipped, never read. All memory is
// mapped read-only; a buffer id is mapped once and later descriptors for it are closed.
class SharefeedClient {
 public:
  // A frame as handed to the callback; the pointers are valid during the call only.
  struct Delivery {
    SharefeedWire::Frame frame;
    uint64_t receivedNanoseconds = 0;  // CLOCK_MONOTONIC when the message arrived
    const uint8_t* picture = nullptr;  // row 0; rows are frame.bytesPerRow apart
    size_t pictureRowBytes = 0;        // bytes of one row without padding
    const uint8_t* audio = nullptr;    // null without an audio ring
    size_t audioBytes = 0;             // frame.samples × bytes per sample frame
    const uint8_t* caption = nullptr;  // the caption record's payload; null without one
    size_t captionBytes = 0;
    int pictureDescriptor = -1;        // the picture memory's read-only descriptor
    const uint8_t* row(int32_t y) const { return picture + size_t(frame.bytesPerRow) * size_t(y); }
  };
  // Returns false to stop receiving.
  using FrameCallback = std::function<bool(const Delivery&)>;

  enum class End {
    Gone,       // the server said gone
    Closed,     // the connection ended without gone
    Stopped,    // the callback asked to stop
    TimedOut,   // nothing arrived in the idle time
    Malformed,  // the hello was missing, malformed or of another version
  };

  struct Counters {
    uint64_t frames = 0;             // handed to the callback
    uint64_t badFrames = 0;          // well-formed messages pointing outside their memory, skipped
    uint64_t malformedMessages = 0;  // not a message of the wire, or cut short
    uint64_t unexpectedDescriptors = 0;  // closed unused
    uint64_t pictureMappings = 0;    // buffer ids mapped
  };

  // Connects to `path`, retrying until `wait` has passed. Null with `error` set when no server
  // of this user answered in time.
  static std::unique_ptr<SharefeedClient> connect(const QString& path, std::chrono::milliseconds wait,
                                                  QString* error);
  // Takes over a connected SOCK_SEQPACKET socket (a socketpair's end, say).
  static std::unique_ptr<SharefeedClient> adopt(int socket);
  ~SharefeedClient();
  SharefeedClient(const SharefeedClient&) = delete;
  SharefeedClient& operator=(const SharefeedClient&) = delete;

  // Waits for the hello and maps the rings; false with `error` set when it is missing, malformed
  // or of another version than 1.
  bool receiveHello(std::chrono::milliseconds timeout, QString* error);
  const SharefeedWire::Hello& hello() const { return hello_; }
  const QJsonObject& serverInfo() const { return serverInfo_; }
  // From the server information: the bytes of one audio sample frame, channels × ceil(bits / 8).
  size_t bytesPerAudioFrame() const { return bytesPerAudioFrame_; }
  int64_t frameDuration() const { return frameDuration_; }
  int audioRingDescriptor() const { return audioRing_.descriptor; }
  int captionRingDescriptor() const { return captionRing_.descriptor; }

  // Receives frames until gone, the end of the connection, the callback's false or `idle`
  // without a message. Calls receiveHello first when it has not run.
  End run(const FrameCallback& callback, std::chrono::milliseconds idle);

  const Counters& counters() const { return counters_; }

  // Whether this process could change the memory behind `descriptor`: empty when every way was
  // refused, else the way that was allowed ("mmap", "mprotect", "write", "ftruncate",
  // "fallocate", each also after "reopen+"). The memory's contents are left as they were.
  static QString writeAccess(int descriptor);

 private:
  struct Mapping {
    int descriptor = -1;
    const uint8_t* address = nullptr;
    size_t size = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
  };

  explicit SharefeedClient(int socket);
  // One datagram and its descriptors.
  struct Message {
    QByteArray bytes;
    std::vector<int> descriptors;
    bool cut = false;             // longer than any message (MSG_TRUNC)
    bool descriptorsCut = false;  // descriptors lost (MSG_CTRUNC)
  };
  enum class Receive { Message, TimedOut, Closed };
  Receive receive(Message& message, std::chrono::milliseconds timeout);
  void closeAll(std::vector<int>& descriptors);
  static bool map(int descriptor, size_t minimumSize, Mapping& mapping);
  static void unmap(Mapping& mapping);
  bool handleFrame(const SharefeedWire::Frame& frame, std::vector<int>& descriptors, uint64_t receivedNanoseconds,
                   const FrameCallback& callback);
  bool sendDone(const SharefeedWire::Frame& frame);

  int socket_;
  bool answersLost_ = false;  // a done could not be sent
  bool helloReceived_ = false;
  SharefeedWire::Hello hello_;
  QJsonObject serverInfo_;
  size_t bytesPerAudioFrame_ = 0;
  int64_t frameDuration_ = 0;
  Mapping audioRing_;
  Mapping captionRing_;
  std::map<uint64_t, Mapping> pictures_;
  Counters counters_;
};
