// The preferences window controller and its Output pane on a fake window: the pane shown by the
// stored identifier, switches refused or allowed by the unapplied-changes question, the window's
// size, the device pop-up as devices come and go, Apply, Stop and the saved players.
#include "FakePreferencesWindowView.h"
#include "PreferencesGeneralPanes.h"
#include "PlayerHarness.h"
#include "PlaylistWindowEditing.h"
#include "PreferencesOutputPane.h"
#include "PreferencesWindowController.h"
#include "ScriptedAlertPresenter.h"
#include "ShellHarness.h"
#include "VNKDeviceController.h"
#include "VNKVideoOutputSettingsViewController.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A settings editor whose edits the test makes: dirty until reverted or applied.
class EditedSettings : public VNKVideoOutputSettingsViewController {
 public:
  // Only the address of this object matters: tests compare it with the view the fake window has
  // placed, and use it as the key for that view's size.
  QObject viewObject;
  bool dirty = false;
  int reverts = 0;
  QObject* view() override { return &viewObject; }
  // Reverting clears the dirty flag and is counted, so a test can tell a revert from a flag that
  // was never set.
  void updateSettingsAndReflectInUI() override {
    dirty = false;
    ++reverts;
  }
  void setAllowsSettingsEdition(bool) override {}
  bool areSettingsDirty() const override { return dirty; }
  std::optional<QVariantMap> settingsDictionary() const override { return std::nullopt; }
};

// An output whose busy state and settings editor are in the test's hands. The raw editor pointer
// is taken before the move, because the unique pointer is null afterwards, and it may be used only
// while the output keeps that editor.
class EditableOutput : public VNKVideoOutput {
 public:
  EditableOutput() {
    auto made = std::make_unique<EditedSettings>();
    editor = made.get();
    setSettingsViewController(std::move(made));
  }
  bool isBusy() const override { return busy; }
  EditedSettings* editor = nullptr;
  bool busy = false;
};

std::shared_ptr<EditableOutput> makeOutput(const QString& name, const QString& uniqueID) {
  auto output = PlayerHarness::makeOutput<EditableOutput>(name, uniqueID, {PlayerHarness::mode("1080i 50", 1, 25)});
  return output;
}

// The smallest saved entry the tests need, a device's name and its unique identifier. The name
// lets the pop-up title a device that is not present.
QVariantMap savedPlayer(const QString& name, const QString& uniqueID) {
  return {{kPlayerSettingsNameKey, name}, {kPlayerSettingsSelectedOutputUniqueIDKey, uniqueID}};
}

// Holds what the controller under test reaches through its services: the defaults, the
// notification center, the alerts, the player and the device list. The player belongs to the
// harness and the window view to the controller, so both are kept here as raw pointers and are
// good only while their owners live.
class PreferencesWindowTest : public ::testing::Test {
 protected:
  PlayerHarness harness;
  ScriptedAlertPresenter alerts;
  std::shared_ptr<EditableOutput> a = makeOutput("Card A", "A");
  std::shared_ptr<EditableOutput> b = makeOutput("Card B", "B");
  // What the pane lists, kept apart from what the harness offers to the player. A test can make
  // the two differ, so that a listed device is refused when selected.
  QList<std::shared_ptr<VNKVideoOutput>> listed{a, b};
  DevicePlaybackController* player = nullptr;
  FakePreferencesWindowView* view = nullptr;
  std::unique_ptr<PreferencesWindowController> controller;
  int beeps = 0;
  int refreshes = 0;

  void SetUp() override { harness.setOffered({a, b}); }
  void TearDown() override {
    // The controller goes first, since its services hand out the player that the next line
    // destroys.
    controller.reset();
    harness.destroyPlayer();
  }

  // A player on `selected` (none: a player without output).
  void makePlayer(const std::shared_ptr<VNKVideoOutput>& selected) {
    player = &harness.makePlayer();
    if (selected) {
      // A failed ASSERT returns from this helper only; the calling test still runs on.
      ASSERT_TRUE(player->selectOutputDevice(selected));
    }
  }

