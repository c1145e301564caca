#pragma once

#include "GPIGlobalController.h"

#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class PlaylistWindowControllerProtocol;
class UserDefaults;

// The application's side of the GPI box: it owns the hub and is its delegate. It obeys the box
// of "TallyvoxSerialNumber" only: in remote-control usage each input going active fires the
// window operations bound to its number, in switcher usage any input starts or stops playback in
// the front window; the same box shows the player's state on two outputs. Main thread.
class GPIRouting : public GPIGlobalController_Delegate {
 public:
  struct Environment {
    UserDefaults* defaults = nullptr;  // the standard defaults when null
    // The first window of the front document, or none.
    std::function<PlaylistWindowControllerProtocol*()> frontWindowController;
    // One window per player, front to back.
    std::function<std::vector<PlaylistWindowControllerProtocol*>()> allWindowControllers;
    // Shows the next open document; its answer is not used here.
    std::function<bool()> switchToNextOpenDocument;
    // Technical log (text, level, shown), without a document name. Default: the shared log.
    std::function<void(const QString& message, int level, bool show)> technicalLog;
    // Not owned; it outlives the routing. None finds no box.
    GpiBus* bus = nullptr;
    // Given to every box controller (pulse scheduler, console).
    GPIDeviceControllerEnvironment device;
    // A box came or went: the lists of boxes shown elsewhere are filled again.
    std::function<void()> devicesListChanged;
  };

  // Where an operation of the remote-control table goes.
  enum class Target {
    Windows,          // the front window, or one window per player with "TallyvoxTriggerAllDocuments"
    SwitchPlaylist,   // the next open document
    FrontWindow,      // the front window only
  };
  struct RemoteAction {
    const char* setting;  // the input number (from 1) that fires it; 0 or absent: none
    const char* logText;
    Target target;
    void (PlaylistWindowControllerProtocol::*operation)();  // none for SwitchPlaylist
  };
  // In the order in which the settings are tested.
  static const std::array<RemoteAction, 13>& remoteActions();

  // Makes the hub on the bus, with this as its delegate from the start.
  explicit GPIRouting(Environment environment);
  ~GPIRouting() override;
  GPIRouting(const GPIRouting&) = delete;
  GPIRouting& operator=(const GPIRouting&) = delete;

  GPIGlobalController* gpiGlobalController() const { return hub_.get(); }
  // The box of "TallyvoxSerialNumber" when it is connected.
  GPIDeviceController* findCurrentTallyvoxDevice() const;

  // The tallies: the paused output ("TallyvoxPausedOutputIndex") and the playing output
  // ("TallyvoxPlayingOutputIndex"), from 1, 0 for none.
  void setTallyvoxToStopped();
  void setTallyvoxToPaused();
  void setTallyvoxToPlaying();

  void tallyvoxRemoteControlModeInput(int32_t input, bool didChangeTo);
  void tallyvoxSwitcherModeInput(int32_t input, bool didChangeTo);

  // GPIGlobalController_Delegate
  void GPIDeviceWithSerialNumberDidConnect(const QString& serialNumber) override;
  void GPIDeviceWithSerialNumberDidDisconnect(const QString& serialNumber) override;
  void GPIDeviceWithSerialNumberInputAtIndexDidChangeStateTo(const QString& serialNumber, int32_t inputAtIndex,
                                                             bool didChangeStateTo) override;
  void GPIDeviceWithSerialNumberOutputAtIndexDidChangeStateTo(const QString& serialNumber, int32_t outputAtIndex,
                                                              bool didChangeStateTo) override;

 private:
  enum class TallyState { Stopped, Paused, Playing };
  UserDefaults& defaults() const;
  void setTallies(TallyState state);
  void log(const QString& message) const;
  void fire(const RemoteAction& action, bool allDocuments);

  // What an input edge reads, read again after any of its settings changed.
  struct InputSettings {
    QString serialNumber;
    qint64 usage = 0;
    bool triggerAllDocuments = false;
    std::array<qint64, 13> inputs{};  // by row of the remote-control table
  };
  const InputSettings& inputSettings();

  Environment environment_;
  InputSettings inputSettings_;
  // Set by the settings' observers, on whatever thread changed them.
  std::atomic<bool> inputSettingsChanged_{true};
  std::vector<quint64> observers_;
  std::unique_ptr<GPIGlobalController> hub_;
};
