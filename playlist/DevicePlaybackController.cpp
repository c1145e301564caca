/*
 * Runs one player: it owns a playback engine, keeps the video output it plays to and tells the
 * engine what to play. A play request is stored first and fetched by the engine through nextItem;
 * the engine reports back through the status, item and queue callbacks, which update tallies,
 * windows and item locks. Settings are remembered as a map, so they can be applied again when the
 * engine is rebuilt or the saved output comes back. Changing the output or its mode first ends a
 * running output. Fields shared between threads are atomic or guarded by one of two mutexes, and
 * the engine is called with mutex_ released.
 */
#include "DevicePlaybackController.h"

#include "ApplicationDelegateProtocol.h"
#include "DispatchQueue.h"
#include "EnginePlaybackStatus.h"
#include "LivePlaylistItem.h"
#include "NotificationCenter.h"
#include "PlaybackController_Delegate.h"
#include "PlaylistDocument.h"
#include "PlaylistWindowControllerProtocol.h"
#include "UserDefaults.h"
#include "VNKDeviceController.h"
#include "VNKDeviceDisplayMode.h"
#include "VNKEngineBase.h"
#include "VNKIOLibTessary.h"
#include "VNKItemKeys.h"
#include "VNKLogController.h"
#include "VNKVideoOutput.h"
#include "VNKVideoOutputSettings.h"
#include "VNKVideoOutputSettingsViewController.h"
#include "WindowController.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QUrl>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

const QString kVideoCardBufferSizeDefault = QStringLiteral("videoCardBufferSize");
const QString kItemReadAheadBufferDefault = QStringLiteral("itemReadAheadBuffer");
const QString kDefaultResizeModeDefault = QStringLiteral("defaultResizeMode");
const QString kNewV3PlayersDefault = QStringLiteral("newV3Players");

QByteArray readWholeFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QByteArray();
  return file.readAll();
}

// Without an application object the answer is false, so callers then go through the main queue.
bool onMainThread() {
  const QCoreApplication* application = QCoreApplication::instance();
  return application && QThread::currentThread() == application->thread();
}

// The kilobytes of one "/proc/meminfo" line, or -1.
double meminfoKilobytes(const QByteArray& text, const QByteArray& name) {
  for (const QByteArray& line : text.split('\n')) {
    if (!line.startsWith(name)) continue;
    // For "MemTotal:   16384 kB" the rest of the line simplifies to "16384 kB", and the first
    // field is the number.
    const QList<QByteArray> fields = line.mid(name.size()).simplified().split(' ');
    bool ok = false;
    const double value = fields.value(0).toDouble(&ok);
    return ok ? value : -1;
  }
  return -1;
}

// Null for no delegate, and also for a delegate that is not a WindowController.
DocumentBase* documentOfDelegate(PlaybackController_Delegate* delegate) {
  const auto* window = dynamic_cast<WindowController*>(delegate);
  return window ? window->document() : nullptr;
}

}  // namespace

DevicePlaybackController::DevicePlaybackController(const std::optional<QVariantMap>& settings, bool enableSMARTPlayout)
    : DevicePlaybackController(settings, Environment{}) {
  (void)enableSMARTPlayout;
}

// Empty functions in the environment are replaced by the real ones, so a caller can supply just
// the parts it wants to control. The order matters: the engine must exist and be attached before
// setSettings uses it, and devices are observed last, when the player is ready for their
// notifications.
DevicePlaybackController::DevicePlaybackController(const std::optional<QVariantMap>& settings, Environment environment)
    : environment_(std::move(environment)), alive_(std::make_shared<std::atomic<bool>>(true)) {
  if (!environment_.makeEngine) environment_.makeEngine = [] { return std::make_unique<VNKIOLibTessary>(); };
  if (!environment_.availableOutputs) environment_.availableOutputs = [] { return availableDeviceOutputs(); };
  if (!environment_.readMemoryInformation)
    environment_.readMemoryInformation = [] { return readWholeFile(QStringLiteral("/proc/meminfo")); };
  if (!environment_.readProcessMemory)
    environment_.readProcessMemory = [] { return readWholeFile(QStringLiteral("/proc/self/statm")); };
  name_ = QStringLiteral("New Player");
  engine_ = environment_.makeEngine();
  attachEngine();
  if (settings) setSettings(*settings);
  observeDevices();
}

DevicePlaybackController::~DevicePlaybackController() {
  // Blocks already waiting in the main queue hold this flag and check it before they touch the
  // player.
  alive_->store(false);
  for (quint64 token : notificationTokens_) notificationCenter().removeObserver(token);
  // Detached before it is destroyed, so that the engine does not call back into a player that is
  // going away.
  if (engine_) engine_->setDelegate(nullptr);
  engine_.reset();
}

// Connects a newly made engine. The remembered status goes back to closed, so that the engine's
// first report of stopped is recognised as its output having come up.
void DevicePlaybackController::attachEngine() {
  engine_->setDelegate(this);
  if (VNKLogControllerDelegate* logDelegate = ApplicationDelegateProtocol::applicationDelegate().logDelegate())
    engine_->setLogDelegate(logDelegate);
  lastPlaybackStatus_.store(EnginePlaybackStatusClosed);
}

