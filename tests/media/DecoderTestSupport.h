#pragma once

// What the decoder tests record of a decoder's output.

#include "MediaTime.h"
#include "PixelBuffer.h"
#include "SampleBuffer.h"
#include "VNKDecoderProtocol.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <cstdint>
#include <vector>

namespace DecoderTestSupport {

// Records every picture and failure a decoder reports, in order.
struct PictureRecorder : VNKDecoderDelegateProtocol {
  struct Picture {
    SampleBuffer::Ptr sample;
    MediaTime decodingTimestamp;
  };
  std::vector<Picture> pictures;
  std::vector<MediaTime> failures;

  void didDecompressSampleBuffer(const SampleBuffer::Ptr& sample, const MediaTime& decodingTimestamp) override {
    pictures.push_back({sample, decodingTimestamp});
  }
  void decodingFailedForPresentationTimestamp(const MediaTime& presentationTimestamp) override {
    failures.push_back(presentationTimestamp);
  }
  const PixelBuffer& picture(size_t i) const { return *pictures.at(i).sample->imageBuffer(); }
};

// A sample of the same size, format and times as `sample`, full of random bytes from `seed`.
inline SampleBuffer::Ptr garbageLike(const SampleBuffer& sample, uint32_t seed) {
  QByteArray bytes(qsizetype(sample.dataBuffer().size()), '\0');
  QRandomGenerator generator(seed);
  for (auto& byte : bytes) byte = char(generator.bounded(256));
  return SampleBuffer::create(sample.formatDescription(), BlockBuffer::fromBytes(bytes), 1, sample.timingInfo());
}

}  // namespace DecoderTestSupport
