// The GPI pane's widgets on the offscreen platform: they show the pane's state, the usage shows
// its boxes, and the operator's choices reach the settings or are refused.
#include "ApplicationDelegate.h"
#include "GPIPreferencesPane.h"
#include "PreferencesOwnPaneViews.h"
#include "ScriptedAlertPresenter.h"
#include "UserDefaults.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include "WidgetChild.h"

#include <memory>

namespace {

// Two boxes are connected throughout, so the list is fixed here; the settings and the alerts
// belong to each test's own fixture.
class GPIPaneWidgetTest : public ::testing::Test {
 protected:
  GPIPaneWidgetTest() {
    ApplicationDelegate::registerDefaults(defaults);
    services.defaults = &defaults;
    services.alertPresenter = [this] { return &alerts; };
    services.gpiDeviceSerialNumbers = [] { return QStringList{QStringLiteral("1000A"), QStringLiteral("1000B")}; };
  }
  UserDefaults defaults{QString()};
  ScriptedAlertPresenter alerts;
  PreferencesServices services;
};

// Walks one view through a whole session: the initial state, a change of usage and back, a refused
// port, an accepted port. Later steps build on the earlier ones, so their order matters.
TEST_F(GPIPaneWidgetTest, TheControlsShowThePaneAndTheUsageItsBoxes) {
  defaults.setObject(QStringLiteral("TallyvoxSerialNumber"), QStringLiteral("1000B"));
  defaults.setInteger(QStringLiteral("TallyvoxPauseInputIndex"), 3);
  defaults.setInteger(QStringLiteral("TallyvoxStopInputIndex"), 2);
  GPIPreferencesPane pane(services);
  pane.fillTallyvoxPopUpButtons();
  // Declared after the pane, so the view is destroyed first, while the pane it was made from still
  // exists.
  std::unique_ptr<QWidget> view(makeGPIPreferencesView(pane));
  // Needed for the visibility checks below: isVisible() is false for a child as long as its window
  // is not shown.
  view->show();

  auto* box = child<QComboBox>(view.get(), "tallyvoxPopUpButton");
  auto* usage = child<QComboBox>(view.get(), "tallyvoxUsagePopUpButton");
  auto* switcher = child<QGroupBox>(view.get(), "tallyvoxSwitcherSettingsBox");
  auto* inputs = child<QGroupBox>(view.get(), "tallyvoxInputActionsBox");
  auto* outputs = child<QGroupBox>(view.get(), "tallyvoxOutputActionsBox");
  auto* switcherInput = child<QComboBox>(view.get(), "tallyvoxSwitcherInputPopUpButton");
  auto* inputLabel = child<QLabel>(view.get(), "tallyvoxSwitcherInputLabel");
  auto* cueNext = child<QCheckBox>(view.get(), "tallyvoxATEMCueNextClipCheckBox");
  auto* allDocuments = child<QCheckBox>(view.get(), "tallyvoxAllOpenDocumentsCheckBox");
  auto* stop = child<QComboBox>(view.get(), "tallyvoxStopPopUpButton");
  ASSERT_TRUE(box && usage && switcher && inputs && outputs && switcherInput && inputLabel && cueNext && allDocuments &&
              stop);

  EXPECT_EQ(box->count(), 3);
  EXPECT_EQ(box->currentText(), QStringLiteral("1000B"));
  EXPECT_EQ(switcherInput->count(), 24);
  EXPECT_FALSE(inputLabel->text().isEmpty());
  // Every action with an outlet has its pop-up in the box of its port kind.
  for (const GPIPreferencesPane::ActionDescription& description : GPIPreferencesPane::actions()) {
    if (!description.outlet) continue;
    QGroupBox* holder = description.port == GPIPreferencesPane::Port::Input ? inputs : outputs;
    // Looks inside the expected box rather than the whole view, so a pop-up placed among the wrong
    // kind of port is not accepted.
    auto* popUp = child<QComboBox>(holder, description.outlet);
    if (popUp) {
      EXPECT_EQ(popUp->count(), description.port == GPIPreferencesPane::Port::Input ? 25 : 9);
    }
  }
  // Counts from the other side: a surplus pop-up that no action names would slip through the loop
  // above but not through these totals.
  EXPECT_EQ(inputs->findChildren<QComboBox*>().size(), 12);
  EXPECT_EQ(outputs->findChildren<QComboBox*>().size(), 2);

  // No usage was stored, so the registered one applies, and it shows the input and output boxes.
  EXPECT_FALSE(switcher->isVisible());
  EXPECT_TRUE(inputs->isVisible());
  EXPECT_TRUE(outputs->isVisible());
  EXPECT_TRUE(allDocuments->isVisible());

  // Switcher usage chosen with the keyboard.
  usage->setFocus();
  // On a closed combo box the Down key moves one item on, from usage 0 to 1, and counts as the
  // user's own choice.
  QTest::keyClick(usage, Qt::Key_Down);
  EXPECT_EQ(defaults.integerForKey(QStringLiteral("TallyvoxUsage")), 1);
  EXPECT_TRUE(switcher->isVisible());
  EXPECT_FALSE(inputs->isVisible());
  EXPECT_FALSE(outputs->isVisible());
  cueNext->click();
  EXPECT_TRUE(defaults.boolForKey(QStringLiteral("GPISwitcherAutoCueNextItem")));

  QTest::keyClick(usage, Qt::Key_Up);
  EXPECT_EQ(defaults.integerForKey(QStringLiteral("TallyvoxUsage")), 0);
  EXPECT_TRUE(inputs->isVisible());

  // Stop moved onto the input pause holds: refused, the pop-up shows its input again.
  EXPECT_EQ(stop->currentIndex(), 2);
  stop->setFocus();
  // Moves stop from 2 to 3, the input stored for pause, so the pane refuses it and the combo box
  // has to return to 2.
  QTest::keyClick(stop, Qt::Key_Down);
  ASSERT_EQ(alerts.alerts().size(), 1u);
  EXPECT_EQ(alerts.alerts().front().messageText, QStringLiteral("Duplicate Port Error!"));
  EXPECT_EQ(stop->currentIndex(), 2);
  EXPECT_EQ(defaults.integerForKey(QStringLiteral("TallyvoxStopInputIndex")), 2);
  // The last input is free: taken.
  QTest::keyClick(stop, Qt::Key_End);
  // Still the single alert from the refused choice, so this one passed without a new one.
  EXPECT_EQ(alerts.alerts().size(), 1u);
  EXPECT_EQ(stop->currentIndex(), 24);
  EXPECT_EQ(defaults.integerForKey(QStringLiteral("TallyvoxStopInputIndex")), 24);

  allDocuments->click();
  EXPECT_TRUE(defaults.boolForKey(QStringLiteral("TallyvoxTriggerAllDocuments")));
}

}  // namespace
