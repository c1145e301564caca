// The GPI pane's decisions: what the fill shows from the defaults, which port choices are refused
// with the duplicate-port alert, the usage's boxes, the box pop-up as boxes come and go, and the
// settings the other controls write.
#include "ApplicationDelegate.h"
#include "GPIPreferencesPane.h"
#include "PreferencesWindowController.h"
#include "ScriptedAlertPresenter.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using Pane = GPIPreferencesPane;

// "<None>" takes index 0, so an item's index equals its port number: a count of 24 gives 25 titles
// and "In 7" sits at index 7. The tests lean on this when they compare a stored port with a
// selected index.
QStringList portTitles(const QString& format, int count) {
  QStringList titles{QStringLiteral("<None>")};
  for (int port = 1; port <= count; ++port) titles << format.arg(port);
  return titles;
}

// Uses the enum value as the row number, so it holds just as long as the rows of actions() stand
// in the order of the enum.
const char* keyOf(Pane::Action action) { return Pane::actions()[action].key; }

// The services point at members of this fixture, and the callbacks read them at the time of the
// call. A test can therefore change serialNumbers after the pane exists and see the new list at
// the next fill. Each test builds its own pane, after it has stored the settings it needs.
class GPIPaneTest : public ::testing::Test {
 protected:
  GPIPaneTest() {
    // Gives absent keys their registered values; without it an untouched serial number would not
    // read as "<None>".
    ApplicationDelegate::registerDefaults(defaults);
    services.defaults = &defaults;
    services.alertPresenter = [this] { return &alerts; };
    services.gpiDeviceSerialNumbers = [this] { return serialNumbers; };
  }
  // Writes the setting directly, past the pane and its duplicate check, so a test can also set up
  // ports the pane would refuse.
  void setPort(Pane::Action action, int port) { defaults.setInteger(QString::fromLatin1(keyOf(action)), port); }
  qint64 storedPort(Pane::Action action) const { return defaults.integerForKey(QString::fromLatin1(keyOf(action))); }

  UserDefaults defaults{QString()};
  ScriptedAlertPresenter alerts;
  QStringList serialNumbers;
  PreferencesServices services;
};

// Stores a value other than the first item for each setting it checks, so a control left at its
// initial selection would fail.
TEST_F(GPIPaneTest, FillShowsEveryControlFromTheDefaults) {
  serialNumbers = {QStringLiteral("1000A"), QStringLiteral("1000B")};
  defaults.setObject(QStringLiteral("TallyvoxSerialNumber"), QStringLiteral("1000B"));
  defaults.setInteger(QStringLiteral("TallyvoxUsage"), 1);
  defaults.setInteger(QStringLiteral("TallyvoxSwitcherInputIndex"), 5);
  defaults.setBool(QStringLiteral("TallyvoxTriggerAllDocuments"), true);
  setPort(Pane::kStop, 7);
  setPort(Pane::kPaused, 8);
  Pane pane(services);
  pane.fillTallyvoxPopUpButtons();

  EXPECT_EQ(pane.tallyvoxPopUpButton().itemTitles(), (QStringList{"<None>", "1000A", "1000B"}));
  EXPECT_EQ(pane.tallyvoxPopUpButton().indexOfSelectedItem(), 2);
  EXPECT_EQ(pane.tallyvoxUsagePopUpButton().selectedTag(), 1);
  EXPECT_TRUE(pane.tallyvoxAllOpenDocumentsCheckBox().isOn());

  const PopUpButtonModel& switcherInput = pane.tallyvoxSwitcherInputPopUpButton();
  ASSERT_EQ(switcherInput.numberOfItems(), 24);
  // Titles count from 1 but tags from 0, so the stored 5 selects the item titled "Input 6". This
  // differs from the port pop-ups, where the stored number and the title agree.
  for (int index = 0; index < 24; ++index) {
    EXPECT_EQ(switcherInput.itemAtIndex(index)->title, QStringLiteral("Input %1").arg(index + 1));
    EXPECT_EQ(switcherInput.itemAtIndex(index)->tag, index);
  }
  EXPECT_EQ(switcherInput.selectedTag(), 5);

  // Each action pop-up selects its stored port; an absent key selects "<None>".
  for (const Pane::ActionDescription& description : Pane::actions()) {
    PopUpButtonModel* popUp = pane.actionPopUpButton(description.action);
    // An action without an outlet has a settings key but no pop-up in the window, so the lookup
    // has to give null and there is nothing more to compare.
    if (!description.outlet) {
      EXPECT_EQ(popUp, nullptr) << description.key;
      continue;
    }
    ASSERT_NE(popUp, nullptr) << description.key;
    const bool input = description.port == Pane::Port::Input;
    EXPECT_EQ(popUp->itemTitles(), input ? portTitles(QStringLiteral("In %1"), 24) : portTitles(QStringLiteral("Out %1"), 8))
        << description.key;
    // Stop is an input and paused an output, so 7 and 8 check one stored port of each kind; 8 is
    // also the last output.
    const int expected = description.action == Pane::kStop ? 7 : description.action == Pane::kPaused ? 8 : 0;
    EXPECT_EQ(popUp->indexOfSelectedItem(), expected) << description.key;
  }
}

