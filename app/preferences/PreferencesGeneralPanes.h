#pragma once

#include "ControlModels.h"
#include "PreferencesServices.h"

#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "NotificationCenter.h"

class NotificationCenter;
class UserDefaults;

// The General, image capture, Graphics, MIDI and Nodes panes of the preferences window: their
// controls' state and what each control does. Every control writes its user default at once.
// Main thread.
class PreferencesGeneralPanes : public QObject {
  Q_OBJECT

 public:
  explicit PreferencesGeneralPanes(const PreferencesServices& services, QObject* parent = nullptr);
  ~PreferencesGeneralPanes() override;

  // The window's set-up: the absolute start times and images-as-logos switches disabled and off.
  void disableUnavailableSwitches();
  // The logo pop-up (first item selected), the overlay box (off) and the folder button disabled.
  void enableDisableLogoOverlayItems();
  // The window's set-up: the technical log field, the resize mode and playback mode pop-ups, and
  // the as-run log field, so that closing the window stores back what it read.
  void fillFromDefaults();
  // The window closes: the log folder fields are stored.
  void windowWillClose();
  // The Graphics pane is shown; `smartEnabled` is the player's SMART resize state.
  void showGraphicsPane(bool smartEnabled);

  // Logo settings.
  void updateLogoPopupButton();
  void selectDefaultLogoInPopup();
  void defaultLogoPopUpButtonSelectionChanged();
  void overlayLogoByDefaultCheckBoxChanged();
  void selectDefaultLogoFolderPath();
  void folderPathFieldAction();

  // Log folders.
  void asRunLogsFieldChanged();
  void technicalLogsFieldChanged();
  void selectAsRunLogsFolder();
  void selectTechnicalLogsFolder();

  // Image capture.
  void selectDestinationFolderButtonPushed();

  // MIDI.
  void enableMIDICheckBoxChanged();
  void midiAllDocumentsCheckBoxChanged();
  void midiInputDevicePopUpButtonChanged();
  void midiOutputDevicePopUpButtonChanged();
  void updateMIDIDevicePopUpButtons() {}

  // Nodes: the table's data source and delegate. `tableView` is the identity of the table asking;
  // only nodesTableView() gets answers.
  const void* nodesTableView() const { return &nodesTableTag_; }
  // The identifiers of the nodes table's columns, in order.
  static QStringList nodesTableColumnIdentifiers();
  int numberOfRowsInTableView(const void* tableView) const;
  QVariant objectValueForTableColumn(const void* tableView, const QString& columnIdentifier, int row) const;
  void setObjectValue(const void* tableView, const QVariant& value, const QString& columnIdentifier, int row);
  // `selectedRow` is -1 with no selection.
  void tableViewSelectionDidChange(const void* tableView, int selectedRow);
  void addRemoveSegmentedControlPushed() {}
  void defaultNodePopUpButtonChanged() {}
  void nodeListDidChange() {}

  // Metadata keys: the index of the first "MetadataKeysArray" entry with that "DisplayName", or -1.
  int indexOfKeyDisplayName(const QString& displayName) const;

  // General pane.
  CheckBoxModel& updateStartTimesCheckBox() { return updateStartTimesCheckBox_; }
  CheckBoxModel& useImagesAsLogosCheckBox() { return useImagesAsLogosCheckBox_; }
  PopUpButtonModel& resizeModePopUpButton() { return resizeModePopUpButton_; }
  PopUpButtonModel& defaultPlaybackModePopUpButton() { return defaultPlaybackModePopUpButton_; }
  PopUpButtonModel& defaultLogoPopUpButton() { return defaultLogoPopUpButton_; }
  CheckBoxModel& overlayLogoByDefaultCheckBox() { return overlayLogoByDefaultCheckBox_; }
  ButtonModel& selectLogoFolderButton() { return selectLogoFolderButton_; }
  TextFieldModel& folderPathField() { return folderPathField_; }
  TextFieldModel& asRunLogTextField() { return asRunLogTextField_; }
  ButtonModel& asRunLogChooseButton() { return asRunLogChooseButton_; }
  TextFieldModel& technicalLogTextField() { return technicalLogTextField_; }
  ButtonModel& technicalLogChooseButton() { return technicalLogChooseButton_; }
  // Image capture pane.
  ButtonModel& destinationFolderButton() { return destinationFolderButton_; }
  // Graphics pane: the content box (its controls are enabled by the widget from its enabled
  // state) and the warning.
  ControlModel& graphicsControlsContentView() { return graphicsControlsContentView_; }
  TextFieldModel& noSmartEngineWarningField() { return noSmartEngineWarningField_; }
  // Where the window's layout puts the content box; showGraphicsPane moves it.
  void setGraphicsContentOrigin(QPoint origin) { graphicsContentOrigin_ = origin; }
  // MIDI pane.
  CheckBoxModel& enableMIDICheckBox() { return enableMIDICheckBox_; }
  CheckBoxModel& midiAllOpenDocumentsCheckBox() { return midiAllOpenDocumentsCheckBox_; }
  PopUpButtonModel& midiInputDevicePopUpButton() { return midiInputDevicePopUpButton_; }
  PopUpButtonModel& midiOutputDevicePopUpButton() { return midiOutputDevicePopUpButton_; }
  // Nodes pane: the two segments of the add/remove control.
  ButtonModel& addNodeSegment() { return addNodeSegment_; }
  ButtonModel& removeNodeSegment() { return removeNodeSegment_; }
  PopUpButtonModel& defaultNodePopUpButton() { return defaultNodePopUpButton_; }

 signals:
  // "presetNodes" was stored from the table.
  void nodesChanged();

 private:
  UserDefaults& defaults() const;
  NotificationCenter& center() const;
  AlertPresenter* alertPresenter() const;
  // The folder chosen in a one-folder open panel starting in `directory`; none when cancelled.
  std::optional<QString> chooseFolder(const QString& directory, bool canCreateDirectories) const;
  void chooseLogFolder(const QString& key, TextFieldModel& field);
  void enableMIDIControls(bool on);

  const PreferencesServices& services_;
  const char nodesTableTag_ = 0;
  NotificationCenter::ObserverToken logoObserver_ = 0;
  QPoint graphicsContentOrigin_;

  CheckBoxModel updateStartTimesCheckBox_;
  CheckBoxModel useImagesAsLogosCheckBox_;
  PopUpButtonModel resizeModePopUpButton_;
  PopUpButtonModel defaultPlaybackModePopUpButton_;
  PopUpButtonModel defaultLogoPopUpButton_;
  CheckBoxModel overlayLogoByDefaultCheckBox_;
  ButtonModel selectLogoFolderButton_;
  TextFieldModel folderPathField_;
  TextFieldModel asRunLogTextField_;
  ButtonModel asRunLogChooseButton_;
  TextFieldModel technicalLogTextField_;
  ButtonModel technicalLogChooseButton_;
  ButtonModel destinationFolderButton_;
  ControlModel graphicsControlsContentView_;
  TextFieldModel noSmartEngineWarningField_;
  CheckBoxModel enableMIDICheckBox_;
  CheckBoxModel midiAllOpenDocumentsCheckBox_;
  PopUpButtonModel midiInputDevicePopUpButton_;
  PopUpButtonModel midiOutputDevicePopUpButton_;
  ButtonModel addNodeSegment_;
  ButtonModel removeNodeSegment_;
  PopUpButtonModel defaultNodePopUpButton_;
};
