/*
 * Converts a picture row by row into an opaque RGB32 image of the same size. The public entry
 * checks format and size, picks the colour matrix by height and hands over to one of three
 * unpackers. The two Y'CbCr unpackers differ in how they find the samples but share rgb() for the
 * arithmetic; the RGB one just reorders bytes.
 */
#include "VNKSoftwarePictureConverter.h"

#include <algorithm>
#include <cstring>

#include "PixelBuffer.h"

namespace {

// Y'CbCr to R'G'B' in 16.16 fixed point, for samples of `bits` bits in limited range.
struct Matrix {
  int32_t y, rv, gu, gv, bu;
};

constexpr Matrix matrixFor(bool hd) {
  // 255/219 for luma, 255/224 × (2 − 2 Kr) etc. for chroma.
  return hd ? Matrix{76309, 117489, -13975, -34925, 138438} : Matrix{76309, 104597, -25675, -53279, 132201};
}

inline uint8_t clamp8(int32_t value) { return uint8_t(std::clamp(value, 0, 255)); }

// One pixel from 8-bit-scaled offsets (luma − 16, chroma − 128) held with `shift` extra bits.
inline uint32_t rgb(const Matrix& m, int32_t y, int32_t u, int32_t v, int shift) {
  // Half of the final divisor, for rounding to nearest. With 10-bit samples, four times the 8-bit
  // scale, shift is 2: white at 940 gives 876 × 76309 + 131072, and shifting right by 18 yields
  // 255.
  const int32_t round = 1 << (15 + shift);
  const int32_t yy = m.y * y;
  const int32_t r = (yy + m.rv * v + round) >> (16 + shift);
  const int32_t g = (yy + m.gu * u + m.gv * v + round) >> (16 + shift);
  const int32_t b = (yy + m.bu * u + round) >> (16 + shift);
  // Samples outside the nominal range can leave 0 to 255, so each channel is clamped before
  // packing; otherwise it would spill into its neighbours.
  return 0xff000000u | uint32_t(clamp8(r)) << 16 | uint32_t(clamp8(g)) << 8 | clamp8(b);
}

void from2vuy(const PixelBuffer& picture, QImage& image, const Matrix& m) {
  const int32_t width = picture.width();
  for (int32_t y = 0; y < picture.height(); ++y) {
    const uint8_t* row = picture.row(y);
    auto* out = reinterpret_cast<uint32_t*>(image.scanLine(y));
    for (int32_t x = 0; x < width; x += 2) {
      // Four bytes, Cb Y Cr Y, hold two pixels with shared chroma, so pixel 2 starts at byte 4.
      const uint8_t* pair = row + size_t(x) * 2;
      const int32_t u = pair[0] - 128;
      const int32_t v = pair[2] - 128;
      out[x] = rgb(m, pair[1] - 16, u, v, 0);
      // With an odd width the last pair has one pixel to show; writing the second would run past
      // the image's width.
      if (x + 1 < width) out[x + 1] = rgb(m, pair[3] - 16, u, v, 0);
    }
  }
}

inline uint32_t word(const uint8_t* bytes) {
  // Built byte by byte, so the result depends on neither the host's byte order nor the alignment
  // of the row.
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

void fromV210(const PixelBuffer& picture, QImage& image, const Matrix& m) {
  const int32_t width = picture.width();
  for (int32_t y = 0; y < picture.height(); ++y) {
    const uint8_t* row = picture.row(y);
    auto* out = reinterpret_cast<uint32_t*>(image.scanLine(y));
    // Six pixels in four little-endian words: Cb Y Cr | Y Cb Y | Cr Y Cb | Y Cr Y.
    for (int32_t x = 0; x < width; x += 6) {
      // Each group of six pixels takes 16 bytes: x = 12 starts at byte 32.
      const uint8_t* group = row + size_t(x / 6) * 16;
      const uint32_t w0 = word(group), w1 = word(group + 4), w2 = word(group + 8), w3 = word(group + 12);
      const int32_t luma[6] = {int32_t(w0 >> 10 & 0x3ff), int32_t(w1 & 0x3ff),       int32_t(w1 >> 20 & 0x3ff),
                               int32_t(w2 >> 10 & 0x3ff), int32_t(w3 & 0x3ff),       int32_t(w3 >> 20 & 0x3ff)};
      const int32_t cb[3] = {int32_t(w0 & 0x3ff), int32_t(w1 >> 10 & 0x3ff), int32_t(w2 >> 20 & 0x3ff)};
      const int32_t cr[3] = {int32_t(w0 >> 20 & 0x3ff), int32_t(w2 & 0x3ff), int32_t(w3 >> 10 & 0x3ff)};
      // The last group may be partial: at width 1280 it starts at pixel 1278 and yields 2 pixels.
      // All four of its words are still read, so the row must hold the full 16 bytes.
      const int32_t count = std::min(6, width - x);
      for (int32_t i = 0; i < count; ++i) {
        // Neighbouring pixels share chroma: pixels 2 and 3 both use cb[1] and cr[1]. The offsets
        // 64 and 512 are the 8-bit 16 and 128 times four, which shift 2 divides out again.
        out[x + i] = rgb(m, luma[i] - 64, cb[i / 2] - 512, cr[i / 2] - 512, 2);
      }
    }
  }
}

// 32-bit RGB with the byte offsets of red, green and blue.
void fromRGB32(const PixelBuffer& picture, QImage& image, int r, int g, int b) {
  const int32_t width = picture.width();
  for (int32_t y = 0; y < picture.height(); ++y) {
    const uint8_t* row = picture.row(y);
    auto* out = reinterpret_cast<uint32_t*>(image.scanLine(y));
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* pixel = row + size_t(x) * 4;
      out[x] = 0xff000000u | uint32_t(pixel[r]) << 16 | uint32_t(pixel[g]) << 8 | pixel[b];
    }
  }
}

}  // namespace

bool VNKSoftwarePictureConverter::canConvert(uint32_t pixelFormat) {
  return pixelFormat == kPixelFormat_422YpCbCr8 || pixelFormat == kPixelFormat_422YpCbCr10 ||
         pixelFormat == kPixelFormat_32BGRA || pixelFormat == kPixelFormat_32ARGB || pixelFormat == kPixelFormat_32RGBA;
}

QImage VNKSoftwarePictureConverter::imageFromPixelBuffer(const PixelBuffer& picture) {
  if (!canConvert(picture.pixelFormat()) || picture.width() <= 0 || picture.height() <= 0) return {};
  QImage image(picture.width(), picture.height(), QImage::Format_RGB32);
  // QImage is null when its memory cannot be allocated.
  if (image.isNull()) return {};
  const Matrix matrix = matrixFor(picture.height() >= 720);
  switch (picture.pixelFormat()) {
    case kPixelFormat_422YpCbCr8:
      from2vuy(picture, image, matrix);
      break;
    case kPixelFormat_422YpCbCr10:
      fromV210(picture, image, matrix);
      break;
    case kPixelFormat_32BGRA:
      fromRGB32(picture, image, 2, 1, 0);
      break;
    case kPixelFormat_32ARGB:
      fromRGB32(picture, image, 1, 2, 3);
      break;
    // After the canConvert check only RGBA is left here. A format added there needs its own case,
    // or it would be read as RGBA.
    default:
      fromRGB32(picture, image, 0, 1, 2);
      break;
  }
  return image;
}
