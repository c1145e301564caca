// `caldrane-probe playlist`: a playlist document built from command-line items, as one JSON object.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <plist/plist.h>

#include <string>
#include <vector>

#include "ProbeTestSupport.h"

using namespace ProbeTestSupport;

namespace {

// A 3 s movie at 25 frames per second.
const char* const kMovie = "rate_25.mov";

// One run of the playlist command as the tests see it: the whole report in json, with its two
// arrays lifted out so that tests can index them. A report without one of the arrays leaves that
// member empty, which is why tests check the size before they index.
struct Playlist {
  int exitCode = -1;
  QJsonObject json;
  QJsonArray items;
  QJsonArray positions;
};

// Puts the subcommand in front of the arguments and runs the probe. It expects exit code 0, so
// runs that are meant to fail call runProbe directly. The check is an EXPECT because gtest's
// ASSERT macros return without a value and cannot be used in a function that returns one.
Playlist playlist(const QStringList& arguments) {
  const ProgramRun run = runProbe(QStringList{"playlist"} + arguments);
  Playlist result{run.exitCode, jsonOf(run), {}, {}};
  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
  result.items = result.json["items"].toArray();
  result.positions = result.json["positions"].toArray();
  return result;
}

// An index past the end does not crash: QJsonArray::at gives an undefined value and toObject turns
// that into an empty object, whose fields then read as "", 0 or false.
QJsonObject item(const Playlist& list, int index) { return list.items.at(index).toObject(); }

// Gathers one numeric field over the items in list order. A missing or non-numeric field comes out
// as 0, so a 0 in an expected column does not prove that the key is there.
std::vector<double> column(const Playlist& list, const char* key) {
  std::vector<double> values;
  for (const QJsonValue& value : list.items) values.push_back(value.toObject()[key].toDouble());
  return values;
}

// An index in the report: -1 for null.
int indexOf(const QJsonValue& value) { return value.isNull() ? -1 : value.toInt(-2); }

// Only builds the path. The file is not created, so the name is free to stand for a clip that has
// gone away.
QString missingFile() { return TestSupport::makeTempDir("playlist") + "/Gone Clip.mov"; }

}  // namespace

// An item written as "=10" has a duration and no file, hence the empty display names. Durations
// 10, 20 and 30 give starts 0, 10 and 30. nextStop is the time from an item's start to the next
// halt: item 0 runs through item 1, which stops, so 10 + 20 = 30; item 1 halts after its own 20;
// item 2 runs its 30 to the end of the list.
TEST(ProbePlaylist, ChainedItemsStartInTurnAndRunToTheNextStop) {
  const Playlist list = playlist({"--chain", "=10", "=20#stop", "=30", "--position", "35"});
  EXPECT_TRUE(list.json["chain"].toBool());
  EXPECT_FALSE(list.json["loop"].toBool());
  EXPECT_FALSE(list.json["cue"].toBool());
  EXPECT_DOUBLE_EQ(list.json["duration"].toDouble(), 60.0);
  ASSERT_EQ(list.items.size(), 3);
  EXPECT_EQ(column(list, "start"), (std::vector<double>{0, 10, 30}));
  EXPECT_EQ(column(list, "nextStop"), (std::vector<double>{30, 20, 30}));
  EXPECT_EQ(column(list, "duration"), (std::vector<double>{10, 20, 30}));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(item(list, i)["index"].toInt(), i);
    EXPECT_EQ(item(list, i)["displayName"].toString(), "");
    EXPECT_EQ(item(list, i)["status"].toString(), "valid");
  }
  EXPECT_EQ(item(list, 1)["mode"].toString(), "stop");
  EXPECT_EQ(item(list, 0)["mode"].toString(), "normal");
  EXPECT_EQ(indexOf(item(list, 0)["next"]), 1);
  // A stop item has no automatic successor even in a chained list, while forcedNext still names
  // the neighbour that a manual step would reach.
  EXPECT_EQ(indexOf(item(list, 1)["next"]), -1);
  EXPECT_EQ(indexOf(item(list, 1)["forcedNext"]), 2);
  EXPECT_EQ(indexOf(item(list, 1)["forcedPrevious"]), 0);
  // list is const, so a key missing from json reads as undefined rather than null and indexOf
  // gives -2. A missing "first" therefore cannot pass for "no item", which is -1.
  EXPECT_EQ(indexOf(list.json["first"]), 0);
  EXPECT_EQ(indexOf(list.json["last"]), 2);
  ASSERT_EQ(list.positions.size(), 1);
  // Item 2 starts at 30, so position 35 lies 35 - 30 = 5 s into it.
  const QJsonObject found = list.positions.at(0).toObject();
  EXPECT_DOUBLE_EQ(found["position"].toDouble(), 35.0);
  EXPECT_EQ(indexOf(found["item"]), 2);
  EXPECT_DOUBLE_EQ(found["offset"].toDouble(), 5.0);
}

