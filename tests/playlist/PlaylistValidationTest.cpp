// The document's validation of its items: the quick path, the service's answer, the frame-rate
// rule, durations, captions and the thumbnail chain, against a player whose media requests the
// test answers.

#include "ApplicationDelegateProtocol.h"
#include "FileDatePrefetch.h"
#include "FourCC.h"
#include "PlaylistDocument.h"
#include "PlaylistItem.h"
#include "RecordingPlaylistWindow.h"
#include "StubPlaybackController.h"
#include "UserDefaults.h"
#include "VNKItemKeys.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

class RecordingApplication : public ApplicationDelegateProtocol {
 public:
  // Not owned. It stays null until SetUp points it at the fixture's player.
  PlaybackController* player = nullptr;
  // Texts in the order they were written; the other arguments of the log call are dropped.
  QStringList asRun;
  PlaybackController* videoPlayer() override { return player; }
  void writeStringToAsRunLog(const QString& text, const QString&, bool, bool) override { asRun << text; }
  // The two defaults differ, so a test can tell which one the document chose.
  QByteArray defaultSoundClipThumbnailData() override { return "sound"; }
  QByteArray defaultVideoClipThumbnailData() override { return "video"; }
};

class PlaylistValidationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // StillWithoutDurationTakesTheDefault expects this 10.0 back as the item's duration.
    UserDefaults::standardUserDefaults().registerDefaults({{QStringLiteral("StillImagesDefaultDuration"), 10.0}});
    application.player = &player;
    ApplicationDelegateProtocol::setApplicationDelegate(&application);
    // The returned shared pointer carries the ownership and the fixture keeps only a raw one, so
    // `window` must not be used once the document is reset.
    PlaylistDocument::setWindowControllerFactory([this](PlaylistDocument&) {
      auto made = std::make_shared<RecordingPlaylistWindow>();
      window = made.get();
      return made;
    });
    document = std::make_unique<PlaylistDocument>();
    document->makeWindowControllers();
    folder = TestSupport::makeTempDir(QStringLiteral("validation"));
  }
  // The document goes first, while the delegate is still installed. The factory captures this
  // fixture, so it has to be withdrawn before the fixture is destroyed.
  void TearDown() override {
    document.reset();
    PlaylistDocument::setWindowControllerFactory(nullptr);
    ApplicationDelegateProtocol::setApplicationDelegate(nullptr);
  }

  // One byte is enough: the file only has to exist and have a date, since the test supplies what a
  // reader would have found in it.
  QString makeFile(const QString& name) {
    const QString path = folder + u'/' + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    return path;
  }
  PlaylistItem::Ptr addItem(const QString& path) {
    PlaylistItem::Ptr item = PlaylistItem::createWithMediaFilePath(path);
    document->addClips({item});
    return item;
  }
  // Builds an answer in the form the player's handler takes. Entries of `more` go in last, so they
  // replace a basic entry with the same key.
  static QVariantMap validMovie(double rate, double duration, QVariantMap more = {}) {
    QVariantMap answer{{kItemIsValidMediaFileKey, true}, {kItemFrameRateKey, rate}, {kItemDurationKey, duration},
                       {kItemMediaFileDisplayWidthKey, 1920.0}, {kItemMediaFileDisplayHeightKey, 1080.0}};
    for (auto it = more.cbegin(); it != more.cend(); ++it) answer.insert(it.key(), it.value());
    return answer;
  }

  RecordingApplication application;
  StubPlaybackController player;
  RecordingPlaylistWindow* window = nullptr;
  // Declared after the application and the player, so even without the reset in TearDown it would
  // be destroyed before them.
  std::unique_ptr<PlaylistDocument> document;
  QString folder;
};

// `itemRate` is what the answer reports and `outputRate` what the player puts out; a `reason` of 0
// means that no error is expected.
struct RateCase {
  const char* name;
  double itemRate;
  double outputRate;
  bool still;
  bool sound;
  int32_t reason;
};

class PlaylistValidationRateTest : public PlaylistValidationTest, public ::testing::WithParamInterface<RateCase> {};

