#pragma once

#include <QObject>
#include <QPointer>

class FloatValueSlider;
class QPropertyAnimation;
class QWidget;

// Animates a slider of the window layout to a value over 0.5 s.
class AnimatedSliderAppDelegate : public QObject {
  Q_OBJECT

 public:
  static constexpr int kAnimationMilliseconds = 500;

  explicit AnimatedSliderAppDelegate(QObject* parent = nullptr) : QObject(parent) {}

  QWidget* window() const { return window_; }
  void setWindow(QWidget* window) { window_ = window; }
  FloatValueSlider* slider() const { return slider_; }
  void setSlider(FloatValueSlider* slider) { slider_ = slider; }

  static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }
  // To the sender's floatValue, or to `value`: clamped to the slider's maximum, then to its
  // minimum, and set through the slider's animation. The animation, none without a slider.
  QPropertyAnimation* animateToFloatValueFrom(const FloatValueSlider* sender);
  QPropertyAnimation* animateToFloatValue(float value);

 private:
  QPointer<QWidget> window_;
  QPointer<FloatValueSlider> slider_;
};
