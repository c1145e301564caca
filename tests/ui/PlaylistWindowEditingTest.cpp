// The playlist window's editing commands against plain widgets and a recording player: the edit
// guards, delete, still-image durations, replace, split, live and offline clips, the missing-clip
// check, reveal and the inspector commands.

#include "ClipInspectorFeed.h"
#include "FakeWindow.h"
#include "LiveClipSheet.h"
#include "LivePlaylistItem.h"
#include "MixedStateFields.h"
#include "PlaylistDocument.h"
#include "PlaylistItemTypes.h"
#include "PlaylistWindowController.h"
#include "PlaylistWindowEditing.h"
#include "ScriptedAlertPresenter.h"
#include "TestSupport.h"
#include "UiTestDoubles.h"
#include "UndoManager.h"
#include "UserDefaults.h"
#include "VNKLiveSourceController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// Runs the playlist window's editing commands one at a time and reads the outcome from the
// document's rows, the recorded view, the shown alerts and the undo history. A test opens a window
// of one-letter clips, sets the selection or the clicked row, scripts the answer a sheet or panel
// will give, and calls the controller. The command hooks and the shared live source controller are
// static, so the fixtures install them in SetUp and take them out in TearDown. Work can wait on
// the main queue, which is why the undo history is read through a helper that drains it first.
const QString kDeleteRefused = QStringLiteral(
    "You can not delete a playing or cued item. Change your selection, or stop the playback to be able to delete "
    "your selection.");

// A document of one-letter clips and its window, with no undo history.
struct Window : FakeWindow {
  // The queue is drained before the history is cleared. In the other order, work queued while the
  // document was built could still register an action afterwards, and the tests that end on
  // canUndo() being false would fail for a step they did not make.
  Window(const QString& names, AlertPresenter* alerts) : FakeWindow(documentOf(names, alerts)) {
    TestSupport::drainMainQueue();
    document->undoManager()->removeAllActions();
  }
  // Static because it runs as the argument of the base constructor, before a Window exists. The
  // presenter is set here, so the document has it before a window is built around it.
  static std::unique_ptr<PlaylistDocument> documentOf(const QString& names, AlertPresenter* alerts) {
    auto document = documentOfClips(QStringLiteral("Show"), letters(names));
    document->setAlertPresenter(alerts);
    return document;
  }
  // Takes the first character of each display name in row order, so a playlist reads as a short
  // word: splitting B in ABC gives ABBC, since both halves keep the name.
  QString names() const {
    QString out;
    for (const PlaylistItem::Ptr& item : document->playlistItems()) out += item->displayName().left(1);
    return out;
  }
  // Drains the main queue before handing out the manager, so a test sees the history after pending
  // work has run. The document keeps ownership.
  UndoManager& undoManager() const {
    TestSupport::drainMainQueue();
    return *document->undoManager();
  }
};

class EditingTest : public FakeWindowTest<Window> {
 protected:
  // The hook captures this fixture, so it must not outlive it; TearDown replaces it with an empty
  // one.
  void SetUp() override {
    FakeWindowTest<Window>::SetUp();
    PlaylistWindowEditing::setRevealHook([this](const QString& path) { revealed << path; });
  }
  // The three hooks are static and would carry over into the next test. Two of them are set by
  // single tests with lambdas that refer to locals of the test body, and those locals are gone by
  // the time this runs.
  void TearDown() override {
    PlaylistWindowEditing::setRevealHook({});
    PlaylistWindowEditing::setShowClipInspectorHook({});
    PlaylistWindowEditing::setShowLivePreferencesHook({});
    FakeWindowTest<Window>::TearDown();
  }
  // Windows opened in the same test share one presenter, so their alerts collect in a single list.
  Window& open(const QString& names = QStringLiteral("ABC")) { return openWindow(names, &alerts_); }
  // The window drives the player, whose controls are locked.
  void lockAsDelegate(Window& w) {
    // The guard cases need both settings, the window as delegate and the lock. A test that calls
    // this sets locked back to false itself before it ends.
    player_.setDelegate(w.controller.get());
    player_.locked = true;
  }
  // Null when nothing was shown, so check the pointer or the alert count before reading through
  // it. It points into the presenter's list, so read it before running another command that may
  // alert.
  const AlertRequest* lastAlert() const { return alerts_.alerts().empty() ? nullptr : &alerts_.alerts().back(); }

  ScriptedAlertPresenter alerts_;
  QStringList revealed;
};

// Deleting.

TEST_F(EditingTest, DeletingACuedItemWarnsRemovesNothingAndClearsTheSelection) {
  Window& w = open();
  w.item(1)->setIsLocked(true);  // queued in the engine
  // Row 0 could be deleted on its own. The names staying ABC shows that one locked item stops the
  // whole delete and not just its own row.
  w.view->selection = {0, 1};
  w.controller->removeSelectedObjects();
  EXPECT_EQ(w.names(), "ABC");
  ASSERT_EQ(alerts_.alerts().size(), 1u);
  EXPECT_EQ(lastAlert()->messageText, "Warning!");
  EXPECT_EQ(lastAlert()->informativeText, kDeleteRefused);
  EXPECT_EQ(lastAlert()->buttons, QStringList{"OK"});
  EXPECT_TRUE(w.view->selection.empty());
  EXPECT_EQ(w.view->beeps, 0);
}

