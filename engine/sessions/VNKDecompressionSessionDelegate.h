#pragma once

class VNKSessionBase;

// Receives the reports of a playback session, each delivered asynchronously on the session's
// delegate queue. All operations are required except the last.
class VNKDecompressionSessionDelegate {
 public:
  virtual ~VNKDecompressionSessionDelegate() = default;

  // Once, after the media information is loaded; the session is at status 2.
  virtual void decompressionSessionDidInitialize(VNKSessionBase* session) = 0;
  // Enough is buffered to start output; again after every scrub once its first picture is there.
  virtual void decompressionSessionIsReadyForPlayback(VNKSessionBase* session) = 0;
  virtual void decompressionSessionDidReadAllFrames(VNKSessionBase* session) = 0;
  virtual void decompressionSessionDidDecompressAllFrames(VNKSessionBase* session) = 0;
  // Asked synchronously when buffering starts, only when the decoder can reverse the field order.
  virtual bool shouldInverseFieldOrder() = 0;

  // Optional: a live input session has received no frame for more than 5 s. Sent only when
  // implementsLiveSessionDidNotReceiveAnyFramesSince() answers true.
  virtual bool implementsLiveSessionDidNotReceiveAnyFramesSince() const { return false; }
  virtual void liveSession(VNKSessionBase* session, double didNotReceiveAnyFramesSince) {
    (void)session;
    (void)didNotReceiveAnyFramesSince;
  }
};
