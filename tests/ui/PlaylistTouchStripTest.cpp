// The playlist window's touch strip against a recording player and plain widgets: the item
// table and the operator's set, the items the window makes and keeps, their presses, the
// scrubber's touches and the window's updates (lock, key, modes, the 50 ms slider value).

#include "FakeWindow.h"
#include "PlaylistDocument.h"
#include "PlaylistTouchStripItem.h"
#include "PlaylistTouchStripItems.h"
#include "PlaylistWindowController.h"
#include "PlaylistWindowServices.h"
#include "UiTestDoubles.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace PlaylistTouchStripItems;

QString id(const char* name) { return identifierPrefix() + QString::fromLatin1(name); }

// A player with a key channel.
class KeyedPlayer : public RecordingPlayer {
 public:
  bool argb = true;
  bool isARGB() const override { return argb; }
};

// A document of 30-s clips and its window, with defaults of the test's own.
struct StripWindow : FakeWindow {
  StripWindow(ApplicationDelegateProtocol& application, UserDefaults& defaults, const QStringList& names)
      : FakeWindow(documentOfClips(QStringLiteral("Show"), names, 30), services(application, defaults)) {}
  static PlaylistWindowServices services(ApplicationDelegateProtocol& application, UserDefaults& defaults) {
    PlaylistWindowServices services;
    services.application = [&application]() -> ApplicationDelegateProtocol& { return application; };
    services.defaults = &defaults;
    services.center = &NotificationCenter::defaultCenter();
    return services;
  }
  // Every item of the strip's default set, as the strip makes them.
  std::vector<PlaylistTouchStripItem::Ptr> makeItems() {
    const PlaylistTouchStripBar bar = controller->makeTouchBar();
    std::vector<PlaylistTouchStripItem::Ptr> made;
    for (const QString& identifier : bar.defaultItemIdentifiers) {
      if (PlaylistTouchStripItem::Ptr item = controller->touchBar(bar, identifier)) made.push_back(item);
    }
    return made;
  }
};

class StripTest : public FakeWindowTest<StripWindow, KeyedPlayer> {
 protected:
  StripWindow& open(const QStringList& names = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}) {
    return openWindow(app_, defaults_, names);
  }
  UserDefaults defaults_;
};

