// A clip played by caldrane-probe play with its frame log and a sharefeed, and a
// caldrane-probe sharefeed-client of that feed: from its connection on, the client receives every
// frame the output logged, at the same index with the same picture, sample count and audio, and
// finds none of the memory writable.

#include "ProbeTestSupport.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

using ProbeTestSupport::runProbe;

struct Logged {
  QString picture;
  QString samples;
  QString audio;
};

// Frame index to what was logged of it; `pictureField`, `samplesField`, `audioField` the columns.
QMap<qint64, Logged> readLog(const QString& path, qsizetype fields, int pictureField, int samplesField,
                             int audioField) {
  QMap<qint64, Logged> frames;
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  for (const QByteArray& line : file.readAll().split('\n')) {
    const QList<QByteArray> columns = line.split(' ');
    if (columns.size() != fields) continue;
    frames.insert(columns[0].toLongLong(), Logged{QString::fromLatin1(columns[pictureField]),
                                                   QString::fromLatin1(columns[samplesField]),
                                                   QString::fromLatin1(columns[audioField])});
  }
  return frames;
}

TEST(ProbeSharefeedEndToEnd, TheClientReceivesEveryFrameTheOutputLogged) {
  const QString clip = QProcessEnvironment::systemEnvironment().value("CALDRANE_MEDIA_DIR") + "/play_a.mov";
  ASSERT_TRUE(QFile::exists(clip)) << clip.toStdString();
  const QDir folder(TestSupport::makeTempDir("sharefeed-end-to-end"));
  const QString outputLog = folder.filePath("output.log");
  const QString clientLog = folder.filePath("client.log");

  QProcess play;
  play.setProgram(CALDRANE_PROBE_PATH);
  // A small mode: the client digests every picture, and keeps up also on a busy machine.
  play.setArguments({"play", "--mode", "PAL", "--framelog", outputLog, "--sharefeed", "e2e",
                     "--sharefeed-clients", "1", clip});
  play.start();
  ASSERT_TRUE(play.waitForStarted());
  const TestSupport::ProgramRun client =
      runProbe({"sharefeed-client", "e2e", "--framelog", clientLog, "--try-write", "--wait", "60"});
  ASSERT_TRUE(play.waitForFinished(int(std::chrono::milliseconds(TestSupport::kPatience).count())));
  const QString played = QString::fromUtf8(play.readAllStandardOutput());
  EXPECT_EQ(play.exitCode(), 0) << play.readAllStandardError().constData();
  EXPECT_TRUE(played.startsWith("sharefeed listening ")) << played.toStdString();

  ASSERT_TRUE(client.finished);
  EXPECT_EQ(client.exitCode, 0) << client.err.constData();
  const QStringList lines = QString::fromUtf8(client.out).split(u'\n', Qt::SkipEmptyParts);
  ASSERT_GE(lines.size(), 7) << client.out.constData();
  EXPECT_EQ(lines[0], "connected e2e");
  EXPECT_TRUE(lines[1].startsWith("info {"));
  EXPECT_EQ(lines.mid(2, 3), QStringList({"write refused picture", "write refused audio", "write refused captions"}));
  EXPECT_TRUE(lines.last().endsWith(" gaps 0")) << lines.last().toStdString();

  // INDEX PICTURE FIELD SAMPLES AUDIO, and INDEX PICTURE SAMPLES AUDIO VPTS APTS CC.
  const QMap<qint64, Logged> output = readLog(outputLog, 5, 1, 3, 4);
  const QMap<qint64, Logged> received = readLog(clientLog, 7, 1, 2, 3);
  ASSERT_GE(output.size(), 50);
  ASSERT_FALSE(received.isEmpty());
  EXPECT_EQ(lines.last(), QStringLiteral("frames %1 gaps 0").arg(received.size()));
  // Frames shown before the client connected are the stopped engine's black, never the clip's.
  const qint64 first = received.firstKey();
  for (auto frame = output.cbegin(); frame != output.cend() && frame.key() < first; ++frame) {
    EXPECT_EQ(frame->picture.toStdString(), output.first().picture.toStdString()) << frame.key();
  }
  for (auto frame = output.lowerBound(first); frame != output.cend(); ++frame) {
    SCOPED_TRACE(frame.key());
    ASSERT_TRUE(received.contains(frame.key()));
    const Logged& got = received[frame.key()];
    EXPECT_EQ(got.picture.toStdString(), frame->picture.toStdString());
    EXPECT_EQ(got.samples.toStdString(), frame->samples.toStdString());
    EXPECT_EQ(got.audio.toStdString(), frame->audio.toStdString());
  }
}

}  // namespace
