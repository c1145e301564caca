#pragma once

#include <QSizeF>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "AudioStreamBasicDescription.h"
#include "BufferQueue.h"
#include "DispatchQueue.h"
#include "MediaTime.h"
#include "SampleBuffer.h"
#include "SessionContent.h"
#include "SessionStatus.h"
#include "VNKDecompressionSessionDelegate.h"

class VNKAssetReader;
class VNKCircularBuffer;

// The common base of the playback sessions: status and content, output formats, position and
// duration, read-ahead, the audio hand-out with its resynchronisation, the caption hand-out, the
// decoding performance counters and the frame-duration snapping. Every other operation has a
// neutral default that the sessions override.
//
// The owner configures the session, takes its output and receives its reports on the delegate
// queue. Sessions are made with std::make_shared: reports reach the session through a weak
// reference and are dropped once it is gone. Subclasses that override the four-argument
// scrubToTime bring the three-argument one back with `using VNKSessionBase::scrubToTime;`.
class VNKSessionBase : public std::enable_shared_from_this<VNKSessionBase> {
 public:
  using Ptr = std::shared_ptr<VNKSessionBase>;

  // Room of the temporary audio block: the most samples of one output frame at 48 kHz.
  static constexpr uint64_t kTemporaryAudioFrames = 2002;

  // The delegate is not owned; the queue is kept until the session is destroyed.
  VNKSessionBase(std::weak_ptr<VNKDecompressionSessionDelegate> delegate, std::shared_ptr<DispatchQueue> delegateQueue);
  virtual ~VNKSessionBase();
  VNKSessionBase(const VNKSessionBase&) = delete;
  VNKSessionBase& operator=(const VNKSessionBase&) = delete;

  // Configuration, before buffering starts.
  virtual void setOutputAudioStreamBasicDescription(const AudioStreamBasicDescription& description);
  AudioStreamBasicDescription outputAudioStreamBasicDescription() const;
  virtual void setBufferFormat(uint32_t bufferFormat);
  uint32_t bufferFormat() const { return bufferFormat_.load(); }
  virtual void setKeepTransparency(bool keepTransparency);
  bool keepTransparency() const { return keepTransparency_.load(); }
  // Zero asks for the coded size.
  virtual void setDecompressSize(const QSizeF& decompressSize);
  QSizeF decompressSize() const;
  // Answer true and do nothing here.
  virtual bool setStartPosition(double seconds);
  virtual bool setInPoint(double seconds);
  virtual bool setOutPoint(double seconds);
  virtual void setDuration(const MediaTime& duration);
  // Nothing here; the sessions keep it with storeOutputFrameDuration().
  virtual void setOutputFrameDuration(const MediaTime& outputFrameDuration);
  virtual void setOutputVolume(double volume);
  // Kept within 1 … 10 s; 1 s for a value that is not a number.
  void setReadAheadBufferInSeconds(double seconds);
  double readAheadBufferInSeconds() const { return readAheadBufferInSeconds_.load(); }
  void setDisplayName(const QString& displayName);
  QString displayName() const;

  // Control. Reports queued after setDelegate go to the new delegate, and nowhere without one.
  void setDelegate(std::weak_ptr<VNKDecompressionSessionDelegate> delegate);
  virtual bool startBuffering();
  virtual void stopBuffering();
  virtual void discard();
  virtual void setAllowedBufferPercentage(double percentage);
  void scrubToTime(double seconds, bool quickly, bool precisely);
  // Here: the position goes to `seconds` on the head picture's frame grid; nothing without a head
  // picture or with one whose duration is not a positive number.
  virtual void scrubToTime(double seconds, bool quickly, bool precisely, bool backwards);

  // Output, once per output frame: a picture, then its audio.
  // The field is not written here.
  virtual SampleBuffer::Ptr nextVideoSampleBufferWithFieldToRender(int32_t* fieldToRender);
  virtual SampleBuffer::Ptr nextVideoSampleBuffer();
  // The head of the picture queue, left in place; the position moves to its time.
  virtual SampleBuffer::Ptr videoBufferHead();
  MediaTime videoPresentationTimestamp() const { return playbackPTS(); }
  // Interleaved samples in the output format, valid until the next call; null without an audio
  // path, or when a short answer would not fit the temporary block.
  virtual const uint8_t* nextAudioSamples(uint64_t numberOfSamples);
  SampleBuffer::Ptr nextClosedCaptionSampleBuffer();

  // Queries.
  int32_t status() const { return status_.load(); }
  int32_t content() const { return content_.load(); }
  bool isReadyForPlayback() const { return isReadyForPlayback_.load(); }
  virtual bool isValid() const;
  virtual bool isFinishedPlaying() const;
  virtual bool shouldInverseFieldOrder() const;
  virtual double bufferCompletionPercentage() const;
  virtual MediaTime playbackDuration() const;
  virtual MediaTime elapsedTime() const;
  virtual MediaTime remainingTime() const;
  // The item's rate as frames per second (30000/1001); 1/1 here.
  virtual MediaTime frameRateAsCMTime() const;
  // The inverse of the rate, snapped to the exact broadcast frame duration within 0.01 frames per
  // second of 23.98, 24, 25, 29.97, 30, 50 or 60; invalid when the rate cannot be inverted.
  MediaTime naturalFrameDuration() const;
  virtual std::shared_ptr<VNKAssetReader> asset() const;
  // From the asset; zero sizes, order 0, zero duration and false without one.
  virtual QSizeF decodedFrameSize() const;
  virtual QSizeF displaySize() const;
  virtual int32_t fieldOrder() const;
  virtual MediaTime duration() const;
  virtual bool isStillImage() const;
  // Empty here.
  virtual QString debugDescription() const;

