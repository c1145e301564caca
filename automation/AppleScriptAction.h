#pragma once

#include <QString>

#include <functional>
#include <memory>

// How one run of an action script ended.
struct ActionRunOutcome {
  enum class Kind { Ok, Exit, Signal, Failed };
  Kind kind = Kind::Failed;
  int code = 0;    // the exit status (Exit) or the signal number (Signal)
  QString detail;  // the first line the script wrote to standard error (Exit), why it did not start (Failed)

  // "ok", "exit N", "signal N" or "failed".
  QString text() const;
};

// One action script of the Actions folder: an executable file run with the action's parameter as
// its one argument. No shell is involved: the parameter reaches the script exactly as given.
// Main thread.
class AppleScriptAction {
 public:
  // Technical log: message, level, shown.
  using TechnicalLog = std::function<void(const QString& message, int level, bool show)>;

  // The script of a regular, executable file; none otherwise, after a level-3 log line with the
  // reason. `log` is the shared technical log when empty.
  static std::shared_ptr<AppleScriptAction> initWithPath(const QString& path, TechnicalLog log = {});

  // The file name less its last extension: "Lights.scpt" is "Lights", "a.b.sh" is "a.b".
  static QString nameForFileName(const QString& fileName);

  // Runs the script with `parameter` as argv[1], in the script's folder, with an empty standard
  // input and its standard output discarded, and waits for it on the calling thread. Logs "Executing: NAME" (level 2, shown) when it
  // exits with 0, else what went wrong (level 1, shown).
  ActionRunOutcome executeAppleEvent(const QString& parameter, const QString& actionName) const;

  QString name() const { return name_; }
  QString fullPath() const { return fullPath_; }

  AppleScriptAction(QString name, QString fullPath, TechnicalLog log);

 private:
  QString name_;
  QString fullPath_;
  TechnicalLog log_;
};
