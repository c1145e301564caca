#pragma once

#include "ATEMDeviceController.h"
#include "GPIDeviceController.h"
#include "ApplicationDelegateProtocol.h"
#include "ClipInspectorServices.h"
#include "PerformanceMonitor.h"
#include "VNKLogController.h"

#include <QDBusConnection>
#include <QList>
#include <QLocale>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ActionsController;
class AlertPresenter;
class CaldraneDocumentController;
class ClipInspectorWindowController;
class DevicePlaybackController;
class DispatchTimer;
class LogWindow;
class MidiService;
class NotificationCenter;
class PlaylistDocument;
class PlaylistWindowControllerProtocol;
class PowerAssertion;
class FolderWatcher;
class DocumentBase;
class GPIGlobalController;
class GPIRouting;
class GpiBus;
class WatchedFolders;
class PreferencesWindowController;
class PreferencesWindowView;
class Scheduler;
class StartTimeNotificationListener;
class SwitcherRouting;
class TimeInformationWindowController;
class TimeInformationWindowView;
class UserDefaults;
class VNKVideoOutput;

inline const QString kPlayersArrayDidChangeNotification = QStringLiteral("playersArrayDidChange");

// The application delegate: it brings the program's objects up in their order, builds the players,
// offers the shared services the windows and the playlist model ask for, shows the log window and
// watches the player's load, and runs the quit review with the document controller. Main thread,
// except `displayLogMessage`, which may be called on any thread.
class ApplicationDelegate : public ApplicationDelegateProtocol, public VNKLogControllerDelegate {
 public:
  // What the delegate takes from the world; tests replace any of it.
  struct Environment {
    UserDefaults* defaults = nullptr;                  // the standard defaults when null
    NotificationCenter* notificationCenter = nullptr;  // the default centre when null
    VNKLogController* log = nullptr;                   // the shared log when null
    AlertPresenter* alertPresenter = nullptr;          // alerts; none answers as dismissed
    // The outputs of the loaded device plug-ins.
    std::function<QList<std::shared_ptr<VNKVideoOutput>>()> availableOutputs;
    // A player for the settings (or none) and the engine flag.
    std::function<std::unique_ptr<DevicePlaybackController>(const std::optional<QVariantMap>&, bool)> makePlayer;
    std::function<void()> beep;          // the program: QApplication::beep
    std::function<void()> endEventLoop;  // ends the program's event loop
    // Each step of start-up and quit once it has done its work, with the delegate as it then is.
    std::function<void(const QString& step, ApplicationDelegate& delegate)> trace;
    std::optional<QDBusConnection> systemBus;   // the power assertion's
    std::optional<QDBusConnection> sessionBus;  // the start-time notification's
    std::optional<QString> bundleShortVersion;  // the program's version when not set
    QString cacheDirectoryPath;                 // "<XDG cache>/<bundle identifier>" when empty
    bool startTimers = true;  // the load watch and the time read-outs tick by themselves
    // The clip inspector's panel widgets (the program's); without them it runs headless.
    std::function<std::unique_ptr<ClipInspectorWindowView>(ClipInspectorWindowController&)> makeClipInspectorView;
    // The Timeline pane's preview of a media file; none previews nothing.
    VNKAssetPlayerLayerFactory makePreview;
    // The "Actions" folder beside the executable when empty.
    QString actionsFolderPath;
    // The actions controller's reload of its scripts, run on a change below the Actions folder.
    std::function<void()> loadActions;
    // The preferences window's widgets (the program's); without them it runs headless.
    std::function<std::unique_ptr<PreferencesWindowView>(PreferencesWindowController&)> makePreferencesView;
    // Whether the main (active) window is a playlist window; none counts as yes.
    std::function<bool()> mainWindowIsPlaylistWindow;
    // The end-user agreement check of the launch: whether the operator accepted (or had accepted)
    // the agreement. None checks nothing.
    std::function<bool()> displayAndAcceptLicenseIfNeeded;
    // The bundle's "LSBackgroundOnly": a background program runs no agreement check. The bundle's
    // value when not set.
    std::optional<bool> backgroundOnly;
    // The application object's own launch steps once the agreement is accepted (the contact-support
    // wizard, the version check), before any document opens. None does nothing.
    std::function<void()> finishLaunchingApplicationObject;
    // The switcher connection's surroundings (its discovery above all); the network protocol when
    // empty.
    ATEMDeviceControllerEnvironment switcher;
    // The bus the GPI hub watches for boxes; none: the USB bus (hidapi). A factory that answers
    // none finds no box.
    std::function<std::unique_ptr<GpiBus>()> makeGpiBus;
    // The GPI boxes' pulse scheduler and console; their defaults when empty.
    GPIDeviceControllerEnvironment gpiDevice;
    // Whether a modal window is up; none counts as no.
    std::function<bool()> modalWindowIsUp;
    // MIDI input and output; none opens no device.
    std::shared_ptr<MidiService> midiService;

