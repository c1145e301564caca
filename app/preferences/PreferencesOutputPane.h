#pragma once

#include "ControlModels.h"
#include "PreferencesServices.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

struct AlertRequest;
class DevicePlaybackController;
class VNKVideoOutput;

// The Output pane: the pop-up of output devices, the chosen device's settings view, Apply, Stop
// and the (unavailable) SMART switch. The player is the services' videoPlayer; the pane keeps no
// copy of its settings: the player and its output hold them, the device's view edits them in
// place until applied or reverted. Main thread.
class PreferencesOutputPane : public QObject {
  Q_OBJECT

 public:
  // `placeConfigurationView` hosts a device's settings view (or none) in the window;
  // `saveVideoPlayerToUserDefaults` is the window controller's.
  PreferencesOutputPane(const PreferencesServices& services, std::function<void(QObject*)> placeConfigurationView,
                        std::function<void()> saveVideoPlayerToUserDefaults, QObject* parent = nullptr);
  ~PreferencesOutputPane() override;

  PopUpButtonModel& videoDevicesPopUpButton() { return videoDevicesPopUpButton_; }
  ButtonModel& applyButton() { return applyButton_; }
  ButtonModel& stopDeviceButton() { return stopDeviceButton_; }
  CheckBoxModel& enableSmartPlayoutEngineCheckBox() { return enableSmartPlayoutEngineCheckBox_; }

  // "selectedOutputUniqueID" of the first saved player; none without saved players.
  std::optional<QString> selectedOutputDeviceUniqueIDFromPrefs() const;
  void fillOutputDevicesPopUpButton();
  void deviceOutputAppeared(const QList<std::shared_ptr<VNKVideoOutput>>& outputs);
  void deviceOutputDisappeared(const QList<std::shared_ptr<VNKVideoOutput>>& outputs);
  void devicesPopUpButtonChanged();
  void updatePlayerSettingsUI();
  void playerStatusDidChange();
  void stopDeviceButtonPushed();
  void applyOutputSettingsButtonPushed();
  bool shouldApplyPlaybackSettings();
  void applyOutputDeviceSettings();
  bool isValidPlayerName(const QString& name, int objectIndex) const;

  // The device of the pop-up's selected item; none for the missing item or no selection.
  std::shared_ptr<VNKVideoOutput> chosenOutputDevice() const;
  // The pop-up's device is the player's, its settings are not edited and the SMART switch matches.
  bool isClean() const;
  // "Don't Apply": back to the player's device and settings.
  void revertUnappliedChanges();
  // The window's set-up, steps 8 and 9: the player's device selected in the pop-up, or the first
  // item given to a player without one; false when the player refused it.
  bool selectPlayerDeviceOrFirstItem();

 private:
  DevicePlaybackController* player() const;
  int alert(const AlertRequest& request) const;
  void beep() const;

  const PreferencesServices& services_;
  std::function<void(QObject*)> placeConfigurationView_;
  std::function<void()> saveVideoPlayerToUserDefaults_;
  PopUpButtonModel videoDevicesPopUpButton_;
  ButtonModel applyButton_;
  ButtonModel stopDeviceButton_;
  CheckBoxModel enableSmartPlayoutEngineCheckBox_;
};
