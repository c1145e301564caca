#include "VNKFFmpegDecoder.h"

#include "SampleBuffer.h"
#include "VNKMutex.h"

#include <algorithm>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

VNKFFmpegDecoder::VNKFFmpegDecoder(AVCodecContext* codecContext, AVRational videoStreamTimeBase, bool reverseField)
    : codecContext_(codecContext),
      pixelTransferSession_(std::make_unique<PixelTransferSession>()),
      frame_(av_frame_alloc()),
      packet_(av_packet_alloc()),
      videoStreamTimeBase_(videoStreamTimeBase),
      reverseField_(reverseField) {
  if (codecContext_) outputDimensions_ = {codecContext_->width, codecContext_->height};
}

VNKFFmpegDecoder::~VNKFFmpegDecoder() {
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  if (opened_ && avcodec_is_open(codecContext_)) {
    VNKMutexLocker lock;
    avcodec_close(codecContext_);
  }
}

bool VNKFFmpegDecoder::setup() {
  if (!codecContext_ || !frame_ || !packet_) return false;
  const AVCodec* codec = avcodec_find_decoder(codecContext_->codec_id);
  if (!codec) return false;
  // Frame threads with an automatic count; libavcodec falls back to slices where a codec has no
  // frame threads. (The low-delay flag would switch frame threads off.)
  codecContext_->thread_count = 0;
  codecContext_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  {
    VNKMutexLocker lock;
    if (avcodec_open2(codecContext_, codec, nullptr) < 0) return false;
  }
  opened_ = true;
  pixelBufferPool_ = PixelBufferPool::create(outputDimensions_.width, outputDimensions_.height, pixelFormat_);
  return pixelBufferPool_ != nullptr;
}

int32_t VNKFFmpegDecoder::effectiveTimescale() const {
  if (timescale_ > 0 && timescale_ <= uint32_t(std::numeric_limits<int32_t>::max())) return int32_t(timescale_);
  return videoStreamTimeBase_.den > 0 ? videoStreamTimeBase_.den : 1;
}

void VNKFFmpegDecoder::reportFailure(int64_t presentationTime) {
  if (!delegate_) return;
  delegate_->decodingFailedForPresentationTimestamp(
      MediaTime::make(presentationTime == AV_NOPTS_VALUE ? 0 : presentationTime, effectiveTimescale()));
}

void VNKFFmpegDecoder::decodeSampleBuffer(const SampleBuffer::Ptr& sampleBuffer, bool shouldOutput) {
  (void)shouldOutput;
  if (!sampleBuffer || !opened_) return;
  const MediaTime presentationTime = sampleBuffer->presentationTimeStamp();
  if (presentationTime.isNumeric()) timescale_ = uint32_t(presentationTime.timescale());
  const int32_t timescale = effectiveTimescale();
  // Packet times count in the presentation time's scale.
  auto ticks = [timescale](const MediaTime& time) -> int64_t {
    if (!time.isNumeric()) return AV_NOPTS_VALUE;
    if (time.timescale() == timescale) return time.value();
    return time.convertScale(timescale, MediaTime::RoundingMethod::RoundHalfAwayFromZero).value();
  };

  av_packet_unref(packet_);
  packet_->pts = ticks(presentationTime);
  packet_->dts = ticks(sampleBuffer->decodeTimeStamp());
  const int64_t duration = ticks(sampleBuffer->duration());
  packet_->duration = duration == AV_NOPTS_VALUE ? 0 : duration;
  if (!sampleBuffer->attachment(kSampleAttachmentKey_NotSync).toBool()) packet_->flags = AV_PKT_FLAG_KEY;

  const BlockBuffer& data = sampleBuffer->dataBuffer();
  if (data.isEmpty() || data.size() > size_t(std::numeric_limits<int>::max())) {
    // An empty packet would mean the end of the stream to the codec.
    reportFailure(packet_->pts);
    return;
  }
  // Not reference-counted: libavcodec copies the bytes into a padded buffer of its own.
  packet_->data = const_cast<uint8_t*>(data.data());
  packet_->size = int(data.size());
  std::vector<SampleBuffer::Ptr> pictures = decodePacket(packet_);
  packet_->data = nullptr;
  packet_->size = 0;

  if (!delegate_) return;
  for (const SampleBuffer::Ptr& picture : pictures) {
    delegate_->didDecompressSampleBuffer(picture, sampleBuffer->decodeTimeStamp());
  }
}

