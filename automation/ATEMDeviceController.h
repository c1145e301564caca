#pragma once

#include "ObservableObject.h"
#include "SwitcherAPI.h"

#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class ATEMDeviceController;
class DispatchQueue;

// One switcher input as the switcher reports it.
class ATEMInput {
 public:
  ATEMInput(const QString& name, uint32_t portType, int64_t identifier);
  QString name;
  uint32_t portType = 0;  // FourCC; 'extn' external, 'auxo' aux output
  int64_t identifier = 0;
  bool isExternal() const;
};

// The program output (identifier -1), the preview output (-2) or an aux output (its input id).
class ATEMOutput {
 public:
  ATEMOutput(const QString& name, int64_t identifier, bool isAux);
  QString name;
  int64_t identifier = 0;
  int64_t selectedSource = 0;
  bool isAux = false;
};

class ATEMDownstreamKeyer {
 public:
  explicit ATEMDownstreamKeyer(const QString& name);
  QString name;
};

// Receives every report of the controller. Reports made while monitoring starts come on the
// connection queue's thread; later ones on the main thread.
class ATEMDeviceController_Delegate {
 public:
  virtual ~ATEMDeviceController_Delegate() = default;
  virtual void ATEMDeviceDidConnect(ATEMDeviceController* device) = 0;
  virtual void ATEMDeviceDidDisconnect(ATEMDeviceController* device) = 0;
  virtual void ATEMLabelOfDownstreamKeyerAtIndex(int32_t index, const QString& changedTo, ATEMDeviceController* device) = 0;
  virtual void ATEMLabelOfInputAtIndex(int32_t index, const QString& changedTo, ATEMDeviceController* device) = 0;
  virtual void ATEMConfigurationDidChangeForDevice(ATEMDeviceController* device) = 0;
  virtual void ATEMSelectedInput(int32_t inputIndex, int32_t didChangeForOutput, ATEMDeviceController* device) = 0;
  virtual void ATEMExternalAudioInputDidChangeState(bool state, ATEMDeviceController* device) = 0;
  virtual void ATEMDownstreamKeyerAtIndex(int32_t index, bool didChangeOnAirState, ATEMDeviceController* device) = 0;
  virtual void ATEMTriggeredPlaybackStartForDevice(ATEMDeviceController* device) = 0;
  virtual void ATEMTriggeredPlaybackStopForDevice(ATEMDeviceController* device) = 0;
};

// What the controller needs from its surroundings; every member has a working default.
struct ATEMDeviceControllerEnvironment {
  // Makes the discovery object (held once for the controller); null stands for a missing
  // library. Default: the network protocol on port 9910.
  std::function<IBMDSwitcherDiscovery*()> makeDiscovery;
  // Technical log (text, level, shown). Default: the shared log controller.
  std::function<void(const QString& message, int level, bool show)> technicalLog;
  // The system console. Default: standard error.
  std::function<void(const QString& line)> console;
  // Runs `block` after `delay` off the main thread; answers a function that cancels it.
  // Default: a timer on a global queue.
  std::function<std::function<void()>(std::chrono::milliseconds delay, std::function<void()> block)> scheduleAfter;
};

// The connection to one switcher, its inputs, outputs and keyers, and the trigger rule that turns
// program, preview and transition changes into playback start and stop.
// Observable keys: "isConnected", "isConnecting", "availableInputs", "availableOutputs".
class ATEMDeviceController : public ObservableObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kRetryInterval{5000};

  explicit ATEMDeviceController(ATEMDeviceControllerEnvironment environment = {});
  ~ATEMDeviceController() override;

  static QString stringWithOSType(uint32_t type);
  static bool validateIPAddress(const QString& address);

  ATEMDeviceController_Delegate* delegate() const;
  void setDelegate(ATEMDeviceController_Delegate* delegate);
  QString switcherName() const;
  QString switcherIPAddress() const;
  void setSwitcherIPAddress(const QString& address);
  QList<ATEMInput> availableInputs() const;
  QList<ATEMOutput> availableOutputs() const;
  QList<ATEMDownstreamKeyer> availableDownstreamKeyers() const;
  bool isConnected() const;
  bool isConnecting() const;
  bool externalAudioInputState() const;
  bool isPlayingClip() const;
  int64_t indexOfClipPlayerInput() const;
  void setIndexOfClipPlayerInput(int64_t index);

  // Connection.
  void connect();
  void disconnect();
  void retryConnectingToTheSwitcher();
  void switcherDidConnect();
  void switcherDidFailToConnectWithReason(const QString& reason);
  void switcherDidDisconnect();
  void startSwitcherMonitoring();
  void stopSwitcherMonitoring();

  // Lookups.
  int64_t numberOfInputs() const;
  int64_t numberOfOutputs() const;
  QString nameOfInputAtIndex(int64_t index) const;   // null QString out of range
  QString nameOfOutputAtIndex(int64_t index) const;
  int64_t indexOfInputWithName(const QString& name) const;
  int64_t indexOfOutputWithName(const QString& name) const;
  int64_t indexOfSelectedInputForOutputAtIndex(int64_t index) const;
  std::optional<ATEMInput> inputWithIdentifier(int64_t identifier) const;
  std::optional<ATEMOutput> outputWithIdentifier(int64_t identifier) const;
  int32_t indexOfInputWithIdentifier(int64_t identifier) const;
  int32_t indexOfOutputWithIdentifier(int64_t identifier) const;
  int32_t indexOfProgramOutput() const;
  int32_t indexOfPreviewOutput() const;
  std::optional<ATEMOutput> programOutput() const;
  std::optional<ATEMOutput> previewOutput() const;

  // Updates (monitoring start, then the monitors on the main thread).
  void updateInputNames();
  void updateInputNameWithIdentifier(int64_t identifier);
  void updateDownstreamKeyerNames();
  void addBuiltInOutputs();
  void updateOutputNames();
  void updateProgramState();
  void updatePreviewState();
  void updateInTransitionState();
  bool isBackgroundEnabledForTransitions();
  void updateAuxState();
  void updateAudioInput();
  void updateDownstreamKeyerStateAtIndex(int32_t index);

  // Control.
  bool selectInputAtIndex(int64_t inputIndex, int64_t forOutputAtIndex);
  void setExternalAudioInputState(bool state);
  bool setKeyState(bool onAir, int32_t forDownstreamKeyerAtIndex);
  bool keyStateForDownstreamKeyerAtIndex(int32_t index);
  bool setAuxOutputWithIdentifier(int64_t auxIdentifier, int64_t toInputWithIdentifier);

 private:
  struct State;
  std::unique_ptr<State> state_;
};
