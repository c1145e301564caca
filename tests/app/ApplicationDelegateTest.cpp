/*
 * Drives the application delegate through its whole life on a ShellHarness, which stands in for
 * outputs, engines, alerts, settings and the event loop. A test prepares the harness, then calls
 * launch() and, where opening files matters, finishLaunching(). Work the delegate puts off runs
 * when the main queue is drained, so results are checked before or after that point on purpose.
 * Alerts are answered in advance by button index, and the harness records what was asked, logged
 * and ended. Recording windows and window services take the place of real playlist windows.
 */
#include "ApplicationDelegate.h"
#include "ClipInspectorWindowController.h"
#include "PlaylistWindowController.h"

#include "CaldraneDocumentController.h"
#include "CaldraneVideoApplication.h"
#include "DispatchQueue.h"
#include "VNKVideoOutput.h"
#include "DocumentController.h"
#include "LogWindow.h"
#include "PlaylistDocument.h"
#include "PropertyList.h"
#include "RecordingPlaylistWindow.h"
#include "ShellHarness.h"
#include "StubPlaybackController.h"
#include "SwitcherRouting.h"
#include "UndoManager.h"
#include "VNKDeviceController.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>

#include <cmath>
#include <limits>
#include <utility>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

using TestSupport::drainMainQueue;

namespace {

// The whole text is compared, because it is how the quit tests tell the playback warning from
// other alerts.
const QString kPlaybackWarning = QStringLiteral(
    "One or more documents are playing, so quitting will interrupt playback. Are you sure you want to do this ?");

// An XML playlist file without clips.
QString writeEmptyPlaylist(const QString& name) {
  // A fresh folder for each call, so playlists of the same name in different tests do not meet.
  const QString path = TestSupport::makeTempDir("playlists") + u'/' + name;
  PlaylistDocument document;
  QString error;
  // A failed write is reported but does not stop the caller, which still gets the path.
  EXPECT_TRUE(document.writeToURL(QUrl::fromLocalFile(path), "XMLPlaylistDocument", &error)) << error.toStdString();
  return path;
}

}  // namespace

// Start-up and launch.

// What of the delegate's parts can be seen from outside, one line each.
QStringList partsOf(ShellHarness& shell, ApplicationDelegate& delegate) {
  // The delegate is described in plain lines so that two calls can be compared: a line that
  // appears or disappears between two steps shows what the step did. Each part is looked at
  // through a getter that may still be empty early in start-up.
  QStringList parts;
  const CaldraneDocumentController& documents = delegate.documentController();
  // The type is asked for by path alone; no file of these names is created.
  const auto typeOf = [&documents](const char* name) {
    return documents.typeForContentsOfURL(QUrl::fromLocalFile(QStringLiteral("/lists/") + name));
  };
  // Being the shared controller is not enough: the three extensions must map to their playlist
  // types as well.
  if (DocumentController::sharedDocumentController() == &documents && typeOf("a.xpls") == "XMLPlaylistDocument" &&
      typeOf("a.vpls") == "PlaylistDocument" && typeOf("a.txt") == "ASCIIPlaylistDocument") {
    parts << "the shared document controller, with the playlist types";
  }
  if (delegate.startTimeNotificationListener()) parts << "the start-time listener";
  if (delegate.powerAssertion()) parts << "the power assertion";
  if (shell.log->logPrefix() == "KLDVT Log ") parts << "the log prefix";
  // The separator is part of the comparison, so a sibling folder whose name merely starts the same
  // does not count.
  if (delegate.resumePlaybackCacheFilePath().startsWith(delegate.cacheDirectoryPath() + u'/'))
    parts << "the resume cache's path";
  if (delegate.gpiGlobalController()) parts << "the GPI hub";
  if (delegate.atemDeviceController()) parts << "the switcher connection";
  if (delegate.switcherRouting() && delegate.switcherRouting()->isObservingDefaults())
    parts << "the switcher settings observed";
  if (delegate.clipInspectorWindowController() && PlaylistWindowController::clipInspectorFeed() == delegate.clipInspectorWindowController())
    parts << "the clip inspector";
  if (delegate.actionsController()) parts << "the actions controller";
  // Before the formatters are set up the digits come out ungrouped, so any difference from the
  // plain digits shows that grouping is on.
  if (delegate.formattedNumber(1234567) != "1234567") parts << "grouped numbers";
  // The list is empty until the players are built, and front() on an empty vector is undefined.
  if (!delegate.devicePlaybackControllers().empty()) {
    const auto& player = *delegate.devicePlaybackControllers().front();
    parts << QStringLiteral("%1 player on %2")
                 .arg(delegate.devicePlaybackControllers().size())
                 .arg(player.selectedOutputDevice() ? player.selectedOutputDevice()->uniqueID() : QString("none"));
  }
  if (!delegate.jogShuttleIsHidden()) parts << "the jog shuttle shown";
  // Null until the log window has been made, so the earlier steps report none of the window's
  // parts.
  if (LogWindow* window = delegate.loadedLogWindow()) {
    parts << "the log window";
    if (window->textView()->lineWrapMode() == QPlainTextEdit::NoWrap) parts << "unwrapped log lines";
    if (window->isVisible()) parts << "the log window in front";
    if (!window->playerDescription().isEmpty()) parts << "the player's description";
  }
  if (delegate.timeInformations()) parts << "the time information";
  if (!shell.written().filter("CALDRANE VIDEO TESSARY STARTED").isEmpty()) parts << "the start banner";
  if (delegate.applicationMenuTitles().value("terminate") == "Quit Caldrane Video Tessary") parts << "the menu titles";
  if (!documents.documents().empty()) parts << QStringLiteral("%1 document").arg(documents.documents().size());
  return parts;
}

