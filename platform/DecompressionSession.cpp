/*
 * Decodes compressed video samples with libavcodec and hands pixel buffers to a callback. Each
 * sample gets a sequence number that travels through the decoder as its timestamp, and pending_
 * maps that number back to the sample's times and output wish when a picture or a failure emerges.
 * Without decoder threads a picture is converted and delivered at once. With them, conversions
 * overlap decoding, and outgoing_ keeps pictures and failures in one line so that they reach the
 * callback in the order they were queued. After finish() or flush() the decoder is reset and takes
 * new samples.
 */
#include "DecompressionSession.h"

#include "SampleBuffer.h"

#include <QVariant>
#include <QVariantMap>

#include <algorithm>
#include <cstring>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

namespace {

// Pending samples further than this behind the newest one never gave a picture: forgotten.
constexpr int64_t kPendingLimit = 256;
// Failures in a row after which the decoder is left alone until the next sample.
constexpr int kFailureLimit = 64;

// libavcodec's tag: the first character in the least significant byte.
unsigned int codecTag(uint32_t codecType) {
  // Reverses the four bytes: 0x61766331 becomes 0x31637661.
  return ((codecType >> 24) & 0xFF) | ((codecType >> 8) & 0xFF00) | ((codecType << 8) & 0xFF0000) |
         ((codecType << 24) & 0xFF000000);
}

// The DecoderSpecificInfo (tag 5) of an ES descriptor payload (version and flags, then tag 3).
QByteArray decoderSpecificInfo(const QByteArray& esds) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(esds.constData());
  const size_t size = size_t(esds.size());
  size_t position = 4;  // version and flags
  // Lengths take up to four bytes, seven bits each with the high bit meaning that more follow:
  // 0x81 0x00 gives (1 << 7) | 0 = 128. False means that the data ended inside the length.
  auto readLength = [&](size_t& length) {
    length = 0;
    for (int i = 0; i < 4; ++i) {
      if (position >= size) return false;
      const uint8_t byte = bytes[position++];
      length = (length << 7) | (byte & 0x7F);
      if (!(byte & 0x80)) return true;
    }
    return true;
  };
  while (position < size) {
    const uint8_t tag = bytes[position++];
    size_t length = 0;
    if (!readLength(length)) return {};
    switch (tag) {
      case 0x03: {  // ES descriptor: ES_ID, flags and what the flags announce, then sub-descriptors
        if (position + 3 > size) return {};
        const uint8_t flags = bytes[position + 2];
        position += 3;
        // The optional fields are two bytes for 0x80, a length byte plus that many characters for
        // 0x40, and two bytes for 0x20. They must be passed in this order to land on the next tag.
        if (flags & 0x80) position += 2;
        if (flags & 0x40) {
          if (position >= size) return {};
          position += 1 + bytes[position];
        }
        if (flags & 0x20) position += 2;
        break;
      }
      case 0x04:  // decoder configuration: 13 bytes, then the specific info
        position += 13;
        break;
      case 0x05:
        // The length comes from the data, so it is checked against the end before the bytes are
        // cut out.
        if (position + length > size) return {};
        return esds.mid(qsizetype(position), qsizetype(length));
      default:
        position += length;
        break;
    }
  }
  return {};
}

}  // namespace

