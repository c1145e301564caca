/*
 * Gathers what a support request carries: the requester's details, a system profile, logs, crash
 * reports and chosen files, copied into a folder that is then zipped. The copy methods work at
 * once through the POSIX helpers below, while external programs run in the background through
 * runProgram(), whose answers come from the event loop and are passed to the delegate. The caller
 * sets the order: zipSupportFolder() packs what the folder holds at that time, so copies and
 * collected logs must be complete first. The date of the problem sets the time window for both
 * kinds of system log. A failed log copy adds to the problem description, so that text is final
 * only after copySystemLogsToPath().
 */
#include "Profiler.h"

#include "AlertPresenter.h"
#include "SupportPropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kSecondsPerDay = 86400;
// Most characters stringBetween() takes when the end character does not turn up.
constexpr int kTextBetweenLimit = 100000;
// A profile program still running after this is killed and its entry left out, so a hanging
// program cannot hold up the whole profile.
constexpr int kProfileProgramTimeoutMs = 30000;

void console(const QString& line) { std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData()); }

// A file descriptor closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor number twice, possibly after the system had given it to
  // another file.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Gives up ownership: the destructor then closes nothing. Used where the result of close() has
  // to be checked.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Copies the bytes of `in` to `out`: in the kernel when it can, else through a buffer.
bool copyBytes(int in, int out, QString* error) {
  for (;;) {
    // With null offsets the kernel reads and advances the descriptors' own positions, which is
    // what lets the buffer loop below take over in the middle of a file. One call asks for at most
    // 1 GiB.
    const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
    if (copied == 0) return true;
    if (copied > 0) continue;
    if (errno == EINTR) continue;
    // These errors mean that the kernel cannot copy between this pair, for instance across file
    // systems, so the buffer is tried. Others, such as a full disk, would fail there too and end
    // the copy.
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP || errno == EBADF) break;
    if (error) *error = errnoText(errno);
    return false;
  }
  // Whatever the kernel copied already stays: go on from the current offsets.
  std::vector<char> buffer(size_t(1) << 20);
  for (;;) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      if (error) *error = errnoText(errno);
      return false;
    }
    ssize_t written = 0;
    // write() may take less than it was given: if it takes 400 of 1000 bytes, the next turn writes
    // 600 from offset 400.
    while (written < got) {
      const ssize_t put = ::write(out, buffer.data() + written, size_t(got - written));
      if (put < 0) {
        if (errno == EINTR) continue;
        if (error) *error = errnoText(errno);
        return false;
      }
      written += put;
    }
  }
}

// Copies the regular file `source` to `destination`, which must not exist yet; the modification
// date and permissions are kept. `followLink` is false inside a copied folder, where a link is
// not followed out of it.
bool copyRegularFile(const QByteArray& source, const QByteArray& destination, bool followLink, QString* error) {
  // Opened without blocking, so that a named pipe cannot stall the copy; then checked.
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLink ? 0 : O_NOFOLLOW);
  Descriptor in(::open(source.constData(), flags));
  if (in.get() < 0) {
    if (error) *error = errnoText(errno);
    return false;
  }
  struct stat status {};
  // The opened descriptor is examined, not the path, so the file checked is the file read even if
  // the name is replaced meanwhile.
  if (::fstat(in.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    if (error) *error = QStringLiteral("not a regular file");
    return false;
  }
  ::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) & ~O_NONBLOCK);
  // O_EXCL makes an existing name an error, so nothing is overwritten. The mask 07777 drops the
  // file type bits from the mode.
  Descriptor out(::open(destination.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, status.st_mode & 07777));
  if (out.get() < 0) {
    if (error) *error = errnoText(errno);
    return false;
  }
  // On failure the partial copy is removed, so that a truncated file is not taken for a complete
  // one.
  if (!copyBytes(in.get(), out.get(), error)) {
    ::unlink(destination.constData());
    return false;
  }
  // Set after the last write, because writing would move the modification date again.
  // copySystemLogsToPath() selects by that date in the sources, and readers of the copies see the
  // same one.
  const struct timespec times[2] = {status.st_atim, status.st_mtim};
  ::futimens(out.get(), times);
  // Some file systems report a failed write only at close, so the result counts. release() comes
  // first to keep the destructor from closing the number again.
  if (::close(out.release()) != 0) {
    if (error) *error = errnoText(errno);
    ::unlink(destination.constData());
    return false;
  }
  return true;
}

