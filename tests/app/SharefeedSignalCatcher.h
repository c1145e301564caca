#pragma once

#include <QDBusMessage>
#include <QList>
#include <QObject>

// Keeps every D-Bus signal it is connected to.
class SharefeedSignalCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QDBusMessage> caught;

 public slots:
  void catchSignal(const QDBusMessage& message) { caught.append(message); }
};
