#pragma once

#include "SampleBuffer.h"
#include "VNKAssetReader.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class DispatchQueue;
class DispatchSemaphore;

// Keys of one job of the work service.
inline const QString kEngineWorkTypeKey = QStringLiteral("workType");
inline const QString kEngineWorkURLKey = QStringLiteral("workURL");
inline const QString kEngineWorkThumbnailSizeKey = QStringLiteral("workThumbnailSize");
inline const QString kEngineWorkThumbnailTimeKey = QStringLiteral("workThumbnailTime");
inline const QString kEngineWorkThumbnailPrecisionKey = QStringLiteral("workThumbnailPrecision");
inline const QString kEngineWorkThumbnailFormatKey = QStringLiteral("workThumbnailFormat");
inline const QString kEngineWorkCompletionHandlerKey = QStringLiteral("workCompletionHandler");

enum VNKEngineWorkType : uint32_t {
  VNKEngineWorkTypeMediaInformation = 0,
  VNKEngineWorkTypeThumbnail = 1,
};

// The program's one service for media information and thumbnails: jobs wait in one list and are
// handed out in arrival order by a dispatcher loop on "com.varnokmedia.workDispatcherQueue", at
// most four at a time on the concurrent "com.varnokmedia.workQueue"; every answer comes on the
// main queue. A media-information job holds its slot until the reader's information is loaded,
// or until its wait runs out: it is then answered as not valid, with a log line, and the slot is
// given back.
class VNKEngineWorkService {
 public:
  // The media-information dictionary (keys of the engine item dictionary).
  using InformationHandler = std::function<void(const QVariantMap& information)>;
  // The thumbnail (none when the file cannot be opened) and its bytes per row (0 for JPEG).
  using ThumbnailHandler = std::function<void(std::optional<BlockBuffer> thumbnail, int64_t bytesPerRow)>;
  // Asks for one thumbnail; the handler runs once, on any thread.
  using ThumbnailMaker = std::function<void(const QUrl& url, VNKDimensions dimensions, double time, bool precisely,
                                            int32_t format, ThumbnailHandler handler)>;

  // What the service takes from the world; tests replace any of it.
  struct Environment {
    std::function<VNKAssetReader::Ptr(const QUrl&)> makeReader;  // the reader factory
    ThumbnailMaker makeThumbnail;                                // a thumbnail generator
    std::chrono::milliseconds loadTimeout{std::chrono::seconds(60)};
    int jobSlots = 4;
  };

  static VNKEngineWorkService& sharedService();

  VNKEngineWorkService();
  explicit VNKEngineWorkService(Environment environment);
  ~VNKEngineWorkService();
  VNKEngineWorkService(const VNKEngineWorkService&) = delete;
  VNKEngineWorkService& operator=(const VNKEngineWorkService&) = delete;

  // Any thread.
  void loadInfoDictionaryForURL(const QUrl& url, InformationHandler completionHandler);
  void thumbnailForURL(const QUrl& url, VNKDimensions dimensions, double time, bool precisely, int32_t format,
                       ThumbnailHandler completionHandler);

  // The answer for a file no reader takes, and for a reader whose information is loaded.
  static QVariantMap informationWithoutReader(const QUrl& url);
  static QVariantMap informationOfReader(const QUrl& url, const VNKAssetReader& reader);

  // Jobs holding a slot, and jobs not yet handed out.
  int runningJobCount() const { return running_.load(); }
  int pendingJobCount() const;

 private:
  struct Job;
  struct State;
  void enqueue(const std::shared_ptr<Job>& job);
  void startWork();
  void dispatch();
  void runInformationJob(const std::shared_ptr<Job>& job);
  void runThumbnailJob(const std::shared_ptr<Job>& job);
  void giveSlotBack();

  Environment environment_;
  std::shared_ptr<DispatchQueue> dispatcherQueue_;
  std::shared_ptr<DispatchQueue> workQueue_;
  std::shared_ptr<DispatchSemaphore> slots_;
  mutable std::mutex workListLock_;
  std::deque<std::shared_ptr<Job>> pending_;
  std::atomic<int32_t> dispatcherRunning_{0};
  std::atomic<int> running_{0};
  std::shared_ptr<std::atomic<bool>> alive_;
};
