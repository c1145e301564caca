#include "DispatchQueue.h"

#include "ThreadPriority.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <QPointer>
#include <QSocketNotifier>

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>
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

// Where a `sync` caller meets the queue: the caller queues a barrier (on its own stack) and waits
// until the queue reaches it, runs its block while the queue waits, then lets the queue go on. The
// rendezvous belongs to the queue, so that the queue never touches a barrier after telling its
// caller it was reached; one queue thread waits at a time, so one `done` flag serves.
struct SyncBarrier {
  bool reached = false;  // under the rendezvous' mutex
};

struct SyncRendezvous {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;

  // The queue's side: tell the caller the queue is idle, then wait until its block has run.
  void arriveAndWait(SyncBarrier* barrier) {
    std::unique_lock lock(mutex);
    barrier->reached = true;
    cv.notify_all();
    cv.wait(lock, [&] { return done; });
    done = false;
  }

  // The caller's side: wait for the queue, run the block, let the queue go on.
  template <typename Run>
  void runWhenReached(SyncBarrier& barrier, Run&& run) {
    {
      std::unique_lock lock(mutex);
      cv.wait(lock, [&] { return barrier.reached; });
    }
    run();
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    cv.notify_all();
  }
};

struct WorkItem {
  DispatchBlock block;
  SyncBarrier* barrier = nullptr;
};

// A first-in first-out list on one array that grows when full and never shrinks, so that steady
// traffic through a queue allocates nothing.
class WorkList {
 public:
  bool empty() const { return count_ == 0; }
  size_t size() const { return count_; }
  void push_back(WorkItem item) {
    if (count_ == slots_.size()) grow();
    slots_[(head_ + count_) % slots_.size()] = std::move(item);
    ++count_;
  }
  WorkItem takeFront() {
    WorkItem item = std::move(slots_[head_]);
    slots_[head_] = WorkItem{};
    head_ = (head_ + 1) % slots_.size();
    --count_;
    return item;
  }

 private:
  void grow() {
    std::vector<WorkItem> bigger(std::max<size_t>(16, slots_.size() * 2));
    for (size_t i = 0; i < count_; ++i) bigger[i] = std::move(slots_[(head_ + i) % slots_.size()]);
    slots_.swap(bigger);
    head_ = 0;
  }
  std::vector<WorkItem> slots_;
  size_t head_ = 0;
  size_t count_ = 0;
};

// State shared by a queue and its worker threads, so a worker can outlive a queue released
// from inside one of its own blocks.
struct WorkerState {
  std::mutex mutex;
  std::condition_variable cv;
  WorkList ready;
  SyncRendezvous rendezvous;
  std::multimap<Clock::time_point, DispatchBlock> timed;
  bool stopping = false;
  int idleWorkers = 0;  // workers waiting on the condition
  int busyWorkers = 0;  // workers running an item
  // A serial queue's `sync` caller runs its block in the queue's place: the worker waits meanwhile.
  bool claimedByCaller = false;
  const DispatchQueue* owner = nullptr;

  // Wakes a worker only when one is waiting: a busy worker looks at the lists before it waits.
  void enqueue(WorkItem item) {
    std::lock_guard lock(mutex);
    ready.push_back(std::move(item));
    if (idleWorkers > 0) cv.notify_one();
  }

  void enqueueAfter(DispatchDuration delay, DispatchBlock block) {
    std::lock_guard lock(mutex);
    timed.emplace(Clock::now() + delay, std::move(block));
    if (idleWorkers > 0) cv.notify_one();
  }

  // Moves due timed blocks to the ready list, in deadline order. Caller holds the mutex.
  void promoteDue(Clock::time_point now) {
    while (!timed.empty() && timed.begin()->first <= now) {
      ready.push_back(WorkItem{std::move(timed.begin()->second), nullptr});
      timed.erase(timed.begin());
    }
  }

