/*
 * Turns the load ratios of each tick into messages about crossed levels. Read and decompression
 * first pass through rings of three values, while the other channels are used as they come. Each
 * channel is then compared with its value from the previous tick, so a message appears only on a
 * crossing and not while a load stays high. The values kept for that comparison are also what
 * value() returns to the meters.
 */
#include "PerformanceMonitor.h"

namespace {

// The texts and log levels of one channel. Rising messages need no level here, as update gives the
// warning 1 and the critical 0.
struct ChannelTexts {
  const char* risingWarning;
  const char* risingCritical;
  const char* fallingWarning;
  int fallingWarningLevel;
  const char* fallingCritical;
  int fallingCriticalLevel;
};

// Read has one falling text, written at level 0 for both levels.
constexpr ChannelTexts kTexts[PerformanceMonitor::ChannelCount] = {
    {"Read Performance Reached Warning Level", "Read Performance Reached Critical Level",
     "Read Performance Dropped Below Warning Level", 0, "Read Performance Dropped Below Warning Level", 0},
    {"Decompression Performance Reached Warning Level", "Decompression Performance Reached Critical Level",
     "Decompression Performance Dropped Below Warning Level", 1, "Decompression Performance Dropped Below Critical Level", 0},
    {"Rendering Performance Reached Warning Level", "Rendering Performance Reached Critical Level",
     "Rendering Performance Dropped Below Warning Level", 1, "Rendering Performance Dropped Below Critical Level", 0},
    {"Video Output Performance Reached Warning Level", "Video Output Performance Reached Critical Level",
     "Video Output Performance Dropped Below Warning Level", 1, "Video Output Performance Dropped Below Critical Level", 0},
    {"Memory Usage Reached Warning Level", "Memory Usage Reached Critical Level",
     "Memory Usage Dropped Below Warning Level", 1, "Memory Usage Dropped Below Critical Level", 0},
};

// Divides by 3 even before the ring is full. A steady 0.9 from the start gives 0.3, 0.6 and then
// 0.9, so it is reported on the third tick.
double mean(const std::array<double, 3>& ring) { return (ring[0] + ring[1] + ring[2]) / 3; }

}  // namespace

std::vector<PerformanceMonitor::Message> PerformanceMonitor::update(const Ratios& ratios, bool includeMemory) {
  readRing_[readCount_] = ratios.disk;
  // The index runs 0, 1, 2, 0, so the next write replaces the oldest value.
  readCount_ = (readCount_ + 1) % 3;
  decompressionRing_[decompressionCount_] = ratios.decompression;
  decompressionCount_ = (decompressionCount_ + 1) % 3;

  // Listed in the order of the Channel enum, which indexes this array, the texts and last_.
  const double now[ChannelCount] = {mean(readRing_), mean(decompressionRing_), ratios.rendering, ratios.transfer,
                                    ratios.memory};
  std::vector<Message> messages;
  for (int channel = 0; channel < ChannelCount; ++channel) {
    // Skipping also leaves last_ untouched, so the next tick that includes memory compares with
    // the last one that did.
    if (channel == Memory && !includeMemory) continue;
    const double v = now[channel];
    const double p = last_[channel];
    const ChannelTexts& texts = kTexts[channel];
    // Reaching a level exactly counts as a crossing. A jump from 0.5 to 0.9 passes both levels and
    // gives two messages.
    if (v >= kWarningLevel && p < kWarningLevel) messages.push_back({QString::fromLatin1(texts.risingWarning), 1});
    if (v >= kCriticalLevel && p < kCriticalLevel) messages.push_back({QString::fromLatin1(texts.risingCritical), 0});
    // A fall gives one message at most: 0.9 to 0.5 reports only the warning text, 0.9 to 0.8 the
    // critical one.
    if (v < kWarningLevel && p >= kWarningLevel) {
      messages.push_back({QString::fromLatin1(texts.fallingWarning), texts.fallingWarningLevel});
    } else if (v < kCriticalLevel && p >= kCriticalLevel) {
      messages.push_back({QString::fromLatin1(texts.fallingCritical), texts.fallingCriticalLevel});
    }
    last_[channel] = v;
  }
  return messages;
}
