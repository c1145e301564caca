/*
 * Paints the latest converted picture of the current feed. A timer polls the feed's mailbox and
 * wakes the converter, whose thread queues an update; the paint then collects the image. Changing
 * the feed changes the number that images must carry to be shown.
 */
#include "VNKSoftwareMonitorWidget.h"

#include <QPainter>
#include <cmath>

#include "VNKSoftwareMonitorFeed.h"

namespace {

// At 50 pictures a second, 20 ms each, this gives about four looks per picture.
constexpr int kPollMilliseconds = 5;

}  // namespace

VNKSoftwareMonitorWidget::VNKSoftwareMonitorWidget(QWidget* parent, VNKSoftwareMonitorConverter::Convert convert)
    : QWidget(parent) {
  // The converter's thread asks for a paint; the converter, and with it that thread, ends before
  // the widget does.
  converter_ = std::make_unique<VNKSoftwareMonitorConverter>(std::move(convert), [this] {
    // Queued because this runs on the converter's thread, while widgets may be touched on the GUI
    // thread only.
    QMetaObject::invokeMethod(this, qOverload<>(&QWidget::update), Qt::QueuedConnection);
  });
  // Qt no longer clears the background, so paintEvent has to cover the whole widget itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setWindowTitle(QStringLiteral("Software Output"));
  setMinimumSize(160, 90);
  poll_.setTimerType(Qt::PreciseTimer);
  poll_.setInterval(kPollMilliseconds);
  connect(&poll_, &QTimer::timeout, this, &VNKSoftwareMonitorWidget::poll);
}

VNKSoftwareMonitorWidget::~VNKSoftwareMonitorWidget() { converter_.reset(); }

void VNKSoftwareMonitorWidget::setFeed(std::shared_ptr<VNKSoftwareMonitorFeed> feed) {
  feed_ = std::move(feed);
  feedNumber_ = converter_->setFeed(feed_);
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
  // Full width is tried first. For 800x400 at 16:9 the height would be 450, so it becomes 400 with
  // width 711, placed at x 44.
  if (height > size.height()) {
    height = size.height();
    width = int(std::lround(height * aspectRatio));
  }
  return QRect((size.width() - width) / 2, (size.height() - height) / 2, width, height);
}

void VNKSoftwareMonitorWidget::poll() {
  if (feed_ && feed_->pictures().hasFresh()) converter_->wake();
}

void VNKSoftwareMonitorWidget::paintEvent(QPaintEvent*) {
  // Images of an earlier feed are dropped.
  VNKSoftwareMonitorConverter::Image converted;
  if (converter_->images().take(&converted) && converted.feed == feedNumber_ && feed_)
    image_ = std::move(converted.image);
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  if (image_.isNull() || !feed_) return;
  const QRect target = pictureRect(size(), feed_->aspectRatio());
  if (target.isEmpty()) return;
  // Smoothing is used just for strong reduction: a 1920-wide image is smoothed when drawn narrower
  // than 960.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, target.width() < image_.width() / 2);
  painter.drawImage(target, image_);
}
