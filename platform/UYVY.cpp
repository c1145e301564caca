/*
 * Interleaves planar luma and chroma into packed rows, in falling block sizes: 16 pairs, then 8,
 * then single ones. With SSE2, 45 pairs go as 32, 8 and 5; without it the last loop does them all.
 */
#include "UYVY.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace UYVY {

void packRow(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int32_t pairs, uint8_t* row) {
  int32_t i = 0;
#ifdef __SSE2__
  for (; i + 16 <= pairs; i += 16) {
    // Unaligned loads and stores, so the rows need no 16-byte alignment. One round reads 32 luma
    // and 16 of each chroma, and writes 64 bytes.
    const __m128i luma0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 2 * i));
    const __m128i luma1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 2 * i + 16));
    const __m128i blue = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + i));
    const __m128i red = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + i));
    const __m128i chroma0 = _mm_unpacklo_epi8(blue, red);
    const __m128i chroma1 = _mm_unpackhi_epi8(blue, red);
    auto* out = reinterpret_cast<__m128i*>(row + 4 * i);
    // Chroma is already Cb Cr Cb Cr; as first operand it lands on the even bytes, giving Cb0 Y0
    // Cr0 Y1.
    _mm_storeu_si128(out, _mm_unpacklo_epi8(chroma0, luma0));
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi8(chroma0, luma0));
    _mm_storeu_si128(out + 2, _mm_unpacklo_epi8(chroma1, luma1));
    _mm_storeu_si128(out + 3, _mm_unpackhi_epi8(chroma1, luma1));
  }
  for (; i + 8 <= pairs; i += 8) {
    const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 2 * i));
    // Loads just 8 bytes of each chroma row, staying within the pairs left.
    const __m128i chroma = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + i)),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + i)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 4 * i), _mm_unpacklo_epi8(chroma, luma));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 4 * i + 16), _mm_unpackhi_epi8(chroma, luma));
  }
#endif
  for (; i < pairs; ++i) {
    row[4 * i] = cb[i];
    row[4 * i + 1] = y[2 * i];
    row[4 * i + 2] = cr[i];
    row[4 * i + 3] = y[2 * i + 1];
  }
}

}  // namespace UYVY
