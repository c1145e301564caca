/*
 * Builds read-only views of bytes and the media samples that carry them. A BlockBuffer pairs a
 * pointer and size with a shared owner, so copies of it keep the memory alive without copying
 * bytes. The two SampleBuffer factories check their arguments and return null when these do not
 * fit together. Of the sample's fields, only the attachments change after that, under their own
 * mutex.
 */
#include "SampleBuffer.h"

#include "PixelBuffer.h"

extern "C" {
#include <libavutil/buffer.h>
}

BlockBuffer BlockBuffer::wrap(const AVBufferRef* buffer, const uint8_t* data, size_t size) {
  BlockBuffer block;
  if (!buffer) return block;
  if (!data) {
    data = buffer->data;
    size = buffer->size;
  }
  // The view must lie inside the buffer.
  if (data < buffer->data || size > buffer->size || size_t(data - buffer->data) > buffer->size - size) return block;
  AVBufferRef* reference = av_buffer_ref(buffer);
  if (!reference) return block;
  // Copies of the block share this one FFmpeg reference, and the last to go releases it.
  block.ffmpeg_ = std::shared_ptr<AVBufferRef>(reference, [](AVBufferRef* ref) { av_buffer_unref(&ref); });
  block.data_ = data;
  block.size_ = size;
  return block;
}

BlockBuffer BlockBuffer::fromBytes(QByteArray bytes) {
  // The byte array moves to the heap before its address is taken, so the pointer stays valid
  // however the block is copied.
  auto owned = std::make_shared<const QByteArray>(std::move(bytes));
  return withOwner(reinterpret_cast<const uint8_t*>(owned->constData()), size_t(owned->size()), owned);
}

BlockBuffer BlockBuffer::withOwner(const uint8_t* data, size_t size, std::shared_ptr<const void> owner) {
  BlockBuffer block;
  block.owner_ = std::move(owner);
  block.data_ = data;
  // Null data forces the size to 0, so isEmpty() holds whatever size was passed.
  block.size_ = data ? size : 0;
  return block;
}

SampleBuffer::Ptr SampleBuffer::create(FormatDescription::Ptr formatDescription, BlockBuffer data, int64_t numSamples,
                                       std::vector<SampleTimingInfo> timing,
                                       std::vector<AudioStreamPacketDescription> packetDescriptions) {
  if (!formatDescription || numSamples < 0) return nullptr;
  // For 1024 samples, 0, 1 or 1024 timing entries are accepted.
  if (!timing.empty() && timing.size() != 1 && int64_t(timing.size()) != numSamples) return nullptr;
  for (const auto& packet : packetDescriptions) {
    // The sum is made in 64 bits; in 100 bytes of data, a packet at offset 90 with 20 bytes is
    // refused.
    if (packet.mStartOffset < 0 || uint64_t(packet.mStartOffset) + packet.mDataByteSize > data.size()) return nullptr;
  }
  auto sample = Ptr(new SampleBuffer);
  sample->formatDescription_ = std::move(formatDescription);
  sample->data_ = std::move(data);
  sample->numSamples_ = numSamples;
  sample->timing_ = std::move(timing);
  sample->packetDescriptions_ = std::move(packetDescriptions);
  return sample;
}

SampleBuffer::Ptr SampleBuffer::createForImageBuffer(std::shared_ptr<PixelBuffer> imageBuffer,
                                                     FormatDescription::Ptr formatDescription,
                                                     const SampleTimingInfo& timing) {
  if (!imageBuffer || !formatDescription) return nullptr;
  // The description has to agree with the picture, so readers can rely on either for the
  // dimensions.
  if (formatDescription->mediaType() != kMediaTypeVideo ||
      formatDescription->dimensions() != VideoDimensions{imageBuffer->width(), imageBuffer->height()}) {
    return nullptr;
  }
  auto sample = Ptr(new SampleBuffer);
  sample->formatDescription_ = std::move(formatDescription);
  sample->imageBuffer_ = std::move(imageBuffer);
  sample->numSamples_ = 1;
  sample->timing_ = {timing};
  return sample;
}

MediaTime SampleBuffer::presentationTimeStamp() const {
  return timing_.empty() ? MediaTime::invalid() : timing_.front().presentationTimeStamp;
}

MediaTime SampleBuffer::decodeTimeStamp() const {
  return timing_.empty() ? MediaTime::invalid() : timing_.front().decodeTimeStamp;
}

MediaTime SampleBuffer::duration() const {
  if (timing_.empty()) return MediaTime::invalid();
  // One entry stands for every sample: 1024 samples of 1/48000 s last 1024/48000 s. With one entry
  // per sample the durations are added up instead.
  if (timing_.size() == 1) {
    return numSamples_ > 1 ? MediaTime::multiply(timing_.front().duration, int32_t(numSamples_))
                           : timing_.front().duration;
  }
  MediaTime total = MediaTime::zero();
  for (const auto& entry : timing_) total = total + entry.duration;
  return total;
}

void SampleBuffer::setAttachment(const QString& key, const QVariant& value) {
  QMutexLocker lock(&attachmentsMutex_);
  attachments_.insert(key, value);
}

QVariant SampleBuffer::attachment(const QString& key) const {
  QMutexLocker lock(&attachmentsMutex_);
  // A key that was not set gives an invalid QVariant, which doNotDisplay() reads as false.
  return attachments_.value(key);
}
