#pragma once

class QObject;

// The receiver of a tracking slider's drag reports: one start before the drag's first value
// change, one stop after the release, each with the slider's value (0 to 1) at that moment.
class TrackingSliderCell_Controller {
 public:
  virtual ~TrackingSliderCell_Controller() = default;
  virtual void startedScrubbingTimelineAtPosition(double position, QObject* sender) = 0;
  virtual void stoppedScrubbingTimelineAtPosition(double position, QObject* sender) = 0;
};
