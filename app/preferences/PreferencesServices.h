#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class ATEMDeviceController;
class AlertPresenter;
class DevicePlaybackController;
class NotificationCenter;
class PreferencesWindowController;
class PreferencesWindowView;
class UserDefaults;
class VNKDeviceInput;
class VNKLiveSourceController;
class VNKVideoOutput;

// What the preferences window and its panes use of the application around it, given when the
// window controller is made. Every member may be left empty: the window then does without (no
// alert, no player, no logo folder, no live inputs, no widgets).
struct PreferencesServices {
  UserDefaults* defaults = nullptr;        // the standard defaults when null
  NotificationCenter* center = nullptr;    // the default centre when null
  std::function<AlertPresenter*()> alertPresenter;
  std::function<void()> beep;
  // The application delegate's first player; none without players.
  std::function<DevicePlaybackController*()> videoPlayer;
  // The outputs the Output pane lists: the player class's available device outputs.
  std::function<QList<std::shared_ptr<VNKVideoOutput>>()> availableDeviceOutputs;
  // The application delegate's: stores the first player's settings as the first saved entry
  // (the other saved players stay) and synchronises; then the refresh after a settings change.
  std::function<void()> saveVideoPlayerToUserDefaults;
  std::function<void()> playerSettingsDidChange;
  // The logo folder, its list and the default logo, held by the application delegate.
  std::function<QString()> logoFolderPath;
  std::function<void(const QString&)> setLogoFolderPath;
  std::function<QStringList()> logoFilenames;
  std::function<QString()> defaultLogoFileName;
  std::function<void(const QString&)> setDefaultLogoFileName;
  // The application delegate's MIDI entry points (they do nothing in this system).
  std::function<void(bool)> setMIDIEnabled;
  std::function<void(const QString&)> selectMIDISourceWithName;
  std::function<void(const QString&)> selectMIDIDestinationWithName;
  // The capture inputs of the loaded plug-ins, sorted by name; the engine's when empty.
  std::function<QList<std::shared_ptr<VNKDeviceInput>>()> availableInputs;
  // The live sources; the shared controller when null.
  VNKLiveSourceController* liveSourceController = nullptr;
  // The application delegate's switcher controller (not owned); none without a switcher.
  std::function<ATEMDeviceController*()> atemDeviceController;
  // The serial numbers of the connected GPI boxes, in the hub's order; none without a hub.
  std::function<QStringList()> gpiDeviceSerialNumbers;
  // The window's widgets; without it the window runs headless (tests).
  std::function<std::unique_ptr<PreferencesWindowView>(PreferencesWindowController&)> makeView;
};
