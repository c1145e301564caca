/*
 * Drives the capture of a device input and passes on what the input produces. Control runs from
 * setInput, setEnabled and restartCapture down to startCaptureOf and stopCaptureOf, which make the
 * source the input's delegate or detach it. The input calls back on two paths: frames go straight
 * to the sessions on the calling thread, while warnings and observed changes move to the main
 * thread through onMainThread. Three mutexes split the state: lock_ for the binding and its flags,
 * fieldsMutex_ for names, settings and warnings, sessionsMutex_ for sessions and deliveries under
 * way.
 */
#include "VNKLiveSource.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <utility>

#include "DispatchQueue.h"
#include "UserDefaults.h"
#include "VNKDeviceController.h"
#include "VNKLogController.h"

namespace {

// Names told to observers, separate from the keys of the stored form: the device type is
// "deviceType" here but "DeviceType" in the dictionary, and the settings are "settings" here but
// "inputSettings" there.
const QString kDisplayNameKey = QStringLiteral("displayName");
const QString kInputUniqueIDKey = QStringLiteral("inputUniqueID");
const QString kInputDisplayNameKey = QStringLiteral("inputDisplayName");
const QString kDeviceTypeKey = QStringLiteral("deviceType");
const QString kSettingsKey = QStringLiteral("settings");
const QString kInputKey = QStringLiteral("input");
const QString kEnabledKey = QStringLiteral("enabled");
const QString kWarningsKey = QStringLiteral("warnings");
const QString kErrorStringKey = QStringLiteral("errorString");
// The bound input's own changes are told under these two paths; observeInput translates the
// input's keys into them.
const QString kInputIsRunningKeyPath = QStringLiteral("input.isRunning");
const QString kInputSelectedDisplayModeKeyPath = QStringLiteral("input.selectedDisplayMode");
const QString kInputDescriptionKey = QStringLiteral("inputDescription");
const QString kInputDeviceLogoImageKey = QStringLiteral("inputDeviceLogoImage");
const QString kHasWarningKey = QStringLiteral("hasWarning");
const QString kWarningToolTipKey = QStringLiteral("warningToolTip");
const QString kReadOnlyDisplayNameKey = QStringLiteral("readOnlyDisplayName");

// Diagnostics outside the technical log.
void writeToConsole(const QString& line) {
  std::fprintf(stderr, "%s\n", line.toUtf8().constData());
}

QString describe(const QVariantMap& settings) {
  return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(settings)).toJson(QJsonDocument::Compact));
}

// False as well when there is no application object, in which case onMainThread queues its change
// instead of running it.
bool isMainThread() {
  const QCoreApplication* application = QCoreApplication::instance();
  return application && QThread::currentThread() == application->thread();
}

}  // namespace

void VNKLiveSource::initialize() {
  static std::once_flag once;
  std::call_once(once, [] { UserDefaults::standardUserDefaults().registerDefaults({{kLiveInputBufferSizeDefault, 5}}); });
}

VNKLiveSource::VNKLiveSource(Token) {}

VNKLiveSource::Ptr VNKLiveSource::create() {
  initialize();
  // make_shared needs a public constructor, and the private Token parameter steers callers here.
  // Shared ownership is required: without it weak_from_this() is empty, and changes and warnings
  // sent through onMainThread would be dropped.
  return std::make_shared<VNKLiveSource>(Token{});
}