// Copies a folder's regular files and folders, at any depth; links, pipes and devices are left
// out. False when any item failed; the others are copied still.
bool copyFolder(const QByteArray& source, const QByteArray& destination, mode_t mode, int depth, QString* error) {
  // The top folder has depth 0, so levels 0 to 64 are copied. The bound keeps the recursion from
  // using up the stack; only the branch beyond it is left out.
  if (depth > 64) {
    if (error) *error = QStringLiteral("folders nested too deep");
    return false;
  }
  // The owner's rights are added so that the copy can be filled: a source with mode 0555 asks for
  // 0755. An existing destination fails here, so two folders are never merged.
  if (::mkdir(destination.constData(), mode | S_IRWXU) != 0) {
    if (error) *error = errnoText(errno);
    return false;
  }
  DIR* folder = ::opendir(source.constData());
  if (!folder) {
    if (error) *error = errnoText(errno);
    return false;
  }
  bool ok = true;
  while (const dirent* entry = ::readdir(folder)) {
    const QByteArray name(entry->d_name);
    if (name == "." || name == "..") continue;
    const QByteArray from = source + '/' + name;
    const QByteArray to = destination + '/' + name;
    struct stat status {};
    // lstat() describes a link itself, not its target, so links match neither branch below and are
    // left out without counting as a failure.
    if (::lstat(from.constData(), &status) != 0) {
      ok = false;
      continue;
    }
    if (S_ISREG(status.st_mode)) {
      // The copy stands before "&& ok" so that it still runs after an earlier failure; the other
      // way round the first failure would skip all later items. When several fail, the error text
      // is from the last one that set it.
      ok = copyRegularFile(from, to, false, error) && ok;
    } else if (S_ISDIR(status.st_mode)) {
      ok = copyFolder(from, to, status.st_mode & 07777, depth + 1, error) && ok;
    }
  }
  ::closedir(folder);
  return ok;
}

// Copies the file or folder `source` into `folder` under its own name; copying onto an existing
// name fails.
bool copyItemIntoFolder(const QString& source, const QString& folder, QString* error) {
  // Drops a trailing slash, without which "/a/b/" would have an empty file name; cleaned, it gives
  // "b". The root folder has no name and is refused below.
  const QString cleaned = QDir::cleanPath(source);
  const QString name = QFileInfo(cleaned).fileName();
  if (name.isEmpty()) {
    if (error) *error = QStringLiteral("no file name");
    return false;
  }
  const QByteArray from = QFile::encodeName(cleaned);
  const QByteArray to = QFile::encodeName(folder + QLatin1Char('/') + name);
  struct stat status {};
  // Follows links, unlike the walk inside a folder: an item named by the caller may be a link, and
  // its target is copied under the link's name.
  if (::stat(from.constData(), &status) != 0) {
    if (error) *error = errnoText(errno);
    return false;
  }
  if (S_ISDIR(status.st_mode)) return copyFolder(from, to, status.st_mode & 07777, 0, error);
  if (S_ISREG(status.st_mode)) return copyRegularFile(from, to, true, error);
  if (error) *error = QStringLiteral("not a file or a folder");
  return false;
}

// False for a link whose target is gone and for a path that may not be examined, as well as for a
// missing one.
bool pathExists(const QString& path) {
  struct stat status {};
  return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &status) == 0;
}

void copyListIntoSubfolder(const QStringList& paths, const QString& folder, const QString& subfolder) {
  // An empty list leaves no empty subfolder behind.
  if (paths.isEmpty()) return;
  const QString destination = folder + QLatin1Char('/') + subfolder;
  QDir().mkpath(destination);
  // Each item stands alone: one that fails is passed over without a message. Of two sources with
  // the same file name the first is kept.
  for (const QString& path : paths) copyItemIntoFolder(path, destination, nullptr);
}

void copyOneItem(const QString& source, const QString& folder) {
  if (source.isEmpty()) return;
  QString error;
  // A failure is written to the console and goes no further; the caller carries on with the next
  // item.
  if (!copyItemIntoFolder(source, folder, &error))
    console(QStringLiteral("Could not copy %1: %2").arg(source, error));
}

