/*
 * Answers requests for media file information or thumbnails without blocking the asker. Each
 * request becomes a job in pending_; one dispatcher loop on a serial queue waits for a slot, takes
 * the oldest job and hands it to the concurrent work queue, so jobSlots bounds the jobs awaiting
 * an answer. A finished job gives its slot back and then posts its handler to the main queue. The
 * list and the start of the loop are guarded by workListLock_, and blocks that may outlive the
 * service check the shared alive_ flag before touching it.
 */
#include "VNKEngineWorkService.h"

#include "DispatchQueue.h"
#include "FormatDescription.h"
#include "VNKAssetThumbnailGenerator.h"
#include "VNKItemKeys.h"
#include "VNKLogController.h"

#include <QFileInfo>

// One request of either kind. The type decides which handler is called; dimensions, time,
// precisely and format are filled in only for a thumbnail.
struct VNKEngineWorkService::Job {
  uint32_t type = VNKEngineWorkTypeMediaInformation;
  QUrl url;
  VNKDimensions dimensions;
  double time = 0;
  bool precisely = false;
  int32_t format = VNKThumbnailFormatJPEG;
  InformationHandler informationHandler;
  ThumbnailHandler thumbnailHandler;
};

namespace {

// Stands in when the environment supplies no makeThumbnail. If no generator can be made for the
// URL, the handler runs at once on the calling thread with no picture and 0 bytes per row.
void defaultThumbnail(const QUrl& url, VNKDimensions dimensions, double time, bool precisely, int32_t format,
                      VNKEngineWorkService::ThumbnailHandler handler) {
  const std::shared_ptr<VNKAssetThumbnailGenerator> generator = VNKAssetThumbnailGenerator::create(url);
  if (!generator) {
    handler(std::nullopt, 0);
    return;
  }
  // The generator lives until it has answered.
  generator->thumbnailWithDimensions(dimensions, time, precisely, format,
                                     [generator, handler](std::optional<BlockBuffer> thumbnail, int64_t bytesPerRow) {
                                       handler(std::move(thumbnail), bytesPerRow);
                                     });
}

}  // namespace

VNKEngineWorkService& VNKEngineWorkService::sharedService() {
  // Lives to the end of the process: jobs may still answer while it exits.
  static VNKEngineWorkService* service = new VNKEngineWorkService();
  return *service;
}

VNKEngineWorkService::VNKEngineWorkService() : VNKEngineWorkService(Environment{}) {}

VNKEngineWorkService::VNKEngineWorkService(Environment environment)
    : environment_(std::move(environment)),
      dispatcherQueue_(DispatchQueue::createSerial(QStringLiteral("com.varnokmedia.workDispatcherQueue"))),
      workQueue_(DispatchQueue::createConcurrent(QStringLiteral("com.varnokmedia.workQueue"))),
      alive_(std::make_shared<std::atomic<bool>>(true)) {
  // Each hook is defaulted separately, so an environment may replace just one of them.
  if (!environment_.makeReader) environment_.makeReader = [](const QUrl& url) { return VNKAssetReader::assetReaderWithFileURL(url); };
  if (!environment_.makeThumbnail) environment_.makeThumbnail = defaultThumbnail;
  // With 0 slots the dispatcher's first wait would never end, so zero and negative counts become
  // 1.
  if (environment_.jobSlots < 1) environment_.jobSlots = 1;
  slots_ = std::make_shared<DispatchSemaphore>(environment_.jobSlots);
}

VNKEngineWorkService::~VNKEngineWorkService() {
  // Lowered before the slots are signalled, so that a dispatcher woken by the signal sees it and
  // leaves its loop.
  alive_->store(false);
  // Nothing new starts; the dispatcher may be waiting for a slot that a running job gives back.
  {
    std::lock_guard lock(workListLock_);
    // The handlers of jobs dropped here are never called.
    pending_.clear();
  }
  for (int i = 0; i < environment_.jobSlots; ++i) slots_->signal();
  // The queue is serial, so this empty block runs only after the dispatcher loop has ended. Jobs
  // already on the work queue are not waited for.
  dispatcherQueue_->sync([] {});
}

// Counts the jobs the dispatcher has not taken yet; those holding a slot are no longer in the
// list.
int VNKEngineWorkService::pendingJobCount() const {
  std::lock_guard lock(workListLock_);
  return int(pending_.size());
}

void VNKEngineWorkService::loadInfoDictionaryForURL(const QUrl& url, InformationHandler completionHandler) {
  auto job = std::make_shared<Job>();
  job->type = VNKEngineWorkTypeMediaInformation;
  job->url = url;
  job->informationHandler = std::move(completionHandler);
  enqueue(job);
}

void VNKEngineWorkService::thumbnailForURL(const QUrl& url, VNKDimensions dimensions, double time, bool precisely,
                                           int32_t format, ThumbnailHandler completionHandler) {
  auto job = std::make_shared<Job>();
  job->type = VNKEngineWorkTypeThumbnail;
  job->url = url;
  job->dimensions = dimensions;
  job->time = time;
  job->precisely = precisely;
  job->format = format;
  job->thumbnailHandler = std::move(completionHandler);
  enqueue(job);
}

