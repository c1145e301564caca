// The DNxHD decoding library on libavcodec's DNxHD decoder and libswscale.

#include "DNX.h"
#include "RowBands.h"
#include "SlicedScaler.h"
#include "UYVY.h"
#include "V210.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <new>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

static_assert(std::endian::native == std::endian::little, "the records are read as little-endian");

namespace {

// Bounds both sides of the raster in DNX_CreateDecoder, so the row lengths below stay small: the
// widest RGB row is 16384 * 4 = 65536 bytes.
constexpr uint32_t kMaximumDimension = 16384;

// A flag and not a count: one DNX_Finalize clears it however many times DNX_Initialize ran. Only
// DNX_CreateDecoder reads it, so decoders that already exist go on decoding after it is cleared.
std::atomic<bool> initialized{false};

// Calls are counted on entry, before their arguments are checked, so refused calls count too.
// liveDecoders is the exception: it rises only when a decoder is handed out and falls only when
// one is deleted.
struct Counters {
  std::atomic<int64_t> initialize{0};
  std::atomic<int64_t> createDecoder{0};
  std::atomic<int64_t> decodeFrame{0};
  std::atomic<int64_t> deleteDecoder{0};
  std::atomic<int64_t> finalize{0};
  std::atomic<int64_t> liveDecoders{0};
};
Counters counters;

// Bytes of one row of `layout` at `width`; 0 for an unknown layout.
uint64_t minimumRowLength(uint32_t layout, uint32_t width) {
  // UYVY rounds odd widths up to a whole pixel pair: 1919 gives 1920 / 2 * 4 = 3840. v210 rounds
  // up to groups of 48 pixels in 128 bytes: 1920 gives 40 groups, 5120 bytes, and 1280 gives 27
  // groups, 3456 bytes.
  switch (layout) {
    case DNX_LAYOUT_UYVY8: return uint64_t(width + 1) / 2 * 4;
    case DNX_LAYOUT_ARGB8:
    case DNX_LAYOUT_BGRA8:
    case DNX_LAYOUT_RGBA8: return uint64_t(width) * 4;
    case DNX_LAYOUT_V210: return uint64_t(width + 47) / 48 * 128;
    default: return 0;
  }
}

// Also refuses unknown layouts. DNX_CreateDecoder has to ask this before it uses minimumRowLength,
// whose 0 for an unknown layout would let any bytesPerRow through.
bool layoutMatchesColorModel(uint32_t layout, uint32_t colorModel) {
  switch (layout) {
    case DNX_LAYOUT_UYVY8:
    case DNX_LAYOUT_V210: return colorModel == DNX_COLOR_MODEL_YCBCR;
    case DNX_LAYOUT_ARGB8:
    case DNX_LAYOUT_BGRA8:
    case DNX_LAYOUT_RGBA8: return colorModel == DNX_COLOR_MODEL_RGB;
    default: return false;
  }
}

// The format swscale writes: the layout itself, or planar 10-bit 4:2:2 that is packed to v210.
AVPixelFormat scalerFormat(uint32_t layout) {
  switch (layout) {
    case DNX_LAYOUT_UYVY8: return AV_PIX_FMT_UYVY422;
    case DNX_LAYOUT_ARGB8: return AV_PIX_FMT_ARGB;
    case DNX_LAYOUT_BGRA8: return AV_PIX_FMT_BGRA;
    case DNX_LAYOUT_RGBA8: return AV_PIX_FMT_RGBA;
    case DNX_LAYOUT_V210: return AV_PIX_FMT_YUV422P10LE;
    default: return AV_PIX_FMT_NONE;
  }
}

// A format without a descriptor counts as not RGB.
bool isRGB(AVPixelFormat format) {
  const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
  return descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_RGB);
}

