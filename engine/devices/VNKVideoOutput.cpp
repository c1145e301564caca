/*
 * Keeps an output's identity, modes, format and keying, supplies plain defaults for its
 * operations, and counts the calls in flight into its delegate. Settings arrive as a dictionary,
 * pass through the virtual setters and are then reflected by the settings view controller, if
 * there is one. A DelegateCall object counts a call on construction and uncounts it on
 * destruction, which wakes setDelegate() and waitForDelegateCalls(). Three separate mutexes guard
 * the texts and modes, the delegate counts and the transfer measurements; the remaining numbers
 * are independent atomics, so two of them read in a row need not belong to the same change.
 */
#include "VNKVideoOutput.h"

#include <algorithm>
#include <cmath>

#include "FourCC.h"
#include "VNKDisplayMode.h"
#include "VNKVideoOutputSettings.h"
#include "VNKVideoOutputSettingsViewController.h"
#include "VariantNumbers.h"

namespace {

constexpr int32_t kMinimumVideoCardBufferSize = 3;
constexpr int32_t kMaximumVideoCardBufferSize = 7;
constexpr int32_t kStandardDefinitionWidth = 720;

// The number as a 64-bit integer, fractions truncated; wider values keep their low bits.
uint64_t integerBits(const QVariant& number) {
  // The range checks on doubles come before the casts because converting an out-of-range or
  // negative double straight to an unsigned type is undefined in C++. NaN and both infinities give
  // 0.
  switch (number.typeId()) {
    case QMetaType::Float:
    case QMetaType::Double: {
      const double d = number.toDouble();
      if (!std::isfinite(d)) return 0;
      // The bound is 2^64, the first double too large for the result; anything from there up
      // saturates.
      if (d >= 18446744073709551616.0) return UINT64_MAX;
      if (d >= 0) return static_cast<uint64_t>(d);
      if (d <= -9223372036854775808.0) return static_cast<uint64_t>(INT64_MIN);
      // Going through int64_t keeps the sign as two's complement: -1.5 becomes -1, then
      // 0xFFFFFFFFFFFFFFFF, which a caller narrowing to int32_t reads as -1 again.
      return static_cast<uint64_t>(static_cast<int64_t>(d));
    }
    // Unsigned types are read as unsigned so that values above INT64_MAX survive; the remaining
    // types take the signed path, which preserves negative numbers.
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
      return number.toULongLong();
    default:
      return static_cast<uint64_t>(number.toLongLong());
  }
}

// A present number under `key`, else nothing.
const QVariant* numberForKey(const QVariantMap& dictionary, const QString& key) {
  const auto found = dictionary.constFind(key);
  if (found == dictionary.constEnd() || !isNumberVariant(*found)) return nullptr;
  // Points into the caller's map, so the result is valid only while that map lives and is not
  // modified.
  return &*found;
}

}  // namespace

// The initial format is 8-bit YUV, the one format family the base reports as supported.
VNKVideoOutput::VNKVideoOutput() : bufferFormat_(fourCC("2vuy")) {}

// Defined here, where the view controller's header is included: the unique_ptr member needs the
// complete type to delete it, and the class header only forward-declares it.
VNKVideoOutput::~VNKVideoOutput() = default;

QString VNKVideoOutput::name() const {
  std::lock_guard lock(propertiesMutex_);
  return name_;
}

void VNKVideoOutput::setName(const QString& name) {
  std::lock_guard lock(propertiesMutex_);
  name_ = name;
}

QString VNKVideoOutput::uniqueID() const {
  std::lock_guard lock(propertiesMutex_);
  return uniqueID_;
}

void VNKVideoOutput::setUniqueID(const QString& uniqueID) {
  std::lock_guard lock(propertiesMutex_);
  uniqueID_ = uniqueID;
}

int32_t VNKVideoOutput::deviceType() const { return VNKDeviceTypeBaseOutput; }

bool VNKVideoOutput::isBusy() const { return false; }
bool VNKVideoOutput::supportsARGB() const { return false; }
bool VNKVideoOutput::supportsYUV8Bits() const { return true; }
bool VNKVideoOutput::supportsYUV10Bits() const { return false; }

bool VNKVideoOutput::usesARGBBufferFormat() const {
  // Read once, so that both comparisons see the same value even if another thread changes the
  // format in between.
  const uint32_t format = bufferFormat();
  return format == fourCC("RGBA") || format == fourCC("BGRA");
}

