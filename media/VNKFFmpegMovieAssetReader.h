#pragma once

#include "VNKAssetReader.h"
#include "VNKFileContext.h"

#include <QByteArray>

#include <deque>
#include <map>
#include <memory>
#include <optional>

extern "C" {
#include <libavcodec/packet.h>
#include <libavutil/avutil.h>
#include <libavutil/rational.h>
}

struct AVCodecContext;
struct AVFormatContext;
struct AVIOContext;
struct AVStream;

// Reads movie files (QuickTime, MXF, MPEG transport and program streams, DV, AVI) with libavformat
// through its own paged file input; hands out compressed samples without copying their bytes.
class VNKFFmpegMovieAssetReader : public VNKAssetReader {
 public:
  static bool canOpenAssetWithFileURL(const QUrl& fileURL);

  explicit VNKFFmpegMovieAssetReader(const QUrl& fileURL);
  ~VNKFFmpegMovieAssetReader() override;

  void loadInfoWithMetadata(bool withMetadata, CompletionHandler completionHandler) override;
  void initReading() override;
  bool setInPoint(double seconds) override;
  bool setOutPoint(double seconds) override;
  void calculateInOutPoints() override;
  void calculateInOutCMTimes() override;
  MediaTime inPoint() const override { return inFramePoint_; }
  MediaTime outPoint() const override { return outFramePoint_; }
  MediaTime duration() const override { return duration_; }
  int64_t numberOfAudioTracks() const override { return numberOfAudioStreams_; }
  int64_t numberOfAudioChannels() const override { return numberOfAudioChannels_; }
  QSizeF decodedFrameSize() const override;
  QSizeF displaySize() const override;
  double framerate() const override;
  MediaTime frameRateAsCMTime() const override;
  int32_t fieldOrder() const override;
  bool isIFrameOnlyCodec() const override { return isIFrameOnlyCodec_; }
  bool hasBFrames() const override { return hasBFrames_; }
  QVariantMap metadata() const override { return metadata_; }
  MediaTime syncPTS() override;
  void seekToTime(double seconds, bool precisely, bool backwards) override;
  SampleBuffer::Ptr nextSampleBufferForTrackIndex(int32_t* trackIndex) override;

  // For the FFmpeg decoder: a codec context of the video stream, made from its parameters on first
  // use and owned by the reader (it must outlive the decoder). Null without a video stream.
  AVCodecContext* codecContext();
  const AVStream* videoStream() const { return videoStream_; }
  AVRational videoStreamTimeBase() const;
  MediaTime startOffset() const { return startOffset_; }
  const VNKFileContext& fileContext() const { return fileContext_; }

  // Backward seek steps after which the reader gives up looking for a key picture.
  static constexpr int kMaximumBackwardSeekSteps = 64;

 private:
  friend struct VNKFFmpegMovieAssetReaderTestAccess;
  struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
  };
  using Packet = std::unique_ptr<AVPacket, PacketDeleter>;
  struct StreamState {
    bool isBeyondOutPoint = false;
    int32_t index = -1;  // audio track index; -1 for the video stream
  };
  struct SeekContext {
    bool justSeeked = false;
    bool checkForOpenGOP = false;
    MediaTime seekPoint;  // stream ticks over the time-base denominator; invalid before a seek
  };

  bool open();
  void close();
  void load(bool withMetadata);
  void loadMetadata();
  static Packet newPacket();

  // Packet buffer.
  void bufferPacket(Packet packet);
  Packet nextBufferedPacket();
  Packet nextBufferedVideoPacket();
  void clearPacketBuffer();
  int nextPacketAndBufferIt(const AVPacket** packet);
  std::optional<QByteArray> firstPacketOfStream(int streamIndex);

  int readFrame(AVPacket* packet);
  int nextPacket(Packet& packet);
  // Set by nextPacket for a video packet past the out point that pictures before it may need.
  bool packetIsReferenceOnly_ = false;
  void endOfFile(int error);
  int64_t extractPtsFromMPEG2Header(AVPacket* packet);
  void checkFrameType(AVPacket* packet);
  void seekBackward(int64_t target);
  int64_t oneVideoFrameTicks() const;
  int64_t frameDurationForSeek() const;
  bool isMPEG2VideoOutsideQuickTime() const;

  SampleBuffer::Ptr createSampleBufferWithVideoPacket(Packet packet);
  SampleBuffer::Ptr createSampleBufferWithAudioPacket(Packet packet, int32_t trackIndex);

  VNKFileContext fileContext_;
  AVFormatContext* formatContext_ = nullptr;
  AVIOContext* ioContext_ = nullptr;
  AVStream* videoStream_ = nullptr;
  AVStream* tmcdStream_ = nullptr;
  AVCodecContext* codecContext_ = nullptr;
  std::deque<Packet> bufferedPacketList_;
  SeekContext seekContext_;
  bool isIFrameOnlyCodec_ = false;
  bool needsToCheckForBFrames_ = true;
  bool hasBFrames_ = false;
  bool isUncompressed_ = false;
  FormatDescription::Ptr uncompressedVideoFormatDescription_;
  QSizeF decodedFrameSize_;
  int64_t numberOfAudioStreams_ = 0;
  int64_t numberOfAudioChannels_ = 0;
  MediaTime duration_ = MediaTime::zero();
  MediaTime startOffset_ = MediaTime::zero();
  MediaTime timeToSeekTo_ = MediaTime::zero();
  MediaTime inFramePoint_ = MediaTime::zero();
  MediaTime outFramePoint_ = MediaTime::zero();
  int64_t gopStartPTS_ = 0;
  int64_t temporalOrderPtsOffset_ = 0;
  int64_t maxPtsDtsDelta_ = 0;
  int64_t lastDTS_ = AV_NOPTS_VALUE;
  double inPoint_ = 0;
  double outPoint_ = 0;
  QVariantMap metadata_;
  std::map<int, StreamState> streamStates_;
  bool loaded_ = false;
  bool loggedSeekGiveUp_ = false;
  int lastSeekBackwardSteps_ = 0;
};
