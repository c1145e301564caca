#pragma once

#include "ObservableObject.h"

#include <QDateTime>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class DispatchTimer;

// Keys of the time-information dictionary.
inline const QString kTimeInformationClipPositionTimeKey = QStringLiteral("clipPositionTime");
inline const QString kTimeInformationPlaylistElapsedTimeKey = QStringLiteral("playlistElapsedTime");
inline const QString kTimeInformationClipRemainingTimeKey = QStringLiteral("clipRemainingTime");
inline const QString kTimeInformationPlaylistRemainingTimeKey = QStringLiteral("playlistRemainingTime");
inline const QString kTimeInformationTimeCodePositionKey = QStringLiteral("timeCodePosition");
inline const QString kTimeInformationInternalMacClockKey = QStringLiteral("internalMacClock");
inline const QString kTimeInformationCurrentlyPlayingItemKey = QStringLiteral("currentlyPlayingItem");
inline const QString kTimeInformationNextValidItemKey = QStringLiteral("nextValidItem");
inline const QString kTimeInformationVideoPlayerIsPlayingKey = QStringLiteral("videoPlayerIsPlaying");

// The interface's one clock: every 50 ms on the main thread it reads the first player's playing
// item and position and publishes the clip and playlist counters and the time of day as a new
// dictionary, observable under "timeInformation".
class TimeInformations : public ObservableObject {
  Q_OBJECT

 public:
  // Starts the timer: first after 0.5 s, then every 50 ms.
  TimeInformations();
  // Without the timer, for tests that step it; `now` gives the current local time.
  TimeInformations(bool startTimer, std::function<QDateTime()> now);
  ~TimeInformations() override;

  // One tick. Nothing without a player.
  void updateTimeInformation();

  double clipPositionTime() const { return clipPositionTime_; }
  double playlistElapsedTime() const { return playlistElapsedTime_; }
  double clipRemainingTime() const { return clipRemainingTime_; }
  double playlistRemainingTime() const { return playlistRemainingTime_; }
  double timeCodePosition() const { return timeCodePosition_; }
  double internalMacClock() const { return internalMacClock_; }
  // None before the first tick.
  std::optional<QVariantMap> timeInformation() const { return timeInformation_; }
  void setTimeInformation(const QVariantMap& information);

 private:
  std::function<QDateTime()> now_;
  std::shared_ptr<DispatchTimer> updateTimeInformationTimer_;
  double clipPositionTime_ = 0;
  double playlistElapsedTime_ = 0;
  double clipRemainingTime_ = 0;
  double playlistRemainingTime_ = 0;
  double timeCodePosition_ = 0;
  double internalMacClock_ = 0;
  std::optional<QVariantMap> timeInformation_;
};