// Without a suffix the status follows the file: readable is valid, absent is offline, present but
// unreadable is invalid. A "!status" suffix overrides that in both directions, as items 3 and 4
// show.
TEST(ProbePlaylist, FileItemsTakeTheReadersDurationAndAStatusByWhatIsThere) {
  const QString movie = mediaFixture(kMovie);
  const QString gone = missingFile();
  const Playlist list = playlist({movie, gone, mediaFixture("notmovie.mov"), gone + "!valid", movie + "!offline"});
  ASSERT_EQ(list.items.size(), 5);
  // The info command supplies the reference value, so the exact comparisons below hold whatever
  // the reader's precise figure is. Only the check against 3 s needs a tolerance.
  const double readerDuration = jsonOf(runProbe({"info", movie}))["duration"].toDouble();
  EXPECT_NEAR(readerDuration, 3.0, 0.05);

  EXPECT_EQ(item(list, 0)["displayName"].toString(), "rate_25");
  EXPECT_EQ(item(list, 0)["status"].toString(), "valid");
  EXPECT_DOUBLE_EQ(item(list, 0)["duration"].toDouble(), readerDuration);
  EXPECT_EQ(item(list, 1)["displayName"].toString(), "Gone Clip");
  EXPECT_EQ(item(list, 1)["status"].toString(), "offline");
  EXPECT_DOUBLE_EQ(item(list, 1)["duration"].toDouble(), 0.0);
  EXPECT_EQ(item(list, 2)["status"].toString(), "invalid");
  EXPECT_EQ(item(list, 3)["status"].toString(), "valid");
  EXPECT_EQ(item(list, 4)["status"].toString(), "offline");
  // Forcing an item offline changes its status but not its duration, since the movie is still
  // there to be read.
  EXPECT_DOUBLE_EQ(item(list, 4)["duration"].toDouble(), readerDuration);
  EXPECT_EQ(indexOf(list.json["first"]), 0);
  // The last playable item goes by status, not by the disk: item 3 has no file but is marked
  // valid, and item 4 has a file but is marked offline.
  EXPECT_EQ(indexOf(list.json["last"]), 3);
}

// Both invalid and offline items are passed over, yet all reported indices still count every item
// in the list. Items 1 and 3 are the playable ones, so each is the other's neighbour across the
// invalid item 2.
TEST(ProbePlaylist, ItemsThatCannotPlayAreSkipped) {
  const Playlist list =
      playlist({"--chain", "=10!invalid", "=20", "=30!invalid", "=40", "=50!offline", "--position", "5"});
  ASSERT_EQ(list.items.size(), 5);
  EXPECT_EQ(indexOf(list.json["first"]), 1);
  EXPECT_EQ(indexOf(list.json["last"]), 3);
  EXPECT_EQ(indexOf(item(list, 1)["next"]), 3);
  EXPECT_EQ(indexOf(item(list, 3)["next"]), -1);
  EXPECT_EQ(indexOf(item(list, 1)["forcedNext"]), 3);
  EXPECT_EQ(indexOf(item(list, 3)["forcedPrevious"]), 1);
  EXPECT_EQ(indexOf(item(list, 1)["forcedPrevious"]), -1);
  // Positions count the playable items only.
  const QJsonObject found = list.positions.at(0).toObject();
  // Item 0 would also cover 5 s if its 10 s counted, and with the same offset, so the index is
  // what shows that the skipped item takes no time.
  EXPECT_EQ(indexOf(found["item"]), 1);
  EXPECT_DOUBLE_EQ(found["offset"].toDouble(), 5.0);
}

