#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

using DispatchBlock = std::function<void()>;
using DispatchDuration = std::chrono::nanoseconds;

// Serial, concurrent and main queues in the manner of Grand Central Dispatch.
//  - A serial queue runs its blocks one after another, in order, on its own worker thread.
//  - `sync` waits until every block queued before it has run and the queue is idle, then runs
//    the block on the caller's thread while the queue waits; a `sync` onto the queue that is
//    already running the caller runs the block at once instead of deadlocking.
//  - `after` runs a block once its delay has passed, in deadline order.
//  - The main queue posts into the Qt event loop of the application object.
class DispatchQueue {
 public:
  enum class Priority { Background, Low, Default, High };

  static std::shared_ptr<DispatchQueue> createSerial(const QString& label);
  // `width` is the number of worker threads; 0 takes the number of cores.
  static std::shared_ptr<DispatchQueue> createConcurrent(const QString& label, int width = 0);
  static DispatchQueue& main();
  // Connects the main queue to the running application object's event loop. Call once on the
  // main thread after creating the application object; blocks posted earlier run from then on.
  static void attachMainQueue();
  // How long one turn of the main queue may run blocks before the event loop gets its turn (input,
  // painting); zero, the default, runs every block that was waiting when the turn began.
  static void setMainQueueTimeSlice(std::chrono::milliseconds slice);
  static DispatchQueue& global(Priority priority = Priority::Default);

  // The queue whose block runs on the calling thread (the innermost one during `sync`), or null.
  static DispatchQueue* current();

  virtual ~DispatchQueue() = default;
  DispatchQueue(const DispatchQueue&) = delete;
  DispatchQueue& operator=(const DispatchQueue&) = delete;

  virtual void async(DispatchBlock block) = 0;
  virtual void after(DispatchDuration delay, DispatchBlock block) = 0;
  virtual void sync(const DispatchBlock& block) = 0;

  // True while the calling thread runs a block of this queue (or of `sync` onto it).
  bool isCurrent() const;
  const QString& label() const { return label_; }

  // How many `sync` calls ran at once because they came from inside the queue itself.
  std::uint64_t reentrantSyncCount() const;

 protected:
  explicit DispatchQueue(QString label) : label_(std::move(label)) {}
  // Runs `block` with this queue marked as current on the calling thread.
  void runMarked(const DispatchBlock& block);
  void noteReentrantSync();

 private:
  QString label_;
  std::atomic<std::uint64_t> reentrantSyncs_{0};
};

// Counting semaphore.
class DispatchSemaphore {
 public:
  explicit DispatchSemaphore(long count = 0) : count_(count) {}
  // Waits without limit.
  void wait();
  // Returns false when the timeout passed first.
  bool wait(DispatchDuration timeout);
  // Returns true when a waiter was woken.
  bool signal();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  long count_;
  long waiters_ = 0;
};

// Tracks a set of blocks and tells when all have finished.
class DispatchGroup {
 public:
  DispatchGroup();
  void enter();
  void leave();
  void async(DispatchQueue& queue, DispatchBlock block);
  void wait();
  bool wait(DispatchDuration timeout);
  // Runs `block` on `queue` once the group is empty (at once if it is empty now).
  void notify(DispatchQueue& queue, DispatchBlock block);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Repeating timer whose handler runs on a queue, at absolute deadlines start + k × interval.
class DispatchTimer {
 public:
  static std::shared_ptr<DispatchTimer> create(DispatchQueue& queue, DispatchDuration interval,
                                               DispatchDuration leeway, DispatchBlock handler);
  ~DispatchTimer();
  // Fires first after `firstDelay`, then every interval.
  void start(DispatchDuration firstDelay);
  // No firing starts after this returns.
  void cancel();
  bool isCancelled() const;
  DispatchDuration leeway() const { return leeway_; }

 private:
  DispatchTimer(DispatchQueue& queue, DispatchDuration interval, DispatchDuration leeway, DispatchBlock handler);
  struct State;
  void scheduleNext(const std::shared_ptr<State>& state);
  static void fire(const std::weak_ptr<State>& weak, DispatchDuration interval, DispatchQueue* queue);
  DispatchQueue& queue_;
  DispatchDuration interval_;
  DispatchDuration leeway_;
  std::shared_ptr<State> state_;
};
