/*
 * Picks a decoder in two steps: the asset's codec, with its asset type for two of the codecs, is
 * reduced to a kind, and the kind decides which class is constructed. The decoder comes back not
 * yet set up, so the caller still has to run the protocol's setup sequence. A codec on no list
 * ends in null.
 */
#include "VNKDecoder.h"

#include "FourCC.h"
#include "PixelBuffer.h"
#include "VNKAssetReader.h"
#include "VNKDNxHDDecoder.h"
#include "VNKFFmpegDecoder.h"
#include "VNKFFmpegMovieAssetReader.h"
#include "VNKPixelFormatDecoder.h"
#include "VNKVideoToolboxDecoder.h"

#include <algorithm>
#include <initializer_list>
#include <string>

namespace {

enum class Kind { None, Platform, PixelFormat, FFmpeg, DNxHD };

// Compares the whole four-character text, so letter case and the trailing space in codes such as
// "rle " both count.
bool oneOf(uint32_t code, std::initializer_list<const char*> codes) {
  const std::string text = fourCCString(code);
  return std::any_of(codes.begin(), codes.end(), [&text](const char* c) { return text == c; });
}

// Only "jpeg" and "avc1" depend on the asset type. For example, "avc1" goes to the platform
// decoder from a QuickTime asset and to FFmpeg from the others.
Kind kindFor(uint32_t codec, int32_t assetType) {
  if (oneOf(codec, {"apch", "apcn", "apco", "apcs", "ap4h", "ap4x", "dvc ", "dvcp", "dv5n", "dv5p", "dvpp", "mp1v",
                    "mp2v", "mp4v", "h263", "dmb1", "rle ", "cvid", "SVQ1", "SVQ3"})) {
    return Kind::Platform;
  }
  if (codec == fourCC("jpeg")) return assetType == VNKAssetTypeStillImage ? Kind::PixelFormat : Kind::Platform;
  if (codec == fourCC("avc1")) return assetType == VNKAssetTypeQuickTime ? Kind::Platform : Kind::FFmpeg;
  if (oneOf(codec, {"dvh2", "dvh3", "dvh5", "dvh6", "dvhp", "dvhq", "ai12", "ai13", "ai15", "ai16", "ai1p", "ai1q",
                    "ai52", "ai53", "ai55", "ai56", "ai5p", "ai5q"})) {
    return Kind::FFmpeg;
  }
  if (codec == kPixelFormat_422YpCbCr8 || codec == kPixelFormat_32ARGB ||
      oneOf(codec, {"bmp ", "gif ", "img ", "png ", "tiff"})) {
    return Kind::PixelFormat;
  }
  if (codec == fourCC("AVdn")) return Kind::DNxHD;
  return Kind::None;
}

}  // namespace

std::unique_ptr<VNKDecoderProtocol> VNKDecoder::copyDecoderForAsset(VNKAssetReader& asset) {
  FormatDescription::Ptr description = asset.videoFormatDescription();
  if (!description) return nullptr;
  switch (kindFor(description->mediaSubType(), asset.assetType())) {
    case Kind::Platform:
      return std::make_unique<VNKVideoToolboxDecoder>(description);
    case Kind::PixelFormat:
      return std::make_unique<VNKPixelFormatDecoder>(description);
    case Kind::DNxHD:
      return std::make_unique<VNKDNxHDDecoder>(description);
    case Kind::FFmpeg: {
      // Only the movie reader has the codec context this decoder works with.
      auto* movie = dynamic_cast<VNKFFmpegMovieAssetReader*>(&asset);
      AVCodecContext* context = movie ? movie->codecContext() : nullptr;
      // Stops here for another kind of reader or a missing context, which also guarantees that
      // `movie` is not null when its time base is read below.
      if (!context) return nullptr;
      return std::make_unique<VNKFFmpegDecoder>(context, movie->videoStreamTimeBase(), false);
    }
    case Kind::None:
      break;
  }
  return nullptr;
}
