// The XML playlist: the written form and its formats, the reader's rules (single precision,
// names, versions, duplicates, status repair, changed files), the cleaning of texts, the format
// classification, malformed and corrupted files.
#include "ApplicationDelegateProtocol.h"
#include "Base64.h"
#include "FileDatePrefetch.h"
#include "LivePlaylistItem.h"
#include "PlaylistDocument.h"
#include "PlaylistItem.h"
#include "StubPlaybackController.h"
#include "UserDefaults.h"
#include "XMLValidation.h"

#include "LogRecorder.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <clocale>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Items = PlaylistDocument::Items;
// The one type name these tests find accepted by `dataOfType` and `writeToURL`; the save test
// checks that both refuse "OtherType".
const QString kType = QStringLiteral("XMLPlaylistDocument");

// The application delegate that the fixture installs. It does not own the player: a test that
// lends it a local stub has to set the pointer back to null before that stub is gone, because the
// delegate lives until after the tear-down.
class XMLApplication : public ApplicationDelegateProtocol {
 public:
  PlaybackController* player = nullptr;
  PlaybackController* videoPlayer() override { return player; }
};

// The stored values of some standard defaults, put back as they were when it ends: stored again,
// or removed when there was none.
class ScopedStandardDefaults {
 public:
  // The values are taken at construction, so the object has to exist before the first change. A
  // key with nothing stored is remembered as `nullopt`, which lets the destructor tell "there was
  // no value" from a stored one.
  explicit ScopedStandardDefaults(const QStringList& keys) {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    for (const QString& key : keys) {
      stored_.emplace_back(key, defaults.hasStoredValue(key) ? std::optional<QVariant>(defaults.objectForKey(key))
                                                             : std::nullopt);
    }
  }
  ~ScopedStandardDefaults() {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    for (const auto& [key, value] : stored_) {
      if (value) {
        defaults.setObject(key, *value);
      } else {
        defaults.removeObjectForKey(key);
      }
    }
  }
  // A copy would put the same values back a second time, at the end of its own life, and could
  // undo what was set in between.
  ScopedStandardDefaults(const ScopedStandardDefaults&) = delete;
  ScopedStandardDefaults& operator=(const ScopedStandardDefaults&) = delete;

 private:
  std::vector<std::pair<QString, std::optional<QVariant>>> stored_;
};

// Each test gets its own folder for media files and a delegate without a player. A test builds
// playlists with `makeMedia` and `itemFor`, turns them into bytes with `write`, and gets documents
// back with `read`, or reads hand-written XML from `fileWithItems`.
class PlaylistXMLTest : public ::testing::Test {
 protected:
  // The order matters: the defaults are recorded before they are set to 0. Recorded afterwards,
  // the zeros would be what comes back at the end.
  void SetUp() override {
    ApplicationDelegateProtocol::setApplicationDelegate(&shell);
    folder = TestSupport::makeTempDir("xml");
    // The item defaults the tests read; the later tests of the run find them as they were.
    defaults_.emplace(QStringList{"defaultResizeMode", "playbackMode"});
    UserDefaults::standardUserDefaults().setInteger("defaultResizeMode", 0);
    UserDefaults::standardUserDefaults().setInteger("playbackMode", 0);
  }
  // Ending the snapshot here puts the defaults back at a fixed point, not whenever the fixture
  // object is destroyed. The delegate is taken out while `shell` still exists, so no pointer to a
  // dead member stays installed.
  void TearDown() override {
    defaults_.reset();
    ApplicationDelegateProtocol::setApplicationDelegate(nullptr);
  }
  // Optional so that its life runs from `SetUp` to `TearDown`, shorter than that of the fixture.
  std::optional<ScopedStandardDefaults> defaults_;

  // An empty media file whose modification time is `seconds` since the epoch plus `nanoseconds`.
  QString makeMedia(const QString& name, int64_t seconds = 1718452800, long nanoseconds = 0) {
    // Calling this again with the same name empties the file and gives it a new time; the test of
    // changed files relies on that.
    const QString path = folder + "/" + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The first entry is the access time and the second the modification time. They are set after
    // the file is closed, so that creating or truncating it cannot move the time again.
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    EXPECT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    return path;
  }
  PlaylistItem::Ptr itemFor(const QString& path) {
    auto item = PlaylistItem::createWithMediaFilePath(path);
    // The length is given because the bytes hold a zero at index 8; without it the array would end
    // there, at half of its 16 bytes.
    item->setThumbnailData(QByteArray("\x89PNG\r\n\x1a\n\0\1\2\3\xff\xfe\xfd\xfc", 16));
    item->setValidationStatus(ValidationStatusValid);
    return item;
  }
  static QByteArray write(const PlaylistDocument& document) {
    const std::optional<QByteArray> data = document.dataOfType(kType, nullptr);
    EXPECT_TRUE(data.has_value());
    // A failed write has already been reported above; the empty array lets the test go on without
    // reading an empty optional.
    return data.value_or(QByteArray());
  }
  // Null means that the file was refused, and the reason goes to `error` if the caller asked for
  // it. The document is new, so whatever it holds came from `data` or from its own defaults.
  static std::unique_ptr<PlaylistDocument> read(const QByteArray& data, QString* error = nullptr) {
    auto document = std::make_unique<PlaylistDocument>();
    QString reason;
    if (!document->readFromKLDV3Data(data, &reason)) {
      if (error) *error = reason;
      return nullptr;
    }
    return document;
  }
  // The document with one playlist item element of `children` in a file of `version`.
  static QByteArray fileWithItems(const QString& items, const QString& version = "3.2") {
    // The children go in as raw markup, so callers must escape them. The two-argument `arg`
    // replaces both places in one pass; a "%1" inside `items` would stay as it is and not be taken
    // for a place to fill.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playlistDocument version=\"%1\">%2"
                          "</playlistDocument>")
        .arg(version, items)
        .toUtf8();
  }

  XMLApplication shell;
  QString folder;
};

// Builds the playlist that the round trip and the corruption test share. The movie has nearly
// everything set, the second item holds the empty and default forms, and the third is a live
// source. The caller supplies `itemFor`, since this function stands outside the fixture.
std::unique_ptr<PlaylistDocument> fullPlaylist(const QString& moviePath, const QString& secondPath,
                                               const std::function<PlaylistItem::Ptr(const QString&)>& itemFor) {
  auto document = std::make_unique<PlaylistDocument>();
  document->setLoop(true);
  document->setCueMode(true);
  document->setPlayerUniqueID("PLAYER-1");
  document->setLeftCounterMode(1);
  document->setRightCounterMode(0);

  auto movie = itemFor(moviePath);
  // Spaces at both ends, markup characters and two characters beyond ASCII: the name has to
  // survive escaping, UTF-8 and any trimming of white space.
  movie->setDisplayName(" Show <Open> & \"Close\" \xE2\x80\x94 caf\xC3\xA9 ");
  movie->setLogoFilename("logo & co.png");
  movie->setLogoIsEnabled(true);
  movie->setReverseFieldOrder(true);
  movie->setVideoCodecDescription("Apple ProRes 422");
  movie->setAudioCodecDescription("Linear PCM");
  movie->setPlaybackMode(PlaylistItemPlaybackModeHoldLastFrame);
  movie->setFinderLabelIndex(3);
  // The three actions differ on purpose: a parameter with a line break, an empty parameter, which
  // leaves just name and time in the written element, and an action with an empty name.
  movie->setActions(QVariantList{
      QVariantMap{{"Action Name", "Start GPI"}, {"Action Time", 1.5}, {"Action Parameter", "line 1\nline 2"}},
      QVariantMap{{"Action Name", "Stop"}, {"Action Time", 12.25}, {"Action Parameter", ""}},
      QVariantMap{{"Action Name", ""}, {"Action Time", 3.0}},
  });
  movie->setResizeMode(ItemResizeModeLetterbox);
  movie->setMediaFileDisplaySize(QSizeF(1920, 1080));
  movie->setDisplayRect(QRectF(10.5, 20.25, 640, 360));
  movie->setMediaFileDurationInSeconds(60.5);
  movie->setFramesPerSecond(29.97);
  movie->setDropFrame(true);
  movie->setInPointInSeconds(1.5);
  movie->setHasInPoint(true);
  movie->setOutPointInSeconds(50.25);
  movie->setHasOutPoint(true);
  movie->setInputMIDIChannel(2);
  movie->setInputMIDINote(60);
  movie->setOutputMIDIChannel(0);
  movie->setOutputMIDINote(7);
  movie->setAudioVolume(0.5);
  movie->setAvailableAudioLanguages(QStringList{"eng", "fra"});
  movie->setAvailableClosedCaptionTypes(QStringList{"CEA-608"});
  movie->setAvailableSubtitleLanguages(QStringList{"deu"});
  movie->setIsStillImage(false);
  // One value or more for each element the format knows: string, boolean, integer, real and data.
  // 18446744073709551615 is the largest unsigned 64-bit number and would not fit a signed one, so
  // the writer has to keep the two kinds apart.
  movie->setMetadata(QVariantMap{{"artist", "A & B <x>"},
                                 {"explicit", false},
                                 {"live", true},
                                 {"track", qlonglong(-42)},
                                 {"big", qulonglong(18446744073709551615ull)},
                                 {"gain", 0.25},
                                 {"cover", QByteArray("\0\1\2\3", 4)}});

  auto plain = itemFor(secondPath);
  // A name of nothing but spaces must come back as three spaces, not as an empty name.
  plain->setDisplayName("   ");
  // A mode without a name is written as "undefined", which reads back as -1. The number is lost,
  // yet the second writing gives the same bytes, since -1 is written as "undefined" too.
  plain->setPlaybackMode(7);
  plain->setResizeMode(ItemResizeModeFill);  // the default: written empty
  plain->setAudioVolume(1.0);
  plain->setValidationStatus(ValidationStatusNotYetValidated);
  // No metadata at all is written as an empty element, and an empty element reads back as no
  // metadata, so the two forms match.
  plain->setMetadata(std::nullopt);

  auto live = LivePlaylistItem::create();
  live->setDisplayName("Camera 1");
  live->setLiveSourceName("Studio A");
  // An invalid date is written as an empty element; this is the only item here that gives one.
  live->setMediaFileLastModificationDate(QDateTime());
  live->setThumbnailData(QByteArray("x"));
  live->setMediaFileDurationInSeconds(3600);
  live->setDurationInSeconds(3600);
  // The order fixes the indexes that the round trip uses: 0 for the movie, 1 for the plain item, 2
  // for the live one.
  document->addClips(Items{movie, plain, live});
  return document;
}

