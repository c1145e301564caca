#include "SupportDeskCredential.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SupportDeskCredential {

Result load(const QString& filePath) {
  Result result;
  if (filePath.isEmpty()) return result;
  const QByteArray nativePath = QFile::encodeName(filePath);
  // The mode is read from the descriptor that is then read, so that a file swapped in between
  // cannot slip past the check.
  const int descriptor = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (descriptor < 0) {
    result.status = errno == ENOENT ? Status::Missing : Status::Unreadable;
    return result;
  }
  struct stat facts {};
  if (::fstat(descriptor, &facts) != 0 || !S_ISREG(facts.st_mode)) {
    ::close(descriptor);
    result.status = Status::Unreadable;
    return result;
  }
  if ((facts.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    ::close(descriptor);
    result.status = Status::TooOpen;
    return result;
  }
  QFile file;
  if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(descriptor);
    result.status = Status::Unreadable;
    return result;
  }
  // A credential is a short line of text; anything much larger is not one.
  const QByteArray bytes = file.read(64 * 1024);
  if (file.error() != QFileDevice::NoError) {
    result.status = Status::Unreadable;
    return result;
  }
  const QString text = QString::fromUtf8(bytes).trimmed();
  if (text.isEmpty()) {
    result.status = Status::Empty;
    return result;
  }
  result.status = Status::Loaded;
  result.base64 = text;
  return result;
}

}  // namespace SupportDeskCredential
