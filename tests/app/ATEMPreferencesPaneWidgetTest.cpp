// The switcher pane's widgets on the offscreen platform: they show the pane's state and their
// edits reach the switcher settings.

#include "ATEMDevicePreferencesViewController.h"
#include "ApplicationDelegate.h"
#include "PreferencesOwnPaneViews.h"
#include "UserDefaults.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>

#include <gtest/gtest.h>

#include "WidgetChild.h"

#include <memory>

namespace {

// The services hold the settings but no switcher controller, which is how the pane comes to run
// without a switcher.
class ATEMPaneWidgetTest : public ::testing::Test {
 protected:
  ATEMPaneWidgetTest() {
    ApplicationDelegate::registerDefaults(defaults);
    services.defaults = &defaults;
  }
  UserDefaults defaults{QString()};
  PreferencesServices services;
};

TEST_F(ATEMPaneWidgetTest, WithoutASwitcherTheRedLightShowsAndTheControlsEditTheSettings) {
  ATEMDevicePreferencesViewController pane(services);
  pane.viewDidLoad();
  // Declared after the pane, so the view is destroyed first and its widgets never outlive the pane
  // they show.
  std::unique_ptr<QWidget> view(makeATEMPreferencesView(pane));
  // The view has to be shown, because isVisible() is false for a child whose parents are not on
  // screen.
  view->show();
  auto* use = child<QCheckBox>(view.get(), "useATEMDeviceCheckBox");
  auto* address = child<QLineEdit>(view.get(), "ipAddressTextField");
  auto* input = child<QComboBox>(view.get(), "inputPopUpButton");
  auto* light = child<QLabel>(view.get(), "connectionStatusImageView");
  auto* spinner = child<QProgressBar>(view.get(), "connectionProgressIndicator");
  auto* autoCue = child<QCheckBox>(view.get(), "autoCueNextItemCheckBox");
  // A widget that is missing or has another object name ends the test here, before a null pointer
  // is used.
  ASSERT_TRUE(use && address && input && light && spinner && autoCue);

  EXPECT_TRUE(light->isVisible());
  EXPECT_FALSE(light->pixmap().isNull()) << "the Red image is in the resources";
  EXPECT_FALSE(spinner->isVisible());
  EXPECT_EQ(input->count(), 0);
  EXPECT_FALSE(use->isChecked());
  EXPECT_EQ(address->text(), QStringLiteral("192.168.0.1")) << "shown, never contacted: the setting is off";
  EXPECT_TRUE(autoCue->isChecked());
  EXPECT_EQ(autoCue->text(), QStringLiteral("Cue next item when the clip player goes off air"));

  // The address first, so that the setting is never on with another one.
  address->selectAll();
  // The old address is selected, so the typed characters replace it instead of being added to it.
  QTest::keyClicks(address, QStringLiteral("127.0.0.1"));
  // Return ends the edit and stores the address; the setting is read straight afterwards.
  QTest::keyClick(address, Qt::Key_Return);
  EXPECT_EQ(defaults.stringForKey(QStringLiteral("ATEMSwitcherIPAddress")), QStringLiteral("127.0.0.1"));
  use->click();
  EXPECT_TRUE(defaults.boolForKey(QStringLiteral("ATEMSwitcherUseSwitcher")));
  autoCue->click();
  EXPECT_FALSE(defaults.boolForKey(QStringLiteral("ATEMAutoCueNextItem")));

  // And they follow the settings changed elsewhere.
  defaults.setBool(QStringLiteral("ATEMSwitcherUseSwitcher"), false);
  // Read without running the main queue: the check box follows the setting within the setBool
  // call.
  EXPECT_FALSE(use->isChecked());
}

}  // namespace
