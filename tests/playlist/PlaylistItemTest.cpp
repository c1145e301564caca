/*
 * Exercises playlist items as they are made, written to a dictionary, read back, archived, copied
 * and observed, along with the small helpers around them. Most tests make an item in memory or
 * over a small temporary file, change it through setters and compare what the getters or the
 * dictionary form then give. The reading tests go the other way: they build a stored dictionary by
 * hand and let the file's modification time decide how much of it still counts. User defaults are
 * process-wide state, so the test that changes them does so through a guard object that restores
 * them. Parameterised suites take their rows from the tables beside them, and the row's name
 * becomes part of the test's name.
 */
#include "PlaylistItem.h"

#include "DictionaryCompareDescription.h"
#include "GenerateUniqueID.h"
#include "PlaylistDocument.h"
#include "PlaylistItemAccessor.h"
#include "PlaylistItemTypes.h"
#include "TestSupport.h"
#include "UserDefaults.h"
#include "VideoFormat.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QDataStream>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

namespace {

// Upper-case hexadecimal in groups of 8, 4, 4, 4 and 12, anchored at both ends. Lower-case letters
// or surrounding braces do not match, so an ID printed in Qt's default UUID form would fail here.
const QRegularExpression kUniqueIDPattern(
    QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));

bool isUniqueID(const QString& text) { return kUniqueIDPattern.match(text).hasMatch(); }

// The day is fixed and the time is UTC, so two calls differ only in the time of day and the
// results do not depend on the machine's time zone.
QDateTime utc(int hour, int minute, int second, int millisecond = 0) {
  return QDateTime(QDate(2024, 1, 2), QTime(hour, minute, second, millisecond), Qt::UTC);
}

// The file's modification time: 2024-01-02 03:04:05.678901234 UTC, finer than a millisecond as
// Linux keeps it.
const QDateTime kFileTime = utc(3, 4, 5, 678);
// The whole fraction of the second, not what is left after the milliseconds. Its first three
// digits must agree with the 678 ms in kFileTime, or the premise check in the stored date test
// fails.
constexpr long kFileTimeNanoseconds = 678901234;

// The QFile closes when this returns, so its write is finished before a caller sets the
// modification time. A write flushed later could move that time again.
QString makeFile(const QString& name) {
  const QString path = TestSupport::makeTempDir("item") + "/" + name;
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write("not media, only a file with a date");
  return path;
}

// Takes only the whole seconds from the date; the fraction comes from the separate nanosecond
// argument, because QDateTime stops at milliseconds. Returns false when the system call fails, so
// that the caller can report it.
bool setModificationTime(const QString& path, const QDateTime& seconds, long nanoseconds) {
  // utimensat reads the first entry as the access time and the second as the modification time;
  // both get the same value.
  const timespec times[2] = {{time_t(seconds.toSecsSinceEpoch()), nanoseconds},
                             {time_t(seconds.toSecsSinceEpoch()), nanoseconds}};
  // The encoded name is a temporary that lives until the end of this full expression, long enough
  // for the call to use its bytes.
  return utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

// Drops the 678 ms from kFileTime first and then passes the full fraction as nanoseconds:
// 03:04:05.678 becomes 03:04:05 plus 678901234 ns. The odd fraction lets the reading tests tell a
// comparison by seconds from an exact one.
QString makeFileWithTime(const QString& name) {
  const QString path = makeFile(name);
  const QDateTime wholeSecond = QDateTime::fromSecsSinceEpoch(kFileTime.toSecsSinceEpoch(), Qt::UTC);
  EXPECT_TRUE(setModificationTime(path, wholeSecond, kFileTimeNanoseconds));
  return path;
}

// Builds an action in the form that an item's action list holds. Only the time varies, so two
// actions in one list are told apart by it.
QVariantMap gpiAction(double time) {
  return {{kTimedItemActionNameKey, "GPI"}, {kTimedItemActionTimeKey, time}, {kTimedItemActionParameterKey, "1"}};
}

// Registers user defaults for one test and puts the earlier values back after it.
class ScopedDefaults {
 public:
  // The earlier values must be read before the new ones are registered; in the other order the
  // guard would save and later restore the test's own values.
  explicit ScopedDefaults(const QVariantMap& values) {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    for (auto it = values.begin(); it != values.end(); ++it) earlier_.insert(it.key(), defaults.objectForKey(it.key()));
    defaults.registerDefaults(values);
  }
  // Runs also when a failed ASSERT leaves the test early, so later tests in the same process do
  // not inherit these defaults.
  ~ScopedDefaults() { UserDefaults::standardUserDefaults().registerDefaults(earlier_); }
  // A copied guard would restore the same values a second time, perhaps after another guard had
  // registered newer ones.
  ScopedDefaults(const ScopedDefaults&) = delete;
  ScopedDefaults& operator=(const ScopedDefaults&) = delete;

 private:
  // Holds only the keys passed to the constructor; other defaults are neither saved nor written
  // back.
  QVariantMap earlier_;
};

// An item with every field away from its empty value.
PlaylistItem::Ptr fullySetItem(const QString& path) {
  PlaylistItem::Ptr item = PlaylistItem::createWithMediaFilePath(path);
  item->setDisplayName("Evening News");
  item->setValidationStatus(ValidationStatusValid);
  item->setValidationErrorReason(ValidationErrorReasonIncorrectFrameRate);
  item->setFinderLabelIndex(4);
  item->setResizeMode(ItemResizeModeLetterbox);
  item->setPlaybackMode(PlaylistItemPlaybackModeChain);
  item->setMediaFileDurationInSeconds(12.0);
  // About 29.97002997, which is not the same number as 29.97. A field that stored the rounded rate
  // would therefore fail the comparisons that use this item.
  item->setFramesPerSecond(30000.0 / 1001.0);
  item->setDropFrame(true);
  item->setReverseFieldOrder(true);
  // In point 2 and out point 8 make the duration 8 - 2 = 6 seconds. Nothing here sets the duration
  // itself; the edit point setters recompute it, and the dictionary test expects the 6.
  item->setInPointInSeconds(2.0);
  item->setHasInPoint(true);
  item->setOutPointInSeconds(8.0);
  item->setHasOutPoint(true);
  item->setAvailableAudioLanguages(QStringList{"en", "fr"});
  item->setAvailableClosedCaptionTypes(QStringList{"CEA-608"});
  item->setAvailableSubtitleLanguages(QStringList{"de"});
  item->setThumbnailData(QByteArray("thumbnail bytes"));
  item->setMetadata(QVariantMap{{"title", "Open"}, {"take", "3"}});
  item->setAudioVolume(0.5);
  item->setLogoIsEnabled(true);
  item->setLogoFilename("corner.png");
  item->setActions(QVariantList{gpiAction(1.5), gpiAction(4.0)});
  item->setMediaFileDisplaySize(QSizeF(1920, 1080));
  item->setVideoCodecDescription("H.264");
  item->setAudioCodecDescription("AAC");
  item->setRelativeStartTimeInSeconds(30.0);
  item->setInputMIDIChannel(2);
  item->setInputMIDINote(60);
  item->setOutputMIDIChannel(3);
  item->setOutputMIDINote(62);
  item->setDisplayRect(QRectF(10, 20, 640, 360));
  // Fields a copy and the dictionary form leave out.
  item->setPlaybackStatus(PlaylistItemPlaybackStatusPlaying);
  item->setIsLocked(true);
  item->setIsStillImage(true);
  item->setIsSoundFile(true);
  item->setIsAlreadyPlayed(true);
  item->setHasAbsoluteStartTime(true);
  item->setAbsoluteStartTimeInSeconds(3600.0);
  item->setTimeUntilNextStopOrEndOfPlaylist(90.0);
  item->setNodeUniqueID("NODE-1");
  return item;
}

// As a set, the keys can be compared without regard to order, and subtracted or intersected to
// name exactly which ones are wrong.
QSet<QString> keysOf(const QVariantMap& dictionary) {
  const QStringList keys = dictionary.keys();
  return QSet<QString>(keys.begin(), keys.end());
}

// Sorted because a QSet has no dependable order; the same failure then prints the same message in
// each run.
std::string describeKeys(const QSet<QString>& keys) {
  QStringList list(keys.begin(), keys.end());
  list.sort();
  return list.join(", ").toStdString();
}

// Keys that appear even when their field is empty. The full item test adds its optional keys to
// this set and the bare item test compares with it alone, both for exact equality, so a newly
// added unconditional key has to be listed here too.
const QSet<QString> kAlwaysWrittenKeys{
    kPlaylistItemUniqueIDKey,          kPlaylistItemPlaybackModeKey,         kPlaylistItemMediaFilePathKey,
    kPlaylistItemValidationStatusKey,  kPlaylistItemValidationErrorReasonKey, kPlaylistItemLogoIsEnabledKey,
    kPlaylistItemIsLiveClipKey,        kPlaylistItemFileDurationInSecondsKey, kPlaylistItemFinderLabelIndexKey,
    kPlaylistItemResizeModeKey,        kPlaylistItemFramesPerSecondKey,      kPlaylistItemDropFrameKey,
    kPlaylistItemReverseFieldOrderKey, kPlaylistItemHasInPointKey,           kPlaylistItemHasOutPointKey,
    kPlaylistItemInPointInSecondsKey,  kPlaylistItemOutPointInSecondsKey,    kPlaylistItemDurationInSecondsKey,
    kPlaylistItemAudioVolumeKey,       kPlaylistItemActionsKey};

// Fields that exist on an item but stay out of its dictionary. The MIDI notes and the display
// rectangle are nevertheless carried over by copy(), as the copy test shows.
const QSet<QString> kNeverWrittenKeys{kPlaylistItemPlaybackStatusKey, kPlaylistItemIsStillImageKey,
                                      kPlaylistItemIsSoundFileKey,    kPlaylistItemInputMIDINoteKey,
                                      kPlaylistItemOutputMIDINoteKey, kPlaylistItemDisplayRectKey,
                                      kPlaylistItemIsLockedKey};

}  // namespace

