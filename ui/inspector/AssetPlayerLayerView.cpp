/*
 * Paints by pulling: the preview's callback carries no picture, it only queues an update(), and
 * paintEvent then copies whatever buffer is current. Several callbacks before one paint can
 * therefore end in a single repaint. The callback and the view share a mutex-guarded Link, which
 * detach() cuts before the preview is replaced or the view is destroyed.
 */
#include "AssetPlayerLayerView.h"

#include "FourCC.h"
#include "PixelBuffer.h"

#include <QImage>
#include <QMetaObject>
#include <QPainter>

#include <mutex>

// What the preview's callback reaches: the view while it lives.
struct AssetPlayerLayerView::Link {
  std::mutex mutex;
  AssetPlayerLayerView* view = nullptr;
};

AssetPlayerLayerView::AssetPlayerLayerView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

AssetPlayerLayerView::~AssetPlayerLayerView() { detach(); }

// A callback already running on another thread either posts before the lock is taken here or finds
// a null view afterwards. Its own reference keeps the Link and mutex alive past the reset.
void AssetPlayerLayerView::detach() {
  if (playerLayer_) playerLayer_->setNeedsDisplayCallback({});
  if (link_) {
    std::lock_guard lock(link_->mutex);
    link_->view = nullptr;
  }
  link_.reset();
}

void AssetPlayerLayerView::setPlayerLayer(VNKAssetPlayerLayerProtocol::Ptr playerLayer) {
  detach();
  playerLayer_ = std::move(playerLayer);
  if (playerLayer_) {
    link_ = std::make_shared<Link>();
    link_->view = this;
    playerLayer_->setNeedsDisplayCallback([link = link_] {
      // Posted while the view is known to live; Qt drops the event if it goes before delivery.
      std::lock_guard lock(link->mutex);
      if (AssetPlayerLayerView* view = link->view) {
        QMetaObject::invokeMethod(view, [view] { view->update(); }, Qt::QueuedConnection);
      }
    });
  }
  update();
}

QRectF AssetPlayerLayerView::aspectFitRect(const QSizeF& pictureSize, const QRectF& bounds) {
  if (!(pictureSize.width() > 0) || !(pictureSize.height() > 0) || bounds.isEmpty()) return {};
  // The tighter side sets the scale: 1920x1080 in a 400x400 widget gives min(0.208, 0.370), so
  // 400x225, placed 87.5 down.
  const double scale = std::min(bounds.width() / pictureSize.width(), bounds.height() / pictureSize.height());
  const QSizeF size(pictureSize.width() * scale, pictureSize.height() * scale);
  return QRectF(bounds.x() + (bounds.width() - size.width()) / 2, bounds.y() + (bounds.height() - size.height()) / 2,
                size.width(), size.height());
}

void AssetPlayerLayerView::paintEvent(QPaintEvent*) {
  ++paintCount_;
  QPainter painter(this);
  // WA_OpaquePaintEvent stops Qt from erasing the background, so this fill must cover the whole
  // widget, including the bars and the early return below.
  painter.fillRect(rect(), Qt::black);
  const std::shared_ptr<PixelBuffer> picture = playerLayer_ ? playerLayer_->copyImageBuffer() : nullptr;
  if (!picture || picture->pixelFormat() != kPixelFormat_32BGRA || !picture->baseAddress()) return;
  // The display size shapes the target and the full buffer is stretched into it; without one,
  // pixels count as square.
  QSizeF displaySize = playerLayer_->pictureDisplaySize();
  if (displaySize.isEmpty()) displaySize = QSizeF(picture->width(), picture->height());
  // BGRA bytes are Qt's 32-bit RGB on a little-endian machine; the buffer stays referenced while
  // the image is drawn.
  const QImage image(picture->baseAddress(), picture->width(), picture->height(), qsizetype(picture->bytesPerRow()),
                     QImage::Format_RGB32);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(aspectFitRect(displaySize, QRectF(rect())), image);
}

void AssetPlayerLayerView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  update();
}