// The tokens are kept because the destructor needs them to remove the observers. An appearance is
// handled directly in the notification's call; a disappearance goes through the main queue.
void DevicePlaybackController::observeDevices() {
  NotificationCenter& center = notificationCenter();
  notificationTokens_.push_back(center.addObserver(
      kDeviceOutputAppearedNotification, nullptr, [this](const NotificationCenter::Notification& notification) {
        outputsAppeared(notification.userInfo.value(kDeviceOutputsKey).value<VNKVideoOutputArray>());
      }));
  // Disappearance may be told on the device's own thread, even its frame thread: the output is
  // ended on the main thread, where the engine may wait for that thread.
  notificationTokens_.push_back(center.addObserver(
      kDeviceOutputDisappearedNotification, nullptr,
      [this, alive = alive_](const NotificationCenter::Notification& notification) {
        // Taken out of the notification now; the shared pointers in the list keep the outputs
        // alive until the queued block runs.
        const VNKVideoOutputArray outputs = notification.userInfo.value(kDeviceOutputsKey).value<VNKVideoOutputArray>();
        DispatchQueue::main().async([this, alive, outputs] {
          if (alive->load()) outputsDisappeared(outputs);
        });
      }));
}

UserDefaults& DevicePlaybackController::defaults() const {
  return environment_.defaults ? *environment_.defaults : UserDefaults::standardUserDefaults();
}

NotificationCenter& DevicePlaybackController::notificationCenter() const {
  return environment_.notificationCenter ? *environment_.notificationCenter : NotificationCenter::defaultCenter();
}

// Class operations.

QList<std::shared_ptr<VNKVideoOutput>> DevicePlaybackController::availableDeviceOutputs() {
  return VNKDeviceController::sharedDeviceController()->availableOutputs();
}

// A path with an extension is only tested. Without one, png, tga and psd are tried in that order,
// and the path is rewritten to the first that exists: "/logos/station" becomes
// "/logos/station.tga" when there is no png. When nothing is found the path stays as it was.
bool DevicePlaybackController::checkIfLogoFileExistsAt(QString* path) {
  if (!path) return false;
  // Whatever follows the last dot counts as the extension, so "logo.v2" is tested as it stands.
  if (!QFileInfo(*path).suffix().isEmpty()) return QFileInfo::exists(*path);
  for (const char* extension : {"png", "tga", "psd"}) {
    const QString candidate = *path + u'.' + QLatin1String(extension);
    if (QFileInfo::exists(candidate)) {
      *path = candidate;
      return true;
    }
  }
  return false;
}

// An item mode from 0 to 3 decides by itself; another value defers to the default mode. Item -1
// with default 1 gives letterbox.
int32_t DevicePlaybackController::engineResizeModeForItemResizeMode(int32_t itemResizeMode,
                                                                   int32_t defaultItemResizeMode) {
  const auto mapped = [](int32_t mode) -> std::optional<int32_t> {
    switch (mode) {
      case 0:
        return EngineResizeModeFill;
      case 1:
        return EngineResizeModeLetterbox;
      case 2:
        return EngineResizeModePanAndScan;
      case 3:
        return EngineResizeModeNatural;
      default:
        return std::nullopt;
    }
  };
  if (const std::optional<int32_t> mode = mapped(itemResizeMode)) return *mode;
  // A default outside 0 to 3 is passed on unchanged.
  return mapped(defaultItemResizeMode).value_or(defaultItemResizeMode);
}

// Settings.

QVariantMap DevicePlaybackController::settings() const {
  // Read from the live output and engine, not from the stored map, so it reflects changes made
  // since setSettings. Without a selected output only the resize mode is given.
  QVariantMap settings;
  const std::shared_ptr<VNKVideoOutput> output = selectedOutputDevice();
  if (output && !output->name().isEmpty()) settings.insert(kPlayerSettingsNameKey, output->name());
  settings.insert(kPlayerSettingsResizeModeKey, engine_->resizeMode());
  if (output && !output->uniqueID().isEmpty()) settings.insert(kPlayerSettingsSelectedOutputUniqueIDKey, output->uniqueID());
  if (output) {
    // The values in the output's editor come first, then the output's own dictionary. When there
    // is neither, the key is left out.
    std::optional<QVariantMap> outputSettings;
    if (const VNKVideoOutputSettingsViewController* editor = output->settingsViewController())
      outputSettings = editor->settingsDictionary();
    if (!outputSettings) {
      const QVariantMap own = output->settingsDictionary();
      if (!own.isEmpty()) outputSettings = own;
    }
    if (outputSettings) settings.insert(kPlayerSettingsOutputSettingsKey, *outputSettings);
  }
  return settings;
}

void DevicePlaybackController::setSettings(const QVariantMap& settings) {
  {
    // Stored before anything is applied, and kept even when the output is not present, so that
    // outputsAppeared can restore it later.
    std::lock_guard lock(mutex_);
    currentSettings_ = settings;
  }
  // Output is ended once here and started once at the end. As the flag is then false,
  // selectOutputDevice does not restart it in between, before the output settings are applied.
  const bool restart = isOutputting_.load();
  if (restart) endOutput();
  if (settings.contains(kPlayerSettingsNameKey)) setName(settings.value(kPlayerSettingsNameKey).toString());
  if (settings.contains(kPlayerSettingsResizeModeKey))
    engine_->setResizeMode(settings.value(kPlayerSettingsResizeModeKey).toInt());
  // Without an ID the selection stays as it is. An ID that is not available clears the selection,
  // and the output settings are then not applied.
  if (settings.contains(kPlayerSettingsSelectedOutputUniqueIDKey) &&
      selectOutputDeviceWithUniqueID(settings.value(kPlayerSettingsSelectedOutputUniqueIDKey).toString()) &&
      settings.contains(kPlayerSettingsOutputSettingsKey)) {
    if (const std::shared_ptr<VNKVideoOutput> output = selectedOutputDevice())
      applyOutputSettings(*output, settings.value(kPlayerSettingsOutputSettingsKey).toMap());
  }
  if (restart) startOutput();
}

