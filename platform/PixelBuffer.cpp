/*
 * Creates zeroed pictures in a shared memory file or, failing that, on the heap, wraps memory
 * supplied by a caller, and recycles buffers through a pool. The destructor tells these kinds of
 * memory apart by release_ first and mappedSize_ second, so a creation path must set them to match
 * where data_ came from. The pool needs no return call: it finds free buffers by their reference
 * count.
 */
#include "PixelBuffer.h"

#include "SealedMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

// Rounds up to a multiple: 7684 bytes at alignment 64 become 121 * 64 = 7744.
size_t alignUp(size_t value, size_t alignment) { return (value + alignment - 1) / alignment * alignment; }

size_t alignedBytesPerRow(uint32_t pixelFormat, int32_t width) {
  return alignUp(PixelBuffer::minimumBytesPerRow(pixelFormat, width), PixelBuffer::kRowAlignment);
}

// The upper bound also keeps size arithmetic small: 16384 rows of 16384 four-byte pixels are 2^30
// bytes.
bool validSize(int32_t width, int32_t height) {
  return width > 0 && height > 0 && width <= PixelBuffer::kMaximumDimension &&
         height <= PixelBuffer::kMaximumDimension;
}

// Starts at 1, so no buffer has id 0. Relaxed increments suffice because only uniqueness matters.
std::atomic<uint64_t> nextBufferId{1};

}  // namespace

// Zero bytes for one pixel means unsupported, so the switch below is the single list of formats.
bool PixelBuffer::isSupportedFormat(uint32_t pixelFormat) { return minimumBytesPerRow(pixelFormat, 1) != 0; }

size_t PixelBuffer::minimumBytesPerRow(uint32_t pixelFormat, int32_t width) {
  if (width <= 0) return 0;
  const size_t w = size_t(width);
  switch (pixelFormat) {
    case kPixelFormat_422YpCbCr8:
      // An odd width still takes a whole last pair: 5 pixels need 3 pairs, 12 bytes.
      return (w + 1) / 2 * 4;  // pairs of pixels
    case kPixelFormat_422YpCbCr10:
      // A partial group takes its full 128 bytes: 1280 pixels need 27 groups, 3456 bytes.
      return (w + 47) / 48 * 128;  // groups of 48 pixels in 128 bytes
    case kPixelFormat_32BGRA:
    case kPixelFormat_32ARGB:
    case kPixelFormat_32RGBA:
      return w * 4;
    default:
      return 0;
  }
}

std::shared_ptr<PixelBuffer> PixelBuffer::create(int32_t width, int32_t height, uint32_t pixelFormat) {
  if (!validSize(width, height) || !isSupportedFormat(pixelFormat)) return nullptr;
  const size_t bytesPerRow = alignedBytesPerRow(pixelFormat, width);
  const size_t size = bytesPerRow * size_t(height);
  uint8_t* mapping = nullptr;
  const int fd = SealedMemory::create("caldrane-picture", size, &mapping);
  if (fd >= 0) {  // a new memory file reads as zeros
    auto buffer = std::shared_ptr<PixelBuffer>(new PixelBuffer(width, height, pixelFormat, bytesPerRow, mapping));
    buffer->memoryFd_ = fd;
    buffer->mappedSize_ = size;
    return buffer;
  }
  // aligned_alloc wants a size that is a multiple of the alignment; it is, since bytesPerRow is.
  auto* data = static_cast<uint8_t*>(std::aligned_alloc(kRowAlignment, size));
  if (!data) return nullptr;
  std::memset(data, 0, size);
  return std::shared_ptr<PixelBuffer>(new PixelBuffer(width, height, pixelFormat, bytesPerRow, data));
}

PixelBuffer::PixelBuffer(int32_t width, int32_t height, uint32_t pixelFormat, size_t bytesPerRow, uint8_t* data)
    : width_(width),
      height_(height),
      pixelFormat_(pixelFormat),
      bytesPerRow_(bytesPerRow),
      data_(data),
      bufferId_(nextBufferId.fetch_add(1, std::memory_order_relaxed)) {}

