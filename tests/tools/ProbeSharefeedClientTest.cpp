// caldrane-probe sharefeed-client against a feed served by the test: the lines it prints, its
// frame log's digests, the gaps it counts, the write checks and its exit codes.

#include "PixelBuffer.h"
#include "ProbeTestSupport.h"
#include "SharefeedTestServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using ProbeTestSupport::runProbe;
using SharefeedTestServer::Feed;
using SharefeedTestServer::SharedMemory;

constexpr int32_t kWidth = 8;
constexpr int32_t kHeight = 2;
// A row holds 8 × 4 = 32 bytes of pixels, so half of each row is padding. A client that digested
// whole rows would get another digest than the expected one.
constexpr uint32_t kRowBytes = 64;
constexpr uint64_t kSamples = 16;
constexpr size_t kAudioBytes = kSamples * 4;

// CLOCK_MONOTONIC is common to the processes of one machine, so a time taken here can be compared
// with one taken in the client.
uint64_t monotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint64_t(now.tv_sec) * 1000000000ull + uint64_t(now.tv_nsec);
}

QByteArray md5(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex(); }

// What the test's server does on its one connection.
struct Script {
  std::vector<int64_t> indices;  // the frames' vpts / frame duration, in order
  // True ends the feed with a gone message, false by closing the connection without one.
  bool gone = true;
  uint32_t version = SharefeedWire::kProtocolVersion;
  // Passed on, negated, as the second argument of each picture's SharedMemory; the audio and
  // caption memory is not affected.
  bool writablePicture = false;
};

