#include "PixelTransferSession.h"

#include "RowBands.h"
#include "SlicedScaler.h"
#include "UYVY.h"
#include "V210.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

extern "C" {
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int kScaleFlags = SWS_BILINEAR;

// Planes of a picture: read-only for sources, written for targets.
template <typename Byte>
struct Planes {
  AVPixelFormat format = AV_PIX_FMT_NONE;
  int width = 0;
  int height = 0;
  Byte* data[4] = {};
  int linesize[4] = {};
};
using SourcePlanes = Planes<const uint8_t>;
using TargetPlanes = Planes<uint8_t>;

// Memory for planes of one format and size, reallocated only when either changes.
class Scratch {
 public:
  Scratch() = default;
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() { release(); }

  bool ensure(AVPixelFormat format, int width, int height) {
    if (data_[0] && format == format_ && width == width_ && height == height_) return true;
    release();
    if (av_image_alloc(data_, linesize_, width, height, format, 64) < 0) {
      data_[0] = nullptr;
      return false;
    }
    format_ = format;
    width_ = width;
    height_ = height;
    return true;
  }
  TargetPlanes planes() const {
    TargetPlanes planes;
    planes.format = format_;
    planes.width = width_;
    planes.height = height_;
    for (int i = 0; i < 4; ++i) {
      planes.data[i] = data_[i];
      planes.linesize[i] = linesize_[i];
    }
    return planes;
  }

 private:
  void release() {
    if (data_[0]) av_freep(&data_[0]);
    for (auto& plane : data_) plane = nullptr;
  }
  uint8_t* data_[4] = {};
  int linesize_[4] = {};
  AVPixelFormat format_ = AV_PIX_FMT_NONE;
  int width_ = 0;
  int height_ = 0;
};

// The format libswscale writes for a destination buffer ('v210' is packed afterwards from 4:2:2 10-bit).
AVPixelFormat workingFormat(uint32_t pixelFormat) {
  switch (pixelFormat) {
    case kPixelFormat_422YpCbCr8:
      return AV_PIX_FMT_UYVY422;
    case kPixelFormat_422YpCbCr10:
      return AV_PIX_FMT_YUV422P10LE;
    case kPixelFormat_32BGRA:
      return AV_PIX_FMT_BGRA;
    case kPixelFormat_32ARGB:
      return AV_PIX_FMT_ARGB;
    case kPixelFormat_32RGBA:
      return AV_PIX_FMT_RGBA;
    default:
      return AV_PIX_FMT_NONE;
  }
}

bool isYUV(AVPixelFormat format) {
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  return desc && !(desc->flags & AV_PIX_FMT_FLAG_RGB) && desc->nb_components >= 2;
}

bool isFullRangeFormat(AVPixelFormat format) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
      return true;
    default:
      return false;
  }
}

// BT.709 for high-definition sizes, BT.601 below.
int matrixForSize(int width, int height) { return (width > 1024 || height > 576) ? SWS_CS_ITU709 : SWS_CS_ITU601; }

// Moves a source's planes to start at pixel (x, y); false when the format cannot start there
// exactly (a column inside a chroma sample, bit-packed or paletted pixels).
bool cropSource(SourcePlanes& source, int x, int y) {
  if (x == 0 && y == 0) return true;
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(source.format);
  if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PAL |
                               AV_PIX_FMT_FLAG_BAYER))) {
    return false;
  }
  if (x % (1 << desc->log2_chroma_w) != 0 || y % (1 << desc->log2_chroma_h) != 0) return false;
  for (int plane = 0; plane < 4 && source.data[plane]; ++plane) {
    const AVComponentDescriptor* component = nullptr;
    for (int c = 0; c < desc->nb_components; ++c) {
      if (desc->comp[c].plane == plane) {
        component = &desc->comp[c];
        break;
      }
    }
    if (!component) return false;
    const bool chroma = plane == 1 || plane == 2;
    const int shiftX = chroma ? desc->log2_chroma_w : 0;
    const int shiftY = chroma ? desc->log2_chroma_h : 0;
    source.data[plane] += ptrdiff_t(y >> shiftY) * source.linesize[plane] + ptrdiff_t(x >> shiftX) * component->step;
  }
  return true;
}

