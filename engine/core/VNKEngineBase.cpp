/*
 * Holds what engines share: the list of auxiliary outputs, the delegate with its queued reports,
 * the screenshot location and the class-level media and device queries. Frames enter through
 * didCopyPixelBuffer and fan out to each auxiliary output, while status and item changes travel
 * through postReport to the delegate on the main queue. The playback controls and readings answer
 * with neutral values here, such as false, 0 or Closed. The output list and the screenshot URL
 * each have their own lock.
 */
#include "VNKEngineBase.h"

#include <QFileInfo>
#include <QImageReader>

#include "AudioStreamBasicDescription.h"
#include "DispatchQueue.h"
#include "EnginePlaybackStatus.h"
#include "VNKAssetThumbnailGenerator.h"
#include "VNKDeviceController.h"
#include "VNKEngineDelegate.h"
#include "VNKLogController.h"
#include "VNKVideoOutput.h"

// What a queued report reaches: the engine until it is destroyed. The lock is held while a report
// runs, so the engine cannot go away under it; it is recursive because a delegate may release the
// engine from inside its report.
struct VNKEngineBase::ReportTarget {
  std::recursive_mutex mutex;
  // Null once the destructor has cleared it under the mutex; a report that finds null does
  // nothing.
  VNKEngineBase* engine;
};

VNKEngineBase::VNKEngineBase(const VNKEngineBundle* bundle)
    : bundle_(bundle), reportTarget_(std::make_shared<ReportTarget>()) {
  // Queued reports share ownership of the target, so it can outlive the engine it points to.
  reportTarget_->engine = this;
}

VNKEngineBase::~VNKEngineBase() {
  // A report running on another thread is waited for here; those still queued then find no engine
  // and end at once.
  std::lock_guard lock(reportTarget_->mutex);
  reportTarget_->engine = nullptr;
  delegate_.store(nullptr);
}

void VNKEngineBase::setSelectedOutput(VNKVideoOutput* output) { (void)output; }
// With this null answer, startEngine copies no settings and didCopyPixelBuffer passes on a default
// audio description.
VNKVideoOutput* VNKEngineBase::selectedOutput() const { return nullptr; }
void VNKEngineBase::setResizeMode(int32_t resizeMode) { (void)resizeMode; }
int32_t VNKEngineBase::resizeMode() const { return 0; }

// Works on a snapshot, so the list lock is free while outputs start, however long that takes. An
// output that fails is logged and the others still get their turn; the result is true in either
// case.
bool VNKEngineBase::startEngine() {
  VNKVideoOutput* selected = selectedOutput();
  for (const std::shared_ptr<VNKVideoOutput>& output : auxiliaryOutputsSnapshot()) {
    // Without a selected output there is nothing to copy; the output keeps its own settings.
    if (selected) {
      // The settings are copied at each start, so a later change to the selected output reaches
      // the auxiliary ones only when the engine is started again.
      output->setSelectedDisplayMode(selected->selectedDisplayMode());
      output->setBufferFormat(selected->bufferFormat());
      output->setNumberOfChannels(selected->numberOfChannels());
      output->setBitsPerChannel(selected->bitsPerChannel());
      output->setKeyModeAudioSource(selected->keyModeAudioSource());
    }
    QString error;
    if (!output->startPlayback(&error)) {
      VNKLogController::sharedLogController().logMessage(QStringLiteral("%1 %2").arg(output->name(), error),
                                                         VNKLogLevelError, true);
    }
  }
  return true;
}

bool VNKEngineBase::stopEngine() {
  for (const std::shared_ptr<VNKVideoOutput>& output : auxiliaryOutputsSnapshot()) output->stopPlayback();
  return true;
}

// The pointer is not owned, so it has to be cleared before the delegate goes away. postReport
// reads it at delivery, which means a change here also redirects reports already in the queue.
void VNKEngineBase::setDelegate(VNKEngineDelegate* delegate) { delegate_.store(delegate); }
VNKEngineDelegate* VNKEngineBase::delegate() const { return delegate_.load(); }

// The delegate goes to the shared log controller and not to this engine, so it affects logging
// beyond this one object.
void VNKEngineBase::setLogDelegate(VNKLogControllerDelegate* delegate) {
  VNKLogController::sharedLogController().setLogDelegate(delegate);
}

void VNKEngineBase::addAuxiliaryOuput(std::shared_ptr<VNKVideoOutput> output) {
  // Null is refused here because the loops over the list dereference its entries unchecked.
  // Duplicates are not filtered: an output added twice is sent each frame twice. Adding does not
  // start an output; startEngine does that for those listed when it runs.
  if (!output) return;
  std::lock_guard lock(auxiliaryOutputsLock_);
  auxiliaryOutputs_.push_back(std::move(output));
}

bool VNKEngineBase::startPlayback() { return false; }
void VNKEngineBase::pausePlayback(bool pause) { (void)pause; }
bool VNKEngineBase::stopPlayback() { return false; }
bool VNKEngineBase::forceNextItem() { return false; }
void VNKEngineBase::clearQueuedItemsAndAskForNextItem(bool ask) { (void)ask; }

