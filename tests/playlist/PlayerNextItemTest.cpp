// The player's answers to the engine's questions for the next item: which item comes, the engine
// item dictionary built from it, the play request used once, the failed item, the queued items.
#include "ApplicationDelegateProtocol.h"
#include "DevicePlaybackController.h"
#include "EnginePlaybackStatus.h"
#include "PlaylistDocument.h"
#include "PlaylistItem.h"
#include "PlaylistItemTypes.h"
#include "VNKItemKeys.h"
#include "VNKLogController.h"

#include "LogRecorder.h"
#include "PlayerHarness.h"
#include "PlayerTestBase.h"
#include "PlaylistTestItems.h"
#include "RecordingApplicationDelegate.h"
#include "RecordingPlaylistWindow.h"
#include "ScriptedEngine.h"
#include "TestSupport.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Answer = std::optional<QVariantMap>;

// A clip that plays a live source.
class LiveItem : public PlaylistItem {
 public:
  // Only the live flag differs from a plain item. The media URL stays on the item, so the live row
  // can show that the player leaves kItemURLKey out because of the flag and not because there is
  // no URL.
  bool isLiveClip() const override { return true; }
};

// Null stands for two cases: the player gave no answer, or the answer holds no item under the key,
// since QVariant then yields an empty pointer. Tests that must tell them apart check has_value()
// first.
PlaylistItem::Ptr itemOf(const Answer& answer) {
  return answer ? answer->value(kEngineItemPlaylistItemKey).value<PlaylistItem::Ptr>() : nullptr;
}
// The word "none" lets a table row expect "no item" with the same string comparison that it uses
// for a name, so no test item may carry that name.
QString nameOf(const Answer& answer) {
  const PlaylistItem::Ptr item = itemOf(answer);
  return item ? item->displayName() : QStringLiteral("none");
}

// Values compare by the kind the test expects: an item by identity, numbers by value.
::testing::AssertionResult sameValue(const QVariant& got, const QVariant& expected) {
  bool same = false;
  // The branch is chosen by the type of the expected value, never by the type of the answer. A row
  // therefore decides how strict its check is by the literal it writes: true asks for a bool, 3
  // and 3.0 both ask for a number.
  if (expected.metaType() == QMetaType::fromType<PlaylistItem::Ptr>()) {
    same = got.value<PlaylistItem::Ptr>() == expected.value<PlaylistItem::Ptr>();
  } else if (expected.metaType() == QMetaType::fromType<bool>()) {
    // The stored type must be bool as well. In the numeric branch below, an integer 1 would pass
    // for true, and a key stored with the wrong type would go unnoticed.
    same = got.metaType() == QMetaType::fromType<bool>() && got.toBool() == expected.toBool();
  } else if (expected.metaType() == QMetaType::fromType<QUrl>()) {
    same = got.toUrl() == expected.toUrl();
  } else if (expected.metaType() == QMetaType::fromType<QString>()) {
    same = got.toString() == expected.toString();
  } else {
    bool ok = false;
    // A value that can't be read as a number converts to 0 and would equal an expected 0, so ok
    // must hold too. The comparison is exact: 1.0 + 1e-9 doesn't match 1.0, which the volume row
    // relies on.
    same = got.toDouble(&ok) == expected.toDouble() && ok;
  }
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << got.toString().toStdString() << " (" << got.typeName()
                                       << "), expected " << expected.toString().toStdString();
}

class PlayerNextItemTest : public PlayerTestBase {
 protected:
  void SetUp() override {
    // The factory has to be in place before a test opens a document, because windowOf() finds a
    // recorder only if the document's window was made by this function.
    PlaylistDocument::setWindowControllerFactory(
        [](PlaylistDocument&) { return std::make_shared<RecordingPlaylistWindow>(); });
    PlayerTestBase::SetUp();
    output = PlayerHarness::makeOutput("Out1", "U1", {PlayerHarness::mode("1080i 50", 1, 25)});
    harness.setOffered({output});
  }

