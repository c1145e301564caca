#pragma once

#include <functional>
#include <memory>

// "Perform on the main thread and wait until done" for threads that must not outlive a quitting
// main thread. A thread that owns a `MainThreadWaitToken` (installed with `Scope`) can be told to
// stop waiting: its pending hop is then dropped, never run, and `performAndWait` answers false.
class MainThreadWaitToken {
 public:
  MainThreadWaitToken();
  // Ends the current wait of the thread holding this token, and every later one, at once.
  void abandon();
  bool isAbandoned() const;

  // Installs the token for the calling thread for the scope's life.
  class Scope {
   public:
    explicit Scope(const MainThreadWaitToken& token);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    std::shared_ptr<void> previous_;
  };

  struct State;
  std::shared_ptr<State> state_;
};

namespace MainThreadPerformer {
// Runs `block` on the main thread (through the main queue) and returns once it has run: true.
// On the main thread it runs at once. Answers false, without running the block, when the calling
// thread's token was abandoned before the main thread took the block. A token abandoned on the
// main thread while the block runs there (the block tears down the waiting thread's owner) ends
// the wait at once: true, and the block finishes on the main thread, so it must not use the
// caller's stack.
bool performAndWait(std::function<void()> block);
}  // namespace MainThreadPerformer
