// caldrane-probe switcher against caldrane-switcher on a free loopback port, driven by a second
// client of the switcher library: a cut to the clip input starts playback, a mix away stops it
// and cues the next item. Also the command line it refuses.

#include "ProbeTestSupport.h"
#include "SwitcherAPI.h"
#include "SwitcherDiscovery.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace {

using ProbeTestSupport::runProbe;

// A program of the test's own, ended (by its own process) when the test is done with it.
class RunningProgram {
 public:
  // The program starts here but may not be running when the constructor returns, so callers check
  // started() before they wait for lines.
  RunningProgram(const QString& program, const QStringList& arguments) {
    process_.setProgram(program);
    process_.setArguments(arguments);
    process_.start();
  }
  // Asks the program to end and gives it kPatience before killing it. Locals go in reverse order,
  // so a probe declared after its switcher is ended first, while the switcher is still up.
  ~RunningProgram() {
    if (process_.state() != QProcess::NotRunning) {
      process_.terminate();
      if (!process_.waitForFinished(int(std::chrono::milliseconds(TestSupport::kPatience).count()))) process_.kill();
    }
  }
  bool started() { return process_.waitForStarted(); }

  // Reads lines until one satisfies `wanted`; the lines read so far stay in lines().
  bool waitForLine(const std::function<bool(const QString&)>& wanted) {
    // One deadline covers the whole call, however many unwanted lines arrive in between.
    const auto deadline = std::chrono::steady_clock::now() + TestSupport::kPatience;
    for (;;) {
      // Buffered lines are drained before the deadline and the process state are looked at, so the
      // last lines of a program that has just ended are still matched.
      while (process_.canReadLine()) {
        const QString line = QString::fromUtf8(process_.readLine()).trimmed();
        lines_ << line;
        if (wanted(line)) return true;
      }
      if (std::chrono::steady_clock::now() > deadline || process_.state() == QProcess::NotRunning) return false;
      // Waiting in slices of 100 ms brings the loop back to the checks above even when the program
      // prints nothing.
      process_.waitForReadyRead(100);
    }
  }
  // Matches the whole line. Each call goes on after the line that ended the previous one, so a row
  // of calls also demands that order of output.
  bool waitForLine(const QString& line) {
    return waitForLine([&](const QString& read) { return read == line; });
  }
  const QStringList& lines() const { return lines_; }
  QString printed() const { return lines_.join(u'\n'); }

 private:
  QProcess process_;
  QStringList lines_;
};

// Releases a library reference at the end of its scope.
template <class T>
struct Held {
  // Holds one reference, handed over by the library or written through &object by a call that
  // returns one. It stays null if that call fails, and then nothing is released. A Held is not to
  // be copied, as each copy would release the same reference.
  T* object = nullptr;
  ~Held() {
    if (object) object->Release();
  }
  T* operator->() const { return object; }
};