// A rate of double or half the output's passes, as 50 on 25 and 25 on 50 do, while 30 on 25 is
// reported. Even then the item stays valid: only its error reason and the as-run log tell of the
// mismatch.
TEST_P(PlaylistValidationRateTest, RateAgainstTheOutputSettlesTheReason) {
  const RateCase& c = GetParam();
  player.outputRate = c.outputRate;
  const PlaylistItem::Ptr item = addItem(makeFile("clip.mov"));
  document->playlistItemHasBeenValidated(
      item, validMovie(c.itemRate, 4.0, {{kItemIsStillImageKey, c.still}, {kItemIsSoundOnlyKey, c.sound}}));
  EXPECT_EQ(item->validationStatus(), ValidationStatusValid);
  EXPECT_EQ(item->validationErrorReason(), c.reason);
  const bool warned = !application.asRun.filter(QStringLiteral("has a different frame rate than the output")).isEmpty();
  // Compared as two booleans, so a warning without the reason fails just like a reason without the
  // warning.
  EXPECT_EQ(warned, c.reason == ValidationErrorReasonIncorrectFrameRate) << application.asRun.join(u'|').toStdString();
  // Stills and sound take over the output's rate: an answer of 30 on an output of 25 reads as 25
  // afterwards, which leaves nothing to report.
  if (c.still || c.sound) {
    EXPECT_DOUBLE_EQ(item->framesPerSecond(), c.outputRate);
  }
}

