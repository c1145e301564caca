#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <vector>

// org.freedesktop.Notifications on a private bus: it records each Notify call and each close,
// and sends the signals a user's click or a close makes.
class FakeNotificationService : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  struct Call {
    QString applicationName;
    uint replacesId = 0;
    QString icon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expireTimeout = 0;
  };
  std::vector<Call> calls;
  std::vector<uint> closed;
  uint nextId = 41;

  void click(uint id, const QString& key) { emit ActionInvoked(id, key); }

 public slots:
  uint Notify(const QString& applicationName, uint replacesId, const QString& icon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout) {
    calls.push_back({applicationName, replacesId, icon, summary, body, actions, hints, expireTimeout});
    return nextId++;  // 41 first
  }
  void CloseNotification(uint id) {
    closed.push_back(id);
    emit NotificationClosed(id, 3);
  }

 signals:
  void ActionInvoked(uint id, const QString& key);
  void NotificationClosed(uint id, uint reason);
};
