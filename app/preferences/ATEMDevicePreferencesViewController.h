#pragma once

#include "ATEMDeviceController.h"
#include "ControlModels.h"
#include "PreferencesServices.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <mutex>

class UserDefaults;

// The switcher pane: the connection light or the spinner, the clip-player input among the
// switcher's external inputs, and the controls of the switcher settings. The check boxes, the
// address field and the pop-up edit their user defaults directly and follow them; the pane has no
// settings logic of its own. It follows the switcher controller's "isConnected", "isConnecting"
// and "availableInputs" from whatever thread reports them; its updates run on the main thread.
class ATEMDevicePreferencesViewController : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kGreenImageName = "Green";
  static constexpr const char* kRedImageName = "Red";

  // The controller is the services' switcher controller, asked once; none leaves the pane idle.
  explicit ATEMDevicePreferencesViewController(const PreferencesServices& services, QObject* parent = nullptr);
  ~ATEMDevicePreferencesViewController() override;

  CheckBoxModel& useATEMDeviceCheckBox() { return useATEMDeviceCheckBox_; }
  TextFieldModel& ipAddressTextField() { return ipAddressTextField_; }
  PopUpButtonModel& inputPopUpButton() { return inputPopUpButton_; }
  ImageViewModel& connectionStatusImageView() { return connectionStatusImageView_; }
  ProgressIndicatorModel& connectionProgressIndicator() { return connectionProgressIndicator_; }
  CheckBoxModel& autoCueNextItemCheckBox() { return autoCueNextItemCheckBox_; }

  ATEMDeviceController* atemDeviceController() const { return controller_.data(); }

  // The displays from the controller's state, then the inputs.
  void viewDidLoad();
  // A change of one of the observed key paths; any other key path is ignored. Another thread's
  // report is handed to the main thread.
  void observeValueForKeyPath(const QString& keyPath);
  void updateConnectionStatus();
  void updateInputsPopUpButton();

 private:
  void showDefaults();

  // Reports from other threads post to the pane only while it lives.
  struct Life {
    std::mutex mutex;
    ATEMDevicePreferencesViewController* pane = nullptr;
  };
  std::shared_ptr<Life> life_;
  UserDefaults* defaults_;
  QPointer<ATEMDeviceController> controller_;
  quint64 defaultsObservers_[4] = {};
  CheckBoxModel useATEMDeviceCheckBox_;
  TextFieldModel ipAddressTextField_;
  PopUpButtonModel inputPopUpButton_;
  ImageViewModel connectionStatusImageView_;
  ProgressIndicatorModel connectionProgressIndicator_;
  CheckBoxModel autoCueNextItemCheckBox_;
};
