#pragma once

#include <QObject>

#include <functional>

class QAbstractSlider;

// The scrub popover's accurate slider's drag reports: the start and the end of the operator's
// drag, to the delegate's handlers when it has them.
class PlaybackAccurateSliderCell : public QObject {
  Q_OBJECT

 public:
  struct Delegate {
    std::function<void()> userStartedDraggingClipPlaybackAccurateProgressSlider;
    std::function<void()> userStoppedDraggingClipPlaybackAccurateProgressSlider;
  };

  // Reports the drags of `slider`, which owns the cell.
  explicit PlaybackAccurateSliderCell(QAbstractSlider* slider);

  void setDelegate(Delegate delegate) { delegate_ = std::move(delegate); }
  // A drag starts (always taken) and ends.
  bool startTracking();
  void stopTracking();

 private:
  Delegate delegate_;
};
