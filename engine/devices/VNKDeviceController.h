#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "NotificationCenter.h"
#include "VNKDeviceControllerProtocol.h"

// Posted by the application shell when the program is about to end; object: the application object.
inline const QString kApplicationWillTerminateNotification = QStringLiteral("ApplicationWillTerminateNotification");

// Posted by the host (object: the host), always on the main thread and in the order in which the
// lists changed. userInfo "inputs" holds a VNKDeviceInputArray, "outputs" a VNKVideoOutputArray.
inline const QString kDeviceInputAppearedNotification = QStringLiteral("deviceInputAppeared");
inline const QString kDeviceOutputAppearedNotification = QStringLiteral("deviceOutputAppeared");
inline const QString kDeviceInputDisappearedNotification = QStringLiteral("deviceInputDisappeared");
inline const QString kDeviceOutputDisappearedNotification = QStringLiteral("deviceOutputDisappeared");
inline const QString kDeviceInputsKey = QStringLiteral("inputs");
inline const QString kDeviceOutputsKey = QStringLiteral("outputs");

// The host of the device plug-ins: loads them from the plug-ins folder, lets each search its cards,
// keeps the lists of the devices' inputs and outputs, tells the rest of the program when devices
// come and go, and finds inputs and outputs by name or unique ID.
//
// Plug-ins report from any thread. The lists are guarded by one lock and change at once, on the
// reporting thread; the announcements and the four device notifications follow on the main thread,
// in the order of the changes, and keep the devices' inputs and outputs alive until delivered.
// Devices, inputs and outputs are shared: whoever holds one (an engine its output) keeps it after
// the host has dropped it. Plug-ins are never unloaded. Destroy a host on the main thread.
class VNKDeviceController : public QObject,
                            public VNKDeviceControllerDelegate,
                            public std::enable_shared_from_this<VNKDeviceController> {
  Q_OBJECT

 public:
  using DeviceControllerPtr = std::shared_ptr<VNKDeviceControllerProtocol>;
  using DevicePtr = std::shared_ptr<VNKDevice>;
  enum class Change { Insertion, Removal };

  // The one host, made on first use (from the main thread): it observes
  // kApplicationWillTerminateNotification and loads the plug-ins of plugInsFolderPath(). Null
  // after quit(); it is not made again.
  static std::shared_ptr<VNKDeviceController> sharedDeviceController();
  // Where the shared host loads from: the "plugins" folder beside the executable unless set.
  static QString plugInsFolderPath();
  // Takes effect at the shared host's creation.
  static void setPlugInsFolderPath(const QString& path);

  // A host with no plug-ins and empty lists that observes nothing. Owned by a std::shared_ptr, it
  // defers quit()'s release to the main queue; otherwise quit() releases at once.
  VNKDeviceController();
  ~VNKDeviceController() override;
  VNKDeviceController(const VNKDeviceController&) = delete;
  VNKDeviceController& operator=(const VNKDeviceController&) = delete;

  // The principal objects of the loaded plug-ins, in loading order.
  std::vector<DeviceControllerPtr> deviceControllers() const;
  // Keeps the instances, forgets the known devices, then lets each instance in order search its
  // cards and announces each of its devices in order.
  void setDeviceControllers(std::vector<DeviceControllerPtr> deviceControllers);

  // Copies of the current lists: devices in order of appearance, inputs and outputs by name.
  std::vector<DevicePtr> devices() const;
  VNKDeviceInputArray availableInputs() const;
  VNKVideoOutputArray availableOutputs() const;
  QStringList inputNames() const;
  QStringList outputNames() const;

  // The first listed entry whose name or unique ID equals the text exactly, or null.
  std::shared_ptr<VNKDeviceInput> inputWithName(const QString& name) const;
  std::shared_ptr<VNKDeviceInput> inputWithUniqueID(const QString& uniqueID) const;
  std::shared_ptr<VNKVideoOutput> outputWithName(const QString& name) const;
  std::shared_ptr<VNKVideoOutput> outputWithUniqueID(const QString& uniqueID) const;

  // Asked of the first loaded controller whose principal class is "VNKAppStreamingServerController"
  // (with the same arguments), respectively "VNKNDIDeviceController" (name and unique ID "Test");
  // null without one.
  std::shared_ptr<VNKVideoOutput> createVirtualOutputWithName(const QString& name, const QString& uniqueID,
                                                              bool hidden);
  std::shared_ptr<VNKVideoOutput> createNDIOutput();

  // The logo image name of a device type ("Source_AJA" for 0 …), empty for a type without one.
  static QString deviceLogoImageNameForDeviceType(int32_t deviceType);
  // The application image of that name (the resource ":/images/<name>.png"); null without one.
  static QImage deviceLogoImageForDeviceType(int32_t deviceType);

  // Loads every entry of the folder whose name does not contain "Legacy", in name order, keeps
  // those that load (made delegates of this host) and hands them to setDeviceControllers(). A
  // folder that cannot be listed gives no controllers.
  void loadPluginsFromBundle(const QString& plugInsFolderPath);
  // Opens the plug-in at `path` and makes its principal object. An out-of-date driver is replaced
  // by its twin "<name> Legacy.so" in the same folder when that loads; otherwise the error is
  // logged. Entries that are not plug-ins of this interface version are skipped.
  bool loadPluginAtPath(const QString& path, DeviceControllerPtr* pluginPrincipalClassInstance);

  // VNKDeviceControllerDelegate, for the plug-ins; any thread.
  void deviceAppeared(const DevicePtr& device) override;
  void deviceDisappeared(const DevicePtr& device) override;
  void logMessage(const QString& message, int32_t level, bool show) override;

  // The application is terminating: stops observing and, when this is the shared host, forgets
  // it. Then, on the main queue, once the other observers of the notification (the engines
  // stopping their outputs) have run, detaches from the plug-ins and drops every device, input,
  // output and plug-in object it holds. Outputs held elsewhere stay usable.
  void quit();

  // Observes kApplicationWillTerminateNotification of the application object with quit().
  void observeApplicationTermination();

 signals:
  // "availableInputs" or "availableOutputs" changed: entries inserted at, or removed from, these
  // positions (ascending). Emitted on the main thread just before the matching notification.
  void valueChanged(const QString& key, VNKDeviceController::Change change, const QList<int>& indexes);

 private:
  struct Delivery;
  struct Announcement;

  void post(Announcement announcement);
  void releaseEverything();

  mutable std::mutex listsMutex_;
  std::vector<DeviceControllerPtr> deviceControllers_;
  std::vector<DevicePtr> devices_;
  VNKDeviceInputArray availableInputs_;
  VNKVideoOutputArray availableOutputs_;

  std::shared_ptr<Delivery> delivery_;
  NotificationCenter::ObserverToken terminationObserver_ = 0;
};
