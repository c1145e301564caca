#pragma once

#include <QByteArray>
#include <QPointer>
#include <QPropertyAnimation>
#include <QSlider>

// A horizontal slider of double values: its integer steps are thousandths of the value. The
// value is the animatable property "floatValue"; setting it through the default animation for
// that key animates the slider.
class FloatValueSlider : public QSlider {
  Q_OBJECT
  Q_PROPERTY(float floatValue READ floatValue WRITE setFloatValue)

 public:
  static constexpr int kStepsPerUnit = 1000;

  explicit FloatValueSlider(QWidget* parent = nullptr);

  void setDoubleRange(double minimum, double maximum);
  double doubleMinimum() const { return double(minimum()) / kStepsPerUnit; }
  double doubleMaximum() const { return double(maximum()) / kStepsPerUnit; }
  double doubleValue() const { return double(value()) / kStepsPerUnit; }
  // Kept within the limits; the change is reported as the slider's own.
  void setDoubleValue(double value);
  // The value as the slider reads it; the set value is a value as given to setDoubleValue.
  virtual float floatValue() const { return float(doubleValue()); }
  void setFloatValue(float value) { setDoubleValue(double(value)); }

  // A new animation of "floatValue" on the slider (its parent), none for any other key.
  static QPropertyAnimation* defaultAnimationForKey(FloatValueSlider* slider, const QByteArray& key);
  // The value set through the default animation over `milliseconds`, from the current value;
  // the animation deletes itself when it ends. A running one is stopped first.
  QPropertyAnimation* animateToDoubleValue(double value, int milliseconds);

 signals:
  // Every change of the value, as a double.
  void doubleValueChanged(double value);

 private:
  QPointer<QPropertyAnimation> running_;
};
