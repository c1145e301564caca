// The player against a scripted engine: transport commands by status, the status reports and what
// they tell the window, the tallies and the notification centre, the delegate hand-over between
// documents, output selection and settings, the alpha key, memory, and the outputs coming and going.
#include "ApplicationDelegateProtocol.h"
#include "DevicePlaybackController.h"
#include "EnginePlaybackStatus.h"
#include "NotificationCenter.h"
#include "PlaylistDocument.h"
#include "PlaylistItem.h"
#include "VNKDeviceController.h"
#include "VNKEngineProtocol.h"
#include "VNKItemKeys.h"
#include "VNKLogController.h"
#include "VNKVideoOutput.h"
#include "VNKVideoOutputSettings.h"
#include "VNKVideoOutputSettingsViewController.h"

#include "LogRecorder.h"
#include "PlayerHarness.h"
#include "PlayerTestBase.h"
#include "PlaylistTestItems.h"
#include "RecordingApplicationDelegate.h"
#include "RecordingPlaylistWindow.h"
#include "ScriptedEngine.h"
#include "TestSupport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

// Readable lists in failure messages.
[[maybe_unused]] static void PrintTo(const QStringList& list, std::ostream* os) {
  *os << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}

namespace {

using OutputPtr = PlayerHarness::OutputPtr;

// The engine's report of the item that now plays.
QVariantMap itemReport(const PlaylistItem::Ptr& item) {
  // The item travels inside a QVariant as its shared pointer, so the player gets the very same
  // object back and tests can compare by identity.
  return QVariantMap{{kEngineItemPlaylistItemKey, QVariant::fromValue(item)}};
}

// A playlist window that also writes its player-delegate calls, tagged, into a journal that the
// windows of several documents share, so that the order across windows shows.
class JournalWindow : public RecordingPlaylistWindow {
 public:
  // The window keeps a reference to the journal and no copy, so the list must outlive every window
  // that writes to it.
  JournalWindow(QString tag, QStringList& journal) : tag_(std::move(tag)), journal_(journal) {}

  void becomePlayerDelegate() override {
    // The journal line is written before the base class records the call. The base class still
    // keeps its own list, so a test may look at the order across windows or at one window alone.
    journalize(QStringLiteral("becomePlayerDelegate"));
    RecordingPlaylistWindow::becomePlayerDelegate();
  }
  void relinquishPlayerDelegate() override {
    journalize(QStringLiteral("relinquishPlayerDelegate"));
    RecordingPlaylistWindow::relinquishPlayerDelegate();
  }
  void playbackItemDidChange(const PlaylistItem::Ptr& item) override {
    journalize(QStringLiteral("playbackItemDidChange ") + nameOf(item));
    RecordingPlaylistWindow::playbackItemDidChange(item);
  }
  void playbackStatusDidChange(int32_t status) override {
    journalize(QStringLiteral("playbackStatusDidChange %1").arg(status));
    RecordingPlaylistWindow::playbackStatusDidChange(status);
  }
  void errorOnItem(const PlaylistItem::Ptr& item) override {
    journalize(QStringLiteral("errorOnItem ") + nameOf(item));
    RecordingPlaylistWindow::errorOnItem(item);
  }

 private:
  // The plus signs bind tighter than the shift, so a single entry such as "A:
  // becomePlayerDelegate" is added.
  void journalize(const QString& line) { journal_ << tag_ + ": " + line; }
  QString tag_;
  QStringList& journal_;
};

// Counts the notifications of one name posted by one sender while it lives.
class NotificationCount {
 public:
  NotificationCount(NotificationCenter& center, const QString& name, const void* object) : center_(center) {
    // The observer is registered in the constructor body, when the counter has already been set to
    // 0, so a notification that comes at once is counted properly. It captures this, which is why
    // the object can't be copied.
    token_ = center_.addObserver(name, object, [this](const NotificationCenter::Notification&) { ++count_; });
  }
  // The centre would otherwise go on calling a function that points at a destroyed counter; most
  // tests use the counter in a scope shorter than the centre's life.
  ~NotificationCount() { center_.removeObserver(token_); }
  NotificationCount(const NotificationCount&) = delete;
  NotificationCount& operator=(const NotificationCount&) = delete;
  int count() const { return count_.load(); }

 private:
  NotificationCenter& center_;
  NotificationCenter::ObserverToken token_ = 0;
  // Atomic because the centre can be posted to from any thread, as the test for a lost output
  // does.
  std::atomic<int> count_{0};
};

// An output that keeps each hardware keying call as "MODE LEVEL error|noerror".
class KeyingOutput : public VNKVideoOutput {
 public:
  using VNKVideoOutput::setKeyingMode;
  bool setKeyingMode(int32_t keyingMode, int32_t alphaKeyValue, QString* error) override {
    // Whether an error pointer was passed is recorded as well, so the expected text "1 255
    // noerror" also pins down that the player doesn't ask for an error message.
    keyingCalls << QStringLiteral("%1 %2 %3").arg(keyingMode).arg(alphaKeyValue).arg(error ? "error" : "noerror");
    // This is the overload with one argument. The override above would hide it in this class, and
    // the using declaration brings it back, for callers of KeyingOutput too.
    setKeyingMode(keyingMode);
    return true;
  }
  QStringList keyingCalls;
};

// A settings editor that answers the dictionary the test sets.
class ScriptedSettingsController : public VNKVideoOutputSettingsViewController {
 public:
  // Empty means that the editor has no settings to offer. The player then has to fall back on the
  // output's own dictionary.
  std::optional<QVariantMap> shown;
  QObject* view() override { return nullptr; }
  void updateSettingsAndReflectInUI() override {}
  void setAllowsSettingsEdition(bool) override {}
  bool areSettingsDirty() const override { return false; }
  std::optional<QVariantMap> settingsDictionary() const override { return shown; }
};

// An output with a settings editor.
class EditedOutput : public VNKVideoOutput {
 public:
  EditedOutput() {
    auto made = std::make_unique<ScriptedSettingsController>();
    // The plain pointer is taken before the move, since the unique pointer is empty afterwards.
    // The output owns the editor from then on, and the pointer is valid only as long as the output
    // keeps it.
    controller = made.get();
    setSettingsViewController(std::move(made));
  }
  ScriptedSettingsController* controller = nullptr;
};

// Builds output settings that hold the name of a display mode and nothing else, which is enough
// for the player to select that mode among those the output offers.
QVariantMap outputSettingsSelecting(const QString& modeName) {
  return QVariantMap{{kOutputSettingsVideoModeDescriptionKey, QVariantMap{{QStringLiteral("name"), modeName}}}};
}

// Each test gets two outputs with the same two modes, a journal shared by all windows and the
// harness of the base class. A player comes from makePlayer(), with its output off, or from
// makeStartedPlayer(), with its output on and a chosen status. Both end with forget(), so a test
// sees only calls that it caused itself.
class PlayerTest : public PlayerTestBase {
 protected:
  void SetUp() override {
    PlaylistDocument::setWindowControllerFactory([this](PlaylistDocument&) {
      // The tag is read when a window is made and not when the factory is set. makeDocument() must
      // therefore change it right before it opens the document.
      return std::make_shared<JournalWindow>(nextWindowTag, journal);
    });
    PlayerTestBase::SetUp();
    // The first mode, 1080i 50, is the selected one. Tests that expect 720p 50 can thus tell that
    // a setting was really applied.
    out1 = PlayerHarness::makeOutput("Out1", "U1", {PlayerHarness::mode("1080i 50", 1, 25), PlayerHarness::mode("720p 50", 1, 50)});
    out2 = PlayerHarness::makeOutput("Out2", "U2", {PlayerHarness::mode("1080i 50", 1, 25), PlayerHarness::mode("720p 50", 1, 50)});
    harness.setOffered({out1, out2});
  }
  // A player on Out1, its output not started, nothing recorded yet.
  DevicePlaybackController& makePlayer() {
    DevicePlaybackController& made = harness.makePlayer(QVariantMap{{kPlayerSettingsSelectedOutputUniqueIDKey, "U1"}});
    forget();
    return made;
  }
  // The same with its output on and `last` reported as the engine's status.
  DevicePlaybackController& makeStartedPlayer(int32_t last) {
    DevicePlaybackController& made = makePlayer();
    EXPECT_TRUE(made.startOutput());
    // A new player already stands at Closed, so there is nothing to report for that status.
    if (last != EnginePlaybackStatusClosed) made.playbackStatusDidChange(last);
    // The player knows two statuses, the last one reported to it and the one the engine has now.
    // Setting both here keeps them equal; the transport tests then change only the engine's.
    harness.engine->setStatus(last);
    forget();
    return made;
  }
  // Setup itself makes engine calls, shell calls and window calls. Without this step they would
  // stand at the front of every list that a test compares.
  void forget() {
    harness.engine->clearCalls();
    harness.engine->clearAnswers();
    application.clearCalls();
    journal.clear();
  }
  // A document with its window, holding `items`.
  PlaylistDocument& makeDocument(const QString& tag, const PlaylistDocument::Items& items) {
    // The factory picks the tag up when openDocument() makes the window, so the order of these two
    // lines matters.
    nextWindowTag = tag;
    return openDocument(items);
  }
  static JournalWindow* windowOf(const PlaylistDocument& document) {
    return dynamic_cast<JournalWindow*>(document.playlistWindowController());
  }

