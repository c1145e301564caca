/*
 * Keeps the logo list in step with its folder. A new folder path or a change reported by the
 * watcher starts a scan on the serial queue; the names return to the main queue, where they
 * replace the list and are announced. Watcher events are sorted by path into logo rescans and
 * script reloads. Work that may outlive the object reaches it through self_, a shared pointer cell
 * the destructor sets to null.
 */
#include "WatchedFolders.h"

#include "DevicePlaybackController.h"
#include "DispatchQueue.h"
#include "FolderWatcher.h"
#include "NotificationCenter.h"
#include "UserDefaults.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cstring>

#include <dirent.h>

namespace {
const QString kDefaultLogoFolderPathKey = QStringLiteral("defaultLogoFolderPath");
const QString kDefaultLogoNameKey = QStringLiteral("defaultLogoName");
}  // namespace

WatchedFolders::WatchedFolders(Environment environment)
    : environment_(std::move(environment)),
      scanQueue_(DispatchQueue::createSerial(QStringLiteral("com.varnokmedia.logoFolderScan"))),
      self_(std::make_shared<WatchedFolders*>(this)) {
  // Filled in once here, so a scan can call the test without checking for an empty function.
  if (!environment_.isAcceptableLogo) environment_.isAcceptableLogo = &DevicePlaybackController::isAcceptableLogoOverlayFileAtPath;
}

// The cell is nulled first, so results already queued find no object; then the flag, shared with
// the scan, cuts short the wait for the queue at the end.
WatchedFolders::~WatchedFolders() {
  *self_ = nullptr;
  cancelled_->store(true);
  unregisterForFSEvents();
  scanQueue_.reset();  // waits for the scan that runs, which stops at its next name
}

void WatchedFolders::setLogoFolderPath(const QString& path) {
  // No folder at all (before the first one) differs from "", the stored "no folder".
  if (path.isNull() || (!logoFolderPath_.isNull() && path == logoFolderPath_)) return;
  // The old watch ends and the old names go before the path changes, so names from the former
  // folder are never listed under the new one. Observers of the emptied list still read the old
  // path.
  unsubscribeToFolderChanges();
  setLogoFilenames({});
  logoFolderPath_ = path;
  if (environment_.defaults) environment_.defaults->setObject(kDefaultLogoFolderPathKey, path);
  updateLogoFilenames();
  subscribeToFolderChanges();
}

void WatchedFolders::setLogoFilenames(const QStringList& names) {
  logoFilenames_ = names;
  // A copy, so the user info and the callback carry this list even if an observer sets another one
  // during the post.
  const QStringList posted = logoFilenames_;
  if (environment_.center)
    environment_.center->post(kLogoFilenamesDidChangeNotification, &logoFilenames_, {{kLogoFilenamesKey, posted}});
  if (environment_.logoFilenamesDidChange) environment_.logoFilenamesDidChange(posted);
}

void WatchedFolders::setDefaultLogoFileName(const QString& name) {
  defaultLogoFileName_ = name;
  if (!environment_.defaults) return;
  environment_.defaults->setObject(kDefaultLogoNameKey, defaultLogoFileName_);
  environment_.defaults->synchronize();
}

void WatchedFolders::updateLogoFilenames() {
  if (logoFolderPath_.isEmpty()) return;
  // The folder is the one set when the scan is asked for; a result for a folder that is no longer
  // the logo folder is dropped when it comes back.
  const QString folder = logoFolderPath_;
  std::weak_ptr<WatchedFolders*> weak = self_;
  // Captures copies and the weak cell, never this, because the scan may still run while the object
  // is being destroyed.
  scanQueue_->async([folder, weak, accept = environment_.isAcceptableLogo, cancelled = cancelled_] {
    QStringList names = acceptableNamesInFolder(folder, accept, *cancelled);
    // A cancelled scan has only part of the names, so it reports nothing.
    if (cancelled->load()) return;
    DispatchQueue::main().async([weak, folder, names = std::move(names)] {
      if (auto self = weak.lock(); self && *self) (*self)->scanDidFinish(folder, names);
    });
  });
}