QObject* DevicePlaybackController::configurationView() const {
  return configurationViewForDeviceOutput(selectedOutputDevice());
}

QObject* DevicePlaybackController::configurationViewForDeviceOutput(const std::shared_ptr<VNKVideoOutput>& output) {
  return output ? output->settingsView() : nullptr;
}

bool DevicePlaybackController::isAcceptableLogoOverlayFileAtPath(const QString& path) {
  return VNKEngineBase::isValidOverlayLogoFileAtURL(QUrl::fromLocalFile(path));
}

void DevicePlaybackController::applyOutputSettings(VNKVideoOutput& output, const QVariantMap& outputSettings) {
  // Works on a copy, so the buffer size from the user defaults overrides the one in the settings
  // without changing the caller's map.
  QVariantMap applied = outputSettings;
  const QVariant bufferSize = defaults().objectForKey(kVideoCardBufferSizeDefault);
  if (bufferSize.isValid()) applied.insert(kVideoCardBufferSizeDefault, bufferSize);
  output.setSettingsDictionary(applied);
}

std::optional<QVariantMap> DevicePlaybackController::currentSettings() const {
  std::lock_guard lock(mutex_);
  return currentSettings_;
}

QString DevicePlaybackController::name() const {
  std::lock_guard lock(mutex_);
  return name_;
}

void DevicePlaybackController::setName(const QString& name) {
  std::lock_guard lock(mutex_);
  name_ = name;
}

bool DevicePlaybackController::areSelectedOutputSettingsDirty() const {
  const std::shared_ptr<VNKVideoOutput> output = selectedOutputDevice();
  return output && output->areSettingsDirty();
}

void DevicePlaybackController::revertSelectedOutputSettings() {
  if (const std::shared_ptr<VNKVideoOutput> output = selectedOutputDevice()) output->revertDirtySettings();
}

QString DevicePlaybackController::settingsDescription() const {
  const std::shared_ptr<VNKVideoOutput> output = selectedOutputDevice();
  return output ? output->settingsDescription() : QString();
}

bool DevicePlaybackController::selectDisplayModeWithName(const QString& name) {
  // Remembered before the output is ended, because endOutput clears the flag.
  const bool wasOutputting = isOutputting_.load();
  if (status() != EnginePlaybackStatusClosed) endOutput();
  const std::shared_ptr<VNKVideoOutput> output = selectedOutputDevice();
  if (!output) return false;
  bool matched = false;
  // The loop does not stop at a match, so among modes of the same name the last one stays
  // selected.
  for (const VNKVideoOutput::DisplayModePtr& mode : output->availableDisplayModes()) {
    if (mode && mode->name() == name) {
      output->setSelectedDisplayMode(mode);
      matched = true;
    }
  }
  // Started again only when it ran before and the mode was found.
  if (matched && wasOutputting) startOutput();
  return matched;
}

std::shared_ptr<const VNKDeviceDisplayMode> DevicePlaybackController::selectedDisplayMode() const {
  const std::shared_ptr<VNKVideoOutput> output = selectedOutputDevice();
  return output ? output->selectedDisplayMode() : nullptr;
}

QString DevicePlaybackController::selectedDisplayModeName() const {
  const std::shared_ptr<const VNKDeviceDisplayMode> mode = selectedDisplayMode();
  return mode ? mode->name() : QString();
}

void DevicePlaybackController::setResizeMode(int32_t engineResizeMode) { engine_->setResizeMode(engineResizeMode); }

int32_t DevicePlaybackController::resizeMode() const { return engine_->resizeMode(); }

bool DevicePlaybackController::supportsARGB() const {
  const std::shared_ptr<VNKVideoOutput> output = selectedOutputDevice();
  return output && output->supportsARGB();
}

bool DevicePlaybackController::supportsInternalKeying() const {
  const std::shared_ptr<VNKVideoOutput> output = selectedOutputDevice();
  return output && output->supportsInternalKeying();
}

bool DevicePlaybackController::supportsExternalKeying() const {
  const std::shared_ptr<VNKVideoOutput> output = selectedOutputDevice();
  return output && output->supportsExternalKeying();
}

int32_t DevicePlaybackController::keyingMode() const {
  const std::shared_ptr<VNKVideoOutput> output = selectedOutputDevice();
  // Zero stands for no keying, so no output reads the same as keying switched off.
  return output ? output->keyingMode() : 0;
}

uint64_t DevicePlaybackController::numberOfAudioChannels() const {
  const std::shared_ptr<VNKVideoOutput> output = selectedOutputDevice();
  return output ? output->numberOfChannels() : 0;
}

bool DevicePlaybackController::isARGB() const {
  const std::shared_ptr<VNKVideoOutput> output = selectedOutputDevice();
  return output && output->usesARGBBufferFormat();
}

// Compares the picture size only; the frame rate plays no part. Without a selected mode nothing is
// valid.
bool DevicePlaybackController::isDisplayModeValidForLiveInput(const VNKDeviceDisplayMode& mode) const {
  const std::shared_ptr<const VNKDeviceDisplayMode> selected = selectedDisplayMode();
  return selected && selected->width() == mode.width() && selected->height() == mode.height();
}

