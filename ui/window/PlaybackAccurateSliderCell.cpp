/*
 * Passes a slider's press and release on to two optional handlers. The slider owns the cell, and
 * the handlers are looked up at each report, so a delegate set after construction still gets them.
 */
#include "PlaybackAccurateSliderCell.h"

#include <QAbstractSlider>

PlaybackAccurateSliderCell::PlaybackAccurateSliderCell(QAbstractSlider* slider) : QObject(slider) {
  setObjectName(QStringLiteral("playbackAccurateSliderCell"));
  connect(slider, &QAbstractSlider::sliderPressed, this, [this] { startTracking(); });
  connect(slider, &QAbstractSlider::sliderReleased, this, [this] { stopTracking(); });
}

bool PlaybackAccurateSliderCell::startTracking() {
  // Calling an empty std::function would throw, hence the test.
  if (delegate_.userStartedDraggingClipPlaybackAccurateProgressSlider) {
    delegate_.userStartedDraggingClipPlaybackAccurateProgressSlider();
  }
  return true;
}

void PlaybackAccurateSliderCell::stopTracking() {
  if (delegate_.userStoppedDraggingClipPlaybackAccurateProgressSlider) {
    delegate_.userStoppedDraggingClipPlaybackAccurateProgressSlider();
  }
}