    // The time read-outs' windows (the program's); without them the read-outs run headless.
    std::function<std::unique_ptr<TimeInformationWindowView>(TimeInformationWindowController&)> makeTimeInformationView;
  };

  // What the playlist windows do for the shell; the interface installs them. Without them a
  // window plays on the current player and the other requests do nothing.
  struct WindowServices {
    std::function<PlaybackController*(PlaylistWindowControllerProtocol&)> videoPlayerOfWindow;
    std::function<void(PlaylistWindowControllerProtocol&)> checkForMissingClips;
    std::function<void(PlaylistWindowControllerProtocol&)> videoPlayerSettingsDidChange;
    std::function<void(PlaylistWindowControllerProtocol&, int index, double position)> playClipAtIndex;
  };

  enum class TerminateReply { Cancel, Now };

  // The registered defaults, their keys in order, and the keys read without a registered value.
  static QVariantMap registeredDefaults();
  static QStringList registeredDefaultKeys();
  static QStringList keysReadWithoutDefault();
  // Registers the table (the class set-up, before the first delegate is made).
  static void registerDefaults(UserDefaults& defaults);

  // The initialiser's steps, in order.
  ApplicationDelegate();
  explicit ApplicationDelegate(Environment environment);
  ~ApplicationDelegate() override;
  ApplicationDelegate(const ApplicationDelegate&) = delete;
  ApplicationDelegate& operator=(const ApplicationDelegate&) = delete;

  // Set-up once the main window exists: the players first, the time read-outs last.
  void awakeFromNib();
  // The launch after the set-up: the banner and menu titles, the agreement check, the files to
  // open, then the untitled document once the launch has returned (queued on the main queue).
  // False when the operator declined the agreement: nothing opens and the program ends at once.
  bool finishLaunching(const QStringList& filesToOpen = {});
  void applicationWillFinishLaunching();
  void applicationDidFinishLaunching();
  // An untitled playlist when no document is open.
  void openNewDocumentIfNeeded();
  // Opens media files as one untitled playlist and playlist files as their documents.
  void openFiles(const QStringList& paths);
  // Where the window factory and the activation hook are installed.
  void setWindowServices(WindowServices services) { windowServices_ = std::move(services); }

  // Menu titles of the application menu for `name`, by action: "hide", "terminate", "about", "help".
  QMap<QString, QString> applicationMenuTitles() const { return menuTitles_; }
  void setMenuItemTitlesForApplicationWithName(const QString& name);

  // Quitting: the document review, then `applicationShouldTerminate`, then `applicationWillTerminate`
  // and the end of the event loop.
  void terminate();
  // Whether a quit has been let through (the application object then ends the loop).
  bool terminationApproved() const { return terminationApproved_; }
  TerminateReply applicationShouldTerminate();
  void applicationWillTerminate();

  // Start times from another program.
  void updatePlaylistItemsRelativeStartTimesNotification(const QVariantMap& userInfo);
  // The crash reporter's application log.
  QString crashReportApplicationLog() const;

  CaldraneDocumentController& documentController() const { return *documentController_; }
  AlertPresenter* alertPresenter() const { return environment_.alertPresenter; }
  PowerAssertion* powerAssertion() const { return powerAssertion_.get(); }
  StartTimeNotificationListener* startTimeNotificationListener() const { return startTimeListener_.get(); }

  // Players.
  void buildVideoPlayersArray();
  const std::vector<std::unique_ptr<DevicePlaybackController>>& devicePlaybackControllers() const { return players_; }
  DevicePlaybackController* defaultPlayer() const;
  DevicePlaybackController* devicePlaybackControllerWithUniqueID(const QString& uniqueID) const;
  // Writes the current player's settings as the first saved entry; the other saved players stay.
  void saveVideoPlayerToUserDefaults();
  void playerSettingsDidChange();
  void checkForMissingClipsOnAllDocuments();
  void updateVideoPlayerDescriptionInLogWindow();
  bool checkForHardwareCompatibilityAndWarnTheUser() const { return true; }

  // Windows: the first window of the front document; one window per player, front to back.
  PlaylistWindowControllerProtocol* frontWindowController() const;
  std::vector<PlaylistWindowControllerProtocol*> allWindowControllers() const;
  // For each document in order, its first window when that is a playlist window, unless a window
  // taken already drives the same player (`playerOfWindow`, compared only): at most one window per
  // player, the first document's.
  static std::vector<PlaylistWindowControllerProtocol*> oneWindowPerPlayer(
      const std::vector<std::shared_ptr<DocumentBase>>& documents,
      const std::function<const void*(PlaylistWindowControllerProtocol&)>& playerOfWindow);