// Each step of start-up brings up its own part, in this order, and nothing of a later step.
TEST(ApplicationStartUp, EachStepBringsUpItsPartInOrder) {
  ShellHarness shell;
  // Two outputs of different kinds: the player must end up on "own", the one of kind 3, though it
  // is not the first.
  shell.outputs = {ShellHarness::output(1, "other"), ShellHarness::output(3, "own")};
  // Both settings are stored before launch so that the steps which read them have something
  // visible to show.
  shell.defaults.setBool("ShowJogShuttle", true);
  shell.defaults.setBool("showLogWindow", true);
  // A locale that groups no digits by itself, so that the formatters' own grouping shows.
  const QLocale locale;
  // The default locale belongs to the whole process, so it is put back below before the first
  // assertion that could leave the test early.
  QLocale::setDefault(QLocale::c());
  QStringList seen;
  QList<std::pair<QString, QStringList>> steps;
  // Runs after each named step and keeps only the difference from the step before. If a player
  // moved from "none" to "own", for example, the step would list "1 player on own" and also "lost
  // 1 player on none", so a part that goes away fails the test as well.
  shell.onStep = [&](const QString& step, ApplicationDelegate& delegate) {
    const QStringList parts = partsOf(shell, delegate);
    QStringList added;
    for (const QString& part : parts) {
      if (!seen.contains(part)) added << part;
    }
    for (const QString& part : seen) {
      if (!parts.contains(part)) added << "lost " + part;
    }
    seen = parts;
    steps.append({step, added});
  };
  // launch() runs the initialiser and the main window's set-up; finishLaunching() runs the launch
  // steps after them.
  shell.launch().finishLaunching();
  EXPECT_TRUE(shell.delegate->documentController().documents().empty()) << "the untitled playlist waits";
  // The untitled playlist is opened from the main queue, which adds the last step to the list.
  drainMainQueue();
  QLocale::setDefault(locale);
  // The order is part of what is tested: a step moved earlier or later fails, as does a part that
  // shows up under another step's name.
  const QList<std::pair<QString, QStringList>> expected = {
      // the initialiser
      {"CaldraneDocumentController", {"the shared document controller, with the playlist types"}},
      {"updatePlaylistItemsRelativeStartTimesNotification", {"the start-time listener"}},
      {"PowerAssertion", {"the power assertion"}},
      {"logPrefix", {"the log prefix"}},
      {"resumePlaybackCacheFilePath", {"the resume cache's path"}},
      {"GPIGlobalController", {"the GPI hub"}},
      {"ATEMDeviceController", {"the switcher connection"}},
      {"ClipInspectorWindowController", {"the clip inspector", "the actions controller"}},
      {"formatters", {"grouped numbers"}},
      // the main window's set-up
      {"buildVideoPlayersArray", {"1 player on own"}},
      {"jogShuttleIsHidden", {"the jog shuttle shown"}},
      {"disableWrappingInLogTextView", {"the log window", "unwrapped log lines"}},
      {"observeSwitcherDefaults", {"the switcher settings observed"}},
      {"logWindow", {"the log window in front"}},
      {"updateVideoPlayerDescription", {"the player's description"}},
      {"TimeInformations", {"the time information"}},
      // the launch
      {"applicationWillFinishLaunching", {"the start banner"}},
      {"setMenuItemTitlesForApplicationWithName", {"the menu titles"}},
      {"openNewDocumentIfNeeded", {"1 document"}},
  };
  // Sizes are checked first, since the loop reads steps[i] for each expected index. The trace
  // names the steps that did run.
  ASSERT_EQ(steps.size(), expected.size()) << shell.trace.join(", ").toStdString();
  for (qsizetype i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(steps[i].first, expected[i].first);
    EXPECT_EQ(steps[i].second, expected[i].second) << expected[i].first.toStdString() << ": "
                                                   << steps[i].second.join(", ").toStdString();
  }
  // Other code finds the delegate through the protocol's static accessor, which must give this
  // same object.
  EXPECT_EQ(&ApplicationDelegateProtocol::applicationDelegate(), shell.delegate.get());
}

TEST(ApplicationStartUp, LaunchingWithNothingToOpenShowsOneUntitledPlaylist) {
  ShellHarness shell;
  shell.launch().finishLaunching();
  // Opening is put off so that files handed over at launch can come first; nothing may be open
  // yet.
  EXPECT_TRUE(shell.delegate->documentController().documents().empty()) << "opened only once the launch returned";
  drainMainQueue();
  ASSERT_EQ(shell.delegate->documentController().documents().size(), 1u);
  EXPECT_NE(dynamic_cast<PlaylistDocument*>(shell.delegate->documentController().documents().front().get()), nullptr);
  // A second request with a document open adds nothing.
  shell.delegate->openNewDocumentIfNeeded();
  // Only the request made with no document open creates one, so a repeated call is harmless.
  EXPECT_EQ(shell.delegate->documentController().documents().size(), 1u);
}

TEST(ApplicationStartUp, AnOpenedPlaylistFileLeavesNoUntitledOne) {
  ShellHarness shell;
  const QString path = writeEmptyPlaylist("list.xpls");
  shell.launch().finishLaunching({path});
  // Draining gives the put-off untitled playlist its chance to appear; without it the count would
  // prove little.
  drainMainQueue();
  const auto documents = shell.delegate->documentController().documents();
  ASSERT_EQ(documents.size(), 1u);
  EXPECT_EQ(documents.front()->fileURL().toLocalFile(), path);
}

TEST(ApplicationStartUp, StartBannerCarriesTheVersionOrNothing) {
  // Without a version the "v." goes too, and the spaces on both sides stay, which is why the
  // second banner has two in a row.
  for (const auto& [version, banner] :
       {std::pair{QString("3.2"), QString("********** CALDRANE VIDEO TESSARY STARTED v.3.2 **********")},
        std::pair{QString(), QString("********** CALDRANE VIDEO TESSARY STARTED  **********")}}) {
    ShellHarness shell;
    shell.bundleShortVersion = version;
    shell.make().applicationWillFinishLaunching();
    EXPECT_EQ(shell.written().filter(banner).size(), 1) << banner.toStdString();
  }
}

// Quitting.

class QuitReview : public ::testing::Test {
 protected:
  // An output of kind 3 gives the player an engine that play() can use. The document is opened
  // without a window, as the quit review needs only the document.
  void SetUp() override {
    shell.outputs = {ShellHarness::output(3, "own")};
    shell.launch();
    document = shell.delegate->documentController().openUntitledDocumentAndDisplay(false);
    ASSERT_TRUE(document);
  }
  // Only the engine's status is set; no clip runs. The delegate sees it as playback in progress.
  void play() { shell.engines.front()->setStatus(EnginePlaybackStatusPlaying); }
  // Counts only the playback warning, so a save question or a missing-device alert does not
  // disturb the figure.
  int warnings() const {
    int count = 0;
    for (const AlertRequest& alert : shell.alerts.alerts()) count += alert.informativeText == kPlaybackWarning;
    return count;
  }

  ShellHarness shell;
  std::shared_ptr<DocumentBase> document;
};

TEST_F(QuitReview, PlayingAsksOnceAndStopPlaybackQuits) {
  play();
  // The answer is given before the question is asked, and it is an index into the alert's buttons:
  // 0 is "Cancel", 1 is "Stop Playback".
  shell.alerts.answerAlert(1);  // "Stop Playback"
  shell.delegate->terminate();
  EXPECT_EQ(warnings(), 1) << "the document review asks, the termination request does not ask again";
  EXPECT_TRUE(shell.delegate->isQuitting());
  // The harness counts requests to end the event loop; one means that the quit went through
  // exactly once.
  EXPECT_EQ(shell.loopEnds, 1);
  EXPECT_TRUE(shell.delegate->terminationApproved());
  EXPECT_EQ(shell.written().filter("********** CALDRANE VIDEO STOPPED **********").size(), 1);
  const AlertRequest& alert = shell.alerts.alerts().front();
  EXPECT_EQ(alert.messageText, "Warning !");
  EXPECT_EQ(alert.buttons, QStringList({"Cancel", "Stop Playback"}));
}

TEST_F(QuitReview, CancelKeepsRunningAndALaterQuitAsksAgain) {
  play();
  shell.alerts.answerAlert(0);  // "Cancel"
  shell.delegate->terminate();
  EXPECT_EQ(warnings(), 1);
  // Cancelling must take back the quitting flag, or later closes would behave as if the
  // application were on its way out.
  EXPECT_FALSE(shell.delegate->isQuitting());
  EXPECT_EQ(shell.loopEnds, 0);
  EXPECT_FALSE(shell.delegate->terminationApproved());

  // The earlier cancel must leave nothing behind: the second quit asks again, bringing the count
  // of warnings to 2, and now goes through.
  shell.alerts.answerAlert(1);
  shell.delegate->terminate();
  EXPECT_EQ(warnings(), 2);
  EXPECT_EQ(shell.loopEnds, 1);
}