VNKLiveSource::Ptr VNKLiveSource::createWithDictionary(const QVariantMap& dictionary) {
  Ptr source = create();
  // A missing key leaves the member's default, so a source read from an empty dictionary is
  // disabled and unnamed. No input is bound yet, so enabling here only records the flag; capture
  // can start later, when setInput binds one.
  if (dictionary.contains(kLiveSourceDisplayNameKey)) {
    source->setDisplayName(dictionary.value(kLiveSourceDisplayNameKey).toString());
  }
  if (dictionary.contains(kLiveSourceInputUniqueIDKey)) {
    source->setInputUniqueID(dictionary.value(kLiveSourceInputUniqueIDKey).toString());
  }
  if (dictionary.contains(kLiveSourceInputDisplayNameKey)) {
    source->setInputDisplayName(dictionary.value(kLiveSourceInputDisplayNameKey).toString());
  }
  if (dictionary.contains(kLiveSourceDeviceTypeKey)) {
    source->setDeviceType(dictionary.value(kLiveSourceDeviceTypeKey).toInt());
  }
  if (dictionary.contains(kLiveSourceEnabledKey)) source->setEnabled(dictionary.value(kLiveSourceEnabledKey).toBool());
  if (dictionary.contains(kLiveSourceInputSettingsKey)) {
    source->setSettings(dictionary.value(kLiveSourceInputSettingsKey).toMap());
  }
  return source;
}

VNKLiveSource::~VNKLiveSource() {
  std::shared_ptr<VNKDeviceInput> input;
  bool capturing = false;
  VNKDeviceInput::ObserverToken observer = 0;
  {
    std::lock_guard lock(lock_);
    input = input_;
    capturing = capturing_;
    // Zero stands for "no observer", so exchanging the token for it hands the duty of removing the
    // observer to this call alone.
    observer = std::exchange(inputObserver_, 0);
  }
  if (input) {
    if (observer != 0) input->removeValueObserver(observer);
    // Only a capture this source started: another source may be capturing the same input.
    if (capturing) stopCaptureOf(input);
  }
}

QVariantMap VNKLiveSource::dictionaryRepresentation() const {
  // The flag first: lock_ is never taken under fieldsMutex_.
  const bool enabled = isEnabled();
  std::lock_guard lock(fieldsMutex_);
  QVariantMap dictionary;
  // Empty strings and empty settings are left out, which reads back as the default; the device
  // type and the flag are written in every case.
  if (!displayName_.isEmpty()) dictionary.insert(kLiveSourceDisplayNameKey, displayName_);
  if (!inputUniqueID_.isEmpty()) dictionary.insert(kLiveSourceInputUniqueIDKey, inputUniqueID_);
  if (!inputDisplayName_.isEmpty()) dictionary.insert(kLiveSourceInputDisplayNameKey, inputDisplayName_);
  dictionary.insert(kLiveSourceDeviceTypeKey, QVariant::fromValue<uint32_t>(uint32_t(deviceType_)));
  dictionary.insert(kLiveSourceEnabledKey, enabled);
  if (!settings_.isEmpty()) dictionary.insert(kLiveSourceInputSettingsKey, settings_);
  return dictionary;
}

// Accessors

#define VNK_LIVE_SOURCE_FIELD(Type, getter, setter, field, key) \
  Type VNKLiveSource::getter() const {                          \
    std::lock_guard lock(fieldsMutex_);                         \
    return field;                                               \
  }                                                             \
  void VNKLiveSource::setter(const Type& value) {               \
    {                                                           \
      std::lock_guard lock(fieldsMutex_);                       \
      if (field == value) return;                               \
      field = value;                                            \
    }                                                           \
    didChangeValueForKey(key);                                  \
  }

// The generated setters return without a notification when the value is equal. Otherwise they
// notify after the inner block has released fieldsMutex_: the mutex is not recursive, so an
// observer that read the field back on the same thread would deadlock if it were still held.
VNK_LIVE_SOURCE_FIELD(QString, displayName, setDisplayName, displayName_, kDisplayNameKey)
VNK_LIVE_SOURCE_FIELD(QString, inputUniqueID, setInputUniqueID, inputUniqueID_, kInputUniqueIDKey)
VNK_LIVE_SOURCE_FIELD(QString, inputDisplayName, setInputDisplayName, inputDisplayName_, kInputDisplayNameKey)
VNK_LIVE_SOURCE_FIELD(QVariantMap, settings, setSettings, settings_, kSettingsKey)
VNK_LIVE_SOURCE_FIELD(QString, errorString, setErrorString, errorString_, kErrorStringKey)

