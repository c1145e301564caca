/*
 * Keeps duration records in a locked by-name registry and unrolls a record's ring of slots into
 * chronological order.
 */
#include "VNKDurationRecord.h"

#include <map>
#include <mutex>

VNKDurationRecord& VNKDurationRecord::named(const QString& name) {
  static std::mutex mutex;
  static std::map<QString, std::unique_ptr<VNKDurationRecord>> records;
  std::lock_guard lock(mutex);
  // A new name inserts a null pointer, filled under the same lock, so racing first callers share
  // one record.
  std::unique_ptr<VNKDurationRecord>& record = records[name];
  if (!record) record.reset(new VNKDurationRecord());
  return *record;
}

std::vector<uint32_t> VNKDurationRecord::durations() const {
  const uint64_t writes = writes_.load(std::memory_order_acquire);
  const uint64_t count = writes < kCapacity ? writes : kCapacity;
  std::vector<uint32_t> ordered;
  ordered.reserve(size_t(count));
  // After kCapacity + 3 writes, i starts at 3, the oldest surviving slot, and wraps round to end
  // at slot 2.
  for (uint64_t i = writes - count; i < writes; ++i) ordered.push_back(durations_[size_t(i % kCapacity)].load(std::memory_order_relaxed));
  return ordered;
}
