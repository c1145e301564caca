#pragma once

#include "ControlModels.h"
#include "PreferencesServices.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <vector>

#include "NotificationCenter.h"
#include "VNKLiveSource.h"
#include "VNKLiveSourceController.h"

class PlaybackController;

// One row of the sources table, toolkit-free: the controls that show a source and hand the operator's changes
// to the pane. They follow the source's own changes. Main thread.
class VNKSourceTableCell : public QObject {
  Q_OBJECT

 public:
  explicit VNKSourceTableCell(VNKLiveSource::Ptr source, QObject* parent = nullptr);

  const VNKLiveSource::Ptr& objectValue() const { return source_; }
  TextFieldModel& displayNameTextField() { return displayNameTextField_; }
  ButtonModel& settingsButton() { return settingsButton_; }
  CheckBoxModel& enableInputCheckBox() { return enableInputCheckBox_; }
  ButtonModel& warningButton() { return warningButton_; }
  // The source's input description and warning tool tip, as the row shows them.
  TextFieldModel& inputDescriptionField() { return inputDescriptionField_; }
  TextFieldModel& warningToolTipField() { return warningToolTipField_; }
  // The source's "warningButtonPushed": enabling again clears its warnings and restarts capture.
  void warningButtonPushed();

  // Shows the source's values again.
  void refresh();

 private:
  VNKLiveSource::Ptr source_;
  TextFieldModel displayNameTextField_;
  ButtonModel settingsButton_;
  CheckBoxModel enableInputCheckBox_;
  ButtonModel warningButton_;
  TextFieldModel inputDescriptionField_;
  TextFieldModel warningToolTipField_;
};

// The Sources pane: the list of live sources with their add, rename, configure, enable and remove
// commands, and the popover that binds a source to a capture input. Names are unique and an input
// serves at most one enabled source. Main thread.
class VNKLiveInputViewController : public QObject {
  Q_OBJECT

 public:
  explicit VNKLiveInputViewController(const PreferencesServices& services, QObject* parent = nullptr);
  ~VNKLiveInputViewController() override;

  QString identifier() const { return QStringLiteral("LiveInputIdentifier"); }
  QSize minimumContentViewSize() const { return {150, 100}; }
  bool canCloseWindowOrChangePane() const { return true; }

  // Judges the video formats of the inputs (the current player); not owned.
  PlaybackController* liveInputControllerDelegate() const { return liveInputControllerDelegate_; }
  void setLiveInputControllerDelegate(PlaybackController* delegate) { liveInputControllerDelegate_ = delegate; }

  VNKLiveSourceController& liveSourceController() const;
  VNKLiveSourceController::Sources liveSources() const;

  // The table: one cell per source, in list order, and the selected row (-1 for none).
  const std::vector<std::unique_ptr<VNKSourceTableCell>>& cells() const { return cells_; }
  VNKSourceTableCell* cellForRow(int row) const;
  int selectedRow() const { return selectedRow_; }
  void setSelectedRow(int row);

  // Schedules updateVideoInputDevicePopup on the main queue (the view calls it once loaded, and
  // each device input appearing or disappearing).
  void updateInputSourceRelatedUI();

  // List actions.
  void addLiveInputButtonPushed();
  void removeLiveInputButtonPushed();
  void tableCellViewSettingsButtonPushed(VNKSourceTableCell& cell);
  // A double click on `row`; -1 when it hit no row.
  void doubleClickAction(int row);
  void tableCellViewDisplayNameTextFieldAction(VNKSourceTableCell& cell);
  void tableCellViewEnableLiveSourceCheckBoxAction(VNKSourceTableCell& cell);
  void controlTextDidEndEditing();

