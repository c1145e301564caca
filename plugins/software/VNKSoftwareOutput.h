#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "VNKVideoOutput.h"

class VNKSoftwareMonitor;
class VNKSoftwareMonitorFeed;
class VNKSoftwareOutputClock;

// Settings keys of the software output, beside those of every output.
inline const QString kSoftwareOutputFreeRunningKey = QStringLiteral("freeRunning");
inline const QString kSoftwareOutputFrameLogPathKey = QStringLiteral("frameLogPath");
// The monitor window and the sound on this machine (VNKSoftwareMonitor.h).
inline const QString kSoftwareOutputMonitorEnabledKey = QStringLiteral("monitorEnabled");
inline const QString kSoftwareOutputMonitorScreenKey = QStringLiteral("monitorScreen");
inline const QString kSoftwareOutputMonitorFullScreenKey = QStringLiteral("monitorFullScreen");
inline const QString kSoftwareOutputAudioOutputEnabledKey = QStringLiteral("audioOutputEnabled");
inline const QString kSoftwareOutputAudioOutputDeviceKey = QStringLiteral("audioOutputDevice");

// An output without hardware, of device type 3. While it runs it keeps its display mode's frame
// clock on a thread of its own: slot k starts at start + k × frame duration (exact, so the clock
// does not drift), and each request is made at the start of its slot, with the 48 kHz sample count
// of that frame in the mode's cadence. A request that returns past the start of the next slot is
// late: the next request waits for the first slot boundary at or after its return, and each slot
// that went by without a request is dropped. Free-running, it asks for the next frame as soon as
// the engine has it (VNKDeviceOutputDelegate::waitForNextFrame), makes no request while the engine
// has nothing to output, and drops nothing. It can write a line per output frame to a
// frame log (VNKSoftwareFrameLog.h).
//
// In a program on a real display it also shows each picture in a monitor window and plays the
// sound on an audio device; the frame thread only leaves them in a mailbox and a ring, and waits
// for neither. Elsewhere (tests, the probe) there is neither, and nothing else changes.
//
// It takes '2vuy', 'v210' and 'BGRA' pictures and 2 to 16 channels of 16, 24 or 32 bits.
class VNKSoftwareOutput : public VNKVideoOutput {
 public:
  VNKSoftwareOutput();
  // Stops, as stopPlayback does.
  ~VNKSoftwareOutput() override;

  int32_t deviceType() const override;
  bool supportsARGB() const override;
  bool supportsYUV10Bits() const override;
  QList<quint64> supportedNumberOfChannels() const override;
  QList<quint64> supportedBitsPerChannel() const override;
  static QList<uint32_t> supportedBufferFormats();

  bool freeRunning() const;
  void setFreeRunning(bool freeRunning);
  // Empty for no frame log.
  QString frameLogPath() const;
  void setFrameLogPath(const QString& path);
  // The clock of the frame deadlines, taken at the next start; null for the machine's steady clock.
  void setClock(std::shared_ptr<VNKSoftwareOutputClock> clock);

  // Late requests since the last start.
  int32_t lateFramesCount() const override;

  // The monitor that shows and plays the output's frames, in place of the one made at the first
  // start that can show or play (VNKSoftwareMonitor::systemEnvironment). Taken at the next start.
  void setMonitor(std::unique_ptr<VNKSoftwareMonitor> monitor);

  // The monitor window and the sound, taken at the next start. Both are on by default; they show
  // and play only where VNKSoftwareMonitor can.
  bool monitorEnabled() const;
  void setMonitorEnabled(bool enabled);
  // A screen index or a screen name; empty (or no such screen) for the primary screen.
  QVariant monitorScreen() const;
  void setMonitorScreen(const QVariant& screen);
  bool monitorFullScreen() const;
  void setMonitorFullScreen(bool fullScreen);
  bool audioOutputEnabled() const;
  void setAudioOutputEnabled(bool enabled);
  // The sound device's description; empty for the default device.
  QString audioOutputDevice() const;
  void setAudioOutputDevice(const QString& device);

  // The base keys plus "freeRunning" (boolean), "frameLogPath" (text), "monitorEnabled",
  // "monitorFullScreen" and "audioOutputEnabled" (booleans), "monitorScreen" (number or text) and
  // "audioOutputDevice" (text).
  QVariantMap settingsDictionary() const override;
  bool setSettingsDictionary(const QVariantMap& dictionary) override;

  // Refuses, with the reason in `error`, without a usable display mode, with a format, channel
  // count or bit depth it does not take, or when the frame log cannot be opened. True at once
  // when already running.
  bool startPlayback(QString* error) override;
  // Asks for no further frame and waits for a request in flight to return (its frame is dropped,
  // not logged); once it has returned the frame thread has ended and the frame log is complete and
  // closed. Called from inside a request on the frame thread, it returns at once, and the thread
  // ends when that request returns.
  void stopPlayback() override;

 private:
  struct Run;
  void runFrames(const std::shared_ptr<Run>& run);
  bool waitForEngine(Run& run);
  bool pullFrame(Run& run, uint64_t frameNumber);
  uint64_t nextSlot(const Run& run, uint64_t slot, int64_t now);
  std::shared_ptr<VNKSoftwareMonitorFeed> startMonitor(const VNKDeviceDisplayMode& mode);
  static void feedMonitor(Run& run, const std::shared_ptr<PixelBuffer>& picture, const uint8_t* audio,
                          uint64_t numberOfSamples, VNKDeviceOutputDelegate& delegate);
  static void requestStop(Run& run);
  // Stops a run; false when it was asked from the run's own thread, which ends by itself later.
  bool endRun(const std::shared_ptr<Run>& run);
  void reapFinishedRuns();

  std::atomic<bool> freeRunning_{false};
  mutable std::mutex settingsMutex_;  // guards the frame log path, the clock, the screen and the device
  QString frameLogPath_;
  std::shared_ptr<VNKSoftwareOutputClock> clock_;  // null for the steady clock
  QVariant monitorScreen_;
  QString audioOutputDevice_;
  std::atomic<bool> monitorEnabled_{true};
  std::atomic<bool> monitorFullScreen_{false};
  std::atomic<bool> audioOutputEnabled_{true};
  std::unique_ptr<VNKSoftwareMonitor> monitor_;  // made at the first start that shows or plays
  std::atomic<int32_t> lateFramesCount_{0};

  std::mutex runsMutex_;  // guards the two below and the monitor; never held across a join
  std::shared_ptr<Run> currentRun_;
  // Stopped from inside one of their own requests; joined once finished.
  std::vector<std::shared_ptr<Run>> retiredRuns_;
};