  // Takes the next item, once the one the worker held (`holding`) is done; false when the worker
  // should end.
  bool next(WorkItem& item, bool& holding) {
    std::unique_lock lock(mutex);
    if (holding) --busyWorkers;
    holding = false;
    for (;;) {
      promoteDue(Clock::now());
      if (!ready.empty() && !claimedByCaller) {
        item = ready.takeFront();
        ++busyWorkers;
        holding = true;
        return true;
      }
      if (stopping && ready.empty()) return false;
      ++idleWorkers;
      if (timed.empty()) {
        cv.wait(lock);
      } else {
        // A copy: another worker may take the entry out while this one waits.
        const auto deadline = timed.begin()->first;
        cv.wait_until(lock, deadline);
      }
      --idleWorkers;
    }
  }
};

void runWorker(const std::shared_ptr<WorkerState>& state, const QString& label) {
  nameThread(label);
  dropCurrentThreadToOrdinaryPriority();
  WorkItem item;
  bool holding = false;
  while (state->next(item, holding)) {
    if (item.barrier) {
      state->rendezvous.arriveAndWait(item.barrier);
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
    // The block may release this queue as soon as it is queued: keep the state alive meanwhile.
    auto state = state_;
    state->enqueue(WorkItem{std::move(block), nullptr});
  }

  void after(DispatchDuration delay, DispatchBlock block) override {
    auto state = state_;
    state->enqueueAfter(delay, std::move(block));
  }

  void sync(const DispatchBlock& block) override {
    if (isCurrent()) {
      noteReentrantSync();
      runMarked(block);
      return;
    }
    {
      // An idle queue is taken over by the caller at once, without waking its worker.
      std::unique_lock lock(state_->mutex);
      state_->promoteDue(Clock::now());
      if (state_->ready.empty() && state_->busyWorkers == 0 && !state_->claimedByCaller) {
        state_->claimedByCaller = true;
        lock.unlock();
        struct Release {
          WorkerState& state;
          ~Release() {
            std::lock_guard lock(state.mutex);
            state.claimedByCaller = false;
            if (state.idleWorkers > 0 && (!state.ready.empty() || !state.timed.empty())) state.cv.notify_one();
          }
        } release{*state_};
        runMarked(block);
        return;
      }
    }
    SyncBarrier barrier;
    state_->enqueue(WorkItem{nullptr, &barrier});
    state_->rendezvous.runWhenReached(barrier, [&] { runMarked(block); });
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
    // The block may release this queue as soon as it is queued: keep the state alive meanwhile.
    auto state = state_;
    state->enqueue(WorkItem{std::move(block), nullptr});
  }

  void after(DispatchDuration delay, DispatchBlock block) override {
    auto state = state_;
    state->enqueueAfter(delay, std::move(block));
  }

  // A concurrent queue is never busy in the serial sense: the block runs at once.
  void sync(const DispatchBlock& block) override { runMarked(block); }

 private:
  std::shared_ptr<WorkerState> state_;
  std::vector<std::thread> workers_;
};

// The main queue keeps its own list under a std::mutex and wakes the Qt event loop through an
// eventfd, so every hand-over between threads is a synchronisation the sanitizers can see.
class MainQueue final : public DispatchQueue {
 public:
  MainQueue() : DispatchQueue(QStringLiteral("com.varnokmedia.main")), eventFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~MainQueue() override {
    if (eventFd_ >= 0) ::close(eventFd_);
  }

  static bool onMainThread() {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
  }

  // Connects the queue to the event loop; on the main thread only. Blocks posted before run then.
  void attach() {
    if (!onMainThread() || notifier_) return;
    auto* app = QCoreApplication::instance();
    notifier_ = new QSocketNotifier(eventFd_, QSocketNotifier::Read, app);
    QObject::connect(notifier_, &QSocketNotifier::activated, app, [this] {
      uint64_t count;
      [[maybe_unused]] ssize_t n = ::read(eventFd_, &count, sizeof count);
      drain();
    });
    timer_ = new QTimer(app);
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_, &QTimer::timeout, app, [this] { drain(); });
    wake();
  }

  void async(DispatchBlock block) override {
    {
      std::lock_guard lock(mutex_);
      ready_.push_back(WorkItem{std::move(block), nullptr});
    }
    wakeOrAttach();
  }

  void setTimeSlice(std::chrono::milliseconds slice) { timeSlice_.store(slice); }

  void after(DispatchDuration delay, DispatchBlock block) override {
    {
      std::lock_guard lock(mutex_);
      timed_.emplace(Clock::now() + delay, std::move(block));
    }
    wakeOrAttach();
  }

  void sync(const DispatchBlock& block) override {
    if (isCurrent() || onMainThread()) {
      if (isCurrent()) noteReentrantSync();
      runMarked(block);
      return;
    }
    SyncBarrier barrier;
    {
      std::lock_guard lock(mutex_);
      ready_.push_back(WorkItem{nullptr, &barrier});
    }
    wake();
    rendezvous_.runWhenReached(barrier, [&] { runMarked(block); });
  }

 private:
  void wake() {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(eventFd_, &one, sizeof one);
  }

  void wakeOrAttach() {
    if (onMainThread() && !notifier_) attach();
    wake();
  }

  // Runs the blocks that are due now, at most as many as were waiting when it started, so a block
  // that keeps posting cannot starve the event loop, and with a time slice no longer than that.
  // Never nested: a block that spins the event loop does not run later blocks inside itself.
  void drain() {
    if (draining_) return;
    draining_ = true;
    size_t budget;
    {
      std::lock_guard lock(mutex_);
      promoteDue();
      budget = ready_.size();
    }
    const std::chrono::milliseconds slice = timeSlice_.load();
    const Clock::time_point turnEnds = Clock::now() + slice;
    while (budget-- > 0) {
      if (slice.count() > 0 && Clock::now() >= turnEnds) break;
      WorkItem item;
      {
        std::lock_guard lock(mutex_);
        if (ready_.empty()) break;
        item = ready_.takeFront();
      }
      if (item.barrier) {
        rendezvous_.arriveAndWait(item.barrier);
      } else {
        runMarked(item.block);
      }
    }
    std::optional<Clock::time_point> nextDeadline;
    bool more;
    {
      std::lock_guard lock(mutex_);
      promoteDue();
      more = !ready_.empty();
      if (!timed_.empty()) nextDeadline = timed_.begin()->first;
    }
    draining_ = false;
    if (more) wake();
    if (nextDeadline && timer_) {
      auto wait = std::chrono::ceil<std::chrono::milliseconds>(*nextDeadline - Clock::now());
      timer_->start(std::max<std::chrono::milliseconds>(wait, std::chrono::milliseconds(0)));
    }
  }

  void promoteDue() {
    auto now = Clock::now();
    while (!timed_.empty() && timed_.begin()->first <= now) {
      ready_.push_back(WorkItem{std::move(timed_.begin()->second), nullptr});
      timed_.erase(timed_.begin());
    }
  }

  std::mutex mutex_;
  WorkList ready_;
  SyncRendezvous rendezvous_;
  std::multimap<Clock::time_point, DispatchBlock> timed_;
  int eventFd_;
  // Main thread only.
  QPointer<QSocketNotifier> notifier_;
  QPointer<QTimer> timer_;
  bool draining_ = false;
  std::atomic<std::chrono::milliseconds> timeSlice_{std::chrono::milliseconds(0)};
};

}  // namespace

