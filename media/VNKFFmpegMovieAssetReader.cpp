/*
 * Opens a movie with libavformat on top of the reader's own file access and hands out its video
 * and audio packets as timed sample buffers. load opens the file and describes its streams,
 * initReading examines the first packets for the start offset, and nextSampleBufferForTrackIndex
 * then pulls packets through nextPacket until one makes a sample. Packets read ahead wait in
 * bufferedPacketList_, which nextPacket empties before it reads on from the file. seekToTime
 * clears that list and refills it from the new position. Sample times have startOffset_ taken off,
 * while the seek point stays in the video stream's raw ticks.
 */
#include "VNKFFmpegMovieAssetReader.h"

#include "PixelBuffer.h"
#include "VNKFFmpegError.h"
#include "VNKLogController.h"
#include "VNKMPEG2Utilities.h"
#include "VNKMovieFormatDescriptions.h"
#include "VNKTimeValue.h"

#include <QFileInfo>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

namespace {

constexpr int kMaximumProbePackets = 2000;  // packets read while looking for one stream's first packet

void logMessage(const QString& text, int level, bool show) {
  VNKLogController::sharedLogController().logMessage(text, level, show);
}

// FFmpeg stores tags least significant byte first; ours read in order.
uint32_t tagOf(const AVCodecParameters* parameters) {
  // The tag tmcd is stored as 0x64636D74 and becomes 0x746D6364.
  const uint32_t t = parameters->codec_tag;
  return ((t & 0xFF) << 24) | ((t & 0xFF00) << 8) | ((t >> 8) & 0xFF00) | (t >> 24);
}

// value × num over den as a media time; den must fit the time scale.
MediaTime ticksToTime(int64_t ticks, AVRational timeBase) {
  // The numerator goes into the value: 100 ticks of 1001/30000 become 100100 on a scale of 30000,
  // about 3.34 s.
  return MediaTime::make(ticks * timeBase.num, timeBase.den);
}

// A value on one scale converted to another with QuickTime rounding.
int64_t convertQuickTime(int64_t value, int32_t fromScale, int32_t toScale) {
  // Also turns a frame rate into ticks per frame: 1001 on a scale of 30000 (29.97 frames per
  // second) becomes 3003 on a scale of 90000.
  return MediaTime::make(value, fromScale).convertScale(toScale, MediaTime::RoundingMethod::QuickTime).value();
}

}  // namespace

bool VNKFFmpegMovieAssetReader::canOpenAssetWithFileURL(const QUrl& fileURL) {
  if (fileURLConformsToMovie(fileURL)) return true;
  // Endings are compared in lower case, so clip.MXF passes too.
  static const QStringList extensions{"dv", "mxf", "m2t", "avi", "ts", "m2ts"};
  return fileURL.isLocalFile() && extensions.contains(QFileInfo(fileURL.toLocalFile()).suffix().toLower());
}

VNKFFmpegMovieAssetReader::VNKFFmpegMovieAssetReader(const QUrl& fileURL) : VNKAssetReader(fileURL) {}

VNKFFmpegMovieAssetReader::~VNKFFmpegMovieAssetReader() { close(); }

VNKFFmpegMovieAssetReader::Packet VNKFFmpegMovieAssetReader::newPacket() { return Packet(av_packet_alloc()); }

// ---- opening and closing