// A test of this suite that changes the item defaults, run with the suite's set-up and tear-down:
// what it changed is back as it was.
TEST(PlaylistXMLFixtureTest, LeavesTheStandardDefaultsAsItFoundThem) {
  UserDefaults& defaults = UserDefaults::standardUserDefaults();
  // Guards the real defaults from this test itself. It has to come before the two changes below,
  // and it is destroyed last, after the checks.
  const ScopedStandardDefaults outer(QStringList{"playbackMode", "defaultResizeMode"});
  defaults.setInteger("playbackMode", 2);
  defaults.removeObjectForKey("defaultResizeMode");
  // The fixture is run by hand here, outside the test runner: its set-up and tear-down are
  // protected, so a derived class has to call them. The body leaves values that differ both from
  // those of `SetUp` (0 and 0) and from those stored before (2 and none).
  class ChangingTest : public PlaylistXMLTest {
   public:
    void TestBody() override {
      UserDefaults::standardUserDefaults().setInteger("playbackMode", 3);
      UserDefaults::standardUserDefaults().setInteger("defaultResizeMode", 2);
    }
    void run() {
      SetUp();
      TestBody();
      TearDown();
    }
  };
  ChangingTest().run();
  // 2 proves that the value of before came back, neither the 0 of the set-up nor the 3 of the
  // body. The other key must be absent again, not merely stored with some default value.
  EXPECT_EQ(defaults.integerForKey("playbackMode"), 2);
  EXPECT_FALSE(defaults.hasStoredValue("defaultResizeMode"));
}

// Writes the full playlist, reads it and writes it again. Equal bytes show that reader and writer
// agree with each other; the list of expected texts pins the format itself, which a reader and
// writer wrong in the same way would otherwise slip past.
TEST_F(PlaylistXMLTest, WriteReadWriteIsByteIdenticalAndKeepsEveryChildFormat) {
  auto document = fullPlaylist(makeMedia("movie.mov"), makeMedia("second.mov"),
                               [this](const QString& path) { return itemFor(path); });
  const QByteArray first = write(*document);
  QString error;
  auto again = read(first, &error);
  ASSERT_TRUE(again) << error.toStdString();
  const QByteArray second = write(*again);
  const QStringList firstLines = QString::fromUtf8(first).split(u'\n');
  const QStringList secondLines = QString::fromUtf8(second).split(u'\n');
  // Compared line by line first, so that a failure names the first line that differs. The loop
  // stops at the shorter text; a difference in length is left to the comparison of the whole bytes
  // below.
  for (qsizetype i = 0; i < std::min(firstLines.size(), secondLines.size()); ++i)
    ASSERT_EQ(secondLines[i].toStdString(), firstLines[i].toStdString()) << "line " << i + 1;
  EXPECT_EQ(second, first);
  // Items are printed one by one; the file is still exactly the print of its whole tree.
  const auto tree = PlaylistDocument::tidyXMLDocumentWithData(first, nullptr);
  ASSERT_TRUE(tree);
  std::ostringstream printed;
  // The declaration is left out of the print and put in front as a literal, so its exact form is
  // checked as well. The four-space indent must be the writer's own.
  tree->save(printed, "    ", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
  EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + printed.str(), first.toStdString());

  const std::string text = first.toStdString();
  // Each text is looked for anywhere in the file, so a hit does not tell which item wrote it. The
  // counts further down tie the edit point and the source name to a single item.
  for (const char* expected : {
           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
           "<playlistDocument version=\"3.2\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"",
           "/XSDs/CaldraneVideoSchema30.xsd\"",
           "<loop>true</loop>", "<chain>false</chain>", "<cue>true</cue>", "<showThumbnails>true</showThumbnails>",
           "<playerUniqueID>PLAYER-1</playerUniqueID>", "<leftCounterMode>playlist</leftCounterMode>",
           "<rightCounterMode>item</rightCounterMode>",
           "<windowRectangle x=\"0.0\" y=\"0.0\" width=\"0.0\" height=\"0.0\" />",
           "<displayName xml:space=\"preserve\"> Show &lt;Open&gt; &amp; \"Close\" \xE2\x80\x94 caf\xC3\xA9 </displayName>",
           "<displayName xml:space=\"preserve\">   </displayName>",
           "<playbackMode>holdLastFrame</playbackMode>", "<playbackMode>undefined</playbackMode>",
           "<finderLabelIndex>3</finderLabelIndex>",
           "<action name=\"Stop\" time=\"12.250000\" />",
           "<validationStatus>valid</validationStatus>", "<validationErrorReason>none</validationErrorReason>",
           "<validationStatus>offline</validationStatus>",
           "<validationErrorReason>liveInputNotPresent</validationErrorReason>",
           "<resizeMode>letterbox</resizeMode>", "<resizeMode />",
           "<mediaFileDisplaySize width=\"1920.00\" height=\"1080.00\" />",
           "<displayRect x=\"10.50\" y=\"20.25\" width=\"640.00\" height=\"360.00\" />",
           "<fileDurationInSeconds>60.500000</fileDurationInSeconds>", "<framesPerSecond>29.970</framesPerSecond>",
           "<dropFrame>true</dropFrame>", "<inPointInSeconds>1.500000</inPointInSeconds>",
           "<outPointInSeconds>50.250000</outPointInSeconds>", "<inputMIDINote channel=\"2\" note=\"60\" />",
           "<outputMIDINote channel=\"0\" note=\"7\" />", "<audioVolume>0.500000</audioVolume>",
           "<language>eng</language>", "<type>CEA-608</type>", "<thumbnailData>iVBORw0KGgoAAQID//79/A==</thumbnailData>",
           "<key>explicit</key>", "<boolean>0</boolean>", "<integer>-42</integer>",
           "<integer>18446744073709551615</integer>", "<real>0.25</real>", "<data>AAECAw==</data>",
           "<string>A &amp; B &lt;x&gt;</string>", "<liveSourceName>Studio A</liveSourceName>",
           "<fileLastModificationDate />", "<metadata />",
       })
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
  // The unnamed action is not written; only one item has edit points.
  EXPECT_EQ(text.find("time=\"3.000000\""), std::string::npos);
  // The movie alone has an in point. An item without one must not write the element, because its
  // presence is what the reader takes as "has an in point".
  EXPECT_EQ(QString::fromStdString(text).count("<inPointInSeconds>"), 1);
  EXPECT_EQ(QString::fromStdString(text).count("<liveSourceName>"), 1);

  // What the reader gave back, beyond the bytes.
  const PlaylistItem::Ptr movie = again->playlistItemAtIndex(0);
  EXPECT_EQ(movie->actions().at(0).toMap().value("Action Parameter").toString(), "line 1\nline 2");
  EXPECT_EQ(movie->actions().at(1).toMap().value("Action Parameter").toString(), "");
  // The type is checked too: the file holds `<boolean>0</boolean>`, and a reader that made a
  // number of it would still pass the check of the value below.
  EXPECT_EQ(movie->metadata()->value("explicit").typeId(), QMetaType::Bool);
  EXPECT_FALSE(movie->metadata()->value("explicit").toBool());
  // The data begins with a zero byte, so the length has to be given; without it the expected array
  // would be empty.
  EXPECT_EQ(movie->metadata()->value("cover").toByteArray(), QByteArray("\0\1\2\3", 4));
  EXPECT_EQ(movie->uniqueID(), document->playlistItemAtIndex(0)->uniqueID());
  EXPECT_EQ(again->uniqueID(), document->uniqueID());
  EXPECT_EQ(again->playlistItemAtIndex(1)->displayName(), "   ");
  // The reader has to build an object of the live class, not a plain item that happens to carry a
  // live flag. The raw pointer stays owned by the document.
  auto* live = dynamic_cast<LivePlaylistItem*>(again->playlistItemAtIndex(2).get());
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(live->liveSourceName(), "Studio A");
  EXPECT_EQ(live->durationInSeconds(), 3600);
}

