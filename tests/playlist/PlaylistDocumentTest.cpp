// The playlist document: its defaults, the start time of day, the edits of its items with undo and
// redo and what they tell the window, the already-played marks, the close check, its window and
// the player's cued playlist.
#include "AlertPresenter.h"
#include "ApplicationDelegateProtocol.h"
#include "PlaybackController.h"
#include "PlaylistDocument.h"
#include "PlaylistItem.h"
#include "PlaylistTestItems.h"
#include "RecordingDocument.h"
#include "RecordingPlaylistWindow.h"
#include "StubPlaybackController.h"
#include "UndoManager.h"
#include "UserDefaults.h"

#include "ScriptedAlertPresenter.h"
#include "TestSupport.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Items = PlaylistDocument::Items;

using FakePlayer = StubPlaybackController;

class FakeApplication : public ApplicationDelegateProtocol {
 public:
  // Not owned, and null until a test sets a player of its own.
  PlaybackController* player = nullptr;
  bool quitting = false;
  // The replies in the order they came, so a test can tell no reply from a reply of false.
  std::vector<bool> terminateReplies;
  QStringList asRun;
  PlaybackController* videoPlayer() override { return player; }
  void writeStringToAsRunLog(const QString& text, const QString&, bool, bool) override { asRun << text; }
  bool isQuitting() const override { return quitting; }
  void replyToApplicationShouldTerminate(bool shouldTerminate) override { terminateReplies.push_back(shouldTerminate); }
};

class PlaylistDocumentTest : public ::testing::Test {
 protected:
  // The factory has to be installed before makeWindowControllers() for the document to get a
  // recording window. The calls made while that window is set up are cleared, so the tests see
  // just what their own steps cause.
  void SetUp() override {
    PlaylistDocument::setWindowControllerFactory(
        [](PlaylistDocument&) { return std::make_shared<RecordingPlaylistWindow>(); });
    ApplicationDelegateProtocol::setApplicationDelegate(&application);
    document = std::make_unique<RecordingDocument>();
    document->setAlertPresenter(&alerts);
    document->makeWindowControllers();
    window = dynamic_cast<RecordingPlaylistWindow*>(document->playlistWindowController());
    ASSERT_NE(window, nullptr);
    window->clearCalls();
    // The durations are powers of two, so a sum tells which items are in it: 17 can only be A and
    // E, and 63 is all six.
    for (const auto& [name, seconds] : std::vector<std::pair<QString, double>>{
             {"A", 1}, {"B", 2}, {"C", 4}, {"D", 8}, {"E", 16}, {"F", 32}}) {
      pool[name.toStdString()] = makeItem(name, seconds);
    }
  }
  // The document goes first, while the delegate it may call is still installed; the drain at the
  // end runs whatever is left on the main queue.
  void TearDown() override {
    document.reset();
    ApplicationDelegateProtocol::setApplicationDelegate(nullptr);
    PlaylistDocument::setWindowControllerFactory(nullptr);
    TestSupport::drainMainQueue();
  }

  // Puts A, B, C, D in the document as a past that cannot be undone, the document unedited.
  void fill() { fill({item("A"), item("B"), item("C"), item("D")}); }
  // Adds the items and makes them the starting point: an undo in the test cannot go back past
  // them.
  void fill(const Items& items) {
    document->addClips(items);
    settle();
    ASSERT_EQ(document->playlistItemsCount(), items.size());
  }
  // The drain comes first because queued work could still add undo steps, mark the document edited
  // or call the window; run after the clearing, it would show up in the test's own results.
  void settle() {
    TestSupport::drainMainQueue();
    document->undoManager()->removeAllActions();
    document->updateChangeCount(DocumentBase::ChangeCleared);
    window->clearCalls();
    document->validated.clear();
  }

  // A name that is not in the pool throws from at() instead of adding an empty item.
  PlaylistItem::Ptr item(const std::string& name) const { return pool.at(name); }
  UndoManager& undo() const { return *document->undoManager(); }

  // The names in list order with a space between them; an empty list gives an empty string.
  QString names() const {
    QStringList list;
    for (const auto& entry : document->playlistItems()) list << entry->displayName();
    return list.join(u' ');
  }
  // Each item of the pool belongs to the document exactly while the document holds it.
  void expectOwnership() const {
    // Goes through the whole pool, not just the list, so an item that was removed or replaced but
    // still names the document is found too.
    for (const auto& [name, entry] : pool) {
      bool held = document->indexOfPlaylistItem(entry) != kNotFoundIndex;
      EXPECT_EQ(entry->document(), held ? document.get() : nullptr) << name;
    }
  }
  // An item starts where the durations before it end: A B C D start at 0, 1, 3 and 7 s, and the
  // playlist lasts 15 s.
  void expectStartTimes() const {
    double sum = 0;
    for (const auto& entry : document->playlistItems()) {
      EXPECT_DOUBLE_EQ(entry->relativeStartTimeInSeconds(), sum) << entry->displayName().toStdString();
      sum += entry->durationInSeconds();
    }
    EXPECT_DOUBLE_EQ(document->playlistDurationInSeconds(), sum);
  }

  FakeApplication application;
  ScriptedAlertPresenter alerts;
  // Declared after the application and the alert presenter it uses, so it is destroyed before
  // them.
  std::unique_ptr<RecordingDocument> document;
  // Belongs to the document and dangles once the document is reset.
  RecordingPlaylistWindow* window = nullptr;
  // Keeps the items alive when they leave the document, so their owner can still be checked
  // afterwards.
  std::map<std::string, PlaylistItem::Ptr> pool;
};

