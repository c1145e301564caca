/*
 * Maps decibels onto an integer slider through a curved position, held as position times
 * kStepsPerUnit.
 */
#include "VNKVolumeSlider.h"

#include <algorithm>
#include <cmath>

VNKVolumeSlider::VNKVolumeSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  // +12 dB is 10^(12 * 0.25 / 20), about 1.4125, so the slider runs from 0 to 1412538.
  setPositionRange(0.0, positionForDecibels(12.0));
}

void VNKVolumeSlider::setPositionRange(double minimum, double maximum) {
  setRange(int(std::lround(minimum * kStepsPerUnit)), int(std::lround(maximum * kStepsPerUnit)));
}

void VNKVolumeSlider::setPosition(double position) { setValue(int(std::lround(position * kStepsPerUnit))); }

double VNKVolumeSlider::positionForDecibels(double decibels) {
  if (decibels >= 0) return std::pow(10.0, decibels * 0.25 / 20.0);
  if (decibels > -99) return std::pow(10.0, decibels * 0.5 / 20.0);
  return 0.0;
}

// Inverts positionForDecibels: about 0.708 gives -6 dB. Position 0 yields minus infinity, which
// the clamp lifts to -99; a negative position yields NaN, caught first.
double VNKVolumeSlider::decibelsForPosition(double position) {
  // In single precision, as the control reads it.
  const float p = float(position);
  const float decibels = p >= 1.0f ? 20.0f * std::log10(p) * 4.0f : 20.0f * std::log10(p) * 2.0f;
  return std::isnan(decibels) ? -99.0 : std::max(-99.0, double(decibels));
}

double VNKVolumeSlider::doubleValue() const { return decibelsForPosition(position()); }

void VNKVolumeSlider::setDoubleValue(double decibels) { setPosition(positionForDecibels(decibels)); }
