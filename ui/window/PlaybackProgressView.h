#pragma once

#include "PlaybackProgressModel.h"

#include <QColor>
#include <QWidget>

#include <optional>

// The flat progress bar of the playlist window: a share of its width filled with its colour (at
// alpha 0.3 while the window is not key) on a light grey. A Ctrl-click or drag seeks through the
// delegate, a double click asks for the scrub popover. The decisions are its model's.
class PlaybackProgressView : public QWidget {
  Q_OBJECT

 public:
  PlaybackProgressView(PlaybackProgressBar bar, QWidget* parent = nullptr);

  PlaybackProgressModel& model() { return model_; }
  const PlaybackProgressModel& model() const { return model_; }
  void setDelegate(PlaybackProgressView_Protocol* delegate) { model_.setDelegate(delegate); }

  double doubleValue() const { return model_.doubleValue(); }
  // Draws again only when the stored value changes.
  void setDoubleValue(double value);
  QColor color() const { return color_; }
  QColor deactivatedColor() const { return deactivatedColor_; }
  void setColor(const QColor& color);
  void setAccurateMode(bool on);
  void setBordered(bool on);
  void setDurationInSeconds(double seconds) { model_.setDurationInSeconds(seconds); }
  // Draws as if the window were key or not, whatever it is; none: as it is.
  void setWindowIsKeyOverride(std::optional<bool> key);

  QSize sizeHint() const override { return QSize(200, 8); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  bool windowIsKey() const;

  PlaybackProgressModel model_;
  QColor color_;
  QColor deactivatedColor_;
  QColor backgroundColor_;
  std::optional<bool> windowIsKeyOverride_;
  int clickCount_ = 1;
};
