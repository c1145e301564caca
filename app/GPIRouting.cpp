/*
 * Turns the input edges of one GPI box into playlist-window operations, and the player's state
 * into levels on that box's outputs. The hub reports an edge to the delegate method, which drops
 * other serial numbers and goes by the usage setting either to the remote-control table or to the
 * switcher's start and stop. The input path reads a cached snapshot of the settings, which
 * observers mark stale through an atomic flag; the tally path reads its output numbers from the
 * defaults at each call. The hub is made last and torn down first, because it can report during
 * both.
 */
#include "GPIRouting.h"

#include "PlaylistWindowControllerProtocol.h"
#include "UserDefaults.h"
#include "VNKLogController.h"

namespace {

const QString kSerialNumberKey = QStringLiteral("TallyvoxSerialNumber");
const QString kUsageKey = QStringLiteral("TallyvoxUsage");
const QString kTriggerAllDocumentsKey = QStringLiteral("TallyvoxTriggerAllDocuments");
const QString kPausedOutputKey = QStringLiteral("TallyvoxPausedOutputIndex");
const QString kPlayingOutputKey = QStringLiteral("TallyvoxPlayingOutputIndex");

// These are the stored values of the usage setting, so renumbering them would change what saved
// settings mean. With any other value the box's inputs do nothing.
enum Usage : qint64 { UsageRemoteControl = 0, UsageSwitcher = 1 };

}  // namespace

const std::array<GPIRouting::RemoteAction, 13>& GPIRouting::remoteActions() {
  using W = PlaylistWindowControllerProtocol;
  // A row's position is also its index in InputSettings::inputs, so both arrays must keep the same
  // size and order.
  static const std::array<RemoteAction, 13> table{{
      {"TallyvoxCueSelectedClipInputIndex", "Tallyvox CUE Selected clip", Target::Windows, &W::gpiCueSelectedClip},
      {"TallyvoxPlaySelectedClipInputIndex", "Tallyvox - PLAY Selected clip", Target::Windows, &W::gpiPlaySelectedClip},
      {"TallyvoxReCueCurrentClipInputIndex", "Tallyvox - RE-CUE Current clip", Target::Windows, &W::gpiReCueCurrentClip},
      {"TallyvoxRePlayCurrentClipInputIndex", "Tallyvox - RE-PLAY Current clip", Target::Windows, &W::gpiRePlayCurrentClip},
      {"TallyvoxCueNextClipInputIndex", "Tallyvox - CUE Next clip", Target::Windows, &W::gpiCueNextClip},
      {"TallyvoxPlayNextClipInputIndex", "Tallyvox - PLAY Next clip", Target::Windows, &W::gpiPlayNextClip},
      {"TallyvoxSpaceBarInputIndex", "Tallyvox - PRESS Space bar", Target::Windows, &W::gpiSpaceBar},
      {"TallyvoxStopInputIndex", "Tallyvox - STOP Playback", Target::Windows, &W::gpiStop},
      {"TallyvoxPauseInputIndex", "Tallyvox - PAUSE Playback", Target::Windows, &W::gpiPause},
      {"TallyvoxReleasePauseInputIndex", "Tallyvox - RELEASE PAUSE Playback", Target::Windows, &W::gpiReleasePause},
      {"TallyvoxSwitchPlaylistActionInputIndex", "Tallyvox - Switch playlist", Target::SwitchPlaylist, nullptr},
      {"TallyvoxSelectPreviousClipInputIndex", "Tallyvox - Select previous clip", Target::FrontWindow,
       &W::gpiSelectPreviousClip},
      {"TallyvoxSelectNextClipInputIndex", "Tallyvox - Select next clip", Target::FrontWindow, &W::gpiSelectNextClip},
  }};
  return table;
}

