/*
 * Finds device plug-ins in a folder, loads them and keeps merged lists of the inputs and outputs
 * their devices offer. Each loaded controller gets this host as its delegate and is searched for
 * cards; its devices then pass through deviceAppeared, which places their entries and queues an
 * announcement for the main queue. listsMutex_ guards the controllers, the devices and both lists,
 * and announcements are queued while it is held. The shared host is made once and let go in quit,
 * when the application terminates.
 */
#include "VNKDeviceController.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <utility>

#include "CaldraneResources.h"
#include "DispatchQueue.h"
#include "VNKLogController.h"
#include "VNKPluginInterface.h"
#include "VNKVideoOutput.h"

namespace {

// The two keys name the changed list in valueChanged.
const QString kAvailableInputsKey = QStringLiteral("availableInputs");
const QString kAvailableOutputsKey = QStringLiteral("availableOutputs");
const QString kLegacyMarker = QStringLiteral("Legacy");

// State behind the shared host. Its mutex covers making the host, letting it go and choosing the
// folder, but not the loading of plug-ins.
struct SharedHost {
  std::mutex mutex;
  std::shared_ptr<VNKDeviceController> host;
  // Stays true after quit has cleared the host, so a late caller gets null instead of a second
  // host that loads every plug-in again.
  bool made = false;
  // Empty means the plugins folder beside the application.
  QString plugInsFolderPath;
};

SharedHost& sharedHost() {
  // Allocated and not destroyed, so code that runs during static destruction can still lock the
  // mutex.
  static SharedHost* state = new SharedHost;  // lives for the process
  return *state;
}

// Where the entries of `added` land when they join `list` and the whole is sorted by name (plain
// text comparison, stable): ascending positions in the resulting list.
template <typename T>
QList<int> sortedPositions(const QList<std::shared_ptr<T>>& list, const QList<std::shared_ptr<T>>& added) {
  // Only names are sorted, since just the positions are wanted. With A and C listed and B and D
  // joining, the order is A, B, C, D and the result is 1 and 3.
  struct Entry {
    QString name;
    bool isNew;
  };
  std::vector<Entry> combined;
  combined.reserve(size_t(list.size() + added.size()));
  // Old entries go in first. The sort is stable, so a new entry lands behind an old one of the
  // same name.
  for (const auto& entry : list) combined.push_back({entry->name(), false});
  for (const auto& entry : added) combined.push_back({entry->name(), true});
  std::stable_sort(combined.begin(), combined.end(),
                   [](const Entry& a, const Entry& b) { return QString::compare(a.name, b.name) < 0; });
  QList<int> positions;
  for (size_t i = 0; i < combined.size(); ++i) {
    if (combined[i].isNew) positions.append(int(i));
  }
  return positions;
}

// `added`, in its own order, placed at `positions` of the result; the old entries fill the rest.
template <typename T>
void insertAtPositions(QList<std::shared_ptr<T>>& list, const QList<std::shared_ptr<T>>& added,
                       const QList<int>& positions) {
  // Needs one ascending position for each added entry. With A and C, added B and D and positions 1
  // and 3, the loop takes A, B, C, D in turn.
  QList<std::shared_ptr<T>> result;
  result.reserve(list.size() + added.size());
  qsizetype nextOld = 0;
  qsizetype nextAdded = 0;
  for (qsizetype i = 0; i < list.size() + added.size(); ++i) {
    if (nextAdded < positions.size() && positions[nextAdded] == i) {
      result.append(added[nextAdded++]);
    } else {
      result.append(list[nextOld++]);
    }
  }
  list = std::move(result);
}

// Ascending positions of the entries of `list` that are among `removed` (by identity).
template <typename T>
QList<int> positionsOf(const QList<std::shared_ptr<T>>& list, const QList<std::shared_ptr<T>>& removed) {
  QList<int> positions;
  for (qsizetype i = 0; i < list.size(); ++i) {
    if (removed.contains(list[i])) positions.append(int(i));
  }
  return positions;
}

// Works from the back so that earlier positions stay valid. Removing 1 and 3 from A, B, C, D takes
// D and then B; from the front, position 3 would no longer exist after the first removal.
template <typename T>
void removeAtPositions(QList<std::shared_ptr<T>>& list, const QList<int>& positions) {
  for (auto it = positions.crbegin(); it != positions.crend(); ++it) list.removeAt(*it);
}

// Returns the first entry that matches, so with duplicate names the earlier one wins. Null entries
// are skipped, and null is returned if nothing matches.
template <typename List, typename Match>
typename List::value_type firstMatching(const List& list, Match match) {
  for (const auto& entry : list) {
    if (entry && match(*entry)) return entry;
  }
  return nullptr;
}

void logToTechnicalLog(const QString& message, int level, bool show) {
  VNKLogController::sharedLogController().logMessage(message, level, show);
}

}  // namespace