// ---- defaults ----

TEST_F(PlaylistDocumentTest, NewDocumentTakesTheUserDefaults) {
  EXPECT_FALSE(document->chain());
  EXPECT_FALSE(document->loop());
  EXPECT_FALSE(document->cueMode());
  EXPECT_TRUE(document->showThumbnails());
  EXPECT_EQ(document->detailsLevel(), 1u);
  EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                  .match(document->uniqueID())
                  .hasMatch())
      << document->uniqueID().toStdString();
  // Two documents made one after the other do not share an ID.
  EXPECT_NE(PlaylistDocument().uniqueID(), document->uniqueID());

  UserDefaults& defaults = UserDefaults::standardUserDefaults();
  const QStringList keys{"LoopByDefault", "ChainByDefault", "CueByDefault", "ShowThumbnails"};
  // The user defaults are shared by the whole process. The destructor removes the keys however the
  // test is left, so the documents of later tests do not start with these values.
  struct Restore {
    const QStringList& keys;
    ~Restore() {
      for (const QString& key : keys) UserDefaults::standardUserDefaults().removeObjectForKey(key);
    }
  } restore{keys};
  defaults.setBool("LoopByDefault", true);
  defaults.setBool("ChainByDefault", true);
  defaults.setBool("CueByDefault", true);
  defaults.setBool("ShowThumbnails", false);
  // Made after the defaults were changed, because a new document takes its settings from them.
  PlaylistDocument changed;
  EXPECT_TRUE(changed.loop());
  EXPECT_TRUE(changed.chain());
  EXPECT_TRUE(changed.cueMode());
  EXPECT_FALSE(changed.showThumbnails());
}

// ---- start time of day ----

TEST_F(PlaylistDocumentTest, StartTimeOfDayIsTheGMTTimeOfTheDateAndUndoes) {
  document->setStartTimeOffsetDate(QDateTime(QDate(2021, 3, 4), QTime(14, 30, 15), Qt::UTC));
  // 14 h, 30 min and 15 s are 50400 + 1800 + 15 = 52215 seconds since midnight GMT.
  EXPECT_DOUBLE_EQ(document->startTimeOffset(), 52215);
  EXPECT_EQ(document->startTimeOffsetDate().toUTC().time(), QTime(14, 30, 15));
  EXPECT_EQ(undo().undoActionName(), "Set Absolute Start Time");
  TestSupport::drainMainQueue();

  // The same time of day on another date and in another zone gives the same offset; setting it
  // is still a step of its own, whose undo keeps the offset.
  for (const QDateTime& same : {QDateTime(QDate(2021, 3, 4), QTime(14, 30, 15), Qt::UTC),
                                QDateTime(QDate(1999, 12, 31), QTime(16, 30, 15), QTimeZone(7200))}) {
    SCOPED_TRACE(same.toString(Qt::ISODate).toStdString());
    // With the history emptied, the canUndo() below can only be true because of this one call. The
    // second date is 16:30:15 in a zone 7200 s ahead, which is again 14:30:15 GMT.
    undo().removeAllActions();
    document->setStartTimeOffsetDate(same);
    TestSupport::drainMainQueue();
    EXPECT_DOUBLE_EQ(document->startTimeOffset(), 52215);
    ASSERT_TRUE(undo().canUndo());
    undo().undo();
    EXPECT_DOUBLE_EQ(document->startTimeOffset(), 52215);
  }

  // An invalid date stands for no start time and gives offset 0; it is a step like the others, so
  // undo brings 52215 back.
  document->setStartTimeOffsetDate(QDateTime());
  EXPECT_DOUBLE_EQ(document->startTimeOffset(), 0);
  undo().undo();
  EXPECT_DOUBLE_EQ(document->startTimeOffset(), 52215);
  EXPECT_EQ(undo().redoActionName(), "Set Absolute Start Time");
  undo().redo();
  EXPECT_DOUBLE_EQ(document->startTimeOffset(), 0);
  EXPECT_EQ(undo().undoActionName(), "Set Absolute Start Time");

  // While an operation name is set it replaces the setter's own action name. It stays until it is
  // cleared, so the caller has to reset it to the empty string.
  document->setCurrentOperationName("Schedule");
  document->setStartTimeOffsetDate(QDateTime(QDate(2021, 3, 4), QTime(1, 0, 0), Qt::UTC));
  document->setCurrentOperationName("");
  EXPECT_DOUBLE_EQ(document->startTimeOffset(), 3600);
  EXPECT_EQ(undo().undoActionName(), "Schedule");
}

