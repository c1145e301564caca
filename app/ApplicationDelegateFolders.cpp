#include "ApplicationDelegate.h"

#include "FolderWatcher.h"

// Placeholder until the folder watch lands.
void ApplicationDelegate::setLogoFolderPath(const QString& path) { logoFolderPath_ = path; }
void ApplicationDelegate::setLogoFilenames(const QStringList& names) { logoFilenames_ = names; }
void ApplicationDelegate::setDefaultLogoFileName(const QString& name) { defaultLogoFileName_ = name; }
void ApplicationDelegate::updateLogoFilenames() {}
void ApplicationDelegate::subscribeToFolderChanges() {}
void ApplicationDelegate::unsubscribeToFolderChanges() {}
void ApplicationDelegate::registerForFSEventsAtPaths(const QStringList& paths) { (void)paths; }
void ApplicationDelegate::unregisterForFSEvents() {}
void ApplicationDelegate::addFileSystemEvent(const QVariantMap& event) { (void)event; }
QString ApplicationDelegate::actionsFolderPath() const { return environment_.actionsFolderPath; }
