// Pixel transfer per picture: our v210 packer and unpacker against libavcodec's v210 encoder and
// decoder, and our scaling and conversion against a bare libswscale call doing the same work.
// Peers run in the same process on the same pictures; run.sh prints ours over theirs.
#include "PixelBuffer.h"
#include "PixelTransferSession.h"
#include "V210.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace {

// av_frame_free clears only this local copy of the pointer. It releases the buffers the frame
// holds references to, and leaves alone pixels that were merely pointed at.
struct FrameDeleter {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;

// A picture with detail in every plane, so nothing runs faster for flat input.
Frame makeFrame(AVPixelFormat format, int width, int height) {
  Frame frame(av_frame_alloc());
  frame->format = format;
  frame->width = width;
  frame->height = height;
  // Format and size must be set before this call, which derives the planes from them. Alignment 0
  // lets libavutil choose, so a row can be longer than the picture is wide.
  av_frame_get_buffer(frame.get(), 0);
  // Ends at the first plane the format does not have: three planes for planar 4:2:2, one for
  // packed UYVY.
  for (int plane = 0; plane < 4 && frame->data[plane]; ++plane) {
    // Every plane gets the full height, which holds for 4:2:2 and packed formats. A 4:2:0 format
    // has half as many chroma rows and would need its own limit here.
    for (int y = 0; y < height; ++y) {
      uint8_t* row = frame->data[plane] + ptrdiff_t(y) * frame->linesize[plane];
      if (format == AV_PIX_FMT_YUV422P10LE) {
        auto* samples = reinterpret_cast<uint16_t*>(row);
        for (int x = 0; x < frame->linesize[plane] / 2; ++x) {
          // The values run from 64 to 940, the 10-bit video range. Sample 10 of row 2 in plane 1
          // gives 70 + 6 + 101 = 177, so 241 is stored. linesize is in bytes, hence the halved
          // loop limit.
          samples[x] = uint16_t(64 + (x * 7 + y * 3 + plane * 101) % 877);
        }
      } else {
        // The 8-bit counterpart runs from 16 to 235: byte 30 of row 10 in plane 0 gives 240, which
        // wraps to 20 and is stored as 36. The row's padding is filled as well.
        for (int x = 0; x < frame->linesize[plane]; ++x) row[x] = uint8_t(16 + (x * 7 + y * 3 + plane * 101) % 220);
      }
    }
  }
  return frame;
}

// Bytes lie in the order alpha, red, green, blue. Red rises across the picture, green down it, and
// blue wraps every 256 pixels along both axes; at x = 960 of 1920, red is 127. Alpha is opaque
// throughout.
std::shared_ptr<PixelBuffer> argbStill(int width, int height) {
  auto buffer = PixelBuffer::create(width, height, kPixelFormat_32ARGB);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = buffer->row(y);
    for (int x = 0; x < width; ++x) {
      row[4 * x] = 255;
      row[4 * x + 1] = uint8_t(x * 255 / width);
      row[4 * x + 2] = uint8_t(y * 255 / height);
      row[4 * x + 3] = uint8_t((x + y) % 256);
    }
  }
  return buffer;
}

// The byte rate really carries pixels, 2,073,600 for each 1920 × 1080 picture, so formats with
// different bytes per pixel stay comparable. The scaling benchmarks pass the output size, not the
// source's.
void setRates(benchmark::State& state, int width, int height) {
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * int64_t(width) * height);  // pixels
}

// ---- yuv422p10 → v210, 1920 × 1080

void BM_V210Pack_Ours(benchmark::State& state) {
  Frame frame = makeFrame(AV_PIX_FMT_YUV422P10LE, 1920, 1080);
  // The output is allocated once, before the loop, so the time is that of the packing alone.
  auto out = PixelBuffer::create(1920, 1080, kPixelFormat_422YpCbCr10);
  const uint16_t* planes[3] = {reinterpret_cast<const uint16_t*>(frame->data[0]),
                               reinterpret_cast<const uint16_t*>(frame->data[1]),
                               reinterpret_cast<const uint16_t*>(frame->data[2])};
  // The strides stay in bytes, as linesize gives them, although the planes are pointers to 16-bit
  // samples.
  const ptrdiff_t strides[3] = {frame->linesize[0], frame->linesize[1], frame->linesize[2]};
  for (auto _ : state) {
    V210::pack(planes, strides, 1920, 1080, out->baseAddress(), out->bytesPerRow());
    benchmark::DoNotOptimize(out->baseAddress());
    // Makes the compiler treat the packed picture as read, so the writes cannot be optimized away.
    benchmark::ClobberMemory();
  }
  setRates(state, 1920, 1080);
}

