#pragma once

#include "TestSupport.h"
#include "VNKLogController.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <mutex>
#include <utility>
#include <vector>

// Shows the shared log's messages to a recorder for the length of a test; its files go to a folder
// of the test's own meanwhile.
class ScopedLogRecorder : private VNKLogControllerDelegate {
 public:
  using Shown = std::vector<std::pair<QString, int>>;

  ScopedLogRecorder() : folder_(log().technicalLogFolderPath()), ownFolder_(TestSupport::makeTempDir("log")) {
    log().setTechnicalLogFolderPath(ownFolder_);
    log().setLogDelegate(this);
  }
  ~ScopedLogRecorder() override {
    log().setLogDelegate(nullptr);
    log().waitUntilIdle();
    log().setTechnicalLogFolderPath(folder_);
  }
  ScopedLogRecorder(const ScopedLogRecorder&) = delete;
  ScopedLogRecorder& operator=(const ScopedLogRecorder&) = delete;

  // Every message shown so far, with its level.
  Shown shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  // Those whose text contains `text`.
  Shown matching(const QString& text) {
    Shown found;
    for (const auto& message : shown()) {
      if (message.first.contains(text)) found.push_back(message);
    }
    return found;
  }
  // Every line written to the log files so far, shown or not, once the log is idle.
  QStringList written() {
    log().waitUntilIdle();
    QStringList lines;
    const QDir folder(ownFolder_);
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
      QFile file(folder.filePath(name));
      if (!file.open(QIODevice::ReadOnly)) continue;
      for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)) lines << line;
    }
    return lines;
  }
  // Written lines that contain `text`.
  QStringList writtenMatching(const QString& text) { return written().filter(text); }

 private:
  static VNKLogController& log() { return VNKLogController::sharedLogController(); }
  void displayLogMessage(const QString& message, int level) override {
    std::lock_guard lock(mutex_);
    shown_.emplace_back(message, level);
  }

  QString folder_;
  QString ownFolder_;
  std::mutex mutex_;
  Shown shown_;
};