// 1.1 is written as "1.100000" and read as a float, whose nearest value is
// 1.10000002384185791015625. A reader using doubles would give 1.1 and fail the exact comparison.
// The second item has no edit points, and must come back without them.
TEST_F(PlaylistXMLTest, RealsAreReadInSinglePrecisionAndEditPointsTravelAsPresence) {
  auto document = std::make_unique<PlaylistDocument>();
  auto with = itemFor(makeMedia("a.mov"));
  with->setInPointInSeconds(1.1);
  with->setHasInPoint(true);
  auto without = itemFor(makeMedia("b.mov"));
  document->addClips(Items{with, without});
  const QByteArray data = write(*document);
  EXPECT_NE(data.indexOf("<inPointInSeconds>1.100000</inPointInSeconds>"), -1);
  auto again = read(data);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->playlistItemAtIndex(0)->hasInPoint());
  EXPECT_EQ(again->playlistItemAtIndex(0)->inPointInSeconds(), 1.10000002384185791015625);
  EXPECT_FALSE(again->playlistItemAtIndex(1)->hasInPoint());
  EXPECT_FALSE(again->playlistItemAtIndex(1)->hasOutPoint());
}

// The defaults are 3 and 2 here, unlike the values the names in the first case stand for (4 and
// 3), so a name that was read can be told from one that was ignored.
TEST_F(PlaylistXMLTest, EnumerationNamesAreCaseSensitiveAndUnknownNamesKeepTheDefaults) {
  UserDefaults::standardUserDefaults().setInteger("playbackMode", 3);
  UserDefaults::standardUserDefaults().setInteger("defaultResizeMode", 2);
  struct Case {
    const char* children;
    int32_t playbackMode, resizeMode, status, reason;
  };
  // In the columns after the XML, "loop" and "natural" are read as 4 and 3, while "Normal" and
  // "Fill" fail on their capitals and leave 3 and 2. "undefined" is a name of its own and gives
  // -1. An unknown status gives 0, but its reason is still read; liveInputNotPresent on an item
  // that is not live gives reason 0.
  const Case cases[] = {
      {"<playbackMode>loop</playbackMode><resizeMode>natural</resizeMode>", 4, 3, 0, 0},
      {"<playbackMode>undefined</playbackMode><resizeMode></resizeMode>", -1, 2, 0, 0},
      {"<playbackMode>Normal</playbackMode><resizeMode>Fill</resizeMode>", 3, 2, 0, 0},
      {"<playbackMode>bogus</playbackMode>", 3, 2, 0, 0},
      {"<validationStatus>valid</validationStatus><validationErrorReason>incorrectFrameRate</validationErrorReason>",
       3, 2, 2, 11},
      {"<validationStatus>Valid</validationStatus><validationErrorReason>notAMovie</validationErrorReason>", 3, 2,
       0, 2},
      {"<validationStatus>valid</validationStatus><validationErrorReason>liveInputNotPresent</validationErrorReason>",
       3, 2, 2, 0},
      {"<validationStatus>valid</validationStatus><validationErrorReason>unknown</validationErrorReason>", 3, 2, 2,
       -1},
  };
  const QString path = makeMedia("m.mov");
  // The stored date has to match the file. With another date the reader would take the file for
  // changed and drop the stored status, and the expected statuses of 2 would never show.
  const QString date = ApplicationDelegateProtocol::applicationDelegate().XMLStringWithDate(
      PlaylistItem::lastModificationDateOfFileAtURL(QUrl::fromLocalFile(path)));
  for (const Case& c : cases) {
    const QString item = QStringLiteral("<playlistItem><uniqueID>X</uniqueID><mediaFilePath>%1</mediaFilePath>"
                                        "<fileLastModificationDate>%2</fileLastModificationDate>%3</playlistItem>")
                             .arg(path, date, QString::fromUtf8(c.children));
    // The item as read, before any validation of the document runs.
    const auto parsed = PlaylistDocument::tidyXMLDocumentWithData(fileWithItems(item), nullptr);
    ASSERT_TRUE(parsed) << c.children;
    // The last two arguments are the defaults for playback mode and resize mode, in that order,
    // and equal the stored ones set above.
    const PlaylistItem::Ptr read =
        PlaylistItem::itemWithXMLElement(parsed->document_element().child("playlistItem"), 3, 2);
    ASSERT_TRUE(read) << c.children;
    EXPECT_EQ(read->playbackMode(), c.playbackMode) << c.children;
    EXPECT_EQ(read->resizeMode(), c.resizeMode) << c.children;
    EXPECT_EQ(read->validationStatus(), c.status) << c.children;
    EXPECT_EQ(read->validationErrorReason(), c.reason) << c.children;
  }
}

// The first holder of an ID keeps it and each later one gets a new ID. Items without an ID stay
// empty: two empty IDs do not count as duplicates, so five items give two warnings and not three.
TEST_F(PlaylistXMLTest, DuplicateIDsAreRenewedWithOneWarningEach) {
  ScopedLogRecorder log;
  const QString item = "<playlistItem><uniqueID>SAME</uniqueID><displayName>%1</displayName></playlistItem>";
  auto document = std::make_unique<PlaylistDocument>();
  // The warning names the playlist, so the document gets its name before it reads.
  document->setDisplayName("Morning");
  QString error;
  ASSERT_TRUE(document->readFromKLDV3Data(
      fileWithItems(item.arg("first") + item.arg("second") + item.arg("third") +
                    "<playlistItem><displayName>no id</displayName></playlistItem>"
                    "<playlistItem><displayName>no id 2</displayName></playlistItem>"),
      &error));
  ASSERT_EQ(document->playlistItemsCount(), 5u);
  EXPECT_EQ(document->playlistItemAtIndex(0)->uniqueID(), "SAME");
  // The new IDs are random to the test, so they are taken from the items and then looked for in
  // the log lines, which must announce the very ID that was given.
  const QString second = document->playlistItemAtIndex(1)->uniqueID();
  const QString third = document->playlistItemAtIndex(2)->uniqueID();
  EXPECT_NE(second, "SAME");
  EXPECT_NE(third, "SAME");
  EXPECT_NE(second, third);
  EXPECT_EQ(document->playlistItemAtIndex(3)->uniqueID(), "");
  EXPECT_EQ(document->playlistItemAtIndex(4)->uniqueID(), "");
  const QStringList lines = log.writtenMatching("Duplicate UID");
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[0].contains("'Morning' - 'second' - Duplicate UID - Modified to " + second)) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].contains("'Morning' - 'third' - Duplicate UID - Modified to " + third));
}

