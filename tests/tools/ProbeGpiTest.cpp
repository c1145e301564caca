// caldrane-probe gpi: scripts of scripted boxes through the program's GPI routing and hub, and
// the lines they print: the routing rows, the tallies, pulses on the virtual clock, a box leaving
// mid-pulse, failed opens and first reads, write codes, and the scripts it refuses.

#include "ProbeTestSupport.h"

#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>

namespace {

using ProbeTestSupport::runProbe;

// Scripts are written to files, run through the probe's gpi command, and the printed lines
// compared in order with the expected ones. The accepted scripts get kObeyed put in front, which
// sets up one box; the refused ones run as they stand, so the line numbers in their messages count
// from the script's own first line. All files go into one folder made on first use, and the
// counter gives each script a file of its own.
QString writeScript(const QString& text) {
  static const QString folder = TestSupport::makeTempDir(QStringLiteral("gpi-scripts"));
  static int count = 0;
  const QString path = QStringLiteral("%1/script-%2.txt").arg(folder).arg(++count);
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(text.toUtf8());
  return path;
}

// Empty parts are skipped, so a run that prints nothing gives an empty list and equals an
// expectation of {}.
QStringList linesOf(const QByteArray& out) { return QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts); }

// A box BOX1 that is obeyed and shows the tallies on outputs 1 (paused) and 2 (playing).
const char* const kObeyed =
    "0 set TallyvoxSerialNumber BOX1\n"
    "0 set TallyvoxPausedOutputIndex 1\n"
    "0 set TallyvoxPlayingOutputIndex 2\n";

// A script line is a time, a step and its arguments, with "#" starting a comment. Times are on the
// virtual clock and printed lines begin with them, so no case waits in real time or depends on the
// speed of the machine.
struct ScriptCase {
  const char* name;
  // Since this follows kObeyed, a setting made here replaces the one there, as where both tally
  // outputs are set to 0. Input and output indexes in settings count from 1, while steps and
  // printed lines count from 0: input index 3 is input 2.
  const char* script;  // after kObeyed
  // Words are active low. Inputs are in the low bits: FFFFFFFB has bit 2 clear, so input 2 is
  // active. Outputs are in the top byte: F7FFFFFF has bit 3 of that byte clear, so output 3 is on.
  QStringList lines;
};

// The tallies make two writes for each state, the paused output first and then the playing one.
// Going from playing to paused therefore writes FCFFFFFF, with both on, before FEFFFFFF. An output
// line is printed only where a write changes that output, so a repeated word gives a write line
// alone.
class ProbeGpiTest : public ::testing::TestWithParam<ScriptCase> {};

// The order of the lines matters as much as their text: an input change is printed before the
// actions it sets off, and two actions on one input follow the order of the program's table and
// not of the settings in the script.
TEST_P(ProbeGpiTest, PrintsWhatTheProgramDoes) {
  const ScriptCase& c = GetParam();
  const TestSupport::ProgramRun run =
      runProbe({QStringLiteral("gpi"), QStringLiteral("--script"), writeScript(QLatin1String(kObeyed) + QLatin1String(c.script))});
  // Stopping here shows the probe's own message, which says more about a rejected script than a
  // list of missing lines would.
  ASSERT_TRUE(run.succeeded()) << run.err.constData();
  EXPECT_EQ(linesOf(run.out), c.lines) << run.out.constData();
}

