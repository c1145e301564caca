#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "ProbeCommands.h"
#include "VNKVideoOutput.h"

// Counts the frames the engine supplies; the engine pushes each one to its auxiliary outputs. With
// live items it reads the test signal's numbers off the pictures.
class ProbeFrameCounter : public VNKVideoOutput {
 public:
  explicit ProbeFrameCounter(bool readsLivePictures) : readsLivePictures_(readsLivePictures) {}
  void sendFrame(const std::shared_ptr<PixelBuffer>& picture, const uint8_t*, uint64_t,
                 const std::shared_ptr<SampleBuffer>&, const AudioStreamBasicDescription&) override {
    if (readsLivePictures_) livePictures.record(picture.get());
    frames.fetch_add(1);
  }
  std::atomic<uint64_t> frames{0};
  LivePictureLog livePictures;  // read once the output has stopped

 private:
  const bool readsLivePictures_;
};
