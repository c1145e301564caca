#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QString>

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "SharefeedRing.h"
#include "SharefeedSocketFolder.h"
#include "SharefeedWire.h"
#include "VNKVideoOutput.h"

class PixelBufferPool;

// An auxiliary output that hands every frame pushed to it, with its audio and caption, to other
// programs of the same user: a SOCK_SEQPACKET server in the user's runtime folder (SharefeedWire.h).
// Pictures go out as read-only descriptors of their sealed memory; a picture over other memory is
// copied into one of the output's own buffers first. Audio and captions are written into two
// sealed memory rings whose read-only descriptors each client receives when it connects.
//
// sendFrame() runs on the engine's frame fan-out thread and never waits for a client: it writes the
// rings and hands the frame to the output's own thread, which accepts clients (of our uid only),
// sends and reads their answers without blocking. A client has at most
// SharefeedWire::kMaximumFramesInFlight frames not done; the frames beyond are skipped for it.
class VNKSharefeedOutput : public VNKVideoOutput {
 public:
  struct Statistics {
    uint64_t clients = 0;  // clients accepted since start
    uint64_t frames = 0;   // frame messages sent, over all clients
    uint64_t skipped = 0;  // frames a client did not get: too many not done, or its socket full
    uint64_t copied = 0;   // pictures copied because their memory could not be shared
  };

  explicit VNKSharefeedOutput(QString feedName);
  ~VNKSharefeedOutput() override;

  // Always true, as every auxiliary output here: without a server (see failureReason()) frames
  // only advance the timestamps.
  bool startPlayback(QString* error) override;
  // Tells every client "gone", forgets them and removes the socket.
  void stopPlayback() override;
  void sendFrame(const std::shared_ptr<PixelBuffer>& pixelBuffer, const uint8_t* audioBuffer,
                 uint64_t audioBufferLength, const std::shared_ptr<SampleBuffer>& closedCaptionBuffer,
                 const AudioStreamBasicDescription& audioStreamBasicDescription) override;

  QString feedName() const { return feedName_; }
  // The socket's path while listening, else empty.
  QString socketPath() const;
  // Why the last start has no server; empty while listening.
  QString failureReason() const;
  // The server information of the last start: a JSON object of 13 keys in a fixed order.
  QByteArray serverInfo() const;
  // Waits until `count` clients are connected, at most `timeout`; answers whether they are.
  bool waitForClients(size_t count, std::chrono::milliseconds timeout) const;
  size_t connectedClientCount() const { return clientCount_.load(); }
  Statistics statistics() const;
  // How long each sendFrame took, in nanoseconds, in call order (the latest ones when there were
  // very many). Read once the frames have stopped.
  std::vector<uint32_t> sendDurations() const;

  // For tests: the folder the feed folder goes in (default: XDG_RUNTIME_DIR at start), and the uid
  // a peer must have (default: ours; the folders are always checked against ours).
  void setRuntimeFolder(const QString& folder);
  void setPeerUid(uid_t uid);
  // The bus the feed is announced on (default: the session bus, when there is one). Its signals,
  // on path kAnnouncementPath and interface kAnnouncementInterface: "serverAnnouncement" (feed
  // name, socket path, server information) at start and "serverDisappeared" (feed name) at stop.
  void setAnnouncementBus(const QDBusConnection& bus);
  static constexpr const char* kAnnouncementPath = "/com/varnokmedia/sharefeed";
  static constexpr const char* kAnnouncementInterface = "com.varnokmedia.sharefeed";

 private:
  struct Ring {
    uint8_t* memory = nullptr;
    int fd = -1;
    SharefeedRing ring{0};
  };
  struct InFlight {
    uint64_t number = 0;
    int64_t vpts = 0;
    std::shared_ptr<PixelBuffer> picture;
  };
  struct Client {
    int fd = -1;
    uint64_t series = 0;
    std::deque<InFlight> inFlight;
  };
  struct Pending {
    std::shared_ptr<PixelBuffer> picture;
    SharefeedWire::Frame frame;
    uint64_t series = 0;
  };
  static constexpr size_t kMaximumPending = 64;
  static constexpr size_t kSendDurationCount = 1 << 18;

  void openRing(Ring& ring, uint64_t size, const char* name, const char* setupMessage, const char* mapMessage);
  void closeRings();
  std::shared_ptr<PixelBuffer> shareablePicture(const std::shared_ptr<PixelBuffer>& picture);
  void wake();
  void serve();
  void acceptClients();
  void readClient(Client& client, bool* drop);
  void sendPending(std::vector<Client>& clients, Pending& pending);
  void sendHello(Client& client);
  void noteSkipped();
  void announce(bool appeared);
  QByteArray buildServerInfo() const;

  const QString feedName_;
  QString runtimeFolderOverride_;
  bool runtimeFolderOverridden_ = false;
  uid_t peerUid_;
  std::optional<QDBusConnection> announcementBus_;

  mutable std::mutex stateMutex_;  // the texts, the server information
  QString socketPath_;
  QString failureReason_;
  QByteArray serverInfo_;

  // The rings and their write positions; also the series of connections they belong to.
  std::mutex ringMutex_;
  Ring audio_;
  Ring captions_;
  uint64_t bytesPerSampleFrame_ = 0;
  uint64_t series_ = 0;
  bool audioTooLargeLogged_ = false;
  bool captionTooLargeLogged_ = false;

  // Fan-out thread only.
  int64_t videoTimestamp_ = 0;
  int64_t audioTimestamp_ = 0;
  int64_t frameDuration_ = 0;
  std::shared_ptr<PixelBufferPool> copyPool_;
  std::vector<uint32_t> sendDurations_;
  std::atomic<uint64_t> sendDurationWrites_{0};

  // Handed from the fan-out thread to the output thread.
  std::mutex pendingMutex_;
  std::deque<Pending> pending_;

  SharefeedSocketFolder folder_;
  const int wakeFd_;  // wakes the output thread
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::vector<Client> clients_;  // output thread only
  std::atomic<size_t> clientCount_{0};
  mutable std::mutex clientsChangedMutex_;
  mutable std::condition_variable clientsChanged_;

  std::atomic<uint64_t> acceptedClients_{0};
  std::atomic<uint64_t> sentFrames_{0};
  std::atomic<uint64_t> skippedFrames_{0};
  std::atomic<uint64_t> copiedPictures_{0};
  std::atomic<bool> skippedLogged_{false};
  bool started_ = false;
};