// Replaces the engine with a new one and brings it back to the stored settings. Output is ended
// first, which also clears the flag, so setSettings does not start output on the new engine.
void DevicePlaybackController::setEnableSMARTPlayout(bool enable) {
  (void)enable;
  endOutput();
  engine_->setDelegate(nullptr);
  engine_.reset();
  // The old engine can no longer report its queue, so the items it held are unlocked here.
  queuedItemsDidChange({});
  engine_ = environment_.makeEngine();
  attachEngine();
  // Selects the output again as well, which the new engine has not been told about.
  if (const std::optional<QVariantMap> settings = currentSettings()) setSettings(*settings);
}

// The engine object stays, so later calls on it still have a target, but it no longer has this
// player to report to or to ask for items.
void DevicePlaybackController::stopUsingEngine() { engine_->setDelegate(nullptr); }

void DevicePlaybackController::logMemoryUsage() {
  // The first two fields of statm are the total and the resident size, counted in pages.
  const QList<QByteArray> fields = environment_.readProcessMemory().simplified().split(' ');
  bool sizeOk = false;
  bool residentOk = false;
  const uint64_t sizePages = fields.value(0).toULongLong(&sizeOk);
  const uint64_t residentPages = fields.value(1).toULongLong(&residentOk);
  if (!sizeOk || !residentOk) return;
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  // Used to turn pages into bytes, which the shift by 20 then turns into megabytes: 25600 pages of
  // 4096 bytes are 100 MB. The fixed size applies only when the system gives none.
  const uint64_t page = pageSize > 0 ? static_cast<uint64_t>(pageSize) : 4096;
  ApplicationDelegateProtocol& application = ApplicationDelegateProtocol::applicationDelegate();
  VNKLogController::sharedLogController().logMessage(
      QStringLiteral("Resident Memory: %1 MB - Virtual Memory: %2 MB")
          .arg(application.formattedNumber((residentPages * page) >> 20), application.formattedNumber((sizePages * page) >> 20)),
      VNKLogLevelInformation, false);
}

PlaylistItem::Ptr DevicePlaybackController::itemToPlay() const {
  std::lock_guard lock(mutex_);
  // Null again as soon as nextItem has taken the request.
  return request_.pending ? request_.item : nullptr;
}

PlaylistItem::Ptr DevicePlaybackController::lastQueuedItem() const {
  std::lock_guard lock(mutex_);
  return lastQueuedItem_;
}

void DevicePlaybackController::setLastQueuedItem(const PlaylistItem::Ptr& item) {
  std::lock_guard lock(mutex_);
  lastQueuedItem_ = item;
}

// PlaybackController.

QString DevicePlaybackController::uniqueID() const {
  const std::shared_ptr<VNKVideoOutput> output = selectedOutputDevice();
  return output ? output->uniqueID() : QString();
}

QString DevicePlaybackController::playerFormatDescription() const {
  if (const std::shared_ptr<VNKVideoOutput> output = selectedOutputDevice())
    return QStringLiteral("%1 (%2)").arg(output->name(), selectedDisplayModeName());
  // With no output selected, the name saved for the first player in the defaults tells which
  // device is expected.
  const QVariantList players = defaults().arrayForKey(kNewV3PlayersDefault);
  const QString saved = players.isEmpty() ? QString() : players.first().toMap().value(kPlayerSettingsNameKey).toString();
  if (!saved.isEmpty()) return saved + QStringLiteral(" <Missing>");
  return QStringLiteral("<No Device Selected>");
}

// An empty or unknown ID passes null on, which clears the selection and returns false.
bool DevicePlaybackController::selectOutputDeviceWithUniqueID(const QString& uniqueID) {
  std::shared_ptr<VNKVideoOutput> match;
  if (!uniqueID.isEmpty()) {
    for (const std::shared_ptr<VNKVideoOutput>& output : environment_.availableOutputs()) {
      if (output && output->uniqueID() == uniqueID) {
        match = output;
        break;
      }
    }
  }
  return selectOutputDevice(match);
}

bool DevicePlaybackController::selectOutputDevice(const std::shared_ptr<VNKVideoOutput>& output) {
  const bool wasOutputting = isOutputting_.load();
  // Ended before the change, while the engine still has the output it was started with.
  if (status() != EnginePlaybackStatusClosed) endOutput();
  bool valid = false;
  if (output) {
    // Compares the objects themselves, so an output that is no longer offered is refused and
    // leaves the player without one.
    for (const std::shared_ptr<VNKVideoOutput>& offered : environment_.availableOutputs()) valid = valid || offered == output;
  }
  {
    std::lock_guard lock(mutex_);
    selectedOutput_ = valid ? output : nullptr;
  }
  // The engine gets a bare pointer; selectedOutput_ holds the reference that keeps the output
  // alive for it.
  engine_->setSelectedOutput(valid ? output.get() : nullptr);
  if (valid && wasOutputting) startOutput();
  return valid;
}

std::shared_ptr<VNKVideoOutput> DevicePlaybackController::selectedOutputDevice() const {
  std::lock_guard lock(mutex_);
  return selectedOutput_;
}

// Paused and held on the first frame count as playing, as an item is loaded in both. Held on the
// last frame does not count.
bool DevicePlaybackController::isPlaying() const {
  const int32_t current = status();
  return current == EnginePlaybackStatusPlaying || current == EnginePlaybackStatusPaused ||
         current == EnginePlaybackStatusHoldFirstFrame;
}

// Asks the engine, unlike isOutputting_, which records whether startOutput succeeded with no
// endOutput since.
bool DevicePlaybackController::isOutputting() const { return status() != EnginePlaybackStatusClosed; }