// The key and value lines of an os-release file, values unquoted.
QVariantMap osReleaseEntries(const QByteArray& text) {
  QVariantMap entries;
  for (const QByteArray& rawLine : text.split('\n')) {
    const QString line = QString::fromUtf8(rawLine).trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    // Split at the first equals sign, so a value may contain others. A line with no sign, or with
    // nothing before it, is skipped.
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (equals <= 0) continue;
    QString value = line.mid(equals + 1).trimmed();
    // The size test keeps a single quote character from serving as both the opening and the
    // closing one. VERSION_ID="24.04" gives 24.04.
    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
        value.back() == value.front()) {
      value = value.mid(1, value.size() - 2);
      value.replace(QStringLiteral("\\\""), QStringLiteral("\""));
      value.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    }
    // A key that occurs twice keeps its last value.
    entries.insert(line.left(equals), value);
  }
  return entries;
}

// No value means that the file could not be opened; an empty file gives empty data instead. A file
// beyond the limit is cut, not refused.
std::optional<QByteArray> readSmallFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  // Files of /proc report no size: read to the end, within a bound.
  QByteArray data;
  constexpr qint64 kLimit = 4 * 1024 * 1024;
  while (data.size() < kLimit) {
    const QByteArray piece = file.read(64 * 1024);
    if (piece.isEmpty()) break;
    data += piece;
  }
  return data;
}

QVariantMap profileEntry(const QString& dataType, const QString& source, const QVariant& items) {
  return QVariantMap{{QStringLiteral("_dataType"), dataType},
                     {QStringLiteral("_source"), source},
                     {QStringLiteral("_items"), items}};
}

QDateTime modificationDate(const struct stat& status) {
  // Nanoseconds are cut to whole milliseconds: 10 s and 500000000 ns give 10500.
  return QDateTime::fromMSecsSinceEpoch(qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000);
}

}  // namespace

Profiler::Profiler(ProfilerDelegate_Protocol* delegate, ProfilerSources sources, QObject* parent)
    : QObject(parent), delegate_(delegate), sources_(std::move(sources)) {
  if (delegate_) {
    // Read once, during construction, so the delegate must be able to answer by then and later
    // changes to its information are not seen.
    const QVariantMap info = delegate_->applicationInfo();
    applicationName_ = info.value(QStringLiteral("bundleName")).toString();
    version_ = info.value(QStringLiteral("bundleVersion")).toString();
  }
}

Profiler::~Profiler() {
  // Programs still running end with the profiler, without answering.
  for (QProcess* process : findChildren<QProcess*>(Qt::FindDirectChildrenOnly)) {
    // Signals are cut before the kill; otherwise the end of the process would call handlers of a
    // profiler that is being destroyed. The wait is limited to five seconds for each process.
    process->disconnect(this);
    process->disconnect();
    process->kill();
    process->waitForFinished(5000);
  }
}

// The cleaning is done on reading, here and in the four getters below; the members keep the text
// as it was set.
QString Profiler::yourName() const { return makeStringComplientForJsonFormat(yourName_); }
QString Profiler::yourCompany() const { return makeStringComplientForJsonFormat(yourCompany_); }
QString Profiler::endUserCompany() const { return makeStringComplientForJsonFormat(endUserCompany_); }
QString Profiler::email() const { return makeStringComplientForJsonFormat(email_); }
QString Profiler::title() const { return makeStringComplientForJsonFormat(title_); }
void Profiler::setYourName(const QString& value) { yourName_ = value; }
void Profiler::setYourCompany(const QString& value) { yourCompany_ = value; }
void Profiler::setEndUserCompany(const QString& value) { endUserCompany_ = value; }
void Profiler::setTitle(const QString& value) { title_ = value; }
void Profiler::setEmail(const QString& value) {
  QString stored = value;
  // Removes spaces inside the address too, not just at its ends.
  stored.remove(QLatin1Char(' '));
  email_ = stored;
}
// Returned as stored, quotes and line breaks included, unlike the name fields above.
QString Profiler::problemDescription() const { return problemDescription_.isNull() ? QString("") : problemDescription_; }
void Profiler::setProblemDescription(const QString& value) { problemDescription_ = value; }
QString Profiler::requesterType() const { return requesterType_.isNull() ? QString("") : requesterType_; }
void Profiler::setRequesterType(const QString& value) { requesterType_ = value; }

