#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

// A one-deep mailbox between one producer and one taker, neither of which ever waits for the
// other: a newer value replaces one not yet taken (the older is dropped), and the taker gets the
// latest. Three slots: the producer fills its own, then swaps it with the shared one; the taker
// swaps the shared one with its own when it holds something new.
template <typename T>
class VNKSoftwareMailbox {
 public:
  // Producer side. Leaves `value` for the taker; the value it replaces, if not taken, is released
  // here, on the producer's thread.
  void put(T value) {
    slots_[back_] = std::move(value);
    const uint32_t previous = shared_.exchange(back_ | kFresh, std::memory_order_acq_rel);
    if (previous & kFresh) dropped_.fetch_add(1, std::memory_order_relaxed);
    back_ = previous & kIndexMask;
    slots_[back_] = T{};
  }

  // Taker side. The latest value put since the last take, moved into `value`; false (and `value`
  // untouched) when nothing new came.
  bool take(T* value) {
    if (!(shared_.load(std::memory_order_acquire) & kFresh)) return false;
    front_ = shared_.exchange(front_, std::memory_order_acq_rel) & kIndexMask;
    *value = std::move(slots_[front_]);
    slots_[front_] = T{};
    return true;
  }

  // Whether a value waits; from any thread.
  bool hasFresh() const { return (shared_.load(std::memory_order_acquire) & kFresh) != 0; }
  // Values replaced before they were taken.
  uint64_t droppedCount() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  static constexpr uint32_t kFresh = 4;
  static constexpr uint32_t kIndexMask = 3;

  T slots_[3]{};
  uint32_t back_ = 0;                // producer's slot
  std::atomic<uint32_t> shared_{1};  // shared slot index, with kFresh when it holds a value not yet taken
  uint32_t front_ = 2;               // taker's slot
  std::atomic<uint64_t> dropped_{0};
};
