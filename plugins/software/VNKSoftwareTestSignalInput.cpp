/*
 * Produces a test picture and matching sound on a capture thread, one pair per frame slot of the
 * steady clock, and hands them to the delegate. Settings and the delegate sit in shared objects
 * with a lock each, so the thread never needs the input object itself. setSettingsDictionary()
 * changes the format and raises a generation number; the thread compares it before each frame and
 * switches between two frames. stopCapture() joins the thread, unless called from inside a
 * delegate call: then the run is retired and joined later by joinRuns().
 */
#include "VNKSoftwareTestSignalInput.h"

#include <pthread.h>

#include <QApplication>
#include <QByteArray>
#include <QComboBox>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <optional>
#include <stop_token>

#include "FormatDescription.h"
#include "FourCC.h"
#include "MediaTime.h"
#include "PixelBuffer.h"
#include "SampleBuffer.h"
#include "VNKDisplayMode.h"
#include "VNKSoftwareFrameSlots.h"
#include "VNKSoftwareOutputClock.h"
#include "VNKSoftwareTestSignalSettingsView.h"
#include "VNKTestSignal.h"
#include "VariantNumbers.h"

namespace {

using Time = VNKSoftwareOutputClock::Time;

constexpr int32_t kSoftwareDeviceType = VNKDeviceTypeKLDV;
constexpr uint32_t kMinimumChannels = 1;
constexpr uint32_t kMaximumChannels = 16;
constexpr uint32_t kDefaultChannels = 2;
constexpr uint32_t kDefaultSampleRate = 48000;
constexpr uint32_t kOtherSampleRate = 44100;
constexpr uint32_t kDefaultBufferFormat = kPixelFormat_422YpCbCr8;
constexpr uint32_t kBytesPerSample = 2;

// The input whose capture thread this is, if any; compared, never used.
thread_local const void* tCaptureOwner = nullptr;

// Samples before frame `frame` at `rate`: frame × rate × frame duration / time scale, rounded to
// the nearest (halves up), exactly. At 48 kHz this is the standard cadence (1602, 1601, 1602, 1601,
// 1602 at 29.97).
uint64_t samplesBeforeFrame(uint64_t frame, uint32_t rate, int64_t frameDuration, int64_t timeScale) {
  // Worked in 128 bits so that the product does not overflow in a long run. With duration 1001,
  // scale 30000 and 48000 Hz, frame 1 gives (96096000 + 30000) / 60000 = 1602 and frame 2 gives
  // 3203, so the second frame carries 1601 samples.
  const __int128 scaled = __int128(frame) * rate * frameDuration;
  return uint64_t((2 * scaled + timeScale) / (2 * __int128(timeScale)));
}

bool isSupportedBufferFormat(uint64_t format) {
  return format == kPixelFormat_422YpCbCr8 || format == kPixelFormat_422YpCbCr10 || format == kPixelFormat_32BGRA;
}

// A whole, non-negative number of any numeric type; nothing for text, booleans and fractions.
std::optional<uint64_t> wholeNumber(const QVariant& value) {
  if (!isNumberVariant(value) || value.typeId() == QMetaType::Bool) return std::nullopt;
  switch (value.typeId()) {
    case QMetaType::Float:
    case QMetaType::Double: {
      const double number = value.toDouble();
      // Written as !(number >= 0) so that NaN is refused too. The upper bound, 2^64, is tested
      // before the cast because converting a larger double to uint64_t is undefined. 2.5 casts to
      // 2, differs from itself and is refused.
      if (!(number >= 0) || number >= 18446744073709551616.0 || number != double(uint64_t(number))) {
        return std::nullopt;
      }
      return uint64_t(number);
    }
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
      return value.toULongLong();
    default: {
      // The signed types come here; they are read as signed so that -1 is refused instead of
      // wrapping to a huge number.
      const qlonglong number = value.toLongLong();
      if (number < 0) return std::nullopt;
      return uint64_t(number);
    }
  }
}

}  // namespace