void DevicePlaybackController::setIsLocked(bool locked) {
  // Stored before the notification, so observers read the new value. The notification is sent even
  // when the value is the same.
  isLocked_.store(locked);
  notificationCenter().post(kControlsLockedValueDidChangeNotification, this);
}

// A time scale of 30000 and a frame duration of 1001 give about 29.97. Without a mode, or with
// values that would break the division, 25 is assumed.
double DevicePlaybackController::framesPerSecond() const {
  const std::shared_ptr<const VNKDeviceDisplayMode> mode = selectedDisplayMode();
  if (!mode || mode->timeScale() <= 0 || mode->frameDuration() <= 0) return 25.0;
  return static_cast<double>(mode->timeScale()) / static_cast<double>(mode->frameDuration());
}

// Any rate that is not a whole number counts: 30000/1001 does, 25 does not.
bool DevicePlaybackController::dropFrame() const {
  const double rate = framesPerSecond();
  return rate != std::floor(rate);
}

// Calling it again while output runs changes nothing and returns true. A failed start leaves the
// flag false, so a later call tries again.
bool DevicePlaybackController::startOutput() {
  if (isOutputting_.load()) return true;
  const bool started = engine_->startEngine();
  isOutputting_.store(started);
  if (!started) return false;
  const QString description = settingsDescription();
  if (!description.isEmpty()) VNKLogController::sharedLogController().logMessage(description, VNKLogLevelInformation, false);
  return true;
}

void DevicePlaybackController::endOutput() {
  // Makes repeated calls harmless and keeps the engine from being stopped when it was not started
  // here.
  if (!isOutputting_.load()) return;
  engine_->stopEngine();
  isOutputting_.store(false);
}

int32_t DevicePlaybackController::status() const {
  // The status entry of the dictionary is preferred; the engine's separate status is asked only
  // when that entry is missing.
  const std::optional<QVariantMap> dictionary = engine_->playbackStatus();
  if (dictionary && dictionary->contains(kEnginePlaybackStatusStatusKey))
    return dictionary->value(kEnginePlaybackStatusStatusKey).toInt();
  return engine_->enginePlaybackStatus();
}

bool DevicePlaybackController::hasQueuedItemFromDocument(const PlaylistDocument* document) const {
  // Held for the whole walk, since queuedItemsDidChange may replace the list from another thread.
  std::lock_guard lock(queuedItemsLock_);
  for (const PlaylistItem::Ptr& item : queuedItems_) {
    if (item->document() == document) return true;
  }
  return false;
}

void DevicePlaybackController::validateMediaFileAtPath(const QString& path, MediaInformationHandler completionHandler) {
  VNKEngineBase::loadInfoDictionaryForURL(QUrl::fromLocalFile(path), std::move(completionHandler));
}

void DevicePlaybackController::getThumbnailOfMediaFileAtPath(const QString& path, int32_t width, int32_t height,
                                                             double atTime, ThumbnailDataHandler completionHandler) {
  VNKEngineBase::thumbnailForURL(QUrl::fromLocalFile(path), width, height, atTime, false,
                                 [completionHandler](std::optional<BlockBuffer> thumbnail, int64_t) {
                                   // Stays empty when there is no thumbnail; the handler is called
                                   // either way. The bytes are copied, so the data does not depend
                                   // on the engine's block.
                                   QByteArray data;
                                   if (thumbnail && thumbnail->size() > 0)
                                     data = QByteArray(reinterpret_cast<const char*>(thumbnail->data()),
                                                       qsizetype(thumbnail->size()));
                                   if (completionHandler) completionHandler(data);
                                 });
}

double DevicePlaybackController::diskPerformanceRatio() { return engine_->diskPerformanceRatio(); }
double DevicePlaybackController::decompressionPerformanceRatio() { return engine_->decompressionPerformanceRatio(); }
double DevicePlaybackController::renderingPerformanceRatio() { return engine_->renderingPerformanceRatio(); }
double DevicePlaybackController::transferPerformanceRatio() { return engine_->transferPerformanceRatio(); }

// Gives the share of memory in use: 16000 kB in total with 4000 kB available gives 0.75. When
// either figure can't be read the result is 0.
double DevicePlaybackController::memoryPerformanceRatio() {
  const QByteArray information = environment_.readMemoryInformation();
  const double total = meminfoKilobytes(information, "MemTotal:");
  const double available = meminfoKilobytes(information, "MemAvailable:");
  if (total <= 0 || available < 0) return 0;
  // The used share: the meter rises as memory runs out.
  return std::clamp(1.0 - available / total, 0.0, 1.0);
}

// Repeated reports of the same status reach only the window; tallies and the notification need a
// change. The previous status is read first and replaced near the end, because the comparisons
// below depend on it.
void DevicePlaybackController::playbackStatusDidChange(int32_t status) {
  const int32_t last = lastPlaybackStatus_.load();
  bool pending = false;
  {
    std::lock_guard lock(mutex_);
    pending = request_.pending;
  }
  // Stopped straight after closed means that the output has come up. This starts the playback that
  // playItem left waiting for it.
  if (status == EnginePlaybackStatusStopped && last == EnginePlaybackStatusClosed && pending) engine_->startPlayback();
  if (status != last) {
    ApplicationDelegateProtocol& application = ApplicationDelegateProtocol::applicationDelegate();
    switch (status) {
      case EnginePlaybackStatusClosed:
      case EnginePlaybackStatusStopped:
      // The last frame held after an item counts as stopped for the tallies, while a cued first
      // frame counts as paused.
      case EnginePlaybackStatusHoldLastFrame:
        application.setTallyvoxToStopped();
        break;
      case EnginePlaybackStatusPaused:
      case EnginePlaybackStatusHoldFirstFrame:
        application.setTallyvoxToPaused();
        break;
      case EnginePlaybackStatusPlaying:
        application.setTallyvoxToPlaying();
        break;
      default:
        break;
    }
    notificationCenter().post(kPlayerStatusDidChangeNotification, this);
  }
  lastPlaybackStatus_.store(status);
  if (PlaybackController_Delegate* window = delegate()) window->playbackStatusDidChange(status);
}