// Reads five items with an output running at 25 frames per second. Statuses "invalid" and
// "offline" go back to 0, so that the items are validated anew; a valid item whose rate does not
// suit the output keeps its status and gets reason 11.
TEST_F(PlaylistXMLTest, StatusRepairRevalidatesInvalidAndOfflineItemsAndMarksForeignRates) {
  StubPlaybackController player;
  player.outputRate = 25.0;
  shell.player = &player;
  const QString path = makeMedia("m.mov");
  const QString date = ApplicationDelegateProtocol::applicationDelegate().XMLStringWithDate(
      PlaylistItem::lastModificationDateOfFileAtURL(QUrl::fromLocalFile(path)));
  // The items differ in status, rate and file only. Each claims a duration of 10 seconds, so that
  // a reset of the duration can be seen.
  const auto item = [&](const char* status, const char* rate, const QString& file) {
    return QStringLiteral("<playlistItem><mediaFilePath>%1</mediaFilePath><fileLastModificationDate>%2"
                          "</fileLastModificationDate><validationStatus>%3</validationStatus><framesPerSecond>%4"
                          "</framesPerSecond><durationInSeconds>10.0</durationInSeconds>"
                          "<thumbnailData>AA==</thumbnailData></playlistItem>")
        .arg(file, date, status, rate);
  };
  const QByteArray data = fileWithItems(item("invalid", "25.000", path) + item("offline", "25.000", path) +
                                        item("valid", "29.970", path) + item("valid", "50.000", path) +
                                        item("valid", "29.970", folder + "/missing.mov"));
  // Set before the reading, because the rates are compared while the document is read.
  player.hasOutput = true;
  auto document = read(data);
  ASSERT_TRUE(document);
  EXPECT_EQ(document->playlistItemAtIndex(0)->validationStatus(), 0);
  // The invalid item loses its duration with its status, 10 becoming 0; the offline one below
  // keeps its 10 seconds.
  EXPECT_EQ(document->playlistItemAtIndex(0)->durationInSeconds(), 0);
  EXPECT_EQ(document->playlistItemAtIndex(1)->validationStatus(), 0);
  EXPECT_EQ(document->playlistItemAtIndex(1)->durationInSeconds(), 10);
  // 29.97 does not fit an output of 25, but the item stays valid (2) and only the reason tells.
  // The next item runs at 50, twice the output rate, and is not marked.
  EXPECT_EQ(document->playlistItemAtIndex(2)->validationStatus(), 2);
  EXPECT_EQ(document->playlistItemAtIndex(2)->validationErrorReason(), 11);
  EXPECT_EQ(document->playlistItemAtIndex(3)->validationErrorReason(), 0);
  // A missing file reads as offline, which the repair turns back to "not yet validated".
  EXPECT_EQ(document->playlistItemAtIndex(4)->validationStatus(), 0);
  EXPECT_EQ(document->playlistItemAtIndex(4)->validationErrorReason(), 0);

  // Without an output there is no rate to compare with, so the same 29.97 item now gets no reason.
  player.hasOutput = false;
  auto withoutOutput = std::make_unique<PlaylistDocument>();
  QString error;
  ASSERT_TRUE(withoutOutput->readFromKLDV3Data(data, &error));
  EXPECT_EQ(withoutOutput->playlistItemAtIndex(2)->validationErrorReason(), 0);
  // The documents go first, while the delegate still has a player. Then the delegate lets go of
  // it, because the stub is local to this test and the delegate is not.
  withoutOutput.reset();
  document.reset();
  shell.player = nullptr;
}

// What was learnt from the media file (codec, thumbnail, status, rate, metadata) is kept only if
// the file's time still equals the stored one in whole seconds. What the user set, the in point
// and the volume, stays in either case.
TEST_F(PlaylistXMLTest, StoredValuesHoldOnlyWhileTheFileIsUnchangedToTheSecond) {
  struct Case {
    const char* name;
    int64_t secondsLater;
    long nanoseconds;
    bool kept;
  };
  // The stored date has no fraction, so 0.75 seconds later still counts as the same time, while
  // one full second later counts as a change.
  const Case cases[] = {{"same second", 0, 0, true},
                        {"same second with a fraction", 0, 750000000, true},
                        {"a second later", 1, 0, false}};
  for (const Case& c : cases) {
    const QString path = makeMedia(QString("%1.mov").arg(c.name), 1718452800);
    auto document = std::make_unique<PlaylistDocument>();
    auto item = itemFor(path);
    item->setVideoCodecDescription("H.264");
    // Chosen to differ from 25, the rate an item falls back to, so that a dropped rate can be told
    // from a kept one.
    item->setFramesPerSecond(50);
    item->setInPointInSeconds(2);
    item->setHasInPoint(true);
    item->setAudioVolume(0.5);
    item->setMetadata(QVariantMap{{"k", "v"}});
    document->addClips(Items{item});
    const QByteArray data = write(*document);
    // The same path gets its new time after the playlist was written and before it is read. Any
    // other order would store the new time and hide the change.
    makeMedia(QString("%1.mov").arg(c.name), 1718452800 + c.secondsLater, c.nanoseconds);
    auto again = read(data);
    ASSERT_TRUE(again) << c.name;
    const PlaylistItem::Ptr read = again->playlistItemAtIndex(0);
    EXPECT_EQ(read->videoCodecDescription() == "H.264", c.kept) << c.name;
    EXPECT_EQ(!read->thumbnailData().isEmpty(), c.kept) << c.name;
    // 2 is "valid" as stored; 0 means the item has to be validated again.
    EXPECT_EQ(read->validationStatus(), c.kept ? 2 : 0) << c.name;
    EXPECT_EQ(read->framesPerSecond(), c.kept ? 50.0 : 25.0) << c.name;
    EXPECT_EQ(read->metadata().has_value(), c.kept) << c.name;
    EXPECT_TRUE(read->hasInPoint()) << c.name;
    EXPECT_EQ(read->audioVolume(), 0.5) << c.name;
  }
}

// The time zone of the process for one test; the one before comes back after it. Only the
// variable changes, as a caller of setenv would change it, without telling the C library.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    // The text is copied, since the pointer from `getenv` may no longer hold after the next
    // `setenv`.
    if (const char* before = std::getenv("TZ")) before_ = before;
    setenv("TZ", zone, 1);
  }
  ~ScopedTimeZone() {
    // A variable that was not set is removed, because an empty TZ does not mean the same as none.
    if (before_)
      setenv("TZ", before_->c_str(), 1);
    else
      unsetenv("TZ");
  }

 private:
  std::optional<std::string> before_;
};

// The date of the file is one instant; its stored text depends on the zone in force when it is
// written or compared. A text written in another zone therefore no longer matches, and the item
// counts as changed.
TEST_F(PlaylistXMLTest, StoredDatesAreLocalTimeOfTheZoneInForceAtOnce) {
  const QString path = makeMedia("zoned.mov", 1718452800);  // 2024-06-15 12:00:00 UTC
  // Taken before any zone is changed. Being an instant, it has to equal each local text once that
  // is read in its own zone.
  const QDateTime date = PlaylistItem::lastModificationDateOfFileAtURL(QUrl::fromLocalFile(path));
  ApplicationDelegateProtocol& delegate = ApplicationDelegateProtocol::applicationDelegate();
  struct Case {
    const char* zone;
    const char* local;
  };
  // POSIX zone rules spelt out in full, so no zone database is needed. Their sign runs against the
  // usual one: CET-1 is one hour ahead of UTC. In June both have summer time, so noon UTC is 14:00
  // in the second zone and 08:00 in the third.
  const Case cases[] = {{"UTC0", "2024-06-15 12:00:00"},
                        {"CET-1CEST,M3.5.0,M10.5.0/3", "2024-06-15 14:00:00"},
                        {"EST5EDT,M3.2.0,M11.1.0", "2024-06-15 08:00:00"}};
  for (const Case& c : cases) {
    const ScopedTimeZone zone(c.zone);
    // A change of zone is seen by the very next date.
    EXPECT_EQ(delegate.XMLStringWithDate(date), c.local) << c.zone;
    EXPECT_EQ(delegate.dateWithXMLString(c.local), date) << c.zone;
    // Each zone tries all three texts, of which exactly one is its own local time. Only that one
    // may keep the codec.
    for (const char* stored : {"2024-06-15 12:00:00", "2024-06-15 14:00:00", "2024-06-15 08:00:00"}) {
      const QString item = QStringLiteral("<playlistItem><mediaFilePath>%1</mediaFilePath><fileLastModificationDate>"
                                          "%2</fileLastModificationDate><videoCodecDescription>H.264"
                                          "</videoCodecDescription></playlistItem>")
                               .arg(path, stored);
      const auto parsed = PlaylistDocument::tidyXMLDocumentWithData(fileWithItems(item), nullptr);
      ASSERT_TRUE(parsed);
      const PlaylistItem::Ptr read =
          PlaylistItem::itemWithXMLElement(parsed->document_element().child("playlistItem"), 3, 2);
      ASSERT_TRUE(read);
      EXPECT_EQ(read->videoCodecDescription() == "H.264", std::string(stored) == c.local) << c.zone << " " << stored;
    }
  }
}

