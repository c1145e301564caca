#pragma once

#include <QApplication>
#include <QString>

#include <memory>

class AboutPanelWindowController;
class UserDefaults;

// Base of the program's application object: the bundle facts and the defaults that must exist
// before anything else runs.
class VarnokApplication : public QApplication {
  Q_OBJECT
  // Read by lower layers through the application object, which they cannot name.
  Q_PROPERTY(QString applicationBundleName READ applicationBundleName CONSTANT)

 public:
  VarnokApplication(int& argc, char** argv);
  ~VarnokApplication() override;

  static QString applicationBundleName();
  static QString applicationBundleIdentifier();
  static QString applicationBundleVersion();
  // The bundle's "LSBackgroundOnly".
  static bool applicationIsBackgroundOnly();
  // True on every system this program runs on.
  static bool isRunningOnMavericksOrLater() { return true; }

  // The About box, made on first use and reused.
  void displayAboutPanel();

  // "<XDG state folder>/Varnok/<bundle name>", created with its parents.
  static QString defaultTechnicalLogFolderPath();
  static void registerTechnicalLogFolderPath(UserDefaults& defaults);

 private:
  std::unique_ptr<AboutPanelWindowController> aboutPanelWindowController_;
};
