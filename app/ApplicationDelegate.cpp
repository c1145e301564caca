/*
 * Wires the application's services together and carries them through one run. The constructor
 * builds them in order of need and hands them lambdas that reach the players, windows, settings
 * and log through this object. After it, awakeFromNib makes the players, the log window and the
 * timers, finishLaunching opens the files and queues the first document, and terminate reviews the
 * documents and shuts down. Work that is about the current player uses the front of players_.
 * Queued blocks hold a weak pointer to self_, which the destructor empties, so they do nothing
 * once this object is gone.
 */
#include "ApplicationDelegate.h"

#include "ActionsController.h"
#include "AlertPresenter.h"
#include "CaldraneBundleInfo.h"
#include "CaldraneDocumentController.h"
#include "ClipInspectorWindowController.h"
#include "DevicePlaybackController.h"
#include "DispatchQueue.h"
#include "FolderWatcher.h"
#include "GPIGlobalController.h"
#include "GPIRouting.h"
#include "HidapiGpiBus.h"
#include "LogWindow.h"
#include "MidiService.h"
#include "NotificationCenter.h"
#include "PlaylistDocument.h"
#include "PlaylistWindowController.h"
#include "PlaylistWindowEditing.h"
#include "PlaylistWindowControllerProtocol.h"
#include "PowerAssertion.h"
#include "PreferencesWindowController.h"
#include "PropertyList.h"
#include "ResumePlaybackCache.h"
#include "StartDateTimeValue.h"
#include "StartTimeNotificationListener.h"
#include "SwitcherRouting.h"
#include "TimeInformationWindowController.h"
#include "TimeInformations.h"
#include "UndoManager.h"
#include "UserDefaults.h"
#include "VNKDeviceController.h"
#include "VNKDeviceDisplayMode.h"
#include "VNKEngineBase.h"
#include "VNKVideoOutput.h"
#include "VarnokApplication.h"
#include "WatchedFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <QUuid>

#include <chrono>

namespace {
const QString kStartBanner = QStringLiteral("********** CALDRANE VIDEO TESSARY STARTED %1 **********");
const QString kStopBanner = QStringLiteral("********** CALDRANE VIDEO STOPPED **********");
const QString kApplicationName = QStringLiteral("Caldrane Video Tessary");
const QString kNoSleepReason = QStringLiteral("Caldrane Video Tessary is currently outputting");
const QString kLogDateFormat = QStringLiteral("yyyy-MM-dd\tHH:mm:ss\tdddd");
// openFiles compares these with a lower-cased suffix. They match the extensions registered in the
// constructor; one added only here would reach the document controller without a reader registered
// for it.
const QString kPlaylistExtensions[] = {QStringLiteral("xpls"), QStringLiteral("vpls"), QStringLiteral("txt")};
}  // namespace

// Start-up.

ApplicationDelegate::ApplicationDelegate() : ApplicationDelegate(Environment()) {}