  OutputPtr out1;
  OutputPtr out2;
  QStringList journal;
  QString nextWindowTag = QStringLiteral("W");
};

// ---- construction ----

TEST_F(PlayerTest, ConstructionAttachesTheEngineAndAppliesTheSettingsWithoutStartingOutput) {
  {
    DevicePlaybackController& player = harness.makePlayer();
    EXPECT_EQ(player.name(), "New Player");
    EXPECT_EQ(player.lastPlaybackStatus(), 0);
    // The cast matters for the comparison: the engine holds a pointer to the delegate part of the
    // player, which need not have the same address as the player itself.
    EXPECT_EQ(engine().delegate(), static_cast<VNKEngineDelegate*>(&player));
    const QStringList calls = engine().calls();
    ASSERT_FALSE(calls.isEmpty());
    // The engine must know its delegate before the player applies any settings, or reports caused
    // by those settings would reach nobody.
    EXPECT_EQ(calls.front(), "setDelegate");
    EXPECT_FALSE(calls.contains("setLogDelegate")) << "the shell has no log delegate";
    EXPECT_FALSE(calls.contains("startEngine"));
    EXPECT_FALSE(player.isOutputting());
  }
  {
    VNKLogControllerDelegate shellLog;
    // Now the shell offers a log delegate. The player reads it while it is being built, so it has
    // to be set before makePlayer().
    application.log = &shellLog;
    DevicePlaybackController& player = harness.makePlayer(QVariantMap{{kPlayerSettingsNameKey, "Deck A"},
                                                                     {kPlayerSettingsResizeModeKey, 1},
                                                                     {kPlayerSettingsSelectedOutputUniqueIDKey, "U2"}});
    const QStringList calls = engine().calls();
    EXPECT_EQ(calls.mid(0, 2), (QStringList{"setDelegate", "setLogDelegate"}));
    EXPECT_TRUE(calls.contains("setResizeMode 1")) << calls.join(" | ").toStdString();
    EXPECT_TRUE(calls.contains("setSelectedOutput Out2")) << calls.join(" | ").toStdString();
    EXPECT_FALSE(calls.contains("startEngine"));
    EXPECT_EQ(player.name(), "Deck A");
    EXPECT_EQ(player.selectedOutputDevice(), out2);
    // The log delegate is a local variable of this block. The player and its engine go first, then
    // the shell's pointer is cleared, so that nothing refers to it once the block ends.
    harness.destroyPlayer();
    application.log = nullptr;
  }
}

// ---- play requests by the status last reported ----

TEST_F(PlayerTest, PlayRequestActsOnTheLastReportedStatus) {
  struct Case {
    const char* name;
    int32_t last;
    bool outputOn;
    bool engineStarts;
    bool playbackStarts;
    QStringList calls;
    bool answer;
    // Tells whether the request is still there for the engine's next question. This is separate
    // from the answer: a refused startPlayback returns false yet keeps the request, while a failed
    // output start drops it.
    bool stored;
  };
  // Closed only starts the output; Stopped and holding the last frame start playback; playing,
  // paused and holding the first frame make the engine move on to the new item. An output that is
  // on but has not reported a status yet gets no call at all, as the first Stopped will start the
  // request.
  const std::vector<Case> cases{
      {"closed: output starts, playback waits", 0, false, true, true, {"startEngine"}, true, true},
      {"closed: output fails, nothing kept", 0, false, false, true, {"startEngine"}, false, false},
      {"output on, no status yet: waits", 0, true, true, true, {}, true, true},
      {"stopped", 1, true, true, true, {"startPlayback"}, true, true},
      {"stopped, engine refuses", 1, true, true, false, {"startPlayback"}, false, true},
      {"playing", 2, true, true, true, {"forceNextItem"}, true, true},
      {"paused", 3, true, true, true, {"forceNextItem"}, true, true},
      {"holding the last frame", 4, true, true, true, {"startPlayback"}, true, true},
      {"holding the last frame, engine refuses", 4, true, true, false, {"startPlayback"}, false, true},
      {"holding the first frame", 5, true, true, true, {"forceNextItem"}, true, true},
      {"undefined status", 6, true, true, true, {}, false, true},
  };
  const PlaylistItem::Ptr item = makeMediaItem("A", 10);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DevicePlaybackController& player = c.outputOn ? makeStartedPlayer(c.last) : makePlayer();
    // The results are set after the player was made, because makeStartedPlayer() needs a start
    // that succeeds and each player brings a new engine.
    engine().setStartEngineResult(c.engineStarts);
    engine().setStartPlaybackResult(c.playbackStarts);
    engine().setAsksForItems(true);

    EXPECT_EQ(player.playItem(item, 2.5, true, false), c.answer);
    EXPECT_EQ(engine().calls(), c.calls);

    // The request reaches the engine once it asks: at once inside startPlayback and
    // forceNextItem, else at its next question.
    const auto answers = engine().answers();
    ASSERT_LE(answers.size(), 1u);
    // If the engine asked during playItem(), its recorded answer is used. Otherwise nothing has
    // taken the request, and asking by hand shows whether it is still stored.
    const std::optional<QVariantMap> handed = answers.empty() ? engine().askNextItem() : answers.front();
    if (!c.stored) {
      // The item is in no document and nothing is cued, so the request would be the only source of
      // an answer. Getting none proves that it was dropped.
      EXPECT_FALSE(handed.has_value());
      continue;
    }
    ASSERT_TRUE(handed.has_value());
    EXPECT_EQ(handed->value(kEngineItemPlaylistItemKey).value<PlaylistItem::Ptr>(), item);
    EXPECT_DOUBLE_EQ(handed->value(kItemStartPositionKey).toDouble(), 2.5);
    EXPECT_TRUE(handed->value(kItemHoldFirstFrameKey).toBool());
  }
}

