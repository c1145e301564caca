#pragma once

#include <QString>

#include <sys/types.h>

#include <cstdint>

// The listening socket of one feed in the user's private runtime folder,
// "$XDG_RUNTIME_DIR/caldrane-sharefeed/NAME.sock". The runtime folder must be the user's and not
// writable by group or others; the feed folder is made 0700 and must be the user's; the socket is
// bound through the feed folder's descriptor. A symlink or anything but a socket at the name is
// left alone and refused; a socket of ours nobody listens on is replaced.
class SharefeedSocketFolder {
 public:
  SharefeedSocketFolder() = default;
  ~SharefeedSocketFolder();
  SharefeedSocketFolder(const SharefeedSocketFolder&) = delete;
  SharefeedSocketFolder& operator=(const SharefeedSocketFolder&) = delete;

  // Binds and listens (non-blocking SOCK_SEQPACKET). `runtimeFolder` is XDG_RUNTIME_DIR's value;
  // `ourUid` the owner every folder must have. False with a short reason when refused.
  bool listen(const QString& runtimeFolder, const QString& feedName, uid_t ourUid, QString* reason);
  // Closes the socket and removes its name, if the name is still that socket.
  void close();

  int listeningFd() const { return listenFd_; }
  QString path() const { return path_; }

 private:
  int folderFd_ = -1;
  int listenFd_ = -1;
  QString path_;
  QByteArray fileName_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};
