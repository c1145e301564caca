/*
 * Posts an announcement to the notification service over the given D-Bus connection and turns the
 * service's signals back into actions. deliver() sends Notify without waiting; the reply brings
 * the identifier under which opens_ keeps the page to open. Both signal handlers work by that
 * identifier, and an entry stays until the service reports its notification closed.
 */
#include "DesktopNotification.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The type matters: the urgency hint is a D-Bus byte, and a plain int would go out as another
// type.
constexpr uchar kUrgencyNormal = 1;
}  // namespace

DesktopNotification::DesktopNotification(const QDBusConnection& bus, const QString& applicationName, UrlOpener openUrl,
                                         QObject* parent)
    : QObject(parent), bus_(bus), applicationName_(applicationName), openUrl_(std::move(openUrl)) {
  if (!bus_.isConnected()) return;
  // SLOT() names are matched at run time, so renaming a slot or changing its parameters breaks
  // this without a compile error.
  bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(uint, QString)));
  bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
               SLOT(notificationClosed(uint, uint)));
}

QStringList DesktopNotification::actionsFor(const Notification& notification) {
  // The list alternates key and label; "default" has an empty label.
  QStringList actions{QStringLiteral("default"), QString()};
  if (notification.buttons.size() >= 2)
    actions << QStringLiteral("upgrade") << notification.buttons[0] << QStringLiteral("close") << notification.buttons[1];
  return actions;
}

QString DesktopNotification::bodyFor(const Notification& notification) {
  if (notification.subtitle.isEmpty()) return notification.informative;
  return notification.subtitle + u'\n' + notification.informative;
}

void DesktopNotification::deliver(const Notification& notification) {
  if (!bus_.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  const QVariantMap hints{{QStringLiteral("urgency"), QVariant::fromValue(kUrgencyNormal)}};
  // In Notify's order: replaced identifier 0 asks for a new notification, the empty string is the
  // icon, and -1 leaves the timeout to the service.
  call << applicationName_ << uint(0) << QString() << notification.title << bodyFor(notification)
       << actionsFor(notification) << hints << int(-1);
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  const QString opens = notification.opens;
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, opens](QDBusPendingCallWatcher* answered) {
    const QDBusPendingReply<uint> reply = *answered;
    answered->deleteLater();
    const bool shown = reply.isValid();
    // An error reply has no identifier, so nothing is stored.
    if (shown) opens_.insert(reply.value(), opens);
    emit delivered(shown);
  });
}

void DesktopNotification::actionInvoked(uint id, const QString& key) {
  const auto shown = opens_.constFind(id);
  if (shown == opens_.cend()) return;  // another program's
  if (key == QStringLiteral("default") || key == QStringLiteral("upgrade")) {
    if (openUrl_ && !shown->isEmpty()) openUrl_(QUrl::fromUserInput(*shown));
  } else if (key == QStringLiteral("close")) {
    // This only asks; the entry goes when NotificationClosed arrives.
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
    call << id;
    bus_.asyncCall(call);
  }
}

void DesktopNotification::notificationClosed(uint id, uint reason) {
  (void)reason;
  // Removing an unknown identifier does nothing, so other programs' notifications need no test.
  opens_.remove(id);
}
