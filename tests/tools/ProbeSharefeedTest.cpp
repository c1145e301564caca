// `caldrane-probe play --sharefeed`: the lines it prints about the feed, with and without a
// client, and where it refuses to make one.
#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "ProbeTestSupport.h"

namespace {

using namespace ProbeTestSupport;

// XDG_RUNTIME_DIR for the probe: a private folder with a short path (socket addresses are short).
class RuntimeFolder {
 public:
  // mkdtemp replaces the X's in place, so pattern then holds the real path and chmod can use it.
  // The mode is set by chmod rather than at creation because mkdtemp makes the folder 0700 and
  // chmod is not narrowed by the umask: 0777 really becomes 0777.
  explicit RuntimeFolder(mode_t mode) {
    char pattern[] = "/tmp/caldrane-sfp-XXXXXX";
    path_ = QString::fromLocal8Bit(mkdtemp(pattern));
    chmod(pattern, mode);
    saved_ = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", path_.toLocal8Bit());
  }
  ~RuntimeFolder() {
    qputenv("XDG_RUNTIME_DIR", saved_);
    // Gives the owner full rights again, so that the removal works whatever mode the test asked
    // for.
    chmod(path_.toLocal8Bit().constData(), 0700);
    QDir(path_).removeRecursively();
  }
  QString path() const { return path_; }

 private:
  QString path_;
  QByteArray saved_;
};

// A client that connects as soon as the socket is there and reads every message, answering none.
class SilentClient {
 public:
  explicit SilentClient(const QString& path)
      : thread_([this, address = path.toLocal8Bit()] {
          // stop_ is looked at only between attempts to connect. Once connected, the thread leaves
          // through read(), when the other side closes.
          while (!stop_.load()) {
            const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
            sockaddr_un to{};
            to.sun_family = AF_UNIX;
            // Copies at most one byte less than the field holds; the zeroed structure supplies the
            // terminator.
            std::strncpy(to.sun_path, address.constData(), sizeof to.sun_path - 1);
            if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
              read(fd);
              close(fd);
              return;
            }
            close(fd);
            pollfd none{-1, 0, 0};
            // A negative descriptor is ignored by poll, so this is simply a wait of 5 ms.
            poll(&none, 1, 5);  // the socket is made by another process: look again shortly
          }
        }) {}
  ~SilentClient() {
    stop_.store(true);
    // Joins before the members go, since the thread uses both counters.
    thread_.join();
  }
  int messages() const { return messages_.load(); }

 private:
  void read(int fd) {
    char bytes[16384];
    // Room for four descriptors in one message, aligned so that the buffer can be read as cmsghdr.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
    for (;;) {
      iovec part{bytes, sizeof bytes};
      msghdr header{};
      header.msg_iov = &part;
      header.msg_iovlen = 1;
      header.msg_control = control;
      // recvmsg overwrites this length with what it received, so the header is built afresh for
      // each message.
      header.msg_controllen = sizeof control;
      // On a SOCK_SEQPACKET socket one call returns one message, so each pass counts one. Zero
      // means the peer has closed and a negative value is an error; both end the reading.
      if (recvmsg(fd, &header, MSG_CMSG_CLOEXEC) <= 0) return;
      messages_.fetch_add(1);
      for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
        // The payload length divided by the size of a descriptor: 8 bytes after the header with
        // 4-byte ints gives 2.
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
          int received = -1;
          std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof received);
          // Descriptors received belong to this process, so each is closed at once instead of
          // piling up with every frame.
          close(received);
        }
      }
    }
  }
  std::atomic<bool> stop_{false};
  std::atomic<int> messages_{0};
  // Declared last, so that stop_ and messages_ are initialised before the thread starts to use
  // them.
  std::thread thread_;
};

QStringList linesOf(const ProgramRun& run) { return QString::fromUtf8(run.out).split('\n', Qt::SkipEmptyParts); }

