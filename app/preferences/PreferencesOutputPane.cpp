/*
 * Runs the output device pane: a pop-up of video outputs, Apply and Stop buttons, and the SMART
 * engine box. The pop-up holds a pending choice, while the player holds the device in use; Apply
 * moves the choice to the player, and reverting moves the player's device back to the pop-up.
 * Devices that come and go edit the list in place, and the saved device stays listed as missing
 * while it is away. Whenever the choice or the player's state changes, playerStatusDidChange
 * decides again whether Stop is available. The player is looked up through the services for each
 * operation and may be null.
 */
#include "PreferencesOutputPane.h"

#include "AlertPresenter.h"
#include "DevicePlaybackController.h"
#include "UserDefaults.h"
#include "VNKVideoOutput.h"

namespace {
// Holds a list of players, of which this pane reads only the first.
const QString kPlayersKey = QStringLiteral("newV3Players");
// Marks the saved device while it is absent. deviceOutputAppeared searches titles for "<Missing>",
// so the two texts must be kept in step.
const QString kMissingSuffix = QStringLiteral(" <Missing>");
const QString kWarningTitle = QStringLiteral("Warning!");

// A null device gives an empty ID, which the callers treat as "no device".
QString uniqueIDOf(const std::shared_ptr<VNKVideoOutput>& output) { return output ? output->uniqueID() : QString(); }

// Both present and of the same uniqueID.
bool sameDevice(const std::shared_ptr<VNKVideoOutput>& a, const std::shared_ptr<VNKVideoOutput>& b) {
  // Two null devices do not count as the same, so having no device on either side never enables
  // Stop.
  return a && b && a->uniqueID() == b->uniqueID();
}
}  // namespace

// Either callback may be empty; each is tested before use. The device list starts out empty until
// fillOutputDevicesPopUpButton is called, and Stop stays off until a status update finds the
// chosen device outputting.
PreferencesOutputPane::PreferencesOutputPane(const PreferencesServices& services,
                                             std::function<void(QObject*)> placeConfigurationView,
                                             std::function<void()> saveVideoPlayerToUserDefaults, QObject* parent)
    : QObject(parent),
      services_(services),
      placeConfigurationView_(std::move(placeConfigurationView)),
      saveVideoPlayerToUserDefaults_(std::move(saveVideoPlayerToUserDefaults)) {
  applyButton_.setTitle(QStringLiteral("Apply"));
  stopDeviceButton_.setTitle(QStringLiteral("Stop"));
  stopDeviceButton_.setEnabled(false);
  enableSmartPlayoutEngineCheckBox_.setTitle(QStringLiteral("Enable SMART playout engine"));
  videoDevicesPopUpButton_.setAction([this] { devicesPopUpButtonChanged(); });
  applyButton_.setAction([this] { applyOutputSettingsButtonPushed(); });
  stopDeviceButton_.setAction([this] { stopDeviceButtonPushed(); });
}

PreferencesOutputPane::~PreferencesOutputPane() = default;

DevicePlaybackController* PreferencesOutputPane::player() const {
  return services_.videoPlayer ? services_.videoPlayer() : nullptr;
}

// Gives the index of the button pressed, where 0 is the first one, OK. Without a presenter the
// result is -1, so a question that cannot be asked counts as not confirmed.
int PreferencesOutputPane::alert(const AlertRequest& request) const {
  AlertPresenter* presenter = services_.alertPresenter ? services_.alertPresenter() : nullptr;
  return presenter ? presenter->runModal(request) : -1;
}

void PreferencesOutputPane::beep() const {
  if (services_.beep) services_.beep();
}

// No value when there are no saved players or the first one has no such key. An ID that is present
// is returned even if it is empty.
std::optional<QString> PreferencesOutputPane::selectedOutputDeviceUniqueIDFromPrefs() const {
  const UserDefaults& defaults = services_.defaults ? *services_.defaults : UserDefaults::standardUserDefaults();
  const QVariantList players = defaults.arrayForKey(kPlayersKey);
  if (players.isEmpty()) return std::nullopt;
  const QVariantMap first = players.front().toMap();
  if (!first.contains(kPlayerSettingsSelectedOutputUniqueIDKey)) return std::nullopt;
  return first.value(kPlayerSettingsSelectedOutputUniqueIDKey).toString();
}

// Null when nothing is selected and also when the selected item carries no device, as with a
// missing one.
std::shared_ptr<VNKVideoOutput> PreferencesOutputPane::chosenOutputDevice() const {
  const PopUpItem* item = videoDevicesPopUpButton_.selectedItem();
  return item ? item->represented<VNKVideoOutput>() : nullptr;
}