// The NTSC case uses the same expression on both sides, about 29.97. The names become part of the
// test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rates, PlaylistValidationRateTest,
    ::testing::Values(RateCase{"FiftyOnTwentyFive", 50, 25, false, false, 0},
                      RateCase{"TwentyFiveOnFifty", 25, 50, false, false, 0},
                      RateCase{"NtscOnNtsc", 30000.0 / 1001, 30000.0 / 1001, false, false, 0},
                      RateCase{"ThirtyOnTwentyFive", 30, 25, false, false, ValidationErrorReasonIncorrectFrameRate},
                      RateCase{"StillNeverOff", 30, 25, true, false, 0},
                      RateCase{"SoundNeverOff", 30, 25, false, true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The item is made valid by hand, because this covers an item that passed earlier and whose file
// then disappears. No request reaches the player, and unlike an offline answer from the player
// this way writes nothing to the as-run log.
TEST_F(PlaylistValidationTest, ValidItemWhoseFileWentMissingGoesOfflineWithoutARead) {
  const QString path = makeFile("gone.mov");
  const PlaylistItem::Ptr item = addItem(path);
  item->setValidationStatus(ValidationStatusValid);
  ASSERT_TRUE(QFile::remove(path));
  EXPECT_FALSE(document->validatePlaylistItem(item));
  EXPECT_EQ(item->validationStatus(), ValidationStatusOffline);
  EXPECT_EQ(item->validationErrorReason(), ValidationErrorReasonFileNotFound);
  EXPECT_TRUE(player.validations.empty());
  EXPECT_TRUE(application.asRun.isEmpty());
}

// Returning false does not mean that nothing was done: the rate of 30 is still held against the
// output's 25 and sets the reason.
TEST_F(PlaylistValidationTest, ValidItemWhoseFileIsUnchangedOnlyHasItsRateCompared) {
  player.outputRate = 25;
  const PlaylistItem::Ptr item = addItem(makeFile("same.mov"));
  item->setValidationStatus(ValidationStatusValid);
  item->setFramesPerSecond(30);
  EXPECT_FALSE(document->validatePlaylistItem(item));
  EXPECT_TRUE(player.validations.empty());
  EXPECT_EQ(item->validationErrorReason(), ValidationErrorReasonIncorrectFrameRate);
}

TEST_F(PlaylistValidationTest, NewItemIsReadThroughThePlayerAndTheWindowHearsOfIt) {
  const QString path = makeFile("new.mov");
  const PlaylistItem::Ptr item = addItem(path);
  // Drops the calls that adding the item caused, so the exact list below holds only those of the
  // validation.
  window->clearCalls();
  EXPECT_TRUE(document->validatePlaylistItem(item));
  ASSERT_EQ(player.validations.size(), 1u);
  EXPECT_EQ(player.validations[0].first, path);
  // The window hears of the item with 0 while the request is open, and with 1 once the answer is
  // in.
  EXPECT_EQ(window->calls(), QStringList{"playlistDidChangeForItem new 0"});
  player.validations[0].second(validMovie(25, 4.0));
  EXPECT_EQ(item->validationStatus(), ValidationStatusValid);
  EXPECT_DOUBLE_EQ(item->durationInSeconds(), 4.0);
  EXPECT_TRUE(window->calls().contains("playlistDidChangeForItem new 1"));
}

// A movie coming back from being offline keeps its own rate, so a wrong one is still reported.
TEST_F(PlaylistValidationTest, MovieBackFromOfflineKeepsItsOwnRate) {
  player.outputRate = 25;
  const PlaylistItem::Ptr item = addItem(makeFile("back.mov"));
  // The file is there, but the item is given the state of one whose file was missing, so
  // validation has to ask the player again.
  item->setValidationStatus(ValidationStatusOffline);
  item->setValidationErrorReason(ValidationErrorReasonFileNotFound);
  ASSERT_TRUE(document->validatePlaylistItem(item));
  ASSERT_EQ(player.validations.size(), 1u);
  player.validations[0].second(validMovie(30, 4.0));
  // Had the item taken the output's 25, as stills and sound do, the mismatch would go unnoticed.
  EXPECT_DOUBLE_EQ(item->framesPerSecond(), 30);
  EXPECT_EQ(item->validationErrorReason(), ValidationErrorReasonIncorrectFrameRate);
}

// Error 1 makes the item offline and error 10 makes it invalid. The number is kept as the reason
// in both cases, and each answer writes one as-run line.
TEST_F(PlaylistValidationTest, InvalidAnswersTellOfflineFromInvalid) {
  const PlaylistItem::Ptr offline = addItem(makeFile("a.mov"));
  const PlaylistItem::Ptr invalid = addItem(makeFile("b.mov"));
  document->playlistItemHasBeenValidated(offline, {{kItemIsValidMediaFileKey, false}, {kItemValidationErrorKey, 1}});
  document->playlistItemHasBeenValidated(invalid, {{kItemIsValidMediaFileKey, false}, {kItemValidationErrorKey, 10}});
  EXPECT_EQ(offline->validationStatus(), ValidationStatusOffline);
  EXPECT_EQ(offline->validationErrorReason(), 1);
  EXPECT_EQ(invalid->validationStatus(), ValidationStatusInvalid);
  EXPECT_EQ(invalid->validationErrorReason(), 10);
  EXPECT_EQ(application.asRun, (QStringList{"CLIP " + offline->mediaFilePath() + " is offline",
                                            "CLIP " + invalid->mediaFilePath() + " is invalid"}));
}

TEST_F(PlaylistValidationTest, FileWithoutSoundHasNoAudioCodecText) {
  const PlaylistItem::Ptr item = addItem(makeFile("silent.mov"));
  // The answer names a video codec and has no entry for an audio codec.
  document->playlistItemHasBeenValidated(item, validMovie(25, 4, {{kItemVideoCodecKey, fourCC("avc1")}}));
  EXPECT_EQ(item->audioCodecDescription(), QString(""));
  EXPECT_FALSE(item->videoCodecDescription().isEmpty());
}

TEST_F(PlaylistValidationTest, StillWithoutDurationTakesTheDefault) {
  const PlaylistItem::Ptr item = addItem(makeFile("still.png"));
  // A duration of 0 together with the still flag brings in the registered default, for the file's
  // duration and the item's alike.
  document->playlistItemHasBeenValidated(item, validMovie(0, 0, {{kItemIsStillImageKey, true}}));
  EXPECT_DOUBLE_EQ(item->mediaFileDurationInSeconds(), 10.0);
  EXPECT_DOUBLE_EQ(item->durationInSeconds(), 10.0);
}

// The new duration is set against a file of 20 seconds with its in point at 2 and its out point at
// 15.
struct EditPointCase {
  const char* name;
  double newDuration;
  bool pointsKept;
};

class PlaylistValidationEditPointTest : public PlaylistValidationTest,
                                        public ::testing::WithParamInterface<EditPointCase> {};

// With 10 seconds the out point at 15 no longer fits, and the in point at 2 is cleared along with
// it, so the item lasts the full 10. With 30 both stay and the item lasts 15 - 2 = 13. A new
// duration of 0 clears nothing either, so 13 remains.
TEST_P(PlaylistValidationEditPointTest, PointsBeyondANewDurationAreCleared) {
  const PlaylistItem::Ptr item = addItem(makeFile("cut.mov"));
  item->setMediaFileDurationInSeconds(20);
  item->setInPointInSeconds(2);
  item->setHasInPoint(true);
  item->setOutPointInSeconds(15);
  item->setHasOutPoint(true);
  document->playlistItemHasBeenValidated(item, validMovie(25, GetParam().newDuration));
  EXPECT_EQ(item->hasInPoint(), GetParam().pointsKept);
  EXPECT_EQ(item->hasOutPoint(), GetParam().pointsKept);
  EXPECT_DOUBLE_EQ(item->durationInSeconds(), GetParam().pointsKept ? 13.0 : GetParam().newDuration);
}

INSTANTIATE_TEST_SUITE_P(Durations, PlaylistValidationEditPointTest,
                         ::testing::Values(EditPointCase{"Shorter", 10, false}, EditPointCase{"Longer", 30, true},
                                           EditPointCase{"Zero", 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Code 0 gives a dash rather than an empty list. An item without any list fails too, as the
// expected list has one name.
TEST_F(PlaylistValidationTest, CaptionCodesBecomeTheirNames) {
  const struct {
    uint32_t code;
    QString name;
  } cases[] = {{0, "-"}, {fourCC("atcc"), "ATSC"}, {fourCC("c608"), "CEA-608"}, {fourCC("c708"), "CEA-708"}};
  for (const auto& c : cases) {
    const PlaylistItem::Ptr item = addItem(makeFile("cc.mov"));
    document->playlistItemHasBeenValidated(item, validMovie(25, 4, {{kItemClosedCaptionCodecKey, c.code}}));
    EXPECT_EQ(item->availableClosedCaptionTypes().value_or(QStringList()), QStringList{c.name});
  }
}

// An 8 second movie is asked for at 4.0. Empty data counts as no picture and leads to the next
// step: a request at 1.0, then the default for video. The height follows the picture's shape: 120
// * 1080 / 1920 = 67.5, rounded up to 68.
TEST_F(PlaylistValidationTest, ThumbnailIsAskedAtHalfTheDurationThenAtOneSecondThenTheDefault) {
  const PlaylistItem::Ptr item = addItem(makeFile("thumb.mov"));
  document->playlistItemHasBeenValidated(item, validMovie(25, 8.0));
  ASSERT_EQ(player.thumbnails.size(), 1u);
  EXPECT_EQ(player.thumbnails[0].width, 120);
  EXPECT_EQ(player.thumbnails[0].height, 68);
  EXPECT_DOUBLE_EQ(player.thumbnails[0].time, 4.0);
  player.thumbnails[0].handler(QByteArray());
  ASSERT_EQ(player.thumbnails.size(), 2u);
  EXPECT_DOUBLE_EQ(player.thumbnails[1].time, 1.0);
  player.thumbnails[1].handler(QByteArray());
  EXPECT_EQ(item->thumbnailData(), QByteArray("video"));
  EXPECT_TRUE(window->calls().contains("playlistDidChangeForItem thumb 3"));
}

TEST_F(PlaylistValidationTest, SoundFileOfNoWidthGetsASixteenByNineRequestAndTheSoundDefault) {
  const PlaylistItem::Ptr item = addItem(makeFile("song.wav"));
  QVariantMap answer = validMovie(0, 8.0, {{kItemIsSoundOnlyKey, true}});
  // With no width or height there is no shape to work out a height from, yet the request still has
  // to come out as 120 by 68 would for a 16:9 picture.
  answer[kItemMediaFileDisplayWidthKey] = 0.0;
  answer[kItemMediaFileDisplayHeightKey] = 0.0;
  document->playlistItemHasBeenValidated(item, answer);
  ASSERT_EQ(player.thumbnails.size(), 1u);
  EXPECT_EQ(player.thumbnails[0].height, 68);
  player.thumbnails[0].handler(QByteArray("art"));
  EXPECT_EQ(item->thumbnailData(), QByteArray("art"));
  const PlaylistItem::Ptr other = addItem(makeFile("song2.wav"));
  document->playlistItemHasBeenValidated(other, answer);
  // The first item's request was answered with data and led to no second one, so this item's two
  // requests are at 1 and 2.
  player.thumbnails[1].handler(QByteArray());
  player.thumbnails[2].handler(QByteArray());
  EXPECT_EQ(other->thumbnailData(), QByteArray("sound"));
}

TEST_F(PlaylistValidationTest, ValidateAllWalksEveryItemOnTheMainQueue) {
  const PlaylistItem::Ptr a = addItem(makeFile("one.mov"));
  const PlaylistItem::Ptr b = addItem(makeFile("two.mov"));
  window->clearCalls();
  document->validateAllPlaylistItems();
  // The walk runs on the main queue, so the test has to keep that queue going until the window is
  // told to reload.
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return window->calls().contains("reloadDurationAndInOutPoints"); }));
  EXPECT_EQ(player.validations.size(), 2u);
  EXPECT_TRUE(window->calls().contains("playlistDidChangeForItem -1"));
}

// Which files' dates were asked for, and whether on the main thread.
class DateReadLog {
 public:
  // The reader may be called from several threads at once, so the list is locked. The lock covers
  // only the entry, not the file access, and the real date is returned, so validation behaves as
  // it would without the log.
  DateReadLog() {
    FileDatePrefetch::setDateReader([this](const QString& path) {
      {
        std::lock_guard lock(mutex_);
        reads_.push_back({path, QThread::currentThread() == QCoreApplication::instance()->thread()});
      }
      return PlaylistItem::lastModificationDateOfFileAtURL(QUrl::fromLocalFile(path));
    });
  }
  // The reader captures this log, so it must be withdrawn before the log is gone.
  ~DateReadLog() { FileDatePrefetch::setDateReader(nullptr); }
  std::map<QString, int> readsPerFile() const {
    std::lock_guard lock(mutex_);
    std::map<QString, int> counts;
    for (const auto& read : reads_) ++counts[read.first];
    return counts;
  }
  int onMainThread() const {
    std::lock_guard lock(mutex_);
    return int(std::count_if(reads_.begin(), reads_.end(), [](const auto& read) { return read.second; }));
  }
  void clear() {
    std::lock_guard lock(mutex_);
    reads_.clear();
  }

 private:
  // Mutable so that the const getters can lock it too.
  mutable std::mutex mutex_;
  // The path, and whether it was read on the main thread.
  std::vector<std::pair<QString, bool>> reads_;
};

// A valid item's file is looked at once per validation; the walks over many items ask for the files
// on other threads, so the main thread does not wait on each file in turn.
TEST_F(PlaylistValidationTest, EachFileIsLookedAtOnceAndTheWalksDoItOffTheMainThread) {
  DateReadLog reads;
  // Taken from the prefetch's own constant, so the walks stay above that number if it changes.
  constexpr int kItems = int(FileDatePrefetch::kFewestPaths) + 6;
  std::vector<PlaylistItem::Ptr> items;
  for (int i = 0; i < kItems; ++i) {
    const PlaylistItem::Ptr item = addItem(makeFile(QStringLiteral("clip%1.mov").arg(i)));
    // With the stored date equal to the file's, the item counts as unchanged and needs no request
    // to the player. This call does not pass through the log's reader.
    item->setMediaFileLastModificationDate(PlaylistItem::lastModificationDateOfFileAtURL(item->mediaFileURL()));
    item->setValidationStatus(ValidationStatusValid);
    items.push_back(item);
  }
  // One file is missing on purpose: it too must be looked at just once, and its item must go
  // offline.
  ASSERT_TRUE(QFile::remove(items.back()->mediaFilePath()));

  // One item: its date, once.
  EXPECT_FALSE(document->validatePlaylistItem(items.front()));
  // Comparing the whole map also shows that no other item's file was touched.
  EXPECT_EQ(reads.readsPerFile(), (std::map<QString, int>{{items.front()->mediaFilePath(), 1}}));
  EXPECT_FALSE(document->validatePlaylistItem(items.back()));
  EXPECT_EQ(items.back()->validationStatus(), ValidationStatusOffline);
  EXPECT_EQ(reads.readsPerFile().at(items.back()->mediaFilePath()), 1);
  // Validation has just made it offline; each walk has to start with it valid again.
  items.back()->setValidationStatus(ValidationStatusValid);

  for (const char* walk : {"validateAllPlaylistItems", "validateUnvalidatedPlaylistItems"}) {
    SCOPED_TRACE(walk);
    reads.clear();
    window->clearCalls();
    if (std::string(walk) == "validateAllPlaylistItems") {
      document->validateAllPlaylistItems();
      // This walk is finished by the main queue, while the other one is checked as soon as its
      // call returns.
      ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return window->calls().contains("playlistDidChangeForItem -1"); }));
    } else {
      document->validateUnvalidatedPlaylistItems();  // none has a thumbnail yet
    }
    const std::map<QString, int> counts = reads.readsPerFile();
    EXPECT_EQ(counts.size(), std::size_t(kItems));
    for (const auto& [path, count] : counts) EXPECT_EQ(count, 1) << path.toStdString();
    EXPECT_EQ(reads.onMainThread(), 0);
    EXPECT_EQ(items.back()->validationStatus(), ValidationStatusOffline);
    EXPECT_TRUE(player.validations.empty()) << "unchanged files are not read again";
    items.back()->setValidationStatus(ValidationStatusValid);
  }
}

