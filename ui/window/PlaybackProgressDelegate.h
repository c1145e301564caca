#pragma once

#include <functional>
#include <utility>

// Which bar reports: the playing clip's progress or the playlist's; or the touch strip's
// timeline slider, which seeks as the clip bar does.
enum class PlaybackProgressBar { Clip, Playlist, TimelineSlider };

// What a progress bar tells its delegate about the pointer. Main thread only.
class PlaybackProgressView_Protocol {
 public:
  virtual ~PlaybackProgressView_Protocol() = default;
  // A share of the bar's width, at most 1.
  virtual void setMoviePosition(float position, PlaybackProgressBar sender) = 0;
  virtual void mouseDownInProgressView(PlaybackProgressBar sender) = 0;
  virtual void mouseUpInProgressView(PlaybackProgressBar sender) = 0;
  virtual void showScrubView(PlaybackProgressBar sender) = 0;
  // The time under the pointer and what is left of the bar's duration, in seconds.
  virtual void updateScrubTimeInformationsWithPosition(double position, double remaining) = 0;
};

// A delegate that hands each report to what `target` answers at that moment, nothing when it
// answers none: a widget's bars keep it while their controller may go first.
class ForwardingProgressDelegate : public PlaybackProgressView_Protocol {
 public:
  explicit ForwardingProgressDelegate(std::function<PlaybackProgressView_Protocol*()> target)
      : target_(std::move(target)) {}
  void setMoviePosition(float position, PlaybackProgressBar sender) override {
    if (PlaybackProgressView_Protocol* target = target_()) target->setMoviePosition(position, sender);
  }
  void mouseDownInProgressView(PlaybackProgressBar sender) override {
    if (PlaybackProgressView_Protocol* target = target_()) target->mouseDownInProgressView(sender);
  }
  void mouseUpInProgressView(PlaybackProgressBar sender) override {
    if (PlaybackProgressView_Protocol* target = target_()) target->mouseUpInProgressView(sender);
  }
  void showScrubView(PlaybackProgressBar sender) override {
    if (PlaybackProgressView_Protocol* target = target_()) target->showScrubView(sender);
  }
  void updateScrubTimeInformationsWithPosition(double position, double remaining) override {
    if (PlaybackProgressView_Protocol* target = target_()) {
      target->updateScrubTimeInformationsWithPosition(position, remaining);
    }
  }

 private:
  std::function<PlaybackProgressView_Protocol*()> target_;
};
