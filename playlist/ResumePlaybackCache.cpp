/*
 * Does the file work of the resume cache in blocks on one serial queue. Writing and erasing only
 * queue a block and return, while waitUntilDone blocks its caller.
 */
#include "ResumePlaybackCache.h"

#include "DispatchQueue.h"
#include "PropertyList.h"

#include <QFile>
#include <QSaveFile>

ResumePlaybackCache& ResumePlaybackCache::shared() {
  static ResumePlaybackCache* cache = new ResumePlaybackCache();  // lives for the process
  return *cache;
}

ResumePlaybackCache::ResumePlaybackCache()
    : queue_(DispatchQueue::createSerial(QStringLiteral("com.varnokmedia.resumePlaybackCache"))) {}

void ResumePlaybackCache::write(const QString& path, const QVariantMap& record) {
  // The path and record are captured by value because the block outlives the caller's references.
  queue_->async([path, record] {
    // Failures are ignored: the cache only helps.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(PropertyList::xmlDataWithValue(record));
    // After a failed write, commit refuses and the old file stays.
    file.commit();
  });
}

void ResumePlaybackCache::erase(const QString& path) {
  queue_->async([path] { QFile::remove(path); });
}

void ResumePlaybackCache::waitUntilDone() {
  queue_->sync([] {});
}