// The other refusal, with the opposite signs: a locked window beeps, keeps the selection and shows
// no alert, while a cued item brings an alert, clears the selection and does not beep.
TEST_F(EditingTest, DeletingInALockedDelegateWindowBeepsAndKeepsTheSelection) {
  Window& w = open();
  lockAsDelegate(w);
  w.view->selection = {1};
  w.controller->removeSelectedObjects();
  EXPECT_EQ(w.names(), "ABC");
  EXPECT_EQ(w.view->beeps, 1);
  EXPECT_EQ(w.view->selection, IndexSet{1});
  EXPECT_TRUE(alerts_.alerts().empty());
  player_.locked = false;
}

// The guarded commands beep in a locked window that drives the player and open nothing; the
// others are not guarded.
struct GuardCase {
  const char* name;
  std::function<void(PlaylistWindowController&)> command;
  // 1 for a guarded command and 0 for one that is not. The test also uses it as a flag for whether
  // to check that nothing was opened.
  int beeps;
};

class EditGuardTest : public EditingTest, public ::testing::WithParamInterface<GuardCase> {};

// Row 0 is made a still image, selected and clicked before the lock is set, so each command has
// something to work on. A guarded command that opens nothing was then stopped by the guard and not
// by the lack of a target.
TEST_P(EditGuardTest, LockedDelegateWindow) {
  Window& w = open();
  w.item(0)->setIsStillImage(true);
  w.view->selection = {0};
  w.controller->menuForRows({0});
  lockAsDelegate(w);
  GetParam().command(*w.controller);
  EXPECT_EQ(w.view->beeps, GetParam().beeps);
  // A command without the guard may do its work, as a split does when it adds a row, so only its
  // beep count is checked.
  if (GetParam().beeps) {
    EXPECT_EQ(w.view->stillImageSheets, 0);
    EXPECT_TRUE(w.view->openPanels.empty());
    EXPECT_FALSE(w.view->liveClipSheet);
    EXPECT_TRUE(w.view->offlineClipPanels.empty());
    EXPECT_EQ(w.names(), "ABC");
  }
  player_.locked = false;
}

// The last argument names the cases, giving tests such as
// Commands/EditGuardTest.LockedDelegateWindow/Split. GoogleTest wants these names unique and made
// of letters, digits and underscores, so keep spaces out of new ones.
INSTANTIATE_TEST_SUITE_P(
    Commands, EditGuardTest,
    ::testing::Values(GuardCase{"SetImageDuration", [](PlaylistWindowController& c) { c.setImageDuration(); }, 1},
                      GuardCase{"ReplaceClip", [](PlaylistWindowController& c) { c.replaceClip(); }, 1},
                      GuardCase{"AddLiveClip", [](PlaylistWindowController& c) { c.addLiveClip(); }, 1},
                      GuardCase{"AddOfflineClip", [](PlaylistWindowController& c) { c.addOfflineClip(); }, 1},
                      GuardCase{"Delete", [](PlaylistWindowController& c) { c.removeSelectedObjects(); }, 1},
                      GuardCase{"Split",
                                [](PlaylistWindowController& c) { c.splitClip(c.document().playlistItemAtIndex(0), 2); },
                                0},
                      GuardCase{"Reveal", [](PlaylistWindowController& c) { c.revealInFinder(); }, 0},
                      GuardCase{"Inspector", [](PlaylistWindowController& c) { c.setAttributesContextualTarget(); },
                                0}),
    [](const ::testing::TestParamInfo<GuardCase>& info) { return std::string(info.param.name); });

// Still images.

TEST_F(EditingTest, StillImageDurationWithoutStillsAlerts) {
  Window& w = open();
  // Clips are not still images until a test marks them, so this selection holds none. The alert
  // has to come instead of the sheet, which the sheet count of 0 confirms.
  w.view->selection = {0, 1};
  w.controller->setImageDuration();
  ASSERT_TRUE(lastAlert());
  EXPECT_EQ(lastAlert()->messageText, "Invalid Clips Error!");
  EXPECT_EQ(lastAlert()->informativeText,
            "None of the selected clips is a still image, so you cannot change their durations.");
  EXPECT_EQ(w.view->stillImageSheets, 0);
}

TEST_F(EditingTest, StillImageDurationGoesToTheSelectedStillsOnlyAndIsNoUndoStep) {
  Window& w = open();
  w.item(0)->setIsStillImage(true);
  w.item(2)->setIsStillImage(true);
  w.view->selection = {0, 1, 2};
  w.view->stillImageSheetAnswer = 7;
  // Opening the window may already have reloaded the view, so the test compares with this count
  // and not with zero.
  const int reloads = w.view->reloads;
  w.controller->setImageDuration();
  EXPECT_EQ(w.view->stillImageSheets, 1);
  EXPECT_DOUBLE_EQ(w.item(0)->durationInSeconds(), 7);
  EXPECT_DOUBLE_EQ(w.item(1)->durationInSeconds(), 10);
  EXPECT_DOUBLE_EQ(w.item(2)->durationInSeconds(), 7);
  // A now lasts 7 seconds and B still 10, so C starts at 17 and not at 20. The new durations have
  // to reach the start times of the rows below.
  EXPECT_DOUBLE_EQ(w.item(2)->relativeStartTimeInSeconds(), 17);
  // The document counts as edited although no undo step is registered, so the edited state cannot
  // be worked out from the undo history.
  EXPECT_TRUE(w.document->isDocumentEdited());
  EXPECT_FALSE(w.undoManager().canUndo());
  EXPECT_GT(w.view->reloads, reloads);

  // Cancelled, nothing changes.
  w.controller->setImageDuration();
  EXPECT_EQ(w.view->stillImageSheets, 2);
  EXPECT_DOUBLE_EQ(w.item(0)->durationInSeconds(), 7);
}

