#pragma once

#include "LatestVersionCheck.h"

#include <QDBusConnection>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

// The announcement of a newer version as a desktop notification (org.freedesktop.Notifications
// on the session bus). A click on it or its Upgrade button opens the page it names, Close closes
// it. Without a bus or a notification service nothing shows, and nothing is said. Main thread.
class DesktopNotification : public QObject {
  Q_OBJECT

 public:
  using Notification = LatestVersionCheck::Notification;
  using UrlOpener = std::function<void(const QUrl&)>;

  static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
  static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

  // `openUrl` opens a page in the default browser (QDesktopServices::openUrl in the program).
  DesktopNotification(const QDBusConnection& bus, const QString& applicationName, UrlOpener openUrl,
                      QObject* parent = nullptr);

  // Shows the notification; the service's answer comes later.
  void deliver(const Notification& notification);
  // The Notify call's actions: the click ("default") and, with buttons, "upgrade" and "close".
  static QStringList actionsFor(const Notification& notification);
  // The Notify call's body: the subtitle's line, when there is one, then the informative text.
  static QString bodyFor(const Notification& notification);
  // The notifications on screen, by the service's identifier.
  int shownCount() const { return int(opens_.size()); }

 signals:
  // The service answered a Notify call (`shown`: it gave an identifier).
  void delivered(bool shown);

 private slots:
  void actionInvoked(uint id, const QString& key);
  void notificationClosed(uint id, uint reason);

 private:
  QDBusConnection bus_;
  QString applicationName_;
  UrlOpener openUrl_;
  QMap<uint, QString> opens_;  // what each shown notification opens
};
