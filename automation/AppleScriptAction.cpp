/*
 * Turns a file into a runnable action script and runs it as a child process, blocking until it
 * ends. initWithPath checks the file and fixes the name, absolute path and log that later runs
 * use. executeAppleEvent starts the process, drains its standard error, sorts the ending into one
 * of four kinds, logs it once and returns it.
 */
#include "AppleScriptAction.h"

#include "VNKLogController.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace {

// Replaces an empty function with the shared log, because initWithPath and executeAppleEvent call
// the log without testing it.
AppleScriptAction::TechnicalLog orSharedLog(AppleScriptAction::TechnicalLog log) {
  if (log) return log;
  return [](const QString& message, int level, bool show) {
    VNKLogController::sharedLogController().logMessage(message, level, show);
  };
}

// Of what a script writes to standard error, the part looked at for its first line.
constexpr qsizetype kKeptErrorBytes = 4096;

// The first line with text of what the script wrote to standard error.
QString firstLine(const QByteArray& bytes) {
  // Blank lines are passed over and a trailing carriage return is trimmed: "\n  \nno lamp\r\n"
  // gives "no lamp".
  for (const QByteArray& line : bytes.split('\n')) {
    const QString text = QString::fromLocal8Bit(line).trimmed();
    if (!text.isEmpty()) return text;
  }
  return {};
}

}  // namespace

QString ActionRunOutcome::text() const {
  switch (kind) {
    case Kind::Ok: return QStringLiteral("ok");
    case Kind::Exit: return QStringLiteral("exit %1").arg(code);
    case Kind::Signal: return QStringLiteral("signal %1").arg(code);
    case Kind::Failed: break;
  }
  return QStringLiteral("failed");
}

AppleScriptAction::AppleScriptAction(QString name, QString fullPath, TechnicalLog log)
    : name_(std::move(name)), fullPath_(std::move(fullPath)), log_(std::move(log)) {}

QString AppleScriptAction::nameForFileName(const QString& fileName) {
  // A leading dot starts a hidden file's name, not an extension.
  const qsizetype dot = fileName.lastIndexOf(u'.');
  // Positions 0 and -1 (no dot) keep the whole name, so ".profile" and "Lights" stay as they are,
  // while ".a.sh" becomes ".a".
  return dot > 0 ? fileName.left(dot) : fileName;
}

std::shared_ptr<AppleScriptAction> AppleScriptAction::initWithPath(const QString& path, TechnicalLog log) {
  log = orSharedLog(std::move(log));
  const QByteArray native = QFile::encodeName(path);
  struct stat status {};
  QString reason;
  // stat follows symbolic links, so a link to a regular executable file is accepted.
  if (::stat(native.constData(), &status) != 0) {
    reason = QString::fromLocal8Bit(std::strerror(errno));
  } else if (!S_ISREG(status.st_mode)) {
    reason = QStringLiteral("not a regular file");
  } else if (::access(native.constData(), X_OK) != 0) {
    reason = QStringLiteral("not executable");
  }
  if (!reason.isEmpty()) {
    log(QStringLiteral("Action script not loaded: %1: %2").arg(path, reason), VNKLogLevelDetail, false);
    return nullptr;
  }
  const QFileInfo info(path);
  // The path is made absolute because a run changes the working directory, from which a relative
  // path could point elsewhere.
  return std::make_shared<AppleScriptAction>(nameForFileName(info.fileName()), info.absoluteFilePath(), std::move(log));
}

ActionRunOutcome AppleScriptAction::executeAppleEvent(const QString& parameter, const QString& actionName) const {
  ActionRunOutcome outcome;
  QProcess process;
  process.setProgram(fullPath_);
  process.setArguments({parameter});
  process.setWorkingDirectory(QFileInfo(fullPath_).absolutePath());
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setProcessChannelMode(QProcess::SeparateChannels);
  process.start(QIODevice::ReadOnly);
  // -1 means no time limit, here and in the waits below.
  if (!process.waitForStarted(-1)) {
    outcome.kind = ActionRunOutcome::Kind::Failed;
    outcome.detail = process.errorString();
  } else {
    // Standard error is read as it comes, so the pipe never fills; only its head is kept.
    process.setReadChannel(QProcess::StandardError);
    QByteArray errors;
    const auto keep = [&] {
      // The pipe is emptied even when the head is already full. With 4000 bytes kept, a chunk of
      // 500 adds only its first 96.
      const QByteArray chunk = process.readAllStandardError();
      if (errors.size() < kKeptErrorBytes) errors += chunk.left(kKeptErrorBytes - errors.size());
    };
    while (process.waitForReadyRead(-1)) keep();
    // The read loop can end before the process does, so the exit status is asked for only after
    // this wait.
    process.waitForFinished(-1);
    // Picks up what arrived during the last wait.
    keep();
    // On Unix a process ended by a signal counts as a crash, and exitCode() then holds the signal
    // number.
    if (process.exitStatus() == QProcess::CrashExit) {
      outcome.kind = ActionRunOutcome::Kind::Signal;
      outcome.code = process.exitCode();
    } else if (process.exitCode() == 0) {
      outcome.kind = ActionRunOutcome::Kind::Ok;
    } else {
      outcome.kind = ActionRunOutcome::Kind::Exit;
      outcome.code = process.exitCode();
      outcome.detail = firstLine(errors);
    }
  }
  switch (outcome.kind) {
    case ActionRunOutcome::Kind::Ok:
      log_(QStringLiteral("Executing: %1").arg(actionName), VNKLogLevelInformation, true);
      break;
    case ActionRunOutcome::Kind::Exit:
      // Status 3 with "no lamp" logs "Lights: exit status 3: no lamp"; without error text the last
      // part is left out.
      log_(outcome.detail.isEmpty() ? QStringLiteral("%1: exit status %2").arg(actionName).arg(outcome.code)
                                    : QStringLiteral("%1: exit status %2: %3").arg(actionName).arg(outcome.code).arg(outcome.detail),
           VNKLogLevelWarning, true);
      break;
    case ActionRunOutcome::Kind::Signal:
      log_(QStringLiteral("%1: signal %2").arg(actionName).arg(outcome.code), VNKLogLevelWarning, true);
      break;
    case ActionRunOutcome::Kind::Failed:
      log_(QStringLiteral("%1: not started: %2").arg(actionName, outcome.detail), VNKLogLevelWarning, true);
      break;
  }
  return outcome;
}
