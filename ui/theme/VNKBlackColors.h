/*
 * Offers a palette of static functions that return by value, so callers can alter a result without
 * affecting anyone else's. Nothing has to be set up or called in a particular order.
 */
#pragma once

#include "VNKGradient.h"

#include <QColor>

// The colours and gradients of the dark interface. Where `invert` is true a gradient's starting and
// ending colours change places.
class VNKBlackColors {
 public:
  VNKBlackColors() = delete;

  static QColor blackUIBlueSelectionColor();
  static QColor darkBlackColor();
  static QColor basicBlackColor();
  // This background and the next one differ by 11 steps per channel, 43 against 32.
  static QColor firstReponderDarkTableViewBackground();
  static QColor notFirstReponderDarkTableViewBackground();
  static QColor darkBlueColor();
  static QColor basicBlueColor();
  static QColor lightGrayColor();
  static QColor darkGrayColor();

  // In the timeline gradients one alpha, from 0 to 1, applies to both ends.
  static VNKGradient timelineDarkBlueGradient(bool invert, double alpha);
  static VNKGradient timelineLightBlueGradient(bool invert, double alpha);
  static VNKGradient timelineDarkOrangeGradient(bool invert, double alpha);
  static VNKGradient timelineDarkGreenGradient(bool invert, double alpha);
  static VNKGradient grayGradientInvertColor(bool invert);
  static VNKGradient blueGradientInvertColor(bool invert);
  static VNKGradient darkGradientInvertColor(bool invert);
  static VNKGradient darkSelectionGradient();
  static VNKGradient darkSelectionGradientWithAlpha(double alpha);
  static VNKGradient lightSelectionGradient();
  // The highlighted flag picks the pair of greys first, then invertColor decides their order.
  static VNKGradient darkButtonGradientHighlighted(bool highlighted, bool invertColor);
  static VNKGradient basicButtonGradientHighlighted(bool highlighted, bool invertColor);
  static VNKGradient basicOnStateButtonGradient();
};