// Lets main-queue deliveries outlive the host without reaching it.
struct VNKDeviceController::Delivery {
  // Atomic because the destructor may clear it on one thread while a delivery reads it on the main
  // queue.
  std::atomic<VNKDeviceController*> host;
};

// One list change, held by value so that it can be delivered after the lock is gone. Insertion
// indexes refer to the list after the change, removal indexes to the list before it.
struct VNKDeviceController::Announcement {
  QString key;
  Change change;
  QList<int> indexes;
  QString notificationName;
  QVariantMap userInfo;
};

// Makes the host on the first call and returns null once quit has let it go. The folder is read at
// that first call, so setting it later does not load anything.
std::shared_ptr<VNKDeviceController> VNKDeviceController::sharedDeviceController() {
  SharedHost& state = sharedHost();
  std::unique_lock lock(state.mutex);
  if (state.made) return state.host;
  state.made = true;
  auto host = std::make_shared<VNKDeviceController>();
  state.host = host;
  const QString folder = state.plugInsFolderPath.isEmpty()
                             ? QCoreApplication::applicationDirPath() + QStringLiteral("/plugins")
                             : state.plugInsFolderPath;
  // Released before loading, because code reached from a plug-in may ask for the shared host or
  // the folder, and both take this mutex. Another thread calling meanwhile gets the host before
  // its lists are filled.
  lock.unlock();
  host->observeApplicationTermination();
  host->loadPluginsFromBundle(folder);
  return host;
}

QString VNKDeviceController::plugInsFolderPath() {
  SharedHost& state = sharedHost();
  std::lock_guard lock(state.mutex);
  if (!state.plugInsFolderPath.isEmpty()) return state.plugInsFolderPath;
  return QCoreApplication::applicationDirPath() + QStringLiteral("/plugins");
}

void VNKDeviceController::setPlugInsFolderPath(const QString& path) {
  SharedHost& state = sharedHost();
  std::lock_guard lock(state.mutex);
  state.plugInsFolderPath = path;
}

VNKDeviceController::VNKDeviceController() : delivery_(std::make_shared<Delivery>()) { delivery_->host.store(this); }

VNKDeviceController::~VNKDeviceController() {
  // Cleared first, so announcements still waiting in the main queue find no host and do nothing.
  delivery_->host.store(nullptr);
  if (terminationObserver_) NotificationCenter::defaultCenter().removeObserver(terminationObserver_);
  // The controllers may live on with other owners and must not report to a host that is gone.
  for (const DeviceControllerPtr& controller : deviceControllers()) controller->setDelegate(nullptr);
}

std::vector<VNKDeviceController::DeviceControllerPtr> VNKDeviceController::deviceControllers() const {
  std::lock_guard lock(listsMutex_);
  return deviceControllers_;
}