// A window of a target starting at (x, y); x is even for the 4:2:2 formats.
TargetPlanes window(const TargetPlanes& target, int x, int y, int width, int height) {
  TargetPlanes view = target;
  view.width = width;
  view.height = height;
  switch (target.format) {
    case AV_PIX_FMT_UYVY422:
      view.data[0] += ptrdiff_t(y) * target.linesize[0] + ptrdiff_t(x) * 2;
      break;
    case AV_PIX_FMT_YUV422P10LE:
      view.data[0] += ptrdiff_t(y) * target.linesize[0] + ptrdiff_t(x) * 2;
      view.data[1] += ptrdiff_t(y) * target.linesize[1] + ptrdiff_t(x / 2) * 2;
      view.data[2] += ptrdiff_t(y) * target.linesize[2] + ptrdiff_t(x / 2) * 2;
      break;
    default:
      view.data[0] += ptrdiff_t(y) * target.linesize[0] + ptrdiff_t(x) * 4;
      break;
  }
  return view;
}

// Video black (opaque black for RGB) in columns [x0, x1) of rows [y0, y1). x0 is even for the
// 4:2:2 formats or else starts inside a pair whose chroma belongs to the pixel before it: then only
// the luma of x0 is blackened. A pair that x1 cuts is blackened whole.
void fillBlackRect(const TargetPlanes& target, int x0, int x1, int y0, int y1) {
  if (x0 >= x1 || y0 >= y1) return;
  for (int y = y0; y < y1; ++y) {
    switch (target.format) {
      case AV_PIX_FMT_UYVY422: {
        uint8_t* p = target.data[0] + ptrdiff_t(y) * target.linesize[0];
        if (x0 & 1) p[2 * x0 + 1] = 0x10;
        for (int pair = (x0 + 1) / 2; pair < (x1 + 1) / 2; ++pair) {
          p[4 * pair] = 0x80;
          p[4 * pair + 1] = 0x10;
          p[4 * pair + 2] = 0x80;
          p[4 * pair + 3] = 0x10;
        }
        break;
      }
      case AV_PIX_FMT_YUV422P10LE: {
        auto* luma = reinterpret_cast<uint16_t*>(target.data[0] + ptrdiff_t(y) * target.linesize[0]);
        auto* cb = reinterpret_cast<uint16_t*>(target.data[1] + ptrdiff_t(y) * target.linesize[1]);
        auto* cr = reinterpret_cast<uint16_t*>(target.data[2] + ptrdiff_t(y) * target.linesize[2]);
        std::fill(luma + x0, luma + x1, uint16_t(64));
        std::fill(cb + (x0 + 1) / 2, cb + (x1 + 1) / 2, uint16_t(512));
        std::fill(cr + (x0 + 1) / 2, cr + (x1 + 1) / 2, uint16_t(512));
        break;
      }
      default: {
        uint8_t pixel[4] = {0, 0, 0, 0};
        pixel[target.format == AV_PIX_FMT_ARGB ? 0 : 3] = 0xFF;
        uint8_t* p = target.data[0] + ptrdiff_t(y) * target.linesize[0];
        for (int x = x0; x < x1; ++x) std::memcpy(p + 4 * x, pixel, 4);
        break;
      }
    }
  }
}

// Copies columns [x, x + width) of rows [y, y + height) of `from` to (toX, toY) of `to`; both of
// the same format, x and toX even for the 4:2:2 formats.
void copyRect(const TargetPlanes& from, int x, int y, const TargetPlanes& to, int toX, int toY, int width,
              int height) {
  const TargetPlanes source = window(from, x, y, width, height);
  const TargetPlanes target = window(to, toX, toY, width, height);
  size_t bytes[3] = {};
  switch (from.format) {
    case AV_PIX_FMT_UYVY422:
      bytes[0] = size_t(width + 1) / 2 * 4;
      break;
    case AV_PIX_FMT_YUV422P10LE:
      bytes[0] = size_t(width) * 2;
      bytes[1] = bytes[2] = size_t(width + 1) / 2 * 2;
      break;
    default:
      bytes[0] = size_t(width) * 4;
      break;
  }
  for (int plane = 0; plane < 3 && bytes[plane]; ++plane) {
    for (int row = 0; row < height; ++row) {
      std::memcpy(target.data[plane] + ptrdiff_t(row) * target.linesize[plane],
                  source.data[plane] + ptrdiff_t(row) * source.linesize[plane], bytes[plane]);
    }
  }
}

// Bands of rows for whole-picture work that is not libswscale's.
constexpr int32_t kMinimumBandHeight = SlicedScaler::kMinimumBandHeight;

int32_t bandsFor(int32_t rows, int32_t maximumBands) {
  const int32_t most = maximumBands > 0 ? maximumBands : RowBands::shared().concurrency();
  return std::max(1, std::min(most, rows / kMinimumBandHeight));
}

