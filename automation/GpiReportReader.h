#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

// Reads a box's 4-byte input reports on a thread of its own and hands each one to the main
// thread; a failed read ends the reading and is handed over as the box's departure. Made, started
// and stopped on the main thread; nothing is handed over once stop() has returned.
class GpiReportReader {
 public:
  // Fills `buffer` with at most `length` bytes: their number, 0 when `timeoutMs` passed without a
  // report, negative on failure. Called on the reader thread only.
  using ReadFunction = std::function<int(unsigned char* buffer, size_t length, int timeoutMs)>;
  // Runs a block on the main thread later. Default: the main queue.
  using Poster = std::function<void(std::function<void()> block)>;

  static constexpr int kReadTimeoutMs = 100;

  GpiReportReader(ReadFunction read, std::function<void(uint32_t word)> report, std::function<void()> failed,
                  Poster post = {});
  ~GpiReportReader();
  GpiReportReader(const GpiReportReader&) = delete;
  GpiReportReader& operator=(const GpiReportReader&) = delete;

  void start();
  // Ends the thread and waits for it (at most one read's time); reports still on their way to the
  // main thread are dropped.
  void stop();
  bool isRunning() const;

 private:
  struct Receiver;
  void run();

  ReadFunction read_;
  Poster post_;
  std::shared_ptr<Receiver> receiver_;  // main thread
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};