// Replaces the controllers and then searches each one for devices. The search runs without
// listsMutex_, since deviceAppeared takes it. The parameter is a separate copy, so the loop is
// unaffected if the member list changes meanwhile.
void VNKDeviceController::setDeviceControllers(std::vector<DeviceControllerPtr> deviceControllers) {
  {
    std::lock_guard lock(listsMutex_);
    devices_.clear();
    deviceControllers_ = deviceControllers;
  }
  for (const DeviceControllerPtr& controller : deviceControllers) {
    if (!controller) continue;
    controller->searchCards();
    // A device that its controller already reported during the search is not added twice, because
    // deviceAppeared ignores devices it knows.
    for (const DevicePtr& device : controller->devices()) deviceAppeared(device);
  }
}

std::vector<VNKDeviceController::DevicePtr> VNKDeviceController::devices() const {
  std::lock_guard lock(listsMutex_);
  return devices_;
}

// Copies of their own, not shares of the lists' storage, which later changes would write to.
VNKDeviceInputArray VNKDeviceController::availableInputs() const {
  std::lock_guard lock(listsMutex_);
  return VNKDeviceInputArray(availableInputs_.cbegin(), availableInputs_.cend());
}

VNKVideoOutputArray VNKDeviceController::availableOutputs() const {
  std::lock_guard lock(listsMutex_);
  return VNKVideoOutputArray(availableOutputs_.cbegin(), availableOutputs_.cend());
}

QStringList VNKDeviceController::inputNames() const {
  QStringList names;
  for (const auto& input : availableInputs()) names.append(input->name());
  return names;
}

QStringList VNKDeviceController::outputNames() const {
  QStringList names;
  for (const auto& output : availableOutputs()) names.append(output->name());
  return names;
}

// Searches a copy of the list, so the lock is not held while names are compared. The result shares
// ownership and stays valid after its device disappears from the list.
std::shared_ptr<VNKDeviceInput> VNKDeviceController::inputWithName(const QString& name) const {
  return firstMatching(availableInputs(), [&](const VNKDeviceInput& input) { return input.name() == name; });
}

std::shared_ptr<VNKDeviceInput> VNKDeviceController::inputWithUniqueID(const QString& uniqueID) const {
  return firstMatching(availableInputs(), [&](const VNKDeviceInput& input) { return input.uniqueID() == uniqueID; });
}

std::shared_ptr<VNKVideoOutput> VNKDeviceController::outputWithName(const QString& name) const {
  return firstMatching(availableOutputs(), [&](const VNKVideoOutput& output) { return output.name() == name; });
}

std::shared_ptr<VNKVideoOutput> VNKDeviceController::outputWithUniqueID(const QString& uniqueID) const {
  return firstMatching(availableOutputs(), [&](const VNKVideoOutput& output) { return output.uniqueID() == uniqueID; });
}

// The work belongs to one particular plug-in, found by its class name. If that plug-in was not
// loaded, the result is null.
std::shared_ptr<VNKVideoOutput> VNKDeviceController::createVirtualOutputWithName(const QString& name,
                                                                                 const QString& uniqueID, bool hidden) {
  for (const DeviceControllerPtr& controller : deviceControllers()) {
    if (controller && controller->principalClassName() == QStringLiteral("VNKAppStreamingServerController")) {
      return controller->createVirtualOutputWithName(name, uniqueID, hidden);
    }
  }
  return nullptr;
}

std::shared_ptr<VNKVideoOutput> VNKDeviceController::createNDIOutput() {
  for (const DeviceControllerPtr& controller : deviceControllers()) {
    if (controller && controller->principalClassName() == QStringLiteral("VNKNDIDeviceController")) {
      return controller->createNDIOutputWithName(QStringLiteral("Test"), QStringLiteral("Test"));
    }
  }
  return nullptr;
}

