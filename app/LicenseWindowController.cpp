/*
 * Decides whether the agreement has to be shown and records the answer. The static check looks at
 * the stored acceptance and version first; only if they do not suffice does it build a controller,
 * load the text and hand it to the runner. The check box enables Accept, and accepting, declining
 * and closing meet in endModal, which keeps the first code and tells the view. Defaults are
 * written only after an Accept code.
 */
#include "LicenseWindowController.h"

#include "CaldraneResources.h"
#include "CaldraneVideoApplication.h"
#include "UserDefaults.h"

#include <QFile>

namespace {
const QString kUserHasAcceptedLicenseKey = QStringLiteral("UserHasAcceptedLicense");
const QString kUserLicenseVersionNumberKey = QStringLiteral("UserLicenseVersionNumber");
}  // namespace

// A missing or non-numeric value fails the conversion and counts as not current. With application
// version 3, a stored 3 or 4 passes and a stored 2 asks again.
bool LicenseWindowController::isVersionCurrent(const QVariant& number) {
  bool ok = false;
  const qint64 version = number.toLongLong(&ok);
  return ok && version >= qint64(CaldraneVideoApplication::applicationVersion());
}

bool LicenseWindowController::displayAndAcceptLicenseIfNeeded(UserDefaults& defaults, const ModalRunner& runModal) {
  if (defaults.boolForKey(kUserHasAcceptedLicenseKey) &&
      isVersionCurrent(defaults.objectForKey(kUserLicenseVersionNumberKey)))
    return true;
  // Starts as Decline, so an empty runner accepts nothing.
  int code = kDeclineCode;
  {
    LicenseWindowController controller;
    controller.awakeFromNib();
    if (runModal) code = runModal(controller);
  }
  if (code != kAcceptCode) return false;
  // Both keys are needed: the check above passes only with the flag set and a current version.
  defaults.setBool(kUserHasAcceptedLicenseKey, true);
  defaults.setInteger(kUserLicenseVersionNumberKey, CaldraneVideoApplication::applicationVersion());
  defaults.synchronize();
  return true;
}

LicenseWindowController::LicenseWindowController() {
  acceptanceCheckBox_.setTitle(QStringLiteral("I have read and agree to the terms of the license agreement"));
  acceptanceCheckBox_.setAction([this] { acceptanceCheckBoxChanged(); });
  acceptLicenseButton_.setTitle(QStringLiteral("Accept"));
  // Matches the check box, which has to be on before Accept becomes usable.
  acceptLicenseButton_.setEnabled(false);
  acceptLicenseButton_.setAction([this] { acceptLicense(); });
  declineLicenseButton_.setTitle(QStringLiteral("Decline"));
  declineLicenseButton_.setAction([this] { declineLicense(); });
  printButton_.setTitle(QStringLiteral("Print..."));
  printButton_.setAction([this] { printButtonPushed(); });
}

LicenseWindowController::~LicenseWindowController() = default;

void LicenseWindowController::awakeFromNib() {
  initCaldraneResources();
  QFile file(QString::fromLatin1(kResourcePath));
  if (file.open(QIODevice::ReadOnly)) licenseText_ = QString::fromUtf8(file.readAll());
}

void LicenseWindowController::acceptanceCheckBoxChanged() { acceptLicenseButton_.setEnabled(acceptanceCheckBox_.isOn()); }

void LicenseWindowController::acceptLicense() {
  // Only while the box is on, also when asked otherwise than by the button.
  if (!acceptanceCheckBox_.isOn()) return;
  endModal(kAcceptCode);
}

void LicenseWindowController::declineLicense() { endModal(kDeclineCode); }

void LicenseWindowController::printButtonPushed() {
  if (view_) view_->printLicense();
}

void LicenseWindowController::windowWillClose() {
  // A close that follows Accept or Decline must not replace the recorded code.
  if (!modalCode_) endModal(kDeclineCode);
}

void LicenseWindowController::endModal(int code) {
  if (modalCode_) return;
  // Stored before the view is told, so a call that comes back in while the window closes returns
  // at once, and the runner can read the code after the run.
  modalCode_ = code;
  if (view_) view_->endModal(code);
}
