#pragma once

#include "VNKAssetPlayerLayerProtocol.h"

#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <memory>

// Shows a clip preview's current picture fitted inside the widget on black. The preview tells it
// from any thread that a new picture is there; the repaint is queued to the widget's thread.
class AssetPlayerLayerView : public QWidget {
  Q_OBJECT

 public:
  explicit AssetPlayerLayerView(QWidget* parent = nullptr);
  ~AssetPlayerLayerView() override;

  // The preview to show (none: black); the view keeps it.
  void setPlayerLayer(VNKAssetPlayerLayerProtocol::Ptr playerLayer);
  const VNKAssetPlayerLayerProtocol::Ptr& playerLayer() const { return playerLayer_; }

  // The largest rectangle of the picture's aspect ratio inside `bounds`, centred; empty for a
  // picture without area.
  static QRectF aspectFitRect(const QSizeF& pictureSize, const QRectF& bounds);

  // Paints so far, for tests.
  int paintCount() const { return paintCount_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Link;
  void detach();

  VNKAssetPlayerLayerProtocol::Ptr playerLayer_;
  std::shared_ptr<Link> link_;
  int paintCount_ = 0;
};