QDateTime Profiler::occuredDate() const {
  if (occuredDate_.isValid()) return occuredDate_;
  // Without a date the start of 1970 is returned, which is valid and can be calculated with;
  // hasOccuredDate() tells it from a date that was set.
  return QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
}
bool Profiler::hasOccuredDate() const { return occuredDate_.isValid(); }
void Profiler::setOccuredDate(const QDateTime& date) { occuredDate_ = date.isValid() ? date : QDateTime(); }

QString Profiler::makeStringComplientForJsonFormat(const QString& text) {
  if (text.isNull()) return QString("");
  QString safe = text;
  safe.replace(QLatin1Char('"'), QLatin1Char('\''));
  // Backslashes must go before tabs and line breaks are replaced, or the ones added by those two
  // steps would be removed as well. A text of "a", a backslash, a quote and a tab becomes a'\t,
  // with the tab written as two characters.
  safe.remove(QLatin1Char('\\'));
  safe.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
  safe.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
  return safe;
}

bool Profiler::dateIsBetweenDate(const QDateTime& date, const QDateTime& start, const QDateTime& end) {
  // Both ends belong to the range.
  return start <= date && date <= end;
}

// With start "a=", text "a=12;b" and end character ";" the result is "12". A missing start gives
// no value, while a missing end character gives the rest of the text, up to the limit.
std::optional<QString> Profiler::stringBetween(const QString& start, const QString& text, QChar endChar) {
  const qsizetype found = text.indexOf(start);
  if (found < 0) return std::nullopt;
  const qsizetype from = found + start.size();
  qsizetype to = from;
  while (to < text.size() && to - from < kTextBetweenLimit && text.at(to) != endChar) ++to;
  return text.mid(from, to - from);
}

