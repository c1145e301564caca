#include "DispatchQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <pthread.h>

#include <algorithm>
#include <deque>
#include <map>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

thread_local std::vector<const DispatchQueue*> tCurrentQueues;

void nameThread(const QString& label) {
  // Linux thread names hold 15 characters: keep the end of the label, its most telling part.
  QByteArray name = label.right(15).toUtf8();
  pthread_setname_np(pthread_self(), name.constData());
}

// A `sync` caller waits at this barrier until the worker reaches it, then the worker waits until
// the caller has run its block.
struct SyncBarrier {
  std::mutex mutex;
  std::condition_variable cv;
  bool reached = false;
  bool done = false;
};

struct WorkItem {
  DispatchBlock block;
  std::shared_ptr<SyncBarrier> barrier;
};

// State shared by a queue and its worker threads, so a worker can outlive a queue released
// from inside one of its own blocks.
struct WorkerState {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<WorkItem> ready;
  std::multimap<Clock::time_point, DispatchBlock> timed;
  bool stopping = false;
  const DispatchQueue* owner = nullptr;

  // Moves due timed blocks to the ready list, in deadline order. Caller holds the mutex.
  void promoteDue(Clock::time_point now) {
    while (!timed.empty() && timed.begin()->first <= now) {
      ready.push_back(WorkItem{std::move(timed.begin()->second), nullptr});
      timed.erase(timed.begin());
    }
  }

  // Takes the next item; false when the worker should end.
  bool next(WorkItem& item) {
    std::unique_lock lock(mutex);
    for (;;) {
      promoteDue(Clock::now());
      if (!ready.empty()) {
        item = std::move(ready.front());
        ready.pop_front();
        return true;
      }
      if (stopping) return false;
      if (timed.empty()) {
        cv.wait(lock);
      } else {
        cv.wait_until(lock, timed.begin()->first);
      }
    }
  }
};

void runWorker(const std::shared_ptr<WorkerState>& state, const QString& label) {
  nameThread(label);
  WorkItem item;
  while (state->next(item)) {
    if (item.barrier) {
      std::unique_lock lock(item.barrier->mutex);
      item.barrier->reached = true;
      item.barrier->cv.notify_all();
      item.barrier->cv.wait(lock, [&] { return item.barrier->done; });
    } else {
      const DispatchQueue* owner;
      {
        std::lock_guard lock(state->mutex);
        owner = state->owner;
      }
      tCurrentQueues.push_back(owner);
      item.block();
      tCurrentQueues.pop_back();
    }
    item = WorkItem{};
  }
}

class SerialQueue final : public DispatchQueue {
 public:
  explicit SerialQueue(const QString& label) : DispatchQueue(label), state_(std::make_shared<WorkerState>()) {
    state_->owner = this;
    worker_ = std::thread(runWorker, state_, label);
  }

  ~SerialQueue() override {
    {
      std::lock_guard lock(state_->mutex);
      state_->stopping = true;
      state_->owner = nullptr;
      state_->timed.clear();  // delayed blocks of a released queue are dropped
    }
    state_->cv.notify_all();
    if (worker_.get_id() == std::this_thread::get_id()) {
      worker_.detach();  // released from one of its own blocks: the worker ends on its own
    } else {
      worker_.join();
    }
  }

  void async(DispatchBlock block) override {
    {
      std::lock_guard lock(state_->mutex);
      state_->ready.push_back(WorkItem{std::move(block), nullptr});
    }
    state_->cv.notify_one();
  }

  void after(DispatchDuration delay, DispatchBlock block) override {
    {
      std::lock_guard lock(state_->mutex);
      state_->timed.emplace(Clock::now() + delay, std::move(block));
    }
    state_->cv.notify_one();
  }

  void sync(const DispatchBlock& block) override {
    if (isCurrent()) {
      noteReentrantSync();
      runMarked(block);
      return;
    }
    auto barrier = std::make_shared<SyncBarrier>();
    {
      std::lock_guard lock(state_->mutex);
      state_->ready.push_back(WorkItem{nullptr, barrier});
    }
    state_->cv.notify_one();
    {
      std::unique_lock lock(barrier->mutex);
      barrier->cv.wait(lock, [&] { return barrier->reached; });
    }
    runMarked(block);
    {
      std::lock_guard lock(barrier->mutex);
      barrier->done = true;
    }
    barrier->cv.notify_all();
  }

 private:
  std::shared_ptr<WorkerState> state_;
  std::thread worker_;
};

class ConcurrentQueue final : public DispatchQueue {
 public:
  ConcurrentQueue(const QString& label, int width) : DispatchQueue(label), state_(std::make_shared<WorkerState>()) {
    state_->owner = this;
    if (width <= 0) width = std::max(2u, std::thread::hardware_concurrency());
    for (int i = 0; i < width; ++i) workers_.emplace_back(runWorker, state_, label);
  }

