// The interface's clock: the counters it derives from the first player's playing item, the time of
// day, and its observers.
#include "ApplicationDelegateProtocol.h"
#include "PlaylistItem.h"
#include "TimeInformations.h"

#include "RecordingApplicationDelegate.h"
#include "StubPlaybackController.h"
#include "TestSupport.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QVariant>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Checks a TimeInformations clock by driving it by hand. The fixture registers a recording
// delegate that points at a stub player; a test sets the stub's fields, calls
// updateTimeInformation() and compares the published map, and in places the getters, with expected
// numbers. Passing a function that returns a fixed date and time keeps the time of day out of the
// results. The last test builds the clock with its defaults instead, and runs the main queue until
// something is published.
class TimeInformationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The delegate gets the address of a fixture member, so it must not delete the player.
    application.player = &player;
    ApplicationDelegateProtocol::setApplicationDelegate(&application);
  }
  void TearDown() override {
    // Unregister first, then drain: work still queued on the main queue then runs without reaching
    // the delegate and player, which are destroyed right after this.
    ApplicationDelegateProtocol::setApplicationDelegate(nullptr);
    TestSupport::drainMainQueue();
  }
  // The date is arbitrary but fixed. A QDateTime built this way is in local time, so the time of
  // day reads back as given.
  static QDateTime at(const QTime& time) { return QDateTime(QDate(2021, 3, 4), time); }

  RecordingApplicationDelegate application;
  StubPlaybackController player;
};