int swsColorspace(const AVFrame& frame) {
  switch (frame.colorspace) {
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: return SWS_CS_ITU601;
    case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    case AVCOL_SPC_BT709: return SWS_CS_ITU709;
    // Tags not listed above, unspecified ones among them, are judged by the size of the decoded
    // picture: 1920x1080 gives BT.709, 720x576 gives BT.601. Exceeding one limit is enough, so
    // 960x720 is BT.709 as well.
    default: return (frame.width > 1024 || frame.height > 576) ? SWS_CS_ITU709 : SWS_CS_ITU601;
  }
}


// Packs rows [band.begin, band.end) of 4:2:2 planes (8-bit samples count as 10-bit samples two
// bits down, as libswscale widens them) into v210 with the program's packer; the rest of each row
// is zeroed.
template <typename Sample>
void packV210(const RowBands::Band& band, uint8_t* const planes[4], const int strides[4], uint32_t width,
              uint8_t* output, uint32_t bytesPerRow) {
  // The packed part of a row. The memset below subtracts it from bytesPerRow without a sign, so
  // bytesPerRow must never be the smaller one.
  const size_t rowBytes = V210::bytesPerRow(int32_t(width));
  for (int32_t y = band.begin; y < band.end; ++y) {
    // Strides are in bytes, so the row offset is added before the cast to Sample; after it, 16-bit
    // planes would advance twice as far. The signed offset also allows negative strides.
    const auto* luma = reinterpret_cast<const Sample*>(planes[0] + ptrdiff_t(y) * strides[0]);
    const auto* cb = reinterpret_cast<const Sample*>(planes[1] + ptrdiff_t(y) * strides[1]);
    const auto* cr = reinterpret_cast<const Sample*>(planes[2] + ptrdiff_t(y) * strides[2]);
    uint8_t* row = output + size_t(y) * bytesPerRow;
    V210::packRow(luma, cb, cr, int32_t(width), row);
    std::memset(row + rowBytes, 0, bytesPerRow - rowBytes);
  }
}

// The library's own workers: they stop when the library is unloaded.
RowBands& workers() {
  // hardware_concurrency() may answer 0 when it does not know; the clamp makes that 1, which asks
  // for 0 here. 8 hardware threads ask for 7, and 128 ask for 63.
  static RowBands pool(int32_t(std::clamp(std::thread::hardware_concurrency(), 1u, 64u)) - 1);
  return pool;
}

// Bands for a picture of `rows` rows.
int32_t bandsFor(uint32_t rows) {
  // No more bands than the pool can run at once, and none lower than kMinimumBandHeight. A picture
  // lower than one such band divides to 0, which the outer max turns into a single band.
  return std::max(1, std::min(workers().concurrency(), int32_t(rows) / SlicedScaler::kMinimumBandHeight));
}

}  // namespace

// The state behind the opaque handle of the C interface. Raster, layout and bytesPerRow are set
// once by DNX_CreateDecoder; context, packet, frame and scaler are reused by every DNX_DecodeFrame
// without a lock, so calls on one decoder must not overlap.
struct DNXDecoder {
  AVCodecContext* context = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  AVFrame* planar = nullptr;  // v210 only: the picture at the raster size before packing
  SlicedScaler scaler{workers()};
  int scalerColorspace = -1;  // what the scaler was last told; -1 after it was made anew
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t layout = 0;
  uint32_t bytesPerRow = 0;

  // The libav free functions accept null pointers, so DNX_CreateDecoder can delete a decoder of
  // which only some parts were allocated.
  ~DNXDecoder() {
    av_frame_free(&planar);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
  }

  int writePicture(uint8_t* output);
};

