// `caldrane-probe player` with timed actions: scripts of a temporary Actions folder (made here) are
// fired by the items' actions on the 50 ms time information while the clip plays on the clocked
// software output. Each check is on what a run printed and what the scripts saw.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <ostream>
#include <string>

#include "ProbeTestSupport.h"

using namespace ProbeTestSupport;

namespace {

}  // namespace

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

class ProbePlayerActionsTest : public ::testing::Test {
 protected:
  QString folder = TestSupport::makeTempDir("probe-actions");
  QString seen = TestSupport::makeTempDir("probe-actions-seen");

  void script(const QString& name, const QByteArray& body) {
    QFile file(QDir(folder).filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + body + "\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  // A script that records its argument count and its first argument under SEEN/NAME.
  void recorder(const QString& fileName, const QString& name) {
    const QByteArray target = QFile::encodeName(QDir(seen).filePath(name));
    script(fileName, "printf '%s' \"$#\" > '" + target + ".argc'\nprintf '%s' \"$1\" > '" + target + ".argv1'");
  }
  QByteArray seenBy(const QString& name, const char* what) {
    QFile file(QDir(seen).filePath(name + what));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<not run>");
  }
  // The clip (2 s) through the clocked output with these options.
  QStringList play(const QStringList& options) {
    const ProgramRun run = runProbe(QStringList{"player", "--mode", "1080i 50", "--actions", folder} + options +
                                    QStringList{mediaFixture("play_a.mov")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    return QString::fromUtf8(run.out).split(u'\n', Qt::SkipEmptyParts);
  }
};

// "action INDEX position P frame F mono M name NAME"
const QRegularExpression kActionLine(
    R"(^action (\d+) position (\d+\.\d{3}) frame (\d+) mono (\d+\.\d{6}) name (.+)$)");

TEST_F(ProbePlayerActionsTest, EachScriptRunsAtItsTimeWithItsParameterAsOneArgument) {
  recorder("Lights.sh", "Lights");
  script("Fail.sh", "echo 'no lamp' >&2\nexit 3");
  const QStringList lines =
      play({"--log-actions", "--action", "0:0.6:Lights:; $(x) ' \"", "--action", "0:1.0:Fail", "--action", "0:1.2:Ghost:a:b:c"});
  // The scripts first, in the folder's order.
  ASSERT_GE(lines.size(), 2);
  QStringList loaded = lines.mid(0, 2);
  loaded.sort();
  EXPECT_EQ(loaded, (QStringList{"loaded Fail", "loaded Lights"}));
  EXPECT_TRUE(lines.filter(QRegularExpression("^loaded ")).size() == 2);

  QStringList runs;
  double lastPosition = 0;
  double lastMono = 0;
  const std::pair<const char*, double> expected[] = {{"Lights", 0.6}, {"Fail", 1.0}, {"Ghost", 1.2}};
  std::size_t next = 0;
  for (const QString& line : lines) {
    if (line.startsWith("action ")) {
      const QRegularExpressionMatch match = kActionLine.match(line);
      ASSERT_TRUE(match.hasMatch()) << line.toStdString();
      ASSERT_LT(next, std::size(expected));
      EXPECT_EQ(match.captured(1), "0");
      EXPECT_EQ(match.captured(5), expected[next].first);
      const double position = match.captured(2).toDouble();
      EXPECT_GE(position, expected[next].second) << "not before its time: " << line.toStdString();
      EXPECT_GE(position, lastPosition);
      EXPECT_GT(match.captured(3).toULongLong(), 0u) << "frames went out before";
      EXPECT_GT(match.captured(4).toDouble(), lastMono);
      lastPosition = position;
      lastMono = match.captured(4).toDouble();
      ++next;
    }
    if (line.startsWith("action ") || line.startsWith("script ") || line.startsWith("asrun ")) {
      runs << (line.startsWith("action ") ? QStringLiteral("action ") + line.section(u' ', -1) : line);
    }
  }
  EXPECT_EQ(runs, (QStringList{"asrun ACTION\tLights\t; $(x) ' \"", "action Lights", "script ok Lights",
                               "asrun ACTION\tFail\t", "action Fail", "script exit 3 Fail",
                               "asrun ACTION\tGhost\ta:b:c", "action Ghost", "script none Ghost"}));
  EXPECT_EQ(seenBy("Lights", ".argc"), "1");
  EXPECT_EQ(seenBy("Lights", ".argv1"), "; $(x) ' \"");
  // The player's own lines are as ever.
  EXPECT_TRUE(lines.contains("item 0"));
  EXPECT_TRUE(lines.last().startsWith("frames "));
}

TEST_F(ProbePlayerActionsTest, WithoutTheSettingNoAsRunLinesAndAnUnknownNameRunsNothing) {
  recorder("Lights.sh", "Lights");
  const QStringList lines = play({"--action", "0:0.5:Lights:red", "--action", "0:0.5:../Lights.sh:blue"});
  EXPECT_TRUE(lines.filter(QRegularExpression("^asrun ")).isEmpty());
  EXPECT_EQ(lines.filter(QRegularExpression("^script ")), (QStringList{"script ok Lights", "script none ../Lights.sh"}));
  EXPECT_EQ(seenBy("Lights", ".argv1"), "red");
}

}  // namespace