TEST_F(TimeInformationsTest, CountersComeFromThePlayingItemAndThePosition) {
  auto item = PlaylistItem::create();
  item->setMediaFileDurationInSeconds(30);
  item->updateDuration();
  item->setRelativeStartTimeInSeconds(60);
  // Counted from the item's start: at position 10 the playlist has 90 - 10 = 80 s left, the clip
  // 30 - 10 = 20 s, and 60 + 10 = 70 s have elapsed.
  item->setTimeUntilNextStopOrEndOfPlaylist(90);
  auto next = PlaylistItem::create();
  struct Case {
    const char* name;
    PlaylistItem::Ptr playing;
    PlaylistItem::Ptr next;
    double position;
    bool playingNow;
    // A case has to list all five counters, because the getter checks below use at(), which throws
    // on a missing key.
    std::map<QString, double> numbers;
  };
  const std::vector<Case> cases{
      {"playing 10 s into an item",
       item,
       next,
       10,
       true,
       {{kTimeInformationClipPositionTimeKey, 10},
        {kTimeInformationPlaylistElapsedTimeKey, 70},
        {kTimeInformationClipRemainingTimeKey, 20},
        {kTimeInformationPlaylistRemainingTimeKey, 80},
        {kTimeInformationTimeCodePositionKey, 70}}},
      {"idle",
       nullptr,
       nullptr,
       0,
       false,
       {{kTimeInformationClipPositionTimeKey, 0},
        {kTimeInformationPlaylistElapsedTimeKey, 0},
        {kTimeInformationClipRemainingTimeKey, 0},
        {kTimeInformationPlaylistRemainingTimeKey, 0},
        {kTimeInformationTimeCodePositionKey, 0}}},
  };
  // One clock serves both cases, so the idle case also shows that the counters return to 0 and the
  // item keys leave the map after something has played.
  TimeInformations clock(false, [] { return at(QTime(14, 30, 15)); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    player.playing = c.playing;
    player.next = c.next;
    player.position = c.position;
    player.playingNow = c.playingNow;
    clock.updateTimeInformation();
    ASSERT_TRUE(clock.timeInformation().has_value());
    const QVariantMap information = *clock.timeInformation();
    for (const auto& [key, value] : c.numbers) {
      ASSERT_TRUE(information.contains(key)) << key.toStdString();
      EXPECT_DOUBLE_EQ(information.value(key).toDouble(), value) << key.toStdString();
    }
    EXPECT_DOUBLE_EQ(clock.clipPositionTime(), c.numbers.at(kTimeInformationClipPositionTimeKey));
    EXPECT_DOUBLE_EQ(clock.playlistElapsedTime(), c.numbers.at(kTimeInformationPlaylistElapsedTimeKey));
    EXPECT_DOUBLE_EQ(clock.clipRemainingTime(), c.numbers.at(kTimeInformationClipRemainingTimeKey));
    EXPECT_DOUBLE_EQ(clock.playlistRemainingTime(), c.numbers.at(kTimeInformationPlaylistRemainingTimeKey));
    EXPECT_DOUBLE_EQ(clock.timeCodePosition(), c.numbers.at(kTimeInformationTimeCodePositionKey));
    // Without an item the key is absent, rather than present with a null pointer.
    EXPECT_EQ(information.contains(kTimeInformationCurrentlyPlayingItemKey), c.playing != nullptr);
    if (c.playing) {
      EXPECT_EQ(information.value(kTimeInformationCurrentlyPlayingItemKey).value<PlaylistItem::Ptr>(), c.playing);
    }
    EXPECT_EQ(information.contains(kTimeInformationNextValidItemKey), c.next != nullptr);
    if (c.next) {
      EXPECT_EQ(information.value(kTimeInformationNextValidItemKey).value<PlaylistItem::Ptr>(), c.next);
    }
    EXPECT_EQ(information.value(kTimeInformationVideoPlayerIsPlayingKey).toBool(), c.playingNow);
  }
}

TEST_F(TimeInformationsTest, ClockIsTheLocalTimeOfDayInSeconds) {
  struct Case {
    QTime time;
    // 14:30:15 is 14 * 3600 + 30 * 60 + 15 = 52215; milliseconds count as a fraction, hence
    // 86399.5.
    double seconds;
  };
  for (const Case& c : std::vector<Case>{{QTime(14, 30, 15), 52215},
                                         {QTime(0, 0, 0), 0},
                                         {QTime(23, 59, 59, 500), 86399.5}}) {
    SCOPED_TRACE(c.time.toString().toStdString());
    // Capturing the loop's case by reference is fine because the clock ends with the same
    // iteration.
    TimeInformations clock(false, [&] { return at(c.time); });
    clock.updateTimeInformation();
    EXPECT_DOUBLE_EQ(clock.internalMacClock(), c.seconds);
    ASSERT_TRUE(clock.timeInformation().has_value());
    EXPECT_DOUBLE_EQ(clock.timeInformation()->value(kTimeInformationInternalMacClockKey).toDouble(), c.seconds);
  }
}

TEST_F(TimeInformationsTest, WithoutPlayerNothingIsPublishedAndTheLastInformationStays) {
  TimeInformations clock(false, [] { return at(QTime(9, 0, 0)); });
  int told = 0;
  clock.observeValueForKey("timeInformation", [&] { ++told; });

  application.player = nullptr;
  clock.updateTimeInformation();
  EXPECT_FALSE(clock.timeInformation().has_value());
  EXPECT_EQ(told, 0);

  application.player = &player;
  player.position = 4;
  clock.updateTimeInformation();
  const std::optional<QVariantMap> published = clock.timeInformation();
  ASSERT_TRUE(published.has_value());
  EXPECT_EQ(told, 1);

  application.player = nullptr;
  // Moving the position from 4 to 8 makes a wrongly published map differ from the copy kept above.
  player.position = 8;
  clock.updateTimeInformation();
  EXPECT_EQ(clock.timeInformation(), published);
  EXPECT_EQ(told, 1);
}

TEST_F(TimeInformationsTest, ObserversAreToldOnEveryTick) {
  TimeInformations clock(false, [] { return at(QTime(9, 0, 0)); });
  int told = 0;
  clock.observeValueForKey("timeInformation", [&] { ++told; });
  for (int tick = 1; tick <= 3; ++tick) {
    // The position follows the tick number, so a stale map would show up as well as a missed call.
    player.position = tick;
    clock.updateTimeInformation();
    EXPECT_EQ(told, tick);
    EXPECT_DOUBLE_EQ(clock.timeInformation()->value(kTimeInformationClipPositionTimeKey).toDouble(), tick);
  }
}

TEST_F(TimeInformationsTest, TimerPublishesOnTheMainQueue) {
  TimeInformations clock;
  int told = 0;
  clock.observeValueForKey("timeInformation", [&] { ++told; });
  // Publishing needs a player, which SetUp() has registered. The assertion also guards the
  // dereference below.
  ASSERT_TRUE(TestSupport::spinMainQueueUntil([&] { return clock.timeInformation().has_value(); }));
  // More than one tick may have passed before the wait ends, so the exact count is left open.
  EXPECT_GE(told, 1);
  EXPECT_TRUE(clock.timeInformation()->contains(kTimeInformationInternalMacClockKey));
}

}  // namespace
