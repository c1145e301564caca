/*
 * Plays a feed's sound by connecting its ring, through a pulling device, to a Qt audio sink.
 * start() first ends what was playing, then checks device and format before it attaches the ring
 * and starts the sink. Failures with a feed at hand are posted to that feed as messages, and
 * stop() undoes everything in an order that keeps the sink's source alive until the sink is gone.
 */
#include "VNKSoftwareSoundOutput.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>

#include "VNKSoftwareAudioRing.h"
#include "VNKSoftwareMonitorFeed.h"
#include "VNKSoftwareRingDevice.h"

namespace {

constexpr int kSampleRate = 48000;
// The sink's own buffer: 80 ms.
constexpr qsizetype kSinkBufferBytes = kSampleRate / 1000 * 80 * qsizetype(sizeof(int16_t) * VNKSoftwareAudioRing::kChannels);

}  // namespace

VNKSoftwareSoundOutput::VNKSoftwareSoundOutput(QObject* parent, DeviceLookup lookup)
    : QObject(parent), lookup_(std::move(lookup)) {}

VNKSoftwareSoundOutput::~VNKSoftwareSoundOutput() { stop(); }

QAudioDevice VNKSoftwareSoundOutput::deviceNamed(const QString& deviceName) {
  if (!deviceName.isEmpty()) {
    for (const QAudioDevice& device : QMediaDevices::audioOutputs()) {
      // The device's id is accepted as well as its description.
      if (device.description() == deviceName || QString::fromUtf8(device.id()) == deviceName) return device;
    }
  }
  return QMediaDevices::defaultAudioOutput();
}

bool VNKSoftwareSoundOutput::start(std::shared_ptr<VNKSoftwareMonitorFeed> feed, const QString& deviceName) {
  stop();
  if (!feed) return false;
  const QAudioDevice device = lookup_ ? lookup_(deviceName) : QAudioDevice();
  if (device.isNull()) {
    feed->postMessage(QStringLiteral("Software Output: no sound device, the output plays without sound"));
    return false;
  }
  // The lookup may answer with the default device instead of failing, so a device matching neither
  // by description nor by id is reported, and playing goes on.
  if (!deviceName.isEmpty() && device.description() != deviceName && QString::fromUtf8(device.id()) != deviceName) {
    feed->postMessage(QStringLiteral("Software Output: no sound device named \"%1\", the default device plays")
                          .arg(deviceName));
  }
  QAudioFormat format;
  format.setSampleRate(kSampleRate);
  format.setChannelCount(int(VNKSoftwareAudioRing::kChannels));
  format.setSampleFormat(QAudioFormat::Int16);
  if (!device.isFormatSupported(format)) {
    feed->postMessage(QStringLiteral("Software Output: the sound device \"%1\" does not take 48 kHz stereo 16-bit sound")
                          .arg(device.description()));
    return false;
  }
  feed_ = std::move(feed);
  // The ring must be attached before the sink starts, because the device reads nothing while
  // sound() is null.
  feed_->attachSound();
  device_ = new VNKSoftwareRingDevice(feed_, this);
  device_->open(QIODevice::ReadOnly);
  sink_ = new QAudioSink(device, format, this);
  sink_->setBufferSize(kSinkBufferBytes);
  sink_->start(device_);
  if (sink_->error() != QAudio::NoError) {
    feed_->postMessage(QStringLiteral("Software Output: the sound device \"%1\" did not start (error %2)")
                           .arg(device.description())
                           .arg(int(sink_->error())));
    // Called after the message is posted, since stop() lets go of feed_.
    stop();
    return false;
  }
  return true;
}

void VNKSoftwareSoundOutput::stop() {
  // Detached first, so the frame thread finds no ring from here on. The sink goes before the
  // device it reads from. Each step checks its pointer, so repeated calls do no harm.
  if (feed_) feed_->detachSound();
  if (sink_) {
    sink_->stop();
    delete sink_;
    sink_ = nullptr;
  }
  if (device_) {
    device_->close();
    delete device_;
    device_ = nullptr;
  }
  feed_.reset();
}

bool VNKSoftwareSoundOutput::isPlaying() const { return sink_ != nullptr; }
