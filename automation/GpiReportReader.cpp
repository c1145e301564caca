#include "GpiReportReader.h"

#include "DispatchQueue.h"

#include <utility>

// What the main thread does with a report; dropped with the reader, disarmed by stop().
struct GpiReportReader::Receiver {
  std::function<void(uint32_t)> report;
  std::function<void()> failed;
  bool armed = true;  // main thread only
};

GpiReportReader::GpiReportReader(ReadFunction read, std::function<void(uint32_t word)> report,
                                 std::function<void()> failed, Poster post)
    : read_(std::move(read)), post_(std::move(post)), receiver_(std::make_shared<Receiver>()) {
  receiver_->report = std::move(report);
  receiver_->failed = std::move(failed);
  if (!post_) post_ = [](std::function<void()> block) { DispatchQueue::main().async(std::move(block)); };
}

GpiReportReader::~GpiReportReader() { stop(); }

void GpiReportReader::start() {
  if (thread_.joinable() || !receiver_->armed) return;
  stopping_ = false;
  thread_ = std::thread([this] { run(); });
}

void GpiReportReader::stop() {
  receiver_->armed = false;
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

bool GpiReportReader::isRunning() const { return thread_.joinable() && !stopping_; }

void GpiReportReader::run() {
  // The thread reaches the receiver only through the main thread, and only while it exists.
  const std::weak_ptr<Receiver> receiver = receiver_;
  unsigned char buffer[8];
  while (!stopping_) {
    const int count = read_(buffer, sizeof buffer, kReadTimeoutMs);
    if (count < 0) {
      if (stopping_) return;
      post_([receiver] {
        auto r = receiver.lock();
        if (r && r->armed) {
          r->armed = false;
          if (r->failed) r->failed();
        }
      });
      return;
    }
    if (count < 4) continue;  // a timeout, or a report too short to be the box's
    const uint32_t word = uint32_t(buffer[0]) | uint32_t(buffer[1]) << 8 | uint32_t(buffer[2]) << 16 |
                          uint32_t(buffer[3]) << 24;
    post_([receiver, word] {
      auto r = receiver.lock();
      if (r && r->armed && r->report) r->report(word);
    });
  }
}