  // The controller with a fake window, headless when `withView` is false.
  PreferencesWindowController& make(bool withView = true) {
    // The callbacks capture the fixture and read its members when called, so a test may change the
    // list or the player after this point. The counters show how often the controller beeped or
    // reported changed player settings.
    PreferencesServices services;
    services.defaults = &harness.defaults;
    services.center = &harness.center;
    services.alertPresenter = [this] { return &alerts; };
    services.beep = [this] { ++beeps; };
    services.videoPlayer = [this] { return player; };
    services.availableDeviceOutputs = [this] { return listed; };
    services.playerSettingsDidChange = [this] { ++refreshes; };
    // Without a view the factory stays unset, and the controller then has to work with a null
    // view.
    if (withView) {
      services.makeView = [this](PreferencesWindowController&) {
        auto made = std::make_unique<FakePreferencesWindowView>();
        // The raw pointer is kept before ownership passes to the controller, as the tests go on
        // reading the fake window through it.
        view = made.get();
        return std::unique_ptr<PreferencesWindowView>(std::move(made));
      };
    }
    controller = std::make_unique<PreferencesWindowController>(std::move(services));
    return *controller;
  }
  PreferencesWindowController& open() {
    make().showWindow();
    return *controller;
  }
  PopUpButtonModel& popUp() { return controller->outputPane().videoDevicesPopUpButton(); }
  void choose(const QString& title) {
    const int index = popUp().indexOfItemWithTitle(title);
    ASSERT_GE(index, 0) << title.toStdString();
    // Acts as a user's choice, which also makes the pane react. The plain selectItemAtIndex used
    // further down only moves the selection. The index is checked first, because a title that is
    // not listed gives a negative one.
    popUp().userSelectItemAtIndex(index);
  }
  QString stored() const { return harness.defaults.stringForKey("SelectedToolbarItemIdentifier"); }
  void post(const QString& name, const QList<std::shared_ptr<VNKVideoOutput>>& outputs) {
    // The outputs travel in the user info under one key, and the sender is null, so the pane has
    // to take the devices from there.
    harness.center.post(name, nullptr, {{kDeviceOutputsKey, QVariant::fromValue(VNKVideoOutputArray(outputs))}});
  }
};

// ---- the window ----

TEST_F(PreferencesWindowTest, TheStoredIdentifierChoosesThePaneTheWindowOpensOn) {
  struct Case {
    const char* stored;
    int pane;
    bool atemMade;
  };
  // Nothing stored falls back to the Playback item and pane 0. "LiveSources" also opens pane 0,
  // yet it stays the toolbar's selection, so the pane and the highlighted item can differ. Only a
  // stored "ATEM" makes the ATEM pane while opening.
  for (const Case& c : {Case{"", 0, false}, Case{"GPI", 3, false}, Case{"LiveSources", 0, false},
                        Case{"Defaults", 1, false}, Case{"ATEM", 10, true}}) {
    SCOPED_TRACE(c.stored);
    makePlayer(a);
    harness.defaults.setObject("SelectedToolbarItemIdentifier", QString(c.stored));
    open();
    EXPECT_EQ(controller->currentPaneTag(), c.pane);
    EXPECT_EQ(view->shownPane, c.pane);
    EXPECT_EQ(controller->isATEMPaneMade(), c.atemMade);
    EXPECT_EQ(view->atemPanesMade, c.atemMade ? 1 : 0);
    const QString expected = QString(c.stored).isEmpty() ? QStringLiteral("Playback") : QString(c.stored);
    EXPECT_EQ(view->toolbarSelection, expected);
    EXPECT_TRUE(view->visible);
    EXPECT_TRUE(alerts.alerts().empty());
    // Each round needs a new controller, because the stored identifier is read on opening. The old
    // one must also be gone before the next round makes another player.
    controller.reset();
  }
}

