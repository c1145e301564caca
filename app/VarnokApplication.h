#pragma once

#include "ContactSupportWindowController_Delegate.h"
#include "Profiler.h"
#include "SupportSettings.h"

#include <QApplication>
#include <QDBusConnection>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class AboutPanelWindowController;
class AlertPresenter;
class ContactSupportView;
class ContactSupportWindowController;
class DesktopNotification;
class LatestVersionCheck;
class UserDefaults;

// Base of the program's application object: the bundle facts and the defaults that must exist
// before anything else runs, and the support side of the shell: the check for a newer version at
// launch, the Help menu's entries and the contact-support wizard, of which it is the delegate.
class VarnokApplication : public QApplication, public ContactSupportWindowController_Delegate {
  Q_OBJECT
  // Read by lower layers through the application object, which they cannot name.
  Q_PROPERTY(QString applicationBundleName READ applicationBundleName CONSTANT)

 public:
  using ContactSupportViewFactory = std::function<std::unique_ptr<ContactSupportView>(ContactSupportWindowController&)>;
  using UrlOpener = std::function<void(const QUrl&)>;

  VarnokApplication(int& argc, char** argv);
  ~VarnokApplication() override;

  static QString applicationBundleName();
  static QString applicationBundleIdentifier();
  static QString applicationBundleVersion();
  // The bundle's "LSBackgroundOnly".
  static bool applicationIsBackgroundOnly();
  // True on every system this program runs on.
  static bool isRunningOnMavericksOrLater() { return true; }
  // The os-release file's VERSION_ID ("12" on Debian 12), and its code: "A.B" or "A" gives
  // A × 100 + B (1200 on Debian 12).
  static QString macOSVersionString();
  static int macOSVersion();

  // The About box, made on first use and reused.
  void displayAboutPanel();

  // "<XDG state folder>/Varnok/<bundle name>", created with its parents.
  static QString defaultTechnicalLogFolderPath();
  static void registerTechnicalLogFolderPath(UserDefaults& defaults);
  // The same folder; when it cannot be made, the error is shown through the alert presenter.
  QString defaultTechnicalLogsDestinationDirectory();

  // What the support side uses: the build's addresses unless set, the program's alerts, the
  // browser (QDesktopServices::openUrl unless set), the session bus for notifications unless set.
  const SupportSettings& supportSettings() const { return supportSettings_; }
  void setSupportSettings(const SupportSettings& settings) { supportSettings_ = settings; }
  void setAlertPresenter(AlertPresenter* alerts) { alertPresenter_ = alerts; }
  void setUrlOpener(UrlOpener openUrl) { openUrl_ = std::move(openUrl); }
  void setNotificationBus(const QDBusConnection& bus);
  // Makes the wizard's window the first time it is shown; without one the wizard is not shown.
  void setContactSupportViewFactory(ContactSupportViewFactory factory) { contactSupportViewFactory_ = std::move(factory); }

  // The application object's launch steps, after the end-user agreement: makes the wizard when
  // none exists yet, then starts the check for a newer version.
  void finishLaunching();
  // The defaults file and the Actions folder the support folder copies.
  static ProfilerSources supportProfilerSources();
  // Reads the feed of versions in the background and announces a newer version; nothing without
  // an identifier or while a check is under way. Every failure is silent.
  void checkForLatestVersion();
  // The desk's help centre (supportDeskAddress + "/hc") in the browser; nothing without an address.
  void searchKnowledgeBase();
  // Shows the wizard, making its window on first use.
  void contactSupport();
  ContactSupportWindowController* contactSupportWindowController() const { return contactSupportWindowController_.get(); }
  // The check under way or last run; none before the first.
  LatestVersionCheck* latestVersionCheck() const { return latestVersionCheck_.get(); }
  // Lets the wizard and its window go (the end of the run); the next launch step makes a new one.
  void releaseContactSupportWindowController();

  // ContactSupportWindowController_Delegate
  QVariantMap applicationInformationForSupport() override;
  bool showInvolvedDocumentsView() override { return false; }
  // The base form: F/"NAME Log DATE.log" for the day and the day before, then F/"NAME DATE.log"
  // for both, then the bundle's folder in the computer-wide data folder "Varnok".
  QStringList supportFilePathsWithDate(const QDateTime& date) override;

 protected:
  // The user default "technicalLogFolderPath".
  static QString technicalLogFolderPath();

 private:
  DesktopNotification& desktopNotification();

  std::unique_ptr<AboutPanelWindowController> aboutPanelWindowController_;
  SupportSettings supportSettings_;
  AlertPresenter* alertPresenter_ = nullptr;  // not owned
  UrlOpener openUrl_;
  std::optional<QDBusConnection> notificationBus_;
  ContactSupportViewFactory contactSupportViewFactory_;
  std::unique_ptr<ContactSupportView> contactSupportView_;
  std::unique_ptr<ContactSupportWindowController> contactSupportWindowController_;
  std::unique_ptr<LatestVersionCheck> latestVersionCheck_;
  std::unique_ptr<DesktopNotification> desktopNotification_;
};
