/*
 * Turns mouse input on a bar into delegate reports and works out what the bar draws. Positions and
 * widths come in with each call, so no widget size is kept. A press or drag seeks when the
 * modifier is held or in accurate mode; hovering only updates the scrub times.
 */
#include "PlaybackProgressModel.h"

#include <algorithm>
#include <cmath>

bool PlaybackProgressModel::setDoubleValue(double value) {
  // NaN is caught first: std::min would return it, and as it never equals itself every call would
  // ask for a redraw.
  value_ = std::isnan(value) ? 1.0 : std::min(value, 1.0);
  if (value_ == previousValue_) return false;
  previousValue_ = value_;
  return true;
}

PlaybackProgressModel::Parts PlaybackProgressModel::partsOf(const QRectF& rect) const {
  // Rounded down to whole pixels: 0.5 of a width of 201 fills 100 and leaves 101. Less than one
  // pixel, or a negative value, leaves it all background.
  const float filled = std::floor(float(value_ * rect.width()));
  if (filled > 0) {
    return {QRectF(rect.x(), rect.y(), filled, rect.height()),
            QRectF(rect.x() + filled, rect.y(), rect.width() - filled, rect.height())};
  }
  return {QRectF(), rect};
}

QLineF PlaybackProgressModel::pointerLine(const QRectF& rect) const {
  const double x = mousePosition_.x() - 1;
  return QLineF(x, rect.y(), x, rect.height());
}

double PlaybackProgressModel::convertPointToTimeInSeconds(const QPointF& point, double width) const {
  // For 120 s over a width of 400, x = 100 gives 30 s.
  return width > 0 ? durationInSeconds_ / width * point.x() : 0;
}

void PlaybackProgressModel::updateScrubTimeInformations(double width) {
  if (!delegate_) return;
  const double time = convertPointToTimeInSeconds(mousePosition_, width);
  delegate_->updateScrubTimeInformationsWithPosition(time, durationInSeconds_ - time);
}

bool PlaybackProgressModel::mouseEntered(const QPointF& point, double width, bool command) {
  if (!delegate_) return false;
  mousePosition_ = point;
  updateScrubTimeInformations(width);
  return command;
}

void PlaybackProgressModel::mouseMoved(const QPointF& point, double width) {
  mousePosition_ = point;
  updateScrubTimeInformations(width);
}

bool PlaybackProgressModel::mouseExited(double width) {
  // Puts the pointer line at x = -2, left of a bar that starts at 0.
  mousePosition_.setX(-1);
  updateScrubTimeInformations(width);
  return true;
}

void PlaybackProgressModel::sendMoviePosition(const QPointF& point, double width, bool command) {
  if (!delegate_ || width <= 0) return;
  // Capped at the right end only: x = 500 on a width of 400 gives 1, while a point left of the bar
  // gives a negative share.
  const float position = std::min(1.0f, float(point.x() / width));
  if (command) {
    delegate_->setMoviePosition(position, bar_);
  } else if (accurateMode_) {
    delegate_->setMoviePosition(position, bar_);
    mousePosition_ = point;
    updateScrubTimeInformations(width);
  }
}

void PlaybackProgressModel::mouseDown(const QPointF& point, double width, bool command) {
  // The press is reported before the position, so the delegate knows a drag has begun when the
  // seek arrives.
  if (delegate_) delegate_->mouseDownInProgressView(bar_);
  sendMoviePosition(point, width, command);
}

void PlaybackProgressModel::mouseDragged(const QPointF& point, double width, bool command) {
  sendMoviePosition(point, width, command);
}

void PlaybackProgressModel::mouseUp(const QPointF& point, double width, bool command, int clickCount) {
  if (!delegate_) return;
  if (clickCount == 2) {
    // The second press may have seeked and paused: its release resumes as any release does.
    delegate_->showScrubView(bar_);
    delegate_->mouseUpInProgressView(bar_);
    return;
  }
  // The last position goes out before the release, so the drag ends where the pointer was let go.
  sendMoviePosition(point, width, command);
  delegate_->mouseUpInProgressView(bar_);
}