// Splitting.

struct SplitCase {
  const char* name;
  // The flag and the point are stored apart, so undo has to bring back both. With the flag false
  // the old point is 0, and the undo check reads that value too.
  bool hadOutPoint;
  double oldOutPoint;
};

class SplitTest : public EditingTest, public ::testing::WithParamInterface<SplitCase> {};

// Splits B at 4 seconds. B keeps the front part and gets an out point of 4; a new item for the
// same file, with an in point of 4, takes the next row. Undo has to remove the new row and restore
// B's out point in a single step, and redo has to apply both again.
TEST_P(SplitTest, OneUndoStepRestoresBothItems) {
  const SplitCase& c = GetParam();
  Window& w = open();
  const PlaylistItem::Ptr first = w.item(1);
  first->setOutPointInSeconds(c.oldOutPoint);
  // Set after the point, so the flag has the case's value whatever the setter above does to it.
  // updateDuration() then brings the duration in line before it is noted as the old one.
  first->setHasOutPoint(c.hadOutPoint);
  first->updateDuration();
  const double oldDuration = first->durationInSeconds();
  // The split is given its item directly and does not depend on the selection. Row 0 is selected
  // so that the check after undo can tell the selection is where it was.
  w.view->selection = {0};

  w.controller->splitClip(first, 4);
  ASSERT_EQ(w.names(), "ABBC");
  const PlaylistItem::Ptr second = w.item(2);
  // The front half is the same object as before and not a copy, so the pointer held in first stays
  // good through undo and redo.
  EXPECT_EQ(w.item(1), first);
  EXPECT_TRUE(first->hasOutPoint());
  EXPECT_DOUBLE_EQ(first->outPointInSeconds(), 4);
  EXPECT_TRUE(second->hasInPoint());
  EXPECT_DOUBLE_EQ(second->inPointInSeconds(), 4);
  // Both halves play the same file, so the ID is what tells them apart.
  EXPECT_NE(second->uniqueID(), first->uniqueID());
  EXPECT_EQ(second->mediaFilePath(), first->mediaFilePath());
  EXPECT_EQ(w.undoManager().undoActionName(), "Add");

  w.undoManager().undo();
  EXPECT_EQ(w.names(), "ABC");
  EXPECT_EQ(first->hasOutPoint(), c.hadOutPoint);
  EXPECT_DOUBLE_EQ(first->outPointInSeconds(), c.oldOutPoint);
  EXPECT_DOUBLE_EQ(first->durationInSeconds(), oldDuration);
  // The items after it start where it ends again.
  EXPECT_DOUBLE_EQ(w.item(2)->relativeStartTimeInSeconds(), first->relativeStartTimeInSeconds() + oldDuration);
  // One undo used up the whole history. A separate step for the out point would still be waiting
  // here.
  EXPECT_FALSE(w.undoManager().canUndo());
  EXPECT_EQ(w.view->selection, IndexSet{0});

  w.undoManager().redo();
  EXPECT_EQ(w.names(), "ABBC");
  // Redo puts back the very item that undo removed. Splitting afresh would make another object
  // with another ID.
  EXPECT_EQ(w.item(2), second);
  EXPECT_TRUE(first->hasOutPoint());
  EXPECT_DOUBLE_EQ(first->outPointInSeconds(), 4);
  // The starts are chained again after redo: the second half begins where the first ends, and C
  // begins where the second half ends.
  EXPECT_DOUBLE_EQ(second->relativeStartTimeInSeconds(), first->relativeStartTimeInSeconds() + first->durationInSeconds());
  EXPECT_DOUBLE_EQ(w.item(3)->relativeStartTimeInSeconds(),
                   second->relativeStartTimeInSeconds() + second->durationInSeconds());
}