void Profiler::post(std::function<void()> work) {
  // Runs on a later turn of the event loop even when called on the same thread. Work still queued
  // when the profiler is destroyed is dropped.
  QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

// Returns at once; `done` is called once, from the event loop, also for a program that is not
// found or does not start. It is not called if the profiler is destroyed first.
void Profiler::runProgram(const QString& program, const QStringList& arguments, const ProgramOptions& options,
                          std::function<void(const ProgramResult&)> done) {
  // A name with a slash is taken as a path and must be executable; a bare name is looked up in
  // PATH.
  const QString resolved = program.contains(QLatin1Char('/')) ? (QFileInfo(program).isExecutable() ? program : QString())
                                                               : QStandardPaths::findExecutable(program);
  if (resolved.isEmpty()) {
    console(QStringLiteral("run command: %1: not found").arg(program));
    post([done = std::move(done)] { done(ProgramResult{}); });
    return;
  }
  console(QStringLiteral("run command: %1 %2").arg(program, arguments.join(QLatin1Char(' '))));
  auto* process = new QProcess(this);
  process->setProgram(resolved);
  process->setArguments(arguments);
  if (!options.workingDirectory.isEmpty()) process->setWorkingDirectory(options.workingDirectory);
  // A program that tries to read input meets the end of the file instead of waiting for ever.
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  // A file takes precedence over keepOutput and is emptied first. With neither, the output is
  // discarded.
  if (!options.standardOutputFile.isEmpty()) {
    process->setStandardOutputFile(options.standardOutputFile, QIODevice::Truncate);
  } else if (!options.keepOutput) {
    process->setStandardOutputFile(QProcess::nullDevice());
  }
  // Shared, because the signal handlers and the posted answer use these after this function has
  // returned.
  auto result = std::make_shared<ProgramResult>();
  auto answered = std::make_shared<bool>(false);
  auto finish = [this, process, result, answered, done](bool started, bool crashed, int exitCode) {
    // Makes the answer single, whichever of the two signals below arrives first.
    if (*answered) return;
    *answered = true;
    result->started = started;
    result->crashed = crashed;
    result->exitCode = exitCode;
    process->disconnect(this);
    process->deleteLater();
    // Answered from the event loop: errors of a failed start arrive inside start().
    post([done, result] { done(*result); });
  };
  if (options.keepOutput && options.standardOutputFile.isEmpty()) {
    // The pipe is emptied while the program runs, since a full one would block it. Output beyond
    // the limit is still read, but dropped.
    connect(process, &QProcess::readyReadStandardOutput, this, [process, result] {
      const QByteArray piece = process->readAllStandardOutput();
      const qsizetype room = kKeptOutputLimit - result->output.size();
      if (room > 0) result->output += piece.left(room);
    });
  }
  connect(process, &QProcess::finished, this, [process, result, finish, keep = options.keepOutput](int code, QProcess::ExitStatus status) {
    // The last output may still be unread when the process ends, so it is collected before the
    // answer is given.
    if (keep) {
      const QByteArray rest = process->readAllStandardOutput();
      const qsizetype room = kKeptOutputLimit - result->output.size();
      if (room > 0) result->output += rest.left(room);
    }
    finish(true, status == QProcess::CrashExit, code);
  });
  connect(process, &QProcess::errorOccurred, this, [finish](QProcess::ProcessError error) {
    // Other errors are ignored here: a crash is also reported by finished(), which brings the exit
    // status. 127 is the code shells use for a command that cannot be found.
    if (error == QProcess::FailedToStart) finish(false, false, 127);
  });
  if (options.timeoutMs > 0) {
    // The process is the timer's context, so the timer lapses when the process is deleted. A kill
    // arrives as a crash in finished() and is answered there.
    QTimer::singleShot(options.timeoutMs, process, [process] {
      if (process->state() != QProcess::NotRunning) process->kill();
    });
  }
  process->start(QIODevice::ReadOnly);
}

void Profiler::getDeviceModelName() {
  std::optional<QString> name;
  // A missing, empty or blank file leaves the name without a value, and the delegate is told all
  // the same.
  if (const std::optional<QByteArray> data = readSmallFile(sources_.productNamePath)) {
    const QString text = QString::fromUtf8(*data).trimmed();
    if (!text.isEmpty()) name = text;
  }
  // The file is already read by now; posting keeps the delegate from being called back inside its
  // own request.
  post([this, name] {
    deviceModelName_ = name;
    if (delegate_) delegate_->deviceModelNameRetrieved();
  });
}

void Profiler::gatherXmlSystemProfileThread() {
  // One entry per source, in this order; a source that gives nothing leaves its entry out.
  auto entries = std::make_shared<std::vector<std::optional<QVariantMap>>>(5);
  // Counts the programs started below, not the files, which are read at once. Another program
  // needs a higher count, or the profile would be finished before its answer. A plain int is
  // enough because the answers all arrive on the profiler's thread.
  auto pending = std::make_shared<int>(2);
  auto completeOne = [this, entries, pending] {
    if (--*pending > 0) return;
    // The slots fix the order of the list, so it does not matter which program ends first.
    QVariantList list;
    for (const auto& entry : *entries)
      if (entry) list.append(*entry);
    finishSystemProfile(list);
  };

  if (const auto text = readSmallFile(sources_.osReleasePath))
    (*entries)[0] = profileEntry(QStringLiteral("SPSoftwareDataType"), sources_.osReleasePath, osReleaseEntries(*text));
  if (const auto text = readSmallFile(sources_.cpuInfoPath))
    (*entries)[2] = profileEntry(QStringLiteral("SPCPUDataType"), sources_.cpuInfoPath, QString::fromUtf8(*text));
  if (const auto text = readSmallFile(sources_.memInfoPath))
    (*entries)[3] = profileEntry(QStringLiteral("SPMemoryDataType"), sources_.memInfoPath, QString::fromUtf8(*text));

  ProgramOptions options;
  options.keepOutput = true;
  options.timeoutMs = kProfileProgramTimeoutMs;
  const QStringList unameArguments{QStringLiteral("-a")};
  runProgram(sources_.unameProgram, unameArguments, options,
             [entries, completeOne, program = sources_.unameProgram](const ProgramResult& result) {
               if (result.started && !result.crashed && result.exitCode == 0)
                 (*entries)[1] = profileEntry(QStringLiteral("SPKernelDataType"), program + QStringLiteral(" -a"),
                                              QString::fromUtf8(result.output).trimmed());
               // Called after a failure too; otherwise the count would never reach zero and the
               // delegate would hear nothing.
               completeOne();
             });
  const QStringList lsblkArguments{QStringLiteral("-J")};
  runProgram(sources_.lsblkProgram, lsblkArguments, options,
             [entries, completeOne, program = sources_.lsblkProgram](const ProgramResult& result) {
               if (result.started && !result.crashed && result.exitCode == 0) {
                 const QJsonDocument json = QJsonDocument::fromJson(result.output);
                 // A JSON object is stored as a map with its structure; any other output is kept
                 // as plain text.
                 const QVariant items = json.isObject() ? QVariant(json.object().toVariantMap())
                                                        : QVariant(QString::fromUtf8(result.output));
                 (*entries)[4] = profileEntry(QStringLiteral("SPStorageDataType"), program + QStringLiteral(" -J"), items);
               }
               completeOne();
             });
}

void Profiler::finishSystemProfile(const QVariantList& entries) {
  // Kept as the property list reads it back, so that the folder's file says what was gathered.
  const std::optional<QVariant> parsed = SupportPropertyList::valueWithData(SupportPropertyList::xmlData(QVariant(entries)));
  // The text must read back as a list. Otherwise an earlier profile is cleared as well, so that it
  // does not pass for the new one.
  if (parsed && parsed->typeId() == QMetaType::QVariantList) {
    xmlSystemProfile_ = parsed->toList();
  } else {
    xmlSystemProfile_.reset();
    console(QStringLiteral("Gather SystemProfiler failed"));
  }
  // Reported after success and failure alike; what differs is whether a profile is held.
  systemProfileRetrieved();
}

void Profiler::copyDocumentsInvolvedFilesAtPath(const QString& folder) {
  copyListIntoSubfolder(documentsInvolved_, folder, QStringLiteral("Documents Involved"));
}

void Profiler::copySupportFilesAtPath(const QString& folder) {
  copyListIntoSubfolder(supportFilesPath_, folder, QStringLiteral("Support Files"));
}

// Nothing is created when the source is missing or is not a folder, and items that fail are passed
// over without a message.
void Profiler::copyActionsFolderToPath(const QString& folder) {
  if (sources_.actionsFolder.isEmpty()) return;
  const QByteArray from = QFile::encodeName(QDir::cleanPath(sources_.actionsFolder));
  struct stat status {};
  if (::stat(from.constData(), &status) != 0 || !S_ISDIR(status.st_mode)) return;
  copyFolder(from, QFile::encodeName(folder + QStringLiteral("/Actions")), status.st_mode & 07777, 0, nullptr);
}

void Profiler::copyPreferencesFilesAtPath(const QString& folder) { copyOneItem(sources_.preferencesFilePath, folder); }

void Profiler::copyVideoDevicesPath(const QString& folder) {
  // Tested first so that a machine without this file does not get a failure on the console;
  // copyAjaDeviceSettingsAtPath() does the same.
  if (pathExists(sources_.videoDevicesPath)) copyOneItem(sources_.videoDevicesPath, folder);
}

void Profiler::copyAjaDeviceSettingsAtPath(const QString& folder) {
  if (pathExists(sources_.deviceSettingsPlistPath)) copyOneItem(sources_.deviceSettingsPlistPath, folder);
}

void Profiler::copyCrashLogToPath(const QString& folder) {
  const QString destination = folder + QStringLiteral("/Diagnostic Reports");
  // Made even when there turn out to be no reports, unlike the subfolders for chosen files.
  QDir().mkpath(destination);
  // The user's folder comes first, so its report is the one kept when both folders hold the same
  // name.
  for (const QString& source : {sources_.userCrashFolder, sources_.systemCrashFolder}) {
    if (source.isEmpty()) continue;
    const QDir crashFolder(source);
    // The folder's own entries, not its sub-folders' contents; a name copied before stays.
    const QStringList names = crashFolder.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                                    QDir::Name);
    for (const QString& name : names) copyItemIntoFolder(crashFolder.filePath(name), destination, nullptr);
  }
}

