/*
 * Feeds scripted reads to a GpiReportReader and checks which words and failures its callbacks
 * bring to the main thread. Tests push reports into ScriptedReads, the reader's thread takes them
 * from there, and the callbacks fill a Received while the test spins or drains the main queue.
 * ScriptedReads locks its state because both threads touch it; Received has no lock and relies on
 * delivery happening on the main thread. The script and the Received are declared before the
 * reader, so they outlive it.
 */
#include "GpiReportReader.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// A box's reads as a script: each entry is a report's bytes or, when empty, a failed read.
// With nothing queued a read waits its timeout out and answers 0, as hidapi's does.
class ScriptedReads {
 public:
  void push(Bytes bytes) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(bytes));
    }
    // Notified after the lock is released, so the woken read can take the mutex at once.
    changed_.notify_all();
  }
  void pushFailure() { push({}); }
  // From now on every read answers a report at once.
  void flood(Bytes bytes) {
    {
      std::lock_guard lock(mutex_);
      flood_ = std::move(bytes);
    }
    changed_.notify_all();
  }

  // Queued entries go before the flood, and a report longer than the buffer is cut to `length`.
  int read(unsigned char* buffer, size_t length, int timeoutMs) {
    std::unique_lock lock(mutex_);
    // Counted before the wait, so with one reader thread reads() >= 2 shows that the first read
    // has already returned.
    ++reads_;
    lastTimeout_ = timeoutMs;
    // The predicate lets a report pushed before the read began end the wait at once, and makes a
    // stray wake-up go on waiting.
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !queue_.empty() || flood_; });
    Bytes bytes;
    if (!queue_.empty()) {
      bytes = std::move(queue_.front());
      queue_.pop_front();
      if (bytes.empty()) return -1;
    } else if (flood_) {
      // Copied, not moved, so the next read finds the same report again.
      bytes = *flood_;
    } else {
      return 0;
    }
    const size_t count = std::min(length, bytes.size());
    std::memcpy(buffer, bytes.data(), count);
    return int(count);
  }

  int reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
  }
  int lastTimeout() const {
    std::lock_guard lock(mutex_);
    return lastTimeout_;
  }

  GpiReportReader::ReadFunction function() {
    return [this](unsigned char* buffer, size_t length, int timeoutMs) { return read(buffer, length, timeoutMs); };
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Bytes> queue_;
  std::optional<Bytes> flood_;
  int reads_ = 0;
  int lastTimeout_ = 0;
};

// What reached the main thread.
struct Received {
  std::vector<uint32_t> words;
  int failures = 0;
  bool offMainThread = false;
};

// The callbacks keep a reference to `received` and the read function keeps a pointer to `reads`,
// so neither may move or go away while the reader lives.
std::unique_ptr<GpiReportReader> makeReader(ScriptedReads& reads, Received& received) {
  auto onMain = [&received] {
    // Set once and never cleared, so a single callback on the wrong thread is enough to fail the
    // test.
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) received.offMainThread = true;
  };
  return std::make_unique<GpiReportReader>(
      reads.function(),
      [&received, onMain](uint32_t word) {
        onMain();
        received.words.push_back(word);
      },
      [&received, onMain] {
        onMain();
        ++received.failures;
      });
}

TEST(GpiReaderThreadsTest, ReportsThenAFailureReachTheMainThreadInOrder) {
  ScriptedReads reads;
  Received received;
  auto reader = makeReader(reads, received);
  reader->start();
  reads.push({0xFE, 0xFF, 0xFF, 0xFF});
  reads.push({0xFF, 0xFF, 0xFF, 0xFE});
  reads.push({0x01, 0x02});  // too short to be the box's: skipped
  // The first four bytes are the word, lowest byte first: 78 56 34 12 gives 0x12345678, and the
  // fifth byte is ignored.
  reads.push({0x78, 0x56, 0x34, 0x12, 0x99});
  reads.pushFailure();
  reads.push({0x00, 0x00, 0x00, 0x00});  // never read: the thread has ended
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return received.failures == 1; }));
  // Gives anything posted after the failure a chance to arrive, so the checks below would catch
  // it.
  TestSupport::drainMainQueue();
  EXPECT_EQ(received.words, (std::vector<uint32_t>{0xFFFFFFFEu, 0xFEFFFFFFu, 0x12345678u}));
  EXPECT_EQ(received.failures, 1);
  EXPECT_FALSE(received.offMainThread);
  EXPECT_EQ(reads.lastTimeout(), GpiReportReader::kReadTimeoutMs);
  reader->stop();
  // Three good reports, the short one and the failure make five reads. Counting after stop() means
  // no read can still be added.
  EXPECT_EQ(reads.reads(), 5);
}