// self_ is a shared cell that holds this object's address. A delayed block locks its weak pointer
// to the cell and also tests the address inside, because the destructor clears the address before
// it takes anything down.
ApplicationDelegate::ApplicationDelegate(Environment environment)
    : environment_(std::move(environment)), self_(std::make_shared<ApplicationDelegate*>(this)) {
  // Hooks left empty get their defaults here, so later code can call these four without a test.
  // Other hooks, such as trace or modalWindowIsUp, may stay empty and are tested at each use.
  if (!environment_.availableOutputs) environment_.availableOutputs = [] { return DevicePlaybackController::availableDeviceOutputs(); };
  if (!environment_.makePlayer) {
    environment_.makePlayer = [](const std::optional<QVariantMap>& settings, bool enableSMARTPlayout) {
      return std::make_unique<DevicePlaybackController>(settings, enableSMARTPlayout);
    };
  }
  // The program gives the desktop's beep; without one there is none.
  if (!environment_.beep) environment_.beep = [] {};
  if (!environment_.endEventLoop) environment_.endEventLoop = [] { QCoreApplication::exit(0); };
  // The playlist model reaches the shell through this delegate from the first player on.
  ApplicationDelegateProtocol::setApplicationDelegate(this);
  // MIDI: no device unless the environment brings a service.
  midiService_ = environment_.midiService ? environment_.midiService : std::make_shared<NoMidiService>();
  // The service is shared and may outlive this delegate, so the destructor has to take the
  // receiver back.
  midiService_->setNoteReceiver([this](int32_t note, int32_t channel) { return receivedMIDINote(note, channel); });

  // The document controller first: it becomes the shared one.
  documentController_ = std::make_unique<CaldraneDocumentController>(*this);
  documentController_->setAlertPresenter(environment_.alertPresenter);
  documentController_->registerDocumentType(
      QStringLiteral("XMLPlaylistDocument"), {QStringLiteral("xpls")},
      [] { return std::make_shared<PlaylistDocument>(); },
      [](DocumentBase& document, const QByteArray& data, const QString& type, QString* error) {
        // The cast relies on the factory registered next to it, which makes nothing but
        // PlaylistDocument objects. A type with another document class needs a reader of its own.
        return static_cast<PlaylistDocument&>(document).readFromData(data, type, error);
      });
  // Both older formats use the same class and reader as the XML one; the type name passed along is
  // what tells the reader which format it was given.
  for (const auto& [type, extension] : {std::pair{QStringLiteral("PlaylistDocument"), QStringLiteral("vpls")},
                                        std::pair{QStringLiteral("ASCIIPlaylistDocument"), QStringLiteral("txt")}}) {
    documentController_->registerDocumentType(
        type, {extension}, [] { return std::make_shared<PlaylistDocument>(); },
        [](DocumentBase& document, const QByteArray& data, const QString& typeName, QString* error) {
          return static_cast<PlaylistDocument&>(document).readFromData(data, typeName, error);
        });
  }
  step(QStringLiteral("CaldraneDocumentController"));

  // Start times sent by other programs of the session.
  startTimeListener_ = std::make_unique<StartTimeNotificationListener>(
      environment_.sessionBus.value_or(QDBusConnection::sessionBus()),
      [this](const QVariantMap& userInfo) { updatePlaylistItemsRelativeStartTimesNotification(userInfo); },
      [this](const QString& message) { log().logMessage(message, VNKLogLevelWarning, false); });
  step(QStringLiteral("updatePlaylistItemsRelativeStartTimesNotification"));

  // No sleep for the whole run, whether or not anything plays.
  powerAssertion_ = std::make_unique<PowerAssertion>(
      environment_.systemBus.value_or(QDBusConnection::systemBus()),
      [this](const QString& message) { log().logMessage(message, VNKLogLevelWarning, false); });
  // The assertion is made before the players and is not tied to playback, so pausing or stopping a
  // clip does not let the machine sleep.
  powerAssertion_->acquire(kNoSleepReason);
  step(QStringLiteral("PowerAssertion"));

  log().setLogPrefix(QStringLiteral("KLDVT Log "));
  step(QStringLiteral("logPrefix"));

  // The log-window date format; the load watch starts from zero.
  performanceMonitor_ = PerformanceMonitor();

  initializeResumePlaybackCacheFilePath();
  step(QStringLiteral("resumePlaybackCacheFilePath"));

  // GPI hub with this delegate, through the routing.
  {
    // The routing gets a bare pointer to this bus, so the bus is made before it and, in the
    // destructor, goes after it.
    gpiBus_ = environment_.makeGpiBus ? environment_.makeGpiBus() : makeUsbGpiBus();
    GPIRouting::Environment gpi;
    gpi.defaults = &defaults();
    // The windows are looked up at the time of each call: no document is open yet, and the front
    // one changes during the run.
    gpi.frontWindowController = [this] { return frontWindowController(); };
    gpi.allWindowControllers = [this] { return allWindowControllers(); };
    gpi.switchToNextOpenDocument = [this] { return switchToNextOpenDocument(); };
    gpi.technicalLog = [this](const QString& message, int level, bool show) { log().logMessage(message, level, show); };
    gpi.bus = gpiBus_.get();
    gpi.device = environment_.gpiDevice;
    // The list can change before the preferences controller exists, which is made further down;
    // tallyvoxDevicesListChanged tests for that.
    gpi.devicesListChanged = [this] { tallyvoxDevicesListChanged(); };
    gpiRouting_ = std::make_unique<GPIRouting>(std::move(gpi));
  }
  step(QStringLiteral("GPIGlobalController"));
  // The two player lists exist with the delegate.
  // Preferences window controller: made here, kept for the run; its window loads on first show.
  PreferencesServices preferencesServices;
  preferencesServices.defaults = &defaults();
  preferencesServices.center = &notificationCenter();
  preferencesServices.alertPresenter = [this] { return environment_.alertPresenter; };
  preferencesServices.beep = [this] { environment_.beep(); };
  // Answers null until awakeFromNib has built the players, so the preferences code has to cope
  // with having no player.
  preferencesServices.videoPlayer = [this] { return defaultPlayer(); };
  preferencesServices.availableDeviceOutputs = [this] {
    return environment_.availableOutputs ? environment_.availableOutputs() : QList<std::shared_ptr<VNKVideoOutput>>();
  };
  preferencesServices.saveVideoPlayerToUserDefaults = [this] { saveVideoPlayerToUserDefaults(); };
  preferencesServices.playerSettingsDidChange = [this] { playerSettingsDidChange(); };
  preferencesServices.logoFolderPath = [this] { return logoFolderPath(); };
  preferencesServices.setLogoFolderPath = [this](const QString& path) { setLogoFolderPath(path); };
  preferencesServices.logoFilenames = [this] { return logoFilenames(); };
  preferencesServices.defaultLogoFileName = [this] { return defaultLogoFileName(); };
  preferencesServices.setDefaultLogoFileName = [this](const QString& name) { setDefaultLogoFileName(name); };
  preferencesServices.makeView = environment_.makePreferencesView;
  preferencesServices.atemDeviceController = [this] { return atemDeviceController(); };
  preferencesServices.gpiDeviceSerialNumbers = [this] {
    QStringList serials;
    // Without a hub the list is simply empty.
    if (GPIGlobalController* hub = gpiGlobalController()) {
      for (const auto& device : hub->devices()) serials << device->serialNumber();
    }
    return serials;
  };
  preferencesWindowController_ = std::make_unique<PreferencesWindowController>(std::move(preferencesServices));
  // Image cache: made here.

  // Switcher connection, with this delegate; it connects at once only when
  // "ATEMSwitcherUseSwitcher" is on.
  {
    SwitcherRouting::Environment switcher;
    switcher.defaults = &defaults();
    switcher.frontWindowController = [this] { return frontWindowController(); };
    switcher.technicalLog = [this](const QString& message, int level, bool show) {
      log().logMessage(message, level, show);
    };
    switcher.controller = environment_.switcher;
    // A log function that came with the switcher's own settings is kept; otherwise the controller
    // logs through the same function as the routing.
    if (!switcher.controller.technicalLog) switcher.controller.technicalLog = switcher.technicalLog;
    switcherRouting_ = std::make_unique<SwitcherRouting>(std::move(switcher));
  }
  step(QStringLiteral("ATEMDeviceController"));

  // Clip inspector, then the actions controller (which loads the action scripts): made here.
  ClipInspectorServices inspectorServices;
  inspectorServices.defaults = &defaults();
  inspectorServices.center = &notificationCenter();
  inspectorServices.alertPresenter = [this] { return environment_.alertPresenter; };
  inspectorServices.applicationName = VarnokApplication::applicationBundleName();
  inspectorServices.playerDisplayMode = [this]() -> std::optional<ClipInspectorDisplayModeRate> {
    DevicePlaybackController* player = defaultPlayer();
    const std::shared_ptr<const VNKDeviceDisplayMode> mode = player ? player->selectedDisplayMode() : nullptr;
    // No player, or a player without a selected mode, gives no rate at all rather than a made-up
    // one.
    if (!mode) return std::nullopt;
    return ClipInspectorDisplayModeRate{mode->timeScale(), mode->frameDuration()};
  };
  inspectorServices.makePreview = environment_.makePreview;
  inspectorServices.makeView = environment_.makeClipInspectorView;
  inspectorServices.logoFilenames = [this] { return logoFilenames(); };
  inspectorServices.loadActionNames = [this] {
    // The inspector is made before the actions controller and the destructor ends it first, so the
    // names may be asked for while there is none. When there is one, the scripts are loaded again
    // first, so the names follow the folder's present contents.
    if (!actionsController_) return QStringList();
    actionsController_->loadActions();
    return actionsController_->actionNames();
  };
  clipInspectorWindowController_ = std::make_unique<ClipInspectorWindowController>(std::move(inspectorServices));
  // The playlist windows feed it their selection and open it from their row menu.
  PlaylistWindowController::setClipInspectorFeed(clipInspectorWindowController_.get());
  PlaylistWindowEditing::setShowClipInspectorHook([this](int paneIdentifier) { showClipInspector(paneIdentifier); });
  // The live-clip sheet's "Edit Live Sources" opens the Sources pane.
  PlaylistWindowEditing::setShowLivePreferencesHook([this] { showLivePreferences(); });
  actionsController_ = std::make_unique<ActionsController>(
      actionsFolderPath(), [this](const QString& message, int level, bool show) { log().logMessage(message, level, show); });
  actionsController_->loadActions();
  step(QStringLiteral("ClipInspectorWindowController"));

  // Memory sizes with the current locale's grouping, also where the locale omits it by default.
  memoryUsageLocale_ = QLocale();
  memoryUsageLocale_.setNumberOptions(memoryUsageLocale_.numberOptions() & ~QLocale::OmitGroupSeparator);
  step(QStringLiteral("formatters"));

  // Logo folder from "defaultLogoFolderPath" (which starts the first watch) and default logo from
  // "defaultLogoName".
  {
    WatchedFolders::Environment folders;
    folders.defaults = &defaults();
    folders.center = &notificationCenter();
    folders.log = [this](const QString& message) { log().logMessage(message, VNKLogLevelWarning, false); };
    folders.actionsFolderPath = actionsFolderPath();
    folders.loadActions = [this] {
      // The program's own scripts are loaded first, then the environment's hook is told, so the
      // hook finds the new actions in place.
      actionsController_->loadActions();
      if (environment_.loadActions) environment_.loadActions();
    };
    watchedFolders_ = std::make_unique<WatchedFolders>(std::move(folders));
    // "" (no folder) still starts the watch, on the Actions folder alone.
    const QString stored = defaults().stringForKey(QStringLiteral("defaultLogoFolderPath"));
    // A setting that was never stored reads as a null string. It is replaced by an empty string
    // that is not null, a difference QString keeps.
    setLogoFolderPath(stored.isNull() ? QString(QLatin1String("")) : stored);
    setDefaultLogoFileName(defaults().stringForKey(QStringLiteral("defaultLogoName")));
  }

  // Audio languages and the log-window text attributes; the time read-out window list.

  log().setLogDelegate(this);
}