void Profiler::copySystemLogsToPath(const QString& folder) {
  QStringList names;
  // Oldest first: syslog.9.gz down to syslog.2.gz, then the two uncompressed files.
  for (int archive = 9; archive >= 2; --archive) names << QStringLiteral("syslog.%1.gz").arg(archive);
  names << QStringLiteral("syslog.1") << QStringLiteral("syslog");

  const QDateTime occurred = occuredDate();
  // The window opens at local midnight of the day before and closes 24 hours after the problem.
  // For a problem on 10 May at 15:00 it runs from 9 May 00:00 to 11 May 15:00.
  const QDateTime start(occurred.addSecs(-kSecondsPerDay).toLocalTime().date(), QTime(0, 0));
  const QDateTime end = occurred.addSecs(kSecondsPerDay);
  for (const QString& name : names) {
    const QString path = sources_.systemLogFolder + QLatin1Char('/') + name;
    struct stat status {};
    // A file that is not there is no failure.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) continue;
    // A log's modification date is that of its last entry or later, so the test picks whole files
    // by when they were last written, not by the entries inside.
    if (!dateIsBetweenDate(modificationDate(status), start, end)) continue;
    QString error;
    if (!copyItemIntoFolder(path, folder, &error)) {
      console(QStringLiteral("Could not copy %1: %2").arg(path, error));
      // The first failure ends the copying, so the user sees one warning rather than one for each
      // file. Logs copied before it stay in the folder.
      showErrorRetrievingFilesAlert();
      return;
    }
  }
}

