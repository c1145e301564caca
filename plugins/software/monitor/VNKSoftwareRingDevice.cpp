/*
 * Lets an audio sink pull sound from the feed's ring as if reading a stream. Reads are cut to
 * whole frames, and writing is refused.
 */
#include "VNKSoftwareRingDevice.h"

#include "VNKSoftwareAudioRing.h"
#include "VNKSoftwareMonitorFeed.h"

namespace {

constexpr qint64 kBytesPerFrame = qint64(sizeof(int16_t) * VNKSoftwareAudioRing::kChannels);

}  // namespace

VNKSoftwareRingDevice::VNKSoftwareRingDevice(std::shared_ptr<VNKSoftwareMonitorFeed> feed, QObject* parent)
    : QIODevice(parent), feed_(std::move(feed)) {}

bool VNKSoftwareRingDevice::open(OpenMode mode) { return QIODevice::open(mode | QIODevice::Unbuffered); }

qint64 VNKSoftwareRingDevice::bytesAvailable() const {
  // Always something: silence stands in for what the ring lacks.
  return QIODevice::bytesAvailable() + 48000 / 10 * kBytesPerFrame;
}

qint64 VNKSoftwareRingDevice::readData(char* data, qint64 maxSize) {
  // Rounded down to whole frames: with 4-byte stereo frames, a request for 1023 bytes gives 255
  // frames, 1020 bytes.
  const qint64 frames = maxSize / kBytesPerFrame;
  // Once the sound is detached there is no ring, and the read gives nothing.
  if (frames <= 0 || !feed_ || !feed_->sound()) return 0;
  feed_->sound()->read(reinterpret_cast<int16_t*>(data), size_t(frames));
  return frames * kBytesPerFrame;
}

qint64 VNKSoftwareRingDevice::writeData(const char*, qint64) { return -1; }