// The table: each identifier's label, kind, width and images.
TEST(PlaylistTouchStripItemsTest, ItemsOfTheTable) {
  struct Row {
    const char* name;
    const char* label;
    Kind kind;
    int width;
    QStringList images;
  };
  const std::vector<Row> rows = {
      {"lockButtonItem", "Lock", Kind::Button, 40, {"NSLockUnlockedTemplate"}},
      {"playbackControlsItem", "Playback Controls", Kind::SegmentedControl, 50,
       {"NSTouchBarSkipToStartTemplate", "NSTouchBarRecordStopTemplate", "NSTouchBarPauseTemplate",
        "NSTouchBarPlayTemplate", "NSTouchBarSkipToEndTemplate"}},
      {"chainModeButtonItem", "Chain", Kind::Button, 52, {"ChainTemplate"}},
      {"loopModeButtonItem", "Loop", Kind::Button, 46, {"LoopTemplate"}},
      {"cueModeButtonItem", "Cue Mode", Kind::Button, 46, {"CUETemplate"}},
      {"keyModeButtonItem", "Alpha Key", Kind::Button, 46, {"KeyTemplate"}},
      {"timelinePopoverButtonItem", "Timeline", Kind::Popover, 46, {"TimelineTemplate"}},
      {"timelinePopoverSliderItem", "Timeline Slider", Kind::Slider, 0, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::optional<Descriptor> descriptor = descriptorForIdentifier(id(row.name));
    ASSERT_TRUE(descriptor);
    EXPECT_EQ(descriptor->identifier, "com.varnokmedia.CaldraneVideo." + QString::fromLatin1(row.name));
    EXPECT_EQ(descriptor->customizationLabel, row.label);
    EXPECT_EQ(descriptor->kind, row.kind);
    EXPECT_EQ(descriptor->width, row.width);
    EXPECT_EQ(descriptor->imageNames, row.images);
  }
  for (const char* unknown : {"", "com.varnokmedia.CaldraneVideo.", "com.varnokmedia.CaldraneVideo.splitClipItem",
                              "lockButtonItem", "com.varnokmedia.CaldraneVideo.playlistWindowController"}) {
    EXPECT_FALSE(descriptorForIdentifier(QString::fromLatin1(unknown))) << unknown;
  }
}

TEST(PlaylistTouchStripItemsTest, DefaultAndCustomisableSets) {
  EXPECT_EQ(customizationIdentifier(), "com.varnokmedia.CaldraneVideo.playlistWindowController");
  const QStringList modes = {id("lockButtonItem"),     id("playbackControlsItem"), id("chainModeButtonItem"),
                             id("loopModeButtonItem"), id("cueModeButtonItem"),    id("keyModeButtonItem")};
  EXPECT_EQ(defaultItemIdentifiers(), modes + QStringList({flexibleSpaceIdentifier(), id("timelinePopoverButtonItem")}));
  EXPECT_EQ(customizationAllowedItemIdentifiers(), modes + QStringList({id("timelinePopoverButtonItem")}));
  EXPECT_EQ(popoverDefaultItemIdentifiers(), QStringList{id("timelinePopoverSliderItem")});
}

// The operator's set: stored under the customisation identifier, in the default order, the
// flexible space kept, unknown names and repeats dropped.
TEST(PlaylistTouchStripItemsTest, CustomisationIsStoredUnderTheStripsIdentifier) {
  UserDefaults defaults;
  EXPECT_EQ(itemIdentifiers(defaults), defaultItemIdentifiers());
  QStringList expected = defaultItemIdentifiers();
  expected.removeAll(id("loopModeButtonItem"));
  EXPECT_EQ(toggleItem(defaults, id("loopModeButtonItem")), expected);
  EXPECT_EQ(itemIdentifiers(defaults), expected);
  EXPECT_EQ(defaults.arrayForKey(customizationIdentifier()).size(), expected.size());
  // Back in its place, not at the end.
  EXPECT_EQ(toggleItem(defaults, id("loopModeButtonItem")), defaultItemIdentifiers());
  // Neither the space nor an unknown item can be toggled.
  EXPECT_EQ(toggleItem(defaults, flexibleSpaceIdentifier()), defaultItemIdentifiers());
  EXPECT_EQ(toggleItem(defaults, QStringLiteral("com.varnokmedia.CaldraneVideo.splitClipItem")), defaultItemIdentifiers());

  defaults.setObject(customizationIdentifier(),
                     QVariantList{id("keyModeButtonItem"), QStringLiteral("bogus"), id("keyModeButtonItem"),
                                  flexibleSpaceIdentifier(), id("lockButtonItem")});
  EXPECT_EQ(itemIdentifiers(defaults), (QStringList{id("keyModeButtonItem"), flexibleSpaceIdentifier(), id("lockButtonItem")}));
  resetItems(defaults);
  EXPECT_EQ(itemIdentifiers(defaults), defaultItemIdentifiers());
}

// Before an item is made its property is none and updates reach nothing; each make replaces the
// kept item; the buttons' width constraints are kept with them.
TEST_F(StripTest, ItemsAreKeptOnceMadeAndReplacedByTheNextMake) {
  StripWindow& w = open();
  PlaylistWindowController& c = *w.controller;
  EXPECT_FALSE(c.lockTouchBarItem());
  EXPECT_FALSE(c.timelineSliderTouchBarItem());
  EXPECT_FALSE(c.lockButtonSizeConstraint());
  player_.setIsLocked(true);
  c.setTimelineSliderTouchBarValue(0.5);
  EXPECT_FALSE(c.keyModeTouchBarItem());

  const PlaylistTouchStripBar bar = c.makeTouchBar();
  EXPECT_EQ(bar.customizationIdentifier, customizationIdentifier());
  EXPECT_FALSE(c.touchBar(bar, flexibleSpaceIdentifier()));
  EXPECT_FALSE(c.touchBar(bar, QStringLiteral("com.varnokmedia.CaldraneVideo.unknownItem")));
  w.makeItems();
  const PlaylistTouchStripItem::Ptr first = c.lockTouchBarItem();
  ASSERT_TRUE(first);
  EXPECT_EQ(c.lockButtonSizeConstraint(), 40);
  EXPECT_EQ(c.chainModeButtonSizeConstraint(), 52);
  EXPECT_EQ(c.loopModeButtonSizeConstraint(), 46);
  EXPECT_EQ(c.cueModeButtonSizeConstraint(), 46);
  EXPECT_EQ(c.keyModeButtonSizeConstraint(), 46);
  EXPECT_EQ(c.timelineButtonSizeConstraint(), 46);
  // The popover item brings its bar's slider.
  ASSERT_TRUE(c.timelinePopoverTouchBarItem());
  EXPECT_EQ(c.timelinePopoverTouchBarItem()->popoverSliderItem(), c.timelineSliderTouchBarItem());
  for (const auto& item : {c.playbackControlsTouchBarItem(), c.chainModeTouchBarItem(), c.loopModeTouchBarItem(),
                           c.cueModeTouchBarItem(), c.keyModeTouchBarItem()}) {
    EXPECT_TRUE(item);
  }
  EXPECT_NE(c.touchBar(bar, id("lockButtonItem")), first);
  EXPECT_NE(c.lockTouchBarItem(), first);
}

// The pause segment while Playing writes the as-run line and pauses, as the window's does.
TEST_F(StripTest, PauseSegmentWhilePlayingPauses) {
  StripWindow& w = open();
  w.makeItems();
  follow(w, 0, 3, 2);
  w.controller->playbackControlsTouchBarItem()->push(2);
  EXPECT_EQ(app_.lines, QStringList{"Show|MANUAL PAUSE ON"});
  EXPECT_EQ(player_.calls, QStringList{"pause"});
}

// A touch of the scrubber: seeks at its start, each move and its end, through the clip bar's
// gate; the release resumes unless the player was not playing at the start.
struct ScrubCase {
  const char* name;
  bool delegate;
  int32_t status;
  double position;  // the player's, in the 30-s item
  bool nextItem;    // the item has a next one
  QStringList calls;
};

class StripScrubTest : public StripTest, public ::testing::WithParamInterface<ScrubCase> {};

TEST_P(StripScrubTest, TouchSeeksThroughTheClipBarsGate) {
  const ScrubCase c = GetParam();
  StripWindow& playing = open();
  StripWindow& other = open();
  playing.makeItems();
  other.makeItems();
  // Chained: the item after the playing one comes next.
  playing.document->setChain(true);
  follow(playing, c.nextItem ? 0 : 2, c.position, c.status);
  StripWindow& w = c.delegate ? playing : other;
  const PlaylistTouchStripItem::Ptr slider = w.controller->timelineSliderTouchBarItem();
  ASSERT_TRUE(slider);
  slider->touchBegan(0.25);
  EXPECT_TRUE(w.controller->isDraggingTouchBarTimelineSlider());
  slider->slide(0.5);
  slider->touchEnded(0.75);
  EXPECT_FALSE(w.controller->isDraggingTouchBarTimelineSlider());
  EXPECT_EQ(player_.calls, c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StripScrubTest,
    ::testing::Values(
        ScrubCase{"PlayingSeeksAndResumes", true, 2, 3, true, {"seek 7.5", "seek 15", "seek 22.5", "resume"}},
        ScrubCase{"PausedSeeksAndStaysPaused", true, 3, 3, true, {"seek 7.5", "seek 15", "seek 22.5"}},
        ScrubCase{"OtherWindowMovesNothing", false, 2, 3, true, {}},
        // The next item is being prepared: no seek (the release resumes what plays).
        ScrubCase{"UnderElevenSecondsBeforeANextItemSeeksNothing", true, 2, 19.5, true, {"resume"}},
        ScrubCase{"ElevenSecondsBeforeANextItemSeeks", true, 3, 19, true, {"seek 7.5", "seek 15", "seek 22.5"}},
        ScrubCase{"LastItemSeeksHoweverLittleIsLeft", true, 3, 29, false, {"seek 7.5", "seek 15", "seek 22.5"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The 50 ms update moves the slider to the item's progress, but not while it is touched.
TEST_F(StripTest, TimerMovesTheSliderUnlessTouched) {
  StripWindow& w = open();
  w.makeItems();
  follow(w, 0, 6, 2);
  const PlaylistTouchStripItem::Ptr slider = w.controller->timelineSliderTouchBarItem();
  const QVariantMap information{{"clipPositionTime", 6.0},
                                {"clipRemainingTime", 24.0},
                                {"currentlyPlayingItem", QVariant::fromValue(w.item(0))}};
  w.controller->updatePlaybackTimer(information);
  EXPECT_DOUBLE_EQ(slider->doubleValue(), 0.2);
  slider->touchBegan(0.9);
  player_.position = 15;
  w.controller->updatePlaybackTimer(information);
  EXPECT_DOUBLE_EQ(slider->doubleValue(), 0.9);
  slider->touchEnded(0.9);
  w.controller->updatePlaybackTimer(information);
  EXPECT_DOUBLE_EQ(slider->doubleValue(), 0.5);
}

// Locking greys every item but the lock, whose image becomes the locked padlock; unlocking
// gives them back. The key stays off without a key channel.
TEST_F(StripTest, LockingGreysEveryItemButTheLock) {
  for (const bool argb : {true, false}) {
    SCOPED_TRACE(argb);
    player_.argb = argb;
    StripWindow& w = open();
    const std::vector<PlaylistTouchStripItem::Ptr> items = w.makeItems();
    for (const bool locked : {true, false}) {
      player_.setIsLocked(locked);
      for (const PlaylistTouchStripItem::Ptr& item : items) {
        SCOPED_TRACE(item->identifier().toStdString());
        const bool isLock = item == w.controller->lockTouchBarItem();
        const bool isKey = item == w.controller->keyModeTouchBarItem();
        EXPECT_EQ(item->isEnabled(), isLock || (!locked && (!isKey || argb)));
      }
      EXPECT_EQ(w.controller->lockTouchBarItem()->imageName(),
                locked ? "NSLockLockedTemplate" : "NSLockUnlockedTemplate");
      EXPECT_EQ(w.controller->lockTouchBarItem()->state(), locked);
    }
  }
}

// The strip's lock locks the player and sets the window's lock button; the window's lock
// button sets the strip's.
TEST_F(StripTest, LockButtonsFollowEachOther) {
  StripWindow& w = open();
  w.makeItems();
  const PlaylistTouchStripItem::Ptr lock = w.controller->lockTouchBarItem();
  lock->push();
  EXPECT_EQ(player_.calls, QStringList{"lock 1"});
  EXPECT_EQ(w.view->lock, 1);
  EXPECT_TRUE(lock->state());
  EXPECT_FALSE(w.controller->chainModeTouchBarItem()->isEnabled());
  w.view->lock = 0;
  w.controller->lockUnlockButtonPushed();
  EXPECT_FALSE(player_.locked);
  EXPECT_FALSE(lock->state());
  EXPECT_EQ(lock->imageName(), "NSLockUnlockedTemplate");
}

// The strip's key button switches the key from its own new state, whatever the window's key
// button shows; a refused change (locked) puts the button back.
TEST_F(StripTest, KeyButtonActsFromItsOwnState) {
  StripWindow& w = open();
  w.makeItems();
  const PlaylistTouchStripItem::Ptr key = w.controller->keyModeTouchBarItem();
  ASSERT_TRUE(key->isEnabled());
  ASSERT_FALSE(w.view->keyOn);
  key->push();
  EXPECT_EQ(player_.calls, QStringList{"alphaKey 1"});
  EXPECT_TRUE(key->state());
  EXPECT_TRUE(w.view->keyOn);
  key->push();
  EXPECT_EQ(player_.calls, (QStringList{"alphaKey 1", "alphaKey 0"}));
  EXPECT_FALSE(key->state());
  // The window's button out of step: the strip's still acts from its own.
  w.view->keyOn = true;
  key->push();
  EXPECT_EQ(player_.calls.back(), "alphaKey 1");
  player_.locked = true;
  player_.calls.clear();
  key->setEnabled(true);
  key->push();
  EXPECT_TRUE(player_.calls.isEmpty());
  EXPECT_TRUE(key->state());
}

// Items made while locked start locked: disabled but for the lock, the locked padlock, the lock
// on; the key button with the player's key state.
TEST_F(StripTest, ItemsStartWithTheCurrentLockAndKeyState) {
  StripWindow& w = open();
  player_.alphaKey = true;
  player_.setIsLocked(true);
  const std::vector<PlaylistTouchStripItem::Ptr> items = w.makeItems();
  for (const PlaylistTouchStripItem::Ptr& item : items) {
    EXPECT_EQ(item->isEnabled(), item == w.controller->lockTouchBarItem()) << item->identifier().toStdString();
  }
  EXPECT_EQ(w.controller->lockTouchBarItem()->imageName(), "NSLockLockedTemplate");
  EXPECT_TRUE(w.controller->lockTouchBarItem()->state());
  EXPECT_TRUE(w.controller->keyModeTouchBarItem()->state());
  // Its segments cannot bypass the lock.
  follow(w, 0, 3, 2);
  w.controller->playbackControlsTouchBarItem()->push(2);
  EXPECT_TRUE(player_.calls.isEmpty());
  EXPECT_TRUE(app_.lines.isEmpty());
}

// The mode buttons follow the document and set it.
TEST_F(StripTest, ModeButtonsFollowTheDocument) {
  StripWindow& w = open();
  w.document->setChain(true);
  w.makeItems();
  PlaylistWindowController& c = *w.controller;
  EXPECT_TRUE(c.chainModeTouchBarItem()->state());
  EXPECT_FALSE(c.loopModeTouchBarItem()->state());
  w.document->setLoop(true);
  EXPECT_TRUE(c.loopModeTouchBarItem()->state());
  c.chainModeTouchBarItem()->push();
  EXPECT_FALSE(w.document->chain());
  EXPECT_FALSE(c.chainModeTouchBarItem()->state());
  // Cue mode takes loop and chain off.
  c.cueModeTouchBarItem()->push();
  EXPECT_TRUE(w.document->cueMode());
  EXPECT_TRUE(c.cueModeTouchBarItem()->state());
  EXPECT_FALSE(c.loopModeTouchBarItem()->state());
}

// An item the window no longer has does nothing when pressed.
TEST_F(StripTest, ItemsOutlivingTheirWindowDoNothing) {
  PlaylistTouchStripItem::Ptr lock;
  PlaylistTouchStripItem::Ptr slider;
  {
    StripWindow& w = open();
    w.makeItems();
    lock = w.controller->lockTouchBarItem();
    slider = w.controller->timelineSliderTouchBarItem();
    windows_.clear();
  }
  lock->push();
  slider->touchBegan(0.5);
  slider->touchEnded(0.5);
  EXPECT_TRUE(player_.calls.isEmpty());
}

}  // namespace
