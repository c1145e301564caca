#include "VNKSoftwareMonitorWidget.h"

#include <QPainter>
#include <cmath>

#include "PixelBuffer.h"
#include "VNKSoftwareMonitorFeed.h"
#include "VNKSoftwarePictureConverter.h"

namespace {

constexpr int kPollMilliseconds = 5;

}  // namespace

VNKSoftwareMonitorWidget::VNKSoftwareMonitorWidget(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setWindowTitle(QStringLiteral("Software Output"));
  setMinimumSize(160, 90);
  poll_.setTimerType(Qt::PreciseTimer);
  poll_.setInterval(kPollMilliseconds);
  connect(&poll_, &QTimer::timeout, this, &VNKSoftwareMonitorWidget::poll);
}

void VNKSoftwareMonitorWidget::setFeed(std::shared_ptr<VNKSoftwareMonitorFeed> feed) {
  feed_ = std::move(feed);
  image_ = QImage();
  if (feed_) {
    poll_.start();
  } else {
    poll_.stop();
  }
  update();
}

QRect VNKSoftwareMonitorWidget::pictureRect(const QSize& size, double aspectRatio) {
  if (size.isEmpty() || !(aspectRatio > 0)) return {};
  int width = size.width();
  int height = int(std::lround(width / aspectRatio));
  if (height > size.height()) {
    height = size.height();
    width = int(std::lround(height * aspectRatio));
  }
  return QRect((size.width() - width) / 2, (size.height() - height) / 2, width, height);
}

void VNKSoftwareMonitorWidget::poll() {
  if (feed_ && feed_->pictures().hasFresh()) update();
}

void VNKSoftwareMonitorWidget::paintEvent(QPaintEvent*) {
  if (feed_) {
    std::shared_ptr<const PixelBuffer> picture;
    if (feed_->pictures().take(&picture) && picture) {
      QImage image = VNKSoftwarePictureConverter::imageFromPixelBuffer(*picture);
      if (!image.isNull()) image_ = std::move(image);
    }
  }
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  if (image_.isNull() || !feed_) return;
  const QRect target = pictureRect(size(), feed_->aspectRatio());
  if (target.isEmpty()) return;
  painter.setRenderHint(QPainter::SmoothPixmapTransform, target.width() < image_.width() / 2);
  painter.drawImage(target, image_);
}
