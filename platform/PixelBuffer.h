#pragma once

#include "FourCC.h"

#include <QMutex>
#include <QVariant>
#include <QVariantMap>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Pixel formats: FourCCs, except 32-bit ARGB, which has the number 32.
inline constexpr uint32_t kPixelFormat_422YpCbCr8 = fourCC("2vuy");   // U Y0 V Y1, 8 bits
inline constexpr uint32_t kPixelFormat_422YpCbCr10 = fourCC("v210");  // 10-bit 4:2:2 packed in 128-byte groups
inline constexpr uint32_t kPixelFormat_32BGRA = fourCC("BGRA");       // bytes B G R A
inline constexpr uint32_t kPixelFormat_32ARGB = 32;                   // bytes A R G B
inline constexpr uint32_t kPixelFormat_32RGBA = fourCC("RGBA");       // bytes R G B A

// A picture in memory: one plane of rows, each row starting on a 64-byte boundary.
//
// Memory made by create() (and so by the pools) is an anonymous shared memory file (memfd) mapped
// once and then sealed against resizing and any further writable mapping, so its descriptor can be
// handed to another process read-only; when such a file cannot be made, plain memory is used.
class PixelBuffer {
 public:
  static constexpr int32_t kMaximumDimension = 16384;
  static constexpr size_t kRowAlignment = 64;

  // Null for an unsupported format or a size outside 1 … kMaximumDimension. New memory is zeroed.
  static std::shared_ptr<PixelBuffer> create(int32_t width, int32_t height, uint32_t pixelFormat);
  // A picture over memory it does not own (a demuxed packet, say): `release` runs when the buffer
  // goes. Null when the rows cannot hold the picture (bytesPerRow below the format's minimum) or
  // the format or size is not supported.
  static std::shared_ptr<PixelBuffer> createWithBytes(int32_t width, int32_t height, uint32_t pixelFormat,
                                                      uint8_t* bytes, size_t bytesPerRow,
                                                      std::function<void()> release);
  static bool isSupportedFormat(uint32_t pixelFormat);
  // Bytes of one row of that format at that width, before alignment; 0 when unsupported.
  static size_t minimumBytesPerRow(uint32_t pixelFormat, int32_t width);

  ~PixelBuffer();
  PixelBuffer(const PixelBuffer&) = delete;
  PixelBuffer& operator=(const PixelBuffer&) = delete;

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  uint32_t pixelFormat() const { return pixelFormat_; }
  uint8_t* baseAddress() { return data_; }
  const uint8_t* baseAddress() const { return data_; }
  size_t bytesPerRow() const { return bytesPerRow_; }
  size_t dataSize() const { return bytesPerRow_ * size_t(height_); }
  uint8_t* row(int32_t y) { return data_ + bytesPerRow_ * size_t(y); }
  const uint8_t* row(int32_t y) const { return data_ + bytesPerRow_ * size_t(y); }

  // The sealed memory file holding the rows from offset 0, owned by the buffer; -1 for memory of
  // others (createWithBytes) and for plain memory.
  int memoryFd() const { return memoryFd_; }
  // Unique among the buffers of this process, never reused while it runs.
  uint64_t bufferId() const { return bufferId_; }

  // Access brackets; they count, so a test can tell that every lock was balanced.
  void lockBaseAddress() { locks_.fetch_add(1); }
  void unlockBaseAddress() { locks_.fetch_sub(1); }
  int lockCount() const { return locks_.load(); }

  void setAttachment(const QString& key, const QVariant& value);
  QVariant attachment(const QString& key) const;
  void removeAllAttachments();

 private:
  friend class PixelBufferPool;
  PixelBuffer(int32_t width, int32_t height, uint32_t pixelFormat, size_t bytesPerRow, uint8_t* data);

  std::function<void()> release_;  // set for memory of others; else the data is ours to free
  int32_t width_;
  int32_t height_;
  uint32_t pixelFormat_;
  size_t bytesPerRow_;
  uint8_t* data_;
  int memoryFd_ = -1;
  size_t mappedSize_ = 0;  // non-zero when data_ is the mapping of memoryFd_
  uint64_t bufferId_;
  std::atomic<int> locks_{0};
  mutable QMutex attachmentsMutex_;
  QVariantMap attachments_;
};

// Buffers of one size and format, reused: a buffer is free again once nobody but the pool holds
// it, so handing one out allocates nothing after the pool has grown to the working set.
class PixelBufferPool {
 public:
  // Null for an unsupported format or size. `maximumBufferCount` 0 means no limit.
  static std::shared_ptr<PixelBufferPool> create(int32_t width, int32_t height, uint32_t pixelFormat,
                                                 size_t minimumBufferCount = 0, size_t maximumBufferCount = 0);

  // A free buffer (attachments cleared, contents as last left), or a new one; null at the maximum.
  std::shared_ptr<PixelBuffer> createPixelBuffer();

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  uint32_t pixelFormat() const { return pixelFormat_; }
  size_t allocatedCount() const;

 private:
  PixelBufferPool(int32_t width, int32_t height, uint32_t pixelFormat, size_t maximumBufferCount);

  int32_t width_;
  int32_t height_;
  uint32_t pixelFormat_;
  size_t maximum_;
  mutable QMutex mutex_;
  std::vector<std::shared_ptr<PixelBuffer>> buffers_;
  size_t nextProbe_ = 0;
};