  // Performance counters; 0 here.
  virtual int32_t diskReadPerformanceCpt();
  virtual double diskReadPerformanceElapsedTime();
  virtual int32_t decompressionPerformanceCpt();
  virtual double decompressionPerformanceElapsedTime();

 protected:
  using Report = std::function<void(VNKDecompressionSessionDelegate& delegate, VNKSessionBase& session)>;
  // Delivered on the delegate queue to the delegate of this moment, which the report keeps alive
  // until then; dropped when there is no delegate.
  void postReportToCurrentDelegate(Report report);
  // Delivered on the delegate queue to the delegate of the moment of delivery, if any.
  void postReportToDelegateOnDelivery(Report report);
  std::shared_ptr<VNKDecompressionSessionDelegate> delegate() const;
  const std::shared_ptr<DispatchQueue>& delegateQueue() const { return delegateQueue_; }

  void setStatus(int32_t status) { status_.store(status); }
  bool compareAndSetStatus(int32_t expected, int32_t desired) {
    return status_.compare_exchange_strong(expected, desired);
  }
  void setContent(int32_t content) { content_.store(content); }
  void setReadyForPlayback(bool ready) { isReadyForPlayback_.store(ready); }

  // Invalid before the first picture.
  MediaTime playbackPTS() const;
  void setPlaybackPTS(const MediaTime& playbackPTS);
  // The duration given with setDuration (10 s by default).
  MediaTime storedDuration() const;
  // Invalid unless a session keeps the output's frame duration.
  MediaTime outputFrameDuration() const;
  void storeOutputFrameDuration(const MediaTime& outputFrameDuration);

  // Replaces the ring buffer and the temporary block (zeroed, `temporaryFrames` frames of the
  // output format). Only while no audio is being handed out.
  void installAudioBuffers(std::unique_ptr<VNKCircularBuffer> circularAudioBuffer,
                           uint64_t temporaryFrames = kTemporaryAudioFrames);
  // The producers' side of the ring buffer; null before the audio path is made.
  VNKCircularBuffer* circularAudioBuffer() const;

  // Under performanceSync.
  void addDecompressionPerformance(int32_t frames, double seconds);
  int32_t takeDecompressionPerformanceCpt();
  double takeDecompressionPerformanceElapsedTime();

  // Made by the sessions when buffering starts; absent before, and the caption queue also when the
  // item has no captions.
  BufferQueue::Ptr videoBufferQueue_;
  BufferQueue::Ptr closedCaptionQueue_;

  // Audio bookkeeping. audioSamplesBuffered_ changes only by atomic addition: the producer adds
  // what it writes, nextAudioSamples subtracts what it hands out or drops.
  std::atomic<uint64_t> audioBytesToDiscard_{0};    // silence inserted and not yet made up, bytes
  std::atomic<uint64_t> audioSamplesLateToLog_{0};  // silence inserted since the last report, frames
  std::atomic<int32_t> audioSamplesBuffered_{0};    // frames in the ring buffer not yet handed out
  std::atomic<int64_t> lastAudioReadSize_{0};       // bytes handed out and not yet consumed

 private:
  void logAudioLateIfAny();

  mutable std::mutex stateMutex_;  // guards the fields below, up to the atomics
  QString displayName_;
  AudioStreamBasicDescription outputAudioStreamBasicDescription_;
  QSizeF decompressSize_{0, 0};  // zero: the coded size
  MediaTime duration_;
  MediaTime playbackPTS_;
  MediaTime outputFrameDuration_;
  std::weak_ptr<VNKDecompressionSessionDelegate> delegate_;

  std::atomic<int32_t> status_{SessionStatusCreated};
  std::atomic<int32_t> content_{SessionContentInvalid};
  std::atomic<uint32_t> bufferFormat_;
  std::atomic<bool> keepTransparency_{false};
  std::atomic<bool> isReadyForPlayback_{false};
  std::atomic<double> readAheadBufferInSeconds_{10.0};
  const std::shared_ptr<DispatchQueue> delegateQueue_;

  mutable std::mutex audioPathMutex_;  // the audio path against its consumer
  std::unique_ptr<VNKCircularBuffer> circularAudioBuffer_;
  std::unique_ptr<uint8_t[]> tempAudioBuffer_;
  uint64_t tempAudioBufferSize_ = 0;  // bytes

  std::mutex performanceSync_;
  int32_t decompressionPerformanceCpt_ = 0;
  double decompressionPerformanceElapsedTime_ = 0;
};