// A pulse lasts 200 on the virtual clock: one begun at 100 ends at 300, ahead of a step at 400,
// and pulses still open after the last step run out. Overlapping pulses share the word, so outputs
// 0 and 7 give 7EFFFFFF and then 7FFFFFFF when output 0 ends. Write codes keep their low 16 bits
// as a signed number: 0x1FFFF becomes FFFF, which is -1, and 0x12345 becomes 0x2345, which is
// 9029.
INSTANTIATE_TEST_SUITE_P(
    Scripts, ProbeGpiTest,
    ::testing::Values(
        ScriptCase{"TwoActionsOnOneInputInTableOrder",
                   "0 set TallyvoxCueSelectedClipInputIndex 3\n"
                   "0 set TallyvoxStopInputIndex 3\n"
                   "10 arrive BOX1\n"
                   "20 report BOX1 FFFFFFFB  # input 2 active\n"
                   "30 report BOX1 FFFFFFFF\n",
                   {"10 connect BOX1", "20 input BOX1 2 YES", "20 log Tallyvox CUE Selected clip",
                    "20 action D1 gpiCueSelectedClip", "20 log Tallyvox - STOP Playback", "20 action D1 gpiStop",
                    "30 input BOX1 2 NO"}},
        ScriptCase{"AForeignBoxIsPassedOnButNotObeyed",
                   "0 set TallyvoxStopInputIndex 1\n"
                   "0 arrive BOX2\n"
                   "5 report BOX2 FFFFFFFE\n",
                   {"0 connect BOX2", "5 input BOX2 0 YES"}},
        ScriptCase{"AnotherInterfaceOfTheBoxIsIgnored", "0 arrive BOX1 interface=1\n1 report BOX1 FFFFFFFE\n", {}},
        ScriptCase{"OneWindowPerPlayerWithEveryDocument",
                   "0 set TallyvoxTriggerAllDocuments YES\n"
                   "0 set TallyvoxPauseInputIndex 2\n"
                   "0 set TallyvoxSelectNextClipInputIndex 2\n"
                   "0 set TallyvoxSwitchPlaylistActionInputIndex 2\n"
                   "0 documents 4 4 9\n"
                   "0 arrive BOX1\n"
                   "1 report BOX1 FFFFFFFD\n",
                   {"0 connect BOX1", "1 input BOX1 1 YES", "1 log Tallyvox - PAUSE Playback", "1 action D1 gpiPause",
                    "1 action D3 gpiPause", "1 log Tallyvox - Switch playlist", "1 action - switchToNextOpenDocument",
                    "1 log Tallyvox - Select next clip", "1 action D1 gpiSelectNextClip"}},
        ScriptCase{"WithoutDocumentsOnlyTheLogLine",
                   "0 set TallyvoxPlaySelectedClipInputIndex 1\n0 documents\n0 arrive BOX1\n1 report BOX1 FFFFFFFE\n",
                   {"0 connect BOX1", "1 input BOX1 0 YES", "1 log Tallyvox - PLAY Selected clip"}},
        ScriptCase{"SwitcherUsage",
                   "0 set TallyvoxUsage 1\n0 arrive BOX1\n1 report BOX1 FFFF7FFF\n2 report BOX1 FFFFFFFF\n",
                   {"0 connect BOX1", "1 input BOX1 15 YES", "1 log Tallyvox Switcher Mode START playback",
                    "1 action D1 GPITriggeredPlaybackStart", "2 input BOX1 15 NO",
                    "2 log Tallyvox Switcher Mode STOP playback", "2 action D1 GPITriggeredPlaybackStop"}},
        ScriptCase{"TalliesPlayingThenPausedThenStopped",
                   "0 arrive BOX1\n1 tally playing\n2 tally paused\n3 tally stopped\n",
                   {"0 connect BOX1", "1 write BOX1 FFFFFFFF", "1 write BOX1 FDFFFFFF", "1 output BOX1 1 YES",
                    "2 write BOX1 FCFFFFFF", "2 output BOX1 0 YES", "2 write BOX1 FEFFFFFF", "2 output BOX1 1 NO",
                    "3 write BOX1 FFFFFFFF", "3 output BOX1 0 NO", "3 write BOX1 FFFFFFFF"}},
        ScriptCase{"NoTallyOutputsWriteNothing",
                   "0 set TallyvoxPausedOutputIndex 0\n0 set TallyvoxPlayingOutputIndex 0\n0 arrive BOX1\n"
                   "1 tally playing\n2 tally paused\n",
                   {"0 connect BOX1"}},
        ScriptCase{"NoBoxNoTally", "0 arrive BOX2\n1 tally playing\n2 leave BOX2\n3 tally paused\n",
                   {"0 connect BOX2", "2 disconnect BOX2"}},
        ScriptCase{"APulseEndsOnTheVirtualClockBeforeALaterStep",
                   "0 arrive BOX1\n100 pulse BOX1 3\n250 report BOX1 FFFFFFFE\n400 tally stopped\n",
                   {"0 connect BOX1", "100 write BOX1 F7FFFFFF", "100 output BOX1 3 YES",
                    // While the pulse is under way a report's outputs are ignored, its inputs not.
                    "250 input BOX1 0 YES", "300 write BOX1 FFFFFFFF", "300 output BOX1 3 NO",
                    "400 write BOX1 FFFFFFFF", "400 write BOX1 FFFFFFFF"}},
        ScriptCase{"PulsesLeftRunAtTheEnd",
                   "0 arrive BOX1\n10 pulse BOX1 0\n20 pulse BOX1 7\n",
                   {"0 connect BOX1", "10 write BOX1 FEFFFFFF", "10 output BOX1 0 YES", "20 write BOX1 7EFFFFFF",
                    "20 output BOX1 7 YES", "210 write BOX1 7FFFFFFF", "210 output BOX1 0 NO", "220 write BOX1 FFFFFFFF",
                    "220 output BOX1 7 NO"}},
        ScriptCase{"ABoxLeavingMidPulse",
                   "0 arrive BOX1\n10 pulse BOX1 2\n50 leave BOX1\n",
                   {"0 connect BOX1", "10 write BOX1 FBFFFFFF", "10 output BOX1 2 YES", "50 disconnect BOX1",
                    "210 write BOX1 FFFFFFFF", "210 log Cannot write to Tallyvox (-1)"}},
        ScriptCase{"AFailedOpen",
                   "0 set TallyvoxStopInputIndex 1\n0 arrive BOX1 open=-4\n1 report BOX1 FFFFFFFE\n2 tally paused\n",
                   {"0 log Error opening Tallyvox device (-4)", "0 connect BOX1", "2 write BOX1 FEFFFFFF",
                    "2 output BOX1 0 YES", "2 log Cannot write to Tallyvox (-1)", "2 write BOX1 FEFFFFFF",
                    "2 log Cannot write to Tallyvox (-1)"}},
        ScriptCase{"AFailedFirstRead",
                   "0 arrive BOX1 first=fail\n1 report BOX1 FFFFFFFA\n2 tally paused\n",
                   {"0 connect BOX1", "1 input BOX1 0 YES", "1 input BOX1 2 YES", "2 write BOX1 FEFFFFFF",
                    "2 output BOX1 0 YES", "2 write BOX1 FEFFFFFF"}},
        ScriptCase{"AFirstReportFillsTheWordsWithoutReporting",
                   "0 set TallyvoxStopInputIndex 1\n0 arrive BOX1 first=FFFFFFFE\n1 report BOX1 FFFFFFFE\n"
                   "2 report BOX1 FFFFFFFF\n",
                   {"0 connect BOX1", "2 input BOX1 0 NO"}},
        ScriptCase{"WriteCodesReducedToSixteenBits",
                   "0 arrive BOX1\n1 writes BOX1 0x1FFFF\n2 output BOX1 4 YES\n3 writes BOX1 0x12345\n"
                   "4 output BOX1 4 NO\n5 writes BOX1 0\n6 output BOX1 5 YES\n",
                   {"0 connect BOX1", "2 write BOX1 EFFFFFFF", "2 output BOX1 4 YES",
                    "2 log Cannot write to Tallyvox (-1)", "4 write BOX1 FFFFFFFF", "4 output BOX1 4 NO",
                    "4 log Cannot write to Tallyvox (9029)", "6 write BOX1 DFFFFFFF", "6 output BOX1 5 YES"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Scripts it refuses: the lines before the fault have run; exit 2 with the line's number.
struct RefusedCase {
  const char* name;
  const char* script;
  const char* problem;
  // Steps run as they are read, so what came before the fault has already been printed.
  QStringList lines;
};

class ProbeGpiRefusedTest : public ::testing::TestWithParam<RefusedCase> {};

// The run is checked for having finished and not for success, since exit code 2 is the wanted
// result.
TEST_P(ProbeGpiRefusedTest, StopsAtTheFaultyLine) {
  const RefusedCase& c = GetParam();
  const TestSupport::ProgramRun run =
      runProbe({QStringLiteral("gpi"), QStringLiteral("--script"), writeScript(QLatin1String(c.script))});
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 2);
  // Only the line end is trimmed away in practice, so a second message on standard error would
  // fail the comparison.
  EXPECT_EQ(QString::fromUtf8(run.err).trimmed(), QLatin1String(c.problem));
  EXPECT_EQ(linesOf(run.out), c.lines);
}

// The cases mark the limits of what is accepted. Equal times are allowed, but 4 after 5 is not. A
// word has at most eight hexadecimal digits, so nine are refused, and output lines run from 0 to
// 7, so 8 is the first one refused.
INSTANTIATE_TEST_SUITE_P(
    Scripts, ProbeGpiRefusedTest,
    ::testing::Values(
        RefusedCase{"TimeGoesBack", "5 arrive A\n4 leave A\n", "gpi: line 2: time 4 is before 5", {"5 connect A"}},
        RefusedCase{"BadTime", "# comment\nsoon arrive A\n", "gpi: line 2: bad time 'soon'", {}},
        RefusedCase{"UnknownStep", "0 arrive A\n1 press A 3\n", "gpi: line 2: unknown step 'press'", {"0 connect A"}},
        RefusedCase{"BadWord", "0 arrive A\n1 report A FFFFFFFFF\n", "gpi: line 2: bad word 'FFFFFFFFF'", {"0 connect A"}},
        RefusedCase{"BadOutputLine", "0 arrive A\n1 pulse A 8\n", "gpi: line 2: bad output line '8'", {"0 connect A"}},
        RefusedCase{"BadTally", "0 tally cued\n", "gpi: line 1: bad tally 'cued'", {}},
        RefusedCase{"BadOption", "0 arrive A speed=2\n", "gpi: line 1: bad option 'speed=2'", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Without the option there is no script to point into, so the message carries no line number.
TEST(ProbeGpiArguments, AScriptIsNeeded) {
  const TestSupport::ProgramRun run = runProbe({QStringLiteral("gpi")});
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(QString::fromUtf8(run.err).trimmed(), QStringLiteral("gpi: give the script with --script FILE"));
}

}  // namespace
