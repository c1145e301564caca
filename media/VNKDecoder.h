#pragma once

#include "VNKDecoderProtocol.h"

#include <memory>

class VNKAssetReader;

// Chooses the decoder for an asset by its codec, its container and its reader.
class VNKDecoder {
 public:
  // A new decoder the caller owns, or null when the reader has no video or no decoder serves it.
  static std::unique_ptr<VNKDecoderProtocol> copyDecoderForAsset(VNKAssetReader& asset);
};
