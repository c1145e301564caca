#pragma once

// The DNxHD decoding library: five calls that decode one compressed DNxHD or DNxHR picture per call
// into memory the caller owns, in the row layout the caller describes when creating a decoder.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define DNX_EXPORT __attribute__((visibility("default")))
#else
#define DNX_EXPORT
#endif

// Results: 0 is success, anything else a failure.
enum {
  DNX_OK = 0,
  DNX_ERROR_NOT_INITIALIZED = 1,
  DNX_ERROR_INVALID_ARGUMENT = 2,
  DNX_ERROR_UNSUPPORTED_FORMAT = 3,
  DNX_ERROR_OUT_OF_MEMORY = 4,
  DNX_ERROR_BUFFER_TOO_SMALL = 5,
  DNX_ERROR_DECODE = 6,
};

// Colour models of the uncompressed record.
enum {
  DNX_COLOR_MODEL_YCBCR = 1,
  DNX_COLOR_MODEL_RGB = 2,
};

// Pixel layouts of the uncompressed record: all interleaved, top row first.
enum {
  DNX_LAYOUT_UYVY8 = 2,   // 8-bit 4:2:2, bytes Cb Y0 Cr Y1
  DNX_LAYOUT_ARGB8 = 4,   // bytes A R G B
  DNX_LAYOUT_BGRA8 = 8,   // bytes B G R A
  DNX_LAYOUT_RGBA8 = 16,  // bytes R G B A
  DNX_LAYOUT_V210 = 32,   // 10-bit 4:2:2, six pixels in four little-endian words, rows of 48-pixel groups
};

// Records are byte-exact and little-endian; the first field of each is its own size.
#pragma pack(push, 1)

// What the compressed pictures are.
typedef struct DNXCompressedFormat {
  uint32_t size;            // 64
  uint32_t reserved0;       // 0
  uint32_t width;           // raster the pictures are decoded to
  uint32_t height;
  uint32_t compressionID;   // the CID of the pictures
  uint32_t options[3];      // 1, 1, 1
  uint8_t reserved1[32];    // 0
} DNXCompressedFormat;

// Where and how the decoded pictures are written.
typedef struct DNXUncompressedFormat {
  uint32_t size;            // 50
  uint32_t reserved0;       // 0
  uint32_t options[2];      // 1, 1
  uint32_t colorModel;      // DNX_COLOR_MODEL_*
  uint32_t layout;          // DNX_LAYOUT_*
  uint32_t scanMode;        // 64 progressive frames, 1 interlaced field pairs
  uint32_t rasterMode;      // 1, or 4 for thin-raster interlaced pictures
  uint32_t reserved1;       // 0
  uint32_t bytesPerRow;     // distance between rows of the output; at least the layout's row length
  uint8_t reserved2[8];     // 0
  uint16_t reserved3;       // 0
} DNXUncompressedFormat;

// How to run.
typedef struct DNXOperation {
  uint32_t size;            // 24
  uint32_t reserved0;       // 0
  uint32_t operation;       // 2: decode
  uint32_t options;         // 1
  uint32_t reserved1;       // 0
  uint32_t flags;           // 1
} DNXOperation;

#pragma pack(pop)

typedef struct DNXDecoder DNXDecoder;

// Once before the first decoder of the process.
DNX_EXPORT int DNX_Initialize(void);
// A decoder for pictures of `compressed`, writing them as `uncompressed` says; DNX_OK and the
// decoder in *decoder, or a failure and null.
DNX_EXPORT int DNX_CreateDecoder(const DNXCompressedFormat* compressed, const DNXUncompressedFormat* uncompressed,
                                 const DNXOperation* operation, DNXDecoder** decoder);
// Decodes one compressed picture into `output`, which holds `outputSize` bytes: height rows of
// bytesPerRow each of the decoder's records.
DNX_EXPORT int DNX_DecodeFrame(DNXDecoder* decoder, const void* compressedData, void* output,
                               uint32_t compressedLength, uint32_t outputSize);
DNX_EXPORT int DNX_DeleteDecoder(DNXDecoder* decoder);
// After the last decoder of the process is deleted.
DNX_EXPORT int DNX_Finalize(void);

// Calls counted since the library was loaded, for tests.
typedef struct DNXCallCounts {
  int64_t initialize;
  int64_t createDecoder;
  int64_t decodeFrame;
  int64_t deleteDecoder;
  int64_t finalize;
  int64_t liveDecoders;
} DNXCallCounts;
DNX_EXPORT void DNX_GetCallCounts(DNXCallCounts* counts);

typedef int (*DNX_InitializeFunction)(void);
typedef int (*DNX_CreateDecoderFunction)(const DNXCompressedFormat*, const DNXUncompressedFormat*,
                                         const DNXOperation*, DNXDecoder**);
typedef int (*DNX_DecodeFrameFunction)(DNXDecoder*, const void*, void*, uint32_t, uint32_t);
typedef int (*DNX_DeleteDecoderFunction)(DNXDecoder*);
typedef int (*DNX_FinalizeFunction)(void);
typedef void (*DNX_GetCallCountsFunction)(DNXCallCounts*);

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(DNXCompressedFormat) == 64);
static_assert(sizeof(DNXUncompressedFormat) == 50);
static_assert(sizeof(DNXOperation) == 24);
#endif
