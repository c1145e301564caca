#pragma once

#include <QSizeF>
#include <QString>
#include <QVariant>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "BufferQueue.h"
#include "DispatchQueue.h"
#include "FormatDescription.h"
#include "MediaTime.h"
#include "SampleBuffer.h"
#include "VNKLiveSource.h"
#include "VNKSessionBase.h"

class AudioConverter;
class UserDefaults;

// Plays a live source as an item: keeps the last few captured frames, and hands out one picture
// per output frame, converting the input's frame rate to the output's by comparing two time
// lines: D, the durations of the pictures taken from the queue, and O, the output frame durations
// handed out. A hand-out that finds D behind O + F (F the output frame duration) takes pictures
// until D catches up and shows the first of them; one that finds D ahead shows the last picture
// again. The audio of every picture taken is converted into the output format; the captions of
// every captured frame are queued, an empty caption sample standing in for a frame without one.
//
// Reports: initialised at once after construction; ready and all read once the buffer is full;
// all decompressed when the position plus the buffered pictures reach the duration; and, when the
// delegate implements it, once per session, no frames for more than 5 s.
//
// Frames arrive on the device's capture thread; everything else belongs on the delegate queue.
// Once discard() has returned, no frame arrives; a session destroyed without it unregisters then.
class VNKLiveInputSession : public VNKSessionBase, public VNKLiveFrameReceiver {
  struct PrivateTag {};

 public:
  using Ptr = std::shared_ptr<VNKLiveInputSession>;
  // Absolute seconds, from any thread.
  using Clock = std::function<double()>;

  static constexpr int32_t kMinimumLiveBufferSize = 2;
  // Seconds without a captured frame after which the delegate is told.
  static constexpr double kNoFramesReportDelay = 5.0;
  static constexpr double kAudioBufferSeconds = 10.0;
  static inline const QString kDefaultRingBufferName = QStringLiteral("Live Source");

  // Null without a source. The clock defaults to the steady clock; the defaults, which give
  // "liveInputBufferSize", to the standard user defaults.
  static Ptr initWithLiveSource(VNKLiveSource::Ptr liveSource, std::weak_ptr<VNKDecompressionSessionDelegate> delegate,
                                std::shared_ptr<DispatchQueue> delegateQueue, Clock clock = {},
                                UserDefaults* defaults = nullptr);

  // Through initWithLiveSource only.
  VNKLiveInputSession(PrivateTag, VNKLiveSource::Ptr liveSource,
                      std::weak_ptr<VNKDecompressionSessionDelegate> delegate,
                      std::shared_ptr<DispatchQueue> delegateQueue, Clock clock, UserDefaults& defaults);
  ~VNKLiveInputSession() override;

  // Configuration. The output audio format also sets up the audio path from the input's format.
  void setOutputAudioStreamBasicDescription(const AudioStreamBasicDescription& description) override;
  // Kept as given.
  void setOutputFrameDuration(const MediaTime& outputFrameDuration) override;
  void setInputAudioFormatDescription(FormatDescription::Ptr formatDescription);
  FormatDescription::Ptr inputAudioFormatDescription() const;

  // Control. startBuffering registers with the source and answers whether its input runs;
  // stopBuffering does nothing; discard unregisters.
  bool startBuffering() override;
  void stopBuffering() override;
  void discard() override;

  // One captured frame, on the capture thread; any buffer may be null, the timecode is ignored.
  void inputDidProduceVideoBuffer(const std::shared_ptr<SampleBuffer>& videoBuffer,
                                  const std::shared_ptr<SampleBuffer>& audioBuffer,
                                  const std::shared_ptr<SampleBuffer>& closedCaptionBuffer,
                                  const std::shared_ptr<const VNKTimeValue>& timecode) override;
  // A change to true reports ready and all read; a change to false reports nothing.
  void setIsReadyForPlayback(bool ready);

  // Output: the picture of the next output frame, or none (nothing buffered, refilling after the
  // queue ran dry, or the item has played its duration).
  SampleBuffer::Ptr nextVideoSampleBuffer() override;
  // Whether the next hand-out has a picture to give: ready (the buffer was full once), not at its
  // end, not refilling, and either a repeat is due or a picture waits.
  bool hasPictureReadyForOutput() const;

  // Queries, from the live source's input and its display mode.
  bool isValid() const override { return true; }
  bool isFinishedPlaying() const override;
  MediaTime frameRateAsCMTime() const override;
  double framerate() const;
  QSizeF displaySize() const override;
  QSizeF decodedFrameSize() const override;
  // In the reader's numbering (0 unknown, 1 progressive, 2 upper first, 3 lower first).
  int32_t fieldOrder() const override;
  int32_t numberOfAudioStreams() const { return 1; }
  int32_t numberOfAudioChannels() const;
  MediaTime duration() const override { return storedDuration(); }
  bool finishedReading() const { return true; }
  double lastReceivedFrameTime() const { return lastReceivedFrameTime_.load(); }
  void loadInfoWithMetadata(bool metadata, const std::function<void()>& completionHandler);
  void inputFormatWillChange(const QVariant& context);
  void inputFormatDidChange();
  void logMessage(const QString& message, int32_t level, bool show);

  // State, for the engine and for diagnosis.
  const VNKLiveSource::Ptr& liveSource() const { return liveSource_; }
  int32_t liveBufferSize() const { return liveBufferSize_; }
  int64_t bufferedPictureCount() const;
  int64_t bufferedAudioSampleCount() const;
  int64_t bufferedClosedCaptionCount() const;
  bool isWaitingForFullBuffer() const;
  MediaTime dequeueEndTimeStamp() const;
  MediaTime outTimeStamp() const;
  int32_t audioSamplesBuffered() const { return audioSamplesBuffered_.load(); }
  bool hasAudioConverter() const;

 private:
  using Weak = std::weak_ptr<VNKLiveInputSession>;

  // Under handOutMutex_.
  SampleBuffer::Ptr handOutLocked();
  SampleBuffer::Ptr takePictureWithAudioLocked();
  void convertAudioSampleLocked(const SampleBuffer::Ptr& audioSample);
  void reportNoFramesIfDue();
  // Delivered through a high-priority global queue to the delegate queue, to the delegate of now.
  void postThroughHighPriorityQueue(Report report);
  void unregister();

  const VNKLiveSource::Ptr liveSource_;
  const Clock clock_;
  const int32_t liveBufferSize_;

  mutable std::mutex formatMutex_;
  FormatDescription::Ptr inputAudioFormatDescription_;

  // Made by startBuffering, before the source delivers; read by the capture thread afterwards.
  BufferQueue::Ptr audioBufferQueue_;
  std::mutex registrationMutex_;
  bool registered_ = false;

  // The capture thread's own; serialised by the source's lock.
  uint16_t ccSequenceCounter_ = 0;

  // The hand-out and the audio path.
  mutable std::mutex handOutMutex_;
  std::unique_ptr<AudioConverter> audioConverter_;
  SampleBuffer::Ptr currentAudioSample_;
  SampleBuffer::Ptr lastDequeuedVideoSample_;
  SampleBuffer::Ptr lastReturnedVideoSample_;
  MediaTime dequeueEndTimeStamp_;
  MediaTime outTimeStamp_;
  bool waitLiveBufferFullAgainBeforeSendingFrames_ = false;

  std::atomic<double> lastReceivedFrameTime_{0};
  std::atomic<bool> readyForPlayback_{false};
  std::atomic<bool> noFramesReported_{false};
};
