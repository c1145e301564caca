// What `caldrane-probe` says of a file it cannot use: every sub-command that opens a file names a
// missing one and gives the reason a broken one is refused, in one line on standard error.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <thread>

#include "../../tools/probe/ProbeCompletion.h"
#include "TestSupport.h"

namespace {

using namespace std::chrono_literals;

QString fixture(const QString& name) {
  return QProcessEnvironment::systemEnvironment().value("CALDRANE_MEDIA_DIR") + "/" + name;
}

struct ProbeRun {
  int exitCode = -1;
  QStringList errorLines;
};

ProbeRun probe(const QStringList& arguments) {
  QProcess process;
  process.start(CALDRANE_PROBE_PATH, arguments);
  EXPECT_TRUE(process.waitForFinished(60000)) << arguments.join(' ').toStdString();
  return {process.exitCode(), QString::fromUtf8(process.readAllStandardError()).split('\n', Qt::SkipEmptyParts)};
}

struct CommandCase {
  const char* name;
  const char* prefix;  // of its error lines
  std::function<QStringList(const QString& file)> arguments;
};

void PrintTo(const CommandCase& command, std::ostream* os) { *os << command.name; }

class ProbeFileErrors : public ::testing::TestWithParam<CommandCase> {};

TEST_P(ProbeFileErrors, NameAMissingFileAndTheReasonABrokenOneIsRefused) {
  const CommandCase& command = GetParam();
  const QString missing = fixture("absent.mov");
  const ProbeRun absent = probe(command.arguments(missing));
  EXPECT_NE(absent.exitCode, 0);
  EXPECT_TRUE(absent.errorLines.contains("no such file: " + missing)) << absent.errorLines.join('\n').toStdString();

  struct Broken {
    const char* file;
    const char* reason;
  };
  const Broken broken[] = {
      {"notmovie.mov", "not a movie: format not supported"},
      {"truncated.mov", "not a movie: format not supported"},
      {"zero.png", "not an image: format not supported"},
      {"cover_only.mp4", "no video track"},
      {"nodir.txt/x.mov", "cannot open it: not a directory"},  // there, but not a folder: not "missing"
      {"nodir.txt", "no reader takes this kind of file"},
      {"x.m4p", "no reader takes this kind of file"},
  };
  for (const Broken& file : broken) {
    SCOPED_TRACE(file.file);
    const QString path = fixture(file.file);
    const ProbeRun run = probe(command.arguments(path));
    EXPECT_NE(run.exitCode, 0);
    const QString line = QStringLiteral("%1: cannot read %2: %3").arg(command.prefix, path, file.reason);
    EXPECT_TRUE(run.errorLines.contains(line)) << "wanted: " << line.toStdString() << "\ngot:\n"
                                               << run.errorLines.join('\n').toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ProbeFileErrors,
    ::testing::Values(
        CommandCase{"info", "caldrane-probe info", [](const QString& file) { return QStringList{"info", file}; }},
        CommandCase{"samples", "caldrane-probe samples",
                    [](const QString& file) { return QStringList{"samples", file}; }},
        CommandCase{"decode", "caldrane-probe decode",
                    [](const QString& file) { return QStringList{"decode", file, "--frames", "1"}; }},
        CommandCase{"thumbnail", "caldrane-probe thumbnail",
                    [](const QString& file) {
                      return QStringList{"thumbnail", file,     "--time", "0", "--size",
                                         "64x36",     "-o",     TestSupport::makeTempDir("thumbnail") + "/t.jpg"};
                    }},
        CommandCase{"audio", "caldrane-probe audio", [](const QString& file) { return QStringList{"audio", file}; }},
        CommandCase{"session", "caldrane-probe session",
                    [](const QString& file) { return QStringList{"session", file, "--output-duration", "1/25"}; }},
        CommandCase{"play", "play",
                    [](const QString& file) { return QStringList{"play", "--mode", "PAL", "--free-run", file}; }}),
    [](const auto& info) { return std::string(info.param.name); });

// A mode name that is not in the display-mode table is a bad command line, not the default mode.
TEST(ProbeModeNames, PlayAndPlayerRefuseAModeNotInTheTable) {
  for (const char* command : {"play", "player"}) {
    SCOPED_TRACE(command);
    const ProbeRun run = probe({command, "--mode", "1080q 7", "--free-run", fixture("play_b.mov") + "@0:0.2"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.errorLines.contains(QStringLiteral("%1: unknown mode '1080q 7'").arg(command)))
        << run.errorLines.join('\n').toStdString();
  }
}

// The probe's wait for a reader's information gives up after a minute, while the load may still
// end later: the handler then must touch nothing of the wait that has gone. The same wait, with a
// timeout a test can afford.
TEST(ProbeCompletion, AHandlerThatComesAfterTheWaitGaveUpTouchesNothingThatHasGone) {
  std::function<void(int)> late;
  std::optional<int> answer = 1;
  answer = waitForCompletion<int>(1ms, [&](auto done) { late = done; });
  EXPECT_FALSE(answer);
  ASSERT_TRUE(late);
  std::thread loader([late] { late(7); });  // as the load queue would, after the wait
  loader.join();
}

TEST(ProbeCompletion, AnswersWhatTheHandlerHandsOverFromAnotherThread) {
  std::thread loader;
  const std::optional<int> answer = waitForCompletion<int>(60s, [&](auto done) {
    loader = std::thread([done] { done(42); });
  });
  loader.join();
  EXPECT_EQ(answer, 42);
}

}  // namespace