#undef VNK_LIVE_SOURCE_FIELD

int32_t VNKLiveSource::deviceType() const {
  std::lock_guard lock(fieldsMutex_);
  return deviceType_;
}

// Same pattern as the generated setters, written out because this one takes its argument by value
// and the macro's take a const reference.
void VNKLiveSource::setDeviceType(int32_t deviceType) {
  {
    std::lock_guard lock(fieldsMutex_);
    if (deviceType_ == deviceType) return;
    deviceType_ = deviceType;
  }
  didChangeValueForKey(kDeviceTypeKey);
}

// Binding and enabling

std::shared_ptr<VNKDeviceInput> VNKLiveSource::input() const {
  std::lock_guard lock(lock_);
  return input_;
}

void VNKLiveSource::setInput(const std::shared_ptr<VNKDeviceInput>& input) { setInput(input, false); }

void VNKLiveSource::setInput(const std::shared_ptr<VNKDeviceInput>& input, bool updateInputProperties) {
  // Binding the same input again does nothing, even with updateInputProperties set: the name, ID
  // and device type are not read again.
  if (input == this->input()) return;
  // Done before the binding, so observers told of "input" already find the matching name, ID and
  // type. Unbinding leaves these fields alone, which lets inputDescription still name the input as
  // missing.
  if (input && updateInputProperties) {
    setInputDisplayName(input->name());
    setInputUniqueID(input->uniqueID());
    setDeviceType(input->deviceType());
  }
  const bool cleared = bind(input);
  didChangeValueForKey(kInputKey);
  if (cleared) didChangeValueForKey(kWarningsKey);
}

// Swaps the input under lock_, then stops the old one and starts the new one outside it; true
// when warnings were emptied.
bool VNKLiveSource::bind(const std::shared_ptr<VNKDeviceInput>& input) {
  std::shared_ptr<VNKDeviceInput> old;
  VNKDeviceInput::ObserverToken oldObserver = 0;
  bool enabled = false;
  {
    std::lock_guard lock(lock_);
    // From here on input_ is the new input, so the stopCaptureOf(old) below finds another input
    // bound and leaves capturing_ to the new binding.
    old = std::exchange(input_, input);
    oldObserver = std::exchange(inputObserver_, 0);
    capturing_ = false;
    enabled = enabled_;
  }
  // Emptied before the new input starts, so a warning raised by that start survives.
  const bool cleared = clearWarnings();
  if (old) {
    // The observer goes before the stop, so the old input's running change is no longer reported
    // through this source.
    if (oldObserver != 0) old->removeValueObserver(oldObserver);
    if (enabled && old->isRunning()) stopCaptureOf(old);
  }
  if (input) {
    // Observed before the start, so the change to running that the start causes is told as
    // "input.isRunning".
    observeInput(input);
    if (enabled && !input->isRunning()) startCaptureOf(input);
  }
  return cleared;
}

bool VNKLiveSource::isEnabled() const {
  std::lock_guard lock(lock_);
  return enabled_;
}

void VNKLiveSource::setEnabled(bool enabled) {
  bool changed = false;
  std::shared_ptr<VNKDeviceInput> input;
  {
    std::lock_guard lock(lock_);
    // Only the "enabled" notification depends on a real change. Warnings are cleared and the
    // input's state is checked on each call, so setEnabled(true) on an already enabled source
    // starts an input that has stopped.
    changed = enabled_ != enabled;
    enabled_ = enabled;
    input = input_;
  }
  const bool cleared = clearWarnings();
  if (input) {
    if (enabled && !input->isRunning()) startCaptureOf(input);
    if (!enabled && input->isRunning()) stopCaptureOf(input);
  }
  if (changed) didChangeValueForKey(kEnabledKey);
  if (cleared) didChangeValueForKey(kWarningsKey);
}

