#pragma once

#include "TestSupport.h"
#include "VNKLogController.h"

#include <QString>

#include <mutex>
#include <utility>
#include <vector>

// Shows the shared log's messages to a recorder for the length of a test; its files go to a folder
// of the test's own meanwhile.
class ScopedLogRecorder : private VNKLogControllerDelegate {
 public:
  using Shown = std::vector<std::pair<QString, int>>;

  ScopedLogRecorder() : folder_(log().technicalLogFolderPath()) {
    log().setTechnicalLogFolderPath(TestSupport::makeTempDir("log"));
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

 private:
  static VNKLogController& log() { return VNKLogController::sharedLogController(); }
  void displayLogMessage(const QString& message, int level) override {
    std::lock_guard lock(mutex_);
    shown_.emplace_back(message, level);
  }

  QString folder_;
  std::mutex mutex_;
  Shown shown_;
};