INSTANTIATE_TEST_SUITE_P(OldOutPoints, SplitTest,
                         ::testing::Values(SplitCase{"NoOutPoint", false, 0}, SplitCase{"AnOutPoint", true, 8}),
                         [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

// Replacing.

TEST_F(EditingTest, ReplacingThreeRowsWithOneFileGivesThreeNewItemsInOneStep) {
  Window& w = open();
  const QString folder = TestSupport::makeTempDir(QStringLiteral("replace"));
  const QString target = folder + QStringLiteral("/New.mov");
  {
    // An empty file is enough, since the test only needs the path to exist. The scope closes it
    // before the link to it is made.
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  const QString link = folder + QStringLiteral("/Link.mov");
  ASSERT_TRUE(QFile::link(target, link));
  QStringList oldIDs;
  for (std::size_t row = 0; row < 3; ++row) {
    // The volumes are 0.25, 0.5 and 0.75 and the logo names differ as well, so settings carried
    // over from the wrong row would show.
    w.item(row)->setAudioVolume(0.25 * double(row + 1));
    w.item(row)->setPlaybackMode(PlaylistItemPlaybackModeLoop);
    w.item(row)->setLogoFilename(QStringLiteral("logo%1.png").arg(row));
    oldIDs << w.item(row)->uniqueID();
  }
  w.view->selection = {0, 1, 2};
  // The panel answers with the link, while the items are expected to hold the canonical path of
  // its target. That shows the link is resolved before the path is stored.
  w.view->openPanelAnswer = {QUrl::fromLocalFile(link)};

  w.controller->replaceClip();
  ASSERT_EQ(w.view->openPanels.size(), 1u);
  const PlaylistWindowView::OpenPanelOptions& options = w.view->openPanels.front();
  EXPECT_TRUE(options.canChooseFiles);
  EXPECT_FALSE(options.canChooseDirectories);
  EXPECT_FALSE(options.allowsMultipleSelection);
  // With several rows selected the panel gets no starting folder. With one row it starts in that
  // item's folder, as the next test checks.
  EXPECT_TRUE(options.directory.isEmpty());

  // Collects the new IDs. One chosen file fills three rows, and a set size of 3 shows that each
  // row got an item of its own and not one shared between them.
  std::set<QString> ids;
  for (std::size_t row = 0; row < 3; ++row) {
    const PlaylistItem::Ptr item = w.item(row);
    EXPECT_EQ(item->mediaFilePath(), QFileInfo(target).canonicalFilePath());
    EXPECT_FALSE(oldIDs.contains(item->uniqueID()));
    EXPECT_DOUBLE_EQ(item->audioVolume(), 0.25 * double(row + 1));
    EXPECT_EQ(item->playbackMode(), PlaylistItemPlaybackModeLoop);
    EXPECT_EQ(item->logoFilename(), QStringLiteral("logo%1.png").arg(row));
    EXPECT_EQ(item->document(), w.document.get());
    ids.insert(item->uniqueID());
  }
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_TRUE(w.view->selection.empty());
  EXPECT_EQ(w.undoManager().undoActionName(), "Replace");

  w.undoManager().undo();
  // The old IDs are back in their old rows, so undo restores the earlier items and does not make
  // new ones from their files.
  for (std::size_t row = 0; row < 3; ++row) EXPECT_EQ(w.item(row)->uniqueID(), oldIDs[qsizetype(row)]);
  EXPECT_FALSE(w.undoManager().canUndo());
}

TEST_F(EditingTest, ReplacingOneRowStartsInItsFolderAndACancelReplacesNothing) {
  Window& w = open();
  w.view->selection = {1};
  const QString oldID = w.item(1)->uniqueID();
  // No answer is scripted for this panel, so it comes back as if cancelled. The panel is still
  // recorded, which lets the test read the folder it was to start in.
  w.controller->replaceClip();
  ASSERT_EQ(w.view->openPanels.size(), 1u);
  EXPECT_EQ(w.view->openPanels.front().directory, QFileInfo(w.item(1)->mediaFilePath()).absolutePath());
  EXPECT_EQ(w.item(1)->uniqueID(), oldID);
  // A file that is not there replaces nothing either.
  w.view->openPanelAnswer = {QUrl::fromLocalFile(QStringLiteral("/nonexistent/file.mov"))};
  w.controller->replaceClip();
  EXPECT_EQ(w.item(1)->uniqueID(), oldID);
  EXPECT_FALSE(w.undoManager().canUndo());
}

// Live clips.

class LiveClipTest : public EditingTest {
 protected:
  // The source controller gets defaults and a notification center of its own, and a device lookup
  // that finds nothing, so no capture hardware is needed. It is made the shared controller before
  // a test opens a window, with Studio as its only source.
  void SetUp() override {
    EditingTest::SetUp();
    VNKLiveSourceController::Environment environment;
    environment.defaults = &defaults_;
    environment.notificationCenter = &sourcesCenter_;
    environment.inputWithName = [](const QString&) { return std::shared_ptr<VNKDeviceInput>(); };
    sources_ = std::make_unique<VNKLiveSourceController>(environment);
    VNKLiveSourceController::setSharedLiveSourceController(sources_.get());
    studio_ = VNKLiveSource::create();
    studio_->setDisplayName(QStringLiteral("Studio"));
    sources_->insertLiveSources({studio_}, {0});
  }
  // The base teardown runs first, while the source controller still exists. The shared pointer is
  // cleared before the controller is destroyed, since it is a raw pointer and would be left
  // dangling, and the queue is drained last.
  void TearDown() override {
    EditingTest::TearDown();
    VNKLiveSourceController::setSharedLiveSourceController(nullptr);
    sources_.reset();
    TestSupport::drainMainQueue();
  }
  // A live clip in the document at the end.
  LivePlaylistItem::Ptr addLive(Window& w, const QString& name, double seconds, const QString& sourceName) {
    LivePlaylistItem::Ptr live = LivePlaylistItem::create();
    live->setDisplayName(name);
    live->setMediaFileDurationInSeconds(seconds);
    live->setDurationInSeconds(seconds);
    // Only the name Studio binds the clip to a real source. With another name, such as Gone, the
    // clip has a source name but no source, which is the state the sheet shows as deleted.
    if (sourceName == studio_->displayName()) {
      live->setLiveSource(studio_);
    }
    live->setLiveSourceName(sourceName);
    // Inserting at the current count puts the clip last. The history is cleared right after, so an
    // undo step seen later comes from the command under test.
    w.document->insertClips({live}, {w.document->playlistItemsCount()}, std::nullopt, true);
    w.document->undoManager()->removeAllActions();
    return live;
  }
  // Writes the pop-up's entries as plain titles, with a separator shown as a dash, so one list
  // comparison covers both content and order.
  static QStringList titles(const LiveClipSheet& sheet) {
    QStringList out;
    for (const LiveSourcePopUp::Entry& entry : sheet.source.entries)
      out << (entry.kind == LiveSourcePopUp::Kind::Separator ? QStringLiteral("-") : entry.title);
    return out;
  }

  // The defaults and the center are declared before sources_, which was given pointers to both.
  // Members are destroyed in reverse order, so they outlast it.
  UserDefaults defaults_{QString()};
  NotificationCenter sourcesCenter_;
  std::unique_ptr<VNKLiveSourceController> sources_;
  VNKLiveSource::Ptr studio_;
};

// Where the clips differ, the field is empty and shows a placeholder. Confirming it in that state
// must write nothing, so the names and durations of 60 and 120 seconds survive. Both clips use
// Studio, so the source pop-up is not mixed.
TEST_F(LiveClipTest, MixedNamesAndDurationsAreKeptWhenConfirmedAsShown) {
  Window& w = open(QStringLiteral("A"));
  const LivePlaylistItem::Ptr one = addLive(w, QStringLiteral("Cam 1"), 60, QStringLiteral("Studio"));
  const LivePlaylistItem::Ptr two = addLive(w, QStringLiteral("Cam 2"), 120, QStringLiteral("Studio"));
  w.controller->editLiveClipMenuItemAction({one, two});
  ASSERT_TRUE(w.view->liveClipSheet);
  LiveClipSheet& sheet = *w.view->liveClipSheet;
  EXPECT_EQ(w.controller->liveClipsBeingEdited(), (std::vector<PlaylistItem::Ptr>{one, two}));
  EXPECT_TRUE(sheet.title.text.isEmpty());
  EXPECT_EQ(sheet.title.placeholder, "<Multiple Values>");
  EXPECT_TRUE(sheet.title.isInMixedState());
  EXPECT_TRUE(sheet.duration.isInMixedState());
  EXPECT_EQ(titles(sheet), (QStringList{"Studio", "-", "Edit Live Sources"}));
  EXPECT_EQ(sheet.source.selected, 0);

  // A result of 1 confirms the sheet and 0 cancels it.
  w.view->liveClipSheetDidEnd(1);
  EXPECT_EQ(one->displayName(), "Cam 1");
  EXPECT_EQ(two->displayName(), "Cam 2");
  EXPECT_DOUBLE_EQ(one->durationInSeconds(), 60);
  EXPECT_DOUBLE_EQ(two->durationInSeconds(), 120);
  EXPECT_TRUE(w.controller->liveClipsBeingEdited().empty());
  EXPECT_EQ(w.document->playlistItemsCount(), 3u);
  EXPECT_FALSE(w.undoManager().canUndo());
}

TEST_F(LiveClipTest, TypedFieldsGoToEveryClipAndAnEmptyPlainTitleIsUntitled) {
  Window& w = open(QStringLiteral("A"));
  const LivePlaylistItem::Ptr one = addLive(w, QStringLiteral("Cam"), 60, QStringLiteral("Studio"));
  const LivePlaylistItem::Ptr two = addLive(w, QStringLiteral("Cam"), 60, QStringLiteral("Studio"));
  player_.outputRate = 50;
  // The first item is an ordinary clip. The sheet passes it over: the title shows Cam and is not
  // mixed, and A keeps its name after the confirm.
  w.controller->editLiveClipMenuItemAction({w.item(0), one, two});
  LiveClipSheet& sheet = *w.view->liveClipSheet;
  EXPECT_EQ(sheet.title.text, "Cam");
  EXPECT_FALSE(sheet.title.isInMixedState());
  EXPECT_DOUBLE_EQ(sheet.secondsForDurationText(sheet.duration.text), 60);
  // This title is empty but not mixed, so it counts as cleared by the user and becomes Untitled
  // Live. An empty title in the mixed state would have left the names alone.
  sheet.title.text.clear();
  // The sheet turns the seconds into text itself, so the test does not depend on how durations are
  // written.
  sheet.duration.text = sheet.durationText(90);
  w.view->liveClipSheetDidEnd(1);
  for (const LivePlaylistItem::Ptr& clip : {one, two}) {
    EXPECT_EQ(clip->displayName(), "Untitled Live");
    EXPECT_DOUBLE_EQ(clip->durationInSeconds(), 90);
    EXPECT_DOUBLE_EQ(clip->mediaFileDurationInSeconds(), 90);
    EXPECT_DOUBLE_EQ(clip->framesPerSecond(), 50);
    EXPECT_EQ(clip->liveSource(), studio_);
  }
  EXPECT_EQ(w.item(0)->displayName(), "A");
}

TEST_F(LiveClipTest, ADeletedSourceIsShownSelectedAndKept) {
  Window& w = open(QStringLiteral("A"));
  const LivePlaylistItem::Ptr gone = addLive(w, QStringLiteral("Cam"), 60, QStringLiteral("Gone"));
  w.controller->editLiveClipMenuItemAction({gone});
  LiveClipSheet& sheet = *w.view->liveClipSheet;
  // The missing source is listed after the existing ones, so it sits at index 1. The mark is for
  // display only: after the confirm the clip still holds the plain name Gone.
  EXPECT_EQ(titles(sheet), (QStringList{"Studio", "Gone <Deleted>", "-", "Edit Live Sources"}));
  EXPECT_EQ(sheet.source.selected, 1);
  w.view->liveClipSheetDidEnd(1);
  EXPECT_EQ(gone->liveSourceName(), "Gone");
  EXPECT_FALSE(gone->liveSource());
}

TEST_F(LiveClipTest, MixedSourcesShowMultipleValuesAndKeepEachSource) {
  Window& w = open(QStringLiteral("A"));
  const LivePlaylistItem::Ptr bound = addLive(w, QStringLiteral("Cam"), 60, QStringLiteral("Studio"));
  const LivePlaylistItem::Ptr gone = addLive(w, QStringLiteral("Cam"), 60, QStringLiteral("Gone"));
  w.controller->editLiveClipMenuItemAction({bound, gone});
  LiveClipSheet& sheet = *w.view->liveClipSheet;
  EXPECT_EQ(titles(sheet), (QStringList{"<Multiple Values>", "-", "Studio", "Gone <Deleted>", "-", "Edit Live Sources"}));
  ASSERT_TRUE(sheet.source.selectedItem());
  // The entry for several values is selected to show the state but disabled, so it cannot be
  // picked. Confirming while it is selected leaves each clip with its own source.
  EXPECT_EQ(sheet.source.selectedItem()->tag, -1);
  EXPECT_FALSE(sheet.source.selectedItem()->enabled);
  w.view->liveClipSheetDidEnd(1);
  EXPECT_EQ(bound->liveSource(), studio_);
  EXPECT_EQ(gone->liveSourceName(), "Gone");
}

TEST_F(LiveClipTest, ANewLiveClipGoesToTheSelectedRowOrTheTopAsAnAddStep) {
  struct Case {
    IndexSet selection;
    std::size_t row;
  };
  // With nothing selected the clip goes to row 0. With row 2 selected it takes that row and C
  // moves down to row 3. Each pass opens a new window, so the history starts empty.
  for (const Case& c : {Case{{}, 0}, Case{{2}, 2}}) {
    Window& w = open();
    w.view->selection = c.selection;
    w.controller->addLiveClip();
    ASSERT_TRUE(w.view->liveClipSheet);
    LiveClipSheet& sheet = *w.view->liveClipSheet;
    EXPECT_TRUE(w.controller->liveClipsBeingEdited().empty());
    EXPECT_EQ(sheet.title.text, "Untitled Live");
    EXPECT_DOUBLE_EQ(sheet.secondsForDurationText(sheet.duration.text), 3600);
    EXPECT_EQ(sheet.source.selected, 0);
    w.view->liveClipSheetDidEnd(1);
    ASSERT_EQ(w.document->playlistItemsCount(), 4u);
    // The cast gives null if the item in that row is not a live clip, so this checks the row as
    // well as the kind.
    const auto live = std::dynamic_pointer_cast<LivePlaylistItem>(w.item(c.row));
    ASSERT_TRUE(live);
    EXPECT_EQ(live->displayName(), "Untitled Live");
    EXPECT_DOUBLE_EQ(live->durationInSeconds(), 3600);
    EXPECT_EQ(live->liveSource(), studio_);
    EXPECT_EQ(w.undoManager().undoActionName(), "Add");
    w.undoManager().undo();
    EXPECT_EQ(w.names(), "ABC");
  }
}

TEST_F(LiveClipTest, ACancelledSheetChangesNothing) {
  Window& w = open();
  w.controller->addLiveClip();
  w.view->liveClipSheetDidEnd(0);
  EXPECT_EQ(w.names(), "ABC");
  EXPECT_FALSE(w.undoManager().canUndo());
}

TEST_F(LiveClipTest, ThePopUpIsBuiltAgainWhenTheSourcesChangeAndAfterEditingThem) {
  Window& w = open();
  int preferences = 0;
  PlaylistWindowEditing::setShowLivePreferencesHook([&preferences] { ++preferences; });
  w.controller->addLiveClip();
  LiveClipSheet& sheet = *w.view->liveClipSheet;
  VNKLiveSource::Ptr second = VNKLiveSource::create();
  second->setDisplayName(QStringLiteral("Field"));
  sources_->insertLiveSources({second}, {1});
  // The source controller was built on sourcesCenter_, while the window listens on the default
  // center, so the change is posted there by hand. The pop-up is rebuilt inside the same sheet
  // object, which is why the reference taken above can still be read.
  NotificationCenter::defaultCenter().post(kLiveSourcesDidChangeNotification);
  EXPECT_EQ(titles(sheet), (QStringList{"Studio", "Field", "-", "Edit Live Sources"}));
  EXPECT_EQ(w.view->liveClipSheetReloads, 2);  // shown, then built again
  sheet.editLiveSources();
  EXPECT_EQ(preferences, 1);
  EXPECT_EQ(w.view->liveClipSheetReloads, 3);
  w.view->liveClipSheetDidEnd(0);
}

// Turning the mixed state on puts an entry and a separator before Studio, three entries in all.
// The second call adds nothing, and turning it off removes both and leaves one.
TEST(LiveSourcePopUpTest, MixedStateEntryComesOnceAndGoesWithItsSeparator) {
  LiveSourcePopUp popUp;
  popUp.addItem({LiveSourcePopUp::Kind::Source, QStringLiteral("Studio"), nullptr, QString(), 0, true});
  popUp.selected = 0;
  popUp.setMixed(true);
  popUp.setMixed(true);
  ASSERT_EQ(popUp.entries.size(), 3u);
  EXPECT_EQ(popUp.entries[0].tag, -1);
  EXPECT_EQ(popUp.selected, 0);
  popUp.setMixed(false);
  ASSERT_EQ(popUp.entries.size(), 1u);
  EXPECT_EQ(popUp.entries[0].title, "Studio");
}

TEST(MixedTextFieldTest, MixedShowsThePlaceholderInsteadOfTheText) {
  MixedTextField field;
  field.text = QStringLiteral("Cam");
  field.setMixed(true, QStringLiteral("<Multiple Values>"), QColor(Qt::white));
  EXPECT_TRUE(field.text.isEmpty());
  EXPECT_EQ(field.placeholderColor, QColor(Qt::white));
  EXPECT_TRUE(field.isInMixedState());
  field.text = QStringLiteral("Typed");
  // Typing alone ends the mixed state, before setMixed(false) is called. That last call then drops
  // the placeholder and keeps the typed text.
  EXPECT_FALSE(field.isInMixedState());
  field.setMixed(false, QString(), std::nullopt);
  EXPECT_EQ(field.text, "Typed");
  EXPECT_TRUE(field.placeholder.isEmpty());
}

// Offline clips.

struct OfflineCase {
  const char* name;
  bool fileExists;
  IndexSet selection;
  // The row the new clip should land in: the top when nothing is selected, else the selected row.
  std::size_t row;
  int32_t status;
};

class OfflineClipTest : public EditingTest, public ::testing::WithParamInterface<OfflineCase> {};

// The panel starts with the stored duration of 30, and the answered 45 goes to both the clip and
// the default. A path with a file behind it waits for validation; a path without one makes an
// offline clip at once.
TEST_P(OfflineClipTest, MakesTheClipForTheChosenName) {
  const OfflineCase& c = GetParam();
  UserDefaults& defaults = UserDefaults::standardUserDefaults();
  defaults.setDouble(QStringLiteral("lastOfflineClipDuration"), 30);
  Window& w = open();
  const QString path = TestSupport::makeTempDir(QStringLiteral("offline")) + QStringLiteral("/Later.mov");
  if (c.fileExists) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  // The NTSC rate of about 29.97 frames per second. An offline clip has no file to read a rate
  // from, and the check below expects the player's output rate.
  player_.outputRate = 30000.0 / 1001.0;
  w.view->selection = c.selection;
  w.view->offlineClipPanelAnswer = PlaylistWindowView::OfflineClipPanelAnswer{path, 45};
  w.controller->addOfflineClip();
  ASSERT_EQ(w.view->offlineClipPanels.size(), 1u);
  EXPECT_EQ(w.view->offlineClipPanels.front().proposedName, "Offline Clip.mov");
  EXPECT_DOUBLE_EQ(w.view->offlineClipPanels.front().duration, 30);
  ASSERT_EQ(w.document->playlistItemsCount(), 4u);
  const PlaylistItem::Ptr item = w.item(c.row);
  EXPECT_EQ(item->mediaFilePath(), path);
  EXPECT_EQ(item->validationStatus(), c.status);
  EXPECT_DOUBLE_EQ(item->durationInSeconds(), 45);
  EXPECT_DOUBLE_EQ(item->framesPerSecond(), 30000.0 / 1001.0);
  EXPECT_DOUBLE_EQ(defaults.doubleForKey(QStringLiteral("lastOfflineClipDuration")), 45);
  EXPECT_EQ(w.undoManager().undoActionName(), "Add");
  // These defaults are shared by the whole process, so the key is removed and the next case starts
  // without the 45.
  defaults.removeObjectForKey(QStringLiteral("lastOfflineClipDuration"));
}

INSTANTIATE_TEST_SUITE_P(
    Names, OfflineClipTest,
    ::testing::Values(OfflineCase{"ExistingFileAtTheTop", true, {}, 0, ValidationStatusNotYetValidated},
                      OfflineCase{"NewNameAtTheTop", false, {}, 0, ValidationStatusOffline},
                      OfflineCase{"NewNameAtTheSelectedRow", false, {1}, 1, ValidationStatusOffline}),
    [](const ::testing::TestParamInfo<OfflineCase>& info) { return std::string(info.param.name); });

// The missing-clip check.

TEST_F(EditingTest, TheMissingClipCheckTurnsAVanishedFileOfflineAndReloads) {
  Window& w = open();
  const QString path = TestSupport::makeTempDir(QStringLiteral("missing")) + QStringLiteral("/Vanishing.mov");
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  w.item(1)->setMediaFileURL(QUrl::fromLocalFile(path));
  w.item(1)->setValidationStatus(ValidationStatusValid);
  // The file existed when the item was given its URL and marked valid, and goes only now. The
  // check therefore meets an item that claims to be valid but has no file.
  ASSERT_TRUE(QFile::remove(path));
  app_.lines.clear();
  const int reloads = w.view->reloads;

  w.controller->checkForMissingClips();
  EXPECT_EQ(w.item(1)->validationStatus(), ValidationStatusOffline);
  EXPECT_EQ(w.item(0)->validationStatus(), ValidationStatusValid);
  ASSERT_EQ(app_.lines.size(), 1);
  // Positions in the log count from 1, so row 1 is reported as position 2. The lines were cleared
  // before the check, so this is the only one it wrote.
  EXPECT_TRUE(app_.lines[0].startsWith("Show|MISSING CLIP AT POSITION 2\tB\t")) << app_.lines[0].toStdString();
  // The document's revalidation reports back on the main queue with a reload of its own.
  EXPECT_TRUE(TestSupport::spinMainQueueUntil([&] { return w.view->reloads >= reloads + 2; }));
  EXPECT_EQ(w.item(1)->validationStatus(), ValidationStatusOffline);
  // Every item was looked at again, the vanished one read anew.
  bool asked = false;
  for (const auto& validation : player_.validations) asked = asked || validation.first == path;
  EXPECT_TRUE(asked);
}

// Reveal.

TEST_F(EditingTest, RevealShowsTheClickedFileOrTheFolderOfAnOfflineOne) {
  Window& w = open();
  w.controller->revealInFinder();  // no row clicked yet
  EXPECT_TRUE(revealed.isEmpty());
  // The command works on the row recorded when the menu is built and not on the selection, which
  // this test never sets.
  w.controller->menuForRows({1});
  w.controller->revealInFinder();
  w.item(2)->setValidationStatus(ValidationStatusOffline);
  w.controller->menuForRows({2});
  w.controller->revealInFinder();
  EXPECT_EQ(revealed, (QStringList{w.item(1)->mediaFilePath(), QFileInfo(w.item(2)->mediaFilePath()).absolutePath()}));
}

// The inspector commands.

struct RecordingInspector : ClipInspectorFeed {
  PlaylistDocument* document = nullptr;
  std::vector<PlaylistItem::Ptr> clips;
  // Counts only updateContents(). Handing over a document or clips does not raise it, so the
  // single update at the end belongs to the last call of the test.
  int updates = 0;
  void setCurrentDocument(PlaylistDocument* d) override { document = d; }
  void setClipsArray(const std::vector<PlaylistItem::Ptr>& c) override { clips = c; }
  void updateContents() override { ++updates; }
};

TEST_F(EditingTest, InspectorCommandsSelectTheClickedRowAndOpenTheirPane) {
  Window& w = open();
  RecordingInspector inspector;
  PlaylistWindowController::setClipInspectorFeed(&inspector);
  std::vector<int> panes;
  PlaylistWindowEditing::setShowClipInspectorHook([&panes](int pane) { panes.push_back(pane); });

  w.controller->windowDidBecomeMain();
  w.controller->menuForRows({2});
  w.view->selection = {0};
  w.controller->setAttributesContextualTarget();
  // Row 2 was clicked while only row 0 was selected, so the command moves the selection to the
  // clicked row before the inspector reads it.
  EXPECT_EQ(w.view->selection, IndexSet{2});
  EXPECT_EQ(inspector.document, w.document.get());
  EXPECT_EQ(inspector.clips, std::vector<PlaylistItem::Ptr>{w.item(2)});

  // A selection holding the clicked row stays.
  w.view->selection = {1, 2};
  w.controller->setInOutPointContextualTarget();
  EXPECT_EQ(w.view->selection, (IndexSet{1, 2}));
  EXPECT_EQ(inspector.clips.size(), 2u);
  // The attributes command opened pane 3 and the in and out point command pane 1, in the order
  // they were called.
  EXPECT_EQ(panes, (std::vector<int>{3, 1}));

  // Clicked outside the selection without selecting it, the inspector gets that one item.
  w.controller->menuForRows({0});
  w.controller->updateClipInspectorContentsWithContextualAction();
  EXPECT_EQ(inspector.clips, std::vector<PlaylistItem::Ptr>{w.item(0)});
  EXPECT_EQ(inspector.updates, 1);
  // The feed is a static pointer to a local of this test, so it has to be cleared before the local
  // goes out of scope.
  PlaylistWindowController::setClipInspectorFeed(nullptr);
  PlaylistWindowController::setWindowActivationHook(nullptr);
}

}  // namespace
