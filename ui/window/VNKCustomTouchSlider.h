#pragma once

#include "VNKCustomTouchSliderCell.h"
#include "VNKViewAnimatorDataSource.h"

#include <QPointer>
#include <QSlider>

class TrackingSliderCell_Controller;
class VNKViewAnimator;

// The touch strip's scrubber: a horizontal slider of a double value from 0 to 1 (an int range
// underneath), drawn by its cell. A press is a touch beginning: the knob grows to 40 points in
// 0.1 s, the value jumps to the pointer and the delegate hears of the start; a drag moves the
// value (`sliderAction` each time); the release ends the touch, the knob shrinks back to 6 and
// the delegate hears of the end.
class VNKCustomTouchSlider : public QSlider, public VNKViewAnimatorDataSource {
  Q_OBJECT

 public:
  static constexpr int kSteps = 10000;
  static constexpr double kTouchedKnobWidth = 40.0;
  static constexpr int kKnobAnimationMilliseconds = 100;

  explicit VNKCustomTouchSlider(QWidget* parent = nullptr);
  ~VNKCustomTouchSlider() override;

  double doubleValue() const;
  // Sets the value without `sliderAction`.
  void setDoubleValue(double value);
  TrackingSliderCell_Controller* delegate() const { return delegate_; }
  void setDelegate(TrackingSliderCell_Controller* delegate) { delegate_ = delegate; }
  VNKCustomTouchSliderCell& cell() { return cell_; }
  const VNKCustomTouchSliderCell& cell() const { return cell_; }
  VNKViewAnimator* knobWidthAnimator() const { return knobWidthAnimator_; }

  void touchesBegan(double position);
  void touchesEnded();

  // VNKViewAnimatorDataSource.
  double currentAnimationValueForAnimator(VNKViewAnimator* animator) override;
  void animator(VNKViewAnimator* animator, double changedValueTo) override;

 signals:
  // The operator moved the value.
  void sliderAction(double value);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  double positionAt(double x) const;
  void moveTo(double position);

  VNKCustomTouchSliderCell cell_;
  VNKViewAnimator* knobWidthAnimator_;
  TrackingSliderCell_Controller* delegate_ = nullptr;  // not owned
  bool touched_ = false;
};
