#include "MainThreadPerformer.h"

#include "DispatchQueue.h"

#include <QCoreApplication>
#include <QThread>

#include <condition_variable>
#include <mutex>

namespace {

// One hop: pending until the main thread takes it or the waiter drops it.
struct Hop {
  enum class Stage { Pending, Running, Done, Dropped };
  std::mutex mutex;
  std::condition_variable cv;
  Stage stage = Stage::Pending;
};

bool onMainThread() {
  auto* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

}  // namespace

struct MainThreadWaitToken::State {
  std::mutex mutex;
  bool abandoned = false;
  bool abandonedOnMainThread = false;  // then a block running there ends the wait too
  std::shared_ptr<Hop> waiting;  // the hop its thread waits for, if any
};

namespace {
thread_local std::shared_ptr<MainThreadWaitToken::State> currentToken;
}

MainThreadWaitToken::MainThreadWaitToken() : state_(std::make_shared<State>()) {}

void MainThreadWaitToken::abandon() {
  std::shared_ptr<Hop> hop;
  {
    std::lock_guard lock(state_->mutex);
    state_->abandoned = true;
    state_->abandonedOnMainThread = state_->abandonedOnMainThread || onMainThread();
    hop = state_->waiting;
  }
  if (hop) {
    std::lock_guard lock(hop->mutex);
    hop->cv.notify_all();
  }
}

bool MainThreadWaitToken::isAbandoned() const {
  std::lock_guard lock(state_->mutex);
  return state_->abandoned;
}

MainThreadWaitToken::Scope::Scope(const MainThreadWaitToken& token) {
  previous_ = std::static_pointer_cast<void>(currentToken);
  currentToken = token.state_;
}

MainThreadWaitToken::Scope::~Scope() { currentToken = std::static_pointer_cast<MainThreadWaitToken::State>(previous_); }

bool MainThreadPerformer::performAndWait(std::function<void()> block) {
  if (onMainThread()) {
    block();
    return true;
  }
  const std::shared_ptr<MainThreadWaitToken::State> token = currentToken;
  auto hop = std::make_shared<Hop>();
  if (token) {
    std::lock_guard lock(token->mutex);
    if (token->abandoned) return false;
    token->waiting = hop;
  }
  DispatchQueue::main().async([hop, block = std::move(block)] {
    {
      std::lock_guard lock(hop->mutex);
      if (hop->stage != Hop::Stage::Pending) return;
      hop->stage = Hop::Stage::Running;
    }
    block();
    std::lock_guard lock(hop->mutex);
    hop->stage = Hop::Stage::Done;
    hop->cv.notify_all();
  });
  bool ran;
  {
    std::unique_lock lock(hop->mutex);
    hop->cv.wait(lock, [&] {
      if (hop->stage == Hop::Stage::Done) return true;
      if (!token) return false;
      std::lock_guard tokenLock(token->mutex);
      if (!token->abandoned) return false;
      if (hop->stage == Hop::Stage::Pending) {
        hop->stage = Hop::Stage::Dropped;
        return true;
      }
      // The main thread abandoned the wait from inside this very block (tearing down what the
      // waiting thread belongs to): it finishes the block without this thread.
      return token->abandonedOnMainThread;
    });
    ran = hop->stage != Hop::Stage::Dropped;
  }
  if (token) {
    std::lock_guard lock(token->mutex);
    token->waiting.reset();
  }
  return ran;
}