void Profiler::showErrorRetrievingFilesAlert() {
  if (alerts_) {
    AlertRequest alert;
    alert.messageText = QStringLiteral("Warning: Could not gather all logs");
    alert.informativeText = QStringLiteral(
        "We were not able to gather all the required logs.\nYou are probably using an account which do not have "
        "\"Administrator\" privileges.\n\nIf you continue, we may miss some important information to be able to help "
        "you.\nWe recommend that you log into this computer using an admin account and try again to submit the logs.");
    alert.buttons = QStringList{QStringLiteral("OK")};
    alert.style = AlertRequest::Style::Warning;
    alerts_->runModal(alert);
  }
  // Added with or without an alert, so that the request itself says that logs may be missing. Each
  // call appends the note again.
  setProblemDescription(problemDescription() +
                        QStringLiteral("\n\n\nLogs submitted without admin privileges, system logs and other logs may be missing"));
}

// Looks the program up without running it; it does not show that the user may read the logs.
bool Profiler::canCollectLogs() const { return !QStandardPaths::findExecutable(sources_.journalProgram).isEmpty(); }

void Profiler::collectLogsToPath(const QString& folder) {
  // Exactly 24 hours before the problem, with no end given, so the output runs on to the present.
  // A problem on 10 May at 15:00 gives 9 May 15:00. Local time is used because the argument
  // carries no time zone.
  const QDateTime since = occuredDate().addSecs(-kSecondsPerDay).toLocalTime();
  ProgramOptions options;
  // The program writes straight to this file, so the limit on kept output does not apply. No
  // timeout is set either, as a long log may take a while.
  options.standardOutputFile =
      folder + QStringLiteral("/SystemLogs_") + since.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".log");
  const QStringList arguments{QStringLiteral("--since"), since.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                              QStringLiteral("--no-pager"), QStringLiteral("-o"), QStringLiteral("short-iso-precise")};
  runProgram(sources_.journalProgram, arguments, options, [this](const ProgramResult& result) {
    if (!delegate_) return;
    // After a failure the file may still be in the folder, empty or incomplete.
    if (result.started && !result.crashed && result.exitCode == 0)
      delegate_->logsCollected();
    else
      delegate_->retrieveLogsFailed();
  });
}

void Profiler::zipSupportFolder(const QString& parentFolder, const QString& folderName, const QString& zipFileName) {
  ProgramOptions options;
  // Running in the parent folder keeps the archive's paths relative, starting at folderName, and
  // puts a zip file given by bare name beside the folder.
  options.workingDirectory = parentFolder;
  const QStringList arguments{QStringLiteral("-r"), QStringLiteral("-X"), zipFileName, QStringLiteral("./") + folderName};
  runProgram(sources_.zipProgram, arguments, options, [this](const ProgramResult& result) {
    if (!result.started) {
      if (delegate_) delegate_->supportFolderZipFailed(127);
      return;
    }
    if (result.crashed) {
      console(QStringLiteral("zip ended by signal %1").arg(result.exitCode));
      // Follows the shells' way of reporting a signal: signal 9 gives 137. The delegate thus gets
      // one number for the three kinds of failure, 127 standing for a program that did not start.
      if (delegate_) delegate_->supportFolderZipFailed(128 + result.exitCode);
      return;
    }
    if (result.exitCode != 0) {
      console(QStringLiteral("zip exit status %1").arg(result.exitCode));
      if (delegate_) delegate_->supportFolderZipFailed(result.exitCode);
      return;
    }
    supportFolderZipped();
  });
}

void Profiler::supportFolderZipped() {
  if (delegate_) delegate_->supportFolderZipped();
}

void Profiler::systemProfileRetrieved() {
  if (delegate_) delegate_->systemProfileRetrieved();
}