TEST_F(PreferencesWindowTest, TheToolbarOffersFourItemsAndTheFactoryKnowsEight) {
  EXPECT_EQ(PreferencesWindowController::toolbarIDs(), (QStringList{"Defaults", "Playback", "GPI", "ATEM"}));
  // The allowed identifiers begin with the four default ones in the same order, followed by four
  // that are not in the toolbar by default.
  EXPECT_EQ(PreferencesWindowController::toolbarAllowedItemIdentifiers().mid(0, 4),
            PreferencesWindowController::toolbarIDs());
  EXPECT_EQ(PreferencesWindowController::toolbarAllowedItemIdentifiers().size(), 8);
  struct Case {
    const char* identifier;
    int tag;
    const char* image;
    const char* label;
  };
  // The label may differ from the identifier, as "Defaults" is shown as "General", but the palette
  // label and the tool tip repeat the identifier. An unknown identifier gets tag 0, no image and
  // itself as label.
  for (const Case& c : {Case{"Defaults", 1, "NSPreferencesGeneral", "General"}, Case{"Playback", 0, "Playback", "Output"},
                        Case{"GPI", 3, "Tallyvox", "GPI"}, Case{"ATEM", 10, "ATEM", "ATEM"},
                        Case{"LiveSources", 9, "LiveIcon", "Sources"}, Case{"Graphics", 6, "cg", "Graphics"},
                        Case{"MIDI", 7, "MIDI", "MIDI"}, Case{"Nodes", 8, "Caldrane_Node", "Nodes"},
                        Case{"Elsewhere", 0, "", "Elsewhere"}}) {
    SCOPED_TRACE(c.identifier);
    const PreferencesToolbarItem item = PreferencesWindowController::toolbarItemForItemIdentifier(c.identifier);
    EXPECT_EQ(item.tag, c.tag);
    EXPECT_EQ(item.imageName, QString(c.image));
    EXPECT_EQ(item.label, QString(c.label));
    EXPECT_EQ(item.paletteLabel, QString(c.identifier));
    EXPECT_EQ(item.toolTip, QString(c.identifier));
  }
}

TEST_F(PreferencesWindowTest, CancelKeepsTheOutputPaneYetStoresTheClickedIdentifier) {
  makePlayer(a);
  open();
  choose("Card B");
  // Answers are queued before the action that raises the alert, and they are indexes into the
  // button list: 0 is Apply, 1 is Cancel, 2 is Don't Apply.
  alerts.answerAlert(1);           // "Cancel"
  controller->changePanes("GPI");
  ASSERT_EQ(alerts.alerts().size(), 1u);
  EXPECT_EQ(alerts.alerts()[0].messageText, "Warning!");
  EXPECT_EQ(alerts.alerts()[0].informativeText,
            "Would you like to apply your changes before closing the Playback preferences pane?");
  EXPECT_EQ(alerts.alerts()[0].buttons, (QStringList{"Apply", "Cancel", "Don't Apply"}));
  EXPECT_EQ(controller->currentPaneTag(), 0);
  EXPECT_EQ(view->toolbarSelection, "Playback");
  // The clicked identifier is stored even though the switch was refused, so the next opening would
  // start on the GPI pane, while the toolbar goes back to Playback.
  EXPECT_EQ(stored(), "GPI");
  EXPECT_EQ(player->selectedOutputDevice(), a) << "nothing applied";
}

TEST_F(PreferencesWindowTest, TheAnswerToTheQuestionDecidesTheSwitch) {
  struct Row {
    const char* name;
    int answer;
    int pane;
    bool onB;  // the player's device afterwards
    const char* chosen;
  };
  // Apply moves the player to Card B and switches. Don't Apply switches too, but puts the pop-up
  // back on Card A. A dismissed alert, -1, counts as Cancel: the pane stays, Card B stays chosen
  // and the player stays on Card A.
  for (const Row& row : {Row{"Apply", 0, 1, true, "Card B"}, Row{"Don't Apply", 2, 1, false, "Card A"},
                         Row{"dismissed", -1, 0, false, "Card B"}}) {
    SCOPED_TRACE(row.name);
    // The previous round stored "Defaults", which would open this one on pane 1 and leave no
    // Output pane to switch away from.
    harness.defaults.removeObjectForKey("SelectedToolbarItemIdentifier");
    makePlayer(a);
    open();
    choose("Card B");
    alerts.answerAlert(row.answer);
    controller->changePanes("Defaults");
    EXPECT_EQ(controller->currentPaneTag(), row.pane);
    EXPECT_EQ(controller->selectedToolbarItemIdentifier(), row.pane == 1 ? "Defaults" : "Playback");
    EXPECT_EQ(player->selectedOutputDevice(), row.onB ? std::shared_ptr<VNKVideoOutput>(b) : a);
    EXPECT_EQ(popUp().titleOfSelectedItem(), row.chosen);
    controller.reset();
  }
}

