#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "VNKDeviceControllerProtocol.h"
#include "VNKEngineProtocol.h"
#include "VNKEngineWorkService.h"

class PixelBuffer;
class SampleBuffer;
class VNKEngineBundle;

// Base of the output engine: delegate, message bundle, auxiliary outputs, output ownership, the
// default answers of the engine interface, and the reports to the delegate on the main queue.
// A concrete engine keeps its own status, queue and selected output and overrides the rest.
class VNKEngineBase : public QObject, public VNKEngineProtocol {
  Q_OBJECT

 public:
  // `bundle` holds the texts of the operator messages; not owned.
  explicit VNKEngineBase(const VNKEngineBundle* bundle = nullptr);
  ~VNKEngineBase() override;

  const VNKEngineBundle* bundle() const { return bundle_; }

  // Interface defaults: nothing happens, false, zero, none or empty.
  void setSelectedOutput(VNKVideoOutput* output) override;
  VNKVideoOutput* selectedOutput() const override;
  void setResizeMode(int32_t resizeMode) override;
  int32_t resizeMode() const override;
  // The base part, run by the concrete engine once its output has started: each auxiliary
  // output, in order, takes the selected output's display mode, buffer format, channel count,
  // bit depth and key-mode audio source and is started; a refusal is logged and the others are
  // still started. Answers true.
  bool startEngine() override;
  // The base part: stops every auxiliary output. Answers true.
  bool stopEngine() override;
  void setDelegate(VNKEngineDelegate* delegate) override;
  VNKEngineDelegate* delegate() const;
  void setLogDelegate(VNKLogControllerDelegate* delegate) override;
  // A null output is ignored.
  void addAuxiliaryOuput(std::shared_ptr<VNKVideoOutput> output) override;
  bool startPlayback() override;
  void pausePlayback(bool pause) override;
  bool stopPlayback() override;
  bool forceNextItem() override;
  void clearQueuedItemsAndAskForNextItem(bool ask) override;
  bool updateItem(const QString& uniqueID, const QVariantMap& attributes) override;
  QList<QVariantMap> lockedItems() const override;
  int32_t enginePlaybackStatus() const override;
  bool setCurrentItemTime(double seconds) override;
  std::optional<QVariantMap> playbackStatus() const override;
  double diskPerformanceRatio() override;
  double decompressionPerformanceRatio() override;
  double renderingPerformanceRatio() override;
  double transferPerformanceRatio() override;
  bool ownsOutput() const override;
  void setOwnsOutput(bool ownsOutput) override;

  // The text of the current status.
  QString enginePlaybackStatusString() const;

  // Facts about media files for the whole program (the shared work service answers on the main
  // queue), and the device host's lists.
  static bool canPlayItemWithURL(const QUrl& url);
  static bool canPlayItemWithURL(const QUrl& url, bool* isImage, bool* isAudioOnly);
  static void loadInfoDictionaryForURL(const QUrl& url, VNKEngineWorkService::InformationHandler completionHandler);
  static void thumbnailForURL(const QUrl& url, int32_t width, int32_t height, double forTime, bool precisely,
                              int32_t format, VNKEngineWorkService::ThumbnailHandler completionHandler);
  // JPEG data.
  static void thumbnailForURL(const QUrl& url, int32_t width, int32_t height, double forTime, bool precisely,
                              VNKEngineWorkService::ThumbnailHandler completionHandler);
  // JPEG data, made on the calling thread outside the service; none when it cannot be made.
  static std::optional<QByteArray> thumbnailForURL(const QUrl& url, int32_t width, int32_t height, double forTime,
                                                   bool precisely);
  static VNKDeviceInputArray availableInputs();
  static std::shared_ptr<VNKDeviceInput> inputWithUniqueID(const QString& uniqueID);
  static std::shared_ptr<VNKDeviceInput> inputWithName(const QString& name);
  static VNKVideoOutputArray availableOutputs();
  // Without the output whose unique ID is "Virtual Output".
  static VNKVideoOutputArray availableDeviceOutputs();
  // Whether an image can be loaded from the file.
  static bool isValidOverlayLogoFileAtURL(const QUrl& url);

  // A location the owner may keep on the engine; the engine does not read it.
  QUrl screenShotURL() const;
  void setScreenShotURL(const QUrl& url);

  // Runs `block` for each auxiliary output in list order, holding the list's lock; the block must
  // not add outputs.
  void enumerateAuxiliaryOutputUsingBlock(const std::function<void(VNKVideoOutput& output)>& block);
  // Hands one supplied frame to every auxiliary output, in order, with the selected output's audio
  // description (all zero without a selected output). Called on the device's thread after each
  // frame that carries a picture; allocates nothing.
  void didCopyPixelBuffer(const std::shared_ptr<PixelBuffer>& pixelBuffer, const uint8_t* audioBuffer,
                          uint64_t audioSampleCount, const std::shared_ptr<SampleBuffer>& ccSampleBuffer);

 signals:
  // An observed value changed; the key is the property's name.
  void valueChanged(const QString& key);

 protected:
  // For the concrete engine after each change of its status: announces "enginePlaybackStatus" and
  // the text that depends on it, "enginePlaybackStatusString".
  void didChangeEnginePlaybackStatus();

  // Reports to the delegate, posted to the main queue from any thread. The delegate and, for the
  // status and the queue, the values are read when the report runs, so two quick status changes
  // can reach the delegate as two reports of the later value. Reports still queued when the engine
  // is destroyed (by its owner, on the main thread) are dropped.
  void reportPlaybackStatus();
  void reportItemDidChange(std::optional<QVariantMap> item);
  void reportQueuedItemsDidChange();

  // The output the concrete engine drives; not owned.
  std::atomic<VNKVideoOutput*> selectedOutput_{nullptr};

 private:
  struct ReportTarget;
  void postReport(std::function<void(VNKEngineBase& engine, VNKEngineDelegate& delegate)> report);
  std::vector<std::shared_ptr<VNKVideoOutput>> auxiliaryOutputsSnapshot() const;

  const VNKEngineBundle* bundle_;
  std::atomic<VNKEngineDelegate*> delegate_{nullptr};
  mutable std::mutex auxiliaryOutputsLock_;
  std::vector<std::shared_ptr<VNKVideoOutput>> auxiliaryOutputs_;
  std::atomic<bool> ownsOutput_{true};
  mutable std::mutex screenShotURLLock_;
  QUrl screenShotURL_;
  std::shared_ptr<ReportTarget> reportTarget_;
};
