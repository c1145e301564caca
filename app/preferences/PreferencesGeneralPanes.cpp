/*
 * Holds the state of the preference panes' controls and reacts to them without drawing anything.
 * The constructor fills the fixed pop-ups, binds each control's action to a method or small
 * lambda, and then loads the MIDI switches and the logo list. From there a user action runs its
 * handler, which writes a user default, calls a hook in the shared services, or both. Hooks may be
 * empty, so each is tested before it is called. The owner calls fillFromDefaults before
 * windowWillClose, because closing stores whatever the log fields hold. Preset nodes and metadata
 * keys are not cached: they are read from the defaults on each call.
 */
#include "PreferencesGeneralPanes.h"

#include <QVariantList>
#include <QVariantMap>

#include "AlertPresenter.h"
#include "PlaylistItemTypes.h"
#include "UserDefaults.h"

namespace {

// This one is a notification name, not a user default; the constructor observes it to rebuild the
// logo pop-up.
const QString kLogoFilenamesDidChange = QStringLiteral("LogoFilenamesDidChange");
// The names from here to kMetadataKeysArray are keys in the user defaults. Changing the text of
// one leaves the value a user has already stored under the old key unread.
const QString kLogoEnabledByDefault = QStringLiteral("logoEnabledByDefault");
const QString kAsRunLogFolderPath = QStringLiteral("asRunLogFolderPath");
const QString kTechnicalLogFolderPath = QStringLiteral("technicalLogFolderPath");
const QString kJPEGDestinationFolder = QStringLiteral("JPEGDestinationFolder");
const QString kEnableMIDI = QStringLiteral("enableMIDI");
const QString kSendMIDIEventsToAllOpenDocuments = QStringLiteral("sendMIDIEventsToAllOpenDocuments");
const QString kMIDISourceName = QStringLiteral("MIDISourceName");
const QString kMIDIDestinationName = QStringLiteral("MIDIDestinationName");
const QString kPresetNodes = QStringLiteral("presetNodes");
const QString kDefaultResizeMode = QStringLiteral("defaultResizeMode");
const QString kPlaybackMode = QStringLiteral("playbackMode");
const QString kMetadataKeysArray = QStringLiteral("MetadataKeysArray");
// A key inside each entry of the "MetadataKeysArray" list, not a user default of its own.
const QString kDisplayName = QStringLiteral("DisplayName");

// The Graphics content box sits below the warning while the warning shows.
constexpr int kGraphicsContentYBelowWarning = 57;

// Replaces the pop-up's items with title and tag pairs. The tag carries the enum value that gets
// stored, so titles and their order can change without altering what a saved preference means.
void fillTagged(PopUpButtonModel& popUp, const QList<std::pair<QString, int>>& items) {
  popUp.removeAllItems();
  for (const auto& [title, tag] : items) {
    PopUpItem item;
    item.title = title;
    item.tag = tag;
    popUp.addItem(std::move(item));
  }
}

}  // namespace

