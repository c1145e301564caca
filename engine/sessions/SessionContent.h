#pragma once

#include <cstdint>

// What a playback session's item holds. The engine requests audio only at SessionContentHasAudio.
enum SessionContent : int32_t {
  SessionContentHasAudio = 0,  // a file with at least one audio track, or a live input
  SessionContentNoAudioTrack = 1,
  SessionContentInvalid = 2,  // invalid, or not known until the media information loads
};
