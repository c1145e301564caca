#include "V210.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define V210_HAVE_AVX2 1
#endif

namespace V210 {
namespace {

constexpr uint32_t kMinimum = 4;
constexpr uint32_t kMaximum = 1019;

inline uint32_t clip(uint16_t sample) { return std::clamp<uint32_t>(sample, kMinimum, kMaximum); }

inline void store(uint8_t* p, uint32_t word) {
  if constexpr (std::endian::native != std::endian::little) word = __builtin_bswap32(word);
  std::memcpy(p, &word, 4);
}

inline uint32_t load(const uint8_t* p) {
  uint32_t word;
  std::memcpy(&word, p, 4);
  if constexpr (std::endian::native != std::endian::little) word = __builtin_bswap32(word);
  return word;
}

inline uint32_t word(uint32_t a, uint32_t b, uint32_t c) { return a | (b << 10) | (c << 20); }

inline void unpackGroup(const uint8_t* in, uint16_t* y, uint16_t* cb, uint16_t* cr) {
  const uint32_t w0 = load(in), w1 = load(in + 4), w2 = load(in + 8), w3 = load(in + 12);
  cb[0] = uint16_t(w0 & 0x3FF);
  y[0] = uint16_t((w0 >> 10) & 0x3FF);
  cr[0] = uint16_t((w0 >> 20) & 0x3FF);
  y[1] = uint16_t(w1 & 0x3FF);
  cb[1] = uint16_t((w1 >> 10) & 0x3FF);
  y[2] = uint16_t((w1 >> 20) & 0x3FF);
  cr[1] = uint16_t(w2 & 0x3FF);
  y[3] = uint16_t((w2 >> 10) & 0x3FF);
  cb[2] = uint16_t((w2 >> 20) & 0x3FF);
  y[4] = uint16_t(w3 & 0x3FF);
  cr[2] = uint16_t((w3 >> 10) & 0x3FF);
  y[5] = uint16_t((w3 >> 20) & 0x3FF);
}

#if V210_HAVE_AVX2
// Two groups at a time, one in each 128-bit half. The row is the 4:2:2 sample stream
// Cb0 Y0 Cr0 Y1 …, three samples to a word: word k holds samples 3k, 3k + 1 and 3k + 2 from bit 0.
// Returns the groups done; a group is done here only while its loads stay inside the planes.

__attribute__((target("avx2"))) inline __m256i loadHalves(const uint16_t* low, const uint16_t* high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

__attribute__((target("avx2"))) inline __m256i clipped(__m256i v, __m256i minimum, __m256i maximum) {
  return _mm256_min_epu16(_mm256_max_epu16(v, minimum), maximum);
}

// Each 128-bit half packs one group into its four words. `luma` holds Y0…Y7 of the group and
// `chroma` Cb0…Cb3 Cr0…Cr3, all clipped; the samples past the group are multiplied away. Each
// sample is first moved up 0, 2 or 4 bits inside its 16-bit lane (times 1, 4 or 16), so that its
// bytes, moved whole into the word, put it at bit 0, 10 or 20: a luma and a chroma field that
// share a byte have no bit in common there, and OR joins them.
//   words: Cb0 Y0 Cr0 / Y1 Cb1 Y2 / Cr1 Y3 Cb2 / Y4 Cr2 Y5
__attribute__((target("avx2"))) inline __m256i packedWords(__m256i luma, __m256i chroma) {
  const __m256i lumaScale = _mm256_setr_epi16(4, 1, 16, 4, 1, 16, 0, 0, 4, 1, 16, 4, 1, 16, 0, 0);
  const __m256i lumaBytes = _mm256_setr_epi8(-1, 0, 1, -1, 2, 3, 4, 5, -1, 6, 7, -1, 8, 9, 10, 11,  //
                                             -1, 0, 1, -1, 2, 3, 4, 5, -1, 6, 7, -1, 8, 9, 10, 11);
  const __m256i chromaScale = _mm256_setr_epi16(1, 4, 16, 0, 16, 1, 4, 0, 1, 4, 16, 0, 16, 1, 4, 0);
  const __m256i chromaBytes = _mm256_setr_epi8(0, 1, 8, 9, -1, 2, 3, -1, 10, 11, 4, 5, -1, 12, 13, -1,  //
                                               0, 1, 8, 9, -1, 2, 3, -1, 10, 11, 4, 5, -1, 12, 13, -1);
  return _mm256_or_si256(_mm256_shuffle_epi8(_mm256_mullo_epi16(luma, lumaScale), lumaBytes),
                         _mm256_shuffle_epi8(_mm256_mullo_epi16(chroma, chromaScale), chromaBytes));
}

__attribute__((target("avx2"))) inline __m128i load64(const void* p) {
  return _mm_loadl_epi64(static_cast<const __m128i*>(p));
}

__attribute__((target("avx2"))) inline __m128i load32(const void* p) {
  int32_t word;
  std::memcpy(&word, p, 4);
  return _mm_cvtsi32_si128(word);
}

// The loops below pack two groups at a time and stop while their loads stay inside the planes:
// luma samples 6g … 6g + 13, chroma samples 3g … 3g + 6.
inline bool inside(int32_t g, int32_t groups, int32_t width, int32_t chromaWidth) {
  return g + 2 <= groups && 6 * (g + 1) + 8 <= width && 3 * (g + 1) + 4 <= chromaWidth;
}

__attribute__((target("avx2"))) int32_t packGroupsAVX2(const uint16_t* y, const uint16_t* cb, const uint16_t* cr,
                                                       int32_t width, uint8_t* out) {
  const int32_t groups = width / 6;
  const int32_t chromaWidth = (width + 1) / 2;
  const __m256i minimum = _mm256_set1_epi16(int16_t(kMinimum));
  const __m256i maximum = _mm256_set1_epi16(int16_t(kMaximum));
  int32_t g = 0;
  for (; inside(g, groups, width, chromaWidth); g += 2) {
    const __m256i luma = clipped(loadHalves(y + 6 * g, y + 6 * g + 6), minimum, maximum);
    const __m128i first = _mm_unpacklo_epi64(load64(cb + 3 * g), load64(cr + 3 * g));
    const __m128i second = _mm_unpacklo_epi64(load64(cb + 3 * g + 3), load64(cr + 3 * g + 3));
    const __m256i both = _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
    const __m256i chroma = clipped(both, minimum, maximum);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16 * g), packedWords(luma, chroma));
  }
  return g;
}

// 8-bit samples: four groups at a time, two in each 128-bit half. Samples are taken as the 10-bit
// samples four times their value and clipped as those are: the lower limit on the bytes (1 is 4),
// the upper one after the scaling, per lane (a lane's limit scales with it).
__attribute__((target("avx2"))) inline __m256i scaledWords(__m256i words, __m256i scale, __m256i limit) {
  return _mm256_min_epu16(_mm256_mullo_epi16(words, scale), limit);
}

__attribute__((target("avx2"))) int32_t packGroups8AVX2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                                                        int32_t width, uint8_t* out) {
  const int32_t groups = width / 6;
  const int32_t chromaWidth = (width + 1) / 2;
  const __m256i one = _mm256_set1_epi8(1);
  const __m256i lumaScale = _mm256_setr_epi16(16, 4, 64, 16, 4, 64, 0, 0, 16, 4, 64, 16, 4, 64, 0, 0);
  const __m256i lumaLimit = _mm256_mullo_epi16(_mm256_setr_epi16(4, 1, 16, 4, 1, 16, 0, 0, 4, 1, 16, 4, 1, 16, 0, 0),
                                               _mm256_set1_epi16(int16_t(kMaximum)));
  const __m256i chromaScale = _mm256_setr_epi16(4, 16, 64, 0, 64, 4, 16, 0, 4, 16, 64, 0, 64, 4, 16, 0);
  const __m256i chromaLimit = _mm256_mullo_epi16(_mm256_setr_epi16(1, 4, 16, 0, 16, 1, 4, 0, 1, 4, 16, 0, 16, 1, 4, 0),
                                                 _mm256_set1_epi16(int16_t(kMaximum)));
  const __m256i lumaBytes = _mm256_setr_epi8(-1, 0, 1, -1, 2, 3, 4, 5, -1, 6, 7, -1, 8, 9, 10, 11,  //
                                             -1, 0, 1, -1, 2, 3, 4, 5, -1, 6, 7, -1, 8, 9, 10, 11);
  const __m256i chromaBytes = _mm256_setr_epi8(0, 1, 8, 9, -1, 2, 3, -1, 10, 11, 4, 5, -1, 12, 13, -1,  //
                                               0, 1, 8, 9, -1, 2, 3, -1, 10, 11, 4, 5, -1, 12, 13, -1);
  // Per half: the second group's luma Y6…Y11; both groups' chroma from Cb0…Cb7 Cr0…Cr7.
  const __m256i secondLuma = _mm256_setr_epi8(6, -1, 7, -1, 8, -1, 9, -1, 10, -1, 11, -1, -1, -1, -1, -1,  //
                                              6, -1, 7, -1, 8, -1, 9, -1, 10, -1, 11, -1, -1, -1, -1, -1);
  const __m256i firstChroma = _mm256_setr_epi8(0, -1, 1, -1, 2, -1, 3, -1, 8, -1, 9, -1, 10, -1, 11, -1,  //
                                               0, -1, 1, -1, 2, -1, 3, -1, 8, -1, 9, -1, 10, -1, 11, -1);
  const __m256i secondChroma = _mm256_setr_epi8(3, -1, 4, -1, 5, -1, -1, -1, 11, -1, 12, -1, 13, -1, -1, -1,  //
                                                3, -1, 4, -1, 5, -1, -1, -1, 11, -1, 12, -1, 13, -1, -1, -1);
  int32_t g = 0;
  // Loads: luma samples 6g … 6g + 27, chroma samples 3g … 3g + 13.
  for (; g + 4 <= groups && 6 * g + 28 <= width && 3 * g + 14 <= chromaWidth; g += 4) {
    const __m256i luma = _mm256_max_epu8(
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 6 * g))),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 6 * g + 12)), 1),
        one);
    const __m128i low = _mm_unpacklo_epi64(load64(cb + 3 * g), load64(cr + 3 * g));
    const __m128i high = _mm_unpacklo_epi64(load64(cb + 3 * g + 6), load64(cr + 3 * g + 6));
    const __m256i chroma = _mm256_max_epu8(_mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1), one);

    const __m256i lumaA = scaledWords(_mm256_unpacklo_epi8(luma, _mm256_setzero_si256()), lumaScale, lumaLimit);
    const __m256i lumaB = scaledWords(_mm256_shuffle_epi8(luma, secondLuma), lumaScale, lumaLimit);
    const __m256i chromaA = scaledWords(_mm256_shuffle_epi8(chroma, firstChroma), chromaScale, chromaLimit);
    const __m256i chromaB = scaledWords(_mm256_shuffle_epi8(chroma, secondChroma), chromaScale, chromaLimit);
    // Groups g and g + 2 in A, g + 1 and g + 3 in B.
    const __m256i a = _mm256_or_si256(_mm256_shuffle_epi8(lumaA, lumaBytes), _mm256_shuffle_epi8(chromaA, chromaBytes));
    const __m256i b = _mm256_or_si256(_mm256_shuffle_epi8(lumaB, lumaBytes), _mm256_shuffle_epi8(chromaB, chromaBytes));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16 * g), _mm256_permute2x128_si256(a, b, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16 * g + 32), _mm256_permute2x128_si256(a, b, 0x31));
  }
  return g;
}