// The suffix is "@in:out" and either side may be left empty, which means the media's own start or
// end. For a movie of 3 s, "@0.5:2.5" gives 2, "@1:" gives 2 and "@:1.5" gives 1.5. The last item
// shows the order when suffixes are combined: points, then mode, then status.
TEST(ProbePlaylist, InAndOutPointsCutTheDuration) {
  const QString movie = mediaFixture(kMovie);
  const Playlist list = playlist({movie + "@0.5:2.5", movie + "@1:", movie + "@:1.5", movie + "@1:#loop!valid"});
  ASSERT_EQ(list.items.size(), 4);
  const double media = jsonOf(runProbe({"info", movie}))["duration"].toDouble();
  EXPECT_DOUBLE_EQ(item(list, 0)["duration"].toDouble(), 2.0);
  EXPECT_DOUBLE_EQ(item(list, 1)["duration"].toDouble(), media - 1.0);
  EXPECT_DOUBLE_EQ(item(list, 2)["duration"].toDouble(), 1.5);
  EXPECT_DOUBLE_EQ(item(list, 3)["duration"].toDouble(), media - 1.0);
  EXPECT_EQ(item(list, 3)["mode"].toString(), "loop");
  EXPECT_DOUBLE_EQ(item(list, 1)["start"].toDouble(), 2.0);
  EXPECT_DOUBLE_EQ(list.json["duration"].toDouble(), 2.0 + (media - 1.0) + 1.5 + (media - 1.0));
}

// The list is 60 s long, so 65 wraps to 5 s into item 0. A negative position is not wrapped: -3
// stays with item 0 at offset -3, where wrapping would give 57, which is 27 s into item 2.
TEST(ProbePlaylist, PositionsRepeatThePlaylistAndMayComeBeforeIt) {
  const Playlist list = playlist({"=10", "=20", "=30", "--position", "65", "--position", "-3"});
  ASSERT_EQ(list.positions.size(), 2);
  const QJsonObject later = list.positions.at(0).toObject();
  EXPECT_DOUBLE_EQ(later["position"].toDouble(), 65.0);
  EXPECT_EQ(indexOf(later["item"]), 0);
  EXPECT_DOUBLE_EQ(later["offset"].toDouble(), 5.0);
  const QJsonObject before = list.positions.at(1).toObject();
  EXPECT_DOUBLE_EQ(before["position"].toDouble(), -3.0);
  EXPECT_EQ(indexOf(before["item"]), 0);
  EXPECT_DOUBLE_EQ(before["offset"].toDouble(), -3.0);
}

TEST(ProbePlaylist, CueHoldsTheLastFrameOfItemsThatDoNotLoop) {
  const Playlist list = playlist({"--cue", "=10", "=20#loop"});
  EXPECT_TRUE(list.json["cue"].toBool());
  EXPECT_TRUE(item(list, 0)["holdLastFrame"].toBool());
  EXPECT_FALSE(item(list, 1)["holdLastFrame"].toBool());
  // A looping item is its own successor, so next points back to index 1.
  EXPECT_EQ(indexOf(item(list, 1)["next"]), 1);
}

// The as-run line of a search that finds nothing goes to the log, never into the report.
TEST(ProbePlaylist, NothingPlayableStillPrintsOneObject) {
  // Called directly rather than through playlist(), because the raw output is needed for the line
  // count at the end.
  const ProgramRun run = runProbe({"playlist", "=5!invalid", "--position", "3"});
  EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
  const QJsonObject json = jsonOf(run);
  // Since json is const, isNull fails for an absent key. The report must carry these keys with an
  // explicit null.
  EXPECT_TRUE(json["first"].isNull());
  EXPECT_TRUE(json["last"].isNull());
  const QJsonObject found = json["positions"].toArray().at(0).toObject();
  EXPECT_DOUBLE_EQ(found["position"].toDouble(), 3.0);
  EXPECT_TRUE(found["item"].isNull());
  EXPECT_TRUE(found["offset"].isNull());
  // One newline means the object is printed compactly on a single line with nothing else on
  // standard output.
  EXPECT_EQ(run.out.count('\n'), 1) << run.out.toStdString();
}

struct RefusedCase {
  // Becomes the last part of the test's name, so it must be unique in the suite and hold only
  // letters, digits and underscores, as gtest requires.
  const char* name;
  QStringList arguments;
};

class ProbePlaylistRefuses : public ::testing::TestWithParam<RefusedCase> {};

// A refused command line gives exit code 2, nothing on standard output and one line on standard
// error that begins with the subcommand. A file that cannot be read gives 1 instead.
TEST_P(ProbePlaylistRefuses, ABadCommandLineWithOneLine) {
  const ProgramRun run = runProbe(QStringList{"playlist"} + GetParam().arguments);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
  EXPECT_TRUE(run.err.startsWith("playlist: ")) << run.err.toStdString();
  EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
}

