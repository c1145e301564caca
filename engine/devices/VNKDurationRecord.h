#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// A process-wide record of how long one kind of work took, by name, so that a tool can read after
// a run what an output (also one in a plug-in) measured. Adding, from any thread, allocates
// nothing and takes no lock. It keeps the latest kCapacity durations.
class VNKDurationRecord {
 public:
  static constexpr size_t kCapacity = size_t(1) << 18;

  // The record of that name, made on first use; it lives as long as the process.
  static VNKDurationRecord& named(const QString& name);

  void clear() { writes_.store(0, std::memory_order_relaxed); }
  void add(uint64_t nanoseconds) {
    const uint64_t index = writes_.fetch_add(1, std::memory_order_relaxed);
    durations_[index % kCapacity].store(uint32_t(nanoseconds > UINT32_MAX ? UINT32_MAX : nanoseconds),
                                        std::memory_order_relaxed);
  }
  // In nanoseconds, oldest first; read once the adding threads are done.
  std::vector<uint32_t> durations() const;

 private:
  VNKDurationRecord() : durations_(kCapacity) {}
  std::vector<std::atomic<uint32_t>> durations_;
  std::atomic<uint64_t> writes_{0};
};
