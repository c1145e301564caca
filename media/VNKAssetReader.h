#pragma once

#include "FormatDescription.h"
#include "MediaTime.h"
#include "SampleBuffer.h"

#include <QMutex>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

enum VNKAssetType : int32_t {
  VNKAssetTypeUnknown = 0,
  VNKAssetTypeQuickTime = 1,
  VNKAssetTypeMXF = 2,
  VNKAssetTypeMPEG = 3,
  VNKAssetTypeDV = 4,
  VNKAssetTypeAVI = 5,
  VNKAssetTypeStillImage = 6,  // also the live-event placeholder
  VNKAssetTypeAudioOnly = 7,
};

// Validation codes a reader reports; 0 until something fails.
enum VNKAssetValidation : int32_t {
  VNKAssetValidationNoError = 0,
  VNKAssetValidationFileNotFound = 1,
  VNKAssetValidationOpenFailed = -1,
  VNKAssetValidationNoStreamInformation = 5,
  VNKAssetValidationNoDescription = 6,
  VNKAssetValidationNoVideoTrack = 7,
  VNKAssetValidationFormatNotSupported = 10,
};

// A validation code as a short sentence for the operator ("file not found", "no video track").
QString descriptionOfAssetValidation(int32_t validationError);

// Field order of the readers (not the display modes' numbering).
enum VNKFieldOrder : int32_t {
  VNKFieldOrderUnknown = 0,
  VNKFieldOrderProgressive = 1,
  VNKFieldOrderTopFirst = 2,
  VNKFieldOrderBottomFirst = 3,
  VNKFieldOrderTopCodedBottomDisplayedFirst = 4,
  VNKFieldOrderBottomCodedTopDisplayedFirst = 5,
};

struct VNKDimensions {
  int32_t width = 0;
  int32_t height = 0;
};

// The abstract reader of one media file: facts, then samples. Load the information once, read the
// facts after the handler ran, then read on one serial queue.
class VNKAssetReader : public std::enable_shared_from_this<VNKAssetReader> {
 public:
  using Ptr = std::shared_ptr<VNKAssetReader>;
  using CompletionHandler = std::function<void()>;

  static constexpr const char* kLoadInfoQueueLabel = "com.varnokmedia.loadInfoQueue";

  // The factory: the first reader kind, in the order movie, image, audio, that accepts the URL.
  static Ptr assetReaderWithFileURL(const QUrl& fileURL);
  static bool fileURLIsValidAsset(const QUrl& fileURL, bool* isImage = nullptr, bool* isAudioOnly = nullptr);
  static bool canOpenAssetWithFileURL(const QUrl& fileURL);

  // Type tests by the file name's type, as the readers' acceptance tests use them.
  static bool fileURLConformsToMovie(const QUrl& fileURL);
  static bool fileURLConformsToImage(const QUrl& fileURL);
  static bool fileURLConformsToAudio(const QUrl& fileURL);
  static bool fileURLIsProtectedAudio(const QUrl& fileURL);

  explicit VNKAssetReader(const QUrl& fileURL);
  virtual ~VNKAssetReader();
  VNKAssetReader(const VNKAssetReader&) = delete;
  VNKAssetReader& operator=(const VNKAssetReader&) = delete;

  virtual void loadInfoWithMetadata(bool withMetadata, CompletionHandler completionHandler);
  bool isValid() const { return isValid_.load(); }
  int32_t validationError() const { return validationError_.load(); }

  virtual bool setDesiredDimensions(VNKDimensions dimensions);
  virtual bool setFrameDuration(const MediaTime& frameDuration);
  virtual bool setDuration(const MediaTime& duration);
  bool setStartPosition(double seconds);
  double startPosition() const { return startPosition_; }
  virtual bool setInPoint(double seconds);
  virtual bool setOutPoint(double seconds);
  virtual void calculateInOutPoints();
  virtual void calculateInOutCMTimes();
  virtual MediaTime inPoint() const;
  virtual MediaTime outPoint() const;

  int32_t assetType() const { return assetType_.load(); }
  FormatDescription::Ptr audioFormatDescriptionForTrackIndex(int32_t index) const;
  FormatDescription::Ptr videoFormatDescription() const { return videoFormatDescription_; }
  FormatDescription::Ptr closedCaptionFormatDescription() const { return closedCaptionFormatDescription_; }
  FormatDescription::Ptr timeCodeFormatDescription() const { return timeCodeFormatDescription_; }
  bool isDropFrame() const;
  virtual bool isIFrameOnlyCodec() const;
  virtual MediaTime duration() const;
  virtual int64_t numberOfAudioTracks() const;
  virtual int64_t numberOfAudioChannels() const;
  virtual QSizeF decodedFrameSize() const;
  virtual QSizeF displaySize() const;
  virtual double framerate() const;
  // The rate itself (25/1, 30000/1001), not the frame duration.
  virtual MediaTime frameRateAsCMTime() const;
  bool isInterlaced() const { return uint32_t(fieldOrder()) > 1; }
  virtual int32_t fieldOrder() const;
  virtual bool hasBFrames() const;
  virtual QVariantMap metadata() const;
  virtual MediaTime syncPTS();
  int32_t firstFrameNumber() const { return firstFrameNumber_; }
  std::optional<QString> firstTimeCode() const;
  bool finishedReading() const { return finishedReading_.load(); }
  virtual void initReading();
  virtual void seekToTime(double seconds, bool precisely, bool backwards);
  // A new sample the caller owns, or null: nothing more now (finishedReading tells whether that is
  // the end). For audio the track index is written through the pointer when one is given.
  virtual SampleBuffer::Ptr nextSampleBufferForTrackIndex(int32_t* trackIndex);

  // Take-and-reset of the read-performance counters.
  int32_t diskReadPerformanceCpt();
  double diskReadPerformanceElapsedTime();
  void didReadFrames(int32_t frames, double seconds);

  const QUrl& fileURL() const { return fileURL_; }

 protected:
  // The rate of a frame duration, as a double and as a time (1/25 s gives 25.0 and 25/1).
  static double framerateOfFrameDuration(const MediaTime& frameDuration);
  static MediaTime frameRateOfFrameDuration(const MediaTime& frameDuration);
  // Timing of a single picture shown from the start position: one frame long, placed on the frame
  // grid at or before the start position.
  SampleTimingInfo stillPictureTiming(const MediaTime& frameDuration) const;

  // Queues `load` on a fresh "com.varnokmedia.loadInfoQueue"; the handler runs there after it.
  void loadOnLoadInfoQueue(std::function<void()> load, CompletionHandler completionHandler);

  std::atomic<int32_t> assetType_{VNKAssetTypeUnknown};
  std::vector<FormatDescription::Ptr> audioFormatDescriptionArray_;
  FormatDescription::Ptr videoFormatDescription_;
  FormatDescription::Ptr closedCaptionFormatDescription_;
  FormatDescription::Ptr timeCodeFormatDescription_;
  QUrl fileURL_;
  std::atomic<int32_t> validationError_{VNKAssetValidationNoError};
  std::atomic<bool> isValid_{false};
  std::atomic<bool> isOpen_{false};
  std::atomic<bool> finishedReading_{false};
  double startPosition_ = 0;
  int32_t firstFrameNumber_ = 0;

 private:
  mutable QMutex performanceSync_;
  int32_t readPerformanceCpt_ = 0;
  double readPerformanceElapsedTime_ = 0;
};
