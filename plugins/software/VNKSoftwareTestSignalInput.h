#pragma once

#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "VNKDeviceControllerProtocol.h"

class VNKSoftwareTestSignalSettingsView;

// The software device's input, of device type 3: a test signal for live sources (VNKTestSignal.h).
// While capturing it keeps its display mode's frame clock on a thread of its own: slot k starts at
// start + k × frame duration (exact nanoseconds, so the clock does not drift), and slots that went
// by while a frame was delivered are skipped. Each slot delivers one frame, unless the input is
// stalled: a picture carrying its frame number and the samples of that frame in the mode's cadence.
// Frame numbers count the frames delivered since the start, and the sample index the samples, with
// no gap across skipped or stalled slots or a change of settings. A frame's system time is the start
// of its slot on the machine's steady clock, in seconds.
//
// Settings may change while it captures: a change of mode, picture format or sound reaches the
// delegate between frames, as inputFormatWillChange(QVariant()), the new settings, then
// inputFormatDidChange(); a change of rate starts the clock afresh at that slot.
class VNKSoftwareTestSignalInput : public VNKDeviceInput {
 public:
  VNKSoftwareTestSignalInput();
  // Stops and joins the capture thread, without telling the observers.
  ~VNKSoftwareTestSignalInput() override;

  QString name() const override;
  QString uniqueID() const override;
  int32_t deviceType() const override;
  bool isRunning() const override;
  // Once it has returned, no call into the previous delegate is under way but those of the calling
  // thread itself, and none follows.
  void setDelegate(VNKDeviceInputDelegate* delegate) override;
  // True, at once when already capturing.
  bool startCapture() override;
  // Once it has returned, the capture thread has ended: no delegate call is under way and none
  // follows. Called from inside a delegate call on a capture thread it only asks the thread to end
  // after that call; the thread is joined at the next start or stop, or at destruction.
  void stopCapture() override;

  // "displayModeName" (a table mode's name), "bufferFormat" ('2vuy', 'v210' or 'BGRA'),
  // "numberOfAudioChannels" (1 to 16), "audioSampleRate" (48000 or 44100) and "stalled". Keys that
  // are missing stay as they are; any value it does not take refuses the whole dictionary (false,
  // nothing changed).
  QVariantMap settingsDictionary() const override;
  bool setSettingsDictionary(const QVariantMap& settings) override;
  QVariantMap defaultSettings() const override;
  // The settings the view shows; setting them selects the named format in the view.
  QVariantMap settingsViewSettings() const override;
  void setSettingsViewSettings(const QVariantMap& settings) override;
  // A widget with the format pop-up, made on first use on the main thread of a widget application
  // (none elsewhere) and kept while the input lives.
  QObject* liveInputSettingsView() const override;
  // The format pop-up inside the view (a QComboBox), once the view is made.
  QObject* liveInputDisplayModesPopupButton() const override;

  VNKDisplayModeArray availableDisplayModes() const override;
  std::shared_ptr<const VNKDeviceDisplayMode> selectedDisplayMode() const override;
  uint32_t bufferFormat() const override;
  // 1 up to the channel count in use.
  QList<quint64> supportedNumberOfChannels() const override;
  // Interleaved signed 16-bit linear PCM at the configured rate and channel count.
  std::shared_ptr<const FormatDescription> audioFormatDescription() const override;

 private:
  // What the frames are made of; changed together.
  struct Format {
    std::shared_ptr<const VNKDeviceDisplayMode> mode;
    uint32_t bufferFormat = 0;
    uint32_t channels = 0;
    uint32_t sampleRate = 0;
    std::shared_ptr<const FormatDescription> audioDescription;
  };
  // The settings, shared with the capture threads: a thread never touches the input itself, which
  // may go while the thread is still inside a delegate call.
  struct Settings {
    mutable std::mutex mutex;  // guards the format and the view settings; never held across a call out
    Format format;
    std::atomic<uint64_t> generation{0};  // counts the changes of the format; written under the lock
    std::atomic<bool> stalled{false};
    QVariantMap viewSettings;
  };
  // The delegate and the lock every call into it holds, shared likewise. Recursive, so that a
  // delegate call may set the delegate.
  struct DelegateSlot {
    std::recursive_mutex mutex;
    VNKDeviceInputDelegate* delegate = nullptr;
  };
  struct Run;

  std::shared_ptr<const VNKDeviceDisplayMode> modeNamed(const QString& name) const;
  static std::shared_ptr<const FormatDescription> makeAudioDescription(uint32_t channels, uint32_t sampleRate);
  static void captureFrames(Run& run, Settings& settings, DelegateSlot& slot, const void* owner);
  // Joins the retired runs (only those that have finished, or all), never the calling thread's own.
  void joinRuns(bool onlyFinished);
  // True on the main thread of a widget application.
  static bool onWidgetThread();
  // True on one of this input's capture threads.
  bool onCaptureThread() const;

  VNKDisplayModeArray displayModes_;
  std::shared_ptr<const VNKDeviceDisplayMode> defaultMode_;
  const std::shared_ptr<Settings> settings_ = std::make_shared<Settings>();
  const std::shared_ptr<DelegateSlot> delegate_ = std::make_shared<DelegateSlot>();

  std::mutex runsMutex_;  // guards the two below; never held across a join
  std::shared_ptr<Run> currentRun_;
  // Stopped from one of their capture threads; joined later from another thread.
  std::vector<std::shared_ptr<Run>> retiredRuns_;
  std::atomic<bool> isRunning_{false};
  // Main thread only.
  mutable QPointer<VNKSoftwareTestSignalSettingsView> settingsView_;
};
