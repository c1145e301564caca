#include "VNKSoftwareOutput.h"
#include "VNKSoftwareOutputSettingsViewController.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "FourCC.h"
#include "PixelBuffer.h"
#include "ThreadPriority.h"
#include "VNKDeviceOutputDelegate.h"
#include "VNKDisplayMode.h"
#include "VNKSoftwareAudioRing.h"
#include "VNKSoftwareDriftReport.h"
#include "VNKSoftwareFrameLog.h"
#include "VNKSoftwareFrameSlots.h"
#include "VNKSoftwareMonitor.h"
#include "VNKSoftwareMonitorFeed.h"
#include "VNKSoftwareOutputClock.h"
#include "VariantNumbers.h"

namespace {

using Time = VNKSoftwareOutputClock::Time;
using namespace std::chrono_literals;

constexpr int32_t kSoftwareDeviceType = VNKDeviceTypeKLDV;
// Real-time priority of a clocked frame thread, above the engine's playback queue.
constexpr int kFrameThreadPriority = 20;
constexpr uint64_t kMinimumChannels = 2;
constexpr uint64_t kMaximumChannels = 16;
// How often the frame thread looks for the monitor's messages, and the shortest time in seconds
// between two reports of the sound's drift corrections.
constexpr uint64_t kMonitorCheckFrames = 25;
constexpr int64_t kDriftReportSeconds = 10;
// Free-running: how long a playing item's late picture is waited for before its request is made
// (a repeat), and the longest single wait in the engine.
constexpr auto kLateFrameWait = std::chrono::duration_cast<VNKSoftwareOutputClock::Time>(10s);
constexpr auto kEngineWaitSlice = std::chrono::duration_cast<VNKSoftwareOutputClock::Time>(100ms);

}  // namespace

// One start-to-stop run of the frame thread, with what it was started with. Shared by the output
// and its thread, so a thread left inside a request at stop or destruction still has it afterwards.
struct VNKSoftwareOutput::Run {
  std::shared_ptr<const VNKDeviceDisplayMode> mode;
  int64_t frameDuration = 0;
  int64_t timeScale = 0;
  size_t bytesPerAudioFrame = 0;
  bool freeRunning = false;
  std::shared_ptr<VNKSoftwareOutputClock> clock;
  std::unique_ptr<VNKSoftwareFrameLog> frameLog;  // touched on the run's own thread only
  // The monitor's pictures and sound; null when this process shows and plays nothing.
  std::shared_ptr<VNKSoftwareMonitorFeed> monitorFeed;
  uint32_t audioChannels = 0;
  uint32_t bytesPerSample = 0;
  // Frame thread only: frames until the next look for the monitor's messages, and the sound's
  // drift corrections for the log.
  uint64_t framesUntilMonitorCheck = kMonitorCheckFrames;
  std::optional<VNKSoftwareDriftReport> driftReport;

  std::stop_source stop;
  std::atomic<bool> finished{false};
  std::thread thread;

