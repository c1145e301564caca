/*
 * Builds the dark interface's colours and gradients from constants, holding no state. Colours come
 * from two helpers, one taking channels from 0 to 255 and one taking a single grey fraction.
 * Gradients that can be inverted go through a third helper, which swaps the end colours.
 */
#include "VNKBlackColors.h"

namespace {

// The channels are divided by 255 but alpha is already a fraction: 32 becomes about 0.125, while
// alpha 0.5 is passed on as it is.
QColor rgb255(int red, int green, int blue, double alpha = 1.0) {
  return QColor::fromRgbF(float(red / 255.0), float(green / 255.0), float(blue / 255.0), float(alpha));
}

QColor grey(double white) { return QColor::fromRgbF(float(white), float(white), float(white), 1.0f); }

VNKGradient gradient(const QColor& start, const QColor& end, bool invert) {
  return invert ? VNKGradient(end, start) : VNKGradient(start, end);
}

}  // namespace

QColor VNKBlackColors::blackUIBlueSelectionColor() { return rgb255(40, 62, 104); }
QColor VNKBlackColors::darkBlackColor() { return rgb255(32, 32, 32); }
QColor VNKBlackColors::basicBlackColor() { return rgb255(40, 40, 40); }
QColor VNKBlackColors::firstReponderDarkTableViewBackground() { return rgb255(43, 43, 43); }
// Calls darkBlackColor() rather than repeating 32, so a change there also changes this colour.
QColor VNKBlackColors::notFirstReponderDarkTableViewBackground() { return darkBlackColor(); }
QColor VNKBlackColors::darkBlueColor() { return rgb255(49, 59, 73); }
QColor VNKBlackColors::basicBlueColor() { return rgb255(18, 44, 129); }
// At 0.225 this is darker than darkGrayColor(), which is 0.364.
QColor VNKBlackColors::lightGrayColor() { return grey(0.225); }
QColor VNKBlackColors::darkGrayColor() { return grey(0.364); }

VNKGradient VNKBlackColors::timelineDarkBlueGradient(bool invert, double alpha) {
  return gradient(rgb255(47, 69, 100, alpha), rgb255(56, 81, 120, alpha), invert);
}

VNKGradient VNKBlackColors::timelineLightBlueGradient(bool invert, double alpha) {
  return gradient(rgb255(112, 131, 171, alpha), rgb255(160, 175, 207, alpha), invert);
}

VNKGradient VNKBlackColors::timelineDarkOrangeGradient(bool invert, double alpha) {
  return gradient(rgb255(150, 69, 47, alpha), rgb255(180, 81, 56, alpha), invert);
}

VNKGradient VNKBlackColors::timelineDarkGreenGradient(bool invert, double alpha) {
  return gradient(rgb255(47, 100, 69, alpha), rgb255(56, 120, 81, alpha), invert);
}

// The ends differ by 1 in each channel, so the result is nearly flat.
VNKGradient VNKBlackColors::grayGradientInvertColor(bool invert) {
  return gradient(rgb255(57, 66, 75), rgb255(58, 67, 76), invert);
}

// Both ends are equal, so inverting makes no visible difference.
VNKGradient VNKBlackColors::blueGradientInvertColor(bool invert) {
  return gradient(rgb255(35, 63, 101), rgb255(35, 63, 101), invert);
}

VNKGradient VNKBlackColors::darkGradientInvertColor(bool invert) {
  return gradient(grey(0.16), grey(0.1), invert);
}

VNKGradient VNKBlackColors::darkSelectionGradient() {
  return VNKGradient(rgb255(23, 36, 58), rgb255(49, 59, 73));
}

// Repeats the colours of darkSelectionGradient(), which this matches at alpha 1; a change to one
// needs the same change in the other.
VNKGradient VNKBlackColors::darkSelectionGradientWithAlpha(double alpha) {
  return VNKGradient(rgb255(23, 36, 58, alpha), rgb255(49, 59, 73, alpha));
}

// The same colours as timelineDarkBlueGradient(false, 1.0), written out separately.
VNKGradient VNKBlackColors::lightSelectionGradient() {
  return VNKGradient(rgb255(47, 69, 100), rgb255(56, 81, 120));
}

VNKGradient VNKBlackColors::darkButtonGradientHighlighted(bool highlighted, bool invertColor) {
  return highlighted ? gradient(grey(0.22), grey(0.08), invertColor)
                     : gradient(grey(0.2), grey(0.1), invertColor);
}

// The highlighted pair equals the one in BlackGradient::gradientHighlighted(), but the plain pair
// starts at 0.17 here and at 0.13 there.
VNKGradient VNKBlackColors::basicButtonGradientHighlighted(bool highlighted, bool invertColor) {
  return highlighted ? gradient(rgb255(62, 91, 133), rgb255(42, 73, 114), invertColor)
                     : gradient(grey(0.17), grey(0.1), invertColor);
}

// The stops are symmetrical, lightest in the middle, so swapping the ends would change nothing.
VNKGradient VNKBlackColors::basicOnStateButtonGradient() {
  return VNKGradient(QGradientStops{{0.0, grey(0.2)}, {0.5, grey(0.4)}, {1.0, grey(0.2)}});
}
