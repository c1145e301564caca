#pragma once

#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>
#include <QStringList>

#include <unistd.h>

// logind's Inhibit on a private bus: it records the request and hands back the write end of a
// pipe, so the test sees through the read end whether the lock is still held by somebody.
class FakeLogind : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

 public:
  FakeLogind() {
    if (pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
  }
  ~FakeLogind() override {
    for (int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  QStringList request;
  int readEnd() const { return fds_[0]; }

 public slots:
  QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode) {
    request = QStringList{what, who, why, mode};
    QDBusUnixFileDescriptor handed(fds_[1]);  // a copy goes out with the reply
    ::close(fds_[1]);
    fds_[1] = -1;
    return handed;
  }

 private:
  int fds_[2];
};
