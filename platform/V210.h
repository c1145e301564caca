#pragma once

#include <cstddef>
#include <cstdint>

// 10-bit 4:2:2 rows in the v210 layout: groups of 6 pixels in four little-endian 32-bit words
// (Cb0 Y0 Cr0 / Y1 Cb1 Y2 / Cr1 Y3 Cb2 / Y4 Cr2 Y5, 10 bits each from bit 0), 48 pixels in
// 128 bytes, each row padded with zeros to a whole number of 128-byte blocks.
namespace V210 {

// Bytes of one row of `width` pixels; 0 for a width of 0 or less.
size_t bytesPerRow(int32_t width);

// Packs `width` luma samples and (width + 1) / 2 samples of each chroma plane into one row of
// exactly bytesPerRow(width) bytes. Samples are clipped to 4 … 1019 (the codes 0-3 and
// 1020-1023 are reserved); the unused places of a last partial group and the padding are zero.
void packRow(const uint16_t* y, const uint16_t* cb, const uint16_t* cr, int32_t width, uint8_t* row);
// The same from 8-bit samples, each taken as the 10-bit sample four times its value (as libswscale
// turns video-range 8-bit 4:2:2 into 10-bit).
void packRow(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int32_t width, uint8_t* row);

// The inverse: reads at most bytesPerRow(width) bytes, writes `width` luma samples and
// (width + 1) / 2 samples of each chroma plane.
void unpackRow(const uint8_t* row, int32_t width, uint16_t* y, uint16_t* cb, uint16_t* cr);

// Whole pictures between yuv422p10 planes (strides in bytes) and v210 rows; and from yuv422p.
void pack(const uint16_t* const planes[3], const ptrdiff_t strides[3], int32_t width, int32_t height,
          uint8_t* destination, size_t destinationBytesPerRow);
void pack(const uint8_t* const planes[3], const ptrdiff_t strides[3], int32_t width, int32_t height,
          uint8_t* destination, size_t destinationBytesPerRow);
void unpack(const uint8_t* source, size_t sourceBytesPerRow, int32_t width, int32_t height, uint16_t* const planes[3],
            const ptrdiff_t strides[3]);

}  // namespace V210