__attribute__((target("avx2"))) int32_t unpackGroupsAVX2(const uint8_t* in, int32_t width, uint16_t* y, uint16_t* cb,
                                                         uint16_t* cr) {
  const int32_t groups = width / 6;
  const int32_t chromaWidth = (width + 1) / 2;
  const __m256i mask = _mm256_set1_epi32(0x3FF);
  // Y0…Y5 = mid0 low1 high1 mid2 low3 high3; Cb0…Cb2 = low0 mid1 high2 into bytes 0-5 and
  // Cr0…Cr2 = high0 low2 mid3 into bytes 8-13.
  const __m256i yFromLow = _mm256_setr_epi8(-1, -1, 4, 5, -1, -1, -1, -1, 12, 13, -1, -1, -1, -1, -1, -1,  //
                                            -1, -1, 4, 5, -1, -1, -1, -1, 12, 13, -1, -1, -1, -1, -1, -1);
  const __m256i yFromMid = _mm256_setr_epi8(0, 1, -1, -1, -1, -1, 8, 9, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                            0, 1, -1, -1, -1, -1, 8, 9, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i yFromHigh = _mm256_setr_epi8(-1, -1, -1, -1, 4, 5, -1, -1, -1, -1, 12, 13, -1, -1, -1, -1,  //
                                             -1, -1, -1, -1, 4, 5, -1, -1, -1, -1, 12, 13, -1, -1, -1, -1);
  const __m256i cFromLow = _mm256_setr_epi8(0, 1, -1, -1, -1, -1, -1, -1, -1, -1, 8, 9, -1, -1, -1, -1,  //
                                            0, 1, -1, -1, -1, -1, -1, -1, -1, -1, 8, 9, -1, -1, -1, -1);
  const __m256i cFromMid = _mm256_setr_epi8(-1, -1, 4, 5, -1, -1, -1, -1, -1, -1, -1, -1, 12, 13, -1, -1,  //
                                            -1, -1, 4, 5, -1, -1, -1, -1, -1, -1, -1, -1, 12, 13, -1, -1);
  const __m256i cFromHigh = _mm256_setr_epi8(-1, -1, -1, -1, 8, 9, -1, -1, 0, 1, -1, -1, -1, -1, -1, -1,  //
                                             -1, -1, -1, -1, 8, 9, -1, -1, 0, 1, -1, -1, -1, -1, -1, -1);
  int32_t g = 0;
  for (; g + 2 <= groups && 6 * (g + 1) + 8 <= width && 3 * (g + 1) + 4 <= chromaWidth; g += 2) {
    const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 16 * g));
    const __m256i low = _mm256_and_si256(words, mask);
    const __m256i mid = _mm256_and_si256(_mm256_srli_epi32(words, 10), mask);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi32(words, 20), mask);
    const __m256i luma =
        _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(low, yFromLow), _mm256_shuffle_epi8(mid, yFromMid)),
                        _mm256_shuffle_epi8(high, yFromHigh));
    const __m256i chroma =
        _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(low, cFromLow), _mm256_shuffle_epi8(mid, cFromMid)),
                        _mm256_shuffle_epi8(high, cFromHigh));
    // The first group's stores run two luma samples and one chroma sample into the second's.
    const __m128i luma0 = _mm256_castsi256_si128(luma), luma1 = _mm256_extracti128_si256(luma, 1);
    const __m128i chroma0 = _mm256_castsi256_si128(chroma), chroma1 = _mm256_extracti128_si256(chroma, 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y + 6 * g), luma0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y + 6 * g + 6), luma1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cb + 3 * g), chroma0);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cb + 3 * g + 3), chroma1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cr + 3 * g), _mm_unpackhi_epi64(chroma0, chroma0));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cr + 3 * g + 3), _mm_unpackhi_epi64(chroma1, chroma1));
  }
  return g;
}

