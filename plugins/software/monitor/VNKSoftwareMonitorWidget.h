#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <memory>

class VNKSoftwareMonitorFeed;

// The software output's picture, scaled to fit the widget with the display mode's aspect, black
// around it. It looks for a new picture in the feed's mailbox a few times a frame and converts the
// latest when it paints; without a feed it shows black.
class VNKSoftwareMonitorWidget : public QWidget {
  Q_OBJECT

 public:
  explicit VNKSoftwareMonitorWidget(QWidget* parent = nullptr);

  void setFeed(std::shared_ptr<VNKSoftwareMonitorFeed> feed);
  // Where the picture goes inside a widget of `size` for a picture of that aspect.
  static QRect pictureRect(const QSize& size, double aspectRatio);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void poll();

  std::shared_ptr<VNKSoftwareMonitorFeed> feed_;
  QImage image_;
  QTimer poll_;
};