// A waiting request is started by the step from Closed to Stopped. All three blocks report Stopped
// in that way and differ only in whether a request is there: still waiting, never made, or already
// handed to the engine.
TEST_F(PlayerTest, StoppedAfterClosedStartsAWaitingRequestExactlyOnce) {
  const PlaylistItem::Ptr item = makeMediaItem("A", 10);
  {
    SCOPED_TRACE("request waiting");
    DevicePlaybackController& player = makePlayer();
    ASSERT_TRUE(player.playItem(item, 0, false, false));
    engine().clearCalls();
    player.playbackStatusDidChange(EnginePlaybackStatusStopped);
    EXPECT_EQ(engine().calls(), QStringList{"startPlayback"});
    // The engine here doesn't ask, so the request is still stored at this second report. It must
    // not start playback again, because the status no longer comes from Closed.
    player.playbackStatusDidChange(EnginePlaybackStatusStopped);
    EXPECT_EQ(engine().calls(), QStringList{"startPlayback"});
  }
  {
    SCOPED_TRACE("output started without a request");
    DevicePlaybackController& player = makePlayer();
    ASSERT_TRUE(player.startOutput());
    engine().clearCalls();
    player.playbackStatusDidChange(EnginePlaybackStatusStopped);
    EXPECT_EQ(engine().calls(), QStringList{});
  }
  {
    SCOPED_TRACE("request already taken by the engine");
    DevicePlaybackController& player = makePlayer();
    ASSERT_TRUE(player.playItem(item, 0, false, false));
    // The engine has fetched the item before it reports Stopped. Starting playback on that report
    // would ask for an item that was already given out.
    ASSERT_TRUE(engine().askNextItem().has_value());
    engine().clearCalls();
    player.playbackStatusDidChange(EnginePlaybackStatusStopped);
    EXPECT_EQ(engine().calls(), QStringList{});
  }
}

// ---- transport by the engine's current status ----

TEST_F(PlayerTest, TransportCommandsActOnTheCurrentStatus) {
  struct Case {
    int32_t current;
    QStringList pause;
    QStringList resume;
    QStringList seek;
  };
  const QString seek = QStringLiteral("setCurrentItemTime 3.5");
  // Pause acts only while playing, resume only while paused or holding the first frame. A seek is
  // passed on in every status, but a playing engine is paused first, so its row lists two calls in
  // that order.
  const std::vector<Case> cases{
      {0, {}, {}, {seek}},
      {1, {}, {}, {seek}},
      {2, {"pausePlayback 1"}, {}, {"pausePlayback 1", seek}},
      {3, {}, {"pausePlayback 0"}, {seek}},
      {4, {}, {}, {seek}},
      {5, {}, {"pausePlayback 0"}, {seek}},
  };
  // The player's last report stays Stopped for the whole table while the engine's own status
  // changes. A command that went by the last report would give the same calls in each row.
  DevicePlaybackController& player = makeStartedPlayer(EnginePlaybackStatusStopped);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "status " << c.current);
    // The last report says otherwise: only the current status counts.
    engine().setStatus(c.current);
    engine().clearCalls();
    player.pause();
    EXPECT_EQ(engine().calls(), c.pause) << "pause";
    engine().clearCalls();
    player.resume();
    EXPECT_EQ(engine().calls(), c.resume) << "resume";
    engine().clearCalls();
    // Stop is handed to the engine whatever the status is, even Closed; the player does no
    // filtering of its own.
    player.stop();
    EXPECT_EQ(engine().calls(), QStringList{"stopPlayback"}) << "stop";
    engine().clearCalls();
    player.setCurrentPositionInSeconds(3.5);
    EXPECT_EQ(engine().calls(), c.seek) << "seek";
  }
}

// The engine counts seek positions from the item's in point.
TEST_F(PlayerTest, BeginningAndEndSeekFromTheInPoint) {
  struct Case {
    const char* name;
    bool hasIn;
    double in;
    bool hasOut;
    double out;
    QString beginning;
    QString end;
  };
  // The end is the playable length less the offset of 1.5, counted from the in point. For a clip
  // of 60 seconds with points at 10 and 30 this is 30 - 10 - 1.5 = 18.5, and with only an in point
  // 60 - 10 - 1.5 = 48.5. The beginning is 0 in every row, even when the in point is 10.
  const std::vector<Case> cases{
      {"no edit points", false, 0, false, 0, "setCurrentItemTime 0", "setCurrentItemTime 58.5"},
      {"in and out points", true, 10, true, 30, "setCurrentItemTime 0", "setCurrentItemTime 18.5"},
      {"in point only", true, 10, false, 0, "setCurrentItemTime 0", "setCurrentItemTime 48.5"},
      {"out point only", false, 0, true, 40, "setCurrentItemTime 0", "setCurrentItemTime 38.5"},
  };
  DevicePlaybackController& player = makeStartedPlayer(EnginePlaybackStatusPaused);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PlaylistItem::Ptr item = makeMediaItem("A", 60);
    item->setInPointInSeconds(c.in);
    item->setOutPointInSeconds(c.out);
    item->setHasInPoint(c.hasIn);
    item->setHasOutPoint(c.hasOut);
    // The points and their flags only take effect on the duration once it is worked out anew, so
    // this comes after all four setters.
    item->updateDuration();
    // With a paused engine a seek causes no pause call, so each list holds the seek alone.
    engine().setStatus(EnginePlaybackStatusPaused, item, 5);
    engine().clearCalls();
    player.goToBeginning();
    EXPECT_EQ(engine().calls(), QStringList{c.beginning});
    engine().clearCalls();
    player.goToEndWithOffset(1.5);
    EXPECT_EQ(engine().calls(), QStringList{c.end});
  }
  SCOPED_TRACE("no playing item");
  engine().setStatus(EnginePlaybackStatusPaused, nullptr);
  engine().clearCalls();
  player.goToBeginning();
  player.goToEndWithOffset(1.5);
  // Without a playing item there is no length to count from. Both commands then do nothing, and in
  // particular don't seek to 0.
  EXPECT_EQ(engine().calls(), QStringList{});
}

