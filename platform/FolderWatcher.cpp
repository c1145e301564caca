/*
 * Watches folder trees through inotify and hands changes over in batches. Readable data on the
 * descriptor runs readEvents, which passes each event to handle; that updates the watch tables and
 * records changes, and a timer started by the first recorded change later posts the batch to the
 * main queue. inotify watches single folders, so a tree takes one watch per subfolder, added and
 * dropped as folders come and go. Requested paths that do not exist are kept in missing_ and
 * awaited through guards on their nearest existing ancestor. Guards and watches may share a
 * descriptor, so neither table may remove one the other still uses.
 */
#include "FolderWatcher.h"

#include "DispatchQueue.h"

#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// IN_CLOSE_WRITE instead of IN_MODIFY: a file is reported when its writer closes it, not at each
// write.
constexpr std::uint32_t kChangeMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                      IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

// Shared by all watchers in the process, so ids do not repeat between them.
std::atomic<std::uint64_t> gNextEventId{1};

QString joined(const QString& folder, const QString& name) {
  // An event without a name concerns the watched item itself. Cleaning turns the "//etc" joined
  // below the root folder into "/etc".
  return name.isEmpty() ? folder : QDir::cleanPath(folder + QLatin1Char('/') + name);
}

bool isAtOrBelow(const QString& path, const QString& folder) {
  if (path == folder) return true;
  if (folder == QLatin1String("/")) return path.startsWith(folder);
  // The separator check keeps "/a/bc" from counting as below "/a/b". The root is handled above
  // because its path already ends in the separator.
  return path.startsWith(folder) && path.size() > folder.size() && path[folder.size()] == QLatin1Char('/');
}