// One start-to-stop run of the capture thread.
struct VNKSoftwareTestSignalInput::Run {
  std::stop_source stop;
  // Set as the last step of captureFrames(), so joinRuns(true) can tell which threads it can join
  // without waiting for a delegate call.
  std::atomic<bool> finished{false};
  std::thread thread;
};

VNKSoftwareTestSignalInput::VNKSoftwareTestSignalInput() {
  // Filled first, because modeNamed() searches this list.
  for (const VNKDisplayMode::ConstPtr& mode : VNKDisplayMode::displayModesArray()) displayModes_.push_back(mode);
  // The mode the software output selects at first.
  defaultMode_ = modeNamed(VNKDisplayMode::defaultDisplayMode()->name());
  if (!defaultMode_ && !displayModes_.empty()) defaultMode_ = displayModes_.front();
  Format& format = settings_->format;
  format.mode = defaultMode_;
  format.bufferFormat = kDefaultBufferFormat;
  format.channels = kDefaultChannels;
  format.sampleRate = kDefaultSampleRate;
  format.audioDescription = makeAudioDescription(format.channels, format.sampleRate);
}

VNKSoftwareTestSignalInput::~VNKSoftwareTestSignalInput() {
  // The view goes on its own thread; the preferences may still hold it in a layout until then.
  if (settingsView_) {
    if (onWidgetThread()) {
      delete settingsView_.data();
    } else {
      settingsView_->deleteLater();
    }
  }
  // The runs are moved out under the lock and joined after it is released, since a delegate call
  // still under way may need runsMutex_ to finish.
  std::vector<std::shared_ptr<Run>> runs;
  {
    std::lock_guard lock(runsMutex_);
    runs = std::move(retiredRuns_);
    if (currentRun_) runs.push_back(std::move(currentRun_));
  }
  isRunning_.store(false);
  // Destroyed from inside a delegate call, it cannot wait for its threads: they end by themselves,
  // once out of their calls, touching only what they share.
  const bool detach = onCaptureThread();
  for (const std::shared_ptr<Run>& run : runs) {
    run->stop.request_stop();
    if (!run->thread.joinable()) continue;
    if (detach) {
      run->thread.detach();
    } else {
      run->thread.join();
    }
  }
}

QString VNKSoftwareTestSignalInput::name() const { return kTestSignalInputName; }
QString VNKSoftwareTestSignalInput::uniqueID() const { return kTestSignalInputUniqueID; }
int32_t VNKSoftwareTestSignalInput::deviceType() const { return kSoftwareDeviceType; }
bool VNKSoftwareTestSignalInput::isRunning() const { return isRunning_.load(); }

// Once this returns, the previous delegate gets no new call, because the capture thread reads the
// pointer under the same lock.
void VNKSoftwareTestSignalInput::setDelegate(VNKDeviceInputDelegate* delegate) {
  // Waits for a call under way on another thread: every call holds this lock.
  std::lock_guard lock(delegate_->mutex);
  delegate_->delegate = delegate;
}

bool VNKSoftwareTestSignalInput::startCapture() {
  // Clears away retired runs that have ended, so they do not pile up over many starts. It passes
  // true so as not to wait for one that is still inside a delegate call.
  joinRuns(true);
  {
    std::lock_guard lock(runsMutex_);
    if (currentRun_) return true;
    auto run = std::make_shared<Run>();
    currentRun_ = run;
    isRunning_.store(true);
    // The thread holds shared copies of the run, the settings and the delegate slot, so they
    // outlive the input if the thread is detached. The input's address goes along only as an
    // identity. Starting the thread under runsMutex_ means stopCapture() cannot take the run
    // before its thread member is set.
    run->thread = std::thread([run, settings = settings_, slot = delegate_, owner = static_cast<const void*>(this)] {
      captureFrames(*run, *settings, *slot, owner);
    });
  }
  // Announced after the lock is released, so an observer may call back into startCapture() or
  // stopCapture().
  didChangeValueForKey(kDeviceInputIsRunningKey);
  return true;
}

