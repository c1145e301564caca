#pragma once

#include <cstdint>
#include <optional>

// Where the next chunk goes in a ring of `size` bytes: at the write position, or at 0 when it would
// pass the end. A chunk larger than the whole ring has no place and leaves the position alone.
class SharefeedRing {
 public:
  explicit SharefeedRing(uint64_t size = 0) : size_(size) {}

  std::optional<uint64_t> place(uint64_t length) {
    if (length > size_) return std::nullopt;
    if (next_ + length > size_) {
      next_ = length;
      return 0;
    }
    const uint64_t at = next_;
    next_ += length;
    return at;
  }
  uint64_t size() const { return size_; }
  uint64_t position() const { return next_; }
  void reset() { next_ = 0; }

 private:
  uint64_t size_;
  uint64_t next_ = 0;
};

// Bytes of one interleaved sample frame: every channel takes whole bytes.
inline uint64_t sharefeedBytesPerSampleFrame(uint64_t channels, uint64_t bitsPerChannel) {
  return channels * ((bitsPerChannel + 7) / 8);
}
