#pragma once

#include <QImage>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
#include <vector>

#include "IndexSet.h"
#include "ObservableObject.h"
#include "VNKDeviceControllerProtocol.h"

class SampleBuffer;
class VNKTimeValue;

// Registered by the live sources: pictures a live input session buffers before it reports ready.
inline const QString kLiveInputBufferSizeDefault = QStringLiteral("liveInputBufferSize");

// Keys of the stored form of a source.
inline const QString kLiveSourceDisplayNameKey = QStringLiteral("displayName");
inline const QString kLiveSourceInputUniqueIDKey = QStringLiteral("inputUniqueID");
inline const QString kLiveSourceInputDisplayNameKey = QStringLiteral("inputDisplayName");
inline const QString kLiveSourceDeviceTypeKey = QStringLiteral("DeviceType");
inline const QString kLiveSourceEnabledKey = QStringLiteral("enabled");
inline const QString kLiveSourceInputSettingsKey = QStringLiteral("inputSettings");

// Keys of the input settings the source reads.
inline const QString kLiveInputAutoDetectInputFormatKey = QStringLiteral("autoDetectInputFormat");
inline const QString kLiveInputDisplayModeNameKey = QStringLiteral("displayModeName");

// What a live source hands its captured frames to: a live input session.
class VNKLiveFrameReceiver {
 public:
  virtual ~VNKLiveFrameReceiver() = default;
  // On the device's capture thread, with none of the source's locks held (a receiver may call
  // the source). Any buffer may be null.
  virtual void inputDidProduceVideoBuffer(const std::shared_ptr<SampleBuffer>& videoBuffer,
                                          const std::shared_ptr<SampleBuffer>& audioBuffer,
                                          const std::shared_ptr<SampleBuffer>& closedCaptionBuffer,
                                          const std::shared_ptr<const VNKTimeValue>& timecode) = 0;

 protected:
  VNKLiveFrameReceiver() = default;
  VNKLiveFrameReceiver(const VNKLiveFrameReceiver&) = default;
  VNKLiveFrameReceiver& operator=(const VNKLiveFrameReceiver&) = default;
};