// Without following a last symbolic link.
bool isFolder(const QString& path) {
  struct stat info {};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// access() follows links, so a link whose target is gone counts as missing.
bool exists(const QString& path) { return ::access(QFile::encodeName(path).constData(), F_OK) == 0; }

bool isFolderFollowingLinks(const QString& path) {
  struct stat info {};
  return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

FolderWatcher::FolderWatcher(QStringList paths, std::chrono::milliseconds latency, BatchHandler onBatch,
                             LogHandler log, QObject* parent)
    : QObject(parent), latency_(latency), onBatch_(std::move(onBatch)), log_(std::move(log)) {
  // Later code compares these as exact strings with watched paths, so "/a/b/" has to become "/a/b"
  // here.
  for (const QString& path : paths) paths_ << QDir::cleanPath(path);
}

FolderWatcher::~FolderWatcher() {
  stop();
}

bool FolderWatcher::start() {
  if (fd_ >= 0) return true;
  // A fresh flag for each run: batches still queued from an earlier run refer to the old one and
  // are dropped.
  alive_ = std::make_shared<bool>(true);
  // Non-blocking, because readEvents reads until nothing is left and would otherwise hang on its
  // last read.
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) {
    logOnce(QStringLiteral("Could not watch folders: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    return false;
  }
  notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { readEvents(); });
  timer_ = new QTimer(this);
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, [this] { deliver(); });
  for (const QString& path : paths_) {
    if (exists(path)) {
      watchRoot(path, false);
    } else {
      missing_ << path;
    }
  }
  guardMissing();
  return true;
}

void FolderWatcher::stop() {
  *alive_ = false;
  if (timer_) timer_->stop();
  // Deleted before the descriptor is closed, since the notifier monitors that descriptor.
  delete notifier_;
  notifier_ = nullptr;
  delete timer_;
  timer_ = nullptr;
  // Closing the descriptor also releases its watches in the kernel, so the tables below only need
  // clearing.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  watches_.clear();
  guards_.clear();
  missing_.clear();
  pending_.clear();
}

QStringList FolderWatcher::watchedPaths() const {
  QStringList list = watches_.values();
  list.sort();
  list.removeDuplicates();
  return list;
}

bool FolderWatcher::addWatch(const QString& path, bool isRoot) {
  std::uint32_t mask = kChangeMask;
  // Below a root, links are not followed, which keeps the walk inside the tree and out of loops. A
  // root itself may be a link or a plain file.
  if (!isRoot) mask |= IN_ONLYDIR | IN_DONT_FOLLOW;
  // A non-zero result is treated as the error number of a failed call, and the kernel is not
  // asked.
  const int refused = refusal_ ? refusal_(path) : 0;
  const int wd = refused ? -1 : ::inotify_add_watch(fd_, QFile::encodeName(path).constData(), mask);
  if (wd < 0) {
    const int error = refused ? refused : errno;
    if (!refusalLogged_) {
      refusalLogged_ = true;
      if (log_) log_(QStringLiteral("Could not watch %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error))));
    }
    return false;
  }
  // The same folder reached twice keeps the path it was first watched under.
  if (!watches_.contains(wd)) watches_.insert(wd, path);
  return true;
}

void FolderWatcher::watchRoot(const QString& path, bool reportContents) {
  if (isFolderFollowingLinks(path)) {
    addTree(path, reportContents, true);
  } else {
    addWatch(path, true);
  }
}

void FolderWatcher::guardMissing() {
  // The guards are rebuilt from scratch on each call. A descriptor that also serves a regular
  // watch stays, or that folder would fall silent.
  for (auto it = guards_.constBegin(); it != guards_.constEnd(); ++it)
    if (!watches_.contains(it.key())) ::inotify_rm_watch(fd_, it.key());
  guards_.clear();
  // A copy, because paths that have appeared are taken off missing_ inside the loop.
  const QStringList missing = missing_;
  for (const QString& path : missing) {
    if (exists(path)) {
      // It appeared: reported as made, with what it already holds.
      missing_.removeAll(path);
      record(path, IN_CREATE | (isFolderFollowingLinks(path) ? IN_ISDIR : 0));
      watchRoot(path, true);
      continue;
    }
    // Its nearest existing folder is watched only for what is made or moved into it.
    QString ancestor = path;
    // For "/a/b/c" with only "/a" present this tries "/a/b" and stops at "/a". Once "/a/b" is
    // made, the guard's event calls this method again and the guard moves down to it. "." ends the
    // walk for relative paths.
    do {
      ancestor = QFileInfo(ancestor).path();
    } while (ancestor != QLatin1String("/") && ancestor != QLatin1String(".") && !exists(ancestor));
    const int refused = refusal_ ? refusal_(ancestor) : 0;
    // IN_MASK_ADD extends the mask if the folder is already watched; without it the smaller guard
    // mask would replace the full one.
    const int wd = refused ? -1
                           : ::inotify_add_watch(fd_, QFile::encodeName(ancestor).constData(),
                                                 IN_CREATE | IN_MOVED_TO | IN_ONLYDIR | IN_MASK_ADD);
    if (wd >= 0) {
      guards_.insert(wd, ancestor);
    } else if (!refusalLogged_) {
      refusalLogged_ = true;
      if (log_)
        log_(QStringLiteral("Could not watch %1 for %2: %3")
                 .arg(ancestor, path, QString::fromLocal8Bit(std::strerror(refused ? refused : errno))));
    }
  }
}

void FolderWatcher::addTree(const QString& path, bool reportContents, bool isRoot) {
  // Watched before it is listed, so an entry made in between is not missed, though it may be
  // reported twice.
  if (!addWatch(path, isRoot)) return;
  DIR* folder = ::opendir(QFile::encodeName(path).constData());
  if (!folder) return;  // watched, but its contents cannot be listed
  QStringList folders;
  while (const dirent* entry = ::readdir(folder)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    const QString child = joined(path, QFile::decodeName(entry->d_name));
    // What appeared inside a new folder before its watch began is reported as made.
    if (reportContents) record(child, IN_CREATE | (entry->d_type == DT_DIR ? IN_ISDIR : 0));
    // Some file systems do not fill in the entry type, and only then is the extra lstat needed.
    const bool childIsFolder = entry->d_type == DT_DIR || (entry->d_type == DT_UNKNOWN && isFolder(child));
    if (childIsFolder) folders << child;
  }
  ::closedir(folder);
  // Descends only after closing the listing, so deep trees do not hold one open directory per
  // level.
  for (const QString& child : folders) addTree(child, reportContents, false);
}

void FolderWatcher::dropTree(const QString& path) {
  for (auto it = watches_.begin(); it != watches_.end();) {
    // A folder moved away keeps its kernel watches, which would go on reporting under the old
    // path. Requested paths stay in the table even when they lie below the dropped folder.
    if (isAtOrBelow(it.value(), path) && !paths_.contains(it.value())) {
      if (!guards_.contains(it.key())) ::inotify_rm_watch(fd_, it.key());
      it = watches_.erase(it);
    } else {
      ++it;
    }
  }
}

void FolderWatcher::readEvents() {
  // Aligned because the bytes are read in place as inotify_event structures.
  alignas(inotify_event) char buffer[64 * 1024];
  for (;;) {
    const ssize_t length = ::read(fd_, buffer, sizeof buffer);
    if (length <= 0) break;  // EAGAIN: everything read
    for (ssize_t offset = 0; offset < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      const QString name = event->len > 0 ? QFile::decodeName(event->name) : QString();
      handle(event->wd, event->mask, name);
      // Handling an event can call the log handler, which may have stopped the watcher; the
      // descriptor is then gone.
      if (fd_ < 0) return;
      // `len` includes the padding after the name, so this lands exactly on the next event.
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

void FolderWatcher::handle(int wd, std::uint32_t mask, const QString& name) {
  if (mask & IN_Q_OVERFLOW) {
    // Changes were lost: every watched path counts as changed.
    if (!overflowLogged_) {
      overflowLogged_ = true;
      if (log_) log_(QStringLiteral("Folder changes were lost; the watched folders count as changed"));
    }
    // The mask is passed unfiltered, so the overflow flag reaches the batch handler.
    for (const QString& path : paths_) record(path, mask);
    return;
  }
  if (mask & IN_IGNORED) {
    // A watched path that is gone is watched for again once it is back.
    const QString path = watches_.take(wd);
    // Removing a watch ourselves also produces IN_IGNORED; by then the descriptor has left both
    // tables.
    const bool wasGuard = guards_.remove(wd) > 0;
    if (paths_.contains(path) && !exists(path) && !missing_.contains(path)) missing_ << path;
    if (wasGuard || paths_.contains(path)) guardMissing();
    return;
  }
  // Does not return, because the guarded folder may be watched as well and its own event still has
  // to be recorded.
  if (guards_.contains(wd) && (mask & (IN_CREATE | IN_MOVED_TO))) guardMissing();
  const auto found = watches_.constFind(wd);
  // Events already queued for a watch dropped in the meantime end here.
  if (found == watches_.constEnd()) return;
  const QString path = joined(found.value(), name);
  if (mask & IN_ISDIR) {
    if (mask & (IN_CREATE | IN_MOVED_TO)) {
      record(path, mask & (kChangeMask | IN_ISDIR));
      // The new folder was recorded just above; this adds its watches and reports what it already
      // holds.
      addTree(path, true, false);
      return;
    }
    if (mask & (IN_DELETE | IN_MOVED_FROM)) dropTree(path);
  }
  if (mask & kChangeMask) record(path, mask & (kChangeMask | IN_ISDIR));
}

void FolderWatcher::record(const QString& path, std::uint32_t flags) {
  pending_.push_back(Event{gNextEventId.fetch_add(1), path, flags, QDateTime()});
  // A running timer is not restarted, so steady changes cannot put off delivery. With a latency of
  // 500 ms, changes at 0, 200 and 450 ms arrive as one batch at about 500 ms.
  if (timer_ && !timer_->isActive()) timer_->start(latency_);
}

void FolderWatcher::deliver() {
  std::vector<Event> batch;
  // Leaves pending_ empty, so changes recorded from now on start a batch and a timer of their own.
  batch.swap(pending_);
  if (batch.empty()) return;
  const QDateTime now = QDateTime::currentDateTime();
  for (Event& event : batch) event.time = now;
  // The handler runs as a main-queue block of its own, where it may stop or destroy this watcher.
  DispatchQueue::main().async([alive = std::weak_ptr<bool>(alive_), handler = onBatch_, batch = std::move(batch)] {
    // The flag is false after stop() and expired once the watcher is destroyed; in both cases the
    // batch is discarded. The block has its own copy of the handler, so it does not touch the
    // watcher.
    if (auto running = alive.lock(); running && *running && handler) handler(batch);
  });
}

void FolderWatcher::logOnce(const QString& message) {
  // Shares its flag with the refused watches, so one failure of either kind silences the later
  // ones; overflow has a separate flag.
  if (refusalLogged_) return;
  refusalLogged_ = true;
  if (log_) log_(message);
}