// `services` is kept by reference, not copied, so it must outlive this object, the destructor
// included. Actions are bound before the first values are loaded, and the logo list comes last
// because it needs the services and the pop-up ready.
PreferencesGeneralPanes::PreferencesGeneralPanes(const PreferencesServices& services, QObject* parent)
    : QObject(parent), services_(services) {
  // The same names as the clip inspector's Attributes pane.
  fillTagged(resizeModePopUpButton_, {{QStringLiteral("Fill"), ItemResizeModeFill},
                                      {QStringLiteral("Pan & Scan"), ItemResizeModePanAndScan},
                                      {QStringLiteral("Letterbox"), ItemResizeModeLetterbox},
                                      {QStringLiteral("Natural"), ItemResizeModeNatural}});
  fillTagged(defaultPlaybackModePopUpButton_, {{QStringLiteral("Normal"), PlaylistItemPlaybackModeNormal},
                                               {QStringLiteral("Stop At End"), PlaylistItemPlaybackModeStop},
                                               {QStringLiteral("Hold Last Frame"), PlaylistItemPlaybackModeHoldLastFrame},
                                               {QStringLiteral("Play Next Clip"), PlaylistItemPlaybackModeChain},
                                               {QStringLiteral("Loop"), PlaylistItemPlaybackModeLoop}});
  // Stores the enum value in the tag, not the title or the position: choosing "Letterbox" writes
  // ItemResizeModeLetterbox. With nothing selected there is no valid tag, so the stored mode is
  // left as it is.
  resizeModePopUpButton_.setAction([this] {
    if (resizeModePopUpButton_.selectedItem()) defaults().setObject(kDefaultResizeMode, resizeModePopUpButton_.selectedTag());
  });
  defaultPlaybackModePopUpButton_.setAction([this] {
    if (defaultPlaybackModePopUpButton_.selectedItem()) {
      defaults().setObject(kPlaybackMode, defaultPlaybackModePopUpButton_.selectedTag());
    }
  });

  updateStartTimesCheckBox_.setTitle(QStringLiteral("Update absolute start times"));
  useImagesAsLogosCheckBox_.setTitle(QStringLiteral("Use images as logos"));
  overlayLogoByDefaultCheckBox_.setTitle(QStringLiteral("Overlay logo by default"));
  enableMIDICheckBox_.setTitle(QStringLiteral("Enable MIDI"));
  midiAllOpenDocumentsCheckBox_.setTitle(QStringLiteral("Send MIDI events to all open documents"));
  selectLogoFolderButton_.setTitle(QStringLiteral("Choose…"));
  asRunLogChooseButton_.setTitle(QStringLiteral("Choose…"));
  technicalLogChooseButton_.setTitle(QStringLiteral("Choose…"));
  destinationFolderButton_.setTitle(QStringLiteral("Choose…"));
  addNodeSegment_.setTitle(QStringLiteral("+"));
  removeNodeSegment_.setTitle(QStringLiteral("-"));
  // No row is selected at first, so there is nothing to remove; tableViewSelectionDidChange
  // enables the segment once a row is.
  removeNodeSegment_.setEnabled(false);
  noSmartEngineWarningField_.setText(QStringLiteral("The graphics settings need the SMART playout engine."));

  // These actions capture a bare `this`. The controls are members, so they are destroyed together
  // with the pane they call.
  defaultLogoPopUpButton_.setAction([this] { defaultLogoPopUpButtonSelectionChanged(); });
  overlayLogoByDefaultCheckBox_.setAction([this] { overlayLogoByDefaultCheckBoxChanged(); });
  selectLogoFolderButton_.setAction([this] { selectDefaultLogoFolderPath(); });
  folderPathField_.setAction([this] { folderPathFieldAction(); });
  asRunLogTextField_.setAction([this] { asRunLogsFieldChanged(); });
  asRunLogChooseButton_.setAction([this] { selectAsRunLogsFolder(); });
  technicalLogTextField_.setAction([this] { technicalLogsFieldChanged(); });
  technicalLogChooseButton_.setAction([this] { selectTechnicalLogsFolder(); });
  destinationFolderButton_.setAction([this] { selectDestinationFolderButtonPushed(); });
  enableMIDICheckBox_.setAction([this] { enableMIDICheckBoxChanged(); });
  midiAllOpenDocumentsCheckBox_.setAction([this] { midiAllDocumentsCheckBoxChanged(); });
  midiInputDevicePopUpButton_.setAction([this] { midiInputDevicePopUpButtonChanged(); });
  midiOutputDevicePopUpButton_.setAction([this] { midiOutputDevicePopUpButtonChanged(); });
  addNodeSegment_.setAction([this] { addRemoveSegmentedControlPushed(); });
  removeNodeSegment_.setAction([this] { addRemoveSegmentedControlPushed(); });
  defaultNodePopUpButton_.setAction([this] { defaultNodePopUpButtonChanged(); });

  // The MIDI controls show their defaults; their enabled state follows the switch.
  enableMIDICheckBox_.setOn(defaults().boolForKey(kEnableMIDI));
  midiAllOpenDocumentsCheckBox_.setOn(defaults().boolForKey(kSendMIDIEventsToAllOpenDocuments));
  // Only the look of the controls is brought in line with the stored switch. The setMIDIEnabled
  // hook is not called here; that happens in enableMIDICheckBoxChanged.
  enableMIDIControls(enableMIDICheckBox_.isOn());

  // The callback captures `this`, so the token is kept for the destructor to remove it.
  logoObserver_ = center().addObserver(kLogoFilenamesDidChange, nullptr,
                                       [this](const NotificationCenter::Notification&) { updateLogoPopupButton(); });
  // The observer reacts only to later changes, so the first fill is done by hand.
  updateLogoPopupButton();
}