// One of the operator's live inputs: a named binding to a capture input of a device, with the
// input's settings, an enabled flag and the warnings the input reported. It captures while it is
// bound and enabled, and fans every captured frame out to the sessions registered with it.
//
// Observable keys: "displayName", "inputUniqueID", "inputDisplayName", "deviceType", "settings",
// "input", "enabled", "warnings", "errorString", and those of the bound input, "input.isRunning"
// and "input.selectedDisplayMode"; derived: "inputDescription", "inputDeviceLogoImage",
// "hasWarning", "warningToolTip", "readOnlyDisplayName". Changes made on the main thread are told
// there at once; the input's own changes and its warnings, which come from device threads, are
// applied and told on the main queue.
//
// Made with create(); shared by the source list, the sessions and the live playlist items.
class VNKLiveSource : public ObservableObject,
                      public VNKDeviceInputDelegate,
                      public std::enable_shared_from_this<VNKLiveSource> {
  Q_OBJECT

 public:
  using Ptr = std::shared_ptr<VNKLiveSource>;

  // Registers "liveInputBufferSize" = 5 in the standard defaults, once.
  static void initialize();

  static Ptr create();
  // create(), then the keys of the stored form that are present.
  static Ptr createWithDictionary(const QVariantMap& dictionary);
  // Stops a capture this source started.
  ~VNKLiveSource() override;

  QVariantMap dictionaryRepresentation() const;

  QString displayName() const;
  void setDisplayName(const QString& displayName);
  QString inputUniqueID() const;
  void setInputUniqueID(const QString& inputUniqueID);
  QString inputDisplayName() const;
  void setInputDisplayName(const QString& inputDisplayName);
  int32_t deviceType() const;
  void setDeviceType(int32_t deviceType);
  // Given to the input at each capture start.
  QVariantMap settings() const;
  void setSettings(const QVariantMap& settings);
  QString errorString() const;
  void setErrorString(const QString& errorString);
  QString readOnlyDisplayName() const { return displayName(); }
  void setReadOnlyDisplayName(const QString&) {}

  std::shared_ptr<VNKDeviceInput> input() const;
  // Binds or unbinds: stops the old input's capture, starts the new one's when enabled.
  void setInput(const std::shared_ptr<VNKDeviceInput>& input);
  // With the flag and an input, first takes the input's name, unique ID and device type.
  void setInput(const std::shared_ptr<VNKDeviceInput>& input, bool updateInputProperties);
  bool isEnabled() const;
  void setEnabled(bool enabled);

  bool startCapture();
  void stopCapture();
  // Applies changed settings: stops a running capture and starts it again with them.
  void restartCapture();

  // Registration for frames; once removeLiveSession has returned, the session gets no frame: it
  // waits for a frame already on its way to the session, so a session must not hold a lock its
  // frame call takes while it removes itself.
  void addLiveSession(VNKLiveFrameReceiver* session);
  void removeLiveSession(VNKLiveFrameReceiver* session);
  size_t liveSessionCount() const;

  // VNKDeviceInputDelegate.
  void inputFormatWillChange(const QVariant& context) override;
  void inputFormatDidChange() override;
  void inputDidProduceVideoBuffer(const std::shared_ptr<SampleBuffer>& videoBuffer,
                                  const std::shared_ptr<SampleBuffer>& audioBuffer,
                                  const std::shared_ptr<SampleBuffer>& closedCaptionBuffer,
                                  const std::shared_ptr<const VNKTimeValue>& timecode, double atSystemTime,
                                  uint64_t frameIndex) override;
  // Levels 0 and 1 become warnings (on the main queue); every message goes to the technical log.
  void logMessage(const QString& message, int32_t level, bool show) override;

  QStringList warnings() const;
  void addWarning(const QString& warning);
  // `warnings` go to `indexes`, in order; indexes past the end are ignored.
  void insertWarnings(const QStringList& warnings, const IndexSet& indexes);
  void removeWarningsAtIndexes(const IndexSet& indexes);
  void removeAllWarnings();

  // "Input 1 (1080i50) <Missing>"; empty without an input name.
  QString inputDescription() const;
  QImage inputDeviceLogoImage() const;
  bool hasWarning() const;
  std::optional<QString> warningToolTip() const;

  // The texts of the live validation reasons 12 to 15; none for other values.
  static std::optional<QString> stringFromValidationErrorReason(int32_t reason);

  QSet<QString> keyPathsForValuesAffectingValueForKey(const QString& key) const override;
  QStringList derivedKeys() const override;

 private:
  struct Token {};

 public:
  explicit VNKLiveSource(Token);

 private:
  bool bind(const std::shared_ptr<VNKDeviceInput>& input);
  void observeInput(const std::shared_ptr<VNKDeviceInput>& input);
  bool startCaptureOf(const std::shared_ptr<VNKDeviceInput>& input);
  void stopCaptureOf(const std::shared_ptr<VNKDeviceInput>& input);
  // Under sessionsMutex_: whether the session is still registered.
  bool isRegisteredLocked(const VNKLiveFrameReceiver* session) const;
  // Runs `change` now on the main thread, else on the main queue, while the source lives.
  static void onMainThread(const std::weak_ptr<VNKLiveSource>& weak, std::function<void(VNKLiveSource&)> change);
  bool clearWarnings();

  // Locks are held only to copy or swap values: no call to an input, a session or an observer
  // is made under one, and lock_ is never taken under fieldsMutex_. Binding, enabling and
  // starting or stopping capture come from one thread at a time (the main thread).
  mutable std::recursive_mutex lock_;  // the bound input and the enabled flag
  std::shared_ptr<VNKDeviceInput> input_;
  bool enabled_ = false;
  bool capturing_ = false;  // this source started the input's capture
  VNKDeviceInput::ObserverToken inputObserver_ = 0;

  mutable std::mutex fieldsMutex_;
  QString displayName_;
  QString inputUniqueID_;
  QString inputDisplayName_;
  int32_t deviceType_ = VNKDeviceTypeKLDV;
  QVariantMap settings_;
  QString errorString_;
  QStringList warningMessages_;

  // The sessions, and the frames being handed out: each delivery takes a ticket, and a removal
  // waits for the deliveries that began before it (except its own thread's) to end.
  mutable std::mutex sessionsMutex_;
  std::condition_variable deliveriesEnded_;
  std::vector<VNKLiveFrameReceiver*> inputSessions_;
  struct Delivery {
    uint64_t ticket;
    std::thread::id thread;
  };
  std::vector<Delivery> deliveries_;
  uint64_t nextTicket_ = 1;
};

Q_DECLARE_METATYPE(VNKLiveSource::Ptr)
