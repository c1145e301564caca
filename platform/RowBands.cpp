#include "RowBands.h"

#include <algorithm>

#include <pthread.h>

struct RowBands::Task {
  Job job;
  int32_t rows = 0;
  int32_t height = 0;
  int32_t count = 0;
  int32_t next = 0;      // bands handed out
  int32_t finished = 0;  // bands run
  Task* following = nullptr;
};

RowBands& RowBands::shared() {
  static RowBands pool(int32_t(std::clamp(std::thread::hardware_concurrency(), 1u, 64u)) - 1);
  return pool;
}

RowBands::RowBands(int32_t workers) {
  threads_.reserve(size_t(std::max(workers, 0)));
  for (int32_t i = 0; i < workers; ++i) {
    threads_.emplace_back([this] {
      pthread_setname_np(pthread_self(), "RowBands");
      work();
    });
  }
}

RowBands::~RowBands() {
  {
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

bool RowBands::claim(Task*& task, Band& band) {
  task = first_;
  if (!task) return false;
  const int64_t begin = int64_t(task->next) * task->height;
  band = Band{task->next, int32_t(begin), int32_t(std::min<int64_t>(begin + task->height, task->rows))};
  if (++task->next == task->count) {
    first_ = task->following;
    if (!first_) last_ = nullptr;
  }
  return true;
}

void RowBands::run(int32_t rows, int32_t bands, int32_t alignment, Job job) {
  Task task{job};
  task.rows = rows;
  task.height = bandHeight(rows, bands, alignment);
  task.count = bandCount(rows, bands, alignment);
  if (task.count == 0) return;
  if (task.count == 1 || threads_.empty()) {
    for (int32_t i = 0; i < task.count; ++i) job(band(rows, bands, alignment, i));
    return;
  }
  {
    std::lock_guard lock(mutex_);
    if (last_) {
      last_->following = &task;
    } else {
      first_ = &task;
    }
    last_ = &task;
  }
  const int32_t helpers = std::min<int32_t>(task.count - 1, int32_t(threads_.size()));
  for (int32_t i = 0; i < helpers; ++i) workAvailable_.notify_one();

  // The caller works on its own task only: its bands are what it waits for.
  std::unique_lock lock(mutex_);
  int32_t done = 0;
  while (task.next < task.count) {
    const int64_t begin = int64_t(task.next) * task.height;
    const Band band{task.next, int32_t(begin), int32_t(std::min<int64_t>(begin + task.height, rows))};
    if (++task.next == task.count) {
      // Off the list: it may sit behind other tasks.
      Task** link = &first_;
      Task* previous = nullptr;
      while (*link != &task) {
        previous = *link;
        link = &(*link)->following;
      }
      *link = task.following;
      if (last_ == &task) last_ = previous;
    }
    lock.unlock();
    job(band);
    ++done;
    lock.lock();
  }
  task.finished += done;
  taskFinished_.wait(lock, [&task] { return task.finished == task.count; });
}

void RowBands::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    workAvailable_.wait(lock, [this] { return stopping_ || first_; });
    Task* task = nullptr;
    Band band;
    if (!claim(task, band)) return;  // stopping, nothing left
    lock.unlock();
    task->job(band);
    lock.lock();
    // The caller may return, and its task go, as soon as this is seen.
    if (++task->finished == task->count) taskFinished_.notify_all();
  }
}