// Without this, a later logo notification would call into a destroyed pane. It still reads
// services_, through center().
PreferencesGeneralPanes::~PreferencesGeneralPanes() { center().removeObserver(logoObserver_); }

// Looked up on each call and not cached, with the application's standard defaults as the fallback
// when the services name none.
UserDefaults& PreferencesGeneralPanes::defaults() const {
  return services_.defaults ? *services_.defaults : UserDefaults::standardUserDefaults();
}

// The constructor and the destructor each ask for the center, so the services must give the same
// one both times; otherwise the observer would be removed from a center that never held it.
NotificationCenter& PreferencesGeneralPanes::center() const {
  return services_.center ? *services_.center : NotificationCenter::defaultCenter();
}

// Null both when no hook is set and when the hook has no presenter to give; chooseFolder treats
// the two alike.
AlertPresenter* PreferencesGeneralPanes::alertPresenter() const {
  return services_.alertPresenter ? services_.alertPresenter() : nullptr;
}

// The constructor gives neither box an action, and no default is written here.
void PreferencesGeneralPanes::disableUnavailableSwitches() {
  for (CheckBoxModel* box : {&updateStartTimesCheckBox_, &useImagesAsLogosCheckBox_}) {
    box->setEnabled(false);
    box->setOn(false);
  }
}

void PreferencesGeneralPanes::enableDisableLogoOverlayItems() {
  defaultLogoPopUpButton_.setEnabled(false);
  defaultLogoPopUpButton_.selectItemAtIndex(0);
  overlayLogoByDefaultCheckBox_.setEnabled(false);
  overlayLogoByDefaultCheckBox_.setOn(false);
  selectLogoFolderButton_.setEnabled(false);
}

void PreferencesGeneralPanes::fillFromDefaults() {
  technicalLogTextField_.setText(defaults().stringForKey(kTechnicalLogFolderPath));
  // Filled too, or closing the window would store an empty as-run folder over the one kept.
  asRunLogTextField_.setText(defaults().stringForKey(kAsRunLogFolderPath));
  // Both modes are found by tag, the same enum value the pop-up's action stored, so the position
  // of an item does not matter.
  resizeModePopUpButton_.selectItemWithTag(int(defaults().integerForKey(kDefaultResizeMode)));
  defaultPlaybackModePopUpButton_.selectItemWithTag(int(defaults().integerForKey(kPlaybackMode)));
}

// Stores the text as it stands in the fields, which also keeps a path that was typed but whose
// field action has not run yet.
void PreferencesGeneralPanes::windowWillClose() {
  defaults().setObject(kAsRunLogFolderPath, asRunLogTextField_.text());
  defaults().setObject(kTechnicalLogFolderPath, technicalLogTextField_.text());
}

// With the engine on, the content box sits at its layout origin and the warning is hidden. With it
// off, only y changes, to make room for the warning: an origin of (20, 10) becomes (20, 57).
// setGraphicsContentOrigin has to be called first, or the box is placed from the default origin of
// (0, 0).
void PreferencesGeneralPanes::showGraphicsPane(bool smartEnabled) {
  graphicsControlsContentView_.setEnabled(smartEnabled);
  noSmartEngineWarningField_.setHidden(smartEnabled);
  graphicsControlsContentView_.setOrigin(smartEnabled ? graphicsContentOrigin_
                                                      : QPoint(graphicsContentOrigin_.x(), kGraphicsContentYBelowWarning));
}

// Rebuilds the list from scratch, both at construction and on each logo notification. Clearing the
// items loses the selection, so the default logo is selected again once the new names are in.
void PreferencesGeneralPanes::updateLogoPopupButton() {
  defaultLogoPopUpButton_.removeAllItems();
  const QStringList names = services_.logoFilenames ? services_.logoFilenames() : QStringList();
  for (const QString& name : names) defaultLogoPopUpButton_.addItemWithTitle(name);
  selectDefaultLogoInPopup();
  // Keeps the pop-up from being blank when there are no logos. The test comes after the fill, so
  // "none" never stands beside real file names.
  if (defaultLogoPopUpButton_.numberOfItems() == 0) defaultLogoPopUpButton_.addItemWithTitle(QStringLiteral("none"));
}

