#pragma once

#include <QString>
#include <QUrl>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "BufferQueue.h"
#include "DispatchQueue.h"
#include "MediaTime.h"
#include "SampleBuffer.h"
#include "VNKDecoderProtocol.h"
#include "VNKSessionBase.h"

class VNKAssetReader;
class VNKAudioEngine;

// The playback session of a media file or of a live-event placeholder. It reads the file on a
// serial reading queue (video samples to a compressed queue, audio through its audio engine into
// the ring buffer, captions to the caption queue) and decodes on a serial decoding queue into the
// picture queue, in presentation order without gaps; the owner takes one picture and its audio per
// output frame, with the item's frame rate converted to the output's by dropping and repeating
// pictures.
//
// Make it with one of the init functions: it loads the asset's information at once and reports
// decompressionSessionDidInitialize (status 2). Configure it, then startBuffering; it reports
// ready, all read and all decompressed as buffering goes on. All configuration, control and output
// calls belong on the delegate queue. End it with discard (which waits for both queues, so call it
// off the delegate queue) or stopBuffering; a session released without either ends its loops at
// their next test.
class VNKDecompressionSession : public VNKSessionBase, public VNKDecoderDelegateProtocol {
  struct PrivateTag {};

 public:
  using Ptr = std::shared_ptr<VNKDecompressionSession>;
  // Makes the video decoder when buffering starts; VNKDecoder::copyDecoderForAsset unless replaced.
  using DecoderFactory = std::function<std::unique_ptr<VNKDecoderProtocol>(VNKAssetReader& asset)>;

  static constexpr const char* kReadingQueueLabel = "com.varnokmedia.decompressionSession.readingQueue";
  static constexpr const char* kVideoDecompressionQueueLabel =
      "com.varnokmedia.decompressionSession.videoDecompressionQueue";
  // Sample frames of audio that must be buffered before reading pauses; readiness needs more.
  static constexpr int32_t kAudioFramesToPauseReading = 2002;
  // Sample frames an audio-only item needs to be ready, and where its reading pauses.
  static constexpr int32_t kAudioOnlyFramesForReadiness = 4004;
  static constexpr int32_t kAudioOnlyFramesToPauseReading = 480000;

  static Ptr initWithAsset(std::shared_ptr<VNKAssetReader> asset,
                           std::weak_ptr<VNKDecompressionSessionDelegate> delegate,
                           std::shared_ptr<DispatchQueue> delegateQueue);
  // No reader takes the file: the session reports initialised and is not valid.
  static Ptr initWithFileURL(const QUrl& fileURL, std::weak_ptr<VNKDecompressionSessionDelegate> delegate,
                             std::shared_ptr<DispatchQueue> delegateQueue);
  static Ptr initWithLiveEventAndDelegate(std::weak_ptr<VNKDecompressionSessionDelegate> delegate,
                                          std::shared_ptr<DispatchQueue> delegateQueue);

  // Through the init functions only.
  VNKDecompressionSession(PrivateTag, std::shared_ptr<VNKAssetReader> asset,
                          std::weak_ptr<VNKDecompressionSessionDelegate> delegate,
                          std::shared_ptr<DispatchQueue> delegateQueue);
  ~VNKDecompressionSession() override;

  // Before startBuffering.
  void setDecoderFactory(DecoderFactory factory);

  // Configuration.
  void setKeepTransparency(bool keepTransparency) override;
  bool setStartPosition(double seconds) override;
  bool setInPoint(double seconds) override;
  bool setOutPoint(double seconds) override;
  void setDuration(const MediaTime& duration) override;
  // Kept only when it differs from the item's natural frame duration.
  void setOutputFrameDuration(const MediaTime& outputFrameDuration) override;
  void setOutputVolume(double volume) override;

  // Control.
  bool startBuffering() override;
  void stopBuffering() override;
  void discard() override;
  // Ignored unless 0 < percentage <= 1.
  void setAllowedBufferPercentage(double percentage) override;
  using VNKSessionBase::scrubToTime;
  // `seconds` from the in point; ignored unless buffering has started and the session is neither
  // stopped nor discarded.
  void scrubToTime(double seconds, bool quickly, bool precisely, bool backwards) override;

  // Output.
  SampleBuffer::Ptr nextVideoSampleBuffer() override;
  SampleBuffer::Ptr videoBufferHead() override;
  const uint8_t* nextAudioSamples(uint64_t numberOfSamples) override;