  // A player on Out1 with its output on and the engine stopped, nothing recorded.
  DevicePlaybackController& makePlayer() {
    // The settings name U1, and the output with that ID must already be offered through the
    // harness, as SetUp does, or the player would come up without a selected output.
    DevicePlaybackController& player = harness.makePlayer(QVariantMap{{kPlayerSettingsSelectedOutputUniqueIDKey, "U1"}});
    EXPECT_TRUE(player.startOutput());
    // This report moves the player from Closed to Stopped. A later playItem() then calls
    // startPlayback at once; without the report the request would wait for the first Stopped.
    player.playbackStatusDidChange(EnginePlaybackStatusStopped);
    engine().clearCalls();
    return player;
  }
  // All three playlist switches are set here, so no test depends on a document's initial values.
  // With chain on, {A, B} leads from A to B; loop off makes the list end after B. A test that
  // wants cue mode must set it after this call.
  PlaylistDocument& makeDocument(const PlaylistDocument::Items& items, bool chain = false) {
    return openDocument(items, [chain](PlaylistDocument& document) {
      document.setChain(chain);
      document.setLoop(false);
      document.setCueMode(false);
    });
  }
  // The cast gives null if the document has no window or one of another class, so callers depend
  // on the factory set in SetUp.
  static RecordingPlaylistWindow* windowOf(const PlaylistDocument& document) {
    return dynamic_cast<RecordingPlaylistWindow*>(document.playlistWindowController());
  }

  // The fixture keeps the output so that a table row can change its key mode audio source, which
  // the player puts into the next dictionary.
  std::shared_ptr<VNKVideoOutput> output;
};

// ---- the engine item dictionary ----

