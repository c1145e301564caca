/*
 * Writes log messages to one text file per day, named by prefix and local date. Until a delegate
 * is set, messages wait in a bounded backlog; setting one replays them. After that, logMessage
 * stamps each message on the calling thread and a serial queue does the filtering, repeat counting
 * and file work in writeStep. delegateSemaphore_ keeps a change of delegate apart from a message
 * being routed, propertiesMutex_ guards the strings shared between threads, and the destructor
 * drains the queue because its blocks use this object.
 */
#include "VNKLogController.h"

#include "UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <deque>

namespace {

const QString kFolderKey = QStringLiteral("technicalLogFolderPath");
const QString kLevelKey = QStringLiteral("technicalLogLevel");

std::optional<QDateTime> fileBirthTime(const QString& path) {
  struct statx info {};
  QByteArray native = QFile::encodeName(path);
  // Links are not followed, so a symbolic link is judged by its own creation date.
  if (statx(AT_FDCWD, native.constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &info) != 0) return std::nullopt;
  if (!(info.stx_mask & STATX_BTIME)) return std::nullopt;  // the file system keeps no creation date
  // Seconds and nanoseconds are joined as milliseconds: 5 s and 250,000,000 ns give 5250.
  return QDateTime::fromMSecsSinceEpoch(qint64(info.stx_btime.tv_sec) * 1000 + info.stx_btime.tv_nsec / 1000000);
}

void printToConsole(const QString& text) {
  QByteArray bytes = text.toUtf8();
  std::fprintf(stderr, "%s\n", bytes.constData());
}

QString yearMonthDay(const QDate& date) {
  // "y-MM-dd": the year unpadded.
  return QStringLiteral("%1-%2-%3")
      .arg(date.year())
      .arg(date.month(), 2, 10, QLatin1Char('0'))
      .arg(date.day(), 2, 10, QLatin1Char('0'));
}

}  // namespace

VNKLogController& VNKLogController::sharedLogController() {
  // It is never deleted, so code that logs while the process is shutting down still finds the
  // object.
  static VNKLogController* shared = new VNKLogController;  // created once, lives for the process
  return *shared;
}

VNKLogController::VNKLogController() : VNKLogController(Environment{}) {}

// Each hook left empty gets its real implementation, so a caller can replace the clock, the
// creation dates, the console or the settings one at a time.
VNKLogController::VNKLogController(Environment environment) : env_(std::move(environment)) {
  // UTC is cheap to read on the caller; the log queue turns it into local time.
  if (!env_.now) env_.now = [] { return QDateTime::currentDateTimeUtc(); };
  if (!env_.creationDate) env_.creationDate = fileBirthTime;
  if (!env_.console) env_.console = printToConsole;
  // A plain pointer: the settings have to outlive this object, whose destructor removes its
  // observers through it.
  defaults_ = env_.defaults ? env_.defaults : &UserDefaults::standardUserDefaults();
  defaults_->registerDefaults({{kLevelKey, 2}});

  technicalLogFolderPath_ = defaults_->stringForKey(kFolderKey);
  technicalLogLevel_.store(int(defaults_->integerForKey(kLevelKey)));
  if (env_.applicationPrefix) {
    logPrefix_ = *env_.applicationPrefix;
  } else {
    // The program's application object publishes its bundle name; any other gives no prefix.
    QVariant bundleName = QCoreApplication::instance()
                              ? QCoreApplication::instance()->property("applicationBundleName")
                              : QVariant();
    // The space parts the name from the date in the file name. A prefix given through the
    // environment is taken as it is, without an added space.
    logPrefix_ = bundleName.isValid() ? bundleName.toString() + " " : QString();
  }
  technicalLogQueue_ = DispatchQueue::createSerial(QStringLiteral("com.varnokmedia.technicalLog"));

  folderObserver_ = defaults_->addObserver(kFolderKey, [this](const QString&, const QVariant& value) {
    // Allows one new failure report, so a new folder that cannot be written to is announced too.
    logIfLogFailedToBeWritten_.store(true);
    setTechnicalLogFolderPath(value.toString());
    env_.console(QStringLiteral("New technical log path %1").arg(value.toString()));
  });
  levelObserver_ = defaults_->addObserver(kLevelKey, [this](const QString&, const QVariant& value) {
    technicalLogLevel_.store(value.toInt());
    env_.console(QStringLiteral("New Technical Log level %1").arg(value.toInt()));
  });
}

VNKLogController::~VNKLogController() {
  // The observers go first, so that no settings change reaches the object while it waits for its
  // queued work.
  defaults_->removeObserver(folderObserver_);
  defaults_->removeObserver(levelObserver_);
  waitUntilIdle();
}

void VNKLogController::setLogPrefix(const QString& prefix) {
  QMutexLocker lock(&propertiesMutex_);
  logPrefix_ = prefix;
}

QString VNKLogController::logPrefix() const {
  QMutexLocker lock(&propertiesMutex_);
  return logPrefix_;
}