// Mode and status words are matched with their case. The clip.mov cases are refused for their
// points and not for the file, as a missing file merely yields an offline item. "@3" lacks the
// colon that even a one-sided range needs.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ProbePlaylistRefuses,
    ::testing::Values(RefusedCase{"UnknownMode", {"=10#sometimes"}},
                      RefusedCase{"ModeInOtherCase", {"=10#Stop"}},
                      RefusedCase{"UnknownStatus", {"=10!broken"}},
                      RefusedCase{"StatusInOtherCase", {"=10!Valid"}},
                      RefusedCase{"NoItems", {}},
                      RefusedCase{"OnlyOptions", {"--chain", "--loop", "--position", "3"}},
                      RefusedCase{"BadDuration", {"=ten"}},
                      RefusedCase{"NegativeDuration", {"=-5"}},
                      RefusedCase{"OutBeforeIn", {"clip.mov@3:1"}},
                      RefusedCase{"OnePoint", {"clip.mov@3"}},
                      RefusedCase{"PositionWithoutValue", {"=10", "--position"}},
                      RefusedCase{"PositionNotANumber", {"=10", "--position", "soon"}},
                      RefusedCase{"UnknownOption", {"--shuffle", "=10"}}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

// The QFile is closed and flushed when it goes out of scope on return, so the data is complete on
// disk before a probe process opens the path.
QString writeFile(const QString& name, const QByteArray& data) {
  const QString path = TestSupport::makeTempDir("playlist-file") + "/" + name;
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(data);
  return path;
}

// An older playlist in the XML form of property lists: its settings mark it as of the generation
// with MIDI buttons; clip 0's file is unchanged since it was stored, clip 1 has no out point stored.
QByteArray olderPlaylist(const QString& media) {
  // The three-argument arg() replaces all markers in one pass, so a percent sign inside a path is
  // not taken for a marker. The date is converted to UTC because property list dates are written
  // with a trailing Z, and Qt::ISODate leaves out the milliseconds.
  return QStringLiteral(
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
             "<plist version=\"1.0\"><dict>\n"
             "<key>Document Settings</key><dict><key>MIDI Channel for Button 0</key><integer>1</integer>"
             "<key>Chain</key><true/></dict>\n"
             "<key>Clip 0</key><dict><key>File Name</key><string>Opener</string><key>File Path</key><string>%1</string>"
             "<key>Last Modification Date</key><date>%3</date>"
             "<key>File Duration</key><real>3</real><key>In Point</key><real>1</real><key>Out Point</key><real>2.5</real>"
             "<key>Duration</key><real>1.5</real><key>Volume</key><real>0.5</real><key>Playback Mode</key><integer>4</integer>"
             "</dict>\n"
             "<key>Clip 1</key><dict><key>File Name</key><string>Gone</string><key>File Path</key><string>%2</string>"
             "<key>File Duration</key><real>7</real><key>Duration</key><real>7</real></dict>\n"
             "</dict></plist>\n")
      .arg(media, missingFile(), QFileInfo(media).lastModified().toUTC().toString(Qt::ISODate))
      .toUtf8();
}

}  // namespace

// A written XML playlist reads back with its items' stored fields, as the current format.
TEST(ProbePlaylistFile, WritesAndReadsAnXMLPlaylist) {
  // The list is built and written in one run and read in another, so nothing but the file can
  // carry the fields across.
  const QString file = TestSupport::makeTempDir("playlist-file") + "/Show.xpls";
  const Playlist built =
      playlist({"--chain", "--write", file, mediaFixture(kMovie) + "@0.5:2#loop", "=4#stop"});
  ASSERT_EQ(built.items.size(), 2);
  const Playlist read = playlist({"--read", file});
  EXPECT_EQ(read.json["format"].toString().toStdString(), "XML");
  EXPECT_FALSE(read.json["isConverted"].toBool());
  EXPECT_TRUE(read.json["chain"].toBool());
  ASSERT_EQ(read.items.size(), 2);
  const QJsonObject first = item(read, 0);
  EXPECT_EQ(first["path"].toString(), mediaFixture(kMovie));
  EXPECT_DOUBLE_EQ(first["inPoint"].toDouble(), 0.5);
  EXPECT_DOUBLE_EQ(first["outPoint"].toDouble(), 2.0);
  EXPECT_EQ(first["mode"].toString().toStdString(), "loop");
  EXPECT_FALSE(first["isLiveClip"].toBool());
  // first is const, so the key must be present and null; leaving it out would fail here.
  EXPECT_TRUE(first["liveSourceName"].isNull());
  // 36 characters is a UUID in its hyphenated form without braces: 32 hex digits and 4 hyphens.
  EXPECT_EQ(first["uniqueID"].toString().size(), 36);
  EXPECT_TRUE(item(read, 1)["inPoint"].isNull());
  EXPECT_EQ(item(read, 1)["mode"].toString().toStdString(), "stop");

  const ProgramRun scan = runProbe({"scan", file});
  ASSERT_EQ(scan.exitCode, 0) << scan.err.toStdString();
  const QJsonObject figures = jsonOf(scan);
  EXPECT_TRUE(figures["containsLoopingClip"].toBool());
  // Only the presence of the two figures is checked here, not their values.
  EXPECT_TRUE(figures.contains("duration") && figures.contains("missingItems"));
}

