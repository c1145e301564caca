#pragma once

#include "AudioStreamBasicDescription.h"
#include "DispatchQueue.h"
#include "MediaTime.h"
#include "PixelBuffer.h"
#include "PreviewAudioOutput.h"
#include "SampleBuffer.h"
#include "VNKAssetPlayerLayerProtocol.h"
#include "VNKDecompressionSessionDelegate.h"
#include "VNKSessionBase.h"

#include <QSizeF>
#include <QUrl>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The clip preview: one media file decoded by a session of its own at a size inside 1280 × 720,
// one picture per frame period on a timer of the serial queue "com.varnokmedia.videoPreview",
// and its sound through an output of three rotating buffers.
//
// Threads: the controls and the session's reports run on the main thread; the ticks on the preview
// queue, which is also the only place the session's pictures and audio are taken (the step of
// displayNextFrame runs there synchronously); the sound output returns buffers on its own thread.
// Work queued to the preview queue or the main queue holds the layer weakly, and reports to the
// delegate are dropped once the layer has been removed.
class VNKAssetPlayerLayer : public VNKAssetPlayerLayerProtocol,
                            public VNKDecompressionSessionDelegate,
                            public std::enable_shared_from_this<VNKAssetPlayerLayer> {
 public:
  using Ptr = std::shared_ptr<VNKAssetPlayerLayer>;
  // Makes the session of the file, reporting to the delegate on the queue.
  using SessionFactory = std::function<VNKSessionBase::Ptr(
      const QUrl& fileURL, std::weak_ptr<VNKDecompressionSessionDelegate> delegate, std::shared_ptr<DispatchQueue> queue)>;

  static constexpr const char* kPreviewQueueLabel = "com.varnokmedia.videoPreview";
  static constexpr double kMaximumDecodeWidth = 1280;
  static constexpr double kMaximumDecodeHeight = 720;
  // Frame rates the timer and the audio cadence keep to.
  static constexpr double kMinimumFrameRate = 1;
  static constexpr double kMaximumFrameRate = 120;
  static constexpr uint32_t kAudioBufferCount = 3;
  static constexpr uint32_t kSampleRate = 48000;
  static constexpr uint32_t kPrimingFrames = 1920;

  // What the preview does, for diagnosis: each picture shown and why, each scrub asked of the
  // session, each step of the audio cadence.
  enum class PictureCause { Ready, Scrub, Step, Tick };
  enum class AudioUse { Queued, Pending, Dropped, Silence };
  // What a tick did: showed a picture, found none ready (decoding behind), or found the end.
  enum class TickResult { Picture, Empty, Finished };
  struct AudioStep {
    int64_t frameNumber = 0;  // k of the cadence
    uint64_t frames = 0;
    AudioUse use = AudioUse::Queued;
    int32_t peak = 0;  // the largest sample, as an absolute value (16-bit)
  };
  struct Observer {
    // On the thread that shows it.
    std::function<void(PictureCause cause, const SampleBuffer::Ptr& sample)> pictureShown;
    std::function<void(double seconds, bool quickly, bool precisely, bool backwards)> scrubRequested;
    std::function<void(const AudioStep& step)> audioStep;
    // Each tick of the timer while playing, after its work.
    std::function<void(TickResult result)> ticked;
  };

  struct Options {
    SessionFactory sessionFactory;                  // the decompression session when empty
    PreviewAudioOutputFactory audioOutputFactory;  // the sound device's output when empty
    Observer observer;
  };

  static Ptr initWithFileURL(const QUrl& fileURL, VNKAssetPlayerLayerDelegate* delegate, Options options = {});
  // Makes previews this way, for whoever is given a preview factory (the inspector).
  static VNKAssetPlayerLayerFactory factory(Options options = {});
  ~VNKAssetPlayerLayer() override;

  // Controls (main thread).
  bool play() override;
  bool pause() override;
  bool isPlaying() const override { return isPlaying_.load(); }
  void displayNextFrame() override;
  void displayPreviousFrame() override;
  using VNKAssetPlayerLayerProtocol::seekToTime;
  void seekToTime(double seconds, bool precisely, bool backwards) override;
  void setSessionDuration(double seconds) override;
  double sessionCurrentTime() const override;
  double sessionDuration() const override;
  void removeFromSuperlayer() override;
  void stopTimer();

  // Any thread.
  std::shared_ptr<PixelBuffer> copyImageBuffer() const override;
  QSizeF pictureDisplaySize() const override;
  void setNeedsDisplayCallback(std::function<void()> callback) override;
  void setImageBuffer(std::shared_ptr<PixelBuffer> imageBuffer, const QSizeF& displaySize);
  // The drawing side took the current picture.
  void markImageBufferDrawn() { imageBufferHasBeenDrawn_.store(true); }
  bool imageBufferHasBeenDrawn() const { return imageBufferHasBeenDrawn_.load(); }

  // The audio frames of picture `frameNumber` (from 0) at the frame duration: offset(k) =
  // floor(k × 48000 / (t / v)) for a duration v/t, and the frames of k are offset(k+1) − offset(k).
  // 0 for a duration that is not a positive number.
  static uint64_t audioSampleOffsetForFrameDuration(const MediaTime& frameDuration, int64_t frameNumber);
  static uint64_t audioSamplesPerFrameForFrameDuration(const MediaTime& frameDuration, int64_t frameNumber);
  // The frame duration the preview runs at: the inverse of `frameRate` (frames per second as
  // value/scale), its rate kept within 1 … 120 frames per second.
  static MediaTime previewFrameDuration(const MediaTime& frameRate);
  // The largest size of the display aspect ratio inside 1280 × 720 (640 × 480 without pictures).
  static QSizeF decodeSizeForDisplaySize(const QSizeF& displaySize, bool audioOnly);

  // State, for tests and diagnosis.
  bool canPlay() const { return canPlay_.load(); }
  bool isScrubbing() const { return isScrubbing_.load(); }
  bool shouldStartPlaying() const { return shouldStartPlaying_.load(); }
  bool shouldSkipOneFrame() const { return shouldSkipOneFrame_.load(); }
  int64_t frameCount() const { return frameCount_.load(); }
  bool hasAudioOutput() const;
  AudioStreamBasicDescription audioFormat() const { return asbd_; }
  MediaTime frameDuration() const;
  QSizeF decodeSize() const;
  VNKSessionBase::Ptr decompressionSession() const;
  std::shared_ptr<DispatchQueue> previewQueue() const;
  bool isRemoved() const { return removed_.load(); }

  // Session delegate (main thread).
  void decompressionSessionDidInitialize(VNKSessionBase* session) override;
  void decompressionSessionIsReadyForPlayback(VNKSessionBase* session) override;
  void decompressionSessionDidReadAllFrames(VNKSessionBase*) override {}
  void decompressionSessionDidDecompressAllFrames(VNKSessionBase*) override {}
  bool shouldInverseFieldOrder() override { return false; }

 private:
  struct PrivateTag {};

 public:
  VNKAssetPlayerLayer(PrivateTag, VNKAssetPlayerLayerDelegate* delegate, Options options);

 private:
  using Buffer = PreviewAudioOutput::Buffer;

  // One tick, on the preview queue.
  TickResult timerAction(PictureCause cause);
  void showPicture(const SampleBuffer::Ptr& sample, PictureCause cause);
  void scrubSession(double seconds, bool quickly, bool precisely, bool backwards);
  void configureAudioPreviewWithAudioStreamBasicDescription(const AudioStreamBasicDescription& format);
  void destroyAudioPreview();
  void audioQueueOutputCallbackWithAvailableBuffer(Buffer* buffer);
  // Under audioMutex_.
  Buffer* takeFreeBuffer();
  void hand(const AudioStep& step);
  void postToDelegate(std::function<void(VNKAssetPlayerLayerDelegate&, VNKAssetPlayerLayer&)> report);
  void requestDisplay();
  static int32_t peakOf(const uint8_t* bytes, uint64_t size);

  VNKAssetPlayerLayerDelegate* const playerLayerDelegate_;
  const Options options_;
  std::shared_ptr<DispatchQueue> mainQueue_;

  mutable std::mutex sessionMutex_;  // the pointers below, not what they point to
  VNKSessionBase::Ptr decompressionSession_;
  std::shared_ptr<DispatchQueue> previewQueue_;
  std::shared_ptr<DispatchTimer> timer_;
  QSizeF decodeSize_;

  std::atomic<int64_t> frameCount_{0};
  std::atomic<int64_t> frameDurationValue_{0};  // the preview's frame duration; 0 until initialised
  std::atomic<int32_t> frameDurationScale_{1};
  std::atomic<bool> canPlay_{false};
  std::atomic<bool> isPlaying_{false};
  std::atomic<bool> isScrubbing_{false};
  std::atomic<bool> shouldStartAudioQueue_{false};
  std::atomic<bool> shouldStartPlaying_{false};
  std::atomic<bool> shouldScrubAgain_{false};
  std::atomic<bool> shouldSkipOneFrame_{false};
  std::atomic<bool> shouldScrubPrecisely_{false};
  std::atomic<bool> scrubWasPrecisely_{false};
  std::atomic<double> scrubTime_{-1.0};
  std::atomic<bool> imageBufferHasBeenDrawn_{false};
  std::atomic<bool> removed_{false};
  std::atomic<bool> iFrameOnly_{false};

  // The sound: the output, the three slots and the pending audio, which is a copy (the session's
  // audio is valid only until its next request). audioMutex_ orders the tick against the output's
  // callback.
  AudioStreamBasicDescription asbd_;
  mutable std::mutex audioMutex_;
  std::unique_ptr<PreviewAudioOutput> audioPreviewQueue_;
  std::array<Buffer*, kAudioBufferCount> audioQueueBuffers_{};
  std::vector<uint8_t> pendingAudio_;  // capacity of one buffer, reserved at set-up
  uint64_t audioPointerSize_ = 0;      // bytes pending; 0 for none
  uint32_t audioBufferCapacity_ = 0;

  mutable std::mutex imageMutex_;
  std::shared_ptr<PixelBuffer> imageBuffer_;
  QSizeF imageDisplaySize_;
  std::function<void()> needsDisplay_;
};