// Writes the picture held in `frame` to `output` by the first route that fits: packing 4:2:2
// planes directly to v210 or UYVY, else the scaler. The direct routes need the decoded size to
// equal the raster, as they neither scale nor convert colours. The caller has checked the size of
// `output` and releases `frame` afterwards.
int DNXDecoder::writePicture(uint8_t* output) {
  const auto sourceFormat = AVPixelFormat(frame->format);
  const AVPixelFormat targetFormat = scalerFormat(layout);
  if (frame->width <= 0 || frame->height <= 0 || !sws_isSupportedInput(sourceFormat)) return DNX_ERROR_DECODE;

  // v210 straight from a decoded 4:2:2 picture of the raster size: 10-bit as it is, 8-bit as
  // libswscale would widen it.
  if (layout == DNX_LAYOUT_V210 && uint32_t(frame->width) == width && uint32_t(frame->height) == height &&
      (sourceFormat == AV_PIX_FMT_YUV422P10LE || sourceFormat == AV_PIX_FMT_YUV422P)) {
    // The sample type has to follow the source format: the 10-bit planes hold two bytes for each
    // sample, the 8-bit planes one.
    const bool wide = sourceFormat == AV_PIX_FMT_YUV422P10LE;
    workers().run(int32_t(height), bandsFor(height), 1, [&](const RowBands::Band& band) {
      if (wide) {
        packV210<uint16_t>(band, frame->data, frame->linesize, width, output, bytesPerRow);
      } else {
        packV210<uint8_t>(band, frame->data, frame->linesize, width, output, bytesPerRow);
      }
    });
    return DNX_OK;
  }

  // UYVY straight from a decoded video-range 8-bit 4:2:2 picture of the raster size: the samples
  // interleaved, as libswscale does.
  if (layout == DNX_LAYOUT_UYVY8 && uint32_t(frame->width) == width && uint32_t(frame->height) == height &&
      sourceFormat == AV_PIX_FMT_YUV422P && frame->color_range != AVCOL_RANGE_JPEG && width % 2 == 0) {
    // The width is even here, so pairs fill the row exactly: 1920 pixels are 960 pairs in 3840
    // bytes. Odd widths and full-range pictures are left to the scaler below.
    const size_t rowBytes = size_t(width) * 2;
    workers().run(int32_t(height), bandsFor(height), 1, [&](const RowBands::Band& band) {
      for (int32_t y = band.begin; y < band.end; ++y) {
        uint8_t* row = output + size_t(y) * bytesPerRow;
        UYVY::packRow(frame->data[0] + ptrdiff_t(y) * frame->linesize[0],
                      frame->data[1] + ptrdiff_t(y) * frame->linesize[1],
                      frame->data[2] + ptrdiff_t(y) * frame->linesize[2], int32_t(width / 2), row);
        std::memset(row + rowBytes, 0, bytesPerRow - rowBytes);
      }
    });
    return DNX_OK;
  }

  // RGB from YCbCr: every pixel of its own chroma, rounded alike whatever the byte order.
  const int flags = SWS_BICUBIC | (isRGB(targetFormat) ? SWS_FULL_CHR_H_INT | SWS_ACCURATE_RND : 0);
  bool remade = false;
  if (!scaler.configure(SlicedScaler::Geometry{frame->width, frame->height, sourceFormat, int(width), int(height),
                                                targetFormat, flags},
                        &remade)) {
    return DNX_ERROR_UNSUPPORTED_FORMAT;
  }
  // A scaler made anew has lost the colour details given to the earlier one. -1 equals no SWS_CS_
  // value, so the next conversion between YCbCr and RGB sets them again.
  if (remade) scalerColorspace = -1;
  // Between YCbCr and RGB the matrix and ranges matter: the picture's own, else BT.709 above SD sizes.
  if (isRGB(sourceFormat) != isRGB(targetFormat)) {
    const int colorspace = swsColorspace(*frame);
    if (colorspace != scalerColorspace) {
      // RGB counts as full range. YCbCr is full range only when tagged so; an unspecified range is
      // taken as video range.
      const int sourceRange = isRGB(sourceFormat) ? 1 : frame->color_range == AVCOL_RANGE_JPEG;
      const int targetRange = isRGB(targetFormat) ? 1 : 0;
      const int* coefficients = sws_getCoefficients(colorspace);
      // The last three are brightness, contrast and saturation in 16.16 fixed point: 0 and 1 <<
      // 16, which is 1.0, leave the picture unadjusted.
      scaler.setColorspaceDetails(coefficients, sourceRange, coefficients, targetRange, 0, 1 << 16, 1 << 16);
      scalerColorspace = colorspace;
    }
  }

  if (layout == DNX_LAYOUT_V210) {
    // Made for the first picture that needs it and then kept; its size stays right because the
    // raster of a decoder never changes.
    if (!planar) {
      planar = av_frame_alloc();
      if (!planar) return DNX_ERROR_OUT_OF_MEMORY;
      planar->format = AV_PIX_FMT_YUV422P10LE;
      planar->width = int(width);
      planar->height = int(height);
      if (av_frame_get_buffer(planar, 0) < 0) {
        // This also sets `planar` back to null, so the next picture tries the allocation again
        // instead of scaling into a frame without planes.
        av_frame_free(&planar);
        return DNX_ERROR_OUT_OF_MEMORY;
      }
    }
    // Each band is packed as soon as it is scaled.
    auto pack = [&](const RowBands::Band& band) {
      packV210<uint16_t>(band, planar->data, planar->linesize, width, output, bytesPerRow);
    };
    if (scaler.scale(frame->data, frame->linesize, planar->data, planar->linesize, pack) < 0) return DNX_ERROR_DECODE;
    return DNX_OK;
  }

  // The remaining layouts are interleaved, so the caller's memory is the one plane and the scaler
  // writes into it without a copy.
  uint8_t* targetPlanes[4] = {output, nullptr, nullptr, nullptr};
  int targetStrides[4] = {int(bytesPerRow), 0, 0, 0};
  if (scaler.scale(frame->data, frame->linesize, targetPlanes, targetStrides) < 0) return DNX_ERROR_DECODE;
  return DNX_OK;
}