void VNKSoftwareTestSignalInput::stopCapture() {
  std::shared_ptr<Run> run;
  bool wasRunning = false;
  {
    std::lock_guard lock(runsMutex_);
    // Moving the run out under the lock gives it to a single caller. A second stop finds no
    // current run, and the exchange returns false, so the change is announced once per run.
    run = std::move(currentRun_);
    wasRunning = isRunning_.exchange(false);
  }
  if (run) run->stop.request_stop();
  if (wasRunning) didChangeValueForKey(kDeviceInputIsRunningKey);
  if (onCaptureThread()) {
    // Inside a delegate call, which holds the delegate lock the run may be waiting for: the thread
    // ends by itself once out of its call, and is joined later.
    if (run) {
      std::lock_guard lock(runsMutex_);
      retiredRuns_.push_back(std::move(run));
    }
    return;
  }
  // Joined without holding runsMutex_ or the delegate lock, both of which the capture thread may
  // need before it can end.
  if (run) run->thread.join();
  // Earlier runs stopped from inside delegate calls may still be in them.
  joinRuns(false);
}

// Takes the runs that may be joined out of retiredRuns_ under the lock, then joins them outside
// it. With one finished and one unfinished run retired, joinRuns(true) joins the first and keeps
// the second, while joinRuns(false) waits for both.
void VNKSoftwareTestSignalInput::joinRuns(bool onlyFinished) {
  std::vector<std::shared_ptr<Run>> joined;
  {
    std::lock_guard lock(runsMutex_);
    auto keep = [&](const std::shared_ptr<Run>& run) {
      // A thread that joined itself would deadlock, so the caller's own run stays retired for a
      // later call.
      if (run->thread.get_id() == std::this_thread::get_id()) return true;
      return onlyFinished && !run->finished.load();
    };
    auto done = std::stable_partition(retiredRuns_.begin(), retiredRuns_.end(), keep);
    joined.assign(std::make_move_iterator(done), std::make_move_iterator(retiredRuns_.end()));
    retiredRuns_.erase(done, retiredRuns_.end());
  }
  for (const std::shared_ptr<Run>& run : joined) {
    if (run->thread.joinable()) run->thread.join();
  }
}

// captureFrames() stores its owner's address in a thread-local variable, so this is true only on a
// thread started by this input, including threads of its retired runs.
bool VNKSoftwareTestSignalInput::onCaptureThread() const { return tCaptureOwner == this; }

QVariantMap VNKSoftwareTestSignalInput::settingsDictionary() const {
  std::lock_guard lock(settings_->mutex);
  const Format& format = settings_->format;
  return {{kTestSignalDisplayModeNameKey, format.mode ? format.mode->name() : QString()},
          {kTestSignalBufferFormatKey, QVariant::fromValue<uint>(format.bufferFormat)},
          {kTestSignalNumberOfAudioChannelsKey, QVariant::fromValue<uint>(format.channels)},
          {kTestSignalAudioSampleRateKey, QVariant::fromValue<uint>(format.sampleRate)},
          {kTestSignalStalledKey, settings_->stalled.load()}};
}

