#pragma once

#include <QString>
#include <QStringList>

#include <mutex>
#include <thread>
#include <vector>

// What a test double was asked, one line of text a call, in order, with the thread each came on;
// from any thread. A double may keep its own state under the same lock, so that a change and its
// line are seen together.
class CallRecorder {
 public:
  struct Call {
    QString line;
    std::thread::id thread;
  };

  QStringList calls() const {
    std::lock_guard lock(mutex_);
    QStringList lines;
    for (const Call& call : calls_) lines << call.line;
    return lines;
  }
  std::vector<Call> callsWithThreads() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  int count(const QString& line) const { return calls().count(line); }
  void clearCalls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }

 protected:
  CallRecorder() = default;
  ~CallRecorder() = default;

  std::mutex& callMutex() const { return mutex_; }
  void record(const QString& line) {
    std::lock_guard lock(mutex_);
    recordLocked(line);
  }
  // With callMutex() held.
  void recordLocked(const QString& line) { calls_.push_back(Call{line, std::this_thread::get_id()}); }

 private:
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};
