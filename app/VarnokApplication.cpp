#include "VarnokApplication.h"

#include "AboutPanelWindow.h"
#include "AboutPanelWindowController.h"
#include "CaldraneBundleInfo.h"
#include "UserDefaults.h"
#include "VNKMainStringTable.h"

#include <QDir>

VarnokApplication::VarnokApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(applicationBundleName());
  setOrganizationName(QStringLiteral("Varnok"));
  setApplicationVersion(applicationBundleVersion());
  registerTechnicalLogFolderPath(UserDefaults::standardUserDefaults());
  installMainStringTable();
}

QString VarnokApplication::applicationBundleName() { return QString::fromUtf8(CaldraneBundleInfo::kBundleName); }

VarnokApplication::~VarnokApplication() = default;

bool VarnokApplication::applicationIsBackgroundOnly() { return CaldraneBundleInfo::kBackgroundOnly; }

void VarnokApplication::displayAboutPanel() {
  if (!aboutPanelWindowController_) {
    aboutPanelWindowController_ =
        std::make_unique<AboutPanelWindowController>(AboutPanelWindowController::mainBundle(), &makeAboutPanelWindow);
    aboutPanelWindowController_->setDelegate(this);
  }
  aboutPanelWindowController_->displayPanel();
}

QString VarnokApplication::applicationBundleIdentifier() {
  return QString::fromUtf8(CaldraneBundleInfo::kBundleIdentifier);
}

QString VarnokApplication::applicationBundleVersion() { return QString::fromUtf8(CaldraneBundleInfo::kBundleVersion); }

QString VarnokApplication::defaultTechnicalLogFolderPath() {
  // XDG: a relative XDG_STATE_HOME is invalid and must be ignored.
  QString state = qEnvironmentVariable("XDG_STATE_HOME");
  if (state.isEmpty() || QDir::isRelativePath(state)) state = QDir::homePath() + "/.local/state";
  QString folder = QDir::cleanPath(state + "/Varnok/" + applicationBundleName());
  QDir().mkpath(folder);
  return folder;
}

void VarnokApplication::registerTechnicalLogFolderPath(UserDefaults& defaults) {
  defaults.registerDefaults({{QStringLiteral("technicalLogFolderPath"), defaultTechnicalLogFolderPath()}});
}