// Start times are set only where they change, and the answers of one batch compute them once.
TEST_F(PlaylistValidationTest, StartTimesChangeOnceForABatchOfAnswers) {
  constexpr int kItems = 10;
  std::vector<PlaylistItem::Ptr> items;
  for (int i = 0; i < kItems; ++i) items.push_back(addItem(makeFile(QStringLiteral("batch%1.mov").arg(i))));
  // Settles the start times before the counters are connected, so the next call has nothing left
  // to change.
  document->updatePlaylistItemsRelativeStartTimes();
  QObject context;
  std::vector<int> changes(kItems, 0);
  for (int i = 0; i < kItems; ++i) {
    // Adds 1 for a change of the start time and 0 for any other key.
    QObject::connect(items[std::size_t(i)].get(), &ObservableObject::valueChanged, &context,
                     [&changes, i](const QString& key) { changes[std::size_t(i)] += key == "relativeStartTimeInSeconds"; });
  }
  document->updatePlaylistItemsRelativeStartTimes();
  EXPECT_EQ(changes, std::vector<int>(kItems, 0)) << "nothing changed, nothing told";

  window->clearCalls();
  // The last item gets no answer and adds no duration. Its start and the playlist's whole duration
  // therefore both come to 9 * 4.0 = 36.
  for (int i = 0; i + 1 < kItems; ++i) document->playlistItemHasBeenValidated(items[std::size_t(i)], validMovie(25, 4.0));
  TestSupport::drainMainQueue();
  EXPECT_DOUBLE_EQ(items.back()->relativeStartTimeInSeconds(), 4.0 * (kItems - 1));
  EXPECT_DOUBLE_EQ(document->playlistDurationInSeconds(), 4.0 * (kItems - 1));
  // Item 3 goes from 0 to 12 in one step; computing after every answer would have taken it through
  // 4 and 8. Item 0 starts at 0 throughout, so it reports no change.
  for (int i = 1; i < kItems; ++i) EXPECT_EQ(changes[std::size_t(i)], 1) << "item " << i;
  EXPECT_EQ(changes[0], 0);
  EXPECT_TRUE(window->calls().contains("reloadDurationAndInOutPoints"));
}

}  // namespace
