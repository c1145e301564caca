#pragma once

#include "PixelBuffer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct AVFrame;

// Scales, places and converts pictures into a pixel buffer of any supported format ('2vuy',
// 'v210', 'BGRA', 32-bit ARGB, 'RGBA'), from pixel buffers or from decoded FFmpeg frames.
// Rows are copied one by one; nothing is read or written outside either buffer.
//
// Scaling is bilinear (libswscale), set up for each call from that call's source size and format.
// YUV and RGB convert with BT.709 above 1024 × 576 and BT.601 otherwise (a frame's own colour
// matrix and range when it states them); YUV is video range, RGB full range with opaque alpha.
// 'v210' is packed and unpacked by V210.h from 10-bit 4:2:2. '2vuy' of the source's size from
// video-range 8-bit or 10-bit 4:2:2, 12-bit 4:4:4 or 8-bit 4:2:0 is packed here directly, byte for byte
// as libswscale would make it.
//
// A transfer is cut into bands of rows that run at once on the row-band workers (RowBands);
// however it is cut, the picture is the same.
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

  class Pipeline;

  PixelTransferSession();
  ~PixelTransferSession();
  PixelTransferSession(const PixelTransferSession&) = delete;
  PixelTransferSession& operator=(const PixelTransferSession&) = delete;

  void setPlacement(std::optional<Placement> placement);
  const std::optional<Placement>& placement() const;

  // The most bands one transfer is cut into: 0 (the default) as many as there are threads, 1 none.
  void setMaximumBands(int32_t maximumBands);

  // 0, or a negative error (unsupported format, sizes that cannot be scaled).
  int transferImage(const PixelBuffer& source, PixelBuffer& destination);
  int transferFrame(const AVFrame& source, PixelBuffer& destination);

  // Video black in the buffer's format (opaque black for the RGB formats).
  static void fillBlack(PixelBuffer& buffer);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Transfers of decoded frames that run on the row-band workers while the caller goes on: up to
// `depth` at once, each whole on one worker with a session of its own, taken back oldest first.
// Used from one thread.
class PixelTransferSession::Pipeline {
 public:
  explicit Pipeline(int32_t depth);
  // Waits for the transfers still running.
  ~Pipeline();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  int32_t depth() const { return int32_t(slots_.size()); }
  // Transfers started and not taken back.
  int32_t count() const { return count_; }
  bool isFull() const { return count_ == depth(); }

  // The placement of every transfer started from now on.
  void setPlacement(const std::optional<Placement>& placement);
  // The session that the next transfer runs on, free until start(): its placement can be changed.
  PixelTransferSession& nextSession();

  // Starts the transfer of `frame` (its buffers referenced, not copied) into `destination`, which
  // is locked while the transfer runs.
  // A negative error, and nothing started, when the pipeline is full or the frame has no buffers.
  int start(const AVFrame& frame, std::shared_ptr<PixelBuffer> destination);
  // Whether the oldest transfer has ended (takeOldest() then does not wait); false when none runs.
  bool isOldestDone() const;
  // Waits for the oldest transfer: its result, and its destination when it succeeded.
  int takeOldest(std::shared_ptr<PixelBuffer>& destination);
  // Waits for every transfer and forgets them.
  void clear();

 private:
  struct Slot;
  std::vector<std::unique_ptr<Slot>> slots_;
  int32_t first_ = 0;  // the oldest transfer's slot
  int32_t count_ = 0;
};
