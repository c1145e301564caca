/*
 * Takes a logind inhibitor lock without blocking and holds it as a file descriptor. acquire()
 * sends the call, and the watcher's callback either stores the descriptor or reports the failure,
 * then emits settled(). release() drops the descriptor and moves generation_ on, so an answer
 * still under way is taken as stale.
 */
#include "PowerAssertion.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

#include <cstdio>

namespace {
const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindInterface = QStringLiteral("org.freedesktop.login1.Manager");
constexpr int kCallTimeoutMilliseconds = 5000;
}  // namespace

PowerAssertion::PowerAssertion(QDBusConnection bus, std::function<void(const QString&)> log)
    : bus_(std::move(bus)), log_(std::move(log)) {}

PowerAssertion::~PowerAssertion() { release(); }

void PowerAssertion::acquire(const QString& why) {
  if (isHeld() || pending_) return;
  if (!bus_.isConnected()) {
    // Here settled(false) goes out before acquire() returns, so a listener has to be connected
    // beforehand.
    fail(QStringLiteral("no system bus (%1)").arg(bus_.lastError().message()));
    emit settled(false);
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(kLogindService, kLogindPath, kLogindInterface, QStringLiteral("Inhibit"));
  call << kWhat << kWho << why << kMode;
  pending_ = true;
  // The callback compares this captured number: acquire() makes it 1, release() makes it 2, and
  // the answer to request 1 is then dropped without a settled() signal.
  const quint64 generation = ++generation_;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kCallTimeoutMilliseconds), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation] {
    watcher->deleteLater();
    if (generation != generation_) return;  // released meanwhile
    pending_ = false;
    QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
    if (reply.isError() || !reply.value().isValid()) {
      fail(reply.isError() ? reply.error().message() : QStringLiteral("logind returned no descriptor"));
      emit settled(false);
      return;
    }
    descriptor_ = reply.value();
    emit settled(true);
  });
}

void PowerAssertion::release() {
  ++generation_;
  pending_ = false;
  descriptor_ = QDBusUnixFileDescriptor();
}

void PowerAssertion::fail(const QString& reason) {
  // The flag is not reset, so later failures show only as settled(false).
  if (reportedFailure_) return;
  reportedFailure_ = true;
  const QString message = QStringLiteral("The system may sleep while the program outputs: no sleep inhibitor (%1)").arg(reason);
  if (log_) {
    log_(message);
  } else {
    std::fprintf(stderr, "%s\n", qPrintable(message));
  }
}