TEST_F(PreferencesWindowTest, ClosingFromAnotherPaneAsksWhenTheDeviceSettingsAreDirty) {
  makePlayer(a);
  open();
  controller->changePanes("Defaults");
  ASSERT_EQ(controller->currentPaneTag(), 1);
  ASSERT_TRUE(alerts.alerts().empty());
  // Made dirty only after the switch, so that leaving the Output pane raises no question and the
  // one counted below comes from closing.
  a->editor->dirty = true;
  alerts.answerAlert(1);  // "Cancel"
  EXPECT_FALSE(controller->performClose());
  EXPECT_EQ(alerts.alerts().size(), 1u);
  EXPECT_TRUE(view->visible);
  alerts.answerAlert(2);  // "Don't Apply"
  // Earlier steps may already have reverted the editor, so the count is compared with its value
  // just before the close.
  const int reverts = a->editor->reverts;
  EXPECT_TRUE(controller->performClose());
  EXPECT_FALSE(view->visible);
  EXPECT_EQ(a->editor->reverts, reverts + 1);
  EXPECT_FALSE(a->editor->dirty);
}

TEST_F(PreferencesWindowTest, ATallerPaneKeepsTheTopEdgeAndMovesTheBottomEdge) {
  makePlayer(a);
  open();
  // Pane 1 becomes 60 wider than the 500 of pane 0 and 40 taller, and the frame must grow by
  // exactly these amounts, with its top left corner fixed.
  view->paneSizes[1] = QSize(560, view->paneSizes[0].height() + 40);
  const QRect before = view->frame;
  controller->changePanes("Defaults");
  EXPECT_EQ(view->frame.top(), before.top());
  EXPECT_EQ(view->frame.left(), before.left());
  EXPECT_EQ(view->frame.bottom(), before.bottom() + 40);
  EXPECT_EQ(view->frame.width(), before.width() + 60);
  // The minimum is the shown pane's size plus 16 in height, so it has to follow each switch as the
  // frame does.
  EXPECT_EQ(view->minimum, QSize(560, view->paneSizes[1].height() + 16));
  // And back.
  controller->changePanes("Playback");
  EXPECT_EQ(view->frame, before);
  EXPECT_EQ(view->minimum, QSize(500, view->paneSizes[0].height() + 16));
}

TEST_F(PreferencesWindowTest, TagsWithoutAPaneKeepThePaneAndOnlyRecomputeTheMinimum) {
  for (int tag : {2, 5, 11, -3}) {
    SCOPED_TRACE(tag);
    makePlayer(a);
    open();
    controller->changePanes("Defaults");
    const QRect frame = view->frame;
    const int shown = view->showPaneCalls;
    // A value no pane would give, so that the minimum found afterwards can only come from a new
    // computation: 500 by 300 for pane 1, plus 16 in height, is 500 by 316.
    view->minimum = QSize(1, 1);
    controller->switchToPaneWithTag(tag);
    EXPECT_EQ(controller->currentPaneTag(), 1);
    EXPECT_EQ(view->showPaneCalls, shown);
    EXPECT_EQ(view->frame, frame);
    EXPECT_EQ(view->minimum, QSize(500, 316));
    controller.reset();
  }
}

TEST_F(PreferencesWindowTest, TheSourcesPaneOpensWithoutQuestionOrToolbarChange) {
  makePlayer(a);
  open();
  choose("Card B");
  // Unlike changePanes, this goes to the pane directly: the unapplied choice of Card B raises no
  // question, and neither the toolbar nor the stored identifier changes.
  controller->showLiveInputPreferences();
  EXPECT_TRUE(alerts.alerts().empty());
  EXPECT_EQ(controller->currentPaneTag(), 9);
  EXPECT_EQ(view->toolbarSelection, "Playback");
  EXPECT_FALSE(harness.defaults.hasStoredValue("SelectedToolbarItemIdentifier"));
}

TEST_F(PreferencesWindowTest, TheATEMPaneIsMadeOnceOnFirstUse) {
  makePlayer(a);
  open();
  EXPECT_FALSE(controller->isATEMPaneMade());
  controller->changePanes("ATEM");
  // Leaving for another pane makes the second "ATEM" a real switch, which must reuse the pane
  // already made.
  controller->changePanes("GPI");
  controller->changePanes("ATEM");
  EXPECT_EQ(view->atemPanesMade, 1);
  EXPECT_EQ(controller->currentPaneTag(), 10);
}