  VNKSoftwareFrameSlots frameSlots() const { return VNKSoftwareFrameSlots(frameDuration, timeScale); }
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
  setSettingsViewController(std::make_unique<VNKSoftwareOutputSettingsViewController>(*this));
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

bool VNKSoftwareOutput::monitorEnabled() const { return monitorEnabled_.load(); }
void VNKSoftwareOutput::setMonitorEnabled(bool enabled) { monitorEnabled_.store(enabled); }

QVariant VNKSoftwareOutput::monitorScreen() const {
  std::lock_guard lock(settingsMutex_);
  return monitorScreen_;
}

void VNKSoftwareOutput::setMonitorScreen(const QVariant& screen) {
  std::lock_guard lock(settingsMutex_);
  monitorScreen_ = screen;
}

bool VNKSoftwareOutput::monitorFullScreen() const { return monitorFullScreen_.load(); }
void VNKSoftwareOutput::setMonitorFullScreen(bool fullScreen) { monitorFullScreen_.store(fullScreen); }
bool VNKSoftwareOutput::audioOutputEnabled() const { return audioOutputEnabled_.load(); }
void VNKSoftwareOutput::setAudioOutputEnabled(bool enabled) { audioOutputEnabled_.store(enabled); }

QString VNKSoftwareOutput::audioOutputDevice() const {
  std::lock_guard lock(settingsMutex_);
  return audioOutputDevice_;
}

void VNKSoftwareOutput::setAudioOutputDevice(const QString& device) {
  std::lock_guard lock(settingsMutex_);
  audioOutputDevice_ = device;
}

QList<uint32_t> VNKSoftwareOutput::supportedBufferFormats() {
  return {kPixelFormat_422YpCbCr8, kPixelFormat_422YpCbCr10, kPixelFormat_32BGRA};
}

bool VNKSoftwareOutput::freeRunning() const { return freeRunning_.load(); }
void VNKSoftwareOutput::setFreeRunning(bool freeRunning) { freeRunning_.store(freeRunning); }

QString VNKSoftwareOutput::frameLogPath() const {
  std::lock_guard lock(settingsMutex_);
  return frameLogPath_;
}

void VNKSoftwareOutput::setFrameLogPath(const QString& path) {
  std::lock_guard lock(settingsMutex_);
  frameLogPath_ = path;
}

void VNKSoftwareOutput::setClock(std::shared_ptr<VNKSoftwareOutputClock> clock) {
  std::lock_guard lock(settingsMutex_);
  clock_ = std::move(clock);
}

int32_t VNKSoftwareOutput::lateFramesCount() const { return lateFramesCount_.load(); }

QVariantMap VNKSoftwareOutput::settingsDictionary() const {
  QVariantMap dictionary = VNKVideoOutput::settingsDictionary();
  dictionary.insert(kSoftwareOutputFreeRunningKey, freeRunning());
  dictionary.insert(kSoftwareOutputFrameLogPathKey, frameLogPath());
  dictionary.insert(kSoftwareOutputMonitorEnabledKey, monitorEnabled());
  const QVariant screen = monitorScreen();
  dictionary.insert(kSoftwareOutputMonitorScreenKey, screen.isValid() ? screen : QVariant(QString()));
  dictionary.insert(kSoftwareOutputMonitorFullScreenKey, monitorFullScreen());
  dictionary.insert(kSoftwareOutputAudioOutputEnabledKey, audioOutputEnabled());
  dictionary.insert(kSoftwareOutputAudioOutputDeviceKey, audioOutputDevice());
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
  const auto readBool = [&](const QString& key, void (VNKSoftwareOutput::*set)(bool)) {
    const auto value = dictionary.constFind(key);
    if (value != dictionary.constEnd() && isNumberVariant(*value)) (this->*set)(value->toDouble() != 0);
  };
  readBool(kSoftwareOutputMonitorEnabledKey, &VNKSoftwareOutput::setMonitorEnabled);
  readBool(kSoftwareOutputMonitorFullScreenKey, &VNKSoftwareOutput::setMonitorFullScreen);
  readBool(kSoftwareOutputAudioOutputEnabledKey, &VNKSoftwareOutput::setAudioOutputEnabled);
  const auto screen = dictionary.constFind(kSoftwareOutputMonitorScreenKey);
  if (screen != dictionary.constEnd() && (screen->typeId() == QMetaType::QString || isNumberVariant(*screen))) {
    setMonitorScreen(*screen);
  }
  const auto device = dictionary.constFind(kSoftwareOutputAudioOutputDeviceKey);
  if (device != dictionary.constEnd() && device->typeId() == QMetaType::QString) setAudioOutputDevice(device->toString());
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
  {
    std::lock_guard lock(settingsMutex_);
    run->clock = clock_ ? clock_ : VNKSoftwareOutputClock::steady();
  }
  const QString logPath = frameLogPath();
  if (!logPath.isEmpty()) {
    QString reason;
    run->frameLog = VNKSoftwareFrameLog::open(logPath, &reason);
    if (!run->frameLog) return refuse(reason);
  }

  run->audioChannels = uint32_t(channels);
  run->bytesPerSample = uint32_t((bits + 7) / 8);
  run->monitorFeed = startMonitor(*run->mode);

  frameIndex_.store(0);
  droppedFramesCount_.store(0);
  lateFramesCount_.store(0);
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
  std::lock_guard lock(runsMutex_);
  if (monitor_) monitor_->stop();
}

void VNKSoftwareOutput::setMonitor(std::unique_ptr<VNKSoftwareMonitor> monitor) {
  std::lock_guard lock(runsMutex_);
  monitor_ = std::move(monitor);
}

std::shared_ptr<VNKSoftwareMonitorFeed> VNKSoftwareOutput::startMonitor(const VNKDeviceDisplayMode& mode) {
  {
    std::lock_guard lock(runsMutex_);
    if (!monitor_ && !VNKSoftwareMonitor::canShowPictures() && !VNKSoftwareMonitor::canPlaySound()) return nullptr;
  }
  VNKSoftwareMonitor::Options options;
  options.monitorEnabled = monitorEnabled();
  options.monitorScreen = monitorScreen();
  options.monitorFullScreen = monitorFullScreen();
  options.audioOutputEnabled = audioOutputEnabled();
  options.audioOutputDevice = audioOutputDevice();
  const std::optional<double> aspect = mode.aspectRatio();
  const double aspectRatio = aspect && *aspect > 0 ? *aspect : double(mode.width()) / double(std::max(1, mode.height()));
  std::lock_guard lock(runsMutex_);
  if (!monitor_) monitor_ = std::make_unique<VNKSoftwareMonitor>();
  return monitor_->start(options, aspectRatio);
}

// Hands the frame to the monitor, and now and then passes its messages and the sound's drift
// corrections to the technical log. Waits for nothing.
void VNKSoftwareOutput::feedMonitor(Run& run, const std::shared_ptr<PixelBuffer>& picture, const uint8_t* audio,
                                    uint64_t numberOfSamples, VNKDeviceOutputDelegate& delegate) {
  VNKSoftwareMonitorFeed& feed = *run.monitorFeed;
  if (picture) feed.pictures().put(picture);
  // The ring is there only while a sound device plays it; its corrections are reported from then on.
  if (VNKSoftwareAudioRing* sound = feed.sound()) {
    if (audio) sound->push(audio, size_t(numberOfSamples), run.audioChannels, run.bytesPerSample);
    if (!run.driftReport) {
      run.driftReport.emplace(uint64_t(kDriftReportSeconds * run.timeScale / run.frameDuration), run.frameDuration,
                              run.timeScale);
    }
    if (std::optional<QString> line = run.driftReport->frameDidPass(*sound)) delegate.logMessage(*line, 2, false);
  }
  if (--run.framesUntilMonitorCheck > 0) return;
  run.framesUntilMonitorCheck = kMonitorCheckFrames;
  for (const QString& message : feed.takeMessages()) delegate.logMessage(message, 1, false);
}

void VNKSoftwareOutput::requestStop(Run& run) { run.stop.request_stop(); }

bool VNKSoftwareOutput::endRun(const std::shared_ptr<Run>& run) {
  requestStop(*run);
  if (run->thread.get_id() == std::this_thread::get_id()) {
    // Stopped from inside one of its own requests: the thread ends once that request returns, and
    // logs nothing more.
    run->frameLog.reset();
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

// Free-running, before each request: waits until the engine has the next frame, each wait a
// delegate call of its own so that taking the delegate away waits for one slice at most. While
// the engine has nothing to output no request is made at all; an item whose next picture is late
// gets its request (a repeat) after kLateFrameWait. False without a delegate, or when stop came first.
bool VNKSoftwareOutput::waitForEngine(Run& run) {
  const std::stop_token stop = run.stop.get_token();
  // Waiting for the engine, not for the frame clock: the machine's time.
  const std::shared_ptr<VNKSoftwareOutputClock> steady = VNKSoftwareOutputClock::steady();
  Time repeatAt = steady->now() + kLateFrameWait;
  while (!stop.stop_requested()) {
    const Time slice = std::clamp<Time>(repeatAt - steady->now(), Time(0), kEngineWaitSlice);
    VNKNextFrame next = VNKNextFrame::NotYet;
    {
      const DelegateCall delegate(*this);
      if (!delegate) return false;
      next = delegate->waitForNextFrame(stop, slice);
    }
    if (stop.stop_requested()) return false;
    if (next == VNKNextFrame::Ready) return true;
    if (next == VNKNextFrame::Idle) {
      repeatAt = steady->now() + kLateFrameWait;
    } else if (steady->now() >= repeatAt) {
      return true;
    }
  }
  return false;
}

// One frame: the request and the log line. False when there was no delegate, or stop came first.
bool VNKSoftwareOutput::pullFrame(Run& run, uint64_t frameNumber) {
  const DelegateCall delegate(*this);
  if (!delegate) return false;
  const std::stop_token stop = run.stop.get_token();
  if (stop.stop_requested()) return false;
  std::shared_ptr<PixelBuffer> picture;
  int32_t field = 0;
  const uint8_t* audio = nullptr;
  std::shared_ptr<SampleBuffer> closedCaption;
  const uint64_t numberOfSamples = VNKDisplayMode::audioSamplesPerFrameForDisplayMode(*run.mode, frameNumber);
  delegate->copyNextPixelBuffer(&picture, &field, &audio, numberOfSamples, &closedCaption, false);
  if (stop.stop_requested()) return false;

  const auto transferStart = std::chrono::steady_clock::now();
  if (run.frameLog) {
    run.frameLog->append(frameNumber, picture.get(), field, numberOfSamples, audio, run.bytesPerAudioFrame);
    const QString writeError = run.frameLog->takeWriteError();
    if (!writeError.isEmpty()) delegate->logMessage(writeError, 0, true);
  }
  if (run.monitorFeed) feedMonitor(run, picture, audio, numberOfSamples, *delegate);
  picture.reset();
  addTransferPerformanceMeasure(
      std::chrono::duration<double>(std::chrono::steady_clock::now() - transferStart).count());
  frameIndex_.store(int32_t(frameNumber + 1));
  return true;
}

// The slot of the next request once the request for `slot` has returned at `now` nanoseconds from
// the clock's start. On time, the next slot; late (past the start of the next slot), the first slot
// that starts at or after `now`, and those between are dropped.
uint64_t VNKSoftwareOutput::nextSlot(const Run& run, uint64_t slot, int64_t now) {
  const uint64_t next = slot + 1;
  const uint64_t resume = run.frameSlots().after(slot, now);
  if (resume == next) return next;
  lateFramesCount_.fetch_add(1);
  droppedFramesCount_.fetch_add(int32_t(resume - next));
  return resume;
}

// The frame thread. Stop and destruction join it, unless they are called from inside one of its
// own requests.
void VNKSoftwareOutput::runFrames(const std::shared_ptr<Run>& run) {
  pthread_setname_np(pthread_self(), "software output");
  // A clocked output keeps its slots as a card's driver does; free-running, it must not starve others.
  if (run->freeRunning) {
    dropCurrentThreadToOrdinaryPriority();
  } else {
    raiseCurrentThreadToRealTime(kFrameThreadPriority);
  }
  const std::stop_token stop = run->stop.get_token();
  VNKSoftwareOutputClock& clock = *run->clock;
  const VNKSoftwareFrameSlots frameSlots = run->frameSlots();
  const Time start = clock.now();
  uint64_t slot = 0;         // clock slot of the next request
  uint64_t frameNumber = 0;  // frames output so far
  while (!stop.stop_requested()) {
    if (!run->freeRunning) {
      if (!clock.waitUntil(start + Time(frameSlots.startOf(slot)), stop)) break;
    }
    if (!delegate()) {
      if (run->freeRunning) {
        // Nothing to pull from: wait a frame rather than spin.
        const std::shared_ptr<VNKSoftwareOutputClock> steady = VNKSoftwareOutputClock::steady();
        steady->waitUntil(steady->now() + Time(frameSlots.startOf(1)), stop);
      } else {
        ++slot;
      }
      continue;
    }
    if (run->freeRunning && !waitForEngine(*run)) {
      if (stop.stop_requested()) break;
      continue;  // the delegate went: the next turn waits for one
    }
    const bool answered = pullFrame(*run, frameNumber);
    if (stop.stop_requested()) break;  // answered after stop: dropped
    if (answered) ++frameNumber;
    if (!run->freeRunning) slot = nextSlot(*run, slot, (clock.now() - start).count());
  }
  // Unless stop took it, the log goes here: its remaining lines are written and the file closed.
  run->frameLog.reset();
  run->finished.store(true);
}
