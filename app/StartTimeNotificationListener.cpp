/*
 * Subscribes to the start time signal on the given bus for as long as the object lives and passes
 * valid ones to the handler. Without a connection or subscription it logs the reason and stays
 * idle.
 */
#include "StartTimeNotificationListener.h"

#include <QDBusArgument>
#include <QDBusError>

#include "StartDateTimeValue.h"

StartTimeNotificationListener::StartTimeNotificationListener(QDBusConnection bus, Handler handler,
                                                             std::function<void(const QString&)> log)
    : bus_(std::move(bus)), handler_(std::move(handler)), log_(std::move(log)) {
  if (!bus_.isConnected()) {
    if (log_) log_(QStringLiteral("Start times from other programs are not received: no session bus (%1)")
                     .arg(bus_.lastError().message()));
    return;
  }
  // The slot is given as text, so renaming receive or changing its parameter still compiles and
  // fails only at run time.
  listening_ = bus_.connect(QString(), kPath, kInterface, kName, this, SLOT(receive(QVariantMap)));
  if (!listening_ && log_) log_(QStringLiteral("Start times from other programs are not received: %1").arg(bus_.lastError().message()));
}

StartTimeNotificationListener::~StartTimeNotificationListener() {
  // The arguments must match those of connect, or the subscription is not found.
  if (listening_) bus_.disconnect(QString(), kPath, kInterface, kName, this, SLOT(receive(QVariantMap)));
}

void StartTimeNotificationListener::receive(const QVariantMap& userInfo) {
  // Any program of the session may send it.
  QString refusal;
  // A missing key yields an invalid value, which goes through the same check.
  if (!startDateTimeFromValue(userInfo.value(QStringLiteral("StartDateTime")), &refusal)) {
    if (log_) log_(QStringLiteral("Start time notification refused: %1").arg(refusal));
    return;
  }
  // The check's result is not passed on: the handler gets the whole map and reads the time itself.
  if (handler_) handler_(userInfo);
}
