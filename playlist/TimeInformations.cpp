/*
 * Derives the interface's time counters from the player on each tick. The timer, or a caller
 * stepping it by hand, runs updateTimeInformation, which stores the counters in the members behind
 * the getters and then packs the same values into one dictionary. Publishing that dictionary comes
 * last, so observers find the getters already up to date.
 */
#include "TimeInformations.h"

#include "ApplicationDelegateProtocol.h"
#include "DispatchQueue.h"
#include "PlaybackController.h"
#include "PlaylistItem.h"

#include <QTimeZone>

#include <chrono>

TimeInformations::TimeInformations() : TimeInformations(true, [] { return QDateTime::currentDateTime(); }) {}

TimeInformations::TimeInformations(bool startTimer, std::function<QDateTime()> now) : now_(std::move(now)) {
  if (!startTimer) return;
  using namespace std::chrono_literals;
  updateTimeInformationTimer_ = DispatchTimer::create(DispatchQueue::main(), 50ms, 20ms, [this] { updateTimeInformation(); });
  updateTimeInformationTimer_->start(500ms);
}

TimeInformations::~TimeInformations() {
  // The timer's handler holds a bare `this`, so it has to be cancelled before the object goes.
  // There is no timer when construction skipped it.
  if (updateTimeInformationTimer_) updateTimeInformationTimer_->cancel();
}

void TimeInformations::updateTimeInformation() {
  PlaybackController* player = ApplicationDelegateProtocol::applicationDelegate().videoPlayer();
  // The previous values stay and observers are not told.
  if (!player) return;
  const PlaylistItem::Ptr item = player->currentlyPlayingItem();
  const PlaylistItem::Ptr next = player->nextValidItem();
  // Without an item every length and start counts as 0, so the remaining times become the negated
  // position.
  const double duration = item ? item->durationInSeconds() : 0.0;
  const double untilStop = item ? item->timeUntilNextStopOrEndOfPlaylist() : 0.0;
  const double position = player->currentPositionInSeconds();
  clipPositionTime_ = position;
  // An item starting 100 s into the playlist and played for 12.5 s gives 112.5.
  playlistElapsedTime_ = (item ? item->relativeStartTimeInSeconds() : 0.0) + position;
  // A 60 s clip at position 12.5 has 47.5 s left.
  clipRemainingTime_ = duration - position;
  playlistRemainingTime_ = untilStop - position;
  timeCodePosition_ = (item ? item->startTimeInSeconds() : 0.0) + position;
  const QDateTime now = now_();
  // Midnight is taken in the zone of the supplied time, so the difference is in seconds of that
  // local day: 06:30 on an ordinary day gives 23400.
  const QDateTime startOfDay(now.date(), QTime(0, 0), now.timeZone());
  internalMacClock_ = startOfDay.msecsTo(now) / 1000.0;

  QVariantMap information{{kTimeInformationClipPositionTimeKey, clipPositionTime_},
                          {kTimeInformationPlaylistElapsedTimeKey, playlistElapsedTime_},
                          {kTimeInformationClipRemainingTimeKey, clipRemainingTime_},
                          {kTimeInformationPlaylistRemainingTimeKey, playlistRemainingTime_},
                          {kTimeInformationTimeCodePositionKey, timeCodePosition_},
                          {kTimeInformationInternalMacClockKey, internalMacClock_},
                          {kTimeInformationVideoPlayerIsPlayingKey, player->isPlaying()}};
  // The item keys are left out when there is no item, so readers must allow for a missing key.
  if (item) information.insert(kTimeInformationCurrentlyPlayingItemKey, QVariant::fromValue(item));
  if (next) information.insert(kTimeInformationNextValidItemKey, QVariant::fromValue(next));
  setTimeInformation(information);
}

void TimeInformations::setTimeInformation(const QVariantMap& information) {
  // Stored before the notification, so an observer that reads the property back gets the new
  // dictionary.
  timeInformation_ = information;
  didChangeValueForKey(QStringLiteral("timeInformation"));
}