void PreferencesGeneralPanes::selectDefaultLogoInPopup() {
  if (services_.defaultLogoFileName) defaultLogoPopUpButton_.selectItemWithTitle(services_.defaultLogoFileName());
}

// The chosen logo goes through the services hook; unlike most settings here, this class writes no
// user default for it itself.
void PreferencesGeneralPanes::defaultLogoPopUpButtonSelectionChanged() {
  if (services_.setDefaultLogoFileName) services_.setDefaultLogoFileName(defaultLogoPopUpButton_.titleOfSelectedItem());
}

void PreferencesGeneralPanes::overlayLogoByDefaultCheckBoxChanged() {
  defaults().setBool(kLogoEnabledByDefault, overlayLogoByDefaultCheckBox_.isOn());
  defaults().synchronize();
}

// An empty result means there is no presenter, the panel was cancelled, or it returned an empty
// list. Callers treat all three as "change nothing", so a stored folder survives a cancelled
// panel.
std::optional<QString> PreferencesGeneralPanes::chooseFolder(const QString& directory, bool canCreateDirectories) const {
  AlertPresenter* presenter = alertPresenter();
  if (!presenter) return std::nullopt;
  OpenPanelRequest request;
  request.directory = directory;
  request.canChooseFiles = false;
  request.canChooseDirectories = true;
  request.allowsMultipleSelection = false;
  request.canCreateDirectories = canCreateDirectories;
  const std::optional<QStringList> chosen = presenter->runOpenPanel(request);
  if (!chosen || chosen->isEmpty()) return std::nullopt;
  return chosen->first();
}

// The panel opens at the current logo folder, or with an empty directory when no hook supplies
// one. The choice is passed to the services first and then shown in the field.
void PreferencesGeneralPanes::selectDefaultLogoFolderPath() {
  const QString start = services_.logoFolderPath ? services_.logoFolderPath() : QString();
  const std::optional<QString> folder = chooseFolder(start, true);
  if (!folder) return;
  if (services_.setLogoFolderPath) services_.setLogoFolderPath(*folder);
  folderPathField_.setText(*folder);
}

// Hands the typed path on as it is; whether the folder exists is not checked here.
void PreferencesGeneralPanes::folderPathFieldAction() {
  if (services_.setLogoFolderPath) services_.setLogoFolderPath(folderPathField_.text());
}

void PreferencesGeneralPanes::asRunLogsFieldChanged() {
  defaults().setObject(kAsRunLogFolderPath, asRunLogTextField_.text());
  defaults().synchronize();
}

void PreferencesGeneralPanes::technicalLogsFieldChanged() {
  defaults().setObject(kTechnicalLogFolderPath, technicalLogTextField_.text());
}

// Shared by both log folders; `key` and `field` must belong to the same one. The panel starts at
// the stored folder, not at the text in the field. The choice goes to both places, because
// windowWillClose later writes the field's text over the default.
void PreferencesGeneralPanes::chooseLogFolder(const QString& key, TextFieldModel& field) {
  const std::optional<QString> folder = chooseFolder(defaults().stringForKey(key), true);
  if (!folder) return;
  field.setText(*folder);
  defaults().setObject(key, *folder);
}

void PreferencesGeneralPanes::selectAsRunLogsFolder() { chooseLogFolder(kAsRunLogFolderPath, asRunLogTextField_); }

void PreferencesGeneralPanes::selectTechnicalLogsFolder() {
  chooseLogFolder(kTechnicalLogFolderPath, technicalLogTextField_);
}

void PreferencesGeneralPanes::selectDestinationFolderButtonPushed() {
  // Unlike the other folder panels, this one does not let the user create a folder. There is no
  // text field to update, so the default is the only place the choice is kept.
  const std::optional<QString> folder = chooseFolder(defaults().stringForKey(kJPEGDestinationFolder), false);
  if (folder) defaults().setObject(kJPEGDestinationFolder, *folder);
}

