#pragma once

#include "LicenseWindowController.h"

#include <QDialog>

class QTextBrowser;

// The agreement window's widgets: the text, the check box and the buttons, following the
// controller's models. Its modal run is `exec`, which answers the code the controller ended it with.
class LicenseWindow : public QDialog, public LicenseWindowView {
  Q_OBJECT

 public:
  explicit LicenseWindow(LicenseWindowController& controller, QWidget* parent = nullptr);
  ~LicenseWindow() override;

  // LicenseWindowView.
  void endModal(int code) override;
  void printLicense() override;

  QTextBrowser* licenseTextView() const { return licenseTextView_; }

  // Escape and the title bar's close button end the run as Decline.
  void reject() override;

 private:
  LicenseWindowController& controller_;
  QTextBrowser* licenseTextView_ = nullptr;
};