bool VNKEngineBase::updateItem(const QString& uniqueID, const QVariantMap& attributes) {
  (void)uniqueID;
  (void)attributes;
  return false;
}

QList<QVariantMap> VNKEngineBase::lockedItems() const { return {}; }
int32_t VNKEngineBase::enginePlaybackStatus() const { return EnginePlaybackStatusClosed; }

bool VNKEngineBase::setCurrentItemTime(double seconds) {
  (void)seconds;
  return false;
}

std::optional<QVariantMap> VNKEngineBase::playbackStatus() const { return std::nullopt; }
double VNKEngineBase::diskPerformanceRatio() { return 0; }
double VNKEngineBase::decompressionPerformanceRatio() { return 0; }
double VNKEngineBase::renderingPerformanceRatio() { return 0; }
double VNKEngineBase::transferPerformanceRatio() { return 0; }
bool VNKEngineBase::ownsOutput() const { return ownsOutput_.load(); }
void VNKEngineBase::setOwnsOutput(bool ownsOutput) { ownsOutput_.store(ownsOutput); }

QString VNKEngineBase::enginePlaybackStatusString() const {
  return stringFromEnginePlaybackStatus(enginePlaybackStatus());
}

QUrl VNKEngineBase::screenShotURL() const {
  // The lock is released only after the return value has been copied, so a concurrent
  // setScreenShotURL cannot change the URL halfway through.
  std::lock_guard lock(screenShotURLLock_);
  return screenShotURL_;
}

void VNKEngineBase::setScreenShotURL(const QUrl& url) {
  std::lock_guard lock(screenShotURLLock_);
  screenShotURL_ = url;
}

void VNKEngineBase::enumerateAuxiliaryOutputUsingBlock(const std::function<void(VNKVideoOutput& output)>& block) {
  // Unlike startEngine, this holds the list lock for the whole walk, so a slow block delays other
  // threads that add outputs or send frames.
  std::lock_guard lock(auxiliaryOutputsLock_);
  for (const std::shared_ptr<VNKVideoOutput>& output : auxiliaryOutputs_) block(*output);
}

void VNKEngineBase::didCopyPixelBuffer(const std::shared_ptr<PixelBuffer>& pixelBuffer, const uint8_t* audioBuffer,
                                       uint64_t audioSampleCount,
                                       const std::shared_ptr<SampleBuffer>& ccSampleBuffer) {
  // The selected output is asked before the lock is taken, which keeps that call outside it. Its
  // description tells the auxiliary outputs how the audio is laid out.
  VNKVideoOutput* selected = selectedOutput();
  const AudioStreamBasicDescription description =
      selected ? selected->audioStreamBasicDescription() : AudioStreamBasicDescription{};
  std::lock_guard lock(auxiliaryOutputsLock_);
  for (const std::shared_ptr<VNKVideoOutput>& output : auxiliaryOutputs_) {
    // Each output receives the same audio pointer and pixel buffer; nothing is copied per output
    // here.
    output->sendFrame(pixelBuffer, audioBuffer, audioSampleCount, ccSampleBuffer, description);
  }
}

void VNKEngineBase::didChangeEnginePlaybackStatus() {
  // The text is derived from the status, so both names are announced together and observers of
  // either one refresh. The delegate is not told here; reportPlaybackStatus does that.
  emit valueChanged(QStringLiteral("enginePlaybackStatus"));
  emit valueChanged(QStringLiteral("enginePlaybackStatusString"));
}

void VNKEngineBase::reportPlaybackStatus() {
  // The status is read at delivery and not when the report is queued. Stopped followed quickly by
  // Playing can therefore reach the delegate as Playing twice.
  postReport([](VNKEngineBase& engine, VNKEngineDelegate& delegate) {
    delegate.playbackStatusDidChange(engine.enginePlaybackStatus());
  });
}

void VNKEngineBase::reportItemDidChange(std::optional<QVariantMap> item) {
  // The item travels inside the closure, so the delegate gets the one passed in, even if the
  // engine has moved on by delivery.
  postReport([item = std::move(item)](VNKEngineBase&, VNKEngineDelegate& delegate) { delegate.itemDidChange(item); });
}

void VNKEngineBase::reportQueuedItemsDidChange() {
  postReport([](VNKEngineBase& engine, VNKEngineDelegate& delegate) {
    // The list is fetched at delivery, like the status, so the delegate sees the queue as it is
    // then.
    delegate.queuedItemsDidChange(engine.lockedItems());
  });
}

void VNKEngineBase::postReport(std::function<void(VNKEngineBase& engine, VNKEngineDelegate& delegate)> report) {
  // Captures the target instead of the engine, which may be gone when the main queue gets here.
  // The closure's share also keeps the locked mutex alive if the report itself destroys the
  // engine.
  DispatchQueue::main().async([target = reportTarget_, report = std::move(report)] {
    std::lock_guard lock(target->mutex);
    VNKEngineBase* engine = target->engine;
    if (!engine) return;
    VNKEngineDelegate* delegate = engine->delegate();
    // Without a delegate at this moment the report is dropped, not kept for a later one.
    if (delegate) report(*engine, *delegate);
  });
}