// Follows the playing item: when its document differs from that of the current window, the
// delegate role moves to the window of the new document. An item without a document leaves the
// player without that window.
void DevicePlaybackController::itemDidChange(const std::optional<QVariantMap>& item) {
  const PlaylistItem::Ptr playlistItem =
      item ? item->value(kEngineItemPlaylistItemKey).value<PlaylistItem::Ptr>() : PlaylistItem::Ptr();
  PlaylistDocument* document = playlistItem ? playlistItem->document() : nullptr;
  if (documentOfDelegate(delegate()) != static_cast<DocumentBase*>(document))
    setDelegate(document ? document->playlistWindowController() : nullptr);
  // The delegate is read again after the switch, so the new window hears of the item.
  if (PlaybackController_Delegate* window = delegate()) window->playbackItemDidChange(playlistItem);
  logMemoryUsage();
}

void DevicePlaybackController::logMessage(const QString& message, int32_t level, bool show) {
  VNKLogController::sharedLogController().logMessage(message, level, show);
}

bool DevicePlaybackController::playItem(const PlaylistItem::Ptr& item, double atPosition, bool cue,
                                        bool holdLastFrame) {
  // A failed start returns before the request is stored, so nothing stays pending.
  if (!isOutputting_.load() && !startOutput()) return false;
  {
    std::lock_guard lock(mutex_);
    // Stored before the engine is told to move on, because nextItem reads the request from here. A
    // newer request replaces one not yet fetched.
    request_ = PlayRequest{true, item, atPosition, cue, holdLastFrame};
  }
  // Uses the status last reported rather than the engine's present one. If this says closed, the
  // report of stopped is still to come and will start the playback.
  switch (lastPlaybackStatus_.load()) {
    case EnginePlaybackStatusPlaying:
    case EnginePlaybackStatusPaused:
    case EnginePlaybackStatusHoldFirstFrame:
      // An item is on air or cued, so the engine is made to leave it instead of being started.
      engine_->forceNextItem();
      return true;
    case EnginePlaybackStatusStopped:
    case EnginePlaybackStatusHoldLastFrame:
      return engine_->startPlayback();
    case EnginePlaybackStatusClosed:
      // Playback starts once the output reports that it runs.
      return true;
    default:
      return false;
  }
}

void DevicePlaybackController::pause() {
  // In other states there is nothing running to pause; a held first frame stays held.
  if (status() == EnginePlaybackStatusPlaying) engine_->pausePlayback(true);
}

void DevicePlaybackController::resume() {
  const int32_t current = status();
  // Also releases an item that was cued on its first frame.
  if (current == EnginePlaybackStatusPaused || current == EnginePlaybackStatusHoldFirstFrame)
    engine_->pausePlayback(false);
}

void DevicePlaybackController::stop() { engine_->stopPlayback(); }

// The engine counts an item's time from its in point.
void DevicePlaybackController::goToBeginning() {
  if (currentlyPlayingItem()) setCurrentPositionInSeconds(0);
}

void DevicePlaybackController::goToEndWithOffset(double offset) {
  // The offset counts back from the end: 10 with an item of 60 seconds goes to second 50.
  if (const PlaylistItem::Ptr item = currentlyPlayingItem())
    setCurrentPositionInSeconds(item->durationInSeconds() - offset);
}

bool DevicePlaybackController::alphaKeyState() const {
  const std::shared_ptr<VNKVideoOutput> output = selectedOutputDevice();
  return output && output->keyingMode() != 0;
}

void DevicePlaybackController::setAlphaKeyState(bool state) {
  // Mode 2 when the external key is set, 1 when it is not, and 0 for off. alphaKeyState reads
  // anything but 0 as on.
  const int32_t mode = state ? (externalKey() ? 2 : 1) : 0;
  if (const std::shared_ptr<VNKVideoOutput> output = selectedOutputDevice()) output->setKeyingMode(mode, 255, nullptr);
  // Sent even when no output is selected and nothing was set.
  notificationCenter().post(kAlphaKeyValueDidChangeNotification, this);
}

// Nothing when the engine gives no status or its status has no item; the current item and position
// are both read through this.
std::optional<QVariantMap> DevicePlaybackController::engineItem() const {
  const std::optional<QVariantMap> dictionary = engine_->playbackStatus();
  if (!dictionary) return std::nullopt;
  const auto it = dictionary->constFind(kEnginePlaybackStatusItemKey);
  if (it == dictionary->constEnd()) return std::nullopt;
  return it->toMap();
}

PlaylistItem::Ptr DevicePlaybackController::currentlyPlayingItem() const {
  const std::optional<QVariantMap> item = engineItem();
  return item ? item->value(kEngineItemPlaylistItemKey).value<PlaylistItem::Ptr>() : nullptr;
}

double DevicePlaybackController::currentPositionInSeconds() const {
  const std::optional<QVariantMap> item = engineItem();
  // Zero also stands for no item, so it can't be told from an item at its start.
  return item ? item->value(kEngineItemElapsedTimeKey).toDouble() : 0.0;
}