// The same 8-bit 4:2:2, as DV, MPEG-2 and DNxHD decode to.
void BM_V210Pack8_Ours(benchmark::State& state) {
  Frame frame = makeFrame(AV_PIX_FMT_YUV422P, 1920, 1080);
  auto out = PixelBuffer::create(1920, 1080, kPixelFormat_422YpCbCr10);
  // The 8-bit pointers are what selects the 8-bit packing; the output is the same 10-bit 'v210' as
  // above.
  const uint8_t* planes[3] = {frame->data[0], frame->data[1], frame->data[2]};
  const ptrdiff_t strides[3] = {frame->linesize[0], frame->linesize[1], frame->linesize[2]};
  for (auto _ : state) {
    V210::pack(planes, strides, 1920, 1080, out->baseAddress(), out->bytesPerRow());
    benchmark::DoNotOptimize(out->baseAddress());
    benchmark::ClobberMemory();
  }
  setRates(state, 1920, 1080);
}

// The whole transfer of a decoded frame into a 'v210' buffer, packed in bands on the row-band workers.
void BM_V210Pack_OursTransfer(benchmark::State& state) {
  Frame frame = makeFrame(AV_PIX_FMT_YUV422P10LE, 1920, 1080);
  auto out = PixelBuffer::create(1920, 1080, kPixelFormat_422YpCbCr10);
  // One session serves all iterations, so creating it is not timed.
  PixelTransferSession session;
  for (auto _ : state) {
    if (session.transferFrame(*frame, *out) != 0) state.SkipWithError("transfer failed");
    benchmark::ClobberMemory();
  }
  setRates(state, 1920, 1080);
}

// libavcodec's v210 encoder on one thread, from 10-bit or 8-bit 4:2:2.
void encodeV210(benchmark::State& state, AVPixelFormat format) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_V210);
  // avcodec_alloc_context3 accepts a null codec, so a missing encoder can be caught further down,
  // together with a failed open.
  AVCodecContext* context = avcodec_alloc_context3(codec);
  context->width = 1920;
  context->height = 1080;
  context->pix_fmt = format;
  // The encoder will not open without a time base; its value has no bearing on the speed.
  context->time_base = AVRational{1, 25};
  context->thread_count = 1;
  if (!codec || avcodec_open2(context, codec, nullptr) < 0) {
    state.SkipWithError("no v210 encoder");
    avcodec_free_context(&context);
    return;
  }
  Frame frame = makeFrame(format, 1920, 1080);
  AVPacket* packet = av_packet_alloc();
  int64_t pts = 0;
  for (auto _ : state) {
    frame->pts = pts++;
    // v210 codes each picture by itself without delay, so every frame sent gives its packet at
    // once, and even a request for more input counts as a failure.
    if (avcodec_send_frame(context, frame.get()) < 0 || avcodec_receive_packet(context, packet) < 0) {
      state.SkipWithError("encoding failed");
      // Leaves the loop but not the function, so the packet and the context are still freed.
      break;
    }
    benchmark::DoNotOptimize(packet->data);
    // The peer's time includes handing over and releasing a packet for each picture, while our
    // packer writes into one buffer kept for the whole run.
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avcodec_free_context(&context);
  setRates(state, 1920, 1080);
}

void BM_V210Pack_FFmpegEncoder(benchmark::State& state) { encodeV210(state, AV_PIX_FMT_YUV422P10LE); }
void BM_V210Pack8_FFmpegEncoder(benchmark::State& state) { encodeV210(state, AV_PIX_FMT_YUV422P); }

// ---- v210 → yuv422p10, 1920 × 1080

void BM_V210Unpack_Ours(benchmark::State& state) {
  Frame frame = makeFrame(AV_PIX_FMT_YUV422P10LE, 1920, 1080);
  auto packed = PixelBuffer::create(1920, 1080, kPixelFormat_422YpCbCr10);
  const uint16_t* in[3] = {reinterpret_cast<const uint16_t*>(frame->data[0]),
                           reinterpret_cast<const uint16_t*>(frame->data[1]),
                           reinterpret_cast<const uint16_t*>(frame->data[2])};
  const ptrdiff_t strides[3] = {frame->linesize[0], frame->linesize[1], frame->linesize[2]};
  // Packs the test picture once, outside the timing, so the unpacker works on v210 data with
  // detail in it.
  V210::pack(in, strides, 1920, 1080, packed->baseAddress(), packed->bytesPerRow());
  // The unpacked samples go back into the frame they came from. That is fine because the packed
  // buffer holds its own copy, and it lets the same strides serve both directions.
  uint16_t* out[3] = {reinterpret_cast<uint16_t*>(frame->data[0]), reinterpret_cast<uint16_t*>(frame->data[1]),
                      reinterpret_cast<uint16_t*>(frame->data[2])};
  for (auto _ : state) {
    V210::unpack(packed->baseAddress(), packed->bytesPerRow(), 1920, 1080, out, strides);
    benchmark::ClobberMemory();
  }
  setRates(state, 1920, 1080);
}

