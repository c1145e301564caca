#pragma once

#include <QAudioDevice>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QAudioSink;
class VNKSoftwareMonitorFeed;
class VNKSoftwareRingDevice;

// The software output's sound on an audio device of this machine through Qt Multimedia: 48 kHz
// stereo 16-bit, pulled from the feed's ring. On the GUI thread.
class VNKSoftwareSoundOutput : public QObject {
  Q_OBJECT

 public:
  // Finds the device for a description (deviceNamed by default); a null device, or no lookup at
  // all, is none.
  using DeviceLookup = std::function<QAudioDevice(const QString& deviceName)>;

  explicit VNKSoftwareSoundOutput(QObject* parent = nullptr, DeviceLookup lookup = &VNKSoftwareSoundOutput::deviceNamed);
  ~VNKSoftwareSoundOutput() override;

  // The device whose description is `deviceName`, else the default output; null when the machine
  // has none.
  static QAudioDevice deviceNamed(const QString& deviceName);

  // Starts playing the feed on that device, with the feed's sound ring made for it; false, with the
  // reason posted to the feed and no ring made, when there is no device or it refuses the format.
  bool start(std::shared_ptr<VNKSoftwareMonitorFeed> feed, const QString& deviceName);
  void stop();
  bool isPlaying() const;

 private:
  const DeviceLookup lookup_;
  QAudioSink* sink_ = nullptr;
  VNKSoftwareRingDevice* device_ = nullptr;
  std::shared_ptr<VNKSoftwareMonitorFeed> feed_;
};
