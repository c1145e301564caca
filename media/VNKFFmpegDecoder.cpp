/*
 * Feeds compressed samples to libavcodec through one reused packet and frame, and turns the
 * decoded frames into samples of the output size and pixel format. setup must succeed first; until
 * the codec is open, samples are ignored. exchange does the sending and receiving for both
 * decodeSampleBuffer and finish. Without frame threads it converts pictures at once and returns
 * them; with them, pictures go into the conversion pipeline and outgoing_, which handOutQueued
 * empties from the front so that pictures and failures keep their order. Two lists of presentation
 * times tie what comes out of the codec to the packets that went in.
 */
#include "VNKFFmpegDecoder.h"

#include "SampleBuffer.h"
#include "VNKFFmpegError.h"
#include "VNKLogController.h"

#include <algorithm>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

// A failed allocation of the frame or packet goes unnoticed here; setup tests both and returns
// false.
VNKFFmpegDecoder::VNKFFmpegDecoder(AVCodecContext* codecContext, AVRational videoStreamTimeBase, bool reverseField)
    : codecContext_(codecContext),
      pixelTransferSession_(std::make_unique<PixelTransferSession>()),
      frame_(av_frame_alloc()),
      packet_(av_packet_alloc()),
      videoStreamTimeBase_(videoStreamTimeBase),
      reverseField_(reverseField) {
  // Default output size; setOutputDimensions can replace it until setup builds the pool from it.
  if (codecContext_) outputDimensions_ = {codecContext_->width, codecContext_->height};
}

VNKFFmpegDecoder::~VNKFFmpegDecoder() {
  conversions_.reset();  // waits for the conversions still running
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  // Closes only a codec that setup opened. The context itself stays allocated, because the reader
  // frees it in its own close(), which therefore has to come later.
  if (opened_ && avcodec_is_open(codecContext_)) avcodec_close(codecContext_);
}

// Size and pixel format are read here, so their setters have to run first. When only the pool
// fails, the result is false but opened_ stays true, and the destructor still closes the codec.
bool VNKFFmpegDecoder::setup() {
  if (!codecContext_ || !frame_ || !packet_) return false;
  const AVCodec* codec = avcodec_find_decoder(codecContext_->codec_id);
  if (!codec) return false;
  // Frame threads with an automatic count; libavcodec falls back to slices where a codec has no
  // frame threads. (The low-delay flag would switch frame threads off.)
  codecContext_->thread_count = 0;
  codecContext_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  if (const int result = avcodec_open2(codecContext_, codec, nullptr); result < 0) {
    VNKLogController::sharedLogController().logMessage(
        QStringLiteral("Error: Could not open the %1 decoder: %2")
            .arg(QString::fromUtf8(codec->name), VNKFFmpegError::description(result)),
        VNKLogLevelError, false);
    return false;
  }
  opened_ = true;
  conversions_.reset();
  outgoing_.clear();
  // active_thread_type is settled by avcodec_open2, so the choice between pipeline and direct
  // conversion can only be made after it.
  if (usesFrameThreads()) conversions_ = std::make_unique<PixelTransferSession::Pipeline>(kConversionDepth);
  pixelBufferPool_ = PixelBufferPool::create(outputDimensions_.width, outputDimensions_.height, pixelFormat_);
  return pixelBufferPool_ != nullptr;
}

// Asks what libavcodec settled on, not thread_type, which is only the request.
bool VNKFFmpegDecoder::usesFrameThreads() const {
  return codecContext_ && (codecContext_->active_thread_type & FF_THREAD_FRAME);
}

// The scale of the last numeric sample time, else the stream's denominator, else 1. A timescale_
// above the int32_t maximum is passed over, as the cast would make it negative.
int32_t VNKFFmpegDecoder::effectiveTimescale() const {
  if (timescale_ > 0 && timescale_ <= uint32_t(std::numeric_limits<int32_t>::max())) return int32_t(timescale_);
  return videoStreamTimeBase_.den > 0 ? videoStreamTimeBase_.den : 1;
}

// An unknown time is reported as 0, since AV_NOPTS_VALUE would otherwise go out as a huge negative
// time.
void VNKFFmpegDecoder::reportFailure(int64_t presentationTime) {
  if (!delegate_) return;
  delegate_->decodingFailedForPresentationTimestamp(
      MediaTime::make(presentationTime == AV_NOPTS_VALUE ? 0 : presentationTime, effectiveTimescale()));
}

