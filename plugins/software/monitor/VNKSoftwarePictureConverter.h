#pragma once

#include <QImage>

class PixelBuffer;

// Pictures of the software output as images for the monitor: '2vuy' and 'v210' (Y'CbCr 4:2:2,
// limited range, BT.709 from 720 lines up, BT.601 below) and the 32-bit RGB formats ('BGRA',
// ARGB, 'RGBA'), alpha ignored. Interlaced pictures are shown as they are, both fields woven.
class VNKSoftwarePictureConverter {
 public:
  // An opaque RGB32 image of the picture's size; null for a format it does not know.
  static QImage imageFromPixelBuffer(const PixelBuffer& picture);
  static bool canConvert(uint32_t pixelFormat);
};
