#pragma once

#include <QString>

#include <array>
#include <vector>

// The load watch behind the log window's meters: each tick takes the player's five ratios, smooths
// read and decompression over their last three values, and reports each crossing of the warning
// (0.7) and critical (0.85) levels as a message with its log level.
class PerformanceMonitor {
 public:
  enum Channel { Read, Decompression, Rendering, VideoOutput, Memory, ChannelCount };

  struct Ratios {
    double disk = 0;
    double decompression = 0;
    double rendering = 0;
    double transfer = 0;
    double memory = 0;
  };
  struct Message {
    QString text;
    int level = 0;
    bool operator==(const Message&) const = default;
  };

  static constexpr double kWarningLevel = 0.7;
  static constexpr double kCriticalLevel = 0.85;

  // One tick; the crossings in channel order, the rising warning before the rising critical.
  // `includeMemory` false leaves the memory channel out entirely.
  std::vector<Message> update(const Ratios& ratios, bool includeMemory = true);
  // Each channel's value of the last tick, 0 to 1; meters show it × 100.
  double value(Channel channel) const { return last_[channel]; }

 private:
  std::array<double, 3> readRing_{};
  int readCount_ = 0;
  std::array<double, 3> decompressionRing_{};
  int decompressionCount_ = 0;
  std::array<double, ChannelCount> last_{};
};