void VNKFFmpegDecoder::decodeSampleBuffer(const SampleBuffer::Ptr& sampleBuffer, bool shouldOutput) {
  if (!sampleBuffer || !opened_) return;
  const MediaTime presentationTime = sampleBuffer->presentationTimeStamp();
  // Pictures that come out later are stamped on this scale too, so their ticks count right only
  // while successive samples keep one scale.
  if (presentationTime.isNumeric()) timescale_ = uint32_t(presentationTime.timescale());
  const int32_t timescale = effectiveTimescale();
  // Packet times count in the presentation time's scale.
  auto ticks = [timescale](const MediaTime& time) -> int64_t {
    if (!time.isNumeric()) return AV_NOPTS_VALUE;
    if (time.timescale() == timescale) return time.value();
    // For example, a duration of 1/25 s becomes 1200 ticks on a scale of 30000.
    return time.convertScale(timescale, MediaTime::RoundingMethod::RoundHalfAwayFromZero).value();
  };

  // Puts the fields back to their defaults, so flags is zero again and only a sync sample has to
  // set it below.
  av_packet_unref(packet_);
  packet_->pts = ticks(presentationTime);
  packet_->dts = ticks(sampleBuffer->decodeTimeStamp());
  const int64_t duration = ticks(sampleBuffer->duration());
  packet_->duration = duration == AV_NOPTS_VALUE ? 0 : duration;
  if (!sampleBuffer->attachment(kSampleAttachmentKey_NotSync).toBool()) packet_->flags = AV_PKT_FLAG_KEY;
  // The packet is still decoded, as other pictures may refer to it; its picture is recognised by
  // this time and dropped when it comes out. Without a presentation time there is nothing to
  // match, so the picture is shown.
  if (!shouldOutput && packet_->pts != AV_NOPTS_VALUE) {
    hiddenPresentationTimes_.push_back(packet_->pts);
    if (hiddenPresentationTimes_.size() > size_t(kMaximumPendingPackets)) hiddenPresentationTimes_.pop_front();
  }

  const BlockBuffer& data = sampleBuffer->dataBuffer();
  if (data.isEmpty() || data.size() > size_t(std::numeric_limits<int>::max())) {
    // An empty packet would mean the end of the stream to the codec. The failure goes out in line.
    if (takeHidden(packet_->pts)) return;
    if (conversions_) {
      // Queued behind the pictures still converting, so that the failure cannot overtake them.
      outgoing_.push_back(Outgoing{false, packet_->pts, {}});
      handOutQueued(kConversionDepth, sampleBuffer->decodeTimeStamp());
    } else {
      reportFailure(packet_->pts);
    }
    return;
  }
  // Not reference-counted: libavcodec copies the bytes into a padded buffer of its own.
  packet_->data = const_cast<uint8_t*>(data.data());
  packet_->size = int(data.size());
  const bool queued = conversions_ != nullptr;
  std::vector<SampleBuffer::Ptr> pictures = exchange(packet_, queued, sampleBuffer->decodeTimeStamp());
  // The packet only borrowed the sample's bytes; the pointer must not outlive this call.
  packet_->data = nullptr;
  packet_->size = 0;
  if (queued) handOutQueued(kConversionDepth, sampleBuffer->decodeTimeStamp());  // failures next in line

  if (!delegate_) return;
  // Filled only without the pipeline; queued pictures reach the delegate through handOutQueued.
  for (const SampleBuffer::Ptr& picture : pictures) {
    delegate_->didDecompressSampleBuffer(picture, sampleBuffer->decodeTimeStamp());
  }
}

// Converts directly even when a pipeline exists, and leaves entries already in outgoing_ where
// they are.
std::vector<SampleBuffer::Ptr> VNKFFmpegDecoder::decodePacket(const AVPacket* packet) {
  return exchange(packet, false, MediaTime::zero());
}

