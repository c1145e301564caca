#pragma once

#include "DispatchQueue.h"

#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class UserDefaults;

enum VNKLogLevel : int {
  VNKLogLevelError = 0,
  VNKLogLevelWarning = 1,
  VNKLogLevelInformation = 2,
  VNKLogLevelDetail = 3,
};

// Receives the messages that ask to be shown, and may give a text for the head of each new file.
class VNKLogControllerDelegate {
 public:
  virtual ~VNKLogControllerDelegate() = default;
  // Empty when not implemented; an empty text puts nothing at the head of the file.
  virtual std::optional<QString> initialLogMessage() { return std::nullopt; }
  // Called on the logging thread while the log's exclusion is held: return quickly.
  virtual void displayLogMessage(const QString& message, int logLevel) {
    (void)message;
    (void)logLevel;
  }
};

// The process-wide technical log: one tab-separated line per message in a daily file, runs of
// equal messages counted, files older than 30 days removed, shown messages passed to the delegate.
class VNKLogController {
 public:
  // What the controller reads from the outside world; tests replace any of it.
  struct Environment {
    UserDefaults* defaults = nullptr;                                       // standard defaults when null
    std::function<QDateTime()> now;                                         // any time spec
    std::function<std::optional<QDateTime>(const QString& path)> creationDate;  // birth time of a file
    std::function<void(const QString& text)> console;                       // the system console
    std::optional<QString> applicationPrefix;                               // else from the application object
  };

  static VNKLogController& sharedLogController();

  VNKLogController();
  explicit VNKLogController(Environment environment);
  ~VNKLogController();
  VNKLogController(const VNKLogController&) = delete;
  VNKLogController& operator=(const VNKLogController&) = delete;

  void setLogPrefix(const QString& prefix);
  QString logPrefix() const;
  // Not owned. Setting a delegate replays the kept messages.
  void setLogDelegate(VNKLogControllerDelegate* delegate);

  void logMessage(const QString& message, int level, bool show);
  // A non-empty document name comes before the text, separated by one blank.
  void logMessage(const QString& message, const QString& documentName, int level, bool show);
  void logMessageWithLevel(int level, bool show, const char* messageFormat, ...)
      __attribute__((format(printf, 4, 5)));

  void writeStringToTechnicalLog(const QString& message, bool isProblem, int logLevel, bool show);
  void cleanupOldTechnicalLogFiles();

  QString technicalLogFolderPath() const;
  void setTechnicalLogFolderPath(const QString& path);
  int technicalLogLevel() const { return technicalLogLevel_.load(); }
  void setTechnicalLogLevel(int level) { technicalLogLevel_.store(level); }
  QString lastTechnicalLogFilePath() const;
  QString lastTechnicalLogMessage() const;

  // Waits until every queued write and cleanup has finished.
  void waitUntilIdle();
  int backlogCount() const;

  static constexpr int kBacklogLimit = 20;
  static constexpr qint64 kCleanupAgeSeconds = 2592000;  // 30 days

 private:
  struct WriteRequest {
    QDateTime date;
    QString message;
    int level;
    bool isProblem;
  };
  struct BacklogRecord {
    QString message;
    unsigned level;
    bool show;
  };

  void writeStep(const WriteRequest& request);
  bool appendToFile(const QString& path, const QByteArray& bytes);
  void reportWriteFailure(const QString& folder);
  QString messageDateText(const QDateTime& date) const;

  Environment env_;
  UserDefaults* defaults_;
  std::atomic<VNKLogControllerDelegate*> delegate_{nullptr};
  mutable QMutex backlogMutex_;
  std::deque<BacklogRecord> messageArray_;
  mutable QMutex propertiesMutex_;
  QString logPrefix_;
  QString technicalLogFolderPath_;
  std::atomic<int> technicalLogLevel_{2};
  DispatchSemaphore delegateSemaphore_{1};
  // Touched only on the log queue (the two texts are also readable through their accessors).
  QString lastTechnicalLogFilePath_;
  QString lastTechnicalLogMessage_;
  quint64 technicalLogMessageRepeatCount_ = 0;
  std::shared_ptr<DispatchQueue> technicalLogQueue_;
  DispatchGroup cleanupGroup_;
  std::atomic<bool> logIfLogFailedToBeWritten_{true};
  quint64 folderObserver_ = 0;
  quint64 levelObserver_ = 0;
};