void DevicePlaybackController::setCurrentPositionInSeconds(double seconds) {
  // Seeking leaves a playing item paused, and goToBeginning and goToEndWithOffset do so too. A
  // held first frame is not paused, because pause acts only on playing.
  if (status() != EnginePlaybackStatusPaused) pause();
  engine_->setCurrentItemTime(seconds);
}

PlaylistItem::Ptr DevicePlaybackController::nextValidItem() const {
  const PlaylistItem::Ptr last = lastQueuedItem();
  // The last queued item supplies the document, but the search starts after the item now playing.
  // The hold keeps the document for the length of the call.
  const PlaylistDocumentLink::Hold document = last ? last->holdDocument() : PlaylistDocumentLink::Hold();
  return document ? document->nextValidItemAfterItem(currentlyPlayingItem()) : nullptr;
}

PlaylistItem::Ptr DevicePlaybackController::nextCuedPlaylistItem() const {
  std::lock_guard lock(mutex_);
  return nextCuedPlaylistItem_;
}

void DevicePlaybackController::setNextCuedPlaylistItem(const PlaylistItem::Ptr& item) {
  std::lock_guard lock(mutex_);
  nextCuedPlaylistItem_ = item;
}

// Moves the role in a fixed order: the old window gives it up, the pointer changes, and the new
// window gets the present status before it takes over. The same delegate again does nothing, and
// null only detaches the old one.
void DevicePlaybackController::setDelegate(PlaybackController_Delegate* delegate) {
  PlaybackController_Delegate* old = delegate_.load();
  if (delegate == old) return;
  if (old) old->relinquishPlayerDelegate();
  delegate_.store(delegate);
  if (delegate) {
    delegate->playbackStatusDidChange(lastPlaybackStatus_.load());
    delegate->becomePlayerDelegate();
  }
}

// The engine's questions.

std::optional<QVariantMap> DevicePlaybackController::nextItem() {
  // The choice falls in this order: the requested item, the valid item after the last one queued,
  // then the cued item. When there is none, the engine gets nothing.
  PlayRequest request;
  PlaylistItem::Ptr last;
  {
    std::lock_guard lock(mutex_);
    // Taken and cleared under one lock, so a request is served once even if playItem stores
    // another at the same moment.
    request = std::exchange(request_, PlayRequest{});
    last = lastQueuedItem_;
  }
  // A request without an item goes on to the next choices, but its position, cue and hold still
  // apply to the item found.
  PlaylistItem::Ptr chosen = request.pending ? request.item : nullptr;
  // On the playback queue the documents are held: the main thread may be closing them.
  if (!chosen && last) {
    if (const PlaylistDocumentLink::Hold document = last->holdDocument())
      chosen = document->nextValidItemAfterItem(last);
  }
  if (!chosen) {
    std::lock_guard lock(mutex_);
    // Cleared as it is taken, so a cued item is played once.
    chosen = std::exchange(nextCuedPlaylistItem_, nullptr);
  }
  if (!chosen) {
    std::lock_guard lock(mutex_);
    // Forgotten so that a later call does not carry on from a list that has come to its end.
    lastQueuedItem_ = nullptr;
    return std::nullopt;
  }

  QVariantMap dictionary;
  dictionary.insert(kEngineItemPlaylistItemKey, QVariant::fromValue(chosen));
  const QString displayName = chosen->displayName();
  if (!displayName.isEmpty()) dictionary.insert(kItemDisplayNameKey, displayName);
  // The duration is passed only for stills and live clips; other items go by their URL and any in
  // and out points.
  if (chosen->isStillImage() || chosen->isLiveClip()) dictionary.insert(kItemDurationKey, chosen->durationInSeconds());
  if (chosen->isLiveClip()) {
    dictionary.insert(kItemIsLiveInputKey, true);
    // A live clip that has no source is still marked as live; only the source entry is left out.
    if (const auto* live = dynamic_cast<const LivePlaylistItem*>(chosen.get())) {
      if (VNKLiveSource::Ptr source = live->liveSource()) dictionary.insert(kItemLiveSourceKey, QVariant::fromValue(source));
    }
  } else {
    const QUrl url = chosen->mediaFileURL();
    if (!url.isEmpty()) dictionary.insert(kItemURLKey, url);
  }
  const std::shared_ptr<VNKVideoOutput> output = selectedOutputDevice();
  dictionary.insert(kItemAudioRoutingKey,
                    QVariant::fromValue<quint32>(output ? static_cast<quint32>(output->defaultKeyModeAudioSource()) : 0u));
  // Start position and cue belong to the request. An item that simply follows another starts at 0
  // and is not held.
  dictionary.insert(kItemStartPositionKey, request.pending ? request.position : 0.0);
  dictionary.insert(kItemHoldFirstFrameKey, request.pending && request.cue);
  bool hold = request.pending && request.holdLastFrame;
  // The document is asked only when the request did not already ask for the hold; either is
  // enough.
  if (!hold) {
    if (const PlaylistDocumentLink::Hold document = chosen->holdDocument())
      hold = document->shouldHoldLastFrameForItem(chosen);
  }
  if (hold) dictionary.insert(kItemEndBehaviourKey, static_cast<int32_t>(EngineItemEndBehaviourHoldLastFrame));
  if (chosen->hasInPoint()) dictionary.insert(kItemInPointKey, chosen->inPointInSeconds());
  if (chosen->hasOutPoint()) dictionary.insert(kItemOutPointKey, chosen->outPointInSeconds());
  UserDefaults& userDefaults = defaults();
  dictionary.insert(kItemResizeModeKey,
                    engineResizeModeForItemResizeMode(
                        chosen->resizeMode(), static_cast<int32_t>(userDefaults.integerForKey(kDefaultResizeModeDefault))));
  // Entries with ordinary values are left out: full volume, normal field order and a read-ahead
  // buffer that was not set.
  if (chosen->audioVolume() != 1.0) dictionary.insert(kItemOutputVolumeKey, chosen->audioVolume());
  if (chosen->reverseFieldOrder()) dictionary.insert(kItemReverseFieldOrderKey, true);
  if (userDefaults.hasStoredValue(kItemReadAheadBufferDefault))
    dictionary.insert(kItemReadAheadBufferKey, userDefaults.objectForKey(kItemReadAheadBufferDefault));

  std::lock_guard lock(mutex_);
  // Recorded last, as the point from which the next call looks for a follower.
  lastQueuedItem_ = chosen;
  return dictionary;
}