TEST_F(PreferencesWindowTest, APlayerWithoutOutputGetsTheFirstDeviceOrTheBusyAlert) {
  struct Case {
    const char* name;
    bool offeredToThePlayer;
    int alerts;
  };
  // In both rounds the pane lists two devices, but in the second the player is offered none. The
  // automatic selection of the first device then fails and ends in a beep and a critical alert.
  for (const Case& c : {Case{"taken", true, 0}, Case{"refused", false, 1}}) {
    SCOPED_TRACE(c.name);
    harness.setOffered(c.offeredToThePlayer ? QList<std::shared_ptr<VNKVideoOutput>>{a, b}
                                            : QList<std::shared_ptr<VNKVideoOutput>>{});
    makePlayer(nullptr);
    beeps = 0;
    ScriptedAlertPresenter fresh;
    // Swapping contents empties the record of the previous round, while the address the
    // controller's service returns stays the same.
    std::swap(alerts, fresh);
    open();
    // A refused device leaves the player without one, and so the pop-up without a selection.
    EXPECT_EQ(popUp().indexOfSelectedItem(), c.alerts ? -1 : 0);
    EXPECT_EQ(beeps, c.alerts);
    ASSERT_EQ(int(alerts.alerts().size()), c.alerts);
    if (c.alerts) {
      EXPECT_EQ(alerts.alerts()[0].messageText, "Device Busy !");
      EXPECT_EQ(alerts.alerts()[0].informativeText, "The default output device is busy or unusable.");
      EXPECT_EQ(alerts.alerts()[0].buttons, QStringList{"OK"});
      EXPECT_EQ(alerts.alerts()[0].style, AlertRequest::Style::Critical);
    } else {
      EXPECT_EQ(player->selectedOutputDevice(), a);
    }
    controller.reset();
  }
}

TEST_F(PreferencesWindowTest, AHeadlessControllerSwitchesPanesWithoutAWindow) {
  makePlayer(a);
  make(false).showWindow();
  EXPECT_TRUE(controller->isWindowLoaded());
  EXPECT_FALSE(controller->isWindowVisible());
  // The controller counts as loaded without a view, so window code has to allow for null here
  // while pane switching still works.
  EXPECT_EQ(controller->view(), nullptr);
  controller->changePanes("GPI");
  EXPECT_EQ(controller->currentPaneTag(), 3);
}

TEST_F(PreferencesWindowTest, TheGraphicsPaneWithoutSMARTShowsItsWarningAndDisablesItsControls) {
  makePlayer(a);
  open();
  ASSERT_FALSE(player->isSMARTResizeEnabled());
  // Tag 6 is reached directly because Graphics is not among the four default toolbar items. The
  // missing engine is asserted first, as the warning depends on it.
  controller->switchToPaneWithTag(6);
  EXPECT_EQ(controller->currentPaneTag(), 6);
  EXPECT_EQ(view->shownPane, 6);
  EXPECT_FALSE(controller->generalPanes().noSmartEngineWarningField().isHidden());
  EXPECT_FALSE(controller->generalPanes().graphicsControlsContentView().isEnabled());
}

TEST_F(PreferencesWindowTest, ClosingStoresTheLogFolderFields) {
  makePlayer(a);
  open();
  controller->generalPanes().technicalLogTextField().setText("/tmp/technical");
  controller->generalPanes().asRunLogTextField().setText("/tmp/as-run");
  // The fields are set without any editing event, and closing must still carry their text into the
  // defaults.
  EXPECT_TRUE(controller->performClose());
  EXPECT_EQ(harness.defaults.stringForKey("technicalLogFolderPath"), "/tmp/technical");
  EXPECT_EQ(harness.defaults.stringForKey("asRunLogFolderPath"), "/tmp/as-run");
  EXPECT_EQ(view->closes, 1);
}

// ---- the Output pane ----

TEST_F(PreferencesWindowTest, WithoutSavedPlayersNoMissingItemAndAnAppearingDeviceIsAdded) {
  makePlayer(a);
  open();
  // With no saved player there is no identifier to look for, so the list holds just the devices
  // present and no missing entry.
  EXPECT_EQ(controller->outputPane().selectedOutputDeviceUniqueIDFromPrefs(), std::nullopt);
  EXPECT_EQ(popUp().itemTitles(), (QStringList{"Card A", "Card B"}));
  auto c = makeOutput("Card C", "C");
  post(kDeviceOutputAppearedNotification, {c});
  EXPECT_EQ(popUp().itemTitles(), (QStringList{"Card A", "Card B", "Card C"}));
  EXPECT_EQ(popUp().itemAtIndex(2)->represented<VNKVideoOutput>(), c);
  EXPECT_TRUE(popUp().itemAtIndex(2)->enabled);
}

