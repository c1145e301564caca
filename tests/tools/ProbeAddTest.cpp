// `caldrane-probe add` over a small folder tree: the document after the add, validated, and the
// paths it left out with their reasons.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <vector>

#include "ProbeTestSupport.h"

using namespace ProbeTestSupport;

namespace {

// Each test builds a fresh folder tree in SetUp, runs the probe's add command on parts of it
// through add(), and compares what comes back. add() splits the output into the JSON document and
// the lines on left-out paths, and items() reduces the document to "path status" strings. Both cut
// root_ from the paths, so expectations can be written relative to the tree. The arguments after
// "--" are the playlist before the add, such as "=5" for an item of 5 seconds without a file.
struct Added {
  int exitCode = -1;
  QJsonObject document;
  QStringList skipped;  // relative to the tree, sorted
};

class ProbeAddTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The canonical form matters because root_ is later cut from the output as plain text: another
    // spelling of the same folder, through a link for instance, would not match.
    root_ = QDir(TestSupport::makeTempDir(QStringLiteral("probe-add"))).canonicalPath();
    const QString media = mediaFixture(QStringLiteral("play_a.mov"));
    ASSERT_TRUE(QFileInfo::exists(media)) << media.toStdString();
    for (const char* name : {"Shows/a.mov", "Shows/Sub/b.mov", "News/c.mov", "News Intro.mov"}) copy(media, name);
    write("Shows/notes.txt", "not media\n");
    write("Shows/.hidden.mov", "");
    // A relative link target is resolved from the link's own folder, so "up" inside Shows/Sub
    // leads back to Shows and makes the loop. In the next link nowhere.mov is not created, which
    // leaves gone.mov dangling.
    ASSERT_TRUE(QFile::link(QStringLiteral(".."), path("Shows/Sub/up")));
    ASSERT_TRUE(QFile::link(path("nowhere.mov"), path("Shows/gone.mov")));
  }
  QString path(const QString& relative) const { return root_ + QLatin1Char('/') + relative; }
  void copy(const QString& from, const QString& relative) const {
    // The parent folders are made here, so write() can put files into Shows only after a copy has
    // gone there.
    QDir().mkpath(QFileInfo(path(relative)).absolutePath());
    ASSERT_TRUE(QFile::copy(from, path(relative))) << relative.toStdString();
  }
  void write(const QString& relative, const QByteArray& data) const {
    QFile file(path(relative));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
  }
  // The files of Shows in the walk's order: its listing, hidden entries, links to its own folders
  // and links that lead nowhere left out, Sub where the listing has it.
  QStringList showsWalk() const {
    // The order is left unsorted because the file system decides it and the walk follows it. A
    // listing of notes.txt, Sub, a.mov gives Shows/notes.txt, Shows/Sub/b.mov, Shows/a.mov.
    QStringList out;
    for (const QString& name : QDir(path("Shows")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Unsorted)) {
      if (name == QStringLiteral("Sub")) {
        out << QStringLiteral("Shows/Sub/b.mov");
      } else {
        out << QStringLiteral("Shows/") + name;
      }
    }
    return out;
  }
  Added add(const QStringList& arguments) const {
    const ProgramRun run = runProbe(QStringList{"add"} + arguments);
    Added added;
    added.exitCode = run.exitCode;
    QList<QByteArray> lines = run.out.split('\n');
    EXPECT_FALSE(lines.isEmpty());
    if (lines.isEmpty()) return added;
    // The document is the first line of the output; taking it off the list leaves just the lines
    // on left-out paths for the loop.
    added.document = QJsonDocument::fromJson(lines.takeFirst()).object();
    for (const QByteArray& line : lines) {
      // The newline that ends the output yields an empty last piece.
      if (line.isEmpty()) continue;
      added.skipped << QString::fromUtf8(line).replace(root_ + QLatin1Char('/'), QString());
    }
    added.skipped.sort();
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    return added;
  }
  // Each item: its path relative to the tree (empty for an item without a file) and its status.
  QStringList items(const Added& added) const {
    QStringList out;
    for (const QJsonValue& item : added.document.value("items").toArray()) {
      QString file = item.toObject().value("path").toString();
      file.replace(root_ + QLatin1Char('/'), QString());
      // An item without a file has an empty path, so it comes out as a space and its status: "
      // valid".
      out << file + QLatin1Char(' ') + item.toObject().value("status").toString();
    }
    return out;
  }
  QStringList withStatuses(const QStringList& files) const {
    QStringList out;
    for (const QString& file : files) out << file + (file.endsWith(".txt") ? " invalid" : " valid");
    return out;
  }

  QString root_;
};

