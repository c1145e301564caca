#pragma once

#include "PixelBuffer.h"

#include <QSizeF>
#include <QUrl>

#include <functional>
#include <memory>

class VNKAssetPlayerLayerDelegate;

// A clip preview as the inspector's Timeline pane drives it: play, pause, step and seek one media
// file at its own frame rate, with sound. Main thread only, except copyImageBuffer.
class VNKAssetPlayerLayerProtocol {
 public:
  using Ptr = std::shared_ptr<VNKAssetPlayerLayerProtocol>;
  virtual ~VNKAssetPlayerLayerProtocol() = default;

  // Starts playing, or starts once the media is ready or a pending seek is done; whether it plays
  // or will start.
  virtual bool play() = 0;
  // Whether it stopped playing or cancelled a pending start.
  virtual bool pause() = 0;
  virtual bool isPlaying() const = 0;
  // Pauses and shows the next picture.
  virtual void displayNextFrame() = 0;
  // Seeks back, not precisely: one frame for key-frame-only codecs, else one second; never below 0.
  virtual void displayPreviousFrame() = 0;
  // Ignored while playing and before the media is ready; a seek asked while one runs replaces its
  // target.
  void seekToTime(double seconds, bool precisely) { seekToTime(seconds, precisely, false); }
  virtual void seekToTime(double seconds, bool precisely, bool backwards) = 0;
  // Seconds, at the time scale of the media's frame rate (the media must be open): stills and
  // live items, whose media has no duration of its own.
  virtual void setSessionDuration(double seconds) = 0;
  // The previewed position; not a number when the preview cannot tell it.
  virtual double sessionCurrentTime() const = 0;
  virtual double sessionDuration() const = 0;
  // Discards the decoding, the timer and the sound; no report follows.
  virtual void removeFromSuperlayer() = 0;

  // The picture to draw (none yet), its display size, and a callback told, on any thread, when
  // a new picture is there. Any thread.
  virtual std::shared_ptr<PixelBuffer> copyImageBuffer() const { return nullptr; }
  virtual QSizeF pictureDisplaySize() const { return {}; }
  virtual void setNeedsDisplayCallback(std::function<void()> callback) { (void)callback; }
};

// Makes the preview of a media file; the delegate is not owned.
using VNKAssetPlayerLayerFactory =
    std::function<VNKAssetPlayerLayerProtocol::Ptr(const QUrl& fileURL, VNKAssetPlayerLayerDelegate* delegate)>;