  // The one clip inspector, made with the delegate. Shown at launch when "ShowInspector" is on.
  ClipInspectorWindowController* clipInspectorWindowController() const { return clipInspectorWindowController_.get(); }
  // Shows the inspector, then on the pane with that identifier (any other value keeps the pane).
  void showClipInspector(int paneIdentifier = -1);

  bool jogShuttleIsHidden() const override { return jogShuttleIsHidden_; }
  void setJogShuttleIsHidden(bool hidden) { jogShuttleIsHidden_ = hidden; }

  // Watched folders and overlay logos. Setting the folder restarts the watch and rescans it;
  // "LogoFilenamesDidChange" is posted with each new list, on the main thread.
  // The work is `WatchedFolders`'s (its header tells the notification's object and user info).
  QString logoFolderPath() const;
  void setLogoFolderPath(const QString& path);
  QStringList logoFilenames() const;
  void setLogoFilenames(const QStringList& names);
  QString defaultLogoFileName() const;
  // Stored under "defaultLogoName" and synchronised at once, also when unchanged.
  void setDefaultLogoFileName(const QString& name);
  void updateLogoFilenames();
  void subscribeToFolderChanges();
  void unsubscribeToFolderChanges();
  void registerForFSEventsAtPaths(const QStringList& paths);
  void unregisterForFSEvents();
  // One event record: "id", "path", "flag", "time".
  void addFileSystemEvent(const QVariantMap& event);
  // The folder of the action scripts.
  QString actionsFolderPath() const;
  // The action scripts of that folder, made and loaded with the delegate, loaded again on each
  // change below the folder.
  ActionsController* actionsController() const { return actionsController_.get(); }
  bool executeActionWithName(const QString& name, const QString& parameter) override;
  FolderWatcher* folderWatcher() const;

  // The switcher connection, made with the delegate, and the routing that is its delegate: the
  // triggers to the front window, the connection by the settings.
  ATEMDeviceController* atemDeviceController() const;
  SwitcherRouting* switcherRouting() const { return switcherRouting_.get(); }
  void connectATEMSwitcher();
  void disconnectATEMSwitcher();

  // The GPI box: the hub, made with the delegate, and the routing that is its delegate (inputs to
  // the windows, the tallies).
  GPIGlobalController* gpiGlobalController() const;
  GPIRouting* gpiRouting() const { return gpiRouting_.get(); }
  // A box came or went: the preferences fill their GPI pop-ups again.
  void tallyvoxDevicesListChanged();
  // Shows the windows of the document after the current one, wrapping; false while a modal
  // window is up, without documents, or when the current document is not among them.
  bool switchToNextOpenDocument();
  // MIDI: this program opens no MIDI device; each entry point does nothing.
  void setMIDIEnabled(bool enabled) { (void)enabled; }
  void midiDeviceListDidChange() {}
  void selectMIDISourceWithName(const QString& name) { (void)name; }
  void selectMIDIDestinationWithName(const QString& name) { (void)name; }
  void receivedMIDINote(int32_t note) { (void)note; }
  // The window entry points go to the MIDI service (the environment's, else one that opens no
  // device). A note the service receives goes to the learning window, else to the current
  // document's window; whether one took it.
  void startLearningMIDINoteForWindowController(PlaylistWindowControllerProtocol* window) override;
  void stopLearningMIDINoteForWindowController(PlaylistWindowControllerProtocol* window) override;
  void sendMIDINote(int32_t note, int32_t channel) override;
  void setMIDINote(int32_t note, int32_t channel, int32_t controlIndex, int32_t controlPartIndex) override;
  bool receivedMIDINote(int32_t note, int32_t channel);
  MidiService& midiService() const { return *midiService_; }

  // The preferences window, made with the delegate and kept for the run.
  PreferencesWindowController* preferencesWindowController() const { return preferencesWindowController_.get(); }

  // Menu commands.
  void showPreferences();
  void showLivePreferences();
  void showTimeInformation();
  void randomize();
  void findNextClip();
  void findPreviousClip();
  void nowPlaying();
  void showHideJogShuttleForAll();
  QString showHideJogShuttleMenuItemTitle() const;
  // The open time read-outs, in opening order; the list owns them. A read-out removes itself
  // when its window closes, which frees it.
  std::vector<TimeInformationWindowController*> timeInformationWindowControllers() const;
  void removeTimeInformationWindowController(TimeInformationWindowController* controller);
  void showSchedule();
  void openSchedule();
  void enableDisableScheduling();
  void reloadSchedule();
  void schedulerStatusDidChange(int status);
  QString enableSchedulingMenuItemTitle() const { return enableSchedulingMenuItemTitle_; }
  // The playlist window of the current document; none when the main window is not a playlist's.
  PlaylistWindowControllerProtocol* currentDocumentWindowController() const;
  // This program has no scheduler: every message to it does nothing, every question answers no.
  Scheduler* scheduler() const { return nullptr; }

