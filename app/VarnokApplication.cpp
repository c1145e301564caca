/*
 * Sets the application's name, version and default log folder at construction, then serves the
 * support side on demand. finishLaunching makes the contact wizard and starts the version check,
 * whose result comes back through a callback and may become a desktop notification. The About box,
 * the notification object and the wizard's window are built on first use and kept. The wizard and
 * its window know each other, so they are taken apart in a fixed order, at the latest in the
 * destructor.
 */
#include "VarnokApplication.h"

#include "AboutPanelWindow.h"
#include "AboutPanelWindowController.h"
#include "AlertPresenter.h"
#include "CaldraneBundleInfo.h"
#include "ContactSupportView.h"
#include "ContactSupportWindowController.h"
#include "DesktopNotification.h"
#include "LatestVersionCheck.h"
#include "SupportApplicationInfo.h"
#include "UserDefaults.h"
#include "VNKMainStringTable.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

VarnokApplication::VarnokApplication(int& argc, char** argv)
    : QApplication(argc, argv), supportSettings_(SupportSettings::fromBuild()) {
  setApplicationName(applicationBundleName());
  setOrganizationName(QStringLiteral("Varnok"));
  setApplicationVersion(applicationBundleVersion());
  // Working out this default also creates the folder, so a constructed application has already
  // tried to make it.
  registerTechnicalLogFolderPath(UserDefaults::standardUserDefaults());
  installMainStringTable();
}

QString VarnokApplication::applicationBundleName() { return QString::fromUtf8(CaldraneBundleInfo::kBundleName); }

VarnokApplication::~VarnokApplication() {
  // A download under way stops before the rest goes.
  latestVersionCheck_.reset();
  // Called explicitly because the members' own reverse order would destroy the wizard before its
  // window, which may still reach it.
  releaseContactSupportWindowController();
}

bool VarnokApplication::applicationIsBackgroundOnly() { return CaldraneBundleInfo::kBackgroundOnly; }

QString VarnokApplication::macOSVersionString() { return SupportApplicationInfo::macOSVersionString(); }

int VarnokApplication::macOSVersion() { return LatestVersionCheck::systemCode(); }

void VarnokApplication::displayAboutPanel() {
  // The controller is kept after the box closes, so the delegate is set once and later calls only
  // display the panel again.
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
  // With the variable unset and the home folder /home/user, state becomes /home/user/.local/state
  // and the result /home/user/.local/state/Varnok/ followed by the bundle name.
  if (state.isEmpty() || QDir::isRelativePath(state)) state = QDir::homePath() + "/.local/state";
  QString folder = QDir::cleanPath(state + "/Varnok/" + applicationBundleName());
  // Makes missing parents too and accepts a folder that already exists. The path is returned
  // whatever the outcome; a caller that must know tests the folder itself.
  QDir().mkpath(folder);
  return folder;
}

QString VarnokApplication::defaultTechnicalLogsDestinationDirectory() {
  const QString folder = defaultTechnicalLogFolderPath();
  // Failure shows only in the folder's absence, since the call above returns the path either way.
  // Without a presenter no alert appears, and the path is still returned.
  if (!QFileInfo(folder).isDir() && alertPresenter_) {
    AlertRequest alert;
    alert.messageText = QStringLiteral("The folder \u201c%1\u201d could not be created.").arg(folder);
    alert.buttons = {QStringLiteral("OK")};
    alert.style = AlertRequest::Style::Critical;
    alertPresenter_->runModal(alert);
  }
  return folder;
}

void VarnokApplication::registerTechnicalLogFolderPath(UserDefaults& defaults) {
  defaults.registerDefaults({{QStringLiteral("technicalLogFolderPath"), defaultTechnicalLogFolderPath()}});
}

QString VarnokApplication::technicalLogFolderPath() {
  return UserDefaults::standardUserDefaults().stringForKey(QStringLiteral("technicalLogFolderPath"));
}

void VarnokApplication::setNotificationBus(const QDBusConnection& bus) {
  notificationBus_ = bus;
  // The existing object holds the former bus; once dropped, desktopNotification() builds another
  // on the new bus at its next use.
  desktopNotification_.reset();
}

DesktopNotification& VarnokApplication::desktopNotification() {
  if (!desktopNotification_) {
    // The callback looks at openUrl_ when an address is opened, not when the object is made, so an
    // opener set later still applies. It captures this; the object is the last member declared and
    // so is destroyed before openUrl_.
    desktopNotification_ = std::make_unique<DesktopNotification>(
        notificationBus_.value_or(QDBusConnection::sessionBus()), applicationBundleName(), [this](const QUrl& url) {
          if (openUrl_)
            openUrl_(url);
          else
            QDesktopServices::openUrl(url);
        });
  }
  return *desktopNotification_;
}

