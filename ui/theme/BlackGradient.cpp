/*
 * Chooses the bezel's two fill colours from the highlighted flag, keeping no state.
 */
#include "BlackGradient.h"

VNKGradient BlackGradient::gradientHighlighted(bool highlighted) {
  if (highlighted) return VNKGradient(QColor(62, 91, 133), QColor(42, 73, 114));
  return VNKGradient(QColor::fromRgbF(0.13f, 0.13f, 0.13f), QColor::fromRgbF(0.1f, 0.1f, 0.1f));
}