// Does not look at the enabled flag. False without an input, otherwise whatever the input's own
// start returns.
bool VNKLiveSource::startCapture() {
  const std::shared_ptr<VNKDeviceInput> input = this->input();
  if (!input) return false;
  return startCaptureOf(input);
}

bool VNKLiveSource::startCaptureOf(const std::shared_ptr<VNKDeviceInput>& input) {
  const QVariantMap settings = this->settings();
  // Delegate and settings go in before the start, as frames may arrive on the capture thread as
  // soon as the input runs.
  input->setDelegate(this);
  input->setSettingsDictionary(settings);
  writeToConsole(QStringLiteral("Start capture (LiveEvent: %1) %2").arg(displayName(), describe(settings)));
  {
    std::lock_guard lock(lock_);
    // Set before the start and kept whatever it returns, so the destructor still detaches the
    // delegate after a start that gave false. The comparison skips an input that is no longer the
    // bound one.
    if (input_ == input) capturing_ = true;
  }
  return input->startCapture();
}

void VNKLiveSource::stopCapture() {
  const std::shared_ptr<VNKDeviceInput> input = this->input();
  if (!input) {
    writeToConsole(QStringLiteral("Stop capture (LiveEvent: %1)").arg(displayName()));
    return;
  }
  stopCaptureOf(input);
}

void VNKLiveSource::stopCaptureOf(const std::shared_ptr<VNKDeviceInput>& input) {
  writeToConsole(QStringLiteral("Stop capture (LiveEvent: %1)").arg(displayName()));
  // Detached first, so the input no longer has this source to call while it stops.
  input->setDelegate(nullptr);
  input->stopCapture();
  std::lock_guard lock(lock_);
  // When bind or the destructor stops an input, input_ may already differ; the flag then belongs
  // to another binding and stays as it is.
  if (input_ == input) capturing_ = false;
}

void VNKLiveSource::restartCapture() {
  const std::shared_ptr<VNKDeviceInput> input = this->input();
  if (!input) return;
  const bool enabled = isEnabled();
  // Stops the input directly rather than through stopCaptureOf, so the delegate and capturing_
  // stay in place for the start below, which hands over the current settings. An enabled source
  // whose input was not running is started too; a disabled one only has its warnings cleared.
  if (enabled && input->isRunning()) input->stopCapture();
  if (clearWarnings()) didChangeValueForKey(kWarningsKey);
  if (enabled && !input->isRunning()) startCaptureOf(input);
}

// The input's own changes, told on device threads; applied on the main thread.
void VNKLiveSource::observeInput(const std::shared_ptr<VNKDeviceInput>& input) {
  // The observer lives in the input, so it holds the source weakly and does not keep it alive. The
  // input is captured as a bare pointer that is only compared, never dereferenced; a shared one
  // would make the input own itself through its observer.
  const std::weak_ptr<VNKLiveSource> weak = weak_from_this();
  const VNKDeviceInput* observed = input.get();
  const VNKDeviceInput::ObserverToken token = input->addValueObserver([weak, observed](const QString& key) {
    QString keyPath;
    if (key == kDeviceInputIsRunningKey) keyPath = kInputIsRunningKeyPath;
    if (key == kDeviceInputSelectedDisplayModeKey) keyPath = kInputSelectedDisplayModeKeyPath;
    // Other keys of the input are not passed on.
    if (keyPath.isEmpty()) return;
    onMainThread(weak, [observed, keyPath](VNKLiveSource& source) {
      // A change of an input no longer bound is not this source's.
      if (source.input().get() == observed) source.didChangeValueForKey(keyPath);
    });
  });
  {
    std::lock_guard lock(lock_);
    // The token is kept only if this input is still bound and has no token yet; otherwise it is
    // removed below, so no observer is left without a record of it.
    if (input_ == input && inputObserver_ == 0) {
      inputObserver_ = token;
      return;
    }
  }
  // Bound to another input meanwhile.
  input->removeValueObserver(token);
}