TEST_F(PlaylistDocumentTest, TurningTheManualStartOffClearsTheOffsetAndOnlyUndoRestoresIt) {
  document->setStartTimeOffsetDate(QDateTime(QDate(2021, 3, 4), QTime(14, 30, 15), Qt::UTC));
  document->setManuallySetStartTimeOffset(true);
  EXPECT_EQ(undo().undoActionName(), "Use Absolute Start Time");
  TestSupport::drainMainQueue();

  // With the history empty, setting the value it already has must leave it empty.
  undo().removeAllActions();
  document->setManuallySetStartTimeOffset(true);
  TestSupport::drainMainQueue();
  EXPECT_FALSE(undo().canUndo());

  document->setManuallySetStartTimeOffset(false);
  EXPECT_FALSE(document->manuallySetStartTimeOffset());
  EXPECT_DOUBLE_EQ(document->startTimeOffset(), 0);
  EXPECT_EQ(undo().undoActionName(), "Use Absolute Start Time");
  // Closes the undo step of turning the manual start off, so that turning it on again becomes a
  // second one.
  TestSupport::drainMainQueue();
  document->setManuallySetStartTimeOffset(true);
  // Turning it on again does not bring the cleared time back.
  EXPECT_DOUBLE_EQ(document->startTimeOffset(), 0);

  // The first undo takes back the last turning on, so the offset is still 0. The second takes back
  // the turning off, and restores the switch and the 52215 s together.
  undo().undo();
  EXPECT_FALSE(document->manuallySetStartTimeOffset());
  EXPECT_DOUBLE_EQ(document->startTimeOffset(), 0);
  undo().undo();
  EXPECT_TRUE(document->manuallySetStartTimeOffset());
  EXPECT_DOUBLE_EQ(document->startTimeOffset(), 52215);
}

TEST_F(PlaylistDocumentTest, ManualStartTimeOfDayMarksTheDocumentEdited) {
  document->setManuallySetStartTimeOffset(true);
  TestSupport::drainMainQueue();
  // Clears the mark left by turning the manual start on, so the edited state checked below can
  // only come from setting the time.
  document->updateChangeCount(DocumentBase::ChangeCleared);
  ASSERT_FALSE(document->isDocumentEdited());
  document->setStartTimeOffsetDate(QDateTime(QDate(2021, 3, 4), QTime(8, 0, 0), Qt::UTC));
  EXPECT_TRUE(document->isDocumentEdited());
}

// ---- edits with undo and redo ----

struct EditCase {
  // Also becomes the name of the generated test, so it must be unique in the table and hold only
  // characters GoogleTest allows there.
  const char* name;
  // Makes the edit on a document that holds A B C D; the pool supplies E and F as items from
  // outside.
  std::function<void(PlaylistDocument&, const std::map<std::string, PlaylistItem::Ptr>&)> edit;
  QString after;       // the order after the edit and after its redo
  QString actionName;  // kept through undo and redo
  std::optional<QStringList> windowCalls;      // what the edit tells the window, when the rules fix it
  std::optional<QStringList> undoWindowCalls;  // and what its undo tells it
};

// The recording window keeps its calls as text, the name followed by the arguments, and the tables
// compare these strings.
const QString kPlaylistDidChange = QStringLiteral("playlistDidChangeForItem -1");
const QString kReloadDuration = QStringLiteral("reloadDurationAndInOutPoints");

class PlaylistEditTest : public PlaylistDocumentTest, public ::testing::WithParamInterface<EditCase> {};

// Runs edit, undo, redo and undo again. The second undo shows that the redo registered a working
// step of its own.
TEST_P(PlaylistEditTest, UndoAndRedoRestoreTheOrderTheOwnerAndTheActionName) {
  const EditCase& c = GetParam();
  fill();
  c.edit(*document, pool);
  EXPECT_EQ(names(), c.after);
  EXPECT_EQ(undo().undoActionName(), c.actionName);
  expectOwnership();
  // Compared before the main queue is drained, so the list holds what the edit tells the window
  // directly.
  if (c.windowCalls) {
    EXPECT_EQ(window->calls(), *c.windowCalls);
  }
  window->clearCalls();

  undo().undo();
  EXPECT_EQ(names(), "A B C D");
  EXPECT_EQ(undo().redoActionName(), c.actionName);
  // One undo has to take back the whole edit, including a move made of two calls.
  EXPECT_FALSE(undo().canUndo());
  expectOwnership();
  expectStartTimes();
  if (c.undoWindowCalls) {
    EXPECT_EQ(window->calls(), *c.undoWindowCalls);
  }

  undo().redo();
  EXPECT_EQ(names(), c.after);
  EXPECT_EQ(undo().undoActionName(), c.actionName);
  EXPECT_FALSE(undo().canRedo());
  expectOwnership();
  expectStartTimes();

  undo().undo();
  EXPECT_EQ(names(), "A B C D");
  EXPECT_EQ(undo().redoActionName(), c.actionName);
  expectOwnership();
}

using Pool = std::map<std::string, PlaylistItem::Ptr>;