// An unknown serial number must not fall back to "<None>": index -1 tells the operator that the
// stored box is not there, while index 0 would look as if no box had been chosen.
TEST_F(GPIPaneTest, AStoredBoxThatIsNotConnectedSelectsNoItem) {
  serialNumbers = {QStringLiteral("1000A")};
  defaults.setObject(QStringLiteral("TallyvoxSerialNumber"), QStringLiteral("2000C"));
  Pane pane(services);
  pane.fillTallyvoxPopUpButtons();
  EXPECT_EQ(pane.tallyvoxPopUpButton().itemTitles(), (QStringList{"<None>", "1000A"}));
  EXPECT_EQ(pane.tallyvoxPopUpButton().indexOfSelectedItem(), -1);
  // The registered "<None>" selects its item.
  defaults.removeObjectForKey(QStringLiteral("TallyvoxSerialNumber"));
  // Removing the key does not move the selection by itself in this test; the refill reads the
  // registered value and selects index 0.
  pane.fillTallyvoxPopUpButtons();
  EXPECT_EQ(pane.tallyvoxPopUpButton().indexOfSelectedItem(), 0);
}

// The fill runs again whenever a box comes or goes, so it has to replace the items. The counts are
// "<None>" plus one box, 24 switcher inputs, and "<None>" plus 8 outputs.
TEST_F(GPIPaneTest, FillingTwiceDoesNotRepeatItems) {
  serialNumbers = {QStringLiteral("1000A")};
  Pane pane(services);
  pane.fillTallyvoxPopUpButtons();
  pane.fillTallyvoxPopUpButtons();
  EXPECT_EQ(pane.tallyvoxPopUpButton().numberOfItems(), 2);
  EXPECT_EQ(pane.tallyvoxSwitcherInputPopUpButton().numberOfItems(), 24);
  EXPECT_EQ(pane.actionPopUpButton(Pane::kPlaying)->numberOfItems(), 9);
}

// One choice in a port pop-up. The number in chosen is both the item index and the port, and
// refused tells which half of the test's expectations applies.
struct PortCase {
  const char* name;
  std::map<Pane::Action, int> held;  // stored before the fill
  Pane::Action action;
  int chosen;
  bool refused;
};

class GPIPortChoice : public GPIPaneTest, public ::testing::WithParamInterface<PortCase> {};

