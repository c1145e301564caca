// The real preferences window on the offscreen platform: its toolbar, the pane host sized to the
// pane shown, and the close button asking the controller.
#include "PlayerHarness.h"
#include "PreferencesOutputPane.h"
#include "PreferencesWindow.h"
#include "PreferencesWindowController.h"
#include "ScriptedAlertPresenter.h"

#include <QAction>
#include <QComboBox>
#include <QToolBar>

#include <gtest/gtest.h>

namespace {

// Each test starts with the preferences window open on a player whose output is Card A, with Card
// B as the other device on offer. The services handed to the controller hold raw pointers and
// lambdas into this fixture, so the harness, the alerts and the player must outlive the
// controller.
class PreferencesWindowWidgetTest : public ::testing::Test {
 protected:
  PlayerHarness harness;
  ScriptedAlertPresenter alerts;
  std::shared_ptr<VNKVideoOutput> a = PlayerHarness::makeOutput("Card A", "A", {PlayerHarness::mode("1080i 50", 1, 25)});
  std::shared_ptr<VNKVideoOutput> b = PlayerHarness::makeOutput("Card B", "B", {PlayerHarness::mode("1080i 50", 1, 25)});
  std::unique_ptr<PreferencesWindowController> controller;
  DevicePlaybackController* player = nullptr;

  void SetUp() override {
    harness.setOffered({a, b});
    player = &harness.makePlayer();
    // Card A is selected before the controller is made, so the output pane has a current device to
    // show. A failed assertion here ends SetUp early, and gtest then skips the test body, which
    // would otherwise use a controller that was never made.
    ASSERT_TRUE(player->selectOutputDevice(a));
    PreferencesServices services;
    services.defaults = &harness.defaults;
    services.center = &harness.center;
    services.alertPresenter = [this] { return &alerts; };
    services.videoPlayer = [this] { return player; };
    services.availableDeviceOutputs = [this] { return QList<std::shared_ptr<VNKVideoOutput>>{a, b}; };
    services.makeView = PreferencesWindow::makeView;
    controller = std::make_unique<PreferencesWindowController>(std::move(services));
    controller->showWindow();
  }
  void TearDown() override {
    // The controller goes before the player, because its services still return the raw player
    // pointer when asked.
    controller.reset();
    harness.destroyPlayer();
  }
  PreferencesWindow& window() { return *dynamic_cast<PreferencesWindow*>(controller->view()); }
};

TEST_F(PreferencesWindowWidgetTest, TheToolbarShowsFourItemsWithTheOutputPaneSelected) {
  PreferencesWindow& shown = window();
  EXPECT_EQ(shown.windowTitle(), "Preferences");
  EXPECT_TRUE(shown.isVisible());
  QStringList labels;
  for (QAction* action : shown.preferencesToolbar()->actions()) {
    labels << action->text();
    EXPECT_FALSE(action->icon().isNull()) << action->text().toStdString();
  }
  EXPECT_EQ(labels, (QStringList{"General", "Output", "GPI", "ATEM"}));
  // Actions are looked up by identifier, not by label: "Playback" finds the item labelled
  // "Output".
  ASSERT_NE(shown.toolbarAction("Playback"), nullptr);
  EXPECT_TRUE(shown.toolbarAction("Playback")->isChecked());
  const QSize pane = shown.paneSize(0);
  EXPECT_EQ(shown.emptyPanelViewSize(), pane) << "the window fits the pane";
  // The minimum height is the pane's plus 16, while the width gets nothing extra: a pane of 400 by
  // 300 would need 400 by 316.
  EXPECT_EQ(shown.minimumSize(), QSize(pane.width(), pane.height() + 16));
  const auto* devices = shown.paneView(0)->findChild<QComboBox*>("videoDevicesPopUpButton");
  ASSERT_NE(devices, nullptr);
  EXPECT_EQ(devices->currentText(), "Card A");
}

TEST_F(PreferencesWindowWidgetTest, ClickingAnItemShowsItsPaneBelowTheSameTopEdge) {
  PreferencesWindow& shown = window();
  // The top edge is read before the switch, because the window takes the size of the new pane and
  // could move while doing so.
  const int top = shown.windowFrame().top();
  shown.toolbarAction("GPI")->trigger();
  // Pane tags don't follow the toolbar's order: Output stands second with tag 0, GPI third with
  // tag 3.
  EXPECT_EQ(controller->currentPaneTag(), 3);
  EXPECT_EQ(harness.defaults.stringForKey("SelectedToolbarItemIdentifier"), "GPI");
  EXPECT_TRUE(shown.paneView(3)->isVisible());
  EXPECT_FALSE(shown.paneView(0)->isVisible());
  EXPECT_EQ(shown.windowFrame().top(), top);
  EXPECT_EQ(shown.emptyPanelViewSize(), shown.paneSize(3));
}

TEST_F(PreferencesWindowWidgetTest, TheCloseButtonClosesOnlyWhenTheControllerAllows) {
  PreferencesWindow& shown = window();
  // This moves the pop-up off Card A, the player's own output, and that unapplied choice is what
  // makes closing ask.
  controller->outputPane().videoDevicesPopUpButton().userSelectItemAtIndex(1);
  alerts.answerAlert(1);  // "Cancel"
  shown.close();
  EXPECT_TRUE(shown.isVisible());
  ASSERT_EQ(alerts.alerts().size(), 1u);
  alerts.answerAlert(2);  // "Don't Apply"
  shown.close();
  EXPECT_FALSE(shown.isVisible());
  // Refusing to apply also throws the choice away: the pop-up is back on the player's device, not
  // left on the one picked.
  EXPECT_EQ(controller->outputPane().videoDevicesPopUpButton().titleOfSelectedItem(), "Card A");
}

}  // namespace
