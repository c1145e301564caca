#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "DispatchQueue.h"

// Waits up to `timeout` for the value a completion handler hands over. `start` is called with the
// handler (callable once, from any thread). What the handler touches is shared with it, so a handler
// that runs after the wait has given up, even after the caller has gone, is harmless. Empty when
// the timeout passed first.
template <typename Value, typename Start>
std::optional<Value> waitForCompletion(std::chrono::nanoseconds timeout, Start&& start) {
  struct Shared {
    DispatchSemaphore done;
    std::mutex mutex;
    std::optional<Value> value;  // under mutex
  };
  auto shared = std::make_shared<Shared>();
  std::forward<Start>(start)([shared](Value value) {
    {
      std::lock_guard lock(shared->mutex);
      shared->value = std::move(value);
    }
    shared->done.signal();
  });
  if (!shared->done.wait(timeout)) return std::nullopt;
  std::lock_guard lock(shared->mutex);
  return std::move(shared->value);
}