TEST_F(QuitReview, NothingPlayingOrOnlySchedulerDocumentsQuitsWithoutWarning) {
  shell.delegate->terminate();
  EXPECT_EQ(warnings(), 0);
  EXPECT_EQ(shell.loopEnds, 1);

  // The fixture's shell has already quit, so the scheduler case gets one of its own.
  ShellHarness other;
  other.outputs = {ShellHarness::output(3, "own")};
  other.launch();
  auto scheduled = other.delegate->documentController().openUntitledDocumentAndDisplay(false);
  // Playback belongs to the scheduler here, so a playing engine alone does not bring up the
  // warning.
  static_cast<PlaylistDocument&>(*scheduled).setIsUsedByTheScheduler(true);
  other.engines.front()->setStatus(EnginePlaybackStatusPlaying);
  other.delegate->terminate();
  EXPECT_TRUE(other.alerts.alerts().empty());
  EXPECT_EQ(other.loopEnds, 1);
}

TEST_F(QuitReview, AnEditedDocumentKeptOpenEndsTheQuitAndClearsQuitting) {
  // Marks the document as edited, so the quit asks to save it. Nothing plays, so that is the only
  // question.
  document->updateChangeCount(DocumentBase::ChangeDone);
  shell.alerts.answerAlert(1);  // "Cancel" in the save question
  shell.delegate->terminate();
  ASSERT_EQ(shell.alerts.alerts().size(), 1u);
  EXPECT_TRUE(shell.alerts.alerts().front().messageText.startsWith("Do you want to save"));
  EXPECT_EQ(shell.loopEnds, 0);
  // Closing a playing playlist later must still ask.
  EXPECT_FALSE(shell.delegate->isQuitting());
}

// A plug-in whose host's hold on it shows.
class HeldPlugin : public VNKDeviceControllerProtocol {
 public:
  QString pluginName() const override { return QStringLiteral("Held"); }
  QString pluginVersionString() const override { return QStringLiteral("1"); }
  QString apiVersionString() const override { return QStringLiteral("1"); }
  bool driverIsUpToDate() const override { return true; }
  std::vector<std::shared_ptr<VNKDevice>> devices() const override { return {}; }
  void searchCards() override {}
  void setDelegate(VNKDeviceControllerDelegate* delegate) override { delegate_ = delegate; }
  // Public so that the test can see whether the host still has itself set as the plug-in's
  // delegate.
  VNKDeviceControllerDelegate* delegate_ = nullptr;
};

// The device host waits for the application's will-terminate notice: a quit that goes on posts it
// once, after the players let go of their engines, and the host then releases its plug-ins; a
// cancelled quit posts nothing.
TEST_F(QuitReview, AQuitThatGoesOnReleasesTheDeviceHost) {
  auto plugin = std::make_shared<HeldPlugin>();
  auto host = std::make_shared<VNKDeviceController>();
  host->setDeviceControllers({plugin});
  // Linked by hand, so that the null pointer at the end shows that the host undid the link.
  plugin->setDelegate(host.get());
  // The host must be listening before the quit, because the notice is posted once and not
  // repeated.
  host->observeApplicationTermination();
  int told = 0;
  // Counts the notices beside the host, which shows that a quit posts one and not several.
  const auto token = NotificationCenter::defaultCenter().addObserver(
      kApplicationWillTerminateNotification, QCoreApplication::instance(),
      [&](const NotificationCenter::Notification&) { ++told; });

  play();
  shell.alerts.answerAlert(0);  // "Cancel"
  shell.delegate->terminate();
  EXPECT_EQ(told, 0);
  // A release may be waiting on the main queue, so the queue is emptied before checking that the
  // plug-in is still held.
  drainMainQueue();
  EXPECT_EQ(host->deviceControllers().size(), 1u);

  shell.alerts.answerAlert(1);  // "Stop Playback"
  shell.delegate->terminate();
  EXPECT_EQ(told, 1);
  EXPECT_EQ(shell.trace.filter("applicationWillTerminate").size(), 1);
  // The host lets go of its plug-ins some time after the notice, so the test waits for it.
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return host->deviceControllers().empty(); }));
  EXPECT_EQ(plugin->delegate_, nullptr);
  // The notification centre is shared by the whole process, and the observer writes to a local
  // variable of this test.
  NotificationCenter::defaultCenter().removeObserver(token);
}

// The record of this run is for a crash: a quit that goes on leaves nothing to resume.
TEST_F(QuitReview, AQuitThatGoesOnLeavesNoResumeRecord) {
  QFile record(shell.delegate->resumePlaybackCacheFilePath());
  ASSERT_TRUE(record.open(QIODevice::WriteOnly));
  // Stands for the record kept while a clip plays. Its content does not matter here, only that the
  // file exists when the quit begins.
  record.write(PropertyList::xmlDataWithValue(QVariantMap{{"documentPath", "/shows/a.xpls"}, {"itemIndex", 0}}));
  record.close();
  shell.delegate->terminate();
  EXPECT_EQ(shell.loopEnds, 1);
  EXPECT_FALSE(QFile::exists(shell.delegate->resumePlaybackCacheFilePath()));
}

// Players.

class PlayersArray : public ::testing::Test {
 protected:
  // A saved player with a name and no output, enough to tell the entries apart.
  QVariantMap entry(const QString& name) { return {{kPlayerSettingsNameKey, name}}; }
  ShellHarness shell;
};

TEST_F(PlayersArray, SavedEntriesGiveOnePlayerEachAndAreNotRewritten) {
  const QVariantList saved = {entry("First"), entry("Second")};
  shell.defaults.setObject("newV3Players", saved);
  int writes = 0;
  // Added after the entries are stored, so that only writes made by the launch are counted.
  shell.defaults.addObserver("newV3Players", [&writes](const QString&, const QVariant&) { ++writes; });
  shell.launch();
  ASSERT_EQ(shell.delegate->devicePlaybackControllers().size(), 2u);
  // One announcement per player added, two here.
  EXPECT_EQ(shell.playersArrayDidChange, 2);
  // The first player in the list is also the one the rest of the application uses as its video
  // player.
  EXPECT_EQ(shell.delegate->videoPlayer(), shell.delegate->devicePlaybackControllers().front().get());
  EXPECT_EQ(shell.delegate->devicePlaybackControllers()[0]->name(), "First");
  EXPECT_EQ(shell.delegate->devicePlaybackControllers()[1]->name(), "Second");
  EXPECT_EQ(writes, 0);
  EXPECT_TRUE(shell.alerts.alerts().empty());
}

TEST_F(PlayersArray, WithoutSavedEntriesTheLastOwnOutputIsChosenAndSaved) {
  // Three outputs are of kind 3. "own-3" is the last of them but not the last in the list, so
  // picking the first match or simply the final output would both fail.
  shell.outputs = {ShellHarness::output(3, "own-1"), ShellHarness::output(8, "card"), ShellHarness::output(3, "own-2"),
                   ShellHarness::output(3, "own-3"), ShellHarness::output(1, "other")};
  shell.launch();
  ASSERT_EQ(shell.delegate->devicePlaybackControllers().size(), 1u);
  ASSERT_NE(shell.delegate->videoPlayer()->selectedOutputDevice(), nullptr);
  EXPECT_EQ(shell.delegate->videoPlayer()->selectedOutputDevice()->uniqueID(), "own-3");
  const QVariantList saved = shell.defaults.arrayForKey("newV3Players");
  // The player made for lack of a saved one is written back, so the next launch finds an entry.
  ASSERT_EQ(saved.size(), 1);
  EXPECT_EQ(saved.front().toMap().value(kPlayerSettingsSelectedOutputUniqueIDKey).toString(), "own-3");
  EXPECT_EQ(shell.playersArrayDidChange, 1);
  EXPECT_TRUE(shell.alerts.alerts().empty());
  EXPECT_EQ(shell.beeps, 0);
}

