/*
 * Asks the file manager over D-Bus to select a path, and otherwise opens a folder through the
 * desktop. The D-Bus call is asynchronous, so its failure is handled later, in a callback that
 * uses the same folder fallback.
 */
#include "FileManagerReveal.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

namespace FileManagerReveal {

namespace {

const QString kService = QStringLiteral("org.freedesktop.FileManager1");

bool openFolderOf(const QString& path) {
  const QFileInfo info(path);
  // A folder is opened itself, while for a file it is the parent: /a/clip.mov opens /a. A path
  // that doesn't exist is treated like a file.
  const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
  return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

bool fileManagerIsOffered(QDBusConnection& bus) {
  QDBusConnectionInterface* names = bus.interface();
  if (!names) return false;
  if (names->isServiceRegistered(kService).value()) return true;
  // A service that isn't running still counts if the bus can start it on demand.
  return names->activatableServiceNames().value().contains(kService);
}

}  // namespace

bool reveal(const QString& path) {
  if (path.isEmpty()) return false;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected() && fileManagerIsOffered(bus)) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, QStringLiteral("/org/freedesktop/FileManager1"),
                                                       kService, QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString()} << QString();
    // A file manager that answers with an error leaves the folder to the desktop.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    // The path is captured by value because reveal() has returned by the time the reply arrives.
    // The watcher has no parent, so it deletes itself here.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [path](QDBusPendingCallWatcher* finished) {
      if (finished->isError()) openFolderOf(path);
      finished->deleteLater();
    });
    // Means that the request was sent, not that the item was shown.
    return true;
  }
  return openFolderOf(path);
}

}  // namespace FileManagerReveal