extern "C" {

int DNX_Initialize(void) {
  counters.initialize.fetch_add(1);
  initialized.store(true);
  return DNX_OK;
}

int DNX_Finalize(void) {
  counters.finalize.fetch_add(1);
  initialized.store(false);
  return DNX_OK;
}

int DNX_CreateDecoder(const DNXCompressedFormat* compressed, const DNXUncompressedFormat* uncompressed,
                      const DNXOperation* operation, DNXDecoder** decoder) {
  counters.createDecoder.fetch_add(1);
  if (!decoder) return DNX_ERROR_INVALID_ARGUMENT;
  *decoder = nullptr;
  if (!initialized.load()) return DNX_ERROR_NOT_INITIALIZED;
  // The sizes must be exactly 64, 50 and 24 bytes. Beyond them only width, height, colorModel,
  // layout and bytesPerRow are read from the records.
  if (!compressed || !uncompressed || !operation || compressed->size != sizeof(DNXCompressedFormat) ||
      uncompressed->size != sizeof(DNXUncompressedFormat) || operation->size != sizeof(DNXOperation)) {
    return DNX_ERROR_INVALID_ARGUMENT;
  }
  const uint32_t width = compressed->width;
  const uint32_t height = compressed->height;
  if (width == 0 || height == 0 || width > kMaximumDimension || height > kMaximumDimension) {
    return DNX_ERROR_INVALID_ARGUMENT;
  }
  if (!layoutMatchesColorModel(uncompressed->layout, uncompressed->colorModel)) return DNX_ERROR_UNSUPPORTED_FORMAT;
  const uint32_t bytesPerRow = uncompressed->bytesPerRow;
  // The product is taken in 64 bits and must fit the 32-bit outputSize of DNX_DecodeFrame: 262144
  // bytes per row times 16384 rows is 2^32 and is refused.
  if (bytesPerRow < minimumRowLength(uncompressed->layout, width) || uint64_t(bytesPerRow) * height > UINT32_MAX) {
    return DNX_ERROR_INVALID_ARGUMENT;
  }

  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DNXHD);
  if (!codec) return DNX_ERROR_UNSUPPORTED_FORMAT;
  auto* made = new (std::nothrow) DNXDecoder;
  if (!made) return DNX_ERROR_OUT_OF_MEMORY;
  made->width = width;
  made->height = height;
  made->layout = uncompressed->layout;
  made->bytesPerRow = bytesPerRow;
  made->context = avcodec_alloc_context3(codec);
  made->packet = av_packet_alloc();
  made->frame = av_frame_alloc();
  if (!made->context || !made->packet || !made->frame) {
    delete made;
    return DNX_ERROR_OUT_OF_MEMORY;
  }
  // Slice threads only: every picture comes out of the call that put it in.
  made->context->thread_count = 0;
  // Frame threads would deliver pictures some calls late, and DNX_DecodeFrame would report the
  // first calls, which yield no picture, as decode errors.
  made->context->thread_type = FF_THREAD_SLICE;
  if (avcodec_open2(made->context, codec, nullptr) < 0) {
    delete made;
    return DNX_ERROR_UNSUPPORTED_FORMAT;
  }
  counters.liveDecoders.fetch_add(1);
  *decoder = made;
  return DNX_OK;
}

