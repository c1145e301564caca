#pragma once

#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

class AnimatedSliderAppDelegate;
class FloatValueSlider;
class QLabel;
class RateSlider;

// The playlist window's speed and jog/shuttle bar ("speedView"), 49 points high under the table:
// the speed slider ("speedSlider", a RateSlider with the normal-speed mark), the jog/shuttle
// slider ("jogShuttleSlider", −5 to 5, springing back to 0 in 0.5 s when let go) and the speed
// label. Showing and hiding it changes its height, animated, and the table above takes or gives
// the room.
class PlaylistSpeedBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kShowHideMilliseconds = 250;

  explicit PlaylistSpeedBar(QWidget* parent = nullptr);

  RateSlider* speedSlider() const { return speedSlider_; }
  FloatValueSlider* jogShuttleSlider() const { return jogShuttleSlider_; }
  AnimatedSliderAppDelegate* joggleAnimatedSliderAppDelegate() const { return joggleAnimatedSliderAppDelegate_; }
  // Takes the label into the bar, after the sliders.
  void setSpeedField(QLabel* label);

  bool isShown() const { return shown_; }
  // Shown or hidden at once, or over 0.25 s.
  void setShown(bool shown, bool animated);
  // The running show or hide, none when there is none.
  QPropertyAnimation* showHideAnimation() const { return showHideAnimation_; }
  // Sets the speed slider without its report.
  void setSpeedSliderPosition(double position);
  // The jog/shuttle slider's spring back to 0; `jogShuttleReturnedToZero` once there.
  void returnJogShuttleToZero();
  QPropertyAnimation* jogShuttleReturnAnimation() const { return jogShuttleReturnAnimation_; }

  // 49 points high; it may be squeezed to nothing while it shows or hides.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  void speedValueChanged(double position);
  void jogShuttleValueChanged(double value);
  void jogShuttlePressed();
  void jogShuttleReleased();
  void jogShuttleReturnedToZero();

 private:
  RateSlider* speedSlider_ = nullptr;
  FloatValueSlider* jogShuttleSlider_ = nullptr;
  AnimatedSliderAppDelegate* joggleAnimatedSliderAppDelegate_ = nullptr;
  class QHBoxLayout* layout_ = nullptr;
  bool shown_ = true;
  QPointer<QPropertyAnimation> showHideAnimation_;
  QPointer<QPropertyAnimation> jogShuttleReturnAnimation_;
};
