#pragma once

#include <QAbstractAnimation>
#include <QEasingCurve>

class VNKViewAnimatorDataSource;

// Animates one value of its delegate view from where it is to `toValue`, without blocking: each
// step of progress p gives the view fromValue + (toValue − fromValue) × p, p being the raw
// progress (the ease-in-out curve is the animation's own `currentValue`, which the steps do not
// use). The event loop drives it; tests step it with setCurrentProgress.
class VNKViewAnimator : public QAbstractAnimation {
  Q_OBJECT

 public:
  explicit VNKViewAnimator(int durationMilliseconds, QObject* parent = nullptr);

  VNKViewAnimatorDataSource* delegateView() const { return delegateView_; }
  void setDelegateView(VNKViewAnimatorDataSource* view) { delegateView_ = view; }
  double fromValue() const { return fromValue_; }
  void setFromValue(double value) { fromValue_ = value; }
  double toValue() const { return toValue_; }
  void setToValue(double value) { toValue_ = value; }
  QEasingCurve animationCurve() const { return curve_; }

  // Takes `fromValue` from the delegate view, then starts.
  void startAnimation();
  void stopAnimation() { stop(); }
  // Progress from 0 to 1, in single precision.
  void setCurrentProgress(float progress);
  float currentProgress() const { return progress_; }
  // The curve's value at the current progress.
  double currentValue() const { return curve_.valueForProgress(double(progress_)); }

  int duration() const override { return duration_; }

 protected:
  void updateCurrentTime(int currentTime) override;

 private:
  int duration_;
  QEasingCurve curve_{QEasingCurve::InOutQuad};
  VNKViewAnimatorDataSource* delegateView_ = nullptr;  // not owned
  double fromValue_ = 0;
  double toValue_ = 0;
  float progress_ = 0;
};