TEST_F(PlayerNextItemTest, EngineItemDictionaryCarriesTheKeysTheItemCallsFor) {
  struct Case {
    const char* name;
    bool live;
    std::function<void(PlaylistItem&)> item;
    // Runs after makeDocument(), which switches cue mode off. If it ran earlier, the cue-mode row
    // would lose its setting again.
    std::function<void(PlaylistDocument&)> document;
    std::function<void()> world;  // output and user defaults
    double position;
    bool cue;
    bool holdLastFrame;
    // These values are laid over the common ones that the loop builds, so a row lists just what is
    // special about it. A key given here replaces the common value, for example resize mode
    // Letterbox in place of Fill.
    std::map<QString, QVariant> present;
    QStringList absent;
  };
  const QUrl url = QUrl::fromLocalFile("/media/Clip.mov");
  const auto nothing = [](auto&) {};
  const auto asIs = [] {};
  // Keys that may appear only when a row expects them. They are checked for absence too: a movie
  // of 10 seconds, for instance, must not carry kItemDurationKey, while the still image and the
  // live clip must.
  const QStringList optional{kItemDisplayNameKey,    kItemDurationKey,     kItemIsLiveInputKey,
                             kItemURLKey,            kItemEndBehaviourKey, kItemInPointKey,
                             kItemOutPointKey,       kItemOutputVolumeKey, kItemReverseFieldOrderKey,
                             kItemReadAheadBufferKey};
  // Each row runs with a new item, document and player. The last two arguments of playItem() come
  // from the cue and holdLastFrame columns: cue shows up as kItemHoldFirstFrameKey, holdLastFrame
  // as the end behaviour. Two later rows reach the same end behaviour without that argument,
  // through the item's playback mode and through the document's cue mode.
  const std::vector<Case> cases{
      {"movie, cued at 2.5 s", false, nothing, nothing, asIs, 2.5, true, false,
       {{kItemDisplayNameKey, "Clip"},
        {kItemURLKey, url},
        {kItemAudioRoutingKey, 0},
        {kItemStartPositionKey, 2.5},
        {kItemHoldFirstFrameKey, true},
        {kItemResizeModeKey, EngineResizeModeFill}},
       {}},
      {"still image holding its last frame", false,
       [](PlaylistItem& item) {
         // A still image has no length of its own in the file, so the row gives it 5 seconds and
         // has the duration worked out anew. The 5.0 must then arrive under kItemDurationKey.
         item.setIsStillImage(true);
         item.setMediaFileDurationInSeconds(5);
         item.updateDuration();
         item.setResizeMode(ItemResizeModeLetterbox);
       },
       nothing, asIs, 0, false, true,
       {{kItemDurationKey, 5.0},
        {kItemURLKey, url},
        {kItemStartPositionKey, 0.0},
        {kItemHoldFirstFrameKey, false},
        {kItemEndBehaviourKey, EngineItemEndBehaviourHoldLastFrame},
        {kItemResizeModeKey, EngineResizeModeLetterbox}},
       {}},
      {"live clip with a media URL", true, [](PlaylistItem& item) { item.setResizeMode(ItemResizeModePanAndScan); },
       nothing, asIs, 0, false, false,
       {{kItemIsLiveInputKey, true}, {kItemDurationKey, 10.0}, {kItemResizeModeKey, EngineResizeModePanAndScan}},
       {kItemURLKey}},
      {"edit points, volume, field order, no name", false,
       [](PlaylistItem& item) {
         // An empty name is not passed on as an empty string: the row expects kItemDisplayNameKey
         // to be missing altogether.
         item.setDisplayName("");
         item.setInPointInSeconds(1);
         item.setOutPointInSeconds(4);
         item.setHasInPoint(true);
         item.setHasOutPoint(true);
         // The volume key appears only for a volume that was changed. Rows that leave the volume
         // alone expect no key, and the next row shows that even 1.0 + 1e-9 counts as a change and
         // is handed over unrounded.
         item.setAudioVolume(0.5);
         item.setReverseFieldOrder(true);
         item.setResizeMode(ItemResizeModeNatural);
       },
       nothing, asIs, 0, false, false,
       {{kItemInPointKey, 1.0},
        {kItemOutPointKey, 4.0},
        {kItemOutputVolumeKey, 0.5},
        {kItemReverseFieldOrderKey, true},
        {kItemResizeModeKey, EngineResizeModeNatural}},
       {kItemDisplayNameKey}},
      {"volume a hair above 1", false, [](PlaylistItem& item) { item.setAudioVolume(1.0 + 1e-9); }, nothing, asIs,
       0, false, false, {{kItemOutputVolumeKey, 1.0 + 1e-9}}, {}},
      {"item holding its last frame by its mode", false,
       [](PlaylistItem& item) { item.setPlaybackMode(PlaylistItemPlaybackModeHoldLastFrame); }, nothing, asIs, 0,
       false, false, {{kItemEndBehaviourKey, EngineItemEndBehaviourHoldLastFrame}}, {}},
      {"cue-mode playlist", false, nothing, [](PlaylistDocument& document) { document.setCueMode(true); }, asIs, 0,
       false, false, {{kItemEndBehaviourKey, EngineItemEndBehaviourHoldLastFrame}}, {}},
      {"output audio source and read-ahead default", false, nothing, nothing,
       [this] {
         // The routing value comes from the selected output and not from the item: 3 set here must
         // replace the 0 of the other rows.
         output->setDefaultKeyModeAudioSource(3);
         harness.defaults.setInteger("itemReadAheadBuffer", 4);
       },
       0, false, false, {{kItemAudioRoutingKey, 3}, {kItemReadAheadBufferKey, 4}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The output and the user defaults outlive a row, unlike its item, document and player. Both
    // are put back first, so that the values 3 and 4 of the last row could not leak into a row
    // added after it.
    output->setDefaultKeyModeAudioSource(0);
    harness.defaults.removeObjectForKey("itemReadAheadBuffer");
    c.world();
    PlaylistItem::Ptr item = c.live ? PlaylistItem::Ptr(makeMediaItem<LiveItem>("Clip", 10)) : makeMediaItem("Clip", 10);
    c.item(*item);
    PlaylistDocument& document = makeDocument({item});
    c.document(document);
    DevicePlaybackController& player = makePlayer();

    ASSERT_TRUE(player.playItem(item, c.position, c.cue, c.holdLastFrame));
    // The scripted engine doesn't ask by itself unless setAsksForItems(true) was called, so
    // playItem() has only stored the request. This question takes it.
    const Answer answer = engine().askNextItem();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(itemOf(answer), item);
    // What every row's item has unless the row says otherwise.
    std::map<QString, QVariant> expected{{kItemAudioRoutingKey, 0},
                                         {kItemStartPositionKey, c.position},
                                         {kItemHoldFirstFrameKey, c.cue},
                                         {kItemResizeModeKey, EngineResizeModeFill},
                                         {kItemDisplayNameKey, "Clip"},
                                         {kItemURLKey, url}};
    // Keys named absent are removed before the row's own values are put in. In the live row this
    // drops the URL from the common set, and the loop over the optional keys then demands that it
    // is missing.
    for (const QString& key : c.absent) expected.erase(key);
    for (const auto& [key, value] : c.present) expected[key] = value;
    for (const auto& [key, value] : expected) {
      ASSERT_TRUE(answer->contains(key)) << key.toStdString();
      EXPECT_TRUE(sameValue(answer->value(key), value)) << key.toStdString();
    }
    // Every optional key that is not expected is left out.
    for (const QString& key : optional) {
      if (expected.count(key) == 0) {
        EXPECT_FALSE(answer->contains(key)) << key.toStdString();
      }
    }
    // The loop above covers the optional keys only. This one also holds for a key that a row names
    // as absent but that is not in that list.
    for (const QString& key : c.absent) EXPECT_FALSE(answer->contains(key)) << key.toStdString();
    harness.destroyPlayer();
  }
}

// The item's resize mode and the engine's use different numbers, and the user default steps in for
// item values outside 0 to 3. Each row is checked twice, once through a dictionary the engine gets
// and once through the static conversion function, so the two can't drift apart.
TEST_F(PlayerNextItemTest, ResizeModeIsRenumberedAndOtherValuesTakeTheDefault) {
  struct Case {
    int32_t itemMode;
    std::optional<qint64> defaultMode;
    int32_t engineMode;
  };
  // Modes 0 and 2 change places while 1 and 3 keep their number. The default goes through the same
  // renumbering: item 7 with default 0 gives 2, and -1 with default 2 gives 0. Item 0 with default
  // 1 still gives 2, as a known item mode ignores the default. A default that is unknown too
  // passes unchanged, 9 staying 9.
  const std::vector<Case> cases{
      {0, std::nullopt, 2}, {1, std::nullopt, 1}, {2, std::nullopt, 0}, {3, std::nullopt, 3},
      {0, 1, 2},            {7, 0, 2},            {7, 1, 1},            {-1, 2, 0},
      {4, 3, 3},            {7, 9, 9},
  };
  const PlaylistItem::Ptr item = makeMediaItem("Clip", 10);
  makeDocument({item});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "item " << c.itemMode << ", default "
                                    << (c.defaultMode ? std::to_string(*c.defaultMode) : std::string("unset")));
    if (c.defaultMode) {
      harness.defaults.setInteger("defaultResizeMode", *c.defaultMode);
    } else {
      harness.defaults.removeObjectForKey("defaultResizeMode");
    }
    item->setResizeMode(c.itemMode);
    DevicePlaybackController& player = makePlayer();
    // The item is offered as the cued playlist here, not by playItem(), so the resize mode is
    // shown to be filled in for that path as well.
    player.setNextCuedPlaylistItem(item);
    const Answer answer = engine().askNextItem();
    ASSERT_EQ(itemOf(answer), item);
    EXPECT_EQ(answer->value(kItemResizeModeKey).toInt(), c.engineMode);
    // The 2 stands in for an unset default but can't affect a result: every row without a default
    // has an item mode from 0 to 3.
    EXPECT_EQ(DevicePlaybackController::engineResizeModeForItemResizeMode(c.itemMode, int32_t(c.defaultMode.value_or(2))),
              c.engineMode);
  }
}