// Takes things down with the callers before what they call. Emptying the shared cell silences
// queued blocks; then go the sources that call in (MIDI, switcher, GPI, folder watch), then the
// inspector and the actions, and the players last. A new service belongs before whatever its
// callbacks touch.
ApplicationDelegate::~ApplicationDelegate() {
  *self_ = nullptr;
  midiService_->setNoteReceiver({});
  // The switcher connection and the GPI hub end first: their reports reach the windows and the log.
  switcherRouting_.reset();
  gpiRouting_.reset();
  gpiBus_.reset();
  watchedFolders_.reset();
  // The hooks are withdrawn only while the feed is still this delegate's own; if another delegate
  // has installed its inspector meanwhile, its hooks stay.
  if (PlaylistWindowController::clipInspectorFeed() == clipInspectorWindowController_.get()) {
    PlaylistWindowController::setClipInspectorFeed(nullptr);
    PlaylistWindowEditing::setShowClipInspectorHook({});
    PlaylistWindowEditing::setShowLivePreferencesHook({});
  }
  clipInspectorWindowController_.reset();
  actionsController_.reset();
  // The timer exists only after awakeFromNib ran with startTimers on.
  if (performanceTimer_) performanceTimer_->cancel();
  log().setLogDelegate(nullptr);
  // As with the feed, a delegate installed later is left in place.
  if (&ApplicationDelegateProtocol::applicationDelegate() == this) ApplicationDelegateProtocol::setApplicationDelegate(nullptr);
  timeInformationWindowControllers_.clear();
  timeInformations_.reset();
  players_.clear();
}

// The second stage of start-up, after the constructor and before finishLaunching. The players come
// first because the description shown in the log window and the load watch both read them. The log
// window must exist before its close handler is set and before the description is written.
void ApplicationDelegate::awakeFromNib() {
  buildVideoPlayersArray();
  step(QStringLiteral("buildVideoPlayersArray"));

  // The setting says "show" while the member says "hidden", hence the negation.
  jogShuttleIsHidden_ = !defaults().boolForKey(QStringLiteral("ShowJogShuttle"));
  step(QStringLiteral("jogShuttleIsHidden"));

  // The watch of the Actions and logo folders starts again, replacing the initialiser's.
  subscribeToFolderChanges();

  logWindow_ = std::make_unique<LogWindow>();
  step(QStringLiteral("disableWrappingInLogTextView"));

  // Menu items of absent features (scheduling, randomize, nodes) are hidden by the menus'
  // builder (ApplicationMenus), which titles the jog/shuttle item from jogShuttleIsHidden.

  if (environment_.startTimers) {
    // The timer's block holds only the weak pointer, so a tick that comes late finds no delegate
    // instead of a destroyed one.
    std::weak_ptr<ApplicationDelegate*> weak = self_;
    performanceTimer_ = DispatchTimer::create(DispatchQueue::main(), std::chrono::seconds(1),
                                              std::chrono::milliseconds(500), [weak] {
                                                if (auto self = weak.lock(); self && *self) (*self)->updatePerformanceLevels();
                                              });
  }
  switcherRouting_->observeDefaults();
  step(QStringLiteral("observeSwitcherDefaults"));
  if (performanceTimer_) {
    performanceTimer_->start(std::chrono::seconds(1));
    step(QStringLiteral("performanceTimer"));
  }

  // Closing the window clears the setting that the next line reads, so a closed log window stays
  // closed at the next launch.
  logWindow_->setCloseButtonHandler([this] { defaults().setBool(QStringLiteral("showLogWindow"), false); });
  if (defaults().boolForKey(QStringLiteral("showLogWindow"))) logWindow_->orderFront();
  step(QStringLiteral("logWindow"));

  updateVideoPlayerDescription();
  step(QStringLiteral("updateVideoPlayerDescription"));

  // applicationWillTerminate stored this setting, so the inspector comes back if it was visible at
  // the last quit.
  if (defaults().boolForKey(QStringLiteral("ShowInspector"))) clipInspectorWindowController_->showWindow();

  timeInformations_ = environment_.startTimers ? std::make_unique<TimeInformations>()
                                               : std::make_unique<TimeInformations>(false, [] { return QDateTime::currentDateTime(); });
  step(QStringLiteral("TimeInformations"));
}

// Answers false only when the agreement is declined. By then no file has been opened and no first
// document queued, so the caller can end the program directly.
bool ApplicationDelegate::finishLaunching(const QStringList& filesToOpen) {
  applicationWillFinishLaunching();
  // The end-user agreement runs before any document opens, unless the program runs in the
  // background; declined, the program ends with status 0. Then the contact-support window
  // controller is made and the latest-version check starts.
  if (!environment_.backgroundOnly.value_or(VarnokApplication::applicationIsBackgroundOnly()) &&
      environment_.displayAndAcceptLicenseIfNeeded) {
    const bool accepted = environment_.displayAndAcceptLicenseIfNeeded();
    step(QStringLiteral("displayAndAcceptLicenseIfNeeded"));
    if (!accepted) return false;
  }
  if (environment_.finishLaunchingApplicationObject) environment_.finishLaunchingApplicationObject();
  // Files open before applicationDidFinishLaunching queues its block, so openNewDocumentIfNeeded
  // already finds their documents and adds no untitled one.
  if (!filesToOpen.isEmpty()) openFiles(filesToOpen);
  applicationDidFinishLaunching();
  return true;
}