// Older playlists open converted, with what their generation stores.
TEST(ProbePlaylistFile, ReadsOlderPlaylistsAsConverted) {
  const QString older = writeFile("Old Show.vpls", olderPlaylist(mediaFixture(kMovie)));
  const Playlist read = playlist({"--read", older});
  EXPECT_EQ(read.json["format"].toString().toStdString(), "KLDV2");
  EXPECT_TRUE(read.json["isConverted"].toBool());
  ASSERT_EQ(read.items.size(), 2);
  EXPECT_EQ(item(read, 0)["displayName"].toString().toStdString(), "Opener");
  EXPECT_DOUBLE_EQ(item(read, 0)["inPoint"].toDouble(), 1.0);
  EXPECT_DOUBLE_EQ(item(read, 0)["outPoint"].toDouble(), 2.5);
  EXPECT_DOUBLE_EQ(item(read, 0)["audioVolume"].toDouble(), 0.5);
  // No out point stored: none, rather than one at 0 s.
  EXPECT_TRUE(item(read, 1)["outPoint"].isNull());
  EXPECT_EQ(item(read, 1)["status"].toString().toStdString(), "offline");

  const ProgramRun scan = runProbe({"scan", older});
  ASSERT_EQ(scan.exitCode, 0) << scan.err.toStdString();
  const QJsonObject figures = jsonOf(scan);
  EXPECT_TRUE(figures["containsLoopingClip"].toBool());
  // Clip 1 is the missing one. The items are printed on failure so that the scan's count can be
  // compared with the statuses the playlist command gave.
  EXPECT_EQ(figures["missingItems"].toInt(), 1) << scan.out.toStdString() << " " << QJsonDocument(read.items).toJson().toStdString();

  // The lines end differently on purpose, one in CRLF and one in LF. The path comparison below
  // would fail if the carriage return stayed on the first path. The list also counts as converted,
  // like the older property lists.
  const QString text = writeFile("list.txt", (mediaFixture(kMovie) + "\r\n" + missingFile() + "\n").toUtf8());
  const Playlist lines = playlist({"--read", text});
  EXPECT_EQ(lines.json["format"].toString().toStdString(), "text");
  EXPECT_TRUE(lines.json["isConverted"].toBool());
  ASSERT_EQ(lines.items.size(), 2);
  EXPECT_EQ(item(lines, 0)["path"].toString(), mediaFixture(kMovie));
}

// Every older generation, in the XML and the binary encoding of property lists: the settings key
// that marks the generation, a clip of the file and a clip whose file is gone.
struct GenerationCase {
  const char* format;
  // This and the fields below, format aside, are dictionary keys and not values. The settings key
  // is stored with a dummy string.
  const char* settings;
  const char* name;
  const char* path;
  const char* duration;
};