bool VNKSoftwareTestSignalInput::setSettingsDictionary(const QVariantMap& settings) {
  // Every value is checked before any is taken.
  std::optional<std::shared_ptr<const VNKDeviceDisplayMode>> mode;
  // An empty optional means that the key was absent and the current value stays. A key that is
  // present with a bad value refuses the whole dictionary.
  std::optional<uint32_t> bufferFormat;
  std::optional<uint32_t> channels;
  std::optional<uint32_t> sampleRate;
  std::optional<bool> stalled;
  if (const auto entry = settings.constFind(kTestSignalDisplayModeNameKey); entry != settings.constEnd()) {
    if (entry->typeId() != QMetaType::QString) return false;
    mode = modeNamed(entry->toString());
    if (!*mode) return false;
  }
  if (const auto entry = settings.constFind(kTestSignalBufferFormatKey); entry != settings.constEnd()) {
    const std::optional<uint64_t> number = wholeNumber(*entry);
    if (!number || !isSupportedBufferFormat(*number)) return false;
    bufferFormat = uint32_t(*number);
  }
  if (const auto entry = settings.constFind(kTestSignalNumberOfAudioChannelsKey); entry != settings.constEnd()) {
    const std::optional<uint64_t> number = wholeNumber(*entry);
    if (!number || *number < kMinimumChannels || *number > kMaximumChannels) return false;
    channels = uint32_t(*number);
  }
  if (const auto entry = settings.constFind(kTestSignalAudioSampleRateKey); entry != settings.constEnd()) {
    const std::optional<uint64_t> number = wholeNumber(*entry);
    if (!number || (*number != kDefaultSampleRate && *number != kOtherSampleRate)) return false;
    sampleRate = uint32_t(*number);
  }
  if (const auto entry = settings.constFind(kTestSignalStalledKey); entry != settings.constEnd()) {
    if (!isNumberVariant(*entry)) return false;
    // Any number other than 0 stalls the signal.
    stalled = entry->toDouble() != 0;
  }

  bool modeChanged = false;
  {
    std::lock_guard lock(settings_->mutex);
    Format& current = settings_->format;
    // The changes are made on a copy, which is compared with the current format to find what
    // really differs.
    Format next = current;
    if (mode) next.mode = *mode;
    if (bufferFormat) next.bufferFormat = *bufferFormat;
    if (channels) next.channels = *channels;
    if (sampleRate) next.sampleRate = *sampleRate;
    const bool audioChanged = next.channels != current.channels || next.sampleRate != current.sampleRate;
    modeChanged = next.mode != current.mode;
    // A new description replaces the old one instead of altering it, so buffers that already hold
    // the old one keep a description that matches their samples.
    if (audioChanged) next.audioDescription = makeAudioDescription(next.channels, next.sampleRate);
    // Setting the values already in use leaves the generation alone, so the delegate hears of no
    // format change. Stalling does not count either: the capture thread reads that flag at each
    // slot.
    if (modeChanged || audioChanged || next.bufferFormat != current.bufferFormat) {
      current = std::move(next);
      settings_->generation.fetch_add(1);
    }
    // Under the lock, so that settingsDictionary() reads one whole set.
    if (stalled) settings_->stalled.store(*stalled);
  }
  // Announced outside the lock, since an observer that reads selectedDisplayMode() takes the same
  // mutex.
  if (modeChanged) didChangeValueForKey(kDeviceInputSelectedDisplayModeKey);
  return true;
}

QVariantMap VNKSoftwareTestSignalInput::defaultSettings() const {
  return {{kTestSignalDisplayModeNameKey, defaultMode_ ? defaultMode_->name() : QString()},
          {kTestSignalBufferFormatKey, QVariant::fromValue<uint>(kDefaultBufferFormat)},
          {kTestSignalNumberOfAudioChannelsKey, QVariant::fromValue<uint>(kDefaultChannels)},
          {kTestSignalAudioSampleRateKey, QVariant::fromValue<uint>(kDefaultSampleRate)},
          {kTestSignalStalledKey, false}};
}

QVariantMap VNKSoftwareTestSignalInput::settingsViewSettings() const {
  std::lock_guard lock(settings_->mutex);
  return settings_->viewSettings;
}

// Called from another thread, this only stores the settings and leaves an existing view as it is.
// A view made later reads the stored settings when it is created.
void VNKSoftwareTestSignalInput::setSettingsViewSettings(const QVariantMap& settings) {
  {
    std::lock_guard lock(settings_->mutex);
    settings_->viewSettings = settings;
  }
  if (onWidgetThread() && settingsView_) {
    settingsView_->selectDisplayModeNamed(settings.value(kTestSignalDisplayModeNameKey).toString());
  }
}