// The source is only ever used, and released, on the main thread here: a device thread never
// holds it.
void VNKLiveSource::onMainThread(const std::weak_ptr<VNKLiveSource>& weak, std::function<void(VNKLiveSource&)> change) {
  if (isMainThread()) {
    // The locked pointer keeps the source alive until the change has run, even if an observer
    // drops the last other reference.
    if (const Ptr source = weak.lock()) change(*source);
    return;
  }
  // Only the weak pointer travels with the block, so a source destroyed before the block runs
  // turns it into a no-op.
  DispatchQueue::main().async([weak, change = std::move(change)] {
    if (const Ptr source = weak.lock()) change(*source);
  });
}

// Sessions and frames

void VNKLiveSource::addLiveSession(VNKLiveFrameReceiver* session) {
  if (!session) return;
  size_t count = 0;
  {
    std::lock_guard lock(sessionsMutex_);
    // The pointer is not owned and duplicates are not filtered: a session added twice gets each
    // frame twice, and a single removal erases both entries.
    inputSessions_.push_back(session);
    count = inputSessions_.size();
  }
  writeToConsole(QStringLiteral("LiveInput '%1' new session added (count: %2)").arg(displayName()).arg(count));
}

void VNKLiveSource::removeLiveSession(VNKLiveFrameReceiver* session) {
  size_t count = 0;
  {
    std::unique_lock lock(sessionsMutex_);
    // Erased before waiting, so deliveries that begin from now on copy a list without the session.
    std::erase(inputSessions_, session);
    count = inputSessions_.size();
    // A frame handed out before may still be on its way to the session. A removal made from a
    // session's own frame call waits only for the other threads: its own delivery checks again
    // before each call.
    const uint64_t before = nextTicket_;
    const std::thread::id self = std::this_thread::get_id();
    // Waiting releases sessionsMutex_, which deliveries need in order to finish. With deliveries 7
    // and 8 open and nextTicket_ at 9, both must end; a frame taking ticket 9 meanwhile is not
    // waited for, so a steady flow of frames cannot hold the removal up. Without the exemption for
    // its own thread, a session removing itself inside its frame call would wait for itself
    // forever.
    deliveriesEnded_.wait(lock, [&] {
      return std::none_of(deliveries_.begin(), deliveries_.end(),
                          [&](const Delivery& d) { return d.ticket < before && d.thread != self; });
    });
  }
  writeToConsole(QStringLiteral("LiveInput '%1' session removed (count: %2)").arg(displayName()).arg(count));
}

size_t VNKLiveSource::liveSessionCount() const {
  std::lock_guard lock(sessionsMutex_);
  return inputSessions_.size();
}

// The delegate interface asks for it, but nothing needs preparing before a format change.
void VNKLiveSource::inputFormatWillChange(const QVariant& context) { (void)context; }

void VNKLiveSource::inputFormatDidChange() {
  writeToConsole(QStringLiteral("Input format did change (Live Event: '%1')").arg(displayName()));
}