// The stored text has to be judged before it is decoded: `hasThumbnailData` must give the right
// answer at once, and the same one after the first use.
TEST_F(PlaylistXMLTest, ThumbnailsReadFromAFileAreDecodedWhenUsedAndWrittenBackAsTheyWere) {
  const QString path = makeMedia("thumb.mov");
  const QString date = ApplicationDelegateProtocol::applicationDelegate().XMLStringWithDate(
      PlaylistItem::lastModificationDateOfFileAtURL(QUrl::fromLocalFile(path)));
  const QByteArray bytes("\x89PNG\r\n\x1a\n\0\1\2\3\xff\xfe\xfd\xfc", 16);
  struct Case {
    const char* name;
    QByteArray text;
    QByteArray expected;  // null for none
  };
  // The strict text has 24 characters for 16 bytes. The second has a "!" in place of one
  // character, the third lost one "=" and has 23 characters, which is no multiple of four. All but
  // the first must behave as if there were no thumbnail.
  const Case cases[] = {{"strict", bytes.toBase64(), bytes},
                        {"a bad character", "iVBORw0KGgoA!QID//79/A==", QByteArray()},
                        {"a broken length", "iVBORw0KGgoAAQID//79/A=", QByteArray()},
                        {"empty", "", QByteArray()}};
  for (const Case& c : cases) {
    const QString item = QStringLiteral("<playlistItem><uniqueID>T</uniqueID><mediaFilePath>%1</mediaFilePath>"
                                        "<fileLastModificationDate>%2</fileLastModificationDate>"
                                        "<validationStatus>valid</validationStatus><thumbnailData>%3"
                                        "</thumbnailData></playlistItem>")
                             .arg(path, date, QString::fromLatin1(c.text));
    const auto parsed = PlaylistDocument::tidyXMLDocumentWithData(fileWithItems(item), nullptr);
    ASSERT_TRUE(parsed) << c.name;
    const PlaylistItem::Ptr read =
        PlaylistItem::itemWithXMLElement(parsed->document_element().child("playlistItem"), 3, 2);
    ASSERT_TRUE(read) << c.name;
    EXPECT_EQ(read->hasThumbnailData(), !c.expected.isNull()) << c.name;
    // A copy made before the first use has the same thumbnail.
    EXPECT_EQ(read->copy()->thumbnailData(), c.expected) << c.name;
    // Null and empty byte arrays compare equal, so the next line alone could not tell "none" from
    // "empty"; this one does.
    EXPECT_EQ(read->thumbnailData().isNull(), c.expected.isNull()) << c.name;
    EXPECT_EQ(read->thumbnailData(), c.expected) << c.name;
    EXPECT_EQ(read->hasThumbnailData(), !c.expected.isNull()) << c.name;
    EXPECT_EQ(read->dictionary().contains(kPlaylistItemThumbnailDataKey), !c.expected.isNull()) << c.name;

    // Written back as read while unchanged; a new thumbnail is written as the new one.
    PlaylistDocument document;
    document.addClips(Items{read});
    const QByteArray written = write(document);
    // Text that cannot be decoded is not carried on but written as an empty element. The closing
    // "<" makes sure that the stored text ends there and has nothing after it.
    const QByteArray stored = c.expected.isNull() ? QByteArray("<thumbnailData />") : "<thumbnailData>" + c.text + "<";
    EXPECT_TRUE(written.contains(stored)) << c.name;
    const QByteArray replacement("new picture");
    // Replacing the picture has to drop the text remembered from the file, or the old one would be
    // written again. The 11 new bytes make 16 characters of base64, and the reported size must
    // follow.
    read->setThumbnailData(replacement);
    EXPECT_TRUE(write(document).contains("<thumbnailData>" + replacement.toBase64() + "<")) << c.name;
    EXPECT_EQ(read->thumbnailTextSize(), replacement.toBase64().size()) << c.name;
  }
}

// A long playlist asks for its files' dates on several threads before its items are built; each
// item must still get the date of its own file.
TEST_F(PlaylistXMLTest, LongAndShortPlaylistsFindEachFilesOwnDate) {
  // No playlist is being read here, so there is no date to be found.
  EXPECT_FALSE(FileDatePrefetch::lookUp(this).has_value());
  for (const int count : {10, 150}) {
    // The folder has to exist before `makeMedia` opens a file in it; the names below start with
    // the same "n10/" or "n150/".
    const QString sub = QStringLiteral("%1/n%2").arg(folder).arg(count);
    QDir().mkpath(sub);
    QString items;
    std::vector<int64_t> seconds;
    const QString date = ApplicationDelegateProtocol::applicationDelegate().XMLStringWithDate(
        QDateTime::fromSecsSinceEpoch(1718452800, Qt::UTC));
    for (int i = 0; i < count; ++i) {
      const QString name = QStringLiteral("n%1/clip %2.mov").arg(count).arg(i);
      // Unchanged, changed by i seconds, or missing.
      seconds.push_back(i % 3 == 0 ? 1718452800 : i % 3 == 1 ? 1718452800 + i : -1);
      const QString file = seconds.back() < 0 ? folder + "/" + name : makeMedia(name, seconds.back());
      // The number fills %1 first; the two-argument call then fills the two places left, %2 and
      // %3, in one pass.
      items += QStringLiteral("<playlistItem><uniqueID>U%1</uniqueID><mediaFilePath>%2</mediaFilePath>"
                              "<fileLastModificationDate>%3</fileLastModificationDate>"
                              "<videoCodecDescription>H.264</videoCodecDescription></playlistItem>")
                   .arg(i)
                   .arg(file, date);
    }
    // An item without a path stands at the end, to show that it takes no date from its neighbours.
    // It is the one extra item in the count below.
    items += "<playlistItem><uniqueID>none</uniqueID></playlistItem>";
    const auto parsed = PlaylistDocument::tidyXMLDocumentWithData(fileWithItems(items), nullptr);
    ASSERT_TRUE(parsed);
    PlaylistDocument document;
    const Items read = document.itemsFromKLDV3RootElement(parsed->document_element());
    ASSERT_EQ(read.size(), std::size_t(count) + 1);
    for (int i = 0; i < count; ++i) {
      const PlaylistItem::Ptr& item = read[std::size_t(i)];
      const QDateTime found = item->mediaFileLastModificationDate();
      if (seconds[std::size_t(i)] < 0)
        EXPECT_FALSE(found.isValid()) << count << " " << i;
      else
        EXPECT_EQ(found.toSecsSinceEpoch(), seconds[std::size_t(i)]) << count << " " << i;
      // Missing files keep their stored codec: with no date to compare, nothing shows that the
      // file changed. Only the files with another date lose it.
      EXPECT_EQ(item->videoCodecDescription() == "H.264", i % 3 != 1) << count << " " << i;
    }
    EXPECT_FALSE(read.back()->mediaFileLastModificationDate().isValid());
  }
}

// Version 3.2 reads metadata as keys followed by typed values, 3.0 as elements whose names are the
// keys and whose texts are the values.
TEST_F(PlaylistXMLTest, MetadataIsReadByTheFormatVersion) {
  // Besides one value of each plain type this has data that is not base64, whose key "e" is
  // dropped without spoiling the rest, and an element of unknown name, whose text is read as a
  // string.
  const QString pairs = "<metadata><key>a</key><string>x</string><key>b</key><boolean>0</boolean>"
                        "<key>c</key><integer>9000000000</integer><key>d</key><real>1.1</real>"
                        "<key>e</key><data>not base64!</data><key>f</key><value>v</value></metadata>";
  struct Case {
    const char* version;
    QString metadata;
    std::optional<QVariantMap> expected;
  };
  // The real 1.1 passes through a float, hence `1.1f`. Pairs in a 3.1 file give no metadata. A
  // last key without a value makes the whole list count as none, while a value standing before its
  // key gives an empty map: present, but with nothing in it.
  const Case cases[] = {
      {"3.2", pairs,
       QVariantMap{{"a", "x"}, {"b", false}, {"c", qlonglong(9000000000)}, {"d", double(1.1f)}, {"f", "v"}}},
      {"3.1", pairs, std::nullopt},
      {"3.0", "<metadata><title>T</title><year>1999</year></metadata>", QVariantMap{{"title", "T"}, {"year", "1999"}}},
      {"3.2", "<metadata><key>a</key><string>x</string><key>b</key></metadata>", std::nullopt},
      {"3.2", "<metadata />", std::nullopt},
      {"3.2", "<metadata><string>x</string><key>a</key></metadata>", QVariantMap{}},
  };
  for (const Case& c : cases) {
    auto document = read(fileWithItems("<playlistItem><uniqueID>M</uniqueID>" + c.metadata + "</playlistItem>",
                                       c.version));
    ASSERT_TRUE(document) << c.version;
    const std::optional<QVariantMap> metadata = document->playlistItemAtIndex(0)->metadata();
    // This must stop the test on a mismatch, since the lines below read both optionals.
    ASSERT_EQ(metadata.has_value(), c.expected.has_value()) << c.version << " " << c.metadata.toStdString();
    if (!metadata) continue;
    EXPECT_EQ(metadata->keys(), c.expected->keys()) << c.version;
    // Values are compared by their text, so an integer and a string with the same digits pass
    // alike; the types are checked in the round trip.
    for (auto it = c.expected->constBegin(); it != c.expected->constEnd(); ++it)
      EXPECT_EQ(metadata->value(it.key()).toString(), it.value().toString()) << it.key().toStdString();
  }
}