QString VNKLogController::technicalLogFolderPath() const {
  QMutexLocker lock(&propertiesMutex_);
  return technicalLogFolderPath_;
}

void VNKLogController::setTechnicalLogFolderPath(const QString& path) {
  QMutexLocker lock(&propertiesMutex_);
  technicalLogFolderPath_ = path;
}

QString VNKLogController::lastTechnicalLogFilePath() const {
  QMutexLocker lock(&propertiesMutex_);
  return lastTechnicalLogFilePath_;
}

QString VNKLogController::lastTechnicalLogMessage() const {
  QMutexLocker lock(&propertiesMutex_);
  return lastTechnicalLogMessage_;
}

int VNKLogController::backlogCount() const {
  QMutexLocker lock(&backlogMutex_);
  return int(messageArray_.size());
}

void VNKLogController::setLogDelegate(VNKLogControllerDelegate* delegate) {
  // Taken so that no message is between its check of the delegate and its place in the queue or
  // backlog when the pointer changes.
  delegateSemaphore_.wait();
  delegate_.store(delegate);
  delegateSemaphore_.signal();
  // With the delegate removed, later messages gather in the backlog again.
  if (!delegate) return;
  for (;;) {
    BacklogRecord record;
    {
      QMutexLocker lock(&backlogMutex_);
      if (messageArray_.empty()) break;
      record = std::move(messageArray_.front());
      messageArray_.pop_front();
    }
    // Called with neither lock held, since logMessage takes the semaphore itself. Records carry no
    // date, so a replayed message gets the time of its replay.
    logMessage(record.message, int(record.level), record.show);
  }
}

void VNKLogController::logMessage(const QString& message, const QString& documentName, int level, bool show) {
  logMessage(documentName.isEmpty() ? message : QStringLiteral("%1 %2").arg(documentName, message), level, show);
}

// Formats like printf, so the arguments have to match the format in number and type.
void VNKLogController::logMessageWithLevel(int level, bool show, const char* messageFormat, ...) {
  va_list args;
  va_start(args, messageFormat);
  QString text = QString::vasprintf(messageFormat, args);
  va_end(args);
  logMessage(text, level, show);
}

void VNKLogController::logMessage(const QString& message, int level, bool show) {
  delegateSemaphore_.wait();
  if (delegate_.load()) {
    // Levels 0 and 1 count as problems; a negative level turns into a huge unsigned number and
    // does not. The semaphore is still held here, also while the delegate displays the message.
    writeStringToTechnicalLog(message, unsigned(level) < 2u, level, show);
    delegateSemaphore_.signal();
    return;
  }
  {
    QMutexLocker lock(&backlogMutex_);
    // A full backlog loses its oldest message, so the latest kBacklogLimit messages survive.
    if (messageArray_.size() >= size_t(kBacklogLimit)) messageArray_.pop_front();
    messageArray_.push_back(BacklogRecord{message, unsigned(level), show});
  }
  delegateSemaphore_.signal();
  env_.console(message);
}

void VNKLogController::writeStringToTechnicalLog(const QString& message, bool isProblem, int logLevel, bool show) {
  // Taken before queueing, so the line shows when the message was logged, however late it is
  // written.
  QDateTime date = env_.now();
  if (show) {
    // The level setting plays no part here: a message too detailed for the file is still displayed
    // if show is set.
    if (auto* delegate = delegate_.load()) delegate->displayLogMessage(message, logLevel);
  }
  technicalLogQueue_->async([this, request = WriteRequest{date, message, logLevel, isProblem}] { writeStep(request); });
}

// Expects local time, which writeStep has converted to; the weekday is in the system's language.
QString VNKLogController::messageDateText(const QDateTime& date) const {
  return yearMonthDay(date.date()) + "\t" + date.time().toString(QStringLiteral("HH:mm:ss")) + "\t" +
         QLocale::system().dayName(date.date().dayOfWeek(), QLocale::LongFormat);
}

