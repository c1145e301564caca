// caldrane-probe logos: the lists it prints for a folder, then for a second one set at once, and
// what it says of arguments it cannot use.
#include "ProbeTestSupport.h"

#include <QDir>
#include <QImage>
#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

using ProbeTestSupport::jsonLinesOf;
using ProbeTestSupport::runProbe;

QStringList namesOf(const QJsonObject& line) {
  QStringList names;
  for (const QJsonValue& name : line.value("logoFilenames").toArray()) names << name.toString();
  names.sort();
  return names;
}

TEST(ProbeLogos, TheSecondFolderSetAtOnceHasTheLastWord) {
  const QString root = TestSupport::makeTempDir("probe-logos");
  for (const char* folder : {"first", "second", "Actions"}) ASSERT_TRUE(QDir(root).mkdir(folder));
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::blue);
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(image.save(QString("%1/first/old-%2.png").arg(root).arg(i)));
  ASSERT_TRUE(image.save(root + "/second/new.png"));
  const auto run = runProbe({"logos", root + "/first", "--then", root + "/second", "--actions", root + "/Actions"});
  ASSERT_TRUE(run.succeeded()) << run.err.toStdString();
  const std::vector<QJsonObject> lines = jsonLinesOf(run);
  ASSERT_EQ(lines.size(), 3u) << run.out.toStdString();
  EXPECT_TRUE(namesOf(lines[0]).isEmpty());
  EXPECT_TRUE(namesOf(lines[1]).isEmpty());
  EXPECT_EQ(namesOf(lines[2]), QStringList{"new.png"});
  for (const QJsonObject& line : lines) EXPECT_GT(line.value("t").toDouble(), 1.6e12);
  EXPECT_LE(lines[0].value("t").toDouble(), lines[2].value("t").toDouble());
}

TEST(ProbeLogos, ArgumentsItCannotUse) {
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