bool VNKVideoOutput::supportsInternalKeying() const { return false; }
bool VNKVideoOutput::supportsHDKeying() const { return false; }

bool VNKVideoOutput::supports4KKeyingForFrameRate(double frameRate) const {
  (void)frameRate;
  return false;
}

bool VNKVideoOutput::supportsExternalKeying() const { return false; }
bool VNKVideoOutput::supportsAudioRoutingDuringKey() const { return false; }
QList<quint64> VNKVideoOutput::supportedNumberOfChannels() const { return {}; }
QList<quint64> VNKVideoOutput::supportedBitsPerChannel() const { return {}; }

std::vector<VNKVideoOutput::DisplayModePtr> VNKVideoOutput::availableDisplayModes() const {
  std::lock_guard lock(propertiesMutex_);
  // Returns a copy of the list, so callers can iterate without the lock while another thread
  // replaces it. The modes themselves are shared and const.
  return availableDisplayModes_;
}

void VNKVideoOutput::setAvailableDisplayModes(std::vector<DisplayModePtr> displayModes) {
  std::lock_guard lock(propertiesMutex_);
  availableDisplayModes_ = std::move(displayModes);
}

VNKVideoOutput::DisplayModePtr VNKVideoOutput::selectedDisplayMode() const {
  std::lock_guard lock(propertiesMutex_);
  return selectedDisplayMode_;
}

void VNKVideoOutput::setSelectedDisplayMode(DisplayModePtr displayMode) {
  std::lock_guard lock(propertiesMutex_);
  selectedDisplayMode_ = std::move(displayMode);
}

VNKVideoOutput::DisplayModePtr VNKVideoOutput::displayModeWithInfoFromDictionary(const QVariantMap& dictionary) const {
  const QVariant description = dictionary.value(kOutputSettingsVideoModeDescriptionKey);
  // The stored type must match exactly; a value that QVariant could merely convert to a map is
  // rejected, and the name below is held to the same rule.
  if (description.typeId() != QMetaType::QVariantMap) return nullptr;
  const QVariant name = description.toMap().value(QStringLiteral("name"));
  if (name.typeId() != QMetaType::QString) return nullptr;
  const QString modeName = name.toString();
  // Walks a copy of the list, so no lock is held while the modes are asked for their names. The
  // returned shared pointer keeps the mode alive even if the list is replaced afterwards.
  for (const DisplayModePtr& mode : availableDisplayModes()) {
    if (mode && mode->name() == modeName) return mode;
  }
  return nullptr;
}

uint32_t VNKVideoOutput::bufferFormat() const { return bufferFormat_.load(); }
void VNKVideoOutput::setBufferFormat(uint32_t bufferFormat) { bufferFormat_.store(bufferFormat); }
uint64_t VNKVideoOutput::numberOfChannels() const { return numberOfChannels_.load(); }
void VNKVideoOutput::setNumberOfChannels(uint64_t numberOfChannels) { numberOfChannels_.store(numberOfChannels); }
uint64_t VNKVideoOutput::bitsPerChannel() const { return bitsPerChannel_.load(); }
void VNKVideoOutput::setBitsPerChannel(uint64_t bitsPerChannel) { bitsPerChannel_.store(bitsPerChannel); }
bool VNKVideoOutput::force169() const { return force169_.load(); }
void VNKVideoOutput::setForce169(bool force169) { force169_.store(force169); }
int32_t VNKVideoOutput::videoCardBufferSize() const { return videoCardBufferSize_.load(); }

void VNKVideoOutput::setVideoCardBufferSize(int32_t videoCardBufferSize) {
  videoCardBufferSize_.store(std::clamp(videoCardBufferSize, kMinimumVideoCardBufferSize, kMaximumVideoCardBufferSize));
}

AudioStreamBasicDescription VNKVideoOutput::audioStreamBasicDescription() const {
  const uint64_t channels = numberOfChannels();
  const uint64_t bits = bitsPerChannel();
  AudioStreamBasicDescription description;
  description.mSampleRate = 48000.0;
  description.mFormatID = kAudioFormatLinearPCM;
  description.mFormatFlags = kAudioFormatFlagIsSignedInteger;
  // Bits are rounded up to whole bytes per sample before multiplying by the channels: 16 bits and
  // 16 channels give 2 * 16 = 32 bytes, 20 bits and 2 channels give 3 * 2 = 6.
  description.mBytesPerFrame = static_cast<uint32_t>((bits + 7) / 8 * channels);
  description.mBytesPerPacket = description.mBytesPerFrame;
  // One frame per packet, which is why the packet size above equals the frame size.
  description.mFramesPerPacket = 1;
  description.mChannelsPerFrame = static_cast<uint32_t>(channels);
  description.mBitsPerChannel = static_cast<uint32_t>(bits);
  description.mReserved = 0;
  return description;
}

