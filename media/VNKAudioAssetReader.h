/*
 * Presents an audio-only file through the VNKAssetReader interface, so the video questions get
 * fixed answers: intra frames only, progressive fields, one audio track. The object keeps the open
 * file, the in and out points, the packet position and a count of failed reads between calls.
 * FFmpeg types are only forward-declared, which keeps its headers out of the code that includes
 * this class.
 */
#pragma once

#include "AudioStreamBasicDescription.h"
#include "VNKAssetReader.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <optional>

struct AVFormatContext;
struct AVPacket;

// Reads an audio-only file packet by packet (uncompressed audio 1920 frames at a time) and gives
// its cover artwork as JPEG.
class VNKAudioAssetReader : public VNKAssetReader {
 public:
  static bool canOpenAssetWithFileURL(const QUrl& fileURL);

  explicit VNKAudioAssetReader(const QUrl& fileURL);
  ~VNKAudioAssetReader() override;

  void loadInfoWithMetadata(bool withMetadata, CompletionHandler completionHandler) override;
  bool setDesiredDimensions(VNKDimensions dimensions) override;
  bool setFrameDuration(const MediaTime& frameDuration) override;
  bool setInPoint(double seconds) override;
  bool setOutPoint(double seconds) override;
  MediaTime inPoint() const override;
  MediaTime outPoint() const override;
  void calculateInOutPoints() override;
  bool isIFrameOnlyCodec() const override { return true; }
  MediaTime duration() const override;
  int64_t numberOfAudioTracks() const override { return 1; }
  int64_t numberOfAudioChannels() const override;
  double framerate() const override;
  MediaTime frameRateAsCMTime() const override;
  int32_t fieldOrder() const override { return VNKFieldOrderProgressive; }
  void initReading() override;
  void seekToTime(double seconds, bool precisely, bool backwards) override;
  SampleBuffer::Ptr nextSampleBufferForTrackIndex(int32_t* trackIndex) override;

  // The cover picture as JPEG, or nothing.
  std::optional<QByteArray> artwork();

  // The reference points into the reader, so copy the description if it has to outlive it.
  const AudioStreamBasicDescription& asbd() const { return asbd_; }
  int64_t nextReadStartingPacket() const { return nextReadStartingPacket_; }
  uint64_t packetCount() const { return packetCount_; }
  uint32_t maxPacketSize() const { return maxPacketSize_; }

  // Consecutive failed reads after which the reader gives up on the file.
  static constexpr int kMaximumReadFailures = 8;

 private:
  // Incomplete here, so the destructor has to be defined where Demuxer is complete; otherwise
  // unique_ptr could not delete it.
  struct Demuxer;
  friend struct VNKAudioAssetReaderTestAccess;
  // Reads the next packet of the file (av_read_frame's contract); replaceable to inject failures.
  using FrameReader = std::function<int(AVFormatContext*, AVPacket*)>;

  bool open();
  void close();
  void load();
  void logFailure(const QString& what, int error = 0) const;
  SampleBuffer::Ptr makeSample(BlockBuffer data, int64_t packets,
                               std::vector<AudioStreamPacketDescription> descriptions);
  void noteReadFailure(int error);

  AudioStreamBasicDescription asbd_;
  std::unique_ptr<Demuxer> audioFile_;
  MediaTime duration_ = MediaTime::make(0, 48000);
  // One frame at 25 per second, that is 1/25 s or 40 ms, until another value is stored.
  MediaTime frameDuration_ = MediaTime::make(1, 25);
  MediaTime inFramePoint_ = MediaTime::make(0, 48000);
  MediaTime outFramePoint_ = MediaTime::make(0, 48000);
  VNKDimensions desiredDimensions_;
  int64_t nextReadStartingPacket_ = 0;
  uint64_t packetCount_ = 0;
  uint32_t maxPacketSize_ = 2500;
  // Counts towards kMaximumReadFailures, whose limit is on consecutive failures, not on the total
  // over the file.
  int readFailures_ = 0;
  // Empty when default-constructed, and calling an empty std::function throws, so it needs a
  // target before the first read.
  FrameReader frameReader_;
};