// ---- the play request ----

TEST_F(PlayerNextItemTest, PlayRequestServesOneAnswerAndTheNextItemStartsPlain) {
  const PlaylistItem::Ptr a = makeMediaItem("A", 10);
  const PlaylistItem::Ptr b = makeMediaItem("B", 10);
  makeDocument({a, b}, true);
  DevicePlaybackController& player = makePlayer();

  // Position, cue and hold are all given values other than the plain ones, so anything left over
  // from this request would show in the answer for B.
  ASSERT_TRUE(player.playItem(a, 3, true, true));
  EXPECT_EQ(player.itemToPlay(), a);
  const Answer first = engine().askNextItem();
  ASSERT_EQ(nameOf(first), "A");
  EXPECT_DOUBLE_EQ(first->value(kItemStartPositionKey).toDouble(), 3);
  EXPECT_TRUE(first->value(kItemHoldFirstFrameKey).toBool());
  EXPECT_EQ(first->value(kItemEndBehaviourKey).toInt(), EngineItemEndBehaviourHoldLastFrame);
  // The request is used up by the first answer. If it stayed, the engine would get A again at its
  // next question and the playlist would never move on.
  EXPECT_EQ(player.itemToPlay(), nullptr) << "taken";
  EXPECT_EQ(player.lastQueuedItem(), a);

  const Answer second = engine().askNextItem();
  ASSERT_EQ(nameOf(second), "B");
  EXPECT_DOUBLE_EQ(second->value(kItemStartPositionKey).toDouble(), 0);
  EXPECT_FALSE(second->value(kItemHoldFirstFrameKey).toBool());
  EXPECT_FALSE(second->contains(kItemEndBehaviourKey));
  EXPECT_EQ(player.lastQueuedItem(), b);

  // Running off the end also clears the last queued item. The engine can ask again after that, and
  // the player then has no list position to continue from.
  EXPECT_EQ(nameOf(engine().askNextItem()), "none") << "end of a playlist that does not loop";
  EXPECT_EQ(player.lastQueuedItem(), nullptr);
}

