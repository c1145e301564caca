#pragma once

#include "RowBands.h"

#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

struct AVBufferRef;
struct AVFrame;
struct SwsContext;

// libswscale over bands of destination rows that run at once on RowBands, one scaler per band.
// Each band reads whatever source rows its rows need and dithers by destination row, so the
// picture is the one a single scaler gives for the whole of it, however it is cut.
class SlicedScaler {
 public:
  struct Geometry {
    int sourceWidth = 0;
    int sourceHeight = 0;
    AVPixelFormat sourceFormat = AV_PIX_FMT_NONE;
    int destinationWidth = 0;
    int destinationHeight = 0;
    AVPixelFormat destinationFormat = AV_PIX_FMT_NONE;
    int flags = 0;  // SWS_*
    bool operator==(const Geometry&) const = default;
  };

  // Called in a band's task once its destination rows [begin, end) are written.
  using RowsDone = RowBands::Job;

  // At most `maximumBands` bands (0: as many as the pool has threads), none under
  // kMinimumBandHeight rows but one.
  explicit SlicedScaler(RowBands& rowBands = RowBands::shared(), int32_t maximumBands = 0);
  ~SlicedScaler();
  SlicedScaler(const SlicedScaler&) = delete;
  SlicedScaler& operator=(const SlicedScaler&) = delete;

  static constexpr int32_t kMinimumBandHeight = 16;

  // The most bands from the next configure() on (0: as many as the pool has threads).
  void setMaximumBands(int32_t maximumBands);
  int32_t maximumBands() const { return maximumBands_; }

  // Makes the scalers for a geometry, or keeps those made for it; false when libswscale has no
  // scaler for it. `remade`, when given, tells whether new scalers were made (they have the
  // default colour details).
  bool configure(const Geometry& geometry, bool* remade = nullptr);
  const Geometry& geometry() const { return geometry_; }
  int32_t bandCount() const { return int32_t(scalers_.size()); }
  // The rows bands start at are multiples of this; a picture of another height is one band.
  int32_t alignment() const { return alignment_; }

  // sws_setColorspaceDetails for every band's scaler.
  void setColorspaceDetails(const int inverseTable[4], int sourceRange, const int table[4], int destinationRange,
                            int brightness, int contrast, int saturation);

  // The whole source into the destination (planes and strides as for sws_scale); 0 or a
  // negative error. `rowsDone`, when given, runs for each band after its rows are written.
  int scale(const uint8_t* const source[4], const int sourceStride[4], uint8_t* const destination[4],
            const int destinationStride[4]);
  int scale(const uint8_t* const source[4], const int sourceStride[4], uint8_t* const destination[4],
            const int destinationStride[4], RowsDone rowsDone);

 private:
  int scaleBands(const uint8_t* const source[4], const int sourceStride[4], uint8_t* const destination[4],
                 const int destinationStride[4], const RowsDone* rowsDone);
  void release();

  RowBands& rowBands_;
  int32_t maximumBands_;
  Geometry geometry_;
  int32_t alignment_ = 1;
  std::vector<SwsContext*> scalers_;
  // Frames that only point at the caller's planes, for libswscale's slice calls; they carry a
  // one-byte buffer of ours so that referencing them copies no picture.
  AVFrame* sourceFrame_ = nullptr;
  AVFrame* destinationFrame_ = nullptr;
  AVBufferRef* placeholder_ = nullptr;
};
