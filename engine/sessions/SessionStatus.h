#pragma once

#include <cstdint>

// The lifecycle state of a playback session. Values below SessionStatusAllDecompressed count as
// still decompressing.
enum SessionStatus : int32_t {
  SessionStatusCreated = 1,          // media information not yet loaded
  SessionStatusInitialized = 2,      // information loaded; waiting for permission to buffer
  SessionStatusBuffering = 3,        // reading and decoding towards the read-ahead target
  SessionStatusReady = 4,            // enough is buffered; frames are being handed out
  SessionStatusAllRead = 5,          // every sample has been read; decoding may still run
  SessionStatusAllDecompressed = 6,  // nothing more will be decoded
  SessionStatusStopped = 7,          // buffering was stopped
  SessionStatusDiscarded = 8,        // the session was discarded
};