// An empty name means that the type has no logo, and deviceLogoImageForDeviceType turns it into a
// null image.
QString VNKDeviceController::deviceLogoImageNameForDeviceType(int32_t deviceType) {
  switch (deviceType) {
    case VNKDeviceTypeAJA:
      return QStringLiteral("Source_AJA");
    case VNKDeviceTypeDeckLink:
      return QStringLiteral("Source_DeckLink");
    case VNKDeviceTypeDeltacast:
      return QStringLiteral("Source_Deltacast");
    case VNKDeviceTypeKLDV:
    case VNKDeviceTypeKLDVToo:
      return QStringLiteral("Source_KLDV");
    case VNKDeviceTypeKLDN:
      return QStringLiteral("Source_KLDN");
    case VNKDeviceTypeKLDCGS:
      return QStringLiteral("Source_KLDCGS");
    case VNKDeviceTypeKLDCG:
      return QStringLiteral("Source_KLDCG");
    default:
      return {};
  }
}

QImage VNKDeviceController::deviceLogoImageForDeviceType(int32_t deviceType) {
  const QString name = deviceLogoImageNameForDeviceType(deviceType);
  if (name.isEmpty()) return {};
  // A static local is initialized once, even with several threads calling, so the resources are
  // registered before the first image is read and not again afterwards.
  static const bool resourcesReady = (initCaldraneResources(), true);
  (void)resourcesReady;
  return QImage(QStringLiteral(":/images/%1.png").arg(name));
}

// Tries each entry of the folder and leaves it to loadPluginAtPath to reject what is not a
// plug-in. A missing folder gives an empty list, and the host then simply has no controllers.
void VNKDeviceController::loadPluginsFromBundle(const QString& plugInsFolderPath) {
  const QDir folder(plugInsFolderPath);
  // Listing order is the file system's; name order makes loading repeatable.
  QStringList entries =
      folder.exists()
          ? folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::NoSort)
          : QStringList();
  std::sort(entries.begin(), entries.end(),
            [](const QString& a, const QString& b) { return QString::compare(a, b) < 0; });

  std::vector<DeviceControllerPtr> kept;
  for (const QString& entry : entries) {
    // Legacy variants are not loaded on their own. loadPluginAtPath turns to one only when the
    // driver is too old for the regular plug-in, so both are not active for the same hardware.
    if (entry.contains(kLegacyMarker)) continue;
    DeviceControllerPtr instance;
    if (loadPluginAtPath(folder.filePath(entry), &instance)) {
      // Set before setDeviceControllers starts the search, so that what a controller reports
      // during it reaches this host.
      instance->setDelegate(this);
      kept.push_back(std::move(instance));
    }
  }
  setDeviceControllers(std::move(kept));
}

