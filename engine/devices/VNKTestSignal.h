#pragma once

// Public: device plug-ins build against this header (see VNKPluginInterface.h). Header-only, so
// that plug-ins, the engine, tools and tests share one definition of the test signal.

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <optional>

#include "PixelBuffer.h"

inline const QString kTestSignalInputName = QStringLiteral("Test Signal");
inline const QString kTestSignalInputUniqueID = QStringLiteral("software-test-signal-1");

// Settings keys of the test-signal input.
inline const QString kTestSignalDisplayModeNameKey = QStringLiteral("displayModeName");
inline const QString kTestSignalBufferFormatKey = QStringLiteral("bufferFormat");
inline const QString kTestSignalNumberOfAudioChannelsKey = QStringLiteral("numberOfAudioChannels");
inline const QString kTestSignalAudioSampleRateKey = QStringLiteral("audioSampleRate");
inline const QString kTestSignalStalledKey = QStringLiteral("stalled");

// The test signal: pictures that carry their frame number, and sound whose samples can be checked.
//
// The frame number is stamped along the top-left of a picture as 48 blocks of 8 × 8 pixels: a
// 16-bit marker, then the 32 bits of the number, most significant bit first; a block is white for
// 1 and black for 0 (luma 235 and 16 in the YUV formats, 255 and 0 in BGRA, chroma neutral).
class VNKTestSignal {
 public:
  static constexpr uint16_t kMarker = 0xC5A3;
  static constexpr int32_t kBlockSize = 8;
  static constexpr int32_t kBlockCount = 48;
  // Amplitude of the tone, a quarter of full scale.
  static constexpr double kToneAmplitude = 8192.0;
  static constexpr double kToneFrequency = 1000.0;

  // False for a format other than '2vuy', 'v210' and 'BGRA', or a picture smaller than the stamp.
  static bool stampFrameNumber(PixelBuffer& picture, uint32_t frameNumber) {
    if (!fitsStamp(picture)) return false;
    const uint64_t bits = (uint64_t(kMarker) << 32) | frameNumber;
    for (int32_t block = 0; block < kBlockCount; ++block) {
      const bool one = (bits >> (kBlockCount - 1 - block)) & 1;
      for (int32_t y = 0; y < kBlockSize; ++y) {
        fillSpan(picture.pixelFormat(), picture.width(), picture.row(y), block * kBlockSize, (block + 1) * kBlockSize,
                 one ? kWhite : kBlack);
      }
    }
    return true;
  }

  // The stamped number, read at the centre of each block; none when the marker does not match or
  // the picture cannot carry a stamp.
  static std::optional<uint32_t> readFrameNumber(const PixelBuffer& picture) {
    if (!fitsStamp(picture)) return std::nullopt;
    uint64_t bits = 0;
    for (int32_t block = 0; block < kBlockCount; ++block) {
      const int32_t x = block * kBlockSize + kBlockSize / 2;
      bits = (bits << 1) | (isBright(picture, x, kBlockSize / 2) ? 1 : 0);
    }
    if ((bits >> 32) != kMarker) return std::nullopt;
    return uint32_t(bits & 0xFFFFFFFFu);
  }

  // The whole test picture of a frame: mid-grey, a white vertical bar that moves with the frame
  // number, and the stamp. False when the picture cannot carry the stamp.
  static bool drawPicture(PixelBuffer& picture, uint64_t frameNumber) {
    if (!fitsStamp(picture)) return false;
    const int32_t width = picture.width();
    const int32_t barWidth = std::max(kBlockSize, (width / 32) & ~1);
    const int32_t travel = width - barWidth + 1;
    const int32_t barX = int32_t(frameNumber * kBarStep % uint64_t(travel)) & ~1;
    uint8_t* first = picture.row(0);
    fillSpan(picture.pixelFormat(), width, first, 0, width, kGrey);
    fillSpan(picture.pixelFormat(), width, first, barX, barX + barWidth, kWhite);
    for (int32_t y = 1; y < picture.height(); ++y) std::memcpy(picture.row(y), first, picture.bytesPerRow());
    return stampFrameNumber(picture, uint32_t(frameNumber));
  }

  // Even channels: the 1 kHz tone at a quarter of full scale. Odd channels: the low 16 bits of the
  // sample index, a ramp that steps by one from sample to sample.
  static int16_t audioSample(uint64_t sampleIndex, uint32_t channel, double sampleRate) {
    if (channel % 2 == 1) return int16_t(uint16_t(sampleIndex & 0xFFFF));
    if (!(sampleRate > 0)) return 0;
    // The phase from the index modulo one second, so that it stays exact however long the run.
    double cycles = 0;
    const uint64_t wholeRate = uint64_t(sampleRate);
    if (double(wholeRate) == sampleRate) {
      cycles = double(sampleIndex % wholeRate * uint64_t(kToneFrequency) % wholeRate) / sampleRate;
    } else {
      cycles = std::fmod(double(sampleIndex) * kToneFrequency / sampleRate, 1.0);
    }
    return int16_t(std::lround(kToneAmplitude * std::sin(2 * std::numbers::pi * cycles)));
  }