bool hasAVX2() {
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
}
#endif

}  // namespace

size_t bytesPerRow(int32_t width) { return width <= 0 ? 0 : (size_t(width) + 47) / 48 * 128; }

namespace {

// One row from samples of either width; 8-bit samples count as 10-bit samples two bits down.
template <typename Sample>
void packSamples(const Sample* y, const Sample* cb, const Sample* cr, int32_t width, uint8_t* row) {
  if (width <= 0) return;
  constexpr int shift = sizeof(Sample) == 1 ? 2 : 0;
  auto sample = [](Sample value) { return clip(uint16_t(value << shift)); };
  const int32_t whole = width / 6;
  int32_t g = 0;
#if V210_HAVE_AVX2
  if (hasAVX2()) {
    if constexpr (sizeof(Sample) == 1) {
      g = packGroups8AVX2(y, cb, cr, width, row);
    } else {
      g = packGroupsAVX2(y, cb, cr, width, row);
    }
  }
#endif
  y += 6 * g;
  cb += 3 * g;
  cr += 3 * g;
  uint8_t* out = row + 16 * g;
  for (; g < whole; ++g, y += 6, cb += 3, cr += 3, out += 16) {
    store(out, word(sample(cb[0]), sample(y[0]), sample(cr[0])));
    store(out + 4, word(sample(y[1]), sample(cb[1]), sample(y[2])));
    store(out + 8, word(sample(cr[1]), sample(y[3]), sample(cb[2])));
    store(out + 12, word(sample(y[4]), sample(cr[2]), sample(y[5])));
  }

  const int32_t rest = width - whole * 6;
  if (rest > 0) {
    // The samples that exist, clipped; zero in the places past the picture.
    uint32_t ys[6] = {}, cbs[3] = {}, crs[3] = {};
    for (int32_t i = 0; i < rest; ++i) ys[i] = sample(y[i]);
    for (int32_t i = 0; i < (rest + 1) / 2; ++i) {
      cbs[i] = sample(cb[i]);
      crs[i] = sample(cr[i]);
    }
    store(out, word(cbs[0], ys[0], crs[0]));
    store(out + 4, word(ys[1], cbs[1], ys[2]));
    store(out + 8, word(crs[1], ys[3], cbs[2]));
    store(out + 12, word(ys[4], crs[2], ys[5]));
    out += 16;
  }
  const size_t used = size_t(out - row);
  std::memset(out, 0, bytesPerRow(width) - used);
}

template <typename Sample>
void packPicture(const Sample* const planes[3], const ptrdiff_t strides[3], int32_t width, int32_t height,
                 uint8_t* destination, size_t destinationBytesPerRow) {
  for (int32_t line = 0; line < height; ++line) {
    auto at = [&](int i) {
      return reinterpret_cast<const Sample*>(reinterpret_cast<const uint8_t*>(planes[i]) + strides[i] * line);
    };
    packSamples(at(0), at(1), at(2), width, destination + destinationBytesPerRow * size_t(line));
  }
}

}  // namespace