// Rows [band.begin, band.end) of 4:2:2 planes (of 8-bit or 10-bit samples) packed into the same
// rows of a v210 picture.
template <typename Sample>
void packBand(const RowBands::Band& band, const Sample* const planes[3], const ptrdiff_t strides[3], int32_t width,
              uint8_t* destination, size_t destinationBytesPerRow) {
  const Sample* rows[3];
  for (int i = 0; i < 3; ++i) {
    rows[i] = reinterpret_cast<const Sample*>(reinterpret_cast<const uint8_t*>(planes[i]) + strides[i] * band.begin);
  }
  V210::pack(rows, strides, width, band.end - band.begin, destination + destinationBytesPerRow * size_t(band.begin),
             destinationBytesPerRow);
}

// Samples of `bits` (10 or 12) rounded to 8 bits as libswscale does at the same size:
// (v + half) >> (bits - 8), at most 255.
void roundTo8Bit(const uint16_t* in, int count, int bits, uint8_t* out) {
  const int shift = bits - 8;
  const int half = 1 << (shift - 1);
  int i = 0;
#ifdef __SSE2__
  const __m128i rounding = _mm_set1_epi16(int16_t(half));
  const __m128i count128 = _mm_cvtsi32_si128(shift);
  for (; i + 16 <= count; i += 16) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_packus_epi16(_mm_srl_epi16(_mm_adds_epu16(low, rounding), count128),
                                      _mm_srl_epi16(_mm_adds_epu16(high, rounding), count128)));
  }
#endif
  for (; i < count; ++i) out[i] = uint8_t(std::min(255, (int(in[i]) + half) >> shift));
}

// A row of 12-bit chroma (8 samples or more) taken to half its width as libswscale's bilinear
// scaler does: each sample from the four around its place, weighted 1 3 3 1 (4 3 1 at the edges).
void halveChroma12Bit(const uint16_t* in, int pairs, uint8_t* out) {
  auto eight = [](int sum) { return uint8_t(std::min(255, (std::min(sum, 32767) + 64) >> 7)); };
  auto at = [in](int x) { return int(in[x]); };
  const int last = pairs - 1;
  out[0] = eight(4 * at(0) + 3 * at(1) + at(2));
  int i = 1;
#ifdef __SSE2__
  const __m128i middle = _mm_set1_epi32(3 | (3 << 16));
  const __m128i before = _mm_set1_epi32(1);
  const __m128i after = _mm_set1_epi32(1 << 16);
  const __m128i rounding = _mm_set1_epi32(64);
  auto four = [&](int from) {
    auto load = [in](int x) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x)); };
    __m128i sum = _mm_madd_epi16(load(2 * from), middle);
    sum = _mm_add_epi32(sum, _mm_madd_epi16(load(2 * from - 1), before));
    sum = _mm_add_epi32(sum, _mm_madd_epi16(load(2 * from + 1), after));
    return _mm_srai_epi32(_mm_add_epi32(sum, rounding), 7);
  };
  for (; i + 9 <= pairs; i += 8) {
    const __m128i words = _mm_packs_epi32(four(i), four(i + 4));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(words, words));
  }
#endif
  for (; i < last; ++i) out[i] = eight(at(2 * i - 1) + 3 * at(2 * i) + 3 * at(2 * i + 1) + at(2 * i + 2));
  out[last] = eight(at(2 * last - 1) + 3 * at(2 * last) + 4 * at(2 * last + 1));
}

// The rounded mean of two rows of 8-bit samples.
void averageRows(const uint8_t* a, const uint8_t* b, int count, uint8_t* out) {
  int i = 0;
#ifdef __SSE2__
  for (; i + 16 <= count; i += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_avg_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i))));
  }
#endif
  for (; i < count; ++i) out[i] = uint8_t((a[i] + b[i] + 1) >> 1);
}

// Rows [band.begin, band.end) of a '2vuy' picture from planar 10-bit 4:2:2 or 12-bit 4:4:4
// samples of its size (an alpha plane is left out).
void uyvyBandFromDeep(const RowBands::Band& band, const SourcePlanes& source, uint8_t* destination,
                      size_t destinationBytesPerRow) {
  const bool full = source.format != AV_PIX_FMT_YUV422P10LE;
  const int bits = full ? 12 : 10;
  const int pairs = source.width / 2;
  std::vector<uint8_t> rows(size_t(source.width) * 2);
  uint8_t* luma = rows.data();
  uint8_t* chroma[2] = {luma + source.width, luma + source.width + pairs};
  for (int y = band.begin; y < band.end; ++y) {
    auto row = [&](int plane) {
      return reinterpret_cast<const uint16_t*>(source.data[plane] + ptrdiff_t(y) * source.linesize[plane]);
    };
    roundTo8Bit(row(0), source.width, bits, luma);
    for (int plane = 1; plane < 3; ++plane) {
      if (full) {
        halveChroma12Bit(row(plane), pairs, chroma[plane - 1]);
      } else {
        roundTo8Bit(row(plane), pairs, bits, chroma[plane - 1]);
      }
    }
    UYVY::packRow(luma, chroma[0], chroma[1], pairs, destination + destinationBytesPerRow * size_t(y));
  }
}

