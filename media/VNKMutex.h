#pragma once

#include "DispatchQueue.h"

// The one process-wide lock around FFmpeg's stream probing and codec opening and closing.
class VNKMutex {
 public:
  static VNKMutex& sharedMutex();
  void lock() { mutex.wait(); }
  void unlock() { mutex.signal(); }

 private:
  VNKMutex() = default;
  DispatchSemaphore mutex{1};
};

// Holds the shared mutex for a scope.
class VNKMutexLocker {
 public:
  VNKMutexLocker() { VNKMutex::sharedMutex().lock(); }
  ~VNKMutexLocker() { VNKMutex::sharedMutex().unlock(); }
  VNKMutexLocker(const VNKMutexLocker&) = delete;
  VNKMutexLocker& operator=(const VNKMutexLocker&) = delete;
};