  // Queries.
  bool isValid() const override;
  bool isFinishedPlaying() const override;
  double bufferCompletionPercentage() const override;
  MediaTime playbackDuration() const override;
  MediaTime elapsedTime() const override;
  MediaTime remainingTime() const override;
  MediaTime frameRateAsCMTime() const override;
  std::shared_ptr<VNKAssetReader> asset() const override { return asset_; }
  QString debugDescription() const override;

  int32_t diskReadPerformanceCpt() override;
  double diskReadPerformanceElapsedTime() override;
  int32_t decompressionPerformanceCpt() override;
  double decompressionPerformanceElapsedTime() override;

  // Buffer state, for the engine's logs and for diagnosis.
  int32_t videoBufferQueueCapacity() const { return videoBufferQueueCapacity_.load(); }
  int32_t allowedBufferSize() const { return allowedBufferSize_.load(); }
  int64_t numberOfFramesRead() const { return numberOfFramesRead_.load(); }
  int64_t numberOfFramesDecoded() const { return numberOfFramesDecoded_.load(); }
  int32_t numberOfFramesBuffered() const { return numberOfFramesBuffered_.load(); }
  int32_t audioSamplesBuffered() const { return audioSamplesBuffered_.load(); }
  // Whether the session holds a video decoder: from the start of buffering until every picture it
  // will play has been decoded, and again after a scrub.
  bool holdsDecoder() const { return holdsDecoder_.load(); }
  // The reading and decoding loops' flags: set while a loop runs or is about to run (the reading
  // flag stays set once the reader has delivered everything).
  bool isReading() const { return shouldRead_.load() != 0; }
  bool isDecoding() const { return shouldDecode_.load() != 0; }
  // Decoded pictures waiting in the picture queue, and the presentation times still out of order
  // (the hand-out keeps back as many pictures).
  int64_t bufferedPictureCount() const;
  int64_t unorderedPresentationTimeCount() const { return unorderedCount_.load(); }
  // Whether the hand-out has a picture to give: both counts read together, so that a picture
  // seen ready here is still handed out by the next request.
  bool hasPictureReadyForOutput() const;

  // Decoder delegate, on the decoding queue (or the reading queue at the end of reading).
  void didDecompressSampleBuffer(const SampleBuffer::Ptr& sampleBuffer, const MediaTime& decodingTimestamp) override;
  void decodingFailedForPresentationTimestamp(const MediaTime& presentationTimestamp) override;
  // A copy of a direct neighbour among the last five pictures, timed at `presentationTimestamp`.
  SampleBuffer::Ptr duplicateSampleBufferNearPresentationTimestamp(const MediaTime& presentationTimestamp);

 private:
  using Weak = std::weak_ptr<VNKDecompressionSession>;
  // Lets stop, scrub and discard cut short the reading loop's wait for the reader.
  struct ReadWakeup {
    std::mutex mutex;
    std::condition_variable cv;
    uint64_t generation = 0;
  };
  enum class ReadStep { Continue, NothingYet, Leave };

  std::shared_ptr<VNKDecompressionSession> self();
  Weak weakSelf();
  void loadAssetInformation();
  int32_t assetKind() const;
  bool isStillImageKind() const;
  bool isAudioOnlyKind() const;
  bool hasAudioTracks() const;
  int32_t ceilFramerate() const;

  // Reading side (VNKDecompressionSessionReading.cpp).
  void setUpAudio();
  void installAudioOutputCallback();
  void removeAudioOutputCallback();
  void writeRenderedAudio(const uint8_t* bytes, uint64_t length);
  void startReading();
  void startReadingThread();
  void startReadingThreadIfNotStarted();
  // Sets the reading flag from 0 to 1 unless the session has been stopped or discarded.
  bool claimReading();
  static void runReadingLoop(const Weak& weak, const std::shared_ptr<ReadWakeup>& wakeup);
  ReadStep readNextSample();
  void routeAudioSample(const SampleBuffer::Ptr& sample, int32_t trackIndex);
  void routeVideoSample(const SampleBuffer::Ptr& sample);
  void audioOnlySampleWasRead();
  void endOfReading();
  bool audioConditionIsMet() const;
  int32_t audioOnlyPauseThreshold() const;
  int64_t framesInFlightOutsideDecoder() const;
  // Buffering, fewer than a fifth of the allowance waiting compressed and room in the allowance.
  bool readingHasRoom() const;
  void wakeReadingLoop();
  SampleBuffer::Ptr makeBlackPicture() const;