 private:
  // Luma and chroma of a level, in 8 bits; 10-bit samples are four times these.
  struct Level {
    uint8_t luma;
    uint8_t rgb;
  };
  static constexpr Level kWhite{235, 255};
  static constexpr Level kBlack{16, 0};
  static constexpr Level kGrey{126, 128};
  static constexpr uint8_t kNeutralChroma = 128;
  static constexpr uint64_t kBarStep = 8;  // pixels per frame

  static bool fitsStamp(const PixelBuffer& picture) {
    switch (picture.pixelFormat()) {
      case kPixelFormat_422YpCbCr8:
      case kPixelFormat_422YpCbCr10:
      case kPixelFormat_32BGRA:
        break;
      default:
        return false;
    }
    return picture.width() >= kBlockCount * kBlockSize && picture.height() >= kBlockSize;
  }

  // v210: pixel p of a six-pixel group keeps its luma in word kLumaWord[p] at bit kLumaShift[p];
  // the chroma pair of pixels 2c and 2c + 1 has Cb and Cr at these places.
  static constexpr int kLumaWord[6] = {0, 1, 1, 2, 3, 3};
  static constexpr int kLumaShift[6] = {10, 0, 20, 10, 0, 20};
  static constexpr int kCbWord[3] = {0, 1, 2};
  static constexpr int kCbShift[3] = {0, 10, 20};
  static constexpr int kCrWord[3] = {0, 2, 3};
  static constexpr int kCrShift[3] = {20, 0, 10};

  static uint32_t readWord(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
  }
  static void writeField(uint8_t* group, int word, int shift, uint32_t value) {
    uint8_t* p = group + 4 * word;
    uint32_t w = readWord(p);
    w = (w & ~(0x3FFu << shift)) | ((value & 0x3FFu) << shift);
    p[0] = uint8_t(w);
    p[1] = uint8_t(w >> 8);
    p[2] = uint8_t(w >> 16);
    p[3] = uint8_t(w >> 24);
  }

  // Pixels [x0, x1) of one row at that level, chroma neutral; x0 and x1 even or the row's ends.
  static void fillSpan(uint32_t pixelFormat, int32_t width, uint8_t* row, int32_t x0, int32_t x1, Level level) {
    x1 = std::min(x1, width);
    switch (pixelFormat) {
      case kPixelFormat_422YpCbCr8:
        for (int32_t x = x0; x < x1; ++x) {
          row[2 * x] = kNeutralChroma;
          row[2 * x + 1] = level.luma;
        }
        break;
      case kPixelFormat_422YpCbCr10:
        for (int32_t x = x0; x < x1; ++x) {
          uint8_t* group = row + size_t(x / 6) * 16;
          const int p = x % 6;
          writeField(group, kLumaWord[p], kLumaShift[p], uint32_t(level.luma) * 4);
          writeField(group, kCbWord[p / 2], kCbShift[p / 2], uint32_t(kNeutralChroma) * 4);
          writeField(group, kCrWord[p / 2], kCrShift[p / 2], uint32_t(kNeutralChroma) * 4);
        }
        break;
      case kPixelFormat_32BGRA:
        for (int32_t x = x0; x < x1; ++x) {
          uint8_t* pixel = row + size_t(x) * 4;
          pixel[0] = pixel[1] = pixel[2] = level.rgb;
          pixel[3] = 255;
        }
        break;
      default:
        break;
    }
  }

  // Whether the pixel is above the middle between black and white.
  static bool isBright(const PixelBuffer& picture, int32_t x, int32_t y) {
    const uint8_t* row = picture.row(y);
    switch (picture.pixelFormat()) {
      case kPixelFormat_422YpCbCr8:
        return 2 * row[2 * x + 1] > kWhite.luma + kBlack.luma;
      case kPixelFormat_422YpCbCr10: {
        const uint8_t* group = row + size_t(x / 6) * 16;
        const int p = x % 6;
        const uint32_t luma = (readWord(group + 4 * kLumaWord[p]) >> kLumaShift[p]) & 0x3FFu;
        return 2 * luma > 4u * (kWhite.luma + kBlack.luma);
      }
      case kPixelFormat_32BGRA: {
        const uint8_t* pixel = row + size_t(x) * 4;
        // Rec. 709 weights in 1/256.
        const uint32_t luma = (18u * pixel[0] + 183u * pixel[1] + 55u * pixel[2]) >> 8;
        return 2 * luma > uint32_t(kWhite.rgb + kBlack.rgb);
      }
      default:
        return false;
    }
  }
};