// The player keeps no copy of the item or the position. Both change with the engine's status
// although no report was sent in between, and without an item they read as null and 0.
TEST_F(PlayerTest, PlayingItemAndPositionComeFromTheEngineStatus) {
  DevicePlaybackController& player = makeStartedPlayer(EnginePlaybackStatusPlaying);
  const PlaylistItem::Ptr item = makeMediaItem("A", 60);
  engine().setStatus(EnginePlaybackStatusPlaying, item, 7.5);
  EXPECT_EQ(player.currentlyPlayingItem(), item);
  EXPECT_DOUBLE_EQ(player.currentPositionInSeconds(), 7.5);
  engine().setStatus(EnginePlaybackStatusStopped, nullptr);
  EXPECT_EQ(player.currentlyPlayingItem(), nullptr);
  EXPECT_DOUBLE_EQ(player.currentPositionInSeconds(), 0);
}

TEST_F(PlayerTest, PlayingAndOutputtingFollowTheCurrentStatus) {
  struct Case {
    int32_t current;
    bool playing;
    bool outputting;
  };
  DevicePlaybackController& player = makePlayer();
  // Holding the last frame, 4, counts as not playing, whereas holding the first frame, 5, counts
  // as playing. Every status other than Closed counts as outputting. startOutput() is never called
  // here, so both answers come from the engine's status alone.
  for (const Case& c : std::vector<Case>{{0, false, false}, {1, false, true}, {2, true, true},
                                         {3, true, true}, {4, false, true}, {5, true, true}}) {
    SCOPED_TRACE(testing::Message() << "status " << c.current);
    engine().setStatus(c.current);
    EXPECT_EQ(player.status(), c.current);
    EXPECT_EQ(player.isPlaying(), c.playing);
    EXPECT_EQ(player.isOutputting(), c.outputting);
  }
}

// ---- output ----

TEST_F(PlayerTest, OutputStartsOnceAndEndsOnlyWhenOn) {
  // The log keeps what earlier tests logged without a delegate and writes it for the next one.
  { ScopedLogRecorder earlier; }
  ScopedLogRecorder log;
  DevicePlaybackController& player = makePlayer();

  // A failed start must leave the player in the off state. That is what allows the second attempt
  // below and keeps endOutput() from stopping an engine that never ran.
  engine().setStartEngineResult(false);
  EXPECT_FALSE(player.startOutput());
  EXPECT_FALSE(player.startOutput());
  EXPECT_EQ(engine().calls(), (QStringList{"startEngine", "startEngine"})) << "a failed start is tried again";
  player.endOutput();
  EXPECT_EQ(engine().count("stopEngine"), 0) << "nothing to end";
  // The description of the output's settings goes into the log only when a start succeeds, so two
  // failed attempts leave no line.
  EXPECT_EQ(log.writtenMatching(out1->settingsDescription()), QStringList{});

  engine().clearCalls();
  engine().setStartEngineResult(true);
  EXPECT_TRUE(player.startOutput());
  EXPECT_TRUE(player.startOutput());
  EXPECT_EQ(engine().calls(), QStringList{"startEngine"}) << "already on: no second start";
  // One line for two successful calls: the second finds the output on and returns true without
  // starting or logging anything.
  EXPECT_EQ(log.writtenMatching(out1->settingsDescription()).size(), 1);

  engine().clearCalls();
  player.endOutput();
  // The second call finds the output already off, so the engine is stopped once.
  player.endOutput();
  EXPECT_EQ(engine().calls(), QStringList{"stopEngine"});
}

TEST_F(PlayerTest, FrameRateIsTheSelectedModesAndDropFrameIsAFractionalRate) {
  struct Case {
    const char* name;
    std::shared_ptr<const VNKDeviceDisplayMode> mode;
    bool withOutput;
    double rate;
    bool dropFrame;
  };
  // The rate is the time scale divided by the frame duration: 30000 / 1001 is about 29.97 and
  // counts as drop frame, and so does 24000 / 1001. 60000 / 1000 is exactly 60 and doesn't, which
  // shows that the result decides and not the size of the frame duration. Without a mode or an
  // output the rate is 25.
  const std::vector<Case> cases{
      {"25", PlayerHarness::mode("1080i 50", 1, 25), true, 25.0, false},
      {"29.97", PlayerHarness::mode("1080i 59.94", 1001, 30000), true, 30000.0 / 1001.0, true},
      {"23.976", PlayerHarness::mode("1080p 23.98", 1001, 24000), true, 24000.0 / 1001.0, true},
      {"50", PlayerHarness::mode("720p 50", 1, 50), true, 50.0, false},
      {"60 from 1000/60000", PlayerHarness::mode("720p 60", 1000, 60000), true, 60.0, false},
      {"output without mode", nullptr, true, 25.0, false},
      {"no output", nullptr, false, 25.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto output = c.mode ? PlayerHarness::makeOutput("Rate", "R", {c.mode}) : PlayerHarness::makeOutput("Rate", "R");
    harness.setOffered({output});
    DevicePlaybackController& player =
        harness.makePlayer(c.withOutput ? std::optional<QVariantMap>(QVariantMap{{kPlayerSettingsSelectedOutputUniqueIDKey, "R"}})
                                        : std::nullopt);
    // In the last row an output is on offer but the settings name none. The player must not pick
    // it by itself, or the fallback rate would not be tested.
    ASSERT_EQ(player.selectedOutputDevice(), c.withOutput ? output : nullptr);
    EXPECT_DOUBLE_EQ(player.framesPerSecond(), c.rate);
    EXPECT_EQ(player.dropFrame(), c.dropFrame);
  }
}

// ---- status reports ----

TEST_F(PlayerTest, StatusReportsTellTheWindowAlwaysAndTheTalliesAndCentreOnAChange) {
  struct Case {
    int32_t from;
    int32_t reported;
    QStringList tallies;
    int notifications;
  };
  // The step from 3 to 5 shows the tally "paused" again and posts a notification, because the
  // status changed even though the tally reads the same. The unknown status 6 lights no tally but
  // still counts as a change. Equal numbers, such as 2 and 2, cause neither.
  const std::vector<Case> cases{
      {0, 0, {}, 0},          {0, 1, {"stopped"}, 1}, {1, 2, {"playing"}, 1}, {2, 3, {"paused"}, 1},
      {3, 5, {"paused"}, 1},  {5, 2, {"playing"}, 1}, {2, 4, {"stopped"}, 1}, {4, 0, {"stopped"}, 1},
      {2, 6, {}, 1},          {6, 1, {"stopped"}, 1}, {2, 2, {}, 0},          {3, 3, {}, 0},
  };
  auto window = std::make_shared<RecordingPlaylistWindow>();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.reported);
    DevicePlaybackController& player = makeStartedPlayer(c.from);
    // A window that becomes the delegate is told the last status and given the role at once. Those
    // calls are cleared below before the report under test is sent.
    player.setDelegate(window.get());
    ASSERT_EQ(player.lastPlaybackStatus(), c.from);
    window->clearCalls();
    application.clearCalls();
    // The counter listens for this player as the sender. It is set up after the starting status
    // was reported, so that report is not counted.
    NotificationCount posted(harness.center, kPlayerStatusDidChangeNotification, &player);

    player.playbackStatusDidChange(c.reported);
    EXPECT_EQ(window->calls(), QStringList{QStringLiteral("playbackStatusDidChange %1").arg(c.reported)});
    EXPECT_EQ(application.tallies(), c.tallies);
    EXPECT_EQ(posted.count(), c.notifications);
    EXPECT_EQ(player.lastPlaybackStatus(), c.reported);
    harness.destroyPlayer();
  }
}