// Rows [band.begin, band.end) of a '2vuy' picture from 8-bit 4:2:2 of its size: the samples as
// they are, interleaved.
void uyvyBandFrom422(const RowBands::Band& band, const SourcePlanes& source, uint8_t* destination,
                     size_t destinationBytesPerRow) {
  const int pairs = source.width / 2;
  for (int y = band.begin; y < band.end; ++y) {
    UYVY::packRow(source.data[0] + ptrdiff_t(y) * source.linesize[0], source.data[1] + ptrdiff_t(y) * source.linesize[1],
                source.data[2] + ptrdiff_t(y) * source.linesize[2], pairs,
                destination + destinationBytesPerRow * size_t(y));
  }
}

// Rows [band.begin, band.end) of a '2vuy' picture from 8-bit 4:2:0 of its size, as libswscale's
// bilinear scaler makes them: luma as it is; a row's chroma is the chroma row a quarter of a row
// above it, or the rounded mean of the two rows around it where it lies three quarters of the way
// between them (the first row takes row 0, the last the mean of the last two).
void uyvyBandFrom420(const RowBands::Band& band, const SourcePlanes& source, uint8_t* destination,
                     size_t destinationBytesPerRow) {
  const int pairs = source.width / 2;
  const int last = source.height - 1;
  std::vector<uint8_t> means(size_t(pairs) * 2);
  for (int y = band.begin; y < band.end; ++y) {
    const bool mean = y == last || (y > 0 && y % 2 == 0);
    const int first = mean ? y / 2 - 1 : y / 2;
    const uint8_t* cb = source.data[1] + ptrdiff_t(first) * source.linesize[1];
    const uint8_t* cr = source.data[2] + ptrdiff_t(first) * source.linesize[2];
    if (mean) {
      uint8_t* cbMean = means.data();
      uint8_t* crMean = cbMean + pairs;
      averageRows(cb, cb + source.linesize[1], pairs, cbMean);
      averageRows(cr, cr + source.linesize[2], pairs, crMean);
      cb = cbMean;
      cr = crMean;
    }
    UYVY::packRow(source.data[0] + ptrdiff_t(y) * source.linesize[0], cb, cr, pairs,
                destination + destinationBytesPerRow * size_t(y));
  }
}

// One row of video black in v210.
std::vector<uint8_t> blackV210Row(int32_t width) {
  std::vector<uint8_t> row(V210::bytesPerRow(width));
  std::vector<uint16_t> luma(static_cast<size_t>(width), 64), chroma(static_cast<size_t>(width + 1) / 2, 512);
  V210::packRow(luma.data(), chroma.data(), chroma.data(), width, row.data());
  return row;
}

}  // namespace

struct PixelTransferSession::Impl {
  std::optional<Placement> placement;
  int32_t maximumBands = 0;
  SlicedScaler scaler;
  // The scaler's geometry and colour set-up; while it stays the same the cached scaler is kept.
  struct ColourKey {
    int sourceWidth = 0, sourceHeight = 0, sourceFormat = -1;
    int targetWidth = 0, targetHeight = 0, targetFormat = -1;
    int matrix = -1;
    int sourceRange = -1;
    bool operator==(const ColourKey&) const = default;
  } colourKey;
  Scratch sourceScratch;        // a 'v210' source unpacked
  Scratch destinationScratch;   // a 'v210' destination before packing
  Scratch intermediate;         // a scaled picture that the destination shows only in part

  // YUV matrices (SWS_CS_*) of both sides and the source's range (1 full, 0 video).
  struct Colour {
    int sourceMatrix;
    int sourceRange;
    int destinationMatrix = -1;
  };
  // `rowsDone`, when given, runs for each band of the target's rows once they are written.
  int scale(const SourcePlanes& source, const TargetPlanes& target, const Colour& colour,
            const RowBands::Job* rowsDone = nullptr);

  template <typename Job>
  void inBands(int32_t rows, Job&& job) {
    RowBands::shared().run(rows, bandsFor(rows, maximumBands), 1, job);
  }
  // A 'v210' picture of `height` rows from 4:2:2 planes.
  template <typename Sample>
  void packPicture(const Sample* const planes[3], const ptrdiff_t strides[3], int32_t width, int32_t height,
                   uint8_t* destination, size_t destinationBytesPerRow) {
    inBands(height, [&](const RowBands::Band& band) {
      packBand(band, planes, strides, width, destination, destinationBytesPerRow);
    });
  }
  int transfer(SourcePlanes source, PixelBuffer& destination, Colour colour);
};

