#pragma once

#include <QString>

#include <cstdint>
#include <memory>

class PixelBuffer;
class SampleBuffer;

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

  // A message the output wants in the technical log; `level` is a VNKLogLevel.
  virtual void logMessage(const QString& message, int32_t level, bool show) = 0;

 protected:
  VNKDeviceOutputDelegate() = default;
  VNKDeviceOutputDelegate(const VNKDeviceOutputDelegate&) = default;
  VNKDeviceOutputDelegate& operator=(const VNKDeviceOutputDelegate&) = default;
};
