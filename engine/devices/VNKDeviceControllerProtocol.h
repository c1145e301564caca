#pragma once

// Public: device plug-ins build against this header (see VNKPluginInterface.h).

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "VNKDeviceDisplayMode.h"
#include "VNKDeviceType.h"

class FormatDescription;
class QObject;
class SampleBuffer;
class VNKTimeValue;
class VNKVideoOutput;
class VNKDevice;
class VNKDeviceInput;

using VNKDeviceInputArray = QList<std::shared_ptr<VNKDeviceInput>>;
using VNKVideoOutputArray = QList<std::shared_ptr<VNKVideoOutput>>;
using VNKDisplayModeArray = std::vector<std::shared_ptr<const VNKDeviceDisplayMode>>;

// What a device input calls on its delegate, a live source.
class VNKDeviceInputDelegate {
 public:
  virtual ~VNKDeviceInputDelegate() = default;

  // The input is about to change its format; `context` is of the input's choosing.
  virtual void inputFormatWillChange(const QVariant& context) = 0;
  virtual void inputFormatDidChange() = 0;
  // One captured frame, on the input's capture thread. Any buffer may be null.
  virtual void inputDidProduceVideoBuffer(const std::shared_ptr<SampleBuffer>& videoBuffer,
                                          const std::shared_ptr<SampleBuffer>& audioBuffer,
                                          const std::shared_ptr<SampleBuffer>& closedCaptionBuffer,
                                          const std::shared_ptr<const VNKTimeValue>& timecode, double atSystemTime,
                                          uint64_t frameIndex) = 0;
  // `level` is a VNKLogLevel.
  virtual void logMessage(const QString& message, int32_t level, bool show) = 0;

  // Optional; empty when not answered.
  virtual std::optional<QVariantList> availableAudioSources() const { return std::nullopt; }
  virtual std::optional<QVariantList> availableInputSpecificTimecodeSources() const { return std::nullopt; }

 protected:
  VNKDeviceInputDelegate() = default;
  VNKDeviceInputDelegate(const VNKDeviceInputDelegate&) = default;
  VNKDeviceInputDelegate& operator=(const VNKDeviceInputDelegate&) = default;
};

// A capture input of a device. name() and uniqueID() may be called with the host's list lock held:
// they must not call back into the host.
//
// An input tells its value observers after each change of "isRunning" or "selectedDisplayMode",
// on the thread that made the change, with no lock of its own held.
class VNKDeviceInput {
 public:
  using ValueObserver = std::function<void(const QString& key)>;
  using ObserverToken = uint64_t;

  virtual ~VNKDeviceInput() = default;

  ObserverToken addValueObserver(ValueObserver observer) {
    std::lock_guard lock(observersMutex_);
    const ObserverToken token = nextObserverToken_++;
    observers_.emplace(token, std::make_shared<const ValueObserver>(std::move(observer)));
    return token;
  }
  // A call already under way on another thread may still finish afterwards.
  void removeValueObserver(ObserverToken token) {
    std::lock_guard lock(observersMutex_);
    observers_.erase(token);
  }

  virtual QString name() const = 0;
  virtual QString uniqueID() const = 0;
  virtual int32_t deviceType() const = 0;  // a VNKDeviceType
  virtual bool isRunning() const = 0;
  // Not owned; null for none.
  virtual void setDelegate(VNKDeviceInputDelegate* delegate) = 0;
  virtual bool startCapture() = 0;
  virtual void stopCapture() = 0;

  virtual QVariantMap settingsDictionary() const = 0;
  virtual bool setSettingsDictionary(const QVariantMap& settings) = 0;
  virtual QVariantMap defaultSettings() const = 0;
  virtual QVariantMap settingsViewSettings() const = 0;
  virtual void setSettingsViewSettings(const QVariantMap& settings) = 0;
  // The settings view and the display-mode pop-up inside it, as the interface layer shows them;
  // null when there are none. Owned by the input.
  virtual QObject* liveInputSettingsView() const = 0;
  virtual QObject* liveInputDisplayModesPopupButton() const = 0;

  virtual VNKDisplayModeArray availableDisplayModes() const = 0;
  virtual std::shared_ptr<const VNKDeviceDisplayMode> selectedDisplayMode() const = 0;
  // Pixel format of the frames it delivers.
  virtual uint32_t bufferFormat() const = 0;
  // The last entry is the channel count in use.
  virtual QList<quint64> supportedNumberOfChannels() const = 0;
  // The samples it delivers.
  virtual std::shared_ptr<const FormatDescription> audioFormatDescription() const = 0;

