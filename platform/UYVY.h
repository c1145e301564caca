#pragma once

#include <cstdint>

// 8-bit 4:2:2 rows in the '2vuy' (UYVY) layout: Cb0 Y0 Cr0 Y1, one group of four bytes per pair of
// pixels.
namespace UYVY {

// Interleaves `pairs` pairs of luma samples with their Cb and Cr samples into 4 × pairs bytes.
void packRow(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int32_t pairs, uint8_t* row);

}  // namespace UYVY
