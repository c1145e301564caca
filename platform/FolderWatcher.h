#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;
class QTimer;

// Watches folders and everything below them with inotify, on the thread that owns it (the main
// thread): each given path and every folder under it is watched; folders that appear below (made or
// moved in) are added, and those that go are dropped. The changes of one latency period are
// delivered together as one batch, from the first change on; only changes from `start` on count.
//
// Counted changes: made, deleted, moved out, moved in, written and closed, attributes, and the
// watched folder itself deleted or moved. A given path that does not exist (yet, or any more) is
// watched for: its nearest existing folder is watched for new entries only, and once the path is
// there it is reported as made, with what it holds, and watched. A watch the kernel refuses is
// logged once per watcher; the rest carries on.
class FolderWatcher : public QObject {
  Q_OBJECT

 public:
  struct Event {
    std::uint64_t id = 0;  // increasing over all watchers of the process
    QString path;          // full path, cleaned
    std::uint32_t flags = 0;  // the inotify mask of the change
    QDateTime time;        // when the batch was delivered; shared by its events
  };
  using BatchHandler = std::function<void(const std::vector<Event>& batch)>;
  using LogHandler = std::function<void(const QString& message)>;

  FolderWatcher(QStringList paths, std::chrono::milliseconds latency, BatchHandler onBatch, LogHandler log = {},
                QObject* parent = nullptr);
  ~FolderWatcher() override;
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  // False when inotify itself could not be had (logged).
  bool start();
  // Closes the inotify descriptor; changes not yet delivered are dropped.
  void stop();
  bool isRunning() const { return fd_ >= 0; }

  QStringList paths() const { return paths_; }
  std::chrono::milliseconds latency() const { return latency_; }
  // The folders (and files) watched now, sorted.
  QStringList watchedPaths() const;
  // Changes read but not yet delivered.
  std::size_t pendingEventCount() const { return pending_.size(); }
  // Stands in for the kernel's refusals (limits, permissions): an error number for a path whose
  // watch is to be refused, 0 to add it. Set before `start`.
  void setWatchRefusal(std::function<int(const QString& path)> refusal) { refusal_ = std::move(refusal); }

 private:
  void watchRoot(const QString& path, bool reportContents);
  void addTree(const QString& path, bool reportContents, bool isRoot);
  // Watches the nearest existing folder of each given path that is missing; takes up those there now.
  void guardMissing();
  bool addWatch(const QString& path, bool isRoot);
  void dropTree(const QString& path);
  void readEvents();
  void handle(int wd, std::uint32_t mask, const QString& name);
  void record(const QString& path, std::uint32_t flags);
  void deliver();
  void logOnce(const QString& message);

  QStringList paths_;
  std::chrono::milliseconds latency_;
  BatchHandler onBatch_;
  LogHandler log_;
  std::function<int(const QString& path)> refusal_;
  int fd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  QTimer* timer_ = nullptr;
  QHash<int, QString> watches_;  // descriptor → path
  QHash<int, QString> guards_;   // descriptor → nearest existing folder of a missing path
  QStringList missing_;          // given paths that do not exist
  std::vector<Event> pending_;
  bool refusalLogged_ = false;
  bool overflowLogged_ = false;
  // Cleared on stop: a batch already handed to the main queue is then dropped.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(false);
};