TEST_F(PlayersArray, OnlyOtherOutputKindsChooseNothingWithoutAlertAndStillSave) {
  shell.outputs = {ShellHarness::output(8, "card"), ShellHarness::output(1, "other")};
  shell.launch();
  // A player is still made, but without an output. Outputs exist, so this is not the "no device"
  // case and stays silent.
  EXPECT_EQ(shell.delegate->videoPlayer()->selectedOutputDevice(), nullptr);
  EXPECT_TRUE(shell.alerts.alerts().empty());
  EXPECT_EQ(shell.beeps, 0);
  // The entry is stored even though no output was chosen.
  EXPECT_EQ(shell.defaults.arrayForKey("newV3Players").size(), 1);
}

TEST_F(PlayersArray, NoOutputAtAllBeepsAndAlertsOnceAndGoesOnWithoutOutput) {
  // The harness has no outputs unless a test sets them, which makes this the empty case.
  shell.launch();
  EXPECT_EQ(shell.beeps, 1);
  ASSERT_EQ(shell.alerts.alerts().size(), 1u);
  const AlertRequest& alert = shell.alerts.alerts().front();
  EXPECT_EQ(alert.messageText, "No device found !");
  EXPECT_EQ(alert.informativeText, "Please make sure at least one video device is connected and turned on.");
  EXPECT_EQ(alert.buttons, QStringList({"OK"}));
  EXPECT_EQ(alert.style, AlertRequest::Style::Critical);
  // The player exists even without an output, so code that asks for the video player does not get
  // null.
  ASSERT_NE(shell.delegate->videoPlayer(), nullptr);
  EXPECT_EQ(shell.delegate->videoPlayer()->selectedOutputDevice(), nullptr);
  EXPECT_EQ(shell.delegate->defaultPlayer(), shell.delegate->videoPlayer());
}

TEST_F(PlayersArray, SavingThePlayerReplacesTheFirstEntryAndKeepsTheOthers) {
  shell.defaults.setObject("newV3Players", QVariantList{entry("First"), entry("Second"), entry("Third")});
  shell.launch();
  const auto chosen = ShellHarness::output(3, "chosen");
  // The new output is put in the harness's list before it is selected, so that the player can take
  // it.
  shell.outputs = {chosen};
  ASSERT_TRUE(shell.delegate->defaultPlayer()->selectOutputDevice(chosen));
  shell.delegate->saveVideoPlayerToUserDefaults();
  const QVariantList saved = shell.defaults.arrayForKey("newV3Players");
  ASSERT_EQ(saved.size(), 3);
  EXPECT_EQ(saved[0].toMap().value(kPlayerSettingsSelectedOutputUniqueIDKey).toString(), "chosen");
  // Only entry 0 may change. Writing back just the current player would lose the second and third.
  EXPECT_EQ(saved[1].toMap(), entry("Second"));
  EXPECT_EQ(saved[2].toMap(), entry("Third"));
}

// Windows.

TEST(ApplicationWindows, FrontWindowAndOneWindowPerPlayerInFrontToBackOrder) {
  // The document order decides which window is in front, and the player of each window decides
  // which windows are listed. Recording windows are attached by hand, as the documents are opened
  // without being displayed.
  ShellHarness shell;
  shell.launch();
  EXPECT_EQ(shell.delegate->frontWindowController(), nullptr);
  EXPECT_TRUE(shell.delegate->allWindowControllers().empty());

  DocumentController& documents = shell.delegate->documentController();
  std::vector<std::shared_ptr<RecordingPlaylistWindow>> windows;
  std::vector<std::shared_ptr<DocumentBase>> opened;
  for (int index = 0; index < 3; ++index) {
    auto document = documents.openUntitledDocumentAndDisplay(false);
    windows.push_back(std::make_shared<RecordingPlaylistWindow>());
    document->addWindowController(windows.back());
    // Keeps the documents so that the first can be brought forward later.
    opened.push_back(document);
  }
  // The last opened is in front; bringing the first forward changes the order.
  EXPECT_EQ(shell.delegate->frontWindowController(), windows[2].get());
  // Moves the first document to the front without opening or closing anything.
  documents.noteDocumentBecameFront(opened[0].get());
  EXPECT_EQ(shell.delegate->frontWindowController(), windows[0].get());

  // Every window on the one player: a single entry, the front one.
  ASSERT_EQ(shell.delegate->allWindowControllers().size(), 1u);
  // All three windows use the one player, so the two behind the front one are left out.
  EXPECT_EQ(shell.delegate->allWindowControllers().front(), windows[0].get());

  // Windows on two players: one entry for each, the earlier document's window first.
  StubPlaybackController second;
  ApplicationDelegate::WindowServices services;
  // Puts window 1 on the second player; windows 0 and 2 stay on the first. Window 0 is in front,
  // so it stands for the first player and window 2 is dropped, which leaves windows 0 and 1.
  services.videoPlayerOfWindow = [&](PlaylistWindowControllerProtocol& window) -> PlaybackController* {
    return &window == windows[1].get() ? static_cast<PlaybackController*>(&second) : shell.delegate->videoPlayer();
  };
  shell.delegate->setWindowServices(services);
  EXPECT_EQ(shell.delegate->allWindowControllers(),
            std::vector<PlaylistWindowControllerProtocol*>({windows[0].get(), windows[1].get()}));
}

TEST(ApplicationWindows, ClosedDocumentsLeaveTheOrder) {
  ShellHarness shell;
  shell.launch();
  DocumentController& documents = shell.delegate->documentController();
  auto first = documents.openUntitledDocumentAndDisplay(false);
  auto second = documents.openUntitledDocumentAndDisplay(false);
  // The second document was the front one, so closing it must both remove it and hand the front
  // place to the first.
  second->close();
  ASSERT_EQ(documents.documents().size(), 1u);
  EXPECT_EQ(documents.currentDocument(), first);
}

// The start-time notification.

TEST(StartTimeNotification, SetsTheStartOfTheNamedDocumentUnlessSetByHand) {
  ShellHarness shell;
  shell.launch();
  DocumentController& documents = shell.delegate->documentController();
  const QString path = writeEmptyPlaylist("timed.xpls");
  const QString manualPath = writeEmptyPlaylist("manual.xpls");
  auto named = std::static_pointer_cast<PlaylistDocument>(documents.openDocumentWithContentsOfURL(QUrl::fromLocalFile(path), false));
  auto manual =
      std::static_pointer_cast<PlaylistDocument>(documents.openDocumentWithContentsOfURL(QUrl::fromLocalFile(manualPath), false));
  ASSERT_TRUE(named && manual);
  // The mark for a start set by hand protects this playlist from the notification, so its offset
  // is noted now and compared at the end.
  manual->setManuallySetStartTimeOffset(true);
  const double manualOffset = manual->startTimeOffset();

  // Given in UTC, so the text sent ends in Z and the result does not depend on the machine's time
  // zone.
  const QDateTime start(QDate(2026, 12, 19), QTime(18, 30, 0), Qt::UTC);
  // The last target is not open. It must change no playlist, but its information is still kept as
  // the last received.
  for (const QString& target : {path, manualPath, QString("/nowhere/else.xpls")}) {
    const QVariantMap info{{"PlaylistFileURLPath", target}, {"StartDateTime", start.toString(Qt::ISODate)}};
    shell.delegate->updatePlaylistItemsRelativeStartTimesNotification(info);
    EXPECT_EQ(shell.delegate->lastOpenedPlaylistWithKLDTInfo(), info);
  }
  // The offset counts seconds from midnight: 18:30 is 18.5 hours, or 66600 seconds. The date plays
  // no part in it.
  EXPECT_DOUBLE_EQ(named->startTimeOffset(), 18.5 * 3600);
  EXPECT_DOUBLE_EQ(manual->startTimeOffset(), manualOffset);
}

