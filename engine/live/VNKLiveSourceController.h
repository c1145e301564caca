#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>

#include "IndexSet.h"
#include "NotificationCenter.h"
#include "ObservableObject.h"
#include "VNKLiveSource.h"

class UserDefaults;

// The operator's live sources, in list order, stored in the user defaults.
inline const QString kLiveSourcesDefault = QStringLiteral("LiveSources");
// Posted by saveLiveSourcesToPrefs, on the calling thread, with no object and no user info.
inline const QString kLiveSourcesDidChangeNotification = QStringLiteral("LiveSourcesDidChange");

// The one list of live sources. It loads the stored sources when made, saves them when asked, and
// binds sources to device inputs by input name as the device host announces inputs appearing and
// disappearing (on the main thread). The list has a lock of its own; the sources are bound and
// unbound outside it.
class VNKLiveSourceController : public ObservableObject {
  Q_OBJECT

 public:
  using Sources = QList<VNKLiveSource::Ptr>;
  // How "liveSources" changed: a new list, sources inserted, removed, or replaced.
  enum class Change { Setting, Insertion, Removal, Replacement };

  // What the controller reads from the outside world; tests replace any of it.
  struct Environment {
    UserDefaults* defaults = nullptr;                // the standard defaults when null
    NotificationCenter* notificationCenter = nullptr;  // the default centre when null
    // The listed device input of that name; the shared device host's unless set.
    std::function<std::shared_ptr<VNKDeviceInput>(const QString& name)> inputWithName;
  };

  // Made on first use, from any thread, and kept for the run, unless one was set before.
  static VNKLiveSourceController& sharedLiveSourceController();
  // Tests put a controller of their own in its place (not owned); null goes back to the made one.
  static void setSharedLiveSourceController(VNKLiveSourceController* controller);

  // An empty list; observes "deviceInputAppeared" and "deviceInputDisappeared" from any sender;
  // loads the stored sources.
  VNKLiveSourceController();
  explicit VNKLiveSourceController(Environment environment);
  ~VNKLiveSourceController() override;
  VNKLiveSourceController(const VNKLiveSourceController&) = delete;
  VNKLiveSourceController& operator=(const VNKLiveSourceController&) = delete;

  Sources liveSources() const;
  void setLiveSources(const Sources& sources);
  // Each source goes to the matching index, in ascending order.
  void insertLiveSources(const Sources& sources, const IndexSet& indexes);
  // Disables each removed source (which stops its capture), then removes them.
  void removeLiveSourcesAtIndexes(const IndexSet& indexes);

  // Exact comparisons, first match in list order.
  VNKLiveSource::Ptr sourceWithName(const QString& name) const;
  // The first enabled source other than `ignoring` bound (or stored) with that input unique ID; a
  // disabled source never holds its input.
  VNKLiveSource::Ptr firstEnabledSourceWithInputUniqueID(const QString& uniqueID,
                                                        const VNKLiveSource::Ptr& ignoringLiveSource) const;
  Sources sourcesWithInputUniqueID(const QString& uniqueID) const;

  void loadLiveSourcesFromPrefs();
  // Replaces "LiveSources" with the stored forms, writes the defaults to disk, then posts
  // "LiveSourcesDidChange".
  void saveLiveSourcesToPrefs();

  // userInfo "inputs": the device inputs that appeared, respectively disappeared.
  void deviceInputAppeared(const NotificationCenter::Notification& notification);
  void deviceInputDisappeared(const NotificationCenter::Notification& notification);
  // Stops the capture of every source whose input runs.
  void applicationWillTerminate();

 signals:
  // "liveSources" changed, on the changing thread, with the sources before and after.
  void liveSourcesChanged(VNKLiveSourceController::Change change, const VNKLiveSourceController::Sources& oldSources,
                          const VNKLiveSourceController::Sources& newSources);

 private:
  Sources snapshot() const;
  UserDefaults& defaults() const;
  NotificationCenter& notificationCenter() const;

  Environment environment_;
  mutable std::mutex listMutex_;
  Sources liveSources_;
  NotificationCenter::ObserverToken appearedObserver_ = 0;
  NotificationCenter::ObserverToken disappearedObserver_ = 0;
};
