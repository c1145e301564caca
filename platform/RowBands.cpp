/*
 * Cuts rows into bands and lets worker threads and the calling thread take them from a shared list
 * of tasks. run() and start() put a task on the list, handOut() gives out its bands in order, and
 * finish() has the caller work on its own task before it waits. One mutex guards the list, the
 * counters of queued tasks and the stop flag, and it is released while a job runs.
 */
#include "RowBands.h"

#include <algorithm>

#include <pthread.h>

#include "ThreadPriority.h"

RowBands& RowBands::shared() {
  // Never destroyed: work may still come from other objects' destructors at exit.
  static RowBands* const pool = new RowBands(int32_t(std::clamp(std::thread::hardware_concurrency(), 1u, 64u)) - 1);
  return *pool;
}

RowBands::RowBands(int32_t workers) {
  threads_.reserve(size_t(std::max(workers, 0)));
  for (int32_t i = 0; i < workers; ++i) {
    threads_.emplace_back([this] {
      pthread_setname_np(pthread_self(), "RowBands");
      dropCurrentThreadToOrdinaryPriority();
      work();
    });
  }
}

RowBands::~RowBands() {
  {
    // Setting the flag under the lock keeps a worker from missing it between testing its condition
    // and going to sleep.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  workAvailable_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

int32_t RowBands::bandHeight(int32_t rows, int32_t bands, int32_t alignment) {
  if (rows <= 0) return 0;
  alignment = std::max(alignment, 1);
  bands = std::max(bands, 1);
  const int64_t even = (int64_t(rows) + bands - 1) / bands;
  // Rounds up twice, first to the even share and then to the alignment. For 1080 rows, 7 bands and
  // alignment 16, the share is 155 and the height 160; bandCount() then gives 7, the last band
  // being rows 960 to 1080.
  return int32_t(std::min<int64_t>(rows, (even + alignment - 1) / alignment * alignment));
}

int32_t RowBands::bandCount(int32_t rows, int32_t bands, int32_t alignment) {
  const int32_t height = bandHeight(rows, bands, alignment);
  return height == 0 ? 0 : int32_t((int64_t(rows) + height - 1) / height);
}

RowBands::Band RowBands::band(int32_t rows, int32_t bands, int32_t alignment, int32_t index) {
  const int32_t height = bandHeight(rows, bands, alignment);
  const int64_t begin = int64_t(index) * height;
  return Band{index, int32_t(std::min<int64_t>(begin, rows)), int32_t(std::min<int64_t>(begin + height, rows))};
}

RowBands::Band RowBands::handOut(Pending& task) {
  const int64_t begin = int64_t(task.next_) * task.height_;
  const Band band{task.next_, int32_t(begin), int32_t(std::min<int64_t>(begin + task.height_, task.rows_))};
  if (++task.next_ == task.count_) {
    // The task need not be the oldest, since finish() takes bands of its own task wherever that
    // stands, so its link is searched from the front.
    Pending** link = &first_;
    Pending* previous = nullptr;
    while (*link != &task) {
      previous = *link;
      link = &(*link)->following_;
    }
    *link = task.following_;
    if (last_ == &task) last_ = previous;
    task.following_ = nullptr;
  }
  return band;
}

void RowBands::prepare(Pending& task, int32_t rows, int32_t bands, int32_t alignment, Job job) {
  task.job_ = job;
  task.rows_ = rows;
  task.height_ = bandHeight(rows, bands, alignment);
  task.count_ = bandCount(rows, bands, alignment);
  task.next_ = 0;
  task.finished_ = 0;
  task.following_ = nullptr;
}

void RowBands::enqueue(Pending& task) {
  {
    std::lock_guard lock(mutex_);
    if (last_) {
      last_->following_ = &task;
    } else {
      first_ = &task;
    }
    last_ = &task;
  }
  // No more workers are woken than there are bands to take.
  const int32_t helpers = std::min<int32_t>(task.count_, int32_t(threads_.size()));
  for (int32_t i = 0; i < helpers; ++i) workAvailable_.notify_one();
}

void RowBands::finish(Pending& task) {
  std::unique_lock lock(mutex_);
  int32_t done = 0;
  // Because the caller takes its own bands, a job started inside a band gets on even when every
  // worker is busy.
  while (task.next_ < task.count_) {
    const Band band = handOut(task);
    lock.unlock();
    task.job_(band);
    ++done;
    lock.lock();
  }
  // The caller's bands are counted only at the end, so a worker cannot see the task as complete
  // while the caller is still handing out.
  task.finished_ += done;
  taskFinished_.wait(lock, [&task] { return task.finished_ == task.count_; });
}

void RowBands::run(int32_t rows, int32_t bands, int32_t alignment, Job job) {
  Pending task;
  prepare(task, rows, bands, alignment, job);
  if (task.count_ == 0) return;
  // A single band gains nothing from the queue; start() does queue one, as its caller goes on with
  // other work.
  if (task.count_ == 1 || threads_.empty()) {
    for (int32_t i = 0; i < task.count_; ++i) job(band(rows, bands, alignment, i));
    return;
  }
  enqueue(task);
  finish(task);
}

void RowBands::start(Pending& pending, int32_t rows, int32_t bands, int32_t alignment, Job job) {
  prepare(pending, rows, bands, alignment, job);
  // started_ stays false here and in the case below, so wait() returns at once and isDone()
  // answers true.
  if (pending.count_ == 0) return;
  if (threads_.empty()) {
    for (int32_t i = 0; i < pending.count_; ++i) job(band(rows, bands, alignment, i));
    return;
  }
  pending.started_ = true;
  enqueue(pending);
}

void RowBands::wait(Pending& pending) {
  if (!pending.started_) return;
  finish(pending);
  pending.started_ = false;
}

bool RowBands::isDone(const Pending& pending) {
  if (!pending.started_) return true;
  std::lock_guard lock(mutex_);
  return pending.finished_ == pending.count_;
}

void RowBands::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    workAvailable_.wait(lock, [this] { return stopping_ || first_; });
    // Stopping alone does not end a worker: bands still on the list are run first.
    if (!first_) return;  // stopping, nothing left
    Pending& task = *first_;
    const Band band = handOut(task);
    lock.unlock();
    task.job_(band);
    lock.lock();
    // The caller may return, and its task go, as soon as this is seen.
    if (++task.finished_ == task.count_) taskFinished_.notify_all();
  }
}
