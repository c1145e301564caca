#pragma once

#include "PlaylistTouchStripItems.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// One item the window made for its touch strip: what its control shows (enabled, on or off, its
// image, a slider's value) and what pressing it does. The window keeps the items it made and
// updates them; the widget mirrors an item through its observer and sends the operator's
// presses. Toolkit-free; main thread only.
class PlaylistTouchStripItem {
 public:
  using Ptr = std::shared_ptr<PlaylistTouchStripItem>;
  // A segment of the playback controls, or -1.
  using Action = std::function<void(PlaylistTouchStripItem& sender, int segment)>;
  // A touch of the slider begins (true) or ends, at a value from 0 to 1.
  using Touch = std::function<void(PlaylistTouchStripItem& sender, bool began, double position)>;

  explicit PlaylistTouchStripItem(PlaylistTouchStripItems::Descriptor descriptor);

  const PlaylistTouchStripItems::Descriptor& descriptor() const { return descriptor_; }
  QString identifier() const { return descriptor_.identifier; }
  QString customizationLabel() const { return descriptor_.customizationLabel; }
  PlaylistTouchStripItems::Kind kind() const { return descriptor_.kind; }

  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  // A push-on/push-off button's state.
  bool state() const { return state_; }
  void setState(bool on);
  // A button's image; each segment keeps its own.
  QString imageName() const { return imageName_; }
  void setImageName(const QString& name);
  // The slider's value, 0 to 1.
  double doubleValue() const { return value_; }
  void setDoubleValue(double value);

  // Told after every change.
  void setObserver(std::function<void()> observer) { observer_ = std::move(observer); }
  void setAction(Action action) { action_ = std::move(action); }
  void setTouch(Touch touch) { touch_ = std::move(touch); }

  // The operator's press: a push-on/push-off button flips its state first; then the action.
  void push(int segment = -1);
  // The slider moved to `value` under the operator's touch.
  void slide(double value);
  void touchBegan(double position);
  void touchEnded(double position);

  // The timeline popover's own bar (its slider item), made with the popover item.
  Ptr popoverSliderItem() const { return popoverSliderItem_; }
  void setPopoverSliderItem(Ptr item) { popoverSliderItem_ = std::move(item); }

 private:
  void changed();

  PlaylistTouchStripItems::Descriptor descriptor_;
  bool enabled_ = true;
  bool state_ = false;
  QString imageName_;
  double value_ = 0;
  std::function<void()> observer_;
  Action action_;
  Touch touch_;
  Ptr popoverSliderItem_;
};
