/*
 * Both offsets only run forward until a commit finds the read offset at or past one capacity and
 * slides the data down. The producer writes at getWritePointer and then commits with
 * advanceWritePointer; the consumer reads at getReadPointer and then releases with
 * advanceReadPointer. The two advance calls share a mutex, while the queries load the atomic
 * offsets without it.
 */
#include "VNKCircularBuffer.h"

#include "VNKLogController.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

uint8_t* zeroedBytes(uint64_t count) {
  auto* bytes = static_cast<uint8_t*>(std::calloc(count, 1));
  if (!bytes) throw std::bad_alloc();
  return bytes;
}

}  // namespace

void VNKCircularBuffer::FreeBytes::operator()(uint8_t* bytes) const { std::free(bytes); }

// The extra byte keeps the request above zero for a capacity of 0, where calloc may return null
// and zeroedBytes would throw.
VNKCircularBuffer::VNKCircularBuffer(const QString& name, uint64_t byteCapacity)
    : name_(name), bufferSize_(byteCapacity), buffer_(zeroedBytes(3 * byteCapacity + 1)) {}

VNKCircularBuffer::VNKCircularBuffer(uint64_t byteCapacity) : VNKCircularBuffer(QString(), byteCapacity) {}

uint64_t VNKCircularBuffer::availableBytesForReading() const {
  const uint64_t read = readOffset_.load(std::memory_order_acquire);
  const uint64_t write = writeOffset_.load(std::memory_order_acquire);
  // The two loads are separate, so a slide between them can leave read above write; that counts as
  // empty instead of wrapping to a huge unsigned number.
  return write > read ? write - read : 0;
}

uint64_t VNKCircularBuffer::availableBytesForWriting() const {
  const uint64_t readable = availableBytesForReading();
  return readable < bufferSize_ ? bufferSize_ - readable : 0;
}

uint8_t* VNKCircularBuffer::getReadPointer() const {
  return buffer_.get() + readOffset_.load(std::memory_order_acquire);
}

uint8_t* VNKCircularBuffer::getWritePointer() const {
  return buffer_.get() + writeOffset_.load(std::memory_order_acquire);
}

void VNKCircularBuffer::advanceReadPointer(uint64_t length) {
  std::lock_guard lock(pointerLock_);
  const uint64_t read = readOffset_.load(std::memory_order_relaxed);
  const uint64_t write = writeOffset_.load(std::memory_order_relaxed);
  const uint64_t consumed = std::min(length, write > read ? write - read : 0);
  readOffset_.store(read + consumed, std::memory_order_release);
  totalRead_.fetch_add(consumed, std::memory_order_relaxed);
}

void VNKCircularBuffer::advanceWritePointer(uint64_t length) {
  std::lock_guard lock(pointerLock_);
  uint64_t read = readOffset_.load(std::memory_order_relaxed);
  uint64_t write = writeOffset_.load(std::memory_order_relaxed) + length;
  totalWritten_.fetch_add(length, std::memory_order_relaxed);
  if (length == 0) return;
  // A write is at most the capacity, so it never ends past the storage; clamp all the same.
  write = std::min(write, 3 * bufferSize_);
  // With capacity 100, read 50 and write 120, committing 60 makes 130 bytes readable: the oldest
  // 30 go and read becomes 80.
  if (write - read > bufferSize_) {
    VNKLogController::sharedLogController().logMessage(
        QStringLiteral("Error: Circular Buffer '%1' is full").arg(name_), VNKLogLevelError, false);
    const uint64_t dropped = write - read - bufferSize_;
    read += dropped;
    totalRead_.fetch_add(dropped, std::memory_order_relaxed);
  }
  if (read >= bufferSize_) {
    const uint64_t readable = write - read;
    // Bytes marked as being written lie just after the readable ones and move with them. The
    // ranges can overlap, hence memmove.
    const uint64_t moved = std::min(readable + bytesBeingWritten_.load(), 3 * bufferSize_ - read);
    std::memmove(buffer_.get(), buffer_.get() + read, moved);
    read = 0;
    write = readable;
  }
  writeOffset_.store(write, std::memory_order_release);
  readOffset_.store(read, std::memory_order_release);
}

void VNKCircularBuffer::reset() {
  readOffset_.store(0);
  writeOffset_.store(0);
  totalRead_.store(0);
  totalWritten_.store(0);
  bytesBeingWritten_.store(0);
}
