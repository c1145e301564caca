/*
 * Converts the animation's elapsed time into progress and hands the delegate view the interpolated
 * value.
 */
#include "VNKViewAnimator.h"

#include "VNKViewAnimatorDataSource.h"

#include <algorithm>

// A duration of at least 1 keeps the division in updateCurrentTime defined.
VNKViewAnimator::VNKViewAnimator(int durationMilliseconds, QObject* parent)
    : QAbstractAnimation(parent), duration_(std::max(durationMilliseconds, 1)) {}

void VNKViewAnimator::startAnimation() {
  if (delegateView_) fromValue_ = delegateView_->currentAnimationValueForAnimator(this);
  start();
}

void VNKViewAnimator::setCurrentProgress(float progress) {
  progress_ = std::clamp(progress, 0.0f, 1.0f);
  // From 6 to 40, progress 0.5 gives 23.
  if (delegateView_) delegateView_->animator(this, fromValue_ + (toValue_ - fromValue_) * double(progress_));
}

void VNKViewAnimator::updateCurrentTime(int currentTime) {
  setCurrentProgress(float(currentTime) / float(duration_));
}