GPIRouting::GPIRouting(Environment environment) : environment_(std::move(environment)) {
  // Filled in here so that log() can call it without a test.
  if (!environment_.technicalLog) {
    environment_.technicalLog = [](const QString& message, int level, bool show) {
      VNKLogController::sharedLogController().logMessage(message, level, show);
    };
  }
  // The observers only raise the flag and leave the snapshot alone, since they may run on another
  // thread. The two output keys need no observer, as setTallies() reads them afresh.
  for (const QString& key : {kSerialNumberKey, kUsageKey, kTriggerAllDocumentsKey}) {
    observers_.push_back(defaults().addObserver(key, [this](const QString&, const QVariant&) { inputSettingsChanged_ = true; }));
  }
  for (const RemoteAction& action : remoteActions()) {
    observers_.push_back(defaults().addObserver(QString::fromLatin1(action.setting),
                                                [this](const QString&, const QVariant&) { inputSettingsChanged_ = true; }));
  }
  GPIGlobalController::Environment hub;
  hub.bus = environment_.bus;
  hub.device = environment_.device;
  // Boxes already on the bus are reported while the hub is made.
  hub.delegate = this;
  hub_ = std::make_unique<GPIGlobalController>(std::move(hub));
}

GPIRouting::~GPIRouting() {
  // The hub goes first; its last reports find no delegate.
  hub_->setDelegate(nullptr);
  hub_.reset();
  // The observers capture this, so they must be gone before the object is.
  for (const quint64 token : observers_) defaults().removeObserver(token);
}

// Returns a reference to the one snapshot, refreshed in place. The flag starts true, so the first
// call reads the defaults; later calls read them only after a change.
const GPIRouting::InputSettings& GPIRouting::inputSettings() {
  // Cleared before reading, so a change made meanwhile is read at the next edge.
  if (inputSettingsChanged_.exchange(false)) {
    UserDefaults& store = defaults();
    inputSettings_.serialNumber = store.stringForKey(kSerialNumberKey);
    inputSettings_.usage = store.integerForKey(kUsageKey);
    inputSettings_.triggerAllDocuments = store.boolForKey(kTriggerAllDocumentsKey);
    for (std::size_t row = 0; row < inputSettings_.inputs.size(); ++row)
      inputSettings_.inputs[row] = store.integerForKey(QString::fromLatin1(remoteActions()[row].setting));
  }
  return inputSettings_;
}

UserDefaults& GPIRouting::defaults() const {
  return environment_.defaults ? *environment_.defaults : UserDefaults::standardUserDefaults();
}

void GPIRouting::log(const QString& message) const { environment_.technicalLog(message, VNKLogLevelInformation, false); }

GPIDeviceController* GPIRouting::findCurrentTallyvoxDevice() const {
  // hub_ is still null while the hub's constructor runs, and a box reported then can lead back
  // here through devicesListChanged.
  if (!hub_) return nullptr;
  return hub_->deviceWithSerialNumber(defaults().stringForKey(kSerialNumberKey));
}

// Connections.

void GPIRouting::GPIDeviceWithSerialNumberDidConnect(const QString&) {
  if (environment_.devicesListChanged) environment_.devicesListChanged();
}

void GPIRouting::GPIDeviceWithSerialNumberDidDisconnect(const QString&) {
  if (environment_.devicesListChanged) environment_.devicesListChanged();
}

// Inputs.

void GPIRouting::GPIDeviceWithSerialNumberInputAtIndexDidChangeStateTo(const QString& serialNumber,
                                                                       int32_t inputAtIndex, bool didChangeStateTo) {
  const InputSettings& settings = inputSettings();
  if (serialNumber != settings.serialNumber) return;
  switch (settings.usage) {
    case UsageSwitcher:
      // The switcher gets both edges, since the falling one stops playback; remote control drops
      // the falling one itself.
      tallyvoxSwitcherModeInput(inputAtIndex, didChangeStateTo);
      break;
    case UsageRemoteControl:
      tallyvoxRemoteControlModeInput(inputAtIndex, didChangeStateTo);
      break;
    default:
      break;
  }
}

void GPIRouting::GPIDeviceWithSerialNumberOutputAtIndexDidChangeStateTo(const QString&, int32_t, bool) {}