std::shared_ptr<PixelBuffer> PixelBuffer::createWithBytes(int32_t width, int32_t height, uint32_t pixelFormat,
                                                          uint8_t* bytes, size_t bytesPerRow,
                                                          std::function<void()> release) {
  if (!bytes || !validSize(width, height) || !isSupportedFormat(pixelFormat) ||
      bytesPerRow < minimumBytesPerRow(pixelFormat, width)) {
    // Runs on failure too, so the caller hands over the memory whatever the result and must not
    // free it again.
    if (release) release();
    return nullptr;
  }
  auto buffer = std::shared_ptr<PixelBuffer>(new PixelBuffer(width, height, pixelFormat, bytesPerRow, bytes));
  // A missing release becomes an empty function, because an unset release_ would make the
  // destructor free memory the buffer does not own.
  buffer->release_ = release ? std::move(release) : [] {};
  return buffer;
}

PixelBuffer::~PixelBuffer() {
  if (release_) {
    release_();
  } else if (mappedSize_ != 0) {
    munmap(data_, mappedSize_);
    close(memoryFd_);
  } else {
    std::free(data_);
  }
}

void PixelBuffer::setAttachment(const QString& key, const QVariant& value) {
  QMutexLocker lock(&attachmentsMutex_);
  attachments_.insert(key, value);
}

// A key that was never set gives an invalid QVariant.
QVariant PixelBuffer::attachment(const QString& key) const {
  QMutexLocker lock(&attachmentsMutex_);
  return attachments_.value(key);
}

void PixelBuffer::removeAllAttachments() {
  QMutexLocker lock(&attachmentsMutex_);
  attachments_.clear();
}

std::shared_ptr<PixelBufferPool> PixelBufferPool::create(int32_t width, int32_t height, uint32_t pixelFormat,
                                                         size_t minimumBufferCount, size_t maximumBufferCount) {
  if (!validSize(width, height) || !PixelBuffer::isSupportedFormat(pixelFormat)) return nullptr;
  if (maximumBufferCount != 0 && minimumBufferCount > maximumBufferCount) minimumBufferCount = maximumBufferCount;
  auto pool = std::shared_ptr<PixelBufferPool>(new PixelBufferPool(width, height, pixelFormat, maximumBufferCount));
  for (size_t i = 0; i < minimumBufferCount; ++i) {
    auto buffer = PixelBuffer::create(width, height, pixelFormat);
    // One failed allocation gives up the whole pool, and the buffers made so far go with it.
    if (!buffer) return nullptr;
    pool->buffers_.push_back(std::move(buffer));
  }
  return pool;
}

PixelBufferPool::PixelBufferPool(int32_t width, int32_t height, uint32_t pixelFormat, size_t maximumBufferCount)
    : width_(width), height_(height), pixelFormat_(pixelFormat), maximum_(maximumBufferCount) {}

std::shared_ptr<PixelBuffer> PixelBufferPool::createPixelBuffer() {
  QMutexLocker lock(&mutex_);
  // Only the pool holds a free buffer, and nobody can take a new reference to it but the pool.
  for (size_t i = 0; i < buffers_.size(); ++i) {
    // The search resumes after the last buffer handed out. With 3 buffers and nextProbe_ at 2 the
    // order is 2, 0, 1; if 0 is free, nextProbe_ becomes 1.
    auto& candidate = buffers_[(nextProbe_ + i) % buffers_.size()];
    if (candidate.use_count() == 1) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wtsan"
      // use_count() alone orders nothing; the fence pairs with the release of the last holder's
      // reference.
      std::atomic_thread_fence(std::memory_order_acquire);  // see the last holder's writes
#pragma GCC diagnostic pop
      nextProbe_ = (nextProbe_ + i + 1) % buffers_.size();
      candidate->removeAllAttachments();
      // The returned copy raises the count to 2 before the lock is released, so no other caller
      // can be given this buffer.
      return candidate;
    }
  }
  if (maximum_ != 0 && buffers_.size() >= maximum_) return nullptr;
  auto buffer = PixelBuffer::create(width_, height_, pixelFormat_);
  // A failed allocation is not stored, so buffers_ holds no null; the caller gets null, as at the
  // maximum.
  if (buffer) buffers_.push_back(buffer);
  return buffer;
}

// Counts buffers in use as well as free ones; the pool does not shrink.
size_t PixelBufferPool::allocatedCount() const {
  QMutexLocker lock(&mutex_);
  return buffers_.size();
}