int PixelTransferSession::Impl::scale(const SourcePlanes& source, const TargetPlanes& target, const Colour& colour,
                                      const RowBands::Job* rowsDone) {
  if (source.format == target.format && source.width == target.width && source.height == target.height &&
      !isFullRangeFormat(source.format)) {
    // Row by row: libswscale's own copy moves whole strides, past a window's last row. The target
    // formats have no vertically subsampled planes.
    int bytes[4] = {};
    if (av_image_fill_linesizes(bytes, source.format, source.width) < 0) return AVERROR(EINVAL);
    inBands(source.height, [&](const RowBands::Band& band) {
      for (int plane = 0; plane < 4 && bytes[plane] > 0; ++plane) {
        av_image_copy_plane(target.data[plane] + ptrdiff_t(band.begin) * target.linesize[plane], target.linesize[plane],
                            source.data[plane] + ptrdiff_t(band.begin) * source.linesize[plane], source.linesize[plane],
                            bytes[plane], band.end - band.begin);
      }
      if (rowsDone) (*rowsDone)(band);
    });
    return 0;
  }
  bool remade = false;
  if (!scaler.configure(SlicedScaler::Geometry{source.width, source.height, source.format, target.width,
                                                target.height, target.format, kScaleFlags},
                        &remade)) {
    colourKey = {};
    return AVERROR(EINVAL);
  }
  if (remade) colourKey = {};
  // Only one side's matrix matters to a conversion between YUV and RGB; between two YUV formats
  // only the ranges do.
  const int matrix = isYUV(source.format) ? colour.sourceMatrix : colour.destinationMatrix;
  const ColourKey key{source.width, source.height, source.format, target.width, target.height, target.format,
                      matrix,       colour.sourceRange};
  if (!(key == colourKey)) {
    const int* coefficients = sws_getCoefficients(matrix);
    scaler.setColorspaceDetails(coefficients, colour.sourceRange, coefficients, 0, 0, 1 << 16, 1 << 16);
    colourKey = key;
  }
  return rowsDone ? scaler.scale(source.data, source.linesize, target.data, target.linesize, *rowsDone)
                  : scaler.scale(source.data, source.linesize, target.data, target.linesize);
}