std::shared_ptr<DispatchQueue> DispatchQueue::createSerial(const QString& label) {
  return std::make_shared<SerialQueue>(label);
}

std::shared_ptr<DispatchQueue> DispatchQueue::createConcurrent(const QString& label, int width) {
  return std::make_shared<ConcurrentQueue>(label, width);
}

DispatchQueue& DispatchQueue::main() {
  static MainQueue* queue = new MainQueue;  // lives for the process
  return *queue;
}

void DispatchQueue::attachMainQueue() { static_cast<MainQueue&>(main()).attach(); }

void DispatchQueue::setMainQueueTimeSlice(std::chrono::milliseconds slice) {
  static_cast<MainQueue&>(main()).setTimeSlice(slice);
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
  // Notified under the lock: a woken waiter may destroy the semaphore as soon as it returns.
  std::lock_guard lock(mutex_);
  ++count_;
  cv_.notify_one();
  return waiters_ > 0;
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
  auto state = state_;  // a waiter may destroy this group once the count reaches 0
  std::lock_guard lock(state->mutex);
  if (state->count == 0) return;  // unbalanced leave: ignored
  if (--state->count != 0) return;
  // Queued before any waiter can see the group empty: work after wait() comes after them.
  for (auto& [queue, block] : state->notifications) queue->async(std::move(block));
  state->notifications.clear();
  state->cv.notify_all();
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