void ApplicationDelegate::applicationWillFinishLaunching() {
  const QString version = environment_.bundleShortVersion.value_or(VarnokApplication::applicationBundleVersion());
  // A version of 2.1 gives "STARTED v.2.1"; without a version the "v." goes too, leaving just the
  // spaces around it.
  log().logMessage(kStartBanner.arg(version.isEmpty() ? QString() : QStringLiteral("v.") + version),
                   VNKLogLevelInformation, false);
  step(QStringLiteral("applicationWillFinishLaunching"));
  setMenuItemTitlesForApplicationWithName(kApplicationName);
}

void ApplicationDelegate::applicationDidFinishLaunching() {
  // The crash reporter is configured and started here once it lands.
  std::weak_ptr<ApplicationDelegate*> weak = self_;
  // Queued rather than called, so the resume question and the first document come from the main
  // queue after finishLaunching has done its work.
  DispatchQueue::main().async([weak] {
    if (auto self = weak.lock(); self && *self) {
      // A resumed playlist is the document that opens; the untitled one only without any.
      (*self)->offerToResumePlayback();
      (*self)->openNewDocumentIfNeeded();
    }
  });
}

// Makes an untitled playlist only when no document is open, whether from a file or a resumed
// record. A failure is logged, and the program runs on without a document.
void ApplicationDelegate::openNewDocumentIfNeeded() {
  if (documentController_->documents().empty()) {
    QString error;
    if (!documentController_->openUntitledDocumentAndDisplay(true, &error))
      log().logMessage(QStringLiteral("Could not open a new playlist: %1").arg(error), VNKLogLevelError, true);
  }
  step(QStringLiteral("openNewDocumentIfNeeded"));
}

// Playlist files open at once, each through the document controller, while media files are
// collected and go together into one untitled playlist in the order given. For example, one
// playlist and two playable clips give two documents. A path that is neither is logged and
// skipped; it does not stop the rest.
void ApplicationDelegate::openFiles(const QStringList& paths) {
  PlaylistDocument::Items media;
  for (const QString& path : paths) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QString extension = QFileInfo(absolute).suffix().toLower();
    // Only the part after the last dot counts, in any case: "show.v2.XPLS" is taken as xpls.
    if (std::find(std::begin(kPlaylistExtensions), std::end(kPlaylistExtensions), extension) != std::end(kPlaylistExtensions)) {
      QString error;
      if (!documentController_->openDocumentWithContentsOfURL(QUrl::fromLocalFile(absolute), true, &error))
        log().logMessage(QStringLiteral("Could not open \"%1\": %2").arg(absolute, error), VNKLogLevelError, true);
    } else if (QFileInfo(absolute).isFile() && VNKEngineBase::canPlayItemWithURL(QUrl::fromLocalFile(absolute))) {
      media.push_back(PlaylistItem::createWithMediaFilePath(absolute));
    } else {
      log().logMessage(QStringLiteral("\"%1\" is not a file that can be played").arg(absolute), VNKLogLevelError, true);
    }
  }
  // With playlists only, no empty untitled document is made.
  if (media.empty()) return;
  QString error;
  std::shared_ptr<DocumentBase> document = documentController_->openUntitledDocumentAndDisplay(true, &error);
  if (auto* playlist = dynamic_cast<PlaylistDocument*>(document.get())) {
    // As a playlist file's reader does: the list without undo, then its start times, rows and
    // validation.
    playlist->undoManager()->disableUndoRegistration();
    playlist->addClips(media);
    // Pairs with the call that turned registration off before the clips were added; without it the
    // operator's later edits could not be undone.
    playlist->undoManager()->enableUndoRegistration();
    playlist->validateUnvalidatedPlaylistItems();
    // The clips came from the launch and not from an edit, so the new document starts out as
    // unchanged.
    playlist->updateChangeCount(DocumentBase::ChangeCleared);
  }
}

void ApplicationDelegate::setMenuItemTitlesForApplicationWithName(const QString& name) {
  // The keys name the menu commands; the whole table is replaced, so calling again with another
  // name leaves no old title.
  menuTitles_ = {{QStringLiteral("hide"), QStringLiteral("Hide %1").arg(name)},
                 {QStringLiteral("terminate"), QStringLiteral("Quit %1").arg(name)},
                 {QStringLiteral("about"), QStringLiteral("About %1...").arg(name)},
                 {QStringLiteral("help"), QStringLiteral("%1 Help").arg(name)}};
  step(QStringLiteral("setMenuItemTitlesForApplicationWithName"));
}

// Quitting.

void ApplicationDelegate::terminate() {
  // A quit takes two stages, as the review of unsaved documents may answer later. The pending flag
  // drops further requests during the review, and the approved flag, which stays set, keeps the
  // shutdown from running twice.
  if (terminationPending_ || terminationApproved_) return;
  terminationPending_ = true;
  documentController_->reviewUnsavedDocuments(true, [this](bool didReviewAll) {
    // The flag may have been cleared during the review by
    // replyToApplicationShouldTerminate(false); the quit is then given up even if every document
    // was reviewed.
    if (!didReviewAll || !terminationPending_) {
      terminationPending_ = false;
      return;
    }
    terminationPending_ = false;
    // Both flags are false at this point, so after a cancel the operator can ask to quit again.
    if (applicationShouldTerminate() == TerminateReply::Cancel) return;
    terminationApproved_ = true;
    applicationWillTerminate();
    // Comes last: the settings are saved and the players stopped while the event loop still
    // exists.
    environment_.endEventLoop();
  });
}

ApplicationDelegate::TerminateReply ApplicationDelegate::applicationShouldTerminate() {
  step(QStringLiteral("applicationShouldTerminate"));
  // Once the document controller is already quitting, the playback question is not asked.
  if (documentController_->isQuitting()) return TerminateReply::Now;
  // The operator is asked only if playback would be interrupted; with nothing playing the quit
  // goes through silently.
  if (documentController_->playbackWouldBeInterrupted() && !documentController_->confirmInterruptingPlayback())
    return TerminateReply::Cancel;
  return TerminateReply::Now;
}

