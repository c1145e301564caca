#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QUuid>

#include <thread>

namespace TestSupport {

namespace {
QString& rootStorage() {
  static QString root;
  return root;
}
}  // namespace

void setScratchRoot(const QString& root) { rootStorage() = root; }

QString scratchRoot() { return rootStorage(); }

QString makeTempDir(const QString& hint) {
  QString path = scratchRoot() + "/" + hint + "-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
  QDir().mkpath(path);
  return path;
}

bool spinMainQueueUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void drainMainQueue() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace TestSupport