// Here the repeats come one after the other to the same player, starting from Stopped. Five
// reports hold just two changes, 1 to 2 and 2 to 3, hence two tallies and two notifications for
// five calls to the window.
TEST_F(PlayerTest, TheSameStatusTwiceTellsTheWindowTwiceAndTalliesOnce) {
  auto window = std::make_shared<RecordingPlaylistWindow>();
  DevicePlaybackController& player = makeStartedPlayer(EnginePlaybackStatusStopped);
  player.setDelegate(window.get());
  window->clearCalls();
  NotificationCount posted(harness.center, kPlayerStatusDidChangeNotification, &player);

  for (int32_t status : {2, 2, 3, 3, 3}) player.playbackStatusDidChange(status);
  EXPECT_EQ(window->calls(), (QStringList{"playbackStatusDidChange 2", "playbackStatusDidChange 2",
                                          "playbackStatusDidChange 3", "playbackStatusDidChange 3",
                                          "playbackStatusDidChange 3"}));
  EXPECT_EQ(application.tallies(), (QStringList{"playing", "paused"}));
  EXPECT_EQ(posted.count(), 2);
}

// ---- the delegate window ----

TEST_F(PlayerTest, DelegateMovesToTheWindowOfTheDocumentWhoseItemPlays) {
  const PlaylistItem::Ptr a1 = makeMediaItem("a1", 10);
  const PlaylistItem::Ptr a2 = makeMediaItem("a2", 10);
  const PlaylistItem::Ptr b1 = makeMediaItem("b1", 10);
  PlaylistDocument& documentA = makeDocument("A", {a1, a2});
  PlaylistDocument& documentB = makeDocument("B", {b1});
  DevicePlaybackController& player = makeStartedPlayer(EnginePlaybackStatusPlaying);

  struct Step {
    const char* name;
    int32_t statusBefore;  // reported first, when not -1
    PlaylistItem::Ptr item;
    QStringList journal;
    PlaybackController_Delegate* delegate;
  };
  // The steps use one player and follow on from each other. A window that takes over first gets
  // the last known status, then the role, then the item; the old window lets go before that.
  // Another item of the same document sends the item alone.
  const std::vector<Step> steps{
      {"first item", -1, a1,
       {"A: playbackStatusDidChange 2", "A: becomePlayerDelegate", "A: playbackItemDidChange a1"}, windowOf(documentA)},
      {"same document", -1, a2, {"A: playbackItemDidChange a2"}, windowOf(documentA)},
      {"other document", -1, b1,
       {"A: relinquishPlayerDelegate", "B: playbackStatusDidChange 2", "B: becomePlayerDelegate",
        "B: playbackItemDidChange b1"},
       windowOf(documentB)},
      {"stop", 1, nullptr, {"B: playbackStatusDidChange 1", "B: relinquishPlayerDelegate"}, nullptr},
      {"start again", -1, b1,
       {"B: playbackStatusDidChange 1", "B: becomePlayerDelegate", "B: playbackItemDidChange b1"}, windowOf(documentB)},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    journal.clear();
    // The order is the engine's at the end of a list: first the status, then the report that there
    // is no item. The window must still be the delegate for the first of these to reach it.
    if (step.statusBefore >= 0) player.playbackStatusDidChange(step.statusBefore);
    player.itemDidChange(step.item ? std::optional<QVariantMap>(itemReport(step.item)) : std::nullopt);
    EXPECT_EQ(journal, step.journal);
    EXPECT_EQ(player.delegate(), step.delegate);
  }
}

TEST_F(PlayerTest, SettingTheDelegateTellsTheOldAndTheNewWindow) {
  auto first = std::make_shared<JournalWindow>("1", journal);
  auto second = std::make_shared<JournalWindow>("2", journal);
  DevicePlaybackController& player = makeStartedPlayer(EnginePlaybackStatusPaused);

  player.setDelegate(first.get());
  EXPECT_EQ(journal, (QStringList{"1: playbackStatusDidChange 3", "1: becomePlayerDelegate"}));
  journal.clear();
  // Setting the same window again must be silent; otherwise it would give up the role and take it
  // back without a reason, and get the status a second time.
  player.setDelegate(first.get());
  EXPECT_EQ(journal, QStringList{}) << "the same window again";
  player.setDelegate(second.get());
  EXPECT_EQ(journal, (QStringList{"1: relinquishPlayerDelegate", "2: playbackStatusDidChange 3",
                                  "2: becomePlayerDelegate"}));
  journal.clear();
  // Null takes the role away: the old window is told, and no other call is made since there is no
  // new window.
  player.setDelegate(nullptr);
  EXPECT_EQ(journal, QStringList{"2: relinquishPlayerDelegate"});
  EXPECT_EQ(player.delegate(), nullptr);
}

