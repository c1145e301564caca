#pragma once

#include "ATEMDeviceController.h"

#include <QString>

#include <functional>
#include <memory>

class PlaylistWindowControllerProtocol;
class UserDefaults;

// The application's side of the switcher: it owns the switcher connection and is its delegate,
// connects and disconnects it by the switcher settings, logs each trigger and passes it on to the
// front playlist window while "ATEMSwitcherUseSwitcher" is on. Made on the main thread; the
// connection's reports arrive on its threads and every window call is made on the main thread.
class SwitcherRouting : public ATEMDeviceController_Delegate {
 public:
  struct Environment {
    UserDefaults* defaults = nullptr;  // the standard defaults when null
    // The first window of the front document, or none; asked on the main thread.
    std::function<PlaylistWindowControllerProtocol*()> frontWindowController;
    // Technical log (text, level, shown), without a document name. Default: the shared log.
    std::function<void(const QString& message, int level, bool show)> technicalLog;
    // The connection's own surroundings (discovery, log, retry timer); its defaults when empty.
    ATEMDeviceControllerEnvironment controller;
  };

  // Makes the connection with this as its delegate, then connects it when the setting is on.
  explicit SwitcherRouting(Environment environment);
  ~SwitcherRouting() override;
  SwitcherRouting(const SwitcherRouting&) = delete;
  SwitcherRouting& operator=(const SwitcherRouting&) = delete;

  ATEMDeviceController* atemDeviceController() const { return controller_.get(); }

  // The clip-player input and the address from the settings, then the connection; both only
  // queue work on the connection's queue.
  void connectATEMSwitcher();
  void disconnectATEMSwitcher();

  // Follows "ATEMSwitcherUseSwitcher", "ATEMSwitcherIPAddress" and
  // "ATEMSwitcherSelectedVideoSourceIndex" from now until stopObservingDefaults (or the end).
  void observeDefaults();
  void stopObservingDefaults();
  bool isObservingDefaults() const { return observing_; }
  // A change of one of those keys, on the thread that changed it.
  void observeValueForKeyPath(const QString& keyPath);

  // ATEMDeviceController_Delegate.
  void ATEMDeviceDidConnect(ATEMDeviceController* device) override;
  void ATEMDeviceDidDisconnect(ATEMDeviceController* device) override;
  void ATEMLabelOfDownstreamKeyerAtIndex(int32_t index, const QString& changedTo, ATEMDeviceController* device) override;
  void ATEMLabelOfInputAtIndex(int32_t index, const QString& changedTo, ATEMDeviceController* device) override;
  void ATEMConfigurationDidChangeForDevice(ATEMDeviceController* device) override;
  void ATEMSelectedInput(int32_t inputIndex, int32_t didChangeForOutput, ATEMDeviceController* device) override;
  void ATEMExternalAudioInputDidChangeState(bool state, ATEMDeviceController* device) override;
  void ATEMDownstreamKeyerAtIndex(int32_t index, bool didChangeOnAirState, ATEMDeviceController* device) override;
  void ATEMTriggeredPlaybackStartForDevice(ATEMDeviceController* device) override;
  void ATEMTriggeredPlaybackStopForDevice(ATEMDeviceController* device) override;

 private:
  UserDefaults& defaults() const;
  bool usesSwitcher() const;
  // Runs `call` with the front window on the main thread: at once there, else queued.
  void onFrontWindow(std::function<void(PlaylistWindowControllerProtocol&)> call);

  Environment environment_;
  // Queued window calls check it: the routing may be gone when they run.
  std::shared_ptr<SwitcherRouting*> self_;
  quint64 observers_[3] = {};
  bool observing_ = false;
  // Last: it goes first, before anything its reports reach.
  std::unique_ptr<ATEMDeviceController> controller_;
};