// Stores the held ports, fills the pane, then makes the choice as an operator would, so the
// pop-up's action runs. A refusal must leave both the setting and the pop-up at the earlier port;
// an accepted choice must change both without an alert.
TEST_P(GPIPortChoice, ADuplicatePortIsRefusedAndTheStoredOneShownAgain) {
  const PortCase& c = GetParam();
  for (const auto& [action, port] : c.held) setPort(action, port);
  Pane pane(services);
  pane.fillTallyvoxPopUpButtons();
  // Read before the choice, because afterwards the setting can no longer show what a refusal
  // should return to. It is 0 when the case holds no port for this action.
  const int before = int(storedPort(c.action));

  pane.actionPopUpButton(c.action)->userSelectItemAtIndex(c.chosen);

  if (c.refused) {
    // Stops the test here if there is no alert, since front() on an empty list is undefined.
    ASSERT_EQ(alerts.alerts().size(), 1u);
    const AlertRequest& alert = alerts.alerts().front();
    EXPECT_EQ(alert.messageText, QStringLiteral("Duplicate Port Error!"));
    EXPECT_EQ(alert.informativeText, QStringLiteral("This GPI port is already in use by another action."));
    EXPECT_EQ(alert.buttons, QStringList{QStringLiteral("OK")});
    EXPECT_EQ(storedPort(c.action), before);
    EXPECT_EQ(pane.actionPopUpButton(c.action)->indexOfSelectedItem(), before);
  } else {
    EXPECT_TRUE(alerts.alerts().empty());
    EXPECT_EQ(storedPort(c.action), c.chosen);
    EXPECT_EQ(pane.actionPopUpButton(c.action)->indexOfSelectedItem(), c.chosen);
  }
  // The other actions keep theirs.
  for (const auto& [action, port] : c.held) {
    // The action under test may rightly have moved, so its held port is left out; it was checked
    // above.
    if (action != c.action) {
      EXPECT_EQ(storedPort(action), port) << keyOf(action);
    }
  }
}

