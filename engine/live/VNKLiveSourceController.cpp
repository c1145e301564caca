/*
 * Keeps a list of live sources behind a mutex and ties each source to the device input whose name
 * it stores. Lookups and the notification handlers work on a copy from snapshot(), so they call
 * into the sources without holding the list's lock. Changes to the list are made under the lock
 * and announced with liveSourcesChanged after it is released. Construction registers the two input
 * observers and then loads the stored sources; the destructor takes the observers out again, since
 * their callbacks hold a plain pointer to the controller.
 */
#include "VNKLiveSourceController.h"

#include <QVariantList>

#include <atomic>

#include "UserDefaults.h"
#include "VNKDeviceController.h"

namespace {

// A notification without the key, or with a value of another type, yields an empty array, so the
// handlers' loops simply do nothing.
VNKDeviceInputArray inputsOf(const NotificationCenter::Notification& notification) {
  return notification.userInfo.value(kDeviceInputsKey).value<VNKDeviceInputArray>();
}

}  // namespace

namespace {

// A function-local static is built on first use, so it is ready even for callers that run during
// static initialisation.
std::atomic<VNKLiveSourceController*>& replacement() {
  static std::atomic<VNKLiveSourceController*> controller{nullptr};
  return controller;
}

}  // namespace

VNKLiveSourceController& VNKLiveSourceController::sharedLiveSourceController() {
  // Checked before the static below, so a replacement set early enough keeps the built-in
  // controller from being made, with its observers and its load from the defaults.
  if (VNKLiveSourceController* const replaced = replacement().load()) return *replaced;
  // Never deleted, so its destructor does not run at exit and late callers still find a live
  // object.
  static VNKLiveSourceController* const controller = new VNKLiveSourceController();
  return *controller;
}

void VNKLiveSourceController::setSharedLiveSourceController(VNKLiveSourceController* controller) {
  replacement().store(controller);
}

VNKLiveSourceController::VNKLiveSourceController() : VNKLiveSourceController(Environment{}) {}

VNKLiveSourceController::VNKLiveSourceController(Environment environment) : environment_(std::move(environment)) {
  // Must be filled in before loadLiveSourcesFromPrefs below, which calls it for each stored
  // source; calling an empty std::function throws.
  if (!environment_.inputWithName) {
    environment_.inputWithName = [](const QString& name) { return VNKDeviceController::sharedDeviceController()->inputWithName(name); };
  }
  NotificationCenter& center = notificationCenter();
  appearedObserver_ = center.addObserver(kDeviceInputAppearedNotification, nullptr,
                                         [this](const NotificationCenter::Notification& notification) {
                                           deviceInputAppeared(notification);
                                         });
  disappearedObserver_ = center.addObserver(kDeviceInputDisappearedNotification, nullptr,
                                            [this](const NotificationCenter::Notification& notification) {
                                              deviceInputDisappeared(notification);
                                            });
  loadLiveSourcesFromPrefs();
}

VNKLiveSourceController::~VNKLiveSourceController() {
  NotificationCenter& center = notificationCenter();
  center.removeObserver(appearedObserver_);
  center.removeObserver(disappearedObserver_);
}

UserDefaults& VNKLiveSourceController::defaults() const {
  return environment_.defaults ? *environment_.defaults : UserDefaults::standardUserDefaults();
}

NotificationCenter& VNKLiveSourceController::notificationCenter() const {
  return environment_.notificationCenter ? *environment_.notificationCenter : NotificationCenter::defaultCenter();
}

// The list is implicitly shared, so the copy is cheap and the lock is held only briefly. Callers
// may iterate over the copy while another thread changes the list.
VNKLiveSourceController::Sources VNKLiveSourceController::snapshot() const {
  std::lock_guard lock(listMutex_);
  return liveSources_;
}

VNKLiveSourceController::Sources VNKLiveSourceController::liveSources() const { return snapshot(); }

void VNKLiveSourceController::setLiveSources(const Sources& sources) {
  Sources old;
  {
    std::lock_guard lock(listMutex_);
    old = std::exchange(liveSources_, sources);
  }
  // Emitted after the lock is gone: a directly connected slot that calls liveSources() would
  // otherwise lock the same non-recursive mutex twice.
  emit liveSourcesChanged(Change::Setting, old, sources);
}

void VNKLiveSourceController::insertLiveSources(const Sources& sources, const IndexSet& indexes) {
  Sources inserted;
  {
    std::lock_guard lock(listMutex_);
    qsizetype next = 0;
    // Each index is a position in the list as it stands after the earlier insertions. With [A, B],
    // sources [X, Y] and indexes {1, 3}, X gives [A, X, B], and 3 is then a valid end position,
    // giving [A, X, B, Y]. An index beyond the end, or running out of sources, ends the loop, and
    // only what went in is announced.
    for (const size_t index : indexes) {
      if (next >= sources.size() || index > size_t(liveSources_.size())) break;
      liveSources_.insert(qsizetype(index), sources[next]);
      inserted.append(sources[next++]);
    }
  }
  if (!inserted.isEmpty()) emit liveSourcesChanged(Change::Insertion, {}, inserted);
}

