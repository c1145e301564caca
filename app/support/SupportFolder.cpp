/*
 * Names a support folder, writes the property lists that go into it and measures files and
 * folders. The name is built from the bundle, the computer and the date, and choosePath tries it
 * with rising indexes until neither the folder nor its archive exists. The save functions turn a
 * Profiler's values into property lists and hand them to SupportPropertyList for writing; they
 * expect the folder to be there already. No state is kept between calls, and failures come back as
 * false, 0 or none.
 */
#include "SupportFolder.h"

#include "Profiler.h"
#include "SupportPropertyList.h"

#include <QFile>
#include <QSysInfo>

#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A value of a KEY=VALUE file as the shell reads it: in double quotes (with backslash escapes),
// in single quotes, or bare.
QString unquotedValue(const QString& raw) {
  const QString value = raw.trimmed();
  // The size check keeps a lone quote character from counting as both the opening and the closing
  // one. Backslashes between single quotes stay as they are.
  if (value.size() >= 2 && value.front() == QLatin1Char('\'') && value.back() == QLatin1Char('\''))
    return value.mid(1, value.size() - 2);
  if (value.size() >= 2 && value.front() == QLatin1Char('"') && value.back() == QLatin1Char('"')) {
    QString text;
    const QString inner = value.mid(1, value.size() - 2);
    for (qsizetype i = 0; i < inner.size(); ++i) {
      if (inner.at(i) == QLatin1Char('\\') && i + 1 < inner.size()) ++i;
      text += inner.at(i);
    }
    return text;
  }
  return value;
}