// The document has values of its own before it reads, and a file replaces only those it names; the
// player ID, which no case mentions, stays "KEPT" throughout.
TEST_F(PlaylistXMLTest, SettingsApplyOnlyWhatIsPresentAndFilterTheWindowRectangle) {
  struct Case {
    const char* settings;
    QRectF frame;
    int32_t left;
    bool loop;
  };
  // A rectangle is taken as a whole or not at all: a negative x is fine, but a y of 0 or a width
  // of 20 leaves no frame. Of the loop texts "TRUE" and "1" mean true, and "yes" means false. An
  // unknown counter mode, "other", leaves the 1 set below.
  const Case cases[] = {
      {"<windowRectangle x=\"-5.0\" y=\"40.0\" width=\"800.0\" height=\"600.0\"/>", QRectF(-5, 40, 800, 600), 1, true},
      {"<windowRectangle x=\"5.0\" y=\"0.0\" width=\"800.0\" height=\"600.0\"/>", QRectF(), 1, true},
      {"<windowRectangle x=\"5.0\" y=\"40.0\" width=\"20.0\" height=\"600.0\"/>", QRectF(), 1, true},
      {"<leftCounterMode>Playlist</leftCounterMode><loop>TRUE</loop>", QRectF(), 1, true},
      {"<leftCounterMode>item</leftCounterMode><loop>yes</loop>", QRectF(), 0, false},
      {"<leftCounterMode>other</leftCounterMode><loop>1</loop>", QRectF(), 1, true},
  };
  for (const Case& c : cases) {
    PlaylistDocument document;
    // Set before the reading, so that a setting the file leaves out can be seen to keep its value.
    document.setLeftCounterMode(1);
    document.setLoop(true);
    document.setPlayerUniqueID("KEPT");
    QString error;
    ASSERT_TRUE(document.readFromKLDV3Data(fileWithItems(QString("<settings>%1</settings>").arg(c.settings)), &error));
    EXPECT_EQ(document.restoredWindowFrame(), c.frame) << c.settings;
    EXPECT_EQ(document.leftCounterMode(), c.left) << c.settings;
    EXPECT_EQ(document.loop(), c.loop) << c.settings;
    EXPECT_EQ(document.playerUniqueID(), "KEPT") << c.settings;
  }
}

// A playlist saved under a new name must not share IDs with the one it came from; the other three
// ways of saving leave the document what it was.
TEST_F(PlaylistXMLTest, SaveAsRenewsEveryIDWhileSaveKeepsThem) {
  PlaylistDocument document;
  document.addClips(Items{itemFor(makeMedia("a.mov")), itemFor(makeMedia("b.mov"))});
  const QString documentID = document.uniqueID();
  const QString itemID = document.playlistItemAtIndex(0)->uniqueID();
  const QUrl url = QUrl::fromLocalFile(folder + "/saved.xpls");
  QString error;
  for (auto operation : {PlaylistDocument::SaveOperationSave, PlaylistDocument::SaveOperationSaveTo,
                         PlaylistDocument::SaveOperationAutosave}) {
    ASSERT_TRUE(document.writeToURL(url, kType, operation, &error)) << error.toStdString();
    EXPECT_EQ(document.uniqueID(), documentID);
    EXPECT_EQ(document.playlistItemAtIndex(0)->uniqueID(), itemID);
  }
  ASSERT_TRUE(document.writeToURL(url, kType, PlaylistDocument::SaveOperationSaveAs, &error));
  EXPECT_NE(document.uniqueID(), documentID);
  EXPECT_NE(document.playlistItemAtIndex(0)->uniqueID(), itemID);
  EXPECT_NE(document.playlistItemAtIndex(0)->uniqueID(), document.playlistItemAtIndex(1)->uniqueID());
  QFile file(url.toLocalFile());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Equal bytes show that the new IDs were given before the file was written. Renewed afterwards,
  // they would differ between the file and the document in memory.
  EXPECT_EQ(file.readAll(), write(document));
  EXPECT_FALSE(document.writeToURL(url, "OtherType", &error));
  EXPECT_FALSE(document.dataOfType("OtherType", nullptr).has_value());
}

// "true" and "YES" both make a live item, "no" a plain one. A live item without a source name gets
// a fixed one, so the name is never empty.
TEST_F(PlaylistXMLTest, LiveItemsKeepTheirSourceNameOrComeBackUntitled) {
  auto document = read(fileWithItems(
      "<playlistItem><isLiveClip>true</isLiveClip><liveSourceName>Studio B</liveSourceName>"
      "<fileDurationInSeconds>1.1</fileDurationInSeconds></playlistItem>"
      "<playlistItem><isLiveClip>YES</isLiveClip></playlistItem>"
      "<playlistItem><isLiveClip>no</isLiveClip></playlistItem>"));
  ASSERT_TRUE(document);
  auto* first = dynamic_cast<LivePlaylistItem*>(document->playlistItemAtIndex(0).get());
  auto* second = dynamic_cast<LivePlaylistItem*>(document->playlistItemAtIndex(1).get());
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(document->playlistItemAtIndex(2)->isLiveClip());
  EXPECT_EQ(first->liveSourceName(), "Studio B");
  EXPECT_EQ(first->durationInSeconds(), 1.1);  // read as a double
  EXPECT_EQ(second->liveSourceName(), "Untitled Source");
  EXPECT_EQ(first->videoCodecDescription(), "");
  // The file gives no status; a live item read from it starts as offline.
  EXPECT_EQ(first->validationStatus(), ValidationStatusOffline);
}

TEST_F(PlaylistXMLTest, NumbersAreWrittenWithAPointWhateverTheLocale) {
  // A locale whose decimal separator is a comma, for the C library and for Qt.
  const char* previous = setlocale(LC_NUMERIC, nullptr);
  const std::string kept = previous ? previous : "C";
  bool comma = false;
  // The first locale that is installed wins; `setlocale` returns null and changes nothing for one
  // that is not.
  for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "nl_NL.UTF-8", "de_DE.utf8"}) {
    if (setlocale(LC_NUMERIC, name)) {
      comma = true;
      break;
    }
  }
  const QLocale qtDefault;
  // German writes 0,5 for a half and 1.234.567 for the count below, so both a wrong decimal sign
  // and wrong grouping would show in the file.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  PlaylistDocument document;
  auto item = itemFor(makeMedia("a.mov"));
  item->setAudioVolume(0.5);
  item->setMetadata(QVariantMap{{"gain", 0.25}, {"count", 1234567}});
  document.addClips(Items{item});
  const QByteArray data = write(document);
  // Both locales go back as soon as the data is written, so the checks and the later tests run
  // under the old ones.
  setlocale(LC_NUMERIC, kept.c_str());
  QLocale::setDefault(qtDefault);
  EXPECT_NE(data.indexOf("<audioVolume>0.500000</audioVolume>"), -1);
  EXPECT_NE(data.indexOf("<framesPerSecond>25.000</framesPerSecond>"), -1);
  EXPECT_NE(data.indexOf("<real>0.25</real>"), -1);
  EXPECT_NE(data.indexOf("<integer>1234567</integer>"), -1);
  // Without such a locale installed, only Qt's default locale has been changed.
  RecordProperty("cLibraryCommaLocale", comma ? "yes" : "no");
}

