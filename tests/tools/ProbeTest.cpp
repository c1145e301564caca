/*
 * Runs the probe program as a separate process and compares its exit code and printed text with
 * fixed expectations. The timecode cases go through one parameterized test, which puts the mode
 * name before each row's arguments and compares the whole output. The other tests cover refused
 * requests and the table of video modes. Every run goes through probe(), and the tests share no
 * state.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include <ostream>

#include "ProbeTestSupport.h"

namespace {

struct ProbeRun {
  int exitCode;
  QString out;
  QString err;
};

// Decodes both streams as UTF-8, so the tests can compare them with QString values and put them in
// failure messages.
ProbeRun probe(const QStringList& arguments) {
  const ProbeTestSupport::ProgramRun run = ProbeTestSupport::runProbe(arguments);
  return {run.exitCode, QString::fromUtf8(run.out), QString::fromUtf8(run.err)};
}

struct TimecodeCase {
  const char* name;
  QStringList arguments;
  QString expected;
  // GoogleTest finds this by argument-dependent lookup and uses it to show the parameter. Without
  // it the row would be shown as raw bytes.
  friend void PrintTo(const TimecodeCase& c, std::ostream* os) {
    *os << c.name << ": " << c.arguments.join(' ').toStdString();
  }
};

class ProbeTimecode : public ::testing::TestWithParam<TimecodeCase> {};

TEST_P(ProbeTimecode, PrintsFrameStringAndSeconds) {
  QStringList arguments{"timecode"};
  arguments += GetParam().arguments;
  ProbeRun run = probe(arguments);
  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
  // The whole output is compared, so the order of the three lines, the six decimals and the final
  // newline all count.
  EXPECT_EQ(run.out, GetParam().expected);
}

// Drop frame at 30000/1001 skips two numbers a minute except every tenth: ten minutes are 18000 -
// 9 * 2 = 17982 frames, or 17982 * 1001 / 30000 = 599.9994 s. At 60000/1001 it skips four, so an
// hour is 216000 - 54 * 4 = 215784. Rows that start from seconds print back the seconds given, not
// the time of the rounded frame: 3.999 s at 25 is 99.975, so frame 100, yet the last line stays
// 3.999000.
INSTANTIATE_TEST_SUITE_P(
    Helpers, ProbeTimecode,
    ::testing::Values(
        TimecodeCase{"DropFrame2997FrameByValue",
                     {"--rate", "30000/1001", "--drop", "--frame", "17982", "--helper", "value"},
                     "frame=17982\nstring=00:10:00;00\nseconds=599.999400\n"},
        // The default helper is the timecode value.
        TimecodeCase{"DropFrame2997StringByDefault", {"--rate", "30000/1001", "--drop", "--string", "01:00:00;00"},
                     "frame=107892\nstring=01:00:00;00\nseconds=3599.996400\n"},
        TimecodeCase{"DropFrame5994StringByValue",
                     {"--rate", "60000/1001", "--drop", "--string", "01:00:00;00", "--helper", "value"},
                     "frame=215784\nstring=01:00:00;00\nseconds=3599.996400\n"},
        // A 59.94 drop-frame track drops four numbers a minute, like the timecode value.
        TimecodeCase{"DropFrame5994FrameByTrack",
                     {"--rate", "60000/1001", "--drop", "--frame", "215784", "--helper", "track"},
                     "frame=215784\nstring=01:00:00;00\nseconds=3599.996400\n"},
        TimecodeCase{"NegativeFrame25ByTrack", {"--rate", "25", "--frame", "-1", "--helper", "track"},
                     "frame=-1\nstring=23:59:59:24\nseconds=-0.040000\n"},
        TimecodeCase{"DropFrame2997SecondsByVideoFormat",
                     {"--rate", "30000/1001", "--drop", "--seconds", "600", "--helper", "videoformat"},
                     "frame=17982\nstring=00:10:00;00\nseconds=600.000000\n"},
        TimecodeCase{"String25ByVideoFormat", {"--rate", "25", "--string", "1:02:03:04", "--helper", "videoformat"},
                     "frame=93079\nstring=01:02:03:04\nseconds=3723.160000\n"},
        // Frames never reach the rate: 3.999 s at 25 fps carries into the seconds.
        TimecodeCase{"SecondsCarry25ByUtilities", {"--rate", "25", "--seconds", "3.999", "--helper", "utilities"},
                     "frame=100\nstring=00:00:04:00\nseconds=3.999000\n"},
        TimecodeCase{"DropFrame2997SecondsByUtilities",
                     {"--rate", "30000/1001", "--drop", "--seconds", "60", "--helper", "utilities"},
                     "frame=1798\nstring=00:00:59;28\nseconds=60.000000\n"}),
    [](const ::testing::TestParamInfo<TimecodeCase>& info) { return std::string(info.param.name); });

TEST(ProbeTimecodeErrors, RefusesIncompleteOrContradictoryRequests) {
  // The string row is refused because of its helper: other helpers accept --string, track does
  // not. The last row runs the program with no arguments at all.
  const QStringList cases[] = {
      {"timecode", "--frame", "1"},
      {"timecode", "--rate", "0/1", "--frame", "1"},
      {"timecode", "--rate", "25", "--frame", "1", "--seconds", "2"},
      {"timecode", "--rate", "25"},
      {"timecode", "--rate", "25", "--frame", "x"},
      {"timecode", "--rate", "25", "--frame", "1", "--helper", "other"},
      {"timecode", "--rate", "25", "--string", "00:00:01:00", "--helper", "track"},
      {"timecode", "--rate"},
      {"nonsense"},
      {},
  };
  for (const QStringList& arguments : cases) {
    ProbeRun run = probe(arguments);
    EXPECT_EQ(run.exitCode, 2) << arguments.join(' ').toStdString();
    EXPECT_TRUE(run.out.isEmpty());
    // Only the presence of a message is required here, so its wording can change without breaking
    // this test.
    EXPECT_FALSE(run.err.isEmpty());
  }
}

TEST(ProbeModes, PrintsTheTableInOrder) {
  ProbeRun run = probe({"modes"});
  ASSERT_EQ(run.exitCode, 0);
  // Skipping empty parts drops the piece after the final newline, which would otherwise count as a
  // 43rd line.
  QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
  // Stops the test on a wrong count, since the checks below index into the list.
  ASSERT_EQ(lines.size(), 42);
  EXPECT_EQ(lines.first(), "NSTC\t720\t720\t486\t1001/30000\t1");
  EXPECT_EQ(lines[1], "NSTC Anamophic\t720\t854\t486\t1001/30000\t1");
  EXPECT_TRUE(lines.contains("1080i 59.94\t1920\t1920\t1080\t1001/30000\t2"));
  // Fields are tab-separated and compared as text, so the fraction must stay unreduced:
  // 1000/60000, not 1/60.
  EXPECT_EQ(lines.last(), "4096 x 2160p 60\t4096\t4096\t2160\t1000/60000\t3");
}

}  // namespace