// Returns true only with a working controller whose driver is recent enough. The checks go from
// cheap to costly: the library opens, both symbols exist, the interface version matches, the
// factory delivers an object, the driver is up to date.
bool VNKDeviceController::loadPluginAtPath(const QString& path, DeviceControllerPtr* pluginPrincipalClassInstance) {
  const QByteArray nativePath = QFile::encodeName(path);
  // RTLD_NOW makes a library with unresolved functions fail here rather than at some later call,
  // and RTLD_LOCAL keeps its symbols from being used to resolve those of other plug-ins.
  void* handle = dlopen(nativePath.constData(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // Fetched right away, because a later dl call would replace the message.
    const char* reason = dlerror();
    logToTechnicalLog(QStringLiteral("Skipped %1: not a device plug-in (%2)")
                          .arg(path, reason ? QString::fromLocal8Bit(reason) : QString()),
                      VNKLogLevelDetail, false);
    return false;
  }
  // The version symbol is data, so it can be read without calling into the plug-in.
  const auto* version = static_cast<const int32_t*>(dlsym(handle, VNK_PLUGIN_INTERFACE_VERSION_SYMBOL));
  const auto factory = reinterpret_cast<VNKPluginFactory>(dlsym(handle, VNK_PLUGIN_FACTORY_SYMBOL));
  if (!version || !factory) {
    logToTechnicalLog(QStringLiteral("Skipped %1: not a device plug-in (no entry point)").arg(path), VNKLogLevelDetail,
                      false);
    dlclose(handle);
    return false;
  }
  // Must match exactly and be tested before the factory is called: an object built against another
  // interface could have a different layout of virtual methods.
  if (*version != kVNKPluginInterfaceVersion) {
    logToTechnicalLog(QStringLiteral("Skipped %1: plug-in interface version %2, expected %3")
                          .arg(path)
                          .arg(*version)
                          .arg(kVNKPluginInterfaceVersion),
                      VNKLogLevelDetail, false);
    dlclose(handle);
    return false;
  }
  // From here on the plug-in's code has run; it stays loaded.
  DeviceControllerPtr instance(factory());
  if (!instance) return false;

  if (instance->driverIsUpToDate()) {
    logToTechnicalLog(
        QStringLiteral("Plugin %1 (v.%2) loaded").arg(instance->pluginName(), instance->pluginVersionString()),
        VNKLogLevelInformation, false);
    if (pluginPrincipalClassInstance) *pluginPrincipalClassInstance = std::move(instance);
    return true;
  }

  // Built while the instance still exists, since it needs the plug-in's name. It is logged only if
  // no legacy variant can take over.
  const QString message =
      QStringLiteral("Error: %1's driver is too old. Please update to a newer version.").arg(instance->pluginName());
  // The rejected controller is destroyed before its variant is loaded, so the two do not exist
  // side by side.
  instance.reset();
  const QFileInfo info(path);
  // Foo.so leads to Foo Legacy.so in the same folder. If that variant's driver check fails too,
  // the nested call looks for Foo Legacy Legacy.so, and the chain ends at the first name that does
  // not exist.
  QString twinName = info.completeBaseName() + QStringLiteral(" Legacy");
  if (!info.suffix().isEmpty()) twinName += QLatin1Char('.') + info.suffix();
  const QString twinPath = info.dir().filePath(twinName);
  if (QFileInfo::exists(twinPath) && loadPluginAtPath(twinPath, pluginPrincipalClassInstance)) return true;
  logToTechnicalLog(message, VNKLogLevelError, true);
  return false;
}

// May be called several times for the same device; only the first call has an effect. The lists
// are changed and the announcements queued under one lock, so no reader sees a device whose
// entries are still missing.
void VNKDeviceController::deviceAppeared(const DevicePtr& device) {
  if (!device) return;
  std::lock_guard lock(listsMutex_);
  if (std::find(devices_.begin(), devices_.end(), device) != devices_.end()) return;
  devices_.push_back(device);

  const VNKDeviceInputArray inputs = device->inputs();
  if (!inputs.isEmpty()) {
    const QList<int> positions = sortedPositions(availableInputs_, inputs);
    insertAtPositions(availableInputs_, inputs, positions);
    post({kAvailableInputsKey, Change::Insertion, positions, kDeviceInputAppearedNotification,
          QVariantMap{{kDeviceInputsKey, QVariant::fromValue(inputs)}}});
  }
  const VNKVideoOutputArray outputs = device->outputs();
  if (!outputs.isEmpty()) {
    const QList<int> positions = sortedPositions(availableOutputs_, outputs);
    insertAtPositions(availableOutputs_, outputs, positions);
    post({kAvailableOutputsKey, Change::Insertion, positions, kDeviceOutputAppearedNotification,
          QVariantMap{{kDeviceOutputsKey, QVariant::fromValue(outputs)}}});
  }
}

// Undoes deviceAppeared. Entries are found by identity, so the device has to return the same input
// and output objects as when it appeared. If none of them is listed, nothing is announced.
void VNKDeviceController::deviceDisappeared(const DevicePtr& device) {
  if (!device) return;
  std::lock_guard lock(listsMutex_);
  const VNKDeviceInputArray inputs = device->inputs();
  if (!inputs.isEmpty()) {
    const QList<int> positions = positionsOf(availableInputs_, inputs);
    if (!positions.isEmpty()) {
      removeAtPositions(availableInputs_, positions);
      post({kAvailableInputsKey, Change::Removal, positions, kDeviceInputDisappearedNotification,
            QVariantMap{{kDeviceInputsKey, QVariant::fromValue(inputs)}}});
    }
  }
  const VNKVideoOutputArray outputs = device->outputs();
  if (!outputs.isEmpty()) {
    const QList<int> positions = positionsOf(availableOutputs_, outputs);
    if (!positions.isEmpty()) {
      removeAtPositions(availableOutputs_, positions);
      post({kAvailableOutputsKey, Change::Removal, positions, kDeviceOutputDisappearedNotification,
            QVariantMap{{kDeviceOutputsKey, QVariant::fromValue(outputs)}}});
    }
  }
  devices_.erase(std::remove(devices_.begin(), devices_.end(), device), devices_.end());
}

void VNKDeviceController::logMessage(const QString& message, int32_t level, bool show) {
  logToTechnicalLog(message, level, show);
}

// Called with the lists locked, so the main queue receives the changes in the order they were made.
void VNKDeviceController::post(Announcement announcement) {
  // The block shares the Delivery instead of holding the host, so a waiting announcement does not
  // keep the host alive. By the time it runs the lists may have changed again, so receivers should
  // rely on the indexes it carries.
  DispatchQueue::main().async([delivery = delivery_, announcement = std::move(announcement)] {
    VNKDeviceController* host = delivery->host.load();
    if (!host) return;
    emit host->valueChanged(announcement.key, announcement.change, announcement.indexes);
    NotificationCenter::defaultCenter().post(announcement.notificationName, host, announcement.userInfo);
  });
}

void VNKDeviceController::observeApplicationTermination() {
  // A second call would otherwise register a second observer and lose the token needed to remove
  // the first.
  if (terminationObserver_) return;
  terminationObserver_ = NotificationCenter::defaultCenter().addObserver(
      kApplicationWillTerminateNotification, QCoreApplication::instance(),
      [this](const NotificationCenter::Notification&) { quit(); });
}

// Gives up the shared reference and has everything released in a later step of the main queue.
// Removing the observer first keeps the termination notice from starting this again.
void VNKDeviceController::quit() {
  if (terminationObserver_) {
    NotificationCenter::defaultCenter().removeObserver(terminationObserver_);
    terminationObserver_ = 0;
  }
  std::shared_ptr<VNKDeviceController> self;
  {
    SharedHost& state = sharedHost();
    std::lock_guard lock(state.mutex);
    // Only the shared host clears the shared slot. Any other instance leaves it alone and is kept
    // alive through its own shared owner, if it has one.
    if (state.host.get() == this) self = std::exchange(state.host, nullptr);
  }
  if (!self) self = weak_from_this().lock();
  // No shared owner exists, so nothing could keep the object alive until a later step; the release
  // happens at once.
  if (!self) {
    releaseEverything();
    return;
  }
  // Observers of the same notification that come after this one run before the release.
  DispatchQueue::main().async([self] { self->releaseEverything(); });
}

void VNKDeviceController::releaseEverything() {
  // Locals are destroyed in reverse order, so the outputs, inputs and devices go before the
  // controllers they came from.
  std::vector<DeviceControllerPtr> controllers;
  std::vector<DevicePtr> devices;
  VNKDeviceInputArray inputs;
  VNKVideoOutputArray outputs;
  {
    std::lock_guard lock(listsMutex_);
    // Swapping empties the members while the lock is held only briefly. Destructors that run at
    // the end of the method may then call back into this host without meeting a held lock.
    controllers.swap(deviceControllers_);
    devices.swap(devices_);
    inputs.swap(availableInputs_);
    outputs.swap(availableOutputs_);
  }
  // Delegates are cleared before the references go, so a controller that is shutting down no
  // longer reports to this host.
  for (const DeviceControllerPtr& controller : controllers) {
    if (controller) controller->setDelegate(nullptr);
  }
  // The references go here, outside the lock; shared entries live on with their other owners.
}
