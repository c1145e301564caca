#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "AudioStreamBasicDescription.h"
#include "VNKDeviceDisplayMode.h"
#include "VNKDeviceType.h"

class DispatchQueue;
class QObject;
class PixelBuffer;
class SampleBuffer;
class VNKDeviceOutputDelegate;
class VNKVideoOutputSettingsViewController;

// Base of every video output, and the interface device plug-ins implement: the operations the
// player, the engine and the preferences call on an output, each with a plain default here. An
// output overrides what its hardware or transport does.
//
// A primary output pulls its frames from its delegate on its own thread (VNKDeviceOutputDelegate);
// an auxiliary output is pushed each frame through sendFrame(). Settings change on the main thread
// while the output is not running; every value here may be read from any thread.
class VNKVideoOutput {
 public:
  using DisplayModePtr = std::shared_ptr<const VNKDeviceDisplayMode>;

  VNKVideoOutput();
  virtual ~VNKVideoOutput();
  VNKVideoOutput(const VNKVideoOutput&) = delete;
  VNKVideoOutput& operator=(const VNKVideoOutput&) = delete;

  // Identity.
  virtual QString name() const;
  virtual void setName(const QString& name);
  virtual QString uniqueID() const;
  virtual void setUniqueID(const QString& uniqueID);
  // The device kind (a VNKDeviceType); the base answers VNKDeviceTypeBaseOutput.
  virtual int32_t deviceType() const;

  // Capabilities.
  virtual bool isBusy() const;
  virtual bool supportsARGB() const;
  virtual bool supportsYUV8Bits() const;
  virtual bool supportsYUV10Bits() const;
  // True for 'RGBA' and 'BGRA' buffers.
  virtual bool usesARGBBufferFormat() const;
  virtual bool supportsInternalKeying() const;
  virtual bool supportsHDKeying() const;
  virtual bool supports4KKeyingForFrameRate(double frameRate) const;
  virtual bool supportsExternalKeying() const;
  virtual bool supportsAudioRoutingDuringKey() const;
  virtual QList<quint64> supportedNumberOfChannels() const;
  virtual QList<quint64> supportedBitsPerChannel() const;

  // Display modes.
  virtual std::vector<DisplayModePtr> availableDisplayModes() const;
  virtual void setAvailableDisplayModes(std::vector<DisplayModePtr> displayModes);
  virtual DisplayModePtr selectedDisplayMode() const;
  virtual void setSelectedDisplayMode(DisplayModePtr displayMode);
  // The first offered mode named by the "name" inside "videoModeDescription"; null when that
  // entry is missing or no name matches.
  virtual DisplayModePtr displayModeWithInfoFromDictionary(const QVariantMap& dictionary) const;

  // Format.
  virtual uint32_t bufferFormat() const;
  virtual void setBufferFormat(uint32_t bufferFormat);
  virtual uint64_t numberOfChannels() const;
  virtual void setNumberOfChannels(uint64_t numberOfChannels);
  virtual uint64_t bitsPerChannel() const;
  virtual void setBitsPerChannel(uint64_t bitsPerChannel);
  virtual bool force169() const;
  virtual void setForce169(bool force169);
  virtual int32_t videoCardBufferSize() const;
  // Kept within 3 to 7.
  virtual void setVideoCardBufferSize(int32_t videoCardBufferSize);
  // 48 kHz interleaved signed-integer PCM with the output's channel count and bit depth.
  virtual AudioStreamBasicDescription audioStreamBasicDescription() const;

  // Keying: 0 off, 1 internal, 2 external; key level 0 to 255.
  virtual int32_t keyingMode() const;
  virtual void setKeyingMode(int32_t keyingMode);
  // What an output that keys applies to its hardware. The base does nothing and succeeds.
  virtual bool setKeyingMode(int32_t keyingMode, int32_t alphaKeyValue, QString* error);
  virtual int32_t alphaKeyValue() const;
  virtual void setAlphaKeyValue(int32_t alphaKeyValue);
  virtual int32_t defaultKeyModeAudioSource() const;
  virtual void setDefaultKeyModeAudioSource(int32_t source);
  virtual int32_t keyModeAudioSource() const;
  virtual void setKeyModeAudioSource(int32_t source);

  // Settings, as the output settings dictionary (VNKVideoOutputSettings.h).
  virtual QVariantMap settingsDictionary() const;
  // Refused (false, nothing changed) while the output runs.
  virtual bool setSettingsDictionary(const QVariantMap& dictionary);
  virtual QString settingsDescription() const;
  virtual QString settingsShortDescription() const;
  virtual bool areSettingsDirty() const;
  virtual void revertDirtySettings();
  virtual QObject* settingsView() const;
  virtual VNKVideoOutputSettingsViewController* settingsViewController() const;
  virtual void lockSettings();
  virtual void unlockSettings();