void BM_V210Unpack_FFmpegDecoder(benchmark::State& state) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_V210);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  // Raw v210 data has no header, so the decoder can learn the picture size only from here, before
  // it is opened.
  context->width = 1920;
  context->height = 1080;
  context->thread_count = 1;
  if (!codec || avcodec_open2(context, codec, nullptr) < 0) {
    state.SkipWithError("no v210 decoder");
    avcodec_free_context(&context);
    return;
  }
  auto packed = PixelBuffer::create(1920, 1080, kPixelFormat_422YpCbCr10);
  AVPacket* packet = av_packet_alloc();
  // av_new_packet adds the zeroed padding that libavcodec's decoders may read past the end of the
  // data, which is why the picture is copied into a packet rather than pointed at.
  av_new_packet(packet, int(packed->dataSize()));
  std::memcpy(packet->data, packed->baseAddress(), packed->dataSize());
  AVFrame* frame = av_frame_alloc();
  for (auto _ : state) {
    // The packet owns a counted buffer and the decoder takes its own reference, so the same packet
    // can be sent again in each iteration. One packet gives one frame.
    if (avcodec_send_packet(context, packet) < 0 || avcodec_receive_frame(context, frame) < 0) {
      state.SkipWithError("decoding failed");
      break;
    }
    benchmark::DoNotOptimize(frame->data[0]);
    // Releases the decoded picture so that its buffer can be used again for the next one.
    av_frame_unref(frame);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  setRates(state, 1920, 1080);
}

// ---- scaling and conversion against a bare libswscale call

void scaleWithSwscale(benchmark::State& state, const Frame& source, AVPixelFormat format, int width, int height) {
  // The scaler and its filter tables are set up once, outside the timing. When source and output
  // have the same size, as with the still, only the conversion is left.
  SwsContext* scaler = sws_getContext(source->width, source->height, AVPixelFormat(source->format), width, height,
                                      format, SWS_BILINEAR, nullptr, nullptr, nullptr);
  Frame out = makeFrame(format, width, height);
  for (auto _ : state) {
    // The slice starts at row 0 and spans the source's full height, so each call makes a whole
    // picture.
    sws_scale(scaler, source->data, source->linesize, 0, source->height, out->data, out->linesize);
    benchmark::ClobberMemory();
  }
  sws_freeContext(scaler);
  setRates(state, width, height);
}

// DVCPRO HD 1440 × 1080 4:2:2 to a 1920 × 1080 '2vuy' output.
void BM_Scale1440To1920_Ours(benchmark::State& state) {
  Frame source = makeFrame(AV_PIX_FMT_YUV422P, 1440, 1080);
  auto out = PixelBuffer::create(1920, 1080, kPixelFormat_422YpCbCr8);
  PixelTransferSession session;
  for (auto _ : state) {
    if (session.transferFrame(*source, *out) != 0) state.SkipWithError("transfer failed");
    benchmark::ClobberMemory();
  }
  setRates(state, 1920, 1080);
}

void BM_Scale1440To1920_Swscale(benchmark::State& state) {
  // UYVY422 is libavutil's name for the byte order of '2vuy', so both sides write the same layout.
  // The temporary source frame lives until the call returns.
  scaleWithSwscale(state, makeFrame(AV_PIX_FMT_YUV422P, 1440, 1080), AV_PIX_FMT_UYVY422, 1920, 1080);
}

// A still as the image reader gives it (32-bit ARGB) to a 1920 × 1080 '2vuy' output.
void BM_StillARGBTo2vuy_Ours(benchmark::State& state) {
  auto still = argbStill(1920, 1080);
  auto out = PixelBuffer::create(1920, 1080, kPixelFormat_422YpCbCr8);
  PixelTransferSession session;
  for (auto _ : state) {
    if (session.transferImage(*still, *out) != 0) state.SkipWithError("transfer failed");
    benchmark::ClobberMemory();
  }
  setRates(state, 1920, 1080);
}

void BM_StillARGBTo2vuy_Swscale(benchmark::State& state) {
  auto still = argbStill(1920, 1080);
  // This frame only borrows the still's pixels: it has no buffer reference of its own, so the
  // still has to outlive it, and freeing the frame does not free them.
  Frame source(av_frame_alloc());
  source->format = AV_PIX_FMT_ARGB;
  source->width = 1920;
  source->height = 1080;
  source->data[0] = still->baseAddress();
  source->linesize[0] = int(still->bytesPerRow());
  scaleWithSwscale(state, source, AV_PIX_FMT_UYVY422, 1920, 1080);
  // Drops the borrowed pointer before the frame is freed; the pixels stay with the still.
  source->data[0] = nullptr;
}

}  // namespace

BENCHMARK(BM_V210Pack_Ours)->Unit(benchmark::kMicrosecond)->UseRealTime();
// The bands are packed on worker threads, whose work the calling thread's CPU time would miss, so
// wall-clock time is used, here and for all the peers, to keep the ratios fair.
BENCHMARK(BM_V210Pack_OursTransfer)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_V210Pack_FFmpegEncoder)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_V210Pack8_Ours)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_V210Pack8_FFmpegEncoder)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_V210Unpack_Ours)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_V210Unpack_FFmpegDecoder)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Scale1440To1920_Ours)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Scale1440To1920_Swscale)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_StillARGBTo2vuy_Ours)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_StillARGBTo2vuy_Swscale)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