bool VNKFFmpegMovieAssetReader::open() {
  if (isOpen_) return true;
  const QString path = fileURL_.toLocalFile();
  if (int error = fileContext_.open(path, VNKFileContext::isMXFPath(path)); error != 0) {
    // The file context reports plain errno values; AVERROR turns them into the negative codes that
    // FFmpeg's texts are looked up by.
    logMessage(VNKFFmpegError::messageForFile(QStringLiteral("Could not open file"), path, AVERROR(error)),
               VNKLogLevelError, false);
    validationError_ = error == ENOENT ? VNKAssetValidationFileNotFound : VNKAssetValidationOpenFailed;
    return false;
  }
  formatContext_ = avformat_alloc_context();
  ioContext_ = fileContext_.createIOContext();
  if (!formatContext_ || !ioContext_) {
    validationError_ = VNKAssetValidationOpenFailed;
    close();
    return false;
  }
  formatContext_->pb = ioContext_;
  // With this flag avformat_close_input leaves pb alone, so close() has to free the I/O context
  // itself.
  formatContext_->flags |= AVFMT_FLAG_CUSTOM_IO;
  // A file names no other resource the demuxer may open (playlists, references): local files only.
  formatContext_->protocol_whitelist = av_strdup("file");
  // The bytes come through pb; the path still serves as a name, whose ending helps to tell the
  // format.
  int result = avformat_open_input(&formatContext_, QFile::encodeName(path).constData(), nullptr, nullptr);
  if (result < 0) {
    // The format context is freed by the failed open; the input context is still ours.
    logMessage(VNKFFmpegError::messageForFile(QStringLiteral("Could not open file"), path, result), VNKLogLevelError,
               false);
    // Data that no demuxer recognises counts as an unsupported format, told apart from a file that
    // is missing or cannot be read.
    validationError_ = (result == AVERROR_INVALIDDATA || result == AVERROR_DEMUXER_NOT_FOUND)
                           ? VNKAssetValidationFormatNotSupported
                       : result == AVERROR(ENOENT) ? VNKAssetValidationFileNotFound
                                                   : VNKAssetValidationOpenFailed;
    formatContext_ = nullptr;
    close();
    return false;
  }
  isOpen_ = true;
  result = avformat_find_stream_info(formatContext_, nullptr);
  if (result < 0) {
    logMessage(VNKFFmpegError::messageForFile(QStringLiteral("Error: Could not find stream informations in"), path,
                                              result),
               VNKLogLevelError, true);
    validationError_ = VNKAssetValidationNoStreamInformation;
    close();
    return false;
  }
  int video = av_find_best_stream(formatContext_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  // A cover picture is listed as a video stream too, but a file with nothing else has no movie to
  // play.
  if (video < 0 || (formatContext_->streams[video]->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
    logMessage(QStringLiteral("No video track"), VNKLogLevelError, false);
    validationError_ = VNKAssetValidationNoVideoTrack;
    return false;
  }
  videoStream_ = formatContext_->streams[video];
  const QString longName = QString::fromUtf8(formatContext_->iformat->long_name ? formatContext_->iformat->long_name : "");
  // The container is told by the demuxer's long name. MPEG-PS (MPEG-2 Program Stream), for
  // example, is caught by MPEG-2. A name that matches no branch leaves assetType_ as it was.
  if (longName.contains("QuickTime")) {
    assetType_ = VNKAssetTypeQuickTime;
  } else if (longName.startsWith("MXF")) {
    assetType_ = VNKAssetTypeMXF;
  } else if (longName.contains("DV")) {
    assetType_ = VNKAssetTypeDV;
  } else if (longName.contains("MPEG-TS") || longName.contains("MPEG-2")) {
    assetType_ = VNKAssetTypeMPEG;
  } else if (longName.contains("AVI")) {
    assetType_ = VNKAssetTypeAVI;
  }
  for (unsigned i = 0; i < formatContext_->nb_streams; ++i) {
    AVStream* stream = formatContext_->streams[i];
    // The first time code stream wins; later ones are ignored.
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_DATA && tagOf(stream->codecpar) == fourCC("tmcd")) {
      tmcdStream_ = stream;
      break;
    }
  }
  return true;
}

// Made at the first request and not opened here, which is left to the decoder's setup. If the
// parameters cannot be copied, the context is freed and set to null, so the next call tries again.
AVCodecContext* VNKFFmpegMovieAssetReader::codecContext() {
  if (codecContext_ || !videoStream_) return codecContext_;
  codecContext_ = avcodec_alloc_context3(nullptr);
  if (codecContext_ && avcodec_parameters_to_context(codecContext_, videoStream_->codecpar) < 0) {
    avcodec_free_context(&codecContext_);
  }
  if (codecContext_) codecContext_->pkt_timebase = videoStream_->time_base;
  return codecContext_;
}

// The order matters: the demuxer may still use its I/O context while it closes, and that context
// reads from the file, so they go in this order. The stream pointers belong to the format context
// and must not survive it. Works on a half-opened reader too, as open() calls it after failures.
void VNKFFmpegMovieAssetReader::close() {
  avcodec_free_context(&codecContext_);
  streamStates_.clear();
  clearPacketBuffer();
  if (formatContext_) avformat_close_input(&formatContext_);
  VNKFileContext::freeIOContext(&ioContext_);
  fileContext_.close();
  videoStream_ = nullptr;
  tmcdStream_ = nullptr;
  isOpen_ = false;
}

// ---- stream information

void VNKFFmpegMovieAssetReader::loadInfoWithMetadata(bool withMetadata, CompletionHandler completionHandler) {
  if (loaded_) {  // once per reader: a second load must not count the tracks again
    if (completionHandler) completionHandler();
    return;
  }
  loadOnLoadInfoQueue([this, withMetadata] { load(withMetadata); }, std::move(completionHandler));
}

// Describes the audio tracks, the time code and the video, then works out duration, start and
// rate. isValid_ turns true only in the last step, and nextSampleBufferForTrackIndex gives no
// samples without it, so an early return leaves a reader that cannot be read from.
void VNKFFmpegMovieAssetReader::load(bool withMetadata) {
  loaded_ = true;
  if (!open()) return;
  const QString fileName = QFileInfo(fileURL_.toLocalFile()).fileName();

  // One place per stream is enough, since the slots below count only the audio tracks that were
  // accepted.
  audioFormatDescriptionArray_.assign(formatContext_->nb_streams, nullptr);
  for (unsigned i = 0; i < formatContext_->nb_streams; ++i) {
    AVStream* stream = formatContext_->streams[i];
    if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    // The first packet is passed as a callback, so nothing is read unless the description asks for
    // it.
    auto description = VNKMovieFormatDescriptions::createAudioFormatDescriptionFromAudioStream(
        assetType_, *stream, [this, i] { return firstPacketOfStream(int(i)); }, fileName);
    if (!description) {
      logMessage(QStringLiteral("%1 has incompatible audio track").arg(fileName), VNKLogLevelWarning, true);
      continue;
    }
    // Rejected tracks take no slot: with video in stream 0, a rejected track in 1 and a good one
    // in 2, stream 2 gets slot 0.
    const int32_t slot = int32_t(numberOfAudioStreams_++);
    audioFormatDescriptionArray_[size_t(slot)] = description;
    // Being listed here makes a stream count in nextPacket's end test and keeps its packets during
    // a seek.
    streamStates_[stream->index] = StreamState{false, slot};
    numberOfAudioChannels_ += stream->codecpar->ch_layout.nb_channels;
  }
  if (tmcdStream_) {
    timeCodeFormatDescription_ =
        VNKMovieFormatDescriptions::createTimeCodeFormatDescriptionFromTimeCodeStream(*tmcdStream_, videoStream_);
  }
  if (videoStream_->duration == AV_NOPTS_VALUE && formatContext_->duration == AV_NOPTS_VALUE) {
    validationError_ = VNKAssetValidationNoDescription;
    return;
  }
  const int videoIndex = videoStream_->index;
  VNKMovieVideoDescription video = VNKMovieFormatDescriptions::createVideoFormatDescriptionFromVideoStream(
      assetType_, *videoStream_, [this, videoIndex] { return firstPacketOfStream(videoIndex); });
  if (!video.description) {
    validationError_ = VNKAssetValidationNoDescription;
    return;
  }
  videoFormatDescription_ = video.description;
  decodedFrameSize_ = video.decodedFrameSize;
  isIFrameOnlyCodec_ = video.isIFrameOnlyCodec;
  isUncompressed_ = video.isUncompressed;
  // Written back into the stream because fieldOrder() answers from there and codecContext() copies
  // these parameters; the first call to codecContext() therefore has to come after this.
  videoStream_->codecpar->field_order = AVFieldOrder(video.fieldOrder);
  videoStream_->codecpar->height = video.height;

  const AVRational timeBase = videoStream_->time_base;
  if (videoStream_->duration != AV_NOPTS_VALUE) {
    duration_ = ticksToTime(videoStream_->duration, timeBase);
  } else {
    // The container's duration counts microseconds: 10000000 becomes 900000 on a scale of 90000.
    duration_ = MediaTime::make(formatContext_->duration, AV_TIME_BASE)
                    .convertScale(timeBase.den, MediaTime::RoundingMethod::QuickTime);
  }
  outFramePoint_ = duration_;
  // A first value from the header; initReading replaces it with the smallest presentation time it
  // finds.
  startOffset_ = videoStream_->start_time != AV_NOPTS_VALUE ? ticksToTime(videoStream_->start_time, timeBase)
                                                            : MediaTime::make(0, timeBase.den);
  // Slot -1 lets the video take part in the end test without ever being taken for an audio track.
  streamStates_[videoIndex] = StreamState{false, -1};

  // A stream whose average rate is missing or implausibly low takes its real base rate.
  AVRational& average = videoStream_->avg_frame_rate;
  const AVRational real = videoStream_->r_frame_rate;
  // An average of 5 with a real rate of 25 becomes 25, while an average of 12 stays. The
  // denominators are tested before av_q2d divides by them.
  if (average.num == 0 || (average.den != 0 && av_q2d(average) <= 10.0 && real.den != 0 && av_q2d(real) > 10.0)) {
    average = real;
  }

  if (timeCodeFormatDescription_ && tmcdStream_) {
    if (AVDictionaryEntry* entry = av_dict_get(tmcdStream_->metadata, "timecode", nullptr, 0)) {
      const bool dropFrame = timeCodeFormatDescription_->timeCodeFlags() & TimeCodeFormatDescription::kFlagDropFrame;
      // Needs the corrected frame rate from above, because the time code text is turned into a
      // frame number by counting frames per second.
      firstFrameNumber_ =
          VNKTimeValue::withStringFramesPerSecond(QString::fromUtf8(entry->value), framerate(), dropFrame).frameNumber();
    }
  }
  if (withMetadata && assetType_ == VNKAssetTypeQuickTime) loadMetadata();
  isValid_ = true;
}

void VNKFFmpegMovieAssetReader::loadMetadata() {
  // The container's tags, then the video stream's; a later entry replaces an earlier one.
  QVariantMap metadata;
  for (AVDictionary* dictionary : {formatContext_->metadata, videoStream_->metadata}) {
    AVDictionaryEntry* entry = nullptr;
    // An empty key with this flag matches every entry; passing the last entry back moves on to the
    // next, until null ends the loop.
    while ((entry = av_dict_get(dictionary, "", entry, AV_DICT_IGNORE_SUFFIX))) {
      const QString key = QString::fromUtf8(entry->key);
      if (key == "meta") continue;
      metadata.insert(key, QString::fromUtf8(entry->value));
    }
  }
  metadata_ = metadata;
}

// Looks through the packets already buffered before reading on. Whatever it reads goes into the
// buffer, so playback still gets those packets. The result is a copy and stays valid when the
// packet goes; it is empty at the end of the file or after kMaximumProbePackets packets.
std::optional<QByteArray> VNKFFmpegMovieAssetReader::firstPacketOfStream(int streamIndex) {
  for (const Packet& packet : bufferedPacketList_) {
    if (packet->stream_index == streamIndex) return QByteArray(reinterpret_cast<const char*>(packet->data), packet->size);
  }
  for (int i = 0; i < kMaximumProbePackets; ++i) {
    const AVPacket* packet = nullptr;
    if (nextPacketAndBufferIt(&packet) < 0) return std::nullopt;
    if (packet->stream_index == streamIndex) return QByteArray(reinterpret_cast<const char*>(packet->data), packet->size);
  }
  return std::nullopt;
}

// ---- answers

AVRational VNKFFmpegMovieAssetReader::videoStreamTimeBase() const {
  return videoStream_ ? videoStream_->time_base : AVRational{0, 1};
}

QSizeF VNKFFmpegMovieAssetReader::decodedFrameSize() const {
  return videoFormatDescription_ ? decodedFrameSize_ : VNKAssetReader::decodedFrameSize();
}

// Widens the picture by its pixel aspect ratio, asking the codec parameters first, then the
// container, then an MPEG-2 sequence header. A numerator of 0 or 1 counts as no ratio. With 64:45,
// a width of 720 becomes 1024.
QSizeF VNKFFmpegMovieAssetReader::displaySize() const {
  QSizeF size = decodedFrameSize();
  if (!videoStream_) return size;
  const AVCodecParameters* codec = videoStream_->codecpar;
  if (codec->sample_aspect_ratio.num >= 2 && codec->sample_aspect_ratio.den > 0) {
    size.setWidth(size.width() * codec->sample_aspect_ratio.num / codec->sample_aspect_ratio.den);
  } else if (videoStream_->sample_aspect_ratio.num >= 2 && videoStream_->sample_aspect_ratio.den > 0) {
    size.setWidth(size.width() * videoStream_->sample_aspect_ratio.num / videoStream_->sample_aspect_ratio.den);
  } else if (codec->codec_id == AV_CODEC_ID_MPEG2VIDEO && codec->extradata_size >= 8 && codec->extradata[0] == 0 &&
             codec->extradata[1] == 0 && codec->extradata[2] == 1 && codec->extradata[3] == 0xB3 &&
             (codec->extradata[7] >> 4) == 3) {
    const int64_t width = int64_t(size.width());
    const int64_t height = int64_t(size.height());
    // 720x576 is not 16:9 in square pixels (720 * 9 / 16 is 405), so the width becomes 1024;
    // 1920x1080 already fits and stays.
    if (width * 9 / 16 != height) size.setWidth(double(height * 16 / 9));
  }
  return size;
}

double VNKFFmpegMovieAssetReader::framerate() const {
  if (!videoStream_ || videoStream_->avg_frame_rate.den == 0) return 0;
  return av_q2d(videoStream_->avg_frame_rate);
}

// The time's seconds are frames per second, not a frame's length: 30000/1001 gives the value 30000
// on a scale of 1001, or 29.97.
MediaTime VNKFFmpegMovieAssetReader::frameRateAsCMTime() const {
  if (!videoStream_ || videoStream_->avg_frame_rate.den == 0) return MediaTime::make(1, 1);
  return MediaTime::make(videoStream_->avg_frame_rate.num, videoStream_->avg_frame_rate.den);
}

int32_t VNKFFmpegMovieAssetReader::fieldOrder() const {
  return videoStream_ ? int32_t(videoStream_->codecpar->field_order) : VNKAssetReader::fieldOrder();
}

// The seek point as a time from the start of the clip. Its value counts raw ticks, hence the
// numerator: with a time base of 1/90000, a seek point of 90900 and a start offset of 900 give 1
// s.
MediaTime VNKFFmpegMovieAssetReader::syncPTS() {
  const AVRational timeBase = videoStreamTimeBase();
  if (!seekContext_.seekPoint.isValid()) return MediaTime::make(0, timeBase.den > 0 ? timeBase.den : 1);
  return MediaTime::make(seekContext_.seekPoint.value() * timeBase.num, timeBase.den) - startOffset_;
}

// ---- preparing to read

void VNKFFmpegMovieAssetReader::initReading() {
  if (!isOpen_ || !videoStream_) return;
  maxPtsDtsDelta_ = 0;
  int64_t smallestPTS = std::numeric_limits<int64_t>::max();
  int64_t largestPacket = 0;
  int64_t lastVideoDuration = 0;
  int examined = 0;
  auto examine = [&](AVPacket* packet) {
    if (packet->stream_index != videoStream_->index) return;
    ++examined;
    if (isMPEG2VideoOutsideQuickTime()) {
      const int64_t temporalReference = extractPtsFromMPEG2Header(packet);
      if (temporalReference >= 0 && temporalOrderPtsOffset_ == 0) {
        // How far the container's time lies from the one computed from the picture header.
        // Temporal reference 0, a group start of 0 and a pts of 3600 give 3600. A packet whose pts
        // was only just filled in gives 0 and sets nothing.
        const int64_t offset = packet->pts - (temporalReference * packet->duration + gopStartPTS_);
        if (offset != 0) temporalOrderPtsOffset_ = offset;
      }
    }
    if (packet->pts != AV_NOPTS_VALUE) {
      smallestPTS = std::min(smallestPTS, packet->pts);
      // seekToTime steps back by this much when the pictures before the target belong to an
      // earlier group.
      if (packet->dts != AV_NOPTS_VALUE) maxPtsDtsDelta_ = std::max(maxPtsDtsDelta_, packet->pts - packet->dts);
    }
    largestPacket = std::max<int64_t>(largestPacket, packet->size);
    lastVideoDuration = packet->duration;
  };
  // Packets that load read while probing come first in the file, so they are examined before any
  // new ones are read.
  for (const Packet& packet : bufferedPacketList_) {
    if (examined >= 10) break;
    examine(packet.get());
  }
  while (examined < 10) {
    const AVPacket* packet = nullptr;
    if (nextPacketAndBufferIt(&packet) < 0) break;
    examine(bufferedPacketList_.back().get());
  }
  const AVRational timeBase = videoStream_->time_base;
  // The earliest picture becomes time zero of the clip; without any presentation time the value
  // from load stays.
  if (smallestPTS != std::numeric_limits<int64_t>::max()) startOffset_ = ticksToTime(smallestPTS, timeBase);
  // Without a valid seek point, no packet counts as lying before it and every picture is shown.
  seekContext_ = SeekContext{};

  int64_t average = 0;
  if (duration_.value() != 0) {
    int64_t frameTicks = lastVideoDuration;
    if (frameTicks <= 0) {
      const AVRational real = videoStream_->r_frame_rate;
      if (real.num != 0 && real.den != 0) {
        frameTicks = convertQuickTime(real.den, real.num, timeBase.den);
      } else if (real.den == 0) {
        // Without a usable rate, 25 frames per second is assumed, which is 3600 ticks on a scale
        // of 90000.
        frameTicks = timeBase.den / 25;
      }
    }
    // duration_ counts in units of 1/den, so the frame length needs the numerator before the
    // division.
    const int64_t ticksPerFrame = int64_t(timeBase.num) * frameTicks;
    const int64_t frames = ticksPerFrame > 0 ? duration_.value() / ticksPerFrame : 0;
    const int64_t size = fileContext_.fileSize();
    // Average bytes per frame over the whole file, audio included: a duration of 900000 with 3600
    // per frame is 250 frames, and 25000000 bytes then make 100000 each.
    if (frames > 0 && size > 0) average = size / frames;
  }
  fileContext_.preparePages(largestPacket, average, numberOfAudioStreams_,
                            std::static_pointer_cast<VNKAssetReader>(shared_from_this()));
}

// ---- packet buffer

void VNKFFmpegMovieAssetReader::bufferPacket(Packet packet) {
  if (!packet->buf && packet->size > 0) {
    // Keep the bytes alive with the packet: give it a buffer of its own.
    if (av_packet_make_refcounted(packet.get()) < 0) return;
  }
  bufferedPacketList_.push_back(std::move(packet));
}

VNKFFmpegMovieAssetReader::Packet VNKFFmpegMovieAssetReader::nextBufferedPacket() {
  if (bufferedPacketList_.empty()) return nullptr;
  Packet packet = std::move(bufferedPacketList_.front());
  bufferedPacketList_.pop_front();
  return packet;
}

// Drops the packets of other streams that stand before the video packet, so it suits only a caller
// that is about to clear the buffer by seeking.
VNKFFmpegMovieAssetReader::Packet VNKFFmpegMovieAssetReader::nextBufferedVideoPacket() {
  while (Packet packet = nextBufferedPacket()) {
    if (packet->stream_index == videoStream_->index) return packet;
  }
  return nullptr;
}

void VNKFFmpegMovieAssetReader::clearPacketBuffer() { bufferedPacketList_.clear(); }

int VNKFFmpegMovieAssetReader::readFrame(AVPacket* packet) { return av_read_frame(formatContext_, packet); }

// The buffer keeps ownership: the pointer handed back holds only until that packet is taken out or
// the buffer is cleared. On an error it is left unset.
int VNKFFmpegMovieAssetReader::nextPacketAndBufferIt(const AVPacket** packet) {
  Packet read = newPacket();
  int result = readFrame(read.get());
  if (result < 0) return result;
  *packet = read.get();
  bufferPacket(std::move(read));
  return result;
}

// ---- reading

bool VNKFFmpegMovieAssetReader::isMPEG2VideoOutsideQuickTime() const {
  return videoFormatDescription_ && videoFormatDescription_->mediaSubType() == fourCC("mp2v") &&
         assetType_ != VNKAssetTypeQuickTime;
}

void VNKFFmpegMovieAssetReader::endOfFile(int error) {
  finishedReading_ = true;
  // The end of the data (a file cut short reads as invalid data at its end) corrects the
  // duration; an I/O error is not the end of the clip: its duration stays, and the log says so.
  const bool endOfData = error == AVERROR_EOF || error == AVERROR_INVALIDDATA || error == 0;
  if (!endOfData) {
    logMessage(
        QStringLiteral("Error: reading %1 stopped: %2").arg(fileURL_.toLocalFile(), VNKFFmpegError::description(error)),
        VNKLogLevelError, false);
    return;
  }
  // The content ends with the latest picture shown, and starts at the start offset (the earliest
  // presentation time): with pictures out of display order the first decode time lies earlier.
  if (lastDTS_ != AV_NOPTS_VALUE) {
    const AVRational timeBase = videoStream_->time_base;
    const int64_t start = startOffset_.convertScale(timeBase.den, MediaTime::RoundingMethod::QuickTime).value();
    // An end of 903600 with a start of 3600 on a scale of 90000 gives 10 s.
    duration_ = MediaTime::make(lastDTS_ * timeBase.num - start, timeBase.den);
    // The out point may have been the old duration, so both points are worked out again.
    calculateInOutCMTimes();
  }
}

// Gives the next packet before the out point with 0, or -1 when reading has finished. Buffered
// packets come before the file's. Packets beyond the out point are dropped until every stream in
// streamStates_ has gone past it, because streams are interleaved and another one may still have
// packets inside the range.
int VNKFFmpegMovieAssetReader::nextPacket(Packet& packet) {
  for (;;) {
    if (finishedReading_) return -1;
    packet = nextBufferedPacket();
    if (!packet) {
      packet = newPacket();
      if (int result = readFrame(packet.get()); result < 0) {
        packet.reset();
        endOfFile(result);
        return -1;
      }
    }
    const bool isVideo = packet->stream_index == videoStream_->index;
    // Runs before the test below, as it can supply the missing presentation time.
    if (isVideo && isMPEG2VideoOutsideQuickTime()) extractPtsFromMPEG2Header(packet.get());
    if (packet->pts == AV_NOPTS_VALUE) {
      // A packet with data but no time is skipped; one with neither is taken as the end of the
      // file.
      if (packet->size > 0) continue;
      logMessage(QStringLiteral("av_read_frame was successfull but returned an empty packet"), VNKLogLevelDetail,
                 false);
      packet.reset();
      endOfFile(AVERROR_EOF);
      return -1;
    }
    if (isVideo) {
      const int64_t end = packet->pts + packet->duration;
      // The maximum, because with reordered pictures the last packet read need not be the one
      // shown last.
      lastDTS_ = lastDTS_ == AV_NOPTS_VALUE ? end : std::max(lastDTS_, end);
    }

    AVStream* stream = formatContext_->streams[packet->stream_index];
    // Packet times are raw, so the start offset is added to the limit: an out point of 10 s and an
    // offset of 0.5 s make 504000 on a 48000 scale.
    const MediaTime limit = (outFramePoint_ + startOffset_).convertScale(stream->time_base.den,
                                                                         MediaTime::RoundingMethod::QuickTime);
    // Set anew for each packet, since createSampleBufferWithVideoPacket reads it for the packet
    // returned here.
    packetIsReferenceOnly_ = false;
    if (packet->pts * stream->time_base.num < limit.value()) return 0;
    // Shown after the out point but decoded before it: pictures inside the range may refer to it.
    if (isVideo && packet->dts != AV_NOPTS_VALUE && packet->dts * stream->time_base.num < limit.value()) {
      packetIsReferenceOnly_ = true;
      return 0;
    }

    auto state = streamStates_.find(packet->stream_index);
    if (state != streamStates_.end()) state->second.isBeyondOutPoint = true;
    // Streams without an entry, such as rejected audio tracks, do not hold up the end.
    const bool allBeyond = std::all_of(streamStates_.begin(), streamStates_.end(),
                                       [](const auto& entry) { return entry.second.isBeyondOutPoint; });
    if (allBeyond) finishedReading_ = true;
    packet.reset();
  }
}

// Loops over packets that make no sample, such as those of unknown streams, until one does or
// reading ends. trackIndex is written for audio only; for a video sample the caller's value stays
// as it was.
SampleBuffer::Ptr VNKFFmpegMovieAssetReader::nextSampleBufferForTrackIndex(int32_t* trackIndex) {
  if (!isOpen_ || !isValid_) return nullptr;
  for (;;) {
    Packet packet;
    if (nextPacket(packet) < 0) return nullptr;
    if (packet->stream_index == videoStream_->index) {
      if (auto sample = createSampleBufferWithVideoPacket(std::move(packet))) return sample;
      continue;
    }
    auto state = streamStates_.find(packet->stream_index);
    if (state != streamStates_.end() && state->second.index >= 0 &&
        audioFormatDescriptionForTrackIndex(state->second.index)) {
      const int32_t index = state->second.index;
      if (auto sample = createSampleBufferWithAudioPacket(std::move(packet), index)) {
        if (trackIndex) *trackIndex = index;
        return sample;
      }
    }
  }
}

int64_t VNKFFmpegMovieAssetReader::extractPtsFromMPEG2Header(AVPacket* packet) {
  uint64_t frameType = 0;
  int32_t temporalReference = 0;
  if (!VNKMPEG2Utilities::parseBufferForFrameType(packet->data, size_t(packet->size), &frameType,
                                                  &temporalReference)) {
    return -1;
  }
  if (frameType == VNKMPEG2PictureTypeI) {
    packet->flags = AV_PKT_FLAG_KEY;
    gopStartPTS_ = packet->dts;
  } else if (packet->flags == AV_PKT_FLAG_KEY) {
    gopStartPTS_ = packet->dts;
  }
  if (packet->pts == AV_NOPTS_VALUE) {
    // Temporal reference 2, a duration of 3600, a group start of 90000 and an offset of 3600 give
    // 100800.
    packet->pts = temporalReference * packet->duration + gopStartPTS_ + temporalOrderPtsOffset_;
  }
  return temporalReference;
}

// Sets the key flag from the H.264 data itself. Only packets that begin with the start code 00 00
// 00 01 are examined; others keep the flag they came with.
void VNKFFmpegMovieAssetReader::checkFrameType(AVPacket* packet) {
  const uint8_t* data = packet->data;
  const int size = packet->size;
  if (size < 5 || data[0] != 0 || data[1] != 0 || data[2] != 0 || data[3] != 1) return;
  bool sequenceParameters = false;
  bool pictureParameters = false;
  // The bound keeps the type byte at i + 3 inside the packet.
  for (int i = 0; i < size - 4; ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
    // The low five bits are the unit's type: 7 and 8 are the sequence and picture parameter sets,
    // 5 is a slice of an IDR picture. A byte of 0x65 gives 5.
    const int type = data[i + 3] & 0x1F;
    if (type == 7) {
      sequenceParameters = true;
    } else if (type == 8) {
      pictureParameters = true;
    } else if (type == 5) {
      packet->flags = AV_PKT_FLAG_KEY;
      return;
    } else if (type >= 1 && type <= 4) {
      // A stream may have no IDR pictures, so a slice with both parameter sets before it counts as
      // an entry point. The first slice decides for the whole packet.
      if (sequenceParameters && pictureParameters) packet->flags = AV_PKT_FLAG_KEY;
      return;
    }
  }
}

// ---- in and out points

bool VNKFFmpegMovieAssetReader::setInPoint(double seconds) {
  // Written this way round, the test refuses NaN as well as zero and negative values. The point
  // takes effect when calculateInOutCMTimes runs.
  if (!(seconds > 0)) return false;
  inPoint_ = seconds;
  return true;
}

bool VNKFFmpegMovieAssetReader::setOutPoint(double seconds) {
  if (!(seconds > 0)) return false;
  outPoint_ = seconds;
  return true;
}

// Puts the points, given in seconds, on the video's time scale: 2.5 s becomes 75000 on a scale of
// 30000. Zero means not set; a point at or after the end is ignored, which leaves the whole clip.
void VNKFFmpegMovieAssetReader::calculateInOutCMTimes() {
  const int32_t scale = videoStream_ ? videoStream_->time_base.den : 1;
  const double durationSeconds = duration_.seconds();
  auto toTime = [&](double seconds) { return MediaTime::make(std::llround(seconds * scale), scale); };
  inFramePoint_ = (inPoint_ != 0 && inPoint_ < durationSeconds) ? toTime(inPoint_) : MediaTime::make(0, scale);
  outFramePoint_ = (outPoint_ != 0 && outPoint_ < durationSeconds) ? toTime(outPoint_) : duration_;
}

// Moves to the place where playback starts, then sets the range. The start position counts from
// the in point; if the sum lies past the end, the in point alone is used: a start of 5 and an in
// point of 10 in a 12 s clip seek to 10.
void VNKFFmpegMovieAssetReader::calculateInOutPoints() {
  const double durationSeconds = duration_.seconds();
  std::optional<double> target;
  if (startPosition_ != 0 && startPosition_ + inPoint_ < durationSeconds) {
    target = startPosition_ + inPoint_;
  } else if (inPoint_ != 0 && inPoint_ < durationSeconds) {
    target = inPoint_;
  }
  if (target && videoStream_) {
    Packet kept;
    const uint32_t subtype = videoFormatDescription_ ? videoFormatDescription_->mediaSubType() : 0;
    const bool mpegVideo = subtype == fourCC("mp1v") || subtype == fourCC("mp2v");
    // Has to be taken out before the seek, which clears the buffer.
    if (mpegVideo) kept = nextBufferedVideoPacket();
    seekToTime(*target, true, false);
    // The file's first video packet carries the sequence header: it comes first after the seek.
    if (kept) bufferedPacketList_.push_front(std::move(kept));
  }
  calculateInOutCMTimes();
}

// ---- seeking

int64_t VNKFFmpegMovieAssetReader::oneVideoFrameTicks() const {
  if (videoStream_->nb_frames > 0 && videoStream_->duration > 0) return videoStream_->duration / videoStream_->nb_frames;
  return 1;
}

// A frame length in stream ticks for packets that carry none, from the MPEG header in the
// extradata or else 1/25 s. Dividing by the numerator leads from units of 1/den to ticks: in a
// 1001/30000 time base, 1/25 s is 1200 units and so 1 tick.
int64_t VNKFFmpegMovieAssetReader::frameDurationForSeek() const {
  const AVRational timeBase = videoStream_->time_base;
  const AVCodecParameters* codec = videoStream_->codecpar;
  MediaTime frame;
  if (codec->extradata && VNKMPEG2Utilities::parseBufferForFrameDuration(codec->extradata, size_t(codec->extradata_size),
                                                                         &frame)) {
    return frame.convertScale(timeBase.den, MediaTime::RoundingMethod::QuickTime).value() / std::max(1, timeBase.num);
  }
  return MediaTime::make(1, 25).convertScale(timeBase.den, MediaTime::RoundingMethod::QuickTime).value() /
         std::max(1, timeBase.num);
}

void VNKFFmpegMovieAssetReader::seekBackward(int64_t target) {
  av_seek_frame(formatContext_, videoStream_->index, target, AVSEEK_FLAG_BACKWARD);
}

// Moves to a time counted from the start of the clip and buffers the packets from there on. It
// seeks, steps back until it stands on a key picture, then reads ahead. With precisely set, it
// reads up to the target and keeps the seek point there, so that earlier pictures are decoded but
// not displayed. Otherwise the seek point moves to the key picture found and one video packet is
// enough.
void VNKFFmpegMovieAssetReader::seekToTime(double seconds, bool precisely, bool backwards) {
  if (!isOpen_ || !videoStream_) return;
  const AVRational timeBase = videoStream_->time_base;
  const int32_t scale = timeBase.den;
  const MediaTime start = startOffset_.convertScale(scale, MediaTime::RoundingMethod::QuickTime);
  int64_t target = std::llround(seconds * scale) + start.value();
  timeToSeekTo_ = MediaTime::make(target, scale);
  // A time before the clip becomes its first picture, which has to be met exactly.
  if (target < start.value()) {
    target = start.value();
    precisely = true;
  }
  // From units of 1/den to the stream's ticks, which av_seek_frame expects: 2 s in a 1001/30000
  // time base are 60000 units and tick 59.
  target /= std::max(1, timeBase.num);
  const int64_t outLimit =
      (start + outFramePoint_).convertScale(scale, MediaTime::RoundingMethod::QuickTime).value() / std::max(1, timeBase.num);
  // At or beyond the out point the seek goes one frame before it, so that there is still a picture
  // to show.
  if (target >= outLimit) target = outLimit - oneVideoFrameTicks();

  // Clears what an earlier run to the end has left; otherwise nextPacket would return at once.
  finishedReading_ = false;
  clearPacketBuffer();
  for (auto& entry : streamStates_) entry.second.isBeyondOutPoint = false;
  // Backward too, so that every stream starts at or before the target: other streams follow the
  // video with the same flags, and audio must cover the first picture.
  const int flags = precisely ? AVSEEK_FLAG_ANY | AVSEEK_FLAG_BACKWARD : backwards ? AVSEEK_FLAG_BACKWARD : 0;
  if (av_seek_frame(formatContext_, videoStream_->index, target, flags) < 0) {
    av_seek_frame(formatContext_, videoStream_->index, target, AVSEEK_FLAG_BACKWARD);
  }
  // The value is in ticks, although the scale is the denominator: it compares directly with packet
  // times, and syncPTS multiplies it by the numerator to get a real time.
  seekContext_.seekPoint = MediaTime::make(target, scale);
  seekContext_.justSeeked = true;

  const uint32_t subtype = videoFormatDescription_ ? videoFormatDescription_->mediaSubType() : 0;
  int backwardSteps = 0;
  int64_t lastBackwardTarget = AV_NOPTS_VALUE;
  // Steps back once more; false when stepping has stopped making progress.
  auto stepBack = [&](int64_t to) {
    // The same target twice would land in the same place for ever. Giving up is logged once per
    // reader, not once per seek.
    if (++backwardSteps > kMaximumBackwardSeekSteps || to == lastBackwardTarget) {
      if (!loggedSeekGiveUp_) {
        loggedSeekGiveUp_ = true;
        logMessage(QStringLiteral("No key picture found before %1 in %2: reading on from where the seek landed")
                       .arg(seconds)
                       .arg(fileURL_.toLocalFile()),
                   VNKLogLevelWarning, false);
      }
      return false;
    }
    lastBackwardTarget = to;
    seekBackward(to);
    // The audio packets buffered since the last landing will be read again from the earlier
    // position and would come out twice.
    clearPacketBuffer();
    return true;
  };

  bool reachedEnd = false;
  for (;;) {
    Packet packet = newPacket();
    if (readFrame(packet.get()) < 0) {
      reachedEnd = true;
      break;
    }
    if (packet->stream_index != videoStream_->index) {
      auto state = streamStates_.find(packet->stream_index);
      // Audio met on the way is kept for playback; packets of streams without a slot are dropped.
      if (state != streamStates_.end() && state->second.index >= 0) bufferPacket(std::move(packet));
      continue;
    }
    // Has to run before the key flag is read below, as both calls may set it from the picture
    // data.
    if (assetType_ != VNKAssetTypeQuickTime) {
      if (subtype == fourCC("avc1")) checkFrameType(packet.get());
      if (subtype == fourCC("mp2v")) extractPtsFromMPEG2Header(packet.get());
    }
    const bool key = packet->flags == AV_PKT_FLAG_KEY;
    const int64_t seekPoint = seekContext_.seekPoint.value();
    if (seekContext_.justSeeked && !key) {
      // The step back needs a length, or it would aim at this same packet again.
      if (packet->duration <= 0) packet->duration = frameDurationForSeek();
      // A packet at 93600 lasting 3600 sends the search to 90000.
      if (stepBack(packet->dts - packet->duration)) {
        seekContext_.checkForOpenGOP = true;
        continue;
      }
      seekContext_.justSeeked = false;  // gave up: take what is here
    } else if (seekContext_.justSeeked && key) {
      // A key picture shown after the target leaves the pictures before it to an earlier one.
      const int64_t shownAt = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
      // Example: the target is 100 and the key picture has dts 100 and pts 102. Pictures 100 and
      // 101 are then decoded after it but may need the group before, so the search goes on from
      // 99.
      if (precisely && shownAt != AV_NOPTS_VALUE && shownAt > seekPoint && packet->dts != AV_NOPTS_VALUE &&
          stepBack(packet->dts - std::max<int64_t>(packet->duration, 1))) {
        continue;
      }
      seekContext_.justSeeked = false;
      // Moves the seek point to the key picture, so that it is displayed rather than hidden as
      // lying before the target.
      if (!precisely) seekContext_.seekPoint = MediaTime::make(packet->pts, scale);
    }
    if (seekContext_.checkForOpenGOP) {
      seekContext_.checkForOpenGOP = false;
      // The first packet after a step back is still shown after the target. The next step leaves
      // room for reordering: a seek point of 90000 with a largest distance of 7200 goes to 82800.
      // At a decode time of 0 there is nothing earlier to go to.
      if (packet->pts > seekContext_.seekPoint.value() && precisely && packet->dts > 0 &&
          stepBack(seekContext_.seekPoint.value() - maxPtsDtsDelta_)) {
        // The new landing has to be tested for a key picture again.
        seekContext_.justSeeked = true;
        continue;
      }
    }
    // Learns whether the stream reorders pictures, from key packets and the first packet that is
    // not key; after that the answer stands for later seeks too.
    if (needsToCheckForBFrames_) {
      if (packet->pts != AV_NOPTS_VALUE && packet->dts != AV_NOPTS_VALUE && packet->pts > packet->dts) hasBFrames_ = true;
      if (!key) needsToCheckForBFrames_ = false;
    }
    const int64_t currentSeekPoint = seekContext_.seekPoint.value();
    // In an intra-only codec each picture stands alone. In a stream with reordering, a picture
    // shown as soon as it is decoded is taken as one that no other refers to.
    if (packet->pts >= 0 && packet->pts < currentSeekPoint &&
        (isIFrameOnlyCodec_ || (hasBFrames_ && packet->pts == packet->dts))) {
      continue;  // shown before the target and needed by nothing after it
    }
    // Read before the move, which leaves packet empty.
    const int64_t dts = packet->dts;
    bufferPacket(std::move(packet));
    if (dts != AV_NOPTS_VALUE && dts >= currentSeekPoint) {
      if (precisely) {
        // Puts the seek point on a real packet time: a target of 91000 between frames becomes
        // 93600 if that is the next decode time.
        seekContext_.seekPoint = MediaTime::make(dts, scale);
        break;
      }
      break;
    }
    if (!precisely) break;
  }
  lastSeekBackwardSteps_ = backwardSteps;
  if (reachedEnd) {
    // The file ended before the target was reached, so every picture would lie before the seek
    // point and stay hidden. The last video packet buffered becomes the seek point instead and is
    // shown.
    for (auto it = bufferedPacketList_.rbegin(); it != bufferedPacketList_.rend(); ++it) {
      if ((*it)->stream_index == videoStream_->index) {
        seekContext_.seekPoint = MediaTime::make((*it)->pts, scale);
        break;
      }
    }
  }
}

// ---- samples

SampleBuffer::Ptr VNKFFmpegMovieAssetReader::createSampleBufferWithVideoPacket(Packet packet) {
  const AVRational timeBase = videoStream_->time_base;
  if (packet->duration <= 0) {
    const AVRational real = videoStream_->r_frame_rate;
    // A rate of 30000/1001 on a scale of 90000 gives 3003 ticks; without a rate, 25 frames per
    // second is assumed.
    packet->duration = real.num != 0 ? convertQuickTime(real.den, real.num, timeBase.den) : timeBase.den / 25;
  }
  const int64_t start = startOffset_.convertScale(timeBase.den, MediaTime::RoundingMethod::QuickTime).value();
  SampleTimingInfo timing;
  timing.duration = MediaTime::make(packet->duration * timeBase.num, timeBase.den);
  timing.presentationTimeStamp = packet->pts != AV_NOPTS_VALUE
                                     ? MediaTime::make(packet->pts * timeBase.num - start, timeBase.den)
                                     : MediaTime::invalid();
  timing.decodeTimeStamp = packet->dts != AV_NOPTS_VALUE
                               ? MediaTime::make(packet->dts * timeBase.num - start, timeBase.den)
                               : MediaTime::invalid();
  // Such pictures are needed for decoding only. Both sides of the comparison are raw ticks,
  // without the start offset taken off.
  const bool beforeSeekPoint = packetIsReferenceOnly_ || (seekContext_.seekPoint.isValid() &&
                                                           packet->pts != AV_NOPTS_VALUE &&
                                                           packet->pts < seekContext_.seekPoint.value());
  const bool notSync = packet->flags != AV_PKT_FLAG_KEY;
  auto attach = [&](const SampleBuffer::Ptr& sample) {
    if (!sample) return;
    if (beforeSeekPoint) sample->setAttachment(kSampleAttachmentKey_DoNotDisplay, true);
    // VNKFFmpegDecoder turns a missing attachment back into the key flag of its packet.
    if (notSync) sample->setAttachment(kSampleAttachmentKey_NotSync, true);
  };

  if (isUncompressed_) {
    const VideoDimensions dimensions = videoFormatDescription_->dimensions();
    const uint32_t format = videoFormatDescription_->mediaSubType();
    // A truncated packet cannot hold the picture: no sample rather than a read past its end.
    if (dimensions.height <= 0 ||
        size_t(packet->size) < size_t(dimensions.height) * PixelBuffer::minimumBytesPerRow(format, dimensions.width)) {
      return nullptr;
    }
    // The row length follows from the packet, so padding at the row ends is included: 5529600
    // bytes for 1080 lines make 5120 per row.
    const size_t bytesPerRow = size_t(packet->size) / size_t(dimensions.height);
    // The picture uses the packet's bytes without a copy. Ownership passes to the release
    // callback, which frees the packet when the picture no longer needs it.
    AVPacket* owner = packet.release();
    auto picture = PixelBuffer::createWithBytes(dimensions.width, dimensions.height, format, owner->data, bytesPerRow,
                                                [owner]() mutable { av_packet_free(&owner); });
    if (!picture) return nullptr;
    if (!uncompressedVideoFormatDescription_) {
      uncompressedVideoFormatDescription_ = FormatDescription::createForImageBuffer(*picture);
    }
    auto sample = SampleBuffer::createForImageBuffer(picture, uncompressedVideoFormatDescription_, timing);
    attach(sample);
    return sample;
  }

  // Bytes that belong to no buffer are copied, as they cannot be relied on after the packet has
  // gone.
  BlockBuffer data = packet->buf ? BlockBuffer::wrap(packet->buf, packet->data, size_t(packet->size))
                                 : BlockBuffer::fromBytes(QByteArray(reinterpret_cast<const char*>(packet->data),
                                                                     packet->size));
  auto sample = SampleBuffer::create(videoFormatDescription_, data, 1, {timing});
  attach(sample);
  return sample;
}

// Wraps one packet of audio as a sample buffer. Compressed formats come with packet descriptions,
// plain ones are counted by their fixed packet size. Returns null for an empty packet, a track
// without a stream description or a count of zero.
SampleBuffer::Ptr VNKFFmpegMovieAssetReader::createSampleBufferWithAudioPacket(Packet packet, int32_t trackIndex) {
  if (packet->size <= 0) return nullptr;
  FormatDescription::Ptr description = audioFormatDescriptionForTrackIndex(trackIndex);
  if (!description || !description->audioStreamBasicDescription()) return nullptr;
  const AudioStreamBasicDescription& asbd = *description->audioStreamBasicDescription();
  const uint32_t format = description->mediaSubType();
  const AVStream* stream = formatContext_->streams[packet->stream_index];

  size_t offset = 0;
  size_t size = size_t(packet->size);
  if (stream->codecpar->codec_id == AV_CODEC_ID_PCM_DVD) {
    // DVD audio carries three header bytes before the samples; a packet with no more than these
    // holds no sound.
    if (size <= 3) return nullptr;
    offset = 3;
    size -= 3;
  }
  int64_t count = 1;
  std::vector<AudioStreamPacketDescription> packets;
  if (format == fourCC(".mp1") || format == fourCC(".mp2") || format == fourCC(".mp3") || format == fourCC("aac ") ||
      format == fourCC("alac")) {
    packets.push_back({0, 0, uint32_t(size)});
  } else if (format == fourCC("ac-3")) {
    const uint32_t frame = asbd.mFramesPerPacket ? asbd.mFramesPerPacket : 1536;
    count = int64_t(size / frame);
    if (count >= 1 && count <= 9) {
      for (int64_t i = 0; i < count; ++i) {
        packets.push_back({int64_t(i * (size / size_t(count))), 0, uint32_t(size / size_t(count))});
      }
    }
  } else if (format == fourCC("ima4") || format == fourCC("lpcm") || format == fourCC("ulaw") ||
             format == fourCC("alaw")) {
    // 4096 bytes with 4 per packet make 1024 samples. An unknown packet size gives 0 and so no
    // sample.
    count = asbd.mBytesPerPacket ? int64_t(size / asbd.mBytesPerPacket) : 0;
  }
  if (count <= 0) return nullptr;

  const uint8_t* bytes = packet->data + offset;
  BlockBuffer data = packet->buf ? BlockBuffer::wrap(packet->buf, bytes, size)
                                 : BlockBuffer::fromBytes(QByteArray(reinterpret_cast<const char*>(bytes), int(size)));
  // The time base's numerator counts: NTSC DV audio ticks in 1001/30000, AVI MP3 in 3/125.
  const MediaTime presentation = packet->pts != AV_NOPTS_VALUE
                                     ? ticksToTime(packet->pts, stream->time_base) - startOffset_
                                     : MediaTime::invalid();
  const int32_t rate = asbd.mSampleRate > 0 ? int32_t(asbd.mSampleRate) : 48000;
  // The duration is that of one sample, not of the whole buffer. Audio gets no decode time.
  SampleTimingInfo timing{MediaTime::make(1, rate), presentation, MediaTime::invalid()};
  if (!packets.empty()) {
    const int64_t framesPerPacket = asbd.mFramesPerPacket ? asbd.mFramesPerPacket : 1;
    // Where packets are described, one sample is a whole packet: 1024 frames at 48000 make
    // 1024/48000 s.
    timing.duration = MediaTime::make(framesPerPacket, rate);
  }
  return SampleBuffer::create(description, data, count, {timing}, packets);
}