  ~ConcurrentQueue() override {
    {
      std::lock_guard lock(state_->mutex);
      state_->stopping = true;
      state_->owner = nullptr;
      state_->timed.clear();
    }
    state_->cv.notify_all();
    for (auto& worker : workers_) {
      if (worker.get_id() == std::this_thread::get_id()) {
        worker.detach();
      } else {
        worker.join();
      }
    }
  }

  void async(DispatchBlock block) override {
    {
      std::lock_guard lock(state_->mutex);
      state_->ready.push_back(WorkItem{std::move(block), nullptr});
    }
    state_->cv.notify_one();
  }

  void after(DispatchDuration delay, DispatchBlock block) override {
    {
      std::lock_guard lock(state_->mutex);
      state_->timed.emplace(Clock::now() + delay, std::move(block));
    }
    state_->cv.notify_all();
  }

  // A concurrent queue is never busy in the serial sense: the block runs at once.
  void sync(const DispatchBlock& block) override { runMarked(block); }

 private:
  std::shared_ptr<WorkerState> state_;
  std::vector<std::thread> workers_;
};

class MainQueue final : public DispatchQueue {
 public:
  MainQueue() : DispatchQueue(QStringLiteral("com.varnokmedia.main")) {}

  static bool onMainThread() {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
  }

  void async(DispatchBlock block) override {
    auto* app = QCoreApplication::instance();
    if (!app) return;  // no event loop: nothing could ever run it
    QMetaObject::invokeMethod(app, [this, block = std::move(block)] { runMarked(block); }, Qt::QueuedConnection);
  }

  void after(DispatchDuration delay, DispatchBlock block) override {
    auto* app = QCoreApplication::instance();
    if (!app) return;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay);
    QMetaObject::invokeMethod(
        app,
        [this, app, ms, block = std::move(block)] {
          QTimer::singleShot(ms, Qt::PreciseTimer, app, [this, block] { runMarked(block); });
        },
        Qt::QueuedConnection);
  }

  void sync(const DispatchBlock& block) override {
    if (isCurrent() || onMainThread()) {
      if (isCurrent()) noteReentrantSync();
      runMarked(block);
      return;
    }
    auto* app = QCoreApplication::instance();
    if (!app) {
      runMarked(block);
      return;
    }
    auto barrier = std::make_shared<SyncBarrier>();
    QMetaObject::invokeMethod(
        app,
        [barrier] {
          std::unique_lock lock(barrier->mutex);
          barrier->reached = true;
          barrier->cv.notify_all();
          barrier->cv.wait(lock, [&] { return barrier->done; });
        },
        Qt::QueuedConnection);
    {
      std::unique_lock lock(barrier->mutex);
      barrier->cv.wait(lock, [&] { return barrier->reached; });
    }
    runMarked(block);
    {
      std::lock_guard lock(barrier->mutex);
      barrier->done = true;
    }
    barrier->cv.notify_all();
  }
};

}  // namespace

std::shared_ptr<DispatchQueue> DispatchQueue::createSerial(const QString& label) {
  return std::make_shared<SerialQueue>(label);
}

std::shared_ptr<DispatchQueue> DispatchQueue::createConcurrent(const QString& label, int width) {
  return std::make_shared<ConcurrentQueue>(label, width);
}

DispatchQueue& DispatchQueue::main() {
  static MainQueue queue;
  return queue;
}

DispatchQueue& DispatchQueue::global(Priority priority) {
  // Built once and kept for the life of the process.
  static ConcurrentQueue* background = new ConcurrentQueue(QStringLiteral("com.varnokmedia.global.background"), 2);
  static ConcurrentQueue* low = new ConcurrentQueue(QStringLiteral("com.varnokmedia.global.low"), 0);
  static ConcurrentQueue* normal = new ConcurrentQueue(QStringLiteral("com.varnokmedia.global.default"), 0);
  static ConcurrentQueue* high = new ConcurrentQueue(QStringLiteral("com.varnokmedia.global.high"), 0);
  switch (priority) {
    case Priority::Background: return *background;
    case Priority::Low: return *low;
    case Priority::High: return *high;
    case Priority::Default: break;
  }
  return *normal;
}

DispatchQueue* DispatchQueue::current() {
  if (!tCurrentQueues.empty()) return const_cast<DispatchQueue*>(tCurrentQueues.back());
  if (MainQueue::onMainThread()) return &main();
  return nullptr;
}

bool DispatchQueue::isCurrent() const {
  if (std::find(tCurrentQueues.begin(), tCurrentQueues.end(), this) != tCurrentQueues.end()) return true;
  return this == &main() && tCurrentQueues.empty() && MainQueue::onMainThread();
}

std::uint64_t DispatchQueue::reentrantSyncCount() const { return reentrantSyncs_.load(); }

void DispatchQueue::noteReentrantSync() { reentrantSyncs_.fetch_add(1); }

void DispatchQueue::runMarked(const DispatchBlock& block) {
  tCurrentQueues.push_back(this);
  struct Pop {
    ~Pop() { tCurrentQueues.pop_back(); }
  } pop;
  block();
}

