#pragma once

#include <QString>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>

class PixelBuffer;
class SampleBuffer;

// What the next request of a free-running output would bring (waitForNextFrame).
enum class VNKNextFrame : int32_t {
  // A new picture, or a picture that only a request moves on (a held one, a switch to the next item).
  Ready,
  // Not yet: an item plays and its next picture is still being made; the request would repeat the
  // last one.
  NotYet,
  // Nothing to output: nothing is queued, or what is queued has not started and has no picture
  // yet. A request would only bring black or the held picture again.
  Idle,
};

// What a running primary output asks of its delegate (the engine), on the output's own thread,
// once per output frame. The delegate answers before returning:
//  - in `pixelBuffer`, a new reference to a picture in the output's buffer format and display mode
//    size (black when nothing plays); the output releases it after use;
//  - in `audioSamples`, the address of `numberOfSamples` interleaved signed-integer sample frames at
//    48 kHz with the output's channel count and bit depth, owned by the delegate and valid until
//    the next request;
//  - `closedCaptionBuffer` is left as the output set it.
class VNKDeviceOutputDelegate {
 public:
  virtual ~VNKDeviceOutputDelegate() = default;

  virtual void copyNextPixelBuffer(std::shared_ptr<PixelBuffer>* pixelBuffer, const uint8_t** audioSamples,
                                   uint64_t numberOfSamples, std::shared_ptr<SampleBuffer>* closedCaptionBuffer,
                                   bool preroll) = 0;
  // The same request with the field value of the picture. A delegate that does not answer the
  // field serves the request without it and leaves `fieldToRender` as the output set it.
  virtual void copyNextPixelBuffer(std::shared_ptr<PixelBuffer>* pixelBuffer, int32_t* fieldToRender,
                                   const uint8_t** audioSamples, uint64_t numberOfSamples,
                                   std::shared_ptr<SampleBuffer>* closedCaptionBuffer, bool preroll) {
    (void)fieldToRender;
    copyNextPixelBuffer(pixelBuffer, audioSamples, numberOfSamples, closedCaptionBuffer, preroll);
  }

  // Whether the next request would be answered with a new picture rather than an underrun repeat.
  // A free-running output asks before each request; a delegate that cannot tell answers true.
  virtual bool isReadyForNextFrame() { return true; }

  // A free-running output's wait before each request: returns as soon as the next request would
  // bring a new picture (Ready), or once `stop` is requested or `limit` has passed, with what the
  // next request would bring then. The default asks isReadyForNextFrame every millisecond and so
  // never answers Idle; a delegate that can tell waits for its own events instead.
  virtual VNKNextFrame waitForNextFrame(std::stop_token stop, std::chrono::nanoseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    while (!isReadyForNextFrame()) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline || stop.stop_requested()) return VNKNextFrame::NotYet;
      wake.wait_until(lock, stop, std::min(deadline, now + std::chrono::milliseconds(1)), [] { return false; });
    }
    return VNKNextFrame::Ready;
  }

  // A message the output wants in the technical log; `level` is a VNKLogLevel.
  virtual void logMessage(const QString& message, int32_t level, bool show) = 0;

 protected:
  VNKDeviceOutputDelegate() = default;
  VNKDeviceOutputDelegate(const VNKDeviceOutputDelegate&) = default;
  VNKDeviceOutputDelegate& operator=(const VNKDeviceOutputDelegate&) = default;
};
