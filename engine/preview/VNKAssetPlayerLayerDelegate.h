#pragma once

class VNKAssetPlayerLayerProtocol;

// The reports of a clip preview, in order. All arrive on the main thread; a preview that has been
// removed (removeFromSuperlayer) reports nothing more, so the delegate may go after removing it.
class VNKAssetPlayerLayerDelegate {
 public:
  virtual ~VNKAssetPlayerLayerDelegate() = default;
  // The media is open (or could not be read: then nothing is ever shown).
  virtual void assetPlayerLayerDidInitialize(VNKAssetPlayerLayerProtocol* layer) = 0;
  // A seek has been reached: the session's elapsed time after it, and its precision.
  virtual void assetPlayerLayer(VNKAssetPlayerLayerProtocol* layer, double didScrubToTime, bool precisely) = 0;
  // Playback reached the end of the media.
  virtual void assetPlayerLayerDidFinishPlaying(VNKAssetPlayerLayerProtocol* layer) = 0;
};