// Makes the view at the first call on the widget thread and selects the stored mode in it; later
// calls return the same view. On another thread, or without a QApplication, the result is null.
QObject* VNKSoftwareTestSignalInput::liveInputSettingsView() const {
  if (!onWidgetThread()) return nullptr;
  if (!settingsView_) {
    QStringList names;
    for (const auto& mode : displayModes_) names << mode->name();
    settingsView_ = new VNKSoftwareTestSignalSettingsView(names);
    settingsView_->selectDisplayModeNamed(settingsViewSettings().value(kTestSignalDisplayModeNameKey).toString());
  }
  return settingsView_;
}

QObject* VNKSoftwareTestSignalInput::liveInputDisplayModesPopupButton() const {
  return onWidgetThread() && settingsView_ ? settingsView_->displayModesPopupButton() : nullptr;
}

// The cast fails for a null instance and for a plain QCoreApplication, which cannot have widgets.
// Because it is tested first, the thread lookup never runs on a null instance.
bool VNKSoftwareTestSignalInput::onWidgetThread() {
  return qobject_cast<QApplication*>(QCoreApplication::instance()) &&
         QThread::currentThread() == QCoreApplication::instance()->thread();
}

VNKDisplayModeArray VNKSoftwareTestSignalInput::availableDisplayModes() const { return displayModes_; }

std::shared_ptr<const VNKDeviceDisplayMode> VNKSoftwareTestSignalInput::selectedDisplayMode() const {
  std::lock_guard lock(settings_->mutex);
  return settings_->format.mode;
}

uint32_t VNKSoftwareTestSignalInput::bufferFormat() const {
  std::lock_guard lock(settings_->mutex);
  return settings_->format.bufferFormat;
}

// Lists each count from 1 up to the number of channels in use: with 4 channels set, the result is
// 1, 2, 3, 4. It therefore changes with the settings.
QList<quint64> VNKSoftwareTestSignalInput::supportedNumberOfChannels() const {
  uint32_t inUse = 0;
  {
    std::lock_guard lock(settings_->mutex);
    inUse = settings_->format.channels;
  }
  QList<quint64> counts;
  for (uint32_t channels = kMinimumChannels; channels <= inUse; ++channels) counts.append(channels);
  return counts;
}

std::shared_ptr<const FormatDescription> VNKSoftwareTestSignalInput::audioFormatDescription() const {
  std::lock_guard lock(settings_->mutex);
  return settings_->format.audioDescription;
}

std::shared_ptr<const VNKDeviceDisplayMode> VNKSoftwareTestSignalInput::modeNamed(const QString& name) const {
  for (const auto& mode : displayModes_) {
    if (mode->name() == name) return mode;
  }
  return nullptr;
}

// Describes interleaved signed 16-bit PCM, where a packet is one frame holding a sample of each
// channel. For 2 channels, a frame and a packet are both 2 × 2 = 4 bytes. captureFrames() lays out
// its samples to match.
std::shared_ptr<const FormatDescription> VNKSoftwareTestSignalInput::makeAudioDescription(uint32_t channels,
                                                                                          uint32_t sampleRate) {
  AudioStreamBasicDescription asbd;
  asbd.mSampleRate = sampleRate;
  asbd.mFormatID = kAudioFormatLinearPCM;
  asbd.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
  asbd.mBytesPerPacket = kBytesPerSample * channels;
  asbd.mFramesPerPacket = 1;
  asbd.mBytesPerFrame = kBytesPerSample * channels;
  asbd.mChannelsPerFrame = channels;
  asbd.mBitsPerChannel = 8 * kBytesPerSample;
  return FormatDescription::createAudio(asbd);
}

