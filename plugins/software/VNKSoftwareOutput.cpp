#include "VNKSoftwareOutput.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "FourCC.h"
#include "PixelBuffer.h"
#include "VNKDeviceOutputDelegate.h"
#include "VNKDisplayMode.h"
#include "VNKSoftwareFrameLog.h"
#include "VariantNumbers.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kSoftwareDeviceType = 3;
constexpr uint64_t kMinimumChannels = 2;
constexpr uint64_t kMaximumChannels = 16;
constexpr int64_t kNanosecondsPerSecond = 1000000000;

// Nanoseconds from the clock's start to the start of frame slot `slot`.
int64_t slotOffset(uint64_t slot, int64_t frameDuration, int64_t timeScale) {
  return int64_t(__int128(slot) * frameDuration * kNanosecondsPerSecond / timeScale);
}

// The frame slot that contains `offset` nanoseconds.
uint64_t slotAt(int64_t offset, int64_t frameDuration, int64_t timeScale) {
  if (offset <= 0) return 0;
  return uint64_t(__int128(offset) * timeScale / (__int128(frameDuration) * kNanosecondsPerSecond));
}

}  // namespace

// One start-to-stop run of the frame thread, with what it was started with. Shared by the output
// and its thread, so a thread left inside a request at stop or destruction still has it afterwards.
struct VNKSoftwareOutput::Run {
  std::shared_ptr<const VNKDeviceDisplayMode> mode;
  int64_t frameDuration = 0;
  int64_t timeScale = 0;
  size_t bytesPerAudioFrame = 0;
  bool freeRunning = false;
  std::unique_ptr<VNKSoftwareFrameLog> frameLog;

  std::mutex mutex;
  std::condition_variable wake;
  bool stopRequested = false;  // under mutex
  std::atomic<bool> finished{false};
  std::thread thread;
};

VNKSoftwareOutput::VNKSoftwareOutput() {
  setName(QStringLiteral("Software Output"));
  setUniqueID(QStringLiteral("software-output-1"));
  std::vector<DisplayModePtr> modes;
  for (const VNKDisplayMode::ConstPtr& mode : VNKDisplayMode::displayModesArray()) modes.push_back(mode);
  const QString defaultName = VNKDisplayMode::defaultDisplayMode()->name();
  DisplayModePtr selected = modes.empty() ? nullptr : modes.front();
  for (const DisplayModePtr& mode : modes) {
    if (mode->name() == defaultName) {
      selected = mode;
      break;
    }
  }
  setAvailableDisplayModes(std::move(modes));
  setSelectedDisplayMode(selected);
}

VNKSoftwareOutput::~VNKSoftwareOutput() {
  std::vector<std::shared_ptr<Run>> runs;
  {
    std::lock_guard lock(runsMutex_);
    runs = std::move(retiredRuns_);
    if (currentRun_) runs.push_back(std::move(currentRun_));
  }
  for (const std::shared_ptr<Run>& run : runs) endRun(run);
}

int32_t VNKSoftwareOutput::deviceType() const { return kSoftwareDeviceType; }
bool VNKSoftwareOutput::supportsARGB() const { return true; }
bool VNKSoftwareOutput::supportsYUV10Bits() const { return true; }

QList<quint64> VNKSoftwareOutput::supportedNumberOfChannels() const {
  QList<quint64> counts;
  for (uint64_t channels = kMinimumChannels; channels <= kMaximumChannels; ++channels) counts.append(channels);
  return counts;
}

QList<quint64> VNKSoftwareOutput::supportedBitsPerChannel() const { return {16, 24, 32}; }

QList<uint32_t> VNKSoftwareOutput::supportedBufferFormats() {
  return {kPixelFormat_422YpCbCr8, kPixelFormat_422YpCbCr10, kPixelFormat_32BGRA};
}

bool VNKSoftwareOutput::freeRunning() const { return freeRunning_.load(); }
void VNKSoftwareOutput::setFreeRunning(bool freeRunning) { freeRunning_.store(freeRunning); }

QString VNKSoftwareOutput::frameLogPath() const {
  std::lock_guard lock(frameLogPathMutex_);
  return frameLogPath_;
}

void VNKSoftwareOutput::setFrameLogPath(const QString& path) {
  std::lock_guard lock(frameLogPathMutex_);
  frameLogPath_ = path;
}