TEST_F(PreferencesWindowTest, TheSavedDeviceIsMissingThenComesBack) {
  // The saved device "S" is not among the listed ones. That is what makes the pane add an entry
  // for it, titled with the saved name.
  harness.defaults.setObject("newV3Players", QVariantList{savedPlayer("Card S", "S")});
  listed = {a, b};
  makePlayer(a);
  make();
  // Before the window is loaded nothing but the controls' state changes.
  controller->showWindow();
  EXPECT_EQ(controller->outputPane().selectedOutputDeviceUniqueIDFromPrefs(), QString("S"));
  // The player's device is selected at set-up; fill the pop-up again as a device-less player would.
  popUp().selectItemAtIndex(-1);
  controller->outputPane().fillOutputDevicesPopUpButton();
  // The missing entry comes last and is selected, but it is disabled and represents no device, so
  // code that reads the selected item must expect none.
  ASSERT_EQ(popUp().itemTitles(), (QStringList{"Card A", "Card B", "Card S <Missing>"}));
  EXPECT_EQ(popUp().indexOfSelectedItem(), 2);
  EXPECT_FALSE(popUp().itemAtIndex(2)->enabled);
  EXPECT_FALSE(popUp().itemAtIndex(2)->hasRepresentedObject());

  auto s = makeOutput("Card S", "S");
  post(kDeviceOutputAppearedNotification, {s});
  // The returning device takes over its own entry instead of adding a fourth: the suffix goes, the
  // item is enabled and now represents the device.
  EXPECT_EQ(popUp().itemTitles(), (QStringList{"Card A", "Card B", "Card S"}));
  EXPECT_TRUE(popUp().itemAtIndex(2)->enabled);
  EXPECT_EQ(popUp().itemAtIndex(2)->represented<VNKVideoOutput>(), s);
  EXPECT_EQ(view->placed, &s->editor->viewObject) << "its settings view is shown";

  // It leaves again, and another device leaves altogether.
  post(kDeviceOutputDisappearedNotification, {s, b});
  EXPECT_EQ(popUp().itemTitles(), (QStringList{"Card A", "Card S <Missing>"}));
  EXPECT_FALSE(popUp().itemAtIndex(1)->enabled);
  EXPECT_EQ(view->placed, nullptr) << "the missing item has no settings view";
}

TEST_F(PreferencesWindowTest, DevicesOfOneNameShareOneItemTheLaterOne) {
  auto twin = makeOutput("Card A", "A2");
  twin->busy = true;
  listed = {a, b, twin};
  makePlayer(b);
  open();
  // Adding the twin removes the earlier "Card A" and appends the new one. From Card A, Card B,
  // Card A this leaves Card B first, and the remaining Card A stands for the twin.
  EXPECT_EQ(popUp().itemTitles(), (QStringList{"Card B", "Card A"}));
  EXPECT_EQ(popUp().itemAtIndex(1)->represented<VNKVideoOutput>(), twin);
  EXPECT_FALSE(popUp().itemAtIndex(1)->enabled) << "a busy device is listed disabled";
}

TEST_F(PreferencesWindowTest, ACleanApplyChangesAndWritesNothing) {
  makePlayer(a);
  open();
  // Opening the window may already have called the engine, so the record is emptied to leave just
  // what Apply does.
  harness.engine->clearCalls();
  controller->outputPane().applyButton().userPress();
  EXPECT_FALSE(harness.defaults.hasStoredValue("newV3Players"));
  EXPECT_EQ(refreshes, 0);
  EXPECT_TRUE(harness.engine->calls().isEmpty()) << harness.engine->calls().join(", ").toStdString();
  EXPECT_TRUE(alerts.alerts().empty());
}

TEST_F(PreferencesWindowTest, ApplyWhilePlayingAsksAndCancelKeepsThePaneDirty) {
  makePlayer(a);
  open();
  choose("Card B");
  // The question depends on the engine playing, so the status is set before Apply is pressed.
  harness.engine->setStatus(EnginePlaybackStatusPlaying);
  alerts.answerAlert(1);  // "Cancel"
  controller->outputPane().applyButton().userPress();
  ASSERT_EQ(alerts.alerts().size(), 1u);
  EXPECT_EQ(alerts.alerts()[0].messageText, "Warning!");
  EXPECT_EQ(alerts.alerts()[0].informativeText,
            "Applying those settings will interrupt playback.\nAre you sure you want to do that?");
  EXPECT_EQ(alerts.alerts()[0].buttons, (QStringList{"OK", "Cancel"}));
  EXPECT_EQ(player->selectedOutputDevice(), a);
  // Cancel drops nothing: Card B remains an unapplied choice, and both the player and the saved
  // entries are untouched.
  EXPECT_FALSE(controller->outputPane().isClean());
  EXPECT_FALSE(harness.defaults.hasStoredValue("newV3Players"));
}

