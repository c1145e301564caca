#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "VNKSoftwareMonitorConverter.h"

class VNKSoftwareMonitorFeed;

// The software output's picture, scaled to fit the widget with the display mode's aspect, black
// around it. It looks for a new picture in the feed's mailbox a few times a frame and has its
// converter's thread turn the latest into an image, which it paints as it is; without a feed it
// shows black.
class VNKSoftwareMonitorWidget : public QWidget {
  Q_OBJECT

 public:
  // `convert` makes an image of a picture; VNKSoftwarePictureConverter's by default.
  explicit VNKSoftwareMonitorWidget(QWidget* parent = nullptr, VNKSoftwareMonitorConverter::Convert convert = {});
  ~VNKSoftwareMonitorWidget() override;

  void setFeed(std::shared_ptr<VNKSoftwareMonitorFeed> feed);
  // Where the picture goes inside a widget of `size` for a picture of that aspect.
  static QRect pictureRect(const QSize& size, double aspectRatio);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void poll();

  std::shared_ptr<VNKSoftwareMonitorFeed> feed_;
  uint64_t feedNumber_ = 0;  // the converter's number of feed_
  QImage image_;
  QTimer poll_;
  std::unique_ptr<VNKSoftwareMonitorConverter> converter_;
};
