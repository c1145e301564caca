/*
 * Maps double values onto the integer steps of a QSlider and animates them through the
 * "floatValue" property. Animated frames go through setDoubleValue() too, so they are limited and
 * reported like other changes.
 */
#include "FloatValueSlider.h"

#include <algorithm>
#include <cmath>

FloatValueSlider::FloatValueSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  // Keys belong to the window's controller.
  setFocusPolicy(Qt::NoFocus);
  connect(this, &QSlider::valueChanged, this, [this](int steps) { emit doubleValueChanged(double(steps) / kStepsPerUnit); });
}

void FloatValueSlider::setDoubleRange(double minimum, double maximum) {
  // Rounds to the nearest step: 1.2346 becomes 1234.6 and then 1235, which reads back as 1.235.
  setRange(int(std::lround(minimum * kStepsPerUnit)), int(std::lround(maximum * kStepsPerUnit)));
}

void FloatValueSlider::setDoubleValue(double value) {
  // NaN would slip through the clamp, and rounding it to an integer has no defined result.
  if (!std::isfinite(value)) return;
  value = std::clamp(value, doubleMinimum(), doubleMaximum());
  setValue(int(std::lround(value * kStepsPerUnit)));
}

QPropertyAnimation* FloatValueSlider::defaultAnimationForKey(FloatValueSlider* slider, const QByteArray& key) {
  if (!slider || key != "floatValue") return nullptr;
  return new QPropertyAnimation(slider, "floatValue", slider);
}

QPropertyAnimation* FloatValueSlider::animateToDoubleValue(double value, int milliseconds) {
  // Two running animations would both write the value and pull the slider back and forth.
  if (running_) running_->stop();
  QPropertyAnimation* animation = defaultAnimationForKey(this, "floatValue");
  animation->setDuration(milliseconds);
  // From the value as set, which a slider that reads its value otherwise may not answer.
  animation->setStartValue(float(doubleValue()));
  animation->setEndValue(float(value));
  running_ = animation;
  // Connected before start(), since a duration of 0 finishes inside it. The deletion is deferred,
  // so the returned pointer is still valid then.
  connect(animation, &QAbstractAnimation::finished, animation, &QObject::deleteLater);
  animation->start();
  return animation;
}