// A feed named `name` in the runtime folder, serving one client on a thread of its own.
class TestFeed {
 public:
  // Everything is set up here, on the test's thread, before the server thread starts. A failed
  // bind or listen is only recorded: no thread runs then, so tests check listening() first. The
  // unlink clears a socket file left at the path, as bind fails on an existing one.
  TestFeed(const QString& name, Script script) : script_(std::move(script)) {
    const QString folder = SharefeedWire::socketFolderPath();
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
    path_ = SharefeedWire::socketPath(name);
    ::unlink(QFile::encodeName(path_).constData());
    // SOCK_SEQPACKET keeps message boundaries, so one recv in serve() returns one message.
    // SOCK_CLOEXEC keeps the listener out of programs started while the feed lives.
    listener_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path_);
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    listening_ = ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
                 ::listen(listener_, 1) == 0;
    // The pictures and the expected log are made before the client can ask.
    for (int64_t index : script_.indices) {
      auto picture = std::make_unique<SharedMemory>(size_t(kRowBytes) * kHeight, !script_.writablePicture);
      QByteArray rows;
      // The fill depends on the frame index, so neighbouring pictures differ: index 0 starts 0, 1,
      // 2 and index 1 starts 31, 32, 33. Values wrap at 256.
      for (size_t i = 0; i < picture->size(); ++i) picture->bytes()[i] = uint8_t(index * 31 + int64_t(i));
      // Only the pixel bytes of each row go into the digest, without the padding.
      for (int32_t y = 0; y < kHeight; ++y)
        rows.append(reinterpret_cast<const char*>(picture->bytes() + size_t(y) * kRowBytes), kWidth * 4);
      pictureDigests_.push_back(md5(rows));
      pictures_.push_back(std::move(picture));
    }
    // Started last, because serve() reads the script and the pictures without a lock.
    if (listening_) server_ = std::thread([this] { serve(); });
  }
  ~TestFeed() {
    // The thread uses the listener and the members, so it has to end before they go. If no client
    // ever came, this waits until the poll in serve() times out.
    if (server_.joinable()) server_.join();
    ::close(listener_);
    ::unlink(QFile::encodeName(path_).constData());
  }

  bool listening() const { return listening_; }
  // After the client has ended.
  size_t dones() {
    // The thread writes `dones_` and `audioDigests_` without a lock; joining it is what makes its
    // results readable here. joinable() allows repeated calls and the destructor's own join.
    if (server_.joinable()) server_.join();
    return dones_;
  }

  // The log line the client should write for the frame at `position`.
  QString expectedLine(size_t position) const {
    // The columns mirror what serve() sends. For index 2 at position 2 they include 16 samples,
    // vpts 2000, apts 32 and the digest of the caption `ccc`. The audio digest exists only once
    // that frame was prepared, so call dones() first.
    const int64_t index = script_.indices[position];
    // Captions go with even positions, the same rule as in serve(); the others are logged as `-`.
    const QByteArray caption = position % 2 == 0 ? md5(captionPayload(position)) : QByteArray("-");
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
        .arg(index)
        .arg(QString::fromLatin1(pictureDigests_[position]))
        .arg(kSamples)
        .arg(QString::fromLatin1(audioDigests_.at(position)))
        .arg(index * 1000)
        .arg(index * int64_t(kSamples))
        .arg(QString::fromLatin1(caption));
  }

 private:
  static QByteArray captionPayload(size_t position) { return QByteArray(3, char('a' + position)); }

  // Serves one client from start to end on the server thread: wait for it, greet it, send the
  // scripted frames, end the feed, then count answers until the client leaves. Answers are not
  // awaited between frames, so the client sets no pace here.
  void serve() {
    pollfd waiting{listener_, POLLIN, 0};
    // A bounded wait, so a client that never connects cannot leave the joining test hanging.
    if (::poll(&waiting, 1, int(std::chrono::milliseconds(TestSupport::kPatience).count())) != 1) return;
    Feed feed(::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));
    if (!feed.sendHello(script_.version)) return;
    for (size_t position = 0; position < script_.indices.size(); ++position) {
      const int64_t index = script_.indices[position];
      SharefeedWire::Frame frame;
      // The number counts messages and has no holes, while the script's index goes into `vpts` and
      // `apts`. With indices 0, 1, 3 the numbers are 0, 1, 2 and the vpts 0, 1000, 3000, so a gap
      // shows only in the times.
      frame.number = position;
      frame.fourCC = kPixelFormat_32BGRA;
      frame.width = kWidth;
      frame.height = kHeight;
      frame.bytesPerRow = kRowBytes;
      // Each frame's audio takes the next 64 bytes and wraps at the end of the shared area, so the
      // client has to follow the offset.
      frame.offset = (position * kAudioBytes) % feed.audio().size();
      frame.samples = kSamples;
      // Written before sendFrame, since the client may read the shared memory as soon as the
      // message arrives.
      for (size_t i = 0; i < kAudioBytes; ++i) feed.audio().bytes()[frame.offset + i] = uint8_t(position * 3 + i);
      audioDigests_.push_back(
          md5(QByteArray(reinterpret_cast<const char*>(feed.audio().bytes() + frame.offset), kAudioBytes)));
      if (position % 2 == 0) {
        // Caption slots are 16 bytes apart and wrap after 128: position 2 uses 32, position 8 uses
        // 0 again.
        frame.ccOffset = (position * 16) % 128;
        feed.writeCaption(size_t(frame.ccOffset), captionPayload(position));
      }
      frame.vpts = index * 1000;
      frame.apts = index * int64_t(kSamples);
      // Taken last, so that preparing the frame does not count in the latency the client reports.
      frame.sentNanoseconds = monotonicNanoseconds();
      // A client that has had enough may have gone already; its answers are read all the same.
      if (!feed.sendFrame(frame, pictures_[position].get())) break;
    }
    if (script_.gone) feed.sendGone();
    else feed.close();
    // The client's answers, until it goes.
    for (;;) {
      pollfd answers{feed.socket(), POLLIN, 0};
      // After a close the descriptor is negative. poll ignores negative descriptors and would wait
      // out the whole timeout, so the loop ends before calling it.
      if (feed.socket() < 0 ||
          ::poll(&answers, 1, int(std::chrono::milliseconds(TestSupport::kPatience).count())) != 1)
        break;
      uint8_t bytes[64];
      const ssize_t received = ::recv(feed.socket(), bytes, sizeof(bytes), 0);
      // A client that went with frames unread is reported once, before its answers.
      if (received < 0 && errno == ECONNRESET) continue;
      // Zero means the client has closed its end; other errors end the count as well.
      if (received <= 0) break;
      // Only messages that decode as done answers are counted; others are read and passed over.
      if (SharefeedWire::decodeDone(bytes, size_t(received))) ++dones_;
    }
  }

  Script script_;
  QString path_;
  int listener_ = -1;
  bool listening_ = false;
  std::vector<std::unique_ptr<SharedMemory>> pictures_;
  std::vector<QByteArray> pictureDigests_;
  std::vector<QByteArray> audioDigests_;
  size_t dones_ = 0;
  std::thread server_;
};

QStringList linesOf(const TestSupport::ProgramRun& run) {
  return QString::fromUtf8(run.out).split(u'\n', Qt::SkipEmptyParts);
}

TEST(ProbeSharefeedClient, LogsEveryFrameWithTheOutputsDigestsAndFindsTheMemoryReadOnly) {
  TestFeed feed("log", Script{{0, 1, 2, 3}});
  ASSERT_TRUE(feed.listening());
  const QString log = TestSupport::makeTempDir("sharefeed-client") + "/frames.log";
  const TestSupport::ProgramRun run =
      runProbe({"sharefeed-client", "log", "--framelog", log, "--try-write"}, TestSupport::kPatience);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0) << run.err.constData();
  const QStringList lines = linesOf(run);
  // Connected, info, three write checks, latency and the summary: seven lines.
  ASSERT_EQ(lines.size(), 7) << run.out.constData();
  EXPECT_EQ(lines[0], "connected log");
  ASSERT_TRUE(lines[1].startsWith("info {"));
  const QJsonObject info = QJsonDocument::fromJson(lines[1].mid(5).toUtf8()).object();
  EXPECT_EQ(info.value("protocolVersion").toInt(), 1);
  EXPECT_EQ(info.size(), 13);
  EXPECT_EQ(lines.mid(2, 3), QStringList({"write refused picture", "write refused audio", "write refused captions"}));
  EXPECT_TRUE(QRegularExpression("^latency us p50 -?\\d+ p99 -?\\d+$").match(lines[5]).hasMatch()) << lines[5].toStdString();
  EXPECT_EQ(lines[6], "frames 4 gaps 0");
  // This call also joins the server thread, which has to happen before expectedLine() below reads
  // the audio digests.
  EXPECT_EQ(feed.dones(), 4u);

  QFile file(log);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QStringList logged = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(logged.size(), 4);
  for (qsizetype i = 0; i < logged.size(); ++i) EXPECT_EQ(logged[i], feed.expectedLine(size_t(i)));
}