void VNKEngineWorkService::enqueue(const std::shared_ptr<Job>& job) {
  bool start = false;
  {
    std::lock_guard lock(workListLock_);
    pending_.push_back(job);
    int32_t idle = 0;
    // Done under the same lock as the push: if the flag is already 1, the loop has yet to make its
    // last check of the list and will find this job.
    start = dispatcherRunning_.compare_exchange_strong(idle, 1);
  }
  // Only the queueing that found no dispatcher loop running starts one.
  if (start) startWork();
}

void VNKEngineWorkService::startWork() {
  dispatcherQueue_->async([this, alive = alive_] {
    if (alive->load()) dispatch();
  });
}

void VNKEngineWorkService::dispatch() {
  bool more = true;
  while (more) {
    // The slot comes before the job, so waiting jobs stay in the list, where they are counted and
    // can still be dropped. With 2 slots and 3 quick requests, two jobs run and the third stays
    // pending until one of them answers.
    slots_->wait();
    if (!alive_->load()) return;
    std::shared_ptr<Job> job;
    {
      std::lock_guard lock(workListLock_);
      if (!pending_.empty()) {
        job = pending_.front();
        pending_.pop_front();
      }
      more = !pending_.empty();
      // The flag is cleared under the lock that found the list empty. A request arriving just
      // afterwards sees 0 and starts a new loop; clearing it outside the lock could strand that
      // request.
      if (!more) {
        int32_t running = 1;
        dispatcherRunning_.compare_exchange_strong(running, 0);
      }
    }
    // The destructor can empty the list between the alive check and the lock; the slot taken for
    // nothing is returned.
    if (!job) {
      slots_->signal();
      return;
    }
    running_.fetch_add(1);
    workQueue_->async([this, job, alive = alive_] {
      if (!alive->load()) return;
      if (job->type == VNKEngineWorkTypeThumbnail)
        runThumbnailJob(job);
      else
        runInformationJob(job);
    });
  }
}

// Undoes the wait and the count made in dispatch. It must run once per job, since a second call
// would let one job too many start.
void VNKEngineWorkService::giveSlotBack() {
  running_.fetch_sub(1);
  slots_->signal();
}

void VNKEngineWorkService::runInformationJob(const std::shared_ptr<Job>& job) {
  const VNKAssetReader::Ptr reader = environment_.makeReader(job->url);
  if (!reader) {
    const QVariantMap answer = informationWithoutReader(job->url);
    // Given back before the handler is posted, so a busy main queue does not delay the next job.
    giveSlotBack();
    DispatchQueue::main().async([job, answer] {
      if (job->informationHandler) job->informationHandler(answer);
    });
    return;
  }
  // The first of the load and its time limit answers; the other then does nothing. The limit
  // keeps no hold on the job or its reader once the load has answered.
  struct Pending {
    std::shared_ptr<Job> job;
    VNKAssetReader::Ptr reader;
    std::atomic<bool> answered{false};
  };
  auto pending = std::make_shared<Pending>();
  pending->job = job;
  pending->reader = reader;
  const std::weak_ptr<std::atomic<bool>> alive = alive_;
  const auto answer = [this, alive](const std::shared_ptr<Pending>& state, bool loaded) {
    bool expected = false;
    // Only the first caller turns false into true; a second pass would return the slot twice and
    // call the handler twice.
    if (!state->answered.compare_exchange_strong(expected, true)) return;
    const auto live = alive.lock();
    // Once the service is gone, neither its members nor the handler are touched.
    if (!live || !live->load()) return;
    const std::shared_ptr<Job> job = state->job;
    QVariantMap information;
    if (loaded) {
      information = informationOfReader(job->url, *state->reader);
    } else {
      information = QVariantMap{{kItemURLKey, job->url},
                                {kItemIsValidMediaFileKey, false},
                                {kItemValidationErrorKey, int32_t(VNKAssetValidationOpenFailed)}};
      // The limit is logged in seconds: a count of 2500 appears as 2.5.
      VNKLogController::sharedLogController().logMessage(
          QStringLiteral("Error: Reading the information of %1 did not finish within %2 s")
              .arg(job->url.toLocalFile())
              .arg(double(environment_.loadTimeout.count()) / 1000.0),
          VNKLogLevelError, false);
    }
    giveSlotBack();
    DispatchQueue::main().async([job, information] {
      if (job->informationHandler) job->informationHandler(information);
    });
  };
  // This callback holds the state strongly and the timer only weakly, so the state survives a slow
  // load, and a timer firing after its release finds nothing to do.
  reader->loadInfoWithMetadata(true, [answer, pending] { answer(pending, true); });
  DispatchQueue::global().after(environment_.loadTimeout, [answer, weak = std::weak_ptr<Pending>(pending)] {
    if (const std::shared_ptr<Pending> state = weak.lock()) answer(state, false);
  });
}