void PreferencesOutputPane::fillOutputDevicesPopUpButton() {
  // Read before the items are removed, since clearing the list loses the choice. The ID is kept,
  // not the position, because the device may end up at another index.
  const QString remembered = uniqueIDOf(chosenOutputDevice());
  videoDevicesPopUpButton_.removeAllItems();

  const UserDefaults& defaults = services_.defaults ? *services_.defaults : UserDefaults::standardUserDefaults();
  const QVariantList players = defaults.arrayForKey(kPlayersKey);
  const QVariantMap saved = players.isEmpty() ? QVariantMap() : players.front().toMap();
  // Absent keys read as empty strings; the checks below skip empty ones, so a device without an ID
  // is not taken for the saved one.
  const QString savedUniqueID = saved.value(kPlayerSettingsSelectedOutputUniqueIDKey).toString();
  const QString savedName = saved.value(kPlayerSettingsNameKey).toString();
  bool savedPresent = false;

  const QList<std::shared_ptr<VNKVideoOutput>> outputs =
      services_.availableDeviceOutputs ? services_.availableDeviceOutputs() : QList<std::shared_ptr<VNKVideoOutput>>();
  for (const std::shared_ptr<VNKVideoOutput>& output : outputs) {
    if (!output) continue;
    // A title already present is replaced: the later device keeps it.
    videoDevicesPopUpButton_.addItemWithTitle(output->name());
    // Relies on the item just added being the last in the list.
    const int index = videoDevicesPopUpButton_.numberOfItems() - 1;
    videoDevicesPopUpButton_.setItemRepresentedObject(index, output);
    // A busy device is listed, so the user can see it, but disabled.
    videoDevicesPopUpButton_.setItemEnabled(index, !output->isBusy());
    if (!remembered.isEmpty() && output->uniqueID() == remembered) videoDevicesPopUpButton_.selectItemAtIndex(index);
    if (!savedUniqueID.isEmpty() && output->uniqueID() == savedUniqueID) savedPresent = true;
  }

  // Shows the saved device even when it is not connected. If "Card A" is saved and only "Card B"
  // is found, the list becomes "Card B", "Card A <Missing>", with the second disabled and
  // selected. This comes after the loop, so it overrides the earlier choice restored there.
  if (!savedName.isEmpty() && !savedPresent) {
    videoDevicesPopUpButton_.addItemWithTitle(savedName + kMissingSuffix);
    const int index = videoDevicesPopUpButton_.numberOfItems() - 1;
    videoDevicesPopUpButton_.setItemEnabled(index, false);
    videoDevicesPopUpButton_.selectItemAtIndex(index);
  }
}

void PreferencesOutputPane::deviceOutputAppeared(const QList<std::shared_ptr<VNKVideoOutput>>& outputs) {
  const std::optional<QString> savedUniqueID = selectedOutputDeviceUniqueIDFromPrefs();
  for (const std::shared_ptr<VNKVideoOutput>& output : outputs) {
    if (!output) continue;
    // The saved device takes over the item that stood in for it, at the same index, instead of
    // being added a second time.
    if (savedUniqueID && output->uniqueID() == *savedUniqueID) {
      for (int index = 0; index < videoDevicesPopUpButton_.numberOfItems(); ++index) {
        // Looks for the marker and not the full title, so the item is found even if the device
        // comes back under another name.
        if (!videoDevicesPopUpButton_.itemAtIndex(index)->title.contains(QStringLiteral("<Missing>"))) continue;
        videoDevicesPopUpButton_.setItemTitle(index, output->name());
        videoDevicesPopUpButton_.setItemRepresentedObject(index, output);
        videoDevicesPopUpButton_.setItemEnabled(index, true);
      }
      continue;
    }
    videoDevicesPopUpButton_.addItemWithTitle(output->name());
    const int index = videoDevicesPopUpButton_.numberOfItems() - 1;
    videoDevicesPopUpButton_.setItemRepresentedObject(index, output);
    videoDevicesPopUpButton_.setItemEnabled(index, !output->isBusy());
  }
  // The selected item may have just gained a device, so the configuration view and the Stop button
  // are brought up to date.
  devicesPopUpButtonChanged();
}