AVCodecID DecompressionSession::codecIDForCodecType(uint32_t codecType) {
  struct Row {
    uint32_t codecType;
    AVCodecID codecID;
  };
  static constexpr Row kRows[] = {
      {fourCC("apch"), AV_CODEC_ID_PRORES},     {fourCC("apcn"), AV_CODEC_ID_PRORES},
      {fourCC("apco"), AV_CODEC_ID_PRORES},     {fourCC("apcs"), AV_CODEC_ID_PRORES},
      {fourCC("ap4h"), AV_CODEC_ID_PRORES},     {fourCC("ap4x"), AV_CODEC_ID_PRORES},
      {fourCC("dvc "), AV_CODEC_ID_DVVIDEO},    {fourCC("dvcp"), AV_CODEC_ID_DVVIDEO},
      {fourCC("dv5n"), AV_CODEC_ID_DVVIDEO},    {fourCC("dv5p"), AV_CODEC_ID_DVVIDEO},
      {fourCC("dvpp"), AV_CODEC_ID_DVVIDEO},    {fourCC("mp1v"), AV_CODEC_ID_MPEG1VIDEO},
      {fourCC("mp2v"), AV_CODEC_ID_MPEG2VIDEO}, {fourCC("mp4v"), AV_CODEC_ID_MPEG4},
      {fourCC("h263"), AV_CODEC_ID_H263},       {fourCC("jpeg"), AV_CODEC_ID_MJPEG},
      {fourCC("dmb1"), AV_CODEC_ID_MJPEG},      {fourCC("rle "), AV_CODEC_ID_QTRLE},
      {fourCC("cvid"), AV_CODEC_ID_CINEPAK},    {fourCC("SVQ1"), AV_CODEC_ID_SVQ1},
      {fourCC("SVQ3"), AV_CODEC_ID_SVQ3},       {fourCC("avc1"), AV_CODEC_ID_H264},
  };
  for (const Row& row : kRows) {
    if (row.codecType == codecType) return row.codecID;
  }
  // open() turns this into AVERROR_DECODER_NOT_FOUND.
  return AV_CODEC_ID_NONE;
}

// An absent atom comes out as an empty array, and open() then leaves the decoder without
// extradata.
QByteArray DecompressionSession::extraDataForFormatDescription(const FormatDescription& formatDescription) {
  const QVariantMap atoms =
      formatDescription.extension(kFormatDescriptionExtension_SampleDescriptionExtensionAtoms).toMap();
  switch (formatDescription.mediaSubType()) {
    case fourCC("avc1"):
      return atoms.value(QStringLiteral("avcC")).toByteArray();
    case fourCC("mp4v"): {
      const QByteArray esds = atoms.value(QStringLiteral("esds")).toByteArray();
      // Movie readers may keep the bare configuration (it starts with a start code).
      if (esds.startsWith(QByteArray("\x00\x00\x01", 3))) return esds;
      return decoderSpecificInfo(esds);
    }
    case fourCC("SVQ3"):
      return atoms.value(QStringLiteral("SMI ")).toByteArray();
    default:
      return {};
  }
}

std::unique_ptr<DecompressionSession> DecompressionSession::create(FormatDescription::Ptr formatDescription,
                                                                   const ImageAttributes& imageAttributes,
                                                                   OutputCallback outputCallback, int* status) {
  // The answer when a check below fails. A width or height of 0 passes, as it stands for the
  // decoded picture's own size.
  int result = AVERROR(EINVAL);
  std::unique_ptr<DecompressionSession> session;
  if (formatDescription && formatDescription->mediaType() == kMediaTypeVideo &&
      PixelBuffer::isSupportedFormat(imageAttributes.pixelFormat) && imageAttributes.width >= 0 &&
      imageAttributes.height >= 0 && imageAttributes.width <= PixelBuffer::kMaximumDimension &&
      imageAttributes.height <= PixelBuffer::kMaximumDimension) {
    session.reset(new DecompressionSession(std::move(formatDescription), imageAttributes, std::move(outputCallback)));
    result = session->open();
    // open() can fail halfway; the destructor frees whatever it had allocated by then.
    if (result < 0) session.reset();
  }
  if (status) *status = result;
  return session;
}

DecompressionSession::DecompressionSession(FormatDescription::Ptr formatDescription,
                                           const ImageAttributes& imageAttributes, OutputCallback outputCallback)
    : formatDescription_(std::move(formatDescription)),
      attributes_(imageAttributes),
      outputCallback_(std::move(outputCallback)) {}

DecompressionSession::~DecompressionSession() {
  // Conversions work on decoded frames, so they are cleared before the decoder goes. The
  // libavcodec calls below accept null pointers, which a failed open() may leave.
  conversions_.clear();
  avcodec_free_context(&context_);
  av_packet_free(&packet_);
  av_frame_free(&frame_);
}