bool existsWithoutFollowing(const QString& path) {
  struct stat status {};
  // lstat looks at the link itself, so a symbolic link whose target is gone still counts as
  // existing.
  return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

uint64_t regularFileBytesUnder(int folderFd, int depth) {
  if (depth > 256) return 0;
  DIR* folder = ::fdopendir(folderFd);
  // Once fdopendir succeeds, closedir below also closes the descriptor; when it fails, the
  // descriptor has to be closed here.
  if (!folder) {
    ::close(folderFd);
    return 0;
  }
  uint64_t total = 0;
  while (const dirent* entry = ::readdir(folder)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    struct stat status {};
    // Symbolic links are neither followed nor counted, so a link can't lead the walk out of the
    // folder or round in a loop. An entry that can't be examined adds nothing.
    if (::fstatat(::dirfd(folder), name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(status.st_mode)) {
      // This is the file's length, not the disk space it takes; a file with two hard links in the
      // tree is counted twice.
      total += uint64_t(status.st_size);
    } else if (S_ISDIR(status.st_mode)) {
      // O_NOFOLLOW makes the open fail if the entry became a link after the check above.
      const int child = ::openat(::dirfd(folder), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) total += regularFileBytesUnder(child, depth + 1);
    }
  }
  ::closedir(folder);
  return total;
}

}  // namespace

namespace SupportFolder {

QString localComputerName(const QString& machineInfoPath) {
  QFile file(machineInfoPath);
  if (file.open(QIODevice::ReadOnly)) {
    const QList<QByteArray> lines = file.read(64 * 1024).split('\n');
    for (const QByteArray& rawLine : lines) {
      const QString line = QString::fromUtf8(rawLine).trimmed();
      if (!line.startsWith(QStringLiteral("PRETTY_HOSTNAME="))) continue;
      // sizeof counts the terminating zero: 17 - 1 = 16 characters of prefix are skipped.
      const QString name = unquotedValue(line.mid(int(sizeof("PRETTY_HOSTNAME=")) - 1));
      // An empty value doesn't end the search; a later line may still give a name before the host
      // name is used.
      if (!name.isEmpty()) return name;
    }
  }
  return QSysInfo::machineHostName();
}

QString folderName(const QString& bundleName, const QString& computerName, const QDateTime& occuredDate, int index) {
  // Letters (with their combining marks) and digits of any script.
  QString computer;
  // Going by whole code points keeps letters that take two UTF-16 units, which would fail the test
  // if looked at by halves.
  for (const char32_t character : computerName.toUcs4()) {
    if (QChar::isLetterOrNumber(character) || QChar::isMark(character)) computer += QString::fromUcs4(&character, 1);
  }
  QString name = QStringLiteral("%1-%2-%3-%4")
                     .arg(bundleName, computer, occuredDate.toLocalTime().toString(QStringLiteral("yyMMdd-HHmm")))
                     .arg(index);
  // The computer's part has already lost these characters, so the removals matter for the bundle
  // name: "My App" on "Lab Mac-2" gives "MyApp-LabMac2-", then the date and index.
  name.remove(QLatin1Char(' '));
  name.remove(QLatin1Char('\''));
  name.remove(QLatin1Char('|'));
  return name;
}

std::optional<QString> choosePath(const QString& parent, const QString& bundleName, const QString& computerName,
                                  const QDateTime& occuredDate) {
  for (int index = 0; index < 100; ++index) {
    const QString path = parent + QLatin1Char('/') + folderName(bundleName, computerName, occuredDate, index);
    // The archive's name is checked too, so an index is passed over when only its zip is left.
    // Nothing is created here: the path is free only at the moment of the check.
    if (!existsWithoutFollowing(path) && !existsWithoutFollowing(path + QStringLiteral(".zip"))) return path;
  }
  return std::nullopt;
}

bool saveApplicationInfosToFileAtPath(const QString& folder, const Profiler& profiler) {
  const SupportPropertyList::OrderedDictionary dictionary{
      {QStringLiteral("ApplicationName"), profiler.applicationName()},
      {QStringLiteral("Version"), profiler.version()},
  };
  return SupportPropertyList::writeAtomically(folder + QStringLiteral("/Application Info.plist"),
                                              SupportPropertyList::xmlData(dictionary));
}

bool saveCustomerInfosToFileAtPath(const QString& folder, const Profiler& profiler, const QVariantMap& applicationInfo) {
  // Keys are written in this order and exactly as spelled here, and alreadySearched is stored as
  // text, not as a boolean.
  SupportPropertyList::OrderedDictionary dictionary{
      {QStringLiteral("yourName"), profiler.yourName()},
      {QStringLiteral("yourCompany"), profiler.yourCompany()},
      {QStringLiteral("requesterType"), profiler.requesterType()},
      {QStringLiteral("endUserCompagny"), profiler.endUserCompany()},
      {QStringLiteral("email"), profiler.email()},
      {QStringLiteral("title"), profiler.title()},
      {QStringLiteral("problemDescription"), profiler.problemDescription()},
      {QStringLiteral("occuredDate"), profiler.occuredDate()},
      {QStringLiteral("alreadySearched"), profiler.alreadySearchedInDB() ? QStringLiteral("YES") : QStringLiteral("NO")},
  };
  // The dictionary ends where a value is missing.
  const QVariant supportVersion = applicationInfo.value(QStringLiteral("contactSupportVersion"));
  // The map from applicationInformationForSupport carries "1.1" here; with a map that lacks the
  // key, the entry is left out and the file is still written.
  if (supportVersion.isValid()) dictionary.append({QStringLiteral("contactSupportVersion"), supportVersion.toString()});
  return SupportPropertyList::writeAtomically(folder + QStringLiteral("/Customer Infos.plist"),
                                              SupportPropertyList::xmlData(dictionary));
}

bool saveXmlSystemProfilerFileAtPath(const QString& folder, const Profiler& profiler) {
  const std::optional<QVariantList> profile = profiler.xmlSystemProfile();
  if (!profile) return true;
  // Wrapping the list in a QVariant picks the xmlData overload for single values, so the root of
  // this file is an array.
  return SupportPropertyList::writeAtomically(folder + QStringLiteral("/System Profiler.spx"),
                                              SupportPropertyList::xmlData(QVariant(*profile)));
}

uint64_t folderSizeAtPath(const QString& folder) {
  const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  // The walk takes over the descriptor and closes it, so it must not be closed again here.
  return regularFileBytesUnder(fd, 0);
}

uint64_t fileSizeAtPath(const QString& path) {
  struct stat status {};
  if (::lstat(QFile::encodeName(path).constData(), &status) != 0) return 0;
  // For a symbolic link this is the size of the link itself, not of its target.
  return uint64_t(status.st_size);
}

std::optional<QDateTime> creationDateAtPath(const QString& path) {
  struct statx status {};
  if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &status) != 0)
    return std::nullopt;
  // statx can succeed on a file system that records no creation time; only the mask tells whether
  // the field was filled.
  if (!(status.stx_mask & STATX_BTIME)) return std::nullopt;
  // Parts of a millisecond are dropped: 5 s and 250,999,999 ns become 5250 ms.
  return QDateTime::fromMSecsSinceEpoch(qint64(status.stx_btime.tv_sec) * 1000 + status.stx_btime.tv_nsec / 1000000);
}

}  // namespace SupportFolder
