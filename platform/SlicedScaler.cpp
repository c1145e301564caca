/*
 * Scales pictures with libswscale, cutting the destination into bands that run in parallel on a
 * RowBands pool. configure() makes one context per band for a geometry and has to succeed before
 * scale() can work. scaleBands() then calls the single context directly, or points two reusable
 * frames at the caller's planes and lets each band write its own rows. The contexts and frames are
 * shared state of the object, so its calls must not overlap.
 */
#include "SlicedScaler.h"

#include <algorithm>
#include <atomic>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace {

AVFrame* makeWrapper() {
  AVFrame* frame = av_frame_alloc();
  if (!frame) return nullptr;
  // The one-byte buffer holds no pixels. It makes the frame count as reference counted, so that
  // sws_frame_start() neither copies the source nor allocates planes for the destination.
  frame->buf[0] = av_buffer_alloc(1);
  if (!frame->buf[0]) av_frame_free(&frame);
  return frame;
}

// The frame only borrows these planes: they must stay valid while the bands run, and freeing the
// frame does not free them.
void point(AVFrame& frame, AVPixelFormat format, int width, int height, const uint8_t* const data[4],
           const int stride[4]) {
  frame.format = format;
  frame.width = width;
  frame.height = height;
  for (int i = 0; i < 4; ++i) {
    frame.data[i] = const_cast<uint8_t*>(data[i]);
    frame.linesize[i] = stride[i];
  }
}

}  // namespace

SlicedScaler::SlicedScaler(RowBands& rowBands, int32_t maximumBands)
    : rowBands_(rowBands), maximumBands_(maximumBands) {}

SlicedScaler::~SlicedScaler() {
  release();
  av_frame_free(&sourceFrame_);
  av_frame_free(&destinationFrame_);
}

void SlicedScaler::setMaximumBands(int32_t maximumBands) {
  if (maximumBands == maximumBands_) return;
  maximumBands_ = maximumBands;
  // Scaling fails with EINVAL from here until configure() has made new contexts.
  release();
}

void SlicedScaler::release() {
  for (SwsContext* scaler : scalers_) sws_freeContext(scaler);
  scalers_.clear();
  // The frames are kept, since they do not depend on the geometry.
  geometry_ = {};
}

bool SlicedScaler::configure(const Geometry& geometry, bool* remade) {
  if (remade) *remade = false;
  if (!scalers_.empty() && geometry == geometry_) return true;
  release();
  // Set even if a later step fails, because the old contexts are gone along with their colour
  // settings.
  if (remade) *remade = true;
  if (!sourceFrame_) sourceFrame_ = makeWrapper();
  if (!destinationFrame_) destinationFrame_ = makeWrapper();
  if (!sourceFrame_ || !destinationFrame_) return false;
  if (!sws_isSupportedInput(geometry.sourceFormat) || !sws_isSupportedOutput(geometry.destinationFormat) ||
      geometry.sourceWidth <= 0 || geometry.sourceHeight <= 0 || geometry.destinationWidth <= 0 ||
      geometry.destinationHeight <= 0) {
    return false;
  }

  auto make = [&geometry] {
    return sws_getContext(geometry.sourceWidth, geometry.sourceHeight, geometry.sourceFormat,
                          geometry.destinationWidth, geometry.destinationHeight, geometry.destinationFormat,
                          geometry.flags, nullptr, nullptr, nullptr);
  };
  SwsContext* first = make();
  if (!first) return false;
  scalers_.push_back(first);
  // Bands start and end on rows the scaler can cut at; a picture whose height is not such a row
  // goes in one piece.
  alignment_ = int32_t(std::max(1u, sws_receive_slice_alignment(first)));
  int32_t bands = maximumBands_ > 0 ? maximumBands_ : rowBands_.concurrency();
  // Small pictures get fewer bands, down to one, so that a band is worth its overhead.
  bands = std::min(bands, std::max(1, geometry.destinationHeight / kMinimumBandHeight));
  if (geometry.destinationHeight % alignment_ != 0) bands = 1;
  // Aligning can lower the count: 20 rows in 8 bands with alignment 4 give bands of 4 rows, so 5
  // of them. Asking RowBands keeps the number of contexts in step with its cut.
  bands = std::max(1, RowBands::bandCount(geometry.destinationHeight, bands, alignment_));
  while (int32_t(scalers_.size()) < bands) {
    SwsContext* scaler = make();
    if (!scaler) {
      // Drops the contexts already made, so a partial set cannot pass for a configured scaler.
      release();
      return false;
    }
    scalers_.push_back(scaler);
  }
  geometry_ = geometry;
  return true;
}