// Shuts down while all objects still exist: output ends before the engines are released, and the
// settings are written before the resume record is erased. The notice comes last, when the players
// have already let go of their engines.
void ApplicationDelegate::applicationWillTerminate() {
  log().logMessage(kStopBanner, VNKLogLevelInformation, false);
  if (DevicePlaybackController* player = defaultPlayer()) player->endOutput();
  for (const auto& player : players_) player->stopUsingEngine();
  // An inspector whose window was never loaded counts as hidden; awakeFromNib reads the value at
  // the next launch.
  defaults().setBool(QStringLiteral("ShowInspector"),
                     clipInspectorWindowController_->isWindowLoaded() && clipInspectorWindowController_->isWindowVisible());
  defaults().synchronize();
  // A quit stops playback on purpose: nothing is left to resume at the next launch.
  ResumePlaybackCache::shared().erase(resumePlaybackCacheFilePath_);
  // The process must not end before the erase is done: a record left on disk would make the next
  // launch offer to resume.
  ResumePlaybackCache::shared().waitUntilDone();
  step(QStringLiteral("applicationWillTerminate"));
  // The process-wide notice, where the engine's device host waits for it to release itself.
  NotificationCenter::defaultCenter().post(kApplicationWillTerminateNotification, QCoreApplication::instance());
}

bool ApplicationDelegate::isQuitting() const { return documentController_->isQuitting(); }

// Only a refusal acts here: it clears the pending flag, and the review's callback then gives up.
// An agreement changes nothing, as that callback carries the quit on.
void ApplicationDelegate::replyToApplicationShouldTerminate(bool shouldTerminate) {
  if (!shouldTerminate) terminationPending_ = false;
}

// Start times from another program: "PlaylistFileURLPath" names the document, "StartDateTime" is a
// date, an ISO 8601 text or seconds since 1970. Any program of the session may send it: a value
// that is not a time in range is refused whole, with a log line.
void ApplicationDelegate::updatePlaylistItemsRelativeStartTimesNotification(const QVariantMap& userInfo) {
  QString refusal;
  // One parser takes all accepted forms of the value; on failure it gives the reason that goes
  // into the log line.
  const std::optional<QDateTime> start = startDateTimeFromValue(userInfo.value(QStringLiteral("StartDateTime")), &refusal);
  if (!start) {
    log().logMessage(QStringLiteral("Start time notification refused: %1").arg(refusal), VNKLogLevelWarning, false);
    return;
  }
  setLastOpenedPlaylistWithKLDTInfo(userInfo);
  const QString path = userInfo.value(QStringLiteral("PlaylistFileURLPath")).toString();
  const QDateTime date = *start;
  for (const auto& document : documentController_->documents()) {
    auto* playlist = dynamic_cast<PlaylistDocument*>(document.get());
    // A start time the operator set by hand wins over one sent by another program.
    if (!playlist || playlist->manuallySetStartTimeOffset()) continue;
    // The path must match exactly. An unsaved playlist has an empty local path, so without the
    // first test a notice lacking a path would move its start time.
    if (!path.isEmpty() && path == playlist->fileURL().toLocalFile()) playlist->setStartTimeOffsetDate(date);
  }
}

QString ApplicationDelegate::crashReportApplicationLog() const {
  const QVariant players = defaults().objectForKey(QStringLiteral("newV3Players"));
  QString description;
  // The temporary debug stream writes the nested settings as text into the string and ends with
  // this statement, before the string is used.
  QDebug(&description).noquote() << players;
  return QStringLiteral("\nOutput: %1").arg(description);
}

// Players.

void ApplicationDelegate::buildVideoPlayersArray() {
  // Saved settings give one player for each entry. Without any, a single player is made, matched
  // to the devices present and saved, so that the next launch takes the first way.
  const QVariantList saved = defaults().arrayForKey(QStringLiteral("newV3Players"));
  const bool enableSMARTPlayout = defaults().boolForKey(QStringLiteral("enableSmartPlayoutEngine"));
  if (!saved.isEmpty()) {
    for (const QVariant& entry : saved) {
      // The hardware check stands after the setting, so it and its warning are skipped when SMART
      // playout is off.
      players_.push_back(environment_.makePlayer(entry.toMap(), enableSMARTPlayout && checkForHardwareCompatibilityAndWarnTheUser()));
      // Posted after each player is added, so an observer sees the list grow one by one.
      notificationCenter().post(kPlayersArrayDidChangeNotification, nullptr);
    }
    return;
  }
  std::unique_ptr<DevicePlaybackController> player = environment_.makePlayer(std::nullopt, enableSMARTPlayout);
  const QList<std::shared_ptr<VNKVideoOutput>> outputs = environment_.availableOutputs();
  // The loop does not stop at a match: with two outputs of this type, the later one is selected
  // last.
  for (const auto& output : outputs) {
    if (output && output->deviceType() == VNKDeviceTypeKLDV) player->selectOutputDevice(output);
  }
  // Without a device the operator is told, but the player is still added below, so defaultPlayer
  // has something to give.
  if (outputs.isEmpty()) {
    environment_.beep();
    AlertRequest alert;
    alert.messageText = QStringLiteral("No device found !");
    alert.informativeText = QStringLiteral("Please make sure at least one video device is connected and turned on.");
    alert.buttons = {QStringLiteral("OK")};
    alert.style = AlertRequest::Style::Critical;
    if (environment_.alertPresenter) environment_.alertPresenter->runModal(alert);
  }
  players_.push_back(std::move(player));
  notificationCenter().post(kPlayersArrayDidChangeNotification, nullptr);
  // Must follow the push into players_, since it saves the first player of that list.
  saveVideoPlayerToUserDefaults();
}

PlaybackController* ApplicationDelegate::videoPlayer() { return defaultPlayer(); }

// The pointer stays owned by players_; it is null before awakeFromNib has built the list.
DevicePlaybackController* ApplicationDelegate::defaultPlayer() const {
  return players_.empty() ? nullptr : players_.front().get();
}

DevicePlaybackController* ApplicationDelegate::devicePlaybackControllerWithUniqueID(const QString& uniqueID) const {
  (void)uniqueID;
  return defaultPlayer();
}

void ApplicationDelegate::saveVideoPlayerToUserDefaults() {
  DevicePlaybackController* player = defaultPlayer();
  if (!player) return;
  // The stored list is read back and only its first entry replaced, so the settings of further
  // saved players are kept.
  QVariantList saved = defaults().arrayForKey(QStringLiteral("newV3Players"));
  if (saved.isEmpty()) {
    saved.append(player->settings());
  } else {
    saved[0] = player->settings();
  }
  defaults().setObject(QStringLiteral("newV3Players"), saved);
  defaults().synchronize();
}

// The preferences window calls this through its services. It has the open playlists checked for
// missing clips again, then refreshes the player's description and the inspector.
void ApplicationDelegate::playerSettingsDidChange() {
  checkForMissingClipsOnAllDocuments();
  updateVideoPlayerDescription();
  clipInspectorWindowController_->updateContents();
}