std::vector<SampleBuffer::Ptr> VNKFFmpegDecoder::decodePacket(const AVPacket* packet) {
  std::vector<SampleBuffer::Ptr> pictures;
  didOutputFrame_ = 0;
  if (!opened_) return pictures;
  const int64_t presentationTime = packet ? packet->pts : AV_NOPTS_VALUE;
  const int64_t duration = packet ? packet->duration : 0;
  // With frame threads an error surfaces later, for the oldest packet still in the codec.
  const bool frameThreads = codecContext_->active_thread_type & FF_THREAD_FRAME;
  auto failOldest = [&] {
    int64_t failed = presentationTime;
    if (!pendingPresentationTimes_.empty()) {
      failed = pendingPresentationTimes_.front();
      pendingPresentationTimes_.pop_front();
    }
    reportFailure(failed);
  };
  auto isError = [](int status) { return status < 0 && status != AVERROR(EAGAIN) && status != AVERROR_EOF; };
  // Every picture the codec has ready, past the errors of single pictures.
  auto receiveAll = [&] {
    for (int errors = 0; errors < kMaximumPendingPackets;) {
      const int received = avcodec_receive_frame(codecContext_, frame_);
      if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
      if (received < 0) {
        ++errors;
        failOldest();
        continue;
      }
      forgetPending(frame_->pts);
      if (SampleBuffer::Ptr picture = pictureFromFrame(duration)) pictures.push_back(std::move(picture));
      av_frame_unref(frame_);
    }
  };

  if (packet) {
    pendingPresentationTimes_.push_back(presentationTime);
    if (pendingPresentationTimes_.size() > size_t(kMaximumPendingPackets)) pendingPresentationTimes_.pop_front();
  }
  int sent = avcodec_send_packet(codecContext_, packet);
  if (sent == AVERROR(EAGAIN)) {
    receiveAll();
    sent = avcodec_send_packet(codecContext_, packet);
  }
  if (isError(sent)) {
    if (frameThreads) {
      failOldest();
    } else {
      if (packet && !pendingPresentationTimes_.empty()) pendingPresentationTimes_.pop_back();
      reportFailure(presentationTime);
    }
  }
  receiveAll();
  didOutputFrame_ = int32_t(pictures.size());
  return pictures;
}

void VNKFFmpegDecoder::forgetPending(int64_t presentationTime) {
  auto found = std::find(pendingPresentationTimes_.begin(), pendingPresentationTimes_.end(), presentationTime);
  if (found != pendingPresentationTimes_.end()) {
    pendingPresentationTimes_.erase(found);
  } else if (!pendingPresentationTimes_.empty()) {
    pendingPresentationTimes_.pop_front();
  }
}

SampleBuffer::Ptr VNKFFmpegDecoder::pictureFromFrame(int64_t packetDuration) {
  std::shared_ptr<PixelBuffer> picture = pixelBufferPool_ ? pixelBufferPool_->createPixelBuffer() : nullptr;
  if (!picture) return nullptr;
  const int64_t presentationTime = frame_->best_effort_timestamp != AV_NOPTS_VALUE ? frame_->best_effort_timestamp : 0;

  picture->lockBaseAddress();
  int status;
  if (reverseField_ && frame_->height > 1 && outputDimensions_.height > 1) {
    // One line lower under a black first line; the frame's last line falls away.
    AVFrame shorter = *frame_;  // the same planes, read only
    shorter.height -= 1;
    pixelTransferSession_->setPlacement(
        PixelTransferSession::Placement{outputDimensions_.width, outputDimensions_.height - 1, 0, 1});
    status = pixelTransferSession_->transferFrame(shorter, *picture);
  } else {
    pixelTransferSession_->setPlacement(std::nullopt);
    status = pixelTransferSession_->transferFrame(*frame_, *picture);
  }
  picture->unlockBaseAddress();
  if (status < 0) {
    reportFailure(presentationTime);
    return nullptr;
  }

  if (!outVideoFormatDescription_) outVideoFormatDescription_ = FormatDescription::createForImageBuffer(*picture);
  const int32_t timescale = effectiveTimescale();
  SampleTimingInfo timing;
  timing.duration = MediaTime::make(frame_->pkt_duration > 0 ? frame_->pkt_duration : packetDuration, timescale);
  timing.presentationTimeStamp = MediaTime::make(presentationTime, timescale);
  timing.decodeTimeStamp = MediaTime::invalid();
  return SampleBuffer::createForImageBuffer(std::move(picture), outVideoFormatDescription_, timing);
}

void VNKFFmpegDecoder::flush() {
  if (opened_) avcodec_flush_buffers(codecContext_);
  pendingPresentationTimes_.clear();
}

void VNKFFmpegDecoder::finish() {
  if (!opened_) return;
  std::vector<SampleBuffer::Ptr> pictures = decodePacket(nullptr);
  avcodec_flush_buffers(codecContext_);  // out of the drained state, ready for the next packet
  pendingPresentationTimes_.clear();
  if (!delegate_) return;
  for (const SampleBuffer::Ptr& picture : pictures) delegate_->didDecompressSampleBuffer(picture, MediaTime::zero());
}
