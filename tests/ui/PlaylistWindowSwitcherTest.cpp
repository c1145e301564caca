// The playlist window's switcher entry points against a recording player: what a start and a stop
// from the switcher ask of the player, the selection a stop leaves, and the connection reports.

#include "FakeWindow.h"
#include "PlaylistDocument.h"
#include "PlaylistItemTypes.h"
#include "PlaylistWindowController.h"
#include "UiTestDoubles.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

const QString kAutoCue = QStringLiteral("ATEMAutoCueNextItem");

// The cue-next setting for the length of a test; the earlier stored value comes back afterwards.
class AutoCueSetting {
 public:
  explicit AutoCueSetting(bool on) {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    if (defaults.hasStoredValue(kAutoCue)) earlier_ = defaults.objectForKey(kAutoCue);
    defaults.setBool(kAutoCue, on);
  }
  ~AutoCueSetting() { UserDefaults::standardUserDefaults().setObject(kAutoCue, earlier_); }
  AutoCueSetting(const AutoCueSetting&) = delete;
  AutoCueSetting& operator=(const AutoCueSetting&) = delete;

 private:
  QVariant earlier_;
};

struct Window : FakeWindow {
  explicit Window(const QStringList& clips) : FakeWindow(documentOfClips(QStringLiteral("Show"), clips)) {}
};

class SwitcherWindowTest : public FakeWindowTest<Window> {
 protected:
  Window& open(const QStringList& clips = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}) {
    return openWindow(clips);
  }
};

// A start: the player's status and the selection decide the request; the window follows
// playback afterwards whatever the status.
struct StartCase {
  const char* name;
  int32_t status;
  std::optional<std::size_t> selectedRow;
  QStringList calls;
};

class SwitcherStartTest : public SwitcherWindowTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(SwitcherStartTest, AsksThePlayerByItsStatusAndFollowsPlayback) {
  const StartCase& c = GetParam();
  Window& w = open();
  follow(w, 1, 3, c.status);
  if (c.selectedRow) w.controller->selectRowsAtIndexes(IndexSet{*c.selectedRow});
  w.controller->setAutoFollowPlayback(false);

  w.controller->ATEMTriggeredPlaybackStart();

  EXPECT_EQ(player_.calls, c.calls);
  EXPECT_TRUE(w.controller->autoFollowPlayback());
  EXPECT_TRUE(app_.lines.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, SwitcherStartTest,
    ::testing::Values(StartCase{"PlayingGoesOn", 2, 2, {}},
                      StartCase{"PausedResumes", 3, 2, {"resume"}},
                      StartCase{"HoldingFirstFrameResumes", 5, 2, {"resume"}},
                      StartCase{"StoppedPlaysTheSelectedRowFromTheStart", 1, 2, {"play C 0 cue=0"}},
                      StartCase{"StoppedWithoutSelectionPlaysTheFirstItem", 1, std::nullopt, {"play A 0 cue=0"}},
                      StartCase{"HoldingLastFramePlaysTheSelectedRow", 4, 0, {"play A 0 cue=0"}},
                      StartCase{"ClosedPlaysTheSelectedRow", 0, 1, {"play B 0 cue=0"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A stop: with the setting on, the next valid item after the playing one is selected alone and
// cued; otherwise playback and the selection stay as they are.
struct StopCase {
  const char* name;
  bool autoCue;
  std::optional<std::size_t> playingRow;  // none: the window shows no playing clip
  bool loop;
  bool secondItemOffline;
  IndexSet selection;  // afterwards; rows 0 and 1 selected before
  QStringList calls;
};

class SwitcherStopTest : public SwitcherWindowTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(SwitcherStopTest, CuesTheNextValidItemWhenTheSettingIsOn) {
  const StopCase& c = GetParam();
  AutoCueSetting setting(c.autoCue);
  Window& w = open({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")});
  w.document->setLoop(c.loop);
  if (c.secondItemOffline) w.item(2)->setValidationStatus(ValidationStatusOffline);
  if (c.playingRow) {
    follow(w, *c.playingRow, 4, 2);
  } else {
    player_.setDelegate(w.controller.get());
  }
  w.controller->selectRowsAtIndexes(IndexSet{0, 1});

  w.controller->ATEMTriggeredPlaybackStop();

  EXPECT_EQ(w.view->selection, c.selection);
  EXPECT_EQ(player_.calls, c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SwitcherStopTest,
    ::testing::Values(
        StopCase{"OffLeavesPlaybackRunning", false, 1, false, false, {0, 1}, {}},
        StopCase{"OnCuesTheNextItem", true, 1, false, false, {2}, {"play C 0 cue=1"}},
        StopCase{"OnSkipsAnItemThatCannotPlay", true, 1, false, true, {3}, {"play D 0 cue=1"}},
        StopCase{"OnAtTheLastItemDoesNothing", true, 3, false, false, {0, 1}, {}},
        StopCase{"OnAtTheLastItemOfALoopCuesTheFirst", true, 3, true, false, {0}, {"play A 0 cue=1"}},
        StopCase{"OnWithoutPlayingClipCuesTheFirstPlayable", true, std::nullopt, false, false, {0}, {"play A 0 cue=1"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SwitcherWindowTest, OnlyTheLastUsedControllersDisconnectClearsIt) {
  Window& w = open();
  const int used = 0;
  const int other = 0;
  const auto* usedController = reinterpret_cast<const ATEMDeviceController*>(&used);
  const auto* otherController = reinterpret_cast<const ATEMDeviceController*>(&other);
  EXPECT_EQ(w.controller->lastUsedATEMDeviceController(), nullptr);
  w.controller->setLastUsedATEMDeviceController(usedController);

  w.controller->ATEMDeviceDidConnect(otherController);
  w.controller->ATEMDeviceDidDisconnect(otherController);
  EXPECT_EQ(w.controller->lastUsedATEMDeviceController(), usedController);

  w.controller->ATEMDeviceDidConnect(usedController);
  EXPECT_EQ(w.controller->lastUsedATEMDeviceController(), usedController);
  w.controller->ATEMDeviceDidDisconnect(usedController);
  EXPECT_EQ(w.controller->lastUsedATEMDeviceController(), nullptr);
  EXPECT_TRUE(player_.calls.isEmpty());
}

}  // namespace
