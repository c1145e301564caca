// The older playlists: the three property-list generations in binary and XML encodings, text
// playlists and their lines, the conversion to an unsaved XML playlist, what malformed files do,
// the live item's older initialisers, the settings dictionary and the resume-playback cache.
#include "ApplicationDelegateProtocol.h"
#include "FileDatePrefetch.h"
#include "LivePlaylistItem.h"
#include "PlaylistDocument.h"
#include "PlaylistItem.h"
#include "PropertyList.h"
#include "RecordingDocument.h"
#include "ResumePlaybackCache.h"
#include "RecordingPlaylistWindow.h"
#include "StringAdditions.h"
#include "UndoManager.h"

#include "ScriptedAlertPresenter.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <limits>
#include <cstring>
#include <map>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <ostream>
#include <random>
#include <string>
#include <vector>

// Property lists and lines of text are built in memory, read into a recording document, and the
// resulting items and settings are compared as flat strings or field by field. The fixture makes
// media files with known modification times, registers an application delegate and a window
// factory, and then opens a document holding one item, so a refused read can be told from a read
// that replaced the list. The same property lists feed the opening, conversion and corruption
// tests, in binary and in XML. The cache tests go through the fixture's delegate, whose path lies
// in the test's own folder, and wait for the shared cache before they look at the file.
[[maybe_unused]] static void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
// Both printers stand at global scope, beside the Qt types they take, because gtest finds them by
// argument-dependent lookup. Inside the unnamed namespace below they would not be found, and a
// failed comparison would print the strings in a far less readable form.
[[maybe_unused]] static void PrintTo(const QStringList& list, std::ostream* os) {
  *os << '[' << list.join(QStringLiteral(" | ")).toStdString() << ']';
}

namespace {

using Items = PlaylistDocument::Items;

// Its own resume-cache path, so that a test sees exactly what was written.
class CacheApplication : public ApplicationDelegateProtocol {
 public:
  // Filled in by SetUp, once the temporary folder is known. The cache tests read this same path
  // back, so writer and reader agree without going through the user's real cache folder.
  QString cachePath;
  QString resumePlaybackCacheFilePath() override { return cachePath; }
};

// Seconds since the epoch of the media files' modification times.
constexpr int64_t kMediaTime = 1700000000;

// The date the property lists store. It equals the time of a.mov and c.mov exactly and lies 0.7 s
// before that of b.mov, which is how the tests tell an unchanged file from one whose time has a
// fraction.
QDateTime mediaDate() { return QDateTime::fromSecsSinceEpoch(kMediaTime, Qt::UTC); }

// Chosen per case, so that one map is read in both forms and has to give one result.
enum class Encoding { Binary, XML };

// The two branches take the same map, so a case that passes in one encoding and fails in the other
// points at the property-list code and not at the playlist's keys.
QByteArray encode(const QVariantMap& propertyList, Encoding encoding) {
  return encoding == Encoding::Binary ? PropertyList::binaryDataWithValue(propertyList)
                                      : PropertyList::xmlDataWithValue(propertyList);
}

// One line per item with the fields the formats fill.
QString rowOf(const PlaylistItem& item, const QString& mediaDir) {
  // The temporary folder's name is not known in advance, so the path is cut to the part below it:
  // mediaDir/a.mov becomes a.mov, which a fixed expected row can hold. A path outside the folder
  // stays whole.
  QString path = item.mediaFilePath();
  if (path.startsWith(mediaDir + u'/')) path = path.mid(mediaDir.size() + 1);
  // A dash stands for "no point", which keeps it apart from a stored point at 0. Numbers use
  // QString's default of six significant digits, so 1.5 prints as 1.5 and 10.0 as 10.
  auto point = [](bool has, double seconds) { return has ? QString::number(seconds) : QStringLiteral("-"); };
  const QRectF rect = item.displayRect();
  // QString::arg fills the lowest marker still left, so the calls below must keep the order of the
  // numbers. A text that itself held a marker such as %3 would be filled by a later call; the
  // fixtures' names have none. For the logo and the codecs a null string prints as none and an
  // empty one as nothing, a difference the expected rows rely on.
  return QStringLiteral("%1 path=%2 status=%3/%4 media=%5 in=%6 out=%7 dur=%8 mode=%9 logo=%10:%11 rev=%12 vol=%13 "
                        "midi=%14/%15 rect=%16,%17,%18x%19 thumb=%20 lang=%21 meta=%22 actions=%23 codecs=%24/%25 "
                        "fps=%26")
      .arg(item.displayName(), path.isEmpty() ? QStringLiteral("none") : path)
      .arg(item.validationStatus())
      .arg(item.validationErrorReason())
      .arg(item.mediaFileDurationInSeconds())
      .arg(point(item.hasInPoint(), item.inPointInSeconds()), point(item.hasOutPoint(), item.outPointInSeconds()))
      .arg(item.durationInSeconds())
      .arg(item.playbackMode())
      .arg(item.logoIsEnabled() ? "on" : "off", item.logoFilename().isNull() ? QStringLiteral("none") : item.logoFilename())
      .arg(item.reverseFieldOrder() ? "yes" : "no")
      .arg(item.audioVolume())
      .arg(item.inputMIDIChannel())
      .arg(item.inputMIDINote())
      .arg(rect.x())
      .arg(rect.y())
      .arg(rect.width())
      .arg(rect.height())
      .arg(QString::fromLatin1(item.thumbnailData().toHex()))
      .arg(item.availableAudioLanguages().value_or(QStringList()).join(u','))
      .arg(item.metadataAsString())
      .arg(item.actions().size())
      .arg(item.videoCodecDescription().isNull() ? QStringLiteral("none") : item.videoCodecDescription(),
           item.audioCodecDescription().isNull() ? QStringLiteral("none") : item.audioCodecDescription())
      .arg(item.framesPerSecond());
}

// The two identifiers come last on purpose: a document's own ID differs from run to run, and a
// test can then cut the string at " id=" and compare the rest with a constant.
QString settingsOf(const PlaylistDocument& document) {
  const QRectF frame = document.restoredWindowFrame();
  return QStringLiteral("loop=%1 chain=%2 cue=%3 thumbs=%4 counters=%5/%6 frame=%7,%8,%9x%10 id=%11 player=%12")
      .arg(document.loop())
      .arg(document.chain())
      .arg(document.cueMode())
      .arg(document.showThumbnails())
      .arg(document.leftCounterMode())
      .arg(document.rightCounterMode())
      .arg(frame.x())
      .arg(frame.y())
      .arg(frame.width())
      .arg(frame.height())
      .arg(document.uniqueID(), document.playerUniqueID().isNull() ? QStringLiteral("none") : document.playerUniqueID());
}

// The property-list builders are public because generationCases, a free function, takes their
// addresses. They are members because the paths they store depend on mediaDir, which is known once
// SetUp has run.
class OlderFormatsTest : public ::testing::Test {
 protected:
  // The order matters: the folder comes first because the media and cache paths are built from it,
  // and the delegate and the window factory are in place before makeDocument makes the first
  // document's window.
  void SetUp() override {
    mediaDir = TestSupport::makeTempDir(QStringLiteral("older-formats"));
    // An unchanged file; one whose time carries a fraction of a second; one that changed.
    makeMedia(QStringLiteral("a.mov"), 0);
    // 700000000 ns is 0.7 s, so the file's time is 1700000000.7 while the playlists store
    // 1700000000. The file must still count as unchanged, since older playlists keep whole seconds
    // in their dates.
    makeMedia(QStringLiteral("b.mov"), 700000000);
    // Created with the same time as a.mov. It counts as changed in the KLDVT1 list because that
    // list stores a date one hour earlier.
    makeMedia(QStringLiteral("c.mov"), 0);
    application.cachePath = mediaDir + QStringLiteral("/resume.plist");
    ApplicationDelegateProtocol::setApplicationDelegate(&application);
    PlaylistDocument::setWindowControllerFactory(
        [](PlaylistDocument&) { return std::make_shared<RecordingPlaylistWindow>(); });
    document = makeDocument();
  }
  // The document goes first, while the delegate and the factory it was made with are still
  // registered. The delegate is a member of the fixture, so its registration must be gone before
  // the fixture is destroyed. Draining the queue last keeps leftover work from running in the next
  // test.
  void TearDown() override {
    document.reset();
    PlaylistDocument::setWindowControllerFactory(nullptr);
    ApplicationDelegateProtocol::setApplicationDelegate(nullptr);
    TestSupport::drainMainQueue();
  }