void ApplicationDelegate::checkForMissingClipsOnAllDocuments() {
  for (const auto& document : documentController_->documents()) {
    auto* playlist = dynamic_cast<PlaylistDocument*>(document.get());
    // Documents that are not playlists, or have no window yet, are passed over; the check itself
    // is a hook and may be empty.
    PlaylistWindowControllerProtocol* window = playlist ? playlist->playlistWindowController() : nullptr;
    if (window && windowServices_.checkForMissingClips) windowServices_.checkForMissingClips(*window);
  }
}

void ApplicationDelegate::updateVideoPlayerDescription() {
  // The log window gets the description even with no document open; the loop below then tells each
  // playlist window.
  updateVideoPlayerDescriptionInLogWindow();
  for (const auto& document : documentController_->documents()) {
    auto* playlist = dynamic_cast<PlaylistDocument*>(document.get());
    PlaylistWindowControllerProtocol* window = playlist ? playlist->playlistWindowController() : nullptr;
    if (window && windowServices_.videoPlayerSettingsDidChange) windowServices_.videoPlayerSettingsDidChange(*window);
  }
}

void ApplicationDelegate::updateVideoPlayerDescriptionInLogWindow() {
  DevicePlaybackController* player = defaultPlayer();
  // Either may be missing: there is no player before buildVideoPlayersArray and no log window
  // before awakeFromNib makes it.
  if (player && logWindow_) logWindow_->setPlayerDescription(player->playerFormatDescription());
}

void ApplicationDelegate::showClipInspector(int paneIdentifier) {
  clipInspectorWindowController_->showWindow();
  clipInspectorWindowController_->selectPaneWithIdentifier(paneIdentifier);
}

// Windows.

PlaylistWindowControllerProtocol* ApplicationDelegate::frontWindowController() const {
  // The first window controller stands for the document. The answer is null without a current
  // document, without a window, or when the window is not a playlist's.
  std::shared_ptr<DocumentBase> front = documentController_->currentDocument();
  if (!front || front->windowControllers().empty()) return nullptr;
  return dynamic_cast<PlaylistWindowControllerProtocol*>(front->windowControllers().front().get());
}

std::vector<PlaylistWindowControllerProtocol*> ApplicationDelegate::allWindowControllers() const {
  // Without the hook every window is taken to use the default player, so at most one window, the
  // frontmost, is returned.
  return oneWindowPerPlayer(documentController_->documents(), [this](PlaylistWindowControllerProtocol& window) -> const void* {
    return windowServices_.videoPlayerOfWindow ? windowServices_.videoPlayerOfWindow(window) : defaultPlayer();
  });
}

// Keeps the first window met for each player. If the documents A, B and C play on players 1, 1 and
// 2, the windows of A and C come back, in that order. The look-up is a plain search, fine for the
// few players a machine has.
std::vector<PlaylistWindowControllerProtocol*> ApplicationDelegate::oneWindowPerPlayer(
    const std::vector<std::shared_ptr<DocumentBase>>& documents,
    const std::function<const void*(PlaylistWindowControllerProtocol&)>& playerOfWindow) {
  std::vector<PlaylistWindowControllerProtocol*> windows;
  std::vector<const void*> players;
  for (const auto& document : documents) {
    if (!document || document->windowControllers().empty()) continue;
    auto* window = dynamic_cast<PlaylistWindowControllerProtocol*>(document->windowControllers().front().get());
    if (!window) continue;
    // A null player is a key like the others: without a look-up function only the first playlist
    // window is kept.
    const void* player = playerOfWindow ? playerOfWindow(*window) : nullptr;
    if (std::find(players.begin(), players.end(), player) != players.end()) continue;
    players.push_back(player);
    windows.push_back(window);
  }
  return windows;
}

// The documents are listed front to back and showing a document's windows brings it to the
// front, so the back document is the one after the current in turn: each switch shows the one
// shown longest ago, and every open document comes round.
bool ApplicationDelegate::switchToNextOpenDocument() {
  // A modal window has to be answered first, so a GPI request to switch is refused while one is
  // up.
  if (environment_.modalWindowIsUp && environment_.modalWindowIsUp()) return false;
  const std::vector<std::shared_ptr<DocumentBase>> documents = documentController_->documents();
  if (documents.empty()) return false;
  const std::shared_ptr<DocumentBase> current = documentController_->currentDocument();
  if (!current || std::find(documents.begin(), documents.end(), current) == documents.end()) return false;
  // From A, B, C the switch shows C, giving C, A, B; the next shows B, then A. A single document
  // is shown again and still answers true.
  const std::shared_ptr<DocumentBase> next = documents.back();
  next->showWindows();
  // Updates the document order at once; the next switch picks the back document from it.
  documentController_->noteDocumentBecameFront(next.get());
  return true;
}

// The resume-playback cache.

void ApplicationDelegate::initializeResumePlaybackCacheFilePath() {
  // A directory from the environment is used as it is; otherwise the folder is named after the
  // bundle identifier inside the user's cache location.
  cacheDirectoryPath_ = environment_.cacheDirectoryPath;
  if (cacheDirectoryPath_.isEmpty()) {
    cacheDirectoryPath_ = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + u'/' +
                          QString::fromUtf8(CaldraneBundleInfo::kBundleIdentifier);
  }
  QDir().mkpath(cacheDirectoryPath_);
  // A fresh identifier for each run keeps its record apart from those left by earlier runs, which
  // offerToResumePlayback looks for.
  resumePlaybackCacheFilePath_ = cacheDirectoryPath_ + u'/' +
                                 QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".plist");
}

// Goes through the listed records, opens the playlist each one names and starts it at the stored
// clip and position. A record is removed even when it cannot be read or its playlist does not
// open, so it is not offered again at the next launch.
void ApplicationDelegate::resumePlayback() {
  const QDir folder(cacheDirectoryPath_);
  for (const QString& name : folder.entryList(QDir::Files, QDir::Unsorted)) {
    const QString path = folder.filePath(name);
    QFile file(path);
    QVariant value;
    if (file.open(QIODevice::ReadOnly) && PropertyList::propertyListWithData(file.readAll(), &value, nullptr) &&
        value.typeId() == QMetaType::QVariantMap) {
      const QVariantMap entry = value.toMap();
      const QString documentPath = PropertyList::stringOrEmptyForKey(entry, QStringLiteral("documentPath"));
      std::shared_ptr<DocumentBase> document =
          documentPath.isEmpty() ? nullptr : documentController_->openDocumentWithContentsOfURL(QUrl::fromLocalFile(documentPath), true);
      // Without a path or after a failed open the document is null, and so is the cast: nothing
      // plays and nothing is logged as resumed.
      if (auto* playlist = dynamic_cast<PlaylistDocument*>(document.get())) {
        // The last argument is the fallback: a record without a position starts its clip from the
        // beginning.
        playClipOnceValidated(playlist, PropertyList::intForKey(entry, QStringLiteral("itemIndex")),
                              PropertyList::realForKey(entry, QStringLiteral("itemPosition"), 0));
        writeStringToAsRunLog(QStringLiteral("RESUME PLAYBACK"), QString(), false, false);
        log().logMessage(QStringLiteral("Resuming playback"), VNKLogLevelInformation, false);
      }
    }
    // Closed before it is removed, since some systems do not delete a file that is still open.
    file.close();
    if (!QFile::remove(path) && environment_.alertPresenter) {
      AlertRequest alert;
      alert.messageText = QStringLiteral("The file \"%1\" could not be removed.").arg(name);
      alert.informativeText = file.errorString();
      alert.buttons = {QStringLiteral("OK")};
      environment_.alertPresenter->runModal(alert);
    }
  }
}