std::vector<std::shared_ptr<VNKVideoOutput>> VNKEngineBase::auxiliaryOutputsSnapshot() const {
  // The copied shared pointers keep the outputs alive while the caller uses them after the lock is
  // released.
  std::lock_guard lock(auxiliaryOutputsLock_);
  return auxiliaryOutputs_;
}

// The class side: media facts and the device lists.

bool VNKEngineBase::canPlayItemWithURL(const QUrl& url) { return canPlayItemWithURL(url, nullptr, nullptr); }

// The kind goes by the file's name; a file that is not there cannot be played whatever its name.
bool VNKEngineBase::canPlayItemWithURL(const QUrl& url, bool* isImage, bool* isAudioOnly) {
  const bool valid = VNKAssetReader::fileURLIsValidAsset(url, isImage, isAudioOnly);
  // A URL that is not a local file is refused even when its name passes the first check.
  return valid && url.isLocalFile() && QFileInfo::exists(url.toLocalFile());
}

void VNKEngineBase::loadInfoDictionaryForURL(const QUrl& url, VNKEngineWorkService::InformationHandler completionHandler) {
  VNKEngineWorkService::sharedService().loadInfoDictionaryForURL(url, std::move(completionHandler));
}

void VNKEngineBase::thumbnailForURL(const QUrl& url, int32_t width, int32_t height, double forTime, bool precisely,
                                    int32_t format, VNKEngineWorkService::ThumbnailHandler completionHandler) {
  VNKEngineWorkService::sharedService().thumbnailForURL(url, VNKDimensions{width, height}, forTime, precisely, format,
                                                        std::move(completionHandler));
}

void VNKEngineBase::thumbnailForURL(const QUrl& url, int32_t width, int32_t height, double forTime, bool precisely,
                                    VNKEngineWorkService::ThumbnailHandler completionHandler) {
  thumbnailForURL(url, width, height, forTime, precisely, VNKThumbnailFormatJPEG, std::move(completionHandler));
}

// Blocks the caller until the generator's handler has run, so it must not be called from a thread
// that the handler needs in order to run.
std::optional<QByteArray> VNKEngineBase::thumbnailForURL(const QUrl& url, int32_t width, int32_t height, double forTime,
                                                         bool precisely) {
  const std::shared_ptr<VNKAssetThumbnailGenerator> generator = VNKAssetThumbnailGenerator::create(url);
  if (!generator) return std::nullopt;
  struct Answer {
    DispatchSemaphore done{0};
    std::optional<QByteArray> data;
  };
  // Shared with the handler because the waiter may wake and return while signal is still finishing
  // on the other side; a semaphore on this stack could be gone by then.
  auto answer = std::make_shared<Answer>();
  generator->thumbnailWithDimensions(VNKDimensions{width, height}, forTime, precisely, VNKThumbnailFormatJPEG,
                                     [answer](std::optional<BlockBuffer> thumbnail, int64_t) {
                                       // The bytes are copied into the answer before the signal,
                                       // so they are complete once wait returns. A missing
                                       // thumbnail leaves nullopt but signals all the same, or the
                                       // caller would wait forever.
                                       if (thumbnail)
                                         answer->data = QByteArray(reinterpret_cast<const char*>(thumbnail->data()),
                                                                   qsizetype(thumbnail->size()));
                                       answer->done.signal();
                                     });
  answer->done.wait();
  return answer->data;
}

VNKDeviceInputArray VNKEngineBase::availableInputs() {
  return VNKDeviceController::sharedDeviceController()->availableInputs();
}

std::shared_ptr<VNKDeviceInput> VNKEngineBase::inputWithUniqueID(const QString& uniqueID) {
  return VNKDeviceController::sharedDeviceController()->inputWithUniqueID(uniqueID);
}

std::shared_ptr<VNKDeviceInput> VNKEngineBase::inputWithName(const QString& name) {
  return VNKDeviceController::sharedDeviceController()->inputWithName(name);
}

VNKVideoOutputArray VNKEngineBase::availableOutputs() {
  return VNKDeviceController::sharedDeviceController()->availableOutputs();
}

VNKVideoOutputArray VNKEngineBase::availableDeviceOutputs() {
  VNKVideoOutputArray outputs = availableOutputs();
  // Only the local list is edited. Null entries do not match the test and stay in.
  outputs.removeIf([](const std::shared_ptr<VNKVideoOutput>& output) {
    return output && output->uniqueID() == QStringLiteral("Virtual Output");
  });
  return outputs;
}

bool VNKEngineBase::isValidOverlayLogoFileAtURL(const QUrl& url) {
  if (!url.isLocalFile()) return false;
  QImageReader reader(url.toLocalFile());
  // canRead looks only at whether the format is recognised, so the image is also decoded in full
  // to reject damaged data. That makes the check about as costly as loading the logo.
  return reader.canRead() && !reader.read().isNull();
}
