#pragma once

#include "MediaTime.h"
#include "SampleBuffer.h"

#include <cstdint>
#include <optional>

struct VNKOutputDimensions {
  int32_t width = 0;
  int32_t height = 0;
  friend bool operator==(const VNKOutputDimensions&, const VNKOutputDimensions&) = default;
};

// Receives decoded pictures; called on the thread that called decodeSampleBuffer or finish,
// before that call returns.
class VNKDecoderDelegateProtocol {
 public:
  virtual ~VNKDecoderDelegateProtocol() = default;
  // One picture of the output size and pixel format, with its presentation time and duration and
  // no decode time; `decodingTimestamp` is the decode time the decoder gives it.
  virtual void didDecompressSampleBuffer(const SampleBuffer::Ptr& sampleBuffer, const MediaTime& decodingTimestamp) = 0;
  // The sample with this presentation time gave no picture because of an error.
  virtual void decodingFailedForPresentationTimestamp(const MediaTime& presentationTimestamp) = 0;
};

// One decoder of compressed video. Call order, all on one serial queue: setReverseFieldOrder (when
// wanted), setOutputDimensions, setPixelFormat, setDelegate, setup, then decodeSampleBuffer in
// decode order, flush before a jump, finish after the last sample.
class VNKDecoderProtocol {
 public:
  virtual ~VNKDecoderProtocol() = default;
  virtual int64_t framesNeededForPlayback() const = 0;
  virtual void setDelegate(VNKDecoderDelegateProtocol* delegate) = 0;  // not owned
  virtual void setOutputDimensions(VNKOutputDimensions outputDimensions) = 0;
  virtual void setPixelFormat(uint32_t pixelFormat) = 0;
  virtual bool setup() = 0;
  virtual void decodeSampleBuffer(const SampleBuffer::Ptr& sampleBuffer, bool shouldOutput) = 0;
  virtual void flush() = 0;
  virtual void finish() = 0;
  // Optional: empty when the decoder cannot swap the field order.
  virtual std::optional<bool> reverseFieldOrder() const { return std::nullopt; }
  // Optional: false when the decoder cannot swap the field order.
  virtual bool setReverseFieldOrder(bool reverse) {
    (void)reverse;
    return false;
  }
};