// The capture thread. It touches only what the input shares with it, and once its stop is asked it
// makes no further delegate call.
void VNKSoftwareTestSignalInput::captureFrames(Run& run, Settings& settings, DelegateSlot& slot, const void* owner) {
  pthread_setname_np(pthread_self(), "test signal");
  tCaptureOwner = owner;
  const std::stop_token stop = run.stop.get_token();
  // Reads the generation and the format under one hold of the lock, where setSettingsDictionary()
  // also changes them. A newer number paired with an older format would make the thread miss that
  // change.
  auto currentFormat = [&settings](uint64_t* generation) {
    std::lock_guard lock(settings.mutex);
    *generation = settings.generation.load();
    return settings.format;
  };
  auto hasDelegate = [&slot] {
    std::lock_guard lock(slot.mutex);
    return slot.delegate != nullptr;
  };

  uint64_t generation = 0;
  Format format = currentFormat(&generation);
  int64_t frameDuration = format.mode->frameDuration();
  int64_t timeScale = format.mode->timeScale();
  VNKSoftwareFrameSlots frameSlots(frameDuration, timeScale);
  std::shared_ptr<PixelBufferPool> pool =
      PixelBufferPool::create(format.mode->width(), format.mode->height(), format.bufferFormat);
  FormatDescription::Ptr videoDescription;

  const std::shared_ptr<VNKSoftwareOutputClock> clock = VNKSoftwareOutputClock::steady();
  Time start = clock->now();
  uint64_t slotIndex = 0;     // clock slot of the next frame
  uint64_t frameIndex = 0;    // frames delivered
  uint64_t sampleIndex = 0;   // samples delivered
  uint64_t cadenceFrame = 0;  // frames delivered at this mode and sample rate

  while (!stop.stop_requested()) {
    // Each deadline is counted from the start, not from the previous frame, so a late wake-up does
    // not shift the frames after it.
    const Time deadline = start + Time(frameSlots.startOf(slotIndex));
    if (!clock->waitUntil(deadline, stop)) break;

    // The atomic number lets the usual case, no change, pass without taking a lock.
    if (settings.generation.load() != generation) {
      // Between two frames, under one hold of the delegate lock: the delegate hears of the change on
      // either side of it.
      std::unique_lock lock(slot.mutex);
      // Checked again because a stop may have been asked while this thread waited for the lock.
      if (stop.stop_requested()) break;
      if (slot.delegate) slot.delegate->inputFormatWillChange(QVariant());
      // The delegate may itself stop the capture from within the call; it then gets no
      // inputFormatDidChange().
      if (stop.stop_requested()) break;
      const Format next = currentFormat(&generation);
      const bool rateChanged = next.mode->frameDuration() != frameDuration || next.mode->timeScale() != timeScale;
      // Slots of another length cannot be counted from the old start. The slot just reached
      // becomes slot 0 of the new rate: a change 2 seconds after the start moves the start on by 2
      // seconds, and the next frame is due right there.
      if (rateChanged) {
        frameDuration = next.mode->frameDuration();
        timeScale = next.mode->timeScale();
        frameSlots = VNKSoftwareFrameSlots(frameDuration, timeScale);
        start = deadline;
        slotIndex = 0;
      }
      // The sample cadence begins again from its first frame, as its totals hold for a single
      // frame rate and sample rate. frameIndex and sampleIndex run on, so the picture and the tone
      // continue.
      if (rateChanged || next.sampleRate != format.sampleRate) cadenceFrame = 0;
      // Only a new size or pixel format needs other buffers. The video description is dropped
      // along with the pool and made again from the next picture.
      if (next.mode->width() != format.mode->width() || next.mode->height() != format.mode->height() ||
          next.bufferFormat != format.bufferFormat) {
        pool = PixelBufferPool::create(next.mode->width(), next.mode->height(), next.bufferFormat);
        videoDescription.reset();
      }
      format = next;
      if (slot.delegate) slot.delegate->inputFormatDidChange();
      if (stop.stop_requested()) break;
    }

    // While stalled or without a delegate, the loop keeps stepping through the clock slots but the
    // counters stand still, so delivery later resumes with the next frame number.
    if (!settings.stalled.load() && pool && hasDelegate()) {
      std::shared_ptr<PixelBuffer> picture = pool->createPixelBuffer();
      if (picture && VNKTestSignal::drawPicture(*picture, frameIndex)) {
        if (!videoDescription) videoDescription = FormatDescription::createForImageBuffer(*picture);
        const int32_t videoScale = int32_t(timeScale);
        // Times count delivered frames, not clock slots, so a skipped slot leaves no gap in them.
        // With duration 1001 and scale 30000, frame 3 is stamped 3003/30000.
        const SampleTimingInfo videoTiming{MediaTime::make(frameDuration, videoScale),
                                           MediaTime::make(int64_t(frameIndex) * frameDuration, videoScale),
                                           MediaTime::invalid()};
        const auto video = SampleBuffer::createForImageBuffer(std::move(picture), videoDescription, videoTiming);

        // The difference of two rounded totals, so rounding errors do not add up. At 44100 Hz with
        // 1001/30000, a frame is 1471.47 samples: the totals 1471 and 2943 give 1471 samples, then
        // 1472.
        const uint64_t sampleCount = samplesBeforeFrame(cadenceFrame + 1, format.sampleRate, frameDuration, timeScale) -
                                     samplesBeforeFrame(cadenceFrame, format.sampleRate, frameDuration, timeScale);
        // Left uninitialized because the loop below writes every sample. 1602 samples of 2
        // channels take 1602 × 2 × 2 = 6408 bytes.
        QByteArray bytes(qsizetype(sampleCount * format.channels * kBytesPerSample), Qt::Uninitialized);
        auto* samples = reinterpret_cast<int16_t*>(bytes.data());
        // The two signals are computed once per sample time and repeated over the channels: the
        // tone on the even ones, counted from 0, and the ramp on the odd ones. Adding sampleIndex
        // carries both on from the previous buffer.
        for (uint64_t i = 0; i < sampleCount; ++i) {
          const int16_t tone = VNKTestSignal::audioSample(sampleIndex + i, 0, format.sampleRate);
          const int16_t ramp = VNKTestSignal::audioSample(sampleIndex + i, 1, format.sampleRate);
          for (uint32_t channel = 0; channel < format.channels; ++channel) {
            *samples++ = channel % 2 == 0 ? tone : ramp;
          }
        }
        const int32_t audioScale = int32_t(format.sampleRate);
        // A single timing entry serves the whole buffer: it holds the length of one sample and the
        // time of the first.
        const auto audio = SampleBuffer::create(
            format.audioDescription, BlockBuffer::fromBytes(std::move(bytes)), int64_t(sampleCount),
            {{MediaTime::make(1, audioScale), MediaTime::make(int64_t(sampleIndex), audioScale),
              MediaTime::invalid()}});

        // The start of the slot in seconds on the steady clock, not the moment of delivery, so the
        // time spent drawing does not show in it.
        const double atSystemTime = std::chrono::duration<double>(deadline).count();
        // Taken only now, so that setDelegate() does not wait while the picture and sound are
        // made. The delegate may have gone since hasDelegate(), so it is tested again under this
        // lock.
        std::unique_lock lock(slot.mutex);
        if (stop.stop_requested()) break;
        const bool delivered = slot.delegate != nullptr;
        if (delivered) {
          slot.delegate->inputDidProduceVideoBuffer(video, audio, nullptr, nullptr, atSystemTime, frameIndex);
        }
        lock.unlock();
        if (stop.stop_requested()) break;
        // A frame that reached no delegate is not counted; its frame number and sample position
        // are used again for the next one.
        if (delivered) {
          ++frameIndex;
          sampleIndex += sampleCount;
          ++cadenceFrame;
        }
      }
    }

    // The next slot; slots that went by meanwhile are skipped.
    slotIndex = frameSlots.after(slotIndex, (clock->now() - start).count());
  }
  run.finished.store(true);
}