void GPIRouting::tallyvoxRemoteControlModeInput(int32_t input, bool didChangeTo) {
  // Only rising edges fire.
  if (!didChangeTo) return;
  const InputSettings& settings = inputSettings();
  // Copied before the loop, so one edge keeps the same scope for each row it fires.
  const bool allDocuments = settings.triggerAllDocuments;
  // Settings count from 1 and inputs from 0: input 2 gives 3 and fires the rows set to 3. A row
  // set to 0 matches no input. Widening before the addition keeps it from overflowing.
  const qint64 number = qint64(input) + 1;
  // Every row bound to the input fires, in table order.
  for (std::size_t row = 0; row < settings.inputs.size(); ++row) {
    if (settings.inputs[row] == number) fire(remoteActions()[row], allDocuments);
  }
}

void GPIRouting::fire(const RemoteAction& action, bool allDocuments) {
  // Logged before a window is looked for, so the line appears even when there is none to act on.
  log(QString::fromLatin1(action.logText));
  switch (action.target) {
    case Target::SwitchPlaylist:
      // This row's operation is null, so the case must return before any code that calls through
      // it.
      if (environment_.switchToNextOpenDocument) environment_.switchToNextOpenDocument();
      return;
    case Target::Windows:
      if (allDocuments) {
        // The list is fetched once, before the first operation runs, and null entries are skipped.
        const std::vector<PlaylistWindowControllerProtocol*> windows =
            environment_.allWindowControllers ? environment_.allWindowControllers()
                                              : std::vector<PlaylistWindowControllerProtocol*>();
        for (PlaylistWindowControllerProtocol* window : windows) {
          if (window) (window->*action.operation)();
        }
        return;
      }
      // Without the all-documents setting, a Windows row acts on the front window alone, just as a
      // FrontWindow row does in either case.
      [[fallthrough]];
    case Target::FrontWindow:
      if (PlaylistWindowControllerProtocol* window =
              environment_.frontWindowController ? environment_.frontWindowController() : nullptr) {
        (window->*action.operation)();
      }
      return;
  }
}

void GPIRouting::tallyvoxSwitcherModeInput(int32_t, bool didChangeTo) {
  log(didChangeTo ? QStringLiteral("Tallyvox Switcher Mode START playback")
                  : QStringLiteral("Tallyvox Switcher Mode STOP playback"));
  PlaylistWindowControllerProtocol* window =
      environment_.frontWindowController ? environment_.frontWindowController() : nullptr;
  if (!window) return;
  didChangeTo ? window->GPITriggeredPlaybackStart() : window->GPITriggeredPlaybackStop();
}

// Tallies.

void GPIRouting::setTallyvoxToStopped() { setTallies(TallyState::Stopped); }
void GPIRouting::setTallyvoxToPaused() { setTallies(TallyState::Paused); }
void GPIRouting::setTallyvoxToPlaying() { setTallies(TallyState::Playing); }

// Each call writes both outputs, so the tally of the state just left goes off. With paused output
// 1 and playing output 2, Playing writes false to index 0 and true to index 1; Stopped writes
// false to both.
void GPIRouting::setTallies(TallyState state) {
  const qint64 paused = defaults().integerForKey(kPausedOutputKey);
  const qint64 playing = defaults().integerForKey(kPlayingOutputKey);
  GPIDeviceController* box = findCurrentTallyvoxDevice();
  // With no box connected the call ends here, and the state is not stored for later.
  if (!box) return;
  // One write per output; a number beyond the box's outputs names none.
  if (paused > 0 && paused <= GPIDeviceController::kOutputCount)
    box->setOutputState(state == TallyState::Paused, int32_t(paused - 1));
  // The range is tested on the 64-bit value, so the cast cannot wrap a large number into a valid
  // index.
  if (playing > 0 && playing <= GPIDeviceController::kOutputCount)
    box->setOutputState(state == TallyState::Playing, int32_t(playing - 1));
}
