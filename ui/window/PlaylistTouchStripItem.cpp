/*
 * Holds one strip item's state and passes presses and slider moves on. The state setters drop a
 * value equal to the current one and otherwise store it before calling the observer. push, slide
 * and the touch methods change the state first, so the callback they then run reads the new value.
 */
#include "PlaylistTouchStripItem.h"

#include <algorithm>
#include <cmath>

using PlaylistTouchStripItems::Kind;

PlaylistTouchStripItem::PlaylistTouchStripItem(PlaylistTouchStripItems::Descriptor descriptor)
    : descriptor_(std::move(descriptor)) {
  if (descriptor_.kind != Kind::SegmentedControl && !descriptor_.imageNames.isEmpty()) {
    imageName_ = descriptor_.imageNames.front();
  }
}

void PlaylistTouchStripItem::changed() {
  if (observer_) observer_();
}

void PlaylistTouchStripItem::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  changed();
}

void PlaylistTouchStripItem::setState(bool on) {
  if (on == state_) return;
  state_ = on;
  changed();
}

void PlaylistTouchStripItem::setImageName(const QString& name) {
  if (name == imageName_) return;
  imageName_ = name;
  changed();
}

void PlaylistTouchStripItem::setDoubleValue(double value) {
  // A NaN would pass through the clamp and differ from itself in the comparison below, so repeated
  // calls would keep notifying.
  if (!std::isfinite(value)) value = 0;
  value = std::clamp(value, 0.0, 1.0);
  if (value == value_) return;
  value_ = value;
  changed();
}

void PlaylistTouchStripItem::push(int segment) {
  if (!enabled_) return;
  if (descriptor_.kind == Kind::Button) setState(!state_);
  if (action_) action_(*this, segment);
}

void PlaylistTouchStripItem::slide(double value) {
  setDoubleValue(value);
  if (action_) action_(*this, -1);
}

void PlaylistTouchStripItem::touchBegan(double position) {
  setDoubleValue(position);
  if (touch_) touch_(*this, true, position);
}

void PlaylistTouchStripItem::touchEnded(double position) {
  setDoubleValue(position);
  if (touch_) touch_(*this, false, position);
}
