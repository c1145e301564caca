/*
 * Links the ATEM switcher connection to the user defaults and to the front playlist window. The
 * defaults decide whether to connect, to which address and with which input, and once
 * observeDefaults has been called, changes to them are applied while running. Reports from the
 * device arrive as delegate calls; connection changes and playback triggers go on to the front
 * window, on the main thread. Work that is still queued reaches this object through a shared
 * pointer to its address, so it can tell when the object is gone.
 */
#include "SwitcherRouting.h"

#include "DispatchQueue.h"
#include "PlaylistWindowControllerProtocol.h"
#include "UserDefaults.h"
#include "VNKLogController.h"

#include <QCoreApplication>
#include <QThread>

namespace {

const QString kUseSwitcherKey = QStringLiteral("ATEMSwitcherUseSwitcher");
const QString kAddressKey = QStringLiteral("ATEMSwitcherIPAddress");
const QString kVideoSourceKey = QStringLiteral("ATEMSwitcherSelectedVideoSourceIndex");

// Without an application object there is no main thread to compare with, so the answer is false
// and calls take the queue.
bool onMainThread() {
  return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

}  // namespace

SwitcherRouting::SwitcherRouting(Environment environment)
    : environment_(std::move(environment)), self_(std::make_shared<SwitcherRouting*>(this)) {
  // Fills in the shared log when the environment brings none, so the trigger methods can call
  // technicalLog without testing it.
  if (!environment_.technicalLog) {
    environment_.technicalLog = [](const QString& message, int level, bool show) {
      VNKLogController::sharedLogController().logMessage(message, level, show);
    };
  }
  controller_ = std::make_unique<ATEMDeviceController>(environment_.controller);
  // Set before connecting, so that the first reports already find their delegate.
  controller_->setDelegate(this);
  if (usesSwitcher()) connectATEMSwitcher();
}

SwitcherRouting::~SwitcherRouting() {
  // The observers capture this object, so they must go before anything they use is torn down.
  stopObservingDefaults();
  // The connection ends before its delegate does; its last reports find no delegate.
  controller_->setDelegate(nullptr);
  controller_.reset();
  *self_ = nullptr;
}

UserDefaults& SwitcherRouting::defaults() const {
  return environment_.defaults ? *environment_.defaults : UserDefaults::standardUserDefaults();
}

bool SwitcherRouting::usesSwitcher() const { return defaults().boolForKey(kUseSwitcherKey); }

void SwitcherRouting::connectATEMSwitcher() {
  // connect takes no arguments, so the input and the address have to be handed over before it.
  controller_->setIndexOfClipPlayerInput(defaults().integerForKey(kVideoSourceKey));
  controller_->setSwitcherIPAddress(defaults().objectForKey(kAddressKey).toString());
  controller_->connect();
}

void SwitcherRouting::disconnectATEMSwitcher() { controller_->disconnect(); }

void SwitcherRouting::observeDefaults() {
  // A second call would register the observers twice and overwrite the tokens needed to remove the
  // first set.
  if (observing_) return;
  observing_ = true;
  const QString keys[] = {kUseSwitcherKey, kAddressKey, kVideoSourceKey};
  for (int i = 0; i < 3; ++i) {
    observers_[i] = defaults().addObserver(keys[i], [this](const QString& key, const QVariant&) {
      observeValueForKeyPath(key);
    });
  }
}

void SwitcherRouting::stopObservingDefaults() {
  if (!observing_) return;
  observing_ = false;
  for (quint64 token : observers_) defaults().removeObserver(token);
}

void SwitcherRouting::observeValueForKeyPath(const QString& keyPath) {
  if (keyPath == kUseSwitcherKey) {
    // Acts only when the setting and the connection disagree, so writing the same value again does
    // not restart a running connection.
    const bool on = usesSwitcher();
    const bool connected = controller_->isConnected();
    if (!on && connected) {
      disconnectATEMSwitcher();
    } else if (on && !connected) {
      connectATEMSwitcher();
    }
  } else if (keyPath == kAddressKey) {
    // Both go through the connection's queue: the old connection ends before the new attempt.
    disconnectATEMSwitcher();
    // With the switcher turned off, the new address just stays in the defaults;
    // connectATEMSwitcher reads it when the switcher is next turned on.
    if (usesSwitcher()) connectATEMSwitcher();
  } else if (keyPath == kVideoSourceKey) {
    // A new input is handed to the controller without reconnecting.
    controller_->setIndexOfClipPlayerInput(defaults().integerForKey(kVideoSourceKey));
  }
}

// Runs the call on the main thread with the window that is in front at that moment, not the one in
// front when the report came in. Without a front window the call is dropped.
void SwitcherRouting::onFrontWindow(std::function<void(PlaylistWindowControllerProtocol&)> call) {
  // Holds only a weak pointer, so a queued call does not keep the shared address alive. Once the
  // routing is destroyed, the lock fails or the address is null, and the call does nothing.
  const auto run = [weak = std::weak_ptr<SwitcherRouting*>(self_), call = std::move(call)] {
    const std::shared_ptr<SwitcherRouting*> self = weak.lock();
    if (!self || !*self) return;
    const auto& front = (*self)->environment_.frontWindowController;
    if (PlaylistWindowControllerProtocol* window = front ? front() : nullptr) call(*window);
  };
  // On the main thread the window is called before this method returns; from another thread the
  // call is only queued and the caller does not wait.
  if (onMainThread()) {
    run();
  } else {
    // Through the main queue, whose hand-over the thread checker sees.
    DispatchQueue::main().async(run);
  }
}

void SwitcherRouting::ATEMDeviceDidConnect(ATEMDeviceController* device) {
  onFrontWindow([device](PlaylistWindowControllerProtocol& window) { window.ATEMDeviceDidConnect(device); });
}

void SwitcherRouting::ATEMDeviceDidDisconnect(ATEMDeviceController* device) {
  onFrontWindow([device](PlaylistWindowControllerProtocol& window) { window.ATEMDeviceDidDisconnect(device); });
}

// These reports are accepted but not used: the windows hear only of connection changes and
// playback triggers.
void SwitcherRouting::ATEMLabelOfDownstreamKeyerAtIndex(int32_t, const QString&, ATEMDeviceController*) {}
void SwitcherRouting::ATEMLabelOfInputAtIndex(int32_t, const QString&, ATEMDeviceController*) {}
void SwitcherRouting::ATEMConfigurationDidChangeForDevice(ATEMDeviceController*) {}
void SwitcherRouting::ATEMSelectedInput(int32_t, int32_t, ATEMDeviceController*) {}
void SwitcherRouting::ATEMExternalAudioInputDidChangeState(bool, ATEMDeviceController*) {}
void SwitcherRouting::ATEMDownstreamKeyerAtIndex(int32_t, bool, ATEMDeviceController*) {}

// The trigger is logged whatever the setting says, but it reaches the window only while the
// switcher is in use. The stop trigger below follows the same rule.
void SwitcherRouting::ATEMTriggeredPlaybackStartForDevice(ATEMDeviceController*) {
  environment_.technicalLog(QStringLiteral("ATEM Control - START Playback"), VNKLogLevelInformation, false);
  if (usesSwitcher()) onFrontWindow([](PlaylistWindowControllerProtocol& window) { window.ATEMTriggeredPlaybackStart(); });
}

void SwitcherRouting::ATEMTriggeredPlaybackStopForDevice(ATEMDeviceController*) {
  environment_.technicalLog(QStringLiteral("ATEM Control - STOP Playback"), VNKLogLevelInformation, false);
  if (usesSwitcher()) onFrontWindow([](PlaylistWindowControllerProtocol& window) { window.ATEMTriggeredPlaybackStop(); });
}