int PixelTransferSession::Impl::transfer(SourcePlanes source, PixelBuffer& destination, Colour colour) {
  const AVPixelFormat format = workingFormat(destination.pixelFormat());
  if (format == AV_PIX_FMT_NONE || source.width <= 0 || source.height <= 0 || !destination.baseAddress()) {
    return AVERROR(EINVAL);
  }
  if (!sws_isSupportedInput(source.format)) return AVERROR(ENOSYS);
  const int width = destination.width();
  const int height = destination.height();
  colour.destinationMatrix = matrixForSize(width, height);
  if (destination.bytesPerRow() > size_t(std::numeric_limits<int>::max())) return AVERROR(EINVAL);

  Placement place = placement.value_or(Placement{width, height, 0, 0});
  if (place.width <= 0 || place.height <= 0 || place.width > PixelBuffer::kMaximumDimension ||
      place.height > PixelBuffer::kMaximumDimension) {
    return AVERROR(EINVAL);
  }
  const bool yuv422 = format == AV_PIX_FMT_UYVY422 || format == AV_PIX_FMT_YUV422P10LE;
  if (yuv422) place.x -= place.x & 1;  // a 4:2:2 picture starts on a pair

  // The part of the destination that the placed picture covers.
  const int64_t right = int64_t(place.x) + place.width;
  const int64_t bottom = int64_t(place.y) + place.height;
  const int x0 = std::max(0, place.x);
  const int y0 = std::max(0, place.y);
  const int x1 = int(std::min<int64_t>(width, right));
  const int y1 = int(std::min<int64_t>(height, bottom));
  const bool scaled = place.width != source.width || place.height != source.height;

  // 4:2:2 at its size across whole 'v210' rows: packed straight from the source's planes, 10-bit
  // as it is and video-range 8-bit as libswscale would make it 10-bit (four times the value).
  SourcePlanes rows = source;
  const bool packable = source.format == AV_PIX_FMT_YUV422P10LE ||
                        (source.format == AV_PIX_FMT_YUV422P && colour.sourceRange == 0);
  if (format == AV_PIX_FMT_YUV422P10LE && packable && !scaled && x0 == 0 && x1 == width && y0 < y1 &&
      cropSource(rows, x0 - place.x, y0 - place.y)) {
    const ptrdiff_t strides[3] = {rows.linesize[0], rows.linesize[1], rows.linesize[2]};
    if (source.format == AV_PIX_FMT_YUV422P) {
      const uint8_t* planes[3] = {rows.data[0], rows.data[1], rows.data[2]};
      packPicture(planes, strides, width, y1 - y0, destination.row(y0), destination.bytesPerRow());
    } else {
      const uint16_t* planes[3] = {reinterpret_cast<const uint16_t*>(rows.data[0]),
                                   reinterpret_cast<const uint16_t*>(rows.data[1]),
                                   reinterpret_cast<const uint16_t*>(rows.data[2])};
      packPicture(planes, strides, width, y1 - y0, destination.row(y0), destination.bytesPerRow());
    }
    if (y0 > 0 || y1 < height) {
      const std::vector<uint8_t> black = blackV210Row(width);
      for (int y = 0; y < height; ++y) {
        if (y < y0 || y >= y1) std::memcpy(destination.row(y), black.data(), black.size());
      }
    }
    return 0;
  }

  // Video-range 8-bit or 10-bit 4:2:2, 12-bit 4:4:4 or 8-bit 4:2:0 filling a '2vuy' picture of its
  // size: packed straight from the planes instead of through libswscale.
  const bool fills = !scaled && place.x == 0 && place.y == 0 && source.width == width && source.height == height;
  if (format == AV_PIX_FMT_UYVY422 && fills && colour.sourceRange == 0 && width % 2 == 0) {
    uint8_t* base = destination.baseAddress();
    const size_t bytesPerRow = destination.bytesPerRow();
    // Below 8 columns libswscale's 4:4:4 chroma filter is another.
    const bool full = source.format == AV_PIX_FMT_YUV444P12LE || source.format == AV_PIX_FMT_YUVA444P12LE;
    if (source.format == AV_PIX_FMT_YUV422P10LE || (full && width >= 8)) {
      inBands(height, [&](const RowBands::Band& band) { uyvyBandFromDeep(band, source, base, bytesPerRow); });
      return 0;
    }
    if (source.format == AV_PIX_FMT_YUV422P) {
      inBands(height, [&](const RowBands::Band& band) { uyvyBandFrom422(band, source, base, bytesPerRow); });
      return 0;
    }
    // Below 8 rows libswscale's chroma filter is another.
    if (source.format == AV_PIX_FMT_YUV420P && height % 2 == 0 && height >= 8) {
      inBands(height, [&](const RowBands::Band& band) { uyvyBandFrom420(band, source, base, bytesPerRow); });
      return 0;
    }
  }

  TargetPlanes target;
  if (format == AV_PIX_FMT_YUV422P10LE) {
    if (!destinationScratch.ensure(format, width, height)) return AVERROR(ENOMEM);
    target = destinationScratch.planes();
  } else {
    target.format = format;
    target.width = width;
    target.height = height;
    target.data[0] = destination.baseAddress();
    target.linesize[0] = int(destination.bytesPerRow());
  }

  int result = 0;
  if (x0 < x1 && y0 < y1) {
    const bool scaledX = place.width != source.width;
    const bool scaledY = place.height != source.height;
    const bool clippedX = x0 != place.x || x1 != right;
    const bool clippedY = y0 != place.y || y1 != bottom;
    SourcePlanes cropped = source;
    bool direct = !(scaledX && clippedX) && !(scaledY && clippedY);
    if (direct) {
      // An axis kept at its size is clipped by starting the source later and reading less of it.
      direct = cropSource(cropped, scaledX ? 0 : x0 - place.x, scaledY ? 0 : y0 - place.y);
      if (!scaledX) cropped.width = x1 - x0;
      if (!scaledY) cropped.height = y1 - y0;
    }
    const uint16_t* targetPlanes[3] = {reinterpret_cast<const uint16_t*>(target.data[0]),
                                       reinterpret_cast<const uint16_t*>(target.data[1]),
                                       reinterpret_cast<const uint16_t*>(target.data[2])};
    const ptrdiff_t targetStrides[3] = {target.linesize[0], target.linesize[1], target.linesize[2]};
    if (direct && format == AV_PIX_FMT_YUV422P10LE && x0 == 0 && y0 == 0 && x1 == width && y1 == height) {
      // The picture covers the destination: each band is packed as soon as it is scaled.
      auto packRows = [&](const RowBands::Band& band) {
        packBand(band, targetPlanes, targetStrides, width, destination.baseAddress(), destination.bytesPerRow());
      };
      const RowBands::Job pack = packRows;
      return scale(cropped, target, colour, &pack);
    }
    if (direct) {
      result = scale(cropped, window(target, x0, y0, x1 - x0, y1 - y0), colour);
    } else {
      // Scaled and clipped on one axis: scale it whole aside and show the visible part.
      if (!intermediate.ensure(format, place.width, place.height)) return AVERROR(ENOMEM);
      const TargetPlanes whole = intermediate.planes();
      result = scale(source, whole, colour);
      if (result == 0) copyRect(whole, x0 - place.x, y0 - place.y, target, x0, y0, x1 - x0, y1 - y0);
    }
    if (result < 0) return result;
    // Black around the picture, after it: a picture of odd width writes the whole of its last pair.
    fillBlackRect(target, 0, width, 0, y0);
    fillBlackRect(target, 0, width, y1, height);
    fillBlackRect(target, 0, x0, y0, y1);
    fillBlackRect(target, x1, width, y0, y1);
  } else {
    fillBlackRect(target, 0, width, 0, height);
  }
  if (result < 0) return result;

  if (format == AV_PIX_FMT_YUV422P10LE) {
    const uint16_t* planes[3] = {reinterpret_cast<const uint16_t*>(target.data[0]),
                                 reinterpret_cast<const uint16_t*>(target.data[1]),
                                 reinterpret_cast<const uint16_t*>(target.data[2])};
    const ptrdiff_t strides[3] = {target.linesize[0], target.linesize[1], target.linesize[2]};
    packPicture(planes, strides, width, height, destination.baseAddress(), destination.bytesPerRow());
  }
  return 0;
}