void PreferencesGeneralPanes::enableMIDIControls(bool on) {
  midiInputDevicePopUpButton_.setEnabled(on);
  midiOutputDevicePopUpButton_.setEnabled(on);
  midiAllOpenDocumentsCheckBox_.setEnabled(on);
}

// Switches MIDI itself through the hook, then the controls that depend on it, and last stores the
// choice the constructor reads next time.
void PreferencesGeneralPanes::enableMIDICheckBoxChanged() {
  const bool on = enableMIDICheckBox_.isOn();
  if (services_.setMIDIEnabled) services_.setMIDIEnabled(on);
  enableMIDIControls(on);
  defaults().setBool(kEnableMIDI, on);
}

void PreferencesGeneralPanes::midiAllDocumentsCheckBoxChanged() {
  defaults().setBool(kSendMIDIEventsToAllOpenDocuments, midiAllOpenDocumentsCheckBox_.isOn());
}

// The source is both selected and stored by its title, so the saved preference refers to the
// device by name.
void PreferencesGeneralPanes::midiInputDevicePopUpButtonChanged() {
  const QString title = midiInputDevicePopUpButton_.titleOfSelectedItem();
  if (services_.selectMIDISourceWithName) services_.selectMIDISourceWithName(title);
  defaults().setObject(kMIDISourceName, title);
}

void PreferencesGeneralPanes::midiOutputDevicePopUpButtonChanged() {
  const QString title = midiOutputDevicePopUpButton_.titleOfSelectedItem();
  if (services_.selectMIDIDestinationWithName) services_.selectMIDIDestinationWithName(title);
  defaults().setObject(kMIDIDestinationName, title);
}

// These identifiers are also the keys of each preset node's map, which is why the table methods
// can use a column identifier directly for the lookup.
QStringList PreferencesGeneralPanes::nodesTableColumnIdentifiers() {
  return {QStringLiteral("name"), QStringLiteral("address")};
}

// Counts the stored list on each call, so the table follows the defaults. Another table gets 0
// rows.
int PreferencesGeneralPanes::numberOfRowsInTableView(const void* tableView) const {
  if (tableView != nodesTableView()) return 0;
  return int(defaults().arrayForKey(kPresetNodes).size());
}

// Gives an invalid QVariant for another table, for a row outside the list, and for a column the
// node has no value for.
QVariant PreferencesGeneralPanes::objectValueForTableColumn(const void* tableView, const QString& columnIdentifier,
                                                            int row) const {
  if (tableView != nodesTableView()) return {};
  const QVariantList nodes = defaults().arrayForKey(kPresetNodes);
  if (row < 0 || row >= nodes.size()) return {};
  return nodes[row].toMap().value(columnIdentifier);
}

void PreferencesGeneralPanes::setObjectValue(const void* tableView, const QVariant& value,
                                             const QString& columnIdentifier, int row) {
  if (tableView != nodesTableView()) return;
  QVariantList nodes = defaults().arrayForKey(kPresetNodes);
  // Drops an edit for a row that is no longer there: with three nodes, rows 0 to 2 are accepted
  // and row 3 is ignored.
  if (row < 0 || row >= nodes.size()) return;
  // The list and the map are both copies, so the changed node must be put back into the list and
  // the whole list stored; editing `node` alone would change nothing.
  QVariantMap node = nodes[row].toMap();
  node.insert(columnIdentifier, value);
  nodes[row] = node;
  defaults().setObject(kPresetNodes, nodes);
  nodeListDidChange();
  // Emitted after the store, so a listener that reads "presetNodes" finds the new value.
  emit nodesChanged();
}

void PreferencesGeneralPanes::tableViewSelectionDidChange(const void* tableView, int selectedRow) {
  if (tableView != nodesTableView()) return;
  removeNodeSegment_.setEnabled(selectedRow >= 0);
}

// Scans from the front, so with duplicate names the first one wins. An entry without a
// "DisplayName" reads as an empty string and therefore matches an empty search.
int PreferencesGeneralPanes::indexOfKeyDisplayName(const QString& displayName) const {
  const QVariantList keys = defaults().arrayForKey(kMetadataKeysArray);
  for (int index = 0; index < keys.size(); ++index) {
    if (keys[index].toMap().value(kDisplayName).toString() == displayName) return index;
  }
  return -1;
}
