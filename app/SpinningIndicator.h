#pragma once

#include <QTimer>
#include <QWidget>

// A small spinning activity indicator: twelve spokes turning while it animates, nothing drawn
// while it is stopped.
class SpinningIndicator : public QWidget {
  Q_OBJECT

 public:
  explicit SpinningIndicator(QWidget* parent = nullptr);

  void startAnimation();
  void stopAnimation();
  bool isAnimating() const { return timer_.isActive(); }
  int step() const { return step_; }  // the spoke drawn darkest

  QSize sizeHint() const override { return {16, 16}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QTimer timer_;
  int step_ = 0;
};