// Any program of the session may send the notification: a start that is not a time in range is
// refused whole, with a log line, and the last accepted information stays.
TEST(StartTimeNotification, RefusesWhatIsNotAFiniteTimeInRange) {
  ShellHarness shell;
  shell.launch();
  DocumentController& documents = shell.delegate->documentController();
  const QString path = writeEmptyPlaylist("refusing.xpls");
  auto named = std::static_pointer_cast<PlaylistDocument>(documents.openDocumentWithContentsOfURL(QUrl::fromLocalFile(path), false));
  ASSERT_TRUE(named);
  const QVariantMap accepted{{"PlaylistFileURLPath", path}, {"StartDateTime", "2026-12-19T18:30:00Z"}};
  shell.delegate->updatePlaylistItemsRelativeStartTimesNotification(accepted);
  // Sets a known good state first, so the refusals below can be seen to leave both the offset and
  // the stored information alone.
  ASSERT_DOUBLE_EQ(named->startTimeOffset(), 18.5 * 3600);

  // The large values are finite numbers, so checking for infinity alone is not enough. 9.3e15
  // seconds is 9.3e18 milliseconds, just above the int64 limit of about 9.22e18, so the range must
  // be checked before converting.
  const std::pair<const char*, QVariant> refused[] = {
      {"not a number", std::nan("")},
      {"infinite", std::numeric_limits<double>::infinity()},
      {"beyond the year 9999", 1e300},
      {"before the year 1", -1e300},
      {"just past the largest int64 milliseconds", 9.3e15},
      {"a text that is no time", QStringLiteral("tomorrow at noon")},
      {"a list", QVariantList{1, 2}},
  };
  for (const auto& [name, value] : refused) {
    SCOPED_TRACE(name);
    // The playlist named is the open one, so only the start value can be the reason for the
    // refusal.
    shell.delegate->updatePlaylistItemsRelativeStartTimesNotification({{"PlaylistFileURLPath", path}, {"StartDateTime", value}});
    EXPECT_DOUBLE_EQ(named->startTimeOffset(), 18.5 * 3600);
    EXPECT_EQ(shell.delegate->lastOpenedPlaylistWithKLDTInfo(), accepted);
  }
  // One log line for each refused value, seven in all. The accepted notification above must not
  // add one.
  EXPECT_EQ(shell.written().filter("Start time notification refused").size(), int(std::size(refused)));

  // Seconds since 1970 in range are a time: 06:15:00 GMT.
  shell.delegate->updatePlaylistItemsRelativeStartTimesNotification({{"PlaylistFileURLPath", path}, {"StartDateTime", 1797660900.0}});
  // 1797660900 leaves 22500 seconds after whole days of 86400, which is 6.25 hours. This also
  // shows that the delegate accepts a good time again after the refusals.
  EXPECT_DOUBLE_EQ(named->startTimeOffset(), 6.25 * 3600);
}

// The as-run entry and the log window.

TEST(AsRunEntry, IsAnInformationLineThatIsNeverShown) {
  ShellHarness shell;
  shell.launch();
  shell.delegate->writeStringToAsRunLog("PLAY clip one", "Morning", true, true);
  shell.delegate->writeStringToAsRunLog("RESUME PLAYBACK", QString(), true, true);
  // Lines reach the log window through the main queue, so checking before draining could pass
  // merely because they had not arrived.
  drainMainQueue();
  const QStringList written = shell.written();
  const QStringList named = written.filter("Morning PLAY clip one");
  ASSERT_EQ(named.size(), 1);
  // A leading "!" marks errors and warnings, so its absence shows that the entry was written as
  // information.
  EXPECT_FALSE(named.front().startsWith('!'));
  // Without a playlist name the text follows the two tabs directly, with no space left over from
  // the missing name.
  const QStringList plain = written.filter("\t\tRESUME PLAYBACK");
  ASSERT_EQ(plain.size(), 1);
  EXPECT_FALSE(plain.front().startsWith('!'));
  EXPECT_FALSE(shell.delegate->logWindow().text().contains("PLAY clip one"));
  EXPECT_FALSE(shell.delegate->logWindow().text().contains("RESUME PLAYBACK"));
}

TEST(LogWindowLine, HasTheLogFileLayout) {
  const QDateTime date(QDate(2026, 12, 19), QTime(17, 33, 11));
  // Taken from the current locale, as the line's own day name is, so the test passes in other
  // languages.
  const QString day = QLocale().toString(date, "dddd");
  // Level 0 and level 1 put "!" in the first column and level 2 leaves it empty; the tab after it
  // is there in each case, so the columns stay aligned.
  EXPECT_EQ(ApplicationDelegate::logWindowLine("Disk full", 0, date), "!\t2026-12-19\t17:33:11\t" + day + "\t\tDisk full\r\n");
  EXPECT_EQ(ApplicationDelegate::logWindowLine("Careful", 1, date), "!\t2026-12-19\t17:33:11\t" + day + "\t\tCareful\r\n");
  EXPECT_EQ(ApplicationDelegate::logWindowLine("Fine", 2, date), "\t2026-12-19\t17:33:11\t" + day + "\t\tFine\r\n");
}

// The parameters are the message level, the ShowLogWindowOnError setting, and whether the hidden
// window should come up.
class LogWindowRaise : public ::testing::TestWithParam<std::tuple<int, bool, bool>> {};

TEST_P(LogWindowRaise, ErrorsRaiseTheHiddenWindowOnlyWhenAskedTo) {
  const auto [level, showOnError, raised] = GetParam();
  ShellHarness shell;
  shell.defaults.setBool("ShowLogWindowOnError", showOnError);
  shell.launch();
  // The window starts hidden, otherwise the check at the end could not tell whether the message
  // raised it.
  ASSERT_FALSE(shell.delegate->logWindow().isVisible());
  // From another thread, as the log calls it.
  std::thread writer([&] { shell.delegate->displayLogMessage("Something happened", level); });
  // Joined first: the message has then been handed over, and only the main queue's part remains to
  // wait for.
  writer.join();
  // The line is added in every case, whether or not the window is raised.
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return shell.delegate->logWindow().lineCount() == 1; }));
  const QString line = shell.delegate->logWindow().textView()->document()->lastBlock().text();
  EXPECT_EQ(line.startsWith('!'), level < 2) << line.toStdString();
  EXPECT_TRUE(line.endsWith("\t\tSomething happened"));
  EXPECT_EQ(shell.delegate->logWindow().isVisible(), raised);
  // The setting records the user's wish to see the window. If an error changed it, the window
  // would also open at the next launch.
  EXPECT_FALSE(shell.defaults.hasStoredValue("showLogWindow")) << "a raised window does not change the setting";
}