QVariantMap VNKSoftwareOutput::settingsDictionary() const {
  QVariantMap dictionary = VNKVideoOutput::settingsDictionary();
  dictionary.insert(kSoftwareOutputFreeRunningKey, freeRunning());
  dictionary.insert(kSoftwareOutputFrameLogPathKey, frameLogPath());
  return dictionary;
}

bool VNKSoftwareOutput::setSettingsDictionary(const QVariantMap& dictionary) {
  if (!VNKVideoOutput::setSettingsDictionary(dictionary)) return false;
  const auto freeRunning = dictionary.constFind(kSoftwareOutputFreeRunningKey);
  if (freeRunning != dictionary.constEnd() && isNumberVariant(*freeRunning)) setFreeRunning(freeRunning->toDouble() != 0);
  const auto frameLogPath = dictionary.constFind(kSoftwareOutputFrameLogPathKey);
  if (frameLogPath != dictionary.constEnd() && frameLogPath->typeId() == QMetaType::QString) {
    setFrameLogPath(frameLogPath->toString());
  }
  return true;
}

bool VNKSoftwareOutput::startPlayback(QString* error) {
  auto refuse = [&](const QString& reason) {
    if (error) *error = reason;
    return false;
  };
  reapFinishedRuns();
  {
    std::lock_guard lock(runsMutex_);
    if (currentRun_) return true;
  }

  auto run = std::make_shared<Run>();
  run->mode = selectedDisplayMode();
  if (!run->mode) return refuse(QStringLiteral("No display mode selected"));
  run->frameDuration = run->mode->frameDuration();
  run->timeScale = run->mode->timeScale();
  if (run->frameDuration <= 0 || run->timeScale <= 0) {
    return refuse(QStringLiteral("Display mode %1 has no frame rate").arg(run->mode->name()));
  }
  if (!supportedBufferFormats().contains(bufferFormat())) {
    return refuse(
        QStringLiteral("Buffer format %1 is not supported").arg(QString::fromStdString(fourCCString(bufferFormat()))));
  }
  const uint64_t channels = numberOfChannels();
  const uint64_t bits = bitsPerChannel();
  if (!supportedNumberOfChannels().contains(channels) || !supportedBitsPerChannel().contains(bits)) {
    return refuse(QStringLiteral("%1 audio channels of %2 bits are not supported").arg(channels).arg(bits));
  }
  run->bytesPerAudioFrame = size_t(channels * ((bits + 7) / 8));
  run->freeRunning = freeRunning();
  const QString logPath = frameLogPath();
  if (!logPath.isEmpty()) {
    QString reason;
    run->frameLog = VNKSoftwareFrameLog::open(logPath, &reason);
    if (!run->frameLog) return refuse(reason);
  }

  frameIndex_.store(0);
  droppedFramesCount_.store(0);
  {
    std::lock_guard lock(runsMutex_);
    currentRun_ = run;
    run->thread = std::thread([this, run] { runFrames(run); });
  }
  setIsRunning(true);
  return true;
}

void VNKSoftwareOutput::stopPlayback() {
  std::shared_ptr<Run> run;
  {
    std::lock_guard lock(runsMutex_);
    run = std::move(currentRun_);
  }
  // No further request is made once the output reads as stopped.
  if (run) requestStop(*run);
  setIsRunning(false);
  if (run && !endRun(run)) {
    std::lock_guard lock(runsMutex_);
    retiredRuns_.push_back(std::move(run));
  }
}

void VNKSoftwareOutput::requestStop(Run& run) {
  {
    std::lock_guard lock(run.mutex);
    run.stopRequested = true;
  }
  run.wake.notify_all();
}

bool VNKSoftwareOutput::endRun(const std::shared_ptr<Run>& run) {
  requestStop(*run);
  if (run->thread.get_id() == std::this_thread::get_id()) {
    // Stopped from inside one of its own requests: the thread ends once that request returns, and
    // logs nothing more.
    std::unique_ptr<VNKSoftwareFrameLog> frameLog;
    {
      std::lock_guard lock(run->mutex);
      frameLog = std::move(run->frameLog);
    }
    return false;
  }
  // A request in flight ends first; the thread then closes the log and ends.
  if (run->thread.joinable()) run->thread.join();
  return true;
}

