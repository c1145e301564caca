/*
 * Makes a listening Unix socket in a private folder below the user's runtime folder and removes it
 * again on close. listen works through open folder descriptors: it checks the owner and mode of
 * each folder, clears away a stale socket, binds, and records the new file's device and inode.
 * close uses that identity to remove the file only while it is still the one bound here. A refused
 * listen ends in close, so the object can be used for another attempt.
 */
#include "SharefeedSocketFolder.h"

#include "SharefeedWire.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kFeedFolderName = "caldrane-sharefeed";

// Reads errno when called, so it has to run before another call changes it.
QString systemReason(const char* what) { return QStringLiteral("%1 (%2)").arg(what, strerror(errno)); }

// Addresses the socket through the open folder, so a long runtime path does not use up sun_path.
// Folder 7 and "main.sock" give "/proc/self/fd/7/main.sock", 25 characters; with the 2 bytes
// before sun_path and the final zero the length is 28. A name that would be cut short is refused.
bool socketAddress(int folderFd, const QByteArray& fileName, sockaddr_un* address, socklen_t* length) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  const int written =
      std::snprintf(address->sun_path, sizeof address->sun_path, "/proc/self/fd/%d/%s", folderFd, fileName.constData());
  if (written < 0 || size_t(written) >= sizeof address->sun_path) return false;
  *length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(written) + 1);
  return true;
}

// Whether somebody accepts connections on the socket at that address.
bool someoneListens(const sockaddr_un& address, socklen_t length) {
  // Non-blocking, so that a server with a full queue cannot hold up the probe; the error it gives
  // counts as listening.
  const int probe = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (probe < 0) return true;  // cannot tell: leave it alone
  const int result = connect(probe, reinterpret_cast<const sockaddr*>(&address), length);
  // Kept before close can change it.
  const int error = errno;
  ::close(probe);
  if (result == 0) return true;
  // These two errors mean nobody is there: a socket file without a listener, or no file any more.
  // Any other error leaves the file in place.
  return !(error == ECONNREFUSED || error == ENOENT);
}

}  // namespace

SharefeedSocketFolder::~SharefeedSocketFolder() { close(); }