int DNX_DecodeFrame(DNXDecoder* decoder, const void* compressedData, void* output, uint32_t compressedLength,
                    uint32_t outputSize) {
  counters.decodeFrame.fetch_add(1);
  if (!decoder || !compressedData || !output || compressedLength == 0) return DNX_ERROR_INVALID_ARGUMENT;
  // Checked before anything is decoded, so a short buffer stays untouched. 1920x1080 UYVY with
  // rows of 3840 bytes needs 4147200 bytes.
  if (uint64_t(decoder->bytesPerRow) * decoder->height > outputSize) return DNX_ERROR_BUFFER_TOO_SMALL;
  // av_new_packet takes an int and adds the padding to it; the sum must not pass INT32_MAX.
  if (compressedLength > uint32_t(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE) return DNX_ERROR_INVALID_ARGUMENT;

  // libavcodec reads past the end of its input: decode a padded copy.
  av_packet_unref(decoder->packet);
  if (av_new_packet(decoder->packet, int(compressedLength)) < 0) return DNX_ERROR_OUT_OF_MEMORY;
  std::memcpy(decoder->packet->data, compressedData, compressedLength);

  int result = avcodec_send_packet(decoder->context, decoder->packet);
  // The decoder keeps its own reference to the data, so the packet can be released whether or not
  // sending worked.
  av_packet_unref(decoder->packet);
  // One packet must give one picture at once: a decoder that asks for more input also answers
  // below 0 and ends as DNX_ERROR_DECODE.
  if (result >= 0) result = avcodec_receive_frame(decoder->context, decoder->frame);
  if (result < 0) {
    // Nothing of a broken picture may linger into the next one.
    avcodec_flush_buffers(decoder->context);
    return DNX_ERROR_DECODE;
  }
  result = decoder->writePicture(static_cast<uint8_t*>(output));
  // Releases the decoded picture on failure as well; `output` holds its own pixels by now.
  av_frame_unref(decoder->frame);
  return result;
}

int DNX_DeleteDecoder(DNXDecoder* decoder) {
  counters.deleteDecoder.fetch_add(1);
  // Null is an error here, unlike with free(), and leaves liveDecoders as it was.
  if (!decoder) return DNX_ERROR_INVALID_ARGUMENT;
  delete decoder;
  counters.liveDecoders.fetch_sub(1);
  return DNX_OK;
}

void DNX_GetCallCounts(DNXCallCounts* counts) {
  if (!counts) return;
  // Each counter is read by itself, so while other threads make calls the numbers need not belong
  // to one moment.
  counts->initialize = counters.initialize.load();
  counts->createDecoder = counters.createDecoder.load();
  counts->decodeFrame = counters.decodeFrame.load();
  counts->deleteDecoder = counters.deleteDecoder.load();
  counts->finalize = counters.finalize.load();
  counts->liveDecoders = counters.liveDecoders.load();
}

}  // extern "C"