TEST_F(PlayerTest, ItemChangeLogsTheProcessMemory) {
  // The statm text counts memory in pages, so the test needs the machine's page size to write a
  // text that stands for round megabytes.
  const long page = sysconf(_SC_PAGESIZE);
  ASSERT_GT(page, 0);
  // With pages of 4096 bytes, 8 MB are 2048 pages and the 3 MB below are 768. The player must turn
  // both back into the 8 and 3 of the expected line. On a machine with larger pages the counts
  // shrink but the line stays the same.
  const qint64 virtualPages = (qint64(8) << 20) / page;
  const qint64 residentPages = (qint64(3) << 20) / page;
  const PlaylistItem::Ptr item = makeMediaItem("A", 10);
  struct Case {
    const char* name;
    QByteArray statm;
    QString line;  // empty: none
  };
  // The first number in the text is the virtual size and the second the resident one, while the
  // log line names them in the other order. The two sizes differ, so a mix-up would show.
  const std::vector<Case> cases{
      {"readable", QByteArray::number(virtualPages) + ' ' + QByteArray::number(residentPages) + " 100 10 0 200 0\n",
       "Resident Memory: <3> MB - Virtual Memory: <8> MB"},
      {"unreadable", QByteArray(), QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    { ScopedLogRecorder earlier; }
    ScopedLogRecorder log;
    DevicePlaybackController& player = makeStartedPlayer(EnginePlaybackStatusPlaying);
    // The text is set before the item changes, because the player reads it while handling the
    // report.
    harness.setProcessMemory(c.statm);
    player.itemDidChange(itemReport(item));
    const QStringList lines = log.writtenMatching("Resident Memory");
    if (c.line.isEmpty()) {
      // If the read fails, no line at all may be logged, not one with zeros.
      EXPECT_EQ(lines, QStringList{});
    } else {
      ASSERT_EQ(lines.size(), 1) << log.written().join(" | ").toStdString();
      EXPECT_TRUE(lines.front().contains(c.line)) << lines.front().toStdString();
    }
    harness.destroyPlayer();
  }
}

// ---- settings ----

TEST_F(PlayerTest, SettingsDescribeTheOutputAndTheEngine) {
  auto edited = PlayerHarness::makeOutput<EditedOutput>("Edited", "E1", {PlayerHarness::mode("1080i 50", 1, 25)});
  harness.setOffered({out1, edited});
  struct Case {
    const char* name;
    QString uniqueID;
    std::optional<QVariantMap> shownByEditor;
  };
  // These values differ from the output's own dictionary, so the test can tell which of the two
  // sources the player used.
  const QVariantMap editorSettings{{kOutputSettingsKeyingKey, 2u}, {kOutputSettingsForce169Key, true}};
  for (const Case& c : std::vector<Case>{{"plain output", "U1", std::nullopt},
                                         {"editor without settings", "E1", std::nullopt},
                                         {"editor with settings", "E1", editorSettings}}) {
    SCOPED_TRACE(c.name);
    // The editor is asked when settings() is called and belongs to an output that all rows share,
    // so each row sets what it shows, including nothing.
    edited->controller->shown = c.shownByEditor;
    DevicePlaybackController& player = harness.makePlayer(
        QVariantMap{{kPlayerSettingsSelectedOutputUniqueIDKey, c.uniqueID}, {kPlayerSettingsResizeModeKey, 3}});
    const OutputPtr output = player.selectedOutputDevice();
    ASSERT_NE(output, nullptr);
    const QVariantMap settings = player.settings();
    // No name was given in the settings, and the player then goes by the name of its output.
    EXPECT_EQ(settings.value(kPlayerSettingsNameKey).toString(), output->name());
    EXPECT_EQ(settings.value(kPlayerSettingsResizeModeKey).toInt(), 3);
    EXPECT_EQ(settings.value(kPlayerSettingsSelectedOutputUniqueIDKey).toString(), c.uniqueID);
    // An editor with settings takes precedence. Without an editor, or when it answers nothing, the
    // output describes itself.
    EXPECT_EQ(settings.value(kPlayerSettingsOutputSettingsKey).toMap(),
              c.shownByEditor ? *c.shownByEditor : output->settingsDictionary());
    EXPECT_EQ(player.uniqueID(), c.uniqueID);
  }
}

// New settings are applied in a fixed order: the engine stops, the resize mode and the output
// change, and the engine starts again. It starts again because the output was on before.
TEST_F(PlayerTest, NewSettingsRestartTheOutputOnTheNewDevice) {
  struct Case {
    const char* name;
    std::optional<qint64> bufferSizeDefault;
    int32_t bufferSize;
  };
  // The dictionary asks for a buffer size of 7 in both rows. Without a user default the output
  // gets 7; with a default of 4 it gets 4, so the user default has the last word.
  for (const Case& c : std::vector<Case>{{"dictionary's buffer size", std::nullopt, 7}, {"user default's", 4, 4}}) {
    SCOPED_TRACE(c.name);
    if (c.bufferSizeDefault) {
      harness.defaults.setInteger("videoCardBufferSize", *c.bufferSizeDefault);
    } else {
      harness.defaults.removeObjectForKey("videoCardBufferSize");
    }
    // The output is shared by the rows and the first one leaves it on 720p 50. Going back to 1080i
    // 50 makes the second row prove the change again.
    out2->setSelectedDisplayMode(out2->availableDisplayModes().front());
    DevicePlaybackController& player = makeStartedPlayer(EnginePlaybackStatusStopped);
    QVariantMap outputSettings = outputSettingsSelecting("720p 50");
    outputSettings.insert(kOutputSettingsVideoCardBufferSizeKey, 7);
    const QVariantMap settings{{kPlayerSettingsNameKey, "Deck"},
                               {kPlayerSettingsResizeModeKey, 3},
                               {kPlayerSettingsSelectedOutputUniqueIDKey, "U2"},
                               {kPlayerSettingsOutputSettingsKey, outputSettings}};
    player.setSettings(settings);
    EXPECT_EQ(engine().calls(),
              (QStringList{"stopEngine", "setResizeMode 3", "setSelectedOutput Out2", "startEngine"}));
    EXPECT_EQ(player.name(), "Deck");
    EXPECT_EQ(player.selectedOutputDevice(), out2);
    ASSERT_NE(out2->selectedDisplayMode(), nullptr);
    EXPECT_EQ(out2->selectedDisplayMode()->name(), "720p 50");
    EXPECT_EQ(out2->videoCardBufferSize(), c.bufferSize);
    ASSERT_TRUE(player.currentSettings().has_value());
    // The stored settings still hold 7 even when the user default put 4 into effect on the output.
    EXPECT_EQ(*player.currentSettings(), settings) << "kept as given";
    harness.destroyPlayer();
  }
}

// Output settings belong to the output named beside them. If none is named, the present output
// stays and they are ignored; if the named one isn't offered, the selection is cleared and they
// have no target. In both rows a mode change is asked for and must reach neither output.
TEST_F(PlayerTest, OutputSettingsApplyOnlyWithASelectedOutput) {
  struct Case {
    const char* name;
    QVariantMap selection;
    QStringList calls;
  };
  const std::vector<Case> cases{
      {"no output named: current output kept", {}, {}},
      {"unknown output", {{kPlayerSettingsSelectedOutputUniqueIDKey, "U9"}}, {"setSelectedOutput none"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    out1->setSelectedDisplayMode(out1->availableDisplayModes().front());
    DevicePlaybackController& player = makePlayer();
    QVariantMap settings = c.selection;
    settings.insert(kPlayerSettingsOutputSettingsKey, outputSettingsSelecting("720p 50"));
    player.setSettings(settings);
    EXPECT_EQ(engine().calls(), c.calls);
    EXPECT_EQ(player.selectedOutputDevice(), c.selection.isEmpty() ? out1 : nullptr);
    EXPECT_EQ(out1->selectedDisplayMode()->name(), "1080i 50") << "Out1 keeps its mode";
    EXPECT_EQ(out2->selectedDisplayMode()->name(), "1080i 50") << "Out2 keeps its mode";
    harness.destroyPlayer();
  }
}

TEST_F(PlayerTest, OnlyAnOfferedOutputIsSelected) {
  // The same name and ID as Out2 but another object that is never offered. Selecting it must fail,
  // since the player compares objects and not IDs when it is handed an output.
  const OutputPtr lookalike = PlayerHarness::makeOutput("Out2", "U2");
  struct Case {
    const char* name;
    bool outputOn;
    std::function<bool(DevicePlaybackController&)> select;
    bool answer;
    QStringList calls;
    OutputPtr selected;
  };
  // With the output on, each selection stops the engine first. It starts again only if an output
  // was found; after a failed choice the engine stays off and the old output is not kept. With the
  // output off, a selection never starts it.
  const std::vector<Case> cases{
      {"offered, output off", false, [&](DevicePlaybackController& p) { return p.selectOutputDevice(out2); }, true,
       {"setSelectedOutput Out2"}, out2},
      {"offered, output on", true, [&](DevicePlaybackController& p) { return p.selectOutputDevice(out2); }, true,
       {"stopEngine", "setSelectedOutput Out2", "startEngine"}, out2},
      {"same ID, other object", true, [&](DevicePlaybackController& p) { return p.selectOutputDevice(lookalike); },
       false, {"stopEngine", "setSelectedOutput none"}, nullptr},
      {"none", true, [&](DevicePlaybackController& p) { return p.selectOutputDevice(nullptr); }, false,
       {"stopEngine", "setSelectedOutput none"}, nullptr},
      {"by unique ID", true, [&](DevicePlaybackController& p) { return p.selectOutputDeviceWithUniqueID("U2"); }, true,
       {"stopEngine", "setSelectedOutput Out2", "startEngine"}, out2},
      {"by unknown unique ID", true,
       [&](DevicePlaybackController& p) { return p.selectOutputDeviceWithUniqueID("U9"); }, false,
       {"stopEngine", "setSelectedOutput none"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DevicePlaybackController& player = c.outputOn ? makeStartedPlayer(EnginePlaybackStatusStopped) : makePlayer();
    EXPECT_EQ(c.select(player), c.answer);
    EXPECT_EQ(engine().calls(), c.calls);
    EXPECT_EQ(player.selectedOutputDevice(), c.selected);
    harness.destroyPlayer();
  }
}

TEST_F(PlayerTest, DisplayModeByNameTakesTheLastMatchAndRestartsOnlyOnAMatch) {
  const auto first = PlayerHarness::mode("1080i 50", 1, 25);
  const auto twinA = PlayerHarness::mode("720p 50", 1, 50);
  // The name is that of twinA and the rate is the same, 100 / 2 = 50, but it is a separate object.
  // Only a comparison of pointers shows which of the two was taken.
  const auto twinB = PlayerHarness::mode("720p 50", 2, 100);
  auto output = PlayerHarness::makeOutput("Modes", "M", {first, twinA, twinB});
  harness.setOffered({output});
  struct Case {
    const char* name;
    bool outputOn;
    QString modeName;
    bool answer;
    QStringList calls;
    VNKVideoOutput::DisplayModePtr selected;
  };
  // An unknown name stops a running output and leaves it stopped, while the mode stays as it was.
  // A match is answered with true whether or not the output was on, and the engine is touched only
  // if it was.
  const std::vector<Case> cases{
      {"match, output on", true, "720p 50", true, {"stopEngine", "startEngine"}, twinB},
      {"match, output off", false, "720p 50", true, {}, twinB},
      {"unknown, output on", true, "2160p 50", false, {"stopEngine"}, first},
      {"unknown, output off", false, "2160p 50", false, {}, first},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The output is made once for all rows, so the mode that the row before chose has to be undone
    // here.
    output->setSelectedDisplayMode(first);
    DevicePlaybackController& player = harness.makePlayer(QVariantMap{{kPlayerSettingsSelectedOutputUniqueIDKey, "M"}});
    if (c.outputOn) {
      ASSERT_TRUE(player.startOutput());
    }
    engine().clearCalls();
    EXPECT_EQ(player.selectDisplayModeWithName(c.modeName), c.answer);
    EXPECT_EQ(engine().calls(), c.calls);
    EXPECT_EQ(output->selectedDisplayMode(), c.selected);
    harness.destroyPlayer();
  }
}

TEST_F(PlayerTest, FormatDescriptionNamesTheOutputOrTheMissingOne) {
  struct Case {
    const char* name;
    bool withOutput;
    QVariant savedPlayers;
    QString description;
  };
  // Without an output, the text falls back on the saved players and uses the name of the first one
  // only: "Deck 2" appears and "Deck 3" doesn't. If that name is missing or nothing was saved, a
  // fixed text takes its place.
  const std::vector<Case> cases{
      {"output and mode", true, QVariant(), "Out1 (1080i 50)"},
      {"saved player's output missing", false,
       QVariantList{QVariantMap{{kPlayerSettingsNameKey, "Deck 2"}}, QVariantMap{{kPlayerSettingsNameKey, "Deck 3"}}},
       "Deck 2 <Missing>"},
      {"saved player without name", false, QVariantList{QVariantMap{}}, "<No Device Selected>"},
      {"nothing saved", false, QVariant(), "<No Device Selected>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The saved players are written before the player is made, and each row replaces the value of
    // the row before, the first and last with an empty one.
    harness.defaults.setObject("newV3Players", c.savedPlayers);
    DevicePlaybackController& player =
        c.withOutput ? makePlayer() : harness.makePlayer();
    EXPECT_EQ(player.playerFormatDescription(), c.description);
    harness.destroyPlayer();
  }
}

// ---- key and lock ----

TEST_F(PlayerTest, AlphaKeyChoosesTheKeyingModeAndTellsTheCentre) {
  auto output = PlayerHarness::makeOutput<KeyingOutput>("Key", "K", {PlayerHarness::mode("1080i 50", 1, 25)});
  harness.setOffered({output});
  struct Case {
    bool state;
    bool external;
    QString call;
  };
  DevicePlaybackController& player = harness.makePlayer(QVariantMap{{kPlayerSettingsSelectedOutputUniqueIDKey, "K"}});
  // Switched on, the mode is 1 without and 2 with the external key. Switched off it is 0 in either
  // case, and the external choice has no effect. The level is 255 in every call, also when the key
  // goes off.
  for (const Case& c : std::vector<Case>{{true, false, "1 255 noerror"},
                                         {false, false, "0 255 noerror"},
                                         {true, true, "2 255 noerror"},
                                         {false, true, "0 255 noerror"}}) {
    SCOPED_TRACE(testing::Message() << "on " << c.state << ", external " << c.external);
    output->keyingCalls.clear();
    player.setExternalKey(c.external);
    // The counter starts after setExternalKey(), so the one notification it expects belongs to
    // setAlphaKeyState() alone.
    NotificationCount posted(harness.center, kAlphaKeyValueDidChangeNotification, &player);
    player.setAlphaKeyState(c.state);
    EXPECT_EQ(output->keyingCalls, QStringList{c.call});
    EXPECT_EQ(player.alphaKeyState(), c.state);
    EXPECT_EQ(posted.count(), 1);
  }
}

// Locking and unlocking each post one notification with the player as the sender.
TEST_F(PlayerTest, LockTellsTheCentre) {
  DevicePlaybackController& player = makePlayer();
  NotificationCount posted(harness.center, kControlsLockedValueDidChangeNotification, &player);
  player.setIsLocked(true);
  EXPECT_TRUE(player.isLocked());
  EXPECT_EQ(posted.count(), 1);
  player.setIsLocked(false);
  EXPECT_FALSE(player.isLocked());
  EXPECT_EQ(posted.count(), 2);
}

// The meter shows the used share, so it reads high only when memory runs out.
TEST_F(PlayerTest, MemoryRatioIsTheUsedShareOfTheTotal) {
  struct Case {
    const char* name;
    QByteArray meminfo;
    double ratio;
  };
  // The ratio is 1 minus MemAvailable / MemTotal: 1 - 250 / 1000 = 0.75 in the first row, where
  // using MemFree would give 0.9. The lines are found by their label, since other lines may stand
  // between or after them. If the text or the MemAvailable line is missing the ratio is 0.
  const std::vector<Case> cases{
      {"a quarter available", "MemTotal:        1000 kB\nMemFree:          100 kB\nMemAvailable:     250 kB\n", 0.75},
      {"idle machine", "MemTotal:        1000 kB\nMemAvailable:     900 kB\n", 0.1},
      {"nearly out", "MemTotal:        1000 kB\nMemAvailable:      20 kB\n", 0.98},
      {"half, other order",
       "MemTotal:       16318304 kB\nMemAvailable:    8159152 kB\nBuffers:          419820 kB\nCached:  100 kB\n", 0.5},
      {"unreadable", QByteArray(), 0.0},
      {"no available line", "MemTotal:        1000 kB\n", 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness.setMemoryInformation(c.meminfo);
    DevicePlaybackController& player = makePlayer();
    EXPECT_DOUBLE_EQ(player.memoryPerformanceRatio(), c.ratio);
  }
}

// ---- outputs coming and going ----

// Each player takes back its own output, not the first saved player's.
TEST_F(PlayerTest, ReappearingOutputIsTheOneInThePlayersOwnSettings) {
  // The first saved player names U1, and this output is on offer from the beginning. A player that
  // looked there instead of in its own settings would take Out1, which the count near the end of
  // the test rules out.
  harness.defaults.setObject("newV3Players",
                             QVariantList{QVariantMap{{kPlayerSettingsNameKey, "Out1"},
                                                      {kPlayerSettingsSelectedOutputUniqueIDKey, "U1"}}});
  harness.setOffered({out1});
  DevicePlaybackController& player =
      harness.makePlayer(QVariantMap{{kPlayerSettingsSelectedOutputUniqueIDKey, "U2"},
                                     {kPlayerSettingsOutputSettingsKey, outputSettingsSelecting("720p 50")}});
  ASSERT_EQ(player.selectedOutputDevice(), nullptr) << "U2 is not there yet";
  engine().clearCalls();

  struct Step {
    const char* name;
    QList<OutputPtr> appeared;
    QStringList shell;
    QString selected;  // unique ID, empty for none
  };
  // A new object with the ID of the lost output, as a device that is plugged in again would bring.
  // The player has to recognise it by the ID in its settings.
  auto back = PlayerHarness::makeOutput("Out2", "U2", {PlayerHarness::mode("1080i 50", 1, 25), PlayerHarness::mode("720p 50", 1, 50)});
  auto stranger = PlayerHarness::makeOutput("Out3", "U3");
  // Each report refreshes the player description in the shell, but only the player's own output is
  // announced as having appeared, and that comes first. In the second step it stands behind Out1
  // in the list, so taking the first entry would be wrong.
  const std::vector<Step> steps{
      {"another output", {stranger}, {"updateVideoPlayerDescription"}, ""},
      {"own output among others", {out1, back}, {"selectedOutputDeviceDidAppear", "updateVideoPlayerDescription"}, "U2"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    QList<OutputPtr> offered = harness.offered();
    offered.append(step.appeared);
    // The new outputs must be on offer before the notification goes out, because the player
    // selects only among the offered ones.
    harness.setOffered(offered);
    application.clearCalls();
    harness.center.post(kDeviceOutputAppearedNotification, nullptr,
                        QVariantMap{{kDeviceOutputsKey, QVariant::fromValue(VNKVideoOutputArray(step.appeared))}});
    // The handling runs on the main queue, so nothing can be checked until the queue has been
    // worked off.
    TestSupport::drainMainQueue();
    EXPECT_EQ(application.calls(), step.shell);
    const OutputPtr selected = player.selectedOutputDevice();
    EXPECT_EQ(selected ? selected->uniqueID() : QString(), step.selected);
  }
  EXPECT_EQ(player.selectedOutputDevice(), back);
  EXPECT_EQ(engine().count("setSelectedOutput Out1"), 0) << engine().calls().join(" | ").toStdString();
  ASSERT_NE(back->selectedDisplayMode(), nullptr);
  // The returned output comes with 1080i 50 selected. Finding 720p 50 shows that the output
  // settings were applied again and not just the selection.
  EXPECT_EQ(back->selectedDisplayMode()->name(), "720p 50") << "the player's output settings";
}

// A plug-in may report a lost output on its own thread; the output ends on the main thread.
TEST_F(PlayerTest, DisappearingOutputEndsOutputOnTheMainThread) {
  ScopedLogRecorder log;
  DevicePlaybackController& player = makeStartedPlayer(EnginePlaybackStatusPlaying);
  const std::thread::id mainThread = std::this_thread::get_id();

  std::atomic<bool> posted{false};
  // The report comes from another thread and lists the player's output second, after one that it
  // doesn't use, so the player has to look through the whole list.
  std::thread plugin([&] {
    harness.center.post(kDeviceOutputDisappearedNotification, nullptr,
                        QVariantMap{{kDeviceOutputsKey, QVariant::fromValue(VNKVideoOutputArray{out2, out1})}});
    posted = true;
  });
  // The main thread waits here without running its queue. If the observer waited for the main
  // thread, post() could not return and the flag would stay false until the wait gives up.
  const bool returned = TestSupport::waitUntil([&] { return posted.load(); });
  EXPECT_TRUE(returned) << "the plug-in's thread waited for the main thread";
  // These checks make sense only once post() has returned: the work must then be queued and not
  // yet done, with Out1 still selected and the engine untouched.
  if (returned) {
    EXPECT_EQ(engine().calls(), QStringList{}) << "nothing before the main queue runs";
    EXPECT_EQ(player.selectedOutputDevice(), out1);
    EXPECT_EQ(application.calls(), QStringList{});
  }
  // Running the queue carries out the postponed work. It would also free a poster that was stuck
  // waiting for the main thread, so that the join below can finish.
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return posted.load() && engine().count("stopEngine") > 0; }));
  plugin.join();
  TestSupport::drainMainQueue();

  // The engine stops before the output is taken from it; in the other order it would be running
  // without an output for a moment.
  EXPECT_EQ(engine().calls(), (QStringList{"stopEngine", "setSelectedOutput none"}));
  // The thread of each call is checked because the list of calls alone would look the same if the
  // plug-in's thread had made them.
  for (const ScriptedEngine::Call& call : engine().callsWithThreads()) {
    EXPECT_EQ(call.thread, mainThread) << call.line.toStdString();
  }
  EXPECT_EQ(player.selectedOutputDevice(), nullptr);
  EXPECT_EQ(application.calls(), QStringList{"updateVideoPlayerDescription"});
  const QString error = QStringLiteral(
      "Error: The selected device Out1 (U1) can not be found. Re-connect it or select a new one in the playback "
      "preferences.");
  ASSERT_TRUE(TestSupport::waitUntil([&] { return !log.matching(error).empty(); }));
  EXPECT_EQ(log.matching(error).front().second, VNKLogLevelWarning);

  SCOPED_TRACE("another output disappears");
  engine().clearCalls();
  application.clearCalls();
  // By now the player has no output, and the lost one was never its own. The engine must be left
  // alone, while the shell still refreshes its description, as the set of outputs has changed.
  harness.center.post(kDeviceOutputDisappearedNotification, nullptr,
                      QVariantMap{{kDeviceOutputsKey, QVariant::fromValue(VNKVideoOutputArray{out2})}});
  TestSupport::drainMainQueue();
  EXPECT_EQ(engine().calls(), QStringList{});
  EXPECT_EQ(application.calls(), QStringList{"updateVideoPlayerDescription"});
}

}  // namespace