std::optional<QVariantMap> DevicePlaybackController::nextItemBecauseOfError() {
  // Read before nextItem, which replaces the last queued item with the follower.
  const PlaylistItem::Ptr failed = lastQueuedItem();
  std::optional<QVariantMap> next = nextItem();
  VNKLogController::sharedLogController().logMessage(
      QStringLiteral("Item %1 encountered an error: skipping it").arg(failed ? failed->displayName() : QString()),
      VNKLogLevelError, true);
  // The window of the failed item's document hears of it, on the main thread, also when it does
  // not follow the player yet (the player moves that role only when an item starts).
  const auto tell = [this, failed] {
    // The player's present window is the fallback for an item without a document, or whose
    // document has no window.
    PlaybackController_Delegate* window = delegate();
    if (PlaylistDocument* document = failed ? failed->document() : nullptr) {
      if (PlaylistWindowControllerProtocol* own = document->playlistWindowController()) window = own;
    }
    if (window) window->errorOnItem(failed);
  };
  // Told at once on the main thread. From another thread it is queued, and the engine gets its
  // next item without waiting for the window.
  if (onMainThread())
    tell();
  else
    DispatchQueue::main().async([alive = alive_, tell] {
      if (alive->load()) tell();
    });
  return next;
}

// Keeps the lock marks of playlist items in step with the engine's queue. An entry that carries no
// playlist item is skipped.
void DevicePlaybackController::queuedItemsDidChange(const QList<QVariantMap>& items) {
  std::vector<PlaylistItem::Ptr> queued;
  for (const QVariantMap& item : items) {
    if (PlaylistItem::Ptr playlistItem = item.value(kEngineItemPlaylistItemKey).value<PlaylistItem::Ptr>())
      queued.push_back(std::move(playlistItem));
  }
  std::vector<PlaylistItem::Ptr> previous;
  {
    std::lock_guard lock(queuedItemsLock_);
    previous = std::exchange(queuedItems_, queued);
  }
  // The items' observers run outside the lock: they may ask what is queued.
  for (const PlaylistItem::Ptr& item : previous) item->setIsLocked(false);
  // Locked after the previous ones were unlocked, so an item in both lists ends up locked.
  for (const PlaylistItem::Ptr& item : queued) item->setIsLocked(true);
}

// Outputs coming and going.

void DevicePlaybackController::outputsAppeared(const QList<std::shared_ptr<VNKVideoOutput>>& outputs) {
  // The player's own saved output, so that each player gets its own device back.
  const std::optional<QVariantMap> settings = currentSettings();
  // Empty when there are no settings or no saved output; then only the player's description is
  // refreshed.
  const QString savedID = settings ? settings->value(kPlayerSettingsSelectedOutputUniqueIDKey).toString() : QString();
  ApplicationDelegateProtocol& application = ApplicationDelegateProtocol::applicationDelegate();
  if (!savedID.isEmpty()) {
    for (const std::shared_ptr<VNKVideoOutput>& output : outputs) {
      if (!output || output->uniqueID() != savedID) continue;
      // Applied before the selection, so the output is already configured when the engine receives
      // it.
      if (settings->contains(kPlayerSettingsOutputSettingsKey))
        applyOutputSettings(*output, settings->value(kPlayerSettingsOutputSettingsKey).toMap());
      selectOutputDevice(output);
      // Output that ended when the device went away is not started by the selection, so the
      // application is told and can decide.
      application.selectedOutputDeviceDidAppear();
      break;
    }
  }
  application.updateVideoPlayerDescription();
}

// Clears the selection when the player's own output is among those gone, and warns the operator.
// The stored settings keep its ID, which lets outputsAppeared find it again.
void DevicePlaybackController::outputsDisappeared(const QList<std::shared_ptr<VNKVideoOutput>>& outputs) {
  const std::shared_ptr<VNKVideoOutput> selected = selectedOutputDevice();
  if (selected) {
    for (const std::shared_ptr<VNKVideoOutput>& output : outputs) {
      // Compared by ID rather than by object, so another object for the same device matches too.
      if (!output || output->uniqueID() != selected->uniqueID()) continue;
      // Ends the output if the engine is not closed, then takes it away from the engine.
      selectOutputDevice(nullptr);
      VNKLogController::sharedLogController().logMessage(
          QStringLiteral("Error: The selected device %1 (%2) can not be found. Re-connect it or select a new one in the "
                         "playback preferences.")
              .arg(output->name(), output->uniqueID()),
          VNKLogLevelWarning, true);
      break;
    }
  }
  ApplicationDelegateProtocol::applicationDelegate().updateVideoPlayerDescription();
}
