/*
 * Hands the delegate's folder requests on to `watchedFolders_`, so that the folder state lives in
 * that object and not in the delegate. While the pointer is null, getters answer with an empty
 * string, an empty list or null, and setters and events are dropped, not kept for later. The
 * Actions folder path and the running of an action take another way, through `environment_` and
 * `actionsController_`.
 */
#include "ApplicationDelegate.h"

#include "ActionsController.h"
#include "FolderWatcher.h"
#include "WatchedFolders.h"

#include <QCoreApplication>
#include <QDir>

// The logo folder and the watch of the Actions and logo folders, kept by `WatchedFolders`. Before
// it is made (early in the initialiser) there is no folder and no list.

QString ApplicationDelegate::logoFolderPath() const { return watchedFolders_ ? watchedFolders_->logoFolderPath() : QString(); }

void ApplicationDelegate::setLogoFolderPath(const QString& path) {
  if (watchedFolders_) watchedFolders_->setLogoFolderPath(path);
}

QStringList ApplicationDelegate::logoFilenames() const { return watchedFolders_ ? watchedFolders_->logoFilenames() : QStringList(); }

void ApplicationDelegate::setLogoFilenames(const QStringList& names) {
  if (watchedFolders_) watchedFolders_->setLogoFilenames(names);
}

QString ApplicationDelegate::defaultLogoFileName() const {
  return watchedFolders_ ? watchedFolders_->defaultLogoFileName() : QString();
}

void ApplicationDelegate::setDefaultLogoFileName(const QString& name) {
  if (watchedFolders_) watchedFolders_->setDefaultLogoFileName(name);
}

void ApplicationDelegate::updateLogoFilenames() {
  if (watchedFolders_) watchedFolders_->updateLogoFilenames();
}

// A subscription asked for too early is not made up for here; the caller has to ask again once
// `watchedFolders_` is set.
void ApplicationDelegate::subscribeToFolderChanges() {
  if (watchedFolders_) watchedFolders_->subscribeToFolderChanges();
}

void ApplicationDelegate::unsubscribeToFolderChanges() {
  if (watchedFolders_) watchedFolders_->unsubscribeToFolderChanges();
}

void ApplicationDelegate::registerForFSEventsAtPaths(const QStringList& paths) {
  if (watchedFolders_) watchedFolders_->registerForFSEventsAtPaths(paths);
}

void ApplicationDelegate::unregisterForFSEvents() {
  if (watchedFolders_) watchedFolders_->unregisterForFSEvents();
}

void ApplicationDelegate::addFileSystemEvent(const QVariantMap& event) {
  if (watchedFolders_) watchedFolders_->addFileSystemEvent(event);
}

QString ApplicationDelegate::actionsFolderPath() const {
  // A path given by the environment wins. Otherwise the folder is "Actions" beside the executable:
  // a program in /opt/app gives /opt/app/Actions. Whether the folder exists is not checked, and
  // the fallback needs the QCoreApplication to have been made.
  if (!environment_.actionsFolderPath.isEmpty()) return environment_.actionsFolderPath;
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Actions"));
}

// False can mean that there is no controller or that the controller itself answered false; the
// caller cannot tell the two apart.
bool ApplicationDelegate::executeActionWithName(const QString& name, const QString& parameter) {
  return actionsController_ && actionsController_->executeActionWithName(name, parameter);
}

FolderWatcher* ApplicationDelegate::folderWatcher() const { return watchedFolders_ ? watchedFolders_->folderWatcher() : nullptr; }