// A play command without an item is a request too: the playlist's rules pick the item, with the
// command's position and cue.
TEST_F(PlayerNextItemTest, PlayWithoutItemAtClosedStartsPlaybackWithTheNextItemByTheRules) {
  const PlaylistItem::Ptr a = makeMediaItem("A", 10);
  const PlaylistItem::Ptr b = makeMediaItem("B", 10);
  const PlaylistItem::Ptr d = makeMediaItem("D", 10);
  makeDocument({a, b}, true);
  makeDocument({d});
  struct Case {
    const char* name;
    PlaylistItem::Ptr lastQueued;
    PlaylistItem::Ptr cued;
    QString expected;
  };
  // In the first row both sources could answer, and the item after A wins over the cued D. In the
  // second nothing was queued, so the cued D is taken.
  for (const Case& c : std::vector<Case>{{"after the last queued item", a, d, "B"},
                                         {"the playlist loaded as next", nullptr, d, "D"}}) {
    SCOPED_TRACE(c.name);
    // The fixture's makePlayer() would start the output and report Stopped. This test needs the
    // player still closed, so it goes to the harness directly.
    DevicePlaybackController& player = harness.makePlayer(QVariantMap{{kPlayerSettingsSelectedOutputUniqueIDKey, "U1"}});
    player.setLastQueuedItem(c.lastQueued);
    player.setNextCuedPlaylistItem(c.cued);
    // The engine now asks from inside startPlayback, as its recorded answers show. The test can
    // thus check that the waiting request is what that question receives.
    engine().setAsksForItems(true);
    engine().clearCalls();

    EXPECT_TRUE(player.playItem(nullptr, 2, true, false));
    // Nothing but the output start may happen yet. Playback follows only when the engine reports
    // Stopped below.
    EXPECT_EQ(engine().calls(), QStringList{"startEngine"});
    player.playbackStatusDidChange(EnginePlaybackStatusStopped);
    EXPECT_EQ(engine().calls(), (QStringList{"startEngine", "startPlayback"}));
    const auto answers = engine().answers();
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_EQ(nameOf(answers.front()), c.expected);
    EXPECT_DOUBLE_EQ(answers.front()->value(kItemStartPositionKey).toDouble(), 2);
    EXPECT_TRUE(answers.front()->value(kItemHoldFirstFrameKey).toBool());
    harness.destroyPlayer();
  }
}

// ---- which item comes next ----

