#pragma once

// libavutil frames for the scaler and pixel-transfer tests.

#include <gtest/gtest.h>

#include <memory>

extern "C" {
#include <libavutil/frame.h>
}

namespace FrameTestSupport {

struct FrameDeleter {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;

// A frame of the format and size with its own (uninitialised) planes.
inline Frame makeFrame(AVPixelFormat format, int width, int height) {
  Frame frame(av_frame_alloc());
  frame->format = format;
  frame->width = width;
  frame->height = height;
  EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
  return frame;
}

}  // namespace FrameTestSupport