// The cases differ in two arguments above all: std::nullopt as the selection means no
// selectRowsAtIndexes call, while a set, even an empty one, is passed on to the window; the last
// flag decides whether the edit itself reports the changed list.
INSTANTIATE_TEST_SUITE_P(
    Table, PlaylistEditTest,
    ::testing::Values(
        EditCase{"Insert",
                 [](PlaylistDocument& d, const Pool& p) {
                   // The indexes are places in the finished list: E goes to 1, giving A E B C D,
                   // and F then to 3, giving A E B F C D.
                   d.insertClips({p.at("E"), p.at("F")}, {1, 3}, IndexSet{1, 3}, true);
                 },
                 "A E B F C D", "Add", QStringList{kPlaylistDidChange, "selectRowsAtIndexes 1,3"},
                 QStringList{kPlaylistDidChange, kReloadDuration, "selectRowsAtIndexes 1,3"}},
        EditCase{"InsertWithoutReloadOrSelection",
                 [](PlaylistDocument& d, const Pool& p) { d.insertClips({p.at("E")}, {0}, std::nullopt, false); },
                 "E A B C D", "Add", QStringList{}, QStringList{kPlaylistDidChange, kReloadDuration}},
        EditCase{"InsertNamedByTheOperation",
                 [](PlaylistDocument& d, const Pool& p) {
                   d.setCurrentOperationName("Paste");
                   d.insertClips({p.at("E")}, {4}, IndexSet{4}, true);
                   d.setCurrentOperationName("");
                 },
                 "A B C D E", "Paste", std::nullopt, std::nullopt},
        EditCase{"AddAtTheEnd",
                 [](PlaylistDocument& d, const Pool& p) { d.addClips({p.at("E"), p.at("F")}); },
                 "A B C D E F", "Add", QStringList{"selectRowsAtIndexes none"},
                 QStringList{kPlaylistDidChange, kReloadDuration, "selectRowsAtIndexes none"}},
        EditCase{"Remove", [](PlaylistDocument& d, const Pool&) { d.removeClipsAtIndexes({1, 3}, IndexSet{0}, true); },
                 "A C", "Delete/Cut", QStringList{kPlaylistDidChange, kReloadDuration, "selectRowsAtIndexes 0"},
                 QStringList{kPlaylistDidChange, "selectRowsAtIndexes 0"}},
        EditCase{"RemoveWithoutReloadOrSelection",
                 [](PlaylistDocument& d, const Pool&) { d.removeClipsAtIndexes({2}, std::nullopt, false); }, "A B D",
                 "Delete/Cut", QStringList{kReloadDuration}, QStringList{kPlaylistDidChange}},
        EditCase{"RemoveNamedByTheOperation",
                 [](PlaylistDocument& d, const Pool&) {
                   d.setCurrentOperationName("Cut");
                   d.removeClipsAtIndexes({0}, IndexSet{}, true);
                   d.setCurrentOperationName("");
                 },
                 "B C D", "Cut", std::nullopt, std::nullopt},
        EditCase{"Clear", [](PlaylistDocument& d, const Pool&) { d.removeAllClips(); }, "", "Delete/Cut",
                 QStringList{kReloadDuration, "selectRowsAtIndexes none"},
                 QStringList{kPlaylistDidChange, "selectRowsAtIndexes none"}},
        EditCase{"Replace", [](PlaylistDocument& d, const Pool& p) { d.replaceClipAtIndex(1, p.at("E")); },
                 "A E C D", "Replace", std::nullopt, std::nullopt},
        EditCase{"ReplaceNamedByTheOperation",
                 [](PlaylistDocument& d, const Pool& p) {
                   // Index 3 is D, the last valid place for a replacement in a list of four.
                   d.setCurrentOperationName("Relink");
                   d.replaceClipAtIndex(3, p.at("E"));
                   d.setCurrentOperationName("");
                 },
                 "A B C E", "Relink", std::nullopt, std::nullopt},
        // What the window does to drag rows: one action of a removal and an insertion.
        EditCase{"Move",
                 [](PlaylistDocument& d, const Pool& p) {
                   d.setCurrentOperationName("Move");
                   // Neither reports the list nor selects, which is left to the insertion that
                   // completes the move.
                   d.removeClipsAtIndexes({0}, std::nullopt, false);
                   // Index 2 counts in the list without A: B C D becomes B C A D. Undo runs the
                   // two parts backwards, insertion first, which explains the order of its window
                   // calls.
                   d.insertClips({p.at("A")}, {2}, IndexSet{2}, true);
                   d.setCurrentOperationName("");
                 },
                 "B C A D", "Move", QStringList{kReloadDuration, kPlaylistDidChange, "selectRowsAtIndexes 2"},
                 QStringList{kPlaylistDidChange, kReloadDuration, "selectRowsAtIndexes 2", kPlaylistDidChange}},
        EditCase{"MoveTwoRows",
                 [](PlaylistDocument& d, const Pool& p) {
                   d.setCurrentOperationName("Move");
                   d.removeClipsAtIndexes({0, 1}, std::nullopt, false);
                   // Both targets count after the removal: C D takes A at 2 and B at 3.
                   d.insertClips({p.at("A"), p.at("B")}, {2, 3}, IndexSet{2, 3}, true);
                   d.setCurrentOperationName("");
                 },
                 "C D A B", "Move", std::nullopt, std::nullopt}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

TEST_F(PlaylistDocumentTest, InsertionSetsTheOwnerAndTheStartTimes) {
  fill();
  // Index 5 is past the end of the four items and becomes valid only once E is in at 0.
  document->insertClips({item("E"), item("F")}, {0, 5}, IndexSet{0}, true);
  EXPECT_EQ(names(), "E A B C D F");
  expectOwnership();
  expectStartTimes();
  // E, 16 s long, now comes before A; with all six items in the list the total is 63 s.
  EXPECT_DOUBLE_EQ(item("A")->relativeStartTimeInSeconds(), 16);
  EXPECT_DOUBLE_EQ(document->playlistDurationInSeconds(), 63);
}

TEST_F(PlaylistDocumentTest, EmptyIndexesChangeNothing) {
  fill();
  // An item without an index is not inserted, so E must still have no owner at the end.
  document->insertClips({item("E")}, {}, IndexSet{0}, true);
  document->insertClips({}, {}, IndexSet{0}, true);
  document->removeClipsAtIndexes({}, IndexSet{0}, true);
  // Gives a delayed window call or undo step the chance to show before the checks.
  TestSupport::drainMainQueue();
  EXPECT_EQ(names(), "A B C D");
  EXPECT_TRUE(window->calls().isEmpty()) << window->calls().join(" | ").toStdString();
  EXPECT_FALSE(undo().canUndo());
  EXPECT_EQ(item("E")->document(), nullptr);
}

TEST_F(PlaylistDocumentTest, ReplacementTakesTheOldItemsSettingsAndIsValidated) {
  fill();
  auto old = item("B");
  // The four MIDI values all differ, so a mix-up of channel and note or of input and output would
  // show.
  old->setInputMIDIChannel(3);
  old->setInputMIDINote(60);
  old->setOutputMIDIChannel(4);
  old->setOutputMIDINote(61);
  old->setLogoIsEnabled(true);
  old->setLogoFilename("station.png");
  old->setAudioVolume(0.5);
  old->setPlaybackMode(PlaylistItemPlaybackModeChain);
  old->setResizeMode(ItemResizeModePanAndScan);
  auto replacement = item("E");

  document->replaceClipAtIndex(1, replacement);
  EXPECT_EQ(names(), "A E C D");
  // Validated exactly once, and no other item along with it.
  EXPECT_EQ(document->validated, QStringList{"E"});
  EXPECT_EQ(replacement->inputMIDIChannel(), 3);
  EXPECT_EQ(replacement->inputMIDINote(), 60);
  EXPECT_EQ(replacement->outputMIDIChannel(), 4);
  EXPECT_EQ(replacement->outputMIDINote(), 61);
  EXPECT_TRUE(replacement->logoIsEnabled());
  EXPECT_EQ(replacement->logoFilename(), "station.png");
  EXPECT_DOUBLE_EQ(replacement->audioVolume(), 0.5);
  EXPECT_EQ(replacement->playbackMode(), PlaylistItemPlaybackModeChain);
  EXPECT_EQ(replacement->resizeMode(), ItemResizeModePanAndScan);
  expectOwnership();
  expectStartTimes();
  // A and E come before C now: 1 + 16 = 17 s.
  EXPECT_DOUBLE_EQ(item("C")->relativeStartTimeInSeconds(), 17);
  EXPECT_EQ(window->count("stopPlaybackButtonPushed"), 0);
  ASSERT_FALSE(window->calls().isEmpty());
  // Only the last call is fixed: the window hears of the changed list when the replacement is
  // complete.
  EXPECT_EQ(window->calls().last(), kPlaylistDidChange) << window->calls().join(" | ").toStdString();

  // Undone, the old item is back at its place; redone, the replacement.
  undo().undo();
  EXPECT_EQ(document->playlistItemAtIndex(1), old);
  undo().redo();
  EXPECT_EQ(document->playlistItemAtIndex(1), replacement);
}

TEST_F(PlaylistDocumentTest, UndoingAReplacementBringsTheOldItemBackAsItWas) {
  fill();
  auto old = item("B");
  old->setAudioVolume(0.5);
  auto replacement = item("E");
  document->replaceClipAtIndex(1, replacement);
  // The replacement took 0.5 from B; with 0.25 the two volumes differ, so a copy in either
  // direction during undo or redo would be noticed.
  replacement->setAudioVolume(0.25);
  TestSupport::drainMainQueue();
  undo().undo();
  EXPECT_EQ(document->playlistItemAtIndex(1), old);
  EXPECT_DOUBLE_EQ(old->audioVolume(), 0.5) << "nothing of the replacement is copied back";
  EXPECT_EQ(old->document(), document.get());
  EXPECT_EQ(replacement->document(), nullptr);
  undo().redo();
  EXPECT_EQ(document->playlistItemAtIndex(1), replacement);
  // Redo puts the same replacement back with its own volume and does not take B's settings a
  // second time.
  EXPECT_DOUBLE_EQ(replacement->audioVolume(), 0.25);
  expectOwnership();
  expectStartTimes();
}

TEST_F(PlaylistDocumentTest, ReplacementPastTheEndChangesNothing) {
  fill();
  // Index 4 is one past the last item: a replacement does not append. Neither it nor the not-found
  // index may validate the item, take ownership or leave an undo step.
  document->replaceClipAtIndex(4, item("E"));
  document->replaceClipAtIndex(kNotFoundIndex, item("E"));
  TestSupport::drainMainQueue();
  EXPECT_EQ(names(), "A B C D");
  EXPECT_TRUE(document->validated.isEmpty());
  EXPECT_TRUE(window->calls().isEmpty()) << window->calls().join(" | ").toStdString();
  EXPECT_FALSE(undo().canUndo());
  EXPECT_EQ(item("E")->document(), nullptr);
}

TEST_F(PlaylistDocumentTest, ReplacingThePlayingItemStopsPlayback) {
  fill();
  window->showAsPlaying(item("C"), 2);
  document->replaceClipAtIndex(2, item("E"));
  EXPECT_EQ(names(), "A B E D");
  // At least one stop is asked for here; the table of removals below checks the exact count.
  EXPECT_GE(window->count("stopPlaybackButtonPushed"), 1);
  EXPECT_EQ(window->currentlyPlayingClip(), nullptr);
}

// ---- removal of the playing item ----

struct PlayingRemovalCase {
  const char* name;
  std::function<void(PlaylistDocument&, UndoManager&, const Pool&)> edit;
  // The pool name of the item shown as playing; "E" makes the test insert it first, as it is not
  // among A to D.
  const char* playing;
  // The expected number of stop calls and, equally, of calls that clear the playing clip.
  int stops;
};

class PlaylistPlayingRemovalTest : public PlaylistDocumentTest,
                                   public ::testing::WithParamInterface<PlayingRemovalCase> {};

TEST_P(PlaylistPlayingRemovalTest, StopsOnceWhenThePlayingItemGoes) {
  const PlayingRemovalCase& c = GetParam();
  fill();
  if (std::string(c.playing) == "E") {
    // A playing item that an undo takes away.
    document->insertClips({item("E")}, {4}, std::nullopt, true);
    // Ends the undo step of the insertion, so that it is the step the case tries to undo.
    TestSupport::drainMainQueue();
    window->clearCalls();
  }
  window->showAsPlaying(item(c.playing), 2);
  // The document has to see the item as playing, or a missing stop would mean nothing.
  ASSERT_EQ(document->indexOfPlayingItem(), document->indexOfPlaylistItem(item(c.playing)));
  c.edit(*document, undo(), pool);
  QStringList calls = window->calls();
  EXPECT_EQ(calls.count("stopPlaybackButtonPushed"), c.stops) << calls.join(" | ").toStdString();
  EXPECT_EQ(calls.count("setCurrentlyPlayingClip none"), c.stops) << calls.join(" | ").toStdString();
  if (c.stops > 0) {
    // Playback is stopped while the window still has its clip, and the clip is cleared after that.
    EXPECT_LT(calls.indexOf("stopPlaybackButtonPushed"), calls.indexOf("setCurrentlyPlayingClip none"));
    EXPECT_EQ(window->currentlyPlayingClip(), nullptr);
    EXPECT_EQ(document->indexOfPlayingItem(), kNotFoundIndex);
  } else {
    EXPECT_EQ(window->currentlyPlayingClip(), item(c.playing));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlaylistPlayingRemovalTest,
    ::testing::Values(
        PlayingRemovalCase{"RemovedWithOthers",
                           [](PlaylistDocument& d, UndoManager&, const Pool&) {
                             // Three items go in one call, B among them, and still there is just
                             // one stop.
                             d.removeClipsAtIndexes({0, 1, 2}, IndexSet{}, true);
                           },
                           "B", 1},
        PlayingRemovalCase{"RemovedAlone",
                           [](PlaylistDocument& d, UndoManager&, const Pool&) {
                             // The stop does not depend on the reload flag or on a selection being
                             // given.
                             d.removeClipsAtIndexes({3}, std::nullopt, false);
                           },
                           "D", 1},
        PlayingRemovalCase{"Cleared", [](PlaylistDocument& d, UndoManager&, const Pool&) { d.removeAllClips(); }, "A",
                           1},
        // Undo may not take the playing item off the air: the step stays.
        PlayingRemovalCase{"InsertionUndoIsRefused",
                           [](PlaylistDocument&, UndoManager& u, const Pool&) {
                             EXPECT_FALSE(u.undoIsAllowed());
                             u.undo();
                             EXPECT_TRUE(u.canUndo());
                           },
                           "E", 0},
        PlayingRemovalCase{"OthersRemoved",
                           [](PlaylistDocument& d, UndoManager&, const Pool&) {
                             // Removes everything except B, so the playing item changes its index
                             // but stays on the air.
                             d.removeClipsAtIndexes({0, 2, 3}, IndexSet{0}, true);
                           },
                           "B", 0}),
    [](const ::testing::TestParamInfo<PlayingRemovalCase>& info) { return std::string(info.param.name); });

TEST_F(PlaylistDocumentTest, PlayingIndexIsThatOfTheWindowsPlayingClip) {
  fill();
  EXPECT_EQ(document->indexOfPlayingItem(), kNotFoundIndex);
  window->showAsPlaying(item("D"), 2);
  EXPECT_EQ(document->indexOfPlayingItem(), 3u);
  // E is not in the document, so its index is not found although the window shows it as playing.
  window->showAsPlaying(item("E"), 2);
  EXPECT_EQ(document->indexOfPlayingItem(), kNotFoundIndex);
}

// ---- randomize ----

TEST_F(PlaylistDocumentTest, RandomizeSwapsTheDrawnPairsWithoutUndo) {
  fill();
  // Draws are used in pairs. 0 and 3 swap A and D, giving D B C A; 1 and 1 change nothing; 2 and 1
  // swap C and B, giving D C B A. The zeros that follow pair an item with itself.
  std::vector<uint32_t> script{0, 3, 1, 1, 2, 1};  // swap, same index, swap; zeros after
  std::size_t drawn = 0;
  std::vector<uint32_t> bounds;
  document->setRandomSource([&](uint32_t bound) {
    bounds.push_back(bound);
    return drawn < script.size() ? script[drawn++] : 0u;
  });
  document->randomize();
  EXPECT_EQ(names(), "D C B A");
  // Three swaps per item and two draws per swap: 4 x 3 x 2 = 24 draws, each bounded by the item
  // count.
  EXPECT_EQ(bounds, std::vector<uint32_t>(24, 4));
  EXPECT_TRUE(document->isDocumentEdited());
  TestSupport::drainMainQueue();
  EXPECT_FALSE(undo().canUndo());
  expectOwnership();
}

TEST_F(PlaylistDocumentTest, RandomizeOfOneOrNoItemKeepsTheOrderButMarksTheDocumentEdited) {
  std::vector<uint32_t> bounds;
  document->setRandomSource([&](uint32_t bound) {
    bounds.push_back(bound);
    return 0u;
  });
  document->randomize();
  // An empty list must not draw at all, as no index lies below a bound of 0.
  EXPECT_TRUE(bounds.empty());
  EXPECT_TRUE(document->isDocumentEdited());

  // fill() also clears the edited mark, so the second check below is about the second randomize().
  fill({item("A")});
  document->randomize();
  EXPECT_EQ(names(), "A");
  // One item still makes its three swaps, six draws with bound 1, each of them with itself.
  EXPECT_EQ(bounds, std::vector<uint32_t>(6, 1));
  EXPECT_TRUE(document->isDocumentEdited());
  TestSupport::drainMainQueue();
  EXPECT_FALSE(undo().canUndo());
}

// ---- already-played marks ----

TEST_F(PlaylistDocumentTest, ItemsBeforeThePlayingOneAreMarkedPlayedWhileChaining) {
  fill({item("A"), item("B"), item("C"), item("D"), item("E")});
  auto marks = [&] {
    QString text;
    for (const auto& entry : document->playlistItems()) text += entry->isAlreadyPlayed() ? u'x' : u'.';
    return text;
  };
  // Status 1 does not count as playing in the close check below, yet the marks follow the clip the
  // window shows.
  window->showAsPlaying(item("D"), 1);
  document->setChain(true);
  // D is at index 3, so the three items before it are marked, but not D itself.
  EXPECT_EQ(marks(), "xxx..");
  document->setChain(false);
  EXPECT_EQ(marks(), ".....");

  // The same value again recomputes nothing.
  item("E")->setIsAlreadyPlayed(true);
  // E was marked by hand as a tell-tale: a recomputation would wipe the mark.
  document->setChain(false);
  EXPECT_EQ(marks(), "....x");
  item("E")->setIsAlreadyPlayed(false);
  document->setChain(true);
  EXPECT_EQ(marks(), "xxx..");
  item("B")->setIsAlreadyPlayed(false);
  // The same check with chaining on: B, unmarked by hand, stays so until the update is asked for
  // explicitly.
  document->setChain(true);
  EXPECT_EQ(marks(), "x.x..");
  document->updateItemsAlreadyPlayedStatus();
  EXPECT_EQ(marks(), "xxx..");

  // An insertion before the playing item moves it, and the marks follow.
  document->insertClips({item("F")}, {0}, std::nullopt, false);
  // The order is now F A B C D E; D has moved to index 4, so four items are marked.
  EXPECT_EQ(marks(), "xxxx..");

  // With no playing clip there is nothing to be before, and the marks go even though chaining is
  // on.
  window->showAsPlaying(nullptr, 0);
  document->updateItemsAlreadyPlayedStatus();
  EXPECT_EQ(marks(), "......");
}

// ---- close check ----

struct CloseCase {
  const char* name;
  int32_t status;
  bool quitting;
  bool scheduler;
  bool edited;
  std::vector<int> buttons;  // scripted answers, in order
  // Whether the first alert is the one about interrupting playback, whose text and buttons are
  // then checked.
  bool playingAlert;
  std::size_t alertCount;
  // What the document passes to the callback of canCloseDocument().
  bool answer;
  // What the application is told about terminating: a single false when the user cancels, and
  // nothing when the close goes ahead.
  std::vector<bool> terminateReplies;
};

class PlaylistCloseTest : public PlaylistDocumentTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(PlaylistCloseTest, AsksBeforeClosingAPlayingDocumentAndAnswersOnce) {
  const CloseCase& c = GetParam();
  window->setStatus(c.status);
  application.quitting = c.quitting;
  document->setIsUsedByTheScheduler(c.scheduler);
  if (c.edited) document->updateChangeCount(DocumentBase::ChangeDone);
  for (int button : c.buttons) alerts.answerAlert(button);

  // Statuses 2, 3 and 5 count as playing; 0, 1 and 4 do not, and their cases close without an
  // alert.
  EXPECT_EQ(document->isPlaying(), c.status == 2 || c.status == 3 || c.status == 5);
  std::vector<bool> answers;
  document->canCloseDocument([&](bool shouldClose) { answers.push_back(shouldClose); });
  // The answer may arrive through the main queue, so the test waits for it. The two drains after
  // it give a second answer time to turn up, which the size check would catch.
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return !answers.empty(); }));
  TestSupport::drainMainQueue();
  TestSupport::drainMainQueue();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], c.answer);
  EXPECT_EQ(application.terminateReplies, c.terminateReplies);

  // Has to stop the test on a mismatch, because the first alert is read by index below.
  ASSERT_EQ(alerts.alerts().size(), c.alertCount);
  EXPECT_EQ(alerts.unansweredCount(), 0);
  if (c.playingAlert) {
    const AlertRequest& alert = alerts.alerts()[0];
    EXPECT_EQ(alert.messageText, "Warning !");
    EXPECT_EQ(alert.informativeText,
              "This document is playing, so closing it will interrupt playback. Are you sure you want to do this ?");
    EXPECT_EQ(alert.buttons, (QStringList{"Cancel", "Stop Playback"}));
  }
}