void VNKLiveSource::inputDidProduceVideoBuffer(const std::shared_ptr<SampleBuffer>& videoBuffer,
                                               const std::shared_ptr<SampleBuffer>& audioBuffer,
                                               const std::shared_ptr<SampleBuffer>& closedCaptionBuffer,
                                               const std::shared_ptr<const VNKTimeValue>& timecode,
                                               double atSystemTime, uint64_t frameIndex) {
  (void)atSystemTime;
  (void)frameIndex;
  // The list is copied under the lock and the sessions are called after it, each only while it
  // is still registered; a removal waits for this delivery to end.
  constexpr std::size_t kInline = 8;
  // Up to 8 sessions are copied to the stack, sparing a heap allocation for each frame; with 9 the
  // whole list goes into the vector instead.
  std::array<VNKLiveFrameReceiver*, kInline> inlineSessions{};
  std::vector<VNKLiveFrameReceiver*> moreSessions;
  std::size_t count = 0;
  uint64_t ticket = 0;
  {
    std::lock_guard lock(sessionsMutex_);
    count = inputSessions_.size();
    // Leaves before taking a ticket, so there is no delivery to end and nobody to wake.
    if (count == 0) return;
    if (count <= kInline) {
      std::copy(inputSessions_.begin(), inputSessions_.end(), inlineSessions.begin());
    } else {
      moreSessions = inputSessions_;
    }
    // Taken in the same locked section as the copy. A removal therefore either erased its session
    // before the copy, or finds this ticket below its own bound and waits for it.
    ticket = nextTicket_++;
    deliveries_.push_back(Delivery{ticket, std::this_thread::get_id()});
  }
  VNKLiveFrameReceiver* const* sessions = count <= kInline ? inlineSessions.data() : moreSessions.data();
  for (std::size_t i = 0; i < count; ++i) {
    {
      std::lock_guard lock(sessionsMutex_);
      // Catches a session removed since the copy, including one removed by an earlier receiver on
      // this thread. If another thread removes it just after this check, that removal blocks until
      // this delivery ends, so the pointer stays valid for the call. The lock is released first
      // because a receiver may add or remove sessions.
      if (!isRegisteredLocked(sessions[i])) continue;
    }
    sessions[i]->inputDidProduceVideoBuffer(videoBuffer, audioBuffer, closedCaptionBuffer, timecode);
  }
  {
    std::lock_guard lock(sessionsMutex_);
    std::erase_if(deliveries_, [ticket](const Delivery& d) { return d.ticket == ticket; });
  }
  // Wakes all waiters, since several removals may be waiting, each with its own ticket bound.
  deliveriesEnded_.notify_all();
}

bool VNKLiveSource::isRegisteredLocked(const VNKLiveFrameReceiver* session) const {
  return std::find(inputSessions_.begin(), inputSessions_.end(), session) != inputSessions_.end();
}

void VNKLiveSource::logMessage(const QString& message, int32_t level, bool show) {
  if (level == VNKLogLevelError || level == VNKLogLevelWarning) {
    // The text is copied into the closure, which may run after this call has returned. The log
    // call below is made right away on the calling thread.
    onMainThread(weak_from_this(), [message](VNKLiveSource& source) { source.addWarning(message); });
  }
  VNKLogController::sharedLogController().logMessage(message, level, show);
}

// Warnings

QStringList VNKLiveSource::warnings() const {
  std::lock_guard lock(fieldsMutex_);
  return warningMessages_;
}

void VNKLiveSource::addWarning(const QString& warning) {
  {
    std::lock_guard lock(fieldsMutex_);
    warningMessages_.append(warning);
  }
  didChangeValueForKey(kWarningsKey);
}

void VNKLiveSource::insertWarnings(const QStringList& warnings, const IndexSet& indexes) {
  bool changed = false;
  {
    std::lock_guard lock(fieldsMutex_);
    qsizetype next = 0;
    for (const size_t index : indexes) {
      // Each index counts in the list as already grown by the insertions before it: x and y at 0
      // and 2 turn [a, b] into [x, a, b], then [x, a, y, b]. An index equal to the size appends.
      // The loop also ends when the warnings run out.
      if (next >= warnings.size() || index > size_t(warningMessages_.size())) break;
      warningMessages_.insert(qsizetype(index), warnings[next++]);
      changed = true;
    }
  }
  if (changed) didChangeValueForKey(kWarningsKey);
}

void VNKLiveSource::removeWarningsAtIndexes(const IndexSet& indexes) {
  bool changed = false;
  {
    std::lock_guard lock(fieldsMutex_);
    // Goes from the back so that a removal does not shift the indexes still to come. Removing 0
    // and 2 from [a, b, c] takes c, then a, and leaves [b]; from the front, a would go first,
    // index 2 would then lie past the end and c would stay.
    for (auto index = indexes.rbegin(); index != indexes.rend(); ++index) {
      if (*index >= size_t(warningMessages_.size())) continue;
      warningMessages_.removeAt(qsizetype(*index));
      changed = true;
    }
  }
  if (changed) didChangeValueForKey(kWarningsKey);
}

