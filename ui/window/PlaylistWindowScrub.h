#pragma once

#include "PlaybackProgressDelegate.h"

class PlaylistWindowController;

// The pointer on the playlist window's progress bars and the scrub popover: seeking with its
// margin before the next item, pausing for a press and resuming after it, the popover's
// read-outs and its accurate slider. It is the bars' delegate and hands each report to the
// window's entry point of that name. Main thread only.
class PlaylistWindowScrub : public PlaybackProgressView_Protocol {
 public:
  // Closer than this to the end of an item with a next one, a seek is refused: the next item is
  // being prepared.
  static constexpr double kSeekMarginBeforeNextItem = 11.0;

  explicit PlaylistWindowScrub(PlaylistWindowController& window) : window_(window) {}

  // PlaybackProgressView_Protocol, to the window's entry points.
  void setMoviePosition(float position, PlaybackProgressBar sender) override;
  void mouseDownInProgressView(PlaybackProgressBar sender) override;
  void mouseUpInProgressView(PlaybackProgressBar sender) override;
  void showScrubView(PlaybackProgressBar sender) override;
  void updateScrubTimeInformationsWithPosition(double position, double remaining) override;

  // What the entry points do.
  void seekToMoviePosition(float position, PlaybackProgressBar sender);
  void pressOnProgressView();
  void releaseOnProgressView();
  void showScrubPopover();
  void showScrubTimes(double position, double remaining);
  void userStartedDraggingClipPlaybackAccurateProgressSlider();
  void userStoppedDraggingClipPlaybackAccurateProgressSlider();
  void clipPlaybackAccurateProgressSliderAction(double value);

  bool isDraggingClipPlaybackAccurateSlider() const { return isDraggingClipPlaybackAccurateSlider_; }
  bool pauseAfterScrubbing() const { return pauseAfterScrubbing_; }

 private:
  // Whether the player paused for the press should stay paused: it was not playing.
  void decidePauseAfterScrubbing();
  void resumeUnlessPausedBefore();

  PlaylistWindowController& window_;
  bool pauseAfterScrubbing_ = false;
  bool isDraggingClipPlaybackAccurateSlider_ = false;
};