TEST(ProbeSharefeedClient, NamesTheWayIntoMemoryItCouldWrite) {
  Script script{{0}};
  // Must be set before the feed is built, as the constructor copies the script and creates the
  // pictures from it.
  script.writablePicture = true;
  TestFeed feed("writable", script);
  ASSERT_TRUE(feed.listening());
  const TestSupport::ProgramRun run = runProbe({"sharefeed-client", "writable", "--try-write"}, TestSupport::kPatience);
  ASSERT_TRUE(run.finished);
  const QStringList lines = linesOf(run);
  ASSERT_GE(lines.size(), 3) << run.out.constData();
  // The picture's check comes first after the connected and info lines. It must name the way in
  // which writing succeeded.
  EXPECT_EQ(lines[2], "WRITABLE picture reopen+mmap");
}

// How a run ends: after K frames, on gone, short of K, on a closed connection, refused.
struct EndCase {
  // Serves as the feed's name, the client's argument and the suffix of the test's name, so it has
  // to be unique and made of characters gtest accepts.
  const char* name;
  Script script;
  QStringList options;
  int exitCode;
  const char* lastLine;
  // The answers the server should count, which can be fewer than the frames it sent.
  size_t dones;
};

class ProbeSharefeedClientEndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(ProbeSharefeedClientEndTest, ExitsAsTheFeedEnded) {
  const EndCase& row = GetParam();
  const QString name = QString::fromLatin1(row.name);
  TestFeed feed(name, row.script);
  ASSERT_TRUE(feed.listening());
  const TestSupport::ProgramRun run = runProbe(QStringList{"sharefeed-client", name} + row.options, TestSupport::kPatience);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, row.exitCode) << run.err.constData();
  const QStringList lines = linesOf(run);
  // Guards first() and last(). In the `version` case both are the same line, as the client prints
  // nothing after connecting.
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_EQ(lines.first(), "connected " + name);
  EXPECT_EQ(lines.last().toStdString(), std::string(row.lastLine));
  EXPECT_EQ(feed.dones(), row.dones);
}

// A first index above 0 is no gap (`gone` starts at 5). `gaps` lacks 2 and 5, hence 2; in
// `backwards` the step from 4 to 2 counts once and 2 to 3 not at all. `enough` answers just the
// two frames it asked for. `closed` counts no answers, because the server closed its own socket
// before reading them.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProbeSharefeedClientEndTest,
    ::testing::Values(EndCase{"enough", Script{{0, 1, 2}}, {"--frames", "2"}, 0, "frames 2 gaps 0", 2},
                      EndCase{"gone", Script{{5, 6, 7}}, {}, 0, "frames 3 gaps 0", 3},
                      EndCase{"short", Script{{0, 1, 2}}, {"--frames", "5"}, 1, "frames 3 gaps 0", 3},
                      EndCase{"closed", Script{{0, 1}, false}, {}, 1, "frames 2 gaps 0", 0},
                      EndCase{"gaps", Script{{0, 1, 3, 4, 6}}, {}, 0, "frames 5 gaps 2", 5},
                      EndCase{"backwards", Script{{4, 2, 3}}, {}, 0, "frames 3 gaps 1", 3},
                      EndCase{"version", Script{{0}, true, 2}, {}, 1, "connected version", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProbeSharefeedClient, GivesUpAfterItsWaitWithoutAServer) {
  // No TestFeed exists under this name. Giving up has its own exit code, 3, apart from 1 for a
  // feed that ended badly and 2 for bad arguments, and not even the connected line is printed.
  const TestSupport::ProgramRun run = runProbe({"sharefeed-client", "nobody", "--wait", "0.1"}, TestSupport::kPatience);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_TRUE(run.out.isEmpty()) << run.out.constData();
}

TEST(ProbeSharefeedClient, RefusesBadArguments) {
  // In turn: no name, a name with a slash, which would change the socket's path, zero frames, a
  // negative wait and an unknown option. No server is needed, as each is refused with 2.
  for (const QStringList& arguments : {QStringList{"sharefeed-client"}, QStringList{"sharefeed-client", "a/b"},
                                       QStringList{"sharefeed-client", "a", "--frames", "0"},
                                       QStringList{"sharefeed-client", "a", "--wait", "-1"},
                                       QStringList{"sharefeed-client", "a", "--colour"}}) {
    const TestSupport::ProgramRun run = runProbe(arguments, TestSupport::kPatience);
    EXPECT_EQ(run.exitCode, 2) << arguments.join(' ').toStdString();
  }
}

}  // namespace