void packRow(const uint16_t* y, const uint16_t* cb, const uint16_t* cr, int32_t width, uint8_t* row) {
  packSamples(y, cb, cr, width, row);
}

void packRow(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int32_t width, uint8_t* row) {
  packSamples(y, cb, cr, width, row);
}

void unpackRow(const uint8_t* row, int32_t width, uint16_t* y, uint16_t* cb, uint16_t* cr) {
  if (width <= 0) return;
  const int32_t whole = width / 6;
  int32_t g = 0;
#if V210_HAVE_AVX2
  if (hasAVX2()) g = unpackGroupsAVX2(row, width, y, cb, cr);
#endif
  y += 6 * g;
  cb += 3 * g;
  cr += 3 * g;
  const uint8_t* in = row + 16 * g;
  for (; g < whole; ++g, y += 6, cb += 3, cr += 3, in += 16) unpackGroup(in, y, cb, cr);

  const int32_t rest = width - whole * 6;
  if (rest > 0) {
    uint16_t ys[6], cbs[3], crs[3];
    unpackGroup(in, ys, cbs, crs);
    std::copy_n(ys, rest, y);
    std::copy_n(cbs, (rest + 1) / 2, cb);
    std::copy_n(crs, (rest + 1) / 2, cr);
  }
}

void pack(const uint16_t* const planes[3], const ptrdiff_t strides[3], int32_t width, int32_t height,
          uint8_t* destination, size_t destinationBytesPerRow) {
  packPicture(planes, strides, width, height, destination, destinationBytesPerRow);
}

void pack(const uint8_t* const planes[3], const ptrdiff_t strides[3], int32_t width, int32_t height,
          uint8_t* destination, size_t destinationBytesPerRow) {
  packPicture(planes, strides, width, height, destination, destinationBytesPerRow);
}

void unpack(const uint8_t* source, size_t sourceBytesPerRow, int32_t width, int32_t height, uint16_t* const planes[3],
            const ptrdiff_t strides[3]) {
  for (int32_t line = 0; line < height; ++line) {
    auto at = [&](int i) {
      return reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(planes[i]) + strides[i] * line);
    };
    unpackRow(source + sourceBytesPerRow * size_t(line), width, at(0), at(1), at(2));
  }
}

}  // namespace V210