std::vector<SampleBuffer::Ptr> VNKFFmpegDecoder::exchange(const AVPacket* packet, bool queued,
                                                          const MediaTime& decodingTimestamp) {
  std::vector<SampleBuffer::Ptr> pictures;
  didOutputFrame_ = 0;
  if (!opened_) return pictures;
  const int64_t presentationTime = packet ? packet->pts : AV_NOPTS_VALUE;
  const int64_t duration = packet ? packet->duration : 0;
  // With frame threads an error surfaces later, for the oldest packet still in the codec.
  const bool frameThreads = codecContext_->active_thread_type & FF_THREAD_FRAME;
  // Failures go out in line with the pictures.
  auto fail = [&](int64_t time) {
    if (takeHidden(time)) return;  // nobody waits for that picture
    if (queued) {
      outgoing_.push_back(Outgoing{false, time, {}});
    } else {
      reportFailure(time);
    }
  };
  // Charges the error to the front of the pending list, the packet longest in the codec, or to the
  // current packet when nothing is pending.
  auto failOldest = [&] {
    int64_t failed = presentationTime;
    if (!pendingPresentationTimes_.empty()) {
      failed = pendingPresentationTimes_.front();
      pendingPresentationTimes_.pop_front();
    }
    fail(failed);
  };
  // EAGAIN (the other call is due first) and EOF (nothing more to come) are states of the send and
  // receive protocol, not failures.
  auto isError = [](int status) { return status < 0 && status != AVERROR(EAGAIN) && status != AVERROR_EOF; };
  // Every picture the codec has ready, past the errors of single pictures.
  auto receiveAll = [&] {
    // Only errors count towards the limit. Pictures are taken without one, while a codec that
    // keeps failing is left after 256 errors instead of looping forever.
    for (int errors = 0; errors < kMaximumPendingPackets;) {
      const int received = avcodec_receive_frame(codecContext_, frame_);
      if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
      if (received < 0) {
        ++errors;
        failOldest();
        continue;
      }
      forgetPending(frame_->pts);
      if (takeHidden(frame_->pts)) {
        av_frame_unref(frame_);
        continue;
      }
      if (queued) {
        queuePicture(duration, decodingTimestamp);
      } else if (SampleBuffer::Ptr picture = pictureFromFrame(duration)) {
        pictures.push_back(std::move(picture));
      }
      av_frame_unref(frame_);
    }
  };

  if (packet) {
    // Entered before the send, so that an error from the send itself finds its packet in the list.
    pendingPresentationTimes_.push_back(presentationTime);
    if (pendingPresentationTimes_.size() > size_t(kMaximumPendingPackets)) pendingPresentationTimes_.pop_front();
  }
  int sent = avcodec_send_packet(codecContext_, packet);
  // The codec takes no more input until its pictures are fetched; the same packet then has to be
  // sent again or it would be lost.
  if (sent == AVERROR(EAGAIN)) {
    receiveAll();
    sent = avcodec_send_packet(codecContext_, packet);
  }
  if (isError(sent)) {
    if (frameThreads) {
      failOldest();
    } else {
      // Without frame threads the error belongs to this very packet, so the entry just added at
      // the back goes, not the oldest.
      if (packet && !pendingPresentationTimes_.empty()) pendingPresentationTimes_.pop_back();
      fail(presentationTime);
    }
  }
  receiveAll();
  didOutputFrame_ = int32_t(pictures.size());
  return pictures;
}

// Pictures come in presentation order while the list is in decode order, so the match may lie
// behind the front: with 3, 1, 2 pending, picture 1 leaves 3, 2. Without a match the oldest entry
// goes, so that the list still shrinks by one per picture.
void VNKFFmpegDecoder::forgetPending(int64_t presentationTime) {
  auto found = std::find(pendingPresentationTimes_.begin(), pendingPresentationTimes_.end(), presentationTime);
  if (found != pendingPresentationTimes_.end()) {
    pendingPresentationTimes_.erase(found);
  } else if (!pendingPresentationTimes_.empty()) {
    pendingPresentationTimes_.pop_front();
  }
}

bool VNKFFmpegDecoder::takeHidden(int64_t presentationTime) {
  if (presentationTime == AV_NOPTS_VALUE) return false;
  auto found = std::find(hiddenPresentationTimes_.begin(), hiddenPresentationTimes_.end(), presentationTime);
  if (found == hiddenPresentationTimes_.end()) return false;
  // One entry per picture: a later packet with the same time is not hidden by it.
  hiddenPresentationTimes_.erase(found);
  return true;
}

void VNKFFmpegDecoder::placeFrame(PixelTransferSession& session, AVFrame& placed) const {
  // A plain struct copy takes no references of its own, so placed must not be unreferenced.
  placed = *frame_;  // the same planes, read only
  // The copied pointer still refers to the array inside frame_; the copy has to use its own.
  placed.extended_data = placed.data;
  // Moving the picture by one line swaps the fields. A 1920x1080 frame for an output of that size
  // gives its first 1079 lines to the 1079 lines from y = 1, so nothing is scaled vertically.
  if (reverseField_ && frame_->height > 1 && outputDimensions_.height > 1) {
    // One line lower under a black first line; the frame's last line falls away.
    placed.height -= 1;
    session.setPlacement(PixelTransferSession::Placement{outputDimensions_.width, outputDimensions_.height - 1, 0, 1});
  } else {
    // Sessions are reused, so a placement left from before setReverseFieldOrder(false) has to be
    // cleared.
    session.setPlacement(std::nullopt);
  }
}

SampleTimingInfo VNKFFmpegDecoder::timingOfFrame(int64_t packetDuration) const {
  const int64_t presentationTime = frame_->best_effort_timestamp != AV_NOPTS_VALUE ? frame_->best_effort_timestamp : 0;
  const int32_t timescale = effectiveTimescale();
  SampleTimingInfo timing;
  // The fallback is the duration of the packet just sent, which can be a later one than this
  // picture's.
  timing.duration = MediaTime::make(frame_->pkt_duration > 0 ? frame_->pkt_duration : packetDuration, timescale);
  timing.presentationTimeStamp = MediaTime::make(presentationTime, timescale);
  timing.decodeTimeStamp = MediaTime::invalid();
  return timing;
}

