#pragma once

#include <QMutex>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// Named notifications with user info, posted synchronously on the poster's thread.
class NotificationCenter {
 public:
  struct Notification {
    QString name;
    const void* object = nullptr;  // the sender, compared by identity only
    QVariantMap userInfo;
  };
  using Observer = std::function<void(const Notification&)>;
  using ObserverToken = quint64;

  static NotificationCenter& defaultCenter();

  NotificationCenter() = default;
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  // An empty name observes every name; a null object observes every sender.
  ObserverToken addObserver(const QString& name, const void* object, Observer observer);
  // After this returns the observer is never called again (unless it is running on another thread).
  void removeObserver(ObserverToken token);

  void post(const QString& name, const void* object = nullptr, const QVariantMap& userInfo = {});

 private:
  struct Entry {
    ObserverToken token;
    QString name;
    const void* object;
    Observer observer;
    std::shared_ptr<std::atomic<bool>> alive;
  };
  QMutex mutex_;
  std::vector<std::shared_ptr<Entry>> entries_;
  ObserverToken nextToken_ = 1;
};