PixelTransferSession::PixelTransferSession() : impl_(std::make_unique<Impl>()) {}
PixelTransferSession::~PixelTransferSession() = default;

void PixelTransferSession::setPlacement(std::optional<Placement> placement) { impl_->placement = placement; }
const std::optional<PixelTransferSession::Placement>& PixelTransferSession::placement() const {
  return impl_->placement;
}

void PixelTransferSession::setMaximumBands(int32_t maximumBands) {
  impl_->maximumBands = std::max(0, maximumBands);
  impl_->scaler.setMaximumBands(impl_->maximumBands);
}

int PixelTransferSession::transferImage(const PixelBuffer& source, PixelBuffer& destination) {
  SourcePlanes planes;
  planes.width = source.width();
  planes.height = source.height();
  if (!source.baseAddress() || source.bytesPerRow() > size_t(std::numeric_limits<int>::max())) {
    return AVERROR(EINVAL);
  }
  if (source.pixelFormat() == kPixelFormat_422YpCbCr10) {
    if (!impl_->sourceScratch.ensure(AV_PIX_FMT_YUV422P10LE, planes.width, planes.height)) return AVERROR(ENOMEM);
    const TargetPlanes unpacked = impl_->sourceScratch.planes();
    uint16_t* outPlanes[3] = {reinterpret_cast<uint16_t*>(unpacked.data[0]),
                              reinterpret_cast<uint16_t*>(unpacked.data[1]),
                              reinterpret_cast<uint16_t*>(unpacked.data[2])};
    const ptrdiff_t strides[3] = {unpacked.linesize[0], unpacked.linesize[1], unpacked.linesize[2]};
    impl_->inBands(planes.height, [&](const RowBands::Band& band) {
      uint16_t* rows[3];
      for (int i = 0; i < 3; ++i) {
        rows[i] = reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(outPlanes[i]) + strides[i] * band.begin);
      }
      V210::unpack(source.row(band.begin), source.bytesPerRow(), planes.width, band.end - band.begin, rows, strides);
    });
    planes.format = AV_PIX_FMT_YUV422P10LE;
    for (int i = 0; i < 3; ++i) {
      planes.data[i] = unpacked.data[i];
      planes.linesize[i] = unpacked.linesize[i];
    }
  } else {
    planes.format = workingFormat(source.pixelFormat());
    if (planes.format == AV_PIX_FMT_NONE) return AVERROR(EINVAL);
    planes.data[0] = source.baseAddress();
    planes.linesize[0] = int(source.bytesPerRow());
  }
  return impl_->transfer(planes, destination, Impl::Colour{matrixForSize(planes.width, planes.height), 0});
}