void ApplicationDelegate::playClipOnceValidated(PlaylistDocument* playlist, int index, double position) {
  std::weak_ptr<ApplicationDelegate*> weak = self_;
  // Holds a plain pointer to the playlist. It runs either at once or from a connection whose
  // context is that playlist, which ends along with it.
  const auto play = [weak, playlist, index, position] {
    auto self = weak.lock();
    if (!self || !*self || !(*self)->windowServices_.playClipAtIndex) return;
    if (PlaylistWindowControllerProtocol* window = playlist->playlistWindowController())
      (*self)->windowServices_.playClipAtIndex(*window, index, position);
  };
  // A document just opened is still validating its items: the clip plays once its answer is in,
  // as a clip the operator starts does.
  const PlaylistItem::Ptr item = index >= 0 ? playlist->playlistItemAtIndex(std::size_t(index)) : nullptr;
  // An index that gives no item also goes straight to the window, which decides what to do with
  // it.
  if (!item || item->validationStatus() != ValidationStatusNotYetValidated) {
    play();
    return;
  }
  // The handler has to undo its own connection, whose handle is known only once connect has
  // returned; both share it through this pointer.
  auto connection = std::make_shared<QMetaObject::Connection>();
  // A plain pointer on purpose: the connection belongs to the item, so a shared pointer in its
  // handler would keep the item alive for good.
  PlaylistItem* watched = item.get();
  *connection = QObject::connect(
      watched, &ObservableObject::valueChanged, playlist,
      [watched, connection, play](const QString& key) {
        // Other values of the item send the same signal, so the key is tested. The connection is
        // queued, so the status is read when the handler runs, not when the signal was sent.
        if (key != QLatin1String("validationStatus") || watched->validationStatus() == ValidationStatusNotYetValidated)
          return;
        // Disconnected before playing; otherwise a later validation of the same item would start
        // the clip again.
        QObject::disconnect(*connection);
        play();
      },
      Qt::QueuedConnection);
}

// Looks for records left by runs that did not quit normally. All of them are collected for
// removal, but only those whose playlist file still exists are named in the question. When there
// is nothing to name or nobody to ask, the records are removed without resuming.
void ApplicationDelegate::offerToResumePlayback() {
  const QDir folder(cacheDirectoryPath_);
  QStringList records;
  QStringList playlists;
  for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
    const QString path = folder.filePath(name);
    if (path == resumePlaybackCacheFilePath_) continue;  // this run's own
    // Listed before it is read, so a damaged record is cleared away too.
    records << path;
    QFile file(path);
    QVariant value;
    if (!file.open(QIODevice::ReadOnly) || !PropertyList::propertyListWithData(file.readAll(), &value, nullptr) ||
        value.typeId() != QMetaType::QVariantMap)
      continue;
    const QString documentPath = PropertyList::stringOrEmptyForKey(value.toMap(), QStringLiteral("documentPath"));
    // Only the last suffix is dropped from the name: "evening.v2.xpls" is shown as "evening.v2".
    if (!documentPath.isEmpty() && QFileInfo(documentPath).isFile())
      playlists << QStringLiteral("\"%1\"").arg(QFileInfo(documentPath).completeBaseName());
  }
  if (records.isEmpty()) return;
  if (!playlists.isEmpty() && environment_.alertPresenter) {
    AlertRequest alert;
    alert.messageText = QStringLiteral("Resume playback ?");
    alert.informativeText =
        QStringLiteral("Playback of %1 ended without being stopped. Do you want to resume it where it ended ?")
            .arg(playlists.join(QStringLiteral(", ")));
    alert.buttons = {QStringLiteral("Don't Resume"), QStringLiteral("Resume Playback")};
    // The answer is the button's index in the list above, so 1 means "Resume Playback"; any other
    // answer leads to the removal below.
    if (environment_.alertPresenter->runModal(alert) == 1) {
      // resumePlayback removes the records itself, so the loop below is skipped.
      resumePlayback();
      return;
    }
  }
  for (const QString& path : records) QFile::remove(path);
}

QString ApplicationDelegate::displayStringWithDate(const QDateTime& date) const {
  return QLocale().toString(date, QLocale::ShortFormat);
}

// The constructor turned grouping on in this locale: 1234567 becomes "1,234,567" with English
// settings.
QString ApplicationDelegate::formattedNumber(uint64_t number) { return memoryUsageLocale_.toString(qulonglong(number)); }

// The as-run entry, the log window and the load watch.

void ApplicationDelegate::writeStringToAsRunLog(const QString& text, const QString& documentName, bool isProblem,
                                                bool show) {
  // Every as-run line is an information line that the log window does not show.
  (void)isProblem;
  (void)show;
  log().logMessage(text, documentName, VNKLogLevelInformation, false);
}

// Builds one tab-separated line. The date format holds two tabs of its own, so the columns are
// mark, date, time, weekday, an empty one and the message. A lower level is more serious, so those
// below information get the "!" mark.
QString ApplicationDelegate::logWindowLine(const QString& message, int logLevel, const QDateTime& date) {
  QString line = logLevel < VNKLogLevelInformation ? QStringLiteral("!") : QString();
  line += QStringLiteral("\t%1\t").arg(QLocale().toString(date, kLogDateFormat));
  line += QStringLiteral("\t%1\r\n").arg(message);
  return line;
}

// The log window is a widget, so the line is added from the main queue, whichever thread logged
// it. The message is copied into the block.
void ApplicationDelegate::displayLogMessage(const QString& message, int logLevel) {
  std::weak_ptr<ApplicationDelegate*> weak = self_;
  DispatchQueue::main().async([weak, message, logLevel] {
    if (auto self = weak.lock(); self && *self) (*self)->appendLogWindowLine(message, logLevel);
  });
}