TEST(ProbeSwitcherTest, TheClipInputOnAirStartsPlaybackAndOffAirCuesTheNext) {
  // Port 0 leaves the choice of port to the program, which reports it: "listening 50123" gives
  // port "50123" below.
  RunningProgram loopback(QStringLiteral(CALDRANE_SWITCHER_PATH), {"--port", "0", "--inputs", "4"});
  ASSERT_TRUE(loopback.started());
  QString port;
  ASSERT_TRUE(loopback.waitForLine([&](const QString& line) {
    if (!line.startsWith(QLatin1String("listening "))) return false;
    port = line.section(u' ', 1);
    return true;
  })) << loopback.printed().toStdString();

  // 600 seconds is far longer than the test needs, so the probe is still running at the last check
  // and is ended by its destructor.
  RunningProgram probe(QStringLiteral(CALDRANE_PROBE_PATH),
                       {"switcher", "--address", "127.0.0.1", "--port", port, "--clip-input", "3", "--seconds", "600"});
  ASSERT_TRUE(probe.started());
  ASSERT_TRUE(probe.waitForLine([](const QString& line) { return line.startsWith(QLatin1String("connected ")); }))
      << probe.printed().toStdString();
  // The connection's lines come in one go, the preview last.
  ASSERT_TRUE(probe.waitForLine([](const QString& line) { return line.startsWith(QLatin1String("preview ")); }))
      << probe.printed().toStdString();
  EXPECT_EQ(probe.lines().first(), QStringLiteral("connecting"));
  // The announced number of inputs is compared with the "input " lines read so far, so no fixed
  // count is assumed here.
  EXPECT_TRUE(probe.lines().contains(QStringLiteral("connected Caldrane Loopback Switcher inputs %1")
                                         .arg(probe.lines().filter(QRegularExpression("^input ")).size())))
      << probe.printed().toStdString();
  EXPECT_TRUE(probe.lines().contains(QStringLiteral("input 3 Camera 3 external"))) << probe.printed().toStdString();
  // Connecting alone must not start playback, or the wait after the cut would prove nothing.
  EXPECT_TRUE(probe.lines().filter(QStringLiteral("start playback")).isEmpty());

  // A second client drives the switcher, as another panel would.
  SwitcherConnectionOptions options;
  options.port = uint16_t(port.toUInt());
  Held<IBMDSwitcherDiscovery> discovery{CreateBMDSwitcherDiscovery(options)};
  Held<IBMDSwitcher> switcher;
  BMDSwitcherConnectToFailure reason{};
  ASSERT_EQ(discovery->ConnectTo(QStringLiteral("127.0.0.1"), &switcher.object, &reason), S_OK);
  Held<IBMDSwitcherMixEffectBlockIterator> blocks;
  ASSERT_EQ(switcher->CreateIterator(IID_IBMDSwitcherMixEffectBlockIterator, reinterpret_cast<void**>(&blocks.object)),
            S_OK);
  Held<IBMDSwitcherMixEffectBlock> block;
  ASSERT_EQ(blocks->Next(&block.object), S_OK);

  // A cut to the clip input.
  ASSERT_EQ(block->SetInt(bmdSwitcherMixEffectBlockPropertyIdProgramInput, 3), S_OK);
  // The two checks that follow look only at lines already read, so the program change and the log
  // line must be printed no later than "start playback".
  ASSERT_TRUE(probe.waitForLine(QStringLiteral("start playback"))) << probe.printed().toStdString();
  EXPECT_TRUE(probe.lines().contains(QStringLiteral("program 3")));
  EXPECT_TRUE(probe.lines().contains(QStringLiteral("log ATEM Control - START Playback")));

  // A mix away: the transition runs, then the clip input comes back on preview.
  const qsizetype before = probe.lines().size();
  // The transition brings the preview input on air, so preview is set to 1 first and the probe
  // must have seen it before the mix is started.
  ASSERT_EQ(block->SetInt(bmdSwitcherMixEffectBlockPropertyIdPreviewInput, 1), S_OK);
  ASSERT_TRUE(probe.waitForLine(QStringLiteral("preview 1")));
  ASSERT_EQ(block->PerformAutoTransition(), S_OK);
  ASSERT_TRUE(probe.waitForLine(QStringLiteral("program 1"))) << probe.printed().toStdString();
  ASSERT_TRUE(probe.waitForLine(QStringLiteral("preview 3"))) << probe.printed().toStdString();
  // Only the bare "transition 0" ends this wait. A position such as "transition 0.35" is a
  // different line and is read past.
  ASSERT_TRUE(probe.waitForLine(QStringLiteral("transition 0"))) << probe.printed().toStdString();
  const QStringList mix = probe.lines().mid(before);
  EXPECT_EQ(mix.count(QStringLiteral("stop playback")), 1) << mix.join(u'\n').toStdString();
  EXPECT_EQ(mix.count(QStringLiteral("cue next")), 1) << mix.join(u'\n').toStdString();
  // The decimals in the pattern keep the closing "transition 0" from counting as a position on the
  // way.
  EXPECT_FALSE(mix.filter(QRegularExpression("^transition 0\\.\\d+$")).isEmpty()) << "positions on the way";
  // indexOf gives -1 for a missing line, which would pass as earlier; the counts above are what
  // report a missing "stop playback".
  EXPECT_LT(mix.indexOf(QStringLiteral("stop playback")), mix.indexOf(QStringLiteral("cue next")));
}

TEST(ProbeSwitcherTest, RefusedCommandLines) {
  struct Case {
    QStringList arguments;
    const char* message;
  };
  // Each row has one thing missing or wrong and is otherwise well formed, so the message must name
  // that very argument. 70000, for example, is a number but lies above 65535, the highest port.
  const Case cases[] = {
      {{"switcher", "--port", "9"}, "give the switcher's address with --address A"},
      {{"switcher", "--address", "127.0.0.1"}, "give the switcher's port with --port N"},
      {{"switcher", "--address", "switcher.local", "--port", "9"}, "bad address 'switcher.local'"},
      {{"switcher", "--address", "127.0.0.1", "--port", "70000"}, "bad port '70000'"},
      {{"switcher", "--address", "127.0.0.1", "--port", "9", "--seconds", "-1"}, "bad seconds '-1'"},
      {{"switcher", "--address", "127.0.0.1", "--port", "9", "--clip-input", "x"}, "bad clip input 'x'"},
      {{"switcher", "--address", "127.0.0.1", "--port", "9", "--loud"}, "unknown argument '--loud'"},
  };
  for (const Case& c : cases) {
    const TestSupport::ProgramRun run = runProbe(c.arguments);
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 2) << c.message;
    EXPECT_TRUE(run.err.contains(QByteArray("switcher: ") + c.message)) << run.err.toStdString();
    // A run that gets as far as connecting prints "connecting" first, so empty output shows that
    // the refusal came before that.
    EXPECT_TRUE(run.out.isEmpty()) << c.message;
  }
}

TEST(ProbeSwitcherTest, WithoutASwitcherItKeepsConnectingAndEndsOnTime) {
  // A port nobody answers on: bound here on the loopback address and never read.
  const int silent = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(silent, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sin_port is still zero from the initialisation, so the system picks a free port, and
  // getsockname then reads it back into the same structure.
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const TestSupport::ProgramRun run =
      runProbe({"switcher", "--address", "127.0.0.1", "--port", QString::number(ntohs(address.sin_port)), "--seconds", "1"});
  ::close(silent);
  // Running out of time without a switcher counts as a normal end, not as an error.
  ASSERT_TRUE(run.succeeded()) << run.err.toStdString();
  const QStringList lines = QString::fromUtf8(run.out).split(u'\n', Qt::SkipEmptyParts);
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_EQ(lines.first(), QStringLiteral("connecting"));
  EXPECT_TRUE(lines.filter(QRegularExpression("^connected ")).isEmpty());
}

}  // namespace