// Closes an earlier socket first. reason must not be null; it is written on refusal and left alone
// on success.
bool SharefeedSocketFolder::listen(const QString& runtimeFolder, const QString& feedName, uid_t ourUid,
                                   QString* reason) {
  close();
  auto refuse = [&](const QString& text) {
    *reason = text;
    close();
    return false;
  };
  if (!SharefeedWire::isValidFeedName(feedName)) return refuse(QStringLiteral("invalid feed name"));
  if (runtimeFolder.isEmpty() || !runtimeFolder.startsWith(u'/')) return refuse(QStringLiteral("no XDG_RUNTIME_DIR"));

  const int runtimeFd = open(runtimeFolder.toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (runtimeFd < 0) return refuse(systemReason("XDG_RUNTIME_DIR cannot be opened"));
  struct stat runtimeStatus {};
  // The open descriptor is examined, not the path, so the folder checked is the one used below.
  if (fstat(runtimeFd, &runtimeStatus) != 0 || runtimeStatus.st_uid != ourUid) {
    ::close(runtimeFd);
    return refuse(QStringLiteral("XDG_RUNTIME_DIR is not ours"));
  }
  // Mode 0755 passes; 0770 has the group write bit and is refused.
  if ((runtimeStatus.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    ::close(runtimeFd);
    return refuse(QStringLiteral("XDG_RUNTIME_DIR is writable by others"));
  }
  // A folder that already exists is accepted here, and its owner and mode are checked once it is
  // open.
  if (mkdirat(runtimeFd, kFeedFolderName, 0700) != 0 && errno != EEXIST) {
    ::close(runtimeFd);
    return refuse(systemReason("the feed folder cannot be made"));
  }
  // O_NOFOLLOW refuses a symbolic link in the folder's place.
  folderFd_ = openat(runtimeFd, kFeedFolderName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  ::close(runtimeFd);
  if (folderFd_ < 0) return refuse(systemReason("the feed folder cannot be opened"));
  struct stat folderStatus {};
  if (fstat(folderFd_, &folderStatus) != 0 || folderStatus.st_uid != ourUid) {
    return refuse(QStringLiteral("the feed folder is not ours"));
  }
  // Covers an older folder with a wider mode, such as 0755, and a new one narrowed by the umask.
  if ((folderStatus.st_mode & 07777) != 0700 && fchmod(folderFd_, 0700) != 0) {
    return refuse(systemReason("the feed folder cannot be made private"));
  }

  fileName_ = (feedName + QStringLiteral(".sock")).toLocal8Bit();
  sockaddr_un address{};
  socklen_t addressLength = 0;
  if (!socketAddress(folderFd_, fileName_, &address, &addressLength)) return refuse(QStringLiteral("socket path too long"));

  struct stat existing {};
  // A symbolic link is examined itself, not its target, and so is refused as not being a socket.
  if (fstatat(folderFd_, fileName_.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISSOCK(existing.st_mode)) return refuse(QStringLiteral("%1 is not a socket").arg(feedName + ".sock"));
    if (existing.st_uid != ourUid) return refuse(QStringLiteral("%1 is not ours").arg(feedName + ".sock"));
    if (someoneListens(address, addressLength)) return refuse(QStringLiteral("%1 is in use").arg(feedName + ".sock"));
    // bind fails on an existing name even when nobody listens, so the stale file has to go. If it
    // vanished meanwhile, that is just as good.
    if (unlinkat(folderFd_, fileName_.constData(), 0) != 0 && errno != ENOENT) {
      return refuse(systemReason("the stale socket cannot be removed"));
    }
  } else if (errno != ENOENT) {
    return refuse(systemReason("the socket name cannot be checked"));
  }

  listenFd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listenFd_ < 0) return refuse(systemReason("no socket"));
  if (bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), addressLength) != 0) {
    // The text is made before close can change errno.
    const QString text = systemReason("bind failed");
    ::close(listenFd_);
    // Reset so that the close inside refuse does not close the same number again.
    listenFd_ = -1;
    return refuse(text);
  }
  struct stat bound {};
  if (fstatat(folderFd_, fileName_.constData(), &bound, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISSOCK(bound.st_mode)) {
    return refuse(QStringLiteral("the socket went away"));
  }
  // From here on close can recognise the file, so a failure of listen below removes it too.
  device_ = bound.st_dev;
  inode_ = bound.st_ino;
  fchmodat(folderFd_, fileName_.constData(), 0600, 0);
  if (::listen(listenFd_, 16) != 0) return refuse(systemReason("listen failed"));
  // The path in the file system is kept, because the bound address contains a descriptor number
  // that means something only inside this process.
  path_ = runtimeFolder + u'/' + QString::fromLatin1(kFeedFolderName) + u'/' + QString::fromLocal8Bit(fileName_);
  return true;
}

// May be called repeatedly. The folder is closed last because removing the socket file needs it.
void SharefeedSocketFolder::close() {
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    listenFd_ = -1;
    struct stat current {};
    // An inode of 0 means no bound file was recorded. A file that has since taken the same name
    // differs in device or inode and is left alone.
    if (folderFd_ >= 0 && inode_ != 0 &&
        fstatat(folderFd_, fileName_.constData(), &current, AT_SYMLINK_NOFOLLOW) == 0 && current.st_dev == device_ &&
        current.st_ino == inode_) {
      unlinkat(folderFd_, fileName_.constData(), 0);
    }
  }
  inode_ = 0;
  device_ = 0;
  if (folderFd_ >= 0) {
    ::close(folderFd_);
    folderFd_ = -1;
  }
  path_.clear();
}
