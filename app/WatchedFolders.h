#pragma once

#include "AttributesClipInspectorViewController.h"  // kLogoFilenamesDidChangeNotification

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class DispatchQueue;
class FolderWatcher;
class NotificationCenter;
class UserDefaults;

// The user-info key of "LogoFilenamesDidChange" holding the new list (a QStringList).
inline const QString kLogoFilenamesKey = QStringLiteral("logoFilenames");

// The logo folder with its list of acceptable logo files and the default logo's name, and the one
// watch over the Actions folder and the logo folder. The application delegate owns one and forwards
// its operations to it. Main thread; the folder is scanned on a serial queue of its own.
//
// "LogoFilenamesDidChange" is posted on the main thread with each new list: its object is the list
// as this object keeps it (a const QStringList*, valid while the observer runs), and its user info
// holds the same list under "logoFilenames".
class WatchedFolders {
 public:
  struct Environment {
    UserDefaults* defaults = nullptr;       // "defaultLogoFolderPath", "defaultLogoName"
    NotificationCenter* center = nullptr;   // where the list's changes are posted
    std::function<void(const QString&)> log;  // the watch's warnings
    QString actionsFolderPath;              // the folder of the action scripts
    std::function<void()> loadActions;      // reloads the scripts; none does nothing
    // Whether a file is an acceptable logo; the player's test when none. Runs on the scan queue.
    std::function<bool(const QString& path)> isAcceptableLogo;
    std::chrono::milliseconds latency{1000};  // how long the watch gathers changes into one batch
    // Each post of a list, after the notification (the probe's report).
    std::function<void(const QStringList&)> logoFilenamesDidChange;
  };

  explicit WatchedFolders(Environment environment);
  ~WatchedFolders();
  WatchedFolders(const WatchedFolders&) = delete;
  WatchedFolders& operator=(const WatchedFolders&) = delete;

  QString logoFolderPath() const { return logoFolderPath_; }
  // Nothing for a null path or the current one; otherwise the list empties, the path is stored,
  // the new folder is scanned and the watch restarts with it.
  void setLogoFolderPath(const QString& path);
  QStringList logoFilenames() const { return logoFilenames_; }
  void setLogoFilenames(const QStringList& names);
  QString defaultLogoFileName() const { return defaultLogoFileName_; }
  void setDefaultLogoFileName(const QString& name);
  // Lists the folder off the main thread and keeps the acceptable names, in directory order; the
  // result replaces the list on the main thread unless the folder has changed meanwhile.
  void updateLogoFilenames();
  void subscribeToFolderChanges();
  void unsubscribeToFolderChanges();
  void registerForFSEventsAtPaths(const QStringList& paths);
  void unregisterForFSEvents();
  // One event record: "id", "path", "flag", "time". A change at or below the logo folder rescans
  // it; one at or below the Actions folder reloads the scripts.
  void addFileSystemEvent(const QVariantMap& event);
  QString actionsFolderPath() const { return environment_.actionsFolderPath; }
  FolderWatcher* folderWatcher() const { return folderWatcher_.get(); }

  // Scans whose result has come back to the main thread, kept or dropped.
  int finishedScanCount() const { return finishedScans_; }

  // The names in `folder` in directory order, hidden ones too, whose files `accept` takes; stops
  // early (answering what it has) once `cancelled` is set.
  static QStringList acceptableNamesInFolder(const QString& folder, const std::function<bool(const QString&)>& accept,
                                             const std::atomic<bool>& cancelled);
  // Whether `path` is `folder` or lies below it, by whole path components.
  static bool isPathAtOrBelowFolder(const QString& path, const QString& folder);

 private:
  void scanDidFinish(const QString& folder, const QStringList& names);

  Environment environment_;
  QString logoFolderPath_;
  QStringList logoFilenames_;
  QString defaultLogoFileName_;
  std::unique_ptr<FolderWatcher> folderWatcher_;
  std::shared_ptr<DispatchQueue> scanQueue_;
  std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
  int finishedScans_ = 0;
  // Scan results come back through it: this object may be gone by then. Main thread only.
  std::shared_ptr<WatchedFolders*> self_;
};
