/*
 * Turns the slider's integer steps into positions from 0 to 1 and brackets a left-button drag with
 * a start and a stop call to the controller. Changes made by keyboard emit positionChanged without
 * that bracket.
 */
#include "InOutCustomSlider.h"

#include "TrackingSliderCell_Controller.h"

#include <QMouseEvent>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

InOutCustomSlider::InOutCustomSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  setObjectName(QStringLiteral("positionSlider"));
  setRange(0, kSteps);
  setFocusPolicy(Qt::StrongFocus);
  connect(this, &QSlider::valueChanged, this, [this](int step) { emit positionChanged(double(step) / kSteps); });
}

void InOutCustomSlider::setDoubleValue(double position) {
  if (!std::isfinite(position)) return;
  // Only the user's changes should emit positionChanged, so a position set from code is silent.
  // 0.25 becomes step 2500.
  const QSignalBlocker blocker(this);
  setValue(int(std::lround(std::clamp(position, 0.0, 1.0) * kSteps)));
}

float InOutCustomSlider::knobRatio() const {
  if (maximum() == minimum()) return 0;
  return float(value() - minimum()) / float(maximum() - minimum());
}

void InOutCustomSlider::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && !tracking_) {
    tracking_ = true;
    if (controller_) controller_->startedScrubbingTimelineAtPosition(doubleValue(), this);
  }
  QSlider::mousePressEvent(event);
}

void InOutCustomSlider::mouseReleaseEvent(QMouseEvent* event) {
  // The base class settles the final value first, so the stop call reports it.
  QSlider::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && tracking_) {
    tracking_ = false;
    if (controller_) controller_->stoppedScrubbingTimelineAtPosition(doubleValue(), this);
  }
}