  // Running. The base starts without error and does nothing else.
  virtual bool startPlayback(QString* error);
  virtual void stopPlayback();
  virtual bool isRunning() const;
  virtual void setIsRunning(bool isRunning);
  // One frame pushed to an auxiliary output: the picture, `audioBufferLength` interleaved sample
  // frames described by `audioStreamBasicDescription`, and the caption sample (may be null).
  virtual void sendFrame(const std::shared_ptr<PixelBuffer>& pixelBuffer, const uint8_t* audioBuffer,
                         uint64_t audioBufferLength, const std::shared_ptr<SampleBuffer>& closedCaptionBuffer,
                         const AudioStreamBasicDescription& audioStreamBasicDescription);

  // Not owned. Setting another delegate (or none) returns once no call into the old one is in
  // flight, but for calls the calling thread itself is making.
  virtual VNKDeviceOutputDelegate* delegate() const;
  virtual void setDelegate(VNKDeviceOutputDelegate* delegate);

  // One call into the delegate. An output makes every delegate call through one, so that
  // setDelegate and stopping can wait for it; without a delegate it tests false and holds nothing.
  class DelegateCall {
   public:
    explicit DelegateCall(VNKVideoOutput& output);
    ~DelegateCall();
    DelegateCall(const DelegateCall&) = delete;
    DelegateCall& operator=(const DelegateCall&) = delete;
    explicit operator bool() const { return delegate_ != nullptr; }
    VNKDeviceOutputDelegate* operator->() const { return delegate_; }
    VNKDeviceOutputDelegate& operator*() const { return *delegate_; }

   private:
    VNKVideoOutput& output_;
    VNKDeviceOutputDelegate* delegate_ = nullptr;
    uint64_t generation_ = 0;
    const VNKVideoOutput* outerOutput_ = nullptr;
    int outerDepth_ = 0;
  };

  // Time spent per transfer since the last reading, in frame durations of the selected mode; 0
  // (nothing reset) while no mode or no transfer is known.
  virtual double transferPerformanceRatio();

  // Frame counting of a primary output's own clock: the frame slots it skipped, and the requests
  // that returned after their slot had ended. The base answers its dropped-frame count and 0.
  virtual int32_t droppedFramesCount() const;
  virtual int32_t lateFramesCount() const;

 protected:
  // Returns once no delegate call is in flight but the calling thread's own. An output that stops
  // asks for no further call first, then waits here.
  void waitForDelegateCalls() const;
  // Counts one transfer that took `elapsedSeconds`.
  void addTransferPerformanceMeasure(double elapsedSeconds);
  void setSettingsViewController(std::unique_ptr<VNKVideoOutputSettingsViewController> settingsViewController);

  // For the implementation's own transfer work, frame and dropped-frame counting.
  std::shared_ptr<DispatchQueue> playbackQueue_;
  std::atomic<int32_t> frameIndex_{0};
  std::atomic<int32_t> droppedFramesCount_{0};

 private:
  mutable std::mutex propertiesMutex_;  // guards the texts and the display modes
  QString name_;
  QString uniqueID_;
  std::vector<DisplayModePtr> availableDisplayModes_;
  DisplayModePtr selectedDisplayMode_;
  // The delegate and the calls into it: calls begun before the delegate last changed are retiring.
  mutable std::mutex delegateMutex_;
  mutable std::condition_variable delegateCallEnded_;
  std::atomic<VNKDeviceOutputDelegate*> delegate_{nullptr};
  uint64_t delegateGeneration_ = 0;
  int currentDelegateCalls_ = 0;
  int retiringDelegateCalls_ = 0;
  int ownDelegateCalls() const;
  std::atomic<bool> force169_{false};
  std::atomic<int32_t> keyingMode_{0};
  std::atomic<int32_t> alphaKeyValue_{255};
  std::atomic<int32_t> defaultKeyModeAudioSource_{0};
  std::atomic<int32_t> keyModeAudioSource_{0};
  std::atomic<uint64_t> numberOfChannels_{16};
  std::atomic<uint64_t> bitsPerChannel_{16};
  std::atomic<int32_t> videoCardBufferSize_{6};
  std::atomic<bool> isRunning_{false};
  std::atomic<uint32_t> bufferFormat_;
  std::mutex performanceSync_;
  int32_t transferPerformanceCpt_ = 0;
  double transferPerformanceElapsedTime_ = 0;
  std::unique_ptr<VNKVideoOutputSettingsViewController> settingsViewController_;
};