 protected:
  VNKDeviceInput() = default;
  VNKDeviceInput(const VNKDeviceInput&) = delete;
  VNKDeviceInput& operator=(const VNKDeviceInput&) = delete;

  // Tells every observer, in the order they were added, that `key` changed.
  void didChangeValueForKey(const QString& key) const {
    std::vector<std::shared_ptr<const ValueObserver>> observers;
    {
      std::lock_guard lock(observersMutex_);
      for (const auto& entry : observers_) observers.push_back(entry.second);
    }
    for (const auto& observer : observers) (*observer)(key);
  }

 private:
  mutable std::mutex observersMutex_;
  std::map<ObserverToken, std::shared_ptr<const ValueObserver>> observers_;
  ObserverToken nextObserverToken_ = 1;
};

inline const QString kDeviceInputIsRunningKey = QStringLiteral("isRunning");
inline const QString kDeviceInputSelectedDisplayModeKey = QStringLiteral("selectedDisplayMode");

// One device of a plug-in: its inputs and outputs. Devices, inputs and outputs are told apart by
// identity. Both lists are read with the host's list lock held: they must not call back into it.
class VNKDevice {
 public:
  virtual ~VNKDevice() = default;

  virtual VNKDeviceInputArray inputs() const = 0;
  virtual VNKVideoOutputArray outputs() const = 0;

 protected:
  VNKDevice() = default;
  VNKDevice(const VNKDevice&) = default;
  VNKDevice& operator=(const VNKDevice&) = default;
};

// What the host offers its plug-ins. Every operation may be called from any thread.
class VNKDeviceControllerDelegate {
 public:
  virtual ~VNKDeviceControllerDelegate() = default;

  // A device that appeared after searchCards(); a device already known is ignored.
  virtual void deviceAppeared(const std::shared_ptr<VNKDevice>& device) = 0;
  virtual void deviceDisappeared(const std::shared_ptr<VNKDevice>& device) = 0;
  // Into the technical log; `level` is a VNKLogLevel.
  virtual void logMessage(const QString& message, int32_t level, bool show) = 0;

 protected:
  VNKDeviceControllerDelegate() = default;
  VNKDeviceControllerDelegate(const VNKDeviceControllerDelegate&) = default;
  VNKDeviceControllerDelegate& operator=(const VNKDeviceControllerDelegate&) = default;
};

// The principal object of a device plug-in, made by its factory (VNKPluginInterface.h).
class VNKDeviceControllerProtocol {
 public:
  virtual ~VNKDeviceControllerProtocol() = default;

  virtual QString pluginName() const = 0;
  virtual QString pluginVersionString() const = 0;
  virtual QString apiVersionString() const = 0;
  // False makes the host try the plug-in's " Legacy" twin.
  virtual bool driverIsUpToDate() const = 0;
  // The devices present now.
  virtual std::vector<std::shared_ptr<VNKDevice>> devices() const = 0;
  // Looks for hardware now; called once, after loading, on the main thread. The host announces
  // the devices listed by devices() afterwards; later arrivals and departures go through the
  // delegate.
  virtual void searchCards() = 0;
  // Not owned; null for none. Once setDelegate(nullptr) has returned, the plug-in makes no further
  // call on the previous delegate and none is still running.
  virtual void setDelegate(VNKDeviceControllerDelegate* delegate) = 0;

  // Optional: the name of the plug-in's principal class, by which the host finds the controllers
  // that make virtual and NDI outputs, and those two operations. Empty or null when not offered.
  virtual QString principalClassName() const { return {}; }
  virtual std::shared_ptr<VNKVideoOutput> createVirtualOutputWithName(const QString& name, const QString& uniqueID,
                                                                      bool hidden) {
    (void)name;
    (void)uniqueID;
    (void)hidden;
    return nullptr;
  }
  virtual std::shared_ptr<VNKVideoOutput> createNDIOutputWithName(const QString& name, const QString& uniqueID) {
    (void)name;
    (void)uniqueID;
    return nullptr;
  }

 protected:
  VNKDeviceControllerProtocol() = default;
  VNKDeviceControllerProtocol(const VNKDeviceControllerProtocol&) = default;
  VNKDeviceControllerProtocol& operator=(const VNKDeviceControllerProtocol&) = default;
};

Q_DECLARE_METATYPE(VNKDeviceInputArray)
Q_DECLARE_METATYPE(VNKVideoOutputArray)