TEST_F(PreferencesWindowTest, ABusyDeviceIsWarnedOfAndAppliedAllTheSame) {
  makePlayer(a);
  open();
  b->busy = true;
  choose("Card B");
  controller->outputPane().applyButton().userPress();
  // The single alert only informs. No answer is queued, and the device is applied and the change
  // reported once, as for a free device.
  ASSERT_EQ(alerts.alerts().size(), 1u);
  EXPECT_EQ(alerts.alerts()[0].messageText, "Device Busy Error!");
  EXPECT_EQ(alerts.alerts()[0].informativeText,
            "The currently selected output device is busy.\nPlease make sure no other application is using it.");
  EXPECT_EQ(alerts.alerts()[0].style, AlertRequest::Style::Critical);
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(player->selectedOutputDevice(), b);
  EXPECT_EQ(refreshes, 1);
}

TEST_F(PreferencesWindowTest, TheStopButtonServesOnlyThePlayersOwnDevice) {
  makePlayer(a);
  open();
  ButtonModel& stop = controller->outputPane().stopDeviceButton();
  EXPECT_FALSE(stop.isEnabled()) << "not outputting";
  ASSERT_TRUE(player->startOutput());
  // The status notification, sent with the player as its sender, lets the pane bring the button up
  // to date after output has started.
  harness.center.post("PlayerStatusDidChange", player);
  EXPECT_TRUE(stop.isEnabled());
  choose("Card B");
  // Output still runs on Card A, but the button follows the chosen item, so it is disabled until
  // the player's own device is chosen again.
  EXPECT_FALSE(stop.isEnabled());
  choose("Card A");
  EXPECT_TRUE(stop.isEnabled());

  struct Case {
    const char* name;
    int status;
    std::optional<int> answer;
    bool stops;
  };
  // An absent answer means that no question may appear: a stopped player is stopped at once, while
  // a playing one asks first.
  for (const Case& c : {Case{"playing, Cancel", EnginePlaybackStatusPlaying, 1, false},
                        Case{"playing, OK", EnginePlaybackStatusPlaying, 0, true},
                        Case{"stopped", EnginePlaybackStatusStopped, std::nullopt, true}}) {
    SCOPED_TRACE(c.name);
    // Starting again in each round restores output after a round that stopped it. After the Cancel
    // round it is still running, and the call must succeed then too.
    ASSERT_TRUE(player->startOutput());
    harness.engine->setStatus(c.status);
    harness.center.post("PlayerStatusDidChange", player);
    ASSERT_TRUE(stop.isEnabled());
    // Alerts pile up over the rounds, so each is judged by the increase, which is one where a
    // question is expected and none otherwise.
    const size_t shown = alerts.alerts().size();
    if (c.answer) alerts.answerAlert(*c.answer);
    stop.userPress();
    EXPECT_EQ(alerts.alerts().size(), shown + (c.answer ? 1 : 0));
    if (c.answer) {
      EXPECT_EQ(alerts.alerts().back().informativeText,
                "Stopping the device will interrupt playback.\nAre you sure you want to do that?");
    }
    EXPECT_EQ(player->isOutputting(), !c.stops);
  }
}

TEST_F(PreferencesWindowTest, TheSettingsViewGrowsTheWindowBelowItsTopEdge) {
  makePlayer(a);
  open();
  // A's view fills the container as it is; B's is 60 taller.
  view->settingsViewSizes[&a->editor->viewObject] = QSize(480, 100);
  // Choosing the item already selected still places its view again, which brings the container to
  // the size just given. The frame and pane size are read only after that.
  choose("Card A");
  const QRect before = view->frame;
  const QSize pane = view->paneSizes[0];
  ASSERT_EQ(view->container, QSize(480, 100));
  view->settingsViewSizes[&b->editor->viewObject] = QSize(480, 160);
  choose("Card B");
  EXPECT_EQ(view->placed, &b->editor->viewObject);
  EXPECT_EQ(view->container, QSize(480, 160));
  EXPECT_EQ(view->frame.top(), before.top());
  EXPECT_EQ(view->frame.height(), before.height() + 60);
  // The extra 60 of B's view counts towards the pane, so the smallest window height is the old
  // pane height plus 60 plus the usual 16.
  EXPECT_EQ(view->minimum, QSize(pane.width(), pane.height() + 60 + 16));
  // A settings view of none leaves the container and the window as they are.
  choose("Card B");
  const QRect grown = view->frame;
  popUp().selectItemAtIndex(-1);
  // Moving the selection in code does not run the pop-up's action, so the handler is called by
  // hand to let the pane see the empty selection.
  controller->outputPane().devicesPopUpButtonChanged();
  EXPECT_EQ(view->placed, nullptr);
  EXPECT_EQ(view->frame, grown);
}