void VNKSoftwareOutput::reapFinishedRuns() {
  std::vector<std::shared_ptr<Run>> finished;
  {
    std::lock_guard lock(runsMutex_);
    auto done = std::stable_partition(retiredRuns_.begin(), retiredRuns_.end(),
                                      [](const std::shared_ptr<Run>& run) { return !run->finished.load(); });
    finished.assign(std::make_move_iterator(done), std::make_move_iterator(retiredRuns_.end()));
    retiredRuns_.erase(done, retiredRuns_.end());
  }
  for (const std::shared_ptr<Run>& run : finished) {
    if (run->thread.joinable()) run->thread.join();
  }
}

// One frame: in free-running mode first the wait until the engine has it (or a long wait, as a
// repeat), then the request and the log line. False when there was no delegate, or stop came first.
bool VNKSoftwareOutput::pullFrame(Run& run, uint64_t frameNumber) {
  const DelegateCall delegate(*this);
  if (!delegate) return false;
  if (run.freeRunning) {
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(10);
    while (!delegate->isReadyForNextFrame()) {
      std::unique_lock lock(run.mutex);
      if (run.wake.wait_for(lock, std::chrono::milliseconds(1), [&] { return run.stopRequested; })) return false;
      if (Clock::now() >= limit) break;
    }
  }
  {
    std::lock_guard lock(run.mutex);
    if (run.stopRequested) return false;
  }
  std::shared_ptr<PixelBuffer> picture;
  int32_t field = 0;
  const uint8_t* audio = nullptr;
  std::shared_ptr<SampleBuffer> closedCaption;
  const uint64_t numberOfSamples = VNKDisplayMode::audioSamplesPerFrameForDisplayMode(*run.mode, frameNumber);
  delegate->copyNextPixelBuffer(&picture, &field, &audio, numberOfSamples, &closedCaption, false);
  {
    std::lock_guard lock(run.mutex);
    if (run.stopRequested) return false;
  }

  const Clock::time_point transferStart = Clock::now();
  if (run.frameLog) {
    run.frameLog->append(frameNumber, picture.get(), field, numberOfSamples, audio, run.bytesPerAudioFrame);
    const QString writeError = run.frameLog->takeWriteError();
    if (!writeError.isEmpty()) delegate->logMessage(writeError, 0, true);
  }
  picture.reset();
  addTransferPerformanceMeasure(std::chrono::duration<double>(Clock::now() - transferStart).count());
  frameIndex_.store(int32_t(frameNumber + 1));
  return true;
}

// The frame thread. Stop and destruction join it, unless they are called from inside one of its
// own requests.
void VNKSoftwareOutput::runFrames(const std::shared_ptr<Run>& run) {
  pthread_setname_np(pthread_self(), "software output");
  const Clock::time_point start = Clock::now();
  uint64_t slot = 0;         // clock slot of the next request
  uint64_t frameNumber = 0;  // frames output so far
  std::unique_lock lock(run->mutex);
  for (;;) {
    if (!run->freeRunning) {
      const auto deadline = start + std::chrono::nanoseconds(slotOffset(slot, run->frameDuration, run->timeScale));
      run->wake.wait_until(lock, deadline, [&] { return run->stopRequested; });
    }
    if (run->stopRequested) break;
    if (!delegate()) {
      if (run->freeRunning) {
        // Nothing to pull from: wait a frame rather than spin.
        run->wake.wait_for(lock, std::chrono::nanoseconds(slotOffset(1, run->frameDuration, run->timeScale)),
                           [&] { return run->stopRequested; });
      }
    } else {
      lock.unlock();
      const bool answered = pullFrame(*run, frameNumber);
      lock.lock();
      if (run->stopRequested) break;  // answered after stop: dropped
      if (answered) ++frameNumber;
    }

    if (!run->freeRunning) {
      ++slot;
      // A slot that has passed entirely is skipped: the clock stays on its grid.
      const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
      if (now >= slotOffset(slot + 1, run->frameDuration, run->timeScale)) {
        const uint64_t current = slotAt(now, run->frameDuration, run->timeScale);
        droppedFramesCount_.fetch_add(int32_t(current - slot));
        slot = current;
      }
    }
  }
  // Unless stop took it, the log goes here: its remaining lines are written and the file closed.
  std::unique_ptr<VNKSoftwareFrameLog> frameLog = std::move(run->frameLog);
  lock.unlock();
  frameLog.reset();
  run->finished.store(true);
}