int32_t VNKVideoOutput::keyingMode() const { return keyingMode_.load(); }
void VNKVideoOutput::setKeyingMode(int32_t keyingMode) { keyingMode_.store(keyingMode); }

// Unlike the one-argument overload, this stores neither value, so keyingMode() and alphaKeyValue()
// are unaffected by it.
bool VNKVideoOutput::setKeyingMode(int32_t keyingMode, int32_t alphaKeyValue, QString* error) {
  (void)keyingMode;
  (void)alphaKeyValue;
  (void)error;
  return true;
}

int32_t VNKVideoOutput::alphaKeyValue() const { return alphaKeyValue_.load(); }
void VNKVideoOutput::setAlphaKeyValue(int32_t alphaKeyValue) { alphaKeyValue_.store(alphaKeyValue); }
int32_t VNKVideoOutput::defaultKeyModeAudioSource() const { return defaultKeyModeAudioSource_.load(); }
void VNKVideoOutput::setDefaultKeyModeAudioSource(int32_t source) { defaultKeyModeAudioSource_.store(source); }
int32_t VNKVideoOutput::keyModeAudioSource() const { return keyModeAudioSource_.load(); }
void VNKVideoOutput::setKeyModeAudioSource(int32_t source) { keyModeAudioSource_.store(source); }

QVariantMap VNKVideoOutput::settingsDictionary() const {
  QVariantMap dictionary;
  // Without a selected mode the entry is left out, and setSettingsDictionary() turns a missing
  // entry back into no selection.
  if (const DisplayModePtr mode = selectedDisplayMode()) {
    dictionary.insert(kOutputSettingsVideoModeDescriptionKey, mode->dictionaryRepresentation());
  }
  dictionary.insert(kOutputSettingsBufferFormatKey, QVariant::fromValue<uint>(bufferFormat()));
  dictionary.insert(kOutputSettingsForce169Key, force169());
  // Stored as unsigned; the reader narrows it back to int32_t, so a negative mode also survives
  // the round trip: -1 is saved as 4294967295 and read as -1.
  dictionary.insert(kOutputSettingsKeyingKey, QVariant::fromValue<uint>(static_cast<uint32_t>(keyingMode())));
  dictionary.insert(kOutputSettingsNumberOfAudioChannelsKey, QVariant::fromValue<qulonglong>(numberOfChannels()));
  dictionary.insert(kOutputSettingsBitsPerAudioChannelKey, QVariant::fromValue<qulonglong>(bitsPerChannel()));
  return dictionary;
}

bool VNKVideoOutput::setSettingsDictionary(const QVariantMap& dictionary) {
  if (isRunning()) return false;

  // A missing or unknown mode clears the selection instead of keeping the old one. This differs
  // from the numeric entries below, which keep their current value when absent or not a number. It
  // also has to come first, because the 16/9 choice depends on the new mode's width.
  setSelectedDisplayMode(displayModeWithInfoFromDictionary(dictionary));

  if (const QVariant* keying = numberForKey(dictionary, kOutputSettingsKeyingKey)) {
    setKeyingMode(static_cast<int32_t>(integerBits(*keying)));
  }
  if (const QVariant* format = numberForKey(dictionary, kOutputSettingsBufferFormatKey)) {
    setBufferFormat(static_cast<uint32_t>(integerBits(*format)));
  }
  if (const QVariant* bits = numberForKey(dictionary, kOutputSettingsBitsPerAudioChannelKey)) {
    setBitsPerChannel(integerBits(*bits));
  }
  if (const QVariant* channels = numberForKey(dictionary, kOutputSettingsNumberOfAudioChannelsKey)) {
    setNumberOfChannels(integerBits(*channels));
  }

  // Forced 16/9 applies only to modes 720 pixels wide; any other width, or no mode, switches it
  // off whatever the dictionary says. For a 720-wide mode without the entry, the earlier setting
  // stays.
  const DisplayModePtr mode = selectedDisplayMode();
  if (mode && mode->width() == kStandardDefinitionWidth) {
    if (const QVariant* force169 = numberForKey(dictionary, kOutputSettingsForce169Key)) {
      setForce169(force169->toDouble() != 0);
    }
  } else {
    setForce169(false);
  }

  if (const QVariant* size = numberForKey(dictionary, kOutputSettingsVideoCardBufferSizeKey)) {
    setVideoCardBufferSize(static_cast<int32_t>(integerBits(*size)));
  }

  // Comes last, so that the view controller is refreshed after all the values have been applied.
  if (settingsViewController_) settingsViewController_->updateSettingsAndReflectInUI();
  return true;
}