SampleBuffer::Ptr VNKFFmpegDecoder::sampleForPicture(std::shared_ptr<PixelBuffer> picture,
                                                     const SampleTimingInfo& timing) {
  // Made from the first picture and shared by the later samples.
  if (!outVideoFormatDescription_) outVideoFormatDescription_ = FormatDescription::createForImageBuffer(*picture);
  return SampleBuffer::createForImageBuffer(std::move(picture), outVideoFormatDescription_, timing);
}

SampleBuffer::Ptr VNKFFmpegDecoder::pictureFromFrame(int64_t packetDuration) {
  std::shared_ptr<PixelBuffer> picture = pixelBufferPool_ ? pixelBufferPool_->createPixelBuffer() : nullptr;
  if (!picture) return nullptr;
  const SampleTimingInfo timing = timingOfFrame(packetDuration);

  picture->lockBaseAddress();
  AVFrame placed;
  placeFrame(*pixelTransferSession_, placed);
  const int status = pixelTransferSession_->transferFrame(placed, *picture);
  picture->unlockBaseAddress();
  if (status < 0) {
    reportFailure(timing.presentationTimeStamp.value());
    return nullptr;
  }
  return sampleForPicture(std::move(picture), timing);
}

void VNKFFmpegDecoder::queuePicture(int64_t packetDuration, const MediaTime& decodingTimestamp) {
  // A place in the pipeline: the oldest picture goes out first when it is full.
  handOutQueued(conversions_->depth() - 1, decodingTimestamp);
  std::shared_ptr<PixelBuffer> picture = pixelBufferPool_ ? pixelBufferPool_->createPixelBuffer() : nullptr;
  if (!picture) return;
  // Read now, because frame_ is reused for the next picture before this one is handed out.
  const SampleTimingInfo timing = timingOfFrame(packetDuration);
  AVFrame placed;
  placeFrame(conversions_->nextSession(), placed);
  if (conversions_->start(placed, picture) < 0) {
    outgoing_.push_back(Outgoing{false, timing.presentationTimeStamp.value(), {}});
    return;
  }
  // Converting entries stand in the same order as the pipeline's conversions; handOutQueued relies
  // on that when it pairs the front entry with takeOldest.
  outgoing_.push_back(Outgoing{true, timing.presentationTimeStamp.value(), timing});
}

void VNKFFmpegDecoder::handOutQueued(int32_t keptPictures, const MediaTime& decodingTimestamp) {
  while (!outgoing_.empty()) {
    const Outgoing outgoing = outgoing_.front();
    // Only pictures are held back. With 9 converting and 8 to keep, one picture goes out, then the
    // failures right behind it, up to the next picture.
    if (outgoing.converting && conversions_->count() <= keptPictures) return;
    outgoing_.pop_front();
    if (!outgoing.converting) {
      reportFailure(outgoing.presentationTime);
      continue;
    }
    std::shared_ptr<PixelBuffer> picture;
    const int status = conversions_->takeOldest(picture);
    if (status < 0) {
      reportFailure(outgoing.presentationTime);
      continue;
    }
    SampleBuffer::Ptr sample = sampleForPicture(std::move(picture), outgoing.timing);
    if (sample && delegate_) delegate_->didDecompressSampleBuffer(sample, decodingTimestamp);
  }
}

// Discards everything without telling the delegate. The pipeline and outgoing_ are emptied
// together, since their entries belong in pairs.
void VNKFFmpegDecoder::flush() {
  if (conversions_) conversions_->clear();
  outgoing_.clear();
  if (opened_) avcodec_flush_buffers(codecContext_);
  pendingPresentationTimes_.clear();
  hiddenPresentationTimes_.clear();
}

void VNKFFmpegDecoder::finish() {
  if (!opened_) return;
  const bool queued = conversions_ != nullptr;
  // The null packet starts the drain, after which the codec gives up the pictures it held back.
  std::vector<SampleBuffer::Ptr> pictures = exchange(nullptr, queued, MediaTime::zero());
  if (queued) handOutQueued(0, MediaTime::zero());
  avcodec_flush_buffers(codecContext_);  // out of the drained state, ready for the next packet
  pendingPresentationTimes_.clear();
  hiddenPresentationTimes_.clear();
  if (!delegate_) return;
  for (const SampleBuffer::Ptr& picture : pictures) delegate_->didDecompressSampleBuffer(picture, MediaTime::zero());
}