// What the support folder copies of this program: its defaults file and the Actions folder beside
// it.
ProfilerSources VarnokApplication::supportProfilerSources() {
  ProfilerSources sources;
  sources.preferencesFilePath = UserDefaults::standardFilePath();
  sources.actionsFolder = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Actions"));
  return sources;
}

void VarnokApplication::finishLaunching() {
  // The wizard is made here without a window; contactSupport attaches one when it is first to be
  // shown. After a release, this or contactSupport makes a new wizard.
  if (!contactSupportWindowController_) {
    contactSupportWindowController_ = std::make_unique<ContactSupportWindowController>(
        applicationInformationForSupport(), this, supportSettings_, alertPresenter_, supportProfilerSources());
  }
  checkForLatestVersion();
}

void VarnokApplication::checkForLatestVersion() {
  if (supportSettings_.crashReporterIdentifier.isEmpty()) return;
  // A running check is left alone, so the assignment below only ever replaces one that has
  // finished.
  if (latestVersionCheck_ && latestVersionCheck_->isRunning()) return;
  LatestVersionCheck::Facts facts;
  facts.bundleName = applicationBundleName();
  facts.localVersion = applicationBundleVersion();
  facts.systemCode = macOSVersion();
  facts.productWebSiteAddress = supportSettings_.productWebSiteAddress;
  facts.applicationDownloadURL = supportSettings_.applicationDownloadURL;
  latestVersionCheck_ = std::make_unique<LatestVersionCheck>();
  // The callback uses this, which is why the destructor drops the check before anything else. An
  // empty result means there is nothing to announce, and no notification object is made for it.
  latestVersionCheck_->start(supportSettings_.versionFeedAddress, supportSettings_.crashReporterIdentifier, facts,
                             [this](std::optional<LatestVersionCheck::Notification> notification) {
                               if (notification) desktopNotification().deliver(*notification);
                             });
}

void VarnokApplication::searchKnowledgeBase() {
  if (supportSettings_.supportDeskAddress.isEmpty()) return;
  const QUrl helpCentre(supportSettings_.supportDeskAddress + QStringLiteral("/hc"));
  if (openUrl_)
    openUrl_(helpCentre);
  else
    QDesktopServices::openUrl(helpCentre);
}

void VarnokApplication::contactSupport() {
  // Covers a call before finishLaunching or after a release; otherwise the wizard made at launch
  // is used.
  if (!contactSupportWindowController_) {
    contactSupportWindowController_ = std::make_unique<ContactSupportWindowController>(
        applicationInformationForSupport(), this, supportSettings_, alertPresenter_, supportProfilerSources());
  }
  ContactSupportWindowController& wizard = *contactSupportWindowController_;
  // The factory runs only while the wizard has no view. contactSupportView_ owns the window and
  // the wizard gets a bare pointer, so the window must not be reset without first clearing the
  // wizard's view. A factory that returns null leaves the wizard unshown.
  if (!wizard.view() && contactSupportViewFactory_) {
    contactSupportView_ = contactSupportViewFactory_(wizard);
    wizard.setView(contactSupportView_.get());
  }
  if (wizard.view()) wizard.showWindow();
}

// A second call finds null pointers and does nothing, so the destructor may follow an earlier
// release.
void VarnokApplication::releaseContactSupportWindowController() {
  // The window may still reach the wizard while it goes; the wizard no longer reaches it.
  if (contactSupportWindowController_) contactSupportWindowController_->setView(nullptr);
  contactSupportView_.reset();
  contactSupportWindowController_.reset();
}

QVariantMap VarnokApplication::applicationInformationForSupport() {
  return SupportApplicationInfo::applicationInformationForSupport(applicationBundleName(), applicationBundleVersion(),
                                                                  macOSVersionString());
}

// Builds paths without testing that the files exist: four log names, the given day before the day
// before in each pair, then at most one folder. The logs are sought in the folder the user default
// names, which may differ from the default one.
QStringList VarnokApplication::supportFilePathsWithDate(const QDateTime& date) {
  const QDir folder(technicalLogFolderPath());
  const QString name = applicationBundleName();
  const QDateTime dayBefore = date.addSecs(-86400);
  const QString format = QStringLiteral("yyyy-MM-dd");
  QStringList paths;
  for (const QDateTime& day : {date, dayBefore})
    paths << folder.filePath(QStringLiteral("%1 Log %2.log").arg(name, day.toString(format)));
  for (const QDateTime& day : {date, dayBefore})
    paths << folder.filePath(QStringLiteral("%1 %2.log").arg(name, day.toString(format)));
  // The computer-wide data folder: the last of the system's data folders.
  const QStringList dataFolders = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
  if (!dataFolders.isEmpty()) paths << QDir(dataFolders.last()).filePath(QStringLiteral("Varnok/") + name);
  return paths;
}
