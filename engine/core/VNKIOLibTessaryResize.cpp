#include "VNKIOLibTessary.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "PixelBuffer.h"
#include "VNKLogController.h"
#include "VNKVideoOutput.h"

namespace {

// How a format packs pixels: `pixels` pixels in `bytes` bytes ('2vuy' pairs, 'v210' groups of six).
struct Packing {
  int32_t pixels;
  size_t bytes;
};

Packing packingOf(uint32_t pixelFormat) {
  switch (pixelFormat) {
    case kPixelFormat_422YpCbCr8:
      return {2, 4};
    case kPixelFormat_422YpCbCr10:
      return {6, 16};
    default:
      return {1, 4};
  }
}

// Bytes of a row's pixels: what may be read or written of each row.
size_t rowLength(const PixelBuffer& buffer) {
  return std::min(PixelBuffer::minimumBytesPerRow(buffer.pixelFormat(), buffer.width()), buffer.bytesPerRow());
}

// Byte offset of the packing unit that holds pixel x.
size_t byteOffsetOfPixel(uint32_t pixelFormat, int32_t x) {
  const Packing packing = packingOf(pixelFormat);
  return size_t(std::max(0, x) / packing.pixels) * packing.bytes;
}

// Bytes that hold `width` pixels.
size_t bytesForPixels(uint32_t pixelFormat, int32_t width) {
  const Packing packing = packingOf(pixelFormat);
  return size_t((std::max(0, width) + packing.pixels - 1) / packing.pixels) * packing.bytes;
}

class Pad {
 public:
  explicit Pad(uint32_t pixelFormat) {
    QByteArray pattern = VNKIOLibTessary::blackPatternForPixelFormat(pixelFormat);
    if (pattern.isEmpty()) pattern = QByteArray(4, '\0');
    length_ = std::min(size_t(pattern.size()), block_.size());
    // The pattern repeated over a whole number of its lengths: fills copy spans of it.
    used_ = block_.size() / length_ * length_;
    for (size_t at = 0; at < used_; at += length_) std::memcpy(block_.data() + at, pattern.constData(), length_);
  }
  // Fills bytes [from, to) of a row with the pattern, in phase with the row's start.
  void fill(uint8_t* row, size_t from, size_t to) const {
    for (size_t offset = from; offset < to;) {
      const size_t phase = offset % length_;
      const size_t count = std::min(used_ - phase, to - offset);
      std::memcpy(row + offset, block_.data() + phase, count);
      offset += count;
    }
  }

  // The pad of a format, made once.
  static const Pad& of(uint32_t pixelFormat) {
    static const Pad k2vuy(kPixelFormat_422YpCbCr8);
    static const Pad kV210(kPixelFormat_422YpCbCr10);
    static const Pad kOther(kPixelFormat_32BGRA);
    switch (pixelFormat) {
      case kPixelFormat_422YpCbCr8:
        return k2vuy;
      case kPixelFormat_422YpCbCr10:
        return kV210;
      default:
        return kOther;
    }
  }

 private:
  std::array<uint8_t, 4096> block_{};
  size_t length_ = 4;
  size_t used_ = 4096;
};

// Copies up to `length` bytes of source row `sy` from byte `sx` into destination row `dy` at byte
// `dx`, within both rows; the rest of the destination row is padded.
void copyRow(const PixelBuffer& source, int32_t sy, size_t sx, PixelBuffer& destination, int32_t dy, size_t dx,
             size_t length, const Pad& pad) {
  const size_t sourceRow = rowLength(source);
  const size_t destinationRow = rowLength(destination);
  uint8_t* out = destination.row(dy);
  size_t count = 0;
  if (sx < sourceRow && dx < destinationRow) count = std::min({length, sourceRow - sx, destinationRow - dx});
  const size_t start = std::min(dx, destinationRow);
  pad.fill(out, 0, start);
  if (count) std::memcpy(out + dx, source.row(sy) + sx, count);
  pad.fill(out, start + count, destinationRow);
}

void padRow(PixelBuffer& destination, int32_t dy, const Pad& pad) {
  pad.fill(destination.row(dy), 0, rowLength(destination));
}

}  // namespace