void PreferencesOutputPane::deviceOutputDisappeared(const QList<std::shared_ptr<VNKVideoOutput>>& outputs) {
  const std::optional<QString> savedUniqueID = selectedOutputDeviceUniqueIDFromPrefs();
  for (const std::shared_ptr<VNKVideoOutput>& output : outputs) {
    if (!output) continue;
    // Items are looked up by title here, so a device whose name is not in the list is skipped.
    const int index = videoDevicesPopUpButton_.indexOfItemWithTitle(output->name());
    if (index < 0) continue;
    // The saved device is renamed rather than removed: "Card A" becomes "Card A <Missing>", which
    // deviceOutputAppeared can turn back later. Other devices simply leave the list.
    if (savedUniqueID && output->uniqueID() == *savedUniqueID) {
      videoDevicesPopUpButton_.setItemTitle(index, output->name() + kMissingSuffix);
      // Clearing the device makes chosenOutputDevice return null for this item, so a device that
      // is gone cannot be applied.
      videoDevicesPopUpButton_.setItemRepresentedObject(index, std::shared_ptr<VNKVideoOutput>());
      videoDevicesPopUpButton_.setItemEnabled(index, false);
    } else {
      videoDevicesPopUpButton_.removeItemAtIndex(index);
    }
  }
  devicesPopUpButtonChanged();
}

// Shows the configuration of the device chosen in the pop-up, even before it is applied;
// updatePlayerSettingsUI shows that of the player instead.
void PreferencesOutputPane::devicesPopUpButtonChanged() {
  if (placeConfigurationView_)
    placeConfigurationView_(DevicePlaybackController::configurationViewForDeviceOutput(chosenOutputDevice()));
  playerStatusDidChange();
}

void PreferencesOutputPane::updatePlayerSettingsUI() {
  DevicePlaybackController* current = player();
  const std::shared_ptr<VNKVideoOutput> selected = current ? current->selectedOutputDevice() : nullptr;
  // Matches the very same device object, by address, whereas selectPlayerDeviceOrFirstItem
  // compares unique IDs.
  videoDevicesPopUpButton_.selectItemAtIndex(videoDevicesPopUpButton_.indexOfItemWithRepresentedIdentity(selected.get()));
  if (placeConfigurationView_) placeConfigurationView_(current ? current->configurationView() : nullptr);
  playerStatusDidChange();
}

// Stop is available only when the player is outputting on the device now chosen. If it outputs on
// A and the pop-up shows B, the button is disabled, so it cannot stop a device the user is not
// looking at.
void PreferencesOutputPane::playerStatusDidChange() {
  DevicePlaybackController* current = player();
  stopDeviceButton_.setEnabled(current && current->isOutputting() &&
                               sameDevice(current->selectedOutputDevice(), chosenOutputDevice()));
}

void PreferencesOutputPane::stopDeviceButtonPushed() {
  DevicePlaybackController* current = player();
  if (!current) return;
  // The question is asked only during playback; an output that is on without playing ends at once.
  if (current->isPlaying()) {
    AlertRequest request;
    request.messageText = kWarningTitle;
    request.informativeText = QStringLiteral("Stopping the device will interrupt playback.\nAre you sure you want to do that?");
    request.buttons = {QStringLiteral("OK"), QStringLiteral("Cancel")};
    // Anything but OK keeps the output running, including the -1 that alert gives without a
    // presenter.
    if (alert(request) != 0) return;
  }
  current->endOutput();
  playerStatusDidChange();
}

void PreferencesOutputPane::applyOutputSettingsButtonPushed() {
  const std::shared_ptr<VNKVideoOutput> chosen = chosenOutputDevice();
  if (chosen && chosen->isBusy()) {
    beep();
    AlertRequest request;
    request.messageText = QStringLiteral("Device Busy Error!");
    request.informativeText =
        QStringLiteral("The currently selected output device is busy.\nPlease make sure no other application is using it.");
    request.buttons = {QStringLiteral("OK")};
    request.style = AlertRequest::Style::Critical;
    alert(request);
  }
  if (shouldApplyPlaybackSettings()) applyOutputDeviceSettings();
}

// Clean means the pop-up, the device settings and the SMART box all agree with the player. Devices
// are compared by address, so no device on both sides counts as equal. Without a player there is
// nothing to differ from, so the pane is clean.
bool PreferencesOutputPane::isClean() const {
  DevicePlaybackController* current = player();
  if (!current) return true;
  const std::shared_ptr<VNKVideoOutput> selected = current->selectedOutputDevice();
  const PopUpItem* item = videoDevicesPopUpButton_.selectedItem();
  const void* chosen = item ? item->representedIdentity : nullptr;
  return selected.get() == chosen && !current->areSelectedOutputSettingsDirty() &&
         current->isSMARTResizeEnabled() == enableSmartPlayoutEngineCheckBox_.isOn();
}