int DecompressionSession::open() {
  const AVCodecID codecID = codecIDForCodecType(formatDescription_->mediaSubType());
  const AVCodec* codec = codecID != AV_CODEC_ID_NONE ? avcodec_find_decoder(codecID) : nullptr;
  if (!codec) return AVERROR_DECODER_NOT_FOUND;
  packet_ = av_packet_alloc();
  frame_ = av_frame_alloc();
  context_ = avcodec_alloc_context3(codec);
  if (!packet_ || !frame_ || !context_) return AVERROR(ENOMEM);

  const VideoDimensions dimensions = formatDescription_->dimensions();
  context_->codec_tag = codecTag(formatDescription_->mediaSubType());
  // Some formats, such as QuickTime Animation, carry no picture size in their data, so the decoder
  // needs it from here before it is opened.
  context_->width = context_->coded_width = std::max(0, dimensions.width);
  context_->height = context_->coded_height = std::max(0, dimensions.height);
  bool hasDepth = false;
  const int depth = formatDescription_->extension(QStringLiteral("Depth")).toInt(&hasDepth);
  if (hasDepth && depth > 0) {
    context_->bits_per_coded_sample = depth;
  } else if (codecID == AV_CODEC_ID_QTRLE) {
    context_->bits_per_coded_sample = 24;
  }
  const QByteArray extraData = extraDataForFormatDescription(*formatDescription_);
  if (!extraData.isEmpty()) {
    // Allocated with libavutil because the context owns the bytes and frees them itself. The
    // zeroed padding is required, since bitstream readers may run past the end.
    context_->extradata = static_cast<uint8_t*>(av_mallocz(size_t(extraData.size()) + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!context_->extradata) return AVERROR(ENOMEM);
    std::memcpy(context_->extradata, extraData.constData(), size_t(extraData.size()));
    context_->extradata_size = int(extraData.size());
  }
  // 0 lets libavcodec choose the number of threads; which kind it really uses is known only after
  // opening.
  context_->thread_count = 0;
  context_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;

  const int result = avcodec_open2(context_, codec, nullptr);
  if (result < 0) return result;
  // With slice threads too: converted at once, a picture would hold its decoder up for the whole
  // conversion, as the next sample waits for this call to return.
  overlapped_ = context_->active_thread_type != 0;
  return 0;
}

bool DecompressionSession::usesFrameThreads() const {
  // Reads the threading libavcodec settled on, not the one asked for in thread_type.
  return context_ && (context_->active_thread_type & FF_THREAD_FRAME);
}

int DecompressionSession::setPixelTransferPlacement(const std::optional<PixelTransferSession::Placement>& placement) {
  // A placement needs a fixed output size, so it is refused while either output dimension is left
  // to the picture. A missing placement is accepted and passed on like any other.
  if (placement && (placement->width <= 0 || placement->height <= 0 || attributes_.width <= 0 ||
                    attributes_.height <= 0)) {
    return AVERROR(EINVAL);
  }
  // Pictures already queued keep the placement they were converted with.
  conversions_.setPlacement(placement);
  // Both converters get it: conversions_ serves the overlapped path, transfer_ the immediate one.
  transfer_.setPlacement(placement);
  return 0;
}

int DecompressionSession::decode(const SampleBuffer& sampleBuffer, uint32_t decodeFlags) {
  const BlockBuffer& data = sampleBuffer.dataBuffer();
  if (data.isEmpty() || data.size() > size_t(std::numeric_limits<int>::max() - AV_INPUT_BUFFER_PADDING_SIZE)) {
    return AVERROR_INVALIDDATA;
  }
  // The decoder reads a little past the end and keeps packets across threads: a padded copy.
  int result = av_new_packet(packet_, int(data.size()));
  if (result < 0) return result;
  std::memcpy(packet_->data, data.data(), data.size());
  const int64_t sequence = nextSequence_++;
  // The sequence number replaces the real times because it is unique and increasing, while sample
  // times may repeat or be invalid. The decoder returns it with the picture even when pictures are
  // reordered.
  packet_->pts = packet_->dts = sequence;
  // Entered before sending, because receiving may deliver this very sample. A sample not to be
  // output is still decoded, since later ones may refer to it; only its picture is dropped.
  pending_[sequence] = Pending{sampleBuffer.presentationTimeStamp(), sampleBuffer.duration(),
                               !(decodeFlags & kDecodeFrame_DoNotOutputFrame)};
  // At sequence 300 this drops entries below 44 and keeps 44 itself.
  pending_.erase(pending_.begin(), pending_.lower_bound(sequence - kPendingLimit));

  int failure = 0;
  result = avcodec_send_packet(context_, packet_);
  // The decoder takes no more input until its finished pictures are fetched; the packet was not
  // consumed, so it is sent again after draining.
  if (result == AVERROR(EAGAIN)) {
    receiveFrames(sequence, &failure);
    result = avcodec_send_packet(context_, packet_);
  }
  av_packet_unref(packet_);
  if (result < 0 && result != AVERROR_EOF) failed(result, sequence, &failure);
  receiveFrames(sequence, &failure);
  handOutQueued(kConversionDepth);  // failures next in line, pictures whose conversion has ended
  return failure;
}

int DecompressionSession::finish() {
  int failure = 0;
  // A null packet starts draining: the decoder gives out the pictures it still holds and then
  // reports the end.
  const int result = avcodec_send_packet(context_, nullptr);
  if (result >= 0) receiveFrames(-1, &failure);
  // Keeping 0 pictures takes every queued result, finished converting or not.
  handOutQueued(0);
  // A drained decoder refuses further packets until it is flushed.
  avcodec_flush_buffers(context_);
  forgetPending();
  return result < 0 && result != AVERROR_EOF ? result : 0;
}

void DecompressionSession::flush() {
  conversions_.clear();
  // Converting entries here stand for pictures in conversions_, one for one and in the same order,
  // so both are emptied together.
  outgoing_.clear();
  avcodec_flush_buffers(context_);
  forgetPending();
}

void DecompressionSession::forgetPending() {
  pending_.clear();
  // Counts every sample so far as through, so that a later failure is matched with samples sent
  // after this point.
  collectedSequence_ = nextSequence_ - 1;
}

// Fetches until the decoder wants input or has ended. An error does not stop the loop, as good
// pictures may follow; the limit on failures in a row keeps a decoder that only fails from looping
// forever.
int DecompressionSession::receiveFrames(int64_t currentSequence, int* failure) {
  int failures = 0;
  for (;;) {
    const int result = avcodec_receive_frame(context_, frame_);
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return 0;
    if (result < 0) {
      failed(result, currentSequence, failure);
      if (++failures >= kFailureLimit) return result;
      continue;
    }
    failures = 0;
    deliver(*frame_);
    av_frame_unref(frame_);
  }
}

// Frame threads hand results back in decode order, each frame marked (pkt_dts) with the sample
// whose turn gave it; so a failure belongs to the oldest sample not yet known to be through.
void DecompressionSession::failed(int status, int64_t currentSequence, int* failure) {
  int64_t sequence = currentSequence;
  if (usesFrameThreads() || currentSequence < 0) {
    // With 4 collected, 5 to 7 pending and 7 current, the failure goes to 5. The next one then
    // goes to 6, as collectedSequence_ has moved on.
    const auto next = pending_.upper_bound(collectedSequence_);
    sequence = next != pending_.end() ? next->first : currentSequence;
  }
  collectedSequence_ = std::max(collectedSequence_, sequence);
  // The current sample's failure is reported through decode()'s return value, not the callback,
  // and the first status is the one kept. Failures of earlier samples go to the callback.
  if (sequence == currentSequence) {
    pending_.erase(sequence);
    if (*failure == 0) *failure = status;
    return;
  }
  const auto it = pending_.find(sequence);
  if (it == pending_.end()) return;
  const Pending entry = it->second;
  pending_.erase(it);
  if (!entry.output) return;
  if (overlapped_) {
    // Queued instead of called back directly, so that it does not overtake pictures still being
    // converted.
    queueOutput(status, entry, nullptr);
  } else if (outputCallback_) {
    outputCallback_(status, nullptr, entry.presentationTimeStamp, entry.duration);
  }
}

void DecompressionSession::deliver(AVFrame& frame) {
  if (frame.pkt_dts != AV_NOPTS_VALUE) collectedSequence_ = std::max(collectedSequence_, frame.pkt_dts);
  // The presentation stamp is the sequence number set in decode(); the best-effort stamp stands in
  // when the decoder gives none.
  const int64_t sequence = frame.pts != AV_NOPTS_VALUE ? frame.pts : frame.best_effort_timestamp;
  const auto it = pending_.find(sequence);
  if (it == pending_.end()) return;  // its sample failed or was forgotten
  const Pending entry = it->second;
  pending_.erase(it);
  if (!entry.output) return;
  if (overlapped_) {
    queueOutput(0, entry, &frame);
    return;
  }
  std::shared_ptr<PixelBuffer> picture;
  const int status = convert(frame, picture);
  if (outputCallback_) outputCallback_(status, std::move(picture), entry.presentationTimeStamp, entry.duration);
}

int DecompressionSession::outputBuffer(const AVFrame& frame, std::shared_ptr<PixelBuffer>& buffer) {
  // Each dimension falls back on its own: with width 0 and height 720 set, a 1920x1080 frame gives
  // a 1920x720 buffer.
  const int32_t width = attributes_.width > 0 ? attributes_.width : frame.width;
  const int32_t height = attributes_.height > 0 ? attributes_.height : frame.height;
  // The pool is reused until the size changes, which can happen in mid-stream when the output size
  // follows the picture.
  if (!pool_ || pool_->width() != width || pool_->height() != height) {
    pool_ = PixelBufferPool::create(width, height, attributes_.pixelFormat);
    if (!pool_) return AVERROR(EINVAL);
  }
  buffer = pool_->createPixelBuffer();
  return buffer ? 0 : AVERROR(ENOMEM);
}

int DecompressionSession::convert(const AVFrame& frame, std::shared_ptr<PixelBuffer>& picture) {
  std::shared_ptr<PixelBuffer> buffer;
  int result = outputBuffer(frame, buffer);
  if (result < 0) return result;
  result = transfer_.transferFrame(frame, *buffer);
  if (result < 0) return result;
  // Set only on success, so a failed conversion reaches the callback with a null picture.
  picture = std::move(buffer);
  return 0;
}

void DecompressionSession::queueOutput(int status, const Pending& entry, const AVFrame* frame) {
  if (frame) {
    // A place in the pipeline: the oldest picture goes out first when it is full.
    handOutQueued(conversions_.depth() - 1);
    std::shared_ptr<PixelBuffer> buffer;
    status = outputBuffer(*frame, buffer);
    if (status == 0) status = conversions_.start(*frame, std::move(buffer));
  }
  // A picture that got no buffer or could not be started is queued as a plain failure, with no
  // conversion to take later.
  outgoing_.push_back(Outgoing{status, frame && status == 0, entry.presentationTimeStamp, entry.duration});
}

void DecompressionSession::handOutQueued(int32_t keptPictures) {
  while (!outgoing_.empty()) {
    const Outgoing outgoing = outgoing_.front();
    // Stops at the first picture that is still converting, unless more than keptPictures are held;
    // later entries wait behind it even when ready. Failures at the front leave at once.
    if (outgoing.converting && conversions_.count() <= keptPictures && !conversions_.isOldestDone()) return;
    // Removed before the callback runs, so the queue no longer holds an entry that is being
    // delivered.
    outgoing_.pop_front();
    std::shared_ptr<PixelBuffer> picture;
    const int status = outgoing.converting ? conversions_.takeOldest(picture) : outgoing.status;
    if (outputCallback_) outputCallback_(status, std::move(picture), outgoing.presentationTimeStamp, outgoing.duration);
  }
}