void VNKIOLibTessary::panAndScan(const PixelBuffer& source, PixelBuffer& destination) {
  const uint32_t format = destination.pixelFormat();
  const Pad& pad = Pad::of(format);
  const int32_t sourceHeight = source.height();
  const int32_t height = destination.height();
  if (sourceHeight > height + 1) {
    // Vertical crop of a picture decoded at the output width.
    const int32_t top = (sourceHeight - height) / 2;
    for (int32_t y = 0; y < height; ++y) copyRow(source, top + y, 0, destination, y, 0, rowLength(destination), pad);
    return;
  }
  // Horizontal crop from an even pixel; a narrower picture starts at its left edge.
  const int32_t h = (source.width() - destination.width()) / 2;
  const int32_t x = h > 0 ? h + h % 2 : 0;
  const size_t sx = byteOffsetOfPixel(format, x);
  const size_t length = bytesForPixels(format, destination.width());
  const int32_t rows = std::min(sourceHeight, height);
  for (int32_t y = 0; y < rows; ++y) copyRow(source, y, sx, destination, y, 0, length, pad);
  for (int32_t y = rows; y < height; ++y) padRow(destination, y, pad);
}

void VNKIOLibTessary::letterbox(const PixelBuffer& source, PixelBuffer& destination) {
  const uint32_t format = destination.pixelFormat();
  const Pad& pad = Pad::of(format);
  const int32_t dh = destination.height() - source.height();
  const int32_t dw = destination.width() - source.width();
  int32_t top = 0;
  if (dh > 0) {
    top = dh / 2;
    for (int32_t y = 0; y < top; ++y) padRow(destination, y, pad);
    for (int32_t y = top + source.height(); y < destination.height(); ++y) padRow(destination, y, pad);
  }
  size_t dx = 0;
  size_t length = bytesForPixels(format, source.width());
  if (dw > 0) {
    const int32_t h = dw / 2;
    dx = byteOffsetOfPixel(format, h + h % 2);
  } else if (dw < 0) {
    length = rowLength(destination);
  }
  const int32_t skip = dh <= -2 ? (-dh + 1) / 2 : 0;
  const int32_t rows = std::min(source.height() - skip, destination.height() - top);
  for (int32_t y = 0; y < rows; ++y) copyRow(source, skip + y, 0, destination, top + y, dx, length, pad);
  // Rows of the band the picture does not reach (a source shorter than its band).
  for (int32_t y = top + std::max(0, rows); y < destination.height() - (dh > 0 ? dh - top : 0); ++y) {
    padRow(destination, y, pad);
  }
}

std::shared_ptr<PixelBuffer> VNKIOLibTessary::resizePixelBuffer(std::shared_ptr<PixelBuffer> pixelBuffer) {
  int32_t mode = resizeMode();
  const ItemPtr item = currentItem();
  const QVariantMap dictionary = item ? item->itemDictionary() : QVariantMap();
  if (const auto found = dictionary.constFind(kItemResizeModeKey); found != dictionary.constEnd()) {
    mode = found->toInt();
  }
  if (mode == EngineResizeModePanAndScan && blackPixelBuffer_ && blackPixelBuffer_->width() == 720 &&
      dictionary.value(kItemSDAspectRatioKey).toInt() == 1) {
    mode = EngineResizeModeLetterbox;
  }
  if (mode != EngineResizeModePanAndScan && mode != EngineResizeModeLetterbox) return pixelBuffer;
  // A picture in another format than the output's cannot be copied into the output's buffers.
  if (!pixelBufferPool_ || pixelBufferPool_->pixelFormat() != pixelBuffer->pixelFormat()) return pixelBuffer;
  std::shared_ptr<PixelBuffer> destination = pixelBufferPool_->createPixelBuffer();
  if (!destination) {
    VNKLogController::sharedLogController().logMessage(
        mode == EngineResizeModePanAndScan ? QStringLiteral("Error: Could not get pixelbuffer from pool to do pan and scan")
                  : QStringLiteral("Error: Could not get pixelbuffer from pool to do letterbox"),
        VNKLogLevelError, true);
    return pixelBuffer;
  }
  pixelBuffer->lockBaseAddress();
  destination->lockBaseAddress();
  if (mode == EngineResizeModePanAndScan) {
    panAndScan(*pixelBuffer, *destination);
  } else {
    letterbox(*pixelBuffer, *destination);
  }
  destination->unlockBaseAddress();
  pixelBuffer->unlockBaseAddress();
  return destination;
}