void VNKEngineWorkService::runThumbnailJob(const std::shared_ptr<Job>& job) {
  auto answered = std::make_shared<std::atomic<bool>>(false);
  // The slot stays taken until the callback comes, so makeThumbnail has to call back on failure
  // too, with an empty thumbnail. Repeated callbacks are ignored.
  environment_.makeThumbnail(
      job->url, job->dimensions, job->time, job->precisely, job->format,
      [this, job, answered, alive = std::weak_ptr<std::atomic<bool>>(alive_)](std::optional<BlockBuffer> thumbnail,
                                                                             int64_t bytesPerRow) {
        bool expected = false;
        if (!answered->compare_exchange_strong(expected, true)) return;
        const auto live = alive.lock();
        if (!live || !live->load()) return;
        giveSlotBack();
        DispatchQueue::main().async([job, thumbnail = std::move(thumbnail), bytesPerRow] {
          if (job->thumbnailHandler) job->thumbnailHandler(thumbnail, bytesPerRow);
        });
      });
}

QVariantMap VNKEngineWorkService::informationWithoutReader(const QUrl& url) {
  // A URL that is not a local file counts as not found; an existing file without a reader is
  // reported as an unsupported format.
  const bool exists = url.isLocalFile() && QFileInfo::exists(url.toLocalFile());
  return QVariantMap{{kItemURLKey, url},
                     {kItemIsValidMediaFileKey, false},
                     {kItemValidationErrorKey, int32_t(exists ? VNKAssetValidationFormatNotSupported
                                                              : VNKAssetValidationFileNotFound)}};
}

QVariantMap VNKEngineWorkService::informationOfReader(const QUrl& url, const VNKAssetReader& reader) {
  const QSizeF size = reader.displaySize();
  QVariantMap information{{kItemURLKey, url},
                          {kItemMediaFileDisplayWidthKey, size.width()},
                          {kItemMediaFileDisplayHeightKey, size.height()},
                          {kItemFrameRateKey, reader.framerate()},
                          {kItemFieldOrderKey, reader.fieldOrder()},
                          {kItemIsValidMediaFileKey, reader.isValid()}};
  // An invalid file gets only the basic entries above plus the reason, so readers of the
  // dictionary must expect the later keys to be absent.
  if (!reader.isValid()) {
    information.insert(kItemValidationErrorKey, reader.validationError());
    return information;
  }
  const MediaTime duration = reader.duration();
  // A duration that is not numeric is given as 0 seconds.
  information.insert(kItemDurationKey, duration.isNumeric() ? duration.seconds() : 0.0);
  if (const FormatDescription::Ptr video = reader.videoFormatDescription()) {
    // The profile extension, when present, takes precedence over the media subtype as the video
    // codec.
    const QVariant profile = video->extension(kFormatDescriptionExtension_ConformsToMPEG2VideoProfile);
    information.insert(kItemVideoCodecKey, profile.isValid() ? profile : QVariant::fromValue<quint32>(video->mediaSubType()));
  }
  information.insert(kItemNumberOfAudioStreamsKey, QVariant::fromValue<qint64>(reader.numberOfAudioTracks()));
  information.insert(kItemIsStillImageKey, reader.assetType() == VNKAssetTypeStillImage);
  information.insert(kItemIsSoundOnlyKey, reader.assetType() == VNKAssetTypeAudioOnly);
  if (reader.numberOfAudioTracks() > 0) {
    // Only the first audio track determines the codec, however many there are.
    if (const FormatDescription::Ptr audio = reader.audioFormatDescriptionForTrackIndex(0)) {
      if (const auto& asbd = audio->audioStreamBasicDescription())
        information.insert(kItemAudioCodecKey, QVariant::fromValue<quint32>(asbd->mFormatID));
    }
  }
  if (const FormatDescription::Ptr captions = reader.closedCaptionFormatDescription())
    information.insert(kItemClosedCaptionCodecKey, QVariant::fromValue<quint32>(captions->mediaSubType()));
  information.insert(kItemMetadataKey, reader.metadata());
  if (const FormatDescription::Ptr timecode = reader.timeCodeFormatDescription()) {
    // The lowest flag bit marks drop-frame: flags of 3 give true, flags of 2 give false.
    information.insert(kItemTimeCodeIsDropFrameKey, (timecode->timeCodeFlags() & 1u) != 0);
    information.insert(kItemTimeCodeFramePerSecondKey, QVariant::fromValue<quint32>(timecode->frameQuanta()));
    information.insert(kItemTimeCodeFirstFrameNumberKey, reader.firstFrameNumber());
    // Left out when the reader has no first time code, even though the other time code entries are
    // present.
    if (const std::optional<QString> first = reader.firstTimeCode()) information.insert(kItemTimeCodeFirstTimeCodeKey, *first);
  }
  return information;
}