// ---- DispatchSemaphore

void DispatchSemaphore::wait() {
  std::unique_lock lock(mutex_);
  ++waiters_;
  cv_.wait(lock, [&] { return count_ > 0; });
  --waiters_;
  --count_;
}

bool DispatchSemaphore::wait(DispatchDuration timeout) {
  std::unique_lock lock(mutex_);
  ++waiters_;
  bool ok = cv_.wait_for(lock, timeout, [&] { return count_ > 0; });
  --waiters_;
  if (ok) --count_;
  return ok;
}

bool DispatchSemaphore::signal() {
  bool woke;
  {
    std::lock_guard lock(mutex_);
    ++count_;
    woke = waiters_ > 0;
  }
  cv_.notify_one();
  return woke;
}

// ---- DispatchGroup

struct DispatchGroup::State {
  std::mutex mutex;
  std::condition_variable cv;
  long count = 0;
  std::vector<std::pair<DispatchQueue*, DispatchBlock>> notifications;
};

DispatchGroup::DispatchGroup() : state_(std::make_shared<State>()) {}

void DispatchGroup::enter() {
  std::lock_guard lock(state_->mutex);
  ++state_->count;
}

void DispatchGroup::leave() {
  std::vector<std::pair<DispatchQueue*, DispatchBlock>> due;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->count == 0) return;  // unbalanced leave: ignored
    if (--state_->count == 0) due.swap(state_->notifications);
  }
  state_->cv.notify_all();
  for (auto& [queue, block] : due) queue->async(std::move(block));
}

void DispatchGroup::async(DispatchQueue& queue, DispatchBlock block) {
  enter();
  queue.async([group = *this, block = std::move(block)]() mutable {
    block();
    group.leave();
  });
}

void DispatchGroup::wait() {
  std::unique_lock lock(state_->mutex);
  state_->cv.wait(lock, [&] { return state_->count == 0; });
}

bool DispatchGroup::wait(DispatchDuration timeout) {
  std::unique_lock lock(state_->mutex);
  return state_->cv.wait_for(lock, timeout, [&] { return state_->count == 0; });
}

void DispatchGroup::notify(DispatchQueue& queue, DispatchBlock block) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->count != 0) {
      state_->notifications.emplace_back(&queue, std::move(block));
      return;
    }
  }
  queue.async(std::move(block));
}

// ---- DispatchTimer

struct DispatchTimer::State {
  std::atomic<bool> cancelled{false};
  std::mutex mutex;
  Clock::time_point next;
  DispatchBlock handler;
};

std::shared_ptr<DispatchTimer> DispatchTimer::create(DispatchQueue& queue, DispatchDuration interval,
                                                     DispatchDuration leeway, DispatchBlock handler) {
  return std::shared_ptr<DispatchTimer>(new DispatchTimer(queue, interval, leeway, std::move(handler)));
}

DispatchTimer::DispatchTimer(DispatchQueue& queue, DispatchDuration interval, DispatchDuration leeway,
                             DispatchBlock handler)
    : queue_(queue), interval_(interval), leeway_(leeway), state_(std::make_shared<State>()) {
  state_->handler = std::move(handler);
}

DispatchTimer::~DispatchTimer() { cancel(); }

void DispatchTimer::start(DispatchDuration firstDelay) {
  {
    std::lock_guard lock(state_->mutex);
    state_->next = Clock::now() + firstDelay;
  }
  scheduleNext(state_);
}

void DispatchTimer::scheduleNext(const std::shared_ptr<State>& state) {
  Clock::time_point deadline;
  {
    std::lock_guard lock(state->mutex);
    deadline = state->next;
  }
  std::weak_ptr<State> weak = state;
  DispatchDuration interval = interval_;
  DispatchQueue* queue = &queue_;
  queue_.after(std::max<DispatchDuration>(DispatchDuration::zero(), deadline - Clock::now()),
               [weak, interval, queue] { fire(weak, interval, queue); });
}

void DispatchTimer::fire(const std::weak_ptr<State>& weak, DispatchDuration interval, DispatchQueue* queue) {
  auto state = weak.lock();
  if (!state || state->cancelled.load()) return;
  state->handler();
  if (state->cancelled.load() || interval <= DispatchDuration::zero()) return;
  Clock::time_point next;
  {
    std::lock_guard lock(state->mutex);
    // Absolute deadlines: a late firing does not push the later ones back; missed ones are skipped.
    state->next += interval;
    auto now = Clock::now();
    while (state->next <= now) state->next += interval;
    next = state->next;
  }
  queue->after(std::max<DispatchDuration>(DispatchDuration::zero(), next - Clock::now()),
               [weak, interval, queue] { fire(weak, interval, queue); });
}

void DispatchTimer::cancel() { state_->cancelled.store(true); }

bool DispatchTimer::isCancelled() const { return state_->cancelled.load(); }