// --- Making items ---

TEST(PlaylistItemCreate, EmptyItemHasTheInitialValues) {
  const PlaylistItem::Ptr item = PlaylistItem::create();
  EXPECT_TRUE(isUniqueID(item->uniqueID())) << item->uniqueID().toStdString();
  // The second item is a temporary; only its ID is compared, to show that each creation draws a
  // new one.
  EXPECT_NE(PlaylistItem::create()->uniqueID(), item->uniqueID());
  EXPECT_TRUE(item->displayName().isEmpty());
  EXPECT_TRUE(item->mediaFileURL().isEmpty());
  EXPECT_EQ(item->mediaFilePath(), "");
  // An item made without a file has the epoch, which is a valid date. An item made for a file that
  // is missing has an invalid date instead, so the two states can be told apart.
  EXPECT_EQ(item->mediaFileLastModificationDate(), QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
  EXPECT_EQ(item->validationStatus(), 0);
  EXPECT_EQ(item->validationErrorReason(), 0);
  EXPECT_EQ(item->playbackStatus(), 0);
  EXPECT_EQ(item->resizeMode(), 0);
  EXPECT_EQ(item->playbackMode(), 0);
  EXPECT_DOUBLE_EQ(item->framesPerSecond(), 25.0);
  EXPECT_DOUBLE_EQ(item->audioVolume(), 1.0);
  EXPECT_FALSE(item->logoIsEnabled());
  EXPECT_EQ(item->mediaFileDisplaySize(), QSizeF(0, 0));
  EXPECT_EQ(item->displayRect(), QRectF(0, 0, 0, 0));
  // These lists are optional, and "present but empty" differs from "not set". The ASSERT has to
  // come first, since dereferencing an unset optional is undefined.
  for (const auto& array : {item->availableAudioLanguages(), item->availableClosedCaptionTypes(),
                            item->availableSubtitleLanguages()}) {
    ASSERT_TRUE(array.has_value());
    EXPECT_TRUE(array->isEmpty());
  }
  // Present but empty here, whereas an item made from a media file starts with no metadata at all.
  ASSERT_TRUE(item->metadata().has_value());
  EXPECT_TRUE(item->metadata()->isEmpty());
  EXPECT_TRUE(item->actions().isEmpty());
  // isNull() asks for more than isEmpty(): a text set to "" is empty but not null. The codec texts
  // depend on this, because an empty text that was set is written to the dictionary and a null one
  // is not.
  EXPECT_TRUE(item->thumbnailData().isNull());
  EXPECT_TRUE(item->videoCodecDescription().isNull());
  EXPECT_TRUE(item->audioCodecDescription().isNull());
  EXPECT_TRUE(item->logoFilename().isNull());
}

// One row of registered defaults and, at the same time, the values expected on the new item. The
// name becomes a test name suffix, so it may hold only letters, digits and underscores.
struct NewItemDefaults {
  const char* name;
  int resizeMode;
  int playbackMode;
  bool logoEnabled;
};

class PlaylistItemWithMediaFile : public ::testing::TestWithParam<NewItemDefaults> {};

TEST_P(PlaylistItemWithMediaFile, TakesTheFileAndTheDefaultsForNewItems) {
  const NewItemDefaults& defaults = GetParam();
  // Must stand before the item is made, as the item picks up the defaults during creation. The
  // guard lives to the end of the test and then puts the earlier values back.
  ScopedDefaults registered({{"defaultResizeMode", defaults.resizeMode},
                             {"playbackMode", defaults.playbackMode},
                             {"logoEnabledByDefault", defaults.logoEnabled}});
  const QString path = makeFileWithTime("Show Open.mov");
  const PlaylistItem::Ptr item = PlaylistItem::createWithMediaFilePath(path);
  EXPECT_EQ(item->displayName(), "Show Open");
  EXPECT_EQ(item->mediaFileURL(), QUrl::fromLocalFile(path));
  EXPECT_EQ(item->mediaFilePath(), path);
  // Compared in whole seconds, so the check holds whether or not the item keeps the .678 of the
  // file's time.
  EXPECT_EQ(item->mediaFileLastModificationDate().toSecsSinceEpoch(), kFileTime.toSecsSinceEpoch());
  EXPECT_TRUE(isUniqueID(item->uniqueID()));
  EXPECT_EQ(item->validationStatus(), 0);
  EXPECT_DOUBLE_EQ(item->framesPerSecond(), 25.0);
  EXPECT_DOUBLE_EQ(item->audioVolume(), 1.0);
  EXPECT_EQ(item->resizeMode(), defaults.resizeMode);
  EXPECT_EQ(item->playbackMode(), defaults.playbackMode);
  EXPECT_EQ(item->logoIsEnabled(), defaults.logoEnabled);
  EXPECT_FALSE(item->metadata().has_value());
}

// 0 and false are also what an empty item has, so the first row alone could not show that playback
// mode and logo are read from the defaults. The LoopWithLogo row, with 4 and true, does.
INSTANTIATE_TEST_SUITE_P(Defaults, PlaylistItemWithMediaFile,
                         ::testing::Values(NewItemDefaults{"ShellDefaults", 2, 0, false},
                                           NewItemDefaults{"LoopWithLogo", 1, 4, true},
                                           NewItemDefaults{"NaturalStop", 3, 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A path with nothing behind it still gives an item, named from the path alone. The absence shows
// only in the date, which is invalid rather than the epoch.
TEST(PlaylistItemWithMissingFile, NamesItByThePathAndHasNoDate) {
  const PlaylistItem::Ptr item = PlaylistItem::createWithMediaFilePath("/x/Show Open.mov");
  EXPECT_EQ(item->displayName(), "Show Open");
  EXPECT_EQ(item->mediaFileURL(), QUrl::fromLocalFile("/x/Show Open.mov"));
  EXPECT_FALSE(item->mediaFileLastModificationDate().isValid());
  EXPECT_FALSE(PlaylistItem::lastModificationDateOfFileAtURL(QUrl::fromLocalFile("/x/Show Open.mov")).isValid());
  // Only the last extension goes.
  EXPECT_EQ(PlaylistItem::createWithMediaFilePath("/x/Show.Open.v2.mov")->displayName(), "Show.Open.v2");
}

// --- The dictionary form ---

TEST(PlaylistItemDictionary, FullItemWritesExactlyItsKeysWithTheirValues) {
  const QString path = makeFile("news.mov");
  const PlaylistItem::Ptr item = fullySetItem(path);
  const QVariantMap dictionary = item->dictionary();

  QSet<QString> expected = kAlwaysWrittenKeys;
  // These keys join the form only because fullySetItem gave their fields a value: a valid date, a
  // positive size, set texts, lists, thumbnail and metadata.
  expected += {kPlaylistItemFileLastModificationDateKey,     kPlaylistItemDisplayNameKey,
               kPlaylistItemMediaFileDisplaySizeKey,         kPlaylistItemVideoCodecDescriptionKey,
               kPlaylistItemAudioCodecDescriptionKey,        kPlaylistItemLogoFilenameKey,
               kPlaylistItemAvailableAudioLanguagesKey,      kPlaylistItemAvailableClosedCaptionTypesKey,
               kPlaylistItemAvailableSubtitleLanguagesKey,   kPlaylistItemThumbnailDataKey,
               kPlaylistItemMetadataKey};
  // Equality of the sets catches both a key left out and a key too many; the two differences in
  // the message say which it was.
  const QSet<QString> written = keysOf(dictionary);
  EXPECT_EQ(written, expected) << "missing: " << describeKeys(expected - written)
                               << "; unexpected: " << describeKeys(written - expected);

  EXPECT_EQ(dictionary.value(kPlaylistItemUniqueIDKey).toString(), item->uniqueID());
  EXPECT_EQ(dictionary.value(kPlaylistItemMediaFilePathKey).toString(), path);
  EXPECT_EQ(dictionary.value(kPlaylistItemDisplayNameKey).toString(), "Evening News");
  EXPECT_EQ(dictionary.value(kPlaylistItemPlaybackModeKey).toInt(), PlaylistItemPlaybackModeChain);
  // This file's time was not set by hand, so the expected value is asked from the file system, in
  // whole seconds.
  EXPECT_EQ(dictionary.value(kPlaylistItemFileLastModificationDateKey).toDateTime().toSecsSinceEpoch(),
            QFileInfo(path).lastModified().toSecsSinceEpoch());
  EXPECT_EQ(dictionary.value(kPlaylistItemMediaFileDisplaySizeKey).toSizeF(), QSizeF(1920, 1080));
  EXPECT_EQ(dictionary.value(kPlaylistItemVideoCodecDescriptionKey).toString(), "H.264");
  EXPECT_EQ(dictionary.value(kPlaylistItemAudioCodecDescriptionKey).toString(), "AAC");
  EXPECT_EQ(dictionary.value(kPlaylistItemValidationStatusKey).toInt(), ValidationStatusValid);
  EXPECT_EQ(dictionary.value(kPlaylistItemValidationErrorReasonKey).toInt(), ValidationErrorReasonIncorrectFrameRate);
  EXPECT_TRUE(dictionary.value(kPlaylistItemLogoIsEnabledKey).toBool());
  // A plain item is not a live clip. The value comes from a virtual method, and the copy test for
  // LiveTestItem sees the same key as true.
  EXPECT_FALSE(dictionary.value(kPlaylistItemIsLiveClipKey).toBool());
  EXPECT_EQ(dictionary.value(kPlaylistItemLogoFilenameKey).toString(), "corner.png");
  EXPECT_DOUBLE_EQ(dictionary.value(kPlaylistItemFileDurationInSecondsKey).toDouble(), 12.0);
  EXPECT_EQ(dictionary.value(kPlaylistItemFinderLabelIndexKey).toInt(), 4);
  EXPECT_EQ(dictionary.value(kPlaylistItemResizeModeKey).toInt(), ItemResizeModeLetterbox);
  EXPECT_DOUBLE_EQ(dictionary.value(kPlaylistItemFramesPerSecondKey).toDouble(), 30000.0 / 1001.0);
  EXPECT_TRUE(dictionary.value(kPlaylistItemDropFrameKey).toBool());
  EXPECT_TRUE(dictionary.value(kPlaylistItemReverseFieldOrderKey).toBool());
  EXPECT_TRUE(dictionary.value(kPlaylistItemHasInPointKey).toBool());
  EXPECT_TRUE(dictionary.value(kPlaylistItemHasOutPointKey).toBool());
  EXPECT_DOUBLE_EQ(dictionary.value(kPlaylistItemInPointInSecondsKey).toDouble(), 2.0);
  EXPECT_DOUBLE_EQ(dictionary.value(kPlaylistItemOutPointInSecondsKey).toDouble(), 8.0);
  // The edited length, 8 - 2, and not the file's 12 seconds, which have a key of their own.
  EXPECT_DOUBLE_EQ(dictionary.value(kPlaylistItemDurationInSecondsKey).toDouble(), 6.0);
  EXPECT_DOUBLE_EQ(dictionary.value(kPlaylistItemAudioVolumeKey).toDouble(), 0.5);
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces. Lists with a single element have no such comma and go without.
  EXPECT_EQ(dictionary.value(kPlaylistItemActionsKey).toList(), (QVariantList{gpiAction(1.5), gpiAction(4.0)}));
  EXPECT_EQ(dictionary.value(kPlaylistItemAvailableAudioLanguagesKey).toStringList(), (QStringList{"en", "fr"}));
  EXPECT_EQ(dictionary.value(kPlaylistItemAvailableClosedCaptionTypesKey).toStringList(), QStringList{"CEA-608"});
  EXPECT_EQ(dictionary.value(kPlaylistItemAvailableSubtitleLanguagesKey).toStringList(), QStringList{"de"});
  EXPECT_EQ(dictionary.value(kPlaylistItemThumbnailDataKey).toByteArray(), QByteArray("thumbnail bytes"));
  EXPECT_EQ(dictionary.value(kPlaylistItemMetadataKey).toMap(), (QVariantMap{{"title", "Open"}, {"take", "3"}}));
}

TEST(PlaylistItemDictionary, BareItemWritesTheAlwaysWrittenKeysOnly) {
  const PlaylistItem::Ptr item = PlaylistItem::create();
  // create() leaves the lists and the metadata present but empty and the date at the epoch. Each
  // is unset here by hand, so that the item really has no value to write for them.
  item->setAvailableAudioLanguages(std::nullopt);
  item->setAvailableClosedCaptionTypes(std::nullopt);
  item->setAvailableSubtitleLanguages(std::nullopt);
  item->setMetadata(std::nullopt);
  item->setMediaFileLastModificationDate(QDateTime());
  // These three have values but no place in the form; if one were written, it would be reported as
  // unexpected below.
  item->setDisplayRect(QRectF(0, 0, 640, 360));
  item->setInputMIDINote(60);
  item->setIsLocked(true);
  const QVariantMap dictionary = item->dictionary();
  QSet<QString> written = keysOf(dictionary);
  written.remove(kPlaylistItemDisplayNameKey);  // the empty name may be written or not
  EXPECT_EQ(written, kAlwaysWrittenKeys) << "missing: " << describeKeys(kAlwaysWrittenKeys - written)
                                         << "; unexpected: " << describeKeys(written - kAlwaysWrittenKeys);
  // Compares the variant itself, not its text: a missing key gives an invalid variant, whose
  // toString() would also be empty. This proves that the key is there and holds an empty string.
  EXPECT_EQ(dictionary.value(kPlaylistItemMediaFilePathKey), QVariant(QString("")));
  EXPECT_EQ(dictionary.value(kPlaylistItemActionsKey).toList(), QVariantList());
}

// The item has a non-empty value in each of these fields, so a key written only when its field is
// set would show up too.
TEST(PlaylistItemDictionary, FieldsOutsideTheFormAreNeverWritten) {
  const PlaylistItem::Ptr item = fullySetItem(makeFile("clip.mov"));
  const QSet<QString> leaked = keysOf(item->dictionary()) & kNeverWrittenKeys;
  EXPECT_TRUE(leaked.isEmpty()) << describeKeys(leaked);
}

// Counterpart to the bare item, whose null codec texts leave no key. Here the texts are empty but
// not null, and the keys must appear with an empty string.
TEST(PlaylistItemDictionary, EmptyButSetCodecTextsAreWritten) {
  const PlaylistItem::Ptr item = PlaylistItem::create();
  item->setVideoCodecDescription(QString(""));
  item->setAudioCodecDescription(QString(""));
  const QVariantMap dictionary = item->dictionary();
  EXPECT_EQ(dictionary.value(kPlaylistItemVideoCodecDescriptionKey), QVariant(QString("")));
  EXPECT_EQ(dictionary.value(kPlaylistItemAudioCodecDescriptionKey), QVariant(QString("")));
}

// A display size, and whether its key is expected in the dictionary.
class PlaylistItemDisplaySizeWritten : public ::testing::TestWithParam<std::tuple<QSizeF, bool>> {};

TEST_P(PlaylistItemDisplaySizeWritten, OnlyWhenBothSidesArePositive) {
  const auto& [size, written] = GetParam();
  const PlaylistItem::Ptr item = PlaylistItem::create();
  item->setMediaFileDisplaySize(size);
  const QVariantMap dictionary = item->dictionary();
  EXPECT_EQ(dictionary.contains(kPlaylistItemMediaFileDisplaySizeKey), written);
  // For an unwritten size the key's absence is the whole check; reading the value would only give
  // a default.
  if (written) {
    EXPECT_EQ(dictionary.value(kPlaylistItemMediaFileDisplaySizeKey).toSizeF(), size);
  }
}

// One positive side is not enough, as 1920 x 0 and 0 x 1080 show, and -1 x -1 is the size that a
// default QSizeF has. The 0.5 x 0.5 row puts the limit just above zero rather than at one whole
// unit.
INSTANTIATE_TEST_SUITE_P(Sizes, PlaylistItemDisplaySizeWritten,
                         ::testing::Values(std::tuple(QSizeF(0, 0), false), std::tuple(QSizeF(1920, 0), false),
                                           std::tuple(QSizeF(0, 1080), false), std::tuple(QSizeF(-1, -1), false),
                                           std::tuple(QSizeF(1920, 1080), true), std::tuple(QSizeF(0.5, 0.5), true)));

// --- Reading the dictionary form ---

namespace {

// A fixed ID in the valid form. Finding it on the item shows that the stored ID was kept and not
// replaced by a new one.
const QString kStoredID = QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-0123456789AB");

// A stored item of `path`, with every key the reader knows, and some it must not take.
QVariantMap storedDictionary(const QString& path, const std::optional<QDateTime>& stored, int status = 2) {
  // The values differ from those of an empty item, for instance label 5 instead of 0 and about
  // 29.97 fps instead of 25, so a field that was cleared cannot pass for one that was read. The
  // default status 2 is the valid one.
  QVariantMap dictionary{
      {kPlaylistItemUniqueIDKey, kStoredID},
      {kPlaylistItemDisplayNameKey, "Stored Name"},
      {kPlaylistItemMediaFilePathKey, path},
      {kPlaylistItemPlaybackModeKey, int(PlaylistItemPlaybackModeLoop)},
      {kPlaylistItemFinderLabelIndexKey, 5},
      {kPlaylistItemResizeModeKey, int(ItemResizeModePanAndScan)},
      {kPlaylistItemFileDurationInSecondsKey, 12.0},
      {kPlaylistItemFramesPerSecondKey, 30000.0 / 1001.0},
      {kPlaylistItemDropFrameKey, true},
      {kPlaylistItemReverseFieldOrderKey, true},
      {kPlaylistItemHasInPointKey, true},
      {kPlaylistItemHasOutPointKey, true},
      {kPlaylistItemInPointInSecondsKey, 2.0},
      {kPlaylistItemOutPointInSecondsKey, 8.0},
      {kPlaylistItemDurationInSecondsKey, 6.0},
      {kPlaylistItemAvailableAudioLanguagesKey, QStringList{"en", "fr"}},
      {kPlaylistItemAvailableClosedCaptionTypesKey, QStringList{"CEA-608"}},
      {kPlaylistItemAvailableSubtitleLanguagesKey, QStringList{"de"}},
      {kPlaylistItemThumbnailDataKey, QByteArray("thumbnail bytes")},
      {kPlaylistItemMetadataKey, QVariantMap{{"title", "Open"}}},
      {kPlaylistItemValidationStatusKey, status},
      {kPlaylistItemValidationErrorReasonKey, int(ValidationErrorReasonIncorrectFrameRate)},
      {kPlaylistItemAudioVolumeKey, 0.5},
      {kPlaylistItemLogoIsEnabledKey, true},
      {kPlaylistItemLogoFilenameKey, "corner.png"},
      {kPlaylistItemActionsKey, QVariantList{gpiAction(1.5)}},
      {kPlaylistItemMediaFileDisplaySizeKey, QSizeF(1920, 1080)},
      {kPlaylistItemVideoCodecDescriptionKey, "H.264"},
      {kPlaylistItemAudioCodecDescriptionKey, "AAC"},
      // Not the reader's to take.
      {kPlaylistItemPlaybackStatusKey, int(PlaylistItemPlaybackStatusPlaying)},
      {kPlaylistItemIsStillImageKey, true},
      {kPlaylistItemIsSoundFileKey, true},
      {kPlaylistItemIsLockedKey, true},
  };
  // Without a stored date the key is left out altogether, instead of being present with an invalid
  // date.
  if (stored) dictionary.insert(kPlaylistItemFileLastModificationDateKey, *stored);
  return dictionary;
}

// What every read takes from its keys, whether the file changed or not.
void expectAlwaysRead(const PlaylistItem& item, const QString& path) {
  EXPECT_EQ(item.uniqueID(), kStoredID);
  EXPECT_EQ(item.displayName(), "Stored Name");
  EXPECT_EQ(item.mediaFileURL(), QUrl::fromLocalFile(path));
  EXPECT_EQ(item.playbackMode(), PlaylistItemPlaybackModeLoop);
  EXPECT_TRUE(item.logoIsEnabled());
  EXPECT_EQ(item.logoFilename(), "corner.png");
  EXPECT_DOUBLE_EQ(item.audioVolume(), 0.5);
  EXPECT_EQ(item.actions(), QVariantList{gpiAction(1.5)});
  EXPECT_EQ(item.mediaFileDisplaySize(), QSizeF(1920, 1080));
  EXPECT_EQ(item.videoCodecDescription(), "H.264");
  EXPECT_EQ(item.audioCodecDescription(), "AAC");
  // The dictionary holds true for still image, sound file and locked, and a playing status, so
  // these checks prove that the reader passes over those keys.
  EXPECT_FALSE(item.isStillImage());
  EXPECT_FALSE(item.isSoundFile());
  EXPECT_FALSE(item.isLocked());
  EXPECT_FALSE(item.isAlreadyPlayed());
  EXPECT_EQ(item.playbackStatus(), 0);
  EXPECT_DOUBLE_EQ(item.relativeStartTimeInSeconds(), 0.0);
  EXPECT_DOUBLE_EQ(item.absoluteStartTimeInSeconds(), 0.0);
  EXPECT_FALSE(item.hasAbsoluteStartTime());
}

// What validation learnt of the file, as stored.
void expectStoredValidation(const PlaylistItem& item) {
  // Status and error reason are left to the caller, because they are the only part that differs
  // between an unchanged file and a missing one.
  EXPECT_EQ(item.finderLabelIndex(), 5);
  EXPECT_EQ(item.resizeMode(), ItemResizeModePanAndScan);
  EXPECT_DOUBLE_EQ(item.mediaFileDurationInSeconds(), 12.0);
  EXPECT_DOUBLE_EQ(item.framesPerSecond(), 30000.0 / 1001.0);
  EXPECT_TRUE(item.dropFrame());
  EXPECT_TRUE(item.reverseFieldOrder());
  EXPECT_TRUE(item.hasInPoint());
  EXPECT_TRUE(item.hasOutPoint());
  EXPECT_DOUBLE_EQ(item.inPointInSeconds(), 2.0);
  EXPECT_DOUBLE_EQ(item.outPointInSeconds(), 8.0);
  // Follows from the stored edit points, 8 - 2, and agrees with the stored duration key.
  EXPECT_DOUBLE_EQ(item.durationInSeconds(), 6.0);
  EXPECT_EQ(item.availableAudioLanguages(), (QStringList{"en", "fr"}));
  EXPECT_EQ(item.availableClosedCaptionTypes(), QStringList{"CEA-608"});
  EXPECT_EQ(item.availableSubtitleLanguages(), QStringList{"de"});
  EXPECT_EQ(item.thumbnailData(), QByteArray("thumbnail bytes"));
  EXPECT_EQ(item.metadata(), (QVariantMap{{"title", "Open"}}));
}

// The file changed since it was validated: nothing learnt of it holds.
void expectValidationCleared(const PlaylistItem& item) {
  // The fields go back to what create() gives, which is not zero throughout: the frame rate
  // returns to 25, and the lists and metadata are present but empty.
  EXPECT_EQ(item.validationStatus(), 0);
  EXPECT_EQ(item.validationErrorReason(), 0);
  EXPECT_EQ(item.finderLabelIndex(), 0);
  EXPECT_EQ(item.resizeMode(), 0);
  EXPECT_DOUBLE_EQ(item.mediaFileDurationInSeconds(), 0.0);
  EXPECT_DOUBLE_EQ(item.framesPerSecond(), 25.0);
  EXPECT_FALSE(item.dropFrame());
  EXPECT_FALSE(item.reverseFieldOrder());
  EXPECT_FALSE(item.hasInPoint());
  EXPECT_FALSE(item.hasOutPoint());
  EXPECT_DOUBLE_EQ(item.inPointInSeconds(), 0.0);
  EXPECT_DOUBLE_EQ(item.outPointInSeconds(), 0.0);
  EXPECT_DOUBLE_EQ(item.durationInSeconds(), 0.0);
  // An unset list would turn into {"unset"} here and fail, so the list has to be present and
  // empty. A plain value_or with an empty list could not tell the two apart.
  EXPECT_EQ(item.availableAudioLanguages().value_or(QStringList{"unset"}), QStringList());
  EXPECT_EQ(item.availableClosedCaptionTypes().value_or(QStringList{"unset"}), QStringList());
  EXPECT_EQ(item.availableSubtitleLanguages().value_or(QStringList{"unset"}), QStringList());
  EXPECT_TRUE(item.thumbnailData().isNull());
  // An unset optional never equals a value, so this also demands that the metadata is present.
  EXPECT_EQ(item.metadata(), QVariantMap());
}

// Kept leaves the stored status and details alone. Cleared resets both. Offline keeps the details
// but replaces the status and the error reason.
enum class Outcome { Kept, Cleared, Offline };

// An empty `stored` means that the dictionary has no date key. `fileExists` decides whether a real
// file with kFileTime is made or only a path to nothing.
struct DateCase {
  std::string name;
  bool fileExists;
  std::optional<QDateTime> stored;
  Outcome outcome;
};

// The file's time is 03:04:05.678901234, and a stored date counts as equal when it lies in the
// same whole second. 05:04:05 at 7200 seconds east is 03:04:05 UTC and is kept. 03:04:04.999 is
// only 679 ms away but falls in the second before, so it clears. A missing file gives Offline
// whether or not a date was stored.
std::vector<DateCase> dateCases() {
  return {
      {"SameWholeSecond", true, utc(3, 4, 5), Outcome::Kept},
      {"SameMillisecond", true, utc(3, 4, 5, 678), Outcome::Kept},
      {"SameSecondAtAnotherOffset", true, QDateTime(QDate(2024, 1, 2), QTime(5, 4, 5), Qt::OffsetFromUTC, 7200),
       Outcome::Kept},
      {"SecondBefore", true, utc(3, 4, 4), Outcome::Cleared},
      {"LastMillisecondOfSecondBefore", true, utc(3, 4, 4, 999), Outcome::Cleared},
      {"SecondAfter", true, utc(3, 4, 6), Outcome::Cleared},
      {"NoStoredDate", true, std::nullopt, Outcome::Cleared},
      {"FileMissing", false, utc(3, 4, 5), Outcome::Offline},
      {"FileMissingNoStoredDate", false, std::nullopt, Outcome::Offline},
  };
}

class PlaylistItemFromDictionary : public ::testing::TestWithParam<DateCase> {};

}  // namespace

TEST_P(PlaylistItemFromDictionary, StoredValidationHoldsOnlyForTheSameFileDate) {
  const DateCase& c = GetParam();
  // The missing file lies in a real temporary folder but is never created, so only the file itself
  // is absent.
  const QString path = c.fileExists ? makeFileWithTime("stored.mov")
                                    : TestSupport::makeTempDir("item") + "/gone.mov";
  if (c.fileExists) {
    // The premise: the file's time has a part below the second.
    ASSERT_EQ(QFileInfo(path).lastModified().toMSecsSinceEpoch(), kFileTime.toMSecsSinceEpoch());
  }
  const PlaylistItem::Ptr item = PlaylistItem::createWithDictionary(storedDictionary(path, c.stored));
  // Stops the test here on a null item, since the helpers below take it by reference.
  ASSERT_TRUE(item);
  expectAlwaysRead(*item, path);
  if (c.fileExists) {
    // The item takes its date from the file and not from the dictionary. In the SecondAfter row
    // the stored date is 03:04:06, yet the item must report 03:04:05.
    EXPECT_EQ(item->mediaFileLastModificationDate().toSecsSinceEpoch(), kFileTime.toSecsSinceEpoch());
  } else {
    EXPECT_FALSE(item->mediaFileLastModificationDate().isValid());
  }
  switch (c.outcome) {
    case Outcome::Kept:
      EXPECT_EQ(item->validationStatus(), ValidationStatusValid);
      EXPECT_EQ(item->validationErrorReason(), ValidationErrorReasonIncorrectFrameRate);
      expectStoredValidation(*item);
      break;
    case Outcome::Offline:
      // The dictionary said valid, with an incorrect frame rate as the reason; both are overridden
      // because the file cannot be found, while what was learnt of it stays available.
      EXPECT_EQ(item->validationStatus(), ValidationStatusOffline);
      EXPECT_EQ(item->validationErrorReason(), ValidationErrorReasonFileNotFound);
      expectStoredValidation(*item);
      break;
    case Outcome::Cleared:
      // Only the validation part is cleared; expectAlwaysRead above has already shown that name,
      // logo, volume and actions survive the change.
      expectValidationCleared(*item);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Dates, PlaylistItemFromDictionary, ::testing::ValuesIn(dateCases()),
                         [](const auto& info) { return info.param.name; });

// Both times are cut to their second before comparing, so 05.999 matches 05.000, while 04.999 and
// 05.000 do not match although they are a millisecond apart.
TEST(PlaylistItemModificationDates, MatchAtWholeSeconds) {
  EXPECT_TRUE(PlaylistItem::modificationDatesMatch(utc(3, 4, 5), utc(3, 4, 5, 678)));
  EXPECT_TRUE(PlaylistItem::modificationDatesMatch(utc(3, 4, 5, 999), utc(3, 4, 5)));
  EXPECT_FALSE(PlaylistItem::modificationDatesMatch(utc(3, 4, 4, 999), utc(3, 4, 5)));
  EXPECT_FALSE(PlaylistItem::modificationDatesMatch(utc(3, 4, 6), utc(3, 4, 5, 678)));
  EXPECT_FALSE(PlaylistItem::modificationDatesMatch(QDateTime(), utc(3, 4, 5)));
  // Before 1970 the second still starts at its beginning, not nearer zero.
  const QDateTime epoch = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
  // -500 ms and -1000 ms both lie in second -1. Cutting toward zero would put the first in second
  // 0 and wrongly separate them.
  EXPECT_TRUE(PlaylistItem::modificationDatesMatch(epoch.addMSecs(-500), epoch.addMSecs(-1000)));
  // -500 ms belongs to second -1 and +500 ms to second 0. Cutting toward zero would put both in
  // second 0 and wrongly match them.
  EXPECT_FALSE(PlaylistItem::modificationDatesMatch(epoch.addMSecs(-500), epoch.addMSecs(500)));
}

// The stored date matches, so nothing is cleared, and the points 2 and 8 would give 6 seconds. The
// invalid status alone brings the duration to 0, while the file's own 12 seconds are still read.
TEST(PlaylistItemFromDictionaryRules, InvalidItemHasNoDuration) {
  const QString path = makeFileWithTime("broken.mov");
  const PlaylistItem::Ptr item =
      PlaylistItem::createWithDictionary(storedDictionary(path, utc(3, 4, 5), ValidationStatusInvalid));
  ASSERT_TRUE(item);
  EXPECT_EQ(item->validationStatus(), ValidationStatusInvalid);
  EXPECT_DOUBLE_EQ(item->durationInSeconds(), 0.0);
  EXPECT_DOUBLE_EQ(item->mediaFileDurationInSeconds(), 12.0);
}

// No dictionary gives a null pointer, whereas an empty dictionary, as in the next test, still
// gives an item. Callers have to check for null only in the first case.
TEST(PlaylistItemFromDictionaryRules, NoDictionaryGivesNoItem) {
  EXPECT_EQ(PlaylistItem::createWithDictionary(std::nullopt), nullptr);
}

TEST(PlaylistItemFromDictionaryRules, MissingKeysGiveTheirEmptyValues) {
  // An empty ID counts as a missing one: both dictionaries must lead to a newly generated ID.
  for (const QVariantMap& dictionary : {QVariantMap{}, QVariantMap{{kPlaylistItemUniqueIDKey, ""}}}) {
    const PlaylistItem::Ptr item = PlaylistItem::createWithDictionary(dictionary);
    ASSERT_TRUE(item);
    EXPECT_TRUE(isUniqueID(item->uniqueID())) << item->uniqueID().toStdString();
    EXPECT_EQ(item->displayName(), "");
    EXPECT_EQ(item->mediaFileDisplaySize(), QSizeF(0, 0));
    // Read from a dictionary without the keys, the codec texts are empty but not null, unlike
    // those of create().
    EXPECT_FALSE(item->videoCodecDescription().isNull());
    EXPECT_TRUE(item->videoCodecDescription().isEmpty());
    EXPECT_FALSE(item->audioCodecDescription().isNull());
    EXPECT_TRUE(item->audioCodecDescription().isEmpty());
    EXPECT_TRUE(item->actions().isEmpty());
    // A missing volume reads as 0.0 and not as the 1.0 that create() gives, so a dictionary has to
    // carry the volume for the item to be heard.
    EXPECT_DOUBLE_EQ(item->audioVolume(), 0.0);
    EXPECT_FALSE(item->dictionary().isEmpty());
  }
  EXPECT_NE(PlaylistItem::createWithDictionary(QVariantMap{})->uniqueID(),
            PlaylistItem::createWithDictionary(QVariantMap{})->uniqueID());
}

// --- Round trips ---

TEST(PlaylistItemRoundTrip, DictionaryFormReadsBackToTheSameForm) {
  const PlaylistItem::Ptr item = fullySetItem(makeFile("round.mov"));
  const QVariantMap written = item->dictionary();
  // The file is still there with the date just written, so the stored validation is accepted.
  // Without the file the status would turn to offline, and the second form would differ from the
  // first.
  const PlaylistItem::Ptr read = PlaylistItem::createWithDictionary(written);
  ASSERT_TRUE(read);
  const QVariantMap rewritten = read->dictionary();
  // On failure the comparison text lists only the keys that differ, which is easier to read than
  // two whole dictionaries.
  EXPECT_EQ(rewritten, written) << comparisonDescriptionToDictionary(written, rewritten).toStdString();
}

TEST(PlaylistItemRoundTrip, ArchiveReadsBackToTheSameForm) {
  const PlaylistItem::Ptr item = fullySetItem(makeFile("archived.mov"));
  QByteArray archive;
  {
    // The inner scope ends the encoder, and with it its hold on the byte array, before the decoder
    // starts to read.
    QDataStream encoder(&archive, QIODevice::WriteOnly);
    item->encodeWithCoder(encoder);
  }
  QDataStream decoder(archive);
  const PlaylistItem::Ptr read = PlaylistItem::createWithCoder(decoder);
  ASSERT_TRUE(read);
  const QVariantMap written = item->dictionary();
  const QVariantMap rewritten = read->dictionary();
  EXPECT_EQ(rewritten, written) << comparisonDescriptionToDictionary(written, rewritten).toStdString();
}

// A label for the test name and the raw bytes handed to the decoder.
class PlaylistItemFromGarbage : public ::testing::TestWithParam<std::tuple<const char*, QByteArray>> {};

// Unreadable bytes do not give null: the result is an item with a new ID and no actions, which can
// be written again like another item.
TEST_P(PlaylistItemFromGarbage, GivesAnItemThatCanBeWritten) {
  QDataStream decoder(std::get<1>(GetParam()));
  const PlaylistItem::Ptr item = PlaylistItem::createWithCoder(decoder);
  ASSERT_TRUE(item);
  EXPECT_TRUE(isUniqueID(item->uniqueID())) << item->uniqueID().toStdString();
  EXPECT_TRUE(item->actions().isEmpty());
  const QVariantMap dictionary = item->dictionary();
  EXPECT_EQ(dictionary.value(kPlaylistItemUniqueIDKey).toString(), item->uniqueID());
  EXPECT_TRUE(dictionary.value(kPlaylistItemActionsKey).canConvert<QVariantList>());
}

namespace {

// Streams the value as a variant, so the bytes begin with its type and null flag before the
// content itself.
QByteArray streamed(const QVariant& value) {
  QByteArray bytes;
  QDataStream stream(&bytes, QIODevice::WriteOnly);
  stream << value;
  return bytes;
}

}  // namespace

// The rows go wrong at different depths: no bytes, bytes that are no variant, a sound variant of
// the wrong type, and a cut dictionary. Its first 9 bytes are 4 for the type, 1 for the null flag
// and 4 for the entry count, so it announces one entry and then ends.
INSTANTIATE_TEST_SUITE_P(
    Archives, PlaylistItemFromGarbage,
    ::testing::Values(std::tuple("Empty", QByteArray()), std::tuple("Text", QByteArray("this is not an archive")),
                      std::tuple("Number", streamed(QVariant(42))),
                      std::tuple("TruncatedDictionary", streamed(QVariantMap{{"uniqueID", "X"}}).left(9))),
    [](const auto& info) { return std::string(std::get<0>(info.param)); });

// --- Edit points ---

TEST(PlaylistItemEditPoints, DurationFollowsThePointsThatAreSet) {
  // The duration runs from the in point, or 0, to the out point, or the file's end. With a file of
  // 10 seconds: no points 10, out point 8 gives 8, in point 2 gives 8 - 2 = 6, in point off gives
  // 8 again, out point off gives 10.
  const PlaylistItem::Ptr item = PlaylistItem::create();
  item->setMediaFileDurationInSeconds(10.0);
  // Setting the file's length does not recompute the duration, so it has to be asked for here.
  item->updateDuration();
  EXPECT_DOUBLE_EQ(item->durationInSeconds(), 10.0);
  item->setOutPointInSeconds(8.0);
  item->setHasOutPoint(true);
  EXPECT_DOUBLE_EQ(item->durationInSeconds(), 8.0);
  item->setInPointInSeconds(2.0);
  item->setHasInPoint(true);
  EXPECT_DOUBLE_EQ(item->durationInSeconds(), 6.0);
  // Turning the flag off is enough; the in point may keep its value of 2 and yet no longer counts.
  item->setHasInPoint(false);
  EXPECT_DOUBLE_EQ(item->durationInSeconds(), 8.0);
  item->setHasOutPoint(false);
  EXPECT_DOUBLE_EQ(item->durationInSeconds(), 10.0);
  item->setMediaFileDurationInSeconds(12.0);
  // Still the old 10 seconds although the file is now 12 long. The duration is a stored value that
  // goes stale until updateDuration() or an edit point setter runs.
  EXPECT_DOUBLE_EQ(item->durationInSeconds(), 10.0);
  item->updateDuration();
  EXPECT_DOUBLE_EQ(item->durationInSeconds(), 12.0);
}

// A label and one setter call to try on a prepared item.
class PlaylistItemEditPointSetter
    : public ::testing::TestWithParam<std::tuple<const char*, std::function<void(PlaylistItem&)>>> {};

TEST_P(PlaylistItemEditPointSetter, UpdatesTheDuration) {
  const PlaylistItem::Ptr item = PlaylistItem::create();
  item->setMediaFileDurationInSeconds(10.0);
  item->setInPointInSeconds(2.0);
  item->setHasInPoint(true);
  item->setOutPointInSeconds(8.0);
  item->setHasOutPoint(true);
  // A deliberately wrong duration. If the setter skipped its work because the value did not
  // change, the 99 would remain; recomputing gives 8 - 2 = 6.
  item->setDurationInSeconds(99.0);
  std::get<1>(GetParam())(*item);  // sets the value it already has
  EXPECT_DOUBLE_EQ(item->durationInSeconds(), 6.0);
}

INSTANTIATE_TEST_SUITE_P(
    Setters, PlaylistItemEditPointSetter,
    ::testing::Values(
        std::tuple("HasInPoint", std::function<void(PlaylistItem&)>([](PlaylistItem& i) { i.setHasInPoint(true); })),
        std::tuple("HasOutPoint", std::function<void(PlaylistItem&)>([](PlaylistItem& i) { i.setHasOutPoint(true); })),
        std::tuple("InPoint", std::function<void(PlaylistItem&)>([](PlaylistItem& i) { i.setInPointInSeconds(2.0); })),
        std::tuple("OutPoint",
                   std::function<void(PlaylistItem&)>([](PlaylistItem& i) { i.setOutPointInSeconds(8.0); }))),
    [](const auto& info) { return std::string(std::get<0>(info.param)); });

// --- Copies ---

namespace {

// An item of another class, as live clips are.
class LiveTestItem : public PlaylistItem {
 public:
  // Stands in for a derived class: the copy must answer true here as well, which a plain
  // PlaylistItem would not.
  bool isLiveClip() const override { return true; }

 protected:
  // Supplies the empty object that a copy is filled into. A derived class needs its own override,
  // or its copies could not be of its class.
  Ptr makeEmptyOfSameClass() const override { return std::make_shared<LiveTestItem>(); }
};

}  // namespace

TEST(PlaylistItemCopy, TakesTheItemsFieldsButNotItsPlayingState) {
  PlaylistDocument document;
  const PlaylistItem::Ptr source = fullySetItem(makeFile("copied.mov"));
  // The items only refer to the document and do not own it. It is declared first, so it is also
  // destroyed after them.
  source->setDocument(&document);
  const PlaylistItem::Ptr copy = source->copy();
  ASSERT_TRUE(copy);
  ASSERT_NE(copy, source);
  // Applied to a reference to a polymorphic class, typeid gives the class of the object itself and
  // not that of the pointer.
  const PlaylistItem& copied = *copy;
  EXPECT_EQ(typeid(copied), typeid(PlaylistItem));

  // The dictionary form holds nearly every field.
  const QVariantMap written = source->dictionary();
  EXPECT_EQ(copy->dictionary(), written) << comparisonDescriptionToDictionary(written, copy->dictionary()).toStdString();
  // A copy shares its source's ID, so the ID alone does not tell the two apart.
  EXPECT_EQ(copy->uniqueID(), source->uniqueID());
  // Compared in full and not by seconds: the copy takes the date itself, without reading the
  // file's time anew.
  EXPECT_EQ(copy->mediaFileLastModificationDate(), source->mediaFileLastModificationDate());
  // From here to the document the fields lie outside the dictionary form, so the comparison above
  // could not notice if copy() left one out.
  EXPECT_DOUBLE_EQ(copy->relativeStartTimeInSeconds(), 30.0);
  EXPECT_EQ(copy->inputMIDIChannel(), 2);
  EXPECT_EQ(copy->inputMIDINote(), 60);
  EXPECT_EQ(copy->outputMIDIChannel(), 3);
  EXPECT_EQ(copy->outputMIDINote(), 62);
  EXPECT_EQ(copy->displayRect(), QRectF(10, 20, 640, 360));
  EXPECT_EQ(copy->document(), &document);

  // The playing state starts afresh.
  const PlaylistItem::Ptr fresh = PlaylistItem::create();
  EXPECT_EQ(copy->playbackStatus(), 0);
  EXPECT_FALSE(copy->isLocked());
  EXPECT_FALSE(copy->isStillImage());
  EXPECT_FALSE(copy->isSoundFile());
  EXPECT_FALSE(copy->isAlreadyPlayed());
  // Compared with a new item instead of fixed numbers, so the test holds whatever initial values
  // these fields have.
  EXPECT_EQ(copy->hasAbsoluteStartTime(), fresh->hasAbsoluteStartTime());
  EXPECT_DOUBLE_EQ(copy->absoluteStartTimeInSeconds(), fresh->absoluteStartTimeInSeconds());
  EXPECT_DOUBLE_EQ(copy->timeUntilNextStopOrEndOfPlaylist(), fresh->timeUntilNextStopOrEndOfPlaylist());
  EXPECT_EQ(copy->nodeUniqueID(), fresh->nodeUniqueID());

  // Editing the copy's actions leaves the source's alone.
  QVariantList actions = copy->actions();
  // toMap() returns a map of its own, so the changed map has to be put back into the list before
  // the list is set on the copy.
  QVariantMap first = actions[0].toMap();
  first[kTimedItemActionTimeKey] = 9.0;
  actions[0] = first;
  actions.append(gpiAction(5.0));
  copy->setActions(actions);
  EXPECT_EQ(source->actions(), (QVariantList{gpiAction(1.5), gpiAction(4.0)}));
  source->setDocument(nullptr);
  copy->setDocument(nullptr);
}

// Copies on the pasteboard or in the engine outlive the document they name: once it has gone they
// find none, as the items still in its list do.
TEST(PlaylistItemCopy, FindsNoDocumentOnceItsDocumentHasGone) {
  // Held by pointer so that it can be destroyed in the middle of the test while both items live
  // on.
  auto document = std::make_unique<PlaylistDocument>();
  const PlaylistItem::Ptr listed = PlaylistItem::create();
  // Adding the item ties it to the document; the copy made afterwards takes that link along
  // without being in the list itself.
  document->addClips({listed});
  const PlaylistItem::Ptr copy = listed->copy();
  ASSERT_EQ(copy->document(), document.get());
  // Whatever holdDocument() returns is a temporary that goes at the end of this statement, so it
  // cannot keep the document alive past the reset below.
  ASSERT_EQ(copy->holdDocument().get(), document.get());
  document.reset();
  // The copy is not in the document's list, so clearing the link on listed items alone would leave
  // it with a dangling pointer.
  EXPECT_EQ(copy->document(), nullptr);
  EXPECT_EQ(listed->document(), nullptr);
  EXPECT_FALSE(copy->holdDocument());
}

TEST(PlaylistItemCopy, KeepsTheClassOfTheItem) {
  const auto source = std::make_shared<LiveTestItem>();
  source->setDisplayName("Camera 1");
  const PlaylistItem::Ptr copy = source->copy();
  ASSERT_TRUE(copy);
  // The copy arrives as a pointer to the base class; only the object's own type can show that the
  // derived class was kept.
  const PlaylistItem& copied = *copy;
  EXPECT_EQ(typeid(copied), typeid(LiveTestItem));
  EXPECT_TRUE(copy->isLiveClip());
  EXPECT_EQ(copy->displayName(), "Camera 1");
  EXPECT_EQ(copy->uniqueID(), source->uniqueID());
  EXPECT_TRUE(copy->dictionary().value(kPlaylistItemIsLiveClipKey).toBool());
}

// --- Derived values ---

struct ContentCase {
  // What is set on the item, followed by the exact text expected from it. A default QString stands
  // for a codec that was never set.
  const char* name;
  QString videoCodec;
  QString audioCodec;
  QSizeF size;
  double rate;
  bool still;
  bool sound;
  const char* expected;
};

class PlaylistItemContentDescription : public ::testing::TestWithParam<ContentCase> {};

TEST_P(PlaylistItemContentDescription, DescribesTheMedia) {
  const ContentCase& c = GetParam();
  const PlaylistItem::Ptr item = PlaylistItem::create();
  item->setVideoCodecDescription(c.videoCodec);
  item->setAudioCodecDescription(c.audioCodec);
  item->setMediaFileDisplaySize(c.size);
  item->setFramesPerSecond(c.rate);
  item->setIsStillImage(c.still);
  item->setIsSoundFile(c.sound);
  EXPECT_EQ(item->contentDescription(), c.expected);
}

// The rate shows two decimals: 30000 / 1001 = 29.97003 becomes "29.97" and 25 becomes "25.00". A
// still image has its label in place of the rate. A missing video codec leaves the leading space.
// For a sound file only the audio codec counts, even with a video codec and a size set.
INSTANTIATE_TEST_SUITE_P(
    Media, PlaylistItemContentDescription,
    ::testing::Values(
        ContentCase{"Movie", "H.264", "AAC", QSizeF(1920, 1080), 30000.0 / 1001.0, false, false,
                    "H.264 (1920 x 1080) 29.97 fps"},
        ContentCase{"Still", "PNG", QString(), QSizeF(640, 360), 25.0, true, false, "PNG (640 x 360) Still Image"},
        ContentCase{"NoVideoCodec", QString(), QString(), QSizeF(720, 576), 25.0, false, false,
                    " (720 x 576) 25.00 fps"},
        ContentCase{"SoundFile", "PNG", "MPEG Layer 3", QSizeF(300, 300), 25.0, false, true, "MPEG Layer 3"}),
    [](const auto& info) { return std::string(info.param.name); });

class PlaylistItemRoundedRate : public ::testing::TestWithParam<std::tuple<double, double>> {};

TEST_P(PlaylistItemRoundedRate, KeepsThreeDecimals) {
  EXPECT_DOUBLE_EQ(PlaylistItem::roundedFramesPerSecond(std::get<0>(GetParam())), std::get<1>(GetParam()));
}

// 24000 / 1001 = 23.976024 becomes 23.976. The other broadcast rates, 29.97003 and 59.94006, have
// a zero in the third decimal and so end at two.
INSTANTIATE_TEST_SUITE_P(Rates, PlaylistItemRoundedRate,
                         ::testing::Values(std::tuple(30000.0 / 1001.0, 29.97), std::tuple(25.0, 25.0),
                                           std::tuple(24000.0 / 1001.0, 23.976), std::tuple(60000.0 / 1001.0, 59.94)));

TEST(PlaylistItemLabels, NamesTheSevenLabelsAndNothingElse) {
  // 0, 8 and -1 sit just outside the range of names and must give an empty text instead of reading
  // past the names.
  const std::vector<std::pair<int, QString>> names{{1, "Red"},  {2, "Orange"}, {3, "Yellow"}, {4, "Green"},
                                                   {5, "Blue"}, {6, "Purple"}, {7, "Gray"},   {0, ""},
                                                   {8, ""},     {-1, ""}};
  for (const auto& [label, name] : names) EXPECT_EQ(PlaylistItem::preferenceNameForLabel(label), name) << label;
  // A file just created carries no label, which is reported as 0, the index with the empty name.
  EXPECT_EQ(PlaylistItem::finderLabelIndexForFileURL(QUrl::fromLocalFile(makeFile("label.mov"))), 0);
}

TEST(PlaylistItemMetadata, EntriesJoinedByTabs) {
  const PlaylistItem::Ptr item = PlaylistItem::create();
  EXPECT_EQ(item->metadataAsString(), "");
  // Unset metadata and empty metadata both give an empty text, so the caller need not tell them
  // apart.
  item->setMetadata(std::nullopt);
  EXPECT_EQ(item->metadataAsString(), "");
  item->setMetadata(QVariantMap{{"title", "Open"}});
  EXPECT_EQ(item->metadataAsString(), "title=Open");
  // QVariantMap keeps its keys sorted, so "take" comes before "title" whatever the order of
  // insertion.
  item->setMetadata(QVariantMap{{"take", "3"}, {"title", "Open"}});
  EXPECT_EQ(item->metadataAsString(), "take=3\ttitle=Open");
}

TEST(PlaylistItemStart, AbsoluteOnlyWhenTheItemHasOne) {
  const PlaylistItem::Ptr item = PlaylistItem::create();
  item->setRelativeStartTimeInSeconds(30.0);
  // The absolute time is stored at once but not used: until the flag is set, the start remains the
  // relative 30 seconds.
  item->setAbsoluteStartTimeInSeconds(3600.0);
  EXPECT_DOUBLE_EQ(item->startTimeInSeconds(), 30.0);
  item->setHasAbsoluteStartTime(true);
  EXPECT_DOUBLE_EQ(item->startTimeInSeconds(), 3600.0);
}

// Status 0, not yet validated, plays as well as 2, valid, so an item need not wait for its
// validation. Values outside the known range, 4 and -1, are refused.
TEST(PlaylistItemPlayable, NotYetValidatedAndValidOnly) {
  const PlaylistItem::Ptr item = PlaylistItem::create();
  const std::vector<std::pair<int, bool>> statuses{{0, true}, {1, false}, {2, true}, {3, false}, {4, false}, {-1, false}};
  for (const auto& [status, playable] : statuses) {
    item->setValidationStatus(status);
    EXPECT_EQ(item->isPlayable(), playable) << status;
  }
}

TEST(PlaylistItemResized, WhenTheDisplayRectangleHasAnArea) {
  const PlaylistItem::Ptr item = PlaylistItem::create();
  // Both sides must be above zero: one zero side or a negative width does not count as resized.
  // The position plays no part in the rows without an area.
  const std::vector<std::pair<QRectF, bool>> rects{{QRectF(0, 0, 0, 0), false},      {QRectF(0, 0, 640, 0), false},
                                                   {QRectF(0, 0, 0, 360), false},    {QRectF(0, 0, -640, 360), false},
                                                   {QRectF(10, 20, 640, 360), true}};
  for (const auto& [rect, resized] : rects) {
    item->setDisplayRect(rect);
    EXPECT_EQ(item->isResized(), resized) << rect.width() << "x" << rect.height();
  }
}

TEST(PlaylistItemDurationString, RelativeStartAsTimecodeAtTheItemsRate) {
  const PlaylistItem::Ptr item = PlaylistItem::create();
  // 3723.48 seconds is 1 hour, 2 minutes and 3.48 seconds. The 0.48 is 12 frames at 25 fps and 24
  // frames at 50 fps, so the text has to change with the item's rate.
  item->setRelativeStartTimeInSeconds(3723.48);
  EXPECT_EQ(item->durationString(), VideoFormat::timeCodeStringWithSeconds(3723.48, 25.0, false));
  item->setFramesPerSecond(50.0);
  EXPECT_EQ(item->durationString(), VideoFormat::timeCodeStringWithSeconds(3723.48, 50.0, false));
  // Guards the test itself: if both rates gave the same text, the checks above could not show that
  // the item's rate is used.
  EXPECT_NE(VideoFormat::timeCodeStringWithSeconds(3723.48, 50.0, false),
            VideoFormat::timeCodeStringWithSeconds(3723.48, 25.0, false));
}

// --- Observation ---

struct ObservedChange {
  // The key is what the observer listens to and `set` is the change made; the two need not name
  // the same property.
  const char* name;
  const char* key;
  std::function<void(PlaylistItem&)> set;
};

class PlaylistItemObservation : public ::testing::TestWithParam<ObservedChange> {};

TEST_P(PlaylistItemObservation, ObserversHearOnTheSettersThread) {
  const ObservedChange& change = GetParam();
  const PlaylistItem::Ptr item = PlaylistItem::create();
  // Plain variables are enough here: the observer runs on the setter's thread, and join() orders
  // its writes before the reads below.
  int calls = 0;
  std::thread::id heardOn;
  item->observeValueForKey(change.key, [&] {
    ++calls;
    heardOn = std::this_thread::get_id();
  });
  std::thread setter([&] { change.set(*item); });
  // Has to be read before join(), because a joined thread no longer has an ID.
  const std::thread::id setterThread = setter.get_id();
  setter.join();
  // At least one call, not exactly one, since a single setter may announce a key more than once.
  // No event loop runs here, so a notification queued for later would not be counted.
  EXPECT_GE(calls, 1);
  EXPECT_EQ(heardOn, setterThread);
}

// Derived values have to be announced by each setter they depend on: contentDescription by four of
// them here, startTimeInSeconds by three. In the StartByAbsolute row the item has no absolute
// start, so the start time stays the same, and observers are told nonetheless.
INSTANTIATE_TEST_SUITE_P(
    Keys, PlaylistItemObservation,
    ::testing::Values(
        ObservedChange{"PlaybackMode", "playbackMode", [](PlaylistItem& i) { i.setPlaybackMode(3); }},
        ObservedChange{"ContentByAudioCodec", "contentDescription",
                       [](PlaylistItem& i) { i.setAudioCodecDescription("AAC"); }},
        ObservedChange{"ContentByVideoCodec", "contentDescription",
                       [](PlaylistItem& i) { i.setVideoCodecDescription("H.264"); }},
        ObservedChange{"ContentByDisplaySize", "contentDescription",
                       [](PlaylistItem& i) { i.setMediaFileDisplaySize(QSizeF(1920, 1080)); }},
        ObservedChange{"ContentByStillImage", "contentDescription", [](PlaylistItem& i) { i.setIsStillImage(true); }},
        ObservedChange{"ThumbnailByData", "thumbnailImage", [](PlaylistItem& i) { i.setThumbnailData("x"); }},
        ObservedChange{"StartByHasAbsolute", "startTimeInSeconds",
                       [](PlaylistItem& i) { i.setHasAbsoluteStartTime(true); }},
        ObservedChange{"StartByAbsolute", "startTimeInSeconds",
                       [](PlaylistItem& i) { i.setAbsoluteStartTimeInSeconds(60.0); }},
        ObservedChange{"StartByRelative", "startTimeInSeconds",
                       [](PlaylistItem& i) { i.setRelativeStartTimeInSeconds(60.0); }},
        ObservedChange{"InPoint", "inPointInSeconds", [](PlaylistItem& i) { i.setInPointInSeconds(1.0); }},
        ObservedChange{"DurationByInPoint", "durationInSeconds", [](PlaylistItem& i) { i.setInPointInSeconds(1.0); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Two sets of one value give exactly two calls. Observers therefore cannot take a call as proof
// that the value changed, and a handler that sets the same key again would be called again.
TEST(PlaylistItemObservationRules, EverySetIsToldAlsoOfTheSameValue) {
  const PlaylistItem::Ptr item = PlaylistItem::create();
  int calls = 0;
  item->observeValueForKey("playbackMode", [&] { ++calls; });
  item->setPlaybackMode(PlaylistItemPlaybackModeStop);
  item->setPlaybackMode(PlaylistItemPlaybackModeStop);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(item->playbackMode(), PlaylistItemPlaybackModeStop);
}

// --- Names, keys and helpers ---

TEST(PlaylistItemTypeNames, PlaybackModesReadAndWritten) {
  // Each mode is checked in both directions, so a name changed on one side only is noticed.
  const std::vector<std::pair<int, QString>> modes{
      {0, "normal"}, {1, "stop"}, {2, "holdLastFrame"}, {3, "chain"}, {4, "loop"}};
  for (const auto& [mode, name] : modes) {
    EXPECT_EQ(playbackModeName(mode), name) << mode;
    EXPECT_EQ(playbackModeNamed(name), std::optional<int32_t>(mode)) << name.toStdString();
  }
  // Numbers just outside 0 to 4 give a word instead of an empty text, unlike the validation
  // statuses below.
  EXPECT_EQ(playbackModeName(-1), "undefined");
  EXPECT_EQ(playbackModeName(5), "undefined");
  // Names must match exactly: other capitals, inner spaces or the trailing space in "chain " give
  // no value, and no mode is assumed in their place.
  for (const QString name : {"Normal", "STOP", "hold last frame", "", "chain "}) {
    EXPECT_EQ(playbackModeNamed(name), std::nullopt) << name.toStdString();
  }
}

TEST(PlaylistItemTypeNames, ValidationStatusesReadAndWritten) {
  const std::vector<std::pair<int, QString>> statuses{
      {0, "notYetValidated"}, {1, "invalid"}, {2, "valid"}, {3, "offline"}};
  for (const auto& [status, name] : statuses) {
    EXPECT_EQ(validationStatusName(status), name) << status;
    EXPECT_EQ(validationStatusNamed(name), std::optional<int32_t>(status)) << name.toStdString();
  }
  // An unknown status gives an empty text, and the empty text reads back as no value, so it cannot
  // turn into a status by accident.
  EXPECT_EQ(validationStatusName(4), "");
  EXPECT_EQ(validationStatusName(-1), "");
  for (const QString name : {"Valid", "OFFLINE", "notyetvalidated", ""}) {
    EXPECT_EQ(validationStatusNamed(name), std::nullopt) << name.toStdString();
  }
}

TEST(PlaylistItemTypeNames, SerialisationKeyTable) {
  const auto& keys = PlaylistItemSerializationKeys();
  // ASSERT, since the lines below index up to 38. The chosen positions pin the order as well as
  // the size: a key inserted early shifts the later ones and fails here.
  ASSERT_EQ(keys.size(), 39u);
  EXPECT_EQ(keys[0], "uniqueID");
  EXPECT_EQ(keys[10], "fileLastModificationDate");
  EXPECT_EQ(keys[19], "durationInSeconds");
  EXPECT_EQ(keys[38], "isLiveClip");
  // Putting the keys into a set drops duplicates, so 39 left over means that all of them differ.
  EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), 39);
}

TEST(PlaylistItemDictionaryComparison, NoChangesForEqualDictionaries) {
  const QVariantMap dictionary{{"displayName", "Open"}, {"playbackMode", 1}};
  // The text starts with a newline even when nothing differs, and two empty dictionaries count as
  // equal.
  EXPECT_EQ(comparisonDescriptionToDictionary(dictionary, dictionary), "\nNo changes");
  EXPECT_EQ(comparisonDescriptionToDictionary({}, {}), "\nNo changes");
}

TEST(PlaylistItemDictionaryComparison, OneLinePerDifferingOrOneSidedKey) {
  // One equal key, one with different values and one on each side alone. That makes three lines,
  // as the equal displayName must not appear.
  const QVariantMap mine{{"displayName", "Open"}, {"playbackMode", 1}, {"onlyMine", "a"}};
  const QVariantMap other{{"displayName", "Open"}, {"playbackMode", 3}, {"onlyOther", "b"}};
  const QString text = comparisonDescriptionToDictionary(mine, other);
  ASSERT_TRUE(text.startsWith('\n')) << text.toStdString();
  EXPECT_FALSE(text.contains("No changes"));
  EXPECT_TRUE(text.endsWith('\n'));
  // mid(1) takes off the leading newline, and skipping empty parts drops what follows the last
  // one, so only the lines for keys are counted.
  const QStringList lines = text.mid(1).split('\n', Qt::SkipEmptyParts);
  EXPECT_EQ(lines.size(), 3) << text.toStdString();
  // The columns are key, own value and other value, in that order.
  EXPECT_TRUE(lines.contains("playbackMode\t1\t3")) << text.toStdString();
  int mineLines = 0;
  int otherLines = 0;
  for (const QString& line : lines) {
    // Two tabs are required even when one side lacks the key, so a line always has three columns.
    // What stands in the empty column is left open.
    EXPECT_EQ(line.count('\t'), 2) << line.toStdString();
    // The tab after the "a" ties the value to the second column; below, ending in a tab and "b"
    // ties the other one to the third.
    if (line.startsWith("onlyMine\ta\t")) ++mineLines;
    if (line.startsWith("onlyOther\t") && line.endsWith("\tb")) ++otherLines;
    EXPECT_FALSE(line.startsWith("displayName")) << line.toStdString();
  }
  EXPECT_EQ(mineLines, 1) << text.toStdString();
  EXPECT_EQ(otherLines, 1) << text.toStdString();
}

TEST(PlaylistItemAccessor, HoldsWithoutKeepingTheItemAlive) {
  PlaylistItem::Ptr item = PlaylistItem::create();
  PlaylistItemAccessor accessor;
  EXPECT_EQ(accessor.playlistItem(), nullptr);
  accessor.setPlaylistItem(item);
  EXPECT_EQ(accessor.playlistItem(), item);
  // The copied accessor refers to the same item and, like the first, does not own it.
  const std::unique_ptr<PlaylistItemAccessor> copy = accessor.copy();
  EXPECT_EQ(copy->playlistItem(), item);
  // This was the only owner: the pointers returned by playlistItem() above were temporaries. Both
  // accessors must now find nothing, which shows that neither kept the item alive.
  item.reset();
  EXPECT_EQ(accessor.playlistItem(), nullptr);
  EXPECT_EQ(copy->playlistItem(), nullptr);
}

TEST(PlaylistItemUniqueID, UpperCaseRandomUUIDsThatDifferAlsoAcrossThreads) {
  constexpr int kThreads = 4;
  constexpr int kEach = 100;
  // Sized up front, so the outer vector never moves while threads run. Each thread appends only to
  // its own inner vector, which makes a lock unnecessary.
  std::vector<std::vector<QString>> made(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop goes on changing it while the threads run; `made`
    // can be a reference since the threads are joined before it goes.
    threads.emplace_back([&made, t] {
      for (int i = 0; i < kEach; ++i) made[std::size_t(t)].push_back(GenerateUniqueID::generateUniqueID());
    });
  }
  // All threads must be finished before their vectors are read.
  for (std::thread& thread : threads) thread.join();
  QSet<QString> seen;
  for (const auto& ids : made) {
    for (const QString& id : ids) {
      EXPECT_TRUE(isUniqueID(id)) << id.toStdString();
      // Version 4, variant RFC 4122.
      const QUuid uuid(id);
      EXPECT_EQ(uuid.version(), QUuid::Random) << id.toStdString();
      EXPECT_EQ(uuid.variant(), QUuid::DCE) << id.toStdString();
      // Parsing the text and printing it again must give the same ID. QUuid prints lower case,
      // hence toUpper().
      EXPECT_EQ(uuid.toString(QUuid::WithoutBraces).toUpper(), id);
      seen.insert(id);
    }
  }
  // 4 threads times 100 IDs make 400; a duplicate, within a thread or across two, would leave the
  // set smaller.
  EXPECT_EQ(seen.size(), kThreads * kEach);
}