QString VNKVideoOutput::settingsDescription() const {
  const DisplayModePtr mode = selectedDisplayMode();
  // Name, mode and format are appended as plain text, and arg() runs only on the literals further
  // down, so a percent sign in a name is never taken for a placeholder.
  QString description = name();
  description += QLatin1Char(' ') + (mode ? mode->name() : QString());
  description += QLatin1Char(' ') + (force169() ? QStringLiteral("(16/9)") : QString());
  description += QLatin1Char(' ') + VNKDisplayMode::stringForBufferFormat(bufferFormat());
  switch (keyingMode()) {
    case 2:
      description += QStringLiteral(" External");
      break;
    case 1:
      description += QStringLiteral(" Internal");
      break;
    default:
      break;
  }
  description += QStringLiteral(" %1 ch").arg(numberOfChannels());
  description += QStringLiteral(" %1 bits").arg(bitsPerChannel());
  description += QStringLiteral(" (Video card buffer size %1)").arg(videoCardBufferSize());
  return description;
}

QString VNKVideoOutput::settingsShortDescription() const {
  const DisplayModePtr mode = selectedDisplayMode();
  // Both texts are passed in a single arg() call, which substitutes them together; chained calls
  // would also replace a "%2" contained in the output's name.
  return QStringLiteral("%1 (%2)").arg(name(), mode ? mode->name() : QString());
}

bool VNKVideoOutput::areSettingsDirty() const {
  return settingsViewController_ ? settingsViewController_->areSettingsDirty() : false;
}

void VNKVideoOutput::revertDirtySettings() {
  if (settingsViewController_) settingsViewController_->updateSettingsAndReflectInUI();
}

QObject* VNKVideoOutput::settingsView() const {
  return settingsViewController_ ? settingsViewController_->view() : nullptr;
}

VNKVideoOutputSettingsViewController* VNKVideoOutput::settingsViewController() const {
  return settingsViewController_.get();
}

void VNKVideoOutput::lockSettings() {
  if (settingsViewController_) settingsViewController_->setAllowsSettingsEdition(false);
}

void VNKVideoOutput::unlockSettings() {
  if (settingsViewController_) settingsViewController_->setAllowsSettingsEdition(true);
}

// The running flag is not touched here or in stopPlayback(). It changes only through
// setIsRunning(), and setSettingsDictionary() relies on it to refuse changes.
bool VNKVideoOutput::startPlayback(QString* error) {
  (void)error;
  return true;
}

void VNKVideoOutput::stopPlayback() {}

bool VNKVideoOutput::isRunning() const { return isRunning_.load(); }
void VNKVideoOutput::setIsRunning(bool isRunning) { isRunning_.store(isRunning); }

void VNKVideoOutput::sendFrame(const std::shared_ptr<PixelBuffer>& pixelBuffer, const uint8_t* audioBuffer,
                               uint64_t audioBufferLength, const std::shared_ptr<SampleBuffer>& closedCaptionBuffer,
                               const AudioStreamBasicDescription& audioStreamBasicDescription) {
  (void)pixelBuffer;
  (void)audioBuffer;
  (void)audioBufferLength;
  (void)closedCaptionBuffer;
  (void)audioStreamBasicDescription;
}

namespace {

// The innermost delegate call the thread is making, and how many calls deep into that output.
thread_local const VNKVideoOutput* tCallingOutput = nullptr;
// Together with the pointer above, this lets a thread that is inside a delegate call recognise its
// own calls and leave them out of a wait that could otherwise never end.
thread_local int tCallDepth = 0;

}  // namespace

VNKDeviceOutputDelegate* VNKVideoOutput::delegate() const { return delegate_.load(); }

void VNKVideoOutput::setDelegate(VNKDeviceOutputDelegate* delegate) {
  std::unique_lock lock(delegateMutex_);
  // Setting the same delegate again returns at once, without waiting for calls in flight.
  if (delegate_.load() == delegate) return;
  delegate_.store(delegate);
  // A new generation begins and all calls in flight become retiring. With two calls running, one
  // of them made by this thread, retiring is 2 and own is 1, so the wait ends when the other
  // thread's call does. New calls may start on the new delegate meanwhile, as they count as
  // current and do not prolong this wait.
  ++delegateGeneration_;
  retiringDelegateCalls_ += currentDelegateCalls_;
  currentDelegateCalls_ = 0;
  const int own = ownDelegateCalls();
  delegateCallEnded_.wait(lock, [&] { return retiringDelegateCalls_ <= own; });
}