void VNKLiveSource::removeAllWarnings() {
  if (clearWarnings()) didChangeValueForKey(kWarningsKey);
}

// Sends no notification itself: the result tells the caller whether one is due, to be sent once
// the lock is released and, in bind and setEnabled, after the input has been switched.
bool VNKLiveSource::clearWarnings() {
  std::lock_guard lock(fieldsMutex_);
  if (warningMessages_.isEmpty()) return false;
  warningMessages_.clear();
  return true;
}

// Derived values

QString VNKLiveSource::inputDescription() const {
  // Fetched before fieldsMutex_ is taken, because input() takes lock_ and that order must not be
  // reversed.
  const std::shared_ptr<VNKDeviceInput> input = this->input();
  QString inputName;
  QVariantMap settings;
  {
    std::lock_guard lock(fieldsMutex_);
    inputName = inputDisplayName_;
    settings = settings_;
  }
  if (inputName.isEmpty()) return {};
  QString modeName;
  // With automatic detection the mode comes from the bound input, otherwise from the stored
  // settings. An unbound source therefore shows a mode only if one was stored: with detection on,
  // "Input 1" becomes "Input 1 <Missing>".
  if (settings.value(kLiveInputAutoDetectInputFormatKey).toBool()) {
    if (input) {
      if (const auto mode = input->selectedDisplayMode()) modeName = mode->name();
    }
  } else {
    modeName = settings.value(kLiveInputDisplayModeNameKey).toString();
  }
  QString description = inputName;
  if (!modeName.isEmpty()) description += QStringLiteral(" (%1)").arg(modeName);
  if (!input) description += QStringLiteral(" <Missing>");
  return description;
}

QImage VNKLiveSource::inputDeviceLogoImage() const {
  return VNKDeviceController::deviceLogoImageForDeviceType(deviceType());
}

bool VNKLiveSource::hasWarning() const {
  std::lock_guard lock(fieldsMutex_);
  return !warningMessages_.isEmpty();
}

std::optional<QString> VNKLiveSource::warningToolTip() const {
  std::lock_guard lock(fieldsMutex_);
  if (warningMessages_.isEmpty()) return std::nullopt;
  // The first in the list, which is the oldest unless insertWarnings put another ahead of it.
  return warningMessages_.first();
}

std::optional<QString> VNKLiveSource::stringFromValidationErrorReason(int32_t reason) {
  switch (reason) {
    case 12:
      return QStringLiteral("Live source is not available");
    case 13:
      return QStringLiteral("Live source disabled");
    case 14:
      return QStringLiteral("Live capture not started");
    case 15:
      return QStringLiteral("Live input format is not valid");
    default:
      return std::nullopt;
  }
}

// Maps each derived key to the keys whose change also changes it. The same five keys make up
// derivedKeys, so a new derived value belongs in both.
QSet<QString> VNKLiveSource::keyPathsForValuesAffectingValueForKey(const QString& key) const {
  if (key == kInputDescriptionKey) return {kSettingsKey, kInputKey, kInputSelectedDisplayModeKeyPath};
  if (key == kInputDeviceLogoImageKey) return {kDeviceTypeKey};
  if (key == kHasWarningKey || key == kWarningToolTipKey) return {kWarningsKey};
  if (key == kReadOnlyDisplayNameKey) return {kDisplayNameKey};
  return {};
}

QStringList VNKLiveSource::derivedKeys() const {
  return {kInputDescriptionKey, kInputDeviceLogoImageKey, kHasWarningKey, kWarningToolTipKey, kReadOnlyDisplayNameKey};
}
