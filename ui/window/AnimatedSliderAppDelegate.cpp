/*
 * Limits a requested value to the slider's range and leaves the animation to FloatValueSlider.
 */
#include "AnimatedSliderAppDelegate.h"

#include "FloatValueSlider.h"

#include <algorithm>
#include <cmath>

QPropertyAnimation* AnimatedSliderAppDelegate::animateToFloatValueFrom(const FloatValueSlider* sender) {
  return sender ? animateToFloatValue(sender->floatValue()) : nullptr;
}

QPropertyAnimation* AnimatedSliderAppDelegate::animateToFloatValue(float value) {
  // NaN must stop here, because it would pass through both comparisons below unchanged.
  if (!slider_ || !std::isfinite(value)) return nullptr;
  value = std::min(value, float(slider_->doubleMaximum()));
  value = std::max(value, float(slider_->doubleMinimum()));
  return slider_->animateToDoubleValue(double(value), kAnimationMilliseconds);
}
