/*
 * Shows the license agreement as a modal dialog whose widgets are bound to the controller's
 * models. Clicks reach the controller, which answers through the view interface: endModal closes
 * the dialog and printLicense prints the text. The constructor reads the text once, so the
 * controller must have loaded it before the window is built. The window keeps a reference to the
 * controller, which therefore has to outlive it.
 */
#include "LicenseWindow.h"

#include "ControlBinding.h"
#include "UserDefaults.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

LicenseWindow::LicenseWindow(LicenseWindowController& controller, QWidget* parent)
    : QDialog(parent), controller_(controller) {
  setObjectName(QStringLiteral("License"));
  setWindowTitle(QStringLiteral("License Agreement"));
  setModal(true);
  setFixedSize(620, 480);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 16);
  layout->setSpacing(12);
  licenseTextView_ = new QTextBrowser(this);
  licenseTextView_->setObjectName(QStringLiteral("licenseTextView"));
  licenseTextView_->setOpenLinks(false);
  if (!controller_.licenseText().isEmpty()) licenseTextView_->setHtml(controller_.licenseText());
  layout->addWidget(licenseTextView_, 1);

  auto* checkBox = new QCheckBox(this);
  checkBox->setObjectName(QStringLiteral("acceptanceCheckBox"));
  ControlBinding::bindCheckBox(checkBox, &controller_.acceptanceCheckBox());
  layout->addWidget(checkBox);

  auto* buttons = new QHBoxLayout();
  const auto button = [this](ButtonModel& model, const char* name) {
    auto* made = new QPushButton(this);
    made->setObjectName(QLatin1String(name));
    // Push buttons in a dialog are auto-default, so a focused one would take over the Enter key.
    // Turning that off leaves Enter to Accept, the default set below.
    made->setAutoDefault(false);
    ControlBinding::bindButton(made, &model);
    return made;
  };
  buttons->addWidget(button(controller_.printButton(), "printButton"));
  buttons->addStretch(1);
  buttons->addWidget(button(controller_.declineLicenseButton(), "declineLicenseButton"));
  QPushButton* accept = button(controller_.acceptLicenseButton(), "acceptLicenseButton");
  accept->setDefault(true);
  buttons->addWidget(accept);
  layout->addLayout(buttons);

  controller_.setView(this);
}

// The controller lives on after the window, so its view pointer must be cleared here or it would
// dangle.
LicenseWindow::~LicenseWindow() { controller_.setView(nullptr); }

void LicenseWindow::endModal(int code) { QDialog::done(code); }

// Does not call the base reject: the controller records Decline first and then closes the dialog
// through endModal.
void LicenseWindow::reject() { controller_.windowWillClose(); }

void LicenseWindow::printLicense() {
  QPrinter printer;
  QPrintDialog dialog(&printer, this);
  if (dialog.exec() != QDialog::Accepted) return;
  licenseTextView_->document()->print(&printer);
}

bool LicenseWindowController::displayAndAcceptLicenseIfNeeded() {
  return displayAndAcceptLicenseIfNeeded(UserDefaults::standardUserDefaults(), [](LicenseWindowController& controller) {
    LicenseWindow window(controller);
    window.exec();
    // A run that ended without a recorded code counts as Decline.
    return controller.modalCode().value_or(kDeclineCode);
  });
}