// XML 1.0 allows tab, line feed, carriage return and everything from U+0020 up, except surrogates,
// U+FFFE and U+FFFF.
TEST(XMLValidationTest, RemovesOnlyWhatXMLCannotCarry) {
  struct Case {
    QString text, expected;
  };
  // The highest code point and an emoji. In UTF-16 each is a pair of surrogates, which must stay
  // although a surrogate standing alone is removed.
  const QString supplementary = QString::fromUcs4(U"\U0010FFFF\U0001F600");
  // The second text sits right at the edges of the allowed ranges and must not change. The fourth
  // has both halves of a pair, but apart from each other, so neither counts as a character.
  const Case cases[] = {
      {QString::fromUtf16(u"a\u0007b\uFFFEc"), "abc"},
      {QString::fromUtf16(u"\uFFFD\uD7FF\t\r\n"), QString::fromUtf16(u"\uFFFD\uD7FF\t\r\n")},
      {supplementary, supplementary},
      {QString::fromUtf16(u"x\xD800y\xDC00z"), "xyz"},
      {QString::fromUtf16(u"\u0000\u001F\uFFFF"), ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(XMLValidation::validXMLString(c.text), c.expected);
  // Paths follow a stricter rule than other texts. U+FFFD is allowed in XML, but it is what a
  // decoder puts in place of bytes it could not read, so such a path may not name the file any
  // more. Nor can a control character be removed from a path: the rest would name another file.
  EXPECT_FALSE(XMLValidation::isStorableMediaPath(QString::fromUtf16(u"/m/\uFFFD.mov")));
  EXPECT_FALSE(XMLValidation::isStorableMediaPath(QString::fromUtf16(u"/m/\u0001.mov")));
  EXPECT_TRUE(XMLValidation::isStorableMediaPath(QString::fromUtf16(u"/m/caf\u00E9 \U0001F600.mov")));
}

TEST(Base64Test, DecodesOnlyStrictRFC4648Text) {
  struct Case {
    QString text;
    std::optional<QByteArray> expected;
  };
  // Four characters carry three bytes, and "=" fills up a short last group. Refused are lengths
  // that are no multiple of four, padding in the middle, spaces and line ends, the "-" and "_" of
  // the URL alphabet, and padding alone. Empty text is valid and gives an empty array, not
  // `nullopt`.
  const Case cases[] = {
      {"", QByteArray("")},          {"TWFu", QByteArray("Man")},   {"TWE=", QByteArray("Ma")},
      {"TQ==", QByteArray("M")},     {"TQ=", std::nullopt},         {"TQ", std::nullopt},
      {"T=Q=", std::nullopt},        {"TW Fu", std::nullopt},       {"TWF\n", std::nullopt},
      {"TW-_", std::nullopt},        {QString::fromUtf16(u"TWF\u00E9"), std::nullopt}, {"====", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Base64::decodeString(c.text), c.expected) << c.text.toStdString();
    // `isValid` takes bytes, so the text goes in as UTF-8, where the accented letter becomes two
    // bytes. Both functions must come to the same verdict.
    const QByteArray ascii = c.text.toUtf8();
    EXPECT_EQ(Base64::isValid(ascii.constData(), std::size_t(ascii.size())), c.expected.has_value())
        << c.text.toStdString();
  }
}

// Long texts go through the wide paths: Qt's own base64 is the reference, and one bad character
// anywhere, or padding before the end, spoils the whole text.
TEST(Base64Test, LongTextsMatchQtAndFailOnOneBadCharacterAnywhere) {
  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(7);
  // 48 and 96 bytes make exactly 64 and 128 characters. The sizes on either side leave a short
  // last group, and 1, 2 and 3 go through each form of padding.
  for (const int size : {1, 2, 3, 47, 48, 49, 50, 95, 96, 97, 1000, 6001}) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes) byte = char(random());
    const QByteArray text = bytes.toBase64();
    ASSERT_EQ(Base64::encode(bytes), text) << size;
    ASSERT_EQ(Base64::decode(text.constData(), std::size_t(text.size())), bytes) << size;
    ASSERT_TRUE(Base64::isValid(text.constData(), std::size_t(text.size()))) << size;
    // Every position is tried with every bad character, so only the shorter texts take part: 97
    // bytes give 132 characters, 1000 already 1336.
    if (text.size() < 200) {
      for (qsizetype at = 0; at < text.size(); ++at) {
        for (const char bad : {'!', '\0', '-', '\x80', '='}) {
          QByteArray spoilt = text;
          // Nothing would change where the text already has its "=".
          if (spoilt[at] == bad) continue;
          spoilt[at] = bad;
          const std::optional<QByteArray> decoded = Base64::decode(spoilt.constData(), std::size_t(spoilt.size()));
          const bool valid = Base64::isValid(spoilt.constData(), std::size_t(spoilt.size()));
          // Only padding in place of the last characters can still decode.
          const bool padsTheEnd = bad == '=' && at >= text.size() - 2 && (at == text.size() - 1 || spoilt.endsWith('='));
          EXPECT_EQ(valid, decoded.has_value()) << size << " at " << at << " " << int(bad);
          if (!padsTheEnd) {
            EXPECT_FALSE(valid) << size << " at " << at << " " << int(bad);
          }
        }
      }
    }
  }
}

// Every text field gets the same two characters that XML cannot hold, and each one read back must
// be the bare text. A path cannot be cleaned that way, so it is left out and the rest of its item
// is still written.
TEST_F(PlaylistXMLTest, EveryTextIsCleanedAndAnUnstorablePathIsLeftOutWithAWarning) {
  ScopedLogRecorder log;
  PlaylistDocument document;
  document.setDisplayName("Night");
  auto item = itemFor(makeMedia("ok.mov"));
  // A control character and a code point that is no character: both have to go from every text.
  const QString bad = QString::fromUtf16(u"\u0001\uFFFE");
  item->setUniqueID("ID" + bad);
  item->setDisplayName(QString::fromUtf16(u"a\u0007b\uFFFEc\uFFFD\uD7FF") + QString::fromUcs4(U"\U0010FFFF"));
  item->setVideoCodecDescription("v" + bad);
  item->setAudioCodecDescription("a" + bad);
  item->setLogoFilename("l" + bad);
  item->setActions(QVariantList{QVariantMap{{"Action Name", "n" + bad}, {"Action Parameter", "p" + bad}}});
  item->setMetadata(QVariantMap{{"k" + bad, "s" + bad}});
  item->setAvailableAudioLanguages(QStringList{"e" + bad});
  auto unstorable = itemFor(QString::fromUtf16(u"/media/bad\uFFFDname.mov"));
  unstorable->setDisplayName("broken");
  auto control = itemFor(QString::fromUtf16(u"/media/bell\u0007.mov"));
  document.addClips(Items{item, unstorable, control});
  const QByteArray data = write(document);
  EXPECT_EQ(data.indexOf('\x01'), -1);
  EXPECT_EQ(data.indexOf("\xEF\xBF\xBE"), -1);  // U+FFFE
  auto again = read(data);
  ASSERT_TRUE(again);
  const PlaylistItem::Ptr read = again->playlistItemAtIndex(0);
  EXPECT_EQ(read->uniqueID(), "ID");
  // U+FFFD stays in a name, unlike in a path, and so do U+D7FF and the highest code point.
  EXPECT_EQ(read->displayName(), QString::fromUtf16(u"abc\uFFFD\uD7FF") + QString::fromUcs4(U"\U0010FFFF"));
  EXPECT_EQ(read->actions().at(0).toMap().value("Action Name").toString(), "n");
  EXPECT_EQ(read->metadata()->value("k").toString(), "s");
  EXPECT_EQ(read->availableAudioLanguages()->value(0), "e");
  EXPECT_EQ(read->mediaFilePath(), item->mediaFilePath());
  // The item is still there with its name, only its path is empty.
  EXPECT_EQ(again->playlistItemAtIndex(1)->mediaFilePath(), "");
  EXPECT_EQ(again->playlistItemAtIndex(2)->mediaFilePath(), "");
  EXPECT_EQ(again->playlistItemAtIndex(1)->displayName(), "broken");
  EXPECT_EQ(unstorable->mediaFilePath(), QString::fromUtf16(u"/media/bad\uFFFDname.mov"));  // kept in memory
  // One warning for each of the two unstorable paths. The next line checks that it names the
  // playlist and the item, so that the user can find it.
  EXPECT_EQ(log.writtenMatching("The media path cannot be stored").size(), 2);
  EXPECT_EQ(log.writtenMatching("Night 'broken' - The media path cannot be stored").size(), 1);
}

// A refused file must give a reason that fits and must not touch the document, even if part of it
// could be read.
TEST_F(PlaylistXMLTest, MalformedFilesFailClearlyAndLeaveTheDocumentAsItWas) {
  PlaylistDocument original;
  original.addClips(Items{itemFor(makeMedia("keep.mov"))});
  original.setLoop(true);
  const QByteArray good = write(original);
  // Four characters above the limit, all of them valid base64 letters, so that the size is what
  // gets it refused.
  const QByteArray huge = "<thumbnailData>" + QByteArray(int(PlaylistItem::kMaximumXMLThumbnailTextSize) + 4, 'A') +
                          "</thumbnailData>";
  struct Case {
    const char* name;
    QByteArray data;
    const char* reason;
  };
  // 1e999 and 1e400 are too large for a double. 1e39 would fit one, but the in point is read as a
  // float, which ends near 3.4e38, so it is infinite there. The live duration is read as a double
  // and needs the larger number to overflow.
  const Case cases[] = {
      {"empty", "", "well-formed"},
      {"truncated", good.left(good.size() / 2), "well-formed"},
      {"not XML", "just text", "well-formed"},
      {"no root", "<?xml version=\"1.0\"?>", "well-formed"},
      {"wrong root", "<plist version=\"1.0\"><dict/></plist>", "root element is 'plist'"},
      {"newer version", fileWithItems("<settings><loop>false</loop></settings>", "4.0"), "newer format 4.0"},
      {"huge thumbnail", fileWithItems("<playlistItem>" + QString::fromLatin1(huge) + "</playlistItem>"),
       "larger than"},
      {"infinite duration", fileWithItems("<playlistItem><durationInSeconds>1e999</durationInSeconds></playlistItem>"),
       "finite"},
      {"not a number", fileWithItems("<playlistItem><audioVolume>nan</audioVolume></playlistItem>"), "finite"},
      {"real beyond single precision",
       fileWithItems("<playlistItem><inPointInSeconds>1e39</inPointInSeconds></playlistItem>"), "finite"},
      {"infinite metadata", fileWithItems("<playlistItem><metadata><key>k</key><real>inf</real></metadata></playlistItem>"),
       "finite"},
      {"infinite live duration",
       fileWithItems("<playlistItem><isLiveClip>true</isLiveClip><fileDurationInSeconds>1e400</fileDurationInSeconds>"
                     "</playlistItem>"),
       "finite"},
  };
  for (const Case& c : cases) {
    PlaylistDocument document;
    QString error;
    // The document starts with a playlist of its own, so that there is something to lose.
    ASSERT_TRUE(document.readFromKLDV3Data(good, &error));
    const QByteArray before = write(document);
    EXPECT_FALSE(document.readFromKLDV3Data(c.data, &error)) << c.name;
    EXPECT_TRUE(error.contains(c.reason)) << c.name << ": " << error.toStdString();
    // Comparing the written form covers settings and items at once. The file of version 4.0
    // carries a loop of false, for example, while the document has true; a setting applied before
    // the version was checked would show here.
    EXPECT_EQ(write(document), before) << c.name;
    EXPECT_EQ(document.playlistItemsCount(), 1u) << c.name;
  }
  // Absurd integers are clamped, not refused.
  auto clamped = read(fileWithItems("<playlistItem><finderLabelIndex>99999999999999999999</finderLabelIndex>"
                                    "<inputMIDINote channel=\"-99999999999\" note=\"5\"/></playlistItem>"));
  ASSERT_TRUE(clamped);
  // -99999999999 lies below the 32-bit range and becomes its lowest value, -2147483648.
  EXPECT_EQ(clamped->playlistItemAtIndex(0)->inputMIDIChannel(), std::numeric_limits<int32_t>::min());
}