  // The resume-playback cache.
  QString cacheDirectoryPath() const { return cacheDirectoryPath_; }
  void resumePlayback();
  // Plays the clip at `index` of the playlist's window from `position` once the clip has been
  // validated (at once when it has been, or when there is none).
  void playClipOnceValidated(PlaylistDocument* playlist, int index, double position);
  // At launch: records left by a run that ended while playing. When one names a playlist that is
  // there, the operator is asked whether to resume (resumePlayback); declined, or with nothing to
  // resume, the records are removed.
  void offerToResumePlayback();
  QString displayStringWithDate(const QDateTime& date) const;

  // The log window and the load watch. The window exists from the main window's set-up on.
  LogWindow& logWindow() const { return *logWindow_; }
  LogWindow* loadedLogWindow() const { return logWindow_.get(); }
  // The log window's line for a message at `date`: "!" below level 2, then TAB date TAB time TAB
  // weekday TAB TAB message CR LF.
  static QString logWindowLine(const QString& message, int logLevel, const QDateTime& date);
  void showLogWindow();
  void logWindowCloseButtonPushed();
  void updatePerformanceLevels();
  const PerformanceMonitor& performanceMonitor() const { return performanceMonitor_; }

  // ApplicationDelegateProtocol
  PlaybackController* videoPlayer() override;
  TimeInformations* timeInformations() override { return timeInformations_.get(); }
  void writeStringToAsRunLog(const QString& text, const QString& documentName, bool isProblem, bool show) override;
  bool isQuitting() const override;
  void replyToApplicationShouldTerminate(bool shouldTerminate) override;
  VNKLogControllerDelegate* logDelegate() override { return this; }
  // The GPI box's tallies, through the routing.
  void setTallyvoxToStopped() override;
  void setTallyvoxToPaused() override;
  void setTallyvoxToPlaying() override;
  void selectedOutputDeviceDidAppear() override {}
  void updateVideoPlayerDescription() override;
  QString formattedNumber(uint64_t number) override;
  QString resumePlaybackCacheFilePath() override { return resumePlaybackCacheFilePath_; }

  // VNKLogControllerDelegate: any thread; the line is added on the main queue.
  void displayLogMessage(const QString& message, int logLevel) override;

 private:
  void step(const QString& name);
  UserDefaults& defaults() const;
  NotificationCenter& notificationCenter() const;
  VNKLogController& log() const;
  void appendLogWindowLine(const QString& message, int logLevel);
  void initializeResumePlaybackCacheFilePath();
  // The USB bus of the GPI boxes.
  static std::unique_ptr<GpiBus> makeUsbGpiBus();

  Environment environment_;
  WindowServices windowServices_;
  std::unique_ptr<CaldraneDocumentController> documentController_;
  std::unique_ptr<StartTimeNotificationListener> startTimeListener_;
  std::unique_ptr<PowerAssertion> powerAssertion_;
  std::vector<std::unique_ptr<DevicePlaybackController>> players_;
  std::unique_ptr<LogWindow> logWindow_;
  std::unique_ptr<ClipInspectorWindowController> clipInspectorWindowController_;
  // Watched folders and logos.
  std::unique_ptr<ActionsController> actionsController_;
  std::unique_ptr<WatchedFolders> watchedFolders_;

  // Preferences.
  std::unique_ptr<PreferencesWindowController> preferencesWindowController_;
  // The switcher.
  std::unique_ptr<SwitcherRouting> switcherRouting_;
  // The GPI box: the bus outlives the hub on it.
  std::unique_ptr<GpiBus> gpiBus_;
  std::unique_ptr<GPIRouting> gpiRouting_;

  // Menus.
  QString enableSchedulingMenuItemTitle_ = QStringLiteral("Enable Scheduling");

  std::unique_ptr<TimeInformations> timeInformations_;
  // The open time read-outs; they go before the time information they follow.
  std::vector<std::unique_ptr<TimeInformationWindowController>> timeInformationWindowControllers_;
  std::shared_ptr<DispatchTimer> performanceTimer_;
  PerformanceMonitor performanceMonitor_;
  QLocale memoryUsageLocale_;
  QString cacheDirectoryPath_;
  QString resumePlaybackCacheFilePath_;
  QMap<QString, QString> menuTitles_;
  bool jogShuttleIsHidden_ = true;
  bool terminationPending_ = false;
  bool terminationApproved_ = false;
  // Queued log-window lines check it: the delegate may be gone when they run.
  std::shared_ptr<ApplicationDelegate*> self_;
  // MIDI: the service and the window learning a note (until it stops learning).
  std::shared_ptr<MidiService> midiService_;
  PlaylistWindowControllerProtocol* midiLearningWindowController_ = nullptr;
};