  // Decoding side (VNKDecompressionSessionDecoding.cpp).
  void setUpDecoder();
  // With both loops idle: the decoder goes once every picture is decoded, and comes back for a
  // scrub.
  void releaseDecoder();
  bool reopenDecoder();
  void startDecodingThread();
  static void runDecodingLoop(const Weak& weak);
  bool decodeNextSample();
  void decodeVideoSampleBuffer(const SampleBuffer::Ptr& sampleBuffer);
  void acceptPicture(const SampleBuffer::Ptr& picture, const MediaTime& decodingTimestamp);
  void fillGaps(int64_t& lastOrdered, int64_t frameDuration, int32_t timescale, int64_t decodeTime);
  SampleBuffer::Ptr copyWithTiming(const SampleBuffer& picture, const MediaTime& presentationTime,
                                   const MediaTime& duration) const;
  void pictureLeftDecoder();
  // Moves to `status` unless the session was stopped or discarded meanwhile.
  void setStatusUnlessEnded(int32_t status);
  void checkReadiness();
  void markReadyAndReport();
  void frameIsReadyForScrub();
  void removeScrubTrigger();
  void reposition(double seconds, bool quickly, bool precisely, bool backwards);

  // Hand-out (VNKDecompressionSessionDecoding.cpp).
  SampleBuffer::Ptr nextAudioOnlyPicture();
  SampleBuffer::Ptr nextStillPicture();
  SampleBuffer::Ptr nextMoviePicture();
  // The head picture unless as many are held back as are queued.
  SampleBuffer::Ptr takeOrderedPicture();
  void postEndReports(bool readAll, bool decompressedAll);

  const std::shared_ptr<VNKAssetReader> asset_;
  DecoderFactory decoderFactory_;
  std::unique_ptr<VNKDecoderProtocol> decoder_;
  std::atomic<bool> holdsDecoder_{false};
  // The decoder's answers kept for the delegate queue, which never touches the decoder itself.
  std::atomic<int64_t> framesNeededForPlayback_{0};
  bool reverseFieldOrder_ = false;
  // Created with the session; touched on the reading queue once buffering has started.
  std::unique_ptr<VNKAudioEngine> audioEngine_;
  BufferQueue::Ptr compressedBufferQueue_;

  // Ordering state: decoding queue, or the reading queue while the decoding loop is idle.
  std::deque<SampleBuffer::Ptr> videoBuffersToReorderQueue_;
  std::deque<SampleBuffer::Ptr> last5DecodedSampleBufferArray_;
  MediaTime lastOrderedPTS_;
  std::vector<MediaTime> unorderedPTSArray_;
  std::vector<MediaTime> droppedPTSArray_;
  std::atomic<int64_t> unorderedCount_{0};
  // Held while the decoder changes the out-of-order times together with the picture queue, and
  // while the hand-out compares and takes.
  mutable std::mutex orderMutex_;
  // Pictures asked of the decoder that have neither come out nor failed (frame threads hold some
  // back); they do not count against the allowance.
  std::atomic<int32_t> picturesInDecoder_{0};

  std::atomic<BufferQueue::TriggerToken> scrubbingTriggerToken_{0};
  std::atomic<int32_t> videoBufferQueueCapacity_{100};
  std::atomic<int32_t> allowedBufferSize_{100};

  // Frame-rate conversion, on the delegate queue; reset by the repositioning.
  mutable std::mutex conversionMutex_;
  MediaTime shift_ = MediaTime::make(0, 1);
  SampleBuffer::Ptr sampleBufferToRepeat_;
  bool shouldRepeatFrame_ = false;
  bool shouldDropFrame_ = false;
  std::atomic<bool> loggedTimeDifference_{false};

  std::atomic<int32_t> shouldRead_{0};
  std::atomic<int32_t> shouldDecode_{0};
  std::atomic<int64_t> numberOfFramesDecoded_{0};
  std::atomic<int64_t> numberOfFramesRead_{0};
  std::atomic<int32_t> numberOfFramesBuffered_{0};
  std::atomic<bool> stillImageWarnedDelegate_{false};
  std::atomic<bool> bufferingStarted_{false};

  // Audio path state.
  std::atomic<bool> audioEngineRunning_{false};
  std::atomic<int64_t> ringFrames_{0};
  // Video samples read since audio was last rendered: past two seconds of them, the reader is taken
  // to have no audio left for now. Written on the reading queue.
  std::atomic<int64_t> videoSamplesSinceAudio_{0};
  // Set when reading paused at the hard ceiling of pictures in flight without enough audio: the
  // audio conditions count as met until the next start or scrub.
  std::atomic<bool> audioWaitGaveUp_{false};

  std::mutex readinessMutex_;
  const std::shared_ptr<ReadWakeup> readWakeup_ = std::make_shared<ReadWakeup>();
  std::shared_ptr<DispatchQueue> readingQueue_;
  std::shared_ptr<DispatchQueue> videoDecompressionQueue_;
};