// Reaches only the contexts that exist now; it has to be called again whenever configure() reports
// them remade.
void SlicedScaler::setColorspaceDetails(const int inverseTable[4], int sourceRange, const int table[4],
                                        int destinationRange, int brightness, int contrast, int saturation) {
  for (SwsContext* scaler : scalers_) {
    sws_setColorspaceDetails(scaler, inverseTable, sourceRange, table, destinationRange, brightness, contrast,
                             saturation);
  }
}

int SlicedScaler::scale(const uint8_t* const source[4], const int sourceStride[4], uint8_t* const destination[4],
                        const int destinationStride[4]) {
  return scaleBands(source, sourceStride, destination, destinationStride, nullptr);
}

int SlicedScaler::scale(const uint8_t* const source[4], const int sourceStride[4], uint8_t* const destination[4],
                        const int destinationStride[4], RowsDone rowsDone) {
  return scaleBands(source, sourceStride, destination, destinationStride, &rowsDone);
}

int SlicedScaler::scaleBands(const uint8_t* const source[4], const int sourceStride[4],
                             uint8_t* const destination[4], const int destinationStride[4],
                             const RowsDone* rowsDone) {
  if (scalers_.empty()) return AVERROR(EINVAL);
  const int height = geometry_.destinationHeight;
  if (scalers_.size() == 1) {
    const int rows = sws_scale(scalers_[0], source, sourceStride, 0, geometry_.sourceHeight, destination,
                               destinationStride);
    if (rows < 0) return rows;
    // The whole picture is reported as one band, so the callback works alike in both paths.
    if (rowsDone) (*rowsDone)(RowBands::Band{0, 0, height});
    return 0;
  }

  point(*sourceFrame_, geometry_.sourceFormat, geometry_.sourceWidth, geometry_.sourceHeight, source, sourceStride);
  point(*destinationFrame_, geometry_.destinationFormat, geometry_.destinationWidth, height, destination,
        destinationStride);
  std::atomic<int> failure{0};
  rowBands_.run(height, bandCount(), alignment_, [&](const RowBands::Band& band) {
    // A context keeps state between start and end of a frame, so bands running at once each need
    // their own.
    SwsContext* scaler = scalers_[size_t(band.index)];
    // Every band sees the whole source and writes its own rows only.
    int result = sws_frame_start(scaler, destinationFrame_, sourceFrame_);
    if (result >= 0) result = sws_send_slice(scaler, 0, unsigned(geometry_.sourceHeight));
    if (result >= 0) result = sws_receive_slice(scaler, unsigned(band.begin), unsigned(band.end - band.begin));
    // Also called after a failure, so the context lets go of the frames and can be used for the
    // next picture.
    sws_frame_end(scaler);
    if (result < 0) {
      int none = 0;
      // Only the first error is kept, as the exchange works just while the value is 0. Other bands
      // still run, so part of the destination may be written when an error is returned.
      failure.compare_exchange_strong(none, result);
      return;
    }
    // Runs on whichever thread did the band, possibly at once with others and in no fixed order.
    if (rowsDone) (*rowsDone)(band);
  });
  return failure.load();
}
