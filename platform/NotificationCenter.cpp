/*
 * Keeps a mutex-guarded list of observers and delivers a post, on the calling thread, to those
 * whose name and sender filters match. Posting copies the matching entries under the lock and
 * calls them after releasing it; shared ownership keeps a callback alive while it runs, even if
 * its entry is removed.
 */
#include "NotificationCenter.h"

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter* center = new NotificationCenter;  // lives for the process
  return *center;
}

NotificationCenter::ObserverToken NotificationCenter::addObserver(const QString& name, const void* object,
                                                                  Observer observer) {
  QMutexLocker lock(&mutex_);
  auto entry = std::make_shared<Entry>(
      Entry{nextToken_++, name, object, std::move(observer), std::make_shared<std::atomic<bool>>(true)});
  entries_.push_back(entry);
  return entry->token;
}

void NotificationCenter::removeObserver(ObserverToken token) {
  QMutexLocker lock(&mutex_);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if ((*it)->token == token) {
      (*it)->alive->store(false);
      entries_.erase(it);
      return;
    }
  }
}

void NotificationCenter::post(const QString& name, const void* object, const QVariantMap& userInfo) {
  std::vector<std::shared_ptr<Entry>> matching;
  {
    QMutexLocker lock(&mutex_);
    for (const auto& entry : entries_) {
      if ((entry->name.isEmpty() || entry->name == name) && (!entry->object || entry->object == object)) {
        matching.push_back(entry);
      }
    }
  }
  Notification notification{name, object, userInfo};
  // Observers run outside the lock so they may add, remove or post in turn.
  for (const auto& entry : matching) {
    // Removal clears the flag, so an observer removed earlier in this post is skipped though still
    // in the snapshot; one added meanwhile waits for the next post.
    if (entry->alive->load()) entry->observer(notification);
  }
}
