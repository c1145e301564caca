/*
 * Turns left-button mouse events into touches on a slider with integer steps. A press starts the
 * knob's growth, sets the value and reports the start to the delegate; moves emit sliderAction;
 * the release applies its last position, then reports the stop. The animator reads and writes the
 * cell's knob width through the data source methods, and that same width serves both painting and
 * the mapping from pointer to value.
 */
#include "VNKCustomTouchSlider.h"

#include "TrackingSliderCell_Controller.h"
#include "VNKViewAnimator.h"

#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

VNKCustomTouchSlider::VNKCustomTouchSlider(QWidget* parent)
    : QSlider(Qt::Horizontal, parent), knobWidthAnimator_(new VNKViewAnimator(kKnobAnimationMilliseconds, this)) {
  setRange(0, kSteps);
  setValue(0);
  setTracking(true);
  knobWidthAnimator_->setDelegateView(this);
  setMinimumHeight(22);
  // Touched only: keys stay the window's.
  setFocusPolicy(Qt::NoFocus);
}

VNKCustomTouchSlider::~VNKCustomTouchSlider() {
  // The animator is a child object, deleted only by the QObject base after this class's members
  // are gone, so it must let go of the view here.
  knobWidthAnimator_->stop();
  knobWidthAnimator_->setDelegateView(nullptr);
}

double VNKCustomTouchSlider::doubleValue() const { return double(value() - minimum()) / double(maximum() - minimum()); }

void VNKCustomTouchSlider::setDoubleValue(double value) {
  // NaN would pass through the clamp, and rounding it to an integer has no defined result.
  if (!std::isfinite(value)) value = 0;
  const QSignalBlocker blocker(this);
  setValue(int(std::lround(std::clamp(value, 0.0, 1.0) * kSteps)));
  update();
}

double VNKCustomTouchSlider::positionAt(double x) const {
  // The knob's centre travels the width less one knob: at width 206 and knob 6, x 53 gives (53 -
  // 3) / 200 = 0.25. The width is the animated one, so the same x can map differently as the knob
  // grows.
  const double span = double(width()) - cell_.knobWidth();
  if (span <= 0) return 0;
  return std::clamp((x - cell_.knobWidth() / 2) / span, 0.0, 1.0);
}

void VNKCustomTouchSlider::moveTo(double position) {
  const int steps = int(std::lround(position * kSteps));
  // Compared in whole steps, so pointer movement within one step emits nothing.
  if (steps == value()) return;
  setDoubleValue(position);
  // Emitted here because setDoubleValue blocks this object's signals until it returns.
  emit sliderAction(doubleValue());
}

void VNKCustomTouchSlider::touchesBegan(double position) {
  knobWidthAnimator_->setToValue(kTouchedKnobWidth);
  knobWidthAnimator_->startAnimation();
  cell_.setIsBeingTouched(true);
  touched_ = true;
  setSliderDown(true);
  setDoubleValue(position);
  update();
  if (delegate_) delegate_->startedScrubbingTimelineAtPosition(doubleValue(), this);
}

void VNKCustomTouchSlider::touchesEnded() {
  // Starting a running animation does nothing, so a release during the growth must stop it first;
  // the shrinking then begins at the width reached, say 23.
  knobWidthAnimator_->stopAnimation();
  knobWidthAnimator_->setToValue(VNKCustomTouchSliderCell::kRestingKnobWidth);
  knobWidthAnimator_->startAnimation();
  cell_.setIsBeingTouched(false);
  touched_ = false;
  setSliderDown(false);
  update();
  if (delegate_) delegate_->stoppedScrubbingTimelineAtPosition(doubleValue(), this);
}

double VNKCustomTouchSlider::currentAnimationValueForAnimator(VNKViewAnimator* animator) {
  (void)animator;
  return cell_.knobWidth();
}

void VNKCustomTouchSlider::animator(VNKViewAnimator* animator, double changedValueTo) {
  (void)animator;
  cell_.setKnobWidth(changedValueTo);
  update();
}

void VNKCustomTouchSlider::paintEvent(QPaintEvent* event) {
  (void)event;
  QPainter painter(this);
  const QRectF bounds(rect());
  cell_.drawWithFrame(painter, bounds, bounds, doubleValue(), 0, 1);
}

void VNKCustomTouchSlider::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QSlider::mousePressEvent(event);
  event->accept();
  touchesBegan(positionAt(event->position().x()));
}

void VNKCustomTouchSlider::mouseMoveEvent(QMouseEvent* event) {
  if (!touched_) return QSlider::mouseMoveEvent(event);
  event->accept();
  moveTo(positionAt(event->position().x()));
}

void VNKCustomTouchSlider::mouseReleaseEvent(QMouseEvent* event) {
  if (!touched_ || event->button() != Qt::LeftButton) return QSlider::mouseReleaseEvent(event);
  event->accept();
  moveTo(positionAt(event->position().x()));
  touchesEnded();
}