TEST_F(PlayerNextItemTest, NextItemIsTheRequestThenThePlaylistThenTheCuedPlaylist) {
  const PlaylistItem::Ptr a = makeMediaItem("A", 10);
  const PlaylistItem::Ptr b = makeMediaItem("B", 10);
  const PlaylistItem::Ptr c1 = makeMediaItem("C", 10);
  const PlaylistItem::Ptr d = makeMediaItem("D", 10);
  const PlaylistItem::Ptr loose = makeMediaItem("F", 10);  // in no document
  makeDocument({a, b}, true);
  makeDocument({c1});
  makeDocument({d});
  struct Case {
    const char* name;
    PlaylistItem::Ptr request;
    PlaylistItem::Ptr lastQueued;
    PlaylistItem::Ptr cued;
    QString expected;
    // The cued item is given up only when it is the answer. While a request or the playlist
    // supplies the item, it must stay for later.
    PlaylistItem::Ptr cuedAfter;
  };
  const std::vector<Case> cases{
      {"request first", c1, a, d, "C", d},
      {"then the item after the last queued one", nullptr, a, d, "B", d},
      {"then the cued playlist at a playlist's end", nullptr, c1, d, "D", nullptr},
      {"the cued playlist after an item without document", nullptr, loose, d, "D", nullptr},
      {"the cued playlist with nothing queued before", nullptr, nullptr, d, "D", nullptr},
      {"nothing at a playlist's end", nullptr, c1, nullptr, "none", nullptr},
      {"nothing at all", nullptr, nullptr, nullptr, "none", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DevicePlaybackController& player = makePlayer();
    player.setLastQueuedItem(c.lastQueued);
    player.setNextCuedPlaylistItem(c.cued);
    if (c.request) {
      ASSERT_TRUE(player.playItem(c.request, 0, false, false));
    }

    const Answer answer = engine().askNextItem();
    EXPECT_EQ(nameOf(answer), c.expected);
    EXPECT_EQ(player.nextCuedPlaylistItem(), c.cuedAfter);
    // The answer becomes the starting point for the next question. With no answer this is null on
    // both sides.
    EXPECT_EQ(player.lastQueuedItem(), itemOf(answer)) << "the answer is the last queued item";
    harness.destroyPlayer();
  }
}

// When the engine asks because of an error, the last queued item counts as the failed one. The
// player tells the window and the log about it, then answers with the item after it: B fails, C
// comes.
TEST_F(PlayerNextItemTest, FailedItemIsReportedAndSkipped) {
  ScopedLogRecorder log;
  const PlaylistItem::Ptr a = makeMediaItem("A", 10);
  const PlaylistItem::Ptr b = makeMediaItem("B", 10);
  const PlaylistItem::Ptr c1 = makeMediaItem("C", 10);
  PlaylistDocument& document = makeDocument({a, b, c1}, true);
  DevicePlaybackController& player = makePlayer();
  // The report of A gives the document's window the delegate role first, so this test covers the
  // error while a window follows the player.
  player.itemDidChange(QVariantMap{{kEngineItemPlaylistItemKey, QVariant::fromValue(a)}});
  RecordingPlaylistWindow* window = windowOf(document);
  ASSERT_EQ(player.delegate(), window);
  player.setLastQueuedItem(b);  // queued, then found broken
  window->clearCalls();

  const Answer answer = engine().askNextItemBecauseOfError();
  EXPECT_EQ(nameOf(answer), "C");
  EXPECT_EQ(player.lastQueuedItem(), c1);
  EXPECT_EQ(window->calls(), QStringList{"errorOnItem B"});
  const QString line = QStringLiteral("Item B encountered an error: skipping it");
  // The log line is waited for instead of being read at once, since it need not have arrived when
  // the answer returns.
  ASSERT_TRUE(TestSupport::waitUntil([&] { return !log.matching(line).empty(); }));
  EXPECT_EQ(log.matching(line).front().second, VNKLogLevelError);
}

// The delegate role moves only when an item starts: an item that fails before then is still
// reported, to the window of its own document.
TEST_F(PlayerNextItemTest, FailedItemReachesItsDocumentsWindowBeforeAnyWindowFollowsThePlayer) {
  const PlaylistItem::Ptr a = makeMediaItem("A", 10);
  const PlaylistItem::Ptr b = makeMediaItem("B", 10);
  PlaylistDocument& document = makeDocument({a, b}, true);
  DevicePlaybackController& player = makePlayer();
  ASSERT_EQ(player.delegate(), nullptr);
  player.setLastQueuedItem(a);
  RecordingPlaylistWindow* window = windowOf(document);
  window->clearCalls();

  EXPECT_EQ(nameOf(engine().askNextItemBecauseOfError()), "B");
  EXPECT_EQ(window->calls(), QStringList{"errorOnItem A"});
  EXPECT_EQ(player.delegate(), nullptr);
}

// A lock follows the engine's queue: each report replaces the whole list, so items that dropped
// out are released and those in it are locked. The same list also answers whether a document still
// has an item queued.
TEST_F(PlayerNextItemTest, QueuedItemsAreLockedWhileTheEngineHoldsThem) {
  const PlaylistItem::Ptr x1 = makeMediaItem("x1", 10);
  const PlaylistItem::Ptr x2 = makeMediaItem("x2", 10);
  const PlaylistItem::Ptr y1 = makeMediaItem("y1", 10);
  PlaylistDocument& documentX = makeDocument({x1, x2});
  PlaylistDocument& documentY = makeDocument({y1});
  PlaylistDocument& documentZ = makeDocument({});
  DevicePlaybackController& player = makePlayer();
  const auto queue = [&](const std::vector<PlaylistItem::Ptr>& items) {
    QList<QVariantMap> dictionaries;
    for (const auto& item : items) dictionaries << QVariantMap{{kEngineItemPlaylistItemKey, QVariant::fromValue(item)}};
    player.queuedItemsDidChange(dictionaries);
  };
  struct Step {
    const char* name;
    std::vector<PlaylistItem::Ptr> queued;
    QString locked;  // names of the locked items among x1 x2 y1
    bool fromX;
    bool fromY;
  };
  // The steps build on each other with one player. The third repeats {x2}: if the old list were
  // released after the new one was locked, x2 would end up unlocked although the engine still
  // holds it.
  for (const Step& step : std::vector<Step>{{"two documents", {x1, y1}, "x1 y1", true, true},
                                            {"replaced", {x2}, "x2", true, false},
                                            {"the same again", {x2}, "x2", true, false},
                                            {"emptied", {}, "", false, false}}) {
    SCOPED_TRACE(step.name);
    queue(step.queued);
    QStringList locked;
    for (const auto& item : {x1, x2, y1}) {
      if (item->isLocked()) locked << item->displayName();
    }
    EXPECT_EQ(locked.join(u' '), step.locked);
    EXPECT_EQ(player.hasQueuedItemFromDocument(&documentX), step.fromX);
    EXPECT_EQ(player.hasQueuedItemFromDocument(&documentY), step.fromY);
    // Z is empty and never has an item queued, so a check that merely asked whether the queue has
    // items would fail here.
    EXPECT_FALSE(player.hasQueuedItemFromDocument(&documentZ));
  }
}

// Two items take part in the result: the last queued one names the playlist, the playing one the
// place in it. With C queued and A playing the answer is B, not the end of the list. If the queued
// item is missing or has no document, there is no playlist to search and the result is null.
TEST_F(PlayerNextItemTest, NextValidItemFollowsThePlayingItemInTheLastQueuedItemsPlaylist) {
  const PlaylistItem::Ptr a = makeMediaItem("A", 10);
  const PlaylistItem::Ptr b = makeMediaItem("B", 10);
  const PlaylistItem::Ptr c1 = makeMediaItem("C", 10);
  const PlaylistItem::Ptr loose = makeMediaItem("F", 10);
  makeDocument({a, b, c1}, true);
  struct Case {
    const char* name;
    PlaylistItem::Ptr lastQueued;
    PlaylistItem::Ptr playing;
    PlaylistItem::Ptr next;
  };
  DevicePlaybackController& player = makePlayer();
  for (const Case& c : std::vector<Case>{{"queued ahead of the playing item", c1, a, b},
                                         {"playing the last queued item", b, b, c1},
                                         {"nothing queued", nullptr, a, nullptr},
                                         {"queued item without document", loose, a, nullptr}}) {
    SCOPED_TRACE(c.name);
    player.setLastQueuedItem(c.lastQueued);
    // The playing item comes from the engine's current status and not from a report to the player,
    // so no itemDidChange() is needed here.
    engine().setStatus(EnginePlaybackStatusPlaying, c.playing, 1);
    EXPECT_EQ(player.nextValidItem(), c.next);
  }
}

}  // namespace