QByteArray generationPlaylist(const GenerationCase& c, const QString& media, bool binary) {
  // Markers 1, 2 and 5 take the key names of the generation, 3 and 4 the values. arg() returns a
  // new string and leaves the template as it is, so it can be filled once for each clip.
  const QString clip = QStringLiteral("<dict><key>%1</key><string>%3</string><key>%2</key><string>%4</string>"
                                      "<key>%5</key><real>3</real></dict>");
  const QString xml =
      QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                     "<key>Document Settings</key><dict><key>%1</key><string>x</string></dict>"
                     "<key>Clip 0</key>%2<key>Clip 1</key>%3</dict></plist>\n")
          .arg(c.settings, clip.arg(c.name, c.path, "Opener", media, c.duration),
               clip.arg(c.name, c.path, "Gone", missingFile(), c.duration));
  const QByteArray text = xml.toUtf8();
  if (!binary) return text;
  // The binary form is made by parsing the XML text and writing the same tree out again, so both
  // encodings hold identical content.
  plist_t root = nullptr;
  plist_from_xml(text.constData(), uint32_t(text.size()), &root);
  EXPECT_NE(root, nullptr);
  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(root, &bytes, &length);
  // The length is passed because binary data may contain zero bytes. QByteArray copies the buffer,
  // so it can be released straight after, with libplist's own function since libplist allocated
  // it.
  QByteArray data(bytes, qsizetype(length));
  plist_to_bin_free(bytes);
  plist_free(root);
  // The signature at the start of every binary property list of this version, which shows that the
  // test does not feed XML twice.
  EXPECT_TRUE(data.startsWith("bplist00"));
  return data;
}

TEST(ProbePlaylistFile, ReadsAndScansEveryOlderGenerationInBothEncodings) {
  // The first two generations use the same clip keys, so the settings key alone tells them apart.
  // The third also renames the clip keys.
  const GenerationCase cases[] = {
      {"KLDV2", "MIDI Channel for Button 0", "File Name", "File Path", "Duration"},
      {"KLDVT1", "PlayerName", "File Name", "File Path", "Duration"},
      {"KLDL1", "NodeAUniqueID", "clipInfoDisplayName", "clipInfoAbsolutePathToMediaItem",
       "clipInfoDurationInSeconds"},
  };
  for (const GenerationCase& c : cases) {
    for (const bool binary : {false, true}) {
      // Names the generation and encoding in any failure below. The three generations in two
      // encodings give six passes, and a failed ASSERT ends the whole test rather than just its
      // pass.
      SCOPED_TRACE(std::string(c.format) + (binary ? " binary" : " XML"));
      const QString file = writeFile("Old.vpls", generationPlaylist(c, mediaFixture(kMovie), binary));
      const Playlist read = playlist({"--read", file});
      EXPECT_EQ(read.json["format"].toString().toStdString(), c.format);
      EXPECT_TRUE(read.json["isConverted"].toBool());
      ASSERT_EQ(read.items.size(), 2);
      EXPECT_EQ(item(read, 0)["displayName"].toString().toStdString(), "Opener");
      EXPECT_EQ(item(read, 0)["path"].toString(), mediaFixture(kMovie));
      EXPECT_EQ(item(read, 1)["displayName"].toString().toStdString(), "Gone");
      EXPECT_EQ(item(read, 1)["status"].toString().toStdString(), "offline");

      const ProgramRun scan = runProbe({"scan", file});
      ASSERT_EQ(scan.exitCode, 0) << scan.err.toStdString();
      const QJsonObject figures = jsonOf(scan);
      EXPECT_EQ(figures["missingItems"].toInt(), 1) << scan.out.toStdString();
      // A clip whose file is gone must not turn the total into null.
      EXPECT_TRUE(figures["duration"].isDouble()) << scan.out.toStdString();
    }
  }
}

// Covers one unreadable file for each kind of reader: XML that ends with its elements open, text
// that is no property list, and a path list that is not UTF-8. In the last, the byte E9 announces
// a three-byte character but a full stop follows.
TEST(ProbePlaylistFile, NamesAFileItCannotRead) {
  struct Case {
    const char* name;
    QByteArray data;
  };
  const Case cases[] = {{"Broken.xpls", "<playlistDocument><playlistItem>"},
                        {"Broken.vpls", "not a property list"},
                        {"Latin.txt", "/media/caf\xe9.mov\n"}};
  for (const Case& c : cases) {
    const QString file = writeFile(c.name, c.data);
    const ProgramRun run = runProbe({"playlist", "--read", file});
    EXPECT_EQ(run.exitCode, 1) << c.name;
    EXPECT_TRUE(run.err.contains(("playlist: cannot read " + file).toUtf8())) << run.err.toStdString();
  }
  // Leaving out scan's file is a command line error, so 2. A well-formed command line naming a
  // file that does not exist gives 1, the same code as unreadable content.
  EXPECT_EQ(runProbe({"scan"}).exitCode, 2);
  EXPECT_EQ(runProbe({"playlist", "--read", missingFile()}).exitCode, 1);
}
