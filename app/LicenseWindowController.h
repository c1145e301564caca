#pragma once

#include "ControlModels.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class LicenseWindowController;
class UserDefaults;

// The agreement window as its controller drives it.
class LicenseWindowView {
 public:
  virtual ~LicenseWindowView() = default;
  // Ends the window's modal run with `code` and closes the window.
  virtual void endModal(int code) = 0;
  // Prints the agreement text, through the print panel.
  virtual void printLicense() = 0;
};

// The end-user agreement window: the agreement text, a check box that makes Accept usable, and
// Accept, Decline and Print. The check at launch runs it modally until the operator has accepted
// the current agreement version.
class LicenseWindowController {
 public:
  static constexpr int kAcceptCode = 1;
  static constexpr int kDeclineCode = 0;
  static constexpr const char* kResourcePath = ":/SoftwareLicense.html";

  // Runs the window modally and answers the code that ended the run.
  using ModalRunner = std::function<int(LicenseWindowController&)>;

  // Whether an accepted agreement version is the current one (at least the application's
  // agreement version).
  static bool isVersionCurrent(const QVariant& number);
  // True at once when the current agreement was accepted; otherwise runs the window with
  // `runModal`: Accept stores the acceptance and answers true, anything else stores nothing and
  // answers false.
  static bool displayAndAcceptLicenseIfNeeded(UserDefaults& defaults, const ModalRunner& runModal);
  // The program's check: the standard defaults, the window as a modal dialog.
  static bool displayAndAcceptLicenseIfNeeded();

  LicenseWindowController();
  ~LicenseWindowController();
  LicenseWindowController(const LicenseWindowController&) = delete;
  LicenseWindowController& operator=(const LicenseWindowController&) = delete;

  // Loads the agreement text from the resource; without it the text stays empty.
  void awakeFromNib();
  // The window the controller ends and prints through; not owned (none runs headless).
  void setView(LicenseWindowView* view) { view_ = view; }

  // The agreement, as HTML.
  QString licenseText() const { return licenseText_; }
  CheckBoxModel& acceptanceCheckBox() { return acceptanceCheckBox_; }
  ButtonModel& acceptLicenseButton() { return acceptLicenseButton_; }
  ButtonModel& declineLicenseButton() { return declineLicenseButton_; }
  ButtonModel& printButton() { return printButton_; }

  // The operator's actions.
  void acceptanceCheckBoxChanged();
  void acceptLicense();
  void declineLicense();
  void printButtonPushed();
  // Escape, or the window closed by its title bar: as Decline.
  void windowWillClose();

  // The code that ended the modal run; none while it runs.
  std::optional<int> modalCode() const { return modalCode_; }

 private:
  void endModal(int code);

  LicenseWindowView* view_ = nullptr;
  QString licenseText_;
  CheckBoxModel acceptanceCheckBox_;
  ButtonModel acceptLicenseButton_;
  ButtonModel declineLicenseButton_;
  ButtonModel printButton_;
  std::optional<int> modalCode_;
};
