/*
 * Turns the ring's running totals into log lines by comparing them with the totals kept at the
 * previous line. Samples refused by a full ring count as dropped too.
 */
#include "VNKSoftwareDriftReport.h"

#include <algorithm>

#include "VNKSoftwareAudioRing.h"

VNKSoftwareDriftReport::VNKSoftwareDriftReport(uint64_t framesPerReport, int64_t frameDuration, int64_t timeScale)
    : framesPerReport_(std::max<uint64_t>(1, framesPerReport)),
      frameDuration_(std::max<int64_t>(1, frameDuration)),
      timeScale_(std::max<int64_t>(1, timeScale)) {}

std::optional<QString> VNKSoftwareDriftReport::frameDidPass(const VNKSoftwareAudioRing& ring) {
  if (++frames_ < framesPerReport_) return std::nullopt;
  const uint64_t dropped = ring.droppedSamples() + ring.overflowSamples();
  const uint64_t repeated = ring.repeatedSamples();
  const uint64_t silent = ring.silentSamples();
  // frames_ keeps counting here, so after a quiet interval every further frame checks again. With
  // 100 frames per report at 1/25 s each, a first correction seen at frame 250 is reported at
  // once, as 10.0 s.
  if (dropped == dropped_ && repeated == repeated_ && silent == silent_) return std::nullopt;
  const double seconds = double(frames_) * double(frameDuration_) / double(timeScale_);
  QString line = QStringLiteral("Software Output sound: %1 samples dropped, %2 repeated and %3 silent in the last %4 s "
                                "to follow the sound device's clock")
                     .arg(dropped - dropped_)
                     .arg(repeated - repeated_)
                     .arg(silent - silent_)
                     .arg(seconds, 0, 'f', 1);
  dropped_ = dropped;
  repeated_ = repeated;
  silent_ = silent;
  frames_ = 0;
  return line;
}