void ApplicationDelegate::appendLogWindowLine(const QString& message, int logLevel) {
  // Lines logged before awakeFromNib has made the window do not appear in it.
  if (!logWindow_) return;
  // The time shown is that of adding the line, which can be slightly later than the logging call.
  QString line = logWindowLine(message, logLevel, QDateTime::currentDateTime());
  // The 2 stands for the CR and LF that logWindowLine ends with; change both together.
  line.chop(2);  // the view's lines carry no line end
  logWindow_->appendLine(line);
  // A hidden window comes up only for lines more serious than information, and only if the setting
  // asks for it. It is ordered to the back, so it does not cover the playlist.
  if (!logWindow_->isVisible() && logLevel < VNKLogLevelInformation &&
      defaults().boolForKey(QStringLiteral("ShowLogWindowOnError"))) {
    logWindow_->orderBack();
  }
}

void ApplicationDelegate::showLogWindow() {
  if (logWindow_) logWindow_->orderFront();
  // Remembered even when there is no window yet, so that awakeFromNib opens it.
  defaults().setBool(QStringLiteral("showLogWindow"), true);
}

void ApplicationDelegate::logWindowCloseButtonPushed() {
  defaults().setBool(QStringLiteral("showLogWindow"), false);
  if (logWindow_) logWindow_->hide();
}

// Called each second by the performance timer. The monitor turns the player's ratios into messages
// for the log and into the meter values. With no player the ratios keep their initial values, and
// the messages are logged even without a log window.
void ApplicationDelegate::updatePerformanceLevels() {
  PerformanceMonitor::Ratios ratios;
  if (DevicePlaybackController* player = defaultPlayer()) {
    ratios.disk = player->diskPerformanceRatio();
    ratios.decompression = player->decompressionPerformanceRatio();
    ratios.rendering = player->renderingPerformanceRatio();
    ratios.transfer = player->transferPerformanceRatio();
    ratios.memory = player->memoryPerformanceRatio();
  }
  for (const PerformanceMonitor::Message& message : performanceMonitor_.update(ratios))
    log().logMessage(message.text, message.level, false);
  if (!logWindow_) return;
  for (int channel = 0; channel < PerformanceMonitor::ChannelCount; ++channel) {
    const auto which = PerformanceMonitor::Channel(channel);
    // The monitor's values are fractions and the meters take percent: 0.75 is shown as 75.
    logWindow_->setMeterValue(which, performanceMonitor_.value(which) * 100);
  }
}

// Helpers.

void ApplicationDelegate::step(const QString& name) {
  // Reports a point reached during start-up or shutdown. The hook gets this object even while the
  // constructor is still running, so it must not use members that are made after that step.
  if (environment_.trace) environment_.trace(name, *this);
}

UserDefaults& ApplicationDelegate::defaults() const {
  // A store from the environment replaces the process-wide one, and the two accessors below follow
  // the same rule. The code here goes through them, so one environment redirects all its settings,
  // notices and log lines.
  return environment_.defaults ? *environment_.defaults : UserDefaults::standardUserDefaults();
}

NotificationCenter& ApplicationDelegate::notificationCenter() const {
  return environment_.notificationCenter ? *environment_.notificationCenter : NotificationCenter::defaultCenter();
}

VNKLogController& ApplicationDelegate::log() const {
  return environment_.log ? *environment_.log : VNKLogController::sharedLogController();
}

// The switcher.

ATEMDeviceController* ApplicationDelegate::atemDeviceController() const {
  // Null before the constructor has made the routing and again once the destructor has ended it;
  // the preferences window has to allow for that.
  return switcherRouting_ ? switcherRouting_->atemDeviceController() : nullptr;
}

// Connecting and disconnecting need the routing, so call them only between its creation in the
// constructor and its reset in the destructor.
void ApplicationDelegate::connectATEMSwitcher() { switcherRouting_->connectATEMSwitcher(); }
void ApplicationDelegate::disconnectATEMSwitcher() { switcherRouting_->disconnectATEMSwitcher(); }

// The GPI box.

std::unique_ptr<GpiBus> ApplicationDelegate::makeUsbGpiBus() { return std::make_unique<HidapiGpiBus>(); }

GPIGlobalController* ApplicationDelegate::gpiGlobalController() const {
  // Tested because the preferences services may ask for the hub when the routing is already gone.
  return gpiRouting_ ? gpiRouting_->gpiGlobalController() : nullptr;
}

void ApplicationDelegate::tallyvoxDevicesListChanged() {
  // The GPI routing is made before the preferences controller, so a first device report may arrive
  // with no window to fill.
  if (preferencesWindowController_) preferencesWindowController_->fillTallyvoxPopUpButtons();
}

void ApplicationDelegate::setTallyvoxToStopped() {
  // The playback state may still change while the destructor runs, after the routing has gone; the
  // test here and in the two methods below covers that.
  if (gpiRouting_) gpiRouting_->setTallyvoxToStopped();
}

void ApplicationDelegate::setTallyvoxToPaused() {
  if (gpiRouting_) gpiRouting_->setTallyvoxToPaused();
}

void ApplicationDelegate::setTallyvoxToPlaying() {
  if (gpiRouting_) gpiRouting_->setTallyvoxToPlaying();
}

// -- MIDI --

void ApplicationDelegate::startLearningMIDINoteForWindowController(PlaylistWindowControllerProtocol* window) {
  // The window is kept here as well as in the service, because receivedMIDINote uses it to decide
  // where a note goes. The pointer does not own the window, so learning must be stopped before the
  // window is destroyed.
  midiLearningWindowController_ = window;
  midiService_->startLearningMIDINoteForWindowController(window);
}

void ApplicationDelegate::stopLearningMIDINoteForWindowController(PlaylistWindowControllerProtocol* window) {
  // Only the window that is learning ends the detour here; a late stop from another window leaves
  // it in place.
  if (midiLearningWindowController_ == window) midiLearningWindowController_ = nullptr;
  midiService_->stopLearningMIDINoteForWindowController(window);
}

void ApplicationDelegate::sendMIDINote(int32_t note, int32_t channel) { midiService_->sendMIDINote(note, channel); }

void ApplicationDelegate::setMIDINote(int32_t note, int32_t channel, int32_t controlIndex, int32_t controlPartIndex) {
  midiService_->setMIDINote(note, channel, controlIndex, controlPartIndex);
}

bool ApplicationDelegate::receivedMIDINote(int32_t note, int32_t channel) {
  // A learning window receives the notes even when another document is in front; otherwise the
  // current document's window does. False means that no window took the note.
  PlaylistWindowControllerProtocol* window =
      midiLearningWindowController_ ? midiLearningWindowController_ : currentDocumentWindowController();
  return window && window->receivedMIDINote(note, channel);
}
