#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

// A byte FIFO for one producer and one consumer whose readable bytes and writable space are
// always one contiguous run: the storage is three times the capacity, and the readable bytes
// move back to the start once the read position has passed the first third.
class VNKCircularBuffer {
 public:
  VNKCircularBuffer(const QString& name, uint64_t byteCapacity);
  explicit VNKCircularBuffer(uint64_t byteCapacity);
  VNKCircularBuffer(const VNKCircularBuffer&) = delete;
  VNKCircularBuffer& operator=(const VNKCircularBuffer&) = delete;

  uint64_t availableBytesForReading() const;
  uint64_t availableBytesForWriting() const;
  uint8_t* getReadPointer() const;
  uint8_t* getWritePointer() const;

  // Consumes at most what is readable.
  void advanceReadPointer(uint64_t length);
  // Commits `length` bytes written at the write position (at most the capacity in one write);
  // past the free space the oldest bytes are dropped.
  void advanceWritePointer(uint64_t length);

  void markAsBeingWritten(uint64_t length) { bytesBeingWritten_.store(length); }
  uint64_t bytesBeingWritten() const { return bytesBeingWritten_.load(); }

  // Only while neither side is active.
  void reset();

  uint64_t bufferSize() const { return bufferSize_; }
  uint64_t totalRead() const { return totalRead_.load(); }
  uint64_t totalWritten() const { return totalWritten_.load(); }
  const QString& name() const { return name_; }

 private:
  QString name_;
  uint64_t bufferSize_;
  struct FreeBytes {
    void operator()(uint8_t* bytes) const;
  };
  // Zeroed by the system page by page as it is first written: a ring sized for the read-ahead
  // costs only what a short item fills.
  std::unique_ptr<uint8_t[], FreeBytes> buffer_;
  // Offsets from the start of the storage.
  std::atomic<uint64_t> readOffset_{0};
  std::atomic<uint64_t> writeOffset_{0};
  std::atomic<uint64_t> bytesBeingWritten_{0};
  std::atomic<uint64_t> totalRead_{0};
  std::atomic<uint64_t> totalWritten_{0};
  std::mutex pointerLock_;
};
