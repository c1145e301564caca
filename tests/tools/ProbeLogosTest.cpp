// caldrane-probe logos: the lists it prints for a folder, then for a second one set at once, and
// what it says of arguments it cannot use.
#include "ProbeTestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QProcess>

#include <chrono>

#include <gtest/gtest.h>

namespace {

using ProbeTestSupport::jsonLinesOf;
using ProbeTestSupport::runProbe;

// Sorts the names, so comparisons do not depend on the order in which the probe lists them. A line
// without the key gives an empty list, the same as one with an empty array.
QStringList namesOf(const QJsonObject& line) {
  QStringList names;
  for (const QJsonValue& name : line.value("logoFilenames").toArray()) names << name.toString();
  names.sort();
  return names;
}

// Both folders are set in one run, the second through --then. Whatever the first one's scan finds
// must not appear in the last line.
TEST(ProbeLogos, TheSecondFolderSetAtOnceHasTheLastWord) {
  const QString root = TestSupport::makeTempDir("probe-logos");
  for (const char* folder : {"first", "second", "Actions"}) ASSERT_TRUE(QDir(root).mkdir(folder));
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::blue);
  // Twenty files give the first folder's scan something to find. If its list were printed last, or
  // mixed with the second's, lines[2] would hold old-N.png names and not new.png alone.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(image.save(QString("%1/first/old-%2.png").arg(root).arg(i)));
  ASSERT_TRUE(image.save(root + "/second/new.png"));
  const auto run = runProbe({"logos", root + "/first", "--then", root + "/second", "--actions", root + "/Actions"});
  ASSERT_TRUE(run.succeeded()) << run.err.toStdString();
  const std::vector<QJsonObject> lines = jsonLinesOf(run);
  // Two lines with no names come before the one with the second folder's list; the count must hold
  // before lines[2] is read.
  ASSERT_EQ(lines.size(), 3u) << run.out.toStdString();
  EXPECT_TRUE(namesOf(lines[0]).isEmpty());
  EXPECT_TRUE(namesOf(lines[1]).isEmpty());
  EXPECT_EQ(namesOf(lines[2]), QStringList{"new.png"});
  for (const QJsonObject& line : lines) EXPECT_GT(line.value("t").toDouble(), 1.6e12);
  EXPECT_LE(lines[0].value("t").toDouble(), lines[2].value("t").toDouble());
}

// Reads the probe's lines until one holds `text`.
bool readUntil(QProcess& probe, QByteArray& seen, const QByteArray& text) {
  // A steady clock, so that a change of the system time neither shortens nor lengthens the wait.
  const auto deadline = std::chrono::steady_clock::now() + TestSupport::kPatience;
  // `seen` grows over all calls and is searched from its start, so a text that came in during an
  // earlier wait is found at once.
  while (!seen.contains(text)) {
    if (std::chrono::steady_clock::now() > deadline || probe.state() != QProcess::Running) return false;
    // Waits for one second at most, so the deadline and the state of the process are looked at
    // again even when the probe prints nothing.
    probe.waitForReadyRead(1000);
    seen += probe.readAllStandardOutput();
  }
  return true;
}

TEST(ProbeLogos, ReportsAScriptSavedAndALogoAdded) {
  const QString root = TestSupport::makeTempDir("probe-logos-follow");
  for (const char* folder : {"logos", "Actions"}) ASSERT_TRUE(QDir(root).mkdir(folder));
  QProcess probe;
  // Started as a QProcess and not through runProbe, because the folders have to change while the
  // probe is still running.
  probe.start(CALDRANE_PROBE_PATH, {"logos", root + "/logos", "--actions", root + "/Actions", "--follow", "600"});
  ASSERT_TRUE(probe.waitForStarted());
  QByteArray seen;
  // The newline at the head of the text matches only from the second line on. Waiting for it puts
  // the files below after the first scan, so they are reported as changes to the folders.
  ASSERT_TRUE(readUntil(probe, seen, "\n{\"t\":"));  // the scan's post after the empty one
  {
    // The block closes the file, and so writes out what QFile still buffers, before the wait for
    // the report begins.
    QFile script(root + "/Actions/cue.sh");
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n");
  }
  EXPECT_TRUE(readUntil(probe, seen, "\"loadActions\":true")) << seen.toStdString();
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::green);
  ASSERT_TRUE(image.save(root + "/logos/added.png"));
  EXPECT_TRUE(readUntil(probe, seen, "\"logoFilenames\":[\"added.png\"]")) << seen.toStdString();
  // The probe is still following the folders, so it is ended here and waited for before the
  // QProcess goes out of scope.
  probe.kill();
  probe.waitForFinished();
}

TEST(ProbeLogos, ArgumentsItCannotUse) {
  // In order: no folder, --follow without a value, with a negative one and with a word, a second
  // folder without --then, and an unknown option.
  const QStringList cases[] = {{"logos"},
                               {"logos", "/tmp", "--follow"},
                               {"logos", "/tmp", "--follow", "-1"},
                               {"logos", "/tmp", "--follow", "soon"},
                               {"logos", "/tmp", "/var"},
                               {"logos", "/tmp", "--later", "/var"}};
  for (const QStringList& arguments : cases) {
    const auto run = runProbe(arguments);
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 2) << arguments.join(' ').toStdString();
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.startsWith("caldrane-probe logos: ")) << run.err.toStdString();
  }
}

}  // namespace