// In the first case stop goes from 1 to 3, which pause holds, so it is refused and shows 1 again.
// Port 0 is free for any number of actions, even when pause and stop both hold 3 beforehand.
// Inputs and outputs are numbered apart: playing on output 3 does not block input 3. An action may
// choose its own port again, and an input held just by stop to black counts as free, because that
// action has no pop-up to ask.
INSTANTIATE_TEST_SUITE_P(
    Cases, GPIPortChoice,
    ::testing::Values(
        PortCase{"StopOnTheInputPauseHolds", {{Pane::kPause, 3}, {Pane::kStop, 1}}, Pane::kStop, 3, true},
        PortCase{"PlayNextOnTheInputTheSpaceBarHolds", {{Pane::kSpaceBar, 5}}, Pane::kPlayNextClip, 5, true},
        PortCase{"AnInputHeldByTheLastAction", {{Pane::kSelectNextClip, 24}}, Pane::kCueSelectedClip, 24, true},
        PortCase{"NoneWhileAnotherActionIsOnNone", {{Pane::kPause, 3}, {Pane::kStop, 3}}, Pane::kStop, 0, false},
        PortCase{"NoneWhenEveryOtherActionIsOnNone", {{Pane::kStop, 4}}, Pane::kStop, 0, false},
        PortCase{"AnInputWithTheNumberOfATallyOutput", {{Pane::kPlaying, 3}}, Pane::kSelectNextClip, 3, false},
        PortCase{"ATallyOutputWithTheNumberOfAnInput", {{Pane::kPause, 4}}, Pane::kPlaying, 4, false},
        PortCase{"TheOutputTheOtherTallyHolds", {{Pane::kPlaying, 2}}, Pane::kPaused, 2, true},
        PortCase{"TheActionsOwnPortAgain", {{Pane::kStop, 3}}, Pane::kStop, 3, false},
        PortCase{"AFreeInput", {{Pane::kStop, 3}, {Pane::kPause, 4}}, Pane::kCueSelectedClip, 9, false},
        PortCase{"AnInputOnlyStopToBlackHolds", {{Pane::kStopToBlack, 6}}, Pane::kStop, 6, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The handler for stop to black checks its choice against the window's pop-ups, but the reverse
// does not hold, because the check reads pop-ups and not settings. The test supplies its own
// pop-up to drive the handler.
TEST_F(GPIPaneTest, StopToBlackHasAHandlerButNoPopUpInTheInUseTest) {
  setPort(Pane::kPause, 3);
  Pane pane(services);
  pane.fillTallyvoxPopUpButtons();
  // A pop-up of the layout's own, not the window's: its handler still tests the twelve.
  PopUpButtonModel stopToBlack;
  for (const QString& title : portTitles(QStringLiteral("In %1"), 24)) stopToBlack.addItemWithTitle(title);
  // Hands the handler the same pop-up that was used, so a refusal can put the selection back on
  // it.
  stopToBlack.setAction([&] { pane.tallyvoxStopToBlackPopUpButtonChanged(stopToBlack); });
  // Input 3 belongs to pause, so this is refused; nothing is stored for stop to black, hence the
  // return to index 0.
  stopToBlack.userSelectItemAtIndex(3);
  EXPECT_EQ(alerts.alerts().size(), 1u);
  EXPECT_EQ(stopToBlack.indexOfSelectedItem(), 0);
  // Input 6 is free, so it is stored. It still does not count as in use, since none of the pane's
  // own pop-ups shows it.
  stopToBlack.userSelectItemAtIndex(6);
  EXPECT_EQ(storedPort(Pane::kStopToBlack), 6);
  EXPECT_FALSE(pane.isGPIInputAlreadyInUse(6, nullptr)) << "its choice holds no port of the window";
}

// Cue next clip holds input 2 and paused holds output 2, so the same number is taken in both kinds
// and each question must be answered from its own kind.
TEST_F(GPIPaneTest, InUseTestsAskTheOtherPopUpsOfTheirKind) {
  setPort(Pane::kCueNextClip, 2);
  setPort(Pane::kPaused, 2);
  Pane pane(services);
  pane.fillTallyvoxPopUpButtons();
  struct Ask {
    bool input;
    int index;
    Pane::Action asking;
    bool inUse;
  };
  // Input 2 is in use when stop asks, but not when cue next clip asks, as it holds that port
  // itself. Index 0 is "<None>", which many pop-ups show at once, and still counts as free.
  const Ask asks[] = {
      {true, 2, Pane::kStop, true},       {true, 2, Pane::kCueNextClip, false}, {true, 0, Pane::kStop, false},
      {true, 3, Pane::kStop, false},      {false, 2, Pane::kPlaying, true},     {false, 2, Pane::kPaused, false},
      {false, 0, Pane::kPlaying, false},  {false, 1, Pane::kPlaying, false},
  };
  for (const Ask& ask : asks) {
    const PopUpButtonModel* asking = pane.actionPopUpButton(ask.asking);
    const bool answer =
        ask.input ? pane.isGPIInputAlreadyInUse(ask.index, asking) : pane.isGPIOutputAlreadyInUse(ask.index, asking);
    EXPECT_EQ(answer, ask.inUse) << (ask.input ? "input " : "output ") << ask.index << " asked by " << keyOf(ask.asking);
  }
}

// The alert is optional but the restore is not: with no presenter function set, stop must still go
// back from 3 to its stored 0. The presenter is cleared before the pane is built.
TEST_F(GPIPaneTest, WithoutAPresenterARefusalStillRestoresTheStoredPort) {
  services.alertPresenter = nullptr;
  setPort(Pane::kPause, 3);
  Pane pane(services);
  pane.fillTallyvoxPopUpButtons();
  pane.actionPopUpButton(Pane::kStop)->userSelectItemAtIndex(3);
  EXPECT_EQ(storedPort(Pane::kStop), 0);
  EXPECT_EQ(pane.actionPopUpButton(Pane::kStop)->indexOfSelectedItem(), 0);
}

// A stored usage, perhaps followed by an operator's choice, and what should then be stored and
// shown. One flag covers the input and output boxes, which appear and disappear together.
struct UsageCase {
  const char* name;
  int stored;       // "TallyvoxUsage" before the fill
  int chosenIndex;  // the operator's choice afterwards; -1 for none
  int expectedUsage;
  bool switcherShown;
  bool actionsShown;
};

class GPIUsage : public GPIPaneTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(GPIUsage, OnlyTheUsagesControlsAreShown) {
  const UsageCase& c = GetParam();
  defaults.setInteger(QStringLiteral("TallyvoxUsage"), c.stored);
  Pane pane(services);
  // A usage without an item changes nothing: what shows is what showed before (all boxes, as made).
  pane.fillTallyvoxPopUpButtons();
  // Skipped for -1, so those cases test what the fill alone shows for the stored usage.
  if (c.chosenIndex >= 0) pane.tallyvoxUsagePopUpButton().userSelectItemAtIndex(c.chosenIndex);
  EXPECT_EQ(defaults.integerForKey(QStringLiteral("TallyvoxUsage")), c.expectedUsage);
  EXPECT_EQ(!pane.tallyvoxSwitcherSettingsBox().isHidden(), c.switcherShown);
  EXPECT_EQ(!pane.tallyvoxInputActionsBox().isHidden(), c.actionsShown);
  EXPECT_EQ(!pane.tallyvoxOutputActionsBox().isHidden(), c.actionsShown);
}

// Usage 0 shows the two action boxes and usage 1 the switcher box, whether the value was stored or
// chosen. The stored 7 has no item: it stays in the settings, and all three boxes remain visible
// as they were made.
INSTANTIATE_TEST_SUITE_P(Cases, GPIUsage,
                         ::testing::Values(UsageCase{"RemoteControlStored", 0, -1, 0, false, true},
                                           UsageCase{"SwitcherStored", 1, -1, 1, true, false},
                                           UsageCase{"SwitcherChosen", 0, 1, 1, true, false},
                                           UsageCase{"RemoteControlChosen", 1, 0, 0, false, true},
                                           UsageCase{"UnknownStoredChangesNothing", 7, -1, 7, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GPIPaneTest, TheOtherControlsWriteTheirSettings) {
  serialNumbers = {QStringLiteral("1000A"), QStringLiteral("1000B")};
  Pane pane(services);
  pane.fillTallyvoxPopUpButtons();

  pane.tallyvoxPopUpButton().userSelectItemAtIndex(1);
  EXPECT_EQ(defaults.stringForKey(QStringLiteral("TallyvoxSerialNumber")), QStringLiteral("1000A"));
  // Choosing no box stores the text "<None>" itself, not an empty value.
  pane.tallyvoxPopUpButton().userSelectItemAtIndex(0);
  EXPECT_EQ(defaults.stringForKey(QStringLiteral("TallyvoxSerialNumber")), QStringLiteral("<None>"));

  // The last item, "Input 24", is stored as 23: the switcher input is saved counting from 0,
  // unlike the action ports.
  pane.tallyvoxSwitcherInputPopUpButton().userSelectItemAtIndex(23);
  EXPECT_EQ(defaults.integerForKey(QStringLiteral("TallyvoxSwitcherInputIndex")), 23);

  pane.tallyvoxAllOpenDocumentsCheckBox().userSetOn(true);
  EXPECT_TRUE(defaults.boolForKey(QStringLiteral("TallyvoxTriggerAllDocuments")));
  pane.tallyvoxAllOpenDocumentsCheckBox().userSetOn(false);
  EXPECT_FALSE(defaults.boolForKey(QStringLiteral("TallyvoxTriggerAllDocuments")));
  EXPECT_TRUE(alerts.alerts().empty());
}

// The box and the setting follow each other in both directions without a refill, so a change made
// through the defaults must show at once.
TEST_F(GPIPaneTest, TheCueNextBoxMirrorsTheSwitcherSetting) {
  const QString key = QStringLiteral("GPISwitcherAutoCueNextItem");
  Pane pane(services);
  CheckBoxModel& cueNext = pane.tallyvoxATEMCueNextClipCheckBox();
  EXPECT_FALSE(cueNext.isOn()) << "absent reads NO";
  cueNext.userSetOn(true);
  EXPECT_TRUE(defaults.boolForKey(key));
  defaults.setBool(key, false);
  EXPECT_FALSE(cueNext.isOn()) << "a change made elsewhere shows";
  defaults.setBool(key, true);
  EXPECT_TRUE(cueNext.isOn());
  cueNext.userSetOn(false);
  // Switching the box off has to write an explicit false. Reading the value alone could not tell
  // that from a removed key, because an absent key reads false as well.
  EXPECT_TRUE(defaults.hasStoredValue(key));
  EXPECT_FALSE(defaults.boolForKey(key));
}

// Through the window controller, as the application delegate calls it when a box comes or goes.
class GPIPaneInWindow : public GPIPaneTest {
 protected:
  // Called by each test instead of a constructor, so the serial numbers and settings can be in
  // place first. The controller is a member of the derived fixture and so goes away before the
  // defaults and alerts that the services point at.
  void makeWindow() { controller = std::make_unique<PreferencesWindowController>(services); }
  PopUpButtonModel& boxes() { return controller->gpiPreferencesPane().tallyvoxPopUpButton(); }
  std::unique_ptr<PreferencesWindowController> controller;
};

// Three fills with the same stored serial number: box present, box gone, box back.
TEST_F(GPIPaneInWindow, ABoxThatLeavesAndReturnsIsSelectedAgain) {
  serialNumbers = {QStringLiteral("1000A"), QStringLiteral("1000B")};
  defaults.setObject(QStringLiteral("TallyvoxSerialNumber"), QStringLiteral("1000B"));
  makeWindow();
  controller->showWindow();
  EXPECT_EQ(boxes().itemTitles(), (QStringList{"<None>", "1000A", "1000B"}));
  EXPECT_EQ(boxes().titleOfSelectedItem(), QStringLiteral("1000B"));

  // The refill drops the selection to -1 but must not write that to the settings. The stored
  // "1000B" is what lets the third fill select the box again without the operator.
  serialNumbers = {QStringLiteral("1000A")};
  controller->fillTallyvoxPopUpButtons();
  EXPECT_EQ(boxes().itemTitles(), (QStringList{"<None>", "1000A"}));
  EXPECT_EQ(boxes().indexOfSelectedItem(), -1);
  EXPECT_EQ(defaults.stringForKey(QStringLiteral("TallyvoxSerialNumber")), QStringLiteral("1000B"));

  serialNumbers = {QStringLiteral("1000A"), QStringLiteral("1000B")};
  controller->fillTallyvoxPopUpButtons();
  EXPECT_EQ(boxes().itemTitles(), (QStringList{"<None>", "1000A", "1000B"}));
  EXPECT_EQ(boxes().titleOfSelectedItem(), QStringLiteral("1000B"));
}

// Before the window is shown a refill leaves the pop-up without items, not even "<None>". Showing
// the window performs the fill, which here gives "<None>" and one box.
TEST_F(GPIPaneInWindow, BeforeTheWindowLoadsARefillDoesNothingAndTheLoadFills) {
  serialNumbers = {QStringLiteral("1000A")};
  makeWindow();
  controller->fillTallyvoxPopUpButtons();
  EXPECT_EQ(boxes().numberOfItems(), 0);
  controller->showWindow();
  EXPECT_EQ(boxes().itemTitles(), (QStringList{"<None>", "1000A"}));
  EXPECT_EQ(boxes().indexOfSelectedItem(), 0);
}

}  // namespace