// Asks only when something differs and the player is playing. In the other cases applying
// interrupts nothing, so it returns true without an alert.
bool PreferencesOutputPane::shouldApplyPlaybackSettings() {
  if (isClean()) return true;
  DevicePlaybackController* current = player();
  if (!current || !current->isPlaying()) return true;
  AlertRequest request;
  request.messageText = kWarningTitle;
  request.informativeText = QStringLiteral("Applying those settings will interrupt playback.\nAre you sure you want to do that?");
  request.buttons = {QStringLiteral("OK"), QStringLiteral("Cancel")};
  return alert(request) == 0;
}

// Three cases: the same device goes on only if its settings were edited, no chosen device changes
// nothing, and a different device is selected first. The early returns skip the save and the
// notification too.
void PreferencesOutputPane::applyOutputDeviceSettings() {
  DevicePlaybackController* current = player();
  if (!current) return;
  const std::shared_ptr<VNKVideoOutput> chosen = chosenOutputDevice();
  const std::shared_ptr<VNKVideoOutput> selected = current->selectedOutputDevice();
  if (sameDevice(chosen, selected)) {
    if (!current->areSelectedOutputSettingsDirty()) return;
  } else if (!chosen) {
    return;
  } else {
    // The output ends before the change and restarts after it when it was on.
    current->selectOutputDevice(chosen);
  }
  current->setSettings(current->settings());
  // Saving comes after the player holds its new device and settings, and listeners are told after
  // the save, so both work from the final state.
  if (saveVideoPlayerToUserDefaults_) saveVideoPlayerToUserDefaults_();
  if (services_.playerSettingsDidChange) services_.playerSettingsDidChange();
  playerStatusDidChange();
}

bool PreferencesOutputPane::isValidPlayerName(const QString& name, int objectIndex) const {
  (void)name;
  (void)objectIndex;
  return true;
}

// Puts the pop-up, the SMART box and the edited device settings back to the player's state. If the
// player's device is not in the list, the pop-up keeps its choice.
void PreferencesOutputPane::revertUnappliedChanges() {
  DevicePlaybackController* current = player();
  const QString selectedUniqueID = current ? uniqueIDOf(current->selectedOutputDevice()) : QString();
  for (int index = 0; index < videoDevicesPopUpButton_.numberOfItems(); ++index) {
    const std::shared_ptr<VNKVideoOutput> output = videoDevicesPopUpButton_.itemAtIndex(index)->represented<VNKVideoOutput>();
    if (output && !selectedUniqueID.isEmpty() && output->uniqueID() == selectedUniqueID) {
      videoDevicesPopUpButton_.selectItemAtIndex(index);
      // The handler is called here so that the configuration view and Stop follow the restored
      // device.
      devicesPopUpButtonChanged();
      break;
    }
  }
  enableSmartPlayoutEngineCheckBox_.setOn(current && current->isSMARTResizeEnabled());
  if (current) current->revertSelectedOutputSettings();
}

// Makes sure the pop-up has a choice where it can. The player's device is preferred and matched by
// unique ID; the first item is the last resort.
bool PreferencesOutputPane::selectPlayerDeviceOrFirstItem() {
  DevicePlaybackController* current = player();
  const std::shared_ptr<VNKVideoOutput> selected = current ? current->selectedOutputDevice() : nullptr;
  if (selected) {
    for (int index = 0; index < videoDevicesPopUpButton_.numberOfItems(); ++index) {
      const std::shared_ptr<VNKVideoOutput> output = videoDevicesPopUpButton_.itemAtIndex(index)->represented<VNKVideoOutput>();
      if (output && output->uniqueID() == selected->uniqueID()) {
        videoDevicesPopUpButton_.selectItemAtIndex(index);
        break;
      }
    }
  }
  // Nothing more to do when an item is selected, the list is empty, or the player already has a
  // device. That last test keeps a player whose device is not listed from being switched to the
  // first item.
  if (videoDevicesPopUpButton_.indexOfSelectedItem() >= 0 || videoDevicesPopUpButton_.numberOfItems() == 0 || selected)
    return true;
  videoDevicesPopUpButton_.selectItemAtIndex(0);
  // Here the fallback also becomes the player's device. The result is false when there is no
  // player, and otherwise what selectOutputDevice reports.
  return current && current->selectOutputDevice(videoDevicesPopUpButton_.itemAtIndex(0)->represented<VNKVideoOutput>());
}
