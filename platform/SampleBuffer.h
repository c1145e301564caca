#pragma once

#include "FormatDescription.h"
#include "MediaTime.h"

#include <QByteArray>
#include <QMutex>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <vector>

struct AVBufferRef;
class PixelBuffer;

inline const QString kSampleAttachmentKey_DoNotDisplay = QStringLiteral("DoNotDisplay");
inline const QString kSampleAttachmentKey_NotSync = QStringLiteral("NotSync");

struct SampleTimingInfo {
  MediaTime duration;
  MediaTime presentationTimeStamp;
  MediaTime decodeTimeStamp;
};

struct AudioStreamPacketDescription {
  int64_t mStartOffset = 0;
  uint32_t mVariableFramesInPacket = 0;
  uint32_t mDataByteSize = 0;
};

// A read-only run of bytes: a view into an FFmpeg buffer (kept alive by its own reference, never
// copied) or into bytes of our own.
class BlockBuffer {
 public:
  BlockBuffer() = default;
  // Takes a new reference to `buffer`; the view is [data, data + size) inside it (the whole buffer
  // when data is null). Empty when the view lies outside the buffer.
  static BlockBuffer wrap(const AVBufferRef* buffer, const uint8_t* data = nullptr, size_t size = 0);
  static BlockBuffer fromBytes(QByteArray bytes);
  // A view into memory that `owner` keeps alive (a picture handed out without a copy, say).
  static BlockBuffer withOwner(const uint8_t* data, size_t size, std::shared_ptr<const void> owner);

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool isEmpty() const { return size_ == 0; }
  // True when the bytes live in an FFmpeg buffer (handed over without a copy).
  bool wrapsFFmpegBuffer() const { return ffmpeg_ != nullptr; }

 private:
  std::shared_ptr<AVBufferRef> ffmpeg_;
  std::shared_ptr<const void> owner_;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// Samples of one track with their timing: compressed or PCM bytes with optional packet
// descriptions, or one picture. Attachments may be set from any thread.
class SampleBuffer {
 public:
  using Ptr = std::shared_ptr<SampleBuffer>;

  // `timing` holds one entry for all samples or one per sample.
  static Ptr create(FormatDescription::Ptr formatDescription, BlockBuffer data, int64_t numSamples,
                    std::vector<SampleTimingInfo> timing,
                    std::vector<AudioStreamPacketDescription> packetDescriptions = {});
  static Ptr createForImageBuffer(std::shared_ptr<PixelBuffer> imageBuffer, FormatDescription::Ptr formatDescription,
                                  const SampleTimingInfo& timing);

  const FormatDescription::Ptr& formatDescription() const { return formatDescription_; }
  uint32_t mediaType() const { return formatDescription_ ? formatDescription_->mediaType() : 0; }
  const BlockBuffer& dataBuffer() const { return data_; }
  const std::shared_ptr<PixelBuffer>& imageBuffer() const { return imageBuffer_; }
  int64_t numSamples() const { return numSamples_; }
  const std::vector<SampleTimingInfo>& timingInfo() const { return timing_; }
  const std::vector<AudioStreamPacketDescription>& packetDescriptions() const { return packetDescriptions_; }

  // Of the first sample; invalid without timing.
  MediaTime presentationTimeStamp() const;
  MediaTime decodeTimeStamp() const;
  // Of all samples together.
  MediaTime duration() const;

  void setAttachment(const QString& key, const QVariant& value);
  QVariant attachment(const QString& key) const;
  bool doNotDisplay() const { return attachment(kSampleAttachmentKey_DoNotDisplay).toBool(); }

 private:
  SampleBuffer() = default;

  FormatDescription::Ptr formatDescription_;
  BlockBuffer data_;
  std::shared_ptr<PixelBuffer> imageBuffer_;
  int64_t numSamples_ = 0;
  std::vector<SampleTimingInfo> timing_;
  std::vector<AudioStreamPacketDescription> packetDescriptions_;
  mutable QMutex attachmentsMutex_;
  QVariantMap attachments_;
};
