#pragma once

#include <QIODevice>
#include <memory>

class VNKSoftwareMonitorFeed;

// The sound ring as the read-only device a pulling audio sink reads: every read is served in full,
// with silence where the ring has nothing.
class VNKSoftwareRingDevice : public QIODevice {
  Q_OBJECT

 public:
  explicit VNKSoftwareRingDevice(std::shared_ptr<VNKSoftwareMonitorFeed> feed, QObject* parent = nullptr);

  // Always unbuffered: a read takes from the ring only what it asks for, in whole frames.
  bool open(OpenMode mode) override;
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override;

 protected:
  qint64 readData(char* data, qint64 maxSize) override;
  qint64 writeData(const char* data, qint64 maxSize) override;

 private:
  std::shared_ptr<VNKSoftwareMonitorFeed> feed_;
};