// Applying replaces the first saved player and keeps the others.
TEST_F(PreferencesWindowTest, ApplyKeepsTheOtherSavedPlayers) {
  const QVariantMap second = savedPlayer("Card Z", "Z");
  harness.defaults.setObject("newV3Players", QVariantList{savedPlayer("Card A", "A"), second});
  makePlayer(a);
  open();
  choose("Card B");
  controller->outputPane().applyButton().userPress();
  const QVariantList saved = harness.defaults.arrayForKey("newV3Players");
  ASSERT_EQ(saved.size(), 2);
  EXPECT_EQ(saved[0].toMap().value(kPlayerSettingsSelectedOutputUniqueIDKey).toString(), "B");
  EXPECT_EQ(saved[0].toMap().value(kPlayerSettingsNameKey).toString(), "Card B");
  // The whole map is compared, so the second player must keep each of its values and its place in
  // the list.
  EXPECT_EQ(saved[1].toMap(), second);
  EXPECT_EQ(refreshes, 1);
}

}  // namespace

// The application's own window controller: an Apply saves through the delegate, which keeps the
// players after the first.
TEST(PreferencesShellTest, ApplyInTheApplicationsWindowKeepsTheOtherSavedPlayers) {
  ShellHarness shell;
  shell.outputs = {ShellHarness::output(3, "A"), ShellHarness::output(3, "B")};
  const QVariantMap second = savedPlayer("Z", "Z");
  // Stored before the launch, so that the application starts with both players, just as it would
  // after an earlier run.
  shell.defaults.setObject("newV3Players", QVariantList{savedPlayer("A", "A"), second});
  ApplicationDelegate& delegate = shell.launch();
  PreferencesWindowController* controller = delegate.preferencesWindowController();
  ASSERT_NE(controller, nullptr);
  controller->showWindow();
  PopUpButtonModel& popUp = controller->outputPane().videoDevicesPopUpButton();
  ASSERT_EQ(popUp.titleOfSelectedItem(), "A");
  popUp.userSelectItemAtIndex(popUp.indexOfItemWithTitle("B"));
  controller->outputPane().applyButton().userPress();
  // The choice has to reach the delegate's own player as well as the saved list, whose first entry
  // is checked next.
  EXPECT_EQ(delegate.defaultPlayer()->selectedOutputDevice()->uniqueID(), "B");
  const QVariantList saved = shell.defaults.arrayForKey("newV3Players");
  ASSERT_EQ(saved.size(), 2);
  EXPECT_EQ(saved[0].toMap().value(kPlayerSettingsSelectedOutputUniqueIDKey).toString(), "B");
  EXPECT_EQ(saved[1].toMap(), second);
}

// "Edit Live Sources" in a playlist window's live-clip sheet opens the shell's preferences on the
// Sources pane; once the delegate is gone it opens nothing.
TEST(PreferencesShellTest, TheLiveClipSheetsEditLiveSourcesOpensTheSourcesPane) {
  {
    ShellHarness shell;
    ApplicationDelegate& delegate = shell.launch();
    PreferencesWindowController* controller = delegate.preferencesWindowController();
    ASSERT_NE(controller, nullptr);
    PlaylistWindowEditing::showLivePreferences();
    // The sheet's call knows nothing of this controller, so the pane can only have changed through
    // what the delegate set up at launch.
    EXPECT_EQ(controller->currentPaneTag(), PreferencesWindowController::kSourcesPaneTag);
  }
  // Runs after the harness and its delegate are destroyed. Nothing is left to inspect, so the
  // check is that the call returns without reaching for the old delegate.
  PlaylistWindowEditing::showLivePreferences();
}