void VNKLogController::writeStep(const WriteRequest& original) {
  // With the setting at 2, levels 0 to 2 are written and 3 is dropped. The setting is read at this
  // point, so a change also affects messages already queued.
  if (unsigned(original.level) > unsigned(technicalLogLevel_.load())) return;
  WriteRequest request = original;
  request.date = request.date.toLocalTime();

  const QString dateText = messageDateText(request.date);
  QString text = (request.isProblem ? QStringLiteral("!") : QString()) + "\t" + dateText + "\t\t" + request.message +
                 "\r\n";
  const QString folder = technicalLogFolderPath();
  const QString prefix = logPrefix();
  // The date is part of the name, so the first message after local midnight starts a new file, as
  // does a change of folder or prefix.
  const QString path = QDir(folder).filePath(QStringLiteral("%1%2.log").arg(prefix, yearMonthDay(request.date.date())));

  auto repeatLine = [&] {
    // Counts the repeats left out, not the first writing, and the line carries the time of the
    // message that ends the run.
    quint64 count = technicalLogMessageRepeatCount_;
    return QStringLiteral("\t%1\t\t--- last message repeated %2 time%3 ---\r\n")
        .arg(dateText)
        .arg(count)
        .arg(count > 1 ? QStringLiteral("s") : QString());
  };

  QString previousPath;
  QString lastMessage;
  {
    // Copies are enough for the comparisons below, because only this step, on the serial queue,
    // changes the two values.
    QMutexLocker lock(&propertiesMutex_);
    previousPath = lastTechnicalLogFilePath_;
    lastMessage = lastTechnicalLogMessage_;
  }

  if (path == previousPath) {
    // If B is written and then comes twice more before C, the count reaches 2 and nothing is
    // written; C then brings "repeated 2 times" ahead of its own line.
    if (!lastMessage.isNull() && request.message == lastMessage) {
      ++technicalLogMessageRepeatCount_;
      return;
    }
    if (technicalLogMessageRepeatCount_ != 0) {
      text.prepend(repeatLine());
      technicalLogMessageRepeatCount_ = 0;
    }
    QMutexLocker lock(&propertiesMutex_);
    lastTechnicalLogMessage_ = request.message;
  } else {
    if (technicalLogMessageRepeatCount_ != 0) {
      // Repeats still pending belong to the old file, so they are closed off there before the new
      // one begins.
      if (!previousPath.isEmpty()) appendToFile(previousPath, repeatLine().toUtf8());
      technicalLogMessageRepeatCount_ = 0;
    }
    if (auto* delegate = delegate_.load()) {
      // The delegate's opening text goes above the first message, in the same write.
      std::optional<QString> head = delegate->initialLogMessage();
      if (head && !head->isEmpty()) text.prepend(QStringLiteral("\t%1\t\t%2\r\n").arg(dateText, *head));
    }
    {
      QMutexLocker lock(&propertiesMutex_);
      // A file's first message is not compared: counting starts from its second message.
      lastTechnicalLogMessage_ = QString();
      lastTechnicalLogFilePath_ = path;
    }
    // Runs once per change of file and in the background, so scanning the folder does not hold up
    // the log queue.
    cleanupGroup_.async(DispatchQueue::global(DispatchQueue::Priority::Background),
                        [this] { cleanupOldTechnicalLogFiles(); });
  }

  // No folder set: never fall back to the working directory.
  if (folder.isEmpty() || !appendToFile(path, text.toUtf8())) reportWriteFailure(folder);
}

bool VNKLogController::appendToFile(const QString& path, const QByteArray& bytes) {
  // Opened and closed for every write: no handle stays open. An over-long path fails to open
  // and is reported like any other failure.
  QByteArray native = QFile::encodeName(path);
  // O_APPEND puts each write at the current end of the file, even if something else has added to
  // it since the opening.
  int fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0664);
  if (fd < 0) return false;
  const char* data = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    // A write may take only part of the data: if 60 of 100 bytes are accepted, the next round
    // sends the other 40. An interrupted call is repeated.
    ssize_t written = ::write(fd, data, size_t(left));
    if (written < 0) {
      if (errno == EINTR) continue;
      break;
    }
    data += written;
    left -= written;
  }
  ::close(fd);
  return true;
}

void VNKLogController::reportWriteFailure(const QString& folder) {
  // Reading and clearing the flag in one step lets only the first failure through; later ones stay
  // silent until the folder setting changes.
  if (!logIfLogFailedToBeWritten_.exchange(false)) return;
  QString report = QStringLiteral("Error: Failed to write technical logs to '%1'").arg(folder);
  env_.console(report);
  // Sent straight to the delegate, since a report sent through logMessage would need the very file
  // that failed.
  if (auto* delegate = delegate_.load()) delegate->displayLogMessage(report, VNKLogLevelError);
}

void VNKLogController::cleanupOldTechnicalLogFiles() {
  const QString prefix = logPrefix();
  // Every name starts with an empty prefix, so without this check old files of any kind in the
  // folder would be deleted.
  if (prefix.isEmpty()) return;
  QDir folder(technicalLogFolderPath());
  const QDateTime now = env_.now().toLocalTime();
  const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QString& name : names) {
    if (!name.startsWith(prefix)) continue;
    const QString path = folder.filePath(name);
    std::optional<QDateTime> created = env_.creationDate(path);
    // A file whose age cannot be told is kept.
    if (!created) continue;
    // The age is in milliseconds and has to exceed the limit; a creation date in the future gives
    // a negative age and keeps the file.
    if (created->msecsTo(now) > kCleanupAgeSeconds * 1000) QFile::remove(path);
  }
}

void VNKLogController::waitUntilIdle() {
  // The queue is emptied first because a write step may still start a cleanup; waiting for the
  // group first could miss it.
  technicalLogQueue_->sync([] {});
  cleanupGroup_.wait();
}
