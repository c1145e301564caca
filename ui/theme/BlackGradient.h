#pragma once

#include "VNKGradient.h"

// The fill of the dark pop-up button's bezel.
class BlackGradient {
 public:
  BlackGradient() = delete;

  // Highlighted: a blue from (62, 91, 133) to (42, 73, 114); otherwise grey 0.13 to 0.1.
  static VNKGradient gradientHighlighted(bool highlighted);
};