  // A document opened from "Show.vpls", with its window and one item of its own.
  std::unique_ptr<RecordingDocument> makeDocument() {
    // Show.vpls is just a URL here and no such file is written, so the conversion test can later
    // check that the path still does not exist. The item's file, original.mov, is missing as well;
    // its display name "original" marks a list that was left alone.
    auto made = std::make_unique<RecordingDocument>();
    made->setAlertPresenter(&alerts);
    made->makeWindowControllers();
    made->setFileURL(QUrl::fromLocalFile(mediaDir + QStringLiteral("/Show.vpls")));
    made->setFileType(QStringLiteral("PlaylistDocument"));
    auto original = PlaylistItem::createWithMediaFilePath(media(QStringLiteral("original.mov")));
    made->addClips({original});
    // Adding the item may leave an undo action and a validation behind. Both records are emptied
    // so that the tests see what the read itself caused, such as canUndo() being false after a
    // conversion.
    made->undoManager()->removeAllActions();
    made->validated.clear();
    return made;
  }

  // The ASSERT macros return from the function they stand in, which has to be void. A failure here
  // is reported but does not stop SetUp from going on.
  void makeMedia(const QString& name, long nanoseconds) {
    const QString path = media(name);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The two entries are the access and the modification time, in that order. They are set after
    // the file is closed, so no later write can move the modification time away from kMediaTime.
    const struct timespec times[2] = {{kMediaTime, nanoseconds}, {kMediaTime, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
  }
  QString media(const QString& name) const { return mediaDir + u'/' + name; }

  // Reads the current document, so a test that puts a new one in its place gets the new one's
  // rows.
  QStringList rows() const {
    QStringList list;
    for (const auto& item : document->playlistItems()) list << rowOf(*item, mediaDir);
    return list;
  }


 public:
  // The property lists of the three generations.
  QVariantMap kldv2() const {
    // Show Thumbnails is false because the test starts with thumbnails on: a zero in the result
    // then shows that the key was read. The cue mode has no key here and keeps the value the
    // document had.
    QVariantMap settings{
        {"Loop", true},
        {"Chain", true},
        {"Show Thumbnails", false},
        {"Left Counter Mode", qint64(1)},
        {"Right Counter Mode", qint64(1)},
        // Three of the four window keys: no frame.
        {"Window Origin X", 10.0},
        {"Window Origin Y", 20.0},
        {"Window Size Width", 640.0},
    };
    // Lists are filtered entry by entry: the number 7 drops out of the languages and leaves en,de,
    // and the text among the actions drops out and leaves one action. There is no Volume key, so
    // the row expects the default of 1. The in point of 2 and the file's 10 s agree with the
    // stored duration of 8.
    QVariantMap clip0{
        {"File Name", "Opener"},
        {"File Path", media("a.mov")},
        {"Last Modification Date", mediaDate()},
        {"File Duration", 10.0},
        {"In Point", 2.0},
        {"Out Point", 10.0},  // the file's duration: no out point
        {"Duration", 8.0},
        {"Thumbnail", QByteArray("\x01\x02", 2)},
        {"Languages", QVariantList{"en", "de", qint64(7)}},
        {"Metadata", QVariantMap{{"show", "News"}}},
        {"Actions", QVariantList{QVariantMap{{"Action Name", "GPI"}, {"Action Time", 1.5}}, "not an action"}},
        {"mediaFileDisplaySize", "{1920, 1080}"},
        {"videoCodecDescription", "ProRes"},
        {"Playback Mode", qint64(2)},
        {"Overlay Logo Path", "logo.png"},
        {"Should Overlay Logo", true},
        {"Reverse Field Order", true},
        {"Horizontal Position", qint64(10)},
        {"Vertical Position", qint64(20)},
        {"Horizontal Size", qint64(320)},
        {"Vertical Size", qint64(180)},
        {"MIDI Channel", qint64(3)},
        {"MIDI Note", qint64(60)},
    };
    // No out point stored; its file's time has a fraction of a second the stored date lacks.
    QVariantMap clip1{
        {"File Name", "Weather"},
        {"File Path", media("b.mov")},
        {"Last Modification Date", mediaDate()},
        {"File Duration", 12.0},
        {"Duration", 12.0},
        {"Volume", 0.5},
        {"Horizontal Size", qint64(320)},  // no height: no rectangle
    };
    // There is no "Clip 2", and reading stops at the first missing number, so this clip must not
    // turn up although its file exists. The list gives two items.
    QVariantMap clip3{{"File Name", "Never"}, {"File Path", media("c.mov")}};
    return QVariantMap{{"Document Settings", settings}, {"Clip 0", clip0}, {"Clip 1", clip1}, {"Clip 3", clip3}};
  }

  // PlayerName in the settings together with a file path in clip 0 is what marks this generation.
  // Its settings spell the window keys as WindowFrame..., unlike the KLDV2 ones.
  QVariantMap kldvt1() const {
    // Show Thumbnails is false here too, but the expected result keeps thumbs=1: a KLDV2 key in a
    // KLDVT1 file must be passed over. The four window keys are all present, so the frame is
    // restored as 5.5,6,800x600.
    QVariantMap settings{
        {"PlayerName", "Player 1"},
        {"Cue", true},
        {"Show Thumbnails", false},  // not a KLDVT1 key
        {"WindowFrameOriginX", 5.5},
        {"WindowFrameOriginY", 6.0},
        {"WindowFrameSizeWidth", 800.0},
        {"WindowFrameSizeHeight", 600.0},
    };
    // An in point of 0 reads as no in point and prints as a dash. The out point of 7 differs from
    // the file's 10 s, so it stays.
    QVariantMap clip0{
        {"File Name", "Opener"},
        {"File Path", media("a.mov")},
        {"Last Modification Date", mediaDate()},
        {"File Duration", 10.0},
        {"In Point", 0.0},
        {"Out Point", 7.0},
        {"Duration", 7.0},
        {"MIDI Note", qint64(61)},
    };
    // The file changed since: nothing stored is kept.
    QVariantMap clip1{
        {"File Name", "Changed"},
        {"File Path", media("c.mov")},
        {"Last Modification Date", mediaDate().addSecs(-3600)},
        {"File Duration", 10.0},
        {"In Point", 1.0},
        {"Out Point", 4.0},
        {"Duration", 3.0},
        {"Thumbnail", QByteArray("\x03", 1)},
        {"Volume", 0.75},
    };
    // The file is gone: offline, the stored values kept.
    QVariantMap clip2{
        {"File Name", "Gone"},
        {"File Path", media("gone.mov")},
        {"File Duration", 9.0},
        {"In Point", 1.0},
        {"Out Point", 9.0},
        {"Duration", 8.0},
    };
    // For clip 1, whose stored date is an hour old, the expected row loses the duration, both edit
    // points and the thumbnail but keeps the name and the volume of 0.75. For clip 2 the out point
    // of 9 equals the file's duration, so it reads as none although the other values are kept.
    return QVariantMap{{"Document Settings", settings}, {"Clip 0", clip0}, {"Clip 1", clip1}, {"Clip 2", clip2}};
  }

  // Clips of this generation use clipInfo... keys and keep the playback mode, logo, field order
  // and volume as an inner dictionary, mostly as words that must be turned into values.
  QVariantMap kldl1() const {
    // NodeAUniqueID marks this generation and becomes the player's ID. PlaylistUniqueID replaces
    // the document's own ID, so this is the one generation here whose expected settings name an
    // ID.
    QVariantMap settings{
        {"NodeAUniqueID", "node-A"},
        {"PlaylistUniqueID", "playlist-1"},
        {"Loop", qint64(1)},  // a number read by its value
        {"WindowFrameOriginX", 1.0},
        {"WindowFrameOriginY", 2.0},
        {"WindowFrameSizeWidth", 300.0},
        {"WindowFrameSizeHeight", 200.0},
    };
    // The stored date matches the file, so the item counts as checked on reading (status 2) and,
    // having a thumbnail, needs no validation. "Stop At End" becomes mode 1, "None" turns the logo
    // off and "Reversed" sets the field order. The duration of 8.5 is the 10 s less the in point
    // of 1.5.
    QVariantMap clip0{
        {"clipInfoDisplayName", "Opener"},
        {"clipInfoAbsolutePathToMediaItem", media("a.mov")},
        {"clipInfoLastModificationDate", mediaDate()},
        {"clipInfoMediaFileDurationInSeconds", 10.0},
        {"clipInfoInPointInSeconds", 1.5},
        {"clipInfoOutPointInSeconds", 0.0},  // 0 is no out point
        {"clipInfoDurationInSeconds", 8.5},
        {"clipInfoLanguages", QVariantList{"fr"}},
        {"clipInfoThumbnail", QByteArray("\x0a", 1)},
        {"clipInfoMetadata", QVariantMap{{"take", qint64(3)}}},
        {"clipInfoAttributes", QVariantMap{{"Clip End Behaviour", "Stop At End"},
                                           {"Overlay Logo", "None"},
                                           {"Reverse Field Order", "Reversed"},
                                           {"Audio Volume", 0.25}}},
        {"clipInfoDisplayVideoOriginX", qint64(0)},
        {"clipInfoDisplayVideoOriginY", qint64(0)},
        {"clipInfoDisplayVideoSizeWidth", qint64(720)},
        {"clipInfoDisplayVideoSizeHeight", qint64(576)},
    };
    // The attributes leave out the logo, and the expected row then has the logo on without a file
    // name, unlike "None" above, which turns it off. The unknown word "Bogus" gives mode 0. The
    // item is unchanged but has no thumbnail, so it is validated on opening.
    QVariantMap clip1{
        {"clipInfoDisplayName", "Weather"},
        {"clipInfoAbsolutePathToMediaItem", media("b.mov")},
        {"clipInfoLastModificationDate", mediaDate()},
        {"clipInfoMediaFileDurationInSeconds", 12.0},
        {"clipInfoOutPointInSeconds", 12.0},  // equal to the file's duration, still an out point here
        {"clipInfoDurationInSeconds", 12.0},
        {"clipInfoAttributes", QVariantMap{{"Clip End Behaviour", "Bogus"}}},
    };
    // The missing file gives status 3/1 while the stored duration of 5 is kept. "Loop" becomes
    // mode 4, and a logo other than "None" is taken as the file name.
    QVariantMap clip2{
        {"clipInfoDisplayName", "Gone"},
        {"clipInfoAbsolutePathToMediaItem", media("gone.mov")},
        {"clipInfoMediaFileDurationInSeconds", 5.0},
        {"clipInfoDurationInSeconds", 5.0},
        {"clipInfoAttributes",
         QVariantMap{{"Clip End Behaviour", "Loop"}, {"Overlay Logo", "bug.png"}, {"Reverse Field Order", "Normal"}}},
    };
    return QVariantMap{{"Document Settings", settings}, {"Clip 0", clip0}, {"Clip 1", clip1}, {"Clip 2", clip2}};
  }

 protected:
  CacheApplication application;
  ScriptedAlertPresenter alerts;
  QString mediaDir;
  std::unique_ptr<RecordingDocument> document;
};

// Every generation, in both encodings, opens to its item table and its settings.

struct GenerationCase {
  const char* name;
  // A pointer to a member function and not a finished map: the table is built without a fixture,
  // and the map needs the running test's mediaDir for its paths.
  QVariantMap (OlderFormatsTest::*propertyList)() const;
  Encoding encoding;
  // Holds "id=" when the format stores a playlist ID. Without it the test expects the document to
  // keep its own ID and compares the part before it.
  QString settings;
  QStringList rows;
  // Display names of the items the document validated, in the order it did so.
  QStringList validated;
};

// Each set of rows is shared by the binary and the XML case, so the encoding must make no
// difference to what is read.
std::vector<GenerationCase> generationCases() {
  // "codecs=ProRes/" and "codecs=/" show that this generation leaves a missing codec text empty
  // but not null; the other two leave it null, which prints as none. A width without a height
  // gives the empty rectangle of the second row.
  const QStringList kldv2Rows{
      "Opener path=a.mov status=0/0 media=10 in=2 out=- dur=8 mode=2 logo=on:logo.png rev=yes vol=1 midi=3/60 "
      "rect=10,20,320x180 thumb=0102 lang=en,de meta=show=News actions=1 codecs=ProRes/ fps=25",
      "Weather path=b.mov status=0/0 media=12 in=- out=- dur=12 mode=0 logo=off:none rev=no vol=0.5 midi=0/0 "
      "rect=0,0,0x0 thumb= lang= meta= actions=0 codecs=/ fps=25",
  };
  // The changed file and the unchanged one both have status 0, yet the changed one has media=0
  // because its stored duration no longer describes the file. The missing file cannot be measured
  // again, so its stored 9 s stay.
  const QStringList kldvt1Rows{
      "Opener path=a.mov status=0/0 media=10 in=- out=7 dur=7 mode=0 logo=off:none rev=no vol=1 midi=0/61 "
      "rect=0,0,0x0 thumb= lang= meta= actions=0 codecs=none/none fps=25",
      "Changed path=c.mov status=0/0 media=0 in=- out=- dur=0 mode=0 logo=off:none rev=no vol=0.75 midi=0/0 "
      "rect=0,0,0x0 thumb= lang= meta= actions=0 codecs=none/none fps=25",
      "Gone path=gone.mov status=3/1 media=9 in=1 out=- dur=8 mode=0 logo=off:none rev=no vol=1 midi=0/0 "
      "rect=0,0,0x0 thumb= lang= meta= actions=0 codecs=none/none fps=25",
  };
  // The 12 s file keeps out=12 although that is its end: this generation spells "no out point" as
  // 0, so another value is a real one.
  const QStringList kldl1Rows{
      "Opener path=a.mov status=2/0 media=10 in=1.5 out=- dur=8.5 mode=1 logo=off:none rev=yes vol=0.25 midi=0/0 "
      "rect=0,0,720x576 thumb=0a lang=fr meta=take=3 actions=0 codecs=none/none fps=25",
      "Weather path=b.mov status=2/0 media=12 in=- out=12 dur=12 mode=0 logo=on:none rev=no vol=1 midi=0/0 "
      "rect=0,0,0x0 thumb= lang= meta= actions=0 codecs=none/none fps=25",
      "Gone path=gone.mov status=3/1 media=5 in=- out=- dur=5 mode=4 logo=on:bug.png rev=no vol=1 midi=0/0 "
      "rect=0,0,0x0 thumb= lang= meta= actions=0 codecs=none/none fps=25",
  };
  std::vector<GenerationCase> cases;
  for (Encoding encoding : {Encoding::Binary, Encoding::XML}) {
    const bool binary = encoding == Encoding::Binary;
    // Both KLDV2 items are in the validated list since reading leaves them at status 0, even the
    // one whose stored thumbnail and date are good.
    cases.push_back({binary ? "KLDV2Binary" : "KLDV2XML", &OlderFormatsTest::kldv2, encoding,
                     "loop=1 chain=1 cue=0 thumbs=0 counters=1/1 frame=0,0,0x0", kldv2Rows, {"Opener", "Weather"}});
    cases.push_back({binary ? "KLDVT1Binary" : "KLDVT1XML", &OlderFormatsTest::kldvt1, encoding,
                     "loop=0 chain=0 cue=1 thumbs=1 counters=0/0 frame=5.5,6,800x600", kldvt1Rows,
                     {"Opener", "Changed", "Gone"}});
    cases.push_back({binary ? "KLDL1Binary" : "KLDL1XML", &OlderFormatsTest::kldl1, encoding,
                     "loop=1 chain=0 cue=0 thumbs=1 counters=0/0 frame=1,2,300x200 id=playlist-1 player=node-A",
                     kldl1Rows, {"Weather", "Gone"}});
  }
  return cases;
}

TEST_F(OlderFormatsTest, EachGenerationOpensToItsItemTable) {
  for (const GenerationCase& c : generationCases()) {
    SCOPED_TRACE(c.name);
    // A new document per case, because a read replaces the items and clears the file URL of the
    // one it is made on.
    document = makeDocument();
    // A fresh document's own settings, which a file without the key leaves alone.
    document->setLoop(false);
    // Fixed starting values make the expected strings complete: chain=0 for KLDL1, for example,
    // means that nothing in the file changed the false set here.
    document->setChain(false);
    document->setCueMode(false);
    document->setShowThumbnails(true);
    // Taken before the read, as a KLDL1 file replaces the ID.
    const QString ownID = document->uniqueID();
    QString error;
    ASSERT_TRUE(document->readFromData(encode((this->*c.propertyList)(), c.encoding), "PlaylistDocument", &error))
        << error.toStdString();
    EXPECT_EQ(rows(), c.rows);
    QString settings = settingsOf(*document);
    // The cut drops the player's ID as well as the document's, so in these cases the ID is
    // compared on its own and the player's is left out.
    if (!c.settings.contains("id=")) {
      EXPECT_EQ(document->uniqueID(), ownID);
      settings = settings.left(settings.indexOf(" id="));
    }
    EXPECT_EQ(settings, c.settings);
    // Only the items that need it are validated on opening: not yet validated, offline, or
    // without a thumbnail.
    EXPECT_EQ(document->validated, c.validated);
    // Every item is new.
    for (const auto& item : document->playlistItems()) EXPECT_EQ(item->document(), document.get());
  }
}

TEST_F(OlderFormatsTest, ItemsGetNewUniqueIDsEachTime) {
  // The readers are static and need no document. Two calls on equal input show that the IDs are
  // made while reading and do not derive from the stored values.
  const Items first = PlaylistDocument::itemsFromKLDV2Dictionary(kldv2());
  const Items second = PlaylistDocument::itemsFromKLDV2Dictionary(kldv2());
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_FALSE(first[0]->uniqueID().isEmpty());
  EXPECT_NE(first[0]->uniqueID(), first[1]->uniqueID());
  EXPECT_NE(first[0]->uniqueID(), second[0]->uniqueID());
}

// The out-point rules, F3 among them: a clip that stores no out point has none, so it plays for
// its whole duration once validated.
TEST_F(OlderFormatsTest, OutPointRules) {
  // An empty out means that the key is left out of the dictionary, which is not the same as
  // storing 0. The pointer make lets one loop run the three generations' initialisers.
  struct Case {
    const char* name;
    PlaylistItem::Ptr (*make)(const std::optional<QVariantMap>&);
    QString outKey;
    std::optional<double> out;
    bool hasOutPoint;
  };
  // The generations disagree about two values. In KLDV2 and KLDVT1 an out point at the file's end
  // of 10 means none, and a KLDV2 out point of 0 is real. In KLDL1 it is the other way round: 0
  // means none and 10 is real.
  const Case cases[] = {
      {"KLDV2 none", &PlaylistItem::createWithKLDV2Dictionary, "Out Point", std::nullopt, false},
      {"KLDV2 at the file's end", &PlaylistItem::createWithKLDV2Dictionary, "Out Point", 10.0, false},
      {"KLDV2 before it", &PlaylistItem::createWithKLDV2Dictionary, "Out Point", 6.0, true},
      {"KLDV2 at 0", &PlaylistItem::createWithKLDV2Dictionary, "Out Point", 0.0, true},
      {"KLDVT1 none", &PlaylistItem::createWithKLDVT1Dictionary, "Out Point", std::nullopt, false},
      {"KLDVT1 at the file's end", &PlaylistItem::createWithKLDVT1Dictionary, "Out Point", 10.0, false},
      {"KLDVT1 before it", &PlaylistItem::createWithKLDVT1Dictionary, "Out Point", 6.0, true},
      {"KLDL1 none", &PlaylistItem::createWithKLDL1Dictionary, "clipInfoOutPointInSeconds", std::nullopt, false},
      {"KLDL1 at 0", &PlaylistItem::createWithKLDL1Dictionary, "clipInfoOutPointInSeconds", 0.0, false},
      {"KLDL1 at the file's end", &PlaylistItem::createWithKLDL1Dictionary, "clipInfoOutPointInSeconds", 10.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The key's prefix decides which spelling the rest of the clip gets; a path or duration under
    // the wrong names would count as absent and the file's end could not be compared.
    const bool kldl1 = c.outKey.startsWith("clipInfo");
    // The file is missing, so the stored values are read.
    QVariantMap clip = kldl1 ? QVariantMap{{"clipInfoAbsolutePathToMediaItem", media("gone.mov")},
                                           {"clipInfoMediaFileDurationInSeconds", 10.0}}
                             : QVariantMap{{"File Path", media("gone.mov")}, {"File Duration", 10.0}};
    if (c.out) clip.insert(c.outKey, *c.out);
    const PlaylistItem::Ptr item = c.make(clip);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->hasOutPoint(), c.hasOutPoint);
    // What validation computes from the edit points.
    item->updateDuration();
    // There is no in point, so the duration is the out point itself: 6 for an out point of 6 and 0
    // for one at 0. Without an out point it is the file's 10 s.
    EXPECT_EQ(item->durationInSeconds(), c.hasOutPoint ? *c.out : 10.0);
  }
}

TEST_F(OlderFormatsTest, InitialisersGiveNoItemWithoutADictionaryAndNoFileWithoutAPath) {
  // No dictionary gives a null pointer. That differs from a dictionary without usable values,
  // which still gives an item, as below.
  EXPECT_FALSE(PlaylistItem::createWithKLDV2Dictionary(std::nullopt));
  EXPECT_FALSE(PlaylistItem::createWithKLDVT1Dictionary(std::nullopt));
  EXPECT_FALSE(PlaylistItem::createWithKLDL1Dictionary(std::nullopt));
  EXPECT_FALSE(LivePlaylistItem::createWithKLDV2Dictionary(std::nullopt));
  // Wrong types count as absent: the path is a number here.
  const PlaylistItem::Ptr item = PlaylistItem::createWithKLDV2Dictionary(QVariantMap{
      {"File Path", qint64(5)}, {"File Name", qint64(5)}, {"Volume", "loud"}, {"MIDI Note", qint64(1) << 40}});
  // The item must exist although none of its values can be used as stored. Dropping it would make
  // a clip vanish from the list instead of showing it as offline.
  ASSERT_TRUE(item);
  EXPECT_TRUE(item->mediaFileURL().isEmpty());
  EXPECT_EQ(item->displayName(), "");
  EXPECT_EQ(item->validationStatus(), ValidationStatusOffline);
  EXPECT_EQ(item->validationErrorReason(), ValidationErrorReasonFileNotFound);
  EXPECT_EQ(item->audioVolume(), 1.0);
  // The note is a number, so it counts as present, but 2^40 does not fit into 32 bits. It is held
  // at 2147483647; plain truncation would have given 0.
  EXPECT_EQ(item->inputMIDINote(), std::numeric_limits<int32_t>::max());
  // Reals that are not finite count as absent.
  const PlaylistItem::Ptr odd = PlaylistItem::createWithKLDV2Dictionary(
      QVariantMap{{"File Path", media("gone.mov")},
                  {"File Duration", std::numeric_limits<double>::infinity()},
                  {"Out Point", std::numeric_limits<double>::quiet_NaN()},
                  {"Volume", std::numeric_limits<double>::quiet_NaN()},
                  {"Horizontal Size", 1e300},
                  {"Vertical Size", qint64(100)}});
  ASSERT_TRUE(odd);
  // The infinite duration becomes 0 and the NaN out point counts as missing. A NaN let through
  // would compare unequal to the duration and look like a real out point.
  EXPECT_EQ(odd->mediaFileDurationInSeconds(), 0);
  EXPECT_FALSE(odd->hasOutPoint());
  EXPECT_EQ(odd->audioVolume(), 1.0);
  // 1e300 is finite, so it is not absent but out of range, and the width is held at the largest
  // 32-bit integer. Both sizes are then there, so the rectangle is made, at the default origin
  // 0,0.
  EXPECT_EQ(odd->displayRect(), QRectF(0, 0, std::numeric_limits<int32_t>::max(), 100));
}

TEST_F(OlderFormatsTest, LiveItemsEndWithTheirLiveDefaults) {
  // a.mov exists, and the KLDL1 dictionary below even stores its matching date, which would give a
  // file item a good status. A live item must end up offline all the same, because its status
  // concerns an input and not a file.
  const QVariantMap v2{{"File Name", "Camera"}, {"File Path", media("a.mov")}, {"Volume", 0.5}};
  const QVariantMap vt1{{"File Name", "Camera"}, {"File Path", media("a.mov")}};
  const QVariantMap l1{{"clipInfoDisplayName", "Camera"},
                       {"clipInfoAbsolutePathToMediaItem", media("a.mov")},
                       {"clipInfoLastModificationDate", mediaDate()}};
  const std::vector<std::pair<LivePlaylistItem::Ptr, QString>> items{
      {LivePlaylistItem::createWithKLDV2Dictionary(v2), ""},  // an empty codec text stays
      {LivePlaylistItem::createWithKLDVT1Dictionary(vt1), "Live Input"},
      {LivePlaylistItem::createWithKLDL1Dictionary(l1), "Live Input"},
  };
  // The name comes from the dictionary, while the source name and the status are the live
  // defaults. These must be applied after the stored values, or the state read for the file would
  // remain.
  for (const auto& [item, videoCodec] : items) {
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->isLiveClip());
    EXPECT_EQ(item->displayName(), "Camera");
    EXPECT_EQ(item->liveSourceName(), "Untitled Source");
    EXPECT_EQ(item->validationStatus(), ValidationStatusOffline);
    EXPECT_EQ(item->validationErrorReason(), ValidationErrorReasonLiveInputNotPresent);
    EXPECT_EQ(item->videoCodecDescription(), videoCodec);
  }
  // The defaults do not wipe the rest: the stored volume outlives them.
  EXPECT_EQ(items[0].first->audioVolume(), 0.5);
}

// The generation is decided from the settings and the first clip; what cannot be read leaves the
// document as it was.

TEST_F(OlderFormatsTest, GenerationDecision) {
  // The two clips differ in the path alone, which is what decides whether a list with a PlayerName
  // can be read.
  const QVariantMap withPath{{"File Path", media("a.mov")}, {"File Name", "A"}};
  const QVariantMap withoutPath{{"File Name", "A"}};
  struct Case {
    const char* name;
    QVariantMap propertyList;
    bool readable;
    int items;
  };
  // A NodeAUniqueID key means KLDL1 even when its text is empty and a PlayerName is there too.
  // With a PlayerName, clip 0 must be a dictionary with a file path, or the read fails. Without
  // either key the list is KLDV2, even when it is empty. A clip that is not a dictionary ends the
  // list like a missing number, so a good Clip 2 after it is not read.
  const Case cases[] = {
      {"only Loop: KLDV2", {{"Document Settings", QVariantMap{{"Loop", true}}}, {"Clip 0", withPath}}, true, 1},
      {"no settings: KLDV2", {{"Clip 0", withPath}}, true, 1},
      {"empty: KLDV2 without items", {}, true, 0},
      {"player name and path: KLDVT1", {{"Document Settings", QVariantMap{{"PlayerName", "P"}}}, {"Clip 0", withPath}},
       true, 1},
      {"player name, no path", {{"Document Settings", QVariantMap{{"PlayerName", "P"}}}, {"Clip 0", withoutPath}},
       false, 0},
      {"player name, no clip", {{"Document Settings", QVariantMap{{"PlayerName", "P"}}}}, false, 0},
      {"player name, clip 0 not a dictionary",
       {{"Document Settings", QVariantMap{{"PlayerName", "P"}}}, {"Clip 0", "a.mov"}}, false, 0},
      {"node ID wins: KLDL1",
       {{"Document Settings", QVariantMap{{"PlayerName", "P"}, {"NodeAUniqueID", ""}}},
        {"Clip 0", QVariantMap{{"clipInfoDisplayName", "L"}}}},
       true, 1},
      {"settings not a dictionary: KLDV2", {{"Document Settings", "x"}, {"Clip 0", withPath}}, true, 1},
      {"clip 1 not a dictionary ends the list", {{"Clip 0", withPath}, {"Clip 1", qint64(3)}, {"Clip 2", withPath}},
       true, 1},
  };
  for (const Case& c : cases) {
    for (Encoding encoding : {Encoding::Binary, Encoding::XML}) {
      SCOPED_TRACE(std::string(c.name) + (encoding == Encoding::Binary ? " binary" : " XML"));
      document = makeDocument();
      QString error;
      EXPECT_EQ(document->readFromData(encode(c.propertyList, encoding), "PlaylistDocument", &error), c.readable);
      if (c.readable) {
        // The document began with one item, so a count of 0 for the empty list shows that the old
        // item was taken out, and a count of 1 relies on the cleared URL below to show that the
        // read took place.
        EXPECT_EQ(document->playlistItemsCount(), std::size_t(c.items));
        EXPECT_TRUE(document->fileURL().isEmpty());
      } else {
        EXPECT_FALSE(error.isEmpty());
        // A refused read must decide before it changes anything: the one item, the type and the
        // URL are those that makeDocument gave.
        EXPECT_EQ(document->playlistItemsCount(), 1u);
        EXPECT_EQ(document->fileType(), "PlaylistDocument");
        EXPECT_FALSE(document->fileURL().isEmpty());
      }
    }
  }
}

// A property list that opens from the menu is taken by the file classification (and so as a drop)
// and by the drop and scan readers as the same generation with the same items; one that does not
// open is taken by none of them.
TEST_F(OlderFormatsTest, OpeningClassifyingAndDroppingTellTheGenerationAlike) {
  const QVariantMap withPath{{"File Path", media("a.mov")}, {"File Name", "A"}};
  const QVariantMap withoutPath{{"File Name", "A"}};
  // The table states no expected generation. Opening gives the answer for each case and the other
  // readers are held to it, so a change of the rules in one place alone makes this test fail.
  const std::pair<const char*, QVariantMap> cases[] = {
      {"only Loop", {{"Document Settings", QVariantMap{{"Loop", true}}}, {"Clip 0", withPath}}},
      {"no settings", {{"Clip 0", withPath}}},
      {"button key", {{"Document Settings", QVariantMap{{"MIDI Channel for Button 0", 1}}}, {"Clip 0", withPath}}},
      {"button key and player name without a path",
       {{"Document Settings", QVariantMap{{"MIDI Channel for Button 0", 1}, {"PlayerName", "P"}}}, {"Clip 0", withoutPath}}},
      {"player name and path", {{"Document Settings", QVariantMap{{"PlayerName", "P"}}}, {"Clip 0", withPath}}},
      {"player name, no path", {{"Document Settings", QVariantMap{{"PlayerName", "P"}}}, {"Clip 0", withoutPath}}},
      {"node ID", {{"Document Settings", QVariantMap{{"NodeAUniqueID", "N"}}}, {"Clip 0", QVariantMap{{"clipInfoDisplayName", "L"}}}}},
      {"settings not a dictionary", {{"Document Settings", "x"}, {"Clip 0", withPath}}},
  };
  // Opening reports its generation as text and the classification as a number; this joins the two.
  // The unknown format has no entry.
  const std::map<QString, int32_t> formatOfReading{{"KLDV2", PlaylistDocumentFormatKLDV2},
                                                   {"KLDVT1", PlaylistDocumentFormatKLDVT1},
                                                   {"KLDL1", PlaylistDocumentFormatKLDL1}};
  for (const auto& [name, propertyList] : cases) {
    SCOPED_TRACE(name);
    const QString path = QDir(mediaDir).filePath(QStringLiteral("classified.vpls"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(encode(propertyList, Encoding::XML));
    // Closed before the classification opens it by path; otherwise part of the data could still be
    // in the buffer. The next round truncates the same file.
    file.close();

    document = makeDocument();
    QString error;
    const bool opens = document->readFromData(encode(propertyList, Encoding::XML), "PlaylistDocument", &error);
    const int32_t classified = PlaylistDocument::playlistDocumentFormatAtPath(path);
    // The answer must be the same from the file on disk and from the map in memory, since the two
    // entries serve different callers.
    EXPECT_EQ(PlaylistDocument::propertyListPlaylistFormat(propertyList), classified);
    const PlaylistDocument::Items dropped = PlaylistDocument::itemsFromPropertyList(propertyList);
    if (opens) {
      // Stops the test with a message if the document reports a name that is not in the map; at()
      // below would throw instead.
      ASSERT_TRUE(formatOfReading.count(document->readFormat()));
      EXPECT_EQ(classified, formatOfReading.at(document->readFormat()));
      EXPECT_EQ(dropped.size(), document->playlistItemsCount());
    } else {
      EXPECT_EQ(classified, PlaylistDocumentFormatUnknown);
      EXPECT_TRUE(dropped.empty());
    }
  }
}

TEST_F(OlderFormatsTest, MalformedDataIsRefusedAndTheDocumentUntouched) {
  // Ten arrays more than the depth limit, opened and closed in balance, so the text is well formed
  // XML and its nesting is the unusual thing about it.
  QByteArray nested = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">";
  for (int i = 0; i < PropertyList::kMaximumDepth + 10; ++i) nested += "<array>";
  for (int i = 0; i < PropertyList::kMaximumDepth + 10; ++i) nested += "</array>";
  nested += "</plist>";
  const QByteArray binary = encode(kldv2(), Encoding::Binary);
  const QByteArray xml = encode(kldv2(), Encoding::XML);
  // A binary array whose only entry is the array itself.
  QByteArray cyclic("bplist00\xa1\x00\x08", 11);
  // The 11 bytes above are the 8-byte header, the array of one entry at offset 8 (its entry refers
  // to object 0, the array itself) and, at offset 10, the offset table with the single value 8.
  // The length was given outright because the literal holds a zero byte. The trailer's numbers are
  // big-endian, so small values sit in the last byte of their field.
  QByteArray trailer(32, '\0');
  trailer[6] = 1;    // offset size
  trailer[7] = 1;    // reference size
  trailer[15] = 1;   // one object
  trailer[31] = 10;  // the offset table
  cyclic += trailer;
  struct Case {
    const char* name;
    QByteArray data;
    QString type;
  };
  // The array case relies on an empty map being written as <dict/>, which is swapped for <array/>.
  // Cutting 32 bytes removes exactly the binary trailer, without which no object can be found. The
  // last two rows name other types: one for text that cannot be decoded, one that the document
  // does not know.
  const Case cases[] = {
      {"empty", QByteArray(), "PlaylistDocument"},
      {"not a property list", "Clip 0 = a.mov", "PlaylistDocument"},
      {"OpenStep text", "{ \"Document Settings\" = { Loop = 1; }; }", "PlaylistDocument"},
      {"top level an array", encode(QVariantMap(), Encoding::XML).replace("<dict/>", "<array/>"), "PlaylistDocument"},
      {"top level a string", PropertyList::xmlDataWithValue(QString("Show")), "PlaylistDocument"},
      {"truncated binary", binary.left(binary.size() / 2), "PlaylistDocument"},
      {"binary without its trailer", binary.left(binary.size() - 32), "PlaylistDocument"},
      {"truncated XML", xml.left(xml.size() / 2), "PlaylistDocument"},
      {"nested too deeply", nested, "PlaylistDocument"},
      {"an array that holds itself", cyclic, "PlaylistDocument"},
      {"text not UTF-8", "a.mov\n\xff\xfe", "ASCIIPlaylistDocument"},
      {"unknown type", "a.mov", "MoviePlaylist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    document = makeDocument();
    document->setLoop(false);
    // Taken after the item and the settings are in place. It includes the document's ID, so an ID
    // replaced halfway through a refused read would show as well.
    const QString before = settingsOf(*document);
    QString error;
    EXPECT_FALSE(document->readFromData(c.data, c.type, &error));
    EXPECT_FALSE(error.isEmpty());
    ASSERT_EQ(document->playlistItemsCount(), 1u);
    EXPECT_EQ(document->playlistItemAtIndex(0)->displayName(), "original");
    EXPECT_EQ(settingsOf(*document), before);
    EXPECT_EQ(document->displayName(), "Show");
    EXPECT_FALSE(document->fileURL().isEmpty());
    // A read that turns undo registration off has to turn it on again on its failing paths too, or
    // the user's later edits could not be undone.
    EXPECT_TRUE(document->undoManager()->isUndoRegistrationEnabled());
  }
}

// Dates as other writers store them: XML in whole seconds, binary as seconds since 2001.
TEST(OlderFormatsPropertyListTest, DatesCountFromTheReferenceDate) {
  // 2023-11-14T22:13:20Z is 1700000000 s after 1970, the same moment the media files carry.
  const QByteArray xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>d</key>"
      "<date>2023-11-14T22:13:20Z</date></dict></plist>";
  QVariant value;
  QString error;
  ASSERT_TRUE(PropertyList::propertyListWithData(xml, &value, &error)) << error.toStdString();
  EXPECT_EQ(PropertyList::dateForKey(value.toMap(), "d"), QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));

  // One date object, 721692800.5 seconds after 2001-01-01, as a big-endian double.
  const double seconds = 721692800.5;
  uint64_t bits = 0;
  // Copying the bytes is the defined way to get at a double's bits; a pointer cast would break the
  // aliasing rules.
  std::memcpy(&bits, &seconds, sizeof bits);
  // Eight bytes of header and then the marker 0x33, a date. The eight bytes of the double bring
  // the length to 17, which is where the offset table starts and what the last byte of the trailer
  // says.
  QByteArray binary("bplist00\x33", 9);
  // Shifting from the top byte down writes big-endian order whatever the machine's own order is.
  for (int shift = 56; shift >= 0; shift -= 8) binary += char((bits >> shift) & 0xff);
  binary += char(8);  // the offset table: the object at offset 8
  QByteArray trailer(32, '\0');
  trailer[6] = 1;
  trailer[7] = 1;
  trailer[15] = 1;
  trailer[31] = 17;
  binary += trailer;
  ASSERT_TRUE(PropertyList::propertyListWithData(binary, &value, &error)) << error.toStdString();
  // 2001-01-01 lies 978307200 s after 1970, and 978307200 + 721692800.5 = 1700000000.5. The half
  // second must survive, since binary dates hold fractions that XML dates do not.
  EXPECT_EQ(value.toDateTime(), QDateTime::fromMSecsSinceEpoch(1700000000500, Qt::UTC));
}

// Flipped and truncated bytes of every fixture: each read answers cleanly, and a refused one
// leaves the document as it was.
TEST_F(OlderFormatsTest, CorruptedFixturesReadCleanly) {
  // Six fixtures, the three generations in binary and then in XML. With 300 seeds each is
  // corrupted 50 times.
  std::vector<QByteArray> fixtures;
  for (Encoding encoding : {Encoding::Binary, Encoding::XML})
    for (auto make : {&OlderFormatsTest::kldv2, &OlderFormatsTest::kldvt1, &OlderFormatsTest::kldl1})
      fixtures.push_back(encode((this->*make)(), encoding));
  int refused = 0;
  int read = 0;
  for (uint32_t seed = 0; seed < 300; ++seed) {
    // The standard fixes the numbers mt19937 gives for a seed, and the plain remainders below keep
    // clear of the distributions, whose results may differ between libraries. A failing seed from
    // the trace can thus be tried again on its own.
    std::mt19937 random(seed);
    QByteArray data = fixtures[seed % fixtures.size()];
    const int flips = 1 + int(random() % 8);
    // One to eight bytes are overwritten. A drawn byte can equal the old one, so some rounds
    // change little or nothing, which helps to give readable cases as well as refused ones.
    for (int i = 0; i < flips; ++i) data[qsizetype(random() % uint32_t(data.size()))] = char(random() & 0xff);
    // About a third of the rounds are also cut to a random shorter length, which may be 0.
    if (random() % 3 == 0) data.truncate(qsizetype(random() % uint32_t(data.size())));
    SCOPED_TRACE(seed);
    auto fresh = makeDocument();
    QString error;
    if (fresh->readFromData(data, "PlaylistDocument", &error)) {
      ++read;
      // A successful read is told by the cleared URL, as the number of items cannot be known for
      // damaged data.
      EXPECT_TRUE(fresh->fileURL().isEmpty());
    } else {
      ++refused;
      EXPECT_FALSE(error.isEmpty());
      EXPECT_EQ(fresh->playlistItemsCount(), 1u);
      EXPECT_FALSE(fresh->fileURL().isEmpty());
    }
    EXPECT_TRUE(fresh->undoManager()->isUndoRegistrationEnabled());
  }
  // The run exercised both outcomes.
  EXPECT_GT(refused, 0);
  // Without these two checks the loop could pass with each round ending the same way, leaving one
  // of its branches untested.
  EXPECT_GT(read, 0);
}

// Conversion and the reading entry's frame.

TEST_F(OlderFormatsTest, ConversionMakesAnUnsavedXMLPlaylistNamedAfterTheOldFile) {
  const QString oldFile = media("Show.vpls");
  QString error;
  // The data comes from memory, so the old file's name is known to the document through its URL
  // alone.
  ASSERT_TRUE(document->readFromData(encode(kldv2(), Encoding::Binary), "PlaylistDocument", &error));
  // The name has to be kept on its own, because the URL it came from is cleared.
  EXPECT_EQ(document->displayName(), "Show");
  EXPECT_TRUE(document->fileURL().isEmpty());
  EXPECT_EQ(document->fileType(), "XMLPlaylistDocument");
  // Reading leaves nothing to undo.
  EXPECT_FALSE(document->undoManager()->canUndo());
  EXPECT_TRUE(document->undoManager()->isUndoRegistrationEnabled());
  // Its first save asks where to write, suggesting the old name; the old file is not touched.
  alerts.answerSavePanel(std::nullopt);
  // The scripted answer is empty, meaning no place was chosen, so the save gives false. The
  // recorded panel proves that the document asked instead of writing over the old path.
  EXPECT_FALSE(document->saveDocument());
  ASSERT_EQ(alerts.savePanels().size(), 1u);
  EXPECT_EQ(alerts.savePanels()[0].suggestedFileName, "Show");
  // The file was never created by the fixture; its absence shows that neither the read nor the
  // save wrote there.
  EXPECT_FALSE(QFileInfo::exists(oldFile));
}

TEST_F(OlderFormatsTest, ATextPlaylistIsConvertedToo) {
  document->setFileURL(QUrl::fromLocalFile(media("Evening.txt")));
  document->setFileType("ASCIIPlaylistDocument");
  QString error;
  // The second line has no terminator and still counts as a line. The new name comes from
  // Evening.txt, as it does for a property list.
  ASSERT_TRUE(document->readFromData((media("a.mov") + "\n" + media("b.mov")).toUtf8(), "ASCIIPlaylistDocument", &error));
  EXPECT_EQ(document->displayName(), "Evening");
  EXPECT_TRUE(document->fileURL().isEmpty());
  EXPECT_EQ(document->fileType(), "XMLPlaylistDocument");
}

TEST_F(OlderFormatsTest, ReadingWhilePlayingChangesNothing) {
  auto* window = dynamic_cast<RecordingPlaylistWindow*>(document->playlistWindowController());
  ASSERT_NE(window, nullptr);
  // With the window in this state the read below reports success without replacing anything: the
  // item, the URL and the type stay. Returning false would have raised an error for a file that
  // has nothing wrong with it.
  window->setStatus(2);
  QString error;
  EXPECT_TRUE(document->readFromData(encode(kldv2(), Encoding::Binary), "PlaylistDocument", &error));
  EXPECT_EQ(document->playlistItemsCount(), 1u);
  EXPECT_FALSE(document->fileURL().isEmpty());
  EXPECT_EQ(document->fileType(), "PlaylistDocument");
}

// Text playlists.

TEST(OlderFormatsLinesTest, LinesEndAtEveryTerminator) {
  struct Case {
    const char* name;
    QString text;
    QStringList lines;
  };
  // A terminator ends a line and does not begin another, so "a.mov\n" is one line and "\n\n" is
  // two empty ones, while text without characters is still one empty line. CR LF counts once. In
  // LF CR each ends a line, which leaves an empty one between b and c.
  const Case cases[] = {
      {"mixed", "a.mov\r\nb.mov\n\nc.mov", {"a.mov", "b.mov", "", "c.mov"}},
      {"final line feed", "a.mov\n", {"a.mov"}},
      {"empty", "", {""}},
      {"only a terminator", "\n", {""}},
      {"two terminators", "\n\n", {"", ""}},
      {"carriage returns", "a\rb\r\rc", {"a", "b", "", "c"}},
      {"CR LF is one terminator, LF CR two", "a\r\nb\n\rc", {"a", "b", "", "c"}},
      {"final CR LF", "a\r\n", {"a"}},
      {"unicode terminators", QString("a") + QChar(0x2028) + "b" + QChar(0x0085) + "c" + QChar(0x2029) + "d",
       {"a", "b", "c", "d"}},
      {"form feed and vertical tab are text", "a\fb\vc", {"a\fb\vc"}},
      {"no terminator", "a.mov", {"a.mov"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StringAdditions::componentsSeparatedByLineDelimiter(c.text), c.lines);
  }
}

TEST_F(OlderFormatsTest, TextPlaylistLinesBecomeItems) {
  struct Case {
    const char* name;
    QByteArray data;
    QStringList names;
  };
  // Empty lines give no items, so empty text gives none although the splitter returns one empty
  // line for it. The names lose their extension. The literals are split after the escapes because
  // a hex escape takes in as many hex digits as follow, and the a, b or c of the file name would
  // be read as part of it.
  const Case cases[] = {
      {"mixed terminators", "a.mov\r\nb.mov\n\nc.mov", {"a", "b", "c"}},
      {"unicode terminators", "a.mov\xe2\x80\xa8" "b.mov\xc2\x85" "c.mov", {"a", "b", "c"}},
      {"byte-order mark", "\xef\xbb\xbf" "a.mov\n", {"a"}},
      {"empty", "", {}},
      {"non-ASCII names", "caf\xc3\xa9.mov", {"caf\xc3\xa9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    document = makeDocument();
    QString error;
    // Calls the text reader directly, without the type check of readFromData, so a failure lies in
    // the decoding or in the lines.
    ASSERT_TRUE(document->readFromASCIIPlaylistData(c.data, &error)) << error.toStdString();
    QStringList names;
    for (const auto& item : document->playlistItems()) {
      names << item->displayName();
      EXPECT_EQ(item->document(), document.get());
    }
    EXPECT_EQ(names, c.names);
  }
}

// A long text playlist asks for its files' dates at once on other threads, each file once, and its
// items carry the dates found: the main thread does not wait on each file in turn.
TEST_F(OlderFormatsTest, ALongTextPlaylistAsksForItsFilesDatesOnceOffTheMainThread) {
  const QDateTime date(QDate(2001, 2, 3), QTime(4, 5, 6), QTimeZone::utc());
  // The reader below runs on several threads at once; the mutex guards both the map and the
  // counter beside it.
  std::mutex mutex;
  std::map<QString, int> reads;
  int onMainThread = 0;
  FileDatePrefetch::setDateReader([&](const QString& path) {
    std::lock_guard lock(mutex);
    ++reads[path];
    // The comparison adds 1 for a call on the application's main thread and 0 otherwise, so the
    // sum must stay 0.
    onMainThread += QThread::currentThread() == QCoreApplication::instance()->thread();
    return date;
  });
  // Six paths above the smallest number that is fetched ahead, so the test stays on the long-list
  // side if that number changes. The clips do not exist, so the date can come from no other place
  // than the reader.
  const int count = int(FileDatePrefetch::kFewestPaths) + 6;
  QByteArray data;
  for (int i = 0; i < count; ++i) data += (mediaDir + QStringLiteral("/clip%1.mov\n").arg(i)).toUtf8();
  const PlaylistDocument::Items items = document->itemsFromASCIIPlaylistData(data);
  // Taken out before the first assertion. The reader refers to local variables, and an ASSERT that
  // returned early would leave it installed with those variables gone.
  FileDatePrefetch::setDateReader(nullptr);
  ASSERT_EQ(items.size(), std::size_t(count));
  for (const PlaylistItem::Ptr& item : items) EXPECT_EQ(item->mediaFileLastModificationDate(), date);
  // The paths are all different, so the map's size is the number of files asked about; the next
  // check finds a file that was asked about twice.
  EXPECT_EQ(reads.size(), std::size_t(count));
  for (const auto& [path, times] : reads) EXPECT_EQ(times, 1) << path.toStdString();
  EXPECT_EQ(onMainThread, 0);
}

TEST_F(OlderFormatsTest, TextThatIsNotUTF8GivesNoItemsAndIsRefused) {
  const QByteArray cases[] = {
      "\xff\xfe",
      "a.mov\n\xe2\x80",  // cut inside a character
      "\xc0\xaf.mov",     // an overlong form
      "\xed\xa0\x80.mov", // a surrogate
  };
  for (const QByteArray& data : cases) {
    SCOPED_TRACE(data.toHex().toStdString());
    // No part is rescued: the second case begins with a good line, a.mov, and still gives no item.
    // The item reader can just answer with an empty list, which valid empty text gives too, so the
    // document's reader is the one that reports an error.
    EXPECT_TRUE(document->itemsFromASCIIPlaylistData(data).empty());
    QString error;
    EXPECT_FALSE(document->readFromASCIIPlaylistData(data, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(document->playlistItemsCount(), 1u);
  }
}

// The settings dictionary.

TEST_F(OlderFormatsTest, SettingsDictionary) {
  document->setLoop(true);
  document->setPlayerName("Player 2");
  document->setPlayerUniqueID("player-2");
  document->setShowThumbnails(false);
  auto* window = dynamic_cast<RecordingPlaylistWindow*>(document->playlistWindowController());
  ASSERT_NE(window, nullptr);
  window->setWindowFrame(QRectF(10, 20, 640.25, 480), false);
  const QVariantMap settings = document->settingsDictionary();
  EXPECT_EQ(settings.value("Loop"), QVariant(true));
  EXPECT_EQ(settings.value("Chain"), QVariant(false));
  EXPECT_EQ(settings.value("PlayerName"), QVariant("Player 2"));
  EXPECT_EQ(settings.value("UniqueID"), QVariant(document->uniqueID()));
  EXPECT_EQ(settings.value("PlayerUniqueID"), QVariant("player-2"));
  // The frame is stored as floats. 640.25 has an exact float form, so the comparison is not
  // disturbed by rounding.
  EXPECT_EQ(settings.value("WindowFrameSizeWidth"), QVariant(640.25f));
  EXPECT_EQ(settings.value("WindowFrameOriginY"), QVariant(20.0f));
  EXPECT_EQ(settings.value("ShowThumbnails"), QVariant(false));
  // The count guards the keys not looked at above: one added or lost changes what the file holds,
  // even if the checked ones are right.
  EXPECT_EQ(settings.size(), 11);

  RecordingDocument windowless;
  // makeWindowControllers was not called on this document. The frame keys are still written, as 0,
  // so a reader does not meet a dictionary with part of a frame.
  EXPECT_EQ(windowless.settingsDictionary().value("WindowFrameSizeHeight"), QVariant(0.0f));
}

// The resume-playback cache.

QVariantMap readCache(const QString& path) {
  QFile file(path);
  // A missing file, an unreadable one and a damaged one all come back as an empty map. Callers can
  // therefore test one thing, that documentPath is there, to know that they have a whole record.
  if (!file.open(QIODevice::ReadOnly)) return {};
  QVariant value;
  QString error;
  if (!PropertyList::propertyListWithData(file.readAll(), &value, &error)) return {};
  return value.toMap();
}

TEST_F(OlderFormatsTest, ResumeCacheWriteReplaceAndErase) {
  ResumePlaybackCache& cache = ResumePlaybackCache::shared();
  // The record is written in the background, so each step waits for the cache before looking at
  // the file. Without the wait the test could see the record before.
  document->saveCurrentRestartItemIndex(3, 12.5);
  cache.waitUntilDone();
  EXPECT_EQ(readCache(application.cachePath),
            (QVariantMap{{"documentPath", media("Show.vpls")}, {"itemIndex", qint64(3)}, {"itemPosition", 12.5}}));
  // The record names the user's file, so group and others must have no right to read it.
  EXPECT_EQ(QFileInfo(application.cachePath).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
  // An index of -1 is stored as it is and not taken as a request to erase; the second record
  // replaces the first completely.
  document->saveCurrentRestartItemIndex(-1, 0.25);
  cache.waitUntilDone();
  EXPECT_EQ(readCache(application.cachePath),
            (QVariantMap{{"documentPath", media("Show.vpls")}, {"itemIndex", qint64(-1)}, {"itemPosition", 0.25}}));
  document->erasePositionCacheFile();
  cache.waitUntilDone();
  EXPECT_FALSE(QFileInfo::exists(application.cachePath));
  // Erasing again, with no file, is fine.
  document->erasePositionCacheFile();
  cache.waitUntilDone();
  EXPECT_FALSE(QFileInfo::exists(application.cachePath));
}

// A reader of the file (the next launch, after a crash) always finds a whole record: each write
// replaces the file at once. Writes land in the order made; the last one wins.
TEST_F(OlderFormatsTest, ResumeCacheIsAlwaysAWholeRecordAndTheLastWriteWins) {
  ResumePlaybackCache& cache = ResumePlaybackCache::shared();
  // One finished record exists before the reader starts. Otherwise a first look at a missing file
  // would be counted as a cut record.
  document->saveCurrentRestartItemIndex(0, 0);
  cache.waitUntilDone();
  std::atomic<bool> writing{true};
  std::atomic<int> cut{0};
  std::atomic<int> whole{0};
  std::thread reader([&] {
    while (writing.load()) {
      // The reader opens the file again each time, so it meets it at random moments of the
      // writing. A file truncated and then filled in place would sooner or later read as empty or
      // damaged and be counted here.
      if (readCache(application.cachePath).value("documentPath").toString().isEmpty())
        cut.fetch_add(1);
      else
        whole.fetch_add(1);
    }
  });
  constexpr int kWrites = 2000;
  for (int i = 1; i <= kWrites; ++i) document->saveCurrentRestartItemIndex(i, i * 0.5);
  // The reader goes on until the last write is done, and is joined before the counters are read.
  // No ASSERT stands between its start and the join, since returning with a running std::thread
  // would end the program.
  cache.waitUntilDone();
  writing.store(false);
  reader.join();
  // The number of reads is printed because a few cut ones among many point at a narrow gap in the
  // replacing.
  EXPECT_EQ(cut.load(), 0) << "of " << cut.load() + whole.load() << " reads";
  // The last round has i = 2000, so the index is 2000 and the position 1000. A write that overtook
  // a later one would leave a smaller index.
  EXPECT_EQ(readCache(application.cachePath), (QVariantMap{{"documentPath", media("Show.vpls")},
                                                           {"itemIndex", qint64(kWrites)},
                                                           {"itemPosition", kWrites * 0.5}}));
  document->erasePositionCacheFile();
  cache.waitUntilDone();
}

TEST_F(OlderFormatsTest, ResumeCacheIsNotWrittenWithoutAFile) {
  // This document has no file URL, so a record would have no documentPath by which the next launch
  // could find the playlist. Waiting before the check makes sure that no late write is missed.
  RecordingDocument untitled;
  untitled.saveCurrentRestartItemIndex(0, 30);
  ResumePlaybackCache::shared().waitUntilDone();
  EXPECT_FALSE(QFileInfo::exists(application.cachePath));
  // Nor for a converted document, which has none either.
  QString error;
  // The conversion clears the URL, which puts the document in the same position as an untitled one
  // until it is saved.
  ASSERT_TRUE(document->readFromData(encode(kldv2(), Encoding::XML), "PlaylistDocument", &error));
  document->saveCurrentRestartItemIndex(0, 30);
  ResumePlaybackCache::shared().waitUntilDone();
  EXPECT_FALSE(QFileInfo::exists(application.cachePath));
}

TEST(OlderFormatsResumeCachePathTest, OneFilePerRunInTheBundleFolderOfTheCacheFolder) {
  ApplicationDelegateProtocol plain;
  const QString path = plain.resumePlaybackCacheFilePath();
  // Takes the cache folder from the environment the tests run in, and must come to the same folder
  // as the delegate does.
  const QString folder = qEnvironmentVariable("XDG_CACHE_HOME") + "/com.varnokmedia.CaldraneVideo";
  EXPECT_EQ(QFileInfo(path).absolutePath(), folder);
  // Asking for the path is enough for the folder to exist, so a writer can create its file there
  // at once.
  EXPECT_TRUE(QFileInfo(folder).isDir());
  // The name is a UUID in capitals, groups of 8, 4, 4, 4 and 12 hex digits, followed by .plist.
  // The anchors refuse anything before or after it.
  EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.plist$")
                  .match(QFileInfo(path).fileName())
                  .hasMatch())
      << path.toStdString();
  // A second object gives the same path, so the identifier belongs to the process and not to the
  // object. Otherwise a writer and an eraser with different delegates would miss each other's
  // file.
  EXPECT_EQ(ApplicationDelegateProtocol().resumePlaybackCacheFilePath(), path);
  // The plain shell keeps the last start-time information it was given.
  EXPECT_FALSE(plain.lastOpenedPlaylistWithKLDTInfo());
  // Before this call the value is empty, which the check above tells apart from a dictionary
  // without entries.
  plain.setLastOpenedPlaylistWithKLDTInfo(QVariantMap{{"PlaylistFileURL", "/shows/Show.xpls"}});
  EXPECT_EQ(plain.lastOpenedPlaylistWithKLDTInfo(), (QVariantMap{{"PlaylistFileURL", "/shows/Show.xpls"}}));
}

}  // namespace
