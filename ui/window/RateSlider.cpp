/*
 * Ties the slider's press and release to its cell's drag reports, and paints the cell's mark
 * beneath the slider.
 */
#include "RateSlider.h"

#include "PlaylistWindowJogShuttle.h"

#include <QPainter>

RateSlider::RateSlider(QWidget* parent) : FloatValueSlider(parent) {
  connect(this, &QSlider::sliderPressed, this, [this] { cell_.startTracking(); });
  connect(this, &QSlider::sliderReleased, this, [this] { cell_.stopTracking(); });
}

float RateSlider::floatValue() const { return PlaylistWindowJogShuttle::rateFromPosition(doubleValue()); }

void RateSlider::paintEvent(QPaintEvent* event) {
  {
    // A widget takes one active painter at a time, so the block ends this one before the base
    // class paints.
    QPainter painter(this);
    cell_.drawBarInside(painter, barRect(), doubleMinimum(), doubleMaximum());
  }
  FloatValueSlider::paintEvent(event);
}