int PixelTransferSession::transferFrame(const AVFrame& source, PixelBuffer& destination) {
  SourcePlanes planes;
  planes.format = AVPixelFormat(source.format);
  planes.width = source.width;
  planes.height = source.height;
  if (!source.data[0]) return AVERROR(EINVAL);
  for (int i = 0; i < 4; ++i) {
    planes.data[i] = source.data[i];
    planes.linesize[i] = source.linesize[i];
  }
  const int matrix = (source.colorspace > AVCOL_SPC_RGB && source.colorspace <= AVCOL_SPC_BT2020_CL &&
                      source.colorspace != AVCOL_SPC_UNSPECIFIED && source.colorspace != AVCOL_SPC_RESERVED)
                         ? int(source.colorspace)
                         : matrixForSize(source.width, source.height);
  const int range = (source.color_range == AVCOL_RANGE_JPEG || isFullRangeFormat(planes.format)) ? 1 : 0;
  return impl_->transfer(planes, destination, Impl::Colour{matrix, range});
}

void PixelTransferSession::fillBlack(PixelBuffer& buffer) {
  uint8_t* base = buffer.baseAddress();
  if (!base) return;
  const int32_t width = buffer.width();
  const size_t bytes = PixelBuffer::minimumBytesPerRow(buffer.pixelFormat(), width);
  if (bytes == 0 || bytes > buffer.bytesPerRow()) return;
  std::vector<uint8_t> black(bytes);
  switch (buffer.pixelFormat()) {
    case kPixelFormat_422YpCbCr8:
      for (size_t i = 0; i < bytes; i += 2) {
        black[i] = 0x80;
        black[i + 1] = 0x10;
      }
      break;
    case kPixelFormat_422YpCbCr10:
      black = blackV210Row(width);
      break;
    case kPixelFormat_32ARGB:
      for (size_t i = 0; i < bytes; i += 4) black[i] = 0xFF;
      break;
    default:  // BGRA, RGBA
      for (size_t i = 3; i < bytes; i += 4) black[i] = 0xFF;
      break;
  }
  for (int32_t y = 0; y < buffer.height(); ++y) std::memcpy(buffer.row(y), black.data(), bytes);
}

struct PixelTransferSession::Pipeline::Slot {
  PixelTransferSession session;
  AVFrame* frame = av_frame_alloc();
  std::shared_ptr<PixelBuffer> destination;
  int status = 0;
  std::function<void(const RowBands::Band&)> job;
  RowBands::Pending pending;

  Slot() {
    // The pipeline's parallelism is its transfers at once: each one runs whole on its worker.
    session.setMaximumBands(1);
    job = [this](const RowBands::Band&) {
      destination->lockBaseAddress();
      status = session.transferFrame(*frame, *destination);
      destination->unlockBaseAddress();
      av_frame_unref(frame);
    };
  }
  ~Slot() { av_frame_free(&frame); }
};

PixelTransferSession::Pipeline::Pipeline(int32_t depth) {
  for (int32_t i = 0; i < std::max(depth, 1); ++i) slots_.push_back(std::make_unique<Slot>());
}

PixelTransferSession::Pipeline::~Pipeline() { clear(); }

void PixelTransferSession::Pipeline::setPlacement(const std::optional<Placement>& placement) {
  for (int32_t i = 0; i < count_; ++i) RowBands::shared().wait(slots_[size_t((first_ + i) % depth())]->pending);
  for (auto& slot : slots_) slot->session.setPlacement(placement);
}

PixelTransferSession& PixelTransferSession::Pipeline::nextSession() {
  return slots_[size_t((first_ + count_) % depth())]->session;
}

int PixelTransferSession::Pipeline::start(const AVFrame& frame, std::shared_ptr<PixelBuffer> destination) {
  if (isFull() || !destination) return AVERROR(EINVAL);
  Slot& slot = *slots_[size_t((first_ + count_) % depth())];
  if (!slot.frame) return AVERROR(ENOMEM);
  const int result = av_frame_ref(slot.frame, &frame);
  if (result < 0) return result;
  slot.destination = std::move(destination);
  slot.status = 0;
  ++count_;
  RowBands::shared().start(slot.pending, 1, 1, 1, slot.job);
  return 0;
}

bool PixelTransferSession::Pipeline::isOldestDone() const {
  return count_ > 0 && RowBands::shared().isDone(slots_[size_t(first_)]->pending);
}

int PixelTransferSession::Pipeline::takeOldest(std::shared_ptr<PixelBuffer>& destination) {
  destination.reset();
  if (count_ == 0) return AVERROR(EINVAL);
  Slot& slot = *slots_[size_t(first_)];
  RowBands::shared().wait(slot.pending);
  first_ = (first_ + 1) % depth();
  --count_;
  std::shared_ptr<PixelBuffer> done = std::move(slot.destination);
  if (slot.status == 0) destination = std::move(done);
  return slot.status;
}

void PixelTransferSession::Pipeline::clear() {
  std::shared_ptr<PixelBuffer> dropped;
  while (count_ > 0) takeOldest(dropped);
}