  // The popover.
  void displayConfigurationViewForLiveSource(const VNKLiveSource::Ptr& source);
  bool isPopoverShown() const { return popoverShown_; }
  const VNKLiveSource::Ptr& liveBeingConfigured() const { return liveBeingConfigured_; }
  // The name proposed when the popover opened.
  QString proposedName() const { return proposedName_; }
  void updateVideoInputDevicePopup();
  void updateUI() { updateVideoInputDevicePopup(); }
  void videoInputDevicePopupButtonAction();
  void showSettingsViewForSelectedInputDevice();
  void updateVideoFormatPopupButton();
  void liveConfigurationOkButtonPushed();
  void liveConfigurationCancelButtonPushed();
  // The operator chose a video format: the chosen input's view settings take its name.
  void videoFormatPopupButtonChanged();
  void showAlreadyUsedLiveSourceAlert(const VNKLiveSource::Ptr& source);
  void showSourceNameAlreadyUsedAlert(const QString& name);
  bool areInputSettingsDirtyLiveSource(const VNKLiveSource::Ptr& source) const;
  void updateDirtyFlag() {}

  ButtonModel& addLiveInputButton() { return addLiveInputButton_; }
  ButtonModel& removeLiveInputButton() { return removeLiveInputButton_; }
  TextFieldModel& liveNameTextField() { return liveNameTextField_; }
  PopUpButtonModel& videoInputDevicePopupButton() { return videoInputDevicePopupButton_; }
  ControlModel& noDeviceSelectedBox() { return noDeviceSelectedBox_; }
  ButtonModel& inputConfigurationOkButton() { return inputConfigurationOkButton_; }
  ButtonModel& inputConfigurationCancelButton() { return inputConfigurationCancelButton_; }
  // The video formats of the chosen input. The widget side shows it in the input's own format
  // pop-up, videoFormatPopupButtonView(), when the input has a settings view.
  PopUpButtonModel& videoFormatPopupButton() { return videoFormatPopupButton_; }
  // The chosen input's settings view and the format pop-up inside it (widgets of the input's
  // plug-in), or none.
  QObject* inputConfigurationSettingsView() const { return settingsView_; }
  QObject* videoFormatPopupButtonView() const { return videoFormatPopupButtonView_; }

 signals:
  // The list of cells was made again (a source added, removed or the list replaced).
  void cellsChanged();
  void popoverShownChanged(bool shown);
  // The container's settings view changed.
  void inputConfigurationSettingsViewChanged();

 private:
  void rebuildCells();
  std::shared_ptr<VNKDeviceInput> selectedInput() const;
  QList<std::shared_ptr<VNKDeviceInput>> availableInputs() const;
  // A source other than `source` named `name`.
  bool isNameTakenByOther(const QString& name, const VNKLiveSource::Ptr& source) const;
  QString proposedNameForNewSource() const;
  void closePopover();
  AlertPresenter* alertPresenter() const;
  NotificationCenter& center() const;

  const PreferencesServices& services_;
  PlaybackController* liveInputControllerDelegate_ = nullptr;
  std::vector<std::unique_ptr<VNKSourceTableCell>> cells_;
  int selectedRow_ = -1;

  bool popoverShown_ = false;
  VNKLiveSource::Ptr liveBeingConfigured_;
  QString proposedName_;
  QPointer<QObject> settingsView_;
  QPointer<QObject> videoFormatPopupButtonView_;
  std::shared_ptr<VNKDeviceInput> settingsViewInput_;

  ButtonModel addLiveInputButton_;
  ButtonModel removeLiveInputButton_;
  TextFieldModel liveNameTextField_;
  PopUpButtonModel videoInputDevicePopupButton_;
  ControlModel noDeviceSelectedBox_;
  ButtonModel inputConfigurationOkButton_;
  ButtonModel inputConfigurationCancelButton_;
  PopUpButtonModel videoFormatPopupButton_;

  NotificationCenter::ObserverToken appearedObserver_ = 0;
  NotificationCenter::ObserverToken disappearedObserver_ = 0;
  QMetaObject::Connection sourcesConnection_;
};
