#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

// A small pool of worker threads that runs one job over bands of rows: rows [0, rows) are cut
// into bands, and the bands run at once on the workers and on the calling thread, which returns
// when every band has run. Jobs from several threads share the workers, each band goes to whoever
// is free first; a job started from inside a band runs too (its caller works on it itself).
// A job can also be started and waited for later, while the caller does other work.
// Running a job allocates nothing.
class RowBands {
 public:
  struct Band {
    int32_t index = 0;  // 0 … count - 1, top to bottom
    int32_t begin = 0;  // first row
    int32_t end = 0;    // one past the last row
  };

  // A callable taken by reference: it must outlive the Job (a temporary lives as long as the call
  // it is passed to).
  class Job {
   public:
    Job() = default;
    template <typename Callable, typename = std::enable_if_t<!std::is_same_v<std::decay_t<Callable>, Job>>>
    Job(Callable&& callable)  // NOLINT: converts implicitly, like a function reference
        : object_(const_cast<void*>(static_cast<const void*>(&callable))),
          call_([](void* object, const Band& band) { (*static_cast<std::remove_reference_t<Callable>*>(object))(band); }) {}
    void operator()(const Band& band) const { call_(object_, band); }

   private:
    void* object_ = nullptr;
    void (*call_)(void*, const Band&) = nullptr;
  };

  // One job in the pool: what start() began and wait() ends. It stays where it is, and its
  // callable alive, until wait() has returned.
  class Pending {
   public:
    Pending() = default;
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    bool isStarted() const { return started_; }

   private:
    friend class RowBands;
    Job job_;
    int32_t rows_ = 0;
    int32_t height_ = 0;
    int32_t count_ = 0;
    int32_t next_ = 0;      // bands handed out
    int32_t finished_ = 0;  // bands run
    Pending* following_ = nullptr;
    bool started_ = false;
  };

  // The process's pool, for the process's life: one worker fewer than the machine has hardware
  // threads.
  static RowBands& shared();

  // A pool of `workers` threads (none: every band runs on the caller).
  explicit RowBands(int32_t workers);
  // Every started job must have been waited for.
  ~RowBands();
  RowBands(const RowBands&) = delete;
  RowBands& operator=(const RowBands&) = delete;

  // The threads that can work on one job: the workers and the caller.
  int32_t concurrency() const { return int32_t(threads_.size()) + 1; }

  // How run() cuts rows: at most `bands` bands (at least 1), every one but the last of the same
  // height, a multiple of `alignment`; the last takes the rest. No band is empty, so there are
  // fewer bands when rows are few. None for no rows.
  static int32_t bandHeight(int32_t rows, int32_t bands, int32_t alignment = 1);
  static int32_t bandCount(int32_t rows, int32_t bands, int32_t alignment = 1);
  static Band band(int32_t rows, int32_t bands, int32_t alignment, int32_t index);

  // Runs job(band) once for every band of [0, rows) and returns when all have run.
  void run(int32_t rows, int32_t bands, int32_t alignment, Job job);

  // The same job given to the workers without waiting for it (on a pool without workers it runs
  // here and now); `pending` must not be started already.
  void start(Pending& pending, int32_t rows, int32_t bands, int32_t alignment, Job job);
  // Runs the bands no worker has taken yet, then waits for the rest; nothing for a job not started.
  // The job can be started again afterwards.
  void wait(Pending& pending);
  // True when every band of a started job has run (wait() then returns at once), or for a job not
  // started; never waits.
  bool isDone(const Pending& pending);

 private:
  static void prepare(Pending& task, int32_t rows, int32_t bands, int32_t alignment, Job job);
  void enqueue(Pending& task);
  // With the lock held: the next band of a task, the task taken off the list of tasks with bands
  // to hand out once its last band is handed out.
  Band handOut(Pending& task);
  // The caller's share of its own task: every band not handed out yet; then the wait for the rest.
  void finish(Pending& task);
  void work();

  std::mutex mutex_;
  std::condition_variable workAvailable_;
  std::condition_variable taskFinished_;
  Pending* first_ = nullptr;  // tasks with bands not handed out yet, oldest first
  Pending* last_ = nullptr;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};
