#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

#include <functional>

// Keeps the machine from going to sleep while it is held: a logind "idle:sleep" inhibitor lock
// taken over the system bus, held by keeping the descriptor logind hands back. The request does
// not block: the lock is held once logind answered. Without a system bus or logind the failure is
// logged once and the program goes on. Main thread.
class PowerAssertion : public QObject {
  Q_OBJECT

 public:
  static inline const QString kWhat = QStringLiteral("idle:sleep");
  static inline const QString kWho = QStringLiteral("Caldrane Video Tessary");
  static inline const QString kMode = QStringLiteral("block");

  // `log` receives the one failure message; standard error when empty.
  explicit PowerAssertion(QDBusConnection bus = QDBusConnection::systemBus(),
                          std::function<void(const QString&)> log = {});
  ~PowerAssertion() override;
  PowerAssertion(const PowerAssertion&) = delete;
  PowerAssertion& operator=(const PowerAssertion&) = delete;

  // Asks logind for the lock with `why` as the reason; a lock already held or asked for stays.
  void acquire(const QString& why);
  // Gives the lock back (closes the descriptor).
  void release();
  bool isHeld() const { return descriptor_.isValid(); }
  // Whether the last request has been answered, either way.
  bool isSettled() const { return !pending_; }

 signals:
  // The request was answered: `held` tells whether the lock is now held.
  void settled(bool held);

 private:
  void fail(const QString& reason);

  QDBusConnection bus_;
  std::function<void(const QString&)> log_;
  QDBusUnixFileDescriptor descriptor_;
  bool pending_ = false;
  bool reportedFailure_ = false;
  quint64 generation_ = 0;
};