TEST(ProbeSharefeedTest, ListensAndCountsWithoutClients) {
  RuntimeFolder runtime(0700);
  const QString log = QDir(runtime.path()).filePath("frames.txt");
  const ProgramRun run = runProbe({"play", "--mode", "1080i 50", "--free-run", "--framelog", log, "--sharefeed", "feed",
                                   mediaFixture("play_a.mov")});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  const QStringList lines = linesOf(run);
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_EQ(lines.first(), "sharefeed listening " + runtime.path() + "/caldrane-sharefeed/feed.sock");
  // The feed's summary is found relative to the "late" line, so lines printed before it may change
  // freely.
  const qsizetype late = lines.indexOf(QRegularExpression("^late \\d+$"));
  ASSERT_GE(late, 0);
  ASSERT_GE(lines.size(), late + 4);
  EXPECT_EQ(lines[late + 1], "sharefeed clients 0 frames 0 skipped 0 copied 0");
  EXPECT_TRUE(QRegularExpression("^sharefeed send us p50 [0-9.]+ p99 [0-9.]+$").match(lines[late + 2]).hasMatch())
      << lines[late + 2].toStdString();
  EXPECT_TRUE(QRegularExpression("^framelog append us p50 [0-9.]+ p99 [0-9.]+$").match(lines[late + 3]).hasMatch())
      << lines[late + 3].toStdString();
  EXPECT_FALSE(QFile::exists(runtime.path() + "/caldrane-sharefeed/feed.sock"));  // removed at stop
}

TEST(ProbeSharefeedTest, AClientThatAnswersNothingGetsFourFrames) {
  RuntimeFolder runtime(0700);
  // Kept outside the block, so that the client is joined before the run's result is examined.
  std::optional<ProgramRun> run;
  {
    SilentClient client(runtime.path() + "/caldrane-sharefeed/feed.sock");
    run = runProbe({"play", "--mode", "1080i 50", "--free-run", "--sharefeed", "feed", "--sharefeed-clients", "1",
                    mediaFixture("play_a.mov")});
    // The hello, four frames, then "gone".
    EXPECT_EQ(client.messages(), 6);
  }
  ASSERT_EQ(run->exitCode, 0) << run->err.toStdString();
  const QStringList lines = linesOf(*run);
  const qsizetype frames = lines.indexOf(QRegularExpression("^frames \\d+$"));
  ASSERT_GE(frames, 0);
  // Drops the seven characters of "frames ": "frames 250" gives 250, and then 246 frames must be
  // reported as skipped.
  const int played = lines[frames].mid(7).toInt();
  EXPECT_GT(played, 4);
  EXPECT_TRUE(lines.contains(QStringLiteral("sharefeed clients 1 frames 4 skipped %1 copied 0").arg(played - 4)))
      << run->out.toStdString();
}

struct RefusalCase {
  const char* what;
  mode_t runtimeMode;
  const char* line;
};

TEST(ProbeSharefeedTest, RefusesAnUnsafeRuntimeFolderAndPlaysOn) {
  // Write permission for the group alone is refused with the same words as for everyone.
  for (const RefusalCase& c : {RefusalCase{"writable by others", 0777, "sharefeed failed XDG_RUNTIME_DIR is writable by others"},
                               RefusalCase{"writable by the group", 0770, "sharefeed failed XDG_RUNTIME_DIR is writable by others"}}) {
    SCOPED_TRACE(c.what);
    RuntimeFolder runtime(c.runtimeMode);
    const ProgramRun run = runProbe({"play", "--mode", "1080i 50", "--free-run", "--sharefeed", "feed", mediaFixture("play_a.mov")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList lines = linesOf(run);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), c.line);
    EXPECT_TRUE(lines.contains("sharefeed clients 0 frames 0 skipped 0 copied 0"));
    // The refusal comes before anything is created: not even the subfolder is there.
    EXPECT_FALSE(QFile::exists(runtime.path() + "/caldrane-sharefeed"));
  }
}

TEST(ProbeSharefeedTest, BadArguments) {
  // A name that is a path, an option followed directly by the media file, a client count without a
  // feed, and a negative count. Each must end with exit code 2.
  for (const QStringList& arguments : {QStringList{"--sharefeed", "../x"}, QStringList{"--sharefeed"},
                                       QStringList{"--sharefeed-clients", "1"}, QStringList{"--sharefeed", "f", "--sharefeed-clients", "-1"}}) {
    const ProgramRun run = runProbe(QStringList{"play", "--mode", "1080i 50"} + arguments + QStringList{mediaFixture("play_a.mov")});
    EXPECT_EQ(run.exitCode, 2) << arguments.join(' ').toStdString();
  }
}

}  // namespace