// Button numbers follow the alert's button order: 0 is Cancel, 1 is Stop Playback. An edited
// document that is told to stop asks a second question about saving. While the application quits,
// or when the scheduler uses the document, even a playing one closes without asking.
INSTANTIATE_TEST_SUITE_P(
    Table, PlaylistCloseTest,
    ::testing::Values(CloseCase{"PlayingCancel", 2, false, false, false, {0}, true, 1, false, {false}},
                      CloseCase{"PausedCancel", 3, false, false, false, {0}, true, 1, false, {false}},
                      CloseCase{"HoldingFirstFrameCancel", 5, false, false, false, {0}, true, 1, false, {false}},
                      CloseCase{"PlayingStopPlayback", 2, false, false, false, {1}, true, 1, true, {}},
                      CloseCase{"EditedStopPlaybackThenDontSave", 2, false, false, true, {1, 2}, true, 2, true, {}},
                      CloseCase{"Idle", 0, false, false, false, {}, false, 0, true, {}},
                      CloseCase{"Status1", 1, false, false, false, {}, false, 0, true, {}},
                      CloseCase{"Status4", 4, false, false, false, {}, false, 0, true, {}},
                      CloseCase{"PlayingWhileQuitting", 2, true, false, false, {}, false, 0, true, {}},
                      CloseCase{"PlayingForTheScheduler", 2, false, true, false, {}, false, 0, true, {}}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

// ---- the window ----

struct WindowCase {
  const char* name;
  QRectF restoredFrame;
  QStringList calls;
};

class PlaylistWindowTest : public PlaylistDocumentTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(PlaylistWindowTest, MakesPlacesAndShowsTheWindowThenReloadsIt) {
  const WindowCase& c = GetParam();
  // Uses a document of its own, since the fixture has already cleared the set-up calls of its
  // window.
  RecordingDocument opened;
  // Has to be set before the window is made, which is when the frame is applied.
  opened.setRestoredWindowFrame(c.restoredFrame);
  opened.makeWindowControllers();
  auto* made = dynamic_cast<RecordingPlaylistWindow*>(opened.playlistWindowController());
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->calls(), c.calls);
  EXPECT_EQ(made->document(), &opened);
  ASSERT_EQ(opened.windowControllers().size(), 1u);
  // The list of controllers and playlistWindowController() must lead to the same object.
  EXPECT_EQ(opened.windowControllers()[0].get(), made);
}

// A usable frame is set before the window is shown. A frame 10 wide, or none, is skipped, and the
// remaining calls are the same in all three cases.
INSTANTIATE_TEST_SUITE_P(
    Table, PlaylistWindowTest,
    ::testing::Values(WindowCase{"RestoredFrame",
                                 QRectF(40, 60, 800, 500),
                                 {"setWindowFrame 40,60 800x500 nodisplay", "showWindow", kReloadDuration,
                                  "reloadClipTableView"}},
                      WindowCase{"NarrowFrameIgnored",
                                 QRectF(40, 60, 10, 500),
                                 {"showWindow", kReloadDuration, "reloadClipTableView"}},
                      WindowCase{"NoFrame", QRectF(), {"showWindow", kReloadDuration, "reloadClipTableView"}}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

// ---- the player's cued playlist ----

TEST_F(PlaylistDocumentTest, LoadsItsFirstPlayableItemAsThePlayersNext) {
  FakePlayer player;
  application.player = &player;
  fill();
  // Makes the first item unplayable, so the one to be cued is B and not simply the head of the
  // list.
  item("A")->setValidationStatus(ValidationStatusInvalid);
  EXPECT_FALSE(document->isLoadedAsNext());

  EXPECT_TRUE(document->loadAsNextPlaylist());
  EXPECT_EQ(player.cued, item("B"));
  EXPECT_TRUE(document->isLoadedAsNext());

  RecordingDocument other;
  other.makeWindowControllers();
  other.addClips({item("E")});
  EXPECT_FALSE(other.isLoadedAsNext());
  // A document may clear the cue only if it is its own; here the player's cued item belongs to the
  // first document.
  other.clearLoadedAsNextPlaylist();
  EXPECT_EQ(player.cued, item("B"));

  document->clearLoadedAsNextPlaylist();
  EXPECT_EQ(player.cued, nullptr);
  EXPECT_FALSE(document->isLoadedAsNext());

  // Nothing playable: nothing cued.
  player.cued = item("E");
  for (const auto& entry : document->playlistItems()) entry->setValidationStatus(ValidationStatusOffline);
  // A failed load reports false and leaves the player's earlier cue, E, as it was.
  EXPECT_FALSE(document->loadAsNextPlaylist());
  EXPECT_EQ(player.cued, item("E"));
  // Runs the queued work while the local player and the second document still exist.
  TestSupport::drainMainQueue();
}

// ---- end of the document ----

TEST_F(PlaylistDocumentTest, DestroyedDocumentLeavesItsItemsWithoutOwner) {
  fill();
  // Leaves an undo step behind, so the document ends with an item in its history as well as items
  // in its list; neither kind may go on naming it.
  document->removeClipsAtIndexes({0}, std::nullopt, false);
  TestSupport::drainMainQueue();
  // Ends the document while the pool still holds the items; the reset in TearDown() then finds
  // nothing left to destroy.
  document.reset();
  for (const auto& [name, entry] : pool) EXPECT_EQ(entry->document(), nullptr) << name;
}

}  // namespace