// The two raising cases show that level 1 counts as well as level 0. The others take away one
// condition each: the setting is off, or the level is only information.
INSTANTIATE_TEST_SUITE_P(Levels, LogWindowRaise,
                         ::testing::Values(std::tuple{0, true, true}, std::tuple{1, true, true}, std::tuple{0, false, false},
                                           std::tuple{2, true, false}));

TEST(LogWindowLines, TheViewKeepsTheNewestLinesAndNeverWraps) {
  LogWindow window;
  EXPECT_EQ(window.textView()->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_TRUE(window.textView()->isReadOnly());
  for (int line = 0; line < LogWindow::kMaximumLines + 5; ++line) window.appendLine(QString::number(line));
  EXPECT_EQ(window.lineCount(), LogWindow::kMaximumLines);
  EXPECT_EQ(window.textView()->document()->firstBlock().text(), "5");
  EXPECT_EQ(window.textView()->document()->lastBlock().text(), QString::number(LogWindow::kMaximumLines + 4));
}

TEST(LogWindowSetting, ShowingStoresYesAndTheCloseButtonStoresNo) {
  ShellHarness shell;
  shell.launch();
  shell.delegate->showLogWindow();
  EXPECT_TRUE(shell.delegate->logWindow().isVisible());
  EXPECT_TRUE(shell.defaults.boolForKey("showLogWindow"));
  // The close button's action both hides the window and stores the choice, so the window stays
  // closed at the next launch.
  shell.delegate->logWindowCloseButtonPushed();
  EXPECT_FALSE(shell.delegate->logWindow().isVisible());
  EXPECT_FALSE(shell.defaults.boolForKey("showLogWindow"));
}

TEST(LogWindowSetting, PlayerDescriptionFollowsTheCurrentPlayer) {
  ShellHarness shell;
  shell.outputs = {ShellHarness::output(3, "own")};
  shell.launch();
  // Compared with the player's own text, so the test holds no wording of its own.
  EXPECT_EQ(shell.delegate->logWindow().playerDescription(), shell.delegate->videoPlayer()->playerFormatDescription());
}

// The application object hands a request to quit to the delegate's review.

TEST(ApplicationQuitEvent, GoesThroughTheReviewAndIsHeldWhilePlaybackContinues) {
  // The test program must run on a CaldraneVideoApplication; with a plain QApplication the cast
  // gives null and the test stops here.
  auto* application = qobject_cast<CaldraneVideoApplication*>(QCoreApplication::instance());
  ASSERT_NE(application, nullptr);
  ShellHarness shell;
  shell.outputs = {ShellHarness::output(3, "own")};
  shell.launch();
  shell.delegate->documentController().openUntitledDocumentAndDisplay(false);
  shell.engines.front()->setStatus(EnginePlaybackStatusPlaying);
  // Connects the application object to this shell's delegate, which then receives the quit event
  // below.
  application->setApplicationDelegate(shell.delegate.get());

  shell.alerts.answerAlert(0);  // "Cancel"
  QEvent quit(QEvent::Quit);
  // The event counts as handled even though the quit was refused; what shows the refusal is that
  // the loop has not ended.
  EXPECT_TRUE(QCoreApplication::sendEvent(application, &quit));
  EXPECT_EQ(shell.alerts.alerts().size(), 1u);
  EXPECT_EQ(shell.loopEnds, 0);

  shell.alerts.answerAlert(1);  // "Stop Playback"
  QCoreApplication::sendEvent(application, &quit);
  EXPECT_EQ(shell.loopEnds, 1);
  // The application object outlives the shell, so it must not keep a pointer to a delegate that is
  // about to be destroyed.
  application->setApplicationDelegate(nullptr);
}

// Resuming from the cache.

namespace {

// Each document opened from here on gets a recording window, kept in `windows`.
void recordWindowsOfOpenedDocuments(std::vector<std::shared_ptr<RecordingPlaylistWindow>>& windows) {
  // The factory is shared by all playlist documents and writes into the caller's vector. A caller
  // has to set it back to nullptr before that vector goes, or a later document would write into
  // freed memory.
  PlaylistDocument::setWindowControllerFactory([&windows](PlaylistDocument&) {
    windows.push_back(std::make_shared<RecordingPlaylistWindow>());
    return windows.back();
  });
}

}  // namespace

TEST(ResumePlayback, OpensEachCachedDocumentAtItsItemAndEmptiesTheCache) {
  ShellHarness shell;
  shell.outputs = {ShellHarness::output(3, "own")};
  shell.launch();
  std::vector<std::shared_ptr<RecordingPlaylistWindow>> windows;
  recordWindowsOfOpenedDocuments(windows);
  std::vector<std::tuple<PlaylistWindowControllerProtocol*, int, double>> played;
  ApplicationDelegate::WindowServices services;
  // Records the request and plays nothing, so the window, index and position can be compared
  // exactly.
  services.playClipAtIndex = [&played](PlaylistWindowControllerProtocol& window, int index, double position) {
    played.emplace_back(&window, index, position);
  };
  shell.delegate->setWindowServices(services);

  const QString playlist = writeEmptyPlaylist("resumed.xpls");
  const QDir cache(shell.delegate->cacheDirectoryPath());
  const QVariantMap entry{{"documentPath", playlist}, {"itemIndex", 2}, {"itemPosition", 12.5}};
  // One usable record and one that cannot be read. The bad file must neither stop the good one nor
  // stay in the cache.
  for (const auto& [name, data] : {std::pair{QString("resume.plist"), PropertyList::xmlDataWithValue(entry)},
                                   std::pair{QString("garbage.plist"), QByteArray("not a property list")}}) {
    QFile file(cache.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
  }

  shell.delegate->resumePlayback();
  // Reset before the assertions, because a failing ASSERT leaves the test at once.
  PlaylistDocument::setWindowControllerFactory(nullptr);
  ASSERT_EQ(windows.size(), 1u);
  ASSERT_EQ(played.size(), 1u);
  // The window is the one made for the reopened document, and the item and position are those of
  // the record: 2 and 12.5.
  EXPECT_EQ(played.front(), std::make_tuple(static_cast<PlaylistWindowControllerProtocol*>(windows.front().get()), 2, 12.5));
  EXPECT_EQ(shell.delegate->documentController().currentDocument()->fileURL().toLocalFile(), playlist);
  // Both files are gone, so neither record is offered again.
  EXPECT_TRUE(cache.entryList(QDir::Files).isEmpty());
  const QStringList written = shell.written();
  EXPECT_EQ(written.filter("\t\tRESUME PLAYBACK").size(), 1);
  EXPECT_EQ(written.filter("Resuming playback").size(), 1);
}

// A resumed playlist has only just opened: its clip plays once its validation has answered, so
// what goes on air, and its as-run line, are those of a validated clip.
TEST(ResumePlayback, PlaysTheClipOnceItIsValidated) {
  const QString folder = TestSupport::makeTempDir("resume-validated");
  const QString clip = folder + "/clip.mov";
  // A real two-second clip is needed, because validation reads the file. The recorded position,
  // 1.5 seconds, lies inside it.
  ASSERT_TRUE(TestSupport::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-c:v", "mpeg4", clip})
                  .succeeded());
  const QString playlist = folder + "/show.xpls";
  {
    // The document that writes the playlist ends with this block, so the one played later is read
    // afresh from the file.
    PlaylistDocument document;
    document.addClips({PlaylistItem::createWithMediaFilePath(clip)});
    ASSERT_TRUE(document.writeToURL(QUrl::fromLocalFile(playlist), "XMLPlaylistDocument", nullptr));
  }
  ShellHarness shell;
  shell.outputs = {ShellHarness::output(3, "own")};
  shell.launch();
  std::vector<std::shared_ptr<RecordingPlaylistWindow>> windows;
  recordWindowsOfOpenedDocuments(windows);
  std::vector<int32_t> statusWhenPlayed;
  PlaylistDocument* opened = nullptr;
  ApplicationDelegate::WindowServices services;
  services.playClipAtIndex = [&](PlaylistWindowControllerProtocol&, int index, double position) {
    EXPECT_EQ(index, 0);
    EXPECT_DOUBLE_EQ(position, 1.5);
    // Stores the clip's validation status at the moment it is played. A call made while `opened`
    // is still null stores -1, which would fail the comparison with the valid status.
    statusWhenPlayed.push_back(opened ? opened->playlistItemAtIndex(0)->validationStatus() : -1);
  };
  shell.delegate->setWindowServices(services);
  QFile file(QDir(shell.delegate->cacheDirectoryPath()).filePath("earlier-run.plist"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(PropertyList::xmlDataWithValue(QVariantMap{{"documentPath", playlist}, {"itemIndex", 0}, {"itemPosition", 1.5}}));
  file.close();

  shell.delegate->resumePlayback();
  PlaylistDocument::setWindowControllerFactory(nullptr);
  // The document is known only once resumePlayback() has returned, and the put-off play request
  // needs this pointer to read the status.
  opened = dynamic_cast<PlaylistDocument*>(shell.delegate->documentController().currentDocument().get());
  ASSERT_NE(opened, nullptr);
  EXPECT_TRUE(statusWhenPlayed.empty()) << "not before its validation has answered";
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return !statusWhenPlayed.empty(); }));
  // Exactly one entry, and it is the valid status: the clip was played once, after validation.
  EXPECT_EQ(statusWhenPlayed, std::vector<int32_t>{ValidationStatusValid});
  // The thumbnail that follows the validation is in before the shell goes.
  EXPECT_TRUE(TestSupport::spinMainQueueUntil([&] { return opened->playlistItemAtIndex(0)->hasThumbnailData(); }));
  // Waiting for the thumbnail lets later updates of the item arrive; none of them may start the
  // clip a second time.
  EXPECT_EQ(statusWhenPlayed.size(), 1u);
}

// A record left by a run that ended while playing is offered at launch: accepted, its playlist
// opens and plays from the record (and no untitled playlist comes); declined, it opens nothing.
// Either way the records are gone, and an empty cache asks nothing.
TEST(ResumePlayback, IsOfferedAtLaunchAndDoneOnlyWhenAccepted) {
  for (const int answer : {0, 1}) {
    SCOPED_TRACE(answer == 1 ? "resume" : "don't resume");
    ShellHarness shell;
    shell.outputs = {ShellHarness::output(3, "own")};
    // Only the first half of the start-up runs here. The cache folder is then known and can be
    // filled before finishLaunching() looks into it.
    shell.launch();
    std::vector<std::shared_ptr<RecordingPlaylistWindow>> windows;
    recordWindowsOfOpenedDocuments(windows);
    std::vector<std::pair<int, double>> played;
    ApplicationDelegate::WindowServices services;
    services.playClipAtIndex = [&played](PlaylistWindowControllerProtocol&, int index, double position) {
      played.emplace_back(index, position);
    };
    shell.delegate->setWindowServices(services);
    const QString playlist = writeEmptyPlaylist("interrupted.xpls");
    const QDir cache(shell.delegate->cacheDirectoryPath());
    QFile file(cache.filePath("earlier-run.plist"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(PropertyList::xmlDataWithValue(QVariantMap{{"documentPath", playlist}, {"itemIndex", 1}, {"itemPosition", 7.5}}));
    file.close();

    // 0 is "Don't Resume" and 1 is "Resume Playback", in the order of the alert's buttons.
    shell.alerts.answerAlert(answer);
    shell.delegate->finishLaunching();
    drainMainQueue();
    PlaylistDocument::setWindowControllerFactory(nullptr);
    ASSERT_EQ(shell.alerts.alerts().size(), 1u);
    EXPECT_EQ(shell.alerts.alerts().front().messageText, "Resume playback ?");
    // The question names the playlist without folder or extension.
    EXPECT_TRUE(shell.alerts.alerts().front().informativeText.contains("\"interrupted\""));
    EXPECT_EQ(shell.alerts.alerts().front().buttons, QStringList({"Don't Resume", "Resume Playback"}));
    // Declining also clears the cache, so the same question does not return at the next launch.
    EXPECT_TRUE(cache.entryList(QDir::Files).isEmpty());
    const auto documents = shell.delegate->documentController().documents();
    // One document either way: the resumed playlist, or the untitled one that opens when nothing
    // else did.
    ASSERT_EQ(documents.size(), 1u);
    if (answer == 1) {
      EXPECT_EQ(played, (std::vector<std::pair<int, double>>{{1, 7.5}}));
      EXPECT_EQ(documents.front()->fileURL().toLocalFile(), playlist);
    } else {
      EXPECT_TRUE(played.empty());
      EXPECT_TRUE(documents.front()->fileURL().isEmpty()) << "the untitled playlist";
    }
  }
  // A fresh shell with nothing in its cache. It has an output, so a missing-device alert cannot be
  // mistaken for the resume question.
  ShellHarness empty;
  empty.outputs = {ShellHarness::output(3, "own")};
  empty.launch().finishLaunching();
  drainMainQueue();
  EXPECT_TRUE(empty.alerts.alerts().empty());
}

TEST(ApplicationStartUp, MediaFilesOpenAsOneUntitledPlaylistBesidePlaylistFiles) {
  const QString folder = TestSupport::makeTempDir("launch-media");
  const QString clip = folder + "/clip.mov";
  ASSERT_TRUE(TestSupport::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=1", "-c:v", "mpeg4", clip})
                  .succeeded());
  const QString playlist = writeEmptyPlaylist("named.xpls");
  ShellHarness shell;
  // The clip is given twice, on both sides of the playlist file, and one path does not exist.
  shell.launch().finishLaunching({clip, folder + "/missing.mov", playlist, clip});
  drainMainQueue();
  const auto documents = shell.delegate->documentController().documents();
  ASSERT_EQ(documents.size(), 2u);
  auto* untitled = dynamic_cast<PlaylistDocument*>(documents.front().get());
  ASSERT_NE(untitled, nullptr);
  EXPECT_TRUE(untitled->fileURL().isEmpty());
  // Both mentions of the clip are kept as separate items, and the missing file adds none.
  EXPECT_EQ(untitled->playlistItemsCount(), 2u);
  EXPECT_EQ(documents.back()->fileURL().toLocalFile(), playlist);
  // The missing file is named in the log once, and the rest of the launch goes on.
  EXPECT_EQ(shell.written().filter("missing.mov").size(), 1);
}

// `caldrane-video a.mov b.mov` shows the clips as a playlist file of the same clips shows them:
// in the table, with their start times, validated.
TEST(ApplicationStartUp, MediaFilesOpenShownTimedAndValidatedAsFromAPlaylistFile) {
  const QString folder = TestSupport::makeTempDir("launch-validated");
  QStringList clips;
  // Different lengths make the times tell: the second clip must start at 2 seconds and the whole
  // list last 3.
  for (const auto& [name, seconds] : {std::pair{QString("a.mov"), 2}, std::pair{QString("b.mov"), 1}}) {
    clips << folder + u'/' + name;
    ASSERT_TRUE(TestSupport::ffmpeg({"-f", "lavfi", "-i", QString("testsrc=size=320x240:rate=25:duration=%1").arg(seconds),
                                     "-c:v", "mpeg4", clips.back()})
                    .succeeded());
  }
  const QString playlist = folder + "/same.xpls";
  {
    PlaylistDocument document;
    document.addClips({PlaylistItem::createWithMediaFilePath(clips[0]), PlaylistItem::createWithMediaFilePath(clips[1])});
    ASSERT_TRUE(document.writeToURL(QUrl::fromLocalFile(playlist), "XMLPlaylistDocument", nullptr));
  }

  ShellHarness shell;
  shell.outputs = {ShellHarness::output(3, "own")};
  std::vector<std::shared_ptr<RecordingPlaylistWindow>> windows;
  // Set before the launch, since both documents open during it and need their windows recorded.
  recordWindowsOfOpenedDocuments(windows);
  shell.launch().finishLaunching({playlist, clips[0], clips[1]});
  // Can be reset straight after the launch, because both documents and their windows already exist
  // by then.
  PlaylistDocument::setWindowControllerFactory(nullptr);
  const auto documents = shell.delegate->documentController().documents();
  ASSERT_EQ(documents.size(), 2u);
  ASSERT_EQ(windows.size(), 2u);
  // The playlist file's document first, then the untitled one of the media files.
  std::vector<PlaylistDocument*> playlists(2, nullptr);
  std::vector<std::shared_ptr<RecordingPlaylistWindow>> windowOf(2);
  for (const auto& document : documents) {
    auto* made = dynamic_cast<PlaylistDocument*>(document.get());
    ASSERT_TRUE(made);
    // Sorted by file path and not by position, so the test does not depend on the order in which
    // the controller lists its documents.
    const std::size_t at = made->fileURL().toLocalFile() == playlist ? 0 : 1;
    playlists[at] = made;
    for (const auto& window : windows) {
      if (made->playlistWindowController() == window.get()) windowOf[at] = window;
    }
  }
  ASSERT_TRUE(playlists[0] && playlists[1] && windowOf[0] && windowOf[1]);
  ASSERT_TRUE(playlists[1]->fileURL().isEmpty());

  // True only when both lists have their two items and each item is valid and has its thumbnail.
  // The count is checked first, because an empty list would otherwise pass as settled.
  const auto settled = [&playlists] {
    for (PlaylistDocument* document : playlists) {
      if (document->playlistItemsCount() != 2) return false;
      for (const PlaylistItem::Ptr& item : document->playlistItems()) {
        if (item->validationStatus() != ValidationStatusValid || !item->hasThumbnailData()) return false;
      }
    }
    return true;
  };
  ASSERT_TRUE(TestSupport::spinMainQueueUntil(settled)) << "both lists validated, with their thumbnails";

  for (std::size_t d = 0; d < 2; ++d) {
    const QStringList calls = windowOf[d]->calls();
    // The file's window comes up with its list read; the media files' window before they are in.
    EXPECT_TRUE(calls.contains(d == 0 ? "reloadClipTableView" : "playlistDidChangeForItem -1"))
        << "the table shows the rows: " << calls.join(" | ").toStdString();
    EXPECT_TRUE(calls.contains("playlistDidChangeForItem a 1")) << calls.join(" | ").toStdString();
    // 2 + 1 seconds, known only after validation has read both lengths.
    EXPECT_DOUBLE_EQ(playlists[d]->playlistDurationInSeconds(), 3.0);
  }
  const PlaylistDocument::Items fromFile = playlists[0]->playlistItems();
  const PlaylistDocument::Items fromMedia = playlists[1]->playlistItems();
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    // Item by item, the list made from media files must equal the one read from the playlist file.
    // The fixed size and the non-empty codec text rule out two lists that agree only because both
    // are blank.
    EXPECT_EQ(fromMedia[i]->mediaFilePath(), fromFile[i]->mediaFilePath());
    EXPECT_EQ(fromMedia[i]->displayName(), fromFile[i]->displayName());
    EXPECT_DOUBLE_EQ(fromMedia[i]->durationInSeconds(), fromFile[i]->durationInSeconds());
    EXPECT_DOUBLE_EQ(fromMedia[i]->relativeStartTimeInSeconds(), fromFile[i]->relativeStartTimeInSeconds());
    EXPECT_EQ(fromMedia[i]->mediaFileDisplaySize(), QSizeF(320, 240));
    EXPECT_EQ(fromMedia[i]->mediaFileDisplaySize(), fromFile[i]->mediaFileDisplaySize());
    EXPECT_EQ(fromMedia[i]->videoCodecDescription(), fromFile[i]->videoCodecDescription());
    EXPECT_FALSE(fromMedia[i]->videoCodecDescription().isEmpty());
  }
  EXPECT_DOUBLE_EQ(fromMedia[1]->relativeStartTimeInSeconds(), 2.0);
  // Updates still waiting could mark a document as edited, so they are let through before the
  // check.
  TestSupport::drainMainQueue();
  for (PlaylistDocument* document : playlists) {
    // Filling in durations and thumbnails is not an edit: closing must not ask to save, and there
    // must be nothing to undo.
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_FALSE(document->undoManager()->canUndo());
  }
}

TEST(ApplicationFormatters, MemorySizesAreGroupedDigits) {
  ShellHarness shell;
  shell.make();
  const QString text = shell.delegate->formattedNumber(1234567);
  QString digits = text;
  // The separator differs between languages, so it is taken out before the digits are compared;
  // the grouping itself is checked apart from that.
  digits.remove(QLocale().groupSeparator());
  EXPECT_EQ(digits, "1234567");
  EXPECT_NE(text, "1234567") << "grouped";
  // Three digits form a single group, so no separator appears.
  EXPECT_EQ(shell.delegate->formattedNumber(999), "999");
}

TEST(LogWindowLines, ALongLineDoesNotScrollTheViewSideways) {
  // Lines arrive while the window is hidden; it then comes up by itself.
  LogWindow window;
  window.appendLine("!\t2026-12-19\t17:52:09\tSaturday\t\t\"/nowhere/clip.mov\" is not a file that can be played");
  window.orderBack();
  drainMainQueue();
  // Added while the window is up, after the first line came in hidden, so both ways of adding a
  // line are covered.
  window.appendLine("\t2026-12-19\t17:52:10\tSaturday\t\t" + QString(200, u'y'));
  drainMainQueue();
  // Without room to scroll, a position of 0 would prove nothing, so the test first makes sure that
  // the line is too wide.
  EXPECT_GT(window.textView()->horizontalScrollBar()->maximum(), 0) << "the line is wider than the view";
  EXPECT_EQ(window.textView()->horizontalScrollBar()->value(), 0);
}
