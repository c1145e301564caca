#pragma once

#include "PlaybackProgressDelegate.h"

#include <QLineF>
#include <QPointF>
#include <QRectF>

// A progress bar's value, its geometry and what the pointer does with it, without the widget:
// the widget paints the rectangles it gives and hands it the mouse. Main thread only.
class PlaybackProgressModel {
 public:
  // The filled part's alpha while the bar's window is not key.
  static constexpr double kDeactivatedAlpha = 0.3;

  explicit PlaybackProgressModel(PlaybackProgressBar bar) : bar_(bar) {}

  // Not owned; none by default.
  void setDelegate(PlaybackProgressView_Protocol* delegate) { delegate_ = delegate; }
  PlaybackProgressView_Protocol* delegate() const { return delegate_; }
  PlaybackProgressBar bar() const { return bar_; }

  // Stores min(value, 1), a value that is no number counting above 1; below 0 is kept and draws
  // empty. True when the bar must be drawn again.
  bool setDoubleValue(double value);
  double doubleValue() const { return value_; }

  bool accurateMode() const { return accurateMode_; }
  void setAccurateMode(bool on) { accurateMode_ = on; }
  double durationInSeconds() const { return durationInSeconds_; }
  void setDurationInSeconds(double seconds) { durationInSeconds_ = seconds; }
  bool bordered() const { return bordered_; }
  void setBordered(bool on) { bordered_ = on; }
  // x is -1 after the pointer left.
  QPointF mousePosition() const { return mousePosition_; }

  // The parts of `rect` drawn filled and as background; an empty filled part when nothing fills.
  struct Parts {
    QRectF filled;
    QRectF background;
  };
  Parts partsOf(const QRectF& rect) const;
  // The accurate mode's pointer line, within `rect`.
  QLineF pointerLine(const QRectF& rect) const;

  double convertPointToTimeInSeconds(const QPointF& point, double width) const;

  // The pointer, in the bar's coordinates, with the bar's width; `command` is the seek modifier.
  // Each answers true when the bar must be drawn again.
  bool mouseEntered(const QPointF& point, double width, bool command);
  void mouseMoved(const QPointF& point, double width);
  bool mouseExited(double width);
  void mouseDown(const QPointF& point, double width, bool command);
  void mouseDragged(const QPointF& point, double width, bool command);
  void mouseUp(const QPointF& point, double width, bool command, int clickCount);

 private:
  void updateScrubTimeInformations(double width);
  void sendMoviePosition(const QPointF& point, double width, bool command);

  PlaybackProgressBar bar_;
  PlaybackProgressView_Protocol* delegate_ = nullptr;
  double value_ = 0;
  double previousValue_ = 0;
  bool accurateMode_ = false;
  double durationInSeconds_ = 0;
  bool bordered_ = false;
  QPointF mousePosition_;
};