void WatchedFolders::scanDidFinish(const QString& folder, const QStringList& names) {
  ++finishedScans_;
  // If the folder goes from A to B while A is scanned, A's names are dropped here and B's own scan
  // fills the list. The dropped scan is still counted.
  if (folder != logoFolderPath_) return;
  setLogoFilenames(names);
}

QStringList WatchedFolders::acceptableNamesInFolder(const QString& folder,
                                                    const std::function<bool(const QString&)>& accept,
                                                    const std::atomic<bool>& cancelled) {
  QStringList names;
  DIR* listing = ::opendir(QFile::encodeName(folder).constData());
  if (!listing) return names;  // a folder that cannot be read lists nothing
  while (const dirent* entry = ::readdir(listing)) {
    // Checked before each name, so cancelling waits for at most one acceptance test.
    if (cancelled.load(std::memory_order_relaxed)) break;
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    const QString name = QFile::decodeName(entry->d_name);
    if (accept(folder + QLatin1Char('/') + name)) names << name;
  }
  ::closedir(listing);
  return names;
}

void WatchedFolders::subscribeToFolderChanges() {
  // The Actions folder is watched even when no logo folder is set.
  QStringList paths{actionsFolderPath()};
  if (!logoFolderPath_.isEmpty()) paths << logoFolderPath_;
  registerForFSEventsAtPaths(paths);
}

void WatchedFolders::unsubscribeToFolderChanges() { unregisterForFSEvents(); }

void WatchedFolders::registerForFSEventsAtPaths(const QStringList& paths) {
  // One watcher covers all paths, so a new set of paths replaces it whole.
  unregisterForFSEvents();
  std::weak_ptr<WatchedFolders*> weak = self_;
  folderWatcher_ = std::make_unique<FolderWatcher>(
      paths, environment_.latency,
      [weak](const std::vector<FolderWatcher::Event>& batch) {
        for (const FolderWatcher::Event& event : batch) {
          // Looked up again for each event, since handling an earlier one may have ended the
          // object; the rest of the batch is then skipped.
          auto self = weak.lock();
          if (!self || !*self) return;
          (*self)->addFileSystemEvent({{QStringLiteral("id"), QVariant::fromValue<quint64>(event.id)},
                                       {QStringLiteral("path"), event.path},
                                       {QStringLiteral("flag"), QString::asprintf("%04lx", static_cast<unsigned long>(event.flags))},
                                       {QStringLiteral("time"), event.time}});
        }
      },
      environment_.log);
  folderWatcher_->start();
}

void WatchedFolders::unregisterForFSEvents() {
  if (!folderWatcher_) return;
  folderWatcher_->stop();
  folderWatcher_.reset();
}

void WatchedFolders::addFileSystemEvent(const QVariantMap& event) {
  const QString path = event.value(QStringLiteral("path")).toString();
  // The two tests are independent: if one folder lies inside the other, a single event can cause
  // both a rescan and a reload.
  if (!logoFolderPath_.isEmpty() && isPathAtOrBelowFolder(path, logoFolderPath_)) updateLogoFilenames();
  if (isPathAtOrBelowFolder(path, actionsFolderPath()) && environment_.loadActions) environment_.loadActions();
}

bool WatchedFolders::isPathAtOrBelowFolder(const QString& path, const QString& folder) {
  if (path.isEmpty() || folder.isEmpty()) return false;
  const QString cleanPath = QDir::cleanPath(path);
  const QString cleanFolder = QDir::cleanPath(folder);
  if (cleanPath == cleanFolder) return true;
  // The trailing slash keeps /a/logos2 from counting as below /a/logos, while /a/logos/x.png does.
  // The root already ends in a slash and gets no second one.
  const QString prefix = cleanFolder.endsWith(QLatin1Char('/')) ? cleanFolder : cleanFolder + QLatin1Char('/');
  return cleanPath.startsWith(prefix);
}