void VNKVideoOutput::waitForDelegateCalls() const {
  std::unique_lock lock(delegateMutex_);
  const int own = ownDelegateCalls();
  // Counts current and retiring calls alike, so calls that keep starting can hold this up; hence
  // the caller must stop making them first.
  delegateCallEnded_.wait(lock, [&] { return currentDelegateCalls_ + retiringDelegateCalls_ <= own; });
}

int VNKVideoOutput::ownDelegateCalls() const { return tCallingOutput == this ? tCallDepth : 0; }

VNKVideoOutput::DelegateCall::DelegateCall(VNKVideoOutput& output) : output_(output) {
  // The delegate is read and the call counted under one lock. A concurrent setDelegate() therefore
  // either finds this call and waits for it, or has already stored the new delegate that is read
  // here.
  std::lock_guard lock(output.delegateMutex_);
  delegate_ = output.delegate_.load();
  if (!delegate_) return;
  generation_ = output.delegateGeneration_;
  ++output.currentDelegateCalls_;
  // The thread's previous marker is saved and restored by the destructor, so these objects must be
  // destroyed on the thread that created them, innermost first. A nested call into the same output
  // raises the depth from 1 to 2; one into another output starts again at 1.
  outerOutput_ = tCallingOutput;
  outerDepth_ = tCallDepth;
  tCallDepth = tCallingOutput == &output ? tCallDepth + 1 : 1;
  tCallingOutput = &output;
}

VNKVideoOutput::DelegateCall::~DelegateCall() {
  if (!delegate_) return;
  tCallingOutput = outerOutput_;
  tCallDepth = outerDepth_;
  std::lock_guard lock(output_.delegateMutex_);
  // The generation tells which counter holds this call. Comparing delegate pointers would not do:
  // after a change from one delegate to another and back, the pointer matches again, yet the call
  // was moved to the retiring count.
  if (generation_ == output_.delegateGeneration_) {
    --output_.currentDelegateCalls_;
  } else {
    --output_.retiringDelegateCalls_;
  }
  // Notified with the lock still held, so a woken waiter cannot return before this notification is
  // finished.
  output_.delegateCallEnded_.notify_all();
}

double VNKVideoOutput::transferPerformanceRatio() {
  // The mode is read before performanceSync_ is taken, so the two mutexes are never held together
  // here.
  const DisplayModePtr mode = selectedDisplayMode();
  const int64_t frameDuration = mode ? mode->frameDuration() : 0;
  const int64_t timeScale = mode ? mode->timeScale() : 0;
  std::lock_guard lock(performanceSync_);
  if (frameDuration == 0 || timeScale == 0 || transferPerformanceCpt_ <= 0) return 0;
  // Average seconds per transfer divided by the seconds per frame, frameDuration / timeScale. With
  // duration 1 and scale 25, 50 transfers taking 1.0 s in total give 1.0 * 25 / (1 * 50) = 0.5,
  // half a frame each.
  const double ratio = transferPerformanceElapsedTime_ * static_cast<double>(timeScale) /
                       (static_cast<double>(frameDuration) * transferPerformanceCpt_);
  // Reading consumes the measurements, so each result covers only the transfers since the previous
  // one, and two readers would split them between themselves.
  transferPerformanceCpt_ = 0;
  transferPerformanceElapsedTime_ = 0;
  return ratio;
}

int32_t VNKVideoOutput::droppedFramesCount() const { return droppedFramesCount_.load(); }
int32_t VNKVideoOutput::lateFramesCount() const { return 0; }

void VNKVideoOutput::addTransferPerformanceMeasure(double elapsedSeconds) {
  std::lock_guard lock(performanceSync_);
  transferPerformanceCpt_ += 1;
  transferPerformanceElapsedTime_ += elapsedSeconds;
}

void VNKVideoOutput::setSettingsViewController(
    std::unique_ptr<VNKVideoOutputSettingsViewController> settingsViewController) {
  // Takes ownership and destroys the previous controller, so a raw pointer obtained earlier from
  // settingsViewController() is no longer valid.
  settingsViewController_ = std::move(settingsViewController);
}
