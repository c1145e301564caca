#pragma once

#include <QSlider>

class TrackingSliderCell_Controller;

// The Timeline pane's position slider: 0 to 1 as 0 to kSteps, with the platform's look. It tells
// its controller when a drag starts (before its first change of value) and stops (after the
// release), with the value at that moment.
class InOutCustomSlider : public QSlider {
  Q_OBJECT

 public:
  static constexpr int kSteps = 10000;

  explicit InOutCustomSlider(QWidget* parent = nullptr);

  // Not owned.
  void setController(TrackingSliderCell_Controller* controller) { controller_ = controller; }
  TrackingSliderCell_Controller* controller() const { return controller_; }
  double doubleValue() const { return double(value()) / kSteps; }
  void setDoubleValue(double position);
  // (value − minimum) / (maximum − minimum).
  float knobRatio() const;

 signals:
  // A change of value, 0 to 1.
  void positionChanged(double position);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  TrackingSliderCell_Controller* controller_ = nullptr;
  bool tracking_ = false;
};
