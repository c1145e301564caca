// The playlist scan: a playlist file's duration, looping flag and unusable items, read without
// opening a document.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QUrl>

#include "PlaylistDocument.h"
#include "PlaylistItem.h"
#include "PlaylistItemTypes.h"
#include "PropertyList.h"
#include "TestSupport.h"

namespace {

class PlaylistScanTest : public ::testing::Test {
 protected:
  QString write(const QString& name, const QByteArray& data) {
    const QString path = QDir(folder_).filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
    return path;
  }
  // An item of a media file as validation leaves it, its stored date the file's: reading keeps
  // its stored values. Without a file, its stored path is missing: it reads as offline.
  static PlaylistItem::Ptr item(double seconds, int32_t status, int32_t mode = PlaylistItemPlaybackModeNormal,
                                const QString& file = QStringLiteral("play_a.mov")) {
    const QString path = status == ValidationStatusOffline ? TestSupport::makeTempDir("scan") + "/gone.mov"
                                                           : TestSupport::mediaFixture(file);
    PlaylistItem::Ptr made = PlaylistItem::createWithMediaFilePath(path);
    made->setMediaFileLastModificationDate(PlaylistItem::lastModificationDateOfFileAtURL(QUrl::fromLocalFile(path)));
    made->setMediaFileDurationInSeconds(seconds);
    made->updateDuration();
    made->setValidationStatus(status);
    made->setPlaybackMode(mode);
    return made;
  }
  static QByteArray xmlPlaylist(const PlaylistDocument::Items& items) {
    PlaylistDocument document;
    document.addClips(items);
    const std::optional<QByteArray> data = document.dataOfType(QStringLiteral("XMLPlaylistDocument"), nullptr);
    EXPECT_TRUE(data.has_value());
    return data.value_or(QByteArray());
  }
  struct Scanned {
    double duration = -1;
    bool looping = true;  // stands for "left as it was" until the scan sets it
    int32_t missing = -7;
  };
  static Scanned scan(const QString& path) {
    Scanned scanned;
    scanned.duration = PlaylistDocument::durationOfPlaylistAtPath(path, &scanned.looping, &scanned.missing);
    return scanned;
  }

  QString folder_ = TestSupport::makeTempDir("scan");
};

TEST_F(PlaylistScanTest, AddsUpUsableAndOfflineItemsAndCountsTheUnusable) {
  // Invalid items count nothing; offline ones their duration.
  const QString path = write("Show.xpls", xmlPlaylist({item(10, ValidationStatusValid), item(4, ValidationStatusInvalid),
                                                       item(5, ValidationStatusOffline),
                                                       item(2, ValidationStatusNotYetValidated)}));
  const Scanned scanned = scan(path);
  EXPECT_DOUBLE_EQ(scanned.duration, 17.0);
  EXPECT_EQ(scanned.missing, 2);
  EXPECT_FALSE(scanned.looping);
}

TEST_F(PlaylistScanTest, ALoopingItemSetsTheFlagWhateverItsStatus) {
  const QString path = write("Loop.xpls", xmlPlaylist({item(3, ValidationStatusValid),
                                                       item(6, ValidationStatusInvalid, PlaylistItemPlaybackModeLoop)}));
  const Scanned scanned = scan(path);
  EXPECT_TRUE(scanned.looping);
  EXPECT_DOUBLE_EQ(scanned.duration, 3.0);
  EXPECT_EQ(scanned.missing, 1);
  // Both out arguments are optional.
  EXPECT_DOUBLE_EQ(PlaylistDocument::durationOfPlaylistAtPath(path, nullptr, nullptr), 3.0);
}

TEST_F(PlaylistScanTest, OlderPlaylistsAreRecognisedByTheirSettingsKeys) {
  const QVariantMap clip{{"File Name", "Gone"}, {"File Path", QDir(folder_).filePath("gone.mov")},
                         {"File Duration", 8.0}, {"Duration", 8.0}, {"Playback Mode", qint64(4)}};
  struct Case {
    const char* name;
    QVariantMap settings;
    bool recognised;
  };
  const Case cases[] = {
      {"KLDV2 by its button key", {{"MIDI Channel for Button 0", qint64(1)}}, true},
      {"KLDL1 by its node ID", {{"NodeAUniqueID", "N"}}, true},
      {"KLDVT1 by its player name and the clip's path", {{"PlayerName", "P"}}, true},
      // Any other property list is KLDV2, as the document opens it.
      {"settings without a known key", {{"Loop", true}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool binary : {false, true}) {
      const QVariantMap list{{"Document Settings", c.settings}, {"Clip 0", clip}, {"Clip 2", clip}};
      const QString path = write(binary ? "old-binary.vpls" : "old-xml.vpls",
                                 binary ? PropertyList::binaryDataWithValue(list) : PropertyList::xmlDataWithValue(list));
      const Scanned scanned = scan(path);
      if (c.recognised) {
        // One item: the numbering stops at the first gap. Its file is missing: offline.
        EXPECT_EQ(scanned.missing, 1);
      } else {
        EXPECT_EQ(scanned.missing, 0) << "no items: nothing unusable";
        EXPECT_DOUBLE_EQ(scanned.duration, 0.0);
        EXPECT_FALSE(scanned.looping);
      }
    }
  }
}

TEST_F(PlaylistScanTest, FilesItCannotTakeLeaveTheCountsAsTheyWere) {
  struct Case {
    const char* name;
    QString file;
    QByteArray data;
    bool looping;   // what the flag reads after the scan
    int32_t missing;
  };
  const Case cases[] = {
      {"a text playlist", "list.txt", "/media/a.mov\n", false, -7},
      {"a property list that does not parse", "broken.vpls", "not a property list", false, -7},
      {"an extension in capitals", "Show.XPLS", xmlPlaylist({item(10, ValidationStatusInvalid)}), false, -7},
      {"XML that does not parse", "broken.xpls", "<playlistDocument><playlistItem>", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Scanned scanned = scan(write(c.file, c.data));
    EXPECT_DOUBLE_EQ(scanned.duration, 0.0);
    EXPECT_EQ(scanned.looping, c.looping);
    EXPECT_EQ(scanned.missing, c.missing);
  }
  // A file that cannot be read changes neither.
  const Scanned missing = scan(QDir(folder_).filePath("nothing.xpls"));
  EXPECT_DOUBLE_EQ(missing.duration, 0.0);
  EXPECT_TRUE(missing.looping);
  EXPECT_EQ(missing.missing, -7);
}

}  // namespace