void VNKLiveSourceController::removeLiveSourcesAtIndexes(const IndexSet& indexes) {
  Sources removed;
  {
    std::lock_guard lock(listMutex_);
    for (const size_t index : indexes) {
      // Indexes past the end are skipped. The sources are only collected here and stay listed
      // until they have been disabled.
      if (index < size_t(liveSources_.size())) removed.append(liveSources_[qsizetype(index)]);
    }
  }
  // Disabling stops the capture; the sources' own locks are never taken under the list's.
  for (const VNKLiveSource::Ptr& source : removed) source->setEnabled(false);
  {
    std::lock_guard lock(listMutex_);
    // Removed by identity and not by index, because the list may have changed while the lock was
    // released for disabling.
    for (const VNKLiveSource::Ptr& source : removed) liveSources_.removeOne(source);
  }
  if (!removed.isEmpty()) emit liveSourcesChanged(Change::Removal, removed, {});
}

VNKLiveSource::Ptr VNKLiveSourceController::sourceWithName(const QString& name) const {
  for (const VNKLiveSource::Ptr& source : snapshot()) {
    if (source->displayName() == name) return source;
  }
  return nullptr;
}

VNKLiveSource::Ptr VNKLiveSourceController::firstEnabledSourceWithInputUniqueID(
    const QString& uniqueID, const VNKLiveSource::Ptr& ignoringLiveSource) const {
  for (const VNKLiveSource::Ptr& source : snapshot()) {
    // A null ignoringLiveSource differs from each listed source, so then none is passed over.
    if (source != ignoringLiveSource && source->inputUniqueID() == uniqueID && source->isEnabled()) return source;
  }
  return nullptr;
}

VNKLiveSourceController::Sources VNKLiveSourceController::sourcesWithInputUniqueID(const QString& uniqueID) const {
  Sources found;
  for (const VNKLiveSource::Ptr& source : snapshot()) {
    if (source->inputUniqueID() == uniqueID) found.append(source);
  }
  return found;
}

void VNKLiveSourceController::loadLiveSourcesFromPrefs() {
  const QVariant stored = defaults().objectForKey(kLiveSourcesDefault);
  // With nothing stored the current list is left as it is and no signal is sent.
  if (!stored.isValid()) return;
  Sources loaded;
  for (const QVariant& entry : stored.toList()) {
    const VNKLiveSource::Ptr source = VNKLiveSource::createWithDictionary(entry.toMap());
    // The input is looked up by the name the source stored. A device that turns up later is bound
    // by deviceInputAppeared, which compares the same name.
    source->setInput(environment_.inputWithName(source->inputDisplayName()), true);
    loaded.append(source);
  }
  if (loaded.isEmpty()) return;
  // Appends: the range starts at the present size, so with 2 sources listed and 3 loaded the
  // indexes are 2, 3 and 4.
  insertLiveSources(loaded, indexSetWithIndexesInRange(size_t(snapshot().size()), size_t(loaded.size())));
}

void VNKLiveSourceController::saveLiveSourcesToPrefs() {
  QVariantList stored;
  for (const VNKLiveSource::Ptr& source : snapshot()) stored.append(source->dictionaryRepresentation());
  UserDefaults& userDefaults = defaults();
  userDefaults.setObject(kLiveSourcesDefault, stored);
  // Written out before the notification goes, so an observer that reads the defaults in response
  // finds the new list.
  userDefaults.synchronize();
  notificationCenter().post(kLiveSourcesDidChangeNotification);
}

void VNKLiveSourceController::deviceInputAppeared(const NotificationCenter::Notification& notification) {
  const Sources sources = snapshot();
  for (const std::shared_ptr<VNKDeviceInput>& input : inputsOf(notification)) {
    if (!input) continue;
    const QString name = input->name();
    for (const VNKLiveSource::Ptr& source : sources) {
      // The inner loop does not stop at the first match: several sources may name the same input,
      // and each of them is bound to it.
      if (source->inputDisplayName() == name) source->setInput(input, true);
    }
  }
}

void VNKLiveSourceController::deviceInputDisappeared(const NotificationCenter::Notification& notification) {
  const Sources sources = snapshot();
  for (const std::shared_ptr<VNKDeviceInput>& input : inputsOf(notification)) {
    if (!input) continue;
    const QString name = input->name();
    for (const VNKLiveSource::Ptr& source : sources) {
      // Matched by name, as on appearing, so unbinding does not depend on the notification
      // carrying the same input object the source holds.
      if (source->inputDisplayName() == name) source->setInput(nullptr, false);
    }
  }
}

void VNKLiveSourceController::applicationWillTerminate() {
  // Only captures are stopped; the list and the stored sources stay as they are.
  for (const VNKLiveSource::Ptr& source : snapshot()) {
    const std::shared_ptr<VNKDeviceInput> input = source->input();
    if (input && input->isRunning()) source->stopCapture();
  }
}