// Shows/a.mov is passed twice, once through its folder and once by itself, and must go in once.
// Without --at the new items follow the existing one.
TEST_F(ProbeAddTest, ADropOfAFolderTreeIsWalkedValidatedAndItsLeftOutPathsListed) {
  const Added added = add({path("Shows"), path("Shows/a.mov"), path("News"), path("News Intro.mov"), "--", "=5"});
  ASSERT_EQ(added.exitCode, 0);
  QStringList expected{QStringLiteral(" valid")};
  expected << withStatuses(showsWalk()) << withStatuses({"News/c.mov", "News Intro.mov"});
  EXPECT_EQ(items(added), expected);
  // The existing 5 seconds plus four movies of 2 seconds each make 13; the invalid notes.txt adds
  // nothing.
  EXPECT_DOUBLE_EQ(added.document.value("duration").toDouble(), 5 + 4 * 2);
  EXPECT_EQ(added.skipped, (QStringList{"skipped Shows/.hidden.mov hidden", "skipped Shows/Sub/up loop",
                                        "skipped Shows/a.mov inside another path of the same add",
                                        "skipped Shows/gone.mov unreadable"}));
}

TEST_F(ProbeAddTest, ChosenPathsTheFilePanelDoesNotEnableAreLeftOutAndTheRestGoesInAtTheRow) {
  // Row 1 lies between the two existing items. With --chosen the text file is left out, whereas a
  // dropped folder brings it in as an invalid item.
  const Added added = add({"--chosen", "--at", "1", path("Shows/notes.txt"), path("News"), "--", "=5", "=6"});
  ASSERT_EQ(added.exitCode, 0);
  EXPECT_EQ(items(added), (QStringList{" valid", "News/c.mov valid", " valid"}));
  EXPECT_EQ(added.skipped, QStringList{"skipped Shows/notes.txt not enabled in the panel"});
}

TEST_F(ProbeAddTest, ADroppedPlaylistBringsItsItemsWithTheirIDs) {
  const QString playlist = path("show.xpls");
  const ProgramRun written = runProbe({"playlist", "--write", playlist, path("News/c.mov"), "=3"});
  ASSERT_TRUE(written.succeeded()) << written.err.toStdString();
  // The IDs are read back from the stored file in a run of their own, so the comparison below is
  // with what the playlist holds on disk.
  const QJsonArray stored = jsonOf(runProbe({"playlist", "--read", playlist})).value("items").toArray();
  ASSERT_EQ(stored.size(), 2);

  const Added added = add({"--at", "0", playlist, "--", "=5"});
  ASSERT_EQ(added.exitCode, 0);
  const QJsonArray listed = added.document.value("items").toArray();
  ASSERT_EQ(listed.size(), 3);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(listed[i].toObject().value("uniqueID"), stored[i].toObject().value("uniqueID")) << i;
  }
  EXPECT_TRUE(added.skipped.isEmpty());
}

TEST_F(ProbeAddTest, WithoutPathsItRefusesWithItsUsage) {
  const ProgramRun run = runProbe({"add", "--", "=5"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(run.err.contains("usage: caldrane-probe add")) << run.err.toStdString();
}

}  // namespace