// Here the items are read from the root element without the document taking over the file. An item
// with an infinite duration is left out and its neighbours stay, whereas `readFromKLDV3Data`
// refuses a whole file for the same fault.
TEST_F(PlaylistXMLTest, DroppedFilesLoseOnlyTheirUnreadableItems) {
  PlaylistDocument document;
  const QByteArray data = fileWithItems(
      "<playlistItem><uniqueID>A</uniqueID></playlistItem>"
      "<playlistItem><durationInSeconds>inf</durationInSeconds></playlistItem>"
      "<playlistItem><uniqueID>B</uniqueID></playlistItem>");
  const auto parsed = PlaylistDocument::tidyXMLDocumentWithData(data, nullptr);
  ASSERT_TRUE(parsed);
  const Items items = document.itemsFromKLDV3RootElement(parsed->document_element());
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1]->uniqueID(), "B");
}

// Damages a full playlist at random in 300 ways. A damaged file may be read or refused, but either
// outcome has its duties: what was read must write a file that reads again, and a refusal must
// give a reason and leave the document empty.
TEST_F(PlaylistXMLTest, CorruptedPlaylistsAreReadOrRefusedCleanly) {
  auto document = fullPlaylist(makeMedia("movie.mov"), makeMedia("second.mov"),
                               [this](const QString& path) { return itemFor(path); });
  const QByteArray good = write(*document);
  int accepted = 0;
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    // Each seed fixes its own damage, so the seed named in a failure is enough to repeat it.
    std::mt19937 random(seed);
    QByteArray data = good;
    const int edits = 1 + int(random() % 4);
    // Cutting at position 0 leaves nothing, and the next edit would then divide by a size of zero;
    // hence the check for empty data.
    for (int e = 0; e < edits && !data.isEmpty(); ++e) {
      const auto at = qsizetype(random() % uint32_t(data.size()));
      switch (random() % 4) {
        case 0:
          // Turns over a single bit of one byte.
          data[at] = char(data[at] ^ char(1 << (random() % 8)));
          break;
        case 1:
          data.truncate(at);
          break;
        case 2:
          data.insert(at, char(random() % 256));
          break;
        default:
          // Puts a whole item with undecodable thumbnail text at a random place, which may be
          // inside another element or in the middle of a tag.
          data.insert(at, QByteArray("<playlistItem><thumbnailData>=</thumbnailData></playlistItem>"));
      }
    }
    PlaylistDocument target;
    QString error;
    const bool read = target.readFromKLDV3Data(data, &error);
    if (read) {
      ++accepted;
      // What was accepted writes out as a playlist that reads again.
      PlaylistDocument again;
      EXPECT_TRUE(again.readFromKLDV3Data(write(target), &error)) << "seed " << seed << ": " << error.toStdString();
    } else {
      EXPECT_FALSE(error.isEmpty()) << "seed " << seed;
      EXPECT_EQ(target.playlistItemsCount(), 0u) << "seed " << seed;
    }
  }
  // If every file were refused, the check of reading again would never have run.
  EXPECT_GT(accepted, 0);
}

// The extension decides which format is looked for and the content has to confirm it; neither is
// enough alone.
TEST_F(PlaylistXMLTest, FilesAreClassifiedByExtensionAndContent) {
  PlaylistDocument document;
  const QByteArray xml = write(document);
  // A property list with the two dictionaries that the cases vary: the settings of the document
  // and its first clip.
  const auto plist = [](const QString& settings, const QString& clip) {
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                          "<key>Document Settings</key><dict>%1</dict><key>Clip 0</key><dict>%2</dict></dict></plist>")
        .arg(settings, clip)
        .toUtf8();
  };
  struct Case {
    const char* name;
    QByteArray content;
    int32_t expected;
  };
  // The extension counts only in small letters. The first 40 bytes of the XML are the declaration,
  // its line break and a single "<", so no root is left. Among property lists a player name needs
  // a clip with a file path to be KLDVT1, but with a MIDI channel key the list is KLDV2 all the
  // same. A list whose root is an array is unknown.
  const Case cases[] = {
      {"list.xpls", xml, PlaylistDocumentFormatXML},
      {"blank.xpls", "<playlistDocument> </playlistDocument>", PlaylistDocumentFormatXML},
      {"caps.XPLS", xml, PlaylistDocumentFormatUnknown},
      {"broken.xpls", xml.left(40), PlaylistDocumentFormatUnknown},
      {"l1.vpls", plist("<key>NodeAUniqueID</key><string>x</string><key>PlayerName</key><string>p</string>", ""),
       PlaylistDocumentFormatKLDL1},
      {"v2.vpls", plist("<key>MIDI Channel for Button 0</key><integer>1</integer>", ""), PlaylistDocumentFormatKLDV2},
      {"vt1.vpls", plist("<key>PlayerName</key><string>p</string>", "<key>File Path</key><string>/a</string>"),
       PlaylistDocumentFormatKLDVT1},
      {"vt1nopath.vpls", plist("<key>PlayerName</key><string>p</string>", ""), PlaylistDocumentFormatUnknown},
      // Any other property list is a KLDV2 playlist, as the document opens it.
      {"loop.vpls", plist("<key>Loop</key><true/>", ""), PlaylistDocumentFormatKLDV2},
      {"v2 naming a player.vpls",
       plist("<key>MIDI Channel for Button 0</key><integer>1</integer><key>PlayerName</key><string>p</string>", ""),
       PlaylistDocumentFormatKLDV2},
      {"array.vpls", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>", PlaylistDocumentFormatUnknown},
      {"text.vpls", "not a property list", PlaylistDocumentFormatUnknown},
      {"list.txt", xml, PlaylistDocumentFormatUnknown},
  };
  for (const Case& c : cases) {
    QFile file(folder + "/" + c.name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(c.content);
    // Closed before the check, because the classification opens the file by its path and must find
    // the content written out.
    file.close();
    EXPECT_EQ(PlaylistDocument::playlistDocumentFormatAtPath(file.fileName()), c.expected) << c.name;
  }
  EXPECT_EQ(PlaylistDocument::playlistDocumentFormatAtPath(folder + "/absent.xpls"), PlaylistDocumentFormatUnknown);
}

// Uses the delegate's base class directly: the fixed forms are its own and need no application
// behind them.
TEST(ShellFormattersTest, DatesAndNumbersHaveTheirFixedForms) {
  ApplicationDelegateProtocol plain;
  // Local time, as the stored dates are; the text has no zone, so a date in UTC would give other
  // digits in most zones.
  const QDateTime date(QDate(2024, 6, 15), QTime(13, 4, 5), Qt::LocalTime);
  EXPECT_EQ(plain.XMLStringWithDate(date), "2024-06-15 13:04:05");
  EXPECT_EQ(plain.dateWithXMLString("2024-06-15 13:04:05"), date);
  EXPECT_FALSE(plain.dateWithXMLString("2024-06-15T13:04:05").isValid());
  EXPECT_FALSE(plain.dateWithXMLString("").isValid());
  // An invalid date gives an empty text and an empty text an invalid date, so "no date" survives
  // being written and read.
  EXPECT_EQ(plain.XMLStringWithDate(QDateTime()), "");
  EXPECT_EQ(plain.stringFromIntegerNumber(-1234567), "-1234567");
  struct Case {
    double value;
    const char* text;
  };
  // At most ten decimals, with the zeros at the end cut but one kept after the point: 0 gives
  // "0.0", and so does 1e-12, which rounds to nothing. The float nearest 3.1415926536 is about
  // 3.14159274101, which rounds to 3.1415927410 and loses its last zero.
  const Case cases[] = {{0, "0.0"}, {0.25, "0.25"}, {-2, "-2.0"}, {3.14159265358979, "3.1415926536"},
                        {double(3.1415926536f), "3.141592741"}, {1e-12, "0.0"}, {123456789.5, "123456789.5"}};
  for (const Case& c : cases) EXPECT_EQ(plain.stringFromRealNumber(c.value), c.text) << c.value;
}

}  // namespace
