#pragma once

#include "PixelBuffer.h"

#include <cstdint>
#include <memory>
#include <optional>

struct AVFrame;

// Scales, places and converts pictures into a pixel buffer of any supported format ('2vuy',
// 'v210', 'BGRA', 32-bit ARGB, 'RGBA'), from pixel buffers or from decoded FFmpeg frames.
// Rows are copied one by one; nothing is read or written outside either buffer.
//
// Scaling is bilinear (libswscale), set up for each call from that call's source size and format.
// YUV and RGB convert with BT.709 above 1024 × 576 and BT.601 otherwise (a frame's own colour
// matrix and range when it states them); YUV is video range, RGB full range with opaque alpha.
// 'v210' is packed and unpacked by V210.h from 10-bit 4:2:2.
class PixelTransferSession {
 public:
  // Where the picture goes: the source is scaled to width × height and its top-left pixel lands at
  // (x, y) of the destination; parts outside the destination are cut off, destination pixels the
  // picture does not cover are black. Without a placement the source fills the destination.
  // For the 4:2:2 destinations ('2vuy', 'v210') x is taken down to an even column.
  struct Placement {
    int32_t width = 0;
    int32_t height = 0;
    int32_t x = 0;
    int32_t y = 0;
  };

  PixelTransferSession();
  ~PixelTransferSession();
  PixelTransferSession(const PixelTransferSession&) = delete;
  PixelTransferSession& operator=(const PixelTransferSession&) = delete;

  void setPlacement(std::optional<Placement> placement);
  const std::optional<Placement>& placement() const;

  // 0, or a negative error (unsupported format, sizes that cannot be scaled).
  int transferImage(const PixelBuffer& source, PixelBuffer& destination);
  int transferFrame(const AVFrame& source, PixelBuffer& destination);

  // Video black in the buffer's format (opaque black for the RGB formats).
  static void fillBlack(PixelBuffer& buffer);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
