#pragma once

#include <QString>
#include <cstdint>
#include <optional>

class VNKSoftwareAudioRing;

// The sound ring's corrections for the technical log, at most one line per `framesPerReport`
// output frames, and only when samples were dropped, repeated or replaced by silence since the
// last line. On the frame thread; builds a text only when it reports.
class VNKSoftwareDriftReport {
 public:
  VNKSoftwareDriftReport(uint64_t framesPerReport, int64_t frameDuration, int64_t timeScale);

  // Once per output frame.
  std::optional<QString> frameDidPass(const VNKSoftwareAudioRing& ring);

 private:
  const uint64_t framesPerReport_;
  const int64_t frameDuration_;
  const int64_t timeScale_;
  uint64_t frames_ = 0;
  uint64_t dropped_ = 0;
  uint64_t repeated_ = 0;
  uint64_t silent_ = 0;
};
