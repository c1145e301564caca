// caldrane-probe tcp against the Python text-command peer on a free loopback port: the lines it
// prints for replies, refused commands, a reply that does not come and a refused connection; and
// the command lines it refuses.

#include "ProbeTestSupport.h"
#include "TcpTextPeer.h"

#include <QRegularExpression>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

using ProbeTestSupport::runProbe;

QString hex(const char* text) { return QString::fromLatin1(QByteArray(text).toHex()); }

// The lines a run printed, its last line ("elapsed S") checked and left out.
QStringList linesBeforeElapsed(const TestSupport::ProgramRun& run) {
  QStringList lines = QString::fromUtf8(run.out).split(u'\n', Qt::SkipEmptyParts);
  if (lines.isEmpty()) {
    ADD_FAILURE() << "nothing printed";
    return lines;
  }
  static const QRegularExpression elapsed(QStringLiteral("^elapsed \\d+\\.\\d{3}$"));
  EXPECT_TRUE(elapsed.match(lines.last()).hasMatch()) << lines.last().toStdString();
  lines.removeLast();
  return lines;
}

struct PeerCase {
  const char* name;
  QStringList peerOptions;
  QStringList steps;
  int exitCode;
  QStringList lines;
};

class ProbeTcpTest : public ::testing::TestWithParam<PeerCase> {};

TEST_P(ProbeTcpTest, PrintsTheClientsLines) {
  const PeerCase& row = GetParam();
  TcpTextPeer peer(row.peerOptions);
  const quint16 port = peer.waitUntilListening();
  ASSERT_NE(port, 0);
  const TestSupport::ProgramRun run =
      runProbe(QStringList{"tcp", "--port", QString::number(port)} + row.steps, TestSupport::kPatience);
  ASSERT_TRUE(run.finished) << run.err.constData();
  EXPECT_EQ(run.exitCode, row.exitCode) << run.err.constData();
  EXPECT_EQ(linesBeforeElapsed(run).join(u'\n').toStdString(), row.lines.join(u'\n').toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Peers, ProbeTcpTest,
    ::testing::Values(
        // Queued while opening, sent one after the other; closed by the step, so the release
        // changes nothing.
        PeerCase{"lines",
                 {"--mode", "lines"},
                 {"send:HELLO\\r\\n", "send:STATUS\\t1\\n", "replies:2", "close"},
                 0,
                 {"status 2 Opening", "status 1 Ready", "status 3 AwaitingReply", "reply 0 " + hex("OK HELLO\r\n"),
                  "status 1 Ready", "status 3 AwaitingReply", "reply 1 " + hex("OK STATUS\t1\r\n"), "status 1 Ready",
                  "status 0 Closed", "queued 0"}},
        // \xe9 is U+00E9, not ASCII: refused with no reply, and the next command goes.
        PeerCase{"refused command",
                 {"--mode", "echo"},
                 {"send:caf\\xe9", "send:\\x41\\\\", "replies:2"},
                 0,
                 {"status 2 Opening", "status 1 Ready", "reply 0 nil", "status 3 AwaitingReply",
                  "reply 1 " + hex("A\\"), "status 1 Ready", "queued 0", "status 0 Closed"}},
        // A peer that never answers: the step gives up, and the release closes the client.
        PeerCase{"no reply",
                 {"--mode", "silent"},
                 {"--timeout", "0.2", "send:PING\\n", "replies:1", "send:NEVER\\n"},
                 3,
                 {"status 2 Opening", "status 1 Ready", "status 3 AwaitingReply", "timeout", "queued 1",
                  "status 0 Closed"}}),
    [](const ::testing::TestParamInfo<PeerCase>& info) { return TestSupport::testName(info.param.name); });

// Nothing listens: the client closes with nothing queued, so no reply can come and the step ends
// without waiting out its time.
TEST(ProbeTcpCommandTest, ARefusedConnectionEndsTheWaitAtOnce) {
  // A port just let go of on 127.0.0.1.
  quint16 port = 0;
  {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    close(listener);
    ASSERT_TRUE(bound);
    port = ntohs(address.sin_port);
  }
  const TestSupport::ProgramRun run =
      runProbe({"tcp", "--port", QString::number(port), "--timeout", "3600", "send:A\\n", "replies:1"},
               TestSupport::kPatience);
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(linesBeforeElapsed(run), (QStringList{"status 2 Opening", "status 0 Closed", "timeout", "queued 0"}));
}

TEST(ProbeTcpCommandTest, RefusesBadCommandLines) {
  const struct {
    QStringList arguments;
    const char* message;
  } cases[] = {
      {{"tcp", "send:A"}, "tcp: give the peer's port with --port N"},
      {{"tcp", "--port", "0"}, "tcp: bad port '0'"},
      {{"tcp", "--port", "65536"}, "tcp: bad port '65536'"},
      {{"tcp", "--port", "7", "--host", "localhost"}, "tcp: bad host 'localhost'"},
      {{"tcp", "--port", "7", "--timeout", "-1"}, "tcp: bad timeout '-1'"},
      {{"tcp", "--port", "7", "send:\\q"}, "tcp: bad escape in 'send:\\q'"},
      {{"tcp", "--port", "7", "send:\\x4"}, "tcp: bad escape in 'send:\\x4'"},
      {{"tcp", "--port", "7", "send:A\\"}, "tcp: bad escape in 'send:A\\'"},
      {{"tcp", "--port", "7", "wait:-5"}, "tcp: bad wait 'wait:-5'"},
      {{"tcp", "--port", "7", "replies:x"}, "tcp: bad replies 'replies:x'"},
      {{"tcp", "--port", "7", "open"}, "tcp: unknown step 'open'"},
      {{"tcp", "--port", "7", "--verbose"}, "tcp: unknown argument '--verbose'"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.arguments.join(u' ').toStdString());
    const TestSupport::ProgramRun run = runProbe(row.arguments, TestSupport::kPatience);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.out.isEmpty()) << run.out.constData();
    EXPECT_EQ(QString::fromUtf8(run.err).trimmed().toStdString(), row.message);
  }
}

}  // namespace
