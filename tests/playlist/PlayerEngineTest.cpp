// The player with its real engine on the free-running software output: the delegate role goes to
// the window of the document whose clip starts, and that window hears what the player reports.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "EnginePlaybackStatus.h"
#include "PlaylistDocument.h"
#include "PlaylistItem.h"
#include "PlaylistItemTypes.h"
#include "RecordingPlaylistWindow.h"
#include "SoftwareOutputPlayer.h"
#include "TestSupport.h"
#include "VNKItem.h"

namespace {

using TestSupport::spinMainQueueUntil;

// A valid clip of the media set, two seconds long, in `mode`.
PlaylistItem::Ptr clip(const QString& file, int32_t mode) {
  PlaylistItem::Ptr item = PlaylistItem::createWithMediaFilePath(TestSupport::mediaFixture(file));
  item->setMediaFileDurationInSeconds(2.0);
  item->updateDuration();
  item->setValidationStatus(ValidationStatusValid);
  item->setPlaybackMode(mode);
  return item;
}

// A document with one clip and its recording window.
struct RecordedDocument {
  explicit RecordedDocument(const PlaylistItem::Ptr& item) : clip(item) {
    document.addClips({item});
    document.makeWindowControllers();
    window = dynamic_cast<RecordingPlaylistWindow*>(document.playlistWindowController());
  }
  // Whether the window has been told that its clip plays.
  bool heardItsClip() const { return window->calls().contains("playbackItemDidChange " + clip->displayName()); }

  PlaylistDocument document;
  PlaylistItem::Ptr clip;
  RecordingPlaylistWindow* window = nullptr;
};

class PlayerEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PlaylistDocument::setWindowControllerFactory(
        [](PlaylistDocument&) { return std::make_shared<RecordingPlaylistWindow>(); });
    ASSERT_NO_FATAL_FAILURE(playout_.make());
  }

  void TearDown() override {
    playout_.end();
    PlaylistDocument::setWindowControllerFactory(nullptr);
    EXPECT_TRUE(VNKItem::waitForDiscardedSessions(TestSupport::kPatience));
  }

  bool play(const RecordedDocument& recorded) { return playout_.player->playItem(recorded.clip, 0, false, false); }

  SoftwareOutputPlayer playout_;
};

// A's clip loops, so it is still playing when B's clip is asked for. When B's clip starts, A's
// window lets go and B's window gets the last status, then the role, then its clip: in that order.
TEST_F(PlayerEngineTest, SecondDocumentTakesOverTheDelegateRoleWhenItsClipStarts) {
  RecordedDocument a(clip("play_b.mov", PlaylistItemPlaybackModeLoop));
  RecordedDocument b(clip("play_a.mov", PlaylistItemPlaybackModeNormal));
  ASSERT_TRUE(a.window && b.window);
  a.window->clearCalls();
  b.window->clearCalls();

  ASSERT_TRUE(play(a));
  ASSERT_TRUE(spinMainQueueUntil([&] { return a.heardItsClip(); })) << a.window->calls().join(" | ").toStdString();
  const QStringList first = a.window->calls();
  EXPECT_LT(first.indexOf("becomePlayerDelegate"), first.indexOf("playbackItemDidChange " + a.clip->displayName()))
      << first.join(" | ").toStdString();
  EXPECT_EQ(playout_.player->delegate(), a.window);
  ASSERT_TRUE(spinMainQueueUntil([&] { return playout_.player->lastPlaybackStatus() == EnginePlaybackStatusPlaying; }));

  a.window->clearCalls();
  ASSERT_TRUE(play(b));
  ASSERT_TRUE(spinMainQueueUntil([&] { return b.heardItsClip(); })) << b.window->calls().join(" | ").toStdString();

  const QStringList handedOver = b.window->calls();
  ASSERT_GE(handedOver.size(), 3) << handedOver.join(" | ").toStdString();
  EXPECT_EQ(handedOver.mid(0, 3).join(" | ").toStdString(),
            QStringLiteral("playbackStatusDidChange %1 | becomePlayerDelegate | playbackItemDidChange %2")
                .arg(EnginePlaybackStatusPlaying)
                .arg(b.clip->displayName())
                .toStdString());
  EXPECT_EQ(a.window->calls().join(" | ").toStdString(), "relinquishPlayerDelegate")
      << "A's window hears nothing after it let go";
  EXPECT_EQ(playout_.player->delegate(), b.window);
}

// When the last clip has ended the engine reports Stopped, then no item: the window that followed
// the list gets the status, then lets go of the player, and hears nothing more.
TEST_F(PlayerEngineTest, WindowLetsGoOfThePlayerOnceItsListHasEnded) {
  RecordedDocument a(clip("play_b.mov", PlaylistItemPlaybackModeNormal));
  ASSERT_TRUE(a.window);
  a.window->clearCalls();
  ASSERT_TRUE(play(a));
  ASSERT_TRUE(spinMainQueueUntil([&] { return a.window->calls().contains("relinquishPlayerDelegate"); }))
      << a.window->calls().join(" | ").toStdString();
  ASSERT_TRUE(spinMainQueueUntil([&] { return playout_.player->lastPlaybackStatus() == EnginePlaybackStatusStopped; }));
  const QStringList calls = a.window->calls();
  const qsizetype clipAt = calls.indexOf("playbackItemDidChange " + a.clip->displayName());
  ASSERT_GE(clipAt, 0) << calls.join(" | ").toStdString();
  ASSERT_GE(calls.size(), clipAt + 3) << calls.join(" | ").toStdString();
  EXPECT_EQ(calls.mid(calls.size() - 2).join(" | ").toStdString(), "playbackStatusDidChange 1 | relinquishPlayerDelegate")
      << calls.join(" | ").toStdString();
  EXPECT_EQ(playout_.player->delegate(), nullptr);
}

}  // namespace