TEST(GpiReaderThreadsTest, StopEndsAnIdleReadAndDeliversNothingLater) {
  ScriptedReads reads;
  Received received;
  auto reader = makeReader(reads, received);
  reader->start();
  ASSERT_TRUE(TestSupport::waitUntil([&] { return reads.reads() >= 2; }));  // timeouts, quietly
  reader->stop();
  EXPECT_FALSE(reader->isRunning());
  reads.push({0xFE, 0xFF, 0xFF, 0xFF});
  TestSupport::drainMainQueue();
  EXPECT_TRUE(received.words.empty());
  EXPECT_EQ(received.failures, 0);
}

TEST(GpiReaderThreadsTest, ReportsOnTheirWayAreDroppedAtStop) {
  ScriptedReads reads;
  Received received;
  auto reader = makeReader(reads, received);
  reader->start();
  reads.flood({0xFE, 0xFF, 0xFF, 0xFF});
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return received.words.size() >= 3; }));
  reader->stop();
  // Taken after stop(), so a word still queued for the main thread would raise the count during
  // the drain.
  const size_t atStop = received.words.size();
  TestSupport::drainMainQueue();
  EXPECT_EQ(received.words.size(), atStop);
}

TEST(GpiReaderThreadsTest, AReaderGoneWithReportsOnTheirWay) {
  ScriptedReads reads;
  Received received;
  auto reader = makeReader(reads, received);
  reader->start();
  reads.flood({0xFE, 0xFF, 0xFF, 0xFF});
  // The main queue must stay unserved here: words handed over during this wait would break the
  // final check that none arrived.
  ASSERT_TRUE(TestSupport::waitUntil([&] { return reads.reads() >= 50; }));
  reader.reset();
  TestSupport::drainMainQueue();
  EXPECT_TRUE(received.words.empty());
}

TEST(GpiReaderThreadsTest, TheReceiverMayStopTheReaderFromAReport) {
  ScriptedReads reads;
  std::vector<uint32_t> words;
  std::unique_ptr<GpiReportReader> reader;
  reader = std::make_unique<GpiReportReader>(
      reads.function(),
      [&](uint32_t word) {
        // Recorded before the reset, because destroying the reader may destroy this lambda and its
        // captures with it.
        words.push_back(word);
        reader.reset();  // the box's controller going on its first report
      },
      [] { ADD_FAILURE() << "no failure was scripted"; });
  reader->start();
  reads.flood({0xFE, 0xFF, 0xFF, 0xFF});
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return !reader; }));
  TestSupport::drainMainQueue();
  // The flood goes on producing reports, yet the reset during the first delivery must keep later
  // ones from arriving.
  EXPECT_EQ(words.size(), 1u);
}

TEST(GpiReaderThreadsTest, ManyReadersStartAndStopTogether) {
  constexpr int kReaders = 8;
  std::vector<std::unique_ptr<ScriptedReads>> reads;
  // Sized up front: the readers hold references to these elements, which a growing vector would
  // move. The scripts sit behind unique_ptr for the same reason.
  std::vector<Received> received(kReaders);
  std::vector<std::unique_ptr<GpiReportReader>> readers;
  for (int i = 0; i < kReaders; ++i) {
    reads.push_back(std::make_unique<ScriptedReads>());
    readers.push_back(makeReader(*reads.back(), received[size_t(i)]));
    readers.back()->start();
    reads.back()->push({uint8_t(i), 0xFF, 0xFF, 0xFF});
    reads.back()->pushFailure();
  }
  // Each failure is pushed after its reader's word, so once a failure has arrived the word before
  // it has too.
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] {
    for (const auto& r : received)
      if (r.failures == 0) return false;
    return true;
  }));
  readers.clear();
  for (int i = 0; i < kReaders; ++i) {
    // The reader's index is the low byte, so reader 3 must bring 0xFFFFFF03; a word crossing to
    // another reader would show here.
    EXPECT_EQ(received[size_t(i)].words, (std::vector<uint32_t>{0xFFFFFF00u | uint32_t(i)})) << "reader " << i;
    EXPECT_EQ(received[size_t(i)].failures, 1);
  }
}

}  // namespace
